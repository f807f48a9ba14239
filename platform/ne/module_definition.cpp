// The module definition file: one statement per line, words separated by blanks, a `;` starting
// a comment, and the export lines under EXPORTS.
#include "ne/module_definition.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "ne/error.h"

namespace ne {
namespace {

// The words of one line, a quoted text ('...' or "...") kept as one word with its quotes.
class Line {
  public:
    // Splits the line into words from left to right. For example, `Foo=Bar @5 ;x` gives the five
    // words `Foo`, `=`, `Bar`, `@` and `5`, so a caller finds the same words whether or not blanks
    // surround `=` and `@`. A blank line or one that holds just a comment gives no words. The
    // constructor itself throws on an open quote.
    Line(std::string_view text, const std::string& fileName, int number)
        : fileName_(fileName), number_(number) {
        std::size_t at = 0;
        while (at < text.size()) {
            char c = text[at];
            // A `;` inside quotes does not reach this test, because the quoted branch below moves
            // past the closing quote in one step.
            if (c == ';') {
                break;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            if (c == '\'' || c == '"') {
                // The search is for the same quote character that opened the text, so `"it's"` is
                // one word and the apostrophe does not end it.
                end = text.find(c, at + 1);
                if (end == std::string_view::npos) {
                    Fail("the quoted text has no closing " + std::string(1, c));
                }
                ++end;
            } else if (c != '=' && c != '@') {  // `=` and `@` stand as words of their own
                // A plain word ends before a blank, `;`, `=` or `@`. That character is left for
                // the next pass of the outer loop, which skips it, stops at it or makes it a word.
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                       text[end] != ';' && text[end] != '=' && text[end] != '@') {
                    ++end;
                }
            }
            // The word is copied into a string, so it does not depend on the buffer behind text.
            words_.emplace_back(text.substr(at, end - at));
            at = end;
        }
    }

    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size(); }
    // The index is not checked here: callers compare it with size() first, or use index 0 on a
    // line that is not empty.
    const std::string& operator[](std::size_t index) const { return words_[index]; }
    int number() const { return number_; }

    // Throws the error of this line.
    [[noreturn]] void Fail(const std::string& what) const {
        throw Error(fileName_ + ":" + std::to_string(number_) + ": " + what);
    }

    // The word at index read as a number from 0 to 65535 (decimal, or hexadecimal after 0x).
    std::uint16_t Number(std::size_t index, const std::string& what) const {
        // A missing word is reported here, so a caller may pass an index just past the last word,
        // as ReadExport does for a bare `@`.
        if (index >= words_.size()) {
            Fail(what + " needs a number");
        }
        std::string_view word = words_[index];
        int base = 10;
        // The prefix needs at least one character after it. `0x` alone stays decimal, where
        // parsing stops at the `x` and the word is refused below.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            word.remove_prefix(2);
            base = 16;
        }
        unsigned value = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
        // The parse must use up the whole word: `12abc` stops after `12` and fails. A sign fails
        // as well, since from_chars takes no `+`, and no `-` for an unsigned type. A value too
        // large for unsigned also ends here, through error.
        if (error != std::errc() || end != word.data() + word.size() || word.empty()) {
            Fail(what + " '" + words_[index] + "' is not a number");
        }
        // Checked before the cast, which would otherwise wrap: 65537 would become 1.
        if (value > 0xFFFF) {
            Fail(what + " " + words_[index] + " is larger than 65535");
        }
        return static_cast<std::uint16_t>(value);
    }

  private:
    std::vector<std::string> words_;
    // A reference, so the string given to the constructor must outlive the Line.
    // ParseModuleDefinition makes each Line inside its loop from its own parameter, which does.
    const std::string& fileName_;
    int number_;
};

