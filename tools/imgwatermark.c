/* imgwatermark: a command-line host for the velmora-imgwatermark library.
 * It parses flags, calls one exported function, and reports the library's own
 * result and message. It does no image work itself.
 * On Windows it takes its arguments as UTF-16 (wmain) and hands them to the
 * library as UTF-8, so every file name reaches it; what it prints goes to a
 * console as UTF-16 and anywhere else as UTF-8. */
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include "imgwatermark.h"

/* The project's version, given by the build. */
#ifndef IMGWATERMARK_VERSION
#error "IMGWATERMARK_VERSION must be defined by the build"
#endif

/* Writes UTF-8 text to a stream: on a Windows console as UTF-16 (the console
 * would read the bytes in its own code page), elsewhere as the bytes. */
static void put_text(FILE *to, const char *text) {
#if defined(_WIN32)
    HANDLE console = (HANDLE)_get_osfhandle(_fileno(to));
    DWORD mode;
    int n = (int)strlen(text);
    if (n > 0 && GetConsoleMode(console, &mode)) {
        int wide_n = MultiByteToWideChar(CP_UTF8, 0, text, n, NULL, 0);
        wchar_t *wide = wide_n > 0 ? (wchar_t *)malloc((size_t)wide_n * sizeof *wide) : NULL;
        if (wide && MultiByteToWideChar(CP_UTF8, 0, text, n, wide, wide_n) == wide_n) {
            DWORD written;
            fflush(to);
            WriteConsoleW(console, wide, (DWORD)wide_n, &written, NULL);
            free(wide);
            return;
        }
        free(wide);
    }
#endif
    fputs(text, to);
}

/* printf into put_text. */
static void say(FILE *to, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(NULL, 0, format, args);
    va_end(args);
    if (n < 0) return;
    char *text = (char *)malloc((size_t)n + 1);
    if (!text) return;
    va_start(args, format);
    vsnprintf(text, (size_t)n + 1, format, args);
    va_end(args);
    put_text(to, text);
    free(text);
}

static void usage(FILE *to) {
    put_text(to,
        "usage:\n"
        "  imgwatermark text  --in FILE --out FILE --text TEXT [--size N] [--opacity F]\n"
        "                     [--angle DEG] [--position P] [--color R,G,B]\n"
        "  imgwatermark image --in FILE --out FILE --mark FILE [--opacity F] [--position P]\n"
        "                     [--scale F]\n"
        "  imgwatermark batch --in DIR --out DIR --text TEXT [--size N] [--opacity F]\n"
        "                     [--position P]\n"
        "  imgwatermark --version\n"
        "\n"
        "  --size      font size in pixels; 0 or less means 32 (default 0)\n"
        "  --opacity   0..1; above 1 acts as 1, 0 or less draws nothing (default 1)\n"
        "  --angle     degrees, counter-clockwise (default 0)\n"
        "  --position  center, top-left, top-right, bottom-left, bottom-right, tile,\n"
        "              or the code 0..5 (default center)\n"
        "  --color     text colour, each 0..255 (default 255,255,255)\n"
        "  --scale     watermark size factor; 0 or 1 keeps its size (default 1)\n"
        "  In TEXT, the two characters \\n start a new line.\n"
        "The output format follows the output name (.jpg .jpeg .png .bmp), else the input's.\n"
        "Exit status 0 on success, 1 on failure (the library's message goes to stderr);\n"
        "batch prints the number of images written.\n");
}

struct options {
    const char *in, *out, *text, *mark;
    int size, position, red, green, blue;
    float opacity, angle, scale;
};

static int parse_int(const char *s, int *out) {
    char *end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || end == s || *end || v < INT_MIN || v > INT_MAX) return 0;
    *out = (int)v;
    return 1;
}

static int parse_float(const char *s, float *out) {
    char *end;
    errno = 0;
    float v = strtof(s, &end);
    if (end == s || *end) return 0;
    *out = v;
    return 1;
}

static int parse_position(const char *s, int *out) {
    static const char *names[] = {"center", "top-left", "top-right", "bottom-left", "bottom-right", "tile"};
    for (int i = 0; i < 6; ++i) {
        if (strcmp(s, names[i]) == 0) {
            *out = i;
            return 1;
        }
    }
    return parse_int(s, out);
}

