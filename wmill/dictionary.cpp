#include "wmill/dictionary.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console32/large_pages.h"
#include "wmill/threads.h"

namespace wmill {

namespace {

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

bool IsQuote(char byte) {
    return byte == '\'' || byte == '"';
}

}  // namespace

DictionaryLine CutDictionaryLine(std::string_view line) {
    const std::size_t comment = line.find(';');
    if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    DictionaryLine cut;
    if (line.empty()) {
        return cut;
    }
    cut.ignorable = false;
    std::size_t keyLength = 0;
    while (keyLength < line.size() && !IsBlank(line[keyLength])) {
        ++keyLength;
    }
    cut.key = line.substr(0, keyLength);
    std::string_view replacement = line.substr(keyLength);
    while (!replacement.empty() && IsBlank(replacement.front())) {
        replacement.remove_prefix(1);
    }
    if (replacement.size() >= 2 && IsQuote(replacement.front()) &&
        replacement.back() == replacement.front()) {
        replacement = replacement.substr(1, replacement.size() - 2);
    }
    cut.replacement = replacement;
    return cut;
}

namespace {

// The entries of a dictionary gathered in the order of the file, then sorted by key with
// the first of equal keys kept, as the tree keeps it: the entries of the tree in key order,
// made on the reading thread while the calling thread builds the tree, so that the scanner's
// compilation need not copy them out of the tree (see SortedEntries). Gives up on a
// dictionary of more than kMostEntries entries or kMostTextBytes bytes of texts.
class KeyOrderCollector {
  public:
    // A larger dictionary's copies would add to the memory it takes at its peak, when the
    // tree and its entries in key order are both held, and copying its texts twice (gathered,
    // then sorted) on the reading thread takes longer than copying them out of the tree once:
    // it goes without, its entries copied out of the tree (by several threads when there are
    // many).
    static constexpr std::size_t kMostEntries = std::size_t{1} << 17;
    static constexpr std::size_t kMostTextBytes = 32 * kMostEntries;  // 32 bytes an entry

    // Makes room for the most it gathers, so that the thread that gathers the entries need
    // not copy them as they grow: the memory not filled is never touched.
    void Reserve() {
        try {
            records_.reserve(kMostEntries);
            texts_.reserve(kMostTextBytes);
        } catch (const std::bad_alloc&) {
            GiveUp();
        }
    }

    // Gathers one more entry. Memory running out here only ends the gathering.
    void Add(std::string_view key, std::string_view replacement) {
        if (gaveUp_) {
            return;
        }
        if (records_.size() == kMostEntries ||
            kMostTextBytes - texts_.size() < key.size() + replacement.size()) {
            GiveUp();
            return;
        }
        try {
            records_.push_back({texts_.size(), static_cast<std::uint32_t>(key.size()),
                                static_cast<std::uint32_t>(replacement.size())});
            texts_.insert(texts_.end(), key.begin(), key.end());
            texts_.insert(texts_.end(), replacement.begin(), replacement.end());
        } catch (const std::bad_alloc&) {
            GiveUp();
        }
    }

    // The entries gathered, in key order, the first of equal keys alone; none once it gave
    // up. Throws std::bad_alloc.
    std::optional<KeyOrder> Sort() const;

  private:
    using Record = KeyOrder::Entry;
    // An entry's place in the order being sorted, with the head of its key.
    struct Keyed {
        std::uint64_t head;
        std::uint32_t record;
    };

    // The entries' places, sorted by the heads of their keys alone.
    std::vector<Keyed> SortedByHeads() const;
    // Sorts each run of equal heads in `order` by the whole keys.
    void SortEqualHeads(std::vector<Keyed>& order) const;
    // The entries' texts copied in `order`, the first of equal keys alone.
    KeyOrder Gathered(const std::vector<Keyed>& order) const;

    // Stops the gathering. The memory is kept until the end: given back now, it would have
    // the memory allocator take later blocks of the same size from memory that it keeps
    // once they are freed, the tree's among them, which would then outlive the tree.
    void GiveUp() {
        gaveUp_ = true;
        records_.clear();
        texts_.clear();
    }

