"""The programs as a user or a packager installs them: `cmake --install` into a scratch
prefix, and the Debian package unpacked with dpkg -x into a scratch root. Each tree is
checked (programs, data, desktop entries, icons, metadata, manual pages, licence), then the
installed Tablo2 is started from / under Xvfb: its window shows the icon, it finds its logo
and its sounds beside itself, shows no error box, and Escape after the demo answer ends it
with status 0.

    test_install.py [InstallTests | PackageTests]"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import xsession as xs
from test_start import PLAYFIELD_PROMPT, START_SIZE, demo_prompt_pixels, start_prompt_pixels

BUILD_DIR = os.environ["TABLO_BUILD_DIR"]
CMAKE = os.environ.get("TABLO_CMAKE", "cmake")
CPACK = os.environ.get("TABLO_CPACK", "cpack")
CXX = os.environ.get("TABLO_CXX", "")
DATA_FILES = ["tblogo.bmp", "tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav",
              "groan2.wav"]
PROGRAMS = ["Tablo2", "Tablo"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# From this size on, a compressed icon is at most a quarter of its raw RGBA pixels.
COMPRESSED_FROM = 64
# The scalable icon, drawn by a desktop's SVG renderer, against the PNG of the same size:
# edges are anti-aliased differently, so a few pixels differ more than this in a channel.
SVG_TOLERANCE = 24
SVG_OUTLIERS = 0.02
# The ids' prefix the build was configured with (TABLO_APP_ID_PREFIX).
ID_PREFIX = os.environ.get("TABLO_APP_ID_PREFIX", "org.example")
DESKTOP_IDS = {"Tablo2": f"{ID_PREFIX}.tablo2", "Tablo": f"{ID_PREFIX}.tablo"}
# What each manual page must list, besides every option that the program's --help names.
MANUAL_OPTIONS = {
    "Tablo2": ["--mute", "--playfield", "--demo", "--game", "--frames-per-second",
               "--two-players", "--no-rumble", "--host", "--join", "--integer-scale", "--record",
               "--replay", "--headless", "--help", "--version"],
    "Tablo": ["--playfield", "--demo", "--game", "--frames-per-second", "--two-players",
              "--no-rumble", "--host", "--join", "--integer-scale", "--record", "--replay",
              "--headless", "--help", "--version"],
}
MANUAL_ENVIRONMENT = {
    "Tablo2": ["SDL_VIDEODRIVER", "TABLO_FRAME_STATS", "ALSOFT_DRIVERS", "ALSOFT_CONF",
               "ALSOFT_LOGLEVEL"],
    "Tablo": ["SDL_VIDEODRIVER", "TABLO_FRAME_STATS"],
}
METAINFO = f"{ID_PREFIX}.tablo2.metainfo.xml"
LOGO_SIZE = (400, 96)
LOGO_AT = (120, 20)
MAGENTA = (0xFF, 0x00, 0xFF)
BOX_CAPTION = "K_DSound"
TESTS_SKIPPED = "Tests skipped: GoogleTest or Google Benchmark is not installed"
# What the package's build makes: the two programs and the generators of their data files.
PACKAGE_BUILD_EXECUTABLES = sorted(["Tablo2", "Tablo", "make_sound_effects", "make_logo",
                                    "make_icons"])
BUILD_JOBS = "4"
PACKAGE_TIMEOUT = 600


def executables_in(folder):
    """The names of the ELF programs built below `folder` (CMake's own probes left out)."""
    found = []
    for parent, folders, files in os.walk(folder):
        folders[:] = [name for name in folders if name != "CMakeFiles"]
        for name in files:
            path = os.path.join(parent, name)
            if os.access(path, os.X_OK) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(name)
    return found


def run(command, **kwargs):
    """Runs a command; a failure shows its output."""
    kwargs.setdefault("text", True)
    result = subprocess.run(command, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed with {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def unfilter_rows(raw, width, height):
    """The pixel bytes of 8-bit RGBA rows after undoing each row's PNG filter."""
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + nearest) & 0xFF
            else:
                assert kind == 0, f"row {y} has the unknown filter {kind}"
        rows.append(bytes(row))
        previous = row
    return b"".join(rows)


def read_png(path):
    """Width, height and 0xAARRGGBB pixels of an 8-bit RGBA PNG file, after checking every
    chunk's CRC and the pixel data's length (zlib checks its own Adler-32)."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: no PNG signature"
    at = 8
    size = None
    pixels = b""
    while at < len(blob):
        length, kind = struct.unpack(">I4s", blob[at:at + 8])
        body = blob[at + 8:at + 8 + length]
        crc = struct.unpack(">I", blob[at + 8 + length:at + 12 + length])[0]
        assert crc == zlib.crc32(kind + body), f"{path}: bad CRC in {kind}"
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA"
            size = (width, height)
        elif kind == b"IDAT":
            pixels += body
        at += 12 + length
    width, height = size
    raw = zlib.decompress(pixels)
    assert len(raw) == height * (width * 4 + 1), f"{path}: pixel data of the wrong length"
    rgba = unfilter_rows(raw, width, height)
    argb = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
            for i in range(0, len(rgba), 4)]
    return width, height, argb


def desktop_groups(path):
    """{group: {key: value}} of a desktop entry file."""
    groups = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                group = groups.setdefault(line[1:-1], {})
            elif "=" in line and group is not None:
                key, value = line.split("=", 1)
                group[key] = value
    return groups


def window_icon(session, window):
    """The window's _NET_WM_ICON: width, height and 0xAARRGGBB pixels; None while unset."""
    out = session._x(["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                      "=$0+", "_NET_WM_ICON"])
    if "=" not in out:
        return None
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    return values[0], values[1], values[2:]


def logo_pixels(logo_file, left, top):
    """{(x, y): colour} the logo leaves on the green screen."""
    ppm = run([xs.CONVERT, logo_file, "-depth", "8", "ppm:-"], text=False).stdout
    logo = xs.parse_ppm(ppm)
    assert (logo.width, logo.height) == LOGO_SIZE
    return {(left + x, top + y): xs.GREEN if logo.pixel(x, y) == MAGENTA else logo.pixel(x, y)
            for y in range(logo.height) for x in range(logo.width)}


def box_shown(session):
    tree = session._x(["xwininfo", "-root", "-tree"], check=False)
    return f'"{BOX_CAPTION}"' in tree


class InstalledTree:
    """Checks of a tree laid out below `prefix`, with the programs in `program_dir`."""

    def check_tree(self, prefix, program_dir):
        for program in PROGRAMS:
            path = os.path.join(prefix, program_dir, program)
            self.assertTrue(os.access(path, os.X_OK), f"{path} is not an installed program")
        data = os.path.join(prefix, "share", "tablo")
        self.assertEqual(sorted(os.listdir(data)), sorted(DATA_FILES))
        for name in DATA_FILES:
            with open(os.path.join(data, name), "rb") as installed, \
                    open(os.path.join(xs.RUN_DIR, name), "rb") as built:
                self.assertTrue(installed.read() == built.read(), f"{name} differs")
        self.check_desktop_entries(os.path.join(prefix, "share", "applications"))
        icons = os.path.join(prefix, "share", "icons", "hicolor")
        for size in ICON_SIZES:
            icon = os.path.join(icons, f"{size}x{size}", "apps", "tablo.png")
            self.assertEqual(read_png(icon)[:2], (size, size), icon)
            if size >= COMPRESSED_FROM:
                self.assertLess(os.path.getsize(icon), size * size * 4 // 4, icon)
        self.check_scalable_icon(os.path.join(icons, "scalable", "apps", "tablo.svg"),
                                 lambda size: os.path.join(icons, f"{size}x{size}", "apps",
                                                           "tablo.png"))
        self.check_metainfo(os.path.join(prefix, "share", "metainfo", METAINFO),
                            os.path.join(prefix, "share", "applications"))
        for program in PROGRAMS:
            self.check_manual_page(os.path.join(prefix, "share", "man", "man6",
                                                f"{program}.6.gz"), program,
                                   os.path.join(prefix, program_dir, program))
        with open(os.path.join(prefix, "share", "doc", "tablo", "copyright")) as f:
            self.assertIn("Permission is hereby granted, free of charge", f.read())

    def check_scalable_icon(self, path, png_of_size):
        """The SVG icon is well-formed SVG and, drawn by librsvg at a PNG icon's size, shows
        the same picture: the same transparent corners, the same colours within a
        tolerance but at a few edge pixels."""
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(root.get("viewBox"), "0 0 64 64")
        for size in (16, 64, 256):
            drawn = os.path.join(tempfile.mkdtemp(prefix="tablo-svg-"), "drawn.png")
            self.addCleanup(shutil.rmtree, os.path.dirname(drawn), True)
            run(["rsvg-convert", "-w", str(size), "-h", str(size), path, "-o", drawn])
            width, height, pixels = read_png(drawn)
            self.assertEqual((width, height), (size, size))
            expected = read_png(png_of_size(size))[2]
            far = sum(1 for a, b in zip(pixels, expected)
                      if max(abs((a >> s & 0xFF) - (b >> s & 0xFF)) for s in (0, 8, 16, 24))
                      > SVG_TOLERANCE)
            self.assertLessEqual(far, SVG_OUTLIERS * size * size,
                                 f"{far} of {size * size} pixels differ at {size} px")
            for corner in (0, size - 1, size * (size - 1), size * size - 1):
                self.assertEqual((pixels[corner] >> 24, expected[corner] >> 24), (0, 0))

    def check_desktop_entries(self, folder):
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(f"{i}.desktop" for i in DESKTOP_IDS.values()))
        for program, desktop_id in DESKTOP_IDS.items():
            path = os.path.join(folder, f"{desktop_id}.desktop")
            result = subprocess.run(["desktop-file-validate", path], capture_output=True,
                                    text=True)
            self.assertEqual((result.returncode, result.stdout), (0, ""), path)
            groups = desktop_groups(path)
            entry = groups["Desktop Entry"]
            expected = {"Exec": program, "Icon": "tablo", "Categories": "Game;ArcadeGame;",
                        "StartupWMClass": desktop_id, "Actions": "Demo;"}
            self.assertEqual({key: entry.get(key) for key in expected}, expected, path)
            for key in ("Name", "Comment", "GenericName[de]", "Comment[de]"):
                self.assertIn(key, entry, path)
            self.assertEqual(groups.get("Desktop Action Demo"),
                             {"Name": "Demo", "Name[de]": "Demo", "Exec": f"{program} --demo"},
                             path)

    def check_metainfo(self, path, applications):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", path],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        issues = [line for line in result.stdout.splitlines() if re.match(r"[EWIP]: ", line)]
        self.assertEqual(issues, [], result.stdout)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<screenshot type="default">', text)
        controls = [c.text for c in ElementTree.parse(path).getroot().iter("control")]
        self.assertEqual(sorted(controls), ["gamepad", "keyboard"])
        for desktop_id in DESKTOP_IDS.values():
            self.assertIn(f'<launchable type="desktop-id">{desktop_id}.desktop</launchable>',
                          text)
            self.assertTrue(os.path.exists(os.path.join(applications, f"{desktop_id}.desktop")))

    def check_manual_page(self, path, program, executable):
        with gzip.open(path, "rb") as f:
            source = f.read()
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source,
                                capture_output=True)
        self.assertEqual(result.stderr.decode(), "", path)
        text = source.decode()
        self.assertTrue(text.startswith(f".TH {program.upper()} 6 "), path)
        # The options that head a tagged paragraph: the line after each .TP.
        lines = text.splitlines()
        tags = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line == ".TP"]
        listed = {option.replace("\\-", "-") for tag in tags
                  for option in re.findall(r"\\-\\-[a-z]+(?:\\-[a-z]+)*", tag)}
        helped = set(re.findall(r"^  (--[a-z-]+)", run([executable, "--help"]).stdout,
                                re.MULTILINE))
        self.assertTrue(helped, "no options in --help")
        self.assertEqual(sorted((helped | set(MANUAL_OPTIONS[program])) - listed), [],
                         f"{path} does not list these options")
        environment = text[text.index(".SH ENVIRONMENT"):]
        environment = environment[:environment.index(".SH ", 1)]
        for variable in MANUAL_ENVIRONMENT[program]:
            self.assertIn(f".B {variable}\n", environment, path)

    def check_play(self, tablo2, prefix):
        """Starts the installed Tablo2 from / and plays up to the demo's answer."""
        data_folder = os.path.join(prefix, "share", "tablo")
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        proc = session.start(tablo2, run_dir="/")
        window = session.wait_window(proc)
        session.focus(window)
        # The window's icon is the desktop icon of its size; it may come just after the map.
        icon = read_png(os.path.join(prefix, "share", "icons", "hicolor", "64x64", "apps",
                                     "tablo.png"))
        xs.wait_for(lambda: window_icon(session, window) == icon, what="the desktop icon "
                    "on the window")
        # Its instance and class are the installed desktop entry's name, as launchers match by.
        name = DESKTOP_IDS["Tablo2"]
        self.assertIn(f'WM_CLASS(STRING) = "{name}", "{name}"',
                      session._x(["xprop", "-id", str(window), "WM_CLASS"]))
        logo_file = os.path.join(data_folder, "tblogo.bmp")
        expected = start_prompt_pixels(xs.load_font(16), with_logo=True)
        expected.update(logo_pixels(logo_file, *LOGO_AT))
        session.wait_picture(START_SIZE, expected, "the logo above the playfield prompt")
        session.type("1")
        session.key("Return")
        # The effects are loaded before the demo/game question is asked: a file not found
        # would show the error box instead.
        question = demo_prompt_pixels(xs.load_font(14), START_SIZE, 14, 25)
        question.update(logo_pixels(logo_file, START_SIZE[0] // 2 - 200, 20))
        session.wait_picture(START_SIZE, question, "the demo/game question")
        self.assertFalse(box_shown(session), "an error box is shown")
        self.assertIsNone(proc.poll())
        session.type("0")
        session.key("Return")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, timeout=90), 0, xs.stderr_text(proc))


class InstallTests(InstalledTree, unittest.TestCase):
    def test_cmake_install_into_a_scratch_prefix(self):
        prefix = tempfile.mkdtemp(prefix="tablo-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix])
        self.check_tree(prefix, "bin")
        self.check_play(os.path.join(prefix, "bin", "Tablo2"), prefix)


class PackageTests(InstalledTree, unittest.TestCase):
    def packager_flags(self):
        """The environment with Debian's compiler and linker flags, hardening included."""
        env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")

        def flags(kind):
            return run(["dpkg-buildflags", "--get", kind], env=env).stdout.strip()
        env["CXXFLAGS"] = flags("CXXFLAGS") + " " + flags("CPPFLAGS")
        env["LDFLAGS"] = flags("LDFLAGS")
        return env

    def make_package(self, work):
        """Builds the package by the README's recipe: a Release build for /usr with Debian's
        flags and without the tests (on this machine, which has their packages), then cpack.
        The build makes the programs, the data and their generators, and nothing else; no
        step warns (warnings are errors for the project's own code)."""
        build = os.path.join(work, "build")
        configure = [CMAKE, "-S", xs.SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_INSTALL_PREFIX=/usr", "-DTABLO_PROGRAM_DIR=games",
                     "-DBUILD_TESTING=OFF", f"-DTABLO_APP_ID_PREFIX={ID_PREFIX}",
                     "-DTABLO_WERROR=ON"]
        if CXX:
            configure.append(f"-DCMAKE_CXX_COMPILER={CXX}")
        configured = run(configure, env=self.packager_flags())
        self.assertNotIn(TESTS_SKIPPED, configured.stdout + configured.stderr)
        built = run([CMAKE, "--build", build, "-j", BUILD_JOBS], env=self.packager_flags(),
                    timeout=PACKAGE_TIMEOUT)
        self.assertNotRegex(built.stdout + built.stderr, r"(?i)\bwarning\b")
        self.assertFalse(os.path.exists(os.path.join(build, "tests")), "tests were built")
        self.assertFalse(os.path.exists(os.path.join(build, "CTestTestfile.cmake")))
        self.assertEqual(sorted(executables_in(build)), PACKAGE_BUILD_EXECUTABLES)
        run([CPACK, "-G", "DEB", "-B", os.path.join(work, "out")], cwd=build,
            timeout=PACKAGE_TIMEOUT)
        out = os.path.join(work, "out")
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        return os.path.join(out, debs[0])

    def check_hardening(self, path):
        """Debian's flags reached the program: bound at once (-z now), read-only
        relocations, fortified calls (_FORTIFY_SOURCE, which CMake takes only through
        CXXFLAGS), and no compiler notes left by the strip."""
        dynamic = run(["readelf", "--dynamic", "--wide", path]).stdout
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b", path)
        headers = run(["readelf", "--program-headers", "--wide", path]).stdout
        self.assertIn("GNU_RELRO", headers, path)
        symbols = run(["readelf", "--dyn-syms", "--wide", path]).stdout
        self.assertRegex(symbols, r"__[a-z]+_chk@", path)
        sections = run(["readelf", "--section-headers", "--wide", path]).stdout
        self.assertNotIn(" .comment ", sections, path)

    def test_debian_package_unpacked_into_a_scratch_root(self):
        work = tempfile.mkdtemp(prefix="tablo-package-")
        self.addCleanup(shutil.rmtree, work, True)
        deb = self.make_package(work)

        fields = run(["dpkg-deb", "-f", deb, "Package", "Section", "Depends"]).stdout
        self.assertIn("Package: tablo\n", fields)
        self.assertIn("Section: games\n", fields)
        for library in ("libsdl2", "libopenal1", "libc6"):
            self.assertIn(library, fields)

        # Every tag, pedantic and informational ones included; the README names any that
        # the package keeps on purpose (none today).
        # Its scratch files go into the work folder: lintian leaves one behind.
        lintian = subprocess.run(["lintian", "--pedantic", "-I", "--tag-display-limit", "0",
                                  deb], capture_output=True, text=True,
                                 env=dict(os.environ, TMPDIR=work))
        print("lintian says:\n" + lintian.stdout, flush=True)
        self.assertEqual((lintian.returncode, lintian.stdout), (0, ""), lintian.stderr)

        root = os.path.join(work, "root")
        run(["dpkg", "-x", deb, root])
        prefix = os.path.join(root, "usr")
        for program in PROGRAMS:
            self.check_hardening(os.path.join(prefix, "games", program))
        self.check_tree(prefix, "games")
        self.check_play(os.path.join(prefix, "games", "Tablo2"), prefix)


if __name__ == "__main__":
    unittest.main(verbosity=2)
