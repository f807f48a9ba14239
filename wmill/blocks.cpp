#include "wmill/blocks.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console32/large_pages.h"
#include "textio/aligned_block.h"

namespace wmill {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFile = '\x1a';  // Ctrl-Z
constexpr std::size_t kPieceLength = TextLine::kLineCapacity;

}  // namespace

std::size_t BlockReader::Fill(char* buffer, std::size_t filled, std::size_t capacity) {
    while (!ended_ && filled < capacity) {
        const std::ptrdiff_t count = source_.Read(buffer + filled, capacity - filled);
        if (count <= 0) {
            ended_ = true;
            failed_ = count < 0;
            break;
        }
        const auto* const endOfFile = static_cast<const char*>(
            std::memchr(buffer + filled, kEndOfFile, static_cast<std::size_t>(count)));
        if (endOfFile != nullptr) {
            ended_ = true;  // nothing from the Ctrl-Z on is text
            return static_cast<std::size_t>(endOfFile - buffer);
        }
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

bool BlockReader::Next(char* buffer, std::size_t capacity, std::size_t& length) {
    if (given_) {
        return false;
    }
    std::size_t filled = carryLength_;
    if (filled > 0) {
        std::memmove(buffer, carry_, filled);
    }
    carryLength_ = 0;
    continuesCutLine_ = carryContinuesCutLine_;
    for (;;) {
        filled = Fill(buffer, filled, capacity);
        const std::string_view bytes(buffer, filled);
        // Within cutWithin_ bytes, the last LF that more text follows ends the block, even
        // where the text has ended in the buffer (blocks of a few lines).
        std::size_t cut =
            cutWithin_ < filled ? bytes.rfind(kLineFeed, cutWithin_ - 1) : std::string_view::npos;
        if (ended_ && cut == std::string_view::npos) {
            given_ = true;
            length = filled;
            return true;
        }
        // Otherwise after the last LF; without one, after the last whole piece.
        if (cut == std::string_view::npos) {
            cut = bytes.rfind(kLineFeed);
        }
        carryContinuesCutLine_ = cut == std::string_view::npos;
        if (cut != std::string_view::npos) {
            ++cut;
        } else {
            const auto carriageReturns =
                static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), kCarriageReturn));
            const std::size_t characters = filled - carriageReturns;
            if (characters < kPieceLength) {
                // Mostly CRs, which are no text: squeezed out, they leave room to read on.
                filled = static_cast<std::size_t>(
                    std::remove(buffer, buffer + filled, kCarriageReturn) - buffer);
                continue;
            }
            std::size_t wanted = characters / kPieceLength * kPieceLength;
            for (cut = 0; wanted > 0; ++cut) {
                wanted -= buffer[cut] != kCarriageReturn ? 1 : 0;
            }
        }
        carry_ = buffer + cut;
        carryLength_ = filled - cut;
        length = cut;
        return true;
    }
}

std::size_t TranslateBlockByLines(std::string_view block, TextOutput& output,
                                  const LineTranslator& translator, bool continuesCutLine) {
    TextLine piece;
    std::size_t position = 0;
    bool afterCut = continuesCutLine;  // the piece in hand follows a cut of its line
    std::size_t cutLines = 0;
    while (position < block.size()) {
        piece.length = 0;
        while (position < block.size() && piece.length < kPieceLength &&
               block[position] != kLineFeed) {
            if (block[position] != kCarriageReturn) {
                piece.text[piece.length++] = block[position];
            }
            ++position;
        }
        translator.TranslateLine(piece.View(), output);
        if (piece.length == kPieceLength) {
            // A full piece is always followed by another, an empty one when its LF comes next.
            output.WriteLineBreak();
            cutLines += afterCut ? 0 : 1;
            afterCut = true;
        } else if (position < block.size() && block[position] == kLineFeed) {
            ++position;
            output.WriteLineBreak();
            afterCut = false;
        }
    }
    return cutLines;
}

namespace {

// Does `work`, and once more after freeing the blocks' memory made ahead when the memory ran out
// while that was held: it serves only the threads, and what one thread needs comes first.
template <typename Work>
void WithRoomFrom(BlocksAhead* ahead, Work work) {
    try {
        work();
        return;
    } catch (const std::bad_alloc&) {
        if (ahead == nullptr || !ahead->Release()) {
            throw;
        }
    }
    work();
}

// The scanner, compiled when the first block that holds a character comes: a text of line
// ends alone, or none, translates to the same without it. Or one compiled already, which it
// does not change: a copy of it has its root entries joined by pairs where they are asked for.
class BlockScanner {
  public:
    BlockScanner(Tree& tree, std::optional<KeyOrder> keyOrder, CompiledTree afterwards,
                 unsigned threads)
        : tree_(tree),
          freed_(afterwards == CompiledTree::Freed ? &tree : nullptr),
          keyOrder_(std::move(keyOrder)),
          threads_(threads) {}
    // Over `compiled`, compiled from `tree` already.
    BlockScanner(const Tree& tree, const Scanner& compiled)
        : tree_(tree), freed_(nullptr), threads_(1), given_(&compiled) {}

    // Has the encoding of the dictionary's keys found when the scanner is compiled.
    void WantKeyEncoding() { wantsKeyEncoding_ = true; }
    // Has the memory of `ahead` freed where the compilation cannot have its own beside it.
    void FreeFirst(BlocksAhead* ahead) { ahead_ = ahead; }
    // The encoding of the keys, when it was wanted and the scanner is compiled; else Ascii.
    Encoding KeysEncoding() const { return keyEncoding_; }

