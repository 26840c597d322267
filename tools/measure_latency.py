#!/usr/bin/env python3
"""Measures the key-to-screen delay of the real program under Xvfb (640 x 480, openbox): from
an XTest key-down of an arrow key to the first changed pixel of the player's bat, read back
through MIT-SHM by build/tools/key_to_screen, in game mode on playfield 1. Besides, the
program's CPU, the X server's CPU and the wake-ups of all its threads are measured in windows
at the first prompt and (in a second run) in demo play, by tools/measure_performance.py.

    tools/measure_latency.py [--program Tablo2] [--samples 60] [--gap 150,250] [--seed 1]
                             [--seconds 10] [--windows 3] [--probe PATH]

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

DESKTOP = (640, 480)
# The player's bat: its 10 x 80 box (both edges drawn) at x = 10, anywhere between the margins.
BAT_REGION = (10, 0, 11, 480)
BAT_COLOUR = "FF0000"
# Where the ball flies, beside the bat's column and below the score: while its yellow pixels
# do not change, the game pauses (the second before a serve) and a key would move nothing.
PLAY_REGION = (21, 14, 619, 466)
BALL_COLOUR = "FFFF00"
BAT_HOME = (10, 200)
# Below the score's row of 14-pixel text, only the ball is yellow.
BALL_AREA_TOP = 14
FRAME_MS = 1000 / 60
PROBE_SECONDS_PER_SAMPLE = 2


def default_probe():
    return os.path.join(os.path.dirname(xs.RUN_DIR), "tools", "key_to_screen")


def run_probe(session, probe, samples, gap, seed):
    """The probe's delays in ms, with the counts of the attempts not counted:
    {"moving": n, "paused": n, "timeout": n}."""
    command = [probe, "--samples", str(samples), "--region", ",".join(map(str, BAT_REGION)),
               "--colour", BAT_COLOUR, "--play", ",".join(map(str, PLAY_REGION)),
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


def report_delays(delays, skipped):
    not_counted = (f"not counted: {skipped['moving']} while the bat moved, {skipped['paused']} "
                   f"while the game paused, {skipped['timeout']} timed out")
    if len(delays) < 2:
        print(f"key to screen: too few samples ({len(delays)}); {not_counted}")
        return
    deciles = statistics.quantiles(delays, n=10, method="inclusive")
    median = statistics.median(delays)
    print(f"key to screen: n = {len(delays)}, median {median:.1f} ms "
          f"({median / FRAME_MS:.2f} frames of 60 Hz), p10 {deciles[0]:.1f} ms, "
          f"p90 {deciles[8]:.1f} ms, min {min(delays):.1f}, max {max(delays):.1f}; "
          f"{not_counted}")


def ball_pixels(shot):
    """Where the yellow pixels are below the score's text row: the ball's."""
    data = shot.region(0, BALL_AREA_TOP, shot.width, shot.height - BALL_AREA_TOP).data
    masks = [int.from_bytes(data[c::3].translate(xs._byte_is(v)), "little")
             for c, v in enumerate(xs.YELLOW)]
    return masks[0] & masks[1] & masks[2]


def wait_ball_in_play(session):
    """Until the ball moves: the serve has come and the bats follow their keys. Before it
    (the walk home, the second before the serve) a key moves nothing."""
    last = [None]

    def moved():
        now = ball_pixels(session.screenshot())
        changed = last[0] is not None and now != last[0] and now != 0
        last[0] = now
        return changed
    xs.wait_for(moved, what="the ball in play")


def start_at_prompt(session, program):
    proc, seconds = mp.time_to_prompt(session, program)
    print(f"start to first prompt: {seconds * 1000:.0f} ms (one run)")
    return proc


def end_run(session, proc):
    session.key("Escape")
    status = xs.wait_exit(proc, 90)
    for line in xs.stderr_text(proc).splitlines():
        print(f"standard error: {line}")
    if status != 0:
        print(f"exit status after Escape: {status}")


def measure_game(session, args, server):
    """Prompt windows, then the key-to-screen samples in game mode."""
    proc = start_at_prompt(session, args.program)
    if args.windows > 0:
        mp.measure(proc.pid, server, args.seconds, args.windows, "at the first prompt")
    mp.answer_questions(session, proc, args.program, "1", "1")
    session.wait_screen(lambda shot: bat_at(shot, *BAT_HOME), what="the left bat at home")
    session.focus(session.wait_window(proc))
    wait_ball_in_play(session)
    report_delays(*run_probe(session, args.probe, args.samples, args.gap, args.seed))
    end_run(session, proc)


def measure_demo(session, args, server):
    proc = start_at_prompt(session, args.program)
    mp.answer_questions(session, proc, args.program, "1", "0")
    time.sleep(mp.OPENING_SECONDS)  # measured from the first serve on, not the walk home
    mp.measure(proc.pid, server, args.seconds, args.windows, "during demo play")
    end_run(session, proc)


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
    args = parser.parse_args()
    if not os.access(args.probe, os.X_OK):
        sys.exit(f"no probe at {args.probe}: build the key_to_screen target "
                 "(needs libxcb-xtest0-dev and libxcb-shm0-dev)")

    session = xs.XSession(*DESKTOP)
    try:
        server = session.processes[0].pid
        measure_game(session, args, server)
        if args.windows > 0:
            measure_demo(session, args, server)
    finally:
        session.close()


if __name__ == "__main__":
    main()
