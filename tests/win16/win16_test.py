#!/usr/bin/env python3
"""End-to-end tests of KBDXLAT.DLL and KBDHOST.EXE under Wine's 16-bit subsystem, on an X display.

The test starts an X display of its own (Xvfb) and a fresh Wine prefix in a scratch folder, and
runs KBDHOST.EXE /TEST REPORT.TXT there, with KBDXLAT.DLL beside it. The host writes one line to
its report for each step it takes and each key message its window receives, and takes F5 as
"write the clipboard's text to the report", F6 as "call REMOVEHOOKS now", and F7 and F8 as "put
the edit control's text on the clipboard 1200 or 1000 times over". The keys come from
xdotool, typed into the host's own window: Wine installs a 16-bit hook "for all tasks" on the
calling thread only, so only keys that the host's task takes pass through the hook.

Each row of the tables types its text into the host's edit control, selects it, and presses the
row's gesture (Ctrl held, Insert pressed once or twice), then F5; the clipboard must then hold
the row's bytes: the code page 1251 letters of its escapes, or the text as the edit control
copied it. The rows of long texts put their text on the clipboard through F7 or F8 instead and
press the gesture with nothing selected: a text within the library's 16 KiB is converted, a
longer one is left whole. The rows of HOOKED run while the hook is in; F6 then removes it, and the rows of
UNHOOKED must all leave the edit control's copy as it was. Wine's relay trace of the library's
KERNEL and USER calls (a handful of ordinals, through RelayInclude) shows the steps in between:
the library loaded, its exports found, the hook installed, the keys seen by the hook, the
clipboard set by it, the hook removed, and no key seen by the hook after that. A failure names
the step and prints the end of the trace.

Before any of that, the resident names of KBDXLAT.DLL must be the exports of kbdxlat.def with
their ordinals.

Every wait is bounded, every program runs under a timeout and a file size limit, and the scratch
folder, the display and the Wine server are removed or stopped at the end whatever the outcome.
"""

import argparse
import dataclasses
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import List, Optional, Tuple

WINEBOOT_SECONDS = 180   # a fresh prefix: about 10 s on an idle machine
HOST_SECONDS = 120       # the whole run of the host, every row included
STEP_SECONDS = 20        # one awaited line of the report, one xdotool command
FILE_SIZE_LIMIT = 16 << 20  # the most bytes a program other than Wine may put in one file
OUTPUT_LIMIT = 16 << 20  # the most bytes kept of a program's output (the relay trace among them)
TRACE_TAIL_LINES = 40    # the lines of the relay trace shown with a failure

ROOT = Path(__file__).resolve().parents[2]

# The 16-bit calls that the relay trace shows: KERNEL's LoadLibrary and GetProcAddress, USER's
# SetClipboardData and the three hook calls.
RELAY_INCLUDE = "KERNEL.95;KERNEL.50;USER.141;USER.291;USER.292;USER.293"

VK_CONTROL, VK_INSERT = 0x11, 0x2D


REPORTED_BYTES = 1024  # the most bytes of the clipboard's text that the host's report shows


@dataclasses.dataclass
class Row:
    name: str
    text: str        # typed into the edit control (ASCII)
    inserts: int     # Insert presses while Ctrl is held
    expected: bytes  # the clipboard's text afterwards
    # The host's key that puts the text on the clipboard many times over, the gesture then
    # pressed with nothing selected (so the edit control copies nothing); None: the text is
    # selected and the edit control's own Ctrl+Insert copies it.
    put: Optional[str] = None


def letters(text: str) -> bytes:
    return text.encode("cp1251")


HOOKED = [
    Row("word", r"\UNICODE{0x41F}\UNICODE{0x440}\UNICODE{0x438}\UNICODE{0x432}"
        r"\UNICODE{0x435}\UNICODE{0x442}", 2, letters("Привет")),
    Row("upper-half signs and capitals",
        r"\UNICODE{0x2116}\UNICODE{0xAB}\UNICODE{0x401}\UNICODE{0x20AC}\UNICODE{0xBB}", 2,
        letters("№«Ё€»")),
    Row("text around escapes, missing letter, blanks in a number",
        r"a \UNICODE{0x44F} b \UNICODE{0x3B1}\UNICODE{ 0x44e} c", 2, letters("я?")),
    Row("no escape", "plain text, 42 {0x41F}", 2, b"plain text, 42 {0x41F}"),
    Row("one Insert only", r"\UNICODE{0x416}", 1, rb"\UNICODE{0x416}"),
    Row("1000 escapes, 15,000 bytes", r"\UNICODE{0x416}", 2, letters("Ж" * 1000), put="F8"),
    Row("1200 escapes, 18,000 bytes: beyond the library's view, left whole",
        r"\UNICODE{0x416}", 2, rb"\UNICODE{0x416}" * 1200, put="F7"),
]

