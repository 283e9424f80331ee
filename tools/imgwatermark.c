/* imgwatermark: a command-line host for the velmora-imgwatermark library.
 * It parses flags, calls one exported function, and reports the library's own
 * result and message. It does no image work itself.
 * On Windows it takes its arguments as UTF-16 (wmain) and hands them to the
 * library as UTF-8, so every file name reaches it; what it prints goes to a
 * console as UTF-16 and anywhere else as UTF-8. */
#include <errno.h>
#include <limits.h>
#include <math.h>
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

/* The flags, each with its line in the usage; every flag but --no-text-check
 * is followed by its value. */
enum flag_id { F_IN, F_OUT, F_TEXT, F_MARK, F_SIZE, F_OPACITY, F_ANGLE, F_POSITION, F_COLOR, F_SCALE, F_NO_TEXT_CHECK };
#define FLAG(id) (1u << (id))

static const struct flag_info {
    const char *name;
    const char *help; /* NULL for the flags the synopsis explains */
} kFlags[] = {
    {"--in", NULL},
    {"--out", NULL},
    {"--text", NULL},
    {"--mark", NULL},
    {"--size", "  --size           font size in pixels; 0 or less means 32 (default 0)\n"},
    {"--opacity", "  --opacity        above 0, up to 1; above 1 acts as 1 (default 1)\n"},
    {"--angle", "  --angle          degrees, counter-clockwise (default 0)\n"},
    {"--position",
     "  --position       center, top-left, top-right, bottom-left, bottom-right, tile,\n"
     "                   or the code 0..5 (default center)\n"},
    {"--color", "  --color          text colour, each 0..255 (default 255,255,255)\n"},
    {"--scale", "  --scale          watermark size factor; 0 or 1 keeps its size (default 1)\n"},
    {"--no-text-check",
     "  --no-text-check  send TEXT as it is: each byte outside printable ASCII\n"
     "                   draws a blank as wide as a space\n"},
};
enum { FLAG_COUNT = sizeof kFlags / sizeof kFlags[0] };

struct options;
static int call_text(const struct options *o);
static int call_image(const struct options *o);
static int call_batch(const struct options *o);

static const struct command {
    const char *name;
    const char *synopsis; /* its lines in the usage */
    const char *about;    /* what it does, for COMMAND --help */
    unsigned takes, requires;
    int (*call)(const struct options *); /* 1 on success */
} kCommands[] = {
    {"text",
     "  imgwatermark text  --in FILE --out FILE --text TEXT [--size N] [--opacity F]\n"
     "                     [--angle DEG] [--position P] [--color R,G,B] [--no-text-check]\n",
     "Draws TEXT over the picture --in and writes the result to --out (which may be --in).\n",
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_TEXT) | FLAG(F_SIZE) | FLAG(F_OPACITY) | FLAG(F_ANGLE) | FLAG(F_POSITION) |
         FLAG(F_COLOR) | FLAG(F_NO_TEXT_CHECK),
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_TEXT), call_text},
    {"image",
     "  imgwatermark image --in FILE --out FILE --mark FILE [--opacity F] [--position P]\n"
     "                     [--scale F]\n",
     "Lays the picture --mark (its transparency kept) over the picture --in and writes\n"
     "the result to --out (which may be --in).\n",
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_MARK) | FLAG(F_OPACITY) | FLAG(F_POSITION) | FLAG(F_SCALE),
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_MARK), call_image},
    {"batch",
     "  imgwatermark batch --in DIR --out DIR --text TEXT [--size N] [--opacity F]\n"
     "                     [--position P] [--no-text-check]\n",
     "Draws TEXT in white over every .jpg .jpeg .png .bmp file directly inside --in\n"
     "(any letter case) and writes each under its own name into --out, which is\n"
     "created if missing: that one folder, not its parents.\n",
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_TEXT) | FLAG(F_SIZE) | FLAG(F_OPACITY) | FLAG(F_POSITION) |
         FLAG(F_NO_TEXT_CHECK),
     FLAG(F_IN) | FLAG(F_OUT) | FLAG(F_TEXT), call_batch},
};
enum { COMMAND_COUNT = sizeof kCommands / sizeof kCommands[0] };

static const char kTextNote[] =
    "  TEXT is printable ASCII, the font's characters; the two characters \\n or a line\n"
    "  break start a new line.\n";
