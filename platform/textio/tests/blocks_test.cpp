// The block reader and writer over scripted inputs and outputs: what is delivered under every
// block size and read size, what is read from the input and when, and what a failure leaves.
#include "textio/blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace textio {
namespace {

// An input that gives at most `chunk` bytes a read and fails (error 7) at read number
// `failingRead` (0: never). It records the capacity of every read asked of it.
class ScriptedSource final : public Source {
  public:
    ScriptedSource(std::string text, std::size_t chunk, std::size_t failingRead = 0)
        : text_(std::move(text)), chunk_(chunk), failingRead_(failingRead) {}

    Error Read(char* buffer, std::size_t capacity, std::size_t& count) override {
        requests.push_back(capacity);
        if (requests.size() == failingRead_) {
            return 7;
        }
        count = std::min({capacity, chunk_, text_.size() - position_});
        text_.copy(buffer, count, position_);
        position_ += count;
        return kNoError;
    }

    std::vector<std::size_t> requests;

  private:
    std::string text_;
    std::size_t chunk_;
    std::size_t failingRead_;
    std::size_t position_ = 0;
};

// Everything the reader delivers, asking each time for `want` bytes and taking at most
// `take` of those buffered.
std::string Drain(BlockReader& reader, std::size_t want, std::size_t take) {
    std::string delivered;
    for (;;) {
        EXPECT_EQ(reader.EnsureBuffered(want), kNoError);
        if (reader.Empty()) {
            return delivered;
        }
        if (!reader.Ended()) {
            EXPECT_GE(reader.Buffered(), want);
        }
        const std::size_t count = std::min(take, reader.Buffered());
        delivered.append(reader.Begin(), count);
        reader.Take(count);
    }
}

TEST(BlockReader, DeliversTheTextUpToCtrlZUnderEveryBuffering) {
    std::mt19937 random(11);
    std::string text;
    for (int index = 0; index < 3000; ++index) {
        text += static_cast<char>(random() % 200 == 0 ? kEndOfText : 'a' + random() % 26);
    }
    const std::string expected = text.substr(0, text.find(kEndOfText));
    for (const std::size_t capacity : {1, 2, 7, 64, 4096}) {
        for (const std::size_t chunk : {1, 3, 100, 10000}) {
            for (const std::size_t want : {1, 2, 5}) {
                SCOPED_TRACE(std::to_string(capacity) + " " + std::to_string(chunk) + " " +
                             std::to_string(want));
                ScriptedSource source(text, chunk);
                std::vector<char> storage(capacity);
                BlockReader reader(source, storage.data(), capacity);
                EXPECT_EQ(Drain(reader, std::min(want, capacity), 3), expected);
                EXPECT_TRUE(reader.Ended());
                // Never a read past the Ctrl-Z, and never one of nothing.
                const std::size_t reads = source.requests.size();
                EXPECT_EQ(reader.EnsureBuffered(1), kNoError);
                EXPECT_EQ(source.requests.size(), reads);
                for (const std::size_t request : source.requests) {
                    EXPECT_GE(request, 1u);
                }
            }
        }
    }
}

TEST(BlockReader, ReadsOnlyWhenAskedAndIntoAllTheFreeRoom) {
    ScriptedSource source("abcdefghij", 4);
    char storage[6];
    BlockReader reader(source, storage, sizeof storage);
    EXPECT_TRUE(source.requests.empty());
    ASSERT_EQ(reader.EnsureBuffered(1), kNoError);
    EXPECT_EQ(std::string(reader.Begin(), reader.End()), "abcd");
    reader.Take(3);
    ASSERT_EQ(reader.EnsureBuffered(1), kNoError);  // "d" is buffered: no read
    ASSERT_EQ(reader.EnsureBuffered(3), kNoError);  // "d" moves to the front, 5 bytes asked
    EXPECT_EQ(std::string(reader.Begin(), reader.End()), "defgh");
    EXPECT_EQ(source.requests, (std::vector<std::size_t>{6, 5}));
    reader.Take(5);
    ASSERT_EQ(reader.EnsureBuffered(100), kNoError);  // more than the block: as much as fits
    EXPECT_EQ(std::string(reader.Begin(), reader.End()), "ij");
    EXPECT_TRUE(reader.Ended());
    EXPECT_EQ(source.requests, (std::vector<std::size_t>{6, 5, 6, 4}));
}

TEST(BlockReader, FailedReadKeepsWhatWasBufferedAndIsTriedAgain) {
    ScriptedSource source("abcdef", 2, 2);
    char storage[8];
    BlockReader reader(source, storage, sizeof storage);
    ASSERT_EQ(reader.EnsureBuffered(1), kNoError);
    EXPECT_EQ(reader.EnsureBuffered(4), 7);
    EXPECT_EQ(std::string(reader.Begin(), reader.End()), "ab");
    EXPECT_FALSE(reader.Ended());
    ASSERT_EQ(reader.EnsureBuffered(4), kNoError);
    EXPECT_EQ(std::string(reader.Begin(), reader.End()), "abcd");
}

// An output that records every write and fails (error 9) the write number `failingWrite`.
class ScriptedSink final : public Sink {
  public:
    explicit ScriptedSink(std::size_t failingWrite = 0) : failingWrite_(failingWrite) {}

    Error Write(const char* bytes, std::size_t count) override {
        if (++calls_ == failingWrite_) {
            return 9;
        }
        writes.emplace_back(bytes, count);
        return kNoError;
    }

    std::vector<std::string> writes;

  private:
    std::size_t failingWrite_;
    std::size_t calls_ = 0;
};

TEST(BlockWriter, WritesWholeBlocksAndKeepsBytesAfterAFailure) {
    ScriptedSink sink(2);
    char storage[4];
    BlockWriter writer(sink, storage, sizeof storage);
    EXPECT_EQ(writer.Flush(), kNoError);  // nothing gathered: no write
    EXPECT_TRUE(writer.AppendIfRoom("ab", 2));
    EXPECT_FALSE(writer.AppendIfRoom("cde", 3));
    EXPECT_EQ(writer.Append("cdefgh", 6), kNoError);  // "abcd" out, "efgh" gathered
    EXPECT_EQ(writer.Append("i", 1), 9);              // the block is full; its write fails
    EXPECT_EQ(writer.Used(), 4u);
    EXPECT_EQ(writer.Flush(), kNoError);
    EXPECT_EQ(writer.Append("i", 1), kNoError);
    char* cursor = writer.Free();
    ASSERT_EQ(writer.MakeRoom(2), kNoError);  // room for 3: no write
    EXPECT_EQ(writer.Free(), cursor);
    *cursor++ = 'j';
    writer.Commit(cursor);
    EXPECT_EQ(writer.RoomAfter(cursor), 2u);
    ASSERT_EQ(writer.MakeRoom(3), kNoError);  // room for 2: "ij" out
    EXPECT_EQ(writer.Used(), 0u);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"abcd", "efgh", "ij"}));
}

}  // namespace
}  // namespace textio
