"""Two players: on one keyboard, and over the network, each program on an X display of its own.

Over the network the host is started with --host on a free port and the joiner with --join,
directly on 127.0.0.1 or through a UDP relay that drops 10% of the datagrams each way and
delays them by 30 ms +- 10. Both record; a game of at least 3,600 frames gives both sides the
same summary line (frames, score, picture digests), and each recording replays without a
window to that line again; 100 ms each way keeps the display's pace. While the link is made, a
line under the first question says so on the screen. A joiner killed in play ends the host
with status 2 within 6 s, its wait counted in the statistics."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import xsession as xs
from test_play import bat_at
from test_replay import summary
from test_start import START_SIZE, choose_playfield_1, start_prompt_pixels, wait_playfield_prompt

sys.path.insert(0, os.path.join(xs.SOURCE_DIR, "tests", "netplay"))
from udp_relay import Relay  # noqa: E402

FRAMES = 3600
WAITING = re.compile(r"waiting for the other player on port (\d+)")
STATS = re.compile(r"network: input delay (\d+) frames, (\d+) stalled frames, longest stall "
                   r"([\d.]+) ms, (\d+) retraces? let pass")
FRAME_STATS = re.compile(r"frame stats: (\d+) frames")
MEAN_PERIOD = re.compile(r"mean period ([\d.]+) ms")
DISPLAY_PERIOD_MS = 1000 / 60
# The line under the first question while the link is made: row 12, from column 20.
NOTICE_ROW, NOTICE_COLUMN = 12, 20
# The home corners of the bats on 640 x 480, and their margins at the top and bottom.
LEFT_X, RIGHT_X, HOME_Y = 10, 620, 200
MARGIN = {"Tablo2": 10, "Tablo": 5}
PAUSE_SEEN_S = 1.5  # a picture standing still this long is paused, not waiting to serve
BAT_HEIGHT = 80


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_number(data, at):
    """An unsigned LEB128 number of the recording and the position after it."""
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def recorded_frames(path):
    """The Frame ticks a recording of format version 3 holds so far (it is written a whole
    tick at a time, at every frame)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return 0
    if len(data) < 11:
        return 0
    at = 10 + data[9] + 1  # magic, version, name length, name, options
    frames = 0
    while at < len(data):
        tag = data[at]
        at += 1
        kind = tag & 3
        if kind == 3:  # the end
            break
        if kind == 2:  # a run of empty polls: count, advance
            _, at = read_number(data, at)
            _, at = read_number(data, at)
            continue
        frames += kind == 0
        if tag & 0x04:  # key codes
            count = data[at]
            at += 1
            for _ in range(count):
                _, at = read_number(data, at)
        if tag & 0x08:  # key-state changes
            while data[at] & 0x80:
                at += 1
            at += 1
        _, at = read_number(data, at)  # the clock's advance
    return frames


