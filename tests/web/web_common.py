"""What the page tests share: the paths of the web build, Chromium and node, what a machine
lacks for them (and the skip that follows), servers on free loopback ports, the drivers of
headless Chromium (page_driver.js, online_driver.js: one JSON command a line in, one answer a
line out) and the commands a page answers, a run's summary line, and the desktop programs run
without a display."""

import base64
import json
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("TABLO_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
os.environ.setdefault("TABLO_SOURCE_DIR", SOURCE_DIR)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "window"))

import xsession as xs  # noqa: E402  (the font tables, the pictures, the waits)

# The site the tests serve; a test may serve a copy of its own (set SITE before it starts a
# server).
SITE = os.environ.get("TABLO_WEB_SITE", os.path.join(SOURCE_DIR, "build-web", "site"))
CHROMIUM = os.environ.get("TABLO_CHROMIUM", "/usr/lib/chromium/chromium")
NODE = os.environ.get("TABLO_NODE", "node")
SKIPPED = 77
# How long a server or a driver may take to start.
START_TIMEOUT = 60
SUMMARY = re.compile(r"^frames (\d+) score (\d+:\d+) every-60th ([0-9a-f]{16}) "
                     r"final ([0-9a-f]{16}) (?:in \d+\.\d s|replayed at \d+ frames/s)$", re.M)


def missing():
    """What this machine lacks for the page tests, or None."""
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        return f"no web build at {SITE} (tools/build-web makes it)"
    if not os.access(CHROMIUM, os.X_OK):
        return f"no Chromium at {CHROMIUM}"
    if not os.path.isdir(os.path.join(HERE, "node_modules", "puppeteer-core")):
        return "no puppeteer-core in tests/web (npm ci there)"
    return None


def main(reason, **unittest_options):
    """Runs the file's tests, unless the machine lacks what they need (`reason`): then they
    count as skipped (status SKIPPED), or fail where TABLO_WEB_REQUIRED says they must run."""
    if reason:
        if os.environ.get("TABLO_WEB_REQUIRED"):
            print(f"failed: {reason}")
            sys.exit(1)
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    unittest.main(**unittest_options)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def summary(text):
    """frames, score and both digests of the first summary line in `text`."""
    match = SUMMARY.search(text)
    if not match:
        raise AssertionError(f"no summary line in {text!r}")
    return match.group(1, 2, 3, 4)


def native(program, *args, timeout, **kwargs):
    """The desktop program of this build's run folder with no display and no sound."""
    env = dict(os.environ, SDL_VIDEODRIVER="nonexistent", ALSOFT_DRIVERS="nonexistent")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([os.path.join(xs.RUN_DIR, program), *args], cwd=xs.RUN_DIR, env=env,
                          capture_output=True, text=True, timeout=timeout, **kwargs)


class LoopbackServer:
    """A server of the tests on a free loopback port, waited for until it takes connections."""

    def start(self, what, command, **popen):
        """Starts `command` (a function of the port) and waits for it."""
        self.port = free_port()
        self.proc = subprocess.Popen(command(self.port), **popen)
        xs.wait_for(self.answers, timeout=START_TIMEOUT, what=what)

    def answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def url(self, query=""):
        return f"http://127.0.0.1:{self.port}/index.html{query}"


class StaticServer(LoopbackServer):
    """python3 -m http.server in the site folder: plain files, no headers of our own."""

    def __init__(self, folder=None):
        self.start("the static server",
                   lambda port: [sys.executable, "-m", "http.server", str(port),
                                 "--bind", "127.0.0.1"],
                   cwd=folder or SITE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=START_TIMEOUT)


class Driver:
    """A driver of headless Chromium under node (`script` in this folder, with `args`)."""

    def __init__(self, script, *args, what):
        self.proc = subprocess.Popen(
            [NODE, os.path.join(HERE, script), *args], cwd=HERE, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.proc.stdout.readline():
            raise RuntimeError(f"{what} did not start")

    def ask(self, op, **arguments):
        self.proc.stdin.write(json.dumps({"op": op, **arguments}) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if "error" in reply:
            raise RuntimeError(reply["error"])
        return reply

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class PageCommands:
    """What every driver's page answers, through the page's `ask`."""

    def value(self, expression):
        return self.ask("eval", expression=expression)["value"]

    def type(self, *keys):
        for key in keys:
            self.ask("press", key=key)

    def picture(self):
        shot = self.ask("canvas")
        return xs.Picture(shot["width"], shot["height"], base64.b64decode(shot["rgb"]))

    def console(self):
        return self.ask("console")["lines"]

    def recording(self, path):
        """Saves the recording the page offers at its end to `path`."""
        data = self.value("""(async () => {
            const link = document.getElementById('recording');
            if (link.hidden) return '';
            const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
            let text = '';
            for (const b of bytes) text += String.fromCharCode(b);
            return btoa(text);
        })()""")
        if not data:
            raise AssertionError("no recording offered at the end")
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
