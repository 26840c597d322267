"""The real programs' command line: --help and --version answer on standard output with
status 0, anything else gets a one-line usage message on standard error and status 2. None of
them needs a display: they answer before the game starts."""

import os
import subprocess
import unittest

RUN_DIR = os.environ["TABLO_RUN_DIR"]
VERSION = os.environ["TABLO_VERSION"]
PROGRAMS = ("Tablo2", "Tablo")


def run(program, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([os.path.join(RUN_DIR, program), *args], env=env,
                          capture_output=True, text=True, timeout=30)


class CommandLineTests(unittest.TestCase):
    def test_help_and_version_answer_with_status_0(self):
        for program in PROGRAMS:
            for option in ("--help", "-h"):
                with self.subTest(program=program, option=option):
                    result = run(program, option)
                    self.assertEqual(result.returncode, 0)
                    self.assertTrue(result.stdout.startswith(f"Usage: {program} [OPTION]...\n"))
                    self.assertIn("--version", result.stdout)
                    self.assertEqual(result.stderr, "")
            with self.subTest(program=program, option="--version"):
                result = run(program, "--version")
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, f"{program} {VERSION}\n", ""))

    def test_anything_else_gets_one_usage_line_and_status_2(self):
        cases = [
            (["--bogus"], "unknown argument '--bogus'"),
            (["extra"], "unknown argument 'extra'"),
            (["--record"], "--record needs a file name"),
            (["--demo", "--game"], "--demo and --game cannot be used together"),
            (["--playfield", "five"], "--playfield needs a whole number: 1, 2, 3 or 4"),
            (["--mute", "--frames-per-second", "0"],
             "--frames-per-second needs a number from 1 to 1000"),
            (["--host", "0"], "--host needs a port from 1 to 65535"),
            (["--join", "host:port"], "--join needs HOST or HOST:PORT, the port from 1 to 65535"),
            (["--host", "--join", "host"],
             "--host and --join can be given only once, and not together"),
            (["--join", "host", "--demo"], "--join takes the playfield and the mode from the host"),
        ]
        for program in PROGRAMS:
            for args, problem in cases:
                with self.subTest(program=program, args=args):
                    result = run(program, *args)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr,
                                     f"{program}: {problem} (try '{program} --help')\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
