#!/usr/bin/env python3
"""Throughput of our programs against the tools a user would otherwise pick.

Generates its data deterministically from the machine's own Russian message catalogues
(msgunfmt, then iconv into code pages 866 and 1251), runs each job's commands side by side
(taking turns, one warm-up round, then the measured rounds), checks that every peer's output
equals ours, and prints per command: median seconds, MiB/s of input, the ratio of its
throughput to the job's reference (cat, the write floor, or sort), the ratio to the fastest
peer, and the peak resident memory.

Jobs:
  swconv      code page 866 text to SW 3.0 input; reference: writing an output of that size
              alone (dd bs=1M from /dev/zero); peers perl, Python, GNU sed.
  texcopy     the same text copied with lines cut to 100 characters; reference cat; peers cut,
              awk, perl, Python, GNU sed.
  translit    wmill with a 66-entry code page 1251 to Latin table; reference cat; peers perl,
              Python, GNU sed, uconv.
  glossary    wmill with a 30,000-entry glossary over a text of its keys; reference cat; peers
              perl, Python.
  load        wmill loading a 100,000-entry dictionary with an empty input; reference sort.
  one-core    translit and glossary again with wmill and cat both held to one processor
              (taskset -c 0), where wmill translates on one thread.
  million     wmill loading and compiling a 1,000,000-entry dictionary in random order for a
              text of one line, beside sort of the same file; its peak memory, and the peak
              with an empty input (no scanner compiled).
  gigabyte    translit on 1 GiB of text (16 MiB with --smoke) against cat, three runs.

wmill translates on as many threads as the processors it may run on; the count is printed.

Usage: bench/run.sh [--smoke] [--runs N] [--size MIB] [--jobs a,b] [--build DIR]
"""

import argparse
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
TIME = "/usr/bin/time"  # GNU time, for the peak memory of each command
CATALOGUES = Path("/usr/share/locale/ru/LC_MESSAGES")

# Code page 866: А..п are 0x80..0xAF, р..я are 0xE0..0xEF; their code points are U+0410..U+044F.
CP866_LETTERS = list(range(0x80, 0xB0)) + list(range(0xE0, 0xF0))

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


def repeat_to(block, size):
    """block (ending in a line end) repeated, cut at the last line end within size bytes."""
    whole = block * (size // len(block) + 1)
    cut = whole.rfind(b"\r\n", 0, size) + 2
    return whole[:cut]


def write_repeated(block, path, size):
    """block (ending in a line end) written again and again, cut at the last line end within
    size bytes, without holding the whole in memory."""
    with open(path, "wb") as out:
        left = size
        while left >= len(block):
            out.write(block)
            left -= len(block)
        out.write(block[:block.rfind(b"\r\n", 0, left) + 2] if left >= 2 else b"")


def write_if_changed(path, data):
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def russian_text(data_dir, size):
    """The catalogue text as CR LF lines in code pages 866 and 1251, each about size bytes."""
    utf8 = ("\r\n".join(catalogue_lines()) + "\r\n").encode()
    texts = {}
    for name, code_page in (("RU866.TXT", "CP866"), ("RU1251.TXT", "CP1251")):
        block = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", code_page], input=utf8,
                               capture_output=True).stdout
        path = data_dir / name
        write_if_changed(path, repeat_to(block, size))
        texts[code_page] = path
    return texts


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
    write_if_changed(data_dir / "glossary.dic", dictionary)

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
    write_if_changed(data_dir / "GLOSSARY.TXT", repeat_to(b"".join(parts), size))


def million_data(data_dir, rng):
    """A 1,000,000-entry dictionary of distinct keys, for the translator's peak memory."""
    path = data_dir / "million.dic"
    if path.exists():
        return
    letters = [bytes([b]) for b in range(0xC0, 0x100)]
    keys = set()
    while len(keys) < 1000000:
        keys.add(b"".join(rng.choices(letters, k=rng.randint(5, 16))))
    ordered = list(keys)
    rng.shuffle(ordered)
    write_if_changed(path, b"".join(key + b" " + key[::-1] + b"\r\n" for key in ordered))


def load_data(data_dir, rng):
    """A 100,000-entry dictionary of distinct keys, an empty input, and sort's input."""
    letters = [bytes([b]) for b in range(0xC0, 0x100)]
    keys = set()
    while len(keys) < 100000:
        keys.add(b"".join(rng.choice(letters) for _ in range(rng.randint(4, 14))))
    ordered = list(keys)
    rng.shuffle(ordered)
    table = dict(translit_table())
    lines = b"".join(key + b" " + latin_of(key, table) + b"\r\n" for key in ordered)
    write_if_changed(data_dir / "load.dic", lines)
    write_if_changed(data_dir / "EMPTY.TXT", b"")