    // Compiles the scanner unless it is there.
    const Scanner& Compiled() {
        if (active_ == nullptr) {
            given_ != nullptr ? TakeGiven() : Compile();
        }
        return *active_;
    }

    // Has the scanner's root entries joined by pairs, now or once it is compiled; only while
    // no other thread translates with it. Pairs that cannot have their memory are left out:
    // the translation is the same without them.
    void JoinRootPairs() {
        joinsPairs_ = true;
        if (active_ == nullptr) {
            return;
        }
        if (active_ == given_) {
            active_ = &scanner_.emplace(*given_);
        }
        JoinPairsWhereThereIsRoom();
    }

    // True once the scanner is compiled.
    bool Ready() const { return active_ != nullptr; }

    // Compiles the scanner unless it is there or `block` holds no character.
    void Prepare(std::string_view block) {
        if (active_ == nullptr && !LineEndsAlone(block)) {
            Compiled();
        }
    }

    // Writes the translation of `block` and gives the lines it cut first (see
    // Scanner::TranslateBlock), the scan working in the caller's `scratch`; the scanner must
    // be compiled when another thread may call this at the same time.
    std::size_t Translate(std::string_view block, TextOutput& output, bool continuesCutLine,
                          Scanner::Scratch& scratch) {
        if (active_ == nullptr && LineEndsAlone(block)) {
            for (std::size_t count = std::count(block.begin(), block.end(), kLineFeed); count > 0;
                 --count) {
                output.WriteLineBreak();
            }
            return 0;
        }
        const Scanner& scanner = Compiled();
        if (scanner.TranslatesBlocks()) {
            return scanner.TranslateBlock(block, output, continuesCutLine, scratch);
        }
        return TranslateBlockByLines(block, output, scanner, continuesCutLine);
    }

  private:
    static bool LineEndsAlone(std::string_view block) {
        return block.find_first_not_of("\r\n") == std::string_view::npos;
    }

    // Compiles the scanner, with the memory of the blocks made ahead freed where it stands in
    // the way; a second try copies the entries out of the tree, the key order taken by the first.
    void Compile() {
        std::optional<SortedEntries> entries;
        WithRoomFrom(ahead_, [&] {
            entries.emplace(tree_, threads_, std::exchange(keyOrder_, std::nullopt));
        });
        if (wantsKeyEncoding_) {
            keyEncoding_ = KeyEncodingOf(*entries);
        }
        if (freed_ != nullptr) {
            freed_->Clear();
        }
        WithRoomFrom(ahead_, [&] { scanner_.emplace(*entries); });
        active_ = &*scanner_;
        if (joinsPairs_) {
            JoinPairsWhereThereIsRoom();
        }
    }

    void JoinPairsWhereThereIsRoom() {
        try {
            WithRoomFrom(ahead_, [&] { scanner_->JoinRootPairs(); });
        } catch (const std::bad_alloc&) {
            // Scanner::JoinRootPairs changes nothing when it fails.
        }
    }

    void TakeGiven() {
        if (wantsKeyEncoding_) {
            keyEncoding_ = KeyEncodingOf(tree_);
        }
        active_ = given_;
        if (joinsPairs_) {
            active_ = &scanner_.emplace(*given_);
            scanner_->JoinRootPairs();
        }
    }

    const Tree& tree_;
    Tree* const freed_;                     // the tree, to be freed once the scanner is compiled
    std::optional<KeyOrder> keyOrder_;      // the tree's entries in key order, until compiled
    const unsigned threads_;                // that may copy the tree's entries out at once
    const Scanner* const given_ = nullptr;  // compiled already
    std::optional<Scanner> scanner_;        // compiled here, or the given one's copy
    const Scanner* active_ = nullptr;       // the one translated with, once there
    BlocksAhead* ahead_ = nullptr;          // see FreeFirst
    bool joinsPairs_ = false;
    bool wantsKeyEncoding_ = false;
    Encoding keyEncoding_ = Encoding::Ascii;
};

// A block buffer of `capacity` bytes.
std::unique_ptr<char[]> MakeBlockBuffer(std::size_t capacity) {
    return std::make_unique_for_overwrite<char[]>(capacity);
}

// The output of one block's translation: the stream gathers it in its block; what overflows
// the block is kept here. The writer writes both when the block's turn comes.
class DeferredSink final : public console32::ByteSink {
  public:
    bool Write(const char* bytes, std::size_t count) override {
        gathered_.append(bytes, count);
        return true;
    }
    bool Close() override { return true; }

    std::string_view Gathered() const { return gathered_; }
    void Forget() { gathered_.clear(); }

  private:
    std::string gathered_;
};

// Blocks in flight between the reader, the translators and the writer: each slot holds one
// block's text and its translation. Block k uses slot k % slots.
struct Slot {
    // Over `text` (the block's capacity) and `outputStorage` (TextOutput::kBlockSize bytes).
    Slot(char* text, char* outputStorage)
        : text(text), output(sink, outputStorage, TextOutput::kBlockSize) {}