UNHOOKED = [
    Row("after REMOVEHOOKS", r"\UNICODE{0x41F}\UNICODE{0x440}", 2, rb"\UNICODE{0x41F}\UNICODE{0x440}"),
]


class Failure(Exception):
    """A step of the run that did not come, which stops the run."""


@dataclasses.dataclass
class Check:
    name: str
    passed: bool
    detail: str  # what was seen, shown when the check failed


def limit_file_size() -> None:
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


class Session:
    """The display, the Wine prefix and the folder the host runs in, all in one scratch folder."""

    def __init__(self, scratch: Path, modules: Path):
        self.scratch = scratch
        self.run = scratch / "run"
        self.run.mkdir()
        for name in ("KBDHOST.EXE", "KBDXLAT.DLL"):
            shutil.copy(modules / name, self.run / name)
        self.sinks: List[subprocess.Popen] = []
        self.commands = 0
        self.xvfb: Optional[subprocess.Popen] = None
        self.host: Optional[subprocess.Popen] = None
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=str(scratch / "wine"), WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WAYLAND_DISPLAY", None)

    def spawn(self, arguments: List[str], output: Path, env=None) -> subprocess.Popen:
        """Starts a program with its standard output and error going, at most OUTPUT_LIMIT bytes
        of them, to the file output (through head: Wine's own files must not be limited, and its
        server inherits the streams and outlives the program)."""
        program = subprocess.Popen(arguments, env=env or self.env, cwd=self.run,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        sink = subprocess.Popen(["head", "-c", str(OUTPUT_LIMIT)], stdin=program.stdout,
                                stdout=open(output, "wb"), preexec_fn=limit_file_size)
        program.stdout.close()
        self.sinks.append(sink)
        return program

    def command(self, arguments: List[str], seconds: float = STEP_SECONDS) -> str:
        """Runs a program to its end; its output, or a Failure that shows it."""
        self.commands += 1
        output = self.scratch / f"command-{self.commands}.out"
        program = self.spawn(arguments, output)
        try:
            returncode = program.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(timeout=STEP_SECONDS)
            raise Failure(f"{' '.join(arguments)} did not end within {seconds} s")
        time.sleep(0.05)  # head writes what it has read
        text = output.read_bytes().decode(errors="replace")
        if returncode != 0:
            raise Failure(f"{' '.join(arguments)} failed ({returncode}): {text[-2000:]}")
        return text

    def start_display(self) -> None:
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stdin=subprocess.DEVNULL,
            stdout=open(self.scratch / "xvfb.log", "wb"), stderr=subprocess.STDOUT,
            preexec_fn=limit_file_size)
        os.close(write_end)
        display = b""
        deadline = time.monotonic() + STEP_SECONDS
        os.set_blocking(read_end, False)
        while not display.endswith(b"\n") and time.monotonic() < deadline:
            try:
                display += os.read(read_end, 64)
            except BlockingIOError:
                time.sleep(0.1)
        os.close(read_end)
        if not display.strip():
            raise Failure("Xvfb did not start: " + (self.scratch / "xvfb.log").read_text())
        self.env["DISPLAY"] = ":" + display.decode().strip()

    def prepare_wine(self) -> None:
        self.command(["wineboot", "-i"], WINEBOOT_SECONDS)
        self.command(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                      "/d", RELAY_INCLUDE, "/f"], WINEBOOT_SECONDS)
        self.command(["wineserver", "-w"], WINEBOOT_SECONDS)

    def start_host(self) -> None:
        self.host = self.spawn(
            ["timeout", str(HOST_SECONDS), "wine", "KBDHOST.EXE", "/TEST", "REPORT.TXT"],
            self.scratch / "trace.txt", env=dict(self.env, WINEDEBUG="+relay"))

    def report(self) -> List[str]:
        try:
            return (self.run / "REPORT.TXT").read_bytes().decode("latin-1").splitlines()
        except FileNotFoundError:
            return []

    def wait_line(self, start: int, pattern: str, step: str) -> int:
        """The index of the first report line from start on that matches pattern."""
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            lines = self.report()
            for index in range(start, len(lines)):
                if re.fullmatch(pattern, lines[index]):
                    return index
            if time.monotonic() > deadline or (self.host and self.host.poll() is not None):
                raise Failure(f"{step}: the host's report has no line '{pattern}' after line "
                              f"{start}; it holds: {lines[start:][-20:]}")
            time.sleep(0.1)

    def trace(self) -> List[str]:
        return (self.scratch / "trace.txt").read_bytes().decode("latin-1").splitlines()

    def stop(self) -> None:
        for process in [self.host, self.xvfb] + self.sinks:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(timeout=STEP_SECONDS)
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=STEP_SECONDS)