std::string Upper(std::string word) {
    for (char& c : word) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF, which a char above 127 can be.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// Applies the words of a CODE or DATA line after its first to attributes. For DATA, SINGLE and
// MULTIPLE set singleData.
void ReadAttributes(const Line& line, bool isData, SegmentAttributes& attributes,
                    std::optional<bool>& singleData) {
    // The words are applied in order onto what attributes already holds, so the last of two
    // opposites wins (`PRELOAD LOADONCALL` leaves preload false), and a second CODE or DATA line
    // changes just the attributes it names.
    for (std::size_t i = 1; i < line.size(); ++i) {
        std::string word = Upper(line[i]);
        if (word == "PRELOAD") {
            attributes.preload = true;
        } else if (word == "LOADONCALL") {
            attributes.preload = false;
        } else if (word == "FIXED") {
            attributes.moveable = false;
        } else if (word == "MOVEABLE" || word == "MOVABLE") {
            attributes.moveable = true;
        } else if (word == "DISCARDABLE") {
            attributes.discardable = true;
        } else if (word == "NONDISCARDABLE") {
            attributes.discardable = false;
        } else if (word == "SHARED" || word == "PURE") {
            attributes.shared = true;
        } else if (word == "NONSHARED" || word == "IMPURE") {
            attributes.shared = false;
        } else if (!isData && word == "EXECUTEONLY") {
            attributes.readOnly = true;
        } else if (!isData && word == "EXECUTEREAD") {
            attributes.readOnly = false;
        } else if (isData && word == "READONLY") {
            attributes.readOnly = true;
        } else if (isData && word == "READWRITE") {
            attributes.readOnly = false;
        } else if (isData && word == "SINGLE") {
            // Kept as an optional, apart from the attributes, so that the caller can tell an
            // explicit choice from none and apply the default of the module's kind.
            singleData = true;
        } else if (isData && word == "MULTIPLE") {
            singleData = false;
        } else {
            // The message quotes the word as written in the file, not its upper-case form.
            line.Fail("unknown " + std::string(isData ? "DATA" : "CODE") + " attribute '" +
                      line[i] + "'");
        }
    }
}

// One export line: `NAME [= INTERNAL] @ ORDINAL [RESIDENTNAME] [NODATA]`.
Export ReadExport(const Line& line) {
    // Walks the words with `at` as the next one to read. For `Foo=Bar @5 NODATA`, `at` goes from 1
    // (`=`) to 3 (`@`), the ordinal is word 4, and the loop over the options starts at 5. The line
    // must hold at least one word. Duplicates are left to the caller, which sees all exports.
    Export result;
    result.line = line.number();
    result.name = line[0];
    if (result.name == "=" || result.name == "@") {
        line.Fail("an export line starts with the exported name");
    }
    std::size_t at = 1;
    if (at < line.size() && line[at] == "=") {
        // Without the test for `@`, a line such as `Foo= @5` would take `@` as the internal name
        // and then report a missing ordinal instead.
        if (at + 1 >= line.size() || line[at + 1] == "@") {
            line.Fail("'=' needs the internal name of export " + result.name);
        }
        result.internalName = line[at + 1];
        at += 2;
    } else {
        result.internalName = result.name;
    }
    if (at >= line.size() || line[at] != "@") {
        line.Fail("export " + result.name + " has no ordinal (@n)");
    }
    // The names tables of the format give each name's length in one byte, so 255 is the longest
    // that fits.
    if (result.name.size() > 255) {
        line.Fail("the export name " + result.name.substr(0, 16) +
                  "... is longer than 255 characters");
    }
    result.ordinal = line.Number(at + 1, "the ordinal of " + result.name);
    // In the names tables, ordinal 0 marks the first entry: the module's name in the resident
    // table, its description in the non-resident one.
    if (result.ordinal == 0) {
        line.Fail("export " + result.name + ": ordinal 0 names the module itself");
    }
    // Skips `@` and the number. The options may come in either order, and giving one twice has no
    // further effect.
    for (at += 2; at < line.size(); ++at) {
        std::string word = Upper(line[at]);
        if (word == "RESIDENTNAME") {
            result.resident = true;
        } else if (word == "NODATA") {
            result.noData = true;
        } else {
            line.Fail("unknown word '" + line[at] + "' in export " + result.name);
        }
    }
    return result;
}

// The text of a quoted word, without its quotes.
std::string Unquoted(const Line& line, std::size_t index) {
    const std::string& word = line[index];
    // The opening quote is enough to check: the Line constructor has already refused a word that
    // starts with a quote and lacks the closing one.
    if (word.size() < 2 || (word[0] != '\'' && word[0] != '"')) {
        line.Fail("the text '" + word + "' must stand in quotes");
    }
    return word.substr(1, word.size() - 2);
}

}  // namespace