    // Adds the translation's bytes to `pieces`: what overflowed the stream's block first.
    void AddPieces(std::vector<std::string_view>& pieces) const {
        pieces.push_back(sink.Gathered());
        pieces.push_back(output.Gathered());
    }
    // Empties the translation once it is written (or will never be).
    void Forget() {
        sink.Forget();
        output.Forget();
    }

    char* const text;
    std::size_t length = 0;
    bool continuesCutLine = false;  // see BlockReader::ContinuesCutLine
    DeferredSink sink;
    TextOutput output{sink};
    std::uint64_t translated = UINT64_MAX;  // the number of the block translated here
    // Its translator ran out of memory: the writer translates it again, on its own thread.
    bool translatesAgain = false;
};

std::size_t RoundUp(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

// A block of `size` bytes (a whole number of large pages) aligned to large pages, and
// advised to have them before anything is written to it.
std::unique_ptr<char, BlocksAhead::Free> NewLargePageBlock(std::size_t size) {
    std::unique_ptr<char, BlocksAhead::Free> block(
        static_cast<char*>(::operator new (size, std::align_val_t{console32::kLargePageSize})));
    console32::AdviseLargePages(block.get(), size);
    return block;
}

// The memory of every slot's text and output block in one, on large pages where the system
// has them: the slots are touched first while the run starts, and on small pages that costs
// a page fault every 4 KiB (several microseconds each in some systems) and as many pages to
// free at the end; a large page costs one fault for 2 MiB.
class SlotMemory {
  public:
    // In `given` when it is there (of Size(slots, blockCapacity) bytes), else in a block of
    // its own, the one of `kept` where it has that size (given back to it at the end). Throws
    // std::bad_alloc when that cannot be had, or is not `granted`.
    SlotMemory(std::size_t slots, std::size_t blockCapacity,
               std::unique_ptr<char, BlocksAhead::Free> given, bool granted, KeptBlocks* kept)
        : textSize_(TextSize(blockCapacity)),
          size_(Size(slots, blockCapacity)),
          kept_(given == nullptr ? kept : nullptr),
          memory_(given != nullptr ? std::move(given) : NewBlock(size_, granted, kept_)) {}
    ~SlotMemory() {
        if (kept_ != nullptr) {
            kept_->GiveBack(KeptBlocks::kSlots, std::move(memory_), size_);
        }
    }
    SlotMemory(const SlotMemory&) = delete;
    SlotMemory& operator=(const SlotMemory&) = delete;

    static std::size_t Size(std::size_t slots, std::size_t blockCapacity) {
        return RoundUp(slots * (TextSize(blockCapacity) + TextOutput::kBlockSize),
                       console32::kLargePageSize);
    }

    // Each slot's output block follows its text, so that the first slots lie in the first
    // large page: the first block's reading and translation take one page fault between them.
    char* Text(std::size_t slot) const {
        return memory_.get() + slot * (textSize_ + TextOutput::kBlockSize);
    }
    char* Output(std::size_t slot) const { return Text(slot) + textSize_; }

  private:
    static std::unique_ptr<char, BlocksAhead::Free> NewBlock(std::size_t size, bool granted,
                                                             KeptBlocks* kept) {
        if (!granted) {
            throw std::bad_alloc();
        }
        if (kept != nullptr) {
            if (auto block = kept->Take(KeptBlocks::kSlots, size)) {
                return block;
            }
        }
        return NewLargePageBlock(size);
    }

    static std::size_t TextSize(std::size_t blockCapacity) {
        return RoundUp(blockCapacity, textio::kPageSize);
    }

    const std::size_t textSize_;
    const std::size_t size_;
    KeptBlocks* const kept_;
    std::unique_ptr<char, BlocksAhead::Free> memory_;
};

// The most blocks written in one write: the writer takes every block translated in turn up to
// this many (about 1 MiB of text), since writing a file in a few large writes costs the system
// less than in many small ones.
constexpr std::size_t kGatheredBlocks = 8;

// How long the reader, held back until a slot is written while the translators keep up,
// watches for it before it sleeps (with 4 processors or more).
constexpr std::chrono::microseconds kSpinTime{1000};

// A moment's pause in a loop that watches memory another thread changes.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The slots of a parallel translation: two more than translators (the reader fills one and
// the writer empties another while every translator has one), and at least `leastSlots`
// (kLeastSlots unless a test asks for fewer).
std::size_t SlotCount(unsigned translators, std::size_t leastSlots = kLeastSlots) {
    return std::max<std::size_t>(translators + 2, leastSlots);
}

// The count of blocks through the slots of a parallel translation, changed under its lock:
// the reader gives blocks (`read`), the translators take them (`taken`) and the writer writes
// them (`written`), each in order, block k in slot k % slots. The protocol keeps
//     written <= taken <= read <= written + slots:
// a block is written only once it was taken (and translated), taken only once it was read, and
// read into its slot only once the writer passed the block before it there (k - slots): a slot
// is reused only after the writer passed it. Every change checks it in debug builds.
class SlotCounts {
  public:
    explicit SlotCounts(std::size_t slots) : slots_(slots) {}

    std::uint64_t Read() const { return read_; }
    std::uint64_t Written() const { return written_; }
    // The blocks read and not yet taken.
    std::uint64_t Waiting() const { return read_ - taken_; }
    // True when `block` may be read into its slot; also without the lock (the reader's watch).
    bool SlotFree(std::uint64_t block) const { return block < written_ + slots_; }

    // The reader gave `block`, the one after the last it gave, into its free slot.
    void Give(std::uint64_t block) {
        Expect(block == read_ && SlotFree(block));
        read_ = block + 1;
        Check();
    }
    // A translator takes the next block read and not yet taken; one must wait.
    std::uint64_t Take() {
        Expect(taken_ < read_);
        const std::uint64_t block = taken_++;
        Check();
        return block;
    }
    // The writer wrote every block before `end`, all of them translated.
    void WriteUpTo(std::uint64_t end) {
        Expect(end >= written_);
        written_ = end;
        Check();
    }

  private:
    void Check() const {
        Expect(written_ <= taken_ && taken_ <= read_ && read_ <= written_ + slots_);
    }
    static void Expect([[maybe_unused]] bool kept) { assert(kept && "the slot protocol"); }

    const std::size_t slots_;
    // Atomic so that the reader may watch `written` without the lock; they change under it.
    std::atomic<std::uint64_t> read_ = 0;
    std::atomic<std::uint64_t> taken_ = 0;
    std::atomic<std::uint64_t> written_ = 0;
};

// A scanner of at most this many bytes of tables is copied to have its root entries joined by
// pairs while the translation goes on with the one it has: only a dictionary of one-byte keys
// allows the pairs, and its tables are small.
constexpr std::size_t kCopiedScannerBytes = 64 * 1024;

// One reader thread, translator threads started as blocks come (up to a limit), and the
// calling thread as the writer; they meet under one lock.
class ParallelTranslation {
  public:
    // `first` is the first block, already read (the reader gives the ones after it), which
    // `firstContinuesCutLine` as BlockReader::ContinuesCutLine tells. With
    // `joinsPairs`, a thread of its own makes a copy of the scanner with its root entries
    // joined by pairs (Scanner::JoinRootPairs), which the blocks taken after it use.
    // The slots lie in the memory of `ahead` where it has the right size. The blocks are of
    // `plan.blockCapacity` bytes, and the threads and memory those `plan` grants; `threads`
    // has the translators, the slots and their memory. Throws std::bad_alloc when the slots'
    // memory cannot be had.
    ParallelTranslation(BlockReader& reader, std::string_view first, bool firstContinuesCutLine,
                        const Scanner& scanner, const ThreadPlan& threads, const BlockPlan& plan,
                        bool joinsPairs, BlocksAhead* ahead)
        : reader_(reader),
          first_(first),
          firstContinuesCutLine_(firstContinuesCutLine),
          plainScanner_(scanner),
          translatorLimit_(threads.threads),
          blockCapacity_(plan.blockCapacity),
          translatorBlocksGranted_(plan.translatorBlocksGranted),
          memory_(threads.slots, plan.blockCapacity,
                  ahead != nullptr ? ahead->Take(threads.slotBytes) : nullptr,
                  plan.threadBlocksGranted, plan.keptBlocks),
          counts_(threads.slots),
          scanner_(&scanner),
          joinsPairs_(joinsPairs && scanner.TableBytes() <= kCopiedScannerBytes),
          spins_(threads.readerSpins),
          threads_(
              plan.threadsGranted,
              [this] {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  Stop();
              },
              plan.threadPool) {
        slots_.reserve(threads.slots);
        for (std::size_t slot = 0; slot < threads.slots; ++slot) {
            slots_.emplace_back(std::make_unique<Slot>(memory_.Text(slot), memory_.Output(slot)));
        }
    }

    // Translates the blocks that `reader` gives into `sink`; false when a write failed,
    // nothing when the reader and a translator could not both be started (and nothing was
    // read, translated or written).
    std::optional<bool> Run(console32::ByteSink& sink) {
        if (!threads_.Start([this] { Read(); })) {
            return std::nullopt;
        }
        const bool written = Write(sink);
        threads_.Join();  // rethrows the first failure of a thread
        if (noTranslator_) {
            return std::nullopt;
        }
        return written;
    }

    // The lines the blocks cut first (see Scanner::TranslateBlock), once Run is done.
    std::uint64_t CutLines() const { return cutLines_; }

  private:
    // Ends every thread's wait for good. Called under the lock.
    void Stop() {
        stop_ = true;
        spaceFreed_.notify_all();
        blockRead_.notify_all();
        blockTranslated_.notify_all();
    }

    // Waits until `block` may be read into its slot; false once the run stops.
    bool WaitForSlot(std::uint64_t block) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] { return stop_ || counts_.SlotFree(block); };
        if (spins_ && !ready() && counts_.Waiting() < translatorCount_) {
            // The translators keep up (fewer blocks wait for them than there are of them):
            // the writer holds the run back, and its next write frees the slot soon.
            lock.unlock();
            const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
            for (bool spinning = true; spinning && !ready();) {
                for (int turn = 0; turn < 64 && !ready(); ++turn) {
                    Pause();
                }
                spinning = std::chrono::steady_clock::now() < deadline;
            }
            lock.lock();
        }
        spaceFreed_.wait(lock, ready);
        return !stop_;
    }

