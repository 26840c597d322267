"""The browser build played in real headless Chromium from a plain static server: the typed
answers bring the demo/game question and the playfield as on the desktop, demo play moves,
Escape ends on black and the page offers to start again and the run's recording, which the
desktop replays with the page's summary line; Tablo2's five sounds are decoded and play
starts them; an arrow key lifts the left bat; P and the page losing the focus hold the game
until P, and the run replays natively with the page's line; recordings of the desktop programs replay in the
page and under node with the desktop's line; the picture is placed on bigger canvases and at
other device pixel ratios with the desktop's 4:3 placement and black borders.

Skipped (status 77) when the web build, Chromium, node or the npm driver is missing, unless
TABLO_WEB_REQUIRED is set (as ./test does)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import web_common as web  # noqa: E402  (the paths, the servers, the drivers, what is missing)
from web_common import native, summary, xs  # noqa: E402

# The desktop tests' picture checks are the design's: the same expectations here.
sys.path.insert(0, os.path.join(web.SOURCE_DIR, "tests", "window"))
from test_play import BAT, bat_at, centre_line_pixels  # noqa: E402
from test_start import demo_prompt_pixels, start_prompt_pixels  # noqa: E402

SIZE = (640, 480)
# program, cell height of the text, row of the demo/game question, vertical bat margin
PROGRAMS = [("Tablo2", 14, 25, 10), ("Tablo", 16, 20, 5)]
ENDED_TEXT = "Das Spiel ist zu Ende."
TIMEOUT = 60
# Longer than the pause before a serve (1 s), in which no frame comes either.
HELD_SECONDS = 1.5


# A standard gamepad with a vibration actuator that notes each effect played, given to the
# page in place of the browser's; at every animation frame its D-pad steers the left bat
# towards the ball's height on the canvas. The ball is the yellow disk: the rows where a run of
# 12 to 18 yellow pixels lies (text runs are shorter). A ball that turns back in the right half
# (not by a jump: a serve) was struck by the computer's bat, which goes to meet it there.
FOLLOWING_GAMEPAD = """(() => {
  const buttons = Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}));
  const test = window.padTest = {rumbles: [], rightStrokes: 0, ballX: -1, lastX: -1, vx: 0};
  const pad = {id: 'test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
               axes: [0, 0, 0, 0], buttons,
               vibrationActuator: {type: 'dual-rumble', playEffect(type, params) {
                 test.rumbles.push({type, ...params, ballX: test.ballX});
                 return Promise.resolve('complete');
               }}};
  Object.defineProperty(navigator, 'getGamepads', {value: () => [pad], configurable: true});
  window.dispatchEvent(new Event('gamepadconnected'));
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const press = (button, down) => { buttons[button] = {pressed: down, touched: down,
                                                       value: down ? 1 : 0}; };
  function follow() {
    const {data, width, height} = context.getImageData(0, 0, canvas.width, canvas.height);
    const yellow = (i) => data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 0;
    const red = (i) => data[i] === 255 && data[i + 1] === 0 && data[i + 2] === 0;
    let rows = 0, rowSum = 0, xSum = 0, batTop = -1;
    for (let y = 0; y < height; ++y) {
      let run = 0;
      for (let x = 0; x <= width; ++x) {
        if (x < width && yellow((y * width + x) * 4)) { ++run; continue; }
        if (run >= 12 && run <= 18) { ++rows; rowSum += y; xSum += x - run / 2; }
        run = 0;
      }
      if (batTop < 0 && red((y * width + 15) * 4)) batTop = y;
    }
    if (rows > 0) {
      const ballX = xSum / rows, ballY = rowSum / rows;
      if (test.lastX >= 0) {
        const vx = ballX - test.lastX;
        if (test.vx > 0 && vx < 0 && vx > -20 && ballX > width / 2) ++test.rightStrokes;
        if (vx !== 0) test.vx = vx;
      }
      test.lastX = test.ballX = ballX;
      const batMiddle = batTop + 40;
      press(12, batTop >= 0 && ballY < batMiddle - 4);
      press(13, batTop >= 0 && ballY > batMiddle + 4);
    }
    pad.timestamp = performance.now();
    requestAnimationFrame(follow);
  }
  requestAnimationFrame(follow);
  return true;
})()"""


def query(program, **more):
    parts = ([] if program == "Tablo2" else ["program=Tablo"]) + \
        [f"{k}={v}" for k, v in more.items()]
    return "?" + "&".join(parts) if parts else ""


def red_box(shot, middle, side="left"):
    """left, top, right, bottom of the pure red pixels left of x = `middle` (or right of it,
    for side "right"), or None."""
    row_bytes = shot.width * 3
    start, end = (0, middle) if side == "left" else (middle, shot.width)
    red = b"\xff\x00\x00"

    def line(y):
        return shot.data[y * row_bytes + start * 3:y * row_bytes + end * 3]
    rows = [y for y in range(shot.height) if red in line(y)]
    if not rows:
        return None
    xs_found = []
    for y in (rows[0], rows[-1]):
        xs_found += [start + x for x in range(end - start)
                     if line(y)[3 * x:3 * x + 3] == red]
    return min(xs_found), rows[0], max(xs_found), rows[-1]


def score_band(shot):
    """The pixels of the score's digits ("0    0" at the top middle) as the canvas shows them."""
    scale = shot.width / SIZE[0]
    left, right = int(290 * scale), int(350 * scale)
    row_bytes = shot.width * 3
    return b"".join(shot.data[y * row_bytes + left * 3:y * row_bytes + right * 3]
                    for y in range(int(14 * scale)))


