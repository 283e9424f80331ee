"""The binding's own checks and additions, against the built module: the text
rule and its opt-out, the refused opacities and scales, argument types,
positions by name, colours, the version and type hints, and batch_files'
per-file results. Run as test_velmora_imgwatermark.py is (same environment).
"""

import math
import os
import pathlib
import inspect
import shutil
import subprocess
import typing
import unittest

from test_velmora_imgwatermark import CLI, Case, changes, cli, read_bmp, read_png, wm

RULE = "cannot be drawn: the embedded font draws ASCII only"


def leave_a_message():
    """Leaves a known message in the library's error text: a call refused by
    the binding leaves it there, as it never reaches the library."""
    wm._lib.imgwatermark_text(None, b"x", b"x", 32, 1.0, 0.0, 0, 255, 255, 255)
    return wm.last_error()


class TextRuleTest(Case):
    # (text, the ValueError's message): the first character outside
    # printable ASCII and "\n" is named with its position.
    REFUSED = [
        ("\u00a9 2026 Velmora", "'\u00a9' at 0 %s; write (c)" % RULE),
        ("Jos\u00e9", "'\u00e9' at 3 %s" % RULE),
        ("(c) Velmora\u2122", "'\u2122' at 11 %s; write (tm)" % RULE),
        ("proof \u5199\u771f", "'\u5199' at 6 %s" % RULE),
        ("\U0001f4f7 photo", "'\U0001f4f7' at 0 %s" % RULE),
        ("cafe\u0301", "'\u0301' at 4 %s" % RULE),
        ("a\tb", "U+0009 at 1 %s; write spaces" % RULE),
        ("ab\rcd", "U+000D at 2 %s; write \\n" % RULE),
        ("ab\x7f", "U+007F at 2 %s" % RULE),
        ("nul\0", "U+0000 at 3 %s" % RULE),
        ("\u201cquoted\u201d \u2013 really\u2026", "'\u201c' at 0 %s; write \"" % RULE),
        (b"caf\xc3\xa9", "'\u00e9' at 3 %s" % RULE),
        (b"ab\xe9", "byte 0xE9 at 2 %s" % RULE),
        (b"\xc2\xa9 \xe9", "'\u00a9' at 0 %s; write (c)" % RULE),
    ]

    def test_refused_before_any_library_call(self):
        out = self.work / "refused.png"
        for text, message in self.REFUSED:
            for call, args in [(wm.text, (self.photo, out, text)), (wm.batch, (self.work, out, text)),
                               (wm.batch_files, (self.work, out, text))]:
                with self.subTest(text=text, call=call.__name__):
                    before = leave_a_message()
                    with self.assertRaises(ValueError) as caught:
                        call(*args)
                    self.assertEqual(str(caught.exception), message)
                    self.assertEqual(wm.last_error(), before)
        self.assertFalse(out.exists())

    def test_printable_ascii_and_line_breaks_pass_crlf_as_lf(self):
        every = "".join(map(chr, range(0x20, 0x7F))) + "\n"
        out = self.work / "every.png"
        wm.text(self.photo, out, every, font_size=10)
        self.assertTrue(out.exists())
        lf, crlf = self.work / "lf.png", self.work / "crlf.png"
        wm.text(self.photo, lf, "two\nlines", font_size=20)
        wm.text(self.photo, crlf, b"two\r\nlines", font_size=20)
        self.assertSameFile(lf, crlf)

    def test_opt_out_draws_what_the_c_function_draws(self):
        ours, host = self.work / "raw py.png", self.work / "raw cli.png"
        wm.text(self.photo, ours, "\u00a9 2026 Jos\u00e9", font_size=30, check_text=False)
        cli("text", "--in", self.photo, "--out", host, "--text", "\u00a9 2026 Jos\u00e9", "--size", 30,
            "--no-text-check")
        self.assertSameFile(ours, host)
        direct = self.work / "raw c.png"
        self.assertEqual(wm._lib.imgwatermark_text(os.fsencode(self.photo), os.fsencode(direct),
                                                   "\u00a9 2026 Jos\u00e9".encode(), 30, 1.0, 0.0, 0, 255, 255, 255), 1)
        self.assertSameFile(direct, ours)
        # bytes go through as they are, and so do they through the batch.
        raw = self.work / "raw bytes.png"
        wm.text(self.photo, raw, b"\xa9 2026", font_size=30, check_text=False)
        self.assertGreater(changes(read_bmp(self.photo), read_png(raw), (0, 0, 0, 0))[1], 0)
        src = self.work / "raw batch in"
        src.mkdir()
        shutil.copy(self.photo, src / "a.bmp")
        self.assertEqual(wm.batch(src, self.work / "raw batch out", "\u00a9", check_text=False), 1)
        self.assertTrue(wm.batch_files(src, self.work / "raw batch files", "\u00a9", check_text=False)[0].ok)

    def test_a_nul_is_refused_even_unchecked(self):
        for text in ("ab\0cd", b"ab\0cd"):
            with self.subTest(text=text), self.assertRaisesRegex(ValueError, "^text holds a NUL character at 2$"):
                wm.text(self.photo, self.work / "nul.png", text, check_text=False)
        with self.assertRaisesRegex(ValueError, "^output_path holds a NUL character at 3$"):
            wm.text(self.photo, "out\0.png", "x")


