// The translation of a file by blocks, as wmill translates its input on one thread or several,
// beside the scanner's translation of the file line by line, which fuzz_scanner holds to the walk
// down the tree; on one input split as for the other translator targets (translator_input.h).
// The text is taken as it is; with the length code kLongLineCode it is repeated past a read's
// length, with kSeveralBlocksCode until it fills more than two of the smallest blocks, so that
// blocks follow one another and two threads share them; kLargeTablesCode repeats it so too and
// adds the filler entries of a large dictionary after the input's own. Properties: by blocks, on
// one thread, on two, and on four from the first block on (the file's length told), the
// translation is byte for byte the one line by line, and no read or write fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "translator_input.h"
#include "translator_output.h"
#include "wmill/blocks.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

// The file's translation by blocks on the given number of threads, in the smallest blocks, the
// threads taking over after the first; on two threads prepared for a long text from the start
// (on one, as for a file of its length). With `toldLength` the source tells the text's length,
// so that a text longer than a block goes to the threads from its first block on.
std::string TranslateByBlocks(wmill::Tree& tree, const std::string& text, std::size_t chunk,
                              unsigned threads, bool toldLength = false) {
    fuzzinput::ChunkSource source(text, chunk);
    if (toldLength) {
        source.told = text.size();
    }
    fuzzoutput::GatheringSink sink;
    const wmill::TextTranslation result = wmill::TranslateText(
        source, sink, tree, threads, wmill::CompiledTree::Kept,
        {wmill::BlockReader::kMinimumCapacity, 1, wmill::kSerialTime,
         threads == 1 ? wmill::kPairedText : 0, threads == 1 ? wmill::kLargeWritesText : 0});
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
        text = fuzzinput::RepeatedPast(text, fuzzinput::kSeveralBlocks);
    }

    wmill::Tree tree(fuzzinput::kFirstBlockNodes);
    fuzzinput::InsertEntries(split->dictionary, split->reverse, tree);
    if (split->lengthCode == fuzzinput::kLargeTablesCode) {
        fuzzinput::InsertFillerEntries(tree);
    }
    const wmill::Scanner scanner(tree);
    const std::string byLines = fuzzoutput::TranslateWholeFile(scanner, text, split->chunk);
    // A text that one block holds is translated on the calling thread whatever the number of
    // threads asked for, so one translation does for both.
    FUZZ_CHECK(TranslateByBlocks(tree, text, split->chunk, 2) == byLines);
    if (text.size() > wmill::BlockReader::kMinimumCapacity) {
        FUZZ_CHECK(TranslateByBlocks(tree, text, split->chunk, 1) == byLines);
        FUZZ_CHECK(TranslateByBlocks(tree, text, split->chunk, wmill::kEarlyStartThreads,
                                     true) == byLines);
    }
    return 0;
}
