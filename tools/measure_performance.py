#!/usr/bin/env python3
"""Measures the real programs under Xvfb: time from process start to the first prompt on
screen, then the CPU use of the whole process, of each of its threads and of the X server,
with each thread's wake-ups per second, over a few windows at the playfield prompt and
during demo play; the peak RSS; and, from TABLO_FRAME_STATS, the frame statistics of the run.

    tools/measure_performance.py [--program Tablo2] [--answer 1] [--desktop 640x480]
                                 [--seconds 10] [--windows 3]

Run it after a build; it reads the programs from build/run (or TABLO_RUN_DIR). A wake-up is a
voluntary context switch: the thread went to sleep and something woke it again. Figures are
medians over the windows; the machine's load average is printed with them."""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
os.environ.setdefault("TABLO_RUN_DIR", os.path.join(ROOT, "build", "run"))
os.environ.setdefault("TABLO_SOURCE_DIR", ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

import xsession as xs  # noqa: E402
from test_start import PLAYFIELD_PROMPT  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
START_RUNS = 5
# The opening: the bats walk home and the serve follows after a second.
OPENING_SECONDS = 8


def cpu_seconds(task_path):
    """Time on a CPU of a thread: from schedstat in nanoseconds where the kernel keeps it,
    else user plus system time in clock ticks."""
    try:
        with open(f"{task_path}/schedstat") as schedstat:
            return int(schedstat.read().split()[0]) / 1e9
    except OSError:
        with open(f"{task_path}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS


def process_cpu_seconds(pid):
    """Time on a CPU of the whole process, in clock ticks: it also counts the threads that
    have ended (the sound mixer's thread ends each time the idle device pauses)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def switches(status_path):
    """(voluntary, involuntary) context switches from a status file."""
    values = {}
    with open(status_path) as status:
        for line in status:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    return (int(values.get("voluntary_ctxt_switches", 0)),
            int(values.get("nonvoluntary_ctxt_switches", 0)))


def thread_sample(pid):
    """{tid: (name, cpu seconds, voluntary, involuntary)} of every thread of pid."""
    sample = {}
    task = f"/proc/{pid}/task"
    for tid in os.listdir(task):
        try:
            with open(f"{task}/{tid}/comm") as comm:
                name = comm.read().strip()
            voluntary, involuntary = switches(f"{task}/{tid}/status")
            sample[tid] = (name, cpu_seconds(f"{task}/{tid}"), voluntary, involuntary)
        except OSError:
            pass  # the thread ended meanwhile
    return sample


def measure_window(pid, server, seconds):
    """Shares of one core (process, server) and per-thread rows over the next `seconds`."""
    process_before = process_cpu_seconds(pid)
    server_before = process_cpu_seconds(server)
    threads_before = thread_sample(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    threads_after = thread_sample(pid)
    rows = {}
    for tid, (name, cpu, voluntary, involuntary) in threads_after.items():
        if tid not in threads_before:
            continue
        _, cpu0, voluntary0, involuntary0 = threads_before[tid]
        key = f"{name} {tid}" + (" (main)" if tid == str(pid) else "")
        rows[key] = ((cpu - cpu0) / elapsed, (voluntary - voluntary0) / elapsed,
                     (involuntary - involuntary0) / elapsed)
    return ((process_cpu_seconds(pid) - process_before) / elapsed,
            (process_cpu_seconds(server) - server_before) / elapsed, rows)


def measure(pid, server, seconds, windows, what):
    results = [measure_window(pid, server, seconds) for _ in range(windows)]
    process = statistics.median(r[0] for r in results)
    server_share = statistics.median(r[1] for r in results)
    print(f"{what}: program {process:.2%} of one core (windows: "
          f"{', '.join(f'{r[0]:.2%}' for r in results)}), X server {server_share:.2%}, "
          f"load average {os.getloadavg()[0]:.1f}")
    names = sorted({name for r in results for name in r[2]}, key=lambda n: int(n.split()[1]))
    for name in names:
        rows = [r[2][name] for r in results if name in r[2]]
        cpu = statistics.median(row[0] for row in rows)
        wakes = statistics.median(row[1] for row in rows)
        preempted = statistics.median(row[2] for row in rows)
        print(f"  thread {name:30} {cpu:6.2%}  {wakes:6.1f} wake-ups/s  "
              f"{preempted:5.1f} preempted/s")


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def time_to_prompt(session, program):
    """Seconds from starting the program until its prompt's cursor is on the screen."""
    cursor = xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT))
    start = time.monotonic()
    proc = session.start(program, TABLO_FRAME_STATS="1")
    xs.wait_for(lambda: not xs.mismatches(xs.game_picture(session.screenshot(), 640, 480),
                                          cursor, limit=1),
                what="the first prompt")
    return proc, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="Tablo2")
    parser.add_argument("--answer", default="1")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--desktop", default="640x480",
                        help="size of the Xvfb screen, e.g. 1280x1024 for playfield 4 at 1:1")
    parser.add_argument("--skip-start", action="store_true", help="no start-up timing")
    args = parser.parse_args()

    width, height = (int(v) for v in args.desktop.split("x"))
    session = xs.XSession(width, height)
    try:
        server = session.processes[0].pid
        if not args.skip_start:
            starts = []
            for _ in range(START_RUNS):
                proc, seconds = time_to_prompt(session, args.program)
                starts.append(seconds)
                proc.kill()
                proc.wait()
            print(f"start to first prompt: median {statistics.median(starts) * 1000:.0f} ms "
                  f"(runs: {', '.join(f'{s * 1000:.0f}' for s in starts)} ms)")
        proc, _ = time_to_prompt(session, args.program)
        measure(proc.pid, server, args.seconds, args.windows, "at the prompt")

        window = session.wait_window(proc)
        session.focus(window)
        session.type(args.answer)
        session.key("Return")
        time.sleep(1)
        session.focus(session.wait_window(proc))
        session.type("0")
        session.key("Return")
        time.sleep(OPENING_SECONDS)
        measure(proc.pid, server, args.seconds, args.windows, "during demo play")
        print(f"peak RSS {peak_rss_mib(proc.pid):.1f} MiB")
        session.key("Escape")
        print(f"exit status after Escape: {xs.wait_exit(proc, 90)}")
        for line in xs.stderr_text(proc).splitlines():
            print(f"standard error: {line}")
    finally:
        session.close()


if __name__ == "__main__":
    main()
