"""tools/asyncify_add_list.py on a small wasm made here: the functions it lists as able to
reach a pause (through direct calls and through calls by pointer, by type), and its check of
a linked program, which fails when one of them is not instrumented or not on the list.

Skipped (status 77) without binaryen's wasm-as and wasm-dis, unless TABLO_WEB_REQUIRED is set
(as ./test does)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import web_common as web

TOOL = os.path.join(web.SOURCE_DIR, "tools", "asyncify_add_list.py")
TIMEOUT = 60

# A program of the shape of the page's: a hook that pauses, called through the table by a
# function that the direct calls do not lead to the pause from; a library function whose
# calls by pointer never pause; a call by pointer of a type no pausing function has.
# `{caller}` and `{hook}` are filled with what their bodies do besides their calls: reading the
# state global, as an instrumented function does, or nothing.
PROGRAM = """
(module
  (type $takes_int (func (param i32)))
  (type $plain (func))
  (import "env" "pause" (func $pause (param i32)))
  (import "env" "log" (func $log (param i32)))
  (table 4 4 funcref)
  (elem (i32.const 1) $hook $quiet $stdioWrite)
  (global $state (mut i32) (i32.const 0))
  (func $hook (param i32) {hook} (call $pause (local.get 0)))
  (func $quiet (param i32) (call $log (local.get 0)))
  (func $stdioWrite (param i32))
  (func $throughPointer {caller} (call_indirect (type $takes_int) (i32.const 7) (i32.const 1)))
  (func $main {caller} (call $throughPointer))
  (func $fwrite (call_indirect (type $takes_int) (i32.const 7) (i32.const 3)))
  (func $otherType (call_indirect (type $plain) (i32.const 2)))
  (func $asyncify_start_unwind (param i32) (global.set $state (i32.const 1)))
  (export "main" (func $main))
  (export "fwrite" (func $fwrite))
  (export "otherType" (func $otherType))
  (export "asyncify_start_unwind" (func $asyncify_start_unwind))
)
"""
# The names as emscripten's symbol map gives them (blanks, brackets and commas as \ and two hex
# digits): imports first, then the functions in order.
SYMBOLS = ["pause", "log", "hook\\28int\\29", "(anonymous namespace)::quiet(int)",
           "__stdio_write", "throughPointer\\28int\\2c\\20int\\29", "main", "fwrite",
           "otherType()", "asyncify_start_unwind"]
THROUGH_POINTER = "throughPointer(int, int)"
LINK_LOG = ("[asyncify] pause is an import that can change the state\n"
            "[asyncify] hook\\28int\\29 can change the state due to pause\n")
NO_PAUSE = "# stdio's hooks are its own\nfwrite\n"
READS_STATE = "(drop (global.get $state))"


def missing():
    for tool in ("wasm-as", "wasm-dis"):
        if not shutil.which(tool):
            return f"no {tool} (Debian's binaryen)"
    return None


class AsyncifyListTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tablo-asyncify-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.write("program.log", LINK_LOG)
        self.write("no_pause.txt", NO_PAUSE)
        self.write("program.js.symbols",
                   "".join(f"{index}:{name}\n" for index, name in enumerate(SYMBOLS)))

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def path(self, name):
        return os.path.join(self.folder, name)

    def assemble(self, caller, hook):
        source = self.write("program.wat", PROGRAM.format(caller=caller, hook=hook))
        subprocess.run(["wasm-as", source, "-o", self.path("program.wasm")], check=True,
                       timeout=TIMEOUT)

    def run_tool(self, command, *files):
        return subprocess.run(
            [sys.executable, TOOL, command, self.path("program.wasm"),
             self.path("program.js.symbols"), self.path("program.log"),
             self.path("no_pause.txt")] + [self.path(name) for name in files],
            capture_output=True, text=True, timeout=TIMEOUT)

    def test_list_holds_the_paths_through_pointers_by_type(self):
        self.assemble(caller="", hook=READS_STATE)
        run = self.run_tool("list", "add.txt")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.path("add.txt"), encoding="utf-8") as listed:
            # Not the function that only logs, nor stdio's write, nor the call by pointer of
            # a type that no pausing function has.
            self.assertEqual(listed.read().splitlines(), ["hook(int)", "main", THROUGH_POINTER])

    def test_check_fails_on_a_function_that_can_pause_but_is_not_instrumented_or_listed(self):
        listed = ["hook(int)", "main", THROUGH_POINTER]
        cases = [
            ("every one instrumented and listed", READS_STATE, listed, None),
            # Emscripten reads '.' as a blank and '?' as a comma; '*' makes a pattern.
            ("listed in emscripten's spelling", READS_STATE,
             ["hook(int)", "ma*", "throughPointer(int?.int)"], None),
            ("the path through the pointer not instrumented", "", listed,
             ["main", THROUGH_POINTER]),
            ("instrumented but left off the list", READS_STATE, ["hook(int)", THROUGH_POINTER],
             ["main"]),
            ("a name that is not the function's", READS_STATE,
             ["hook(int)", "mai", "throughPointer*"], ["main"]),
        ]
        for label, caller, entries, missed in cases:
            with self.subTest(label):
                self.assemble(caller=caller, hook=READS_STATE)
                self.write("add.txt", "".join(entry + "\n" for entry in entries))
                if os.path.exists(self.path("checked.txt")):
                    os.remove(self.path("checked.txt"))
                run = self.run_tool("check", "add.txt", "checked.txt")
                if missed is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertTrue(os.path.exists(self.path("checked.txt")))
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    named = [line.strip() for line in run.stderr.splitlines()[1:]]
                    self.assertEqual(named, missed)
                    self.assertFalse(os.path.exists(self.path("checked.txt")))

    def test_a_link_that_reported_no_pausing_import_is_refused(self):
        self.assemble(caller=READS_STATE, hook=READS_STATE)
        self.write("program.log", "")
        run = self.run_tool("list", "add.txt")
        self.assertEqual(run.returncode, 1)
        self.assertIn("-sASYNCIFY_ADVISE=1", run.stderr)


if __name__ == "__main__":
    web.main(missing())
