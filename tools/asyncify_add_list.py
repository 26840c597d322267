#!/usr/bin/env python3
"""The browser build's list of the functions ASYNCIFY must instrument beyond what its own
analysis finds when told to ignore calls through function pointers.

The page's program pauses by unwinding to the browser (ASYNCIFY): every function that can be on
the stack at such a pause must be instrumented. ASYNCIFY's own analysis takes every call through
a pointer for one that may pause, and so instruments nearly the whole program (about 20 KB more
of each wasm, gzipped). Told to ignore those calls (-sASYNCIFY_IGNORE_INDIRECT), it misses every
path that goes through one, and the game's seam is made of them (the platform's hooks, the
journal's hook, the exit cleanups, the sound output's calls): a function missed is a crash at
the first pause on its path. This tool finds them all: a call through a pointer of type T may
reach any function of type T in the table (wasm traps a call whose type does not match, so no
other can be reached). Some library functions call through pointers that never lead to a pause
(stdio's hooks, the new handler); the file of such exceptions (asyncify_no_pause.txt) names
them, each with its reason. Every other path counts.

  asyncify_add_list.py list WASM SYMBOLS LINK_LOG NO_PAUSE OUT
      From a link made with -sASYNCIFY_IGNORE_INDIRECT=1, -sASYNCIFY_ADVISE=1 and
      --emit-symbol-map (its wasm, symbol map and the link's standard output): writes OUT, the
      list for -sASYNCIFY_ADD=@OUT, one function a line.
  asyncify_add_list.py check WASM SYMBOLS LINK_LOG NO_PAUSE LIST STAMP
      From the program linked with LIST: checks that every function that can reach a pause
      is instrumented and that LIST names it (an instrumented function that LIST does not name
      would have its own calls through pointers left out), and writes STAMP if so. Fails,
      naming the functions, otherwise.
"""

import collections
import fnmatch
import re
import subprocess
import sys

# The binaryen tool that prints a wasm as text (Debian's binaryen, which emscripten uses).
WASM_DIS = "wasm-dis"
PAUSING_IMPORT = re.compile(r"^\[asyncify\] (\S+) is an import that can change the state$", re.M)
TYPE_DEFINITION = re.compile(r"^ \(type \$(\S+) \(func(.*)\)\)$", re.M)
IMPORTED_FUNCTION = re.compile(r'^ \(import "[^"]*" "[^"]*" \(func \$fimport\$(\d+)(.*)\)\)$',
                               re.M)
FUNCTION_HEAD = re.compile(r"^ \(func \$(\d+)([^\n]*)$", re.M)
TABLE_ELEMENTS = re.compile(r"^ \(elem ([^\n]*)$", re.M)
FUNCTION_REFERENCE = re.compile(r"\$((?:fimport\$)?\d+)")
DIRECT_CALL = re.compile(r"\((?:return_)?call \$((?:fimport\$)?\d+)")
INDIRECT_CALL = re.compile(r"\((?:return_)?call_indirect(?: \$\S+)? \(type \$(\S+)\)")
PARAMETERS = re.compile(r"\(param((?: \$\S+)?(?: [a-z0-9]+)+)\)")
RESULTS = re.compile(r"\(result((?: [a-z0-9]+)+)\)")
GLOBAL_SET = re.compile(r"\(global\.set \$(\S+)")
# The function ASYNCIFY adds to start an unwind: the first global it sets is its state.
START_UNWIND = "asyncify_start_unwind"


class Problem(Exception):
    pass


def readable(name):
    """A name of the symbol map as the source spells it (the map escapes some bytes: \\28)."""
    return re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), name)


def signature(text):
    """(parameter types, result types) of a function's or a type's header text."""
    params = []
    for group in PARAMETERS.finditer(text):
        params += [t for t in group.group(1).split() if not t.startswith("$")]
    results = []
    for group in RESULTS.finditer(text):
        results += group.group(1).split()
    return tuple(params), tuple(results)


class Module:
    """The functions of a wasm with their names, types, calls and the table."""

    def __init__(self, text, names):
        type_signatures = {m.group(1): signature(m.group(2))
                           for m in TYPE_DEFINITION.finditer(text)}
        self.signatures = {}
        for m in IMPORTED_FUNCTION.finditer(text):
            self.signatures[int(m.group(1))] = signature(m.group(2))
        self.import_count = len(self.signatures)
        self.raw_names = names
        self.names = {index: readable(name) for index, name in names.items()}
        self.calls = {}
        self.indirect_types = {}
        self.bodies = {}
        heads = list(FUNCTION_HEAD.finditer(text))
        for k, head in enumerate(heads):
            end = heads[k + 1].start() if k + 1 < len(heads) else len(text)
            body = text[head.end():end]
            index = self.index_of(head.group(1))
            self.signatures[index] = signature(head.group(2))
            self.calls[index] = {self.index_of(c) for c in DIRECT_CALL.findall(body)}
            self.indirect_types[index] = {type_signatures[t] for t in INDIRECT_CALL.findall(body)}
            self.bodies[index] = body
        self.table_by_signature = collections.defaultdict(set)
        for m in TABLE_ELEMENTS.finditer(text):
            for reference in FUNCTION_REFERENCE.findall(m.group(1)):
                index = self.index_of(reference)
                self.table_by_signature[self.signatures[index]].add(index)

    def index_of(self, reference):
        """The function index of wasm-dis's name: imports are $fimport$N, the others $N after
        them."""
        if reference.startswith("fimport$"):
            return int(reference[len("fimport$"):])
        return int(reference) + self.import_count

    def name(self, index):
        return self.names.get(index, f"function {index}")

    def index_named(self, name):
        for index, known in self.names.items():
            if known == name:
                return index
        raise Problem(f"no function {name} in the symbol map")


