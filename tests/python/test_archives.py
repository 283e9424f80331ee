"""Checks of the SDK archives ./pack.sh writes, as a customer takes them.

Run by cmake/stage-python.sh (in a Wine session) with:
  IMGWATERMARK_DIST            the folder pack.sh wrote
  IMGWATERMARK_BUILD           the tested Linux build (tools/imgwatermark, tools/make_sample,
                               tests/pixel_check)
  IMGWATERMARK_RELEASE_BUILDS  the shipped builds' folders (cmake/release-builds.sh), space-separated
  IMGWATERMARK_TEST_DIR        a scratch directory
For every platform: the archive and its -debug archive, unpacked together
into a fresh folder, hold every module and host stripped, each with its
.debug file beside it, named in its .gnu_debuglink (checksum included);
each module is its shipped build's file, the one the wheels and the NuGet
package carry, built for its platform's machine. The Linux x86-64 tarball,
unpacked alone into a fresh folder, builds and runs the example consumer
(tests/packaging/check_prefix.sh). Every archive's host writes the tested
build's bytes (cmake/compare-builds.sh: the Windows ones under Wine, the
ARM64 one under qemu-user).
"""

import os
import pathlib
import re
import shutil
import subprocess
import unittest
import zlib

SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
DIST = pathlib.Path(os.environ["IMGWATERMARK_DIST"]).resolve()
BUILD = pathlib.Path(os.environ["IMGWATERMARK_BUILD"]).resolve()
RELEASE_BUILDS = [pathlib.Path(d).resolve() for d in os.environ["IMGWATERMARK_RELEASE_BUILDS"].split()]
SCRATCH = pathlib.Path(os.environ["IMGWATERMARK_TEST_DIR"]).resolve()
TESTED_HOST = BUILD / "tools" / "imgwatermark"


def version():
    printed = subprocess.run([str(TESTED_HOST), "--version"], check=True, capture_output=True, text=True).stdout
    return re.fullmatch(r"imgwatermark ([0-9.]+)\n", printed).group(1)


def unpack(archive, into):
    """Unpacks a .zip or .tar.gz into `into`, keeping modes and links."""
    into.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cmake", "-E", "tar", "xf", str(archive)], cwd=str(into), check=True)


def kind(path):
    """"elf", "pe" or None for any other file."""
    head = path.read_bytes()[:4]
    return "elf" if head == b"\x7fELF" else "pe" if head[:2] == b"MZ" else None


def tool(path, name):
    """The binutils program for the file's format and machine (the build
    machine's own for its ELF files)."""
    if kind(path) == "pe":
        return "x86_64-w64-mingw32-" + name
    return "aarch64-linux-gnu-" + name if machine(path) == 183 else name


# Each archive's platform: its module's machine type (ELF e_machine or PE
# Machine) and its host's path inside the archive's folder.
PLATFORMS = {
    "linux-x86_64.tar.gz": (62, "bin/imgwatermark"),
    "linux-aarch64.tar.gz": (183, "bin/imgwatermark"),
    "win64.zip": (0x8664, "bin/imgwatermark.exe"),
    "win32.zip": (0x014C, "bin/imgwatermark.exe"),
}


def machine(path):
    """The ELF e_machine or PE Machine field of the file."""
    head = path.read_bytes()[:4096]
    if kind(path) == "elf":
        return int.from_bytes(head[18:20], "little")
    pe = int.from_bytes(head[0x3C:0x40], "little")
    return int.from_bytes(head[pe + 4:pe + 6], "little")


def sections(path):
    out = subprocess.run([tool(path, "objdump"), "-h", str(path)], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"^\s*\d+\s+(\S+)", out, re.MULTILINE))


def debuglink(path, scratch):
    """(file name, CRC-32) from the file's .gnu_debuglink section."""
    dumped = scratch / (path.name + ".debuglink")
    subprocess.run([tool(path, "objcopy"), "--dump-section", ".gnu_debuglink=%s" % dumped, str(path), str(scratch / "x")],
                   check=True, capture_output=True)
    data = dumped.read_bytes()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def build_id(path):
    out = subprocess.run(["readelf", "-n", str(path)], check=True, capture_output=True, text=True).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", out).group(1)