class ValuesTest(Case):
    def test_opacity_that_draws_nothing_is_refused(self):
        out = self.work / "never.png"
        for opacity, shown in [(0, "0"), (0.0, "0.0"), (-1, "-1"), (-0.5, "-0.5"), (math.nan, "nan"),
                               (-math.inf, "-inf"), (1e-50, "1e-50")]:
            for call, args in [(wm.text, (self.photo, out, "x")), (wm.image, (self.photo, out, self.logo)),
                               (wm.batch, (self.work, out, "x")), (wm.batch_files, (self.work, out, "x"))]:
                with self.subTest(opacity=opacity, call=call.__name__):
                    with self.assertRaises(ValueError) as caught:
                        call(*args, opacity=opacity)
                    self.assertEqual(str(caught.exception),
                                     "opacity %s draws nothing: give a value above 0 (at most 1)" % shown)
        self.assertFalse(out.exists())

    def test_scale_that_is_no_size_is_refused(self):
        out = self.work / "never.png"
        for scale, shown in [(-1, "-1"), (-0.001, "-0.001"), (math.nan, "nan"), (math.inf, "inf"), (1e39, "1e+39")]:
            with self.subTest(scale=scale), self.assertRaises(ValueError) as caught:
                wm.image(self.photo, out, self.logo, scale=scale)
            self.assertEqual(str(caught.exception), "scale %s is not a size factor: give 0 or 1 for the mark's own "
                                                    "size, or a factor above 0" % shown)
        self.assertFalse(out.exists())

    def test_what_is_still_taken(self):
        # Above 1 acts as 1; scale 0 keeps the mark's size, as 1 does.
        a, b = self.work / "opacity 1.png", self.work / "opacity 7.png"
        wm.text(self.photo, a, "PROOF", opacity=1)
        wm.text(self.photo, b, "PROOF", opacity=7)
        self.assertSameFile(a, b)
        c, d = self.work / "scale 0.png", self.work / "scale 1.png"
        wm.image(self.photo, c, self.logo, scale=0)
        wm.image(self.photo, d, self.logo, scale=1)
        self.assertSameFile(c, d)


