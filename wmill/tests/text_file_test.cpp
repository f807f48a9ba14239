/*
 * Checks the line reader and the gathering writer against in-memory files that hand out bytes in
 * chunks of a chosen size and can fail after a given number of bytes. A table of worked cases pins
 * down how ReadTextLine cuts text into lines; NextLine and inputs over a caller's block are then
 * compared with it on random texts, so they are held to the same rules. Reading keeps one order:
 * AtEnd is tested before each read, and Failed is asked once the end is reached. The writer is
 * judged by the sink's bytes, its number of writes and the results of Flush and Close.
 */
#include "wmill/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_files.h"

namespace wmill {
namespace {

using tests::MemorySink;
using tests::MemorySource;

// Every line that the reads deliver, testing the end state before each read as the
// translator's callers do.
std::vector<std::string> ReadAllLines(TextInput& input) {
    std::vector<std::string> lines;
    TextLine line;
    // A fresh input is not yet at its end even over an empty file, so at least one line is read:
    // no bytes give one empty line, and "ab\n" gives "ab" and "".
    while (!input.AtEnd()) {
        ReadTextLine(input, line);
        // The terminator stands behind the counted length, but a line may hold zero bytes itself,
        // so the length alone tells where it ends.
        EXPECT_EQ(line.text[line.length], '\0');
        lines.emplace_back(line.View());
    }
    return lines;
}

// The lines with every run of more than three equal bytes written as byte*count, so that
// a failure report stays readable.
std::vector<std::string> Summary(const std::vector<std::string>& lines) {
    std::vector<std::string> summary;
    for (const std::string& line : lines) {
        std::string text;
        // No step in the loop header: start jumps to the end of the run, which is at least one
        // byte long because line[start] equals itself.
        for (std::size_t start = 0; start < line.size();) {
            std::size_t end = start;
            while (end < line.size() && line[end] == line[start]) {
                ++end;
            }
            // "aaa" stays as it is and "aaaa" becomes "a*4". The tests put no asterisk or digit in
            // their texts, so two different lines cannot get the same summary.
            if (end - start > 3) {
                text += line[start];
                text += '*';
                text += std::to_string(end - start);
            } else {
                text.append(line, start, end - start);
            }
            start = end;
        }
        summary.push_back(text);
    }
    return summary;
}

// A line is cut once it holds 4094 characters, before the reader knows what follows. With 4093
// characters the line feed still ends the same line; with 4094 it is left over and ends a second,
// empty line, and the end of the file gives a third.
TEST(ReadTextLine, FollowsTheTextFileRules) {
    const std::string full(4094, 'x');
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CRs are dropped without being counted: 4091 characters, two CRs and "ab" make 4093, so the
    // line feed still fits. Ctrl-Z ends the text wherever it stands, and what precedes it is
    // delivered as the last line.
    const std::vector<Case> cases = {
        {"empty input", "", {""}},
        {"one line feed", "\n", {"", ""}},
        {"last line without line feed", "ab\ncd", {"ab", "cd"}},
        {"last line with line feed", "ab\ncd\n", {"ab", "cd", ""}},
        {"CR LF line ends", "ab\r\ncd\r\n", {"ab", "cd", ""}},
        {"CR inside a line", "co\rl\n", {"col", ""}},
        {"lone CRs only", "\r\r\r", {""}},
        {"Ctrl-Z in a line",
         "ab\x1a"
         "cd\nef\n",
         {"ab"}},
        {"Ctrl-Z after the last line feed", "ab\n\x1a", {"ab", ""}},
        {"Ctrl-Z first",
         "\x1a"
         "ab\n",
         {""}},
        {"zero byte inside a line", std::string("a\0b\n", 4), {std::string("a\0b", 3), ""}},
        {"4094 characters and line feed", full + "\n", {full, "", ""}},
        {"4094 characters at the end", full, {full, ""}},
        {"4093 characters and line feed", full.substr(1) + "\n", {full.substr(1), ""}},
        {"4095 characters and line feed", full + "y\n", {full, "y", ""}},
        {"4094 characters then CR LF", full + "\r\nz", {full, "", "z"}},
        {"CRs do not count as characters",
         full.substr(3) + "\r\r" + "ab\n",
         {full.substr(3) + "ab", ""}},
        {"8190 characters", full + full + "\n", {full, full, "", ""}},
    };
    for (const Case& c : cases) {
        // One-byte chunks part each CR from its LF, three-byte chunks move the seams about, and
        // the last size is larger than the longest text here.
        for (std::size_t chunkSize : {std::size_t{1}, std::size_t{3}, std::size_t{1 << 20}}) {
            MemorySource source(c.bytes, chunkSize);
            TextInput input(source);
            EXPECT_EQ(Summary(ReadAllLines(input)), Summary(c.lines))
                << c.name << ", chunks of " << chunkSize;
            EXPECT_FALSE(input.Failed()) << c.name;
        }
    }
}

// The first chunk of 16 bytes holds "ab", the Ctrl-Z and 13 of the 200,000 letters behind it. A
// count of one read proves that the reader asks for nothing more, not even to confirm the end.
TEST(ReadTextLine, NothingAfterCtrlZIsReadFromTheFile) {
    MemorySource source(std::string("ab\x1a") + std::string(200000, 'c'), 16);
    TextInput input(source);
    EXPECT_EQ(ReadAllLines(input), std::vector<std::string>{"ab"});
    EXPECT_EQ(source.reads, 1);
}

// An error acts as an end of file at that spot: bytes already received are still delivered, and
// Failed is what tells the two apart. Failing after 4 bytes gives "ab" and "c"; after 3, the line
// feed has arrived, so an empty line follows "ab".
TEST(ReadTextLine, ReadErrorEndsTheStreamAndIsRemembered) {
    struct Case {
        std::string bytes;
        std::size_t failAfter;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ab\ncd\n", 0, {""}},
        {"ab\ncd\n", 4, {"ab", "c"}},
        {"ab\ncd\n", 3, {"ab", ""}},
    };
    for (const Case& c : cases) {
        MemorySource source(c.bytes, 1, c.failAfter);
        TextInput input(source);
        EXPECT_EQ(ReadAllLines(input), c.lines) << "failing after " << c.failAfter;
        EXPECT_TRUE(input.Failed());
    }
}

// NextLine against ReadTextLine: the same lines, the same end state after each, the same
// reads of the file, over random texts of LF, CR, Ctrl-Z, NUL and lines around the
// 4094-character cut, read in chunks from one byte to more than a block, now and then
// failing part way.
TEST(NextLine, DeliversWhatReadTextLineDelivers) {
    // A fixed seed builds the same texts on each run, so the round number in a message is enough
    // to find a failing one again.
    std::mt19937 random(4094);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int pieces = static_cast<int>(random() % 30);
        for (int piece = 0; piece < pieces; ++piece) {
            switch (random() % 10) {
                case 0:
                    text += '\r';
                    break;
                case 1:
                    text += "\r\n";
                    break;
                case 2:
                    // Ctrl-Z hides whatever comes after it, so it is kept rare, about one piece in
                    // 60; otherwise most of a long text would go unread.
                    text += random() % 6 == 0 ? '\x1a' : '\0';
                    break;
                case 3:
                    // 4090 to 4099 characters, on both sides of the cut: 4093 make one line, 4094
                    // leave an empty one behind, 4099 leave five characters.
                    text += std::string(4090 + random() % 10, 'a') + "\n";
                    break;
                case 4:
                    // After a lone CR the line runs on into the next piece, so the cut can fall
                    // inside that piece.
                    text += std::string(4092 + random() % 5, 'b') + (random() % 2 ? "\r\n" : "\r");
                    break;
                default:
                    text +=
                        std::string(random() % 40, static_cast<char>('c' + random() % 3)) + "\n";
            }
        }
        const std::size_t chunkSizes[] = {1, 2, 7, 4093, 4094, 4095, 4096, 1 + random() % 300'000};
        const std::size_t chunkSize = chunkSizes[random() % std::size(chunkSizes)];
        // One round in five fails, after 0 bytes up to the whole text. Adding 1 includes the
        // failure right behind the last byte and avoids a division by zero for an empty text.
        const std::size_t failAfter =
            random() % 5 == 0 ? random() % (text.size() + 1) : MemorySource::kNever;
        MemorySource expectedSource(text, chunkSize, failAfter);
        MemorySource actualSource(text, chunkSize, failAfter);
        TextInput expectedInput(expectedSource);
        TextInput actualInput(actualSource);
        TextLine expectedLine;
        TextLine actualLine;
        int lineNumber = 0;
        // The expected input drives the loop. The check inside catches an actual input that ends
        // too early, the one after the loop an input that ends too late.
        while (!expectedInput.AtEnd()) {
            ASSERT_FALSE(actualInput.AtEnd()) << "round " << round << ", line " << lineNumber;
            ReadTextLine(expectedInput, expectedLine);
            const std::string_view actual = actualInput.NextLine(actualLine);
            // Stops at the first difference, because the two inputs would be out of step from then
            // on.
            ASSERT_EQ(actual, expectedLine.View()) << "round " << round << ", line " << lineNumber;
            ++lineNumber;
        }
        EXPECT_TRUE(actualInput.AtEnd()) << "round " << round;
        EXPECT_EQ(actualInput.Failed(), expectedInput.Failed()) << "round " << round;
        // Equal counts show that NextLine neither reads further ahead nor asks again after the
        // end.
        EXPECT_EQ(actualSource.reads, expectedSource.reads) << "round " << round;
    }
}

// A text input over the caller's block, of any size and used again file after file, delivers
// what one over its own block does: the same lines, line views included, and the same end
// state.
TEST(TextInput, ReadsThroughTheCallersBlockOfAnySizeFileAfterFile) {
    std::mt19937 random(131072);
    // A line of 4094 characters cannot lie whole in the smallest blocks, so it has to be put
    // together over several fills.
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                        std::size_t{4095}, TextInput::kBlockSize}) {
        // Made once per size and never cleared, so each file starts over the bytes of the one
        // before; reading past what was filled would bring those into a line.
        std::vector<char> block(blockSize);
        for (int round = 0; round < 40; ++round) {
            std::string text;
            const int pieces = static_cast<int>(random() % 12);
            for (int piece = 0; piece < pieces; ++piece) {
                switch (random() % 6) {
                    case 0:
                        text += "\r\n";
                        break;
                    case 1:
                        text += random() % 4 == 0 ? '\x1a' : '\r';
                        break;
                    case 2:
                        text += std::string(4093 + random() % 4, 'a') + "\n";
                        break;
                    default:
                        text += std::string(random() % 30, static_cast<char>('b' + random() % 3)) +
                                "\n";
                }
            }
            const std::size_t chunkSize = std::size_t{1} << (random() % 14);
            const std::size_t failAfter =
                random() % 6 == 0 ? random() % (text.size() + 1) : MemorySource::kNever;
            MemorySource ownSource(text, chunkSize, failAfter);
            MemorySource callersSource(text, chunkSize, failAfter);
            MemorySource viewedSource(text, chunkSize, failAfter);
            TextInput own(ownSource);
            TextInput callers(callersSource, block.data(), block.size());
            const std::vector<std::string> lines = ReadAllLines(own);
            ASSERT_EQ(Summary(ReadAllLines(callers)), Summary(lines))
                << "block of " << blockSize << ", round " << round;
            EXPECT_EQ(callers.Failed(), own.Failed()) << "block of " << blockSize;

            // Shares its block with the input before it, which is possible because that one has
            // been read to its end. Two inputs read in turns would overwrite each other's bytes.
            TextInput viewed(viewedSource, block.data(), block.size());
            TextLine line;
            std::vector<std::string> views;
            while (!viewed.AtEnd()) {
                // The view is copied at once, since the next call may reuse the memory it refers
                // to.
                views.emplace_back(viewed.NextLine(line));
            }
            ASSERT_EQ(Summary(views), Summary(lines))
                << "block of " << blockSize << ", round " << round << ", line views";
        }
    }
}