def sdk_archives():
    """(release build folder, archive name, debug archive name) for every platform."""
    found = []
    for build in RELEASE_BUILDS:
        for archive in sorted(build.glob("velmora-imgwatermark-%s-*" % version())):
            if re.search(r"(?<!-debug)\.(zip|tar\.gz)$", archive.name):
                debug = re.sub(r"\.(zip|tar\.gz)$", r"-debug.\1", archive.name)
                found.append((build, archive.name, debug))
    return found


class ArchivesTest(unittest.TestCase):
    def test_modules_are_stripped_with_their_debug_files_beside(self):
        archives = sdk_archives()
        self.assertEqual(len(archives), len(RELEASE_BUILDS))
        for build, name, debug in archives:
            with self.subTest(archive=name):
                into = SCRATCH / ("stripped " + name)
                shutil.rmtree(into, ignore_errors=True)
                unpack(DIST / name, into)
                unpack(DIST / debug, into)
                binaries = [p for p in into.rglob("*") if p.is_file() and not p.is_symlink() and kind(p)
                            and not p.name.endswith(".debug")]
                # The module and the host on every platform.
                self.assertEqual(len(binaries), 2, binaries)
                for binary in binaries:
                    debug_name, crc = debuglink(binary, into)
                    self.assertEqual(debug_name, binary.name + ".debug")
                    beside = binary.with_name(debug_name)
                    self.assertEqual(zlib.crc32(beside.read_bytes()), crc, "%s does not match %s" % (beside, binary))
                    self.assertFalse({s for s in sections(binary) if s.startswith(".debug_")}, binary)
                    self.assertIn(".debug_info", sections(beside))
                    if kind(binary) == "elf":
                        self.assertNotIn(".symtab", sections(binary))
                        self.assertEqual(build_id(binary), build_id(beside))
                    print("%s: %d bytes, %s: %d bytes" % (binary.name, binary.stat().st_size, beside.name,
                                                          beside.stat().st_size))
                # The module the packages carry is this one.
                module = next(b for b in binaries if "velmora-imgwatermark" in b.name)
                self.assertEqual(module.read_bytes(), (build / module.name).read_bytes())
                # Module and host are built for the archive's machine.
                (platform,) = [p for p in PLATFORMS if name.endswith("-" + p)]
                self.assertEqual({machine(b) for b in binaries}, {PLATFORMS[platform][0]}, binaries)

    def test_the_linux_tarball_builds_and_runs_the_example_consumer(self):
        tarball = DIST / ("velmora-imgwatermark-%s-linux-x86_64.tar.gz" % version())
        work = SCRATCH / "tarball"
        shutil.rmtree(work, ignore_errors=True)
        unpack(tarball, work / "fresh")
        (prefix,) = list((work / "fresh").iterdir())
        self.assertEqual(prefix.name, tarball.name[:-len(".tar.gz")])
        done = subprocess.run(["bash", str(SOURCE / "tests/packaging/check_prefix.sh"), str(prefix), str(SOURCE), "lib",
                               str(work / "consumer"), "cc", str(BUILD / "tools/make_sample"),
                               str(BUILD / "tests/pixel_check"), version()], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("check_prefix: %s passed" % prefix, done.stdout)

    def test_the_shipped_hosts_write_the_tested_builds_bytes(self):
        self.assertEqual(sorted(PLATFORMS), sorted(n.split("-%s-" % version(), 1)[1] for _, n, _ in sdk_archives()))
        for name, (_, host) in PLATFORMS.items():
            with self.subTest(archive=name):
                archive = DIST / ("velmora-imgwatermark-%s-%s" % (version(), name))
                into = SCRATCH / ("hosts " + name)
                shutil.rmtree(into, ignore_errors=True)
                unpack(archive, into)
                shipped = into / archive.name.replace(".tar.gz", "").replace(".zip", "") / host
                done = subprocess.run(["bash", "cmake/compare-builds.sh", str(TESTED_HOST), str(shipped),
                                       str(SCRATCH / ("compare " + name))], cwd=str(SOURCE), capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r"agree \(\d+ cases\)\n$")


if __name__ == "__main__":
    unittest.main()