    // Gives the blocks to the translators, starting them as blocks wait (up to the limit).
    void Read() {
        // The first translator starts before any block is read, and while the first is: a
        // run without one ends before it has taken anything from the reader.
        if (!StartTranslator()) {
            return;
        }
        // The paired scanner is made only by a thread to spare beside a translator.
        if (joinsPairs_) {
            threads_.Start([this] { JoinPairs(); });  // without it, no pairs
        }
        for (std::uint64_t block = 0; WaitForSlot(block); ++block) {
            Slot& slot = *slots_[block % slots_.size()];
            std::size_t length = first_.size();
            bool more = true;
            bool continuesCutLine = firstContinuesCutLine_;
            if (block == 0) {
                std::memcpy(slot.text, first_.data(), length);
            } else {
                more = reader_.Next(slot.text, blockCapacity_, length);
                continuesCutLine = reader_.ContinuesCutLine();
            }
            bool starts = false;  // one more translator, started without the lock
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!more) {
                    break;
                }
                slot.length = length;
                slot.continuesCutLine = continuesCutLine;
                counts_.Give(block);
                starts =
                    translatorCount_ < translatorLimit_ && translatorCount_ < counts_.Waiting();
                blockRead_.notify_one();
                if (translatorsRunning_ == 0) {
                    blockTranslated_.notify_one();  // the writer translates it (see Write)
                }
            }
            if (starts) {
                StartTranslator();
            }
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        readerDone_ = true;
        blockRead_.notify_all();
        blockTranslated_.notify_all();
    }

    // Starts one more translator; false when the system has no thread to give. The ones
    // running then go on alone; without any, the run stops (Run tells its caller to go on
    // alone).
    bool StartTranslator() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++translatorsRunning_;  // before it may take a block
        }
        if (threads_.Start([this] { Translate(); })) {
            ++translatorCount_;
            return true;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        --translatorsRunning_;
        blockTranslated_.notify_all();
        if (translatorCount_ == 0) {
            noTranslator_ = true;
            Stop();
        }
        return false;
    }

    // Makes the copy of the scanner with its root entries joined by pairs, on a thread of
    // its own; the blocks taken from then on are translated with it.
    // The pairs that cannot have their memory are left out: the translation is the same
    // without them.
    void JoinPairs() {
        std::unique_ptr<Scanner> paired;
        try {
            paired = std::make_unique<Scanner>(plainScanner_);
            paired->JoinRootPairs();
        } catch (const std::bad_alloc&) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        pairedScanner_ = std::move(paired);
        scanner_ = pairedScanner_.get();
    }

    void Translate() {
        Scanner::Scratch scratch;  // this translator's, freed when it ends
        for (;;) {
            std::uint64_t block = 0;
            const Scanner* scanner = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                blockRead_.wait(lock,
                                [&] { return stop_ || counts_.Waiting() > 0 || readerDone_; });
                if (stop_ || counts_.Waiting() == 0) {
                    return;
                }
                block = counts_.Take();
                scanner = scanner_;
            }
            Slot& slot = *slots_[block % slots_.size()];
            std::size_t cutLines = 0;
            try {
                if (translatorBlocksGranted_ != SIZE_MAX &&
                    translatorBlocks_.fetch_add(1) >= translatorBlocksGranted_) {
                    throw std::bad_alloc();  // as the system's refusal would be
                }
                cutLines = scanner->TranslateBlock(std::string_view(slot.text, slot.length),
                                                   slot.output, slot.continuesCutLine, scratch);
            } catch (const std::bad_alloc&) {
                QuitShortOfMemory(slot, block);
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            cutLines_ += cutLines;
            slot.translated = block;
            if (block == counts_.Written()) {
                blockTranslated_.notify_one();  // the block the writer waits for
            }
        }
    }

    // Leaves `block`, whose translation in `slot` ran out of memory, to the writer, and ends
    // this translator: the memory it held may then serve the writer, and a scan cut short
    // leaves nothing of its own that this thread would use again. The others go on; once
    // none is left, the writer translates the blocks that wait.
    void QuitShortOfMemory(Slot& slot, std::uint64_t block) {
        slot.Forget();
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.translatesAgain = true;
        slot.translated = block;
        --translatorsRunning_;
        blockTranslated_.notify_all();
    }

    // Translates on the writer's thread a block whose translator ran out of memory. Memory
    // that this thread cannot have either stops every thread, and the failure goes to Run's
    // caller.
    void TranslateAgain(Slot& slot) {
        std::size_t cutLines = 0;
        try {
            cutLines = plainScanner_.TranslateBlock(std::string_view(slot.text, slot.length),
                                                    slot.output, slot.continuesCutLine);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            Stop();
            throw;
        }
        slot.translatesAgain = false;
        const std::lock_guard<std::mutex> lock(mutex_);
        cutLines_ += cutLines;
    }

    bool Write(console32::ByteSink& sink) {
        std::vector<std::string_view> pieces;
        pieces.reserve(2 * kGatheredBlocks);
        for (std::uint64_t block = 0;;) {
            const auto slotOf = [this](std::uint64_t number) -> Slot& {
                return *slots_[number % slots_.size()];
            };
            std::uint64_t end = block + 1;  // the blocks [block, end) are written together
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Once no translator is left, the writer takes the blocks that wait itself: the
                // next one to take is the one it waits for.
                const auto takesItself = [&] {
                    return translatorsRunning_ == 0 && counts_.Waiting() > 0 &&
                           slotOf(block).translated != block;
                };
                blockTranslated_.wait(lock, [&] {
                    return stop_ || slotOf(block).translated == block ||
                           (readerDone_ && block == counts_.Read()) || takesItself();
                });
                if (!stop_ && takesItself()) {
                    static_cast<void>(counts_.Take());
                    slotOf(block).translatesAgain = true;
                    slotOf(block).translated = block;
                }
                if (stop_ || slotOf(block).translated != block) {
                    return true;  // the end, or a failure that Run rethrows
                }
                while (end - block < std::min<std::size_t>(kGatheredBlocks, slots_.size()) &&
                       slotOf(end).translated == end) {
                    ++end;
                }
            }
            pieces.clear();
            for (std::uint64_t number = block; number < end; ++number) {
                if (slotOf(number).translatesAgain) {
                    TranslateAgain(slotOf(number));
                }
                slotOf(number).AddPieces(pieces);
            }
            const bool written = sink.WriteGathered(pieces.data(), pieces.size());
            for (std::uint64_t number = block; number < end; ++number) {
                slotOf(number).Forget();
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!written) {
                Stop();  // nothing after the failed write is written
                return false;
            }
            counts_.WriteUpTo(end);
            spaceFreed_.notify_one();
            block = end;
        }
    }

    BlockReader& reader_;
    const std::string_view first_;
    const bool firstContinuesCutLine_;
    const Scanner& plainScanner_;
    const std::size_t translatorLimit_;
    const std::size_t blockCapacity_;
    const std::size_t translatorBlocksGranted_;      // see BlockPlan
    std::atomic<std::size_t> translatorBlocks_ = 0;  // taken towards it
    const SlotMemory memory_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::size_t translatorCount_ = 0;  // started, by the reader thread only

    std::mutex mutex_;  // guards everything below; the atomics change only under it too
    std::condition_variable spaceFreed_;       // the reader's wait: a slot written
    std::condition_variable blockRead_;        // the translators': a block to take
    std::condition_variable blockTranslated_;  // the writer's: the next block translated
    SlotCounts counts_;
    bool readerDone_ = false;
    bool noTranslator_ = false;  // not one translator could be started
    // Started (or being started) and not ended short of memory (see QuitShortOfMemory).
    std::size_t translatorsRunning_ = 0;
    std::atomic<bool> stop_ = false;
    std::uint64_t cutLines_ = 0;  // summed as the blocks are translated
    std::unique_ptr<Scanner> pairedScanner_;
    const Scanner* scanner_;  // the one the blocks taken now are translated with
    const bool joinsPairs_;
    const bool spins_;  // the reader may spin (see kSpinTime)
    // The reader, the translators (started by the reader) and the pairer (see JoinPairs); a
    // failure of one (memory running out) stops every thread and is rethrown by Run.
    ThreadGroup threads_;
};