class Side:
    """One program of a network game in a session of its own, its standard output and error
    in files."""

    def __init__(self, test, program, args, recording):
        self.session = xs.XSession(*START_SIZE)
        test.addCleanup(self.session.close)
        self.recording = recording
        self.out = tempfile.TemporaryFile("w+")
        self.err = tempfile.TemporaryFile("w+")
        test.addCleanup(self.out.close)
        test.addCleanup(self.err.close)
        self.program = program
        self.proc = subprocess.Popen(
            [os.path.join(xs.RUN_DIR, program), *args, "--record", recording], cwd=xs.RUN_DIR,
            env=self.session.env(TABLO_FRAME_STATS="1"), stdout=self.out, stderr=self.err,
            start_new_session=True)
        self.session.processes.append(self.proc)

    def errors(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def window(self):
        window = self.session.wait_window(self.proc, timeout=60)
        self.session.focus(window)
        return window

    def wait_screen(self, predicate, what):
        return self.session.wait_screen(predicate, timeout=60, what=f"{self.program}: {what}")

    def finish(self, timeout=120):
        status = xs.wait_exit(self.proc, timeout)
        self.out.seek(0)
        return status, self.out.read(), self.errors()


def replay_headless(program, recording):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["SDL_VIDEODRIVER"] = "nonexistent"
    env["ALSOFT_DRIVERS"] = "nonexistent"
    result = subprocess.run([os.path.join(xs.RUN_DIR, program), "--replay", recording,
                             "--headless"], cwd=xs.RUN_DIR, env=env, capture_output=True,
                            text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


def stands_still(seconds):
    """A predicate of screenshots: true once the picture has not changed for `seconds`."""
    since = {"data": None, "at": 0.0}

    def still(shot):
        now = time.monotonic()
        if shot.data != since["data"]:
            since["data"], since["at"] = shot.data, now
        return now - since["at"] >= seconds
    return still


def bats_at(left_y, right_y):
    return lambda shot: bat_at(shot, LEFT_X, left_y) and bat_at(shot, RIGHT_X, right_y)


class NetworkGame:
    """A host and a joiner of `program`, the joiner directly on loopback or through `relay`
    (loss, delay, jitter). The host gets `host_args` besides --host."""

    def __init__(self, test, program, host_args, relay=None):
        self.folder = tempfile.mkdtemp(prefix="tablo-net-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        port = free_port()
        self.host = Side(test, program, ["--host", str(port), *host_args],
                         os.path.join(self.folder, "host.rec"))
        xs.wait_for(lambda: WAITING.search(self.host.errors()) or self.host.proc.poll(),
                    timeout=60, what="the host to listen")
        self.assertListens(port)
        join_port = port
        if relay is not None:
            self.relay = Relay(port, *relay, seed=20240518)
            test.addCleanup(self.relay.close)
            join_port = self.relay.port
        self.joiner = Side(test, program, ["--join", f"127.0.0.1:{join_port}"],
                           os.path.join(self.folder, "join.rec"))
        self.sides = (self.host, self.joiner)

    def assertListens(self, port):
        match = WAITING.search(self.host.errors())
        if match is None or int(match.group(1)) != port:
            raise AssertionError(f"the host does not say it listens on {port}: "
                                 f"{self.host.errors()!r}")

    def wait_frames(self, frames):
        xs.wait_for(lambda: recorded_frames(self.host.recording) >= frames or
                    any(side.proc.poll() is not None for side in self.sides),
                    timeout=frames / 60 * 3 + 60, what=f"{frames} frames of play")
        for side in self.sides:
            if side.proc.poll() is not None:
                raise AssertionError(f"{side.program} ended early: {side.finish()}")

    def both_see(self, predicate, what):
        for side in self.sides:
            side.wait_screen(predicate, what)


class TwoPlayerTests(unittest.TestCase):
    def test_w_moves_the_left_bat_and_up_the_right_bat_in_the_same_run(self):
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        proc = session.start("Tablo2", "--two-players", "--playfield", "1", "--game")
        session.focus(session.wait_window(proc))
        session.wait_screen(bats_at(HOME_Y, HOME_Y), timeout=60, what="both bats at home")
        top, bottom = MARGIN["Tablo2"], 480 - BAT_HEIGHT - MARGIN["Tablo2"]
        with session.holding("w"):
            session.wait_screen(lambda s: bat_at(s, LEFT_X, top),
                                what=f"W: the left bat at y = {top}")
            with session.holding("Up"):
                session.wait_screen(bats_at(top, top), what="Up: the right bat up there too")
        with session.holding("Down"):
            session.wait_screen(lambda s: bat_at(s, RIGHT_X, bottom),
                                what=f"Down: the right bat at y = {bottom}")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 60), 0)
        self.assertEqual(xs.stderr_text(proc), "")


def notice_pixels(text):
    return xs.text_pixels(xs.load_font(16), 16, NOTICE_ROW, NOTICE_COLUMN, text)


class NetworkPlayTests(unittest.TestCase):
    def play_and_compare(self, game, program):
        """Both sides' summaries are the same line of at least FRAMES frames, and each
        recording replays without a window to it; returns the host's and the joiner's
        network figures."""
        results = [side.finish() for side in game.sides]
        for side, (status, out, err) in zip(game.sides, results):
            self.assertEqual(status, 0, f"{side.program}: {err}")
        lines = [summary(out) for _, out, _ in results]
        self.assertEqual(lines[0], lines[1])
        self.assertGreaterEqual(int(lines[0][0]), FRAMES)
        for side in game.sides:
            status, out, err = replay_headless(program, side.recording)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(summary(out), lines[0])
        figures = []
        for _, _, err in results:
            stats = STATS.search(err)
            self.assertIsNotNone(stats, err)
            frames = int(FRAME_STATS.search(err).group(1))
            delay, stalled, longest, let_pass = stats.groups()
            figures.append({"frames": frames, "delay": int(delay), "stalled": int(stalled),
                            "longest_ms": float(longest), "let_pass": int(let_pass),
                            "period_ms": float(MEAN_PERIOD.search(err).group(1))})
        return figures

    def demo_with_the_host_answering(self, program):
        """The host's player answers both questions at its prompts; the joiner's window
        follows: the playfield opens there too and the demo plays."""
        game = NetworkGame(self, program, [])
        game.joiner.window()
        wait_playfield_prompt(game.host.session, game.host.proc)
        choose_playfield_1(game.host.session, xs.load_font(14), 14, 25, "0")
        game.both_see(bats_at(HOME_Y, HOME_Y), "both bats at home")
        game.wait_frames(FRAMES)
        game.host.session.key("Escape")
        return game

    def game_with_keys_on_both_sides(self, program, relay=None):
        """Game mode from the host's options: the host's Up lifts the left bat and the
        joiner's Down lowers the right bat, on both screens; the joiner's Escape ends both."""
        game = NetworkGame(self, program, ["--playfield", "1", "--game"], relay)
        for side in game.sides:
            side.window()
        game.both_see(bats_at(HOME_Y, HOME_Y), "both bats at home")
        top, bottom = MARGIN[program], 480 - BAT_HEIGHT - MARGIN[program]
        with game.host.session.holding("Up"), game.joiner.session.holding("Down"):
            game.both_see(bats_at(top, bottom), "the left bat up, the right bat down")
        game.joiner.session.key("w", "w", "s")
        game.host.session.key("s", "Down", "Left")
        # The host's P pauses both games: the joiner's picture stands still (for longer than
        # the second before a serve) until P again.
        game.host.session.key("p")
        game.joiner.wait_screen(stands_still(PAUSE_SEEN_S), "the pause")
        game.host.session.key("p")
        game.wait_frames(FRAMES)
        game.joiner.session.key("Escape")
        return game

    def test_loopback_and_relayed_games_end_with_equal_digests(self):
        figures = {}

        def case(name, program, relay):
            if name == "demo":
                game = self.demo_with_the_host_answering(program)
            else:
                game = self.game_with_keys_on_both_sides(program, relay)
            figures[name] = self.play_and_compare(game, program)

        xs.each_case_at_once(self, [
            {"name": "demo", "program": "Tablo2", "relay": None},
            {"name": "game", "program": "Tablo", "relay": None},
            {"name": "lossy", "program": "Tablo2", "relay": (0.10, 0.030, 0.010)},
        ], case, sessions_per_case=2)
        for name, sides in figures.items():
            for role, figure in zip(("host", "joiner"), sides):
                print(f"\n  {name} {role}: {figure}", end="")
        print()
        # The input delay follows the highest round trip of the pings at the start: 2 frames
        # on loopback (3 only when a busy machine held up a ping), 4 through the relay (its
        # 40 ms each way at most take 3 frames, and one more for the sides' frame phases; 5
        # when a busy machine held up a ping).
        for name in ("demo", "game"):
            for figure in figures[name]:
                self.assertIn(figure["delay"], (2, 3), name)
        for figure in figures["lossy"]:
            self.assertIn(figure["delay"], (4, 5))

    def test_alone_the_host_ends_at_escape_and_the_joiner_after_10_s(self):
        """Each says on its screen what it waits for, under the first question."""
        def host_alone():
            session = xs.XSession(*START_SIZE)
            self.addCleanup(session.close)
            port = free_port()
            proc = session.start("Tablo2", "--host", str(port))
            wait_playfield_prompt(session, proc)
            xs.wait_for(lambda: WAITING.search(xs.stderr_text(proc)), what="the host to wait")
            expected = start_prompt_pixels(xs.load_font(16), True)
            expected.update(notice_pixels(f"Warte auf Mitspieler an Port {port} ..."))
            session.wait_picture(START_SIZE, expected, "the host's waiting line")
            session.key("Escape")
            return xs.wait_exit(proc, 30), xs.stderr_text(proc)

        def joiner_alone():
            session = xs.XSession(*START_SIZE)
            self.addCleanup(session.close)
            port = free_port()
            proc = session.start("Tablo", "--join", f"127.0.0.1:{port}")
            started = time.monotonic()
            session.wait_window(proc)
            session.wait_picture(START_SIZE, notice_pixels(f"Verbinde mit 127.0.0.1:{port} ..."),
                                 "the joiner's connecting line")
            status = xs.wait_exit(proc, 60)
            return status, xs.stderr_text(proc), time.monotonic() - started, port

        (host_status, host_err), (status, err, seconds, port) = xs.run_at_once(host_alone,
                                                                             joiner_alone)
        self.assertEqual(host_status, 0)
        self.assertRegex(host_err, r"^Tablo2: waiting for the other player on port \d+\n$")
        self.assertEqual((status, err), (2, f"Tablo: no game at 127.0.0.1:{port}\n"))
        self.assertGreaterEqual(seconds, 10)

    def test_100_ms_each_way_plays_at_the_displays_pace_once_the_waiting_line_went(self):
        """The host waits with its line on the screen; once the joiner (through a relay that
        delays every datagram by 100 ms each way) is in, the line is gone and the start screen
        is as without it; the host's player answers, and both sides play the demo at the
        display's pace, where a link that waits for acknowledgements plays at half of it."""
        game = NetworkGame(self, "Tablo2", [], relay=(0, 0.100, 0))
        host = game.host.session
        wait_playfield_prompt(host, game.host.proc)
        game.joiner.window()
        start_screen = start_prompt_pixels(xs.load_font(16), True)
        host.wait_picture(START_SIZE, start_screen, "the start screen without the waiting line")
        choose_playfield_1(host, xs.load_font(14), 14, 25, "0")
        game.both_see(bats_at(HOME_Y, HOME_Y), "both bats at home")
        game.wait_frames(1200)
        host.key("Escape")
        results = [side.finish() for side in game.sides]
        for side, (status, out, err) in zip(game.sides, results):
            self.assertEqual(status, 0, f"{side.program}: {err}")
        self.assertEqual(summary(results[0][1]), summary(results[1][1]))
        for role, (_, _, err) in zip(("host", "joiner"), results):
            delay = int(STATS.search(err).group(1))
            period = float(MEAN_PERIOD.search(err).group(1))
            print(f"\n  {role}: input delay {delay}, mean frame period {period:.2f} ms", end="")
            # 100 ms each way and the sides' frame phases need 7 or 8 frames.
            self.assertIn(delay, (7, 8, 9), role)
            # On a quiet machine within 1% of the display's period (the measuring script shows
            # it); a loaded one misses a vblank now and then. Half speed would be 33 ms.
            self.assertLess(period, DISPLAY_PERIOD_MS * 1.05, role)
        print()

    def test_a_killed_joiner_or_a_network_gone_ends_the_other_side_with_status_2_in_6_s(self):
        silence = "the other player's program has not been heard from for 5 seconds"

        def case(what):
            relay = (0, 0.001, 0) if what == "the network gone" else None
            game = NetworkGame(self, "Tablo2", ["--playfield", "1", "--demo"], relay)
            game.joiner.window()
            game.wait_frames(120)
            if what == "the joiner killed":
                os.killpg(game.joiner.proc.pid, signal.SIGKILL)
                left = [game.host]
            else:
                game.relay.close()
                left = [game.host, game.joiner]
            gone = time.monotonic()
            for side in left:
                status, _, err = side.finish(30)
                self.assertLessEqual(time.monotonic() - gone, 6.0, side.program)
                self.assertEqual(status, 2)
                self.assertIn(f"Tablo2: {silence}\n", err)
                # The frame that waited for the silent side until the end counts as a stall.
                stats = STATS.search(err)
                self.assertIsNotNone(stats, err)
                self.assertGreaterEqual(int(stats.group(2)), 1, err)
                self.assertGreaterEqual(float(stats.group(3)), 4900, err)
            # The recording ends as the run did, and so does its replay.
            status, _, err = replay_headless("Tablo2", game.host.recording)
            self.assertEqual((status, err), (2, f"Tablo2: {silence}\n"))

        xs.each_case_at_once(self, [{"what": "the joiner killed"}, {"what": "the network gone"}],
                             case, sessions_per_case=2)

    def test_a_tablo_joiner_is_refused_by_a_tablo2_host_which_waits_on(self):
        folder = tempfile.mkdtemp(prefix="tablo-net-")
        self.addCleanup(shutil.rmtree, folder, True)
        port = free_port()
        host = Side(self, "Tablo2", ["--host", str(port)], os.path.join(folder, "host.rec"))
        xs.wait_for(lambda: WAITING.search(host.errors()), timeout=60, what="the host to wait")
        joiner = Side(self, "Tablo", ["--join", f"127.0.0.1:{port}"],
                      os.path.join(folder, "join.rec"))
        status, _, err = joiner.finish(30)
        self.assertEqual(status, 2, err)
        self.assertTrue(err.startswith("Tablo: the host runs the other program\n"), err)
        self.assertIsNone(host.proc.poll(), "the host waits on for a player of its own program")
        xs.wait_for(lambda: "Tablo2: turned away a player who runs the other program\n"
                    in host.errors(), timeout=30, what="the host to say whom it turned away")
        host.window()
        host.session.key("Escape")
        status, _, err = host.finish(30)
        self.assertEqual(status, 0, err)
        self.assertNotIn("went apart", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
