"""Each program's windows carry the name of its desktop entry, so that a desktop matches them to
their launcher: on X11 as both parts of WM_CLASS (instance and class), under a Wayland
compositor as the app id. The entries are the ones packaging/ installs, as the build configures
them with the ids it was given; a StartupWMClass in an entry names the same class."""

import configparser
import glob
import os
import re
import unittest

import xsession as xs
from test_wayland import Compositor

PROGRAMS = ("Tablo2", "Tablo")
WM_CLASS = re.compile(r'^WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"$', re.M)
APP_ID = re.compile(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)')


def desktop_entries():
    """{program: (entry name, the entry's keys)} of the desktop entries the build made."""
    entries = {}
    for path in glob.glob(os.path.join(os.environ["TABLO_PACKAGING_DIR"], "*.desktop")):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(path, encoding="utf-8")
        entry = parser["Desktop Entry"]
        program = os.path.basename(entry["Exec"].split()[0])
        entries[program] = (os.path.basename(path)[:-len(".desktop")], entry)
    return entries


class DesktopEntryTests(unittest.TestCase):
    def test_window_class_and_app_id_are_the_entry_name(self):
        entries = desktop_entries()
        self.assertEqual(sorted(entries), sorted(PROGRAMS), "one desktop entry per program")

        def on_x11(program):
            name, entry = entries[program]
            session = xs.XSession(640, 480)
            self.addCleanup(session.close)
            proc = session.start(program)
            window = session.wait_window(proc)
            found = WM_CLASS.search(session._x(["xprop", "-id", str(window), "WM_CLASS"]))
            self.assertIsNotNone(found, "the window has a WM_CLASS")
            self.assertEqual(found.groups(), (name, name))
            self.assertEqual(entry.get("StartupWMClass", name), name)
            proc.terminate()
            xs.wait_exit(proc)

        def on_wayland(program):
            name = entries[program][0]
            compositor = Compositor(self, protocol=True)
            proc = compositor.start(program, SDL_VIDEODRIVER="wayland")
            app_ids = xs.wait_for(lambda: APP_ID.findall(compositor.log()),
                                  what="the window's app id in weston's protocol log")
            self.assertEqual(set(app_ids), {name})
            proc.terminate()
            xs.wait_exit(proc)

        cases = [{"program": p, "display": d} for p in PROGRAMS for d in ("X11", "Wayland")]
        xs.each_case_at_once(self, cases, lambda program, display: (
            on_x11 if display == "X11" else on_wayland)(program))


if __name__ == "__main__":
    unittest.main(verbosity=2)