// The calling thread's output block where the plan keeps its blocks (KeptBlocks): taken from
// them (or made), and given back once the translation is done; none otherwise.
class KeptOutput {
  public:
    explicit KeptOutput(KeptBlocks* kept) : kept_(kept) {
        if (kept_ == nullptr) {
            return;
        }
        block_ = kept_->Take(KeptBlocks::kOutput, kWriterBlockSize);
        if (block_ == nullptr) {
            block_.reset(static_cast<char*>(
                ::operator new (kWriterBlockSize, std::align_val_t{console32::kLargePageSize})));
        }
    }
    ~KeptOutput() {
        if (kept_ != nullptr) {
            kept_->GiveBack(KeptBlocks::kOutput, std::move(block_), kWriterBlockSize);
        }
    }
    KeptOutput(const KeptOutput&) = delete;
    KeptOutput& operator=(const KeptOutput&) = delete;

    char* Get() const { return block_.get(); }

  private:
    KeptBlocks* const kept_;
    std::unique_ptr<char, BlocksAhead::Free> block_;
};

// The translation of a text on the calling thread: block by block, until the plan hands the
// rest on to the threads (ParallelTranslation) or the text ends. On this thread the blocks take
// turns in two buffers, since a block's buffer holds the start of the next until that is read.
// Each block is read before the one before it is translated, so that threads start only when a
// block follows the one in hand: a text that ends just after the serial blocks is not worth
// them.
class SerialTranslation {
  public:
    SerialTranslation(console32::ByteSource& source, console32::ByteSink& sink,
                      BlockScanner& scanner, unsigned threadCount, const BlockPlan& plan,
                      BlocksAhead* ahead, std::size_t writerBlock = kWriterBlockSize)
        : sink_(sink),
          plan_(plan),
          ahead_(ahead),
          threads_(PlanThreads(threadCount, source.Length(), plan)),
          reader_(source, plan.cutWithin),
          scanner_(scanner),
          keptOutput_(plan.keptBlocks),
          output_(keptOutput_.Get() != nullptr
                      ? TextOutput(sink, keptOutput_.Get(), kWriterBlockSize)
                      : TextOutput(sink, writerBlock)),
          buffers_{MakeBlockBuffer(plan.blockCapacity), MakeBlockBuffer(plan.blockCapacity)} {}

