/*
 * Runs the whole wmill command through Run against a file system and a console held in memory, and
 * compares the exit status, the console text, the error text, the order of file openings and the
 * output bytes. A test fills a MemoryFileSystem, sets failure flags on its records or its console
 * where needed, and calls RunWith, which hands back an Outcome. The file system is passed by
 * reference, so the test can look at its files and log afterwards, while the console is a copy
 * whose texts come back in the Outcome. Expected messages are written out in full, so a change of
 * wording in the command means a change here too.
 */
#include "wmill/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wmill/text_file.h"

namespace wmill {
namespace {

// A file system in memory. Names that are aliases of one file share its record;
// every open is logged in order.
class MemoryFileSystem final : public console32::FileSystem {
  public:
    // Streams hold this record by shared pointer and look at its flags on each call, so a flag set
    // after Add, or even after opening, takes effect at the next read, write or close.
    struct File {
        std::string bytes;
        bool readFails = false;   // every read fails, as on a directory
        bool writeFails = false;  // every write fails, as on a full disk
        bool closeFails = false;
        console32::Reason reason = console32::Reason::kDeviceError;  // why those fail
    };

    // Hands back the stored record so that a test can set its failure flags. Adding a name again
    // gives it a new record, while aliases made earlier keep the old one.
    std::shared_ptr<File> Add(const std::string& name, std::string bytes) {
        auto file = std::make_shared<File>();
        file->bytes = std::move(bytes);
        files[name] = file;
        return file;
    }
    // The name must have been added first: operator[] would otherwise enter a null record under
    // both names, and Exists would count them as files.
    void Alias(const std::string& alias, const std::string& name) { files[alias] = files[name]; }
    bool Exists(const std::string& name) const { return files.count(name) != 0; }
    // Throws std::out_of_range for a name without a record, so a test that expects an output which
    // was not created ends there instead of comparing against an empty string.
    const std::string& Bytes(const std::string& name) const { return files.at(name)->bytes; }

    std::unique_ptr<console32::ByteSource> OpenForReading(const std::string& name,
                                                          console32::Failure& failure) override {
        // Logged before the lookup, so a failed opening appears too; the tests depend on this to
        // see how far a run got.
        log.push_back("read " + name);
        const auto found = files.find(name);
        if (found == files.end()) {
            failure = {console32::Reason::kNoSuchFile, 2};
            return nullptr;
        }
        return std::make_unique<Source>(found->second);
    }

    std::unique_ptr<console32::ByteSink> OpenForWriting(const std::string& name,
                                                        console32::Failure& failure) override {
        log.push_back("write " + name);
        // Checked before files is touched: a refused creation neither adds the name nor empties a
        // record already there, which lets the tests check with Exists that no output came into
        // being.
        if (uncreatable.count(name) != 0) {
            failure = {uncreatable.at(name), 13};
            return nullptr;
        }
        // For a new name operator[] enters a null pointer, which the next step replaces through
        // this reference. An existing record is reused, so failure flags that a test has set
        // beforehand stay in force and aliases see the same change.
        std::shared_ptr<File>& file = files[name];
        if (file == nullptr) {
            file = std::make_shared<File>();
        }
        // Opening for writing empties the file at once, before any byte is written. This is what
        // makes the wrong order of opening, or an output that is also the input, visible as lost
        // content.
        file->bytes.clear();
        return std::make_unique<Sink>(file);
    }

    // Two names are the same file when they share one record, not when their bytes are equal. The
    // Exists checks come first because at throws for an unknown name; a missing file is the same
    // as nothing, itself included.
    bool SameFile(const std::string& firstName, const std::string& secondName) override {
        return Exists(firstName) && Exists(secondName) &&
               files.at(firstName) == files.at(secondName);
    }

    // An empty file gives 0 and a missing one gives no value, so the two can be told apart.
    std::optional<std::uint64_t> LengthOf(const std::string& name) override {
        if (!Exists(name)) {
            return std::nullopt;
        }
        return files.at(name)->bytes.size();
    }

