#!/usr/bin/env python3
"""Measures builds side by side in one run, by the methods of tools/measure_latency.py and
tools/measure_performance.py, so that the machine's load weighs on them alike: on each desktop
(a playfield shown 1:1 on a desktop of its size) the builds take turns, round by round, at
start to the first prompt (probe-timed runs), the prompt's CPU and wake-ups, key to screen in
game mode (which then plays on for the missed vblanks of its frame statistics) and the CPU and
wake-ups of demo play with the X server's CPU. A table of the figures ends the output.

    tools/compare_builds.py --builds /tmp/main-copy/build,build [--names main,branch]
                            [--desktops 640x480:1,1280x1024:4] [--rounds 1] [--starts 5]
                            [--samples 60] [--seconds 10] [--windows 3] [--play-seconds 60]

A build is a build folder holding run/ (the programs); the probe is this tree's."""

import argparse
import os
import re
import statistics
import time

import measure_latency as ml

mp = ml.mp
xs = ml.xs

STATS = re.compile(r"frame stats: (\d+) frames, (\d+) on the vblank, (\d+) by sleep, (\d+) missed")
LATE = re.compile(r"step margin ([\d.]+) ms, (\d+) late step")


class Figures:
    def __init__(self):
        self.starts = []
        self.prompts = []  # (program, server, wake-ups/s) medians
        self.delays = []
        self.game_stats = []
        self.demos = []

    def add_stats(self, line):
        if line:
            self.game_stats.append(line)


def stats_figures(line):
    """(frames, missed vblanks, late steps or None, step margin ms or None) of a stats line."""
    match = STATS.search(line)
    if not match:
        return None
    late = LATE.search(line)
    return (int(match.group(1)), int(match.group(4)),
            int(late.group(2)) if late else None, float(late.group(1)) if late else None)


def measure_build(session, server, program, args, figures):
    run_dir = os.path.dirname(program)
    for _ in range(args.starts):
        proc, seconds = mp.time_to_prompt(session, program, run_dir)
        figures.starts.append(seconds * 1000)
        proc.kill()
        proc.wait()
    prompt, delays, stats = ml.measure_game(session, args, server, run_dir)
    figures.prompts.append(prompt)
    figures.delays.extend(delays)
    figures.add_stats(stats)
    demo, _ = ml.measure_demo(session, args, server, run_dir)
    figures.demos.append(demo)


def median_of(values, index=None):
    values = [v if index is None else v[index] for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def report(desktop, names, all_figures):
    print(f"\n=== {desktop[0]}x{desktop[1]}, playfield {desktop[2]} ===")
    print(f"{'':34}" + "".join(f"{name:>22}" for name in names))

    def row(label, values):
        print(f"{label:34}" + "".join(f"{v:>22}" for v in values))
    row("start to first prompt, median", [f"{median_of(f.starts):.0f} ms" for f in all_figures])
    row("  runs", [",".join(f"{s:.0f}" for s in f.starts)[:21] for f in all_figures])
    keys = [ml.delay_figures(f.delays) for f in all_figures]
    row("key to screen median (n)", [f"{k[1]:.1f} ms ({k[0]})" if k else "-" for k in keys])
    row("key to screen p10 / p90", [f"{k[2]:.1f} / {k[3]:.1f} ms" if k else "-" for k in keys])
    for label, index, unit in (("prompt: program CPU", 0, "%"), ("prompt: X server CPU", 1, "%"),
                               ("prompt: wake-ups/s", 2, "")):
        row(label, [f"{median_of(f.prompts, index) * (100 if unit else 1):.2f}{unit}"
                    for f in all_figures])
    for label, index, unit in (("demo: program CPU", 0, "%"), ("demo: X server CPU", 1, "%"),
                               ("demo: wake-ups/s", 2, "")):
        row(label, [f"{median_of(f.demos, index) * (100 if unit else 1):.2f}{unit}"
                    for f in all_figures])
    for figures, name in zip(all_figures, names):
        for line in figures.game_stats:
            parsed = stats_figures(line)
            if parsed:
                frames, missed, late, margin = parsed
                extra = f", {late} late steps, step margin {margin:.2f} ms" if late is not None else ""
                print(f"  {name}: game play of {frames} frames ({frames / 60:.0f} s): "
                      f"{missed} missed vblanks{extra}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builds", required=True, help="build folders, comma-separated")
    parser.add_argument("--names", help="a name for each build, comma-separated")
    parser.add_argument("--desktops", default="640x480:1,1280x1024:4",
                        help="WIDTHxHEIGHT:PLAYFIELD, comma-separated")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--program", default="Tablo2")
    parser.add_argument("--samples", type=int, default=60)
    parser.add_argument("--gap", default="150,250")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--play-seconds", type=float, default=60)
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.builds.split(",")]
    names = args.names.split(",") if args.names else [os.path.basename(os.path.dirname(b))
                                                      for b in builds]
    args.probe = ml.default_probe()
    results = []
    for desktop in args.desktops.split(","):
        size, answer = desktop.split(":")
        width, height = (int(v) for v in size.split("x"))
        all_figures = [Figures() for _ in builds]
        session = xs.XSession(width, height)
        try:
            server = session.processes[0].pid
            for round_number in range(args.rounds):
                order = list(range(len(builds)))
                if round_number % 2 == 1:
                    order.reverse()
                for i in order:
                    program = os.path.join(builds[i], "run", args.program)
                    print(f"\n--- {names[i]}, {width}x{height}, round {round_number + 1} ---")
                    build_args = argparse.Namespace(**vars(args), width=width, height=height,
                                                    answer=answer)
                    build_args.program = program
                    measure_build(session, server, program, build_args, all_figures[i])
        finally:
            session.close()
        results.append(((width, height, answer), all_figures))
    print(f"\nmeasured at load average {os.getloadavg()[0]:.1f}, {time.strftime('%H:%M')}")
    for desktop, all_figures in results:
        report(desktop, names, all_figures)


if __name__ == "__main__":
    main()
