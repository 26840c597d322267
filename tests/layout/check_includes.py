#!/usr/bin/env python3
"""Reads the project's own #include lines and fails on one that goes against the direction of
the layers (HACKING.md, "Rules"): each folder includes its own headers and those of the folders
it stands on, never one above it, and a platform's folder only the seam and the services of
platform/. Headers of the system and of libraries (<...>) are not looked at.

    tests/layout/check_includes.py [SOURCE_DIR]

Prints every include that breaks the rule, as file:line: include (why), and ends with status 1
when there is one."""

import os
import re
import sys

# The platforms: each folder under platform/ holds one, and sees only platform/'s own headers.
PORTS = ("desktop", "headless", "web", "windows")

# Which folders each folder may include, besides itself. A folder stands on those listed.
STANDS_ON = {
    "platform": set(),
    "pacing": {"platform"},
    "input": {"platform"},
    "display": {"platform", "input", "pacing"},
    "sound": {"platform"},
    "record": {"platform", "input", "display"},
    "game": {"platform", "input", "display", "pacing", "record"},
    "netplay": {"platform", "input", "display", "pacing", "record", "game"},
    "apps": {"platform", "input", "display", "pacing", "record", "sound", "game", "netplay"},
    "tools": {"display"},
}

# Headers of a platform's folder that others may name: the records the program entries put in
# force, and the icon the generator writes for the desktop's window.
PORT_HEADERS_FOR = {
    "apps": {"platform/desktop/desktop_platform.h", "platform/headless/headless_platform.h",
             "platform/web/web_platform.h", "platform/windows/windows_platform.h"},
    "tools": {"platform/desktop/window_icon.h"},
}

# The design's result codes of the display and input calls, 0 to 4, in the display's folder:
# the pauses of input/ return them too.
SHARED_HEADERS = {"display/display_error.h": {"input"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".cpp", ".h")


def part_of(path):
    """The folder a file or header belongs to: "platform/<port>" for a platform's own, else
    its first folder."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2 and parts[1] in PORTS:
        return "platform/" + parts[1]
    return parts[0]


def why_forbidden(source, header):
    """None when `source` may include `header`, else the reason."""
    own = part_of(source)
    theirs = part_of(header)
    if own == theirs:
        return None
    if header in PORT_HEADERS_FOR.get(own, set()) or own in SHARED_HEADERS.get(header, set()):
        return None
    if own.startswith("platform/"):
        if theirs == "platform":
            return None
        return f"{own}/ sees only platform/'s own headers"
    if theirs.startswith("platform/"):
        return f"{theirs}/ is a platform's own folder; only the program entries put it in force"
    if theirs not in STANDS_ON.get(own, set()):
        return f"{own}/ does not stand on {theirs}/"
    return None


def checked_files(root):
    for folder in STANDS_ON:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def violations(root):
    found = []
    for source in checked_files(root):
        with open(os.path.join(root, source), encoding="utf-8") as file:
            for number, line in enumerate(file, 1):
                match = INCLUDE.match(line)
                if match:
                    reason = why_forbidden(source, match.group(1))
                    if reason:
                        found.append(f"{source}:{number}: {match.group(1)} ({reason})")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = violations(os.path.abspath(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} includes against the layers' direction")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
