#include "wmill/command.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/standard_options.h"
#include "wmill/blocks.h"
#include "wmill/dictionary.h"
#include "wmill/encoding.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace wmill {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The console as the command writes to it: remembers whether the current line is
// unfinished, so that a failure report starts on a line of its own, and whether any
// write failed, so that such a run never ends with success. Every failure is also told on
// standard error, one line naming the program, what failed and why.
class Screen {
  public:
    explicit Screen(console32::Console& console) : console_(console) {}

    void Write(std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (!console_.Write(text) && !failed_) {
            failed_ = true;
            Tell("cannot write to standard output: " +
                 console32::ReasonWords(console_.LastFailure()));
        }
        lineOpen_ = text.back() != '\n';
    }

    // Reports a failure on a line of its own, ending an unfinished progress line first, and
    // its diagnostic (what failed and why) on standard error; gives the exit status of an
    // early end.
    int Fail(std::string_view message, std::string_view name, const std::string& diagnostic) {
        if (lineOpen_) {
            Write("\n");
        }
        Write(message);
        Write(name);
        Write("\n");
        Tell(diagnostic);
        return kFailure;
    }

    // Writes one line to standard error. The run's outcome does not hang on its warnings:
    // one that cannot be written (standard error closed or full) changes neither the exit
    // status nor any other output.
    void Warn(std::string_view line) { Tell("warning: " + std::string(line)); }

    // The exit status of a run that got to its end.
    int Succeed() const { return failed_ ? kFailure : kSuccess; }

    console32::Console& console() { return console_; }

  private:
    // One line on standard error, after the program's name; a line that cannot be written
    // changes nothing, since standard error is where a failure would be told.
    void Tell(const std::string& line) {
        static_cast<void>(console_.WriteError("wmill: " + line + "\n"));
    }

    console32::Console& console_;
    bool lineOpen_ = false;
    bool failed_ = false;
};

// The diagnostic of a failed operation on a file: `cannot VERB "NAME": REASON`.
std::string Cannot(std::string_view verb, std::string_view name,
                   const console32::Failure& failure) {
    return "cannot " + std::string(verb) + " \"" + std::string(name) +
           "\": " + console32::ReasonWords(failure);
}

// A fourth argument beginning with r or R selects the reverse direction, but only when
// it is the last argument.
bool ReverseRequested(std::span<const std::string> arguments) {
    return arguments.size() == 4 && !arguments[3].empty() &&
           (arguments[3][0] == 'r' || arguments[3][0] == 'R');
}

// The warning about the lines cut into pieces, or nothing when none was.
std::string CutLinesWarning(std::uint64_t cutLines) {
    if (cutLines == 0) {
        return {};
    }
    const std::string limit = std::to_string(TextLine::kLineCapacity);
    return std::to_string(cutLines) + (cutLines == 1 ? " line" : " lines") + " had " + limit +
           " characters or more and " + (cutLines == 1 ? "was" : "were") +
           " cut into lines of at most " + limit + " characters";
}

// The warning about keys that cannot match the text, naming the dictionary in the text's
// encoding shipped beside the one given where there is one; nothing when the keys can match.
std::string EncodingWarning(const TextTranslation& result, const std::string& dictionaryName,
                            console32::FileSystem& files) {
    if (!Mismatched(result.textEncoding, result.keyEncoding)) {
        return {};
    }
    const bool utf8Text = result.textEncoding == Encoding::Utf8;
    std::string warning =
        utf8Text ? "the text looks like UTF-8, but the dictionary's non-ASCII keys are in a "
                   "code page and cannot match it"
                 : "the text is in a code page, but the dictionary's non-ASCII keys are UTF-8 "
                   "and cannot match it";
    warning += "; use a dictionary in the text's encoding";
    const std::string companion = CompanionDictionaryName(dictionaryName, result.textEncoding);
    if (!companion.empty() && companion != dictionaryName &&
        files.LengthOf(companion).has_value()) {
        warning += utf8Text ? ", such as the UTF-8 dictionary beside it: "
                            : ", such as the code page dictionary beside it: ";
        warning += companion;
    }
    return warning;
}