    // Translates the whole text; see TranslateText.
    TextTranslation Run() {
        ReadFirst();
        // The threads take over at once where the plan says so, when the first block holds a
        // character (so that the scanner is wanted) and is not the text's last.
        if (threads_.startsEarly && inHand_ && !reader_.Done()) {
            scanner_.Prepare(Block(0));
            if (scanner_.Ready() && scanner_.Compiled().TranslatesBlocks() &&
                TranslateInParallel(threads_.joinsPairsEarly)) {
                return result_;
            }
        }
        while (inHand_ && !output_.Failed()) {
            TranslateInHand();
            if (HandsOn() && TranslateInParallel(false)) {
                return result_;
            }
        }
        result_.writeFailed = !output_.Flush();
        result_.readFailed = reader_.Failed();
        result_.keyEncoding = scanner_.KeysEncoding();
        return result_;
    }

  private:
    std::string_view Block(int buffer) const {
        return std::string_view(buffers_[buffer].get(), lengths_[buffer]);
    }

    // Reads the first block; the text's encoding is judged from it, the keys' only when it
    // matters.
    void ReadFirst() {
        inHand_ = reader_.Next(buffers_[0].get(), plan_.blockCapacity, lengths_[0]);
        if (!inHand_) {
            return;
        }
        result_.textEncoding =
            EncodingOf(Block(0), reader_.Done() ? SampleEnd::Whole : SampleEnd::Cut);
        if (result_.textEncoding != Encoding::Ascii) {
            scanner_.WantKeyEncoding();
        }
        ReadOn(lengths_[0]);
    }

