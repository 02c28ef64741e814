/* The floor of the convert benchmarks: the least code that reads a score file
 * and writes the same .MDC bytes as `zrkfile convert`, with the C library
 * alone. It reads the well-formed files the editor and the companion write
 * (number items ended by CR LF, commas or blanks), not every odd file the
 * companion's reader takes, and converts them the way the companion does:
 * the marks of each bar's note lists, the step bytes of the two voices with
 * the chord alternation, the tempo lines and the bar separators.
 *
 * Usage: floor_convert [--sp 0|1] [--tp 0|1] [--sync] IN.ZRK...
 * Each output goes beside its input, the extension replaced by .MDC. Every
 * output is written to a temporary name first and renamed over its name once
 * all are written; with --sync the written files are made durable with one
 * syncfs before the renames and the folder once after them, the least a
 * replacement that survives a crash needs. Exit status 0, or 1 when a file
 * could not be read, converted or written.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { MAX_BARS = 130, ENTRIES = 32, STEPS = 40, PITCHES = 72 };

struct score {
    int last;
    int16_t notes[2][MAX_BARS + 1][ENTRIES + 1][3];
    int16_t nume[MAX_BARS + 1];
    int16_t tempo[STEPS * MAX_BARS + 1];
};

/* A cursor over the bytes of a score file, the end-of-file byte left off. */
struct items {
    const unsigned char *at, *end;
};

/* Skips the rest of a line: what stands up to and with its CR LF. */
static int skip_line(struct items *in) {
    while (in->at < in->end && *in->at != '\r') ++in->at;
    if (in->at == in->end) return 0;
    ++in->at;
    if (in->at < in->end && *in->at == '\n') ++in->at;
    return 1;
}

/* The next number item, and what ends it taken along. 0 at the end of the
 * file or on an item that is no number. */
static int number(struct items *in, int16_t *out) {
    while (in->at < in->end && *in->at == ' ') ++in->at;
    int negative = 0;
    if (in->at < in->end && (*in->at == '-' || *in->at == '+')) negative = *in->at++ == '-';
    long value = 0;
    const unsigned char *digits = in->at;
    while (in->at < in->end && *in->at >= '0' && *in->at <= '9') value = value * 10 + (*in->at++ - '0');
    if (in->at == digits || value > 32768) return 0;
    *out = (int16_t)(negative ? -value : value);
    while (in->at < in->end && *in->at == ' ') ++in->at;
    if (in->at < in->end && *in->at == ',') {
        ++in->at;
    } else if (in->at < in->end && *in->at == '\r') {
        ++in->at;
        if (in->at < in->end && *in->at == '\n') ++in->at;
    }
    return 1;
}

static int read_score(const unsigned char *bytes, size_t size, struct score *s) {
    struct items in = {bytes, bytes + size};
    if (size > 0 && bytes[size - 1] == 0x1A) --in.end;
    memset(s, 0, sizeof *s);
    /* The header line, then the line of the end-of-file mark. */
    if (!skip_line(&in) || in.at == in.end || *in.at != 0x1A || !skip_line(&in)) return 0;
    int16_t count;
    if (!number(&in, &count) || count < 0) return 0;
    s->last = count > MAX_BARS ? MAX_BARS : count;
    s->nume[1] = 4;
    s->tempo[1] = 120;
    for (int bar = 1; bar <= s->last; ++bar) {
        for (int track = 0; track < 2; ++track) {
            for (int e = 1; e <= ENTRIES; ++e) {
                int16_t *entry = s->notes[track][bar][e];
                if (!number(&in, &entry[0]) || !number(&in, &entry[1]) || !number(&in, &entry[2])) return 0;
                if (entry[0] == 0) break;
            }
        }
        int16_t key;
        if (!number(&in, &s->nume[bar]) || !number(&in, &key)) return 0;
        for (;;) {
            int16_t step, mark;
            if (!number(&in, &step)) return 0;
            if (step == 0) break;
            if (step < 1 || step > STEPS || !number(&in, &mark)) return 0;
            s->tempo[(bar - 1) * STEPS + step] = mark;
        }
    }
    return 1;
}

