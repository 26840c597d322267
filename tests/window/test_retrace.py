"""Frames paced by the display's vertical blank: a short demo run on a 640 x 480 desktop
writes its frame statistics at the end (TABLO_FRAME_STATS=1). Xvfb has the X Present
extension with a 60 Hz clock, so the frames wait on the vblank; with the extension hidden
from the program (the library TABLO_HIDE_PRESENT names, preloaded) they sleep instead, and the
run still plays to its end. On a faster display (Xvfb's -fakescreenfps) every retrace is a
frame, unless --frames-per-second caps the rate: then the frames keep to the cap on average
and still all begin on a vblank."""

import os
import re
import time
import unittest

import xsession as xs
from test_play import bat_at
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

CELL_HEIGHT, DEMO_ROW = 14, 25  # Tablo2 on playfield 1
DEMO_SECONDS = 4
VBLANK_PERIOD_MS = 1000 / 60
PERIOD_TOLERANCE_MS = 1.0
# Loose, of missed vblanks and slept frames: the machine may be busy. A sanitizer build does
# its frame's work several times slower, and at 144 Hz a frame has 6.9 ms for it.
MOST_MISSED = 0.05 if os.environ.get("TABLO_SANITIZE") else 0.02

STATS = re.compile(r"frame stats: (\d+) frames, (\d+) on the vblank, (\d+) by sleep, "
                   r"(\d+) missed vblanks, mean period ([\d.]+) ms, longest ([\d.]+) ms")
CAPPED = re.compile(r", capped at (\d+) frames/s, (\d+) vblanks let pass$")
FAST_DISPLAY_HZ = 144
CAP_TOLERANCE_FPS = 0.5


class RetraceTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font = xs.load_font(CELL_HEIGHT)

    def demo_run_stats(self, *args, server_args=(), **env):
        """Plays the demo for a few seconds, ends it with Escape and returns the numbers of
        the statistics line (frames, on vblank, by sleep, missed, mean ms, longest ms)."""
        session = xs.XSession(*START_SIZE, server_args=server_args)
        self.addCleanup(session.close)
        proc = session.start("Tablo2", *args, TABLO_FRAME_STATS="1", **env)
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, self.font, CELL_HEIGHT, DEMO_ROW, "0")
        session.wait_screen(lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                            what="both bats at home")
        time.sleep(DEMO_SECONDS)  # demo play to be measured, not a wait for a state
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 90), 0)
        lines = [line for line in xs.stderr_text(proc).splitlines() if STATS.match(line)]
        self.assertEqual(len(lines), 1, xs.stderr_text(proc))
        frames, vblank, slept, missed = (int(v) for v in STATS.match(lines[0]).groups()[:4])
        mean, longest = (float(v) for v in STATS.match(lines[0]).groups()[4:])
        self.assertEqual(frames, vblank + slept)
        print(f"\n  {lines[0]}")  # the figures, also of a run that passes, for the log
        return frames, vblank, slept, missed, mean, longest, lines[0]

    def test_demo_frames_wait_on_the_vblank(self):
        frames, vblank, slept, missed, mean, _, line = self.demo_run_stats()
        # The walk home, a few seconds of play and the closing outlines.
        self.assertGreater(frames, DEMO_SECONDS * 60, line)
        # A wait the presenter cannot answer within 100 ms sleeps; on a busy machine a few may.
        self.assertLessEqual(slept, MOST_MISSED * frames, line)
        self.assertAlmostEqual(mean, VBLANK_PERIOD_MS, delta=PERIOD_TOLERANCE_MS, msg=line)
        self.assertLessEqual(missed, MOST_MISSED * vblank, line)

    def test_without_the_present_extension_the_frames_sleep(self):
        if "TABLO_HIDE_PRESENT" not in os.environ:
            self.skipTest("built without X11 Present")
        # AddressSanitizer's runtime would otherwise insist on being loaded first.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        _, vblank, slept, _, _, _, line = self.demo_run_stats(
            LD_PRELOAD=os.environ["TABLO_HIDE_PRESENT"], ASAN_OPTIONS=asan)
        self.assertEqual(vblank, 0, line)
        self.assertGreater(slept, DEMO_SECONDS * 50, line)

    def test_a_fast_display_plays_a_frame_a_retrace_unless_the_rate_is_capped(self):
        fast = ["-fakescreenfps", str(FAST_DISPLAY_HZ)]
        cases = [
            dict(args=(), frames_per_second=FAST_DISPLAY_HZ),
            dict(args=("--frames-per-second", "60"), frames_per_second=60),
        ]

        def run(args, frames_per_second):
            frames, vblank, slept, missed, mean, _, line = self.demo_run_stats(
                *args, server_args=fast)
            self.assertGreater(frames, DEMO_SECONDS * frames_per_second, line)
            self.assertLessEqual(slept, MOST_MISSED * frames, line)
            self.assertLessEqual(missed, MOST_MISSED * vblank, line)
            capped = CAPPED.search(line)
            if not args:
                self.assertIsNone(capped, line)
                self.assertAlmostEqual(mean, 1000 / FAST_DISPLAY_HZ, delta=PERIOD_TOLERANCE_MS,
                                       msg=line)
                return
            self.assertIsNotNone(capped, line)
            self.assertEqual(int(capped.group(1)), frames_per_second, line)
            # 144 / 60: every frame lets one or two vblanks pass, 1.4 a frame on average.
            let_pass = int(capped.group(2))
            self.assertAlmostEqual(let_pass / vblank, FAST_DISPLAY_HZ / frames_per_second - 1,
                                   delta=0.1, msg=line)
            self.assertGreaterEqual(mean, 1000 / (frames_per_second + CAP_TOLERANCE_FPS), line)
            self.assertLessEqual(mean, 1000 / (frames_per_second - CAP_TOLERANCE_FPS), line)

        xs.each_case_at_once(self, cases, run)


if __name__ == "__main__":
    unittest.main(verbosity=2)
