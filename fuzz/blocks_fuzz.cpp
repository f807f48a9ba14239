// The translation of a file by blocks, as wmill translates its input on one thread or several,
// beside the scanner's translation of the file line by line, which fuzz_scanner holds to the walk
// down the tree; on one input split as for the other translator targets (translator_input.h).
// The text is taken as it is; with the length code kLongLineCode it is repeated past a read's
// length, with kSeveralBlocksCode until it fills several of the target's blocks, so that blocks
// follow one another, more of them than there are slots, and the threads share them;
// kLargeTablesCode repeats it so too and adds the filler entries of large tables after the
// input's own. Properties: by blocks, on one thread, and on two or (by the text's length) on
// four from the first block on (the file's length told), the translation is byte for byte the
// one line by line, and no read or write fails.
//
// The target's blocks are those of a few lines (BlockPlan::cutWithin, see kTargetBlock) in
// the smallest buffers, with the fewest slots; its threads and its largest blocks of memory
// are kept from one input to the next (a ThreadPool, KeptBlocks), and the scanner is compiled
// once per input, the one thread's translation of ordinary tables alone compiling its own as
// wmill does: each input then costs little more than its translations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "check.h"
#include "translator_input.h"
#include "translator_output.h"
#include "wmill/blocks.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

// The bytes within which a block of the target's ends at an LF where there is one: an eighth
// of the text (kBlocksPerText), and at least kTargetBlock. A text of short lines is then some
// eight blocks, more than the slots of four threads (6) hold, which the threads share. More of
// them, or longer texts, cost more than they find: every thread's comparisons are traced into
// the fuzzer's same tables, so that threads translating at once hold one another back, and
// each block handed on costs a thread's wake-up.
constexpr std::size_t kTargetBlock = 64;
constexpr std::size_t kBlocksPerText = 8;
// A text of kSeveralBlocksCode: repeated past so many bytes.
constexpr std::size_t kSeveralBlocks = kBlocksPerText * kTargetBlock;

// The threads of every input's translations, kept from one input to the next.
wmill::ThreadPool& Threads() {
    static wmill::ThreadPool pool;
    return pool;
}

// The output block and slots' memory of every input's translations, likewise.
wmill::KeptBlocks& Blocks() {
    static wmill::KeptBlocks blocks;
    return blocks;
}

// The filler entries of large tables: kFillerEntries keys of 6 to 11 capital letters A to P,
// the same on every run, every third with a replacement of kBulkLength bytes (no word of the
// words' table, whose outputs are short) and the others with short ones (words). Their tables
// then outgrow a core's nearest caches (unless the input's own keys, nearer the root, hide
// most of the filler's), so that blocks are scanned as with a large dictionary
// (whole words looked up in one table, the input's keys among them), from a few hundred
// entries: the tables' size is what counts, and long replacements are its cheapest bytes to
// compile, far cheaper than as many bytes in ten thousand short entries.
constexpr std::size_t kFillerEntries = 300;
constexpr std::size_t kBulkLength = 3000;
void InsertFillerEntries(wmill::Tree& tree) {
    std::uint32_t state = 2026;
    const auto next = [&state] {
        state = state * 1'103'515'245u + 12'345u;
        return state >> 16;
    };
    for (std::size_t entry = 0; entry < kFillerEntries; ++entry) {
        std::string key(6 + next() % 6, 'A');
        for (char& letter : key) {
            letter = static_cast<char>('A' + next() % 16);
        }
        std::string replacement = "<";
        replacement += std::to_string(entry);
        if (entry % 3 == 0) {
            replacement.append(kBulkLength, static_cast<char>('a' + entry % 26));
        }
        replacement += '>';
        tree.Insert(key, replacement);
    }
}

// The tree and scanner of a dictionary of the large tables: the input's entries and the filler
// entries after them.
struct LargeTables {
    std::string dictionary;
    bool reverse = false;
    std::unique_ptr<wmill::Tree> tree;
    std::unique_ptr<wmill::Scanner> scanner;
};

// The large tables of the latest inputs, by their dictionary: compiling the filler's entries
// costs more than all the rest of an input, and many inputs that follow one change its text
// alone. The same dictionary always gives the same tables, so an input's outcome does not
// depend on the inputs before it.
constexpr std::size_t kKeptTables = 16;
const LargeTables& TablesFor(const fuzzinput::TranslatorInput& input) {
    static std::deque<LargeTables> kept;  // the latest last
    for (const LargeTables& tables : kept) {
        if (tables.reverse == input.reverse && tables.dictionary == input.dictionary) {
            return tables;
        }
    }
    LargeTables tables{input.dictionary, input.reverse,
                       std::make_unique<wmill::Tree>(fuzzinput::kFirstBlockNodes), nullptr};
    fuzzinput::InsertEntries(input.dictionary, input.reverse, *tables.tree);
    InsertFillerEntries(*tables.tree);
    tables.scanner = std::make_unique<wmill::Scanner>(*tables.tree);
    if (kept.size() == kKeptTables) {
        kept.pop_front();
    }
    kept.push_back(std::move(tables));
    return kept.back();
}

