"""Tablo2's sound in real runs under Xvfb: the error box of a device that does not open (after
one line on standard error) and of a missing effect file, or a FIFO under its name (found,
compared with a box of the expected text, dismissed; status 1), and a demo run on OpenAL's wave
back end, whose output file holds the serve sound after the opening walk and the rebound and
stroke sounds of the demo's play."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import xsession as xs
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

BOX_HELPER = os.environ["SOUND_BOX_HELPER"]
CAPTION = "K_DSound"
EFFECTS = ["tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav", "groan2.wav"]
GAME_RATE = 11025
PAUSE_BEFORE_SERVE = 1.0  # seconds of silence at least, between the device's start and the serve
MATCH_TOLERANCE = 0.02  # the effects go through the mixer unchanged, up to output rounding
SIGNATURE_FRAMES = 160
PLAY_TIMEOUT = 240.0


def box_windows(session):
    """Ids of the viewable windows named like the error box."""
    tree = session._x(["xwininfo", "-root", "-tree"], check=False)
    ids = []
    for line in tree.splitlines():
        line = line.strip()
        if f'"{CAPTION}"' in line:
            window = int(line.split()[0], 16)
            state = session._x(["xwininfo", "-id", str(window)], check=False)
            if "IsViewable" in state:
                ids.append(window)
    return ids


def window_picture(session, window):
    blob = subprocess.run(["xwd", "-id", str(window), "-silent"], env=session.env(),
                          capture_output=True, check=True).stdout
    return xs.parse_xwd(blob)


def settled_box(session, timeout=xs.DEFAULT_TIMEOUT):
    """The box's window and its picture, once it is drawn and no longer changes."""
    window = xs.wait_for(lambda: (box_windows(session) or [None])[0], timeout, "the error box")
    last = [None]

    def steady():
        picture = window_picture(session, window)
        drawn = len(set(picture.data[i:i + 3] for i in range(0, len(picture.data), 3))) > 2
        same = last[0] is not None and last[0].data == picture.data
        last[0] = picture
        return picture if drawn and same else None
    return window, xs.wait_for(steady, timeout, "the error box to be drawn")


def expected_box(session, text):
    """The picture of a box showing `text`, made by the same box code."""
    helper = subprocess.Popen([BOX_HELPER, text, CAPTION], env=session.env(),
                              start_new_session=True)
    session.processes.append(helper)
    window, picture = settled_box(session)
    session._x(["xdotool", "key", "--window", str(window), "Return"])
    xs.wait_exit(helper)
    return picture


def answer_playfield(session, proc):
    wait_playfield_prompt(session, proc)
    session.type("1")
    session.key("Return")


def run_folder_without(name):
    """A copy of Tablo2 and of the run folder's data files, less one: the program finds its
    data beside itself too, so it must not run from the full run folder."""
    folder = tempfile.mkdtemp(prefix="tablo-sound-run-")
    for entry in os.listdir(xs.RUN_DIR):
        if entry != name and entry != "Tablo":
            shutil.copy(os.path.join(xs.RUN_DIR, entry), folder)
    return folder


def read_wave(path):
    """Format and float frames of a WAV file, as far as it has been written."""
    with open(path, "rb") as f:
        blob = f.read()
    at = 12
    fmt = None
    while at + 8 <= len(blob):
        chunk, size = blob[at:at + 4], struct.unpack_from("<I", blob, at + 4)[0]
        if chunk == b"fmt ":
            tag, channels, rate, _, block, bits = struct.unpack_from("<HHIIHH", blob, at + 8)
            if tag == 0xFFFE:  # extensible: the real tag opens the sub-format
                tag = struct.unpack_from("<H", blob, at + 8 + 24)[0]
            fmt = (tag, channels, rate, bits)
        if chunk == b"data":
            data = blob[at + 8:]  # the size is written only at the end
            break
        at += 8 + size + (size & 1)
    else:
        return fmt, []
    tag, channels, rate, bits = fmt
    usable = len(data) // (channels * bits // 8) * channels
    if tag == 3:
        values = struct.unpack_from(f"<{usable}f", data)
    elif bits == 16:
        values = [v / 32768 for v in struct.unpack_from(f"<{usable}h", data)]
    else:
        values = [(v - 128) / 128 for v in data[:usable]]
    frames = [tuple(values[i:i + channels]) for i in range(0, usable, channels)]
    return fmt, frames


def effect_signature(name):
    """The effect's first audible frames, left channel, as the mixer gives them."""
    with open(os.path.join(xs.RUN_DIR, name), "rb") as f:
        blob = f.read()
    data = blob[blob.index(b"data") + 8:]
    left = [(data[i] - 128) / 128 for i in range(0, len(data), 2)]
    first = next(i for i, v in enumerate(left) if abs(v) > 0.05)
    return left[first:first + SIGNATURE_FRAMES], first


