"""How the project is built by its users: which configurations build the tests, and ./play,
which builds quietly in a copy of the source tree and passes its options to the program.

    test_build.py [ConfigureTests | PackagerSettingsTests | PlayTests]"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import xsession as xs

CMAKE = os.environ.get("TABLO_CMAKE", "cmake")
BUILD_JOBS = "4"
BUILD_TIMEOUT = 600
WITHOUT_TEST_PACKAGES = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                         "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]
TESTS_SKIPPED = "Tests skipped: GoogleTest or Google Benchmark is not installed"
TESTS_MISSING = "install libgtest-dev and libbenchmark-dev"
PLAY_USAGE = "usage: ./play [Tablo2|Tablo] [OPTION]..."


def copy_source(source, target):
    """Copies the source tree without its build folders (build*/ at the top) and git data."""
    def ignored(folder, names):
        top = os.path.samefile(folder, source)
        return [name for name in names
                if name in (".git", "__pycache__")
                or (top and name.startswith("build") and os.path.isdir(os.path.join(folder, name)))]
    shutil.copytree(source, target, ignore=ignored)


def scratch(test, prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


class ConfigureTests(unittest.TestCase):
    def configure(self, *options):
        build = os.path.join(scratch(self, "tablo-configure-"), "build")
        result = subprocess.run([CMAKE, "-S", xs.SOURCE_DIR, "-B", build, *options],
                                capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        tests_made = os.path.exists(os.path.join(build, "tests", "CTestTestfile.cmake"))
        return result, tests_made

    def test_tests_asked_for_need_their_packages(self):
        for asked in ("-DBUILD_TESTING=ON", "-DTABLO_TESTS=ON"):
            with self.subTest(asked):
                result, _ = self.configure(asked, *WITHOUT_TEST_PACKAGES)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(TESTS_MISSING, " ".join(result.stderr.split()))

    def test_tests_are_built_when_asked_or_found_and_left_out_otherwise(self):
        # (options, configures with tests, says that they were skipped)
        cases = [dict(options=options, with_tests=with_tests, skipped=skipped)
                 for options, with_tests, skipped in [
                     ((), True, False),
                     (tuple(WITHOUT_TEST_PACKAGES), False, True),
                     (("-DBUILD_TESTING=OFF",), False, False),
                     (("-DTABLO_TESTS=OFF",), False, False),
                     (("-DBUILD_TESTING=OFF", *WITHOUT_TEST_PACKAGES), False, False),
                 ]]

        def check(options, with_tests, skipped):
            result, tests_made = self.configure(*options)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(tests_made, with_tests, options)
            self.assertEqual(TESTS_SKIPPED in result.stdout, skipped, options)
        xs.each_case_at_once(self, cases, check)


class PackagerSettingsTests(unittest.TestCase):
    def test_ids_web_site_and_maintainer_are_one_setting_each(self):
        """What a packager names as its own reaches every file that carries it."""
        build = os.path.join(scratch(self, "tablo-settings-"), "build")
        result = subprocess.run([CMAKE, "-S", xs.SOURCE_DIR, "-B", build, "-DBUILD_TESTING=OFF",
                                 "-DTABLO_APP_ID_PREFIX=net.example.games",
                                 "-DTABLO_WEBSITE_URL=https://games.example.net/tablo",
                                 "-DTABLO_MAINTAINER=Ada Packager <ada@example.net>"],
                                capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        packaging = os.path.join(build, "packaging")

        def text(*path):
            with open(os.path.join(*path), encoding="utf-8") as f:
                return f.read()
        for program in ("tablo2", "tablo"):
            entry = text(packaging, f"net.example.games.{program}.desktop")
            self.assertIn(f"\nStartupWMClass=net.example.games.{program}\n", entry)
        metainfo = text(packaging, "net.example.games.tablo2.metainfo.xml")
        self.assertIn("<id>net.example.games.tablo2</id>", metainfo)
        for program in ("tablo2", "tablo"):
            self.assertIn(f">net.example.games.{program}.desktop</launchable>", metainfo)
        self.assertIn(">https://games.example.net/tablo/screenshot.png</image>", metainfo)
        self.assertIn("Upstream-Contact: Ada Packager <ada@example.net>\n",
                      text(packaging, "copyright"))
        self.assertIn(" -- Ada Packager <ada@example.net>  ", text(packaging, "changelog"))
        self.assertIn('CPACK_PACKAGE_CONTACT "Ada Packager <ada@example.net>"',
                      text(build, "CPackConfig.cmake"))
        self.assertNotIn("example.org", metainfo + text(packaging, "copyright"))
        # The programs name their windows by the same ids.
        commands = json.loads(text(build, "compile_commands.json"))
        for edition in ("tablo2_edition.cpp", "tablo_edition.cpp"):
            command = next(c["command"] for c in commands if c["file"].endswith(edition))
            self.assertIn('-DTABLO_APP_ID_PREFIX=\\"net.example.games\\"', command)


class PlayTests(unittest.TestCase):
    """./play in a copy of the source tree, so that its build folder is the copy's own."""

    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="tablo-play-")
        cls.source = os.path.join(cls.tree, "source")
        copy_source(xs.SOURCE_DIR, cls.source)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, True)

    def play(self, *arguments):
        env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=BUILD_JOBS)
        return subprocess.run([os.path.join(self.source, "play"), *arguments], env=env,
                              capture_output=True, text=True, timeout=BUILD_TIMEOUT)

    def test_options_reach_the_program_and_the_build_is_quiet(self):
        # (arguments, exit status, standard output, standard error), as patterns
        cases = [
            (["--version"], 0, r"Tablo2 \d+\.\d+\.\d+\n", ""),
            (["Tablo2", "--version"], 0, r"Tablo2 \d+\.\d+\.\d+\n", ""),
            (["Tablo", "--version"], 0, r"Tablo \d+\.\d+\.\d+\n", ""),
            (["--help"], 0, r"Usage: Tablo2 \[OPTION\]\.\.\.\n(.*\n)*", ""),
            (["Tablo2", "--no-such-option"], 2, "",
             r"Tablo2: unknown argument '--no-such-option'.*\n"),
            (["Tablo", "--record"], 2, "", r"Tablo: .*\n"),
            (["Tablo3"], 2, "", re.escape(PLAY_USAGE) + r".*\n"),
        ]
        for arguments, status, stdout, stderr in cases:
            with self.subTest(arguments):
                result = self.play(*arguments)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertRegex(result.stdout, "^" + stdout + "$")
                self.assertRegex(result.stderr, "^" + stderr + "$")

    def test_a_failed_build_shows_its_log(self):
        broken = os.path.join(self.tree, "broken")
        copy_source(self.source, broken)
        with open(os.path.join(broken, "apps", "tablo.cpp"), "a") as f:
            f.write("\n#error the build breaks here\n")
        result = subprocess.run([os.path.join(broken, "play"), "Tablo", "--version"],
                                env=dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=BUILD_JOBS),
                                capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertIn("#error the build breaks here", result.stderr)
        self.assertIn("./play: the build failed", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
