// Makes the translator benchmark's data, the same bytes on every run and machine:
//   bench_generate text FILE MEBIBYTES    Russian-like prose in code page 1251, CR LF lines
//   bench_generate glossary FILE ENTRIES  a dictionary of whole words of that prose
// The words come from one vocabulary of syllables, drawn with a Zipf-like frequency,
// so that a glossary of the commonest words meets the text often.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// splitmix64: a small generator whose sequence is fixed by its seed alone.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // The sum wraps modulo 2^64 by unsigned arithmetic, and the odd step takes the state
        // through every 64-bit value before one repeats. The lines below only mix a copy, so the
        // state itself stays a plain counter.
        std::uint64_t value = (state_ += 0x9E3779B97F4A7C15ULL);
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31);
    }
    // Gives 0 to limit - 1. The limit must not be 0, since the remainder would then be undefined.
    std::size_t Below(std::size_t limit) { return static_cast<std::size_t>(Next() % limit); }

  private:
    std::uint64_t state_;
};

constexpr std::size_t kVocabularySize = 60000;

// Small Cyrillic letters in code page 1251: consonants and vowels.
const char kConsonants[] =
    "\xE1\xE2\xE3\xE4\xE6\xE7\xEA\xEB\xEC\xED\xEF\xF0\xF1\xF2\xF4\xF5\xF6\xF7\xF8\xF9";
const char kVowels[] = "\xE0\xE5\xE8\xEE\xF3\xFB\xFD\xFE\xFF\xB8";

// Each call starts from the same seed, so MakeText and MakeGlossary get the same list in the same
// order. A word's place in it is its frequency rank. Words have 2 to 12 letters: one to four
// syllables of two or three letters.
std::vector<std::string> Vocabulary() {
    Random random(1251);
    std::vector<std::string> words;
    std::vector<std::string> sorted;
    while (words.size() < kVocabularySize) {
        std::string word;
        const std::size_t syllables = 1 + random.Below(4);
        for (std::size_t index = 0; index < syllables; ++index) {
            // The - 1 leaves out the literal's terminating zero, which would otherwise be drawn as
            // a letter.
            word += kConsonants[random.Below(sizeof kConsonants - 1)];
            word += kVowels[random.Below(sizeof kVowels - 1)];
            if (random.Below(4) == 0) {
                word += kConsonants[random.Below(sizeof kConsonants - 1)];
            }
        }
        // One search serves both as the duplicate test and as the insertion point that keeps
        // sorted in order. A duplicate is dropped and another word drawn, so the list still
        // reaches its full size.
        const auto place = std::lower_bound(sorted.begin(), sorted.end(), word);
        if (place != sorted.end() && *place == word) {
            continue;
        }
        sorted.insert(place, word);
        // Words keep the order of drawing here; taking them from sorted would tie frequency to the
        // alphabet.
        words.push_back(word);
    }
    return words;
}

// The capital of a small letter of code page 1251.
char Capital(char letter) {
    // Where char is signed, 0xB8 would be negative and never match the comparison below.
    const auto value = static_cast<unsigned char>(letter);
    // Letters from 0xE0 up lie 0x20 above their capitals, so 0xE1 gives 0xC1; 0xB8 lies outside
    // that run and needs its own case.
    return static_cast<char>(value == 0xB8 ? 0xA8 : value - 0x20);
}

bool WriteFile(const char* name, const std::string& bytes) {
    // Binary mode keeps the CR LF pairs as they are on systems that translate line ends.
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        std::perror(name);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too. Its result counts
    // because buffered bytes may reach the disk only now.
    if (std::fclose(file) != 0 || !written) {
        std::perror(name);
        return false;
    }
    return true;
}

int MakeText(const char* name, std::size_t mebibytes) {
    const std::vector<std::string> words = Vocabulary();
    std::vector<double> cumulative(words.size());
    double total = 0;
    for (std::size_t rank = 0; rank < words.size(); ++rank) {
        // Rank r weighs 1/(r + 1), so the running sums begin 1, 1.5, 1.833.
        total += 1.0 / static_cast<double>(rank + 1);
        cumulative[rank] = total;
    }
    Random random(866);
    const std::size_t size = mebibytes << 20;
    std::string text;
    // The text overshoots size by less than 100 bytes before it is cut, so the spare 200 avoid a
    // reallocation.
    text.reserve(size + 200);
    std::string line;
    bool sentenceStart = true;
    while (text.size() < size) {
        // The top 53 bits fit a double exactly and scale to a fraction in [0, 1), then to a point
        // on the cumulative scale.
        const double point = static_cast<double>(random.Next() >> 11) * 0x1p-53 * total;
        // Finds the first sum not below the point: 0.5 gives rank 0, 1.2 gives rank 1. The min
        // below keeps the index valid should the search reach the end.
        const std::size_t rank = static_cast<std::size_t>(
            std::lower_bound(cumulative.begin(), cumulative.end(), point) - cumulative.begin());
        std::string word = words[std::min(rank, words.size() - 1)];
        if (sentenceStart) {
            word[0] = Capital(word[0]);
            sentenceStart = false;
        }
        // About one word in 20 gets a full stop and as many a comma. The flag set here capitalises
        // the next word, as this one has already been handled.
        const std::size_t mark = random.Below(20);
        if (mark == 0) {
            word += '.';
            sentenceStart = true;
        } else if (mark == 1) {
            word += ',';
        }
        // The 72 counts the joining space and the mark but not CR LF: 69 + 1 + 2 still fits, 70 +
        // 1 + 2 starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > 72) {
            text += line;
            text += "\r\n";
            line.clear();
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += word;
    }
    text += line;
    text += "\r\n";
    // Cuts to the exact size, possibly inside a word; with 0 mebibytes the file is empty.
    text.resize(size);
    return WriteFile(name, text) ? 0 : 1;
}

int MakeGlossary(const char* name, std::size_t entries) {
    const std::vector<std::string> words = Vocabulary();
    Random random(1252);
    std::string glossary = "; benchmark glossary: common words and their stand-ins\r\n";
    // Taking words from the front picks the commonest ones of the text. A count above the
    // vocabulary's size gives the whole vocabulary.
    for (std::size_t index = 0; index < entries && index < words.size(); ++index) {
        glossary += words[index];
        glossary += ' ';
        const std::size_t length = 3 + random.Below(8);
        for (std::size_t letter = 0; letter < length; ++letter) {
            glossary += static_cast<char>('a' + random.Below(26));
        }
        glossary += "\r\n";
    }
    return WriteFile(name, glossary) ? 0 : 1;
}

}  // namespace

int main(int argumentCount, char** argumentValues) {
    if (argumentCount == 4) {
        const std::string kind = argumentValues[1];
        // Text without leading digits reads as 0.
        const auto count = static_cast<std::size_t>(std::strtoull(argumentValues[3], nullptr, 10));
        if (kind == "text") {
            return MakeText(argumentValues[2], count);
        }
        if (kind == "glossary") {
            return MakeGlossary(argumentValues[2], count);
        }
    }
    std::fputs("usage: bench_generate text FILE MEBIBYTES | glossary FILE ENTRIES\n", stderr);
    return 2;
}
