#!/usr/bin/env bash
# The toolkit's main job on the shipped example files: builds the programs, then
# carries a code page 866 Russian text through the whole pipeline
#   swconv  (code page 866 -> SW 3.0 input with \UNICODE{0x...} escapes)
#   kbdhost (the escapes on the clipboard -> code page 1251 letters)
#   wmill   (code page 1251 -> Latin, through a transliteration dictionary)
#   texcopy (the result -> output.tex, lines cut to 100 characters)
# and shows what each step made. Everything is written under build/example/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --workflow --preset release >/dev/null

bin="$root/build/bin"
work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/* "$work"/
cd "$work"

show() { # show FILE CODEPAGE: print a file on a UTF-8 terminal
    printf -- '--- %s ---\n' "$1"
    if [ -n "${2:-}" ]; then iconv -f "$2" -t UTF-8 "$1"; else cat "$1"; fi
    printf '\n'
}

# swconv: the code page 866 example PRIMER.TXT into SW 3.0 input PRIMERsw.TXT. Its screen
# output goes to a file (on a terminal it would clear the screen at the end); a failure
# report in it is shown.
quiet() { # quiet COMMAND...: run a DOS tool, showing what it said only when it failed
    if "$@" >tool.said; then return 0; else local code=$?; cat tool.said; exit "$code"; fi
}
show PRIMER.TXT CP866
quiet "$bin/swconv" PRIMER.TXT
echo "swconv PRIMER.TXT: each Russian letter and sign became an escape, the marker \\QTP{...} is gone:"
show PRIMERsw.TXT CP866

# The same text in UTF-8 with Unix line ends, as today's editors save it, gives the same file:
# swconv reads UTF-8 as UTF-8 and ends a line at an LF alone too.
iconv -f CP866 -t UTF-8 PRIMER.TXT | tr -d '\r' > primer-utf8.txt
quiet "$bin/swconv" primer-utf8.txt
cmp PRIMERsw.TXT primersw.txt
echo "swconv primer-utf8.txt (UTF-8, LF line ends) wrote primersw.txt, the same bytes as PRIMERsw.TXT."

# kbdhost: SW 3.0 text goes back to a Windows application a word at a time: the user copies
# a word, holds Ctrl and presses Insert twice, and KBDXLAT puts the code page 1251 letters
# that its escapes stand for on the clipboard ("пёс" and "Ёлка" come back whole). Everything
# between the escapes is dropped, so punctuation glued to a word goes; a word without escapes
# (a number, a dash) comes back unchanged. First one word with the report of the simulated
# clipboard, then every word of PRIMERsw.TXT.
first_word=$(head -c 200 PRIMERsw.TXT | tr -s ' \r\n' '\n\n\n' | sed -n 1p)
printf '%s' "$first_word" | "$bin/kbdhost" --report --also-format=7 > word.txt
echo "kbdhost on the first word, $first_word:"
show word.txt CP1251
: > letters.txt
( # bytes taken as they are, words split by blanks only, no file name patterns
    export LC_ALL=C
    set -f
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%$'\r'}
        separator=""
        for word in $line; do
            printf '%s' "$separator" >> letters.txt
            printf '%s' "$word" | "$bin/kbdhost" >> letters.txt
            separator=" "
        done
        printf '\r\n' >> letters.txt
    done < PRIMERsw.TXT
)
echo "kbdhost on every word of PRIMERsw.TXT, joined again by blanks:"
show letters.txt CP1251

# wmill: the code page 1251 letters -> Latin letters, through the shipped transliteration
# dictionary (translit-1251.dic, made from translit-1251.utf8.txt).
"$bin/wmill" letters.txt latin.txt translit-1251.dic
show latin.txt

# texcopy: the last step, the text into output.tex with every line cut to 100 characters.
quiet "$bin/texcopy" latin.txt
echo "texcopy latin.txt: output.tex, every line cut to its first 100 characters:"
show output.tex
