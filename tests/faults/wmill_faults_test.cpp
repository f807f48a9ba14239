// The fault matrix of the translator: each row runs the real wmill binary in a fresh folder
// under one fault and states the whole outcome (console text, exit code, every file of the
// folder afterwards), standard error holding exactly the failure and the warnings the row names,
// and within a fixed amount of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "matrix.h"
#include "memory_files.h"
#include "runner.h"
#include "wmill/dictionary.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

using namespace faults::matrix;
using faults::Folder;
using faults::Launch;
using faults::Outcome;

const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";
// Two entries, one of them in code page 1251, and a text with a long line and no last LF.
const std::string kDictionary = "a b ; the letter\n\xE0 \xF0\r\ncat dog\n";
const std::string kText = "xay\r\n\xE0!cat\n" + std::string(5000, 'a') + "\nlast";
// What standard error holds after a full run of a text with one line cut into pieces (kText's
// long line, or the single line of 100 MiB).
const std::string kCutWarning =
    "wmill: warning: 1 line had 4094 characters or more and was cut into lines of at most 4094 "
    "characters\n";

// The translation that the translator's own library makes in memory: the binary must write the
// same bytes.
std::string Translated(const std::string& dictionary, const std::string& text) {
    wmill::Tree tree;
    wmill::tests::MemorySource dictionarySource(dictionary);
    wmill::TextInput dictionaryInput(dictionarySource);
    wmill::LoadDictionary(dictionaryInput, tree, false);
    wmill::tests::MemorySource textSource(text);
    wmill::TextInput input(textSource);
    wmill::tests::MemorySink sink;
    wmill::TextOutput output(sink);
    wmill::TranslateFile(input, output, wmill::TreeTranslator(tree));
    EXPECT_TRUE(output.Close());
    return sink.Bytes();
}

std::string Done(const std::string& text, const std::string& output) {
    return kBanner + "Reading dictionary d.txt... done.\nTranslating " + text + " to " + output +
           "... done.\n";
}

// Writes a sparse file of 100 MiB of zero bytes, one line, then an LF and one more line; gives
// its content.
std::string WriteHugeLine(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0);
    const std::string tail = "\nnext\n";
    EXPECT_EQ(::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(kHugeLine)),
              static_cast<ssize_t>(tail.size()));
    EXPECT_EQ(::close(file), 0);
    return std::string(kHugeLine, '\0') + tail;
}

