#!/usr/bin/env python3
"""Throughput of our programs against the tools a user would otherwise pick.

Generates its data deterministically from the machine's own Russian message catalogues
(msgunfmt, then iconv into code pages 866 and 1251), runs each job's commands side by side
(taking turns, one warm-up round, then the measured rounds), checks that every peer's output
equals ours, and prints per command: median seconds, the fastest and slowest run, MiB/s of
input, the ratio of its throughput to the job's reference (cat, the write floor, or sort), the
ratio to the fastest peer, the peak resident memory and the most threads it ran at once.

Jobs:
  swconv      code page 866 text to SW 3.0 input; reference: writing an output of that size
              alone in 1 MiB blocks (dd if=/dev/zero bs=1M); peers perl, Python, GNU sed.
  texcopy     the same text copied with lines cut to 100 characters; reference cat; peers cut,
              awk, perl, Python, GNU sed.
  translit    wmill with a 66-entry code page 1251 to Latin table; reference cat; peers perl,
              Python, GNU sed, uconv; wmill and cat once more on one processor (taskset -c).
  glossary    wmill with a 30,000-entry glossary over a text of its keys; reference cat; peers
              perl, Python; wmill and cat once more on one processor; wmill's peak memory on
              an empty input against the one on the whole text.
  load        wmill loading a 100,000-entry dictionary with an empty input; reference sort.
  million     wmill loading and compiling a 1,000,000-entry dictionary in random order, with a
              text of one line, and with an empty input; reference sort of the same file.
  longkeys    wmill loading and compiling dictionaries of long keys (100,000 and 50,000 keys of
              3,000 bytes, 102,350 keys in 25 chains each key of which begins the next) with
              a text of one line, on every processor and on one; reference cat of the
              dictionary. Its data (about 660 MB) is made once in bench/data/longkeys/.
  gigabyte    translit and glossary again on texts of 1 GiB (16 MiB with --smoke), wmill and
              cat only, at most 3 runs: the speed and the peak memory on a large input.
  terminal    swconv and texcopy on the code page 866 text with standard output a terminal
              (a pseudo-terminal of 80x25 that the benchmark reads) against redirected: what
              drawing the screen costs (swconv's line counter is redrawn at most 20 times a
              second), and how many bytes reach the terminal.
  one-core    (a name for translit,glossary, whose one-processor rows these are)

The data is made once per size under bench/data/ and reused.

Usage: bench/run.sh [--smoke] [--runs N] [--size MIB] [--jobs a,b] [--build DIR]
                    [--cpus LIST] [--one-cpu N] [--env NAME=VALUE]... [--no-peers] [--clean]
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1024 * 1024
GIB = 1024 * MIB
TIME = "/usr/bin/time"  # GNU time, for the peak memory of each command
CATALOGUES = Path("/usr/share/locale/ru/LC_MESSAGES")
# Changed whenever the generated data changes, so that data made by an older script is remade.
DATA_VERSION = 2
# Above this size the peers are left out: they need minutes per run, and the Python ones hold
# the whole text (several times over) in memory.
PEER_LIMIT = 256 * MIB

# swconv's table: every code page 866 byte from 0x80 up to its code point (the letters, the line
# drawing and the signs), as Python's own code page 866 codec gives it.
SWCONV_LETTERS = {b: ord(bytes([b]).decode("cp866")) for b in range(0x80, 0x100)}

# The shipped 66-entry transliteration table, code page 1251 letters to Latin.
TRANSLIT = ROOT / "examples" / "translit-1251.dic"


def dictionary_entries(path):
    """The (key, replacement) pairs of a dictionary file as wmill reads them, for files
    without CR inside lines, Ctrl-Z or over-long lines: comments, blanks, one pair of quotes."""
    entries = []
    for line in path.read_bytes().split(b"\n"):
        line = line.replace(b"\r", b"").split(b";")[0].strip(b" \t")
        if not line:
            continue
        key, replacement = re.match(rb"([^ \t]*)[ \t]*(.*)$", line, re.S).groups()
        if len(replacement) >= 2 and replacement[0] in b"'\"" and replacement[-1] == replacement[0]:
            replacement = replacement[1:-1]
        entries.append((key, replacement))
    return entries


def translit_table():
    """The 66 entries as (cp1251 byte, Latin bytes)."""
    table = dictionary_entries(TRANSLIT)
    assert len(table) == 66 and all(len(key) == 1 for key, _ in table)
    assert len({key for key, _ in table}) == 66
    return table


# ---------------------------------------------------------------------------------------------
# Data


def catalogue_lines():
    """The translated lines of every ru catalogue, in file order, as Unicode text."""
    unescape = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "", "a": "", "b": "",
                "f": "", "v": ""}
    lines = []
    for mo in sorted(CATALOGUES.glob("*.mo")):
        po = subprocess.run(["msgunfmt", "--no-wrap", str(mo)], check=True,
                            capture_output=True, text=True, errors="replace").stdout
        for match in re.finditer(r'^msgstr(?:\[\d+\])? "(.*)"$', po, re.M):
            text = re.sub(r"\\(.)", lambda m: unescape.get(m.group(1), m.group(1)),
                          match.group(1))
            for line in text.split("\n"):
                line = "".join(c for c in line if c >= " " or c == "\t").rstrip()
                if re.search("[а-яА-ЯёЁ]", line):
                    lines.append(line)
    if not lines:
        sys.exit("benchmark: no Russian text found under " + str(CATALOGUES))
    return lines


def write_repeated(path, block, size):
    """block (ending in a line end) repeated, cut at the last line end within size bytes:
    written a block at a time, so that a text of gigabytes never sits in memory."""
    copies, rest = divmod(size, len(block))
    cut = block.rfind(b"\r\n", 0, rest)
    with open(path, "wb") as out:
        for _ in range(copies):
            out.write(block)
        if cut >= 0:
            out.write(block[:cut + 2])


def write_if_changed(path, data):
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def russian_text(data_dir, size, code_pages):
    """The catalogue text as CR LF lines in code pages 866 and 1251, each about size bytes."""
    utf8 = ("\r\n".join(catalogue_lines()) + "\r\n").encode()
    names = {"CP866": "RU866.TXT", "CP1251": "RU1251.TXT"}
    for code_page in code_pages:
        name = names[code_page]
        block = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", code_page], input=utf8,
                               capture_output=True).stdout
        write_repeated(data_dir / name, block, size)


def glossary_keys(count, rng):
    """count distinct lower-case code page 1251 words, none a prefix of another."""
    letters = [bytes([b]) for b in range(0xE0, 0x100)]
    keys = set()
    while len(keys) < count * 2:
        length = rng.randint(3, 12)
        keys.add(b"".join(rng.choice(letters) for _ in range(length)))
    ordered = sorted(keys)
    # In sorted order a key that begins another is directly followed by one it begins.
    prefix_free = [key for key, after in zip(ordered, ordered[1:] + [b""])
                   if not after.startswith(key)]
    rng.shuffle(prefix_free)
    return prefix_free[:count]


def latin_of(word, table):
    return b"".join(table[bytes([b])] for b in word)


def glossary_data(data_dir, size, rng):
    """The 30,000-entry glossary and a text of its keys, separators and CR LF line ends."""
    table = dict(translit_table())
    keys = glossary_keys(30000, rng)
    # Replacements in capitals without the signs' quotes, so no line needs quoting rules.
    entries = [(key, latin_of(key, table).replace(b"'", b"").upper()) for key in keys]
    dictionary = b"".join(key + b" " + value + b"\r\n" for key, value in entries)
    (data_dir / "glossary.dic").write_bytes(dictionary)

    separators = [b" ", b" ", b" ", b", ", b". ", b" - "]
    parts = []
    total = 0
    block_size = 4 * MIB
    while total < block_size:
        words = rng.randint(1, 16)
        line = b""
        for index in range(words):
            if index:
                line += rng.choice(separators)
            line += keys[int(len(keys) ** rng.random()) - 1]  # a word's frequency falls with its rank
        parts.append(line + b"\r\n")
        total += len(line) + 2
    write_repeated(data_dir / "GLOSSARY.TXT", b"".join(parts), size)


def million_data(data_dir, rng):
    """A 1,000,000-entry dictionary of distinct keys in random order."""
    letters = [bytes([b]) for b in range(0xC0, 0x100)]
    keys = set()
    while len(keys) < 1000000:
        keys.add(b"".join(rng.choices(letters, k=rng.randint(5, 16))))
    ordered = list(keys)
    rng.shuffle(ordered)
    (data_dir / "million.dic").write_bytes(
        b"".join(key + b" " + key[::-1] + b"\r\n" for key in ordered))


def load_data(data_dir, rng):
    """A 100,000-entry dictionary of distinct keys."""
    letters = [bytes([b]) for b in range(0xC0, 0x100)]
    keys = set()
    while len(keys) < 100000:
        keys.add(b"".join(rng.choice(letters) for _ in range(rng.randint(4, 14))))
    ordered = list(keys)
    rng.shuffle(ordered)
    table = dict(translit_table())
    lines = b"".join(key + b" " + latin_of(key, table) + b"\r\n" for key in ordered)
    (data_dir / "load.dic").write_bytes(lines)


LONG_KEYS_VERSION = 1
# The dictionaries of the longkeys job: name, keys, what they are.
LONG_KEYS = (("long100k.dic", "100,000 keys of 3,000 bytes"),
             ("long50k.dic", "50,000 keys of 3,000 bytes"),
             ("chains.dic", "102,350 keys in 25 chains of 4,094"))


def long_keys_data(data_dir):
    """The dictionaries of long keys, made once: random keys of 3,000 bytes from 0xC0 up, each
    with a replacement of three digits, and 25 random texts of 4,094 bytes whose every beginning
    is a key (without a replacement), in random order. Gives whether it made them."""
    stamp = data_dir / "made"
    if stamp.exists() and stamp.read_text() == str(LONG_KEYS_VERSION) and all(
            (data_dir / name).exists() for name, _ in LONG_KEYS):
        return False
    stamp.unlink(missing_ok=True)
    rng = random.Random(3000)
    letters = bytes(0xC0 | (byte & 0x3F) for byte in range(256))
    for name, count in (("long100k.dic", 100000), ("long50k.dic", 50000)):
        with open(data_dir / name, "wb") as dictionary:
            for line in range(count):
                dictionary.write(rng.randbytes(3000).translate(letters)
                                 + b" %03d\r\n" % (line % 1000))
    keys = []
    for _ in range(25):
        chain = rng.randbytes(4094).translate(letters)
        keys.extend(chain[:length] for length in range(1, len(chain) + 1))
    rng.shuffle(keys)
    with open(data_dir / "chains.dic", "wb") as dictionary:
        for key in keys:
            dictionary.write(key + b"\r\n")
    (data_dir / "LINE.TXT").write_bytes(bytes([0xC0, 0xC1, 0xE0]) + b" one line\r\n")
    stamp.write_text(str(LONG_KEYS_VERSION))
    return True


def one_line_text(data_dir):
    """The first line of the 1251 text of at least 60 bytes, with its CR LF."""
    with open(data_dir / "RU1251.TXT", "rb") as text:
        head = text.read(4 * MIB)
    lines = [line for line in head.split(b"\r\n") if len(line) >= 60]
    (data_dir / "ONELINE.TXT").write_bytes((lines[0] if lines else head[:60]) + b"\r\n")


DATA_FILES = ("RU866.TXT", "RU1251.TXT", "glossary.dic", "GLOSSARY.TXT", "load.dic",
              "EMPTY.TXT", "million.dic", "ONELINE.TXT")
# What translit and glossary alone need (the large texts).
WMILL_TEXT_FILES = ("RU1251.TXT", "glossary.dic", "GLOSSARY.TXT", "EMPTY.TXT")


def data_stamp(size, complete=True):
    """What the data depends on: this script's data version, the size, the set of files and
    the catalogues."""
    catalogues = [(mo.name, mo.stat().st_size, int(mo.stat().st_mtime))
                  for mo in sorted(CATALOGUES.glob("*.mo"))]
    return json.dumps({"version": DATA_VERSION, "size": size, "complete": complete,
                       "catalogues": catalogues})


def stamp_matches(data_dir, size, complete=True):
    stamp_file = data_dir / "made"
    # Complete data serves where only the texts are asked for.
    stamps = {data_stamp(size, True), data_stamp(size, complete)}
    return (stamp_file.exists() and stamp_file.read_text() in stamps
            and all((data_dir / name).exists()
                    for name in (DATA_FILES if complete else WMILL_TEXT_FILES)))


def make_data(data_dir, size, complete=True):
    """Makes the data once: a later run with the same size and catalogues reuses it. Without
    complete, only the 1251 text, the glossary and its text and the empty input."""
    if stamp_matches(data_dir, size, complete):
        return False
    stamp_file = data_dir / "made"
    stamp_file.unlink(missing_ok=True)
    rng = random.Random(20261222)
    russian_text(data_dir, size, ("CP866", "CP1251") if complete else ("CP1251",))
    glossary_data(data_dir, size, rng)
    (data_dir / "EMPTY.TXT").write_bytes(b"")
    if complete:
        load_data(data_dir, rng)
        million_data(data_dir, random.Random(1000000))
        one_line_text(data_dir)
    stamp_file.write_text(data_stamp(size, complete))
    return True


# ---------------------------------------------------------------------------------------------
# Peer scripts: what a user would write for each job, in each tool.


def swconv_escapes():
    return {bytes([b]): b"\\UNICODE{0x%03x}" % code_point
            for b, code_point in SWCONV_LETTERS.items()}


def perl_byte_class(byte_values):
    return "[" + "".join("\\x%02x" % b for b in sorted(byte_values)) + "]"


def perl_hash(entries):
    return ", ".join('"%s" => "%s"' % ("".join("\\x%02x" % b for b in key),
                                        "".join("\\x%02x" % b for b in value))
                     for key, value in entries)


def write_peer_scripts(data_dir):
    escapes = swconv_escapes()
    translit = translit_table()
    scripts = {}

    # swconv: lines end at CR LF, at most 255 characters of a line, letters to escapes.
    scripts["swconv.pl"] = (
        "binmode STDIN; binmode STDOUT; $/ = \"\\r\\n\";\n"
        "my %%e = (%s);\n"
        "while (<STDIN>) { chomp; $_ = substr($_, 0, 255); s/(%s)/$e{$1}/g; print $_, \"\\r\\n\"; }\n"
        % (perl_hash(escapes.items()), perl_byte_class(SWCONV_LETTERS)))
    scripts["swconv.py"] = (
        "import sys\n"
        "escapes = {%s}\n"
        "text = sys.stdin.buffer.read().decode('latin-1')\n"
        "lines = [line[:255] for line in text.split('\\r\\n')[:-1]]\n"
        "out = '\\r\\n'.join(lines) + '\\r\\n'\n"
        "sys.stdout.buffer.write(out.translate(escapes).encode('latin-1'))\n"
        % ", ".join("%d: %r" % (key[0], value.decode()) for key, value in escapes.items()))
    scripts["swconv.sed"] = (
        "s/^\\(.\\{255\\}\\).*\\r$/\\1\\r/\n"
        + "".join("s/\\x%02x/%s/g\n" % (key[0], value.decode().replace("\\", "\\\\"))
                  for key, value in escapes.items()))

    # texcopy: lines end at CR LF, cut to 100 characters.
    scripts["texcopy.pl"] = (
        "binmode STDIN; binmode STDOUT; $/ = \"\\r\\n\";\n"
        "while (<STDIN>) { chomp; print substr($_, 0, 100), \"\\r\\n\"; }\n")
    scripts["texcopy.py"] = (
        "import sys\n"
        "lines = sys.stdin.buffer.read().split(b'\\r\\n')[:-1]\n"
        "sys.stdout.buffer.write(b''.join(line[:100] + b'\\r\\n' for line in lines))\n")
    scripts["texcopy.awk"] = 'BEGIN { RS = "\\r\\n"; ORS = "\\r\\n" } { print substr($0, 1, 100) }\n'
    scripts["texcopy.sed"] = "s/^\\(.\\{100\\}\\).*\\r$/\\1\\r/\n"

    # translit: every letter to its Latin form, everything else as it is.
    scripts["translit.pl"] = (
        "binmode STDIN; binmode STDOUT;\n"
        "my %%t = (%s);\n"
        "while (<STDIN>) { s/(%s)/$t{$1}/g; print; }\n"
        % (perl_hash(translit), perl_byte_class(key[0] for key, _ in translit)))
    scripts["translit.py"] = (
        "import sys\n"
        "table = {%s}\n"
        "text = sys.stdin.buffer.read().decode('latin-1')\n"
        "sys.stdout.buffer.write(text.translate(table).encode('latin-1'))\n"
        % ", ".join("%d: %r" % (key[0], value.decode()) for key, value in translit))
    scripts["translit.sed"] = "".join(
        "s/\\x%02x/%s/g\n" % (key[0], value.decode().replace("&", "\\&"))
        for key, value in translit)
    # ICU rules quote with ', so every character is given by its code point.
    def code_points(text):
        return "".join("\\u%04x" % ord(c) for c in text)
    scripts["translit.rules"] = "".join(
        "%s > %s;\n" % (code_points(key.decode("cp1251")), code_points(value.decode("cp1251")))
        for key, value in translit)

    # glossary: every word (a run of letters) is a key; replaced by its entry.
    glossary_class = perl_byte_class(list(range(0xE0, 0x100)))
    scripts["glossary.pl"] = (
        "binmode STDIN; binmode STDOUT;\n"
        "open(my $d, '<:raw', $ARGV[0]) or die; my %%g;\n"
        "while (<$d>) { s/\\r?\\n$//; my ($k, $v) = split / /, $_, 2; $g{$k} //= $v; }\n"
        "close $d;\n"
        "while (<STDIN>) { s/(%s+)/$g{$1}/g; print; }\n" % glossary_class)
    scripts["glossary.py"] = (
        "import re, sys\n"
        "glossary = {}\n"
        "for line in open(sys.argv[1], 'rb').read().split(b'\\r\\n'):\n"
        "    if line:\n"
        "        key, value = line.split(b' ', 1)\n"
        "        glossary.setdefault(key, value)\n"
        "word = re.compile(rb'[\\xe0-\\xff]+')\n"
        "data = sys.stdin.buffer.read()\n"
        "sys.stdout.buffer.write(word.sub(lambda m: glossary[m.group()], data))\n")
    for name, text in scripts.items():
        write_if_changed(data_dir / name, text.encode("utf-8"))


# ---------------------------------------------------------------------------------------------
# Running


class Command:
    """One command of a job: its argv, the file it reads on standard input (or none), the
    file its output lands in, how that output is compared with ours, and the processor it is
    pinned to (None: every processor this process may use). Its group names the rows that
    share one reference: the all-processor rows and the one-processor rows of a job."""

    def __init__(self, name, argv, stdin=None, stdout=None, output=None, kind="peer",
                 compare="exact", cleanup=(), pin=None):
        self.name = name
        self.argv = argv
        self.stdin = stdin
        self.stdout = stdout
        self.output = output if output is not None else stdout
        self.kind = kind  # "ours", "peer" or "reference"
        self.compare = compare  # "exact", "without CR" or None
        self.cleanup = list(cleanup)
        self.pin = pin
        self.group = "one processor" if pin is not None else ""
        self.seconds = []
        self.peak_kib = 0
        self.threads = 0  # the most threads seen at once in the warm-up run; 0: not seen


# Set once in main: the environment every command runs with.
ENVIRONMENT = {}


def remove(cwd, names):
    for name in names:
        try:
            os.unlink(cwd / name)
        except FileNotFoundError:
            pass


def child_of(pid):
    """The process that pid (GNU time) started, or None while there is none yet."""
    try:
        children = Path("/proc/%d/task/%d/children" % (pid, pid)).read_text().split()
        return int(children[0]) if children else None
    except (OSError, ValueError):
        return None


def thread_count(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0


def run_once(command, cwd, watch_threads=False):
    """Runs command once; returns its seconds and peak memory (KiB) and, when watch_threads
    is set, the most threads it ran at once (sampled every half millisecond, so only in runs
    that are not timed)."""
    remove(cwd, command.cleanup + ([command.output] if command.output else []))
    stdin = open(cwd / command.stdin, "rb") if command.stdin else subprocess.DEVNULL
    stdout = open(cwd / command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    # GNU time starts the command and reports its peak memory. A command started straight
    # from this process would inherit the peak of this (large) process in its own figure.
    peak_file = cwd / "peak.out"
    argv = [TIME, "-f", "%M", "-o", str(peak_file)]
    if command.pin is not None:
        argv += ["taskset", "-c", str(command.pin)]
    argv += command.argv
    # Its error output goes to a file: a pipe could fill while the threads are watched.
    errors = open(cwd / "errors.out", "w+b")
    threads = 0
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=stdout, stderr=errors,
                               env=ENVIRONMENT)
    if watch_threads:
        child = None
        while process.poll() is None:
            child = child or child_of(process.pid)
            if child:
                threads = max(threads, thread_count(child))
            time.sleep(0.0005)
    process.wait()
    elapsed = time.perf_counter() - start
    for handle in (stdin, stdout):
        if hasattr(handle, "close"):
            handle.close()
    errors.seek(0)
    message = errors.read().decode(errors="replace")
    errors.close()
    if process.returncode != 0:
        sys.exit("benchmark: %s failed with status %d: %s"
                 % (command.name, process.returncode, message))
    peak_kib = int(peak_file.read_text().split()[-1])
    return elapsed, peak_kib, threads


def digest(path, without_cr):
    """The size and SHA-256 of a file (with its CRs dropped), read a MiB at a time."""
    hasher = hashlib.sha256()
    length = 0
    with open(path, "rb") as data:
        while chunk := data.read(MIB):
            if without_cr:
                chunk = chunk.replace(b"\r", b"")
            hasher.update(chunk)
            length += len(chunk)
    return length, hasher.digest()


def check_output(job, command, ours, cwd):
    without_cr = command.compare == "without CR"
    if digest(cwd / command.output, without_cr) != digest(cwd / ours.output, without_cr):
        sys.exit("benchmark: %s: the output of %s differs from %s's (%s vs %s)"
                 % (job, command.name, ours.name, cwd / command.output, cwd / ours.output))


def run_job(job, commands, cwd, runs):
    """Round 0 warms the caches, checks the outputs and counts the threads; it is not timed.
    Then the measured rounds, the commands taking turns. Every output but ours is removed as
    soon as it has been checked, ours once the warm-up round is over, so that no more than two
    outputs take disk space at once."""
    ours = [c for c in commands if c.kind == "ours"][0]
    compared = any(c is not ours and c.compare for c in commands)
    for round_number in range(runs + 1):
        for command in commands:
            seconds, peak, threads = run_once(command, cwd, watch_threads=round_number == 0)
            if round_number > 0 or runs == 0:
                command.seconds.append(seconds)
            command.peak_kib = max(command.peak_kib, peak)
            command.threads = max(command.threads, threads)
            if round_number == 0 and command is not ours and command.compare:
                check_output(job, command, ours, cwd)
            if command is not ours or round_number > 0 or not compared:
                remove(cwd, command.cleanup + ([command.output] if command.output else []))
        if round_number == 0:
            remove(cwd, ours.cleanup + ([ours.output] if ours.output else []))


def median(command):
    return statistics.median(command.seconds)


def decimal(seconds):
    """Seconds to the millisecond, or to a tenth of one below 0.1 s."""
    return ("%.4f" if seconds < 0.1 else "%.3f") % seconds


def reference_of(command, commands):
    return [c for c in commands if c.kind == "reference" and c.group == command.group][0]


def report(job, commands, input_bytes, note):
    peers = [c for c in commands if c.kind == "peer"]
    peer_median = min((median(c) for c in peers), default=None)
    print("\n### %s: %s (input %.1f MiB)\n" % (job, note, input_bytes / MIB))
    print("| command | median s | min-max s | MiB/s | × reference | × fastest peer | peak MiB "
          "| threads |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for command in commands:
        seconds = median(command)
        mibps = input_bytes / MIB / seconds if seconds > 0 else float("inf")
        to_peer = "%.2f" % (peer_median / seconds) if peer_median else "—"
        name = "**%s**" % command.name if command.kind == "ours" else command.name
        print("| %s%s | %s | %s-%s | %.1f | %.2f | %s | %.1f | %s |"
              % (name, " (reference)" if command.kind == "reference" else "", decimal(seconds),
                 decimal(min(command.seconds)), decimal(max(command.seconds)), mibps,
                 median(reference_of(command, commands)) / seconds, to_peer,
                 command.peak_kib / 1024, command.threads or "—"))
    sys.stdout.flush()


SUMMARY = []  # (figure, value) for the closing table


def summarise(figure, value):
    SUMMARY.append((figure, value))


def ratio_line(command, commands):
    reference = reference_of(command, commands)
    return "%.2f × %s (%s)" % (median(reference) / median(command), reference.name,
                               threads_text(command.threads))


def threads_text(threads):
    return "1 thread" if threads == 1 else "%s threads" % (threads or "?")


def tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit("benchmark: %s is missing (bench/run.sh installs it)" % name)
    return path


def processor_list(text):
    """A taskset-style list such as 0-3,8 as a set of processor numbers."""
    processors = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        processors.update(range(int(first), int(last or first) + 1))
    return processors


def processor_text(processors):
    ranges = []
    for p in sorted(processors):
        if ranges and ranges[-1][1] == p - 1:
            ranges[-1][1] = p
        else:
            ranges.append([p, p])
    return ",".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in ranges)


def disk_needed(jobs, size, made):
    """A bound on the bytes a run of these jobs on texts of size bytes writes beside the data
    it finds: the texts (three of size bytes) unless they are there, and two outputs of the
    largest job at once."""
    texts = 0 if made else 3 * size + 64 * MIB
    per_job = {"swconv": 12 * size, "terminal": 12 * size, "texcopy": size,
               "translit": 2 * size, "glossary": 2 * size, "load": 8 * MIB, "million": 64 * MIB}
    return texts + 2 * max(per_job.get(job, 0) for job in jobs)


def data_dir_of(size):
    return ROOT / "bench" / "data" / ("%dmib" % (size // MIB))


class Setting:
    """What every job needs: the programs, the processors, the peers' interpreters."""

    def __init__(self, bin_dir, one, peers_too):
        self.wmill = str(bin_dir / "wmill")
        self.one = one
        self.peers_too = peers_too
        self.perl, self.python = tool("perl"), sys.executable
        self.sed, self.awk = tool("sed"), tool("awk")

    def peers(self, *commands):
        return list(commands) if self.peers_too else []

    def one_processor(self, argv, output, text):
        """wmill and cat once more, both pinned to one processor."""
        return [Command("wmill, taskset -c %d" % self.one, argv, output=output, kind="ours",
                        pin=self.one),
                Command("cat, taskset -c %d" % self.one, ["cat", text], stdout="cat1.out",
                        kind="reference", compare=None, pin=self.one)]