    std::map<std::string, std::shared_ptr<File>> files;
    // Holds for writing alone: OpenForReading does not consult it, so a name listed here can still
    // be read if it has a record.
    std::map<std::string, console32::Reason> uncreatable;  // names whose creation fails, why
    std::string programFolder;

    std::string ProgramFolder() override { return programFolder; }
    std::vector<std::string> log;

  private:
    // Each Source keeps its own position but reads the shared bytes in place, without a copy, so
    // the bytes must not be shortened while reading is under way.
    class Source final : public console32::ByteSource {
      public:
        explicit Source(std::shared_ptr<File> file) : file_(std::move(file)) {}
        // A failure is -1 and the end of the file is 0. With five bytes and a capacity of 4,
        // successive calls return 4, 1 and 0.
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
        // Worked out from the flag and not from what has happened, so it reports the failure even
        // before the first Read.
        console32::Failure LastFailure() const override {
            return file_->readFails ? console32::Failure{file_->reason, 5} : console32::Failure{};
        }

      private:
        std::shared_ptr<File> file_;
        std::size_t position_ = 0;
    };

    class Sink final : public console32::ByteSink {
      public:
        explicit Sink(std::shared_ptr<File> file) : file_(std::move(file)) {}
        // A failing write stores nothing, so the file exists but stays as empty as OpenForWriting
        // left it.
        bool Write(const char* bytes, std::size_t count) override {
            if (file_->writeFails) {
                return false;
            }
            file_->bytes.append(bytes, count);
            return true;
        }
        // A failing close comes after the bytes were stored: it stands for an error that shows up
        // late, which the command must still report as a failed write.
        bool Close() override { return !file_->closeFails; }
        console32::Failure LastFailure() const override {
            // The number beside the reason matters when the reason has no wording of its own: with
            // kOther the expected message ends in "system error 28", while kDiskFull is put into
            // words and the number does not appear.
            return file_->writeFails || file_->closeFails ? console32::Failure{file_->reason, 28}
                                                          : console32::Failure{};
        }

      private:
        std::shared_ptr<File> file_;
    };
};

// Copyable on purpose, since RunWith takes it by value; a test sets the flags on its own object
// and reads the texts from the Outcome.
class MemoryConsole final : public console32::Console {
  public:
    // The piece is kept even when the call reports failure, so text holds what the command tried
    // to print and not what a real console would have shown. WriteError does the same.
    bool Write(std::string_view piece) override {
        text += piece;
        return !fails;
    }
    bool WriteError(std::string_view piece) override {
        errors += piece;
        return !errorsFail;
    }
    console32::Failure LastFailure() const override {
        return fails ? console32::Failure{console32::Reason::kBrokenPipe, 32}
                     : console32::Failure{};
    }
    bool OwnedAlone() override { return ownedAlone; }
    // Leaves a mark in the text instead of blocking, so a test can see both that the command
    // waited and at which point of its output.
    void WaitForEnter() override { text += "<Enter>"; }

    std::string text;
    std::string errors;  // standard error
    bool fails = false;
    bool errorsFail = false;
    bool ownedAlone = false;  // the console was made for the run, as for a double click
};

const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";
const std::string kUsage =
    "Usage: WMill filename outfname dictname [r]\nSee wmill.doc for details\n";

struct Outcome {
    int status;
    std::string console;
    std::string errors;
};

// The defaults, one thread and the scanner, serve the tests that are not about the way of
// translating. Run writes to the local copy of the console, so the caller's object stays unchanged
// and can't be used to check the result.
Outcome RunWith(MemoryFileSystem& files, std::vector<std::string> arguments,
                MemoryConsole console = {}, Translation translation = Translation::Scanner,
                unsigned threads = 1) {
    const int status = Run(arguments, files, console, translation, threads);
    return {status, console.text, console.errors};
}

// The input exists in each case, so the refusal comes from the length of the argument list and not
// from a missing file. The empty log shows that the arguments are counted before anything is
// opened.
TEST(Run, TooFewArgumentsShowUsageAndTouchNoFile) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"in.txt"}, {"in.txt", "out.txt"}}) {
        MemoryFileSystem files;
        files.Add("in.txt", "text");
        const Outcome run = RunWith(files, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, kBanner + kUsage);
        EXPECT_TRUE(files.log.empty());
    }
}