class Page(web.Driver, web.PageCommands):
    """One page in headless Chromium, driven through page_driver.js."""

    def __init__(self, url, width=SIZE[0], height=SIZE[1], scale=1, touch=False):
        super().__init__("page_driver.js", url, str(width), str(height), str(scale),
                         *(["touch"] if touch else []), what=f"the page driver for {url}")

    def wait_picture(self, predicate, what, timeout=TIMEOUT):
        found = []

        def shown():
            shot = self.picture()
            if predicate(shot):
                found.append(shot)
                return True
            return False
        xs.wait_for(shown, timeout=timeout, what=what)
        return found[0]

    def wait_pixels(self, expected, what):
        expectation = xs.Expectation(expected)
        return self.wait_picture(lambda s: not expectation.mismatches(s, limit=1), what)

    def wait_value(self, expression, what, timeout=TIMEOUT):
        xs.wait_for(lambda: self.value(expression), timeout=timeout, what=what)


def record_on_desktop(program, path):
    """A short demo run of the desktop program under Xvfb, recorded, ended by Escape once the
    ball is under way; its summary line."""
    session = xs.XSession(*SIZE)
    try:
        proc = session.start(program, "--playfield", "1", "--demo", "--record", path)
        session.focus(session.wait_window(proc))
        home = session.wait_screen(lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                                   what="both bats at home")
        session.wait_screen(lambda s: s.data != home.data, what="the demo under way")
        session.key("Escape")
        status = xs.wait_exit(proc, TIMEOUT)
        if status != 0:
            raise AssertionError(f"{program} --record ended with {status}")
    finally:
        session.close()


class PageTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}
        # The site and the recordings beside it, served as plain files.
        cls.folder = tempfile.mkdtemp(prefix="tablo-page-")
        cls.served = os.path.join(cls.folder, "site")
        shutil.copytree(web.SITE, cls.served)
        web.SITE = cls.served
        cls.server = web.StaticServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open(self, address, **size):
        page = Page(self.server.url(address), **size)
        self.addCleanup(page.close)
        return page

    def start_play(self, program, mode):
        """The page of `program` at the playfield prompt, answered 1, then `mode`."""
        _, cell_height, row, _ = next(p for p in PROGRAMS if p[0] == program)
        page = self.open(query(program))
        cursor = xs.cursor_pixels(16, 10, 20 + len("Spielfeld 1 - 4 ? "))
        page.wait_pixels(cursor, "the playfield prompt")
        page.type("1", "Enter")
        page.wait_pixels(demo_prompt_pixels(self.fonts[cell_height], SIZE, cell_height, row),
                         "the demo/game question")
        page.type(mode, "Enter")
        return page

    def test_demo_plays_ends_black_and_its_recording_replays_natively(self):
        for program, cell_height, _, _ in PROGRAMS:
            with self.subTest(program=program):
                page = self.start_play(program, "0")
                score = xs.text_pixels(self.fonts[cell_height], cell_height, 1,
                                       320 // 8 - 2, "0    0")
                del score[(320, 0)]  # the centre line crosses the score's blanks
                home = page.wait_picture(
                    lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200), "both bats at home")
                self.assertEqual(xs.mismatches(home, {**score, **centre_line_pixels(480)}), [])
                self.assertEqual(home.count(xs.RED), 2 * BAT[0] * BAT[1])
                page.wait_picture(lambda s: s.data != home.data, "the demo under way")
                if program == "Tablo2":
                    self.check_sounds(page)

                page.type("Escape")
                page.wait_picture(lambda s: s.count(xs.BLACK) == 640 * 480,
                                  "the closing sequence's black picture")
                page.wait_value("!document.getElementById('ended').hidden", "the end shown")
                self.assertEqual(page.value("document.getElementById('ended-text').textContent"),
                                 ENDED_TEXT)
                self.assertEqual(page.value("document.getElementById('again').textContent"),
                                 "Noch einmal")
                in_page = summary(page.value("document.getElementById('summary').textContent"))
                self.assertEqual(in_page[3], summary("\n".join(page.ask("console")["lines"]))[3])

                recording = os.path.join(self.folder, f"page-{program}.rec")
                page.recording(recording)
                replay = native(program, "--replay", recording, "--headless", timeout=120)
                self.assertEqual((replay.returncode, replay.stderr), (0, ""))
                self.assertEqual(summary(replay.stdout), in_page)

    def check_sounds(self, page):
        """The five effects are decoded, each with some length, and play starts them."""
        durations = page.value(
            "Object.values(Module.tabloAudio.buffers).map((b) => b.duration)")
        self.assertEqual(len(durations), 5, durations)
        self.assertTrue(all(d > 0.01 for d in durations), durations)
        page.wait_value("window.tabloTest.soundsStarted.length > 0", "a sound started")
        self.assertIn(page.value("window.tabloTest.soundsStarted[0]"), durations)
        # Running, or suspended by the page itself while no sound plays.
        self.assertTrue(page.value("Module.tabloAudio.context.state === 'running' || "
                                   "Module.tabloAudio.idled"))

    def test_up_arrow_lifts_the_left_bat_in_game_mode(self):
        for program, _, _, margin in PROGRAMS:
            with self.subTest(program=program):
                page = self.start_play(program, "1")
                page.wait_picture(lambda s: bat_at(s, 10, 200), "the left bat at home")
                page.ask("down", key="ArrowUp")
                page.wait_picture(lambda s: bat_at(s, 10, margin),
                                  f"the left bat at y = {margin}")
                page.ask("up", key="ArrowUp")

    def test_a_stroke_of_the_players_bat_rumbles_their_gamepad(self):
        """A gamepad with a vibration actuator steers the left bat (its D-pad follows the
        ball, as a player would): each stroke of that bat plays one short dual rumble on it,
        while the ball is at that bat; the computer's strokes play none."""
        page = self.start_play("Tablo2", "1")
        page.value(FOLLOWING_GAMEPAD)
        page.wait_value("window.padTest.rumbles.length > 0 && window.padTest.rightStrokes > 0",
                        "a rumble of the left bat's stroke and a stroke of the computer's",
                        timeout=120)
        rumbles = page.value("window.padTest.rumbles")
        for rumble in rumbles:
            self.assertEqual(rumble["type"], "dual-rumble")
            self.assertEqual(rumble["duration"], 80)
            self.assertAlmostEqual(rumble["strongMagnitude"], 0x4000 / 65535)
            self.assertAlmostEqual(rumble["weakMagnitude"], 0x8000 / 65535)
            self.assertLess(rumble["ballX"], 80, "rumbled away from the left bat")
        page.type("Escape")

    def wait_frames_held(self, page, what):
        """Polls until no animation frame comes for longer than the serve's pause, which
        holds the frames too; the frame count then."""
        held = []

        def still():
            before = page.value("window.tabloTest.frames")
            time.sleep(HELD_SECONDS)
            if page.value("window.tabloTest.frames") == before:
                held.append(before)
                return True
            return False
        xs.wait_for(still, timeout=TIMEOUT, what=what)
        return held[0]

    def test_p_and_a_lost_focus_hold_the_game_and_its_recording_replays_natively(self):
        page = self.start_play("Tablo", "1")
        page.wait_value("window.tabloTest.frames > 120", "play under way")
        holds = [
            ("P", lambda: page.type("p"), lambda: page.type("p")),
            ("the page losing the focus",
             lambda: page.value("window.dispatchEvent(new FocusEvent('blur')), 0"),
             lambda: (page.value("window.dispatchEvent(new FocusEvent('focus')), 0"),
                      page.type("p"))),
        ]
        for what, hold, resume in holds:
            with self.subTest(held_by=what):
                hold()
                frames = self.wait_frames_held(page, f"the game held by {what}")
                resume()
                page.wait_value(f"window.tabloTest.frames > {frames + 30}",
                                f"play going on after {what}")
        page.type("Escape")
        page.wait_value("!document.getElementById('ended').hidden", "the end shown")
        in_page = summary(page.value("document.getElementById('summary').textContent"))
        recording = os.path.join(self.folder, "page-held.rec")
        page.recording(recording)
        replay = native("Tablo", "--replay", recording, "--headless", timeout=120)
        self.assertEqual((replay.returncode, replay.stderr), (0, ""))
        self.assertEqual(summary(replay.stdout), in_page)

    def count_wake_ups(self, page):
        """From now on the page counts the timers and animation frames it asks for."""
        page.value("""(() => {
            const counts = window.tabloWakeUps = {timers: 0, frames: 0};
            const timer = window.setTimeout.bind(window);
            const frame = window.requestAnimationFrame.bind(window);
            window.setTimeout = (...args) => (++counts.timers, timer(...args));
            window.requestAnimationFrame = (...args) => (++counts.frames, frame(...args));
            // Asking for the gamepads starts the browser's polling of them.
            const pads = navigator.getGamepads.bind(navigator);
            window.tabloPadLooks = 0;
            navigator.getGamepads = () => (++window.tabloPadLooks, pads());
            // So does a listener for gamepads coming.
            const listen = window.addEventListener.bind(window);
            window.tabloPadListeners = 0;
            window.addEventListener = (type, ...rest) => (
                type === 'gamepadconnected' && ++window.tabloPadListeners, listen(type, ...rest));
            return 0;
        })()""")

    def test_prompt_and_hidden_page_sleep_until_an_event(self):
        page = self.open(query("Tablo"))
        cursor = xs.cursor_pixels(16, 10, 20 + len("Spielfeld 1 - 4 ? "))
        page.wait_pixels(cursor, "the playfield prompt")
        self.count_wake_ups(page)
        time.sleep(HELD_SECONDS)
        self.assertEqual(page.value("window.tabloWakeUps"), {"timers": 0, "frames": 0},
                         "the prompt woke without a key")
        page.type("1")
        page.wait_pixels(xs.text_pixels(self.fonts[16], 16, 10, 20, "Spielfeld 1 - 4 ? 1"),
                         "the typed answer at the prompt")
        page.type("Enter")
        page.wait_pixels(demo_prompt_pixels(self.fonts[16], SIZE, 16, 20),
                         "the demo/game question")
        self.assertEqual(page.value("window.tabloPadLooks"), 0,
                         "the questions asked for the gamepads")
        self.assertEqual(page.value("window.tabloPadListeners"), 0,
                         "the questions listened for gamepads")
        page.type("0", "Enter")
        page.wait_value("window.tabloTest.frames > 120", "demo play under way")
        # No player steers in the demo: the browser is not set polling its gamepads.
        self.assertEqual(page.value("window.tabloPadLooks"), 0, "the demo asked for the gamepads")
        self.assertEqual(page.value("window.tabloPadListeners"), 0,
                         "the demo listened for gamepads")

        page.ask("hide")
        page.wait_value("document.visibilityState === 'hidden'", "the page hidden")
        # A pause under way when the page was hidden may still end: then nothing follows it.
        time.sleep(HELD_SECONDS)
        self.count_wake_ups(page)
        frames = page.value("window.tabloTest.frames")
        time.sleep(HELD_SECONDS)
        self.assertEqual(page.value("window.tabloWakeUps"), {"timers": 0, "frames": 0},
                         "the hidden page woke")
        self.assertEqual(page.value("window.tabloTest.frames"), frames)
        page.ask("show")
        page.wait_value(f"window.tabloTest.frames > {frames + 30}", "play going on when shown")

    def touch_play(self, page, width, steps, side="left"):
        """Answers both questions on the keypad, then moves a finger on the picture through
        `steps` (picture x, y) and waits each time for the middle of the bat on `side` to come
        near it; the picture's place and size on the page (CSS pixels)."""
        for key in ("1", "Enter", "1", "Enter"):
            page.ask("tap", selector=f"#keypad button[data-key='{key}']")
        box = page.value("(() => { const r = document.getElementById('screen')"
                         ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                         " })()")
        scale = box[2] / SIZE[0]
        page.wait_picture(lambda s: red_box(s, s.width // 2) is not None, "the bats in play")
        for i, (x, y) in enumerate(steps):
            page.ask("touch", phase="start" if i == 0 else "move",
                     x=box[0] + x * scale, y=box[1] + y * scale)

            def near(shot, x=x, y=y):
                red = red_box(shot, shot.width // 2, side)
                if red is None:
                    return False
                to_picture = SIZE[0] / shot.width
                middle_x = (red[0] + red[2]) / 2 * to_picture
                middle_y = (red[1] + red[3]) / 2 * to_picture
                return abs(middle_x - x) <= 4 and abs(middle_y - y) <= 4
            page.wait_picture(near, f"the left bat's middle at the finger ({x}, {y})")
        page.ask("touch", phase="end", x=0, y=0)
        return box

    def test_a_phone_answers_and_plays_a_point_by_touch_alone(self):
        # page size: the picture takes the whole width in portrait, the whole height in
        # landscape, 4:3
        for width, height in ((390, 844), (844, 390)):
            with self.subTest(size=(width, height)):
                page = self.open(query("Tablo2"), width=width, height=height, scale=3,
                                 touch=True)
                box = self.touch_play(page, width, [(60, 100), (40, 380), (30, 240)])
                if width < height:
                    self.assertEqual((box[0], box[1], box[2]), (0, 0, width))
                else:
                    self.assertEqual((box[1], box[3]), (0, height))
                self.assertAlmostEqual(box[2] / box[3], 4 / 3, delta=0.01)
                score = page.picture()
                band = score_band(score)
                page.wait_picture(lambda s: score_band(s) != band, "a point scored", 120)
                # Escape while the bats walk home only cuts the walk short: tapped until
                # the run ends.
                def ended():
                    if page.value("!document.getElementById('ended').hidden"):
                        return True
                    page.ask("tap", selector="#touch-buttons button[data-key='Escape']")
                    time.sleep(HELD_SECONDS)
                    return page.value("!document.getElementById('ended').hidden")
                xs.wait_for(ended, timeout=TIMEOUT, what="the end after Ende")
                in_page = summary(page.value("document.getElementById('summary').textContent"))
                self.assertNotEqual(in_page[1], "0:0")
                fits = page.value("document.getElementById('summary').scrollWidth <= "
                                  "document.documentElement.clientWidth")
                self.assertTrue(fits, "the summary is wider than the page")
                recording = os.path.join(self.folder, f"touch-{width}.rec")
                page.recording(recording)
                replay = native("Tablo2", "--replay", recording, "--headless", timeout=120)
                self.assertEqual((replay.returncode, replay.stderr), (0, ""))
                self.assertEqual(summary(replay.stdout), in_page)

    def test_with_two_players_each_half_of_the_picture_steers_its_own_bat(self):
        page = self.open(query("Tablo", players="2"), width=844, height=390, scale=2,
                         touch=True)
        before = None

        def left_bat():
            return red_box(page.picture(), page.picture().width // 2)
        page.wait_value("document.getElementById('players').textContent === 'Ein Spieler'",
                        "the page of two players")
        box = self.touch_play(page, 844, [(580, 100), (600, 380)], side="right")
        before = left_bat()
        self.assertIsNotNone(before)
        # A finger on the left half moves the left bat.
        scale = box[2] / SIZE[0]
        page.ask("touch", phase="start", x=box[0] + 40 * scale, y=box[1] + 60 * scale)
        page.wait_picture(lambda s: red_box(s, s.width // 2)[1] < before[1] - 20,
                          "the left bat following the finger up")
        page.ask("touch", phase="end", x=0, y=0)

    def test_the_site_installs_keeps_itself_and_plays_offline(self):
        folder = os.path.join(self.folder, "installed")
        shutil.copytree(self.served, folder)
        server = web.StaticServer(folder)
        self.addCleanup(server.close)
        page = Page(server.url(query("Tablo")))
        self.addCleanup(page.close)
        manifest = page.value("""(async () => {
            const link = document.querySelector('link[rel=manifest]');
            const manifest = await (await fetch(link.href)).json();
            const sizes = [];
            for (const icon of manifest.icons) {
                const image = new Image();
                image.src = new URL(icon.src, link.href);
                await image.decode();
                sizes.push(icon.sizes + ' ' + image.naturalWidth + 'x' + image.naturalHeight);
            }
            return {name: manifest.name, display: manifest.display, sizes};
        })()""")
        self.assertEqual(manifest["name"], "Tablo2")
        self.assertIn("192x192 192x192", manifest["sizes"])
        self.assertIn("512x512 512x512", manifest["sizes"])
        kept = """(async () => {
            const registration = await navigator.serviceWorker.getRegistration();
            return !!(registration && registration.active && navigator.serviceWorker.controller)
                && (await caches.keys()).join(' ');
        })()"""
        page.wait_value(kept, "the service worker in control")
        first_version = page.value(kept)

        # A changed site brings a new version: the visit after it has been found runs it.
        with open(os.path.join(folder, "page.css"), "a") as css:
            css.write("/* changed */\n")
        worker = os.path.join(folder, "sw.js")
        with open(worker) as text:
            changed = re.sub(r"const VERSION = '[0-9a-f]+'", "const VERSION = 'changed'",
                             text.read())
        with open(worker, "w") as text:
            text.write(changed)
        page.ask("reload")
        page.wait_value(f"{kept.strip()}.then((names) => names === 'tablo-changed')",
                        "the new version in force and the old one dropped")
        self.assertNotEqual(first_version, "tablo-changed")

        server.close()
        page.ask("offline")
        page.ask("reload")
        cursor = xs.cursor_pixels(16, 10, 20 + len("Spielfeld 1 - 4 ? "))
        page.wait_pixels(cursor, "the playfield prompt without the network")
        self.assertIn("/* changed */",
                      page.value("fetch('page.css').then((response) => response.text())"))
        page.type("1", "Enter")
        page.wait_pixels(demo_prompt_pixels(self.fonts[16], SIZE, 16, 20),
                         "the demo/game question without the network")

    def test_desktop_recordings_replay_in_the_page_and_under_node(self):
        node_dir = os.path.join(os.path.dirname(web.SITE_BUILT), "node")
        for program, _, _, _ in PROGRAMS:
            with self.subTest(program=program):
                name = f"desktop-{program}.rec"
                recording = os.path.join(self.served, name)
                record_on_desktop(program, recording)
                desktop = native(program, "--replay", recording, "--headless", timeout=120)
                self.assertEqual((desktop.returncode, desktop.stderr), (0, ""))
                expected = summary(desktop.stdout)
                self.assertGreater(int(expected[0]), 60)

                under_node = subprocess.run(
                    [web.NODE, os.path.join(node_dir, f"{program}.js"),
                     "--replay", recording, "--headless"],
                    capture_output=True, text=True, timeout=120)
                self.assertEqual(under_node.returncode, 0, under_node.stderr)
                self.assertEqual(summary(under_node.stdout), expected)

                page = self.open(query(program, replay=name))
                page.wait_value("!document.getElementById('ended').hidden", "the replay's end",
                                timeout=120)
                shown = page.value("document.getElementById('summary').textContent")
                self.assertEqual(summary(shown), expected)

                # The other program refuses it, and the page says why, naming the file.
                other = "Tablo" if program == "Tablo2" else "Tablo2"
                page = self.open(query(other, replay=name))
                page.wait_value("!document.getElementById('ended').hidden", "the refusal",
                                timeout=120)
                said = page.value("document.getElementById('ended-text').textContent")
                self.assertIn(f"{name}: is a recording of {program}, not of {other}", said)

    def test_picture_is_placed_4_to_3_on_bigger_canvases_and_pixel_ratios(self):
        # page size, device pixel ratio; the canvas has the page's size times the ratio
        cases = [((1600, 1000), 1), ((640, 480), 2), ((1280, 1024), 1.25)]
        expected = start_prompt_pixels(self.fonts[16], with_logo=False)
        for (width, height), ratio in cases:
            with self.subTest(size=(width, height), ratio=ratio):
                page = self.open(query("Tablo"), width=width, height=height, scale=ratio)
                canvas = (round(width * ratio), round(height * ratio))
                left, top, w, h = xs.picture_rect(*canvas, *SIZE)
                expectation = xs.Expectation(expected)

                def placed(shot):
                    return ((shot.width, shot.height) == canvas and
                            not expectation.mismatches(xs.game_picture(shot, *SIZE), limit=1))
                shot = page.wait_picture(placed, "the scaled first prompt")
                border = (shot.count(xs.BLACK, 0, 0, left, shot.height) +
                          shot.count(xs.BLACK, left + w, 0, shot.width - left - w, shot.height) +
                          shot.count(xs.BLACK, left, 0, w, top) +
                          shot.count(xs.BLACK, left, top + h, w, shot.height - top - h))
                self.assertEqual(border, shot.width * shot.height - w * h)
                self.assertGreater(shot.count(xs.GREEN, left, top, w, h), w * h * 0.9)


if __name__ == "__main__":
    web.SITE_BUILT = web.SITE
    web.main(web.missing(), verbosity=2)
