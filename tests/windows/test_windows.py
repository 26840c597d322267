"""The Windows programs under Wine: every recording of the corpus replays to the Linux
program's summary line; in a window of a private X server the first prompt shows the Linux
program's pixels, typed answers start the demo, Escape ends it with the closing sequence and
status 0 (and its recording replays on Linux to the same digests), Alt+Enter switches between
full screen and a window, the up arrow moves the left bat, DirectSound plays on ALSA's null
device, and without a sound device Tablo2 shows its DirectSound box and ends with status 1.
Network play is refused, as the build has no transport."""

import glob
import os
import re
import subprocess
import tempfile
import time
import unittest

import xsession as xs
from test_play import bat_at
from test_start import DEMO_PROMPT, PLAYFIELD_PROMPT, START_SIZE, demo_prompt_pixels

RUN_DIR = os.environ["TABLO_RUN_DIR"]  # the Windows programs and their data
LINUX_RUN_DIR = os.environ["TABLO_LINUX_RUN_DIR"]
WINE = os.environ.get("TABLO_WINE", "wine")
SOURCE_DIR = os.environ["TABLO_SOURCE_DIR"]
ALSA_NULL = os.path.join(SOURCE_DIR, "tests", "windows", "alsa-null.conf")
DIRECTSOUND_TESTS = os.environ["TABLO_DIRECTSOUND_TESTS"]
CORPUS = os.path.join(SOURCE_DIR, "tests", "fuzz-corpus", "fuzz_replay")
SOUND_BOX_CAPTION = "K_DSound"
# A replay's speed or a recorded run's length, which differ from run to run.
SPEED = re.compile(r" (replayed at [0-9]+ frames/s|in [0-9.]+ s)$")
# Wine's processes of one prefix show their windows on the display of the first of them, so
# the tests that show windows have a prefix of their own (./test makes it), take turns
# (tests/windows/CMakeLists.txt) and each waits until Wine has let go of its display.
DISPLAY_PREFIX = os.environ.get("TABLO_WINE_DISPLAY_PREFIX") or os.environ.get("WINEPREFIX")


def summary(text):
    """The run's summary line without the replay's speed, which differs between machines."""
    lines = [line for line in text.splitlines() if line.startswith("frames ")]
    return SPEED.sub("", lines[-1]) if lines else f"(no summary line in {text!r})"


def program_of(recording):
    return "Tablo2" if os.path.basename(recording).startswith("tablo2-") else "Tablo"


def linux_replay(recording, program=None):
    program = program or program_of(recording)
    result = subprocess.run([os.path.join(LINUX_RUN_DIR, program), "--replay",
                             recording, "--headless"], cwd=LINUX_RUN_DIR, capture_output=True,
                            text=True, timeout=120)
    return result.returncode, summary(result.stdout + result.stderr)


def wine_environment(**extra):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.update(extra)
    return env


def display_wine_environment(**extra):
    env = wine_environment(**extra)
    if DISPLAY_PREFIX:
        env["WINEPREFIX"] = DISPLAY_PREFIX
    return env


