#!/usr/bin/env python3
"""Measures the key-to-screen delay of the real program under Xvfb (640 x 480, openbox): from
an XTest key-down of an arrow key to the first changed pixel of the player's bat, read back
through MIT-SHM by build/tools/key_to_screen, in game mode on playfield 1 (or another shown
1:1 on a desktop of its size). The game then plays on until --play-seconds have passed since
the serve, and its frame statistics tell the vblanks missed. Besides, the program's CPU, the
X server's CPU and the wake-ups of all its threads are measured in windows at the first prompt
and (in a second run) in demo play, by tools/measure_performance.py.

    tools/measure_latency.py [--program Tablo2] [--samples 60] [--gap 150,250] [--seed 1]
                             [--seconds 10] [--windows 3] [--probe PATH]
                             [--desktop 640x480 --answer 1] [--play-seconds 60]

The program may be a path (another build's run folder: it is started there).

Up and Down alternate, each key-down 150-250 ms (at random) after the one before, and each key
is released once its change is seen; an attempt where the bat was still moving in the 40 ms
before the key-down, or the ball did not move in them (the game paused), is not counted.
Figures: n, median, p10 and p90 in ms. The probe polls flat out while it waits for a change,
so the CPU windows are taken apart from the key presses."""

import argparse
import os
import statistics
import subprocess
import sys
import time

import measure_performance as mp

xs = mp.xs
from test_play import bat_at  # noqa: E402

BAT_COLOUR = "FF0000"
BALL_COLOUR = "FFFF00"
BAT_HEIGHT = 80
BAT_X = 10
FRAME_MS = 1000 / 60
PROBE_SECONDS_PER_SAMPLE = 2