constexpr std::string_view kUsage =
    "Usage: WMill filename outfname dictname [r]\n"
    "See wmill.doc for details\n";

// One run of the command on its files, once the arguments name them: the dictionary read,
// the text translated, the warnings given. Each step gives the exit status of an early end,
// or nothing when the run goes on.
class FileRun {
  public:
    FileRun(std::span<const std::string> arguments, console32::FileSystem& files, Screen& screen,
            Tree& tree, Translation translation, unsigned threads)
        : inputName_(arguments[0]),
          outputName_(arguments[1]),
          dictionaryName_(arguments[2]),
          reverse_(ReverseRequested(arguments)),
          files_(files),
          screen_(screen),
          tree_(tree),
          translation_(translation),
          threads_(threads),
          // The memory of a long text's blocks is made while the dictionary is read.
          blocksAhead_(translation == Translation::Scanner ? threads : 1,
                       files.LengthOf(inputName_)) {}

    int Run() {
        if (const std::optional<int> early = ReadDictionary()) {
            return *early;
        }
        TextTranslation result;
        if (const std::optional<int> early = TranslateFiles(result)) {
            return *early;
        }
        screen_.Write("done.\n");
        for (const std::string& warning :
             {CutLinesWarning(result.cutLines), EncodingWarning(result, dictionaryName_, files_)}) {
            if (!warning.empty()) {
                screen_.Warn(warning);
            }
        }
        return screen_.Succeed();
    }

  private:
    std::optional<int> ReadDictionary() {
        console32::Failure failure;
        const std::unique_ptr<console32::ByteSource> dictionaryFile =
            files_.OpenForReading(dictionaryName_, failure);
        if (dictionaryFile == nullptr) {
            return screen_.Fail("Can't open ", dictionaryName_,
                                Cannot("open", dictionaryName_, failure));
        }
        screen_.Write("Reading dictionary ");
        screen_.Write(dictionaryName_);
        screen_.Write("... ");
        TextInput dictionary(*dictionaryFile);
        keyOrder_ = LoadDictionary(dictionary, tree_, reverse_, threads_);
        const bool closed = dictionaryFile->Close();
        if (dictionary.Failed() || !closed) {
            return screen_.Fail("Can't read ", dictionaryName_,
                                Cannot("read", dictionaryName_, dictionaryFile->LastFailure()));
        }
        screen_.Write("done.\n");
        return std::nullopt;
    }

    // Translates the input into the output, up to the progress line's "done." (not written).
    std::optional<int> TranslateFiles(TextTranslation& result) {
        // Opening the output empties it, so a file that is also the input would be lost
        // before it is read.
        if (files_.SameFile(inputName_, outputName_)) {
            return screen_.Fail("Input and output are the same file: ", outputName_,
                                "cannot create \"" + outputName_ +
                                    "\": it is the input file, which would be emptied before "
                                    "it is read");
        }
        // The input is opened first, so that a name that cannot be opened (mistyped) leaves
        // the output as it was; the input is reported first, as when both fail.
        console32::Failure failure;
        const std::unique_ptr<console32::ByteSource> inputFile =
            files_.OpenForReading(inputName_, failure);
        if (inputFile == nullptr) {
            return screen_.Fail("Can't open ", inputName_, Cannot("open", inputName_, failure));
        }
        const std::unique_ptr<console32::ByteSink> outputFile =
            files_.OpenForWriting(outputName_, failure);
        if (outputFile == nullptr) {
            return screen_.Fail("Can't open ", outputName_, Cannot("create", outputName_, failure));
        }
        screen_.Write("Translating ");
        screen_.Write(inputName_);
        screen_.Write(" to ");
        screen_.Write(outputName_);
        screen_.Write("... ");
        // The tree is not needed once the scanner is compiled from it.
        result = translation_ == Translation::TreeWalk
                     ? TranslateTextByWalk(*inputFile, *outputFile, tree_)
                     : TranslateText(*inputFile, *outputFile, tree_, threads_, CompiledTree::Freed,
                                     {}, &blocksAhead_, std::move(keyOrder_));
        const bool inputClosed = inputFile->Close();
        const bool outputClosed = outputFile->Close() && !result.writeFailed;
        if (result.readFailed || !inputClosed) {
            return screen_.Fail("Can't read ", inputName_,
                                Cannot("read", inputName_, inputFile->LastFailure()));
        }
        if (!outputClosed) {
            return screen_.Fail("Can't write ", outputName_,
                                Cannot("write", outputName_, outputFile->LastFailure()));
        }
        return std::nullopt;
    }

