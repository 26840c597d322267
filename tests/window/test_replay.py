"""A short game recorded in a real window (both answers, the arrow keys, Escape), then replayed
without a window twice and once more in a window: every replay shows the recorded run's frames,
score and picture digests. Keys typed during a windowed replay are ignored; Escape ends it."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import xsession as xs
from test_play import bat_at
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

PROGRAM = "Tablo2"
CELL_HEIGHT = 14
DEMO_ROW = 25
BAT_MARGIN = 10
SUMMARY = re.compile(r"^frames (\d+) score (\d+:\d+) every-60th ([0-9a-f]{16}) "
                     r"final ([0-9a-f]{16}) (?:in (\d+\.\d) s|replayed at (\d+) frames/s)\n$")


def summary(text, measure=None):
    """frames, score and both digests of a summary line; the measure at its end is checked
    when asked for ("seconds": a run with a player or a display says how long it took,
    "speed": a headless replay says how fast it went) and left out."""
    match = SUMMARY.match(text)
    if not match:
        raise AssertionError(f"not a summary line: {text!r}")
    seconds, speed = match.group(5, 6)
    if measure == "seconds" and seconds is None or measure == "speed" and speed is None:
        raise AssertionError(f"the summary line does not give its {measure}: {text!r}")
    return match.group(1, 2, 3, 4)


def summary_seconds(text):
    """The seconds a summary line says its run took."""
    return float(SUMMARY.match(text).group(5))


class ReplayTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font = xs.load_font(CELL_HEIGHT)
        cls.folder = tempfile.mkdtemp(prefix="tablo-replay-")
        cls.recording = os.path.join(cls.folder, "game.rec")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.session = xs.XSession(*START_SIZE)
        self.addCleanup(self.session.close)

    def start(self, *args, session=None):
        """The program in the session, its summary line going to a file."""
        session = session or self.session
        out = tempfile.TemporaryFile("w+", dir=self.folder)
        self.addCleanup(out.close)
        err = tempfile.TemporaryFile("w+", dir=self.folder)
        self.addCleanup(err.close)
        proc = subprocess.Popen([os.path.join(xs.RUN_DIR, PROGRAM), *args], cwd=xs.RUN_DIR,
                                env=session.env(), stdout=out, stderr=err,
                                start_new_session=True)
        session.processes.append(proc)
        proc.out, proc.err = out, err
        return proc

    def finish(self, proc, timeout):
        status = xs.wait_exit(proc, timeout)
        proc.out.seek(0)
        proc.err.seek(0)
        self.assertEqual((status, proc.err.read()), (0, ""))
        return proc.out.read()

    def replay_headless(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # A window or a sound device would fail to open.
        env["SDL_VIDEODRIVER"] = "nonexistent"
        env["ALSOFT_DRIVERS"] = "nonexistent"
        result = subprocess.run([os.path.join(xs.RUN_DIR, PROGRAM), "--replay", self.recording,
                                 "--headless"], cwd=xs.RUN_DIR, env=env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return result.stdout

    def record(self):
        """Playfield 1, game mode, the left bat lifted to its margin and nudged with the other
        arrows, then Escape."""
        session = self.session
        proc = self.start("--record", self.recording)
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, self.font, CELL_HEIGHT, DEMO_ROW, "1")
        session.wait_screen(lambda s: bat_at(s, 10, 200), what="the left bat at home")
        with session.holding("Up"):
            session.wait_screen(lambda s: bat_at(s, 10, BAT_MARGIN),
                                what=f"the left bat at y = {BAT_MARGIN}")
        session.key("Right", "Down", "Down", "Left")
        session.key("Escape")
        return self.finish(proc, 60)

    def test_headless_and_windowed_replays_show_the_recorded_run(self):
        started = time.monotonic()
        line = self.record()
        took = time.monotonic() - started
        recorded = summary(line, "seconds")
        self.assertGreater(int(recorded[0]), 300)
        # The run's time from its start to its end, prompts included: within what the test
        # saw, and at least its frames at the display's 60 a second.
        self.assertLessEqual(summary_seconds(line), took + 0.1)
        self.assertGreaterEqual(summary_seconds(line), int(recorded[0]) / 61)

        first = summary(self.replay_headless(), "speed")
        second = summary(self.replay_headless(), "speed")
        self.assertEqual(first, recorded)
        self.assertEqual(second, first)

        # The two windowed replays run at the same time, each on a display of its own.
        windowed, ended = xs.run_at_once(self.replay_in_window, self.replay_ended_by_escape)
        self.assertEqual(windowed, first)
        self.assertLess(int(ended[0]), int(recorded[0]))
        self.assertEqual(ended[3], recorded[3])  # the same black picture at the end

    def replay_in_window(self):
        """In a window, at the display's pace; the keys typed meanwhile change nothing."""
        session = self.session
        proc = self.start("--replay", self.recording)
        session.focus(session.wait_window(proc))
        session.key("Down", "Down", "Up", "a", "Return")
        return summary(self.finish(proc, 120), "seconds")

    def replay_ended_by_escape(self):
        """Escape ends a windowed replay as it ends a run: the closing sequence, status 0."""
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        proc = self.start("--replay", self.recording, session=session)
        session.focus(session.wait_window(proc))
        session.wait_screen(lambda s: bat_at(s, 10, 200), what="the replayed left bat at home")
        session.key("Escape")
        session.wait_screen(lambda s: s.count(xs.BLACK) == 640 * 480, timeout=60,
                            what="the closing sequence's black screen")
        return summary(self.finish(proc, 60))


if __name__ == "__main__":
    unittest.main(verbosity=2)
