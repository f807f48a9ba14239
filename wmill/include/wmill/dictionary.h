// The dictionary file: one entry per line, a key and its replacement, with comments
// and blank lines allowed.
#pragma once

#include <string_view>

#include "wmill/text_file.h"
#include "wmill/tree.h"

namespace wmill {

// An entry as cut from one dictionary line, in the direction of the file.
struct DictionaryLine {
    bool ignorable = true;  // nothing left once the comment is cut and blanks are trimmed
    std::string_view key;
    std::string_view replacement;
};

// Cuts one line read from a dictionary file into key and replacement: drops the
// comment from the first ";" on, trims spaces and tabs at both ends, takes the key up
// to the first blank and the rest (without its leading blanks) as the replacement, and
// removes one pair of equal quotes (' or ") around the replacement. A replacement that
// is a single quote character alone is kept. The views point into `line`.
DictionaryLine CutDictionaryLine(std::string_view line);

// Reads the dictionary from `input` to its end state and inserts each entry line into
// `tree` in the order of the file, replacement as key when `reverse` is set; the first
// line for a key wins. Reports nothing: a read error ends the loading as the end of the
// file would and is left on `input` for the caller. Lets std::bad_alloc propagate.
void LoadDictionary(TextInput& input, Tree& tree, bool reverse);

}  // namespace wmill
