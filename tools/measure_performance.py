#!/usr/bin/env python3
"""Measures the real programs under Xvfb: time from process start to the first prompt on
screen, and the CPU use of the whole process (and of the X server) over 10 s windows at the
playfield prompt and during demo play.

    tools/measure_performance.py [--program Tablo2] [--answer 1] [--seconds 10]

Run it after a build; it reads the programs from build/run."""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
os.environ.setdefault("TABLO_RUN_DIR", os.path.join(ROOT, "build", "run"))
os.environ.setdefault("TABLO_SOURCE_DIR", ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

import xsession as xs  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PLAYFIELD_PROMPT_LENGTH = len("Spielfeld 1 - 4 ? ")


def cpu_seconds(pid):
    """User plus system time of a process and all its threads."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_share(pids, seconds):
    """Per pid, the share of one core used over the next `seconds`."""
    before = {pid: cpu_seconds(pid) for pid in pids}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    return {pid: (cpu_seconds(pid) - before[pid]) / elapsed for pid in pids}


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def time_to_prompt(session, program):
    """Seconds from starting the program until its prompt's cursor is on the screen."""
    cursor = xs.cursor_pixels(16, 10, 20 + PLAYFIELD_PROMPT_LENGTH)
    start = time.monotonic()
    proc = session.start(program)
    xs.wait_for(lambda: not xs.mismatches(xs.game_picture(session.screenshot(), 640, 480),
                                          cursor, limit=1),
                what="the first prompt")
    return proc, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="Tablo2")
    parser.add_argument("--answer", default="1")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--desktop", default="640x480",
                        help="size of the Xvfb screen, e.g. 1280x1024 for playfield 4 at 1:1")
    args = parser.parse_args()

    width, height = (int(v) for v in args.desktop.split("x"))
    session = xs.XSession(width, height)
    try:
        server = session.processes[0].pid
        starts = []
        for _ in range(5):
            proc, seconds = time_to_prompt(session, args.program)
            starts.append(seconds)
            proc.kill()
            proc.wait()
        proc, _ = time_to_prompt(session, args.program)
        print(f"start to first prompt: median {sorted(starts)[2] * 1000:.0f} ms "
              f"(runs: {', '.join(f'{s * 1000:.0f}' for s in starts)} ms)")

        share = cpu_share([proc.pid, server], args.seconds)
        print(f"at the prompt: program {share[proc.pid]:.2%} of one core, "
              f"X server {share[server]:.2%}")

        window = session.wait_window(proc)
        session.focus(window)
        session.type(args.answer)
        session.key("Return")
        time.sleep(1)
        session.focus(session.wait_window(proc))
        session.type("0")
        session.key("Return")
        # The opening: the bats walk home and the serve follows after a second.
        time.sleep(8)
        share = cpu_share([proc.pid, server], args.seconds)
        print(f"during demo play: program {share[proc.pid]:.2%} of one core, "
              f"X server {share[server]:.2%}, peak RSS {peak_rss_mib(proc.pid):.1f} MiB")
        session.key("Escape")
        print(f"exit status after Escape: {xs.wait_exit(proc, 90)}")
    finally:
        session.close()


if __name__ == "__main__":
    main()