def find_effect(frames, signature, start=0):
    """Frame numbers in `frames` where the signature lies unmixed with anything else."""
    left = [frame[0] for frame in frames]
    probe = signature[0]
    hits = []
    i = start
    while i + len(signature) <= len(left):
        if abs(left[i] - probe) <= MATCH_TOLERANCE and all(
                abs(left[i + k] - signature[k]) <= MATCH_TOLERANCE for k in range(len(signature))):
            hits.append(i)
            i += len(signature)
        else:
            i += 1
    return hits


class SoundRunTests(unittest.TestCase):
    def session(self):
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        return session

    def check_box_run(self, session, proc, text):
        window, shown = settled_box(session, timeout=60)
        self.assertIsNone(proc.poll(), "the program waits while the box is open")
        session._x(["xdotool", "key", "--window", str(window), "Return"])
        self.assertEqual(xs.wait_exit(proc, timeout=60), 1)
        expected = expected_box(session, text)
        self.assertEqual((shown.width, shown.height), (expected.width, expected.height))
        self.assertTrue(shown.data == expected.data, "the box shows another text")

    def test_device_that_does_not_open_shows_its_box_and_ends_with_status_1(self):
        session = self.session()
        proc = session.start("Tablo2", ALSOFT_DRIVERS="nonexistent")
        answer_playfield(session, proc)
        self.check_box_run(session, proc, "Fehler \n\nbei Create DirectSound-Objekt.")
        # Before the box, one line says how to play without sound.
        self.assertEqual(xs.stderr_text(proc),
                         "Tablo2: no sound output could be opened; play without sound with "
                         "--mute, or play the silent Tablo\n")

    def test_missing_effect_file_shows_its_name(self):
        folder = run_folder_without("groan2.wav")
        self.addCleanup(shutil.rmtree, folder, True)
        session = self.session()
        proc = session.start(os.path.join(folder, "Tablo2"), run_dir=folder,
                             ALSOFT_DRIVERS="null")
        answer_playfield(session, proc)
        self.check_box_run(session, proc, "Fehler \n\nbeim laden von groan2.wav.")
        self.assertEqual(xs.stderr_text(proc), "")  # the device opened: nothing to say

    def test_fifo_named_like_an_effect_counts_as_missing(self):
        folder = run_folder_without("bande.wav")
        self.addCleanup(shutil.rmtree, folder, True)
        os.mkfifo(os.path.join(folder, "bande.wav"))
        session = self.session()
        proc = session.start(os.path.join(folder, "Tablo2"), run_dir=folder,
                             ALSOFT_DRIVERS="null")
        answer_playfield(session, proc)
        self.check_box_run(session, proc, "Fehler \n\nbeim laden von bande.wav.")

    def test_demo_run_plays_serve_rebound_and_stroke_sounds(self):
        output, sound_env = xs.wave_sound_output(self, "tablo-sound-wave-")
        session = self.session()
        proc = session.start("Tablo2", **sound_env)
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, xs.load_font(14), 14, 25, "0")

        serve, _ = effect_signature("tennisball.wav")
        stroke, _ = effect_signature("aufschlag.wav")
        rebound, _ = effect_signature("bande.wav")

        def heard_play():
            if proc.poll() is not None:
                raise AssertionError(f"Tablo2 ended early with status {proc.returncode}")
            if not os.path.exists(output):
                return False
            _, frames = read_wave(output)
            return find_effect(frames, rebound) and find_effect(frames, stroke)
        xs.wait_for(heard_play, PLAY_TIMEOUT, "a rebound and a right-bat stroke in the mix")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, timeout=120), 0)

        fmt, frames = read_wave(output)
        self.assertEqual(fmt[2], GAME_RATE, "the device mixes at the game's rate")
        sounding = next(i for i, frame in enumerate(frames) if max(map(abs, frame)) > 0.05)
        self.assertGreaterEqual(sounding, PAUSE_BEFORE_SERVE * GAME_RATE,
                                "silence through the opening walk and the pause")
        serves = find_effect(frames, serve)
        self.assertTrue(serves, "the serve sound is in the mix")
        self.assertEqual(serves[0], sounding, "the first sound is the serve")
        self.assertTrue(find_effect(frames, rebound, serves[0]), "a rebound after the serve")
        self.assertTrue(find_effect(frames, stroke, serves[0]), "a stroke after the serve")


if __name__ == "__main__":
    unittest.main()
