"""Runs a command on a private Xvfb display with openbox, and returns its exit status:
    with_display.py COMMAND [ARGS...]"""

import subprocess
import sys

import xsession as xs


def main():
    session = xs.XSession(1280, 1024)
    try:
        return subprocess.run(sys.argv[1:], env=session.env()).returncode
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