def translit_job(setting, data_dir, runs, label):
    text = "RU1251.TXT"
    wmill = setting.wmill
    commands = [
        Command("wmill", [wmill, text, "translit.out", str(TRANSLIT)], output="translit.out",
                kind="ours"),
        Command("cat", ["cat", text], stdout="cat.out", kind="reference", compare=None),
    ] + setting.peers(
        Command("perl", [setting.perl, "translit.pl"], stdin=text, stdout="translit.perl.out"),
        Command("python", [setting.python, "translit.py"], stdin=text,
                stdout="translit.py.out"),
        Command("sed", [setting.sed, "-f", "translit.sed", text], stdout="translit.sed.out"),
        Command("uconv", [tool("uconv"), "-f", "windows-1251", "-t", "windows-1251", "-x",
                          (data_dir / "translit.rules").read_text(), text],
                stdout="translit.uconv.out"),
    ) + setting.one_processor([wmill, text, "translit1.out", str(TRANSLIT)], "translit1.out",
                              text)
    run_job(label, commands, data_dir, runs)
    text_mib = (data_dir / text).stat().st_size / MIB
    report(label, commands, text_mib * MIB, "66-entry code page 1251 to Latin transliteration")
    summarise("wmill translit, %.0f MiB, all processors" % text_mib,
              ratio_line(commands[0], commands))
    summarise("wmill translit, %.0f MiB, one processor" % text_mib,
              ratio_line(commands[-2], commands))
    summarise("wmill translit, %.0f MiB, all processors against one" % text_mib,
              "%.2f × the speed" % (median(commands[-2]) / median(commands[0])))