def type_row(session: Session, row: Row, start: int) -> int:
    """Types a row into the edit control and dumps the clipboard; the index of its report line."""
    key = lambda *keys: session.command(["xdotool", "key", "--delay", "30", *keys])
    key("Home", "shift+End", "Delete")
    session.command(["xdotool", "type", "--delay", "20", row.text])
    if row.put is None:
        key("Home", "shift+End")
    else:
        key(row.put)
        start = session.wait_line(start, "clipboard set", f"row '{row.name}': {row.put}") + 1
    session.command(["xdotool", "keydown", "ctrl"])
    key(*["Insert"] * row.inserts)
    session.command(["xdotool", "keyup", "ctrl"])
    key("F5")
    return session.wait_line(start, r"clipboard( [0-9a-f]*|none)", f"row '{row.name}'")


def check_rows(session: "Session", rows: List[Row], start: int, checks: List[Check]) -> int:
    """Runs the rows in order, one check each; the index of the report line after them."""
    for row in rows:
        index = type_row(session, row, start)
        got = session.report()[index][len("clipboard "):]
        expected = row.expected[:REPORTED_BYTES]
        checks.append(Check(f"row '{row.name}'", got == expected.hex(),
                            f"the clipboard holds {got[:200]!r}, expected {expected.hex()[:200]!r} "
                            f"({expected[:100]!r})"))
        start = index + 1
    return start


def calls(trace: List[str], procedure: str) -> List[Tuple[str, int]]:
    """The calls of one 16-bit procedure ("USER.291") in the relay trace, in order: the
    arguments as the trace writes them and the value returned (the next return of the same
    procedure on the same thread)."""
    found = []
    for index, line in enumerate(trace):
        match = re.match(r"([0-9a-f]+):Call %s: \w+\((.*)\) ret=" % re.escape(procedure), line)
        if not match:
            continue
        returned = re.compile(r"%s:Ret  %s: \w+\(\) retval=([0-9a-f]+)"
                              % (match.group(1), re.escape(procedure)))
        value = next((int(m.group(1), 16) for later in trace[index + 1:]
                      for m in [returned.match(later)] if m), -1)
        found.append((match.group(2), value))
    return found


def check_trace(trace: List[str], checks: List[Check]) -> None:
    """The steps of the library that the relay trace shows, each a check of its own."""
    loads = calls(trace, "KERNEL.95")
    checks.append(Check("the library is loaded",
                        any("KBDXLAT.DLL" in arguments and value >= 32 for arguments, value in loads),
                        f"LoadLibrary: {loads}"))
    lookups = calls(trace, "KERNEL.50")
    for name in ("SETHOOKS", "REMOVEHOOKS"):
        checks.append(Check(f"{name} is exported",
                            any(f'"{name}"' in arguments and value > 0 for arguments, value in lookups),
                            f"GetProcAddress: {lookups}"))
    hooks = calls(trace, "USER.291")
    checks.append(Check("the keyboard hook is installed, for all tasks",
                        any(arguments.startswith("0002,") and arguments.endswith(",0000") and value > 0
                            for arguments, value in hooks), f"SetWindowsHookEx: {hooks}"))
    passed = [arguments.split(",") for arguments, _ in calls(trace, "USER.293")]
    keys = [int(fields[2], 16) for fields in passed if len(fields) == 4]
    checks.append(Check("the hook sees Ctrl and Insert", VK_CONTROL in keys and VK_INSERT in keys,
                        f"the keys the hook passed on: {keys[:40]}"))
    sets = calls(trace, "USER.141")
    checks.append(Check("the library puts text on the clipboard",
                        any(arguments.startswith("0001,") and value > 0 for arguments, value in sets),
                        f"SetClipboardData: {sets}"))
    unhooks = calls(trace, "USER.292")
    checks.append(Check("the hook is removed", any(value == 1 for _, value in unhooks),
                        f"UnhookWindowsHookEx: {unhooks}"))
    removed = next((i for i, line in enumerate(trace) if "Call USER.292:" in line), len(trace))
    late = calls(trace[removed:], "USER.293")
    checks.append(Check("no key reaches the hook after REMOVEHOOKS", not late,
                        f"calls after the removal: {late[:10]}"))


