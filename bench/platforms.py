"""Benchmark driver behind bench/platforms.sh: the jobs of bench/compare.py
run by each platform's command-line host, interleaved; prints medians,
ratios to the first host and peak memory.

  platforms.py --build BUILD --out DIR --runs N LABEL=HOST...

A HOST ending in .exe runs under Wine (its start-up is counted, as a
process start is on Windows). The inputs are made by BUILD's sample maker
and host, as bench/compare.py makes them."""
import argparse
import os
import shutil

import compare


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default="build")
    ap.add_argument("--out", default="build/bench-platforms")
    ap.add_argument("hosts", nargs="+", metavar="LABEL=HOST")
    args = ap.parse_args()
    compare.make_inputs(args.build, args.out)
    wine = shutil.which("wine")
    hosts = []
    for pair in args.hosts:
        label, host = pair.split("=", 1)
        hosts.append((label, [wine, host] if host.endswith(".exe") else [host]))
    per_host = {label: compare.library_jobs(command, args.out) for label, command in hosts}
    table = []
    for number, (name, src, _) in enumerate(per_host[hosts[0][0]]):
        tools = {label: jobs[number][2] for label, jobs in per_host.items()}
        table.append((name, os.path.splitext(src)[1], tools))
    times = compare.run_interleaved(table, args.runs, args.out)
    compare.print_table(table, times, args.runs, base=hosts[0][0],
                        ratio="%s's time / the platform's" % hosts[0][0])


if __name__ == "__main__":
    main()