TEST(WmillFaults, EachFaultHasItsExactOutcome) {
    const std::string translated = Translated(kDictionary, kText);
    // About 1 MiB: its translation outgrows a pipe's buffer many times over, so that a write is
    // still to come after a reader of the first byte has gone.
    std::string filling;
    while (filling.size() < (std::size_t{1} << 20)) {
        filling += kText + "\n";
    }
    const std::string random = RandomBytes();
    const std::string randomWhole = RandomTextWithoutEnd();
    const std::string hugeLine = WriteHugeLine(Folder() / "scratch");  // the content only
    const std::string hugeComment(kHugeLine, ';');
    const Entries given = {{"d.txt", File(kDictionary)}, {"in.txt", File(kText)}};
    auto with = [&](Entries entries) {
        entries.insert(given.begin(), given.end());
        return entries;
    };
    const std::vector<std::string> arguments = {"in.txt", "out.txt", "d.txt"};
    std::vector<Row> rows = {
        Row{"none", arguments, given, with({{"out.txt", File(translated)}}),
            Done("in.txt", "out.txt"), 0}
            .Errors(kCutWarning),
        // The input is opened before the output: an earlier output stays as it was.
        Row{"missing text file",
            {"MISSING.TXT", "out.txt", "d.txt"},
            with({{"out.txt", File("earlier")}}),
            with({{"out.txt", File("earlier")}}),
            kBanner + "Reading dictionary d.txt... done.\nCan't open MISSING.TXT\n",
            1}
            .Errors("wmill: cannot open \"MISSING.TXT\": no such file\n"),
        Row{"missing dictionary",
            {"in.txt", "out.txt", "NODICT.TXT"},
            given,
            given,
            kBanner + "Can't open NODICT.TXT\n",
            1}
            .Errors("wmill: cannot open \"NODICT.TXT\": no such file\n"),
        Row{"missing folder",
            {"in.txt", "NOFOLDER/out.txt", "d.txt"},
            given,
            given,
            kBanner + "Reading dictionary d.txt... done.\nCan't open NOFOLDER/out.txt\n",
            1}
            .Errors("wmill: cannot create \"NOFOLDER/out.txt\": no such folder\n"),
        Row{"missing folder of the text",
            {"NOFOLDER/in.txt", "out.txt", "d.txt"},
            given,
            given,
            kBanner + "Reading dictionary d.txt... done.\nCan't open NOFOLDER/in.txt\n",
            1}
            .Errors("wmill: cannot open \"NOFOLDER/in.txt\": no such folder\n"),
        Row{"a folder as the text",
            {"dd", "out.txt", "d.txt"},
            with({{"dd", Directory()}}),
            with({{"dd", Directory()}, {"out.txt", File("")}}),
            kBanner +
                "Reading dictionary d.txt... done.\nTranslating dd to out.txt... \nCan't read dd\n",
            1}
            .Errors("wmill: cannot read \"dd\": is a folder\n"),
        Row{"a folder as the dictionary",
            {"in.txt", "out.txt", "dd"},
            with({{"dd", Directory()}}),
            with({{"dd", Directory()}}),
            kBanner + "Reading dictionary dd... \nCan't read dd\n",
            1}
            .Errors("wmill: cannot read \"dd\": is a folder\n"),
        Row{"a folder where the output goes", arguments, with({{"out.txt", Directory()}}),
            with({{"out.txt", Directory()}}),
            kBanner + "Reading dictionary d.txt... done.\nCan't open out.txt\n", 1}
            .Errors("wmill: cannot create \"out.txt\": is a folder\n"),
        Row{"a full disk", arguments, with({{"out.txt", Link("/dev/full")}}),
            with({{"out.txt", Link("/dev/full")}}),
            kBanner + "Reading dictionary d.txt... done.\nTranslating in.txt to out.txt... \n"
                      "Can't write out.txt\n",
            1}
            .Errors("wmill: cannot write \"out.txt\": no space left on the disk\n"),
        // One descriptor is free: the input takes it, and the output cannot be opened.
        Row{"no free file handle (ulimit -n 4)", arguments, given, given,
            kBanner + "Reading dictionary d.txt... done.\nCan't open out.txt\n", 1}
            .FileLimit(4)
            .NeedsFreeDescriptors()
            .Errors("wmill: cannot create \"out.txt\": too many files are open\n"),
        Row{"an output folder without write permission",
            {"in.txt", "out.txt", "d.txt"},
            {{"ro", Directory()}, {"ro/d.txt", File(kDictionary)}, {"ro/in.txt", File(kText)}},
            {{"ro", Directory()}, {"ro/d.txt", File(kDictionary)}, {"ro/in.txt", File(kText)}},
            kBanner + "Reading dictionary d.txt... done.\nCan't open out.txt\n",
            1}
            .Unprivileged("ro")
            .Errors("wmill: cannot create \"out.txt\": permission denied\n"),
        Row{"a read error",
            {"mem.txt", "out.txt", "d.txt"},
            with({{"mem.txt", Link("/proc/self/mem")}}),
            with({{"mem.txt", Link("/proc/self/mem")}, {"out.txt", File("")}}),
            kBanner + "Reading dictionary d.txt... done.\nTranslating mem.txt to out.txt... \n"
                      "Can't read mem.txt\n",
            1}
            .Errors("wmill: cannot read \"mem.txt\": input/output error on the device\n"),
        Row{"the output is the text file",
            {"in.txt", "./in.txt", "d.txt"},
            given,
            given,
            kBanner +
                "Reading dictionary d.txt... done.\nInput and output are the same file: ./in.txt\n",
            1}
            .Errors("wmill: cannot create \"./in.txt\": it is the input file, which would be "
                    "emptied before it is read\n"),
        Row{"standard input closed", arguments, given, with({{"out.txt", File(translated)}}),
            Done("in.txt", "out.txt"), 0}
            .From(Launch::Input::Closed)
            .Errors(kCutWarning),
        // The console cannot be written: the run fails, and the output holds the translation
        // and nothing else.
        Row{"standard output closed", arguments, given, with({{"out.txt", File(translated)}}), "",
            1}
            .WithoutOutput()
            .Errors("wmill: cannot write to standard output: it is not open\n" + kCutWarning),
        Row{"a FIFO as the output whose reader leaves after one byte", arguments,
            with({{"in.txt", File(filling)}, {"out.txt", Fifo()}}),
            with({{"in.txt", File(filling)}, {"out.txt", Fifo()}}),
            kBanner + "Reading dictionary d.txt... done.\nTranslating in.txt to out.txt... \n"
                      "Can't write out.txt\n",
            1}
            .ReaderLeavesAfterOneByte("out.txt")
            .Errors("wmill: cannot write \"out.txt\": broken pipe (its reader has gone)\n"),
        // As with a console that cannot be written, the run fails after a whole translation.
        Row{"standard output a closed pipe", arguments, given,
            with({{"out.txt", File(translated)}}), "", 1}
            .OutputToClosedPipe()
            .Errors("wmill: cannot write to standard output: broken pipe (its reader has gone)\n" +
                    kCutWarning),
        Row{"standard input and output closed", arguments, given,
            with({{"out.txt", File(translated)}}), "", 1}
            .WithoutStandardStreams()
            .Errors("wmill: cannot write to standard output: it is not open\n" + kCutWarning),
        // The compiled scanner once passed a null pointer to memcpy for such a dictionary.
        Row{"a dictionary whose only replacement is empty", arguments,
            with({{"d.txt", File("x\n")}}),
            with({{"d.txt", File("x\n")}, {"out.txt", File(Translated("x\n", kText))}}),
            Done("in.txt", "out.txt"), 0}
            .Errors(kCutWarning),
        Row{"16 MiB of random bytes", arguments, with({{"in.txt", File(random)}}),
            with({{"in.txt", File(random)}, {"out.txt", File(Translated(kDictionary, random))}}),
            Done("in.txt", "out.txt"), 0},
        Row{"16 MiB of random bytes without a Ctrl-Z as dictionary and text",
            arguments,
            {{"d.txt", File(randomWhole)}, {"in.txt", File(randomWhole)}},
            {{"d.txt", File(randomWhole)},
             {"in.txt", File(randomWhole)},
             {"out.txt", File(Translated(randomWhole, randomWhole))}},
            Done("in.txt", "out.txt"),
            0}
            .MayUse(Proportional(kRandomBytes)),  // every entry kept, in tree and scanner
        Row{"a dictionary line of 100 MiB, all comment", arguments,
            with({{"d.txt", File(hugeComment)}}),
            with({{"d.txt", File(hugeComment)}, {"out.txt", File(Translated("", kText))}}),
            Done("in.txt", "out.txt"), 0}
            .Errors(kCutWarning),
    };
    Row unreadable{
        "a text without read permission",
        {"in.txt", "out.txt", "d.txt"},
        {{"ro", Directory()}, {"ro/d.txt", File(kDictionary)}, {"ro/in.txt", File(kText)}},
        {{"ro", Directory()}, {"ro/d.txt", File(kDictionary)}, {"ro/in.txt", File(kText)}},
        kBanner + "Reading dictionary d.txt... done.\nCan't open in.txt\n",
        1};
    unreadable.Unprivileged("ro").Errors("wmill: cannot open \"in.txt\": permission denied\n");
    unreadable.prepare = [](const Folder& folder) {
        ASSERT_EQ(::chmod((folder / "ro/in.txt").c_str(), 0), 0);
    };
    rows.push_back(unreadable);
    Row huge{"a single line of 100 MiB",
             arguments,
             {{"d.txt", File(kDictionary)}},
             {{"d.txt", File(kDictionary)},
              {"in.txt", Sized(hugeLine.size())},
              {"out.txt", File(Translated(kDictionary, hugeLine))}},
             Done("in.txt", "out.txt"),
             0};
    huge.Errors(kCutWarning);
    huge.prepare = [](const Folder& folder) { WriteHugeLine(folder / "in.txt"); };
    rows.push_back(huge);
    RunRows(WMILL_BINARY, {arguments, given}, rows);
}

