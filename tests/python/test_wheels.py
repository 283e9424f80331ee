"""Checks of the four Python wheels (Linux x86-64 and ARM64, Windows x64 and
x86), read back, and the Linux x86-64 one installed.

Run by cmake/stage-python.sh with:
  IMGWATERMARK_DIST            the folder holding the wheels
  IMGWATERMARK_BUILD           the tested Linux build (tools/imgwatermark, tools/make_sample)
  IMGWATERMARK_RELEASE_BUILDS  the shipped builds' folders, space-separated (the modules the wheels carry)
  IMGWATERMARK_TEST_DIR        a scratch directory
The version expected is the one the command-line host prints, the platform
tag of a Linux wheel the highest GLIBC_2.NN the module needs (read here
with readelf, the wheel maker reads it with objdump). The module each wheel
carries is checked for its machine type (ELF e_machine, PE Machine).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
DIST = pathlib.Path(os.environ["IMGWATERMARK_DIST"]).resolve()
BUILD = pathlib.Path(os.environ["IMGWATERMARK_BUILD"]).resolve()
RELEASE_BUILDS = [pathlib.Path(d).resolve() for d in os.environ["IMGWATERMARK_RELEASE_BUILDS"].split()]
SCRATCH = pathlib.Path(os.environ["IMGWATERMARK_TEST_DIR"]).resolve()
CLI = BUILD / "tools" / "imgwatermark"
MAKE_SAMPLE = BUILD / "tools" / "make_sample"


# Machine type numbers: ELF e_machine, PE file header Machine.
EM_X86_64, EM_AARCH64 = 62, 183
PE_AMD64, PE_I386 = 0x8664, 0x014C


def machine(module):
    """The module's machine type number, read from its ELF or PE header."""
    head = module[:4096]
    if head[:4] == b"\x7fELF":
        return int.from_bytes(head[18:20], "little")
    if head[:2] == b"MZ":
        pe = int.from_bytes(head[0x3C:0x40], "little")
        if head[pe:pe + 4] == b"PE\0\0":
            return int.from_bytes(head[pe + 4:pe + 6], "little")
    raise AssertionError("neither an ELF nor a PE file")


def shipped(name, number):
    """The shipped build's module of that name for that machine (the file behind a link)."""
    (found,) = [m.resolve() for m in (b / name for b in RELEASE_BUILDS)
                if m.exists() and machine(m.read_bytes()) == number]
    return found


LINUX_MODULE = shipped("libvelmora-imgwatermark.so", EM_X86_64)
LINUX_ARM64_MODULE = shipped("libvelmora-imgwatermark.so", EM_AARCH64)
WINDOWS_MODULE = shipped("velmora-imgwatermark.dll", PE_AMD64)
WINDOWS_X86_MODULE = shipped("velmora-imgwatermark.dll", PE_I386)
# Debian's interpreter, whatever python3 comes first on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"


def version():
    """The project version, as the command-line host built by CMake prints it."""
    printed = subprocess.run([str(CLI), "--version"], check=True, capture_output=True, text=True).stdout
    found = re.fullmatch(r"imgwatermark ([0-9]+\.[0-9]+\.[0-9]+)\n", printed)
    if not found:
        raise AssertionError("imgwatermark --version printed %r" % printed)
    return found.group(1)


def glibc_tag(shared_object, arch):
    """manylinux_2_NN_<arch>, NN the highest GLIBC_2.NN version the object needs."""
    info = subprocess.run(["readelf", "--version-info", "--wide", str(shared_object)], check=True,
                          capture_output=True, text=True).stdout
    needed = info[info.index("Version needs section"):]
    minors = [int(m) for m in re.findall(r"Name: GLIBC_2\.([0-9]+)\b", needed)]
    return "manylinux_2_%d_%s" % (max(minors), arch)


def wheel_file(tag):
    path = DIST / ("velmora_imgwatermark-%s-py3-none-%s.whl" % (version(), tag))
    if not path.is_file():
        raise AssertionError("no %s; the folder holds %s" % (path.name, sorted(p.name for p in DIST.iterdir())))
    return path


PACKAGE_FILES = ("__init__.py", "dask_batch.py", "py.typed")


def expected_listing(module_name):
    info = "velmora_imgwatermark-%s.dist-info/" % version()
    return sorted(["velmora_imgwatermark/" + n for n in PACKAGE_FILES + (module_name,)]
                  + [info + n for n in ("LICENSE", "THIRD-PARTY-NOTICES.txt", "METADATA", "WHEEL",
                                        "top_level.txt", "RECORD")])


