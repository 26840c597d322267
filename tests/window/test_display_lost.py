"""The display going away under the running programs: the X server killed (as in a crash) or
shut down, and the game's window destroyed from outside, at the prompt and in play. Each time
the program says on standard error that it has no display and ends with status 2 within 2 s,
without an abort; its cleanups run, so Tablo2's sound device is closed (OpenAL's wave back end
writes its file's sizes only when the device closes)."""

import os
import signal
import struct
import time
import unittest

import xsession as xs
from test_play import bat_at
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

ENDS_WITHIN = 2.0  # seconds from the loss to the program's end
NO_DISPLAY = "{}: kein Bildschirm verfügbar (no display could be opened)\n"
WAVE_HEADER_LIMIT = 128  # the header with an extensible format chunk is longer than 44

# program, its window title in play (at the prompt: its name), cell height of the text, row of
# the demo/game question
PROGRAMS = [("Tablo2", "Kesto's Tablo", 14, 25), ("Tablo", "Tablo", 16, 20)]


def kill_server(session, signal_number):
    """Ends the session's X server; returns when it was told to."""
    server = session.processes[0]  # the session starts Xvfb first
    os.killpg(server.pid, signal_number)
    told = time.monotonic()
    # A killed server leaves its lock file behind. It is not removed here: another session may
    # already have taken the number over (a server replaces a lock file whose owner is gone).
    server.wait(timeout=30)
    return told


def destroy_window(session, proc):
    """Destroys the program's window as another client would; returns when it was done."""
    window = session.wait_window(proc)
    session._x(["xdotool", "windowclose", str(window)])
    return time.monotonic()


def wave_sizes(path):
    """The RIFF and data sizes in the header of OpenAL's wave output."""
    with open(path, "rb") as f:
        header = f.read(WAVE_HEADER_LIMIT)
    riff_size = struct.unpack_from("<I", header, 4)[0]
    data_size = struct.unpack_from("<I", header, header.index(b"data") + 4)[0]
    return riff_size, data_size


class DisplayLostTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def start(self, program):
        """The program on a 640 x 480 desktop at its prompt, its sound going to a wave file;
        returns the session, the process and the wave file's path."""
        wave, sound_env = xs.wave_sound_output(self, "tablo-lost-")
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        proc = session.start(program, **sound_env)
        wait_playfield_prompt(session, proc)
        return session, proc, wave

    def play_demo(self, session, program):
        _, _, cell_height, row = next(p for p in PROGRAMS if p[0] == program)
        choose_playfield_1(session, self.fonts[cell_height], cell_height, row, "0")
        session.wait_screen(lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                            what="both bats at home")

    def check_ends_for_lack_of_display(self, proc, title, lost_at):
        status = xs.wait_exit(proc, timeout=30)
        took = time.monotonic() - lost_at
        stderr = xs.stderr_text(proc)
        self.assertEqual(status, 2, stderr)
        self.assertEqual(stderr, NO_DISPLAY.format(title))
        self.assertLess(took, ENDS_WITHIN, "the program noticed the loss late")

    def check_sound_closed(self, program, wave):
        if program != "Tablo2":
            return
        riff_size, data_size = wave_sizes(wave)
        self.assertGreater(data_size, 0, "the sound device was never closed")
        self.assertEqual(riff_size, os.path.getsize(wave) - 8)

    def test_server_killed_or_shut_down_at_the_prompt(self):
        def at_prompt(program, how):
            session, proc, _ = self.start(program)
            self.check_ends_for_lack_of_display(proc, program, kill_server(session, how))
        xs.each_case_at_once(self, [{"program": p[0], "how": how} for p in PROGRAMS
                                    for how in (signal.SIGKILL, signal.SIGTERM)], at_prompt)

    def test_server_killed_in_play(self):
        def in_play(program):
            session, proc, wave = self.start(program)
            self.play_demo(session, program)
            lost_at = kill_server(session, signal.SIGKILL)
            title = next(p[1] for p in PROGRAMS if p[0] == program)
            self.check_ends_for_lack_of_display(proc, title, lost_at)
            self.check_sound_closed(program, wave)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], in_play)

    def test_window_destroyed_at_the_prompt_and_in_play(self):
        def destroyed(program, in_play):
            session, proc, wave = self.start(program)
            if in_play:
                self.play_demo(session, program)
            lost_at = destroy_window(session, proc)
            title = next(p[1] for p in PROGRAMS if p[0] == program) if in_play else program
            self.check_ends_for_lack_of_display(proc, title, lost_at)
            if in_play:
                self.check_sound_closed(program, wave)
        xs.each_case_at_once(self, [{"program": p[0], "in_play": in_play} for p in PROGRAMS
                                    for in_play in (False, True)], destroyed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
