// The translation of a file by blocks, as wmill translates its input on one thread or several,
// beside the scanner's translation of the file line by line, which fuzz_scanner holds to the walk
// down the tree; on one input split as for the other translator targets (translator_input.h).
// The text is taken as it is; with the length code kLongLineCode it is repeated past a read's
// length, with kSeveralBlocksCode until it fills several of the target's blocks, so that blocks
// follow one another, more of them than there are slots, and the threads share them;
// kLargeTablesCode repeats it so too and adds the filler entries of a large dictionary after the
// input's own. Properties: by blocks, on one thread, on two, and on four from the first block on
// (the file's length told), the translation is byte for byte the one line by line, and no read
// or write fails.
//
// The target's blocks are those of a few lines (BlockPlan::cutWithin, kTargetBlock bytes) in
// the smallest buffers, with the fewest slots; its threads are kept from one input to the next
// (a ThreadPool), and the scanner is compiled once per input, the one thread's translation of
// ordinary tables alone compiling its own as wmill does: each input then costs little more
// than its translations.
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

// The bytes within which a block of the target's ends at an LF where there is one: a text of a
// few KiB is several blocks, which the threads share.
constexpr std::size_t kTargetBlock = 256;
// A text of kSeveralBlocksCode: repeated past so many bytes, more blocks than the slots of four
// threads (6) hold.
constexpr std::size_t kSeveralBlocks = 8 * kTargetBlock;

// The threads of every input's translations, kept from one input to the next.
wmill::ThreadPool& Threads() {
    static wmill::ThreadPool pool;
    return pool;
}

// The tree and scanner of a dictionary of the large tables: the input's entries and the filler
// entries after them.
struct LargeTables {
    std::string dictionary;
    bool reverse = false;
    std::unique_ptr<wmill::Tree> tree;
    std::unique_ptr<wmill::Scanner> scanner;
};

// The large tables of the latest inputs, by their dictionary: compiling ten thousand entries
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
    fuzzinput::InsertFillerEntries(*tables.tree);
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
    plan.cutWithin = kTargetBlock;
    plan.leastSlots = 1;  // two more than the translators
    plan.threadPool = &Threads();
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
    // A text that one block holds is translated on the calling thread whatever the number of
    // threads asked for, so one translation does for both.
    FUZZ_CHECK(TranslateByBlocks(tree, &scanner, text, split->chunk, 2) == byLines);
    if (text.size() > kTargetBlock) {
        FUZZ_CHECK(TranslateByBlocks(tree, large ? &scanner : nullptr, text, split->chunk, 1) ==
                   byLines);
        // The copy of the large tables that would have their pairs joined costs more than all
        // the rest of the input: only the ordinary tables are paired.
        FUZZ_CHECK(TranslateByBlocks(tree, &scanner, text, split->chunk, wmill::kEarlyStartThreads,
                                     true, !large) == byLines);
    }
    return 0;
}
