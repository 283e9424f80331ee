"""The readmes' Python, C and command-line examples, run as they are written,
each in a fresh folder holding the files they name (photo.jpg, logo.png,
photos/ with two pictures and a broken one: tests/packaging/example_files.sh).

Run by cmake/stage-python.sh with an interpreter that has the wheel
installed, and:
  IMGWATERMARK_DIST      the folder pack.sh wrote (the Linux SDK tarball)
  IMGWATERMARK_BUILD     the tested Linux build (tools/make_sample, tools/imgwatermark)
  IMGWATERMARK_TEST_DIR  a scratch directory
"""

import os
import pathlib
import shutil
import subprocess
import sys
import unittest

SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "packaging"))

from code_blocks import code_blocks  # noqa: E402

DIST = pathlib.Path(os.environ["IMGWATERMARK_DIST"]).resolve()
BUILD = pathlib.Path(os.environ["IMGWATERMARK_BUILD"]).resolve()
SCRATCH = pathlib.Path(os.environ["IMGWATERMARK_TEST_DIR"]).resolve()
README = SOURCE / "README.md"


def blocks(path, language, heading=None):
    found = code_blocks(path.read_text(encoding="utf-8"), language, heading)
    if not found:
        raise AssertionError("no %s block under %r in %s" % (language, heading, path))
    return found


class ReadmeExamplesTest(unittest.TestCase):
    def folder(self, name):
        """A fresh folder with the examples' files."""
        where = SCRATCH / name
        subprocess.run(["bash", str(SOURCE / "tests/packaging/example_files.sh"), str(where),
                        str(BUILD / "tools/make_sample"), str(BUILD / "tools/imgwatermark")], check=True)
        return where

    def run_in(self, where, command, **kwargs):
        done = subprocess.run(command, cwd=str(where), capture_output=True, text=True, **kwargs)
        self.assertEqual(done.returncode, 0, "%s\nstdout: %s\nstderr: %s" % (command, done.stdout, done.stderr))
        return done.stdout

    def assertWritten(self, where, *names):
        for name in names:
            self.assertTrue((where / name).is_file() and (where / name).stat().st_size > 0, "%s not written" % name)

    def test_python(self):
        for readme, heading in [(README, "From Python"), (SOURCE / "bindings/python/README.md", "Use")]:
            with self.subTest(readme=str(readme.relative_to(SOURCE))):
                where = self.folder("python " + readme.parent.name)
                out = self.run_in(where, [sys.executable, "-c", "".join(blocks(readme, "python", heading))])
                self.assertWritten(where, "marked.png", "logo-marked.jpg", "marked/a.jpg", "marked/b.bmp")
                self.assertIn("cannot decode image photos/c.png (unknown image type)", out)
                self.assertFalse((where / "never.png").exists())

    def test_c_against_the_linux_tarball(self):
        where = self.folder("c")
        program, declarations = blocks(README, "c", "From C")
        self.assertEqual(program, (SOURCE / "examples/c/mark.c").read_text(), "the readme shows examples/c/mark.c")
        self.assertIn("int imgwatermark_batch(const char *input_dir", declarations)
        (where / "mark.c").write_text(program)
        shutil.copy(DIST / "velmora-imgwatermark-1.0.0-linux-x86_64.tar.gz", where)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        self.run_in(where, ["bash", "-euo", "pipefail", "-c", "".join(blocks(README, "sh", "From C"))], env=env)
        self.assertWritten(where, "marked.png")

    def test_command_line_with_the_tarballs_host(self):
        where = self.folder("command line")
        shutil.rmtree(SCRATCH / "cli sdk", ignore_errors=True)
        shutil.unpack_archive(str(DIST / "velmora-imgwatermark-1.0.0-linux-x86_64.tar.gz"), str(SCRATCH / "cli sdk"))
        env = dict(os.environ, PATH="%s:%s" % (SCRATCH / "cli sdk/velmora-imgwatermark-1.0.0-linux-x86_64/bin",
                                               os.environ["PATH"]))
        env.pop("LD_LIBRARY_PATH", None)
        out = self.run_in(where, ["bash", "-euo", "pipefail", "-c",
                                  "".join(blocks(README, "sh", "From the command line"))], env=env)
        self.assertWritten(where, "marked.png", "logo-marked.jpg", "marked/a.jpg", "marked/b.bmp")
        self.assertIn("usage:\n  imgwatermark text  --in FILE", out)
        self.assertTrue(out.startswith("2\n"), out)


if __name__ == "__main__":
    unittest.main()
