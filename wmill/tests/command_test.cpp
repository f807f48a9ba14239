/*
 * Exercises Run from argument list to exit status against a file system and console held in
 * memory. A test fills a MemoryFileSystem, sets any failures before the run, and passes it to
 * RunWith, which returns the status and console text. The same file system then shows what the run
 * left behind: the bytes of each file and the ordered log of open attempts. Expected texts are
 * compared exactly, so wording, line endings and the order of opens are all pinned here.
 */
#include "wmill/command.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wmill {
namespace {

// A file system in memory. Names that are aliases of one file share its record;
// every open is logged in order.
class MemoryFileSystem final : public console32::FileSystem {
  public:
    // The map and the open streams share this record through shared_ptr. The flags are consulted
    // at each operation, not at open, so opening still succeeds on a file whose reads or writes
    // fail.
    struct File {
        std::string bytes;
        bool readFails = false;   // every read fails, as on a directory
        bool writeFails = false;  // every write fails, as on a full disk
        bool closeFails = false;
    };

    // Returns the record so that a test can set its failure flags. Adding a name again installs a
    // new record, and aliases made earlier keep the old one.
    std::shared_ptr<File> Add(const std::string& name, std::string bytes) {
        auto file = std::make_shared<File>();
        file->bytes = std::move(bytes);
        files[name] = file;
        return file;
    }
    // Call Add for the target first: indexing a missing name would store a null record under both
    // names.
    void Alias(const std::string& alias, const std::string& name) { files[alias] = files[name]; }
    bool Exists(const std::string& name) const { return files.count(name) != 0; }
    const std::string& Bytes(const std::string& name) const { return files.at(name)->bytes; }

    std::unique_ptr<console32::ByteSource> OpenForReading(const std::string& name) override {
        // Logged before the lookup, so an attempt on a missing file appears in the log too.
        log.push_back("read " + name);
        const auto found = files.find(name);
        if (found == files.end()) {
            return nullptr;
        }
        return std::make_unique<Source>(found->second);
    }

    std::unique_ptr<console32::ByteSink> OpenForWriting(const std::string& name) override {
        log.push_back("write " + name);
        if (uncreatable.count(name) != 0) {
            return nullptr;
        }
        // An existing record is reused, which keeps its failure flags and its aliases; a new name
        // starts as a null entry and gets its record below.
        std::shared_ptr<File>& file = files[name];
        if (file == nullptr) {
            file = std::make_shared<File>();
        }
        // Opening alone empties the file, before any write. Tests depend on this to see whether an
        // output was opened too early.
        file->bytes.clear();
        return std::make_unique<Sink>(file);
    }

    // Compares record identity, not contents: two files with equal bytes are different, while an
    // alias equals its target. A name that does not exist matches nothing, not even itself.
    bool SameFile(const std::string& firstName, const std::string& secondName) override {
        return Exists(firstName) && Exists(secondName) &&
               files.at(firstName) == files.at(secondName);
    }

    std::map<std::string, std::shared_ptr<File>> files;
    // Only the presence of a key counts; the mapped value is not read.
    std::map<std::string, bool> uncreatable;  // names whose creation fails
    std::vector<std::string> log;

  private:
    class Source final : public console32::ByteSource {
      public:
        explicit Source(std::shared_ptr<File> file) : file_(std::move(file)) {}
        // Returns the number of bytes copied, 0 at the end and -1 on failure. With 7 bytes and a
        // capacity of 4, successive calls give 4, 3 and 0. The file must not shrink below
        // position_ while it is being read, because the subtraction is unsigned.
        std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
            if (file_->readFails) {
                return -1;
            }
            const std::size_t count = std::min(capacity, file_->bytes.size() - position_);
            file_->bytes.copy(buffer, count, position_);
            position_ += count;
            return static_cast<std::ptrdiff_t>(count);
        }
        bool Close() override { return true; }

      private:
        std::shared_ptr<File> file_;
        std::size_t position_ = 0;
    };

    class Sink final : public console32::ByteSink {
      public:
        explicit Sink(std::shared_ptr<File> file) : file_(std::move(file)) {}
        bool Write(const char* bytes, std::size_t count) override {
            if (file_->writeFails) {
                return false;
            }
            file_->bytes.append(bytes, count);
            return true;
        }
        // A failing close is reported only here; bytes from earlier writes have already reached
        // the record and stay there.
        bool Close() override { return !file_->closeFails; }

      private:
        std::shared_ptr<File> file_;
    };
};

