/* Times the first drawn frame of a program's window under an X server:
 * from the start of the program until a window of it is mapped and shows
 * anything but black, then the program is killed. The commands are timed
 * alternately, round after round, as bench/alternate.py does, and the
 * result is printed in its JSON form (wall times only).
 *
 * Usage: first_frame ROUNDS NAME DIR PROGRAM [ARG...] [--- NAME DIR PROGRAM [ARG...]]...
 * DIR is the working folder of the program. The X server should give new
 * windows a black background (Xvfb -br).
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MAX_COMMANDS = 8, MAX_ROUNDS = 1000 };

struct command {
    const char *name;
    const char *dir;
    char **argv;
    double walls[MAX_ROUNDS];
};

static int ignore_error(Display *display, XErrorEvent *error) {
    (void)display;
    (void)error;
    return 0;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Whether the window shows any pixel that is not black. */
static int drawn(Display *display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        return 0;
    }
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    int found = 0;
    const size_t bytes = (size_t)image->bytes_per_line * (size_t)image->height;
    for (size_t i = 0; i < bytes && !found; ++i) found = image->data[i] != 0;
    XDestroyImage(image);
    return found;
}

/* Starts the command and returns the seconds to its first drawn frame, or a
 * negative number when it ended or showed nothing within 20 s. */
static double time_first_frame(Display *display, const struct command *command) {
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const double start = now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(command->dir) != 0) _exit(127);
        execv(command->argv[0], command->argv);
        _exit(127);
    }
    if (child < 0) return -1;
    Window mapped[64];
    int mapped_count = 0;
    double result = -1;
    while (now() - start < 20) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && mapped_count < 64) mapped[mapped_count++] = event.xmap.window;
        }
        int found = 0;
        for (int i = 0; i < mapped_count && !found; ++i) found = drawn(display, mapped[i]);
        if (found) {
            result = now() - start;
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) return -1;
        if (mapped_count == 0) usleep(100);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    XSelectInput(display, root, NoEventMask);
    return result;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(const double *values, int count) {
    double sorted[MAX_ROUNDS];
    memcpy(sorted, values, sizeof(double) * (size_t)count);
    qsort(sorted, (size_t)count, sizeof(double), by_value);
    return count % 2 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2;
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s ROUNDS NAME DIR PROGRAM [ARG...] [--- NAME DIR PROGRAM...]\n", argv[0]);
        return 64;
    }
    const int rounds = atoi(argv[1]);
    if (rounds < 1 || rounds > MAX_ROUNDS) {
        fprintf(stderr, "first_frame: ROUNDS is 1 to %d\n", MAX_ROUNDS);
        return 64;
    }
    static struct command commands[MAX_COMMANDS];
    int count = 0;
    for (int i = 2; i < argc;) {
        if (count == MAX_COMMANDS || i + 2 >= argc) {
            fprintf(stderr, "first_frame: each command needs NAME DIR PROGRAM (at most %d)\n", MAX_COMMANDS);
            return 64;
        }
        commands[count].name = argv[i];
        commands[count].dir = argv[i + 1];
        commands[count].argv = &argv[i + 2];
        int end = i + 2;
        while (end < argc && strcmp(argv[end], "---") != 0) ++end;
        argv[end < argc ? end : argc] = NULL;
        ++count;
        i = end + 1;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "first_frame: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < count; ++c) {
            const double seconds = time_first_frame(display, &commands[c]);
            if (seconds < 0) {
                fprintf(stderr, "first_frame: %s showed no frame\n", commands[c].name);
                return 1;
            }
            commands[c].walls[round] = seconds;
        }
    }
    printf("{");
    for (int c = 0; c < count; ++c) {
        printf("%s\n \"%s\": {\"wall\": %.6f, \"walls\": [", c ? "," : "", commands[c].name,
               median(commands[c].walls, rounds));
        for (int r = 0; r < rounds; ++r) printf("%s%.6f", r ? ", " : "", commands[c].walls[r]);
        printf("]}");
    }
    printf("\n}\n");
    return 0;
}
