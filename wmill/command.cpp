#include "wmill/command.h"

#include <memory>
#include <new>
#include <string_view>

#include "common/standard_options.h"
#include "wmill/blocks.h"
#include "wmill/dictionary.h"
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
// write failed, so that such a run never ends with success.
class Screen {
  public:
    explicit Screen(console32::Console& console) : console_(console) {}

    void Write(std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (!console_.Write(text)) {
            failed_ = true;
        }
        lineOpen_ = text.back() != '\n';
    }

    // Reports a failure on a line of its own, ending an unfinished progress line
    // first, and gives the exit status of an early end.
    int Fail(std::string_view message, std::string_view name) {
        if (lineOpen_) {
            Write("\n");
        }
        Write(message);
        Write(name);
        Write("\n");
        return kFailure;
    }

    // The exit status of a run that got to its end.
    int Succeed() const { return failed_ ? kFailure : kSuccess; }

  private:
    console32::Console& console_;
    bool lineOpen_ = false;
    bool failed_ = false;
};

// A fourth argument beginning with r or R selects the reverse direction, but only when
// it is the last argument.
bool ReverseRequested(std::span<const std::string> arguments) {
    return arguments.size() == 4 && !arguments[3].empty() &&
           (arguments[3][0] == 'r' || arguments[3][0] == 'R');
}

constexpr std::string_view kUsage =
    "Usage: WMill filename outfname dictname [r]\n"
    "See wmill.doc for details\n";

int RunOnScreen(std::span<const std::string> arguments, console32::FileSystem& files,
                Screen& screen, Tree& tree, Translation translation, unsigned threads) {
    // --help or --version alone: the usage lines or the version, without the banner.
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
        return kFailure;
    }
    const std::string& inputName = arguments[0];
    const std::string& outputName = arguments[1];
    const std::string& dictionaryName = arguments[2];
    const bool reverse = ReverseRequested(arguments);
    // The memory of a long text's blocks is made while the dictionary is read.
    BlocksAhead blocksAhead(translation == Translation::Scanner ? threads : 1,
                            files.LengthOf(inputName));

    {
        const std::unique_ptr<console32::ByteSource> dictionaryFile =
            files.OpenForReading(dictionaryName);
        if (dictionaryFile == nullptr) {
            return screen.Fail("Can't open ", dictionaryName);
        }
        screen.Write("Reading dictionary ");
        screen.Write(dictionaryName);
        screen.Write("... ");
        TextInput dictionary(*dictionaryFile);
        LoadDictionary(dictionary, tree, reverse, threads);
        const bool closed = dictionaryFile->Close();
        if (dictionary.Failed() || !closed) {
            return screen.Fail("Can't read ", dictionaryName);
        }
        screen.Write("done.\n");
    }

    // Opening the output empties it, so a file that is also the input would be lost
    // before it is read.
    if (files.SameFile(inputName, outputName)) {
        return screen.Fail("Input and output are the same file: ", outputName);
    }
    const std::unique_ptr<console32::ByteSink> outputFile = files.OpenForWriting(outputName);
    const std::unique_ptr<console32::ByteSource> inputFile = files.OpenForReading(inputName);
    if (inputFile == nullptr) {
        return screen.Fail("Can't open ", inputName);
    }
    if (outputFile == nullptr) {
        return screen.Fail("Can't open ", outputName);
    }

    screen.Write("Translating ");
    screen.Write(inputName);
    screen.Write(" to ");
    screen.Write(outputName);
    screen.Write("... ");
    TextTranslation result;
    if (translation == Translation::TreeWalk) {
        TextInput input(*inputFile);
        TextOutput output(*outputFile);
        TranslateFile(input, output, TreeTranslator(tree));
        result.readFailed = input.Failed();
        result.writeFailed = !output.Flush();
    } else {
        // The tree is not needed once the scanner is compiled from it.
        result = TranslateText(*inputFile, *outputFile, tree, threads, CompiledTree::Freed, {},
                               &blocksAhead);
    }
    const bool inputClosed = inputFile->Close();
    const bool outputClosed = outputFile->Close() && !result.writeFailed;
    if (result.readFailed || !inputClosed) {
        return screen.Fail("Can't read ", inputName);
    }
    if (!outputClosed) {
        return screen.Fail("Can't write ", outputName);
    }
    screen.Write("done.\n");
    return screen.Succeed();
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
        return screen.Fail("Out of memory", "");
    }
}

}  // namespace wmill
