#!/usr/bin/env python3
"""End-to-end tests of SWCONV.COM and TEXCOPY.COM under DOS, in DOSBox.

Each program's cases run as one batch file in one DOSBox start: every case in a folder of its
own on drive C: (a folder of the host), or on a small floppy image for the full disk. The batch
records each case's errorlevel in a file (through a ladder of IF ERRORLEVEL tests), keeps its
standard output and (through the ERRFILE.COM helper) its standard error in files, and after the cases that look at the screen, copies the text screen
to a file with the SCREEN.COM helper. Most cases are then run again with the native build on
the same inputs: exit code, standard output, standard error and every file of the folder must be the same,
byte for byte (names compared in upper case, as DOS keeps them). The other cases state what
DOS must give.

Every run is bounded in time (DOSBox and each native run under a timeout) and in the size of
what it may write (a file size limit on the process); the scratch folder is removed at the end
whatever the outcome.
"""

import argparse
import dataclasses
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Optional

DOSBOX_SECONDS = 120     # one batch: well under a second of emulated work per case
NATIVE_SECONDS = 20      # one native run
FILE_SIZE_LIMIT = 64 << 20  # the most bytes any run may put in one file

ROOT = Path(__file__).resolve().parents[2]
SCREEN_COLUMNS, SCREEN_ROWS = 80, 25
SCREEN_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2


def header_text(header: Path, name: str) -> bytes:
    """The bytes of the string constant `name` (adjacent literals joined) in a C++ header."""
    source = header.read_text(encoding="utf-8")
    match = re.search(r"\b%s\s*=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);" % name, source)
    if not match:
        raise SystemExit(f"{header}: no constant {name}")
    text = b""
    for literal in re.findall(r"\"((?:[^\"\\]|\\.)*)\"", match.group(1)):
        i = 0
        while i < len(literal):
            c = literal[i]
            if c != "\\":
                text += c.encode("latin-1")
                i += 1
                continue
            escape = literal[i + 1]
            if escape == "x":
                digits = re.match(r"[0-9A-Fa-f]{1,2}", literal[i + 2:]).group(0)
                text += bytes([int(digits, 16)])
                i += 2 + len(digits)
            else:
                text += {"\\": b"\\", "r": b"\r", "n": b"\n", "t": b"\t", '"': b'"'}[escape]
                i += 2
    return text


SWCONV_HEADER = ROOT / "swconv/include/swconv/swconv.h"
TEXCOPY_HEADER = ROOT / "texcopy/include/texcopy/texcopy.h"
BANNER = header_text(SWCONV_HEADER, "kBanner")
CREDIT = header_text(SWCONV_HEADER, "kCredit")
LINE_LABEL = header_text(SWCONV_HEADER, "kLineLabel")
MARKER = header_text(SWCONV_HEADER, "kMarker")

# What TYPE shows before a case that must clear the screen: white on blue through the console's
# ANSI sequences, the whole screen cleared to those colours first.
DIRTY_TEXT = b"\x1b[1;37;44m\x1b[2JText left on the screen by an earlier program\r\n"
DIRTY_ATTRIBUTE = 0x1F
PLAIN_ATTRIBUTE = 0x07  # the colours of a text mode freshly set
COLOUR_TEXT_MODE = 3    # 80 columns, 16 colours


class Screen:
    """A text screen as SCREEN.COM keeps it: 80x25 cells of character and colours, the cursor,
    the video mode."""

    def __init__(self, data: bytes):
        if len(data) != SCREEN_BYTES + 3:
            raise ValueError(f"screen file of {len(data)} bytes")
        self.data = data
        self.cursor = (data[SCREEN_BYTES] + 1, data[SCREEN_BYTES + 1] + 1)  # column, row
        self.mode = data[SCREEN_BYTES + 2]

    def text(self, column: int, row: int, count: int) -> bytes:
        start = ((row - 1) * SCREEN_COLUMNS + column - 1) * 2
        return self.data[start:start + 2 * count:2]

    def row(self, row: int) -> bytes:
        return self.text(1, row, SCREEN_COLUMNS)

    def attributes(self) -> set:
        return set(self.data[1:SCREEN_BYTES:2])


def text_mode(screen: Screen) -> list:
    if screen.mode != COLOUR_TEXT_MODE:
        return [f"video mode {screen.mode:#x}, expected {COLOUR_TEXT_MODE}"]
    return []