def glossary_job(setting, data_dir, runs, label):
    text = "GLOSSARY.TXT"
    wmill = setting.wmill
    commands = [
        Command("wmill", [wmill, text, "glossary.out", "glossary.dic"], output="glossary.out",
                kind="ours"),
        Command("cat", ["cat", text], stdout="cat.out", kind="reference", compare=None),
    ] + setting.peers(
        Command("perl", [setting.perl, "glossary.pl", "glossary.dic"], stdin=text,
                stdout="glossary.perl.out"),
        Command("python", [setting.python, "glossary.py", "glossary.dic"], stdin=text,
                stdout="glossary.py.out"),
    ) + setting.one_processor([wmill, text, "glossary1.out", "glossary.dic"], "glossary1.out",
                              text)
    run_job(label, commands, data_dir, runs)
    text_mib = (data_dir / text).stat().st_size / MIB
    report(label, commands, text_mib * MIB,
           "30,000-entry glossary of keys that begin no other key")
    # The peak memory must not grow with the input: the same glossary on an empty input.
    empty = Command("wmill", [wmill, "EMPTY.TXT", "empty.out", "glossary.dic"],
                    output="empty.out", kind="ours")
    _, peak, _ = run_once(empty, data_dir)
    remove(data_dir, ["empty.out"])
    print("\nwmill peak memory with the glossary: %.1f MiB on an empty input; on %.0f MiB "
          "%.1f MiB with all processors (%s), %.1f MiB on one"
          % (peak / 1024, text_mib, commands[0].peak_kib / 1024,
             threads_text(commands[0].threads), commands[-2].peak_kib / 1024))
    summarise("wmill glossary, %.0f MiB, all processors" % text_mib,
              ratio_line(commands[0], commands))
    summarise("wmill glossary, %.0f MiB, one processor" % text_mib,
              ratio_line(commands[-2], commands))
    summarise("wmill glossary, %.0f MiB, all processors against one" % text_mib,
              "%.2f × the speed" % (median(commands[-2]) / median(commands[0])))
    summarise("glossary peak memory on %.0f MiB" % text_mib,
              "%.1f MiB with all processors, %.1f MiB on one, %.1f MiB on an empty input"
              % (commands[0].peak_kib / 1024, commands[-2].peak_kib / 1024, peak / 1024))


