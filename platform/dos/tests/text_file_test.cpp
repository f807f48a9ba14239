// DOS text files: line reading at its boundaries, under every buffering, against a plain
// reading of the rules; writing and what a failure leaves behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos/memory.h"
#include "dos/textfile.h"

namespace dos {
namespace {

// The lines of a DOS text file read the plain way, one character at a time, as the rules say:
// a line ends at CR LF, at a CR alone or at an LF alone.
std::vector<std::string> PlainLines(const std::string& input, std::size_t capacity) {
    std::string text = input.substr(0, input.find('\x1a'));
    std::vector<std::string> lines;
    std::size_t position = 0;
    auto isLineEnd = [&](std::size_t at) { return text[at] == '\r' || text[at] == '\n'; };
    while (position < text.size()) {
        std::string line;
        while (position < text.size() && !isLineEnd(position) && line.size() < capacity) {
            line += text[position++];
        }
        while (position < text.size() && !isLineEnd(position)) {
            ++position;
        }
        if (position < text.size()) {
            const bool carriageReturn = text[position++] == '\r';
            if (carriageReturn && position < text.size() && text[position] == '\n') {
                ++position;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The lines as TextReader gives them, with a buffer of bufferSize bytes and reads that give
// at most chunk bytes each.
// With view set, through ReadLineView instead of ReadLine.
std::vector<std::string> ReaderLines(const std::string& input, std::size_t capacity,
                                     std::size_t bufferSize, std::size_t chunk, bool view = false) {
    MemoryFileSystem files;
    files.File("in.txt") = input;
    files.readChunk = chunk;
    Handle handle = -1;
    EXPECT_TRUE(files.OpenRead("in.txt", handle).ok());
    TextReader reader(files, handle, bufferSize);
    std::vector<std::string> lines;
    std::string line(capacity, '\0');
    for (;;) {
        bool atEnd = false;
        EXPECT_TRUE(reader.AtEnd(atEnd).ok());
        if (atEnd) {
            break;
        }
        if (view) {
            std::string_view text;
            EXPECT_TRUE(reader.ReadLineView(line.data(), capacity, text).ok());
            EXPECT_LE(text.size(), capacity);
            lines.emplace_back(text);
            continue;
        }
        std::size_t length = 0;
        EXPECT_TRUE(reader.ReadLine(line.data(), capacity, length).ok());
        EXPECT_LE(length, capacity);
        lines.push_back(line.substr(0, length));
    }
    EXPECT_TRUE(reader.Close().ok());
    return lines;
}

// What a copier writes that passes on the copyable runs whole and every other line through
// ReadLineView, each line followed by CR LF.
std::string CopierOutput(const std::string& input, std::size_t capacity, std::size_t bufferSize,
                         std::size_t chunk) {
    MemoryFileSystem files;
    files.File("in.txt") = input;
    files.readChunk = chunk;
    Handle handle = -1;
    EXPECT_TRUE(files.OpenRead("in.txt", handle).ok());
    TextReader reader(files, handle, bufferSize);
    std::string output;
    std::string scratch(capacity, '\0');
    for (;;) {
        bool atEnd = false;
        EXPECT_TRUE(reader.AtEnd(atEnd).ok());
        if (atEnd) {
            break;
        }
        output += reader.TakeCopyableLines(capacity);
        EXPECT_TRUE(reader.AtEnd(atEnd).ok());
        if (atEnd) {
            break;
        }
        std::string_view line;
        EXPECT_TRUE(reader.ReadLineView(scratch.data(), capacity, line).ok());
        output += line;
        output += "\r\n";
    }
    return output;
}

std::string PlainCopy(const std::string& input, std::size_t capacity) {
    std::string output;
    for (const std::string& line : PlainLines(input, capacity)) {
        output += line + "\r\n";
    }
    return output;
}

struct LineCase {
    const char* what;
    std::string input;
    std::vector<std::string> lines;  // with capacity 5
};

const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"empty input", "", {}},
        {"only CR LF", "\r\n", {""}},
        {"lone CR ends a line", "ab\rcd\r", {"ab", "cd"}},
        {"CR LF is one line end", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CR CR is two line ends", "ab\r\r\ncd", {"ab", "", "cd"}},
        {"CR LF LF is two line ends", "ab\r\n\ncd", {"ab", "", "cd"}},
        {"lone LF ends a line", "a\nb\nc", {"a", "b", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"LF LF", "a\n\nb\n", {"a", "", "b"}},
        {"every mix", "a\r\nb\rc\nd\n\re\r\r\nf", {"a", "b", "c", "d", "", "e", "", "f"}},
        {"last line without end", "ab\r\ncd", {"ab", "cd"}},
        {"exactly capacity", "abcde\r\nf", {"abcde", "f"}},
        {"capacity exceeded", "abcdefgh\r\nij", {"abcde", "ij"}},
        {"long line with CR right after capacity", "abcdef\rg", {"abcde", "g"}},
        {"long line at the end", "abcdefghij", {"abcde"}},
        {"LF-only lines", "abc\ndef\nghi\n", {"abc", "def", "ghi"}},
        {"long LF line", "abcdefgh\nij\n", {"abcde", "ij"}},
        {"long line with LF right after capacity", "abcdef\ng", {"abcde", "g"}},
        {"long line cut before a CR LF", "abcdefgh\r\nij", {"abcde", "ij"}},
        {"long line cut, then LF CR", "abcdefgh\n\rij", {"abcde", "", "ij"}},
        {"Ctrl-Z ends the text",
         "ab\x1a"
         "cd\r\nef",
         {"ab"}},
        {"Ctrl-Z at a line start",
         "ab\r\n\x1a"
         "cd",
         {"ab"}},
        {"Ctrl-Z first",
         "\x1a"
         "ab",
         {}},
        {"Ctrl-Z after CR", "ab\r\x1a\ncd", {"ab"}},
        {"Ctrl-Z in the lost rest",
         "abcdefg\x1a"
         "h\r\nij",
         {"abcde"}},
        {"other bytes pass",
         std::string("\t\x00\x7f\xe0\xff\r\n", 7),
         {std::string("\t\x00\x7f\xe0\xff", 5)}},
    };
    return cases;
}

TEST(TextReader, LinesAtTheirBoundaries) {
    for (const LineCase& c : LineCases()) {
        ASSERT_EQ(PlainLines(c.input, 5), c.lines) << c.what;
        for (std::size_t bufferSize : {1, 2, 3, 7, 4096}) {
            for (std::size_t chunk : {1, 2, 3, 1000000}) {
                EXPECT_EQ(ReaderLines(c.input, 5, bufferSize, chunk), c.lines)
                    << c.what << ", buffer " << bufferSize << ", chunk " << chunk;
                EXPECT_EQ(ReaderLines(c.input, 5, bufferSize, chunk, true), c.lines)
                    << c.what << ", by view, buffer " << bufferSize << ", chunk " << chunk;
                EXPECT_EQ(CopierOutput(c.input, 5, bufferSize, chunk), PlainCopy(c.input, 5))
                    << c.what << ", copier, buffer " << bufferSize << ", chunk " << chunk;
            }
        }
    }
}

TEST(TextReader, AgreesWithPlainReadingOnRandomText) {
    std::mt19937 random(866);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', '\xe0', ' '};
    for (int round = 0; round < 400; ++round) {
        std::string input;
        std::size_t size = random() % 300;
        for (std::size_t i = 0; i < size; ++i) {
            // Ctrl-Z rare, so that most texts go on for a while.
            std::size_t pick = random() % 40;
            input += pick == 0 ? '\x1a' : alphabet[pick % 7 == 4 ? 0 : pick % 7];
        }
        std::size_t capacity = 1 + random() % 12;
        std::size_t bufferSize = 1 + random() % 20;
        std::size_t chunk = 1 + random() % 25;
        EXPECT_EQ(ReaderLines(input, capacity, bufferSize, chunk), PlainLines(input, capacity))
            << "round " << round;
        EXPECT_EQ(ReaderLines(input, capacity, bufferSize, chunk, true),
                  PlainLines(input, capacity))
            << "round " << round;
    }
}

// Mostly well-formed CR LF text with lines around the capacity, and now and then a lone CR, a
// lone LF, an LF CR, a CR CR LF or a Ctrl-Z; buffers large enough for the 64-byte blocks of
// TakeCopyableLines, and small enough that lines and blocks straddle refills.
TEST(TextReader, CopyableRunsAgreeWithPlainReading) {
    std::mt19937 random(1251);
    for (int round = 0; round < 600; ++round) {
        const std::size_t capacity = round % 3 == 0 ? 5 + random() % 10 : 100;
        std::string input;
        const std::size_t lines = random() % 120;
        for (std::size_t i = 0; i < lines; ++i) {
            const std::size_t length = random() % (round % 2 == 0 ? capacity + 3 : 2 * capacity);
            for (std::size_t j = 0; j < length; ++j) {
                input += static_cast<char>("abc \xe0\xff\t\n"[random() % 8]);
            }
            const std::size_t end = random() % 60;
            input += end == 0   ? "\r"
                     : end == 1 ? "\r\r\n"
                     : end == 2 ? "\n"
                     : end == 3 ? "\n\r"
                                : "\r\n";
            if (random() % 500 == 0) {
                input += '\x1a';
            }
        }
        if (random() % 4 == 0 && !input.empty()) {
            input.pop_back();  // no line end, or a CR without its LF, at the very end
        }
        const std::size_t bufferSize = round % 4 == 0 ? 1 + random() % 70 : 65 + random() % 900;
        const std::size_t chunk = random() % 3 == 0 ? 1 + random() % 200 : 1000000;
        EXPECT_EQ(CopierOutput(input, capacity, bufferSize, chunk), PlainCopy(input, capacity))
            << "round " << round << ", capacity " << capacity << ", buffer " << bufferSize;
        EXPECT_EQ(ReaderLines(input, capacity, bufferSize, chunk, true),
                  PlainLines(input, capacity))
            << "round " << round;
    }
}

TEST(TextReader, ReadsInLargeBlocksAndNotPastCtrlZ) {
    MemoryFileSystem files;
    files.File("in.txt") = std::string(3 * kTextBufferSize, 'x');
    Handle handle = -1;
    ASSERT_TRUE(files.OpenRead("in.txt", handle).ok());
    TextReader reader(files, handle);
    char line[255];
    std::size_t length = 0;
    ASSERT_TRUE(reader.ReadLine(line, sizeof line, length).ok());
    EXPECT_EQ(length, 255u);
    // The rest of the long line was skipped in whole buffers, and the end found.
    EXPECT_EQ(files.readRequests, std::vector<std::size_t>(4, kTextBufferSize));

    // Standard input with more behind a Ctrl-Z: nothing is read once the Ctrl-Z is seen, so a
    // keyboard or a pipe is not waited for.
    files.standardInput =
        "typed\r\n\x1a"
        "more";
    files.readChunk = 9;  // the first read gives everything up to and with the Ctrl-Z
    files.readRequests.clear();
    ASSERT_TRUE(files.StandardInput(handle).ok());
    TextReader keyboard(files, handle);
    bool atEnd = true;
    ASSERT_TRUE(keyboard.AtEnd(atEnd).ok());
    EXPECT_FALSE(atEnd);
    ASSERT_TRUE(keyboard.ReadLine(line, 100, length).ok());
    EXPECT_EQ(std::string(line, length), "typed");
    ASSERT_TRUE(keyboard.AtEnd(atEnd).ok());
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(files.readRequests.size(), 1u);
}

TEST(TextReader, ReadFailuresGiveTheirNumber) {
    MemoryFileSystem files;
    files.File("in.txt") = "abc\r\ndefgh\r\n";
    files.FaultsOf("in.txt").readError = 162;
    files.FaultsOf("in.txt").readLimit = 7;
    Handle handle = -1;
    ASSERT_TRUE(files.OpenRead("in.txt", handle).ok());
    TextReader reader(files, handle, 4);
    char line[10];
    std::size_t length = 0;
    bool atEnd = true;
    ASSERT_TRUE(reader.AtEnd(atEnd).ok());
    ASSERT_TRUE(reader.ReadLine(line, sizeof line, length).ok());
    EXPECT_EQ(std::string(line, length), "abc");
    EXPECT_EQ(reader.ReadLine(line, sizeof line, length).error, 162);
    EXPECT_EQ(std::string(line, length), "de");

    // A failure met by the end test.
    MemoryFileSystem empty;
    empty.File("in.txt");
    empty.FaultsOf("in.txt").readError = 152;
    ASSERT_TRUE(empty.OpenRead("in.txt", handle).ok());
    TextReader failing(empty, handle);
    EXPECT_EQ(failing.AtEnd(atEnd).error, 152);
}

TEST(TextWriter, WritesLinesWithCrLfAndFlushesOnClose) {
    MemoryFileSystem files;
    Handle handle = -1;
    ASSERT_TRUE(files.Create("out.txt", handle).ok());
    TextWriter writer(files, handle, kMinimumWriteBuffer);
    ASSERT_TRUE(writer.WriteLine("abc").ok());
    ASSERT_TRUE(writer.WriteLine("").ok());
    ASSERT_TRUE(writer.Write("0123456789abcdefghij").ok());  // more than the buffer holds
    ASSERT_TRUE(writer.WriteLineEnd().ok());
    ASSERT_TRUE(writer.WriteLine("a longer line than the buffer").ok());
    char* cursor = nullptr;
    ASSERT_TRUE(writer.Reserve(5, cursor).ok());
    EXPECT_GE(writer.RoomAfter(cursor), 5u);
    cursor[0] = 'x';
    cursor[1] = 'y';
    writer.Commit(cursor + 2);
    ASSERT_TRUE(writer.Reserve(100, cursor).ok());  // more than the buffer: all of it
    EXPECT_EQ(writer.RoomAfter(cursor), kMinimumWriteBuffer);
    writer.Commit(cursor);
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_EQ(files.File("out.txt"),
              "abc\r\n\r\n0123456789abcdefghij\r\na longer line than the buffer\r\nxy");
    EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST(TextWriter, FailureLeavesWhatHadGoneOutAndDestructionFlushesNothing) {
    const std::string block(kMinimumWriteBuffer, 'b');
    MemoryFileSystem files;
    files.FaultsOf("out.txt").space = 2 * kMinimumWriteBuffer + 3;
    Handle handle = -1;
    ASSERT_TRUE(files.Create("out.txt", handle).ok());
    {
        TextWriter writer(files, handle, kMinimumWriteBuffer);
        ASSERT_TRUE(writer.Write(block).ok());
        EXPECT_EQ(files.File("out.txt"), "");  // held until the buffer must make room
        ASSERT_TRUE(writer.Write("c").ok());
        EXPECT_EQ(files.File("out.txt"), block);
        ASSERT_TRUE(writer.Write(block).ok());  // the second block goes out
        EXPECT_EQ(files.File("out.txt").size(), 2 * kMinimumWriteBuffer);
        EXPECT_EQ(writer.Write(block).error, 101);  // only 3 more bytes fit: short write
        EXPECT_EQ(files.File("out.txt"), block + "c" + block.substr(1) + "bbb");
    }
    EXPECT_EQ(files.File("out.txt").size(), 2 * kMinimumWriteBuffer + 3);

    MemoryFileSystem other;
    ASSERT_TRUE(other.Create("out.txt", handle).ok());
    {
        TextWriter writer(other, handle, 64);
        ASSERT_TRUE(writer.WriteLine("held in the buffer").ok());
    }
    EXPECT_EQ(other.File("out.txt"), "");

    // A close whose last write fails leaves the file open, to the operating system.
    MemoryFileSystem full;
    full.FaultsOf("out.txt").space = 0;
    ASSERT_TRUE(full.Create("out.txt", handle).ok());
    TextWriter writer(full, handle, 64);
    ASSERT_TRUE(writer.WriteLine("x").ok());
    EXPECT_EQ(writer.Close().error, 101);
    EXPECT_EQ(full.OpenHandles(), 1u);
}

}  // namespace
}  // namespace dos