def cleared(attribute: int) -> Callable[[Screen], list]:
    """The screen is blank in the given colours, the cursor in the top-left corner."""
    def check(screen: Screen) -> list:
        problems = text_mode(screen)
        if set(screen.data[0:SCREEN_BYTES:2]) != {0x20}:
            problems.append("screen not blank: " + repr([screen.row(r).rstrip() for r in
                                                          range(1, SCREEN_ROWS + 1)
                                                          if screen.row(r).strip()]))
        if screen.attributes() != {attribute}:
            problems.append(f"colours {sorted(screen.attributes())}, expected {attribute}")
        if screen.cursor != (1, 1):
            problems.append(f"cursor at {screen.cursor}, expected (1, 1)")
        return problems
    return check


def converter_screen(label: bool, counter: bool) -> Callable[[Screen], list]:
    """swconv's screen after a run that failed part way: the banner at column 24 of row 11,
    the credit line at row 12, then (when label) the progress label at row 13 and (when
    counter) a line number at column 52 of row 13; nothing else."""
    def check(screen: Screen) -> list:
        problems = text_mode(screen)
        expected_rows = {11: (24, BANNER), 12: (24, CREDIT)}
        if label:
            expected_rows[13] = (24, LINE_LABEL)
        for row in range(1, SCREEN_ROWS + 1):
            line = screen.row(row)
            if row in expected_rows:
                column, text = expected_rows[row]
                want = b" " * (column - 1) + text
                if row == 13 and counter:
                    digits = re.match(rb"[1-9][0-9]*", line[51:])
                    if not digits or line[len(want):51].strip():
                        problems.append(f"row 13: no line number at column 52: {line!r}")
                        continue
                    want = want.ljust(51) + digits.group(0)
                if line != want.ljust(SCREEN_COLUMNS):
                    problems.append(f"row {row}: {line.rstrip()!r}, expected {want!r}")
            elif line.strip():
                problems.append(f"row {row} not blank: {line.rstrip()!r}")
        return problems
    return check


@dataclasses.dataclass
class Case:
    name: str                      # the case's folder: at most 8 letters and digits
    tail: str                      # the DOS command tail, folders separated by "\"
    files: dict = dataclasses.field(default_factory=dict)    # name -> content, in the folder
    folders: list = dataclasses.field(default_factory=list)  # empty folders in the folder
    stdin: Optional[str] = None    # a file of the folder given as standard input ("<")
    keys: Optional[str] = None     # typed ahead for the program (KEYS.COM notation)
    native: bool = True            # compare everything with the native build's run
    exit_code: Optional[int] = None   # the exit code DOS must give (checked beside native)
    output: Optional[bytes] = None    # the standard output DOS must give
    errors: Optional[bytes] = b""     # the standard error DOS must give (None: the warnings,
                                      # as the native run gives them)
    after: Optional[dict] = None   # name -> content (None: must exist) the folder must hold
    screen: Optional[Callable[[Screen], list]] = None
    dirty: bool = False            # show DIRTY_TEXT before the run
    video: Optional[str] = None    # set this video mode (hexadecimal) before the run
    floppy: bool = False           # run on the small floppy image instead of drive C:


def report(number: int, segment: int, offset: int) -> bytes:
    return b"Runtime error %03d at %04X:%04X.\r\n" % (number, segment, offset)


def failure(line: str) -> bytes:
    """A failure's line on standard error (handle 2), with its CR LF."""
    return line.encode("ascii") + b"\r\n"


def mixed_text(seed: int, size: int) -> bytes:
    """A code page 866 text of about size bytes from a fixed seed: letters of every range,
    ASCII, the marker, line ends of every kind, long lines and a Ctrl-Z near the end, so that
    lines and line ends fall across the programs' buffer boundaries (and, past 64 KiB, file
    positions need more than 16 bits)."""
    generator = random.Random(seed)
    pieces = [bytes([b]) for b in range(0x20, 0x7F)] + [bytes([b]) for b in range(0x80, 0x100)]
    ends = [b"\r\n", b"\r", b"\n", b"\r\r\n", b"\n\r"]
    text = bytearray()
    while len(text) < size:
        kind = generator.random()
        if kind < 0.05:
            text += MARKER
        elif kind < 0.10:
            text += generator.choice(pieces) * generator.randrange(90, 320)
        else:
            text += b"".join(generator.choice(pieces) for _ in range(generator.randrange(0, 40)))
        text += generator.choice(ends)
    return bytes(text) + b"last line\x1aafter the end\r\n"