def clean_up(data_dir):
    remove(data_dir, ["peak.out", "errors.out", "output.tex", "RU866sw.TXT"])
    for leftover in data_dir.glob("*.out"):
        leftover.unlink()


def run_on_terminal(argv, cwd):
    """Runs argv in cwd with standard output and standard error on a new pseudo-terminal of
    80x25, whose other end is read to the end as a terminal would; gives the seconds and the
    bytes the program sent to the terminal."""
    import fcntl
    import pty
    import struct
    import termios
    import threading

    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    received = [0]

    def drain():
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # EIO once the program's end of the terminal is closed
                break
            if not chunk:
                break
            received[0] += len(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=terminal,
                               stderr=terminal, env=ENVIRONMENT)
    os.close(terminal)
    process.wait()
    elapsed = time.perf_counter() - start
    reader.join()
    os.close(controller)
    if process.returncode != 0:
        sys.exit("benchmark: %s failed on a terminal with status %d" % (argv[0], process.returncode))
    return elapsed, received[0]


def terminal_job(bin_dir, data_dir, runs, text):
    """swconv and texcopy on text, on a terminal and redirected, taking turns."""
    print("\n### terminal: the screen's cost, standard output a terminal against redirected "
          "(input %.1f MiB)\n" % ((data_dir / text).stat().st_size / MIB))
    print("| command | redirected median s | terminal median s | min-max s on the terminal | "
          "× redirected | bytes to the terminal |")
    print("|---|---:|---:|---:|---:|---:|")
    for program, output in (("swconv", "RU866sw.TXT"), ("texcopy", "output.tex")):
        argv = [str(bin_dir / program), text]
        redirected, on_terminal, drawn = [], [], 0
        for round_number in range(runs + 1):
            seconds, _, _ = run_once(Command(program, argv, output=output, kind="ours"), data_dir)
            remove(data_dir, [output])  # as run_once does: emptying a large file costs time
            terminal_seconds, drawn = run_on_terminal(argv, data_dir)
            if round_number > 0 or runs == 0:
                redirected.append(seconds)
                on_terminal.append(terminal_seconds)
        remove(data_dir, [output])
        ratio = statistics.median(on_terminal) / statistics.median(redirected)
        print("| %s | %s | %s | %s-%s | %.2f | %d |"
              % (program, decimal(statistics.median(redirected)),
                 decimal(statistics.median(on_terminal)), decimal(min(on_terminal)),
                 decimal(max(on_terminal)), ratio, drawn))
        summarise("%s on a terminal" % program,
                  "%.2f × the redirected time, %d bytes to the terminal" % (ratio, drawn))
    sys.stdout.flush()


