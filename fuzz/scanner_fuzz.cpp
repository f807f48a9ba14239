// The translator's compiled scanner beside the walk down the tree, on one input split into a
// dictionary and a text as for the dictionary target (the first byte chooses the direction and
// the size of the reads, the next two the dictionary's length). Property: for every read line,
// and for the whole file, the scanner writes exactly the bytes that the walk writes, and so
// does the translation by blocks, on one thread and on two.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "wmill/blocks.h"
#include "memory_files.h"
#include "models/wmill.h"
#include "translator_input.h"
#include "wmill/dictionary.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

// The file's translation by one translator, read in reads of the given size.
std::string TranslateWith(const wmill::LineTranslator& translator, const std::string& text,
                          std::size_t chunk) {
    wmill::tests::MemorySource source(text, chunk);
    wmill::TextInput input(source);
    wmill::tests::MemorySink sink;
    wmill::TextOutput output(sink);
    wmill::TranslateFile(input, output, translator);
    FUZZ_CHECK(output.Close());
    return sink.Bytes();
}

// The file's translation by blocks on the given number of threads, in the smallest blocks.
std::string TranslateByBlocks(wmill::Tree& tree, const std::string& text, std::size_t chunk,
                              unsigned threads) {
    wmill::tests::MemorySource source(text, chunk);
    wmill::tests::MemorySink sink;
    const wmill::TextTranslation result =
        wmill::TranslateText(source, sink, tree, threads, wmill::CompiledTree::Kept,
                             {wmill::BlockReader::kMinimumCapacity, 1});
    FUZZ_CHECK(!result.readFailed && !result.writeFailed);
    return sink.Bytes();
}

// One line's translation by one translator.
std::string LineWith(const wmill::LineTranslator& translator, std::string_view line) {
    wmill::tests::MemorySink sink;
    wmill::TextOutput output(sink);
    translator.TranslateLine(line, output);
    FUZZ_CHECK(output.Close());
    return sink.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzzinput::TranslatorInput> split =
        fuzzinput::SplitTranslatorInput(data, size);
    if (!split) {
        return 0;
    }
    const bool reverse = split->reverse;
    const std::size_t chunk = split->chunk;
    const std::string& dictionary = split->dictionary;
    const std::string& text = split->text;

    wmill::Tree tree;
    wmill::tests::MemorySource source(dictionary, chunk);
    wmill::TextInput input(source);
    wmill::LoadDictionary(input, tree, reverse);

    const wmill::TreeTranslator walk(tree);
    const wmill::Scanner scanner(tree);
    for (const std::string& line : models::wmill::Reads(text)) {
        FUZZ_CHECK(LineWith(scanner, line) == LineWith(walk, line));
    }
    // The text as one line too, CR and LF bytes and all, as far as a line can hold.
    const std::string_view whole(text.data(), std::min(text.size(), models::wmill::kLineCapacity));
    FUZZ_CHECK(LineWith(scanner, whole) == LineWith(walk, whole));
    const std::string walked = TranslateWith(walk, text, chunk);
    FUZZ_CHECK(TranslateWith(scanner, text, chunk) == walked);
    for (const unsigned threads : {1u, 2u}) {
        FUZZ_CHECK(TranslateByBlocks(tree, text, chunk, threads) == walked);
    }
    return 0;
}
