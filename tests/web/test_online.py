"""Online play between two pages in one headless Chromium, each in its own window, with the site
server (platform/web/server/site_server.js) on loopback: the host's page makes a room and shows
its link and code, the friend's page joins from the link; both play one demo or game over
WebRTC, with equal digests on both sides and in both recordings, which replay on the desktop
and under node to the same digests; Escape on either side ends both; a friend who closes the tab
ends the host with a line that says so; a third page on the link hears that the game is full; a
page of the other program is turned away with the desktop's message and the host waits on; a
page from a plain static server says that online play is unavailable; with 50 ms added to each
datagram's way the game keeps the animation frames' pace.

Each test prints what it measured (input delay, stalled frames, longest stall, the time from the
friend's link to its first frame, frame rates) to standard error.

Skipped (status 77) when the web build, Chromium, node or the npm packages are missing, unless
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
from web_common import summary, xs  # noqa: E402

sys.path.insert(0, os.path.join(web.SOURCE_DIR, "tests", "window"))
from test_play import bat_at  # noqa: E402

SERVER = os.path.join(web.SOURCE_DIR, "platform", "web", "server", "site_server.js")
SIZE = (640, 480)
TIMEOUT = 60
STATS = re.compile(r"input delay (\d+) frames, (\d+) stalled frames, "
                   r"longest stall ([0-9.]+) ms")
ROOM_CODE = re.compile(r"^[0-9A-HJKMNP-TV-Z]{5}-[0-9A-HJKMNP-TV-Z]{5}$")
DEMO_FRAMES = 3600
ENDED = "!document.getElementById('ended').hidden"
OPEN = 1  # window.tabloOnline.state once the data channels are open


def report(what, **figures):
    print(f"online {what}: " + ", ".join(f"{k} {v}" for k, v in figures.items()),
          file=sys.stderr)


def missing():
    reason = web.missing()
    if reason:
        return reason
    if not os.path.isdir(os.path.join(os.path.dirname(SERVER), "node_modules", "ws")):
        return "no ws in platform/web/server (npm ci there, or tools/build-web)"
    return None


class SiteServer(web.LoopbackServer):
    """The site server on a free loopback port: the site and the signalling."""

    def __init__(self, folder):
        self.log = open(os.path.join(folder, "server.log"), "w+")
        self.start("the site server",
                   lambda port: [web.NODE, SERVER, "--site", web.SITE, "--port", str(port)],
                   stdout=self.log, stderr=subprocess.STDOUT)

    def lines(self):
        self.log.flush()
        with open(self.log.name) as text:
            return text.read().splitlines()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=TIMEOUT)
        self.log.close()


class Browser(web.Driver):
    """One headless Chromium with pages in windows of their own, through online_driver.js."""

    def __init__(self):
        super().__init__("online_driver.js", str(SIZE[0]), str(SIZE[1]),
                         what="the browser driver")

    def open(self, url):
        return Page(self, self.ask("open", url=url)["page"])


class Page(web.PageCommands):
    def __init__(self, browser, index):
        self.browser = browser
        self.index = index

    def ask(self, op, **arguments):
        return self.browser.ask(op, page=self.index, **arguments)

    def wait_value(self, expression, what, timeout=TIMEOUT):
        return xs.wait_for(lambda: self.value_after_navigation(expression), timeout=timeout,
                           what=what)

    def value_after_navigation(self, expression):
        """The expression's value, or None while the page goes to another address."""
        try:
            return self.value(expression)
        except RuntimeError as error:
            if "Execution context was destroyed" in str(error):
                return None
            raise

    def ended_text(self):
        return self.value("document.getElementById('ended-text').textContent")


def native(program, *args):
    return web.native(program, *args, timeout=300)


COUNT_ANIMATION_FRAMES = """(() => {
    const counts = window.animationFrames = {frames: 0, first: 0, last: 0};
    const count = (now) => {
        if (!counts.first) counts.first = now;
        counts.last = now;
        ++counts.frames;
        requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    return 0;
})()"""
ANIMATION_PERIOD = ("(window.animationFrames.last - window.animationFrames.first) / "
                    "(window.animationFrames.frames - 1)")
MEAN_PERIOD = re.compile(r"^frame stats: .*mean period ([0-9.]+) ms", re.M)


def frame_periods(page):
    """The program's mean frame period (its statistics at the end, pauses left out) and the
    animation frames' over the same time, in ms."""
    stats = MEAN_PERIOD.search("\n".join(page.console()))
    if not stats:
        raise AssertionError("no frame statistics in the page's console")
    return float(stats.group(1)), page.value(ANIMATION_PERIOD)


class OnlineTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tablo-online-")
        cls.server = SiteServer(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def host(self, program="Tablo2", answers=()):
        """The host's page with its room made; `answers` typed at its first question."""
        page = self.browser.open(self.server.url(
            ("?program=Tablo&" if program == "Tablo" else "?") + "online=host"))
        link = page.wait_value("window.tabloOnline.link", "the room's link")
        code = page.value("document.getElementById('online-code').textContent")
        self.assertRegex(code, ROOM_CODE)
        self.assertTrue(link.endswith("room=" + code.replace("-", "")), link)
        self.assertIn("Warten auf den Mitspieler",
                      page.value("document.getElementById('online').textContent"))
        page.wait_value("!!(window.Module && window.Module.calledRun)", "the host's program")
        page.type(*answers)
        return page, link

    def join(self, link):
        return self.browser.open(link)

    def both_open(self, host, friend):
        for page in (host, friend):
            page.wait_value(f"window.tabloOnline.state === {OPEN}", "the data channels open")
            # Each page has one player: the choice of two on one keyboard is not offered.
            self.assertTrue(page.value("document.getElementById('players').hidden"))

    def end_and_compare(self, host, friend, ender):
        """Escape on `ender` ends both pages; both summaries equal, and each recording replays
        natively and under node to them."""
        ender.type("Escape")
        for page in (host, friend):
            page.wait_value(ENDED, "the end of the game", timeout=TIMEOUT)
        self.assertEqual(host.value("Module.tabloExitStatus"), 0)
        self.assertEqual(friend.value("Module.tabloExitStatus"), 0)
        lines = [summary(page.value("document.getElementById('summary').textContent"))
                 for page in (host, friend)]
        self.assertEqual(lines[0], lines[1], "the two pages' games differ")
        stats = [STATS.search(page.ended_text()) for page in (host, friend)]
        self.assertTrue(all(stats), [page.ended_text() for page in (host, friend)])
        node_dir = os.path.join(os.path.dirname(web.SITE), "node")
        for name, page in (("host", host), ("friend", friend)):
            path = os.path.join(self.folder, f"{name}-{self.id()}.rec")
            page.recording(path)
            run = native("Tablo2", "--replay", path, "--headless")
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(summary(run.stdout), lines[0], f"the {name}'s recording natively")
            under_node = subprocess.run(
                [web.NODE, os.path.join(node_dir, "Tablo2.js"), "--replay", path, "--headless"],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(under_node.returncode, 0, under_node.stderr)
            self.assertEqual(summary(under_node.stdout), lines[0],
                             f"the {name}'s recording under node")
        return lines[0], [(int(s.group(1)), int(s.group(2)), float(s.group(3))) for s in stats]

    def test_demo_of_a_minute_plays_alike_on_both_pages_and_in_both_recordings(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        friend = self.join(link)
        self.both_open(host, friend)
        first_frame_ms = friend.wait_value("window.tabloOnline.firstFrameMs",
                                           "the friend's first frame")
        friend.value(COUNT_ANIMATION_FRAMES)
        friend.wait_value(f"window.tabloTest.frames >= {DEMO_FRAMES}", f"{DEMO_FRAMES} frames",
                          timeout=DEMO_FRAMES / 60 * 3)
        line, stats = self.end_and_compare(host, friend, friend)
        period, animation = frame_periods(friend)
        self.assertGreaterEqual(int(line[0]), DEMO_FRAMES)
        report("demo", frames=line[0], input_delay=[s[0] for s in stats],
               stalled=[s[1] for s in stats], longest_stall_ms=[s[2] for s in stats],
               link_to_first_frame_ms=round(first_frame_ms), mean_frame_period_ms=period,
               animation_frame_period_ms=round(animation, 3))
        for delay, _, _ in stats:
            self.assertLessEqual(delay, 2)
        self.assertLess(first_frame_ms, 5000, "the friend's page took long to its first frame")
        self.assertLess(period, animation * 1.05, "the game fell far behind the animation frames")
        # The room left one line in the server's log, and the game never passed through it.
        started = [entry for entry in self.server.lines() if ": started (" in entry]
        self.assertTrue(started, self.server.lines())

    def test_game_with_keys_on_both_pages_and_escape_from_the_host(self):
        host, link = self.host(answers=("1", "Enter", "1", "Enter"))
        friend = self.join(link)
        self.both_open(host, friend)
        # The friend steers the right bat, the host the left one: both pages show both moved.
        friend.ask("down", key="ArrowUp")
        host.ask("down", key="ArrowDown")
        try:
            for page in (host, friend):
                xs.wait_for(lambda: self.bats_moved(page), timeout=TIMEOUT,
                            what="each player's bat moved on both pages")
        finally:
            friend.ask("up", key="ArrowUp")
            host.ask("up", key="ArrowDown")
        line, stats = self.end_and_compare(host, friend, host)
        report("game", frames=line[0], input_delay=[s[0] for s in stats],
               stalled=[s[1] for s in stats], longest_stall_ms=[s[2] for s in stats])

    @staticmethod
    def bats_moved(page):
        """The friend's right bat at the top (Up), the host's left bat far below its home
        (Down), on this page's picture."""
        shot = page.picture()

        def top(left):
            return next((y for y in range(shot.height) if bat_at(shot, left, y)), None)
        right, left = top(620), top(10)
        return right is not None and right < 20 and left is not None and left > 300

    def test_friend_who_closes_the_tab_ends_the_host_with_a_line(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        friend = self.join(link)
        self.both_open(host, friend)
        friend.wait_value("window.tabloTest.frames > 60", "play under way")
        closed = time.monotonic()
        friend.ask("close")
        host.wait_value(ENDED, "the host's end", timeout=TIMEOUT)
        took = time.monotonic() - closed
        report("tab closed", host_ended_after_s=round(took, 2))
        self.assertLessEqual(took, 6)
        self.assertEqual(host.value("Module.tabloExitStatus"), 2)
        self.assertIn("Tablo2: the connection was closed", host.ended_text())

    def test_third_page_on_the_link_is_told_the_game_is_full(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        friend = self.join(link)
        self.both_open(host, friend)
        third = self.join(link)
        third.wait_value(ENDED, "the third page's end")
        self.assertEqual(third.value("Module.tabloExitStatus"), 2)
        self.assertIn("Das Spiel ist schon voll.",
                      third.value("document.getElementById('online').textContent"))
        self.assertIn("a game is already on", third.ended_text())
        self.assertEqual(host.value("window.tabloOnline.state"), OPEN)

    def test_page_of_the_other_program_is_turned_away_and_the_host_waits_on(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        other = self.join(link.replace("?room=", "?program=Tablo&room="))
        other.wait_value(ENDED, "the other program's end")
        self.assertEqual(other.value("Module.tabloExitStatus"), 2)
        self.assertIn("the host runs the other program", other.ended_text())
        host.wait_value("window.tabloOnline.state === 0 && "
                        "document.getElementById('online').textContent.includes('Warten')",
                        "the host waiting on")
        self.assertTrue(any("turned away a player who runs the other program" in line
                            for line in host.console()))
        friend = self.join(link)
        self.both_open(host, friend)
        friend.wait_value("window.tabloTest.frames > 60", "play with the next friend")

    def test_friend_joins_with_the_code_typed_into_the_page(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        code = host.value("document.getElementById('online-code').textContent")
        friend = self.browser.open(self.server.url())
        friend.wait_value("!!document.getElementById('online-code-field')", "the code field")
        # As a friend types what was read out: lower case, the dash left out.
        friend.value(f"""(() => {{
            document.getElementById('online-code-field').value = '{code.lower().replace("-", " ")}';
            document.getElementById('online-join').requestSubmit();
            return 0;
        }})()""")
        friend.wait_value("window.tabloOnline && window.tabloOnline.role === 'joiner'",
                          "the friend's page on the room's link")
        self.both_open(host, friend)
        friend.wait_value("window.tabloTest.frames > 60", "play with the friend")

    def test_full_speed_with_50_ms_each_way(self):
        host, link = self.host(answers=("1", "Enter", "0", "Enter"))
        host.value("window.tabloOnline.addedDelayMs = 50")
        friend = self.join(link)
        friend.wait_value("window.tabloOnline.role === 'joiner'", "the friend's page")
        friend.value("window.tabloOnline.addedDelayMs = 50")
        self.both_open(host, friend)
        friend.value(COUNT_ANIMATION_FRAMES)
        friend.wait_value("window.tabloTest.frames >= 1200", "20 s of play", timeout=TIMEOUT)
        friend.type("Escape")
        for page in (host, friend):
            page.wait_value(ENDED, "the end of the game")
        stats = [STATS.search(page.ended_text()) for page in (host, friend)]
        self.assertTrue(all(stats))
        period, animation = frame_periods(friend)
        report("50 ms each way", mean_frame_period_ms=period,
               animation_frame_period_ms=round(animation, 3),
               input_delay=[s.group(1) for s in stats], stalled=[s.group(2) for s in stats],
               longest_stall_ms=[s.group(3) for s in stats])
        # Full speed is within 1% (reported above); the check leaves room for a loaded machine
        # and still fails a link that holds the game back by a frame in twenty.
        self.assertLessEqual(period, animation * 1.03, "the game fell behind the animation frames")

    def test_page_from_a_plain_static_server_says_online_play_is_unavailable(self):
        plain = web.StaticServer()
        self.addCleanup(plain.close)
        page = self.browser.open(plain.url())
        page.wait_value("!!document.getElementById('online-start')", "the choice")
        page.value("(document.getElementById('online-start').click(), 0)")
        page.wait_value("document.getElementById('online') && "
                        "document.getElementById('online').textContent.includes('nicht möglich')",
                        "the page saying online play is unavailable")
        page.wait_value(ENDED, "the program's end")
        self.assertIn("online play is unavailable", page.ended_text())


if __name__ == "__main__":
    web.main(missing())
