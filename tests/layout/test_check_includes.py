"""The include checker on small trees of its own: each case is one file with one include, which
the checker must let pass or name as going against the layers."""

import os
import tempfile
import unittest

import check_includes

CASES = [
    # (file, the header it includes, forbidden)
    ("display/screen.cpp", "platform/platform.h", False),
    ("display/screen.cpp", "input/input.h", False),
    ("game/ball.cpp", "display/draw.h", False),
    ("apps/tablo2.cpp", "platform/desktop/desktop_platform.h", False),
    ("platform/desktop/presenter.h", "platform/picture_copy.h", False),
    ("platform/desktop/presenter.h", "platform/desktop/retrace_gate.h", False),
    ("tools/make_icons.cpp", "platform/desktop/window_icon.h", False),
    ("input/input.h", "display/display_error.h", False),
    ("platform/desktop/presenter.h", "display/screen.h", True),
    ("platform/web/web_canvas.cpp", "input/input.h", True),
    ("platform/headless/headless_platform.cpp", "platform/desktop/presenter.h", True),
    ("platform/key_codes.cpp", "input/input.h", True),
    ("display/screen.cpp", "platform/desktop/presenter.h", True),
    ("display/screen.cpp", "game/state.h", True),
    ("input/keyboard.cpp", "display/screen.h", True),
    ("pacing/frame_stats.cpp", "display/screen.h", True),
    ("sound/device.cpp", "game/state.h", True),
    ("record/journal.cpp", "apps/command_line.h", True),
    ("netplay/network_play.cpp", "apps/command_line.h", True),
    ("game/ball.cpp", "netplay/lockstep.h", True),
    ("apps/command_line.cpp", "platform/desktop/presenter.h", True),
]


class CheckIncludesTest(unittest.TestCase):
    def test_each_include_passes_or_is_named(self):
        for source, header, forbidden in CASES:
            with self.subTest(source=source, header=header):
                with tempfile.TemporaryDirectory() as root:
                    path = os.path.join(root, source)
                    os.makedirs(os.path.dirname(path))
                    with open(path, "w", encoding="utf-8") as file:
                        file.write(f'#include <vector>\n\n  #  include "{header}"\n')
                    found = check_includes.violations(root)
                    if forbidden:
                        self.assertEqual(len(found), 1, found)
                        self.assertTrue(found[0].startswith(f"{source}:3: {header} ("), found)
                    else:
                        self.assertEqual(found, [])

    def test_the_project_keeps_to_the_layers(self):
        root = os.path.join(os.path.dirname(__file__), "..", "..")
        self.assertEqual(check_includes.violations(os.path.abspath(root)), [])


if __name__ == "__main__":
    unittest.main()
