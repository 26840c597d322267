#!/usr/bin/env python3
"""Measures the real programs under Xvfb: time from process start to the first prompt on
screen, then the CPU use of the whole process, of each of its threads and of the X server,
with the wake-ups per second of each thread and of all threads together, over a few windows at
the playfield prompt and during demo play; the peak RSS; optionally the system calls per frame
in demo play (strace) and, in a run of its own through xtrace, the X requests per vblank; and,
from TABLO_FRAME_STATS, the frame statistics of the run.

    tools/measure_performance.py [--program Tablo2] [--answer 1] [--desktop 640x480]
                                 [--seconds 10] [--windows 3] [--syscalls] [--xrequests]
                                 [--floor]

Run it after a build; it reads the programs from build/run (or TABLO_RUN_DIR). A wake-up is a
context switch: voluntary (the thread went to sleep and something woke it again) or not (it was
preempted and then ran again); the per-thread rows show both, the totals add them over all
threads. Figures are medians over the windows, each window is listed as well; the machine's
load average is printed with them. With --floor it first measures build/tools/vblank_floor the
same way, a client that only follows the vblank (then also puts a bat-sized image a frame, then
presents a bat-sized part of a pixmap at each vblank instead): what following the vblank alone
costs a client and the X server. tools/measure_latency.py measures key-to-screen delays."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
os.environ.setdefault("TABLO_RUN_DIR", os.path.join(ROOT, "build", "run"))
os.environ.setdefault("TABLO_SOURCE_DIR", ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

import xsession as xs  # noqa: E402
from test_play import PROGRAMS as PLAY_PROGRAMS  # noqa: E402
from test_start import PLAYFIELD_PROMPT, PLAYFIELDS, START_SIZE, demo_prompt_pixels  # noqa: E402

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


class Window:
    """One measuring window: shares of one core of the program and of the X server, the
    wake-ups per second of all the program's threads together, and per-thread rows
    {name: (share of a core, voluntary/s, involuntary/s)}."""

    def __init__(self, program, server, wakes, threads):
        self.program = program
        self.server = server
        self.wakes = wakes
        self.threads = threads


def threads_cpu_seconds(pid):
    """{tid: time on a CPU} of every thread of pid, from schedstat in nanoseconds."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            times[tid] = cpu_seconds(f"/proc/{pid}/task/{tid}")
        except OSError:
            pass
    return times


def cpu_share(before, after, ticks_before, ticks_after, elapsed):
    """A process's share of one core: from its threads' schedstat (to the nanosecond) when the
    same threads ran all through, else from its clock ticks, which count ended threads too."""
    if before.keys() == after.keys():
        return sum(after[t] - before[t] for t in after) / elapsed
    return (ticks_after - ticks_before) / elapsed