class WheelContents:
    """Checks every wheel shares: the file list, the copied files, the tags,
    the module's machine type."""

    tag = module_name = module = machine = None

    def setUp(self):
        self.wheel = wheel_file(self.tag)
        self.zip = zipfile.ZipFile(self.wheel)
        self.addCleanup(self.zip.close)
        self.info = "velmora_imgwatermark-%s.dist-info/" % version()

    def test_file_list(self):
        self.assertEqual(sorted(self.zip.namelist()), expected_listing(self.module_name))

    def test_files_are_the_builds_and_the_repositorys(self):
        same = {
            "velmora_imgwatermark/" + self.module_name: self.module,
            self.info + "LICENSE": SOURCE / "LICENSE",
            self.info + "THIRD-PARTY-NOTICES.txt": SOURCE / "THIRD-PARTY-NOTICES.txt",
        }
        for name in PACKAGE_FILES:
            same["velmora_imgwatermark/" + name] = SOURCE / "bindings/python/velmora_imgwatermark" / name
        for name, original in same.items():
            with self.subTest(name=name):
                self.assertEqual(self.zip.read(name), original.read_bytes(), "%s differs from %s" % (name, original))

    def test_module_is_built_for_the_tags_machine(self):
        self.assertEqual(machine(self.zip.read("velmora_imgwatermark/" + self.module_name)), self.machine)

    def test_wheel_and_metadata_files(self):
        wheel = self.zip.read(self.info + "WHEEL").decode()
        self.assertEqual(re.findall(r"^Tag: (.*)$", wheel, re.MULTILINE), ["py3-none-" + self.tag])
        self.assertIn("Wheel-Version: 1.0\n", wheel)
        metadata = self.zip.read(self.info + "METADATA").decode()
        self.assertIn("\nName: velmora-imgwatermark\n", metadata)
        self.assertIn("\nVersion: %s\n" % version(), metadata)
        self.assertEqual(re.findall(r"^License-File: (.*)$", metadata, re.MULTILINE),
                         ["LICENSE", "THIRD-PARTY-NOTICES.txt"])
        # The long description is the package's own readme, which stands alone:
        # no links or pictures into the repository.
        readme = (SOURCE / "bindings/python/README.md").read_text(encoding="utf-8")
        self.assertTrue(metadata.endswith("\n\n" + readme), "the description is not bindings/python/README.md")
        self.assertIn("Description-Content-Type: text/markdown\n", metadata)
        for target in re.findall(r"\]\(([^)]*)\)|<(?:img|a)\s[^>]*(?:src|href)=\"([^\"]*)\"", readme):
            self.assertTrue("".join(target).startswith("https://"), target)

    def test_record_lists_every_file(self):
        record = self.zip.read(self.info + "RECORD").decode().splitlines()
        self.assertEqual(sorted(line.split(",")[0] for line in record), expected_listing(self.module_name))


class WindowsWheelTest(WheelContents, unittest.TestCase):
    tag = "win_amd64"
    module_name = "velmora-imgwatermark.dll"
    module = WINDOWS_MODULE
    machine = PE_AMD64


class Windows32WheelTest(WheelContents, unittest.TestCase):
    tag = "win32"
    module_name = "velmora-imgwatermark.dll"
    module = WINDOWS_X86_MODULE
    machine = PE_I386


class LinuxTag:
    """The manylinux tag of a Linux wheel, from the module it carries."""

    arch = None

    def test_tag_is_what_the_carried_module_needs(self):
        carried = SCRATCH / ("carried-%s.so" % self.arch)
        SCRATCH.mkdir(parents=True, exist_ok=True)
        carried.write_bytes(self.zip.read("velmora_imgwatermark/libvelmora-imgwatermark.so"))
        self.assertEqual(glibc_tag(carried, self.arch), self.tag)
        self.assertRegex(self.wheel.name, r"-py3-none-manylinux_2_[0-9]+_%s\.whl$" % self.arch)


class LinuxArm64WheelTest(LinuxTag, WheelContents, unittest.TestCase):
    arch = "aarch64"
    tag = glibc_tag(LINUX_ARM64_MODULE, arch)
    module_name = "libvelmora-imgwatermark.so"
    module = LINUX_ARM64_MODULE
    machine = EM_AARCH64


class LinuxWheelTest(LinuxTag, WheelContents, unittest.TestCase):
    arch = "x86_64"
    tag = glibc_tag(LINUX_MODULE, arch)
    module_name = "libvelmora-imgwatermark.so"
    module = LINUX_MODULE
    machine = EM_X86_64

    def test_installed_into_a_fresh_venv_passes_the_binding_suite(self):
        work = SCRATCH / "installed"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        venv = work / "venv"
        subprocess.run([SYSTEM_PYTHON, "-m", "venv", str(venv)], check=True)
        python = venv / "bin" / "python"
        env = {k: v for k, v in os.environ.items()
               if k not in ("VELMORA_IMGWATERMARK_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}
        subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--quiet", "--disable-pip-version-check",
                        str(self.wheel)], check=True, env=env)
        shown = subprocess.run([str(python), "-c", "import importlib.metadata as m; print(m.version('velmora-imgwatermark'))"],
                               check=True, capture_output=True, text=True, cwd=str(work), env=env).stdout
        self.assertEqual(shown.strip(), version())
        # From a directory where the source tree is not importable.
        env.update(IMGWATERMARK_TEST_INSTALLED_IN=str(venv), IMGWATERMARK_CLI=str(CLI),
                   IMGWATERMARK_MAKE_SAMPLE=str(MAKE_SAMPLE), IMGWATERMARK_TEST_DIR=str(work / "scratch"),
                   PYTHONDONTWRITEBYTECODE="1")
        (work / "scratch").mkdir()
        suite = SOURCE / "bindings/python/tests"
        done = subprocess.run([str(python), "-m", "unittest", "discover", "-v", "-s", str(suite), "-t", str(suite)],
                              cwd=str(work / "scratch"), env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The checks that the installed package was the one tested ran and passed.
        for name in ("test_package_and_module_are_the_installed_ones",
                     "test_a_fresh_interpreter_imports_the_installed_package"):
            self.assertRegex(done.stderr, r"\b%s \(.*\) \.\.\. ok\n" % name)
        self.assertNotIn("skipped", done.stderr)


if __name__ == "__main__":
    unittest.main()
