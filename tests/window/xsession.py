"""A private X display for real-window tests: Xvfb with openbox, the programs started in
their run folder, keys typed with xdotool and pixel-exact screenshots.

Every wait polls for the state it expects, with a generous time-out, so the tests hold on a
slow machine with two cores. Every session has its own server, so tests and the cases of a
test (each_case_at_once) run side by side. Pictures are compared a row or a whole image at a
time by bytes operations, not pixel by pixel in Python."""

import concurrent.futures
import contextlib
import fcntl
import functools
import operator
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

RUN_DIR = os.environ.get("TABLO_RUN_DIR", "")
SOURCE_DIR = os.environ.get("TABLO_SOURCE_DIR", "")
CONVERT = "/usr/bin/convert"
IMPORT = "/usr/bin/import"
DEFAULT_TIMEOUT = 30.0
POLL_INTERVAL = 0.05
SCREENSHOT_ATTEMPTS = 5
# The display numbers the tests may take, as "FIRST-LAST" (say "100-131"), for a machine where
# other servers must keep theirs; without it Xvfb picks any free number.
DISPLAYS_VARIABLE = "TABLO_TEST_DISPLAYS"
# Seconds a session waits for one of its numbers to come free: taken by a server that is not
# a test's, or, run by hand, by another test.
DISPLAY_WAIT = 600.0

GREEN = (0x14, 0x32, 0x14)
YELLOW = (0xFF, 0xFF, 0x00)
BLACK = (0, 0, 0)
RED = (0xFF, 0, 0)
WHITE = (0xFF, 0xFF, 0xFF)