class MemoryConsole final : public console32::Console {
  public:
    bool Write(std::string_view piece) override {
        // The text is recorded even when the call reports failure.
        text += piece;
        return !fails;
    }
    std::string text;
    bool fails = false;
};

const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";
const std::string kUsage =
    "Usage: WMill filename outfname dictname [r]\nSee wmill.doc for details\n";

struct Outcome {
    int status;
    std::string console;
};

// The console is taken by value, so the caller's copy stays unchanged and its text comes back in
// the Outcome. The file system is taken by reference so that the caller can inspect it after the
// run.
Outcome RunWith(MemoryFileSystem& files, std::vector<std::string> arguments,
                MemoryConsole console = {}) {
    const int status = Run(arguments, files, console);
    return {status, console.text};
}

TEST(Run, TooFewArgumentsShowUsageAndTouchNoFile) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"in.txt"}, {"in.txt", "out.txt"}}) {
        MemoryFileSystem files;
        // The input exists, so the empty log shows that no open was even attempted.
        files.Add("in.txt", "text");
        const Outcome run = RunWith(files, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, kBanner + kUsage);
        EXPECT_TRUE(files.log.empty());
    }
}

TEST(Run, FullRunTranslatesAndReportsFiveLines) {
    MemoryFileSystem files;
    files.Add("in.txt", "my colour\r\nhue\r\n");
    files.Add("dict.txt", "colour color ; British\n");
    files.Add("out.txt", "old content that is replaced");
    const Outcome run = RunWith(files, {"in.txt", "out.txt", "dict.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, kBanner +
                               "Reading dictionary dict.txt... done.\n"
                               "Translating in.txt to out.txt... done.\n");
    EXPECT_EQ(files.Bytes("out.txt"), "my color\r\nhue\r\n");
    // The dictionary is read first, and the output is opened before the input.
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"read dict.txt", "write out.txt", "read in.txt"}));
}

TEST(Run, FourthArgumentSelectsTheDirection) {
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    };
    // The input holds both words, so either direction leaves a visible mark: forward turns "colour
    // color" into "color color", reverse into "colour colour". The last row shows that a fifth
    // argument cancels the effect of "r".
    const Case cases[] = {
        {{}, "color color"},        {{"r"}, "colour colour"},
        {{"R"}, "colour colour"},   {{"reverse"}, "colour colour"},
        {{"rev"}, "colour colour"}, {{"x"}, "color color"},
        {{""}, "color color"},      {{"r", "extra"}, "color color"},
    };
    for (const Case& c : cases) {
        MemoryFileSystem files;
        files.Add("in", "colour color");
        files.Add("d", "colour color\n");
        std::vector<std::string> arguments = {"in", "out", "d"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const Outcome run = RunWith(files, arguments);
        EXPECT_EQ(run.status, 0);
        // Neither the input nor the expected text ends in a newline, so an unterminated last line
        // must stay unterminated.
        EXPECT_EQ(files.Bytes("out"), c.expected) << ::testing::PrintToString(c.extra);
    }
}