class WindowsReplayTests(unittest.TestCase):
    def test_every_corpus_recording_replays_to_the_linux_summary(self):
        recordings = sorted(glob.glob(os.path.join(CORPUS, "*.rec")))
        self.assertTrue(recordings, "the corpus has recordings")
        for recording in recordings:
            with self.subTest(recording=os.path.basename(recording)):
                result = subprocess.run(
                    [WINE, program_of(recording) + ".exe", "--replay", recording, "--headless"],
                    cwd=RUN_DIR, env=wine_environment(), capture_output=True, text=True,
                    timeout=120)
                status, linux = linux_replay(recording)
                self.assertEqual(result.returncode, status)
                self.assertEqual(summary(result.stdout + result.stderr), linux)

    def test_version_is_told_on_standard_output(self):
        result = subprocess.run([WINE, "Tablo2.exe", "--version"], cwd=RUN_DIR,
                                env=wine_environment(), capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^Tablo2 [0-9]+\.[0-9]+\.[0-9]+\n$")


    def test_network_play_is_refused_with_the_message_of_a_build_without_it(self):
        for option in (["--host"], ["--join", "127.0.0.1"]):
            with self.subTest(option=option[0]):
                result = subprocess.run([WINE, "Tablo.exe", *option], cwd=RUN_DIR,
                                        env=wine_environment(), capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr,
                                 "Tablo: this build of the game has no network play\n")


class WindowsPackageTests(unittest.TestCase):
    # The DLLs every Windows (8 and later) has; the programs link their runtime in.
    SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll",
                   "dsound.dll", "dwmapi.dll", "dxgi.dll", "winmm.dll", "xinput9_1_0.dll"}
    PACKED = {"Tablo2.exe", "Tablo.exe", "tblogo.bmp", "tennisball.wav", "aufschlag.wav",
              "bande.wav", "lachen.wav", "groan2.wav", "README.txt", "LICENSE.txt"}

    def test_the_zip_unpacks_to_one_folder_of_the_programs_data_read_me_and_licence(self):
        zip_file = os.environ["TABLO_WINDOWS_ZIP"]
        folder = os.path.basename(zip_file)[:-len(".zip")]
        listed = subprocess.run(["unzip", "-Z1", zip_file], capture_output=True, text=True,
                                check=True).stdout.split()
        self.assertEqual(sorted(listed),
                         sorted([folder + "/"] + [f"{folder}/{name}" for name in self.PACKED]))
        with tempfile.TemporaryDirectory(prefix="tablo-windows-zip-") as work:
            subprocess.run(["unzip", "-q", zip_file, "-d", work], check=True)
            unpacked = os.path.join(work, folder)
            result = subprocess.run([WINE, "Tablo2.exe", "--version"], cwd=unpacked,
                                    env=wine_environment(), capture_output=True, text=True,
                                    timeout=60)
            self.assertEqual(result.returncode, 0)
            self.assertRegex(result.stdout, r"^Tablo2 [0-9]+\.[0-9]+\.[0-9]+\n$")
        self.assertLessEqual(os.path.getsize(zip_file), 3 * 1024 * 1024)

    def test_the_programs_import_only_the_systems_dlls(self):
        for program in ("Tablo2.exe", "Tablo.exe"):
            with self.subTest(program=program):
                headers = subprocess.run([os.environ["TABLO_OBJDUMP"], "-p",
                                          os.path.join(RUN_DIR, program)],
                                         capture_output=True, text=True, check=True).stdout
                imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
                self.assertTrue(imported, "the programs import the system's DLLs")
                self.assertLessEqual(imported, self.SYSTEM_DLLS)
                # Their icon (its images and their group) and version information are
                # resources of their own: the resource types 3, 14 and 16.
                types = set(re.findall(r"^0[0-9a-f]{2}   Entry: ID: (0x[0-9a-f]+)", headers,
                                       re.MULTILINE))
                self.assertEqual(types, {"0x000003", "0x00000e", "0x000010"})


class WindowsWindowTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def setUp(self):
        # The Wine server ends with its last program; the next test's programs start one of
        # their own, on their own display.
        self.addCleanup(subprocess.run, ["wineserver", "-w"], env=display_wine_environment(),
                        timeout=60)

    def session(self, size=START_SIZE):
        session = xs.XSession(*size)
        self.addCleanup(session.close)
        return session

    def start(self, session, program, *args, **env):
        """Starts `program`.exe under Wine in its run folder; its output goes to files that
        stderr_text and output_of read."""
        err = session._log(f"{program}.exe.stderr", "w+")
        out = session._log(f"{program}.exe.stdout", "w+")
        proc = subprocess.Popen([WINE, program + ".exe", *args], cwd=RUN_DIR,
                                env=display_wine_environment(**session.env(**env)), stdout=out,
                                stderr=err, start_new_session=True)
        proc.stderr_file = err
        proc.stdout_file = out
        session.processes.append(proc)
        return proc

    @staticmethod
    def output_of(proc):
        proc.stdout_file.flush()
        proc.stdout_file.seek(0)
        return proc.stdout_file.read()

    def wait_prompt(self, session, proc):
        """Focuses the program's window and waits for the playfield prompt's cursor."""
        session.focus(session.wait_window(proc, timeout=60))
        cursor = xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT))
        session.wait_screen(lambda shot: not xs.mismatches(shot, cursor, limit=1),
                            timeout=60, what="the playfield prompt")

    def answer(self, session, playfield, mode, cell_height, row):
        session.type(playfield)
        session.key("Return")
        question = demo_prompt_pixels(self.fonts[cell_height], START_SIZE, cell_height, row)
        session.wait_screen(lambda shot: not xs.mismatches(shot, question, limit=1),
                            timeout=60, what=f"the demo/game question {DEMO_PROMPT!r}")
        session.type(mode)
        session.key("Return")

    def test_the_first_prompt_shows_the_linux_programs_pixels(self):
        shots = {}
        took = {}

        def first_prompt(where):
            session = self.session()
            started = time.monotonic()
            if where == "linux":
                proc = session.start(os.path.join(LINUX_RUN_DIR, "Tablo2"),
                                     run_dir=LINUX_RUN_DIR)
            else:
                proc = self.start(session, "Tablo2")
            cursor = xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT))
            shot = session.wait_screen(lambda s: not xs.mismatches(s, cursor, limit=1),
                                       timeout=60, what=f"the playfield prompt ({where})")
            took[where] = time.monotonic() - started
            shots[where] = shot
        xs.each_case_at_once(self, [{"where": "linux"}, {"where": "windows"}], first_prompt)
        print(f"start to first prompt: Linux {took['linux'] * 1000:.0f} ms, "
              f"Wine {took['windows'] * 1000:.0f} ms")
        differing = sum(1 for y in range(480) for x in range(640)
                        if shots["linux"].pixel(x, y) != shots["windows"].pixel(x, y))
        self.assertEqual(differing, 0, "pixels of the first prompt that differ from Linux's")

    def test_typed_answers_start_the_demo_and_escape_ends_it_as_linux_replays_it(self):
        session = self.session()
        work = tempfile.mkdtemp(prefix="tablo-windows-record-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", work]))
        recording = os.path.join(work, "demo.rec")
        proc = self.start(session, "Tablo2", "--record", recording, ALSA_CONFIG_PATH=ALSA_NULL)
        self.wait_prompt(session, proc)
        self.answer(session, "1", "0", 14, 25)
        session.wait_screen(lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                            timeout=60, what="both bats at home")
        session.key("Escape")
        session.wait_screen(lambda s: s.count(xs.BLACK) == 640 * 480, timeout=60,
                            what="the closing sequence's black screen")
        self.assertEqual(xs.wait_exit(proc, 60), 0, xs.stderr_text(proc))
        status, linux = linux_replay(recording, "Tablo2")
        self.assertEqual(status, 0, linux)
        self.assertEqual(summary(self.output_of(proc)), linux)

    def test_alt_enter_switches_between_full_screen_and_a_window(self):
        screen = (1280, 1024)
        session = self.session(screen)
        proc = self.start(session, "Tablo")
        window = session.wait_window(proc, timeout=60)
        session.focus(window)
        xs.wait_for(lambda: session.geometry(window) == screen, what="full screen")
        for size in (START_SIZE, screen):
            session.key("alt+Return")
            xs.wait_for(lambda: session.geometry(window) == size,
                        what=f"{size[0]} x {size[1]} after Alt+Enter")
            session.focus(window)
        self.assertIsNone(proc.poll())

    def test_the_up_arrow_lifts_the_left_bat_in_game_mode(self):
        session = self.session()
        proc = self.start(session, "Tablo", "--playfield", "1", "--game")
        session.focus(session.wait_window(proc, timeout=60))
        session.wait_screen(lambda s: bat_at(s, 10, 200), timeout=60, what="the left bat at home")
        with session.holding("Up"):
            session.wait_screen(lambda s: bat_at(s, 10, 5), what="the left bat at y = 5")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 60), 0)

    def test_directsound_plays_on_alsas_null_device_and_reports_no_sound_card_without(self):
        cases = [("*TheEffectsLoadAndAStrokePlaysItsSlot", {"ALSA_CONFIG_PATH": ALSA_NULL}),
                 ("*WithoutASoundCardTheDevicesOwnResultComesBack", {})]
        for case, env in cases:
            with self.subTest(case=case):
                session = self.session()
                result = subprocess.run(
                    [WINE, DIRECTSOUND_TESTS, f"--gtest_filter={case}"], cwd=RUN_DIR,
                    env=display_wine_environment(**session.env(**env)), capture_output=True,
                    text=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("[  PASSED  ] 1 test.", result.stdout)

    def test_without_a_sound_device_tablo2_shows_its_box_and_ends_with_status_1(self):
        session = self.session()
        proc = self.start(session, "Tablo2", "--playfield", "1", "--demo")

        def sound_box():
            found = session._x(["xdotool", "search", "--name", SOUND_BOX_CAPTION], check=False)
            return [int(w) for w in found.split()]
        boxes = xs.wait_for(sound_box, timeout=60, what=f"the {SOUND_BOX_CAPTION} box")
        self.assertIn("no sound output could be opened", xs.stderr_text(proc))
        self.assertIsNone(proc.poll(), "the program waits for the box")
        for box in boxes:
            session.focus(box)
        session.key("Return")
        self.assertEqual(xs.wait_exit(proc, 60), 1)


if __name__ == "__main__":
    unittest.main()
