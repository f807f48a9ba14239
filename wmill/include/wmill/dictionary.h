// The dictionary file: one entry per line, a key and its replacement, with comments
// and blank lines allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// How LoadDictionary shares its work with a second thread; tests ask for small batches, and
// for the thread from the first line.
struct LoadPlan {
    // The lines read and inserted by the calling thread alone before a second thread takes
    // over the reading: a dictionary that ends by then is done before a thread would pay.
    std::size_t serialLines = 2048;
    // What one batch of entries handed from the reading thread to the inserting one holds at
    // most: entries, and bytes of their texts (never fewer than a line's TextLine::kLineCapacity).
    // Each batch handed over may wake the inserter, which costs the reader a call to the
    // system: a dictionary of long lines comes in batches of many of them.
    std::size_t batchEntries = 1024;
    std::size_t batchBytes = 1024 * 1024;
    // The threads that may be started, for tests that stand in for a system short of them (a
    // start past them fails as the system's does): without the second thread the calling one
    // reads on alone, to the same tree.
    std::size_t threadsGranted = SIZE_MAX;
    // The blocks of texts that the second thread may make for its batches, for tests that
    // stand in for a system short of memory (a block past them fails as memory that cannot
    // be had): the calling thread then reads on alone from where the second one stopped, to
    // the same tree.
    std::size_t textBlocksGranted = SIZE_MAX;
    // The entries that the calling thread may insert while the second thread reads, for tests
    // that stand in for a tree short of memory (an insertion past them fails as memory that
    // cannot be had): the second thread then stops and frees what it holds beside the tree
    // (the entries gathered to be sorted), and the calling thread inserts on and reads on
    // alone, to the same tree.
    std::size_t insertsGranted = SIZE_MAX;
};

// Reads the dictionary from `input` to its end state and inserts each entry line into
// `tree` in the order of the file, replacement as key when `reverse` is set; the first
// line for a key wins. Reports nothing: a read error ends the loading as the end of the
// file would and is left on `input` for the caller. Lets std::bad_alloc propagate.
// With `threads` above 1, a dictionary longer than the plan's serial lines is read and cut
// on a second thread while this one inserts; the tree is the same either way (this thread
// reads on alone where the second cannot be had, or its batches' memory cannot), and `input`
// is the caller's again once the function returns.
// Gives the tree's entries in key order when they were also sorted on the way (on the second
// thread, into a tree that was empty), for the scanner's compilation (SortedEntries) to take
// instead of copying them out of the tree; nothing otherwise.
std::optional<KeyOrder> LoadDictionary(TextInput& input, Tree& tree, bool reverse,
                                       unsigned threads = 1, const LoadPlan& plan = LoadPlan{});

}  // namespace wmill
