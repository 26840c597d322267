"""Takes the README's screenshot of play with the real-window test harness: Tablo2 on a
640 x 480 Xvfb screen, playfield 1, the demo, once the served ball is in flight in the
middle of the field.

    python3 tools/make_screenshot.py BUILD_FOLDER OUTPUT.png"""

import os
import sys

FIELD_MIDDLE = (160, 40, 320, 400)  # left, top, width, height
BALL_PIXELS = 30
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    build, output = sys.argv[1:]
    os.environ["TABLO_RUN_DIR"] = os.path.join(os.path.abspath(build), "run")
    os.environ["TABLO_SOURCE_DIR"] = SOURCE_DIR
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "window"))
    import xsession as xs
    from test_play import BAT
    from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

    session = xs.XSession(*START_SIZE)
    try:
        proc = session.start("Tablo2")
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, xs.load_font(14), 14, 25, "0")
        # Below the score, away from the bats: the ball's yellow; both bats whole.
        def in_flight(s):
            return (s.count(xs.YELLOW, *FIELD_MIDDLE) >= BALL_PIXELS and
                    s.count(xs.RED) == 2 * BAT[0] * BAT[1])
        shot = session.wait_screen(in_flight, timeout=60, what="the ball in flight")
        shot.save_png(output)
        session.key("Escape")
        return xs.wait_exit(proc, 60)
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
