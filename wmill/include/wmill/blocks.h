// The text of a file translated in large blocks instead of line by line, on one thread or
// on several: one reads and cuts the blocks, several translate them with the one scanner,
// and the calling thread writes their translations in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console32/console32.h"
#include "wmill/encoding.h"
#include "wmill/scanner.h"
#include "wmill/text_file.h"
#include "wmill/threads.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace wmill {

// Cuts the text of a file into blocks that Scanner::TranslateBlock takes: each begins where
// a line or a piece of TextLine::kLineCapacity characters begins, and ends after an LF,
// after a piece's last character, or where the text ends (the end of the file, its first
// Ctrl-Z, or a failed read, as for TextInput).
class BlockReader {
  public:
    // A buffer holds at least this much: after the CRs are squeezed out of a full buffer
    // without an LF, a whole piece or room to read more is always left.
    static constexpr std::size_t kMinimumCapacity = 4 * TextLine::kLineCapacity;

    // With `cutWithin`, a block ends at the last LF within its first `cutWithin` bytes where
    // they hold one, and as the buffer's capacity allows otherwise: blocks of a few lines,
    // which tests ask for.
    explicit BlockReader(console32::ByteSource& source, std::size_t cutWithin = SIZE_MAX)
        : source_(source), cutWithin_(cutWithin) {}
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Gives the next block at the front of `buffer` (`capacity` bytes, at least
    // kMinimumCapacity): the bytes left over after the last block are moved there (so the
    // last block's buffer must still hold them and must not be `buffer`), and the file is
    // read until the buffer is full or the text ends. Sets `length`; returns false, and
    // touches nothing, once the block that ends the text has been given.
    bool Next(char* buffer, std::size_t capacity, std::size_t& length);

    // True once the block that ends the text has been given.
    bool Done() const { return given_; }
    // True when the block given last begins in a line that the block before it cut: that one
    // ended after a piece's last character, not after an LF.
    bool ContinuesCutLine() const { return continuesCutLine_; }
    // True when a read of the file failed; the text ended there.
    bool Failed() const { return failed_; }

  private:
    // Reads into buffer[filled, capacity) until it is full or the text ends; gives the new
    // filled length, the text cut at a Ctrl-Z.
    std::size_t Fill(char* buffer, std::size_t filled, std::size_t capacity);

    console32::ByteSource& source_;
    const std::size_t cutWithin_;
    const char* carry_ = nullptr;  // the bytes after the last block, in its buffer
    std::size_t carryLength_ = 0;
    bool ended_ = false;  // the end of the text has been read
    bool given_ = false;  // the block that ends the text has been given
    bool failed_ = false;
    bool continuesCutLine_ = false;
    bool carryContinuesCutLine_ = false;  // the carry begins in a line cut after a piece
};

// Writes the translation of one block (as BlockReader cuts them) line by line with any line
// translator: the same bytes as Scanner::TranslateBlock, and the same count of lines cut.
std::size_t TranslateBlockByLines(std::string_view block, TextOutput& output,
                                  const LineTranslator& translator, bool continuesCutLine = false);

// What became of a text's translation.
struct TextTranslation {
    bool readFailed = false;   // a read failed: the translation is of the text before it
    bool writeFailed = false;  // a write failed: nothing after it was written
    // The lines cut into pieces, as TranslateFile counts them.
    std::uint64_t cutLines = 0;
    // The encoding of the start of the text (its first block read), and, where that holds a
    // byte from 0x80 up, of the dictionary's keys (Ascii otherwise: not looked at).
    Encoding textEncoding = Encoding::Ascii;
    Encoding keyEncoding = Encoding::Ascii;
};

// Translates the whole text of `source` into `sink` by the walk down `tree`, line by line:
// TranslateFile, with the encodings looked at as TranslateText does. Does not close the sink.
TextTranslation TranslateTextByWalk(console32::ByteSource& source, console32::ByteSink& sink,
                                    const Tree& tree);

// The bytes of text one block holds: large enough that the cost of handing a block from
// thread to thread vanishes beside its translation, even by the fastest dictionaries, and
// small enough that the translation of a typical block fits the 256 KiB of its output stream
// (TextOutput::kBlockSize).
inline constexpr std::size_t kBlockCapacity = 128 * 1024;

// Two preparations for a long text cost memory first touched (a page fault of the system's
// for every 4 KiB), and so are made only once so much of the text has been read: a text that
// long is taken to go on long enough to repay them, and a shorter one never pays for them.
// The scanner joins its root entries by pairs where they allow it (Scanner::JoinRootPairs: a
// table of 576 KiB) once kPairedText bytes are read.
inline constexpr std::size_t kPairedText = 1024 * 1024;
// The translation on the calling thread writes in blocks of kWriterBlockSize instead of
// TextOutput::kBlockSize once kLargeWritesText bytes are read: each write of a file costs the
// system a fixed time beyond copying its bytes, and a quarter of the writes saves more of it
// on a long text than the 768 KiB more cost.
inline constexpr std::size_t kLargeWritesText = 8 * 1024 * 1024;
inline constexpr std::size_t kWriterBlockSize = 1024 * 1024;

// The blocks translated on the calling thread before any other thread starts (at least
// one, and threads start only when more than one block follows): at most 1 MiB, and none
// more once they have taken 2 ms. A text that is done by then takes no longer than starting
// the threads and their buffers would save; a slow dictionary (a large glossary) gets its
// threads after a block or two.
inline constexpr std::size_t kSerialBlocks = 8;
inline constexpr std::chrono::microseconds kSerialTime{2000};
// The threads below which the serial blocks are all translated alone, however long they
// take: on two or three processors, handing a MiB from thread to thread costs about what the
// threads save.
inline constexpr unsigned kEarlyStartThreads = 4;

// The fewest slots (blocks in flight between the threads), so that a writer faster than the
// reader keeps 3 MiB of text translated in hand while the reader, held back until a slot is
// written, comes back to read: a thread that waits can take half a millisecond to wake on some
// systems.
inline constexpr std::size_t kLeastSlots = 32;

class KeptBlocks;

// How TranslateText cuts a text into blocks; tests ask for small blocks, and for threads
// from the first of them. A fuzz target, which translates many short texts, asks for blocks of
// a few lines, few slots, and threads and memory kept from one translation to the next.
struct BlockPlan {
    std::size_t blockCapacity = kBlockCapacity;  // at least BlockReader::kMinimumCapacity
    std::size_t serialBlocks = kSerialBlocks;
    std::chrono::steady_clock::duration serialTime = kSerialTime;  // compilation not counted
    std::size_t pairedText = kPairedText;
    std::size_t largeWritesText = kLargeWritesText;
    // What the system grants the translation, for tests that stand in for a system short of
    // threads or memory: the threads that may be started beyond the calling one (a start
    // past them fails as the system's does, with std::system_error), and whether the memory
    // of the threads' blocks can be had (without it, std::bad_alloc). Either way the
    // translation goes on with what it has, on one thread at the least.
    std::size_t threadsGranted = SIZE_MAX;
    bool threadBlocksGranted = true;
    // The blocks that the translator threads may translate, in all, before the memory of
    // their translations runs out (std::bad_alloc, for tests): the writer then translates
    // each block past them again on its own thread.
    std::size_t translatorBlocksGranted = SIZE_MAX;
    // A block ends at the last LF within its first so many bytes where they hold one (see
    // BlockReader): several blocks of a short text in flight at once. The serial blocks are
    // taken to hold this much each (where it is less than blockCapacity).
    std::size_t cutWithin = SIZE_MAX;
    std::size_t leastSlots = kLeastSlots;  // at least 1; the slots are 2 more than translators
    // The threads are taken from this pool, and given back to it, where there is one.
    ThreadPool* threadPool = nullptr;
    // The blocks' memory is taken from here, and given back, where it is given (see KeptBlocks).
    KeptBlocks* keptBlocks = nullptr;
};

// How a translation on `threads` threads uses them, decided in one place (PlanThreads) for
// TranslateText and for BlocksAhead, which makes the memory of the threads' blocks ahead
// exactly when the plan has the threads start with the first block: a test of its own in each
// would waste that memory, or miss it, where they part.
struct ThreadPlan {
    unsigned threads = 1;  // the most that translate at once; 1: the calling thread alone
    // The threads take over from the text's first block (where it holds a character and is not
    // the text's last): the text is told longer than the serial blocks, and they are at least
    // kEarlyStartThreads. With `joinsPairsEarly`, its root entries are joined by pairs there
    // from the start, since it is told longer than BlockPlan::pairedText.
    bool startsEarly = false;
    bool joinsPairsEarly = false;
    // The serial blocks end once they have taken BlockPlan::serialTime (kEarlyStartThreads or
    // more); otherwise only after BlockPlan::serialBlocks of them.
    bool serialTimeBounded = false;
    bool readerSpins = false;   // the reader may watch for a slot before it sleeps
    std::size_t slots = 0;      // the blocks in flight between the threads; 0 without them
    std::size_t slotBytes = 0;  // the memory of those blocks (as BlocksAhead::SizeFor says)
};

// The plan of a translation on `threadCount` threads of a text of `textLength` bytes (nothing:
// not told) cut into blocks as `plan` says.
ThreadPlan PlanThreads(unsigned threadCount, std::optional<std::uint64_t> textLength,
                       const BlockPlan& plan = {});

// What becomes of the tree once the scanner is compiled from it: kept, or freed (its
// entries copied out first) so that its memory serves the scanner's compilation.
enum class CompiledTree { Kept, Freed };

// The memory of the blocks of a long text's translation on several threads, made and first
// touched on a thread of its own while the caller does something else (reads the dictionary).
// Memory first touched costs some systems several microseconds a page, and the blocks'
// memory, touched by the reader as the threads start, would otherwise hold the translators
// back for the first few milliseconds. Made only when the plan (PlanThreads) has TranslateText
// start its threads with the text's first block; TranslateText takes it when its size is the
// one it wants, and makes its own otherwise.
class BlocksAhead {
  public:
    BlocksAhead() = default;
    // Starts making the memory for a text of `textLength` bytes (nothing: not known)
    // translated on `threadCount` threads with `plan`, when such a translation takes it.
    BlocksAhead(unsigned threadCount, std::optional<std::uint64_t> textLength,
                const BlockPlan& plan = {});
    ~BlocksAhead();  // waits for the thread, which then stops early
    BlocksAhead(const BlocksAhead&) = delete;
    BlocksAhead& operator=(const BlocksAhead&) = delete;