    std::string_view Key(std::uint32_t record) const {
        return {texts_.data() + records_[record].offset, records_[record].keyLength};
    }

    std::vector<Record> records_;  // in the order of the file
    std::vector<char> texts_;      // each key followed by its replacement
    bool gaveUp_ = false;
};

std::vector<KeyOrderCollector::Keyed> KeyOrderCollector::SortedByHeads() const {
    const std::size_t count = records_.size();
    std::vector<Keyed> order(count);
    std::vector<Keyed> spare(count);
    for (std::size_t index = 0; index < count; ++index) {
        order[index] = {KeyHead(Key(static_cast<std::uint32_t>(index))),
                        static_cast<std::uint32_t>(index)};
    }
    // A byte at a time from the last: each pass is stable, so entries of equal heads stay in
    // the order of the file. A pass whose byte is the same for all changes nothing and is
    // skipped.
    for (unsigned shift = 0; shift < 64; shift += 8) {
        std::size_t starts[257] = {};
        for (const Keyed& keyed : order) {
            ++starts[(keyed.head >> shift & 0xFFu) + 1];
        }
        if (std::find(std::begin(starts) + 1, std::end(starts), count) != std::end(starts)) {
            continue;
        }
        for (std::size_t bucket = 1; bucket < 257; ++bucket) {
            starts[bucket] += starts[bucket - 1];
        }
        for (const Keyed& keyed : order) {
            spare[starts[keyed.head >> shift & 0xFFu]++] = keyed;
        }
        order.swap(spare);
    }
    return order;
}

void KeyOrderCollector::SortEqualHeads(std::vector<Keyed>& order) const {
    // Two heads that differ order as their keys do; keys of equal heads are ordered by
    // CompareKeys, stably, so that the first of equal keys in the file comes first.
    const auto before = [this](const Keyed& first, const Keyed& second) {
        return CompareKeys(Key(first.record), Key(second.record)) < 0;
    };
    const std::size_t count = order.size();
    for (std::size_t first = 0; first < count;) {
        std::size_t end = first + 1;
        while (end < count && order[end].head == order[first].head) {
            ++end;
        }
        if (end - first > 1) {
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                             order.begin() + static_cast<std::ptrdiff_t>(end), before);
        }
        first = end;
    }
}

KeyOrder KeyOrderCollector::Gathered(const std::vector<Keyed>& order) const {
    // Equal keys have equal heads, and stand together: all but the first are dropped.
    KeyOrder sorted;
    sorted.entries.reserve(order.size());
    sorted.bytes.reserve(texts_.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        if (index > 0 && order[index].head == order[index - 1].head &&
            CompareKeys(Key(order[index].record), Key(order[index - 1].record)) == 0) {
            continue;
        }
        const Record& record = records_[order[index].record];
        const std::size_t length = record.keyLength + record.replacementLength;
        sorted.entries.push_back({sorted.bytes.size(), record.keyLength, record.replacementLength});
        sorted.bytes.insert(sorted.bytes.end(),
                            texts_.begin() + static_cast<std::ptrdiff_t>(record.offset),
                            texts_.begin() + static_cast<std::ptrdiff_t>(record.offset + length));
    }
    return sorted;
}

std::optional<KeyOrder> KeyOrderCollector::Sort() const {
    if (gaveUp_) {
        return std::nullopt;
    }
    std::vector<Keyed> order = SortedByHeads();
    SortEqualHeads(order);
    return Gathered(order);
}

// The reading and cutting of a dictionary's lines on a second thread, which hands the
// entries to the inserting thread in batches, in the order of the file. A batch holds the
// entries' lengths and the place of their texts (each key followed by its replacement) in a
// block that the tree adopts, so that the views that Next gives stay valid as long as the
// tree; a batch is filled anew only once every entry in it has been inserted. With a
// collector, the thread also gathers every entry in it and, once the file is read, sorts
// them (see KeyOrderCollector).
class alignas(64) LineCutter {
  public:
    LineCutter(TextInput& input, bool reverse, const LoadPlan& plan, KeyOrderCollector* collector,
               Tree& tree)
        : tree_(tree),
          input_(input),
          reverse_(reverse),
          batchEntries_(plan.batchEntries == 0 ? 1 : plan.batchEntries),
          batchBytes_(plan.batchBytes < TextLine::kLineCapacity ? TextLine::kLineCapacity
                                                                : plan.batchBytes),
          collector_(collector),
          blocksGranted_(plan.textBlocksGranted),
          thread_(plan.threadsGranted, [this] { EndCut(); }) {}
    LineCutter(const LineCutter&) = delete;
    LineCutter& operator=(const LineCutter&) = delete;