def utf8_of(cp866: bytes) -> bytes:
    """The UTF-8 form of a code page 866 text."""
    return cp866.decode("cp866").encode("utf-8")


def text_form_cases(capacity: int) -> list:
    """The cases both tools share: every line end, every byte from 0x80 up, and UTF-8 texts
    (with a byte order mark, with lines longer than the capacity in characters, and with a byte
    that is not UTF-8 far beyond the start that decides the encoding)."""
    words = b"\x81\xAB\xAE\xAA \xFC" b"5 \xAF\xE0\xA8\xAC\xA5\xAD\xF1\xAD, 20\xF8" b"C \xDA\xC4\xBF"
    line_ends = b"a\r\nb\rc\nd\n\re\r\r\nf\n\ng"
    upper_half = b"".join(bytes([byte]) + b"\r\n" for byte in range(0x80, 0x100))
    long_utf8 = utf8_of(b"\xEF" * (capacity + 20)) + b"\n"
    late = (utf8_of(words) + b"\n" + b"x" * 70 + b"\r\n") * 3000 + b"\xFF\xE0\r\n"
    return [
        Case("LINEENDS", "ENDS.TXT", {"ENDS.TXT": line_ends}),
        Case("UPPER", "UPPER.TXT", {"UPPER.TXT": upper_half}),
        Case("UNIX866", "UNIX.TXT", {"UNIX.TXT": words + b"\n" + words + b"\n"}),
        Case("UTF8", "UTF8.TXT", {"UTF8.TXT": utf8_of(words) + b"\n" + long_utf8}, errors=None),
        Case("UTF8BOM", "BOM.TXT", {"BOM.TXT": b"\xEF\xBB\xBF" + utf8_of(words) + b"\r\n"},
             errors=None),
        Case("UTF8LATE", "LATE.TXT", {"LATE.TXT": late}, errors=None),
    ]


