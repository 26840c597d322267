"""The options a player starts with, in real windows: --playfield with --demo or --game answers
both questions, so that play starts on the playfield's screen without a key typed; --mute plays
Tablo2 with its logo where no sound device opens; a run recorded with the answers given
replays in a window without a sound device, silently, to the recorded frames and pictures,
with one line on standard error however the sound output failed."""

import os
import shutil
import subprocess
import tempfile
import unittest

import xsession as xs
from test_logo import logo_pixels
from test_play import bat_at
from test_replay import summary
from test_start import START_SIZE, choose_playfield_1, start_prompt_pixels, wait_playfield_prompt

NO_DEVICE = {"ALSOFT_DRIVERS": "nonexistent"}
# ALSA as OpenAL's only output, its default device on a card that no machine has: ALSA and
# OpenAL each report the failure in lines of their own, which the program keeps off its
# standard error.
ALSA_WITHOUT_CARD_CONFIG = 'pcm.!default { type hw card "nocard" }\n'
BAT_HEIGHT = 80


def bats_at_home(size):
    """Both bats at their home corners of a playfield of `size`, shown 1:1."""
    width, height = size
    home_y = (height - BAT_HEIGHT) // 2
    return lambda shot: bat_at(shot, 10, home_y) and bat_at(shot, width - 20, home_y)


class OptionTests(unittest.TestCase):
    def session(self, size=START_SIZE):
        session = xs.XSession(*size)
        self.addCleanup(session.close)
        return session

    def test_playfield_and_mode_options_answer_both_questions(self):
        # Each screen has the playfield's size, so the picture is shown 1:1 once it is open.
        def starts(program, args, size, margin):
            session = self.session(size)
            proc = session.start(program, *args)
            session.focus(session.wait_window(proc))
            session.wait_screen(bats_at_home(size), timeout=60,
                                what=f"both bats at home on {size[0]} x {size[1]}")
            if "--game" in args:  # the left bat is the player's
                with session.holding("Up"):
                    session.wait_screen(lambda s: bat_at(s, 10, margin),
                                        what=f"the left bat at y = {margin}")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, 60), 0)
            self.assertEqual(xs.stderr_text(proc), "")
        xs.each_case_at_once(self, [
            {"program": "Tablo2", "args": ("--playfield", "1", "--demo"), "size": (640, 480),
             "margin": 10},
            {"program": "Tablo2", "args": ("--game", "--playfield", "2"), "size": (800, 600),
             "margin": 10},
            {"program": "Tablo", "args": ("--playfield", "4", "--game"), "size": (1280, 1024),
             "margin": 5},
            {"program": "Tablo", "args": ("--playfield", "0", "--demo", "--mute"),
             "size": (640, 480), "margin": 5},
        ], starts)

    def test_mute_plays_with_the_logo_where_no_sound_device_opens(self):
        session = self.session()
        proc = session.start("Tablo2", "--mute", **NO_DEVICE)
        wait_playfield_prompt(session, proc)
        expected = start_prompt_pixels(xs.load_font(16), with_logo=True)
        expected.update(logo_pixels(120, 20))
        session.wait_picture(START_SIZE, expected, "the logo above the playfield prompt")
        choose_playfield_1(session, xs.load_font(14), 14, 25, "1")
        session.wait_screen(bats_at_home(START_SIZE), what="both bats at home")
        with session.holding("Up"):
            session.wait_screen(lambda s: bat_at(s, 10, 10), what="the left bat at y = 10")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 60), 0)
        self.assertEqual(xs.stderr_text(proc), "")

    def start_with_summary(self, session, *args, **env):
        """Tablo2 in the session with its standard output and error kept in files."""
        out = tempfile.TemporaryFile("w+", dir=self.folder)
        err = tempfile.TemporaryFile("w+", dir=self.folder)
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        proc = subprocess.Popen([os.path.join(xs.RUN_DIR, "Tablo2"), *args], cwd=xs.RUN_DIR,
                                env=session.env(**env), stdout=out, stderr=err,
                                start_new_session=True)
        session.processes.append(proc)
        proc.out, proc.err = out, err
        return proc

    def finish(self, proc, timeout=120):
        status = xs.wait_exit(proc, timeout)
        proc.out.seek(0)
        proc.err.seek(0)
        return status, proc.out.read(), proc.err.read()

    def test_a_windowed_replay_without_a_sound_device_goes_on_silently(self):
        self.folder = tempfile.mkdtemp(prefix="tablo-options-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        recording = os.path.join(self.folder, "demo.rec")

        session = self.session()
        proc = self.start_with_summary(session, "--record", recording, "--playfield", "1",
                                       "--demo")
        session.focus(session.wait_window(proc))
        session.wait_screen(bats_at_home(START_SIZE), timeout=60, what="both bats at home")
        session.key("Escape")
        status, out, err = self.finish(proc)
        self.assertEqual((status, err), (0, ""))
        recorded = summary(out)
        session.close()  # its server goes to the replays

        # The answers came through the key queue into the recording: the replay needs none.
        # Standard error has the program's one line, whichever output failed to open.
        alsa_config = os.path.join(self.folder, "asound.conf")
        with open(alsa_config, "w") as f:
            f.write(ALSA_WITHOUT_CARD_CONFIG)
        without_card = {"ALSOFT_DRIVERS": "alsa", "ALSA_CONFIG_PATH": alsa_config}

        def replays(device):
            session = self.session()
            proc = self.start_with_summary(session, "--replay", recording, **device)
            status, out, err = self.finish(proc)
            self.assertEqual((status, err), (0, "Tablo2: no sound output could be opened; "
                                                "going on without sound\n"))
            self.assertEqual(summary(out, "seconds"), recorded)
        xs.each_case_at_once(self, [{"device": NO_DEVICE}, {"device": without_card}], replays)


if __name__ == "__main__":
    unittest.main(verbosity=2)