def long_keys_job(setting, runs):
    """wmill with each dictionary of long keys on every processor and on one: the extra
    threads must cost nothing there."""
    data_dir = ROOT / "bench" / "data" / "longkeys"
    data_dir.mkdir(parents=True, exist_ok=True)
    started = time.perf_counter()
    made = long_keys_data(data_dir)
    print("\n(dictionaries of long keys in %s, %s)"
          % (data_dir, "made in %.0f s" % (time.perf_counter() - started) if made else "reused"))
    wmill, one = setting.wmill, setting.one
    for name, what in LONG_KEYS:
        commands = [
            Command("wmill", [wmill, "LINE.TXT", "long.out", name], output="long.out",
                    kind="ours"),
            Command("cat", ["cat", name], kind="reference", compare=None),
            Command("wmill, taskset -c %d" % one, [wmill, "LINE.TXT", "long1.out", name],
                    output="long1.out", kind="ours", pin=one),
            Command("cat, taskset -c %d" % one, ["cat", name], kind="reference", compare=None,
                    pin=one),
        ]
        run_job("longkeys", commands, data_dir, runs)
        dictionary_bytes = (data_dir / name).stat().st_size
        report("longkeys", commands, dictionary_bytes,
               "%s (%.0f MB), loaded and compiled, one line of text"
               % (what, dictionary_bytes / 1e6))
        summarise("wmill, %s, all processors against one" % what,
                  "%.2f × the speed (%.3f s against %.3f s; peak %.0f MiB against %.0f MiB)"
                  % (median(commands[2]) / median(commands[0]), median(commands[0]),
                     median(commands[2]), commands[0].peak_kib / 1024,
                     commands[2].peak_kib / 1024))
    remove(data_dir, ["peak.out", "errors.out"])