// Ctrl-C ends the run at once, as it ends any console program: the output file holds what
// had been written out, here nothing, since the translation is still in its buffer.
TEST(WmillFaults, CtrlCEndsTheRun) {
    Folder folder;
    faults::WriteFile(folder / "d.txt", kDictionary);
    ASSERT_EQ(::mkfifo((folder / "in.txt").c_str(), 0644), 0);
    Launch launch = LaunchOf(WMILL_BINARY, {"in.txt", "out.txt", "d.txt"}, folder.path());
    launch.measurePeak = false;
    faults::Running running(launch);
    const int writer = OpenFifoWriter(folder / "in.txt");
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "xay\n", 4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(running.pid(), SIGINT), 0);
    const Outcome outcome = running.Finish();
    ::close(writer);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.output,
              kBanner + "Reading dictionary d.txt... done.\nTranslating in.txt to out.txt... ");
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(faults::ReadFile(folder / "out.txt"), "");
    EXPECT_EQ(faults::ReadFile(folder / "d.txt"), kDictionary);
    EXPECT_EQ(faults::Names(folder.path()),
              (std::vector<std::string>{"d.txt", "in.txt", "out.txt"}));
}

// The processors this process may run on.
int AllowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

// The first `count` processors this process may run on, as taskset names them; empty when
// it may run on fewer.
std::string FirstProcessors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return {};
    }
    std::string list;
    for (int processor = 0; processor < CPU_SETSIZE && count > 0; ++processor) {
        if (CPU_ISSET(processor, &allowed)) {
            if (!list.empty()) {
                list += ',';
            }
            list += std::to_string(processor);
            --count;
        }
    }
    return count == 0 ? list : std::string();
}