/* A growing output buffer. */
struct text {
    char *bytes;
    size_t size, room;
};

static void put(struct text *t, const char *bytes, size_t n) {
    if (t->size + n > t->room) {
        t->room = 2 * (t->size + n) + 4096;
        t->bytes = realloc(t->bytes, t->room);
        if (t->bytes == NULL) abort();
    }
    memcpy(t->bytes + t->size, bytes, n);
    t->size += n;
}

static void puts_(struct text *t, const char *s) {
    put(t, s, strlen(s));
}

/* The digits of a value without its sign, as the player's text has them. */
static void put_digits(struct text *t, long value) {
    char digits[8];
    int n = snprintf(digits, sizeof digits, "%ld", labs(value));
    put(t, digits, (size_t)n);
}

static char step_byte(int pitch) {
    if (pitch == 0) return 'R';
    return (char)(0x80 + 16 * ((pitch - 1) / 12 + 1) + (pitch - 1) % 12);
}

/* The step bytes of one track of a bar: each step's highest marked pitch
 * (lowest when the side is 1), the side alternating on the steps where more
 * than one note sounds. */
static void voice(const struct score *s, int track, int bar, int sp_start, char out[STEPS]) {
    int count[STEPS + 2] = {0};
    int highest[STEPS + 1] = {0}, lowest[STEPS + 1] = {0};
    int beats = s->nume[bar];
    int last_markable = 8 * beats < STEPS ? 8 * beats : STEPS;
    for (int e = 1; e <= ENTRIES; ++e) {
        const int16_t *entry = s->notes[track][bar][e];
        int start = entry[0], length = entry[1], pitch = entry[2];
        if (start == 0) break;
        int further = length - 1 < last_markable - start ? length - 1 : last_markable - start;
        if (further < 0) further = 0;
        if (pitch < 1 || pitch > PITCHES) continue;
        int first = start > 1 ? start : 1;
        int last = start + further < STEPS ? start + further : STEPS;
        for (int step = first; step <= last; ++step) {
            ++count[step];
            if (pitch > highest[step]) highest[step] = pitch;
            if (lowest[step] == 0 || pitch < lowest[step]) lowest[step] = pitch;
        }
    }
    int steps = 8 * beats;
    if (steps < 0) steps = 0;
    if (steps > STEPS) steps = STEPS;
    int sp = sp_start, alternating = 0;
    for (int step = 1; step <= steps; ++step) {
        if (count[step] > 1) {
            if (alternating) {
                sp = abs(1 - sp);
                alternating = 0;
            } else {
                sp = sp_start;
                alternating = 1;
            }
        }
        out[step - 1] = step_byte(sp == 0 ? highest[step] : lowest[step]);
    }
}

static void convert(const struct score *s, int sp, int tp, struct text *t) {
    puts_(t, "; ZRK.EXE Version A\r\n;\x1A\r\n;#@KTCMDT01>precompressed MDT by KTUNE format\r\n");
    puts_(t, "T");
    put_digits(t, s->tempo[1]);
    puts_(t, "*L64\r\n;#");
    put_digits(t, s->nume[1]);
    puts_(t, "\r\n");
    int beats = s->nume[1], tempo = 0;
    for (int bar = 1; bar <= s->last; ++bar) {
        if (s->nume[bar] != beats) {
            beats = s->nume[bar];
            puts_(t, "\r\n;#");
            put_digits(t, beats);
            puts_(t, "\r\n");
        }
        char voices[2][STEPS];
        voice(s, 0, bar, sp, voices[0]);
        voice(s, 1, bar, sp, voices[1]);
        int steps = 8 * beats < 0 ? 0 : 8 * beats > STEPS ? STEPS : 8 * beats;
        int tempo_line_last = 0;
        for (int step = 1; step <= steps; ++step) {
            int mark = s->tempo[(bar - 1) * STEPS + step];
            tempo_line_last = 0;
            if (mark != tempo && mark > 0) {
                puts_(t, "\r\nT");
                put_digits(t, mark);
                puts_(t, "*\r\n");
                tempo = mark;
                tempo_line_last = 1;
            }
            char pair[2] = {voices[tp][step - 1], voices[1 - tp][step - 1]};
            put(t, pair, 2);
        }
        if (!tempo_line_last) puts_(t, "\r\n");
        char separator[16];
        int n = snprintf(separator, sizeof separator, " - %d -\r\n", bar);
        put(t, separator, (size_t)n);
    }
    static const char rule[] = ";---------------------------------------\r\n";
    puts_(t, rule);
    puts_(t, "; ZRK.EXE MDC maker companion version A \r\n");
    puts_(t, ";[ZRK file companion - music macro text]\r\n");
    puts_(t, rule);
    puts_(t, "\x1A");
}