TEST(TextOutput, GathersBytesIntoLargeBlocksAndKeepsThemExact) {
    // Blocks of kBlockSize, then after so many bytes (none when more than are written) of
    // `largestBlock`.
    struct Case {
        std::size_t largestBlock;
        // SIZE_MAX is never reached, so Enlarge is not called; 0 calls it before the first write;
        // 300,000 calls it partway through the roughly 2.3 million bytes of numbered lines.
        std::size_t enlargedAfter;
    };
    for (const Case c :
         {Case{TextOutput::kBlockSize, SIZE_MAX}, Case{4 * TextOutput::kBlockSize, 0},
          Case{4 * TextOutput::kBlockSize, 300'000}}) {
        MemorySink sink;
        std::string expected;
        {
            TextOutput output(sink, c.largestBlock);
            bool enlarged = false;
            for (int index = 0; index < 300000; ++index) {
                // The expected text doubles as the count of bytes written so far, so the switch
                // comes at the first line boundary at or past the limit.
                if (!enlarged && expected.size() >= c.enlargedAfter) {
                    output.Enlarge();
                    enlarged = true;
                }
                const std::string piece = std::to_string(index);
                output.Write(piece);
                output.WriteLineBreak();
                expected += piece + "\r\n";
            }
            const std::string large(c.largestBlock + 1,
                                    'L');  // larger than a block: written directly
            // The gathered bytes must reach the sink before this piece, or the order would be
            // broken; the tail then starts a new block.
            output.Write(large);
            expected += large;
            output.Write("tail");
            expected += "tail";
            EXPECT_TRUE(output.Close());
        }
        EXPECT_EQ(sink.Bytes(), expected) << "enlarged after " << c.enlargedAfter;
        EXPECT_TRUE(sink.closed);
        // Full blocks, the one before the large write, the large write and the tail.
        const std::size_t blocks =
            c.enlargedAfter == SIZE_MAX
                ? expected.size() / c.largestBlock
                : c.enlargedAfter / TextOutput::kBlockSize + expected.size() / c.largestBlock;
        // Sending each piece and line break by itself would take 600,000 writes. The limit is
        // generous, as the total it divides includes the large write too.
        EXPECT_LE(static_cast<std::size_t>(sink.writes), blocks + 3)
            << "enlarged after " << c.enlargedAfter;
    }
}

TEST(TextOutput, ReportsEveryKindOfWriteFailure) {
    {
        MemorySink sink(/*failAfter=*/0);
        TextOutput output(sink);
        output.Write("abc");
        EXPECT_FALSE(output.Failed());  // still gathered
        // Three bytes do not fill a block, so the sink is first tried here and the failure cannot
        // show earlier.
        EXPECT_FALSE(output.Flush());
        EXPECT_TRUE(output.Failed());
        EXPECT_FALSE(output.Close());
    }
    {
        MemorySink sink(/*failAfter=*/1000);
        TextOutput output(sink);
        // Failed can turn true only when a full block goes out, so up to 2,000,000 bytes are
        // offered without a Flush.
        for (int index = 0; index < 200000 && !output.Failed(); ++index) {
            output.Write("0123456789");
        }
        EXPECT_TRUE(output.Failed());
        EXPECT_FALSE(output.Close());
    }
    {
        MemorySink sink(MemorySource::kNever, /*closeFails=*/true);
        TextOutput output(sink);
        output.Write("abc");
        EXPECT_TRUE(output.Flush());
        // Here the bytes arrive whole and only the closing fails, so Close must pass on the sink's
        // own result besides earlier write errors.
        EXPECT_FALSE(output.Close());
        EXPECT_EQ(sink.Bytes(), "abc");
    }
}

}  // namespace
}  // namespace wmill