TEST(Run, FullRunTranslatesAndReportsFiveLines) {
    MemoryFileSystem files;
    // Both lines end in CR LF and keep it. The expected output also shows that the text after the
    // semicolon in the dictionary is a comment and does not become part of the replacement.
    files.Add("in.txt", "my colour\r\nhue\r\n");
    files.Add("dict.txt", "colour color ; British\n");
    // Longer than the new output, so leftovers of the old content would show if the file were
    // overwritten without being emptied.
    files.Add("out.txt", "old content that is replaced");
    const Outcome run = RunWith(files, {"in.txt", "out.txt", "dict.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, kBanner +
                               "Reading dictionary dict.txt... done.\n"
                               "Translating in.txt to out.txt... done.\n");
    EXPECT_EQ(files.Bytes("out.txt"), "my color\r\nhue\r\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(files.log,
              (std::vector<std::string>{"read dict.txt", "read in.txt", "write out.txt"}));
}

// The text holds both words of the pair, so either direction changes it: forwards "colour color"
// becomes "color color", backwards "colour colour". An unknown or empty fourth argument means
// forwards, and so does "r" when a fifth argument follows it. The text has no line end, and none
// is added.
TEST(Run, FourthArgumentSelectsTheDirection) {
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    };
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
        EXPECT_EQ(files.Bytes("out"), c.expected) << ::testing::PrintToString(c.extra);
    }
}

