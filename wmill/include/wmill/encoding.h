// What the bytes of a text and of a dictionary's keys look like: ASCII alone, UTF-8, or a
// code page. wmill compares bytes as they are, so keys of one kind never match a text of the
// other; the command tells the user so (see command.cpp).
#pragma once

#include <string>
#include <string_view>

#include "wmill/scanner.h"
#include "wmill/tree.h"

namespace wmill {

// How the bytes from 0x80 up of some text are used: none there (Ascii); all in well-formed
// UTF-8 sequences (Utf8), which holds one at least; or some not (CodePage).
enum class Encoding { Ascii, Utf8, CodePage };

// Whether a text's encoding is to be judged from the bytes a translation reads first.
enum class SampleEnd { Whole, Cut };

// The encoding of `bytes`, by strict UTF-8: no overlong form, no surrogate, nothing above
// U+10FFFF. With SampleEnd::Cut the bytes are the start of a longer text, and a sequence
// that they end in the middle of counts as UTF-8 as far as it goes.
Encoding EncodingOf(std::string_view bytes, SampleEnd end = SampleEnd::Whole);

// Gathers the encoding of a dictionary's keys, each judged on its own: CodePage as soon as
// one key is not UTF-8, else Utf8 once one key holds a byte from 0x80 up, else Ascii.
class KeyEncoding {
  public:
    void Add(std::string_view key) {
        if (result_ != Encoding::CodePage) {
            const Encoding encoding = EncodingOf(key);
            if (encoding != Encoding::Ascii) {
                result_ = encoding;
            }
        }
    }
    Encoding Result() const { return result_; }

  private:
    Encoding result_ = Encoding::Ascii;
};

// The encoding of the keys of the entries, or of the tree (by an in-order walk).
Encoding KeyEncodingOf(const SortedEntries& entries);
Encoding KeyEncodingOf(const Tree& tree);

// The keys cannot match a text: UTF-8 text and code page keys, or the other way round. A
// text or a dictionary of ASCII alone never mismatches.
inline bool Mismatched(Encoding text, Encoding keys) {
    return (text == Encoding::Utf8 && keys == Encoding::CodePage) ||
           (text == Encoding::CodePage && keys == Encoding::Utf8);
}

// The name under which a dictionary in the other encoding is shipped beside
// `dictionaryName`, by the shipped pair translit-1251.dic and translit-1251.utf8.txt: for a
// UTF-8 text the dictionary's name with its extension replaced by ".utf8.txt", for a code
// page text a name ending in ".utf8.txt" with that replaced by ".dic" (empty when the name
// does not end so). Whether such a file exists is for the caller to ask.
std::string CompanionDictionaryName(std::string_view dictionaryName, Encoding text);

}  // namespace wmill
