"""The browser build in real headless Chromium: the site served by a plain static server (no
special headers), each program's first prompt on a 640 x 480 page, pixel for pixel the
desktop's (the same expected pixels as the window tests: green, the prompt in the 8x16 font at
row 10, column 20, the input cursor; Tablo2's logo rectangle left out).

Skipped (status 77) when the web build, Chromium, node or the npm driver is missing, unless
TABLO_WEB_REQUIRED is set (as ./test does)."""

import os
import subprocess
import sys
import tempfile
import unittest

import web_common as web
from web_common import xs

PAGE_SIZE = (640, 480)
PROMPT = "Spielfeld 1 - 4 ? "
LOGO_RECT = (120, 20, 400, 96)
TIMEOUT = 30
# What a first visit may download: the site's files (all that the service worker keeps), each
# compressed by gzip -9 as a server sends it, added up, in bytes.
SITE_BUDGET = 300_000


def start_prompt(font, with_logo):
    """{(x, y): colour} of the whole start screen; the logo's rectangle left out."""
    expected = {(x, y): xs.GREEN for y in range(PAGE_SIZE[1]) for x in range(PAGE_SIZE[0])}
    expected.update(xs.text_pixels(font, 16, 10, 20, PROMPT))
    expected.update(xs.cursor_pixels(16, 10, 20 + len(PROMPT)))
    if with_logo:
        left, top, w, h = LOGO_RECT
        expected = {(x, y): c for (x, y), c in expected.items()
                    if not (left <= x < left + w and top <= y < top + h)}
    return expected


def picture_files(expected, folder):
    """The expected RGB pixels and the mask of the compared ones, as the driver reads them."""
    width, height = PAGE_SIZE
    rgb = bytearray(width * height * 3)
    mask = bytearray(width * height)
    for (x, y), colour in expected.items():
        i = y * width + x
        rgb[3 * i:3 * i + 3] = bytes(colour)
        mask[i] = 1
    paths = os.path.join(folder, "expected.rgb"), os.path.join(folder, "mask.bin")
    for path, data in zip(paths, (rgb, mask)):
        with open(path, "wb") as out:
            out.write(data)
    return paths


class SiteTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font = xs.load_font(16)
        cls.server = web.StaticServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def shoot(self, query, expected):
        """Loads the page and waits for `expected`; the canvas's last picture and the
        driver's report."""
        with tempfile.TemporaryDirectory(prefix="tablo-web-") as folder:
            expected_file, mask_file = picture_files(expected, folder)
            shot_file = os.path.join(folder, "shot.rgb")
            run = subprocess.run(
                [web.NODE, os.path.join(web.HERE, "shoot_canvas.js"), self.server.url(query),
                 str(PAGE_SIZE[0]), str(PAGE_SIZE[1]), expected_file, mask_file, shot_file,
                 str(TIMEOUT)],
                capture_output=True, text=True, timeout=TIMEOUT * 2, cwd=web.HERE)
            shot = None
            if os.path.exists(shot_file):
                with open(shot_file, "rb") as data:
                    shot = xs.Picture(*PAGE_SIZE, data.read())
            return run, shot

    def check_first_prompt(self, query, with_logo):
        expected = start_prompt(self.font, with_logo)
        run, shot = self.shoot(query, expected)
        self.assertIsNotNone(shot, run.stderr)
        wrong = xs.mismatches(shot, expected)
        self.assertEqual(wrong, [], run.stderr)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The same prompt one column further right is told apart: the comparison sees pixels.
        shifted = dict(expected)
        shifted.update(xs.text_pixels(self.font, 16, 10, 21, PROMPT))
        self.assertNotEqual(xs.mismatches(shot, shifted, limit=1), [])
        for line in run.stderr.splitlines():
            if line.startswith("picture after"):
                print(f"{query or 'Tablo2'}: first prompt {line}", file=sys.stderr)

    def test_first_prompt_of_both_programs_is_the_desktops(self):
        for query, with_logo in (("", True), ("?program=Tablo", False)):
            with self.subTest(query=query or "Tablo2"):
                self.check_first_prompt(query, with_logo)

    def test_page_icons_are_the_desktop_icons_drawing(self):
        """The site's PNG icons (written through node's zlib) hold the pixels libpng's files
        of the same drawing hold."""
        with tempfile.TemporaryDirectory(prefix="tablo-icons-") as folder:
            subprocess.run([os.environ["TABLO_MAKE_ICONS"], "web", folder], check=True,
                           timeout=TIMEOUT)
            for name in ("tablo-192.png", "tablo-512.png", "tablo.svg"):
                with self.subTest(icon=name):
                    if name.endswith(".svg"):
                        with open(os.path.join(folder, name), "rb") as a, \
                                open(os.path.join(web.SITE, name), "rb") as b:
                            self.assertEqual(a.read(), b.read())
                        continue
                    pixels = [subprocess.run(
                        ["/usr/bin/convert", os.path.join(where, name), "-depth", "8", "rgba:-"],
                        check=True, capture_output=True, timeout=TIMEOUT).stdout
                        for where in (folder, web.SITE)]
                    self.assertGreater(len(pixels[0]), 192 * 192 * 4 - 1)
                    self.assertEqual(pixels[0], pixels[1])


def gzipped_size(path):
    """The bytes of `path` compressed by the gzip program at its best (-9)."""
    return len(subprocess.run(["gzip", "-9", "-c", path], check=True, capture_output=True,
                              timeout=TIMEOUT).stdout)


class SiteSizeTests(unittest.TestCase):
    def test_site_compressed_stays_within_its_budget(self):
        sizes = {name: gzipped_size(os.path.join(web.SITE, name))
                 for name in sorted(os.listdir(web.SITE))
                 if os.path.isfile(os.path.join(web.SITE, name))}
        # The programs are there, or the sum would say nothing.
        for name in ("Tablo2.js", "Tablo2.wasm", "Tablo2.data", "Tablo.js", "Tablo.wasm",
                     "sw.js"):
            self.assertIn(name, sizes)
        total = sum(sizes.values())
        listing = "\n".join(f"{size:8d} {name}" for name, size in
                             sorted(sizes.items(), key=lambda item: item[1]))
        print(f"the site: {total} bytes gzipped in {len(sizes)} files "
              f"(at most {SITE_BUDGET})", file=sys.stderr)
        self.assertLessEqual(total, SITE_BUDGET, f"the site's files, gzipped:\n{listing}")


if __name__ == "__main__":
    web.main(web.missing())