def swconv_cases() -> list:
    privet = b"\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!"
    long_line = b"\xA0" * 300
    conversion = (privet + MARKER + b"\r\n" + long_line + b"\r\na\nb\r\xF0\xB3\r\nend\x1aafter\r\n")
    markers = (b"X" + MARKER + b"Y\r\n" + MARKER + b"\r\nab" + MARKER + b"\r\n" + MARKER +
               b"\xA4\r\n" + MARKER + MARKER + b"\r\n" + MARKER.replace(b"QTP", b"qtp") + b"\r\n")
    mixed = mixed_text(866, 100 * 1024)
    # A floppy of 360 KiB: 160 lines of 200 letters (32 KiB) become 480 KiB.
    too_big = (b"\xA0" * 200 + b"\r\n") * 160
    return text_form_cases(255) + [
        Case("CONVERT", "TEXT.TXT", {"TEXT.TXT": conversion}, errors=None,
             screen=cleared(DIRTY_ATTRIBUTE), dirty=True),
        Case("MARKERS", "M.TXT", {"M.TXT": markers}),
        Case("MIXED", "MIXED.TXT", {"MIXED.TXT": mixed}, errors=None),
        Case("EMPTY", "E.TXT", {"E.TXT": b""}),
        Case("CRLF", "E.TXT", {"E.TXT": b"\r\n"}),
        Case("LONGBASE", "DOCUMENT.TXT", {"DOCUMENT.TXT": b"x"}),
        Case("NODOT", "README", {"README": b"x"}),
        Case("EIGHT", "LONGNAME", {"LONGNAME": b"x"}),
        Case("TWOARGS", "FIRST.TXT SECOND.TXT", {"FIRST.TXT": b"x", "SECOND.TXT": b"y"}),
        Case("BLANKS", "   X.TXT", {"X.TXT": b"x"}),  # on DOS the tail's blanks lead
        Case("NOQUOTE", "a b.txt", {"a": b"x"}),
        Case("SUBDIR", "SUB\\A.TXT", {"SUB/A.TXT": b"\x80\r\n"}),
        Case("USAGE", "", exit_code=1),
        Case("HELP", "--help", exit_code=0),
        # On DOS "/?" alone is --help; natively it is a name, so DOS alone is looked at.
        Case("SLASHQ", "/?", native=False, exit_code=0, errors=b"",
             output=header_text(SWCONV_HEADER, "kUsage")),
        Case("VERSION", "--version", exit_code=0),
        Case("NOTHELP", "--help X.TXT", {"--help": b"x"}),
        Case("DRIVE", "C:\\DRIVE\\SUB\\DOCUMENT.TXT", {"SUB/DOCUMENT.TXT": b"x"}, native=False,
             exit_code=0, after={"SUB": None, "SUB/DOCUMENT.TXT": b"x", "SUB/DOCUMESW.TXT": b"x\r\n"}),
        Case("AGAIN", "DOCUMEsw.TXT", {"DOCUMEsw.TXT": b"\x80\xA0\r\n"}, exit_code=1),
        Case("MISSING", "MISSING.TXT", exit_code=2, output=report(2, 1, 0x60),
             errors=failure('swconv: cannot open "MISSING.TXT": no such file (error 2)'),
             screen=converter_screen(label=False, counter=False)),
        Case("GRAPHICS", "MISSING.TXT", exit_code=2, output=report(2, 1, 0x60), video="13",
             errors=failure('swconv: cannot open "MISSING.TXT": no such file (error 2)'),
             screen=converter_screen(label=False, counter=False)),
        Case("NOFOLDER", "NODIR\\A.TXT", exit_code=3, output=report(3, 1, 0x60),
             errors=failure('swconv: cannot open "NODIR\\A.TXT": no such folder (error 3)')),
        Case("INFOLDER", "DIR.TXT", folders=["DIR.TXT"], exit_code=5, output=report(5, 1, 0x60),
             errors=failure('swconv: cannot open "DIR.TXT": access denied (error 5)')),
        Case("OUTDIR", "A.TXT", {"A.TXT": b"abc\r\n"}, folders=["Asw.TXT"], exit_code=5,
             output=report(5, 1, 0x70),
             errors=failure('swconv: cannot create "Asw.TXT": access denied (error 5)')),
        Case("FULL", "BIG.TXT", {"BIG.TXT": too_big}, native=False, floppy=True, exit_code=101,
             output=report(101, 1, 0xC0),
             errors=failure('swconv: cannot write "BIGsw.TXT": the disk is full (error 101)'),
             after={"BIG.TXT": too_big, "BIGSW.TXT": None},
             screen=converter_screen(label=True, counter=True)),
    ]