// Handles one line at a time and keeps the state that spans lines in locals: whether the module is
// named, whether EXPORTS is open, and the ordinals and names seen so far. Statements may come in
// any order, so whatever depends on the module being a library or an application waits until the
// loop is done.
ModuleDefinition ParseModuleDefinition(std::string_view text, const std::string& fileName) {
    ModuleDefinition result;
    bool named = false;
    bool inExports = false;
    std::optional<bool> singleData;
    std::optional<int> stackLine;
    std::map<std::uint16_t, int> ordinals;  // each ordinal given, with its line
    std::set<std::string> names;
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // When no newline is left, end is npos and substr takes the rest of the text. The `\r` of
        // a CRLF file counts as a blank in Line, so it needs no handling here.
        std::string_view lineText = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The number goes up before blank lines are skipped, so messages give the true line of the
        // file.
        Line line(lineText, fileName, ++number);
        if (line.empty()) {
            continue;
        }
        std::string statement = Upper(line[0]);
        // An export line is any line under EXPORTS that does not start another statement.
        static const std::set<std::string> kStatements = {
            "LIBRARY",  "NAME",      "DESCRIPTION", "EXETYPE", "PROTMODE", "CODE",     "DATA",
            "HEAPSIZE", "STACKSIZE", "EXPORTS",     "IMPORTS", "SEGMENTS", "REALMODE", "STUB"};
        // The set also holds statements that this parser refuses, such as IMPORTS and STUB. Under
        // EXPORTS they thus end the list and reach the "unsupported" message below, rather than
        // being read as exports. The comparison ignores case, so a line starting with `Data` is a
        // DATA statement too.
        if (inExports && kStatements.count(statement) == 0) {
            Export entry = ReadExport(line);
            // emplace leaves an existing entry as it is, so `at` then points to the earlier
            // export, whose line the message gives.
            if (auto [at, fresh] = ordinals.emplace(entry.ordinal, line.number()); !fresh) {
                line.Fail("ordinal " + std::to_string(entry.ordinal) + " of " + entry.name +
                          " is given already on line " + std::to_string(at->second));
            }
            // Names are compared in upper case, so `Foo` and `FOO` count as the same export, while
            // the export itself keeps its spelling.
            if (!names.insert(Upper(entry.name)).second) {
                line.Fail("export " + entry.name + " is given twice");
            }
            result.exports.push_back(std::move(entry));
            continue;
        }
        // A later EXPORTS may open the list again. The ordinals and names seen are kept, so
        // duplicates are found across both lists.
        inExports = false;
        if (statement == "LIBRARY" || statement == "NAME") {
            if (named) {
                line.Fail(statement + ": the module is named already");
            }
            if (line.size() < 2) {
                line.Fail(statement + " needs the module's name");
            }
            named = true;
            result.library = statement == "LIBRARY";
            result.name = line[1];
            for (std::size_t i = 2; i < line.size(); ++i) {
                std::string word = Upper(line[i]);
                // INITGLOBAL is accepted but recorded nowhere.
                if (result.library && word == "INITGLOBAL") {
                    continue;
                } else if (!result.library && word == "WINDOWAPI") {
                    result.applicationType = ApplicationType::UsesWindowsApi;
                } else if (!result.library && word == "WINDOWCOMPAT") {
                    result.applicationType = ApplicationType::WindowsCompatible;
                } else if (!result.library && word == "NOTWINDOWCOMPAT") {
                    result.applicationType = ApplicationType::NotWindowsCompatible;
                } else {
                    line.Fail("unknown word '" + line[i] + "' after " + statement);
                }
            }
        } else if (statement == "DESCRIPTION") {
            if (line.size() != 2) {
                line.Fail("DESCRIPTION takes one quoted text");
            }
            result.description = Unquoted(line, 1);
            if (result.description.size() > 255) {
                line.Fail("the DESCRIPTION is longer than 255 characters");
            }
        } else if (statement == "EXETYPE") {
            // The version, when given, is neither checked nor stored.
            if (line.size() < 2 || Upper(line[1]) != "WINDOWS" || line.size() > 3) {
                line.Fail("EXETYPE must be WINDOWS (with a version, such as 3.1)");
            }
        } else if (statement == "PROTMODE") {
            if (line.size() != 1) {
                line.Fail("PROTMODE takes nothing after it");
            }
        } else if (statement == "CODE") {
            // ReadAttributes sets this argument just for DATA lines, so it stays empty here.
            std::optional<bool> unused;
            ReadAttributes(line, false, result.code, unused);
        } else if (statement == "DATA") {
            ReadAttributes(line, true, result.data, singleData);
        } else if (statement == "HEAPSIZE") {
            if (line.size() != 2) {
                line.Fail("HEAPSIZE takes one number");
            }
            result.heapSize = line.Number(1, "HEAPSIZE");
        } else if (statement == "STACKSIZE") {
            if (line.size() != 2) {
                line.Fail("STACKSIZE takes one number");
            }
            result.stackSize = line.Number(1, "STACKSIZE");
            // Remembered rather than judged now, because the LIBRARY line that makes it an error
            // may still follow.
            stackLine = line.number();
        } else if (statement == "EXPORTS") {
            if (line.size() != 1) {
                line.Fail("the exports start on the line after EXPORTS");
            }
            inExports = true;
        } else {
            line.Fail("unknown or unsupported statement '" + line[0] + "'");
        }
    }
    if (!named) {
        throw Error(fileName + ": neither LIBRARY nor NAME names the module");
    }
    if (result.name.size() > 255) {
        throw Error(fileName + ": the module name is longer than 255 characters");
    }
    if (result.library && stackLine) {
        throw Error(fileName + ":" + std::to_string(*stackLine) +
                    ": STACKSIZE is for an application; a library runs on its caller's stack");
    }
    // An explicit SINGLE or MULTIPLE wins. Otherwise a library gets true and an application false,
    // whichever of the DATA and naming lines came first.
    result.singleData = singleData.value_or(result.library);
    return result;
}

}  // namespace ne