def read_module(wasm, symbols):
    text = subprocess.run([WASM_DIS, wasm], check=True, capture_output=True, text=True).stdout
    names = {}
    with open(symbols, encoding="utf-8") as lines:
        for line in lines:
            index, name = line.rstrip("\n").split(":", 1)
            names[int(index)] = name
    return Module(text, names)


def pausing_imports(module, link_log):
    """The imports ASYNCIFY unwinds at, as the link reported them (-sASYNCIFY_ADVISE)."""
    with open(link_log, encoding="utf-8") as log:
        reported = {readable(name) for name in PAUSING_IMPORT.findall(log.read())}
    if not reported:
        raise Problem(f"{link_log} names no import that pauses: was the link made with "
                      "-sASYNCIFY_ADVISE=1?")
    return {index for index in range(module.import_count) if module.name(index) in reported}


def read_no_pause(path):
    """The patterns of the functions whose calls through pointers never lead to a pause."""
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def can_pause(module, pauses, no_pause):
    """Every function that can reach one of `pauses`, through direct calls and through calls
    by pointer (by type) other than those made in the functions `no_pause` names."""
    targets = {}
    for index, called in module.calls.items():
        reach = set(called)
        name = module.name(index)
        if not any(fnmatch.fnmatchcase(name, pattern) for pattern in no_pause):
            for types in module.indirect_types[index]:
                reach |= module.table_by_signature[types]
        targets[index] = reach
    found = set(pauses)
    grew = True
    while grew:
        grew = False
        for index, reach in targets.items():
            if index not in found and reach & found:
                found.add(index)
                grew = True
    return found - set(pauses)


def add_list_entry(name):
    """`name` as -sASYNCIFY_ADD reads it: emscripten reads a '.' as a blank, so a name with a
    '.' (a compiler's numbered copy) becomes the pattern of its part before the '.' (binaryen's
    patterns with text after a '*' fail on shorter names)."""
    dot = name.find(".")
    return name if dot < 0 else name[:dot] + "*"


def write_list(wasm, symbols, link_log, no_pause_file, out):
    module = read_module(wasm, symbols)
    pausing = can_pause(module, pausing_imports(module, link_log), read_no_pause(no_pause_file))
    entries = sorted({add_list_entry(module.name(index)) for index in pausing})
    with open(out, "w", encoding="utf-8") as listed:
        listed.write("".join(entry + "\n" for entry in entries))


def binaryen_name(name):
    """`name` as binaryen spells it inside (and the symbol map too): the bytes that may not
    stand in a wasm text name as \\ and two hex digits."""
    allowed = set("!#$%&'*+-./:<=>?@\\^_`|~")
    return "".join(c if c.isascii() and (c.isalnum() or c in allowed) else f"\\{ord(c):02x}"
                   for c in name)


def list_matcher(entries):
    """Whether a function's name (binaryen's spelling) is one that -sASYNCIFY_ADD with these
    entries adds: emscripten reads '.' as a blank, '#' as '&' and '?' as ','; binaryen then
    takes an entry with a '*' for a pattern, any other for a name."""
    names = set()
    patterns = []
    for entry in entries:
        spelt = binaryen_name(entry.replace(".", " ").replace("#", "&").replace("?", ","))
        if "*" in spelt:
            patterns.append(re.compile(".*".join(re.escape(part) for part in spelt.split("*"))))
        else:
            names.add(spelt)
    return lambda name: name in names or any(p.fullmatch(name) for p in patterns)


def state_global(module):
    """The global in which ASYNCIFY keeps its state: the first that its start of an unwind
    sets."""
    found = GLOBAL_SET.search(module.bodies[module.index_named(START_UNWIND)])
    if not found:
        raise Problem(f"{START_UNWIND} sets no global")
    return found.group(1)


def check(wasm, symbols, link_log, no_pause_file, add_list, stamp):
    module = read_module(wasm, symbols)
    pausing = can_pause(module, pausing_imports(module, link_log), read_no_pause(no_pause_file))
    reads_state = f"(global.get ${state_global(module)})"
    missed = sorted(module.name(index) for index in pausing
                    if reads_state not in module.bodies[index])
    if missed:
        raise Problem(f"{wasm}: {len(missed)} functions can reach a pause but are not "
                      "instrumented by ASYNCIFY:\n  " + "\n  ".join(missed))
    with open(add_list, encoding="utf-8") as listed:
        listed_name = list_matcher(line.rstrip("\n") for line in listed if line.strip())
    unlisted = sorted(module.name(index) for index in pausing
                      if not listed_name(module.raw_names[index]))
    if unlisted:
        raise Problem(f"{add_list} leaves out {len(unlisted)} functions that can reach a "
                      "pause:\n  " + "\n  ".join(unlisted))
    with open(stamp, "w", encoding="utf-8") as out:
        out.write(f"{len(pausing)} functions can reach a pause, all instrumented and listed\n")


def main(argv):
    commands = {"list": (write_list, 5), "check": (check, 6)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) != 2 + commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        commands[argv[1]][0](*argv[2:])
    except (Problem, OSError, subprocess.CalledProcessError) as problem:
        print(f"asyncify_add_list.py: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