def resident_names(module: bytes) -> List[Tuple[str, int]]:
    """The resident names of an NE file and their ordinals, the module's own name (ordinal 0)
    first: the table at offset 0x26 of the NE header, whose offset the MZ stub holds at 0x3C."""
    header = struct.unpack_from("<I", module, 0x3C)[0]
    if module[header:header + 2] != b"NE":
        return []
    offset = header + struct.unpack_from("<H", module, header + 0x26)[0]
    names = []
    while module[offset] != 0:
        length = module[offset]
        name = module[offset + 1:offset + 1 + length].decode("ascii")
        names.append((name, struct.unpack_from("<H", module, offset + 1 + length)[0]))
        offset += 3 + length
    return names


def check_exports(modules: Path, definition: Path, checks: List[Check]) -> None:
    """KBDXLAT.DLL names the module and exports what its module definition lists, by the same
    ordinals (every export of kbdxlat.def is RESIDENTNAME)."""
    exports = re.findall(r"^\s+([A-Za-z_]\w*)\s+@(\d+)", definition.read_text(), re.M)
    expected = [("KBDXLAT", 0)] + [(name, int(ordinal)) for name, ordinal in exports]
    names = resident_names((modules / "KBDXLAT.DLL").read_bytes())
    checks.append(Check("KBDXLAT.DLL exports what kbdxlat.def lists, by its ordinals",
                        sorted(names) == sorted(expected), f"resident names {names}, "
                        f"expected {expected}"))


def run(modules: Path, screenshot: Optional[Path]) -> Tuple[List[Check], Optional[str]]:
    """The checks made, and the failure that stopped the run early (None when it ran through)."""
    checks: List[Check] = []
    check_exports(modules, ROOT / "kbdxlat" / "kbdxlat.def", checks)
    stopped: Optional[str] = None
    with tempfile.TemporaryDirectory(prefix="kbdxlat-win16-") as folder:
        session = Session(Path(folder), modules)
        try:
            session.start_display()
            session.prepare_wine()
            session.start_host()
            line = session.wait_line(0, "SETHOOKS", "the host loads the library and calls SETHOOKS")
            window = session.command(["xdotool", "search", "--sync", "--name",
                                      "^KBDXLAT host$"]).split()[0]
            session.command(["xdotool", "windowfocus", "--sync", window])
            line = check_rows(session, HOOKED, line + 1, checks)
            keys = session.report()
            checks.append(Check("the host's window receives Ctrl and Insert",
                                all(f"key {way} 0x{key:04x}" in keys for way in ("down", "up")
                                    for key in (VK_CONTROL, VK_INSERT)),
                                f"the key lines of the report: {[k for k in keys if k.startswith('key')][:20]}"))
            if screenshot is not None:
                session.command(["import", "-window", "root", str(screenshot)])
            session.command(["xdotool", "key", "F6"])
            line = session.wait_line(line, "REMOVEHOOKS", "the host calls REMOVEHOOKS") + 1
            line = check_rows(session, UNHOOKED, line, checks)
            session.command(["xdotool", "key", "alt+F4"])
            session.wait_line(line, "end", "the host ends when its window is closed")
            session.host.wait(timeout=STEP_SECONDS)
        except (Failure, subprocess.TimeoutExpired) as error:
            stopped = str(error)
        finally:
            session.stop()
        try:
            trace = session.trace()
        except FileNotFoundError:
            trace = []
        check_trace(trace, checks)
        if stopped is not None or not all(check.passed for check in checks):
            calls16 = [line for line in trace if re.match(r"[0-9a-f]+:(Call|Ret ) +[A-Z]+\.[0-9]+:", line)]
            print("the 16-bit calls at the end of the relay trace:\n  " +
                  "\n  ".join(calls16[-TRACE_TAIL_LINES:]))
    return checks, stopped


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--modules", type=Path, required=True,
                        help="the folder that holds KBDHOST.EXE and KBDXLAT.DLL")
    parser.add_argument("--screenshot", type=Path, help="a PNG of the display after the rows")
    arguments = parser.parse_args()
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "import", "head"):
        if shutil.which(tool) is None:
            print(f"win16_test.py: {tool} is not installed", file=sys.stderr)
            return 2
    checks, stopped = run(arguments.modules.resolve(), arguments.screenshot)
    for check in checks:
        print(("ok      " if check.passed else "FAILED  ") + check.name +
              ("" if check.passed else ": " + check.detail))
    failed = sum(not check.passed for check in checks)
    if stopped is not None:
        print("FAILED  the run stopped: " + stopped)
        failed += 1
    print(f"{len(checks) + (stopped is not None) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
