"""The programs under a native Wayland compositor: weston with its X11 back end, nested on a
640 x 480 Xvfb screen, so that its output shows the game's full-screen picture 1:1. The
prompt fills the output, Alt+Enter goes to a window and back, the answers are taken and
Escape ends with status 0; a compositor that goes away ends them with status 2. Each of these
runs both with libdecor's cairo plugin, which draws the window's frame on the client side, and
with no plugin at all. Where X11 and Wayland both exist, the programs stay on X11; a
compositor that offers no seat (weston's headless back end) is left for X11 where there is
one, and is no display otherwise."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import xsession as xs
from test_display_lost import ENDS_WITHIN, NO_DISPLAY
from test_start import START_SIZE, demo_prompt_pixels, start_prompt_pixels

SOCKET = "tablo-wayland"
WIDTH, HEIGHT = START_SIZE
POINTER_BOX = 24  # weston draws its pointer into the output: at most this square differs

# program, shows the logo, cell height of the demo/game question, its row
PROGRAMS = [("Tablo2", True, 14, 25), ("Tablo", False, 16, 20)]
CAIRO_PLUGIN = "libdecor-0-plugin-1-cairo"
DECORATIONS = ("cairo plugin", "no plugin")


def plugin_folder(test, decorations):
    """The folder libdecor takes its plugins from: the cairo plugin's own, or an empty one."""
    if decorations == "no plugin":
        folder = tempfile.mkdtemp(prefix="tablo-libdecor-")
        test.addCleanup(os.rmdir, folder)
        return folder
    files = subprocess.run(["dpkg-query", "-L", CAIRO_PLUGIN], capture_output=True,
                           text=True).stdout.split()
    plugins = [f for f in files if f.endswith(".so")]
    test.assertTrue(plugins, f"{CAIRO_PLUGIN} is not installed (see tools/test-packages.txt)")
    return os.path.dirname(plugins[0])


def each_program_and_decorations(test, body):
    cases = [{"program": p[0], "decorations": d} for p in PROGRAMS for d in DECORATIONS]
    xs.each_case_at_once(test, cases, body)


def compositor_window(session):
    """The X window of weston's output, once it is shown."""
    def shown():
        for line in session._x(["xwininfo", "-root", "-tree"], check=False).splitlines():
            if '"Weston Compositor' in line:
                window = line.split()[0]
                if "IsViewable" in session._x(["xwininfo", "-id", window], check=False):
                    return window
        return None
    return xs.wait_for(shown, what="weston's output window")


def shown_but_the_pointer(shot, expected):
    """Every expected pixel is shown, apart from those under weston's pointer."""
    wrong = xs.mismatches(shot, expected, limit=POINTER_BOX * POINTER_BOX + 1)
    if not wrong:
        return True
    columns = [x for (x, _), _, _ in wrong]
    rows = [y for (_, y), _, _ in wrong]
    return (len(wrong) <= POINTER_BOX * POINTER_BOX and
            max(columns) - min(columns) < POINTER_BOX and max(rows) - min(rows) < POINTER_BOX)


class Compositor:
    """weston on a private Xvfb screen, with a runtime folder of its own. With `protocol`, its
    log also holds every request its clients make."""

    def __init__(self, test, protocol=False):
        self.test = test
        self.session = xs.XSession(WIDTH, HEIGHT, window_manager=False)
        test.addCleanup(self.session.close)
        self.runtime = tempfile.mkdtemp(prefix="tablo-wayland-")
        test.addCleanup(shutil.rmtree, self.runtime, True)
        os.chmod(self.runtime, 0o700)
        log = self.session._log("weston.log", "w")
        self.log_path = log.name
        scopes = ["--logger-scopes=log,proto"] if protocol else []
        weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={SOCKET}",
             f"--width={WIDTH}", f"--height={HEIGHT}", "--idle-time=0", *scopes],
            env=self.session.env(XDG_RUNTIME_DIR=self.runtime), stdout=log,
            stderr=subprocess.STDOUT, start_new_session=True)
        self.session.processes.append(weston)
        self.weston = weston
        xs.wait_for(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)), timeout=30,
                    what="weston's socket")
        output = compositor_window(self.session)
        self.session._x(["xdotool", "windowfocus", "--sync", output], check=False)

    def start(self, program, decorations="no plugin", **env):
        # Under AddressSanitizer: SDL's Wayland driver, libdecor and the GL driver it loads
        # leave allocations behind at exit, some in libraries already unloaded (no name to
        # suppress them by). This test is about Wayland, so leaks are not looked for here.
        asan = os.environ.get("ASAN_OPTIONS", "")
        return self.session.start(program, WAYLAND_DISPLAY=SOCKET, XDG_RUNTIME_DIR=self.runtime,
                                  ASAN_OPTIONS=f"{asan}:detect_leaks=0".lstrip(":"),
                                  LIBDECOR_PLUGIN_DIR=plugin_folder(self.test, decorations),
                                  **env)

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def wait_output(self, expected, what):
        expected = xs.Expectation(expected)
        return self.session.wait_screen(lambda shot: shown_but_the_pointer(shot, expected),
                                        what=what)


