// The translator's compiled scanner beside the walk down the tree, on one input split into a
// dictionary and a text as for the dictionary target (translator_input.h). Properties: for every
// read line, for the whole text taken as one line, and for the whole file, the scanner writes
// exactly the bytes that the walk writes. (The translation by blocks has a target of its own,
// fuzz_blocks.) Each line is given to both in a heap block of its exact length, so that a read
// past its end is caught; the file is read through a text input, whose lines are views into its
// block, followed by the bytes of the lines after them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "models/wmill.h"
#include "translator_input.h"
#include "translator_output.h"
#include "wmill/dictionary.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

// The line's translation by both translators, given the line in a block of its exact length.
// Gives the walk's.
std::string CheckLine(const wmill::LineTranslator& scanner, const wmill::LineTranslator& walk,
                      std::string_view text) {
    const std::unique_ptr<char[]> block(new char[std::max<std::size_t>(text.size(), 1)]);
    std::copy(text.begin(), text.end(), block.get());
    const std::string_view line(block.get(), text.size());
    fuzzoutput::ReusedOutput& scanned = fuzzoutput::FirstOutput();
    fuzzoutput::ReusedOutput& walked = fuzzoutput::SecondOutput();
    scanner.TranslateLine(line, scanned.Output());
    walk.TranslateLine(line, walked.Output());
    const std::string& expected = walked.Take();
    FUZZ_CHECK(scanned.Take() == expected);
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzzinput::TranslatorInput> split =
        fuzzinput::SplitTranslatorInput(data, size);
    if (!split) {
        return 0;
    }
    const std::size_t chunk = split->chunk;
    const std::string text = split->lengthCode == fuzzinput::kLongLineCode
                                 ? fuzzinput::RepeatedPast(split->text, fuzzinput::kLongLine)
                                 : split->text;

    wmill::Tree tree(fuzzinput::kFirstBlockNodes);
    fuzzinput::InsertEntries(split->dictionary, split->reverse, tree);
    const wmill::TreeTranslator walk(tree);
    const wmill::Scanner scanner(tree);

    // Every read line; the walk's translation of the file is theirs, a CR LF between two.
    std::string walked;
    bool first = true;
    for (const std::string& line : models::wmill::Reads(text)) {
        if (!first) {
            walked += "\r\n";
        }
        first = false;
        walked += CheckLine(scanner, walk, line);
    }
    // The text as one line too, CR and LF bytes and all, as far as a line can hold.
    CheckLine(scanner, walk,
              std::string_view(text.data(), std::min(text.size(), models::wmill::kLineCapacity)));

    // The whole file through a text input.
    FUZZ_CHECK(fuzzoutput::TranslateWholeFile(scanner, text, chunk) == walked);
    return 0;
}