    // The memory, once made, when it is of `size` bytes; null otherwise (not asked for,
    // another size, no thread or no memory to be had). Waits for the thread.
    struct Free {
        void operator()(char* memory) const;
    };
    std::unique_ptr<char, Free> Take(std::size_t size);
    // Frees the memory, made or being made (waits for the thread), for a translation that
    // cannot have the memory that one thread needs beside it; true when there was some.
    bool Release();

    // The bytes of the blocks' memory of a translation on `threadCount` threads with blocks
    // of `blockCapacity` bytes and kLeastSlots.
    static std::size_t SizeFor(unsigned threadCount, std::size_t blockCapacity);

  private:
    void Make();

    std::size_t size_ = 0;
    std::unique_ptr<char, Free> memory_;
    std::atomic<bool> stop_ = false;
    ThreadGroup maker_;  // last: joined before the rest goes
};

// The largest blocks of a translation's memory, kept from one translation to the next by a
// caller of many short ones (a fuzz target, through BlockPlan::keptBlocks): the calling
// thread's output block and the slots' memory. Making and freeing a block of a MiB or two
// costs more than translating a short text, most of all under the sanitizers, which map and
// unmap each. With them, the calling thread's output is a block of kWriterBlockSize from the
// start (the same bytes; a translation of more than 256 KiB in fewer writes). For
// translations one after the other, never two at once.
class KeptBlocks {
  public:
    enum Use { kOutput, kSlots, kUses };