class SeatlessCompositor:
    """weston's headless back end, which offers its clients no seat, in a runtime folder of its
    own; SDL's Wayland driver would crash there as its video starts."""

    def __init__(self, test):
        self.runtime = tempfile.mkdtemp(prefix="tablo-seatless-")
        test.addCleanup(shutil.rmtree, self.runtime, True)
        os.chmod(self.runtime, 0o700)
        log = open(os.path.join(self.runtime, "weston.log"), "w")
        test.addCleanup(log.close)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
             f"--width={WIDTH}", f"--height={HEIGHT}", "--idle-time=0"],
            env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        test.addCleanup(self.stop)
        xs.wait_for(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)), timeout=30,
                    what="weston's socket")

    def stop(self):
        if self.weston.poll() is None:
            os.killpg(self.weston.pid, signal.SIGTERM)
            self.weston.wait(timeout=30)

    def env(self, **extra):
        env = dict(os.environ, WAYLAND_DISPLAY=SOCKET, XDG_RUNTIME_DIR=self.runtime,
                   ALSOFT_DRIVERS="null")
        env.pop("DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env.update(extra)
        return env


class WaylandTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def test_prompt_full_screen_alt_enter_answers_and_escape(self):
        def run(program, decorations):
            _, with_logo, cell_height, row = next(p for p in PROGRAMS if p[0] == program)
            compositor = Compositor(self)
            session = compositor.session
            proc = compositor.start(program, decorations, SDL_VIDEODRIVER="wayland")
            prompt = start_prompt_pixels(self.fonts[16], with_logo)
            compositor.wait_output(prompt, "the playfield prompt filling the output")

            # In a window the compositor's panel shows above it; back in full screen the
            # whole prompt is shown again.
            session.key("alt+Return")
            session.wait_screen(lambda shot: shot.pixel(0, 0) != xs.GREEN,
                                what="the game in a window")
            session.key("alt+Return")
            compositor.wait_output(prompt, "the playfield prompt in full screen again")

            session.type("1")
            session.key("Return")
            question = demo_prompt_pixels(self.fonts[cell_height], START_SIZE, cell_height, row)
            compositor.wait_output(question, "the demo/game question")
            session.type("0")
            session.key("Return")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, timeout=90), 0, xs.stderr_text(proc))
        each_program_and_decorations(self, run)

    def test_compositor_gone_ends_with_status_2(self):
        def gone(program, decorations):
            with_logo = next(p[1] for p in PROGRAMS if p[0] == program)
            compositor = Compositor(self)
            proc = compositor.start(program, decorations, SDL_VIDEODRIVER="wayland")
            compositor.wait_output(start_prompt_pixels(self.fonts[16], with_logo),
                                   "the playfield prompt")
            os.killpg(compositor.weston.pid, signal.SIGKILL)
            lost_at = time.monotonic()
            status = xs.wait_exit(proc, timeout=30)
            stderr = xs.stderr_text(proc)
            self.assertEqual(status, 2, stderr)
            self.assertTrue(stderr.endswith(NO_DISPLAY.format(program)), stderr)
            self.assertLess(time.monotonic() - lost_at, ENDS_WITHIN)
        each_program_and_decorations(self, gone)

    def test_a_compositor_without_a_seat_is_left_for_x11_or_no_display(self):
        """Alone, it is no display (status 2 and the message, not a crash); asked for by
        SDL_VIDEODRIVER=wayland beside an X server, the game plays on X11."""
        compositor = SeatlessCompositor(self)
        for program in ("Tablo2", "Tablo"):
            for asked in ({}, {"SDL_VIDEODRIVER": "wayland"}):
                with self.subTest(program=program, asked=asked):
                    result = subprocess.run(
                        [os.path.join(xs.RUN_DIR, program), "--playfield", "1", "--demo"],
                        cwd=xs.RUN_DIR, env=compositor.env(**asked), capture_output=True,
                        text=True, timeout=60)
                    self.assertEqual((result.returncode, result.stderr),
                                     (2, NO_DISPLAY.format(program)))
        session = xs.XSession(WIDTH, HEIGHT)
        self.addCleanup(session.close)
        proc = session.start("Tablo", "--playfield", "1", "--demo", SDL_VIDEODRIVER="wayland",
                             WAYLAND_DISPLAY=SOCKET, XDG_RUNTIME_DIR=compositor.runtime)
        session.focus(session.wait_window(proc))
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, timeout=60), 0, xs.stderr_text(proc))

    def test_x11_stays_the_default_beside_wayland(self):
        compositor = Compositor(self)
        proc = compositor.start("Tablo")
        self.assertTrue(compositor.session.wait_window(proc), "the game's window is an X window")
        proc.terminate()
        xs.wait_exit(proc)


if __name__ == "__main__":
    unittest.main(verbosity=2)