class TypesTest(Case):
    def test_wrong_types_raise_type_error(self):
        out = self.work / "never.png"
        cases = [
            (wm.text, (self.photo, out, "x"), {"opacity": "0.5"}, "opacity must be a number, not str"),
            (wm.text, (self.photo, out, "x"), {"opacity": True}, "opacity must be a number, not bool"),
            (wm.text, (self.photo, out, "x"), {"font_size": "32"}, "font_size must be an int, not str"),
            (wm.text, (self.photo, out, "x"), {"font_size": 32.0}, "font_size must be an int, not float"),
            (wm.text, (self.photo, out, "x"), {"angle": None}, "angle must be a number, not NoneType"),
            (wm.text, (self.photo, out, "x"), {"position": 1.5}, "position must be an int, not float"),
            (wm.text, (self.photo, out, "x"), {"color": 255}, "color must be (red, green, blue) or '#rrggbb', not 255"),
            (wm.text, (self.photo, out, "x"), {"color": (255, 0)},
             r"color must be (red, green, blue) or '#rrggbb', not (255, 0)"),
            (wm.text, (self.photo, out, "x"), {"color": (255, 0, 0.5)}, "color must be an int, not float"),
            (wm.text, (self.photo, out, 42), {}, "text must be str or bytes, not int"),
            (wm.text, (42, out, "x"), {}, "expected str, bytes or os.PathLike object, not int"),
            (wm.image, (self.photo, out, self.logo), {"scale": "2"}, "scale must be a number, not str"),
            (wm.batch, (self.work, out, "x"), {"position": b"tile"}, "position must be an int, not bytes"),
        ]
        for call, args, kwargs, message in cases:
            with self.subTest(call=call.__name__, kwargs=kwargs, args=args[2:]):
                with self.assertRaises(TypeError) as caught:
                    call(*args, **kwargs)
                self.assertEqual(str(caught.exception), message)
        self.assertFalse(out.exists())

    def test_values_out_of_reach_raise_value_error(self):
        out = self.work / "never.png"
        cases = [
            ({"font_size": 2 ** 31}, "font_size 2147483648 does not fit the library's 32-bit int"),
            ({"color": (255, 0, -2 ** 31 - 1)}, "color -2147483649 does not fit the library's 32-bit int"),
            ({"position": "bottom_right"},
             "position 'bottom_right' is none of center, top-left, top-right, bottom-left, bottom-right, tile"),
            ({"color": "#ff00"}, "color '#ff00' is not '#rrggbb'"),
            ({"color": "red"}, "color 'red' is not '#rrggbb'"),
        ]
        for kwargs, message in cases:
            with self.subTest(kwargs=kwargs), self.assertRaises(ValueError) as caught:
                wm.text(self.photo, out, "x", **kwargs)
            self.assertEqual(str(caught.exception), message)

    def test_none_is_the_librarys_refusal_and_a_type_error(self):
        out = self.work / "never.png"
        for call, args, message in [(wm.text, (None, out, "x"), "invalid arguments (NULL pointer)"),
                                    (wm.image, (self.photo, out, None), "invalid arguments (NULL pointer)"),
                                    (wm.batch, (self.work, None, "x"), "batch: invalid arguments (NULL pointer)"),
                                    (wm.batch_files, (self.work, out, None), "batch: invalid arguments (NULL pointer)")]:
            with self.subTest(call=call.__name__):
                with self.assertRaises(TypeError) as caught:
                    call(*args)
                self.assertIsInstance(caught.exception, wm.NullArgumentError)
                self.assertIsInstance(caught.exception, wm.ImgWatermarkError)
                self.assertEqual(caught.exception.message, message)
                self.assertEqual(wm.last_error(), message)
        self.assertFalse(out.exists())


class PositionsAndColorsTest(Case):
    def test_names_codes_and_members_are_one_place(self):
        for code, name in enumerate(wm.POSITION_NAMES):
            with self.subTest(name=name):
                ref = self.work / ("cli %s.png" % name)
                cli("text", "--in", self.photo, "--out", ref, "--text", "PROOF", "--position", name)
                for i, position in enumerate((name, code, wm.Position(code))):
                    out = self.work / ("py %s %d.png" % (name, i))
                    wm.text(self.photo, out, "PROOF", position=position)
                    self.assertSameFile(ref, out)
        self.assertEqual([p.name.lower().replace("_", "-") for p in wm.Position], list(wm.POSITION_NAMES))

    def test_colour_as_hex_or_triple(self):
        ref = self.work / "cli orange.bmp"
        cli("text", "--in", self.photo, "--out", ref, "--text", "PROOF", "--color", "255,128,0")
        for i, color in enumerate(["#ff8000", "#FF8000", (255, 128, 0), [255, 128, 0]]):
            with self.subTest(color=color):
                out = self.work / ("py orange %d.bmp" % i)
                wm.text(self.photo, out, "PROOF", color=color)
                self.assertSameFile(ref, out)


class PackageTest(Case):
    def test_version_is_the_projects(self):
        printed = subprocess.run([CLI, "--version"], check=True, capture_output=True, text=True).stdout
        self.assertEqual("imgwatermark %s\n" % wm.__version__, printed)

    def test_type_hints_resolve_and_are_shipped(self):
        for name in ("text", "image", "batch", "batch_files", "last_error", "init", "cleanup"):
            with self.subTest(function=name):
                function = getattr(wm, name)
                hints = typing.get_type_hints(function)
                self.assertEqual(sorted(hints), sorted(list(inspect.signature(function).parameters) + ["return"]))
        self.assertTrue((pathlib.Path(wm.__file__).parent / "py.typed").is_file())