TEST(Run, EarlyEndsReportOneFileAndEndWithStatusOne) {
    struct Case {
        std::string name;
        bool dictionaryMissing = false;
        bool inputMissing = false;
        bool outputUncreatable = false;
        bool dictionaryUnreadable = false;
        bool inputUnreadable = false;
        bool outputWriteFails = false;
        bool outputCloseFails = false;
        std::string consoleAfterBanner;
        // Whether the output exists after the run; it has no default, so each row states it.
        bool outputExists;
        std::vector<std::string> log;
    };
    const std::string dictionaryDone = "Reading dictionary d... done.\n";
    // Once this progress text is out, an error message is preceded by a newline, because the
    // progress line is still unfinished.
    const std::string translating = "Translating in to out... ";
    // Both files are opened before either failure is reported, so this log also holds when the
    // output cannot be created. If both fail, the input is the one named.
    const std::vector<std::string> allOpens = {"read d", "write out", "read in"};
    const Case cases[] = {
        {.name = "dictionary missing",
         .dictionaryMissing = true,
         .consoleAfterBanner = "Can't open d\n",
         .outputExists = false,
         .log = {"read d"}},
        {.name = "input missing",
         .inputMissing = true,
         .consoleAfterBanner = dictionaryDone + "Can't open in\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output cannot be created",
         .outputUncreatable = true,
         .consoleAfterBanner = dictionaryDone + "Can't open out\n",
         .outputExists = false,
         .log = allOpens},
        {.name = "input and output both fail",
         .inputMissing = true,
         .outputUncreatable = true,
         .consoleAfterBanner = dictionaryDone + "Can't open in\n",
         .outputExists = false,
         .log = allOpens},
        {.name = "dictionary read fails",
         .dictionaryUnreadable = true,
         .consoleAfterBanner = "Reading dictionary d... \nCan't read d\n",
         .outputExists = false,
         .log = {"read d"}},
        {.name = "input read fails",
         .inputUnreadable = true,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't read in\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output write fails",
         .outputWriteFails = true,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't write out\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output close fails",
         .outputCloseFails = true,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't write out\n",
         .outputExists = true,
         .log = allOpens},
    };
    for (const Case& c : cases) {
        MemoryFileSystem files;
        if (!c.dictionaryMissing) {
            files.Add("d", "a b\n")->readFails = c.dictionaryUnreadable;
        }
        if (!c.inputMissing) {
            files.Add("in", "a text\n")->readFails = c.inputUnreadable;
        }
        if (c.outputUncreatable) {
            files.uncreatable["out"] = true;
        }
        if (c.outputWriteFails || c.outputCloseFails) {
            // The record must exist before the run to carry the flags; OpenForWriting then clears
            // and reuses it.
            const auto output = files.Add("out", "");
            output->writeFails = c.outputWriteFails;
            output->closeFails = c.outputCloseFails;
        }
        const Outcome run = RunWith(files, {"in", "out", "d"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.console, kBanner + c.consoleAfterBanner) << c.name;
        EXPECT_EQ(files.Exists("out"), c.outputExists) << c.name;
        // Bytes throws for a name that is absent, so the row where the output could not be created
        // either is skipped.
        if (c.inputMissing && c.outputExists) {
            EXPECT_EQ(files.Bytes("out"), "") << c.name;
        }
        EXPECT_EQ(files.log, c.log) << c.name;
    }
}

// The output is opened, and so emptied, before the missing input is noticed; the earlier result is
// lost.
TEST(Run, InputMissingLeavesAnExistingOutputEmpty) {
    MemoryFileSystem files;
    files.Add("d", "a b\n");
    files.Add("out", "earlier result");
    const Outcome run = RunWith(files, {"in", "out", "d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(files.Bytes("out"), "");
}

TEST(Run, RefusesAnOutputThatIsTheInputFile) {
    // The first name equals the input's as text; the other two match only through SameFile, so
    // comparing strings would not be enough.
    for (const std::string& outputName :
         {std::string("in"), std::string("./in"), std::string("link")}) {
        MemoryFileSystem files;
        files.Add("d", "a b\n");
        files.Add("in", "a text\n");
        files.Alias("./in", "in");
        files.Alias("link", "in");
        const Outcome run = RunWith(files, {"in", outputName, "d"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, kBanner + "Reading dictionary d... done.\n" +
                                   "Input and output are the same file: " + outputName + "\n");
        EXPECT_EQ(files.Bytes("in"), "a text\n");
        // The check falls after the dictionary is read but before the output is opened, since that
        // open would erase the input.
        EXPECT_EQ(files.log, std::vector<std::string>{"read d"});
    }
}

// Works because the dictionary is fully loaded before the output open empties the same file: "a c"
// still becomes "b d".
TEST(Run, DictionaryMayBeTheOutput) {
    MemoryFileSystem files;
    files.Add("in", "a c\n");
    files.Add("d", "a b\nc d\n");
    const Outcome run = RunWith(files, {"in", "d", "d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.Bytes("d"), "b d\r\n");
}

TEST(Run, EmptyDictionaryCopiesEveryLine) {
    MemoryFileSystem files;
    // The 0x1a byte ends the input, so "after" is not copied, and the bare newline after "first"
    // becomes CR LF. The literal is split because the hex escape would otherwise swallow the
    // letters "af".
    files.Add("in",
              "first\nsecond\r\n\x1a"
              "after");
    files.Add("d", "; nothing but a comment\n\n");
    const Outcome run = RunWith(files, {"in", "out", "d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.Bytes("out"), "first\r\nsecond\r\n");
}

// The translation still completes, turning "a" into "b", and only the status tells of the console
// failure.
TEST(Run, ConsoleFailureIsNeverASuccess) {
    MemoryFileSystem files;
    files.Add("in", "a\n");
    files.Add("d", "a b\n");
    MemoryConsole console;
    console.fails = true;
    const Outcome run = RunWith(files, {"in", "out", "d"}, console);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(files.Bytes("out"), "b\r\n");
}

}  // namespace
}  // namespace wmill