def texcopy_cases() -> list:
    def chars(count, first=ord("a")):
        return bytes(first + i % 26 for i in range(count))
    lines = (chars(100) + b"\r\n" + chars(101, ord("A")) + b"\r\n\r\nlone\rcr\r\n\tTab\xA0\xFF\r\n"
             + b"lf\nonly\n" + b"\r\nmid\x1aafter\r\n")
    lf_only = b"".join(b"line %d\n" % i for i in range(30))
    too_big = (chars(100) + b"\r\n") * 3000  # 300 KiB into a 360 KiB floppy holding it too
    kept = b"kept\r\n"
    return text_form_cases(100) + [
        Case("LINES", "IN.TXT", {"IN.TXT": lines}, errors=None, screen=cleared(DIRTY_ATTRIBUTE),
             dirty=True),
        Case("MIXED", "MIXED.TXT", {"MIXED.TXT": mixed_text(1251, 200 * 1024)}, errors=None),
        Case("LFONLY", "LF.TXT", {"LF.TXT": lf_only}, errors=None),
        Case("LASTLINE", "L.TXT", {"L.TXT": b"one\r\ntwo"}),
        Case("EMPTY", "E.TXT", {"E.TXT": b""}),
        Case("TWOARGS", "A.TXT B.TXT", {"A.TXT": b"a\r\n", "B.TXT": b"b\r\n"}),
        Case("HELP", "--help", exit_code=0),
        Case("SLASHQ", " /? ", native=False, exit_code=0, errors=b"",
             output=header_text(TEXCOPY_HEADER, "kUsage")),
        Case("VERSION", "--version", exit_code=0),
        Case("STDIN", "", {"IN.TXT": lines}, stdin="IN.TXT", errors=None),
        # Standard input another file than an output.tex that is there: copied over it.
        Case("STDINOLD", "", {"IN.TXT": b"new\r\n", "output.tex": kept}, stdin="IN.TXT"),
        Case("GRAPHICS", "IN.TXT", {"IN.TXT": lines}, video="13", errors=None,
             screen=cleared(PLAIN_ATTRIBUTE)),
        Case("KEYBOARD", "", keys="ab^Mcd^M^Z^M", native=False, exit_code=0, output=b"",
             after={"OUTPUT.TEX": b"ab\r\ncd\r\n"}),
        Case("SAMEFILE", "output.tex", {"output.tex": kept}, exit_code=1),
        Case("SAMEPATH", ".\\output.tex", {"output.tex": kept}, exit_code=1),
        Case("SAMEIN", "", {"output.tex": kept}, stdin="output.tex", exit_code=1),
        Case("MISSING", "MISSING.TXT", {"output.tex": kept}, exit_code=2,
             output=report(2, 0, 0x42),
             errors=failure('texcopy: cannot open "MISSING.TXT": no such file (error 2)')),
        Case("NOFOLDER", "NODIR\\A.TXT", exit_code=3, output=report(3, 0, 0x42),
             errors=failure('texcopy: cannot open "NODIR\\A.TXT": no such folder (error 3)')),
        Case("INFOLDER", "DIR.TXT", folders=["DIR.TXT"], exit_code=5, output=report(5, 0, 0x42),
             errors=failure('texcopy: cannot open "DIR.TXT": access denied (error 5)')),
        Case("OUTDIR", "A.TXT", {"A.TXT": b"a\r\n"}, folders=["output.tex"], exit_code=5,
             output=report(5, 0, 0x67),
             errors=failure('texcopy: cannot create "output.tex": access denied (error 5)')),
        Case("FULL", "BIG.TXT", {"BIG.TXT": too_big}, native=False, floppy=True, exit_code=101,
             output=report(101, 0, 0xD6),
             errors=failure('texcopy: cannot write "output.tex": the disk is full (error 101)'),
             after={"BIG.TXT": too_big, "OUTPUT.TEX": None}),
    ]


def blank_floppy() -> bytes:
    """An empty FAT12 floppy of 360 KiB (40 tracks, 2 sides, 9 sectors, clusters of 2)."""
    sector, total, per_cluster, reserved, fats, root, per_fat, media = 512, 720, 2, 1, 2, 112, 2, 0xFD
    boot = bytearray(sector)
    boot[0:3] = b"\xEB\x3C\x90"
    boot[3:11] = b"CYRTOOLS"
    boot[11:32] = struct.pack("<HBHBHHBHHHI", sector, per_cluster, reserved, fats, root, total,
                              media, per_fat, 9, 2, 0)
    boot[510:512] = b"\x55\xAA"
    image = bytearray(sector * total)
    image[0:sector] = boot
    for copy in range(fats):
        start = sector * (reserved + copy * per_fat)
        image[start:start + 3] = bytes([media, 0xFF, 0xFF])
    return bytes(image)


def errorlevel_batch() -> str:
    """EL.BAT FILE: writes the errorlevel in force to FILE, found by a binary search of
    IF ERRORLEVEL tests (each true for that level and above): eight tests a case."""
    lines = ["@echo off"]

    def search(low, high):
        if low == high:
            lines.extend([f":L{low}", f"echo {low} >%1", "goto end"])
            return
        middle = (low + high + 1) // 2
        upper = f"L{high}" if middle == high else f"N{middle}_{high}"
        lower = f"L{low}" if middle - 1 == low else f"N{low}_{middle - 1}"
        lines.extend([f":N{low}_{high}", f"if errorlevel {middle} goto {upper}", f"goto {lower}"])
        search(low, middle - 1)
        search(middle, high)

    search(0, 255)
    lines.append(":end")
    return "\r\n".join(lines) + "\r\n"


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


def arrange(folder: Path, case: Case):
    folder.mkdir(parents=True)
    for name in case.folders:
        (folder / name).mkdir(parents=True)
    for name, content in case.files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(content)


def snapshot(folder: Path) -> dict:
    """Every file and folder under folder by its upper-case relative name: the content of a
    file, None for a folder."""
    found = {}
    for path in sorted(folder.rglob("*")):
        name = str(path.relative_to(folder)).upper()
        found[name] = None if path.is_dir() else path.read_bytes()
    return found