    // Starts the thread; false when none can be had (nothing is then done).
    bool Start() {
        return thread_.Start([this] { Cut(); });
    }

    // Stops the thread where it is; the group then waits for its end: after the last entry,
    // or early when the inserting thread gave up on a failure of its own.
    ~LineCutter() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        batchReleased_.notify_one();
    }

    // True when every entry of the batch in hand has been given: the next call of Next
    // waits for another batch, which may need this one released first.
    bool AtBatchEnd() const { return taken_ == count_; }

    // The next entry, and whether it is the last of its batch (whose turn to be filled
    // anew comes with Release); false once every entry has been given. The texts of the
    // batch are the tree's from the moment its first entry is given (Tree::AdoptTexts), so
    // that its entries are inserted with Tree::InsertStored. Rethrows a failure of the
    // reading thread.
    bool Next(std::string_view& key, std::string_view& replacement, bool& endsBatch) {
        if (taken_ == count_) {
            if (!TakeBatch()) {
                return false;
            }
        }
        const Batch& batch = batches_[current_ % kBatches];
        const Lengths lengths = batch.lengths[taken_];
        key = std::string_view(currentBytes_ + offset_, lengths.key);
        replacement = std::string_view(currentBytes_ + offset_ + lengths.key, lengths.replacement);
        offset_ += lengths.key + lengths.replacement;
        ++taken_;
        endsBatch = taken_ == count_;
        return true;
    }

    // Once Next has given every entry: waits for the thread's end and gives the entries in
    // key order from the collector, or none when it has none (it gave up, or ran out of
    // memory).
    std::optional<KeyOrder> TakeKeyOrder() {
        thread_.Join();
        return std::move(keyOrder_);
    }

    // Once Next has given every entry: waits for the thread's end; true when it stopped before
    // the end of the file (the memory of a batch could not be had, or HandBack asked it to),
    // the caller then reading on alone, from `line` first where that is not null (the line the
    // thread had in hand).
    bool StoppedEarly(const TextLine*& line) {
        thread_.Join();
        line = lineKept_ ? &pending_ : nullptr;
        return stoppedEarly_;
    }