    const std::string& inputName_;
    const std::string& outputName_;
    const std::string& dictionaryName_;
    const bool reverse_;
    console32::FileSystem& files_;
    Screen& screen_;
    Tree& tree_;
    std::optional<KeyOrder> keyOrder_;  // the tree's entries in key order, when loaded so
    const Translation translation_;
    const unsigned threads_;
    BlocksAhead blocksAhead_;
};

// What a user who started wmill without a command line (by a double click, on a console of its
// own that closes when it ends) is told: how to run it, with the shipped dictionary's place.
std::string Explanation(const std::string& programFolder) {
    const std::string dictionary = programFolder + "translit-1251.dic";
    return "\n"
           "wmill rewrites a text file through a dictionary of replacements. It is run from a\n"
           "command prompt, with the text, the file to write and the dictionary, for example\n"
           "\n"
           "  wmill letters.txt latin.txt \"" +
           dictionary +
           "\"\n"
           "\n"
           "which writes letters.txt in code page 1251 as Latin letters into latin.txt. The\n"
           "dictionary shipped with wmill, translit-1251.dic, is " +
           (programFolder.empty() ? std::string("beside wmill")
                                  : "in the folder " + programFolder) +
           ". A fourth argument r uses a dictionary backwards. wmill.doc tells more.\n"
           "\n"
           "Press Enter to close this window.\n";
}

int RunOnScreen(std::span<const std::string> arguments, console32::FileSystem& files,
                Screen& screen, Tree& tree, Translation translation, unsigned threads) {
    // --help (or /? on Windows) or --version alone: the usage lines or the version, without
    // the banner.
    switch (common::ReadStandardOption(arguments)) {
        case common::StandardOption::kHelp:
            screen.Write(kUsage);
            return screen.Succeed();
        case common::StandardOption::kVersion:
            screen.Write(common::VersionLine("wmill") + "\n");
            return screen.Succeed();
        case common::StandardOption::kNone:
            break;
    }
    screen.Write("Wordmill 0.01 Alpha\n");
    screen.Write("Written by the cyrtools developers\n\n");
    if (arguments.size() < 3) {
        screen.Write(kUsage);
        if (arguments.empty() && screen.console().OwnedAlone()) {
            screen.Write(Explanation(files.ProgramFolder()));
            screen.console().WaitForEnter();
        }
        return kFailure;
    }
    return FileRun(arguments, files, screen, tree, translation, threads).Run();
}

}  // namespace

int Run(std::span<const std::string> arguments, console32::FileSystem& files,
        console32::Console& console, Translation translation, unsigned threads) {
    Tree tree;
    return Run(arguments, files, console, tree, translation, threads);
}

int Run(std::span<const std::string> arguments, console32::FileSystem& files,
        console32::Console& console, Tree& tree, Translation translation, unsigned threads) {
    Screen screen(console);
    try {
        return RunOnScreen(arguments, files, screen, tree, translation, threads);
    } catch (const std::bad_alloc&) {
        return screen.Fail("Out of memory", "", "not enough memory to go on");
    }
}

}  // namespace wmill