# ---------------------------------------------------------------------------------------------
# Peer scripts: what a user would write for each job, in each tool.


def swconv_escapes():
    escapes = {bytes([b]): b"\\UNICODE{0x%x}" % (0x410 + index)
               for index, b in enumerate(CP866_LETTERS)}
    escapes[b"\xf0"] = b"\\UNICODE{0x401}"  # Ё
    escapes[b"\xf1"] = b"\\UNICODE{0x451}"  # ё
    return escapes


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
        % (perl_hash(escapes.items()), perl_byte_class(key[0] for key in escapes)))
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
    file its output lands in, and how that output is compared with ours."""

    def __init__(self, name, argv, stdin=None, stdout=None, output=None, kind="peer",
                 compare="exact", cleanup=()):
        self.name = name
        self.argv = argv
        self.stdin = stdin
        self.stdout = stdout
        self.output = output if output is not None else stdout
        self.kind = kind  # "ours", "peer" or "reference"
        self.compare = compare  # "exact", "without CR" or None
        self.cleanup = list(cleanup)
        self.seconds = []
        self.peak_kib = 0


def run_once(command, cwd):
    for path in command.cleanup + ([command.output] if command.output else []):
        try:
            os.unlink(cwd / path)
        except FileNotFoundError:
            pass
    stdin = open(cwd / command.stdin, "rb") if command.stdin else subprocess.DEVNULL
    stdout = open(cwd / command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    env = dict(os.environ, LC_ALL="C")
    # GNU time starts the command and reports its peak memory. A command started straight
    # from this process would inherit the peak of this (large) process in its own figure.
    peak_file = cwd / "peak.out"
    start = time.perf_counter()
    process = subprocess.run([TIME, "-f", "%M", "-o", str(peak_file)] + command.argv,
                             cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                             env=env)
    elapsed = time.perf_counter() - start
    for handle in (stdin, stdout):
        if hasattr(handle, "close"):
            handle.close()
    if process.returncode != 0:
        sys.exit("benchmark: %s failed with status %d: %s"
                 % (command.name, process.returncode, process.stderr.decode(errors="replace")))
    peak_kib = int(peak_file.read_text().split()[-1])
    return elapsed, peak_kib


def check_outputs(job, commands, cwd):
    ours = [c for c in commands if c.kind == "ours"][0]
    expected = (cwd / ours.output).read_bytes()
    for command in commands:
        if command is ours or command.compare is None:
            continue
        actual = (cwd / command.output).read_bytes()
        if command.compare == "without CR":
            same = actual.replace(b"\r", b"") == expected.replace(b"\r", b"")
        else:
            same = actual == expected
        if not same:
            sys.exit("benchmark: %s: the output of %s differs from %s's (%s vs %s)"
                     % (job, command.name, ours.name, cwd / command.output, cwd / ours.output))


def run_job(job, commands, cwd, runs):
    # Round 0 warms the caches and checks the outputs; it is not counted.
    for round_number in range(runs + 1):
        for command in commands:
            seconds, peak = run_once(command, cwd)
            if round_number > 0 or runs == 0:
                command.seconds.append(seconds)
            command.peak_kib = max(command.peak_kib, peak)
        if round_number == 0:
            check_outputs(job, commands, cwd)


def report(job, commands, input_bytes, note):
    reference = [c for c in commands if c.kind == "reference"][0]
    peers = [c for c in commands if c.kind == "peer"]
    ref_median = statistics.median(reference.seconds)
    peer_median = min((statistics.median(c.seconds) for c in peers), default=None)
    print("\n### %s: %s (input %.1f MiB)\n" % (job, note, input_bytes / MIB))
    print("| command | median s | MiB/s | × %s | × fastest peer | peak MiB |" % reference.name)
    print("|---|---:|---:|---:|---:|---:|")
    for command in commands:
        median = statistics.median(command.seconds)
        mibps = input_bytes / MIB / median if median > 0 else float("inf")
        to_peer = "%.2f" % (peer_median / median) if peer_median else "—"
        print("| %s%s | %.3f | %.1f | %.2f | %s | %.1f |"
              % ("**%s**" % command.name if command.kind == "ours" else command.name,
                 "" if command.kind != "reference" else " (reference)", median, mibps,
                 ref_median / median, to_peer, command.peak_kib / 1024))
    sys.stdout.flush()


def tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit("benchmark: %s is missing (bench/run.sh installs it)" % name)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true",
                        help="a few MiB and one run: checks that everything still works")
    parser.add_argument("--runs", type=int, help="measured runs per command (default 5)")
    parser.add_argument("--size", type=int, help="MiB of text per job (default 64)")
    parser.add_argument("--jobs",
                        default="swconv,texcopy,translit,glossary,load,one-core,million,gigabyte")
    parser.add_argument("--build", default=str(ROOT / "build"))
    arguments = parser.parse_args()
    runs = arguments.runs or (1 if arguments.smoke else 5)
    size = (arguments.size or (4 if arguments.smoke else 64)) * MIB
    jobs = arguments.jobs.split(",")
    bin_dir = Path(arguments.build).resolve() / "bin"
    data_dir = ROOT / "bench" / "data" / ("smoke" if arguments.smoke else "full")
    data_dir.mkdir(parents=True, exist_ok=True)

    rng = random.Random(20261222)
    texts = russian_text(data_dir, size)
    glossary_data(data_dir, size, rng)
    load_data(data_dir, rng)
    write_peer_scripts(data_dir)
    perl, python, sed, awk = tool("perl"), sys.executable, tool("sed"), tool("awk")
    print("data in %s; medians of %d runs after a warm-up, commands taking turns"
          % (data_dir, runs))
    print("processors this process may run on (wmill's thread count): %d of %d"
          % (len(os.sched_getaffinity(0)), os.cpu_count()))

    if "swconv" in jobs:
        name = texts["CP866"].name
        ours = Command("swconv", [str(bin_dir / "swconv"), name], output="RU866sw.TXT",
                       kind="ours")
        run_once(ours, data_dir)
        out_size = (data_dir / "RU866sw.TXT").stat().st_size
        commands = [
            ours,
            # dd writes blocks of 1 MiB, as swconv does; head -c would write 4 KiB at a time.
            Command("dd bs=1M < /dev/zero", ["dd", "if=/dev/zero", "of=zeros.out", "bs=1M",
                                             "count=%d" % out_size, "iflag=count_bytes",
                                             "status=none"],
                    output="zeros.out", kind="reference", compare=None),
            Command("perl", [perl, "swconv.pl"], stdin=name, stdout="swconv.perl.out"),
            Command("python", [python, "swconv.py"], stdin=name, stdout="swconv.py.out"),
            Command("sed", [sed, "-f", "swconv.sed"], stdin=name, stdout="swconv.sed.out"),
        ]
        run_job("swconv", commands, data_dir, runs)
        report("swconv", commands, texts["CP866"].stat().st_size,
               "code page 866 to SW 3.0 input, output %.1f MiB; reference writes as much"
               % (out_size / MIB))

    if "texcopy" in jobs:
        name = texts["CP866"].name
        commands = [
            Command("texcopy", [str(bin_dir / "texcopy"), name], output="output.tex",
                    kind="ours"),
            Command("cat", ["cat", name], stdout="cat.out", kind="reference", compare=None),
            Command("cut -b1-100", ["cut", "-b1-100", name], stdout="cut.out",
                    compare="without CR"),
            Command("awk", [awk, "-f", "texcopy.awk", name], stdout="texcopy.awk.out"),
            Command("perl", [perl, "texcopy.pl"], stdin=name, stdout="texcopy.perl.out"),
            Command("python", [python, "texcopy.py"], stdin=name, stdout="texcopy.py.out"),
            Command("sed", [sed, "-f", "texcopy.sed", name], stdout="texcopy.sed.out"),
        ]
        run_job("texcopy", commands, data_dir, runs)
        report("texcopy", commands, texts["CP866"].stat().st_size,
               "lines cut to 100 characters (cut ends lines at LF, so it is checked with CRs "
               "dropped)")

    wmill = str(bin_dir / "wmill")
    if not Path(wmill).exists():
        jobs = [job for job in jobs
                if job not in ("translit", "glossary", "load", "one-core", "million", "gigabyte")]
        print("\n(wmill not built: its jobs are left out)")

    if "translit" in jobs:
        name = texts["CP1251"].name
        commands = [
            Command("wmill", [wmill, name, "translit.out", str(TRANSLIT)],
                    output="translit.out", kind="ours"),
            Command("cat", ["cat", name], stdout="cat.out", kind="reference", compare=None),
            Command("perl", [perl, "translit.pl"], stdin=name, stdout="translit.perl.out"),
            Command("python", [python, "translit.py"], stdin=name, stdout="translit.py.out"),
            Command("sed", [sed, "-f", "translit.sed", name], stdout="translit.sed.out"),
            Command("uconv", [tool("uconv"), "-f", "windows-1251", "-t", "windows-1251", "-x",
                              (data_dir / "translit.rules").read_text(), name],
                    stdout="translit.uconv.out"),
        ]
        run_job("translit", commands, data_dir, runs)
        report("translit", commands, texts["CP1251"].stat().st_size,
               "66-entry code page 1251 to Latin transliteration")

    if "glossary" in jobs:
        name = "GLOSSARY.TXT"
        commands = [
            Command("wmill", [wmill, name, "glossary.out", "glossary.dic"],
                    output="glossary.out", kind="ours"),
            Command("cat", ["cat", name], stdout="cat.out", kind="reference", compare=None),
            Command("perl", [perl, "glossary.pl", "glossary.dic"], stdin=name,
                    stdout="glossary.perl.out"),
            Command("python", [python, "glossary.py", "glossary.dic"], stdin=name,
                    stdout="glossary.py.out"),
        ]
        run_job("glossary", commands, data_dir, runs)
        report("glossary", commands, (data_dir / name).stat().st_size,
               "30,000-entry glossary of keys that begin no other key")
        # The peak memory must not grow with the input: the same glossary on an empty input.
        empty = Command("wmill", [wmill, "EMPTY.TXT", "empty.out", "glossary.dic"],
                        output="empty.out", kind="ours")
        _, peak = run_once(empty, data_dir)
        print("\nwmill peak memory with the glossary: %.1f MiB on an empty input, %.1f MiB "
              "on %.0f MiB" % (peak / 1024, commands[0].peak_kib / 1024,
                               (data_dir / name).stat().st_size / MIB))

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

    one_core = ["taskset", "-c", "0"]
    if "one-core" in jobs:
        for job, name, dictionary in (("translit", texts["CP1251"].name, str(TRANSLIT)),
                                      ("glossary", "GLOSSARY.TXT", "glossary.dic")):
            commands = [
                Command("wmill", one_core + [wmill, name, job + ".out", dictionary],
                        output=job + ".out", kind="ours"),
                Command("cat", one_core + ["cat", name], stdout="cat.out", kind="reference",
                        compare=None),
            ]
            run_job(job + " on one core", commands, data_dir, runs)
            report(job + " on one core", commands, (data_dir / name).stat().st_size,
                   "both held to processor 0 (taskset -c 0): wmill on one thread")

    if "million" in jobs:
        # Load and compile a dictionary of 1,000,000 entries in random order, for a text of one
        # line: the tree, and the scanner compiled from it. sort of the same file beside it.
        million_data(data_dir, random.Random(1000000))
        one_line = data_dir / "ONELINE.TXT"
        write_if_changed(one_line, texts["CP1251"].read_bytes().split(b"\r\n")[0] + b"\r\n")
        commands = [
            Command("wmill", [wmill, one_line.name, "million.out", "million.dic"],
                    output="million.out", kind="ours", compare=None),
            Command("sort", ["sort", "million.dic"], stdout="sort.out", kind="reference",
                    compare=None),
        ]
        run_job("million", commands, data_dir, runs)
        report("million", commands, (data_dir / "million.dic").stat().st_size,
               "1,000,000-entry dictionary in random order, a text of one line")
        tree_only = Command("wmill", [wmill, "EMPTY.TXT", "million.out", "million.dic"],
                            output="million.out", kind="ours")
        tree_seconds, tree_peak = run_once(tree_only, data_dir)
        print("\nwmill with the 1,000,000-entry dictionary on an empty input (no scanner): "
              "peak memory %.1f MiB (%.2f s)" % (tree_peak / 1024, tree_seconds))

    if "gigabyte" in jobs:
        big = data_dir / "BIG1251.TXT"
        big_size = (16 if arguments.smoke else 1024) * MIB
        write_repeated(texts["CP1251"].read_bytes(), big, big_size)
        commands = [
            Command("wmill", [wmill, big.name, "big.out", str(TRANSLIT)], output="big.out",
                    kind="ours"),
            Command("cat", ["cat", big.name], stdout="cat.out", kind="reference", compare=None),
        ]
        run_job("gigabyte", commands, data_dir, min(runs, 3))
        report("gigabyte", commands, big.stat().st_size,
               "66-entry transliteration of %d MiB" % (big_size // MIB))
        big.unlink()

    for leftover in data_dir.glob("*.out"):
        leftover.unlink()
    for leftover in ("output.tex", "RU866sw.TXT"):
        (data_dir / leftover).unlink(missing_ok=True)


if __name__ == "__main__":
    main()