JOBS = ("swconv", "texcopy", "translit", "glossary", "load", "million", "longkeys", "gigabyte",
        "terminal")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true",
                        help="a few MiB and one run: checks that everything still works")
    parser.add_argument("--runs", type=int, help="measured runs per command (default 5)")
    parser.add_argument("--size", type=int, help="MiB of text per job (default 64)")
    parser.add_argument("--jobs", default=",".join(JOBS),
                        help="some of %s (one-core: translit and glossary)" % ",".join(JOBS))
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--cpus", help="run everything on these processors only (as taskset "
                        "takes them, e.g. 0-1): a smaller machine")
    parser.add_argument("--one-cpu", type=int, metavar="N",
                        help="the processor of the one-processor rows (default: the lowest "
                        "this run may use)")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set in every command's environment (repeatable)")
    parser.add_argument("--no-peers", action="store_true",
                        help="ours and the references only (always so above %d MiB)"
                        % (PEER_LIMIT // MIB))
    parser.add_argument("--clean", action="store_true",
                        help="remove the data folders of this run at the end")
    arguments = parser.parse_args()
    runs = arguments.runs or (1 if arguments.smoke else 5)
    size = (arguments.size or (4 if arguments.smoke else 64)) * MIB
    if size <= 0:
        sys.exit("benchmark: --size takes a number of MiB above 0")
    jobs = []
    for job in arguments.jobs.split(","):
        for name in (("translit", "glossary") if job == "one-core" else (job,)):
            if name not in JOBS:
                sys.exit("benchmark: no job named %s (the jobs: %s, one-core)"
                         % (name, ",".join(JOBS)))
            if name not in jobs:
                jobs.append(name)
    # The large texts: translit and glossary again, with wmill and cat only, and fewer runs.
    big_size = (16 if arguments.smoke else 1024) * MIB
    if "gigabyte" in jobs and big_size <= size:
        jobs.remove("gigabyte")
    peers_too = not arguments.no_peers and size <= PEER_LIMIT
    bin_dir = Path(arguments.build).resolve() / "bin"
    data_dir = data_dir_of(size)
    big_dir = data_dir_of(big_size)

    global ENVIRONMENT
    extra = {}
    for setting in arguments.env:
        name, equals, value = setting.partition("=")
        if not equals or not name:
            sys.exit("benchmark: --env takes NAME=VALUE, not " + setting)
        extra[name] = value
    ENVIRONMENT = dict(os.environ, LC_ALL="C", **extra)
    if arguments.cpus:
        os.sched_setaffinity(0, processor_list(arguments.cpus))
    allowed = os.sched_getaffinity(0)
    one = min(allowed) if arguments.one_cpu is None else arguments.one_cpu
    if one not in allowed:
        sys.exit("benchmark: processor %d is not one this run may use (%s)"
                 % (one, processor_text(allowed)))

    data_dir.mkdir(parents=True, exist_ok=True)
    needed = disk_needed(jobs, size, stamp_matches(data_dir, size))
    if "gigabyte" in jobs:
        needed += disk_needed(["translit", "glossary"], big_size,
                              stamp_matches(big_dir, big_size, complete=False))
    free = shutil.disk_usage(data_dir).free
    if "longkeys" in jobs and not (ROOT / "bench" / "data" / "longkeys" / "made").exists():
        needed += 700 * 1000 * 1000
    if needed + 2 * GIB > free:
        sys.exit("benchmark: this run may write %.1f GiB under %s, which has %.1f GiB free; "
                 "leave out swconv (its output is about 11 times its input) or gigabyte, or "
                 "take a smaller --size" % (needed / GIB, data_dir.parent, free / GIB))
    started = time.perf_counter()
    made = make_data(data_dir, size)
    write_peer_scripts(data_dir)
    setting = Setting(bin_dir, one, peers_too)
    commit = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%h %cd",
                             "--date=format:%Y-%m-%d %H:%M"],
                            capture_output=True, text=True).stdout.strip()
    print("machine: %d processors; this run may use %d (%s); one-processor rows run on "
          "processor %d (taskset -c %d)"
          % (os.cpu_count(), len(allowed), processor_text(allowed), one, one))
    print("commit %s; environment LC_ALL=C%s" % (commit or "?", "".join(
        " %s=%s" % item for item in extra.items())))
    print("data in %s (%s, %.1f GiB free); medians of %d runs after a warm-up, commands "
          "taking turns%s" % (data_dir, "made in %.0f s" % (time.perf_counter() - started)
                               if made else "reused", free / GIB, runs,
                               "" if peers_too else "; peers left out"))
    sys.stdout.flush()

    text866 = "RU866.TXT"
    if "swconv" in jobs:
        ours = Command("swconv", [str(bin_dir / "swconv"), text866], output="RU866sw.TXT",
                       kind="ours")
        run_once(ours, data_dir)
        out_size = (data_dir / "RU866sw.TXT").stat().st_size
        remove(data_dir, ["RU866sw.TXT"])
        # dd counts in bytes (iflag=count_bytes) but reads and writes whole 1 MiB blocks, and
        # one partial block at the end.
        commands = [
            ours,
            Command("dd if=/dev/zero bs=1M", ["dd", "if=/dev/zero", "of=zeros.out", "bs=1M",
                                              "count=%d" % out_size, "iflag=count_bytes",
                                              "status=none"],
                    output="zeros.out", kind="reference", compare=None),
        ] + setting.peers(
            Command("perl", [setting.perl, "swconv.pl"], stdin=text866,
                    stdout="swconv.perl.out"),
            Command("python", [setting.python, "swconv.py"], stdin=text866,
                    stdout="swconv.py.out"),
            Command("sed", [setting.sed, "-f", "swconv.sed"], stdin=text866,
                    stdout="swconv.sed.out"),
        )
        run_job("swconv", commands, data_dir, runs)
        report("swconv", commands, (data_dir / text866).stat().st_size,
               "code page 866 to SW 3.0 input, output %.1f MiB; the reference writes as "
               "many bytes (count=%d iflag=count_bytes)" % (out_size / MIB, out_size))
        summarise("swconv", "%.2f × dd bs=1M" % (median(commands[1]) / median(ours)))

    if "texcopy" in jobs:
        commands = [
            Command("texcopy", [str(bin_dir / "texcopy"), text866], output="output.tex",
                    kind="ours"),
            Command("cat", ["cat", text866], stdout="cat.out", kind="reference", compare=None),
        ] + setting.peers(
            Command("cut -b1-100", ["cut", "-b1-100", text866], stdout="cut.out",
                    compare="without CR"),
            Command("awk", [setting.awk, "-f", "texcopy.awk", text866],
                    stdout="texcopy.awk.out"),
            Command("perl", [setting.perl, "texcopy.pl"], stdin=text866,
                    stdout="texcopy.perl.out"),
            Command("python", [setting.python, "texcopy.py"], stdin=text866,
                    stdout="texcopy.py.out"),
            Command("sed", [setting.sed, "-f", "texcopy.sed", text866],
                    stdout="texcopy.sed.out"),
        )
        run_job("texcopy", commands, data_dir, runs)
        report("texcopy", commands, (data_dir / text866).stat().st_size,
               "lines cut to 100 characters (cut ends lines at LF, so it is checked with CRs "
               "dropped)")
        summarise("texcopy", "%.2f × cat" % (median(commands[1]) / median(commands[0])))

    if "terminal" in jobs:
        terminal_job(bin_dir, data_dir, runs, text866)

    wmill = setting.wmill
    if not Path(wmill).exists():
        jobs = [job for job in jobs if job in ("swconv", "texcopy", "terminal")]
        print("\n(wmill not built: its jobs are left out)")

    if "translit" in jobs:
        translit_job(setting, data_dir, runs, "translit")

    if "glossary" in jobs:
        glossary_job(setting, data_dir, runs, "glossary")

    if "load" in jobs:
        commands = [
            Command("wmill", [wmill, "EMPTY.TXT", "load.out", "load.dic"], output="load.out",
                    kind="ours", compare=None),
            Command("sort", ["sort", "load.dic"], stdout="sort.out", kind="reference",
                    compare=None),
        ]
        run_job("load", commands, data_dir, runs)
        report("load", commands, (data_dir / "load.dic").stat().st_size,
               "100,000-entry dictionary, empty input")
        summarise("100,000 entries loaded, empty input",
                  "%.2f × the time of sort" % (median(commands[0]) / median(commands[1])))

    if "million" in jobs:
        # The text of one line makes wmill compile its scanner from the tree; the empty input
        # shows the tree alone.
        commands = [
            Command("wmill, one line of text", [wmill, "ONELINE.TXT", "million.out",
                                                "million.dic"],
                    output="million.out", kind="ours", compare=None),
            Command("sort", ["sort", "million.dic"], stdout="sort.out", kind="reference",
                    compare=None),
            Command("wmill, empty input", [wmill, "EMPTY.TXT", "million.out", "million.dic"],
                    output="million.out", kind="ours", compare=None),
        ]
        run_job("million", commands, data_dir, runs)
        report("million", commands, (data_dir / "million.dic").stat().st_size,
               "1,000,000 entries in random order")
        summarise("1,000,000 entries loaded and compiled, one line of text",
                  "%.2f × the time of sort" % (median(commands[0]) / median(commands[1])))
        summarise("peak memory with 1,000,000 entries",
                  "%.1f MiB (%.1f MiB on an empty input)"
                  % (commands[0].peak_kib / 1024, commands[2].peak_kib / 1024))
    clean_up(data_dir)

    if "longkeys" in jobs:
        long_keys_job(setting, runs)

    if "gigabyte" in jobs:
        big_dir.mkdir(parents=True, exist_ok=True)
        started = time.perf_counter()
        made = make_data(big_dir, big_size, complete=False)
        write_peer_scripts(big_dir)
        big_runs = min(runs, 3)
        print("\n(large texts in %s, %s; medians of %d runs)"
              % (big_dir, "made in %.0f s" % (time.perf_counter() - started) if made
                 else "reused", big_runs))
        large = Setting(bin_dir, one, False)
        translit_job(large, big_dir, big_runs, "translit, large text")
        glossary_job(large, big_dir, big_runs, "glossary, large text")
        clean_up(big_dir)

    if SUMMARY:
        print("\n### summary: %d processors, this run on %d\n" % (os.cpu_count(), len(allowed)))
        print("| figure | value |")
        print("|---|---|")
        for figure, value in SUMMARY:
            print("| %s | %s |" % (figure, value))

    if arguments.clean:
        shutil.rmtree(data_dir)
        if "gigabyte" in jobs:
            shutil.rmtree(big_dir)
        if "longkeys" in jobs:
            shutil.rmtree(ROOT / "bench" / "data" / "longkeys")


if __name__ == "__main__":
    main()