    // Counts `length` more bytes of text read; the preparations for a long text are each made
    // once more than so much of it is read.
    void ReadOn(std::size_t length) {
        textRead_ += length;
        if (!pairsJoined_ && textRead_ > plan_.pairedText) {
            pairsJoined_ = true;
            scanner_.JoinRootPairs();
        }
        if (!writesLarge_ && textRead_ > plan_.largeWritesText) {
            writesLarge_ = true;
            output_.Enlarge();
        }
    }

    // Reads the block after the one in hand, then translates the one in hand.
    void TranslateInHand() {
        const int following = current_ ^ 1;
        const bool followed =
            reader_.Next(buffers_[following].get(), plan_.blockCapacity, lengths_[following]);
        if (followed) {
            ReadOn(lengths_[following]);
            continuesCutLine_[following] = reader_.ContinuesCutLine();
        }
        const std::string_view block = Block(current_);
        scanner_.Prepare(block);  // the compilation is not translating time
        const auto start = std::chrono::steady_clock::now();
        result_.cutLines +=
            scanner_.Translate(block, output_, continuesCutLine_[current_], scratch_);
        translating_ += std::chrono::steady_clock::now() - start;
        ++serialBlocks_;
        current_ = following;
        inHand_ = followed;
    }

    // True when the text from the block in hand on goes to the threads: the serial blocks are
    // done, a block is in hand and more follow, the scanner translates blocks, and what this
    // thread translated is written.
    bool HandsOn() {
        const bool serialDone = serialBlocks_ >= plan_.serialBlocks ||
                                (threads_.serialTimeBounded && translating_ >= plan_.serialTime);
        return inHand_ && serialDone && threads_.threads > 1 && !reader_.Done() &&
               scanner_.Compiled().TranslatesBlocks() && output_.Flush();
    }

    // Hands the text from the block in hand on to the threads; false, having done nothing,
    // when their threads or their blocks' memory cannot be had: this thread then goes on
    // alone.
    bool TranslateInParallel(bool joinsPairs) {
        const Scanner& compiled = scanner_.Compiled();
        std::optional<ParallelTranslation> parallel;
        try {
            parallel.emplace(reader_, Block(current_), continuesCutLine_[current_], compiled,
                             threads_, plan_, joinsPairs, ahead_);
        } catch (const std::bad_alloc&) {
            threads_ = ThreadPlan{};  // this thread alone from here on
            return false;
        }
        const std::optional<bool> written = parallel->Run(sink_);
        if (!written.has_value()) {
            threads_ = ThreadPlan{};
            return false;
        }
        result_.writeFailed = !*written;
        result_.readFailed = reader_.Failed();
        result_.cutLines += parallel->CutLines();
        result_.keyEncoding = scanner_.KeysEncoding();
        return true;
    }

    console32::ByteSink& sink_;
    const BlockPlan& plan_;
    BlocksAhead* const ahead_;
    ThreadPlan threads_;  // the calling thread's alone once the threads could not be had
    BlockReader reader_;
    BlockScanner& scanner_;
    KeptOutput keptOutput_;  // before output_, which writes into it
    TextOutput output_;
    std::unique_ptr<char[]> buffers_[2];
    std::size_t lengths_[2] = {0, 0};
    bool continuesCutLine_[2] = {false, false};  // see BlockReader::ContinuesCutLine
    int current_ = 0;                            // the buffer of the block in hand
    bool inHand_ = false;
    TextTranslation result_;
    std::size_t serialBlocks_ = 0;
    std::chrono::steady_clock::duration translating_{};  // spent on the serial blocks so far
    std::size_t textRead_ = 0;
    bool pairsJoined_ = false;  // Scanner::JoinRootPairs asked for
    Scanner::Scratch scratch_;  // what the scans of this thread's blocks work in
    bool writesLarge_ = false;  // TextOutput::Enlarge done
};

}  // namespace

void BlocksAhead::Free::operator()(char* memory) const {
    ::operator delete (memory, std::align_val_t{console32::kLargePageSize});
}

std::size_t BlocksAhead::SizeFor(unsigned threadCount, std::size_t blockCapacity) {
    return SlotMemory::Size(SlotCount(threadCount), blockCapacity);
}