static const char kUsageEnd[] =
    "The output format follows the output name (.jpg .jpeg .png .bmp), else the input's.\n"
    "Exit status 0 on success, 1 on failure (the library's message goes to stderr);\n"
    "batch prints the number of images written.\n";

/* The whole usage, or one command's (with what it does and only its flags). */
static void usage(FILE *to, const struct command *only) {
    unsigned shown = 0;
    put_text(to, "usage:\n");
    for (int c = 0; c < COMMAND_COUNT; ++c) {
        if (only && only != &kCommands[c]) continue;
        put_text(to, kCommands[c].synopsis);
        shown |= kCommands[c].takes;
    }
    if (only) {
        put_text(to, only->about);
    } else {
        put_text(to, "  imgwatermark COMMAND --help\n  imgwatermark --version\n");
    }
    put_text(to, "\n");
    for (int f = 0; f < FLAG_COUNT; ++f)
        if (kFlags[f].help && (shown & FLAG(f))) put_text(to, kFlags[f].help);
    if (shown & FLAG(F_TEXT)) put_text(to, kTextNote);
    put_text(to, kUsageEnd);
}

struct options {
    unsigned given; /* FLAG(id) of every flag given */
    const char *in, *out, *mark;
    char *text;
    const char *opacity_arg, *scale_arg; /* as typed, for the messages */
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

/* The code point of the UTF-8 sequence at s and its length in bytes; -1 for
 * a byte that starts no valid sequence (its length then 1). */
static long decode_utf8(const unsigned char *s, int *length) {
    static const long min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    *length = 1;
    if (s[0] < 0x80) return s[0];
    if (s[0] < 0xC0 || s[0] > 0xF4) return -1;
    int n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
    long cp = s[0] & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *length = n;
    return cp;
}

/* What to write instead of some characters the font lacks; the C# and Python
 * layers hold the same table. */
static const char *ascii_for(long cp) {
    static const struct { long cp; const char *ascii; } table[] = {
        {0x00A9, "(c)"}, {0x00AE, "(r)"}, {0x2122, "(tm)"}, {0x2018, "'"},   {0x2019, "'"},
        {0x201C, "\""},  {0x201D, "\""},  {0x2013, "-"},    {0x2014, "--"},  {0x2026, "..."},
        {0x00A0, "a plain space"},        {0x0009, "spaces"},                {0x000D, "\\n"},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (table[i].cp == cp) return table[i].ascii;
    return NULL;
}

/* The text rule this host shares with the C# and Python layers: printable
 * ASCII and '\n', "\r\n" taken as '\n'. Folds each "\r\n" into "\n" in place
 * and returns 1, or says which character breaks the rule and returns 0. */
static int check_text(char *text) {
    char *w = text;
    unsigned long at = 0; /* characters before r: all ASCII, so bytes */
    for (const char *r = text; *r; ++r, ++at) {
        unsigned char c = (unsigned char)*r;
        if (c == '\r' && r[1] == '\n') continue;
        if ((c >= 0x20 && c < 0x7F) || c == '\n') {
            *w++ = *r;
            continue;
        }
        int length;
        long cp = decode_utf8((const unsigned char *)r, &length);
        const char *ascii = ascii_for(cp);
        char name[32];
        if (cp < 0)
            snprintf(name, sizeof name, "byte 0x%02X", c);
        else if (cp < 0xA0)
            snprintf(name, sizeof name, "U+%04lX", (unsigned long)cp);
        else
            snprintf(name, sizeof name, "'%.*s'", length, r);
        say(stderr, "imgwatermark: %s at %lu cannot be drawn: the embedded font draws ASCII only%s%s\n", name, at,
            ascii ? "; write " : "", ascii ? ascii : "");
        return 0;
    }
    *w = '\0';
    return 1;
}

enum parse_result { PARSE_FAILED, PARSE_OK, PARSE_HELP };

static enum parse_result parse_args(const struct command *command, int argc, char **argv, struct options *o) {
    for (int i = 2; i < argc; ++i) {
        const char *flag = argv[i];
        if (strcmp(flag, "--help") == 0 || strcmp(flag, "-h") == 0) return PARSE_HELP;
        int id = 0;
        while (id < FLAG_COUNT && strcmp(flag, kFlags[id].name) != 0) ++id;
        /* An unknown flag is named as such, even as the last word. */
        if (id == FLAG_COUNT) {
            say(stderr, "imgwatermark: unknown flag %s\n", flag);
            return PARSE_FAILED;
        }
        if (!(command->takes & FLAG(id))) {
            say(stderr, "imgwatermark: %s takes no %s (try imgwatermark %s --help)\n", command->name, flag,
                command->name);
            return PARSE_FAILED;
        }
        o->given |= FLAG(id);
        if (id == F_NO_TEXT_CHECK) continue;
        if (i + 1 >= argc) {
            say(stderr, "imgwatermark: %s needs a value\n", flag);
            return PARSE_FAILED;
        }
        char *value = argv[++i];
        int ok = 1;
        switch (id) {
        case F_IN: o->in = value; break;
        case F_OUT: o->out = value; break;
        case F_TEXT: o->text = value; break;
        case F_MARK: o->mark = value; break;
        case F_SIZE: ok = parse_int(value, &o->size); break;
        case F_OPACITY:
            ok = parse_float(value, &o->opacity);
            o->opacity_arg = value;
            break;
        case F_ANGLE: ok = parse_float(value, &o->angle); break;
        case F_SCALE:
            ok = parse_float(value, &o->scale);
            o->scale_arg = value;
            break;
        case F_POSITION: ok = parse_position(value, &o->position); break;
        default: ok = parse_color(value, o); break; /* F_COLOR */
        }
        if (!ok) {
            say(stderr, "imgwatermark: bad value for %s: %s\n", flag, value);
            return PARSE_FAILED;
        }
    }
    return PARSE_OK;
}

/* The checks the bindings make too, before any library call: required flags,
 * an opacity that draws, a scale that is a size, text the font can draw. */
static int check_options(const struct command *command, struct options *o) {
    for (int id = 0; id < FLAG_COUNT; ++id) {
        if ((command->requires & FLAG(id)) && !(o->given & FLAG(id))) {
            say(stderr, "imgwatermark: %s is required (try imgwatermark %s --help)\n", kFlags[id].name,
                command->name);
            return 0;
        }
    }
    if (!(o->opacity > 0.0f)) {
        say(stderr, "imgwatermark: opacity %s draws nothing: give a value above 0 (at most 1)\n", o->opacity_arg);
        return 0;
    }
    if (!(o->scale >= 0.0f) || isinf(o->scale)) {
        say(stderr,
            "imgwatermark: scale %s is not a size factor: give 0 or 1 for the mark's own size, or a factor above 0\n",
            o->scale_arg);
        return 0;
    }
    if (o->text && !(o->given & FLAG(F_NO_TEXT_CHECK)) && !check_text(o->text)) return 0;
    if (o->text) unescape_newlines(o->text);
    return 1;
}

static int run(int argc, char **argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout, NULL);
        return argc < 2 ? 1 : 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        say(stdout, "imgwatermark %s\n", IMGWATERMARK_VERSION);
        return 0;
    }
    const struct command *command = NULL;
    for (int c = 0; c < COMMAND_COUNT; ++c)
        if (strcmp(argv[1], kCommands[c].name) == 0) command = &kCommands[c];
    if (!command) {
        say(stderr, "imgwatermark: unknown command %s (try --help)\n", argv[1]);
        return 1;
    }
    struct options o = {.opacity_arg = "1", .scale_arg = "1", .position = IMGWATERMARK_POS_CENTER, .red = 255,
                        .green = 255, .blue = 255, .opacity = 1.0f, .scale = 1.0f};
    switch (parse_args(command, argc, argv, &o)) {
    case PARSE_FAILED: return 1;
    case PARSE_HELP: usage(stdout, command); return 0;
    case PARSE_OK: break;
    }
    if (!check_options(command, &o)) return 1;
    if (command->call(&o)) return 0;
    say(stderr, "imgwatermark: %s\n", imgwatermark_last_error());
    return 1;
}

static int call_text(const struct options *o) {
    return imgwatermark_text(o->in, o->out, o->text, o->size, o->opacity, o->angle, o->position, o->red, o->green,
                             o->blue);
}

static int call_image(const struct options *o) {
    return imgwatermark_image(o->in, o->out, o->mark, o->opacity, o->position, o->scale);
}

/* Prints the number of images written, also when it is 0. */
static int call_batch(const struct options *o) {
    int written = imgwatermark_batch(o->in, o->out, o->text, o->size, o->opacity, o->position);
    say(stdout, "%d\n", written);
    return written > 0;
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
