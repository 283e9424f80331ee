"""velmora-imgwatermark for Python, through ctypes (no build step).

    import velmora_imgwatermark as wm
    wm.text("photo.jpg", "marked.png", "(c) Velmora", opacity=0.5, position="tile")
    wm.image("marked.png", "final.png", "logo.png", position="bottom-right", scale=0.5)
    for result in wm.batch_files("photos", "marked", "PROOF"):
        print(result.input_path, result.message or "written")

The module is looked for, in this order: the file named by the environment
variable VELMORA_IMGWATERMARK_LIBRARY (and nothing else when it is set); the
platform's file name (libvelmora-imgwatermark.so, velmora-imgwatermark.dll,
libvelmora-imgwatermark.dylib) in this package's folder, where a wheel puts
it; that name on the loader's search path (LD_LIBRARY_PATH and the system
directories on Linux).

Arguments are checked before the library is called: a wrong type raises
TypeError, a value that can only be a mistake ValueError (text the embedded
font cannot draw, an opacity that draws nothing, a scale that is no size).
The library's own failures raise ImgWatermarkError carrying its message.

Paths may be str, bytes or os.PathLike: bytes go to the library as they are;
str is encoded as UTF-8 on Windows, where the library reads UTF-8 paths (so
every file name is reached), and with os.fsencode elsewhere. Messages are
decoded as UTF-8 on Windows, with os.fsdecode elsewhere. None for a path or
the text reaches the library as a null pointer, which it refuses
("invalid arguments (NULL pointer)"), raised as NullArgumentError, both an
ImgWatermarkError and a TypeError.

Text: the embedded font draws printable ASCII, one byte a character, and
"\\n" starts a line ("\\r\\n" counts as "\\n"). Any other character is refused
with ValueError naming it, its position (counted in characters from 0) and
the rule, e.g. "'\u00a9' at 0 cannot be drawn: the embedded font draws ASCII
only; write (c)". check_text=False sends the text unchanged (str as UTF-8)
and the library then draws each byte outside ASCII as a blank as wide as a
space.

The library keeps one error text per process: when calls run on several
threads at once, a failure's message may be another call's (or empty).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import enum
import numbers
import os
import re
import sys
from typing import List, NamedTuple, Optional, Sequence, Tuple, Union

__version__ = "1.0.0"
"""The package's version, the library's (the wheel maker checks they agree)."""

__all__ = ["__version__", "Position", "ImgWatermarkError", "NullArgumentError", "FileResult", "last_error", "init",
           "cleanup", "text", "image", "batch", "batch_files"]

LIBRARY_ENV = "VELMORA_IMGWATERMARK_LIBRARY"

StrPath = Union[str, bytes, os.PathLike]
"""A path: str, bytes or os.PathLike (see the module's doc for how each is sent)."""
PositionLike = Union["Position", int, str]
"""A Position, its code 0..5, or the command line's name: "center", "top-left",
"top-right", "bottom-left", "bottom-right", "tile"."""
ColorLike = Union[Tuple[int, int, int], Sequence[int], str]
"""(red, green, blue), each 0..255 (others are clamped), or "#rrggbb"."""


class Position(enum.IntEnum):
    """Where a watermark goes; the values are the library's position codes."""

    CENTER = 0
    TOP_LEFT = 1
    TOP_RIGHT = 2
    BOTTOM_LEFT = 3
    BOTTOM_RIGHT = 4
    TILE = 5


# The command line's names, in code order.
POSITION_NAMES = ("center", "top-left", "top-right", "bottom-left", "bottom-right", "tile")


class ImgWatermarkError(Exception):
    """A failed library call; ``message`` is the library's own text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class NullArgumentError(ImgWatermarkError, TypeError):
    """None given for a path or the text: the library's refusal, also a TypeError."""


class FileResult(NamedTuple):
    """One file of batch_files: its paths (in the type the folders were given
    in), whether it was written, and the library's message when it was not."""

    input_path: Union[str, bytes]
    output_path: Union[str, bytes]
    ok: bool
    message: str


def _platform_names() -> List[str]:
    if sys.platform == "win32":
        return ["velmora-imgwatermark.dll"]
    if sys.platform == "darwin":
        return ["libvelmora-imgwatermark.dylib"]
    # The development link first, then the run-time name (its SONAME).
    return ["libvelmora-imgwatermark.so", "libvelmora-imgwatermark.so.1"]


def _load() -> ctypes.CDLL:
    """Opens the module (see the module's doc for the order) and declares
    the six exports' argument and result types."""
    explicit = os.environ.get(LIBRARY_ENV)
    here = os.path.dirname(os.path.abspath(__file__))
    if explicit:
        candidates = [explicit]
    else:
        candidates = [os.path.join(here, n) for n in _platform_names() if os.path.exists(os.path.join(here, n))]
        candidates += _platform_names()
    errors = []
    for candidate in candidates:
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as e:
            errors.append(str(e))
    else:
        # Last, whatever ctypes' own search (ldconfig's cache and the like) finds.
        found = None if explicit else ctypes.util.find_library("velmora-imgwatermark")
        if not found:
            raise OSError("velmora-imgwatermark not found: set %s to the module's path, put %s in %s, "
                          "or install it (%s)" % (LIBRARY_ENV, _platform_names()[0], here,
                                                  "; ".join(errors)))
        lib = ctypes.CDLL(found)

    c_str, c_int, c_float = ctypes.c_char_p, ctypes.c_int, ctypes.c_float
    # The error text is the library's own buffer: read, never freed.
    lib.imgwatermark_last_error.argtypes = []
    lib.imgwatermark_last_error.restype = c_str
    lib.imgwatermark_init.argtypes = []
    lib.imgwatermark_init.restype = c_int
    lib.imgwatermark_cleanup.argtypes = []
    lib.imgwatermark_cleanup.restype = None
    lib.imgwatermark_text.argtypes = [c_str, c_str, c_str, c_int, c_float, c_float, c_int, c_int, c_int, c_int]
    lib.imgwatermark_text.restype = c_int
    lib.imgwatermark_image.argtypes = [c_str, c_str, c_str, c_float, c_int, c_float]
    lib.imgwatermark_image.restype = c_int
    lib.imgwatermark_batch.argtypes = [c_str, c_str, c_str, c_int, c_float, c_int]
    lib.imgwatermark_batch.restype = c_int
    return lib


_lib = _load()
library_path: str = _lib._name
"""The file the module was opened from (as given to the loader)."""


# ---------------------------------------------------------------------------
# Arguments as the library takes them, checked.

def _no_nul(name: str, value: bytes) -> bytes:
    """The library reads strings up to their first NUL: one inside would
    silently cut the path or text short."""
    if b"\0" in value:
        raise ValueError("%s holds a NUL character at %d" % (name, value.index(b"\0")))
    return value


def _path(p: Optional[StrPath], name: str = "path") -> Optional[bytes]:
    """A path as the library takes it: bytes unchanged; str and os.PathLike
    encoded as UTF-8 on Windows, with os.fsencode elsewhere."""
    if p is None:
        return None
    p = os.fspath(p)
    if not isinstance(p, bytes):
        p = p.encode("utf-8") if sys.platform == "win32" else os.fsencode(p)
    return _no_nul(name, p)


def _decode(raw: Optional[bytes]) -> str:
    if not raw:
        return ""
    return raw.decode("utf-8", "replace") if sys.platform == "win32" else os.fsdecode(raw)


# What to write instead of some characters the font lacks (the C# layer and
# the command-line host hold the same table).
_ASCII_FOR = {"\u00a9": "(c)", "\u00ae": "(r)", "\u2122": "(tm)", "\u2018": "'", "\u2019": "'", "\u201c": '"',
              "\u201d": '"', "\u2013": "-", "\u2014": "--", "\u2026": "...", "\u00a0": "a plain space",
              "\t": "spaces", "\r": "\\n"}


def _refusal(name: str, at: int, character: Optional[str]) -> ValueError:
    instead = _ASCII_FOR.get(character) if character else None
    return ValueError("%s at %d cannot be drawn: the embedded font draws ASCII only%s"
                      % (name, at, "; write " + instead if instead else ""))


def _checked_text(text: str) -> str:
    """text with each "\\r\\n" as "\\n" when every character is printable ASCII
    or "\\n"; else ValueError naming the first other one."""
    for at, ch in enumerate(text):
        if " " <= ch <= "~" or ch == "\n" or (ch == "\r" and text[at + 1:at + 2] == "\n"):
            continue
        code = ord(ch)
        shown = "U+%04X" % code if code < 0xA0 or 0xD800 <= code <= 0xDFFF else "'%s'" % ch
        raise _refusal(shown, at, ch)
    return text.replace("\r\n", "\n")


def _text(t: Union[str, bytes, None], check: bool) -> Optional[bytes]:
    """The text as the library takes it: checked (see the module's doc) or,
    with check False, unchanged (str as UTF-8)."""
    if t is None:
        return None
    if not isinstance(t, (str, bytes)):
        raise TypeError("text must be str or bytes, not %s" % type(t).__name__)
    if not check:
        return _no_nul("text", t if isinstance(t, bytes) else t.encode("utf-8"))
    if isinstance(t, str):
        return _checked_text(t).encode("ascii")
    try:
        decoded = t.decode("utf-8")
    except UnicodeDecodeError as bad:
        _checked_text(t[:bad.start].decode("utf-8"))  # an earlier character first
        raise _refusal("byte 0x%02X" % t[bad.start], bad.start, None) from None
    return _checked_text(decoded).encode("ascii")


def _integer(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an int, not %s" % (name, type(value).__name__))
    number = int(value)
    if not -2 ** 31 <= number < 2 ** 31:
        raise ValueError("%s %d does not fit the library's 32-bit int" % (name, number))
    return number


def _number(name: str, value: object) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %s" % (name, type(value).__name__))
    return float(value)


def _opacity(value: object) -> float:
    opacity = ctypes.c_float(_number("opacity", value)).value  # as the library gets it: 1e-50 is 0 there
    if not opacity > 0:
        raise ValueError("opacity %r draws nothing: give a value above 0 (at most 1)" % (value,))
    return opacity


def _scale(value: object) -> float:
    scale = ctypes.c_float(_number("scale", value)).value  # as the library gets it: 1e39 is infinite there
    if not 0 <= scale < float("inf"):
        raise ValueError("scale %r is not a size factor: give 0 or 1 for the mark's own size, or a factor above 0"
                         % (value,))
    return scale


def _position(value: PositionLike) -> int:
    if isinstance(value, str):
        if value not in POSITION_NAMES:
            raise ValueError("position %r is none of %s" % (value, ", ".join(POSITION_NAMES)))
        return POSITION_NAMES.index(value)
    return _integer("position", value)


def _color(value: ColorLike) -> Tuple[int, int, int]:
    if isinstance(value, str):
        found = re.fullmatch(r"#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})", value)
        if not found:
            raise ValueError("color %r is not '#rrggbb'" % value)
        return int(found.group(1), 16), int(found.group(2), 16), int(found.group(3), 16)
    try:
        red, green, blue = value
    except (TypeError, ValueError):
        raise TypeError("color must be (red, green, blue) or '#rrggbb', not %r" % (value,)) from None
    return _integer("color", red), _integer("color", green), _integer("color", blue)


# ---------------------------------------------------------------------------
# The calls.

def last_error() -> str:
    """The message of the last failure, "" when none is recorded (one text
    for the whole process: see the module's doc)."""
    return _decode(_lib.imgwatermark_last_error())


def _fail(*given: object) -> None:
    """Raises the library's message; NullArgumentError when a None was given."""
    error = NullArgumentError if any(g is None for g in given) else ImgWatermarkError
    raise error(last_error())


def init() -> None:
    """Prepares the embedded font (optional: text() does it on first use)."""
    if _lib.imgwatermark_init() != 1:
        _fail()


def cleanup() -> None:
    """Empties the library's error text."""
    _lib.imgwatermark_cleanup()


def text(input_path: StrPath, output_path: StrPath, text: Union[str, bytes], font_size: int = 32,
         opacity: float = 1.0, angle: float = 0.0, position: PositionLike = Position.CENTER,
         color: ColorLike = (255, 255, 255), *, check_text: bool = True) -> None:
    """Draws text over the picture at input_path and writes output_path
    (which may be input_path; the format from its extension .jpg .jpeg .png
    .bmp, any letter case, else the input's).

    text: printable ASCII, "\\n" starts a line (check_text: see the module's
    doc). font_size in pixels, 0 or less means 32. opacity above 0 up to 1
    (above 1 acts as 1). angle in degrees, counter-clockwise. position: a
    Position, its code or its name. color: (red, green, blue) or "#rrggbb".
    Raises TypeError, ValueError (before any library call) or
    ImgWatermarkError (the library's message)."""
    args = (_path(input_path, "input_path"), _path(output_path, "output_path"), _text(text, check_text),
            _integer("font_size", font_size), _opacity(opacity), _number("angle", angle), _position(position),
            *_color(color))
    if _lib.imgwatermark_text(*args) != 1:
        _fail(input_path, output_path, text)


def image(input_path: StrPath, output_path: StrPath, watermark_path: StrPath, opacity: float = 1.0,
          position: PositionLike = Position.CENTER, scale: float = 1.0) -> None:
    """Lays the picture at watermark_path (its alpha kept) over the picture at
    input_path and writes output_path (format as for text()).

    opacity above 0 up to 1; scale: the watermark's size factor, 0 or 1 keep
    its size (a factor so large that a side leaves the int range gives a
    1-pixel mark). Raises TypeError, ValueError or ImgWatermarkError."""
    args = (_path(input_path, "input_path"), _path(output_path, "output_path"),
            _path(watermark_path, "watermark_path"), _opacity(opacity), _position(position), _scale(scale))
    if _lib.imgwatermark_image(*args) != 1:
        _fail(input_path, output_path, watermark_path)


def batch(input_dir: StrPath, output_dir: StrPath, text: Union[str, bytes], font_size: int = 32,
          opacity: float = 1.0, position: PositionLike = Position.CENTER, *, check_text: bool = True) -> int:
    """Marks every .jpg .jpeg .png .bmp file (any letter case) directly inside
    input_dir with text in white, unturned, writing each under its own name
    into output_dir, which the library creates when missing: that one folder,
    not its parents (into a missing parent every file fails with "failed to
    write image to ..."). Returns how many files were written; raises
    ImgWatermarkError when none was. A file that fails is only counted out:
    batch_files() says which and why."""
    args = (_path(input_dir, "input_dir"), _path(output_dir, "output_dir"), _text(text, check_text),
            _integer("font_size", font_size), _opacity(opacity), _position(position))
    written = _lib.imgwatermark_batch(*args)
    if written <= 0:
        _fail(input_dir, output_dir, text)
    return int(written)


def _joined(folder: Union[str, bytes], name: Union[str, bytes]) -> Union[str, bytes]:
    """folder, the separator and name, as the library's batch joins them, in
    folder's type."""
    if isinstance(folder, bytes):
        return folder + os.sep.encode() + (name if isinstance(name, bytes) else os.fsencode(name))
    return folder + os.sep + (name if isinstance(name, str) else os.fsdecode(name))


def batch_files(input_dir: StrPath, output_dir: StrPath, text: Union[str, bytes], font_size: int = 32,
                opacity: float = 1.0, position: PositionLike = Position.CENTER, *,
                check_text: bool = True) -> List[FileResult]:
    """batch() with every file's own result: the files batch() would mark
    (every entry directly inside input_dir that is not a folder, whose name
    ends in .jpg .jpeg .png .bmp in any letter case), in name order, each
    marked by the library's text call in turn, so that each message is that
    file's own. output_dir is created as batch() creates it (one level).

    Returns a FileResult per file, an empty list when there is none. Raises
    TypeError or ValueError for the arguments, ImgWatermarkError
    "batch: cannot open input directory: ..." when input_dir cannot be
    listed, and NullArgumentError for a None."""
    encoded = _text(text, check_text)
    size, strength, place = _integer("font_size", font_size), _opacity(opacity), _position(position)
    if input_dir is None or output_dir is None or encoded is None:
        # The library refuses at once, with its own message.
        _lib.imgwatermark_batch(_path(input_dir), _path(output_dir), encoded, size, strength, place)
        _fail(None)
    source, target = os.fspath(input_dir), os.fspath(output_dir)
    _path(source, "input_dir"), _path(target, "output_dir")  # no NUL in either
    try:
        os.mkdir(target)  # as the library does: one level, any failure shows per file
    except OSError:
        pass
    try:
        with os.scandir(source) as listing:
            names = [e.name for e in listing
                     if not e.is_dir() and os.fsencode(e.name).lower().endswith((b".jpg", b".jpeg", b".png", b".bmp"))]
    except OSError:
        raise ImgWatermarkError("batch: cannot open input directory: %s" % _decode(_path(source))) from None
    results = []
    for name in sorted(names, key=os.fsencode):
        in_path, out_path = _joined(source, name), _joined(target, name)
        ok = _lib.imgwatermark_text(_path(in_path), _path(out_path), encoded, size, strength, 0.0, place,
                                    255, 255, 255) == 1
        results.append(FileResult(in_path, out_path, ok, "" if ok else last_error()))
    return results