// Each early end: its console text as it always was, and one line on standard error naming the
// file and the reason; the input is opened before the output, so that an input that cannot be
// opened leaves the output alone.
TEST(Run, EarlyEndsReportOneFileAndEndWithStatusOne) {
    using console32::Reason;
    // Designated initialisers must follow the order of these members, so a new member has to go
    // where the cases can name it in order. Flags that a case leaves out keep their defaults.
    struct Case {
        std::string name;
        bool dictionaryMissing = false;
        bool inputMissing = false;
        std::optional<Reason> outputUncreatable = std::nullopt;
        bool dictionaryUnreadable = false;
        bool inputUnreadable = false;
        bool outputWriteFails = false;
        bool outputCloseFails = false;
        Reason reason = Reason::kDeviceError;  // of a failed read, write or close
        std::string consoleAfterBanner;
        std::string errors;
        bool outputExists;
        std::vector<std::string> log;
    };
    const std::string dictionaryDone = "Reading dictionary d... done.\n";
    // Without a line end, because a failure in the middle of translating breaks off this progress
    // line: the expected text goes on with a line end and "Can't read in" or "Can't write out". A
    // failed opening comes before the progress line, so there it is absent.
    const std::string translating = "Translating in to out... ";
    const std::vector<std::string> allOpens = {"read d", "read in", "write out"};
    // The cases follow the order of a run: dictionary, input, output, then reading, writing and
    // closing. Where input and output would both fail, only the input is reported and the log
    // stops at "read in". Once translating has begun the output exists even though the run fails,
    // since it was opened before the input's first read failed.
    const Case cases[] = {
        {.name = "dictionary missing",
         .dictionaryMissing = true,
         .consoleAfterBanner = "Can't open d\n",
         .errors = "wmill: cannot open \"d\": no such file\n",
         .outputExists = false,
         .log = {"read d"}},
        {.name = "input missing",
         .inputMissing = true,
         .consoleAfterBanner = dictionaryDone + "Can't open in\n",
         .errors = "wmill: cannot open \"in\": no such file\n",
         .outputExists = false,
         .log = {"read d", "read in"}},
        {.name = "output cannot be created",
         .outputUncreatable = Reason::kNoPermission,
         .consoleAfterBanner = dictionaryDone + "Can't open out\n",
         .errors = "wmill: cannot create \"out\": permission denied\n",
         .outputExists = false,
         .log = allOpens},
        {.name = "output is a folder",
         .outputUncreatable = Reason::kIsAFolder,
         .consoleAfterBanner = dictionaryDone + "Can't open out\n",
         .errors = "wmill: cannot create \"out\": is a folder\n",
         .outputExists = false,
         .log = allOpens},
        {.name = "output in a missing folder",
         .outputUncreatable = Reason::kNoSuchFolder,
         .consoleAfterBanner = dictionaryDone + "Can't open out\n",
         .errors = "wmill: cannot create \"out\": no such folder\n",
         .outputExists = false,
         .log = allOpens},
        {.name = "input and output both fail",
         .inputMissing = true,
         .outputUncreatable = Reason::kNoPermission,
         .consoleAfterBanner = dictionaryDone + "Can't open in\n",
         .errors = "wmill: cannot open \"in\": no such file\n",
         .outputExists = false,
         .log = {"read d", "read in"}},
        {.name = "dictionary read fails",
         .dictionaryUnreadable = true,
         .reason = Reason::kIsAFolder,
         .consoleAfterBanner = "Reading dictionary d... \nCan't read d\n",
         .errors = "wmill: cannot read \"d\": is a folder\n",
         .outputExists = false,
         .log = {"read d"}},
        {.name = "input read fails",
         .inputUnreadable = true,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't read in\n",
         .errors = "wmill: cannot read \"in\": input/output error on the device\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output write fails",
         .outputWriteFails = true,
         .reason = Reason::kDiskFull,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't write out\n",
         .errors = "wmill: cannot write \"out\": no space left on the disk\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output write fails, broken pipe",
         .outputWriteFails = true,
         .reason = Reason::kBrokenPipe,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't write out\n",
         .errors = "wmill: cannot write \"out\": broken pipe (its reader has gone)\n",
         .outputExists = true,
         .log = allOpens},
        {.name = "output close fails",
         .outputCloseFails = true,
         .reason = Reason::kOther,
         .consoleAfterBanner = dictionaryDone + translating + "\nCan't write out\n",
         .errors = "wmill: cannot write \"out\": system error 28\n",
         .outputExists = true,
         .log = allOpens},
    };
    for (const Case& c : cases) {
        MemoryFileSystem files;
        if (!c.dictionaryMissing) {
            const auto dictionary = files.Add("d", "a b\n");
            dictionary->readFails = c.dictionaryUnreadable;
            // Set in each case but without effect unless a flag beside it is on, since LastFailure
            // looks at the flags first.
            dictionary->reason = c.reason;
        }
        if (!c.inputMissing) {
            const auto input = files.Add("in", "a text\n");
            input->readFails = c.inputUnreadable;
            input->reason = c.reason;
        }
        if (c.outputUncreatable.has_value()) {
            files.uncreatable["out"] = *c.outputUncreatable;
        }
        // The output is added beforehand only in these cases, to carry the flags. Doing it always
        // would make Exists true in the cases that check that no output was created.
        if (c.outputWriteFails || c.outputCloseFails) {
            const auto output = files.Add("out", "");
            output->writeFails = c.outputWriteFails;
            output->closeFails = c.outputCloseFails;
            output->reason = c.reason;
        }
        const Outcome run = RunWith(files, {"in", "out", "d"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.console, kBanner + c.consoleAfterBanner) << c.name;
        EXPECT_EQ(run.errors, c.errors) << c.name;
        // Tells a run that stopped before creating the output from one that failed while filling
        // it.
        EXPECT_EQ(files.Exists("out"), c.outputExists) << c.name;
        EXPECT_EQ(files.log, c.log) << c.name;
    }
}

// A mistyped input name leaves an existing output byte for byte as it was: the output is not
// even opened.
TEST(Run, InputMissingLeavesAnExistingOutputAlone) {
    MemoryFileSystem files;
    files.Add("d", "a b\n");
    // Ends in CR LF and the byte 1a, so that a run which rewrote the file as text would be noticed
    // and not only one which emptied it.
    files.Add("out", "earlier result\r\n\x1a");
    const Outcome run = RunWith(files, {"in", "out", "d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, kBanner + "Reading dictionary d... done.\nCan't open in\n");
    EXPECT_EQ(run.errors, "wmill: cannot open \"in\": no such file\n");
    EXPECT_EQ(files.Bytes("out"), "earlier result\r\n\x1a");
    EXPECT_EQ(files.log, (std::vector<std::string>{"read d", "read in"}));
}

// The same name, another spelling and a link are all refused, so comparing the names as text is
// not enough. The log ends at "read d": the check comes after the dictionary is read and before
// the input or the output is opened. Opening the output would empty the record that the input
// shares. The messages use the output name as it was given.
TEST(Run, RefusesAnOutputThatIsTheInputFile) {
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
        EXPECT_EQ(run.errors, "wmill: cannot create \"" + outputName +
                                  "\": it is the input file, which would be emptied before it "
                                  "is read\n");
        EXPECT_EQ(files.Bytes("in"), "a text\n");
        EXPECT_EQ(files.log, std::vector<std::string>{"read d"});
    }
}

// Works because the dictionary has been read in full before the output is opened and emptied. With
// the pairs a to b and c to d, the line "a c" becomes "b d", which then replaces the dictionary
// itself.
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
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
    // joined, the "a" and "f" of "after" would become part of it. The byte 1a ends the text, so
    // "after" is missing from the output, and both lines come out with CR LF whatever they had
    // before.
    files.Add("in",
              "first\nsecond\r\n\x1a"
              "after");
    files.Add("d", "; nothing but a comment\n\n");
    const Outcome run = RunWith(files, {"in", "out", "d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.Bytes("out"), "first\r\nsecond\r\n");
}

// The translation is still carried out in full although no console write succeeds; the failure
// shows in the status and in one line on standard error.
TEST(Run, ConsoleFailureIsNeverASuccess) {
    MemoryFileSystem files;
    files.Add("in", "a\n");
    files.Add("d", "a b\n");
    MemoryConsole console;
    console.fails = true;
    const Outcome run = RunWith(files, {"in", "out", "d"}, console);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(files.Bytes("out"), "b\r\n");
    // Told once, at the first write that failed.
    EXPECT_EQ(run.errors,
              "wmill: cannot write to standard output: broken pipe (its reader has "
              "gone)\n");
}

// Started with no arguments on a console of its own (a double click), wmill explains itself
// after the usage and waits for Enter before its console goes; with arguments, or on a console
// it shares, it does not wait.
TEST(Run, AConsoleOfItsOwnIsExplainedAndWaitsForEnter) {
    // The example path is the folder and the file name joined directly, so a folder given here
    // must end in its separator: "C:\cyrtools\" gives "C:\cyrtools\translit-1251.dic", and no
    // folder gives the bare file name.
    struct Case {
        std::vector<std::string> arguments;
        bool ownedAlone;
        std::string programFolder;
        bool explained;
        std::string dictionary;  // as the example names it
    };
    const Case cases[] = {
        {{}, true, "C:\\cyrtools\\", true, "C:\\cyrtools\\translit-1251.dic"},
        {{}, true, "", true, "translit-1251.dic"},
        {{}, false, "C:\\cyrtools\\", false, ""},
        {{"in.txt"}, true, "C:\\cyrtools\\", false, ""},
    };
    for (const Case& c : cases) {
        MemoryFileSystem files;
        files.programFolder = c.programFolder;
        MemoryConsole console;
        console.ownedAlone = c.ownedAlone;
        const Outcome run = RunWith(files, c.arguments, console);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(files.log.empty());
        if (!c.explained) {
            // Comparing the whole text also proves that there was no waiting, because WaitForEnter
            // would have added its mark.
            EXPECT_EQ(run.console, kBanner + kUsage);
            continue;
        }
        const std::string place = c.programFolder.empty() ? std::string("beside wmill")
                                                          : "in the folder " + c.programFolder;
        // From here the beginning, two passages and the end are checked, which leaves the rest of
        // the explanation free to be reworded.
        EXPECT_EQ(run.console.substr(0, kBanner.size() + kUsage.size()), kBanner + kUsage);
        EXPECT_NE(run.console.find("  wmill letters.txt latin.txt \"" + c.dictionary + "\"\n"),
                  std::string::npos)
            << run.console;
        EXPECT_NE(run.console.find("translit-1251.dic, is " + place + "."), std::string::npos)
            << run.console;
        // The mark has to come last, so the command waits after everything has been printed.
        const std::string end = "Press Enter to close this window.\n<Enter>";
        // Guards the subtraction below: with a shorter text it would wrap around and substr would
        // throw. ASSERT ends the test here, so later cases are not run.
        ASSERT_GE(run.console.size(), end.size());
        EXPECT_EQ(run.console.substr(run.console.size() - end.size()), end);
    }
}

// The warnings that follow a full run on standard error, one line each, by the walk and by the
// scanner on one thread and on several: the lines cut into pieces, and keys of one encoding
// with a text of the other, naming the dictionary beside the one given in the text's encoding
// where there is one. Standard output and the output file are those of a run without them.
TEST(Run, WarnsOfCutLinesAndOfKeysInAnotherEncoding) {
    // As long as the longest piece the command writes; the expected warnings and the case names
    // take this capacity to be 4094.
    const std::string full(TextLine::kLineCapacity, 'x');
    const std::string utf8Text = "\xd0\xb0\xd0\xb1 ab\n";  // "аб ab"
    const std::string codePageText = "\xe0\xe1 ab\n";      // the same in code page 1251
    // These bytes cannot be taken for UTF-8: e0 would have to be followed by a byte from 80 to bf,
    // and e1 is outside that range.
    const std::string codePageDictionary = "\xe0 a\n\xe1 b\n";
    const std::string utf8Dictionary = "\xd0\xb0 a\n\xd0\xb1 b\n";
    const std::string asciiDictionary = "ab AB\n";
    const std::string codePageKeys =
        "wmill: warning: the text looks like UTF-8, but the dictionary's non-ASCII keys are in a "
        "code page and cannot match it; use a dictionary in the text's encoding";
    const std::string utf8Keys =
        "wmill: warning: the text is in a code page, but the dictionary's non-ASCII keys are "
        "UTF-8 and cannot match it; use a dictionary in the text's encoding";
    // The caller passes the count and the grammar separately, and they must agree: "1" with true,
    // anything else with false.
    const auto cut = [](const std::string& count, bool one) {
        return "wmill: warning: " + count + (one ? " line had" : " lines had") +
               " 4094 characters or more and " + (one ? "was" : "were") +
               " cut into lines of at most 4094 characters\n";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string dictionaryName;
        std::string dictionary;
        std::string companionName;  // a file beside the dictionary, when not empty
        std::vector<std::string> extra;
        std::string errors;
    };
    // The limit is tested from both sides: 4093 characters give no warning, 4094 do, and line ends
    // are not counted. Lines are counted, not pieces: 10000 characters make pieces of 4094, 4094
    // and 1812 but one warning for 1 line. Keys depend on the direction: backwards, the code page
    // table has the keys a and b, which are ASCII, so there is no encoding warning. When both
    // warnings apply, the one about cut lines comes first.
    const std::vector<Case> cases = {
        {"4093 characters", std::string(4093, 'x') + "\n", "d", asciiDictionary, "", {}, ""},
        {"4094 characters", full + "\n", "d", asciiDictionary, "", {}, cut("1", true)},
        {"4095 characters", full + "x\n", "d", asciiDictionary, "", {}, cut("1", true)},
        {"10000 characters", std::string(10000, 'x'), "d", asciiDictionary, "", {}, cut("1", true)},
        {"several long lines",
         full + "\n" + "ab\n" + std::string(9000, 'y') + "\r\n" + full,
         "d",
         asciiDictionary,
         "",
         {},
         cut("3", false)},
        {"CR LF ends",
         std::string(4093, 'x') + "\r\n" + full + "\r\n",
         "d",
         asciiDictionary,
         "",
         {},
         cut("1", true)},
        {"UTF-8 text, code page keys, a UTF-8 copy",
         utf8Text,
         "t.dic",
         codePageDictionary,
         "t.utf8.txt",
         {},
         codePageKeys + ", such as the UTF-8 dictionary beside it: t.utf8.txt\n"},
        {"UTF-8 text, code page keys, no copy",
         utf8Text,
         "t.dic",
         codePageDictionary,
         "",
         {},
         codePageKeys + "\n"},
        {"UTF-8 text, UTF-8 keys", utf8Text, "t.utf8.txt", utf8Dictionary, "t.dic", {}, ""},
        {"code page text, code page keys",
         codePageText,
         "t.dic",
         codePageDictionary,
         "t.utf8.txt",
         {},
         ""},
        {"UTF-8 text, ASCII keys", utf8Text, "d", asciiDictionary, "", {}, ""},
        {"code page text, ASCII keys", codePageText, "d", asciiDictionary, "", {}, ""},
        {"UTF-8 text, code page table backwards: ASCII keys",
         utf8Text,
         "t.dic",
         codePageDictionary,
         "t.utf8.txt",
         {"r"},
         ""},
        {"code page text, UTF-8 keys, a code page copy",
         codePageText,
         "t.utf8.txt",
         utf8Dictionary,
         "t.dic",
         {},
         utf8Keys + ", such as the code page dictionary beside it: t.dic\n"},
        {"code page text, UTF-8 keys, no copy",
         codePageText,
         "t.utf8.txt",
         utf8Dictionary,
         "",
         {},
         utf8Keys + "\n"},
        {"ASCII text, code page keys", "ab\n", "t.dic", codePageDictionary, "", {}, ""},
        {"both",
         full + utf8Text,
         "t.dic",
         codePageDictionary,
         "",
         {},
         cut("1", true) + codePageKeys + "\n"},
    };
    const std::string done = kBanner + "Reading dictionary ";
    for (const Case& c : cases) {
        std::optional<std::string> firstOutput;  // every way's output must be the same
        // Each way gets a new file system, so no output of an earlier way can make a later one
        // pass.
        for (const auto& [translation, threads] :
             std::vector<std::pair<Translation, unsigned>>{{Translation::TreeWalk, 1},
                                                           {Translation::Scanner, 1},
                                                           {Translation::Scanner, 4}}) {
            MemoryFileSystem files;
            files.Add("in", c.text);
            files.Add(c.dictionaryName, c.dictionary);
            if (!c.companionName.empty()) {
                // Has no entries, so the expected hint rests on the file being there under that
                // name and not on what it would translate.
                files.Add(c.companionName, "; another dictionary\n");
            }
            std::vector<std::string> arguments = {"in", "out", c.dictionaryName};
            arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
            const Outcome run = RunWith(files, arguments, {}, translation, threads);
            const std::string how =
                c.name + (translation == Translation::TreeWalk ? ", walk" : ", scanner") + ", " +
                std::to_string(threads) + " threads";
            EXPECT_EQ(run.status, 0) << how;
            EXPECT_EQ(run.console,
                      done + c.dictionaryName + "... done.\nTranslating in to out... done.\n")
                << how;
            EXPECT_EQ(run.errors, c.errors) << how;
            // The tree walk runs first and sets the standard for the scanner on one thread and on
            // four. This shows that the ways agree, not that the output is right.
            if (!firstOutput.has_value()) {
                firstOutput = files.Bytes("out");
            }
            EXPECT_EQ(files.Bytes("out"), *firstOutput) << how;
        }
    }
}

// A warning that cannot be written changes nothing: the status, the console and the output
// are those of the run that wrote it; a run that fails gives no warning, only its failure.
TEST(Run, WarningsChangeNoOutcome) {
    // Brings out both warnings at once: the first line is over the limit, and the second is UTF-8
    // while the dictionary's key is a code page byte. In the output the 5000 characters become
    // lines of 4094 and 906.
    const std::string text = std::string(5000, 'a') + "\n\xd0\xb0\n";
    for (const bool errorsFail : {false, true}) {
        MemoryFileSystem files;
        files.Add("in", text);
        files.Add("d", "\xe0 x\n");
        MemoryConsole console;
        console.errorsFail = errorsFail;
        const Outcome run = RunWith(files, {"in", "out", "d"}, console);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, kBanner +
                                   "Reading dictionary d... done.\n"
                                   "Translating in to out... done.\n");
        EXPECT_EQ(files.Bytes("out"),
                  std::string(4094, 'a') + "\r\n" + std::string(906, 'a') + "\r\n\xd0\xb0\r\n");
        // One line end for each warning. The count is the same in both passes because the console
        // keeps the text even when it reports a failure.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2);
    }
    MemoryFileSystem files;
    files.Add("in", text);
    files.Add("d", "\xe0 x\n");
    // The flag survives the opening, which clears the bytes and nothing else. The reason is left
    // at its default, hence the device error in the message.
    files.Add("out", "")->writeFails = true;
    const Outcome run = RunWith(files, {"in", "out", "d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "wmill: cannot write \"out\": input/output error on the device\n");
}

// The shipped table of code page 1251 with a UTF-8 text names its UTF-8 copy beside it, and
// the copy translates the text.
TEST(Run, TheShippedTableNamesItsUtf8Copy) {
    // Reads in binary so that the bytes reach the command unchanged. EXPECT is used because ASSERT
    // needs a function that returns void; a file that can't be opened therefore gives an empty
    // dictionary and a failed check that names it.
    const auto shipped = [](const std::string& name) {
        std::ifstream file(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
        EXPECT_TRUE(file.is_open()) << name;
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    MemoryFileSystem files;
    // Both names carry a folder, to show that the copy is looked for beside the dictionary and
    // named with that folder in the hint.
    files.Add("share/translit-1251.dic", shipped("translit-1251.dic"));
    files.Add("share/translit-1251.utf8.txt", shipped("translit-1251.utf8.txt"));
    files.Add("in", "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c\n");  // "Съешь"
    const Outcome mojibake = RunWith(files, {"in", "out", "share/translit-1251.dic"});
    // An unsuitable dictionary is a matter for a warning: the run still counts as a success.
    EXPECT_EQ(mojibake.status, 0);
    EXPECT_EQ(mojibake.errors,
              "wmill: warning: the text looks like UTF-8, but the dictionary's non-ASCII keys "
              "are in a code page and cannot match it; use a dictionary in the text's encoding, "
              "such as the UTF-8 dictionary beside it: share/translit-1251.utf8.txt\n");
    // Uses the same file system and output name as the first run. Opening empties the output, so
    // the bytes checked below come from this run alone.
    const Outcome fixed = RunWith(files, {"in", "out", "share/translit-1251.utf8.txt"});
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.errors, "");
    EXPECT_EQ(files.Bytes("out"), "S''esh'\r\n");
}

}  // namespace
}  // namespace wmill
