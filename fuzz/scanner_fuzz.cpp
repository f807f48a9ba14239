// The translator's compiled scanner beside the walk down the tree, on one input split into a
// dictionary and a text as for the dictionary target (the first byte chooses the direction and
// the size of the reads, the next two the dictionary's length). Property: for every read line,
// and for the whole file, the scanner writes exactly the bytes that the walk writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "dictionary.h"
#include "memory_files.h"
#include "models/wmill.h"
#include "scanner.h"
#include "text_file.h"
#include "translate.h"
#include "tree.h"

namespace {

// The file's translation by one translator, read in reads of the given size.
std::string TranslateWith(const wmill::LineTranslator& translator, const std::string& text,
                          std::size_t chunk) {
    wmill::testing::MemorySource source(text, chunk);
    wmill::TextInput input(source);
    wmill::testing::MemorySink sink;
    wmill::TextOutput output(sink);
    wmill::TranslateFile(input, output, translator);
    FUZZ_CHECK(output.Close());
    return sink.Bytes();
}

// One line's translation by one translator.
std::string LineWith(const wmill::LineTranslator& translator, std::string_view line) {
    wmill::testing::MemorySink sink;
    wmill::TextOutput output(sink);
    translator.TranslateLine(line, output);
    FUZZ_CHECK(output.Close());
    return sink.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const bool reverse = (data[0] & 1) != 0;
    const std::size_t chunk = std::size_t{1} << ((data[0] >> 1) % 20);
    const std::size_t rest = size - 3;
    const std::size_t dictionaryLength = (data[1] | (std::size_t{data[2]} << 8)) % (rest + 1);
    const std::string dictionary(reinterpret_cast<const char*>(data + 3), dictionaryLength);
    const std::string text(reinterpret_cast<const char*>(data + 3 + dictionaryLength),
                           rest - dictionaryLength);

    wmill::Tree tree;
    wmill::testing::MemorySource source(dictionary, chunk);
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
    FUZZ_CHECK(TranslateWith(scanner, text, chunk) == TranslateWith(walk, text, chunk));
    return 0;
}