def run_native(program: Path, case: Case, folder: Path) -> dict:
    arrange(folder, case)
    # The tail split at its blanks, as DOS's programs take it and as a shell passes it unquoted.
    arguments = [part.replace("\\", "/") for part in case.tail.split()]
    # A file as standard input is given as that very file: texcopy must see when it is
    # output.tex. Otherwise standard input is empty.
    stdin = open(folder / case.stdin, "rb") if case.stdin else subprocess.DEVNULL
    try:
        result = subprocess.run([str(program)] + arguments, cwd=folder, stdin=stdin,
                                capture_output=True, timeout=NATIVE_SECONDS,
                                preexec_fn=limit_file_size)
    finally:
        if case.stdin:
            stdin.close()
    return {"exit": result.returncode, "output": result.stdout, "errors": result.stderr,
            "files": snapshot(folder)}


def write_batch(path: Path, lines: list):
    path.write_bytes(("\r\n".join(["@echo off"] + lines + ["exit"]) + "\r\n").encode("ascii"))


def run_batch(program_name: str, cases: list, dos_bin: Path, dosbox: str, scratch: Path) -> dict:
    """Runs the cases in one DOSBox start; gives each case's exit code, output, files and
    screen as DOS left them."""
    drive_c = scratch / "c"
    (drive_c / "R").mkdir(parents=True)
    (drive_c / "BIN").mkdir()
    for helper in ("SWCONV.COM", "TEXCOPY.COM", "SCREEN.COM", "KEYS.COM", "ERRFILE.COM",
                   "VIDEO.COM"):
        shutil.copy(dos_bin / helper, drive_c / "BIN" / helper)
    (drive_c / "EL.BAT").write_bytes(errorlevel_batch().encode("ascii"))
    (drive_c / "DIRTY.TXT").write_bytes(DIRTY_TEXT)
    floppy = scratch / "floppy.img"
    floppy.write_bytes(blank_floppy())
    lines = []
    for case in cases:
        arrange(drive_c / case.name, case)
        where = "A:" if case.floppy else "C:"
        if case.floppy:
            lines += [f"copy C:\\{case.name}\\*.* A:\\ >NUL", "A:", "cd \\"]
            lines += [f"md {folder}" for folder in case.folders]
        else:
            lines += ["C:", f"cd \\{case.name}"]
        if case.dirty:
            lines.append("type C:\\DIRTY.TXT")
        if case.video:
            lines.append(f"C:\\BIN\\VIDEO.COM {case.video}")
        if case.keys:
            lines.append(f"C:\\BIN\\KEYS.COM {case.keys}")
        # Through ERRFILE.COM, which puts the program's standard error in a file.
        command = (f"C:\\BIN\\ERRFILE.COM C:\\R\\{case.name}.ERR "
                   f"C:\\BIN\\{program_name}.COM")
        if case.tail:
            command += " " + case.tail
        if case.stdin:
            command += f" <{case.stdin}"
        lines.append(f"{command} >C:\\R\\{case.name}.OUT")
        lines.append(f"call C:\\EL.BAT C:\\R\\{case.name}.EL")
        if case.screen:
            lines.append(f"C:\\BIN\\SCREEN.COM C:\\R\\{case.name}.SCR")
        if case.floppy:
            lines += [f"md C:\\R\\{case.name}", f"copy A:\\*.* C:\\R\\{case.name} >NUL"]
        lines.append("C:")
    write_batch(drive_c / "RUN.BAT", lines)
    (scratch / "home").mkdir()
    config = scratch / "dosbox.conf"
    config.write_text("[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                      "[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n"
                      "[speaker]\npcspeaker=false\n[midi]\nmpu401=none\n[autoexec]\n")
    environment = dict(os.environ, HOME=str(scratch / "home"), SDL_VIDEODRIVER="dummy",
                       SDL_AUDIODRIVER="dummy")
    started = time.monotonic()
    command = [dosbox, "-conf", str(config), "-noconsole", "-c", f"mount c {drive_c}",
               "-c", f"imgmount a {floppy} -t floppy", "-c", "c:", "-c", "RUN.BAT"]
    try:
        subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=DOSBOX_SECONDS, preexec_fn=limit_file_size)
    except subprocess.TimeoutExpired:
        print(f"{program_name}: DOSBox did not end within {DOSBOX_SECONDS} s")
    print(f"{program_name}: {len(cases)} cases in one DOSBox run of "
          f"{time.monotonic() - started:.1f} s")
    results = {}
    for case in cases:
        result_dir = drive_c / "R"
        level = result_dir / f"{case.name}.EL"
        screen = result_dir / f"{case.name}.SCR"
        output = result_dir / f"{case.name}.OUT"
        errors = result_dir / f"{case.name}.ERR"
        folder = result_dir / case.name if case.floppy else drive_c / case.name
        results[case.name] = {
            "exit": int(level.read_text().split()[0]) if level.exists() else None,
            "output": output.read_bytes() if output.exists() else None,
            "errors": errors.read_bytes() if errors.exists() else None,
            "files": snapshot(folder) if folder.exists() else {},
            "screen": Screen(screen.read_bytes()) if screen.exists() else None,
        }
    return results