    KeptBlocks() = default;
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;

    // The block of `use` given back last when it has `size` bytes, else null; the caller's
    // until given back.
    std::unique_ptr<char, BlocksAhead::Free> Take(Use use, std::size_t size);
    // Keeps `block`, of `size` bytes, for the next Take of `use`.
    void GiveBack(Use use, std::unique_ptr<char, BlocksAhead::Free> block, std::size_t size);

  private:
    std::unique_ptr<char, BlocksAhead::Free> blocks_[kUses];
    std::size_t sizes_[kUses] = {0, 0};
};

// Translates the whole text of `source` into `sink` with the scanner compiled from `tree`
// (only once a character has come: a text of line ends alone needs none), exactly as
// TranslateFile would. Once the serial blocks are done, up to `threadCount` threads
// translate blocks at once; the sink is written by the calling thread only, in order.
// Stops at the first failed write. Does not close the sink. A thread that cannot be started,
// or memory for the threads' blocks that cannot be had, leaves the translation to the threads
// it has (the calling one alone at the least), with the same output; std::bad_alloc
// propagates only where the memory that one thread needs runs out. The threads' blocks lie in
// the memory of `ahead` where it has the right size. The scanner is compiled from the tree's
// entries in key order as LoadDictionary gave them (`keyOrder`) where there are some.
TextTranslation TranslateText(console32::ByteSource& source, console32::ByteSink& sink, Tree& tree,
                              unsigned threadCount, CompiledTree afterwards = CompiledTree::Kept,
                              const BlockPlan& plan = {}, BlocksAhead* ahead = nullptr,
                              std::optional<KeyOrder> keyOrder = std::nullopt);

// The same with the scanner compiled from `tree` already, for a caller that translates many
// short texts by one dictionary (a fuzz target): nothing is compiled, and neither the tree nor
// `compiled` changes (where the plan has the root entries joined by pairs, a copy of the
// scanner is).
TextTranslation TranslateText(console32::ByteSource& source, console32::ByteSink& sink,
                              const Tree& tree, const Scanner& compiled, unsigned threadCount,
                              const BlockPlan& plan = {});

}  // namespace wmill