static int parse_color(const char *s, struct options *o) {
    char extra;
    return sscanf(s, "%d,%d,%d%c", &o->red, &o->green, &o->blue, &extra) == 3;
}

/* Turns each two-character "\n" into a line break, in place. */
static char *unescape_newlines(char *s) {
    char *w = s;
    for (const char *r = s; *r; ++r) {
        if (r[0] == '\\' && r[1] == 'n') {
            *w++ = '\n';
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
    return s;
}

/* 1 for the flags the commands take, each followed by its value. */
static int is_known_flag(const char *flag) {
    static const char *flags[] = {"--in",      "--out",   "--text",  "--mark",     "--size",
                                  "--opacity", "--angle", "--scale", "--position", "--color"};
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i)
        if (strcmp(flag, flags[i]) == 0) return 1;
    return 0;
}

static int parse_args(int argc, char **argv, struct options *o) {
    for (int i = 2; i < argc; ++i) {
        const char *flag = argv[i];
        /* An unknown flag is named as such, even as the last word. */
        if (!is_known_flag(flag)) {
            say(stderr, "imgwatermark: unknown flag %s\n", flag);
            return 0;
        }
        if (i + 1 >= argc) {
            say(stderr, "imgwatermark: %s needs a value\n", flag);
            return 0;
        }
        char *value = argv[++i];
        int ok = 1;
        if (strcmp(flag, "--in") == 0) o->in = value;
        else if (strcmp(flag, "--out") == 0) o->out = value;
        else if (strcmp(flag, "--text") == 0) o->text = unescape_newlines(value);
        else if (strcmp(flag, "--mark") == 0) o->mark = value;
        else if (strcmp(flag, "--size") == 0) ok = parse_int(value, &o->size);
        else if (strcmp(flag, "--opacity") == 0) ok = parse_float(value, &o->opacity);
        else if (strcmp(flag, "--angle") == 0) ok = parse_float(value, &o->angle);
        else if (strcmp(flag, "--scale") == 0) ok = parse_float(value, &o->scale);
        else if (strcmp(flag, "--position") == 0) ok = parse_position(value, &o->position);
        else ok = parse_color(value, o); /* --color, the last known flag */
        if (!ok) {
            say(stderr, "imgwatermark: bad value for %s: %s\n", flag, value);
            return 0;
        }
    }
    return 1;
}

static int run(int argc, char **argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        say(stdout, "imgwatermark %s\n", IMGWATERMARK_VERSION);
        return 0;
    }
    struct options o = {NULL, NULL, NULL, NULL, 0, IMGWATERMARK_POS_CENTER, 255, 255, 255, 1.0f, 0.0f, 1.0f};
    if (!parse_args(argc, argv, &o)) return 1;

    const char *command = argv[1];
    if (strcmp(command, "text") == 0) {
        if (imgwatermark_text(o.in, o.out, o.text, o.size, o.opacity, o.angle, o.position, o.red, o.green,
                              o.blue))
            return 0;
    } else if (strcmp(command, "image") == 0) {
        if (imgwatermark_image(o.in, o.out, o.mark, o.opacity, o.position, o.scale)) return 0;
    } else if (strcmp(command, "batch") == 0) {
        int written = imgwatermark_batch(o.in, o.out, o.text, o.size, o.opacity, o.position);
        say(stdout, "%d\n", written);
        if (written > 0) return 0;
    } else {
        say(stderr, "imgwatermark: unknown command %s (try --help)\n", command);
        return 1;
    }
    say(stderr, "imgwatermark: %s\n", imgwatermark_last_error());
    return 1;
}

#if defined(_WIN32)
/* The arguments as UTF-16, whatever the code page, passed on as UTF-8. */
int wmain(int argc, wchar_t **wargv) {
    char **argv = (char **)calloc((size_t)argc + 1, sizeof *argv);
    if (!argv) return 1;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, NULL, 0, NULL, NULL);
        argv[i] = n > 0 ? (char *)malloc((size_t)n) : NULL;
        if (!argv[i] || WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], n, NULL, NULL) != n) {
            fputs("imgwatermark: cannot read the arguments\n", stderr);
            return 1;
        }
    }
    return run(argc, argv);
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