static int read_file(const char *path, struct text *t) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    t->size = 0;
    if (ok && (size_t)st.st_size > t->room) {
        t->room = (size_t)st.st_size;
        t->bytes = realloc(t->bytes, t->room);
        if (t->bytes == NULL) abort();
    }
    while (ok && t->size < (size_t)st.st_size) {
        ssize_t n = read(fd, t->bytes + t->size, (size_t)st.st_size - t->size);
        if (n <= 0) ok = 0;
        else t->size += (size_t)n;
    }
    close(fd);
    return ok;
}

static int write_file(const char *path, const struct text *t) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < t->size) {
        ssize_t n = write(fd, t->bytes + done, t->size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return close(fd) == 0 && done == t->size;
}

int main(int argc, char **argv) {
    int sp = 0, tp = 0, sync_outputs = 0, first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (strcmp(argv[first], "--sp") == 0 && first + 1 < argc) {
            sp = atoi(argv[++first]) != 0;
        } else if (strcmp(argv[first], "--tp") == 0 && first + 1 < argc) {
            tp = atoi(argv[++first]) != 0;
        } else if (strcmp(argv[first], "--sync") == 0) {
            sync_outputs = 1;
        } else {
            const int asked = strcmp(argv[first], "--help") == 0 || strcmp(argv[first], "-h") == 0;
            fprintf(asked ? stdout : stderr, "usage: %s [--sp 0|1] [--tp 0|1] [--sync] IN.ZRK...\n",
                    argv[0]);
            return asked ? 0 : 64;
        }
    }
    static struct score score;
    struct text in = {0}, out = {0};
    int status = 0, outputs = argc - first;
    char **finals = calloc((size_t)outputs + 1, sizeof *finals);
    char **temporaries = calloc((size_t)outputs + 1, sizeof *temporaries);
    if (finals == NULL || temporaries == NULL) abort();
    for (int i = 0; i < outputs; ++i) {
        const char *input = argv[first + i];
        size_t n = strlen(input);
        const char *slash = strrchr(input, '/');
        const char *dot = strrchr(input, '.');
        size_t stem = dot != NULL && (slash == NULL || dot > slash) ? (size_t)(dot - input) : n;
        finals[i] = malloc(stem + 5);
        temporaries[i] = malloc(stem + 16);
        if (finals[i] == NULL || temporaries[i] == NULL) abort();
        memcpy(finals[i], input, stem);
        memcpy(finals[i] + stem, ".MDC", 5);
        snprintf(temporaries[i], stem + 16, "%s.floor-tmp", finals[i]);
        out.size = 0;
        if (!read_file(input, &in) || !read_score((const unsigned char *)in.bytes, in.size, &score)) {
            fprintf(stderr, "floor_convert: %s: cannot be read as a score\n", input);
            status = 1;
            continue;
        }
        convert(&score, sp, tp, &out);
        if (!write_file(temporaries[i], &out)) {
            fprintf(stderr, "floor_convert: %s: cannot be written\n", temporaries[i]);
            status = 1;
        }
    }
    if (sync_outputs && outputs > 0) {
        int fd = open(temporaries[0], O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
    }
    for (int i = 0; i < outputs; ++i) {
        if (rename(temporaries[i], finals[i]) != 0) status = 1;
    }
    if (sync_outputs && outputs > 0) {
        char *folder = strdup(finals[0]);
        char *slash = folder == NULL ? NULL : strrchr(folder, '/');
        const char *name = slash == NULL ? "." : (slash == folder ? "/" : (*slash = '\0', folder));
        int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        free(folder);
    }
    return status;
}