class TimeoutError_(AssertionError):
    pass


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, what="a condition"):
    """Polls predicate until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError_(f"timed out after {timeout:.0f}s waiting for {what}")
        time.sleep(POLL_INTERVAL)


class Picture:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            i = (y * self.width + left) * 3
            rows.append(self.data[i:i + width * 3])
        return Picture(width, height, b"".join(rows))

    def count(self, colour, left=0, top=0, width=None, height=None):
        width = self.width - left if width is None else width
        height = self.height - top if height is None else height
        if (left, top, width, height) == (0, 0, self.width, self.height):
            data = self.data
        else:
            data = self.region(left, top, width, height).data
        return count_pixels(data, colour)

    def save_png(self, path):
        ppm = f"P6 {self.width} {self.height} 255\n".encode() + self.data
        subprocess.run([CONVERT, "ppm:-", path], input=ppm, check=True)


@functools.lru_cache(maxsize=None)
def _byte_is(value):
    """A translation table that maps `value` to 1 and every other byte to 0."""
    return bytes(int(b == value) for b in range(256))


def count_pixels(data, colour):
    """How many of the RGB pixels in `data` have exactly `colour`: one mask per channel, 1 where
    the channel matches, and the pixels where all three masks hold."""
    masks = [int.from_bytes(data[c::3].translate(_byte_is(v)), "little")
             for c, v in enumerate(colour)]
    return bin(masks[0] & masks[1] & masks[2]).count("1")


def parse_xwd(blob):
    """A 24-bit ZPixmap window dump as xwd writes it."""
    header = struct.unpack(">25I", blob[:100])
    header_size, _, pixmap_format, depth, width, height = header[:6]
    byte_order, bytes_per_line, ncolors = header[7], header[12], header[19]
    # xwd may call the 4-byte pixels of a depth-24 screen either 24 or 32 bits per pixel.
    if pixmap_format != 2 or depth != 24 or bytes_per_line < width * 4:
        raise ValueError(f"expected a 24-bit ZPixmap dump, not {header[:13]}")
    pixels = blob[header_size + ncolors * 12:]
    if bytes_per_line != width * 4:
        pixels = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
                          for y in range(height))
    pixels = pixels[:width * height * 4]
    if len(pixels) != width * height * 4:
        raise ValueError("the window dump is cut short")
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    data = bytearray(width * height * 3)
    for c, offset in enumerate(order):
        data[c::3] = pixels[offset::4]
    return Picture(width, height, bytes(data))


def parse_ppm(blob):
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", blob)
    if not match:
        raise ValueError("not a binary PPM")
    width, height, maximum = (int(g) for g in match.groups())
    if maximum != 255:
        raise ValueError("expected 8-bit PPM")
    data = blob[match.end():match.end() + width * height * 3]
    return Picture(width, height, data)


def load_font(height):
    """The 8 x height character set from the committed font table."""
    with open(os.path.join(SOURCE_DIR, "display", "font_tables.cpp")) as source:
        text = source.read()
    start = text.index(f"font8x{height}[256 * {height}] = {{")
    body = text[start:text.index("};", start)]
    body = re.sub(r"//[^\n]*", "", body.split("{", 1)[1])
    values = [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", body)]
    assert len(values) == 256 * height
    return [values[c * height:(c + 1) * height] for c in range(256)]


OPENBOX = ["openbox", "--sm-disable"]


class XSession:
    """Xvfb on a free display number, with openbox managing it (or the window manager whose
    command `window_manager` gives, or none when it is false)."""

    def __init__(self, width=1280, height=1024, window_manager=True, server_args=()):
        self.width = width
        self.height = height
        self.server_args = list(server_args)  # more Xvfb options, say -fakescreenfps 144
        self.processes = []
        self.log_files = []
        self.display_lock = None
        self.window_manager = None
        self.logs = tempfile.mkdtemp(prefix="tablo-x-")
        try:
            _hold_session(self)
            self.display = self._start_server()
            if window_manager:
                self._start_window_manager(OPENBOX if window_manager is True else window_manager)
        except BaseException:
            self.close()
            raise

    def _log(self, name, mode):
        log = open(os.path.join(self.logs, name), mode)
        self.log_files.append(log)
        return log

    # --- the server ---------------------------------------------------------------------
    def _start_server(self):
        """Starts Xvfb on one of the test's display numbers (display_numbers), or else on
        one that Xvfb picks itself, and waits until it answers."""
        numbers = display_numbers()
        if numbers is None:
            number = self._try_server(None)
        else:
            number = wait_for(lambda: self._server_in(numbers), timeout=DISPLAY_WAIT,
                              what=f"a free display in {DISPLAYS_VARIABLE}")
        if number is None:
            raise RuntimeError("Xvfb did not start; see " + os.path.join(self.logs, "xvfb.log"))
        display = f":{number}"
        wait_for(lambda: self._answers(display), timeout=15, what="Xvfb to answer")
        return display

    def _server_in(self, numbers):
        """A server on the first number of the range that no other session holds (a lock
        file per number, held while the session lives, keeps other test processes off it),
        or None while every number is taken."""
        for number in numbers:
            lock = take_display_lock(number)
            if lock is None:
                continue
            if self._try_server(number) is not None:
                self.display_lock = lock  # given up with the session
                return number
            give_up_display_lock(lock)  # taken by a server that is not a test's
        return None

    def _try_server(self, number):
        """Starts Xvfb on `number` (None: a free one of its choice); the number it took, told
        through a pipe once it listens, or None when it could not start."""
        read_end, write_end = os.pipe()
        log = self._log("xvfb.log", "a")
        where = [] if number is None else [f":{number}"]
        server = subprocess.Popen(
            ["Xvfb", *where, "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", f"{self.width}x{self.height}x24", *self.server_args],
            stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,),
            start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            told = pipe.readline().strip()
        if not told:
            server.wait()
            return None
        self.processes.append(server)
        return told

    def _answers(self, display):
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def _window_manager_log_name(self):
        return os.path.basename(self.window_manager.args[0]) + ".log"

    def _start_window_manager(self, command):
        log = self._log(os.path.basename(command[0]) + ".log", "w")
        wm = subprocess.Popen(command, env=self.env(), stdout=log,
                              stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(wm)
        self.window_manager = wm
        name = os.path.basename(command[0])
        wait_for(lambda: self._x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                 check=False).find("window id") >= 0,
                 timeout=15, what=f"{name} to manage the display")

    def window_manager_log(self):
        """What the window manager has printed so far."""
        with open(os.path.join(self.logs, self._window_manager_log_name())) as log:
            return log.read()

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("SDL_VIDEODRIVER", None)
        # No sound card here: the sound output goes nowhere unless a test says otherwise.
        env["ALSOFT_DRIVERS"] = "null"
        env.update(extra)
        return env

    def _x(self, command, check=True):
        result = subprocess.run(command, env=self.env(), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"{command} failed: {result.stderr.strip()}")
        return result.stdout

    # --- programs -----------------------------------------------------------------------
    def start(self, program, *args, run_dir=None, **env):
        """Starts a program with `args` in its run folder; standard error is kept for the
        test. A program given as a path is started from there instead of from the run folder."""
        run_dir = run_dir or RUN_DIR
        err = self._log(f"{os.path.basename(program)}.stderr", "w+")
        executable = program if os.sep in program else os.path.join(RUN_DIR, program)
        proc = subprocess.Popen([executable, *args], cwd=run_dir,
                                env=self.env(**env), stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)
        proc.stderr_file = err
        self.processes.append(proc)
        return proc

    def windows_of(self, proc):
        out = self._x(["xdotool", "search", "--pid", str(proc.pid)], check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, proc, timeout=DEFAULT_TIMEOUT, other_than=None):
        """The program's mapped top-level window, once it is shown."""
        def shown():
            if proc.poll() is not None:
                raise AssertionError(f"program ended early with status {proc.returncode}")
            for window in self.windows_of(proc):
                if window == other_than:
                    continue
                state = self._x(["xwininfo", "-id", str(window)], check=False)
                if "IsViewable" in state:
                    return window
            return None
        try:
            return wait_for(shown, timeout, "the program's window")
        except TimeoutError_ as error:
            raise TimeoutError_(f"{error}\n{self.describe_stuck(proc)}") from None

    def describe_stuck(self, proc):
        """What a program that has not shown its window is doing, for the failure's text: its
        windows with their map states and properties, what it printed, and where each of its
        threads and the window manager's waits (busy or idle in its event loop)."""
        lines = []
        log_names = ["xvfb.log"]
        if self.window_manager is not None:
            log_names.append(self._window_manager_log_name())
        for name in log_names:
            path = os.path.join(self.logs, name)
            if os.path.exists(path):
                with open(path) as log:
                    lines.append(f"{name}: {log.read().strip()[-2000:] or '(empty)'}")
        server_and_manager = [p for p in self.processes if p.args[0] == "Xvfb"]
        if self.window_manager is not None:
            server_and_manager.append(self.window_manager)
        for process in server_and_manager:
            status = process.poll()
            lines.append(f"{os.path.basename(process.args[0])}: " +
                         ("running" if status is None else f"ended with status {status}"))
        windows = self.windows_of(proc)
        lines.append(f"windows of the program: {windows}")
        for window in windows:
            state = self._x(["xwininfo", "-id", str(window)], check=False)
            found = re.search(r"Map State: (\S+)", state)
            lines.append(f"  {window:#x}: {found.group(1) if found else 'no map state'}")
            # Whether the window manager took the window on (WM_STATE), and what it was asked.
            lines.extend("    " + line for line in self.window_properties(window))
        lines.append("top-level windows:")
        lines.append(self._x(["xwininfo", "-root", "-children"], check=False).strip())
        lines.append("what it printed:")
        lines.append(stderr_text(proc).strip() or "(nothing)")
        lines.append("its threads:")
        lines.extend(thread_states(proc.pid))
        if self.window_manager is not None and self.window_manager.poll() is None:
            lines.append("the window manager's threads:")
            lines.extend(thread_states(self.window_manager.pid))
        return "\n".join(lines)

    def window_properties(self, window):
        """The lines of `xprop -id` for the window, the icon's picture left out, and a line
        for each of WM_STATE and _NET_WM_STATE that the window does not have."""
        lines, in_icon = [], False
        for line in self._x(["xprop", "-id", str(window)], check=False).splitlines():
            if not line.strip():
                continue
            if not line[0].isspace():
                in_icon = line.startswith("_NET_WM_ICON(")
                lines.append(line)
            elif not in_icon:
                lines.append(line)
        for name in ("WM_STATE", "_NET_WM_STATE"):
            if not any(line.startswith(name + "(") for line in lines):
                lines.append(f"{name}: not found")
        return lines

    def focus(self, window):
        self._x(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        self._x(["xdotool", "windowfocus", "--sync", str(window)], check=False)

    def key(self, *keys):
        self._x(["xdotool", "key", "--delay", "40", *keys])

    def hold(self, key):
        self._x(["xdotool", "keydown", key])

    @contextlib.contextmanager
    def holding(self, key):
        """Holds `key` down for the block, and lets it go however the block ends."""
        self.hold(key)
        try:
            yield
        finally:
            self.release(key)

    def release(self, key):
        self._x(["xdotool", "keyup", key])

    def type(self, text):
        self._x(["xdotool", "type", "--delay", "40", "--", text])

    def geometry(self, window):
        out = self._x(["xdotool", "getwindowgeometry", "--shell", str(window)])
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def title(self, window):
        return self._x(["xdotool", "getwindowname", str(window)]).strip()

    def screenshot(self):
        # A dump taken while the program swaps its window can fail; the next one holds.
        for attempt in range(SCREENSHOT_ATTEMPTS):
            result = subprocess.run(["xwd", "-root", "-silent"], env=self.env(),
                                    capture_output=True)
            if result.returncode == 0:
                return parse_xwd(result.stdout)
            time.sleep(POLL_INTERVAL)
        raise RuntimeError(f"xwd failed: {result.stderr.decode(errors='replace').strip()}")

    def screenshot_by_import(self):
        """The same picture through ImageMagick, a second producer."""
        blob = subprocess.run([IMPORT, "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env(), capture_output=True, check=True).stdout
        return parse_ppm(blob)

    def wait_screen(self, predicate, timeout=DEFAULT_TIMEOUT, what="the screen"):
        """Takes screenshots until predicate(picture) holds; returns that picture."""
        def check():
            picture = self.screenshot()
            return picture if predicate(picture) else None
        return wait_for(check, timeout, what)

    def wait_picture(self, size, expected, what):
        """Waits until the game's picture of `size` shows every pixel of `expected`; a
        time-out fails with the first pixels that differ. Returns the last screenshot."""
        expected = Expectation(expected)

        def shown(shot):
            return not mismatches(game_picture(shot, *size), expected, limit=1)
        try:
            return self.wait_screen(shown, what=what)
        except TimeoutError_:
            picture = game_picture(self.screenshot(), *size)
            raise AssertionError(f"{what}: first wrong pixels (where, seen, wanted) "
                                 f"{mismatches(picture, expected)}") from None

    def close(self):
        # A terminated Xvfb removes its lock file; a killed one would leave it behind.
        for proc in reversed(self.processes):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=10)
                except ProcessLookupError:
                    pass
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        for log in self.log_files:
            log.close()
        shutil.rmtree(self.logs, ignore_errors=True)
        if self.display_lock is not None:
            give_up_display_lock(self.display_lock)
            self.display_lock = None
        _let_go_of_session(self)


def wait_exit(proc, timeout=DEFAULT_TIMEOUT):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise TimeoutError_(f"program still running after {timeout:.0f}s")


def thread_states(pid):
    """One line per thread of a running process: its name, state and kernel wait, and, where
    gdb is at hand, the functions it is in (innermost first)."""
    stacks = thread_stacks(pid)
    try:
        threads = sorted(os.listdir(f"/proc/{pid}/task"), key=int)
    except OSError:
        return ["  (the process has ended)"]
    lines = []
    for tid in threads:
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                wchan = f.read().strip()
        except OSError:
            continue
        stack = stacks.get(int(tid))
        lines.append(f"  {tid} {name}: {state} in {wchan or '-'}" +
                     (f": {' < '.join(stack)}" if stack else ""))
    return lines


def thread_stacks(pid):
    """The function names on each thread's stack, by thread id, from gdb (none without it)."""
    gdb = shutil.which("gdb")
    if not gdb:
        return {}
    try:
        out = subprocess.run([gdb, "-batch", "-nx", "-p", str(pid),
                              "-ex", "thread apply all bt 20"],
                             capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return {}
    stacks, current = {}, None
    for line in out.splitlines():
        thread = re.match(r"Thread \d+ \(.*LWP (\d+)", line)
        if thread:
            current = stacks.setdefault(int(thread.group(1)), [])
            continue
        frame = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(?:\(anonymous namespace\)::)?([^\s(]+)",
                         line)
        if frame and current is not None:
            current.append(frame.group(1))
    return stacks


def stderr_text(proc):
    proc.stderr_file.flush()
    proc.stderr_file.seek(0)
    return proc.stderr_file.read()


def wave_sound_output(test, prefix):
    """A new folder, removed after `test`, for OpenAL's wave back end to write the program's
    sound into; returns the wave file's path and the environment that selects it."""
    work = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, work, True)
    wave = os.path.join(work, "mix.wav")
    conf = os.path.join(work, "alsoft.conf")
    with open(conf, "w") as f:
        f.write(f"[wave]\nfile = {wave}\n")
    return wave, {"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": conf}


# --- where the game's picture lands on the screen -----------------------------------------

FULL_SCREEN_ASPECT = (4, 3)


def picture_rect(screen_w, screen_h, mode_w, mode_h):
    """Where a full-screen picture of mode_w x mode_h lands: 1:1 when the screen has the
    mode's size, else the largest centred 4:3 rectangle."""
    if (screen_w, screen_h) == (mode_w, mode_h):
        return 0, 0, mode_w, mode_h
    aw, ah = FULL_SCREEN_ASPECT
    w, h = screen_w, screen_w * ah // aw
    if h > screen_h:
        w, h = screen_h * aw // ah, screen_h
    return (screen_w - w) // 2, (screen_h - h) // 2, w, h


def game_picture(shot, mode_w, mode_h):
    """The game's own pixels, taken back from a full-screen shot: for every frame buffer
    pixel, the first screen pixel that shows it. The picture mixes neighbouring game pixels
    where they meet inside a screen pixel, so this holds 1:1 and at scales of 2 or more,
    where that first screen pixel lies wholly inside its game pixel."""
    left, top, w, h = picture_rect(shot.width, shot.height, mode_w, mode_h)
    if (w, h) == (shot.width, shot.height) == (mode_w, mode_h):
        return shot  # shown 1:1
    columns = [left + -(-x * w // mode_w) for x in range(mode_w)]
    # The same columns are taken from every row: one gather, done in C, per row.
    take = operator.itemgetter(*(sx * 3 + c for sx in columns for c in range(3)))
    row_bytes = shot.width * 3
    rows = []
    for y in range(mode_h):
        base = (top + -(-y * h // mode_h)) * row_bytes
        rows.append(bytes(take(shot.data[base:base + row_bytes])))
    return Picture(mode_w, mode_h, b"".join(rows))


def text_pixels(font, cell_height, row, column, text, foreground=YELLOW, background=GREEN):
    """{(x, y): colour} of text printed opaque at the 1-based row and column."""
    pixels = {}
    top = (row - 1) * cell_height
    for i, char in enumerate(text.encode("cp437")):
        left = (column - 1 + i) * 8
        for dy, bits in enumerate(font[char]):
            for dx in range(8):
                lit = bits & (0x80 >> dx)
                pixels[(left + dx, top + dy)] = foreground if lit else background
    return pixels


def cursor_pixels(cell_height, row, column, colour=YELLOW):
    """The input cursor: the bottom pixel row of the cell."""
    y = row * cell_height - 1
    left = (column - 1) * 8
    return {(left + dx, y): colour for dx in range(8)}


class Expectation:
    """Expected pixels {(x, y): colour}, kept as the runs of neighbouring pixels in each row,
    so that a picture is checked with one comparison of bytes per run. Made once for a wait
    that checks many screenshots."""

    def __init__(self, expected):
        rows = {}
        for (x, y), colour in expected.items():
            rows.setdefault(y, {})[x] = bytes(colour)
        self.runs = []  # (y, left, RGB bytes of the run)
        for y in sorted(rows):
            row = rows[y]
            columns = sorted(row)
            start = 0
            for i in range(1, len(columns) + 1):
                if i == len(columns) or columns[i] != columns[i - 1] + 1:
                    run = b"".join(row[x] for x in columns[start:i])
                    self.runs.append((y, columns[start], run))
                    start = i

    def mismatches(self, picture, limit=10):
        wrong = []
        for y, left, want in self.runs:
            at = (y * picture.width + left) * 3
            inside = 0 <= y < picture.height and 0 <= left and \
                left + len(want) // 3 <= picture.width
            seen = picture.data[at:at + len(want)] if inside else b""
            if seen == want:
                continue
            for k in range(0, len(want), 3):
                if seen[k:k + 3] != want[k:k + 3]:
                    x = left + k // 3
                    wrong.append(((x, y), picture.pixel(x, y) if inside else None,
                                  tuple(want[k:k + 3])))
                    if len(wrong) >= limit:
                        return wrong
        return wrong


def mismatches(picture, expected, limit=10):
    """The first few pixels of `expected` (a {(x, y): colour} dict or an Expectation), in
    row order, that the picture does not show, as ((x, y), seen, wanted)."""
    if not isinstance(expected, Expectation):
        expected = Expectation(expected)
    return expected.mismatches(picture, limit)


def run_at_once(*calls):
    """Calls every function at the same time, each on a thread of its own, and returns their
    results in order; the first one that failed raises its error. Each function keeps to
    sessions of its own."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(calls)) as pool:
        futures = [pool.submit(call) for call in calls]
        concurrent.futures.wait(futures)
    return [future.result() for future in futures]


def take_display_lock(number):
    """The lock file of display `number`, open and locked, or None when another session holds
    it. The holder removes the file before it lets go, so a lock taken on a file that is no
    longer the one under its name was taken too late: it is tried again on the new file."""
    path = os.path.join(tempfile.gettempdir(), f"tablo-test-display-{number}.lock")
    while True:
        lock = open(path, "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            lock.close()
            return None
        try:
            still_there = os.stat(path).st_ino == os.fstat(lock.fileno()).st_ino
        except FileNotFoundError:
            still_there = False
        if still_there:
            return lock
        lock.close()


def give_up_display_lock(lock):
    """Removes the lock file while it is still held, then lets it go: nothing is left behind."""
    try:
        os.unlink(lock.name)
    except FileNotFoundError:
        pass
    lock.close()


# The sessions this test holds, and those made by the case that runs on each thread of
# each_case_at_once, which closes them as the case ends.
_sessions_held = set()
_sessions_lock = threading.Lock()
_case = threading.local()


def displays_allotted():
    """The display numbers ctest allotted to this test (its resource groups of "displays",
    when ctest shares out the numbers of TABLO_TEST_DISPLAYS), or None when it allotted none.
    ctest starts no other test on them while this one runs."""
    count = os.environ.get("CTEST_RESOURCE_GROUP_COUNT", "")
    if not count:
        return None
    numbers = []
    for group in range(int(count)):
        if os.environ.get(f"CTEST_RESOURCE_GROUP_{group}") != "displays":
            continue
        for share in os.environ.get(f"CTEST_RESOURCE_GROUP_{group}_DISPLAYS", "").split(";"):
            fields = dict(field.split(":", 1) for field in share.split(",") if ":" in field)
            if "id" in fields:
                numbers.append(int(fields["id"]))
    return numbers


def _hold_session(session):
    """Counts the session as held. A test that would hold more servers than ctest counts for
    it fails here at once: ctest starts other tests on the servers it thinks free, and they
    would all wait for each other's numbers."""
    allotted = displays_allotted()
    with _sessions_lock:
        if allotted is not None and len(_sessions_held) >= len(allotted):
            raise AssertionError(
                f"the test would hold more than the {len(allotted)} X servers ctest counts "
                "for it: give it more DISPLAYS (tests/window/window_test.cmake)")
        _sessions_held.add(session)
    made_by_case = getattr(_case, "sessions", None)
    if made_by_case is not None:
        made_by_case.append(session)


def _let_go_of_session(session):
    with _sessions_lock:
        _sessions_held.discard(session)


def _run_case(body, case):
    """body(**case) on this thread; the sessions it made are closed as it ends, so that the
    next case can have their servers."""
    _case.sessions = []
    try:
        body(**case)
    finally:
        made, _case.sessions = _case.sessions, None
        for session in reversed(made):
            session.close()


def display_numbers():
    """The display numbers the test may take: those ctest allotted to it, or, for a test run
    by hand, all of TABLO_TEST_DISPLAYS; None when it is not set."""
    allotted = displays_allotted()
    if allotted is not None:
        return allotted
    text = os.environ.get(DISPLAYS_VARIABLE, "").strip()
    if not text:
        return None
    first, _, last = text.partition("-")
    return range(int(first), int(last or first) + 1)


def each_case_at_once(test, cases, body, sessions_per_case=1):
    """Runs body(**case) for every case of the table at the same time, each on a thread of
    its own and with sessions of its own (`sessions_per_case` of them, closed as the case
    ends), at most one case per usable core at a time (two at least), so that the cases'
    real-time waits overlap. Then reports every case as test.subTest(**case), in the table's
    order, with its own failure."""
    workers = min(len(cases), max(2, len(os.sched_getaffinity(0))))
    # No more cases at once than the test's display numbers hold, so that no case waits for a
    # server that another case waiting for its own second one holds.
    numbers = display_numbers()
    if numbers is not None:
        workers = max(1, min(workers, len(numbers) // sessions_per_case))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = [pool.submit(_run_case, body, case) for case in cases]
        concurrent.futures.wait(futures)
    for case, future in zip(cases, futures):
        with test.subTest(**case):
            error = future.exception()
            if error is not None:
                raise error
