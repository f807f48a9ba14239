#include "wmill/dictionary.h"

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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

// The reading and cutting of a dictionary's lines on a second thread, which hands the
// entries to the inserting thread in batches, in the order of the file. A batch holds the
// entries' texts (each key followed by its replacement) and their lengths; it is filled
// anew only once every entry in it has been inserted, so the views that Next gives stay
// valid until then.
class alignas(64) LineCutter {
  public:
    LineCutter(TextInput& input, bool reverse, const LoadPlan& plan)
        : input_(input),
          reverse_(reverse),
          batchEntries_(plan.batchEntries == 0 ? 1 : plan.batchEntries),
          batchBytes_(plan.batchBytes < TextLine::kLineCapacity ? TextLine::kLineCapacity
                                                                : plan.batchBytes) {
        for (Batch& batch : batches_) {
            batch.bytes = std::make_unique_for_overwrite<char[]>(batchBytes_);
            batch.lengths = std::make_unique_for_overwrite<Lengths[]>(batchEntries_);
        }
    }
    LineCutter(const LineCutter&) = delete;
    LineCutter& operator=(const LineCutter&) = delete;

    // Starts the thread; false when the system gives none (nothing is then done).
    bool Start() {
        try {
            thread_ = std::thread([this] { Cut(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Stops the thread where it is and waits for its end: after the last entry, or early
    // when the inserting thread gave up on a failure of its own.
    ~LineCutter() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            batchReleased_.notify_one();
            thread_.join();
        }
    }

    // True when every entry of the batch in hand has been given: the next call of Next
    // waits for another batch, which may need this one released first.
    bool AtBatchEnd() const { return taken_ == count_; }

    // The next entry, and whether it is the last of its batch (whose turn to be filled
    // anew comes with Release); false once every entry has been given. Rethrows a failure
    // of the reading thread.
    bool Next(std::string_view& key, std::string_view& replacement, bool& endsBatch) {
        if (taken_ == count_) {
            if (!TakeBatch()) {
                return false;
            }
        }
        const Batch& batch = batches_[current_ % kBatches];
        const Lengths lengths = batch.lengths[taken_];
        key = std::string_view(batch.bytes.get() + offset_, lengths.key);
        replacement = std::string_view(batch.bytes.get() + offset_ + lengths.key,
                                       lengths.replacement);
        offset_ += lengths.key + lengths.replacement;
        ++taken_;
        endsBatch = taken_ == count_;
        return true;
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
    // Batches in flight: the one being inserted from (the inserter inserts every entry of
    // a batch before it takes the next), the one being filled, and two more so that the
    // reader seldom waits.
    static constexpr std::size_t kBatches = 4;
    static constexpr std::size_t kCacheLine = 64;
    struct Lengths {
        std::uint32_t key;
        std::uint32_t replacement;
    };
    struct Batch {
        std::unique_ptr<char[]> bytes;
        std::unique_ptr<Lengths[]> lengths;
        std::size_t count = 0;
    };

    // Waits for the next batch and makes it the one Next takes from; false when the reading
    // ended before it.
    bool TakeBatch() {
        std::unique_lock<std::mutex> lock(mutex_);
        batchFilled_.wait(lock, [&] { return filled_ > next_ || cutDone_; });
        if (failure_ != nullptr) {
            std::rethrow_exception(failure_);
        }
        if (filled_ <= next_) {
            return false;
        }
        current_ = next_++;
        count_ = batches_[current_ % kBatches].count;
        taken_ = 0;
        offset_ = 0;
        return true;
    }

    void Cut() {
        try {
            CutLines();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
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
        batchReleased_.wait(lock, [&] { return stop_ || filling < released_ + kBatches; });
        return !stop_;
    }

    void CutLines() {
        TextLine line;
        std::uint64_t filling = 0;  // the number of the batch being filled
        std::size_t entries = 0;    // its entries, counted here: the batch's own count is
                                    // written once, as the inserter's thread reads it
        std::size_t used = 0;       // its bytes
        while (!input_.AtEnd()) {
            const DictionaryLine cut = CutDictionaryLine(input_.NextLine(line));
            if (cut.ignorable) {
                continue;
            }
            const std::string_view key = reverse_ ? cut.replacement : cut.key;
            const std::string_view replacement = reverse_ ? cut.key : cut.replacement;
            Batch* batch = &batches_[filling % kBatches];
            if (entries == batchEntries_ || batchBytes_ - used < key.size() + replacement.size()) {
                if (!Publish(filling, entries)) {
                    return;
                }
                batch = &batches_[filling % kBatches];
                entries = 0;
                used = 0;
            }
            char* const bytes = batch->bytes.get() + used;
            std::char_traits<char>::copy(bytes, key.data(), key.size());
            std::char_traits<char>::copy(bytes + key.size(), replacement.data(),
                                         replacement.size());
            used += key.size() + replacement.size();
            batch->lengths[entries++] = {static_cast<std::uint32_t>(key.size()),
                                              static_cast<std::uint32_t>(replacement.size())};
        }
        if (entries > 0) {
            batches_[filling % kBatches].count = entries;
            const std::lock_guard<std::mutex> lock(mutex_);
            filled_ = filling + 1;
        }
    }

    TextInput& input_;  // the reading thread's alone while it runs
    const bool reverse_;
    const std::size_t batchEntries_;
    const std::size_t batchBytes_;
    Batch batches_[kBatches];
    std::thread thread_;

    // The inserting thread's own: the batch it takes from and the next one (numbered from
    // 0), its entries, the ones given, and the offset of the next one's texts.
    // On cache lines of their own: the reading thread writes beside them.
    alignas(kCacheLine) std::uint64_t current_ = 0;
    std::uint64_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t taken_ = 0;
    std::size_t offset_ = 0;

    alignas(kCacheLine) std::mutex mutex_;  // guards everything below
    std::condition_variable batchFilled_;    // the inserter's wait
    std::condition_variable batchReleased_;  // the reader's wait
    std::uint64_t filled_ = 0;    // batches handed over: those numbered below it
    std::uint64_t released_ = 0;  // batches whose entries are all inserted
    bool cutDone_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void LoadDictionary(TextInput& input, Tree& tree, bool reverse, unsigned threads,
                    const LoadPlan& plan) {
    // A large tree is read at random, one cache miss after another down each path. Entries
    // are therefore read a few ahead of their insertion, and the paths of the ones waiting
    // are walked down one level each, in turn, as every entry comes: the processor then
    // fetches the nodes of several paths at once, and an entry's insertion finds most of its
    // path in the caches. The walks only touch the tree; the insertions are as they were,
    // in the order of the file.
    // Each entry comes as one level of every waiting path is read: those reads are
    // independent of one another, so they wait for memory together, and a path is walked
    // kAhead * kLevels levels (deeper than a tree of 1,000,000 entries) before its insertion.
    // Fewer levels at a time with more entries waiting measured faster (24 and 1 against 8
    // and 3: about 0.94 of the time to load and compile 1,000,000 entries).
    constexpr std::size_t kAhead = 24;  // entries read and not yet inserted, at most
    constexpr std::size_t kLevels = 1;  // levels down each waiting path as an entry comes
    // Below this many entries the nodes mostly stay in the caches and the walks cost more
    // than they save.
    constexpr std::size_t kLargeTree = std::size_t{1} << 16;
    // The entries waiting lie together, apart from the lines they were cut from (4 KiB
    // each), so that a step of their walks reads a few cache lines, not one page each.
    struct Waiting {
        std::string_view key;
        std::string_view replacement;
        std::uint64_t head = 0;
        const Node* reached = nullptr;  // where its walk has come to; null: at the bottom
        bool endsBatch = false;         // the last entry of the reading thread's batch
    };
    const std::unique_ptr<Waiting[]> waiting(new Waiting[kAhead]);
    // The line of each waiting entry read on this thread. Made without clearing their text,
    // which every read writes before use.
    const std::unique_ptr<TextLine[]> lines(new TextLine[kAhead]);
    std::size_t first = 0;  // the oldest waiting entry
    std::size_t count = 0;
    // Once the serial lines are done, the reading and cutting go on on a second thread.
    std::optional<LineCutter> cutter;
    std::size_t linesRead = 0;
    const auto insertFirst = [&] {
        const Waiting& entry = waiting[first];
        tree.Insert(entry.key, entry.replacement);
        if (entry.endsBatch) {
            cutter->Release();
        }
        first = (first + 1) % kAhead;
        --count;
    };
    for (;;) {
        const std::size_t slot = (first + count) % kAhead;
        Waiting& entry = waiting[slot];
        if (cutter.has_value()) {
            if (cutter->AtBatchEnd()) {
                // The entries waiting are inserted first, so that the batch they lie in is
                // free to be filled again however few entries each batch holds.
                while (count > 0) {
                    insertFirst();
                }
            }
            if (!cutter->Next(entry.key, entry.replacement, entry.endsBatch)) {
                break;
            }
        } else {
            if (input.AtEnd()) {
                break;
            }
            if (threads > 1 && linesRead >= plan.serialLines) {
                cutter.emplace(input, reverse, plan);
                if (cutter->Start()) {
                    continue;
                }
                cutter.reset();
                threads = 1;  // no thread to be had: this one reads on alone
            }
            ReadTextLine(input, lines[slot]);
            ++linesRead;
            const DictionaryLine cut = CutDictionaryLine(lines[slot].View());
            if (cut.ignorable) {
                continue;
            }
            entry.key = reverse ? cut.replacement : cut.key;
            entry.replacement = reverse ? cut.key : cut.replacement;
            entry.endsBatch = false;
        }
        entry.head = KeyHead(entry.key);
        // No walk begins before the tree is large, and none has begun before then.
        const bool walking = tree.Size() >= kLargeTree;
        entry.reached = walking ? tree.root : nullptr;
        ++count;
        for (std::size_t level = 0; walking && level < kLevels; ++level) {
            for (std::size_t index = 0; index < count; ++index) {
                Waiting& path = waiting[(first + index) % kAhead];
                if (path.reached != nullptr) {
                    path.reached = StepToward(path.reached, path.head);
                }
            }
        }
        if (count == kAhead) {
            insertFirst();
        }
    }
    while (count > 0) {
        insertFirst();
    }
}

}  // namespace wmill