std::unique_ptr<char, BlocksAhead::Free> KeptBlocks::Take(Use use, std::size_t size) {
    if (sizes_[use] != size) {
        return nullptr;
    }
    sizes_[use] = 0;
    return std::move(blocks_[use]);
}

void KeptBlocks::GiveBack(Use use, std::unique_ptr<char, BlocksAhead::Free> block,
                          std::size_t size) {
    blocks_[use] = std::move(block);
    sizes_[use] = blocks_[use] != nullptr ? size : 0;
}

ThreadPlan PlanThreads(unsigned threadCount, std::optional<std::uint64_t> textLength,
                       const BlockPlan& plan) {
    ThreadPlan threads;
    if (threadCount <= 1) {
        return threads;
    }
    const bool many = threadCount >= kEarlyStartThreads;
    threads.threads = threadCount;
    // The most text a block holds where its lines are short.
    const std::size_t blockText = std::min(plan.blockCapacity, plan.cutWithin);
    threads.startsEarly =
        many && textLength.has_value() && *textLength > plan.serialBlocks * blockText;
    threads.joinsPairsEarly = threads.startsEarly && *textLength > plan.pairedText;
    threads.serialTimeBounded = many;
    threads.readerSpins = many;
    threads.slots = SlotCount(threadCount, plan.leastSlots);
    threads.slotBytes = SlotMemory::Size(threads.slots, plan.blockCapacity);
    return threads;
}

BlocksAhead::BlocksAhead(unsigned threadCount, std::optional<std::uint64_t> textLength,
                         const BlockPlan& plan)
    : maker_(plan.threadsGranted) {
    const ThreadPlan threads = PlanThreads(threadCount, textLength, plan);
    if (!threads.startsEarly || !plan.threadBlocksGranted) {
        return;
    }
    size_ = threads.slotBytes;
    if (!maker_.Start([this] { Make(); })) {
        size_ = 0;  // the translation makes its own
    }
}

BlocksAhead::~BlocksAhead() {
    stop_ = true;  // the maker, joined as maker_ goes, ends early
}

void BlocksAhead::Make() {
    std::unique_ptr<char, Free> memory;
    try {
        memory = NewLargePageBlock(size_);
    } catch (const std::bad_alloc&) {
        return;  // the translation tries for itself, and reports it if it cannot have it
    }
    // One write a page brings the page in (a large page at its first).
    for (std::size_t offset = 0; offset < size_ && !stop_.load(std::memory_order_relaxed);
         offset += textio::kPageSize) {
        static_cast<volatile char*>(memory.get())[offset] = 0;
    }
    memory_ = std::move(memory);
}

bool BlocksAhead::Release() {
    stop_ = true;
    maker_.Join();
    const bool held = memory_ != nullptr;
    memory_.reset();
    size_ = 0;
    return held;
}

std::unique_ptr<char, BlocksAhead::Free> BlocksAhead::Take(std::size_t size) {
    // What is not touched yet is touched as the blocks are read, as without this.
    stop_ = true;
    maker_.Join();  // Make keeps no failure: without memory it makes none
    if (size != size_) {
        return nullptr;
    }
    return std::move(memory_);
}

TextTranslation TranslateText(console32::ByteSource& source, console32::ByteSink& sink, Tree& tree,
                              unsigned threadCount, CompiledTree afterwards, const BlockPlan& plan,
                              BlocksAhead* ahead, std::optional<KeyOrder> keyOrder) {
    BlockScanner scanner(tree, std::move(keyOrder), afterwards, threadCount);
    scanner.FreeFirst(ahead);
    // The calling thread's buffers and its large output block come before the blocks' memory
    // made ahead, which only the threads use; without room for the large output block, the
    // output is written in blocks of TextOutput::kBlockSize (the same bytes, in more writes).
    std::optional<SerialTranslation> serial;
    try {
        WithRoomFrom(ahead,
                     [&] { serial.emplace(source, sink, scanner, threadCount, plan, ahead); });
    } catch (const std::bad_alloc&) {
        serial.emplace(source, sink, scanner, threadCount, plan, ahead, TextOutput::kBlockSize);
    }
    return serial->Run();
}

TextTranslation TranslateText(console32::ByteSource& source, console32::ByteSink& sink,
                              const Tree& tree, const Scanner& compiled, unsigned threadCount,
                              const BlockPlan& plan) {
    BlockScanner scanner(tree, compiled);
    return SerialTranslation(source, sink, scanner, threadCount, plan, nullptr).Run();
}

TextTranslation TranslateTextByWalk(console32::ByteSource& source, console32::ByteSink& sink,
                                    const Tree& tree) {
    TextInput input(source);
    TextOutput output(sink);
    TextTranslation result;
    // PeekBlock reads what the first NextLine would; the text is the whole of it when the
    // stream is at its end after the next read (not known yet), so a cut is allowed for.
    result.textEncoding = EncodingOf(input.PeekBlock(), SampleEnd::Cut);
    if (result.textEncoding != Encoding::Ascii) {
        result.keyEncoding = KeyEncodingOf(tree);
    }
    result.cutLines = TranslateFile(input, output, TreeTranslator(tree));
    result.readFailed = input.Failed();
    result.writeFailed = !output.Flush();
    return result;
}

}  // namespace wmill
