"""The programs under a window manager that lets the first map request of each window go
unanswered and maps it at the next: the window is asked for again, shows its playfield prompt,
and the game goes on to its end as under any other."""

import os
import unittest

import xsession as xs
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

FORGETFUL_WINDOW_MANAGER = os.environ.get("TABLO_FORGETFUL_WM", "")

# program, cell height of the text, row of the demo/game question
PROGRAMS = [("Tablo2", 14, 25), ("Tablo", 16, 20)]


@unittest.skipUnless(FORGETFUL_WINDOW_MANAGER, "the forgetful window manager is not built")
class WindowManagerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def test_window_is_shown_when_its_first_map_request_goes_unanswered(self):
        def shown(program, cell_height, row):
            session = xs.XSession(*START_SIZE, window_manager=[FORGETFUL_WINDOW_MANAGER])
            self.addCleanup(session.close)
            proc = session.start(program)
            window = session.wait_window(proc)
            told = session.window_manager_log().splitlines()
            self.assertEqual(told[:2], [f"ignored {window:#x}", f"mapped {window:#x}"])
            wait_playfield_prompt(session, proc)
            choose_playfield_1(session, self.fonts[cell_height], cell_height, row, "0")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, 90), 0)
        xs.each_case_at_once(self, [{"program": p, "cell_height": h, "row": r}
                                    for p, h, r in PROGRAMS], shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
