#include "engine/audio/wav_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace omb::engine {

std::int16_t float_to_pcm16(float sample) {
    if (std::isnan(sample)) return 0;
    if (sample > 1.0f) sample = 1.0f;
    if (sample < -1.0f) sample = -1.0f;
    return static_cast<std::int16_t>(std::trunc(static_cast<double>(sample) * 32767.0));
}

std::string temporary_folder() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

namespace {

void put_u32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_u16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::string write_chunk_wav(const float* samples, std::size_t frames, int sample_rate, int channels,
                            const std::string& folder) {
    if (sample_rate <= 0 || channels <= 0) throw std::runtime_error("ogiltigt ljudformat för chunk-fil");
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * channels * 2;
    if (data_bytes > 0xFFFFFFFFull - 36) throw std::runtime_error("chunk för lång för en WAV-fil");

    std::string dir = folder.empty() ? temporary_folder() : folder;
    std::string templ = dir + "/omb_chunk_XXXXXX.wav";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    // mkstemps creates the file exclusively with mode 0600.
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) throw std::runtime_error("kan inte skapa chunk-fil i " + dir + ": " + std::strerror(errno));
    std::string path(name.data());

    std::vector<unsigned char> out;
    out.reserve(44 + static_cast<std::size_t>(data_bytes));
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_u32(out, static_cast<std::uint32_t>(36 + data_bytes));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, static_cast<std::uint16_t>(channels));
    put_u32(out, static_cast<std::uint32_t>(sample_rate));
    put_u32(out, static_cast<std::uint32_t>(sample_rate * channels * 2));
    put_u16(out, static_cast<std::uint16_t>(channels * 2));
    put_u16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_u32(out, static_cast<std::uint32_t>(data_bytes));
    const std::size_t n = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < n; ++i) {
        auto v = static_cast<std::uint16_t>(float_to_pcm16(samples[i]));
        put_u16(out, v);
    }

    int saved = 0;
    if (!write_all(fd, out.data(), out.size())) saved = errno;
    if (::close(fd) != 0 && saved == 0) saved = errno;
    if (saved != 0) {
        ::unlink(path.c_str());
        throw std::runtime_error("kan inte skriva chunk-fil " + path + ": " + std::strerror(saved));
    }
    return path;
}

}  // namespace omb::engine