def measure_window(pid, server, seconds):
    """The Window of the next `seconds`. Threads that end within it are not counted (the sound
    mixer's thread ends each time the idle device pauses)."""
    process_before = process_cpu_seconds(pid)
    server_before = process_cpu_seconds(server)
    program_threads_before = threads_cpu_seconds(pid)
    server_threads_before = threads_cpu_seconds(server)
    threads_before = thread_sample(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    threads_after = thread_sample(pid)
    program_share = cpu_share(program_threads_before, threads_cpu_seconds(pid), process_before,
                              process_cpu_seconds(pid), elapsed)
    server_share = cpu_share(server_threads_before, threads_cpu_seconds(server), server_before,
                             process_cpu_seconds(server), elapsed)
    rows = {}
    wakes = 0
    for tid, (name, cpu, voluntary, involuntary) in threads_after.items():
        # A thread started within the window counts all its switches.
        _, cpu0, voluntary0, involuntary0 = threads_before.get(tid, (name, 0.0, 0, 0))
        wakes += voluntary - voluntary0 + involuntary - involuntary0
        key = f"{name} {tid}" + (" (main)" if tid == str(pid) else "")
        rows[key] = ((cpu - cpu0) / elapsed, (voluntary - voluntary0) / elapsed,
                     (involuntary - involuntary0) / elapsed)
    return Window(program_share, server_share, wakes / elapsed, rows)


def measure(pid, server, seconds, windows, what):
    """Measures `windows` windows, prints them with their medians and returns the medians as
    (program share, server share, wake-ups/s)."""
    results = [measure_window(pid, server, seconds) for _ in range(windows)]
    medians = tuple(statistics.median(getattr(r, field) for r in results)
                    for field in ("program", "server", "wakes"))
    print(f"{what}: program {medians[0]:.2%} of one core, X server {medians[1]:.2%}, "
          f"{medians[2]:.0f} wake-ups/s in all threads, load average {os.getloadavg()[0]:.1f}")
    for i, r in enumerate(results, 1):
        print(f"  window {i} ({seconds:g} s): program {r.program:.2%}, X server {r.server:.2%}, "
              f"{r.wakes:.1f} wake-ups/s")
    names = sorted({name for r in results for name in r.threads},
                   key=lambda n: int(n.split()[1]))
    for name in names:
        rows = [r.threads[name] for r in results if name in r.threads]
        cpu = statistics.median(row[0] for row in rows)
        wakes = statistics.median(row[1] for row in rows)
        preempted = statistics.median(row[2] for row in rows)
        print(f"  thread {name:30} {cpu:6.2%}  {wakes:6.1f} wake-ups/s  "
              f"{preempted:5.1f} preempted/s")
    return medians


# The system calls that show how a frame talks to the X server and to the other threads.
COUNTED_CALLS = ("writev", "recvmsg", "futex", "ppoll", "poll", "read", "write")


def count_syscalls(pid, seconds):
    """{system call: (calls, errors)} of all threads of pid over `seconds`, by strace's
    summary; None without strace."""
    if shutil.which("strace") is None:
        return None
    tracer = subprocess.Popen(["strace", "-f", "-c", "-U", "name,calls,errors", "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(seconds)
    tracer.send_signal(2)  # SIGINT ends the trace and prints the summary
    _, summary = tracer.communicate(timeout=30)
    counts = {}
    for line in summary.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[1].isdigit() and re.match(r"^[a-z_0-9]+$", fields[0]):
            errors = int(fields[2]) if len(fields) > 2 and fields[2].isdigit() else 0
            counts[fields[0]] = (int(fields[1]), errors)
    return counts


def report_syscalls(counts, seconds, frame_ms):
    """Prints the counted system calls per frame of `frame_ms`, with how many failed."""
    if counts is None:
        print("system calls: strace is not installed")
        return
    frames = seconds * 1000 / frame_ms
    parts = [f"{name} {calls / frames:.2f} ({errors / frames:.2f} failed)"
             for name in COUNTED_CALLS if name in counts
             for calls, errors in [counts[name]]]
    print(f"system calls per frame over {seconds:g} s ({frames:.0f} frames of {frame_ms:.2f} ms, "
          f"under strace): {', '.join(parts)}")


def free_display(first=500):
    """A display number that no server (nor another proxy) holds."""
    number = first
    while os.path.exists(f"/tmp/.X{number}-lock") or \
            os.path.exists(f"/tmp/.X11-unix/X{number}"):
        number += 1
    return f":{number}"


def count_x_requests(session, program, answer, seconds):
    """Runs the program once more in demo play with its X connections through xtrace and
    prints the requests of each kind per vblank (the vblank connection's CompleteNotify events)
    over `seconds`, with the pixels the MIT-SHM puts carry."""
    if shutil.which("xtrace") is None:
        print("X requests: xtrace is not installed")
        return
    fake = free_display()
    trace_file = os.path.join(session.logs, "xtrace.txt")
    with open(trace_file, "w") as out:
        tracer = subprocess.Popen(["xtrace", "-n", "-k", "-d", session.display, "-D", fake],
                                  stdout=out, stderr=subprocess.STDOUT, env=session.env())
    try:
        xs.wait_for(lambda: session._answers(fake), timeout=15, what="xtrace to answer")
        proc = session.start(program, DISPLAY=fake)
        xs.wait_for(lambda: session.windows_of(proc), what="the program's window")
        answer_questions(session, proc, program, answer, "0")
        time.sleep(OPENING_SECONDS)
        start = os.path.getsize(trace_file)
        time.sleep(seconds)
        end = os.path.getsize(trace_file)
        session.key("Escape")
        xs.wait_exit(proc, 90)
    finally:
        tracer.terminate()
        tracer.wait()
    with open(trace_file, "rb") as trace:
        trace.seek(start)
        report_x_requests(trace.read(end - start).decode(errors="replace"), seconds)


def report_x_requests(trace, seconds):
    """Requests of each kind per vblank, and the pixels the MIT-SHM puts carry: the area of
    the clip rectangles set on the put's gc, where it has some, else the put's own."""
    requests = {}
    vblanks = 0
    pixels = 0
    clip_area = {}  # gc: area of its clip rectangles
    for line in trace.splitlines():
        request = re.match(r"\d+:<:\w+: *\d+: ([\w-]+)\(\d+(?:,\d+)?\): (\w+)", line)
        if request:
            name = f"{request.group(1)} {request.group(2)}"
            requests[name] = requests.get(name, 0) + 1
            gc = re.search(r" gc=(0x[0-9a-f]+)", line)
            gc = gc.group(1) if gc else None
            if request.group(2) == "SetClipRectangles":
                clip_area[gc] = sum(int(w) * int(h) for w, h in
                                    re.findall(r"w=(\d+) h=(\d+)", line))
            elif request.group(2) == "ChangeGC" and "clip-mask" in line:
                clip_area.pop(gc, None)
            size = re.search(r"src-width=(\d+) src-height=(\d+)", line)
            if size:
                pixels += clip_area.get(gc, int(size.group(1)) * int(size.group(2)))
        elif re.match(r"\d+:>:.*CompleteNotify", line):
            vblanks += 1
    per = max(vblanks, 1)
    parts = [f"{name} {count / per:.2f}" for name, count in
             sorted(requests.items(), key=lambda item: -item[1])]
    print(f"X requests per vblank over {seconds:g} s ({vblanks} vblanks, through xtrace): "
          f"{', '.join(parts) or 'none'}; MIT-SHM puts carry {pixels / per:.0f} pixels a vblank")


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


PROBE = os.path.join(ROOT, "build", "tools", "key_to_screen")
START_MODE = (640, 480)
PROMPT_CELL_HEIGHT, PROMPT_ROW = 16, 10


def cursor_rect(screen_w, screen_h, column):
    """The screen pixels wholly inside the prompt's input cursor, the bottom pixel row of its
    cell in the start mode, shown full screen: (left, top, width, height)."""
    left, top, w, h = xs.picture_rect(screen_w, screen_h, *START_MODE)
    x0, x1 = (column - 1) * 8, column * 8
    y0 = PROMPT_ROW * PROMPT_CELL_HEIGHT - 1
    sx0 = left + -(-x0 * w // START_MODE[0])
    sx1 = left + x1 * w // START_MODE[0]
    sy0 = top + -(-y0 * h // START_MODE[1])
    sy1 = top + (y0 + 1) * h // START_MODE[1]
    return sx0, sy0, sx1 - sx0, sy1 - sy0


def time_to_prompt(session, program, run_dir=None):
    """(proc, seconds) from starting the program until its prompt's cursor is on the screen:
    timed by the key_to_screen probe polling the screen where it has been built, else by
    screenshots (to some 50 ms)."""
    column = 20 + len(PLAYFIELD_PROMPT)
    if os.access(PROBE, os.X_OK):
        rect = cursor_rect(session.width, session.height, column)
        start = time.monotonic_ns()
        proc = session.start(program, run_dir=run_dir, TABLO_FRAME_STATS="1")
        probe = subprocess.run([PROBE, "--appear", ",".join(map(str, rect)), "--colour", "FFFF00",
                                "--since", str(start), "--timeout", "20000"],
                               env=session.env(), capture_output=True, text=True, timeout=60)
        fields = probe.stdout.split()
        if fields[:1] == ["appeared"]:
            return proc, float(fields[1]) / 1000
        raise AssertionError(f"the first prompt did not appear: {probe.stdout} {probe.stderr}")
    cursor = xs.cursor_pixels(PROMPT_CELL_HEIGHT, PROMPT_ROW, column)
    start = time.monotonic()
    proc = session.start(program, run_dir=run_dir, TABLO_FRAME_STATS="1")
    xs.wait_for(lambda: not xs.mismatches(xs.game_picture(session.screenshot(), *START_MODE),
                                          cursor, limit=1),
                what="the first prompt")
    return proc, time.monotonic() - start


def question_place(program, answer):
    """(playfield size, text cell height, row) of the demo/game question after `answer`;
    `program` may be a path."""
    program = os.path.basename(program)
    for name, given, size, cell_height, row in PLAYFIELDS:
        if (name, given) == (program, answer):
            return size, cell_height, row
    # Playfield 1 of both programs, as the play tests choose it.
    _, cell_height, row, _ = next(p for p in PLAY_PROGRAMS if p[0] == program)
    return START_SIZE, cell_height, row


def answer_questions(session, proc, program, answer, mode):
    """At the playfield prompt: answers it, waits for the demo/game question and answers it
    with `mode` ("0" demo, "1" game)."""
    size, cell_height, row = question_place(program, answer)
    session.focus(session.wait_window(proc))
    session.type(answer)
    session.key("Return")
    question = demo_prompt_pixels(xs.load_font(cell_height), size, cell_height, row)
    session.wait_picture(size, question, "the demo/game question")
    session.focus(session.wait_window(proc))
    session.type(mode)
    session.key("Return")


def frame_period_ms(stderr_text):
    """The mean frame period from the program's frame statistics line, or None."""
    match = re.search(r"mean period ([0-9.]+) ms", stderr_text)
    return float(match.group(1)) if match and float(match.group(1)) > 0 else None


def time_starts(session, program):
    starts = []
    for _ in range(START_RUNS):
        proc, seconds = time_to_prompt(session, program)
        starts.append(seconds)
        proc.kill()
        proc.wait()
    print(f"start to first prompt: median {statistics.median(starts) * 1000:.0f} ms "
          f"(runs: {', '.join(f'{s * 1000:.0f}' for s in starts)} ms)")


def measure_floor(session, server, seconds, windows):
    """The floor tool, without and with its put a frame, and presenting a bat-sized part of a
    pixmap at each vblank instead, measured as the program is."""
    tool = os.path.join(os.path.dirname(os.environ["TABLO_RUN_DIR"]), "tools", "vblank_floor")
    for what, extra in (("a client that only follows the vblank", []),
                        ("the same with a bat-sized put a frame", ["--put"]),
                        ("a bat-sized PresentPixmap a frame instead", ["--present"])):
        client = subprocess.Popen([tool, *extra], env=session.env())
        try:
            time.sleep(1)  # its window mapped and the vblanks followed
            measure(client.pid, server, seconds, windows, what)
        finally:
            client.kill()
            client.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="Tablo2")
    parser.add_argument("--answer", default="1", help="the playfield answer")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--desktop", default="640x480",
                        help="size of the Xvfb screen, e.g. 1280x1024 for playfield 4 at 1:1")
    parser.add_argument("--skip-start", action="store_true", help="no start-up timing")
    parser.add_argument("--syscalls", action="store_true",
                        help="also count system calls per frame in demo play, by strace")
    parser.add_argument("--xrequests", action="store_true",
                        help="also count X requests per vblank in demo play, by xtrace")
    parser.add_argument("--floor", action="store_true",
                        help="first measure a client that only follows the vblank")
    args = parser.parse_args()

    width, height = (int(v) for v in args.desktop.split("x"))
    session = xs.XSession(width, height)
    try:
        server = session.processes[0].pid
        if args.floor:
            measure_floor(session, server, args.seconds, args.windows)
        if not args.skip_start:
            time_starts(session, args.program)
        proc, _ = time_to_prompt(session, args.program)
        measure(proc.pid, server, args.seconds, args.windows, "at the prompt")

        answer_questions(session, proc, args.program, args.answer, "0")
        time.sleep(OPENING_SECONDS)  # measured from the first serve on, not the walk home
        measure(proc.pid, server, args.seconds, args.windows, "during demo play")
        syscalls = count_syscalls(proc.pid, args.seconds) if args.syscalls else None
        print(f"peak RSS {peak_rss_mib(proc.pid):.1f} MiB")
        session.key("Escape")
        print(f"exit status after Escape: {xs.wait_exit(proc, 90)}")
        stderr = xs.stderr_text(proc)
        for line in stderr.splitlines():
            print(f"standard error: {line}")
        if args.syscalls:
            report_syscalls(syscalls, args.seconds, frame_period_ms(stderr) or 1000 / 60)
        if args.xrequests:
            count_x_requests(session, args.program, args.answer, args.seconds)
    finally:
        session.close()


if __name__ == "__main__":
    main()