class Playfield:
    """Where to look on a playfield shown 1:1: the player's bat, its 10 x 80 box (both edges
    drawn) at x = 10 anywhere between the margins; the play beside the bat's column and below
    the score's text row, where only the ball is yellow (while it does not change, the game
    pauses, the second before a serve, and a key would move nothing); the bat's home."""

    def __init__(self, size, cell_height):
        width, height = size
        self.size = size
        self.bat_region = (BAT_X, 0, 11, height)
        self.play_region = (BAT_X + 11, cell_height, width - BAT_X - 11, height - cell_height)
        self.ball_area_top = cell_height
        self.bat_home = (BAT_X, (height - BAT_HEIGHT) // 2)


def default_probe():
    return mp.PROBE


def run_probe(session, field, probe, samples, gap, seed):
    """The probe's delays in ms, with the counts of the attempts not counted:
    {"moving": n, "paused": n, "timeout": n}."""
    command = [probe, "--samples", str(samples), "--region", ",".join(map(str, field.bat_region)),
               "--colour", BAT_COLOUR, "--play", ",".join(map(str, field.play_region)),
               "--play-colour", BALL_COLOUR, "--gap", gap, "--seed", str(seed)]
    result = subprocess.run(command, env=session.env(), capture_output=True, text=True,
                            timeout=60 + samples * PROBE_SECONDS_PER_SAMPLE)
    delays, skipped = [], {"moving": 0, "paused": 0, "timeout": 0}
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields[0] == "delay":
            delays.append(float(fields[1]))
        elif fields[0] in skipped:
            skipped[fields[0]] += 1
    if result.returncode != 0:
        print(f"the probe ended with status {result.returncode}: {result.stderr.strip()}")
    return delays, skipped


def delay_figures(delays):
    """(n, median, p10, p90) of the delays in ms, or None for fewer than two."""
    if len(delays) < 2:
        return None
    deciles = statistics.quantiles(delays, n=10, method="inclusive")
    return len(delays), statistics.median(delays), deciles[0], deciles[8]


def report_delays(delays, skipped):
    not_counted = (f"not counted: {skipped['moving']} while the bat moved, {skipped['paused']} "
                   f"while the game paused, {skipped['timeout']} timed out")
    figures = delay_figures(delays)
    if figures is None:
        print(f"key to screen: too few samples ({len(delays)}); {not_counted}")
        return
    n, median, p10, p90 = figures
    print(f"key to screen: n = {n}, median {median:.1f} ms "
          f"({median / FRAME_MS:.2f} frames of 60 Hz), p10 {p10:.1f} ms, "
          f"p90 {p90:.1f} ms, min {min(delays):.1f}, max {max(delays):.1f}; "
          f"{not_counted}")


def ball_pixels(shot, field):
    """Where the yellow pixels are below the score's text row: the ball's."""
    top = field.ball_area_top
    data = shot.region(0, top, shot.width, shot.height - top).data
    masks = [int.from_bytes(data[c::3].translate(xs._byte_is(v)), "little")
             for c, v in enumerate(xs.YELLOW)]
    return masks[0] & masks[1] & masks[2]


def wait_ball_in_play(session, field):
    """Until the ball moves: the serve has come and the bats follow their keys. Before it
    (the walk home, the second before the serve) a key moves nothing."""
    last = [None]

    def moved():
        now = ball_pixels(session.screenshot(), field)
        changed = last[0] is not None and now != last[0] and now != 0
        last[0] = now
        return changed
    xs.wait_for(moved, what="the ball in play")


def start_at_prompt(session, program, run_dir):
    proc, seconds = mp.time_to_prompt(session, program, run_dir)
    print(f"start to first prompt: {seconds * 1000:.0f} ms (one run)")
    return proc


def end_run(session, proc):
    """Escape; the frame statistics line of the run, or "" without one."""
    session.key("Escape")
    status = xs.wait_exit(proc, 90)
    stats = ""
    for line in xs.stderr_text(proc).splitlines():
        print(f"standard error: {line}")
        stats = line if line.startswith("frame stats:") else stats
    if status != 0:
        print(f"exit status after Escape: {status}")
    return stats


def playfield_of(args):
    size, cell_height, _ = mp.question_place(args.program, args.answer)
    if size != (args.width, args.height):
        sys.exit(f"playfield {args.answer} is {size[0]} x {size[1]}: measure it on a desktop "
                 "of that size, where it is shown 1:1")
    return Playfield(size, cell_height)


def measure_game(session, args, server, run_dir=None):
    """Prompt windows, then the key-to-screen samples in game mode, which plays on until
    --play-seconds have passed since the serve. Returns the prompt's medians (program, server,
    wake-ups/s; None without windows), the delays and the frame statistics line."""
    field = playfield_of(args)
    proc = start_at_prompt(session, args.program, run_dir)
    prompt = None
    if args.windows > 0:
        prompt = mp.measure(proc.pid, server, args.seconds, args.windows, "at the first prompt")
    mp.answer_questions(session, proc, args.program, args.answer, "1")
    session.wait_screen(lambda shot: bat_at(shot, *field.bat_home), what="the left bat at home")
    session.focus(session.wait_window(proc))
    wait_ball_in_play(session, field)
    served = time.monotonic()
    delays, skipped = run_probe(session, field, args.probe, args.samples, args.gap, args.seed)
    report_delays(delays, skipped)
    time.sleep(max(0.0, served + args.play_seconds - time.monotonic()))
    return prompt, delays, end_run(session, proc)


def measure_demo(session, args, server, run_dir=None):
    """CPU windows in demo play from the first serve on (not the walk home); returns their
    medians (program, server, wake-ups/s) and the frame statistics line."""
    field = playfield_of(args)
    proc = start_at_prompt(session, args.program, run_dir)
    mp.answer_questions(session, proc, args.program, args.answer, "0")
    wait_ball_in_play(session, field)
    medians = mp.measure(proc.pid, server, args.seconds, args.windows, "during demo play")
    return medians, end_run(session, proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="Tablo2")
    parser.add_argument("--samples", type=int, default=60)
    parser.add_argument("--gap", default="150,250", help="ms between key-downs: MIN,MAX")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10, help="length of a CPU window")
    parser.add_argument("--windows", type=int, default=3,
                        help="CPU windows at the prompt and in demo play; 0 for none")
    parser.add_argument("--probe", default=default_probe())
    parser.add_argument("--desktop", default="640x480", help="size of the Xvfb screen")
    parser.add_argument("--answer", default="1",
                        help="the playfield answer; the playfield must be the desktop's size")
    parser.add_argument("--play-seconds", type=float, default=60,
                        help="game play from the serve until Escape, for the frame statistics")
    args = parser.parse_args()
    args.width, args.height = (int(v) for v in args.desktop.split("x"))
    if not os.access(args.probe, os.X_OK):
        sys.exit(f"no probe at {args.probe}: build the key_to_screen target "
                 "(needs libxcb-xtest0-dev and libxcb-shm0-dev)")

    session = xs.XSession(args.width, args.height)
    try:
        server = session.processes[0].pid
        run_dir = os.path.dirname(args.program) if os.sep in args.program else None
        measure_game(session, args, server, run_dir)
        if args.windows > 0:
            measure_demo(session, args, server, run_dir)
    finally:
        session.close()


if __name__ == "__main__":
    main()
