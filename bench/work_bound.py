"""Driver behind bench/work_bound.sh: writes the hand-built hostile files
(write_crafted_files) and ordinary files of the same declared sizes (the
project's sample picture through libjpeg-turbo's cjpeg, and through the
library itself for PNG), times whole command-line calls on each, all files
taking turns within every round, and prints medians, outcomes, peak memory
and each file's ratio to its ordinary peer (for PNG, time per MB of file).
Only the standard library is used.
  work_bound.py BUILD_DIR SCRATCH_DIR RUNS"""
import os
import statistics
import subprocess
import sys
import time


def run_measured(argv):
    """Runs argv; returns (seconds, peak resident MiB, exit status, stderr)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace").strip()
    proc.stderr.close()
    return seconds, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), err


def make_files(build, scratch):
    crafted = os.path.join(scratch, "crafted")
    os.makedirs(crafted, exist_ok=True)
    subprocess.run([os.path.join(build, "tests", "write_crafted_files"), crafted], check=True, stdout=subprocess.DEVNULL)
    sample = os.path.join(build, "tools", "make_sample")
    cli = os.path.join(build, "tools", "imgwatermark")
    peers = {}
    # The heaviest script cjpeg takes for a grey picture: 99 scans, the DC
    # coefficient and eight AC bands in all eleven bit levels.
    levels = [(0, 10)] + [(a, a - 1) for a in range(10, 0, -1)]
    bands = [(1, 8), (9, 16), (17, 24), (25, 32), (33, 40), (41, 48), (49, 56), (57, 63)]
    script = os.path.join(scratch, "heaviest.txt")
    with open(script, "w") as f:
        f.write("".join(f"0: 0 0 {ah} {al};\n" for ah, al in levels))
        f.write("".join(f"0: {a} {b} {ah} {al};\n" for ah, al in levels for a, b in bands))
    for w, h in [(4096, 4096), (4096, 2048), (8192, 8192)]:
        bmp = os.path.join(scratch, f"photo_{w}x{h}.bmp")
        subprocess.run([sample, bmp, os.path.join(scratch, "logo.tga"), str(w), str(h)], check=True)
        kinds = [("baseline", []), ("progressive", ["-progressive"])]
        if (w, h) == (4096, 4096):
            kinds += [("grey baseline", ["-grayscale"]), ("grey progressive", ["-grayscale", "-progressive"]),
                      ("grey heaviest script", ["-grayscale", "-scans", script])]
        for kind, args in kinds:
            jpg = os.path.join(scratch, f"{kind.replace(' ', '_')}_{w}x{h}.jpg")
            subprocess.run(["cjpeg", "-quality", "92"] + args + ["-outfile", jpg, bmp], check=True)
            peers[(w, h, kind)] = jpg
        os.remove(bmp)
    bmp = os.path.join(scratch, "photo_1600x1100.bmp")
    subprocess.run([sample, bmp, os.path.join(scratch, "logo.tga"), "1600", "1100"], check=True)
    png = os.path.join(scratch, "ordinary_1600x1100.png")
    subprocess.run([cli, "text", "--in", bmp, "--out", png, "--text", "x", "--opacity", "0"], check=True)
    os.remove(bmp)
    return crafted, peers, png


def main():
    build, scratch, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(scratch, exist_ok=True)
    crafted, peers, ordinary_png = make_files(build, scratch)
    cli = os.path.join(build, "tools", "imgwatermark")
    c = lambda name: os.path.join(crafted, name)
    # (label, file, declared picture, peer files to compare with)
    rows = [
        ("4096 x 4096, 1,020 refinement scans", c("jpeg_4096x4096_1020_refinements.jpg"), (4096, 4096)),
        ("4096 x 4096, 300 refinement scans", c("jpeg_4096x4096_300_refinements.jpg"), (4096, 4096)),
        ("4096 x 2048, 2,500 scans", c("jpeg_4096x2048_2500_scans.jpg"), (4096, 2048)),
        ("8192 x 8192, 100 scans", c("jpeg_8192x8192_100_scans.jpg"), (8192, 8192)),
        ("4096 x 4096, 1,000 one-coefficient scans", c("jpeg_4096x4096_1000_one_coefficient_scans.jpg"), (4096, 4096)),
        ("4096 x 4096, 32 refinement scans (at the bound)", c("jpeg_4096x4096_32_refinements.jpg"), (4096, 4096)),
        ("4096 x 4096, 319 one-coefficient scans (at the bound)", c("jpeg_4096x4096_319_one_coefficient_scans.jpg"),
         (4096, 4096)),
        ("4096 x 4096 grey photo, the heaviest cjpeg script (99 scans)", peers[(4096, 4096, "grey heaviest script")],
         (4096, 4096)),
        ("PNG 1 x 1, 2.4 M empty fixed blocks (3 MB)", c("png_1x1_empty_fixed_blocks_3mb.png"), None),
        ("PNG 1 x 1, 400 k empty dynamic blocks (3 MB)", c("png_1x1_empty_dynamic_blocks_3mb.png"), None),
        ("PNG 1 x 1, 600 k empty stored blocks (3 MB)", c("png_1x1_empty_stored_blocks_3mb.png"), None),
        ("PNG 1 x 1, 2.4 M empty fixed blocks then surplus, left to stb (3 MB)",
         c("png_1x1_empty_fixed_blocks_then_surplus_3mb.png"), None),
        ("PNG 64 x 64 and 256 MB of surplus data, left to stb", c("png_64x64_surplus_256mb.png"), None),
        ("GIF 1 x 1, long LZW strings (1 MB)", c("gif_1x1_long_lzw_strings_1mb.gif"), None),
    ]
    jobs = [(label, path) for label, path, _ in rows]
    jobs += [(f"ordinary {w} x {h} {kind} (cjpeg -quality 92)", p) for (w, h, kind), p in peers.items()
             if kind != "grey heaviest script"]
    jobs.append(("ordinary PNG 1600 x 1100 photo", ordinary_png))
    times = {path: [] for _, path in jobs}
    memory, outcome = {}, {}
    for _ in range(runs):
        for _, path in jobs:
            out = os.path.join(scratch, "out" + (".jpg" if path.endswith(".jpg") else ".png"))
            seconds, mib, status, err = run_measured([cli, "text", "--in", path, "--out", out, "--text", "(c) Velmora"])
            times[path].append(seconds)
            memory[path] = max(memory.get(path, 0.0), mib)
            outcome[path] = "decoded" if status == 0 else err.split("(")[-1].rstrip(")") if "(" in err else err
    median = {p: statistics.median(t) for p, t in times.items()}
    mb = lambda p: os.path.getsize(p) / 1e6

    print(f"Whole calls of `imgwatermark text` ({runs} rounds, every file once a round; medians)\n")
    print("| file | bytes | outcome | median | peak memory | ordinary peer: median | ratio |")
    print("| --- | ---: | --- | ---: | ---: | --- | ---: |")
    for label, path, declared in rows:
        if declared:
            peer = peers[(declared[0], declared[1], "baseline")]
            prog = peers[(declared[0], declared[1], "progressive")]
            peer_text = f"baseline {median[peer]:.3f} s, progressive {median[prog]:.3f} s"
            ratio = f"{median[path] / median[peer]:.2f} / {median[path] / median[prog]:.2f}"
        else:
            per_mb = median[path] / mb(path)
            peer_per_mb = median[ordinary_png] / mb(ordinary_png)
            peer_text = f"ordinary PNG {peer_per_mb * 1000:.1f} ms/MB (this file {per_mb * 1000:.1f} ms/MB)"
            ratio = f"{per_mb / peer_per_mb:.2f} per MB"
        print(f"| {label} | {os.path.getsize(path):,} | {outcome[path]} | {median[path]:.3f} s | {memory[path]:.0f} MiB "
              f"| {peer_text} | {ratio} |")
    print("\n| ordinary peer | bytes | median | peak memory |")
    print("| --- | ---: | ---: | ---: |")
    for label, path in jobs[len(rows):]:
        print(f"| {label} | {os.path.getsize(path):,} | {median[path]:.3f} s | {memory[path]:.0f} MiB |")


main()