    // For an inserter short of memory: has the thread stop at its next line (the batches
    // handed over are still given by Next) and waits for its end; the entries in key order,
    // made or being made, are dropped. Rethrows a failure of the reading thread.
    void HandBack() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            handBack_ = true;
        }
        batchReleased_.notify_one();
        thread_.Join();
        keyOrder_.reset();
    }

    // The entries of the oldest batch not yet released are all inserted.
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++released_;
        }
        batchReleased_.notify_one();
    }

  private:
    // How the reading thread's cutting ended: at the end of the file, stopped by the inserter
    // for good, or handed back to it (short of memory for a batch, or asked to by HandBack)
    // with a line in hand or between two lines.
    enum class CutEnd { kWhole, kStopped, kLineKept, kBetweenLines };

    // Batches in flight: the one being inserted from (the inserter inserts every entry of
    // a batch before it takes the next), the one being filled, and more, so that the reader
    // seldom waits: a dictionary of a few tens of thousands of lines is read and cut whole
    // while the first entries are inserted, which leaves the reader the time to sort them.
    // The memory of a batch's lengths is made by the reader as it first fills the batch.
    static constexpr std::size_t kBatches = 32;
    static constexpr std::size_t kCacheLine = 64;
    struct Lengths {
        std::uint32_t key;
        std::uint32_t replacement;
    };
    // The texts' memory of the batches comes from blocks that the reader fills one batch
    // after another and that the tree adopts, each with the first batch in it. The blocks
    // made until they hold kSmallTexts bytes are of a batch's bytes each, so that a dictionary
    // a little longer than the serial lines touches no large page (as the tree's own first
    // blocks of texts); the others are of one large page or more.
    static constexpr std::size_t kSmallTexts = 1024 * 1024;
    struct Batch {
        char* bytes = nullptr;  // its texts, in a block
        TextsBlock block;       // the block that begins with this batch, until the tree has it
        std::unique_ptr<Lengths[]> lengths;
        std::size_t count = 0;
    };

    // Waits for the next batch and makes it the one Next takes from; false when the reading
    // ended before it.
    bool TakeBatch() {
        std::unique_lock<std::mutex> lock(mutex_);
        batchFilled_.wait(lock, [&] { return filled_ > next_ || cutDone_; });
        if (thread_.Failed()) {
            lock.unlock();
            thread_.Join();  // rethrows the failure
        }
        if (filled_ <= next_) {
            return false;
        }
        current_ = next_++;
        Batch& batch = batches_[current_ % kBatches];
        count_ = batch.count;
        taken_ = 0;
        offset_ = 0;
        currentBytes_ = batch.bytes;
        lock.unlock();
        if (batch.block != nullptr) {
            tree_.AdoptTexts(std::move(batch.block));
        }
        return true;
    }

    // The reading thread's work: the lines cut, then the entries sorted. A failure of the
    // cutting is kept by the thread's group, which then ends the cutting (EndCut) for the
    // inserter to find it.
    void Cut() {
        const CutEnd end = CutLines();
        stoppedEarly_ = end == CutEnd::kLineKept || end == CutEnd::kBetweenLines;
        lineKept_ = end == CutEnd::kLineKept;
        EndCut();
        if (end == CutEnd::kWhole && collector_ != nullptr) {
            try {
                keyOrder_ = collector_->Sort();
            } catch (const std::bad_alloc&) {
                // No entries in key order: they are copied out of the tree instead.
            }
        }
    }

    // Tells the inserter that no batch follows those handed over.
    void EndCut() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            cutDone_ = true;
        }
        batchFilled_.notify_one();
    }

    // Hands the batch being filled, of `entries` entries, to the inserter, then waits until
    // the next batch is free again; false when the inserter has stopped.
    bool Publish(std::uint64_t& filling, std::size_t entries) {
        batches_[filling % kBatches].count = entries;
        std::unique_lock<std::mutex> lock(mutex_);
        filled_ = filling + 1;
        batchFilled_.notify_one();
        ++filling;
        batchReleased_.wait(lock,
                            [&] { return stop_ || handBack_ || filling < released_ + kBatches; });
        return !stop_ && !handBack_;
    }

    // Gives `batch`, about to be filled, the room of its texts (batchRoom_): the rest of the
    // block being filled, up to a batch's bytes, or a new block that it then begins where less
    // than a line is left; and its lengths' memory unless it has it.
    void Prepare(Batch& batch) {
        if (blockLeft_ < TextLine::kLineCapacity) {
            if (blocksMade_ == blocksGranted_) {
                throw std::bad_alloc();  // as the system's refusal would be
            }
            const std::size_t size = blockBytesMade_ < kSmallTexts
                                         ? batchBytes_
                                         : std::max(batchBytes_, console32::kLargePageSize);
            batch.block = MakeTextsBlock(size);
            blockBytesMade_ += size;
            ++blocksMade_;
            blockFree_ = batch.block.get();
            blockLeft_ = size;
        }
        batch.bytes = blockFree_;
        batchRoom_ = std::min(batchBytes_, blockLeft_);
        if (batch.lengths == nullptr) {
            batch.lengths = std::make_unique_for_overwrite<Lengths[]>(batchEntries_);
        }
    }

    // Reads and cuts the lines to the end of the file, or until the inserter stops, or until
    // the memory of a batch cannot be had: the line in hand is then kept for the inserter.
    CutEnd CutLines() {
        if (collector_ != nullptr) {
            collector_->Reserve();
        }
        TextLine line;
        while (!input_.AtEnd()) {
            if (HandingBack()) {
                PublishLast();
                return CutEnd::kBetweenLines;
            }
            const std::string_view text = input_.NextLine(line);
            const DictionaryLine cut = CutDictionaryLine(text);
            if (cut.ignorable) {
                continue;
            }
            const std::string_view key = reverse_ ? cut.replacement : cut.key;
            const std::string_view replacement = reverse_ ? cut.key : cut.replacement;
            if (collector_ != nullptr) {
                collector_->Add(key, replacement);
            }
            if (entries_ > 0 &&
                (entries_ == batchEntries_ ||
                 batchRoom_ - used_ < key.size() + replacement.size()) &&
                !PublishFilled()) {
                if (!HandingBack()) {
                    return CutEnd::kStopped;
                }
                KeepLine(text);
                return CutEnd::kLineKept;
            }
            if (entries_ == 0 && !TryPrepare(batches_[filling_ % kBatches])) {
                KeepLine(text);
                return CutEnd::kLineKept;
            }
            Append(key, replacement);
        }
        PublishLast();
        return CutEnd::kWhole;
    }

    // True once HandBack asked the thread to stop; looked at once a line.
    bool HandingBack() const { return handBack_.load(std::memory_order_relaxed); }

    // Keeps the line in hand for the inserter, which reads on from it.
    void KeepLine(std::string_view text) {
        std::char_traits<char>::copy(pending_.text, text.data(), text.size());
        pending_.length = text.size();
    }

    // Hands the batch being filled over, when it holds an entry, without waiting: no batch
    // follows it.
    void PublishLast() {
        if (entries_ > 0) {
            batches_[filling_ % kBatches].count = entries_;
            const std::lock_guard<std::mutex> lock(mutex_);
            filled_ = filling_ + 1;
            entries_ = 0;
        }
    }

    // Prepare, false when its memory cannot be had (nor, for tests, granted).
    bool TryPrepare(Batch& batch) {
        try {
            Prepare(batch);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Copies an entry's texts into the batch being filled.
    void Append(std::string_view key, std::string_view replacement) {
        Batch& batch = batches_[filling_ % kBatches];
        char* const bytes = batch.bytes + used_;
        std::char_traits<char>::copy(bytes, key.data(), key.size());
        std::char_traits<char>::copy(bytes + key.size(), replacement.data(), replacement.size());
        used_ += key.size() + replacement.size();
        batch.lengths[entries_++] = {static_cast<std::uint32_t>(key.size()),
                                     static_cast<std::uint32_t>(replacement.size())};
    }

    // Publish for the batch being filled, its bytes taken from its block; the next batch is
    // then the one being filled.
    bool PublishFilled() {
        blockFree_ += used_;
        blockLeft_ -= used_;
        const bool going = Publish(filling_, entries_);
        entries_ = 0;
        used_ = 0;
        return going;
    }

    Tree& tree_;        // the inserting thread's alone
    TextInput& input_;  // the reading thread's alone while it runs
    const bool reverse_;
    const std::size_t batchEntries_;
    const std::size_t batchBytes_;
    Batch batches_[kBatches];
    // The reading thread's own: the block being filled, its unused bytes, and the bytes of
    // the blocks made.
    char* blockFree_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::size_t blockBytesMade_ = 0;
    std::size_t blocksMade_ = 0;
    // The reading thread's own too: the number of the batch being filled, its entries
    // (counted here: the batch's own count is written once, as the inserter's thread reads
    // it), its bytes and its room.
    std::uint64_t filling_ = 0;
    std::size_t entries_ = 0;
    std::size_t used_ = 0;
    std::size_t batchRoom_ = 0;
    // The line in hand when the thread stopped early, for the inserter (once the thread has
    // ended).
    TextLine pending_;
    bool stoppedEarly_ = false;
    bool lineKept_ = false;
    KeyOrderCollector* const collector_;  // the reading thread's alone while it runs
    const std::size_t blocksGranted_;     // see LoadPlan::textBlocksGranted
    std::optional<KeyOrder> keyOrder_;    // the collector's entries sorted, once it ends

    // The inserting thread's own: the batch it takes from and the next one (numbered from
    // 0), its entries, the ones given, and the offset of the next one's texts.
    // On cache lines of their own: the reading thread writes beside them.
    alignas(kCacheLine) std::uint64_t current_ = 0;
    std::uint64_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t taken_ = 0;
    std::size_t offset_ = 0;
    const char* currentBytes_ = nullptr;  // the texts of the batch taken from

    alignas(kCacheLine) std::mutex mutex_;   // guards everything below
    std::condition_variable batchFilled_;    // the inserter's wait
    std::condition_variable batchReleased_;  // the reader's wait
    std::uint64_t filled_ = 0;               // batches handed over: those numbered below it
    std::uint64_t released_ = 0;             // batches whose entries are all inserted
    bool cutDone_ = false;
    bool stop_ = false;
    // See HandBack; set under the lock, and read without it once a line by the reader.
    std::atomic<bool> handBack_ = false;

    // The reading thread; last, so that it is joined before the rest goes.
    ThreadGroup thread_;
};

// The fewest processors with which the reading thread also sorts the entries: with two or
// three, the sort holds the reading thread up more than the compilation gains from it.
constexpr unsigned kSortingThreads = 4;

// The insertion of a dictionary's entries into the tree, in the order of the file. A large tree
// is read at random, one cache miss after another down each path. Entries are therefore read a
// few ahead of their insertion, and the paths of the ones waiting are walked down one level
// each, in turn, as every entry comes: the processor then fetches the nodes of several paths at
// once, and an entry's insertion finds most of its path in the caches. The walks only touch the
// tree; the insertions are as they were, in the order of the file.
class TreeFiller {
  public:
    TreeFiller(TextInput& input, Tree& tree, bool reverse, unsigned threads, const LoadPlan& plan)
        : input_(input), tree_(tree), reverse_(reverse), threads_(threads), plan_(plan) {
        // With a second thread, the entries are also gathered and sorted by key there, for a
        // tree that holds these entries alone.
        if (threads_ >= kSortingThreads && tree_.Size() == 0) {
            collector_.emplace();
        }
    }
    TreeFiller(const TreeFiller&) = delete;
    TreeFiller& operator=(const TreeFiller&) = delete;

    // Inserts every entry of the file; gives the entries in key order when they were sorted.
    std::optional<KeyOrder> Run();

  private:
    // Each entry comes as one level of every waiting path is read: those reads are
    // independent of one another, so they wait for memory together, and a path is walked
    // kAhead * kLevels levels (deeper than a tree of 1,000,000 entries) before its insertion.
    // Many entries waiting and few levels each time measured faster than the reverse.
    static constexpr std::size_t kAhead = 24;  // entries read and not yet inserted, at most
    static constexpr std::size_t kLevels = 1;  // levels down each waiting path as an entry comes
    // Below this many entries the nodes mostly stay in the caches and the walks cost more
    // than they save.
    static constexpr std::size_t kLargeTree = std::size_t{1} << 16;
    // The entries waiting lie together, apart from the lines they were cut from (4 KiB
    // each), so that a step of their walks reads a few cache lines, not one page each.
    struct Waiting {
        std::string_view key;
        std::string_view replacement;
        std::uint64_t head = 0;
        const Node* reached = nullptr;  // where its walk has come to; null: at the bottom
        bool endsBatch = false;         // the last entry of the reading thread's batch
        bool stored = false;            // its texts are the tree's already
    };
    // What one attempt to read an entry found.
    enum class Read { kEntry, kNone, kEnd };

    // Reads the next line on this thread into the waiting entry `slot`, or hands the reading
    // to the second thread once the serial lines are done.
    Read ReadHere(std::size_t slot);
    // Takes the next entry from the second thread into `entry`.
    Read TakeFromCutter(Waiting& entry);
    // Starts the second thread; false when the system gives none, this thread then reading on
    // alone.
    bool StartCutter();
    // Once the second thread has given every entry it cut: true when it stopped short of
    // memory for its batches, this thread then reading on alone from the line it had in hand.
    bool ReadOnAlone();
    // Makes the entry just read the newest waiting one and walks every waiting path a level
    // down; inserts the oldest once kAhead wait.
    void Enqueue(Waiting& entry);
    void InsertOldest();
    // Inserts `entry` into the tree; throws std::bad_alloc (or, for tests, where the plan's
    // inserts beside the second thread are spent), the tree unchanged.
    void Insert(const Waiting& entry);
    // The entries in key order from the second thread, when they are the tree's.
    std::optional<KeyOrder> KeyOrderOfTree();

    TextInput& input_;
    Tree& tree_;
    const bool reverse_;
    unsigned threads_;
    const LoadPlan& plan_;
    const std::unique_ptr<Waiting[]> waiting_{new Waiting[kAhead]};
    // The line of each waiting entry read on this thread. Made without clearing their text,
    // which every read writes before use.
    const std::unique_ptr<TextLine[]> lines_{new TextLine[kAhead]};
    std::size_t first_ = 0;  // the oldest waiting entry
    std::size_t count_ = 0;
    std::size_t linesRead_ = 0;  // on this thread
    // Made before the thread, which uses it, and so ended after it.
    std::optional<KeyOrderCollector> collector_;
    // Once the serial lines are done, the reading and cutting go on on a second thread.
    std::optional<LineCutter> cutter_;
    // The line the second thread had in hand when it stopped short of memory, to be read here
    // first.
    TextLine pending_;
    bool hasPending_ = false;
    // The second thread was asked to stop and free what it holds (see InsertOldest).
    bool handedBack_ = false;
    std::size_t insertsBeside_ = 0;  // made while the second thread reads, for the plan
};

std::optional<KeyOrder> TreeFiller::Run() {
    for (;;) {
        const std::size_t slot = (first_ + count_) % kAhead;
        const Read read = cutter_.has_value() ? TakeFromCutter(waiting_[slot]) : ReadHere(slot);
        if (read == Read::kEnd) {
            break;
        }
        if (read == Read::kEntry) {
            Enqueue(waiting_[slot]);
        }
    }
    while (count_ > 0) {
        InsertOldest();
    }
    return KeyOrderOfTree();
}

TreeFiller::Read TreeFiller::ReadHere(std::size_t slot) {
    if (hasPending_) {
        lines_[slot] = pending_;
        hasPending_ = false;
    } else if (input_.AtEnd()) {
        return Read::kEnd;
    } else if (threads_ > 1 && linesRead_ >= plan_.serialLines && StartCutter()) {
        return Read::kNone;
    } else {
        ReadTextLine(input_, lines_[slot]);
    }
    ++linesRead_;
    const DictionaryLine cut = CutDictionaryLine(lines_[slot].View());
    if (cut.ignorable) {
        return Read::kNone;
    }
    Waiting& entry = waiting_[slot];
    entry.key = reverse_ ? cut.replacement : cut.key;
    entry.replacement = reverse_ ? cut.key : cut.replacement;
    entry.endsBatch = false;
    entry.stored = false;
    if (collector_.has_value()) {
        collector_->Add(entry.key, entry.replacement);
    }
    return Read::kEntry;
}

TreeFiller::Read TreeFiller::TakeFromCutter(Waiting& entry) {
    if (cutter_->AtBatchEnd()) {
        // The entries waiting are inserted first, so that the batch they lie in is free to be
        // filled again however few entries each batch holds.
        while (count_ > 0) {
            InsertOldest();
        }
    }
    if (!cutter_->Next(entry.key, entry.replacement, entry.endsBatch)) {
        return ReadOnAlone() ? Read::kNone : Read::kEnd;
    }
    entry.stored = true;
    return Read::kEntry;
}

bool TreeFiller::ReadOnAlone() {
    const TextLine* leftOver = nullptr;
    if (!cutter_->StoppedEarly(leftOver)) {
        return false;
    }
    // Every entry the thread cut is inserted (the waiting ones with the last batch), so the
    // thread's batches are no longer needed; the entries in key order are not made.
    if (leftOver != nullptr) {
        pending_ = *leftOver;
        hasPending_ = true;
    }
    cutter_.reset();
    collector_.reset();
    threads_ = 1;
    return true;
}

bool TreeFiller::StartCutter() {
    cutter_.emplace(input_, reverse_, plan_, collector_.has_value() ? &*collector_ : nullptr,
                    tree_);
    if (cutter_->Start()) {
        return true;
    }
    cutter_.reset();
    collector_.reset();
    threads_ = 1;
    return false;
}

void TreeFiller::Enqueue(Waiting& entry) {
    // No walk begins before the tree is large, and none has begun before then.
    const bool walking = tree_.Size() >= kLargeTree;
    entry.head = walking ? KeyHead(entry.key) : 0;
    entry.reached = walking ? tree_.root : nullptr;
    ++count_;
    for (std::size_t level = 0; walking && level < kLevels; ++level) {
        for (std::size_t index = 0; index < count_; ++index) {
            Waiting& path = waiting_[(first_ + index) % kAhead];
            if (path.reached != nullptr) {
                path.reached = StepToward(path.reached, path.head);
            }
        }
    }
    if (count_ == kAhead) {
        InsertOldest();
    }
}

void TreeFiller::Insert(const Waiting& entry) {
    if (cutter_.has_value() && !handedBack_ && plan_.insertsGranted != SIZE_MAX &&
        insertsBeside_++ >= plan_.insertsGranted) {
        throw std::bad_alloc();  // as the system's refusal would be
    }
    if (entry.stored) {
        tree_.InsertStored(entry.key, entry.replacement);
    } else {
        tree_.Insert(entry.key, entry.replacement);
    }
}

void TreeFiller::InsertOldest() {
    const Waiting& entry = waiting_[first_];
    try {
        Insert(entry);
    } catch (const std::bad_alloc&) {
        // The second thread's memory beside the tree goes first: it stops at its next line,
        // and the entries gathered to be sorted (and their sort) are freed; the entries it
        // cut are inserted, and this thread reads on alone. Without it there is nothing to
        // free, and one thread cannot finish either.
        if (!cutter_.has_value() || handedBack_) {
            throw;
        }
        handedBack_ = true;
        cutter_->HandBack();
        collector_.reset();
        Insert(entry);
    }
    if (entry.endsBatch) {
        cutter_->Release();
    }
    first_ = (first_ + 1) % kAhead;
    --count_;
}

std::optional<KeyOrder> TreeFiller::KeyOrderOfTree() {
    if (!cutter_.has_value() || !collector_.has_value()) {
        return std::nullopt;
    }
    std::optional<KeyOrder> keyOrder = cutter_->TakeKeyOrder();
    if (keyOrder.has_value() && keyOrder->entries.size() == tree_.Size()) {
        return keyOrder;
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeyOrder> LoadDictionary(TextInput& input, Tree& tree, bool reverse, unsigned threads,
                                       const LoadPlan& plan) {
    return TreeFiller(input, tree, reverse, threads, plan).Run();
}

}  // namespace wmill