class BatchFilesTest(Case):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        src = cls.src = cls.work / "batch files in"
        src.mkdir()
        shutil.copy(cls.photo, src / "b good.bmp")
        cli("text", "--in", cls.photo, "--out", src / "c good.PNG", "--text", " ")
        cli("text", "--in", cls.photo, "--out", src / "d good.jpg", "--text", " ")
        (src / "a broken.png").write_bytes(b"not a picture\n")
        jpeg = (src / "d good.jpg").read_bytes()
        (src / "e cut.jpeg").write_bytes(jpeg[:len(jpeg) // 3])
        (src / "f empty.bmp").write_bytes(b"")
        (src / "notes.txt").write_text("left alone\n")
        (src / "folder.png").mkdir()
        cls.pictures = ["a broken.png", "b good.bmp", "c good.PNG", "d good.jpg", "e cut.jpeg", "f empty.bmp"]

    def test_every_file_gets_its_own_result(self):
        out = self.work / "batch files out"
        results = wm.batch_files(self.src, out, "PROOF", font_size=24, opacity=0.6, position="bottom-left")
        self.assertEqual([pathlib.Path(r.input_path).name for r in results], self.pictures)
        self.assertEqual([r.ok for r in results], [False, True, True, True, False, False])
        for r in results:
            with self.subTest(file=r.input_path):
                self.assertEqual(r.input_path, str(self.src) + os.sep + pathlib.Path(r.input_path).name)
                self.assertEqual(r.output_path, str(out) + os.sep + pathlib.Path(r.input_path).name)
                # The message is the one the same text call gives for that file alone.
                alone = self.work / "alone" / pathlib.Path(r.input_path).name
                alone.parent.mkdir(exist_ok=True)
                try:
                    wm.text(r.input_path, str(alone), "PROOF", font_size=24, opacity=0.6, position="bottom-left")
                    expected = ""
                except wm.ImgWatermarkError as e:
                    expected = e.message.replace(str(alone), r.output_path)
                self.assertEqual(r.message, expected)
                self.assertEqual(os.path.exists(r.output_path), r.ok)
        messages = [r.message for r in results if not r.ok]
        self.assertEqual(len(set(messages)), 3, messages)
        self.assertTrue(messages[0].startswith("cannot decode image %s" % (self.src / "a broken.png")), messages)
        # The files written are those the library's batch writes.
        via_batch = self.work / "batch files via batch"
        self.assertEqual(wm.batch(self.src, via_batch, "PROOF", font_size=24, opacity=0.6, position=3), 3)
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(p.name for p in via_batch.iterdir()))
        for name in ("b good.bmp", "c good.PNG", "d good.jpg"):
            self.assertSameFile(via_batch / name, out / name)

    def test_folders_given_as_bytes_give_bytes(self):
        out = self.work / "batch files bytes"
        results = wm.batch_files(os.fsencode(self.src), os.fsencode(out), b"PROOF")
        self.assertEqual([r.input_path for r in results], [os.fsencode(self.src / n) for n in self.pictures])
        self.assertEqual(results[1].output_path, os.fsencode(out / "b good.bmp"))

    def test_output_folder_is_made_one_level_deep(self):
        deep = self.work / "no parent" / "out"
        results = wm.batch_files(self.src, deep, "PROOF")
        self.assertFalse(deep.parent.exists())
        self.assertEqual(results[1].message, "failed to write image to %s" % (str(deep) + os.sep + "b good.bmp"))
        self.assertFalse(any(r.ok for r in results))

    def test_folder_level_failures(self):
        missing = self.work / "no such folder"
        with self.assertRaises(wm.ImgWatermarkError) as caught:
            wm.batch_files(missing, self.work / "o", "PROOF")
        self.assertEqual(caught.exception.message, "batch: cannot open input directory: %s" % missing)
        empty = self.work / "no pictures"
        empty.mkdir()
        (empty / "readme.txt").write_text("x")
        self.assertEqual(wm.batch_files(empty, self.work / "o", "PROOF"), [])

    def test_output_folder_may_be_the_input(self):
        same = self.work / "in place"
        same.mkdir()
        shutil.copy(self.photo, same / "one.bmp")
        results = wm.batch_files(same, same, "PROOF")
        self.assertEqual([(r.ok, pathlib.Path(r.input_path).name) for r in results], [(True, "one.bmp")])
        self.assertEqual(sorted(p.name for p in same.iterdir()), ["one.bmp"])
        self.assertGreater(changes(read_bmp(self.photo), read_bmp(same / "one.bmp"), (0, 0, 0, 0))[1], 0)


if __name__ == "__main__":
    unittest.main()
