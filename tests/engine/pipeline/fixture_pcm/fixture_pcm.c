/* An ALSA capture device for tests that needs no sound card: it "records" a
 * raw 16-bit little-endian file in real time, and accepts only the rate and
 * channel count it is configured with, as many USB microphones do.
 *
 *   pcm_type.ombfixture { lib "/path/to/this.so" }
 *   pcm.name { type ombfixture  file "/path/in.raw"  rate 48000  channels 2 }
 *
 * After the end of the file it delivers silence. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    int16_t *data;
    size_t data_frames;
    size_t read_pos;
    unsigned rate, channels;
    struct timespec t0;
    uint64_t frames_at_start;
    int running;
} fixture_t;

static uint64_t elapsed_frames(fixture_t *f) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double s = (double)(now.tv_sec - f->t0.tv_sec) + (double)(now.tv_nsec - f->t0.tv_nsec) / 1e9;
    return (uint64_t)(s * f->rate);
}

static int fx_start(snd_pcm_ioplug_t *io) {
    fixture_t *f = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &f->t0);
    f->running = 1;
    double period = (double)io->period_size / f->rate;
    struct itimerspec its;
    its.it_interval.tv_sec = (time_t)period;
    its.it_interval.tv_nsec = (long)((period - (double)(time_t)period) * 1e9);
    its.it_value = its.it_interval;
    timerfd_settime(f->timer, 0, &its, NULL);
    return 0;
}

static int fx_stop(snd_pcm_ioplug_t *io) {
    fixture_t *f = io->private_data;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    timerfd_settime(f->timer, 0, &its, NULL);
    f->running = 0;
    return 0;
}

static snd_pcm_sframes_t fx_pointer(snd_pcm_ioplug_t *io) {
    fixture_t *f = io->private_data;
    if (!f->running) return (snd_pcm_sframes_t)(f->frames_at_start % io->buffer_size);
    uint64_t produced = f->frames_at_start + elapsed_frames(f);
    /* Never more than a buffer ahead of the reader: a slow reader loses time, not data. */
    uint64_t consumed = io->appl_ptr;
    if (produced > consumed + io->buffer_size) produced = consumed + io->buffer_size;
    return (snd_pcm_sframes_t)(produced % io->buffer_size);
}

static snd_pcm_sframes_t fx_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    fixture_t *f = io->private_data;
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
        for (unsigned c = 0; c < f->channels; ++c) {
            const snd_pcm_channel_area_t *a = &areas[c];
            char *dst = (char *)a->addr + ((a->first + (offset + i) * a->step) >> 3);
            int16_t v = 0;
            if (f->read_pos < f->data_frames) v = f->data[f->read_pos * f->channels + c];
            memcpy(dst, &v, sizeof v);
        }
        if (f->read_pos < f->data_frames) f->read_pos++;
    }
    return (snd_pcm_sframes_t)size;
}

static int fx_prepare(snd_pcm_ioplug_t *io) {
    fixture_t *f = io->private_data;
    f->frames_at_start = 0;
    return 0;
}

static int fx_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents) {
    fixture_t *f = io->private_data;
    uint64_t ticks;
    if (nfds >= 1 && (pfd[0].revents & POLLIN)) {
        ssize_t r = read(f->timer, &ticks, sizeof ticks);
        (void)r;
        *revents = POLLIN;
    } else {
        *revents = 0;
    }
    return 0;
}

static int fx_close(snd_pcm_ioplug_t *io) {
    fixture_t *f = io->private_data;
    if (f->timer >= 0) close(f->timer);
    free(f->data);
    free(f);
    return 0;
}

static const snd_pcm_ioplug_callback_t fx_callbacks = {
    .start = fx_start,
    .stop = fx_stop,
    .pointer = fx_pointer,
    .transfer = fx_transfer,
    .close = fx_close,
    .prepare = fx_prepare,
    .poll_revents = fx_poll_revents,
};

static int load_file(fixture_t *f, const char *path) {
    FILE *fp = fopen(path, "rb");
    if (!fp) return -errno;
    fseek(fp, 0, SEEK_END);
    long bytes = ftell(fp);
    fseek(fp, 0, SEEK_SET);
    size_t frame_bytes = 2 * f->channels;
    f->data_frames = bytes > 0 ? (size_t)bytes / frame_bytes : 0;
    f->data = malloc(f->data_frames * frame_bytes + 1);
    if (!f->data) {
        fclose(fp);
        return -ENOMEM;
    }
    size_t got = fread(f->data, frame_bytes, f->data_frames, fp);
    fclose(fp);
    f->data_frames = got;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(ombfixture) {
    snd_config_iterator_t i, next;
    const char *file = NULL;
    long rate = 48000, channels = 2;
    int err;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "file")) {
            if (snd_config_get_string(n, &file) < 0) return -EINVAL;
            continue;
        }
        if (!strcmp(id, "rate")) {
            if (snd_config_get_integer(n, &rate) < 0) return -EINVAL;
            continue;
        }
        if (!strcmp(id, "channels")) {
            if (snd_config_get_integer(n, &channels) < 0) return -EINVAL;
            continue;
        }
        return -EINVAL;
    }
    if (!file || stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;

    fixture_t *f = calloc(1, sizeof *f);
    if (!f) return -ENOMEM;
    f->rate = (unsigned)rate;
    f->channels = (unsigned)channels;
    f->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (f->timer < 0 || (err = load_file(f, file)) < 0) {
        err = f->timer < 0 ? -errno : err;
        if (f->timer >= 0) close(f->timer);
        free(f);
        return err;
    }

    f->io.version = SND_PCM_IOPLUG_VERSION;
    f->io.name = "Ombrix test fixture";
    f->io.callback = &fx_callbacks;
    f->io.private_data = f;
    f->io.poll_fd = f->timer;
    f->io.poll_events = POLLIN;
    f->io.mmap_rw = 0;
    if ((err = snd_pcm_ioplug_create(&f->io, name, stream, mode)) < 0) {
        close(f->timer);
        free(f->data);
        free(f);
        return err;
    }

    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    unsigned int rates[] = {(unsigned)rate};
    if ((err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_CHANNELS, (unsigned)channels,
                                               (unsigned)channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&f->io, SND_PCM_IOPLUG_HW_RATE, 1, rates)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&f->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&f->io);
        return err;
    }
    *pcmp = f->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(ombfixture);