// A system that grants fewer threads than wmill's translation on several processors asks for,
// or less memory, leaves the work to the threads it has: wherever one processor finishes under
// a limit, one, two, four and all finish under it too, with the bytes of a run on one
// processor without limits (the walk's translation). The limits on address space lie between
// what one processor needs and what the parallel path needs without any fallback, where the
// threads' stacks, the loader's reading thread, the blocks made ahead while the dictionary
// loads, the translators and the compilation's threads each may find no room. The limits are set on
// the user nobody's run by prlimit (a limit on processes does not bind root), the processors by
// taskset; a limit of 1 process leaves wmill no thread beyond its own. Under the sanitizers, which
// reserve far more address space than any limit here and check for leaks at the exit on a thread of
// their own, only the limits of two and three processes are tried.
TEST(WmillFaults, FewerThreadsOrLessMemoryGiveTheSameOutput) {
    if (!faults::CanRunUnprivileged() || ::access("/usr/bin/prlimit", X_OK) != 0 ||
        ::access("/usr/bin/taskset", X_OK) != 0) {
        GTEST_SKIP() << "needs root, setpriv, prlimit and taskset to run wmill as nobody under "
                        "limits on given processors";
    }
    // 3 MB of words, past the blocks translated before any thread starts; a dictionary of
    // words and a code page's table of one-byte keys.
    std::mt19937 random(12);
    const char* const words[] = {"alpha", "beta", "gamma", "\xE0\xE1", "delta", "x"};
    std::string text;
    while (text.size() < 3'000'000) {
        text += words[random() % 6];
        text += random() % 10 == 0 ? "\r\n" : " ";
    }
    std::string table;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        table += std::string(1, static_cast<char>(byte)) + " <" + std::to_string(byte) + ">\n";
    }
    // A dictionary past the lines read before the loader's own thread starts.
    std::string longDictionary = "alpha ALPHA\nbeta B\n";
    for (int line = 0; line < 5000; ++line) {
        longDictionary += 'w';
        longDictionary += std::to_string(line);
        longDictionary += " W\n";
    }
    // 5,000 keys of a common head and a random tail, each in a 10 MB text of 300,000 lines.
    std::string keyedDictionary;
    std::string keyedText;
    for (int line = 0; line < 5000; ++line) {
        std::string number = std::to_string(line);
        number.insert(0, 5 - number.size(), '0');
        keyedDictionary += "key";
        keyedDictionary += number;
        for (int letter = 0; letter < 5; ++letter) {
            keyedDictionary += static_cast<char>('a' + random() % 6);
        }
        keyedDictionary += " repl";
        keyedDictionary += std::to_string(line);
        keyedDictionary += '\n';
    }
    for (int line = 0; line < 300'000; ++line) {
        std::string number = std::to_string(line % 5000);
        number.insert(0, 5 - number.size(), '0');
        keyedText += "some text key";
        keyedText += number;
        keyedText += "abc words here\n";
    }
    // 100,000 random keys of a few letters with their replacements, over the text of words:
    // the loader's reading thread, and its entries gathered to be sorted, hold memory beside
    // the tree while it grows.
    std::string largeDictionary;
    for (int line = 0; line < 100'000; ++line) {
        const std::size_t keyLength = 3 + random() % 10;
        for (std::size_t letter = 0; letter < keyLength; ++letter) {
            largeDictionary += static_cast<char>(0xA0 + random() % 32);
        }
        largeDictionary += ' ';
        const std::size_t replacementLength = 2 + random() % 14;
        for (std::size_t letter = 0; letter < replacementLength; ++letter) {
            largeDictionary += static_cast<char>('A' + random() % 26);
        }
        largeDictionary += '\n';
    }
    struct Case {
        std::string dictionary;
        const std::string* text;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"alpha ALPHA\nbeta B\ngam GAM\n\xE0 \xF0\n", &text, "words"},
        {table + "a A\nx XX\n", &text, "table"},
        {longDictionary, &text, "long dictionary"},
        {keyedDictionary, &keyedText, "5,000 keys"},
        {largeDictionary, &text, "100,000 keys"},
    };
    struct Limit {
        const char* option;  // prlimit's
        bool underSanitizers;
    };
    const Limit limits[] = {
        {"--nproc=1", false},      // no thread beyond wmill's own
        {"--nproc=2", true},       // one more
        {"--nproc=3", true},       // two more
        {"--as=12582912", false},  // 12 MiB
        {"--as=16384000", false},  // 16,000 KiB
        {"--as=18432000", false},  // 18,000 KiB
        {"--as=20480000", false},  // 20,000 KiB
        {"--as=24576000", false},  // 24,000 KiB
        {"--as=27648000", false},  // 27,000 KiB
        {"--as=31457280", false},  // 30 MiB
        {"--as=33792000", false},  // 33,000 KiB
        {"--as=36864000", false},  // 36,000 KiB
        {"--as=39936000", false},  // 39,000 KiB
    };
    Folder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);  // nobody writes the output there
    std::filesystem::copy_file(WMILL_BINARY, folder / "wmill");
    ASSERT_EQ(::chmod((folder / "wmill").c_str(), 0755), 0);
    for (const Case& translation : cases) {
        const std::string& dictionary = translation.dictionary;
        faults::WriteFile(folder / "in.txt", *translation.text);
        faults::WriteFile(folder / "d.txt", dictionary);
        // A copy of the program in the folder, which nobody may enter whatever the folders
        // above the build allow (a clone in a private temporary folder, say).
        const std::string run = (folder / "wmill").string();
        const auto translate = [&](const std::vector<std::string>& limitAndProcessors) {
            std::filesystem::remove(folder / "out.txt");
            std::vector<std::string> arguments = limitAndProcessors;
            arguments.insert(arguments.end(), {run, "in.txt", "out.txt", "d.txt"});
            Launch launch = LaunchOf(arguments.front(), {}, folder.path());
            launch.arguments.assign(arguments.begin() + 1, arguments.end());
            launch.measurePeak = false;
            launch.unprivileged = true;
            const Outcome outcome = faults::RunToEnd(launch);
            std::error_code ignored;
            const bool written = std::filesystem::exists(folder / "out.txt", ignored);
            return std::make_pair(outcome,
                                  written ? faults::ReadFile(folder / "out.txt") : std::string());
        };
        const auto [alone, expected] = translate({"/usr/bin/taskset", "-c", FirstProcessors(1)});
        ASSERT_EQ(alone.exitCode, 0) << alone.errors;
        ASSERT_TRUE(expected == Translated(dictionary, *translation.text)) << translation.name;
        for (const Limit& limit : limits) {
#ifdef FAULTS_SANITIZED
            if (!limit.underSanitizers) {
                continue;
            }
#endif
            const auto [oneProcessor, oneOutput] =
                translate({"/usr/bin/prlimit", limit.option, "--", "/usr/bin/taskset", "-c",
                           FirstProcessors(1)});
            if (oneProcessor.exitCode != 0) {
                // One thread cannot finish either: nothing more to ask of several.
                EXPECT_NE(oneProcessor.errors.find("not enough memory"), std::string::npos)
                    << limit.option << ": " << oneProcessor.errors;
                continue;
            }
            for (const int processors : {1, 2, 4, AllowedProcessors()}) {
                const std::string list = FirstProcessors(processors);
                if (list.empty()) {
                    continue;  // this machine lets the tests run on fewer
                }
                const auto [outcome, output] = translate(
                    {"/usr/bin/prlimit", limit.option, "--", "/usr/bin/taskset", "-c", list});
                const std::string where =
                    std::string(limit.option) + " on processors " + list + ", " + translation.name;
                EXPECT_EQ(outcome.exitCode, 0) << where << ": " << outcome.errors;
                EXPECT_EQ(outcome.errors, "") << where;
                EXPECT_EQ(outcome.output, Done("in.txt", "out.txt")) << where;
                EXPECT_TRUE(output == expected) << where;
            }
        }
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
}

}  // namespace