def show(value) -> str:
    text = repr(value)
    return text if len(text) < 300 else text[:300] + "..."


def check(program_name: str, case: Case, dos: dict, native: Optional[dict]) -> list:
    problems = []
    if dos["exit"] is None:
        return ["no errorlevel recorded: the run did not end"]
    if case.exit_code is not None and dos["exit"] != case.exit_code:
        problems.append(f"exit code {dos['exit']}, expected {case.exit_code}")
    if case.output is not None and dos["output"] != case.output:
        problems.append(f"output {show(dos['output'])}, expected {show(case.output)}")
    if case.errors is not None and dos["errors"] != case.errors:
        problems.append(f"errors {show(dos['errors'])}, expected {show(case.errors)}")
    if native is not None:
        # The native run was given the tail's folders separated by "/" (run_native), and a
        # failure's line names the file as it was given.
        native = dict(native, errors=native["errors"].replace(b"/", b"\\")
                      if "\\" in case.tail else native["errors"])
        for what in ("exit", "output", "errors"):
            if dos[what] != native[what]:
                problems.append(f"{what}: DOS {show(dos[what])}, native {show(native[what])}")
        dos_names, native_names = sorted(dos["files"]), sorted(native["files"])
        if dos_names != native_names:
            problems.append(f"files: DOS {dos_names}, native {native_names}")
        for name in set(dos_names) & set(native_names):
            if dos["files"][name] != native["files"][name]:
                problems.append(f"{name}: DOS {show(dos['files'][name])}, "
                                f"native {show(native['files'][name])}")
    if case.after is not None:
        if sorted(dos["files"]) != sorted(case.after):
            problems.append(f"files {sorted(dos['files'])}, expected {sorted(case.after)}")
        for name, content in case.after.items():
            if content is not None and dos["files"].get(name) != content:
                problems.append(f"{name}: {show(dos['files'].get(name))}, expected {show(content)}")
    if case.screen is not None:
        if dos["screen"] is None:
            problems.append("no screen kept")
        else:
            problems += case.screen(dos["screen"])
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", type=Path, default=ROOT / "build/bin",
                        help="folder of the native swconv and texcopy")
    parser.add_argument("--dos", type=Path, default=ROOT / "build-dos/bin",
                        help="folder of SWCONV.COM, TEXCOPY.COM and the helpers")
    parser.add_argument("--dosbox", default="dosbox")
    options = parser.parse_args()
    options.native = options.native.resolve()
    options.dos = options.dos.resolve()

    failures = 0
    with tempfile.TemporaryDirectory(prefix="cyrtools-dos-") as scratch_name:
        scratch = Path(scratch_name)
        for program_name, native_name, cases in (("SWCONV", "swconv", swconv_cases()),
                                                 ("TEXCOPY", "texcopy", texcopy_cases())):
            batch_folder = scratch / native_name
            dos_results = run_batch(program_name, cases, options.dos, options.dosbox,
                                    batch_folder)
            for case in cases:
                native = None
                if case.native:
                    native = run_native(options.native / native_name, case,
                                        scratch / "native" / native_name / case.name)
                problems = check(program_name, case, dos_results[case.name], native)
                status = "FAIL" if problems else "ok"
                print(f"  {status:4} {program_name} {case.name}")
                for problem in problems:
                    print(f"         {problem}")
                failures += bool(problems)
    print("all DOS cases passed" if failures == 0 else f"{failures} DOS case(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