// The file's translation by blocks on the given number of threads, in the smallest blocks, the
// threads taking over after the first; on two threads prepared for a long text from the start
// (on one, as for a file of its length). With `toldLength` the source tells the text's length,
// so that a text longer than a block goes to the threads from its first block on, its root
// entries joined by pairs from the start where `pairs` allows (a copy of `compiled` has them
// joined). With `compiled`, the translation takes that scanner instead of compiling its own.
std::string TranslateByBlocks(wmill::Tree& tree, const wmill::Scanner* compiled,
                              const std::string& text, std::size_t chunk, unsigned threads,
                              bool toldLength = false, bool pairs = true) {
    fuzzinput::ChunkSource source(text, chunk);
    if (toldLength) {
        source.told = text.size();
    }
    static fuzzoutput::GatheringSink sink;
    wmill::BlockPlan plan{wmill::BlockReader::kMinimumCapacity, 1, wmill::kSerialTime,
                          toldLength && pairs ? 0 : wmill::kPairedText,
                          threads == 1 ? wmill::kLargeWritesText : 0};
    plan.cutWithin = std::max(kTargetBlock, text.size() / kBlocksPerText);
    plan.leastSlots = 1;  // two more than the translators
    plan.threadPool = &Threads();
    plan.keptBlocks = &Blocks();
    const wmill::TextTranslation result =
        compiled != nullptr
            ? wmill::TranslateText(source, sink, tree, *compiled, threads, plan)
            : wmill::TranslateText(source, sink, tree, threads, wmill::CompiledTree::Kept, plan);
    FUZZ_CHECK(!result.readFailed && !result.writeFailed);
    return sink.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzzinput::TranslatorInput> split =
        fuzzinput::SplitTranslatorInput(data, size);
    if (!split) {
        return 0;
    }
    std::string text = split->text;
    if (split->lengthCode == fuzzinput::kLongLineCode) {
        text = fuzzinput::RepeatedPast(text, fuzzinput::kLongLine);
    } else if (split->lengthCode == fuzzinput::kSeveralBlocksCode ||
               split->lengthCode == fuzzinput::kLargeTablesCode) {
        text = fuzzinput::RepeatedPast(text, kSeveralBlocks);
    }

    const bool large = split->lengthCode == fuzzinput::kLargeTablesCode;
    // Compiled once for the judge (line by line) and the translations by blocks; only the one
    // thread's translation of an input of ordinary tables compiles its own, as wmill does.
    std::optional<wmill::Tree> ordinaryTree;
    std::optional<wmill::Scanner> ordinaryScanner;
    if (!large) {
        ordinaryTree.emplace(fuzzinput::kFirstBlockNodes);
        fuzzinput::InsertEntries(split->dictionary, split->reverse, *ordinaryTree);
        ordinaryScanner.emplace(*ordinaryTree);
    }
    const LargeTables* const tables = large ? &TablesFor(*split) : nullptr;
    wmill::Tree& tree = large ? *tables->tree : *ordinaryTree;
    const wmill::Scanner& scanner = large ? *tables->scanner : *ordinaryScanner;
    const std::string byLines = fuzzoutput::TranslateWholeFile(scanner, text, split->chunk);
    // Texts longer than a block go to the threads once: on two threads (the length not told)
    // or on four from the first block on (the length told), by the parity of the text's
    // length, so that each input pays for one parallel run and the corpus holds both.
    const bool onFour = text.size() > kTargetBlock && text.size() % 2 == 0;
    if (!onFour) {
        FUZZ_CHECK(TranslateByBlocks(tree, &scanner, text, split->chunk, 2) == byLines);
    }
    if (text.size() > kTargetBlock) {
        FUZZ_CHECK(TranslateByBlocks(tree, large ? &scanner : nullptr, text, split->chunk, 1) ==
                   byLines);
    }
    if (onFour) {
        // The copy of the tables with their root entries joined by pairs costs more than the
        // rest of the input: the large tables are never paired, the ordinary ones for every
        // other such length.
        const bool paired = !large && text.size() % 4 == 0;
        FUZZ_CHECK(TranslateByBlocks(tree, &scanner, text, split->chunk, wmill::kEarlyStartThreads,
                                     true, paired) == byLines);
    }
    return 0;
}
