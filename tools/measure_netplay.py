#!/usr/bin/env python3
"""Measures network play over slow and lossy links: for each link, a host and a joiner of the
real program (`Tablo2 --mute`, each on an Xvfb display of its own with openbox) play the demo
on playfield 1 through tests/netplay/delay_relay.py for --seconds, the host ends it with
Escape, and their frame statistics (TABLO_FRAME_STATS=1) give one row of a table per side:

    link (each way) | side | input delay | stalled frames | longest stall | mean frame period

    tools/measure_netplay.py [--seconds 90] [--jobs 1] [--build build] [LINK ...]

A link is DELAY[+-JITTER][/LOSS] in ms and percent, each way: "0" is loopback without the
relay, "100+-30/5" is 100 ms +- 30 with 5% loss. Without links it measures the table of
loopback, 30+-10/10, 30+-10/25, 60, 80, 100, 100+-30/5 and 150+-30/10. Several links run at
once with --jobs (each holds two X servers); on a busy machine one at a time measures best.
Traffic goes to 127.0.0.1 only."""

import argparse
import concurrent.futures
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

DEFAULT_LINKS = ["0", "30+-10/10", "30+-10/25", "60", "80", "100", "100+-30/5", "150+-30/10"]
LINK = re.compile(r"^(\d+(?:\.\d+)?)(?:\+-(\d+(?:\.\d+)?))?(?:/(\d+(?:\.\d+)?))?$")
STATS = re.compile(r"network: input delay (\d+) frames, (\d+) stalled frames, longest stall "
                   r"([\d.]+) ms")
FRAMES = re.compile(r"frame stats: (\d+) frames.*mean period ([\d.]+) ms")
WAITING = re.compile(r"waiting for the other player on port (\d+)")
DISPLAY_MS = 1000 / 60


def parse_link(text):
    match = LINK.match(text)
    if not match:
        raise argparse.ArgumentTypeError(f"not a link: {text!r} (DELAY[+-JITTER][/LOSS])")
    delay, jitter, loss = (float(g) if g else 0.0 for g in match.groups())
    if jitter > delay:
        raise argparse.ArgumentTypeError(f"{text}: the jitter exceeds the delay")
    return {"text": text, "delay": delay, "jitter": jitter, "loss": loss / 100}


def describe(link):
    if link["delay"] == 0:
        return "loopback"
    text = f"{link['delay']:g} ms"
    if link["jitter"]:
        text += f" +- {link['jitter']:g}"
    return text + f", {link['loss'] * 100:g}% loss"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def figures(err):
    stats, frames = STATS.search(err), FRAMES.search(err)
    if not stats or not frames:
        return None
    count = int(frames.group(1))
    return {"delay": int(stats.group(1)), "stalled": int(stats.group(2)),
            "stalled_share": int(stats.group(2)) / max(1, count),
            "longest_ms": float(stats.group(3)), "frames": count,
            "period_ms": float(frames.group(2))}


def start_relay(host_port, link):
    relay = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "tests", "netplay", "delay_relay.py"),
         str(host_port), str(link["delay"]), "--jitter", str(link["jitter"]), "--loss",
         str(link["loss"])], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = relay.stdout.readline()
    match = re.match(r"relay on (\d+)", line)
    if not match:
        relay.kill()
        raise RuntimeError(f"the relay did not start: {line!r}")
    return relay, int(match.group(1))


def measure(xs, link, seconds):
    """One link: the host's and the joiner's figures, or the reason there are none."""
    sessions = [xs.XSession(640, 480), xs.XSession(640, 480)]
    relay = None
    procs = []
    try:
        port = free_port()
        env = {"TABLO_FRAME_STATS": "1"}
        host = sessions[0].start("Tablo2", "--mute", "--host", str(port), "--playfield", "1",
                                 "--demo", **env)
        procs.append(host)
        xs.wait_for(lambda: WAITING.search(xs.stderr_text(host)) or host.poll() is not None,
                    timeout=60, what="the host to listen")
        join_port = port
        if link["delay"] > 0 or link["loss"] > 0:
            relay, join_port = start_relay(port, link)
        joiner = sessions[1].start("Tablo2", "--mute", "--join", f"127.0.0.1:{join_port}", **env)
        procs.append(joiner)
        window = sessions[0].wait_window(host, timeout=60)
        time.sleep(seconds)  # the run to be measured: nothing to wait for but the time
        sessions[0].focus(window)
        sessions[0].key("Escape")
        results = []
        for proc in procs:
            status = xs.wait_exit(proc, 60)
            err = xs.stderr_text(proc)
            found = figures(err)
            results.append(found if status == 0 and found else f"status {status}: {err.strip()}")
        return results
    finally:
        if relay is not None:
            relay.stdin.close()
            relay.wait(10)
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
        for session in sessions:
            session.close()


def row(link, side, result):
    if isinstance(result, str):
        return f"| {describe(link)} | {side} | {result} | | | |"
    period = result["period_ms"]
    return (f"| {describe(link)} | {side} | {result['delay']} | {result['stalled_share']:.2%} "
            f"({result['stalled']} of {result['frames']}) | {result['longest_ms']:.0f} ms | "
            f"{period:.2f} ms ({(period / DISPLAY_MS - 1):+.2%}) |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("links", nargs="*", type=parse_link)
    parser.add_argument("--seconds", type=float, default=90)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    options = parser.parse_args()
    os.environ["TABLO_RUN_DIR"] = os.path.join(os.path.abspath(options.build), "run")
    os.environ.setdefault("TABLO_SOURCE_DIR", ROOT)
    os.environ.setdefault("TMPDIR", tempfile.gettempdir())
    import xsession as xs  # after the run folder is known
    links = options.links or [parse_link(text) for text in DEFAULT_LINKS]
    print("| link (each way) | side | input delay | stalled frames | longest stall | "
          "mean frame period |")
    print("|---|---|---|---|---|---|")
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        runs = [(link, pool.submit(measure, xs, link, options.seconds)) for link in links]
        for link, run in runs:
            try:
                results = run.result()
            except Exception as problem:  # a run that failed still leaves the others' rows
                results = [f"failed: {problem}"] * 2
            for side, result in zip(("host", "joiner"), results):
                print(row(link, side, result), flush=True)


if __name__ == "__main__":
    main()
