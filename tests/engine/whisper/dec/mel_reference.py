"""Independent log-mel reference: float32 samples in, float32 [n_mels, frames] out.

usage: mel_reference.py SAMPLES.f32 N_MELS OUT.f32
"""
import sys

import numpy as np


def mel_filters(n_mels, sr=16000, n_fft=400):
    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        return np.where(f < 1000.0, f * 3.0 / 200.0, 15.0 + np.log(np.maximum(f, 1e-300) / 1000.0) / (np.log(6.4) / 27.0))

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        return np.where(m < 15.0, m * 200.0 / 3.0, 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0)))

    fft_freqs = np.linspace(0, sr / 2, 1 + n_fft // 2)
    hz = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2), n_mels + 2))
    diff = np.diff(hz)
    ramps = hz[:, None] - fft_freqs[None, :]
    lower = -ramps[:-2] / diff[:-1, None]
    upper = ramps[2:] / diff[1:, None]
    weights = np.maximum(0.0, np.minimum(lower, upper))
    weights *= (2.0 / (hz[2:] - hz[:-2]))[:, None]
    return weights.astype(np.float32)


def log_mel(audio, n_mels):
    audio = np.concatenate([audio.astype(np.float32), np.zeros(160, dtype=np.float32)])
    padded = np.pad(audio, 200, mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
    n_frames = 1 + (len(padded) - 400) // 160
    frames = np.stack([padded[i * 160:i * 160 + 400] * window for i in range(n_frames)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    power = power[:-1].T
    mel = mel_filters(n_mels).astype(np.float64) @ power
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return ((log + 4.0) / 4.0).astype(np.float32)


def main():
    samples = np.fromfile(sys.argv[1], dtype=np.float32)
    log_mel(samples, int(sys.argv[2])).tofile(sys.argv[3])


if __name__ == "__main__":
    main()
