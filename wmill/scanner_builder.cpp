// The scanner's compilation: the tree's entries copied out in key order (SortedEntries), and
// the builder that lays out the scanner's tables from them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console32/large_pages.h"
#include "scanner_core.h"
#include "wmill/scanner.h"
#include "wmill/threads.h"

namespace wmill {

namespace {

// A prefix state gets a table of one transition per byte class when it has at least this
// many transitions and at least a quarter as many as there are classes: the look-up is
// then one load, and a table never costs more than four entries per transition.
constexpr std::size_t kDenseMinimum = 8;

// The size of tables that stay in the caches nearest a processor core as they are read.
constexpr std::size_t kCachedTables = 256 * 1024;

constexpr unsigned char kLineFeed = '\n';

// Gives back the spare capacity of `array` when it is more than a quarter of its size.
template <typename Array>
void ShrinkIfWasteful(Array& array) {
    if (array.capacity() - array.size() > array.size() / 4) {
        array.shrink_to_fit();
    }
}
constexpr unsigned char kCarriageReturn = '\r';

// Asks for the cache line at `address` ahead of its use.
void Prefetch(const void* address) {
#if defined(__GNUC__)
    if (address != nullptr) {
        __builtin_prefetch(address);
    }
#else
    static_cast<void>(address);
#endif
}

}  // namespace

namespace {

// Below this many entries the in-order copy takes less than starting threads costs.
constexpr std::size_t kParallelEntries = std::size_t{1} << 16;

}  // namespace

namespace {

// Calls `visit(node, depth)` for every node of the subtree at `top`, whose depth in the
// tree is `depth`, in key order, asking for each right child as it is passed on the way
// down. Allocates nothing: the nodes whose left subtree is being walked lie on a stack as
// deep as a tree can be.
template <typename Visit>
void WalkInOrder(const Node* top, std::uint8_t depth, Visit visit) {
    struct Pending {
        const Node* node;
        std::uint8_t depth;
    };
    Pending stack[kPathCapacity + 1];
    std::size_t height = 0;
    Pending at{top, depth};
    while (at.node != nullptr || height > 0) {
        if (at.node != nullptr) {
            Prefetch(at.node->right);
            stack[height++] = at;
            at = {at.node->left, static_cast<std::uint8_t>(at.depth + 1)};
            continue;
        }
        at = stack[--height];
        visit(at.node, at.depth);
        at = {at.node->right, static_cast<std::uint8_t>(at.depth + 1)};
    }
}

}  // namespace

SortedEntries::SortedEntries(const Tree& tree, unsigned threads, std::optional<KeyOrder> keyOrder)
    : threads_(threads == 0 ? 1 : threads) {
    if (keyOrder.has_value() && keyOrder->entries.size() == tree.Size()) {
        bytes_ = std::move(keyOrder->bytes);
        entries_ = std::move(keyOrder->entries);
        depths_.reserve(tree.Size());
        WalkInOrder(tree.root, 0,
                    [this](const Node*, std::uint8_t depth) { depths_.push_back(depth); });
        return;
    }
    if (threads > 1 && tree.Size() >= kParallelEntries) {
        CopyInParallel(tree, threads);
        return;
    }
    // A large tree lies in memory in the order of insertion, so an in-order walk reads its
    // nodes and texts at random. The walk therefore asks for each right child as it is
    // passed on the way down (it is read only once the left subtree is done), and for each
    // node's texts as it reaches the node, which it copies a few nodes later.
    entries_.reserve(tree.Size());
    bytes_.reserve(tree.TextBytes());
    depths_.reserve(tree.Size());
    // Large pages for the copies, which a large dictionary would otherwise fill with a page
    // fault every 4 KiB.
    console32::AdviseLargePagesWithin(entries_.data(), entries_.capacity() * sizeof(Entry));
    console32::AdviseLargePagesWithin(bytes_.data(), bytes_.capacity());
    constexpr std::size_t kTextsAhead = 8;
    const Node* waiting[kTextsAhead];  // the nodes reached and not yet copied, by turns
    std::size_t seen = 0;
    const auto copy = [this](const Node* node) {
        const std::string_view key = node->Key();
        const std::string_view replacement = node->Replacement();
        entries_.push_back({bytes_.size(), static_cast<std::uint32_t>(key.size()),
                            static_cast<std::uint32_t>(replacement.size())});
        bytes_.insert(bytes_.end(), key.begin(), key.end());
        bytes_.insert(bytes_.end(), replacement.begin(), replacement.end());
    };
    WalkInOrder(tree.root, 0, [&](const Node* node, std::uint8_t depth) {
        Prefetch(node->texts);
        depths_.push_back(depth);
        if (seen >= kTextsAhead) {
            copy(waiting[seen % kTextsAhead]);
        }
        waiting[seen % kTextsAhead] = node;
        ++seen;
    });
    for (std::size_t left = seen < kTextsAhead ? 0 : seen - kTextsAhead; left < seen; ++left) {
        copy(waiting[left % kTextsAhead]);
    }
}

namespace {

// A part of the tree for the copy on several threads: in key order, the tree is the nodes
// above a cut at some depth and the subtrees below it, one part each.
struct TreePart {
    const Node* node;  // a node above the cut alone, or the root of a subtree
    std::uint8_t depth;
    bool subtree;
    std::size_t entries = 0;
    std::size_t bytes = 0;
    std::size_t first = 0;   // of the part's entries in the copies
    std::size_t offset = 0;  // of its bytes
};

// The parts of `tree` in key order, cut deep enough for a few subtrees a thread of `threads`,
// so that the threads finish together (at most 8 levels down: 256 subtrees).
std::vector<TreePart> CutIntoParts(const Tree& tree, unsigned threads) {
    std::uint8_t cutDepth = 0;
    while (cutDepth < 8 && (std::size_t{1} << cutDepth) < 4 * std::size_t{threads}) {
        ++cutDepth;
    }
    std::vector<TreePart> parts;
    const auto cut = [&](const auto& self, const Node* node, std::uint8_t depth) -> void {
        if (node == nullptr) {
            return;
        }
        if (depth == cutDepth) {
            parts.push_back({node, depth, true});
            return;
        }
        self(self, node->left, static_cast<std::uint8_t>(depth + 1));
        parts.push_back({node, depth, false});
        self(self, node->right, static_cast<std::uint8_t>(depth + 1));
    };
    cut(cut, tree.root, 0);
    return parts;
}

// Counts the entries and bytes of `part`.
void CountPart(TreePart& part) {
    if (!part.subtree) {
        part.entries = 1;
        part.bytes = part.node->keyLength + part.node->replacementLength;
        return;
    }
    WalkInOrder(part.node, part.depth, [&part](const Node* node, std::uint8_t) {
        ++part.entries;
        part.bytes += node->keyLength + node->replacementLength;
    });
}

// Copies the entries of `part` into their places in `entries`, `bytes` and `depths`. Each
// node's texts are asked for as the walk reaches it and copied a few nodes later.
void CopyPart(const TreePart& part, KeyOrder::Entry* entries, char* bytes, std::uint8_t* depths) {
    constexpr std::size_t kTextsAhead = 8;
    const Node* waiting[kTextsAhead];  // the nodes reached and not yet copied, by turns
    std::size_t entry = part.first;
    std::size_t offset = part.offset;
    std::size_t seen = 0;
    const auto copy = [&](const Node* node) {
        const std::size_t length = node->keyLength + node->replacementLength;
        entries[entry] = {offset, node->keyLength, node->replacementLength};
        if (length > 0) {
            std::memcpy(bytes + offset, node->texts, length);
        }
        ++entry;
        offset += length;
    };
    const auto visit = [&](const Node* node, std::uint8_t depth) {
        Prefetch(node->texts);
        depths[part.first + seen] = depth;
        if (seen >= kTextsAhead) {
            copy(waiting[seen % kTextsAhead]);
        }
        waiting[seen % kTextsAhead] = node;
        ++seen;
    };
    if (part.subtree) {
        WalkInOrder(part.node, part.depth, visit);
    } else {
        visit(part.node, part.depth);
    }
    for (std::size_t left = seen < kTextsAhead ? 0 : seen - kTextsAhead; left < seen; ++left) {
        copy(waiting[left % kTextsAhead]);
    }
}

// Runs `visit` on every part, the parts shared out among up to `threads` threads.
template <typename Visit>
void VisitInParallel(std::vector<TreePart>& parts, unsigned threads, Visit visit) {
    std::atomic<std::size_t> next{0};
    ThreadGroup().RunOnUpTo(threads, [&] {
        for (std::size_t index = next++; index < parts.size(); index = next++) {
            visit(parts[index]);
        }
    });
}

}  // namespace

void SortedEntries::CopyInParallel(const Tree& tree, unsigned threads) {
    // The parts are walked at once to count their entries and bytes, which gives every part
    // its place in the copies, and then walked at once again, each copying its entries into
    // place. The threads allocate nothing, so the copy costs no more memory than the copies.
    std::vector<TreePart> parts = CutIntoParts(tree, threads);
    VisitInParallel(parts, threads, CountPart);
    std::size_t entries = 0;
    std::size_t bytes = 0;
    for (TreePart& part : parts) {
        part.first = entries;
        part.offset = bytes;
        entries += part.entries;
        bytes += part.bytes;
    }
    // Large pages for the copies, as for the walk on one thread.
    entries_.reserve(entries);
    bytes_.reserve(bytes);
    console32::AdviseLargePagesWithin(entries_.data(), entries_.capacity() * sizeof(Entry));
    console32::AdviseLargePagesWithin(bytes_.data(), bytes_.capacity());
    entries_.resize(entries);
    bytes_.resize(bytes);
    depths_.resize(entries);
    VisitInParallel(parts, threads, [this](const TreePart& part) {
        CopyPart(part, entries_.data(), bytes_.data(), depths_.data());
    });
}

// Compiles the tree's entries in key order into a Scanner's tables. The candidates that the walk
// can extend become prefix states, numbered in the order in which they are found and laid out
// breadth first (the root's entries first, then the queue of the others), so that the states read
// most often lie together; runs of states with one transition each become chains; and once every
// state has its record, the state numbers in the transitions are renumbered to the records'
// offsets.
class Scanner::Builder {
  public:
    Builder(const SortedEntries& entries, Scanner& scanner)
        : entries_(entries), scanner_(scanner), rootPrefix_{0, 0, entries.Size(), 0} {}

    // Every byte that occurs in some key gets a class of its own; all others share class 0.
    // The first step of the compilation; the words' table needs no more than this.
    void AssignByteClasses() {
        std::fill(std::begin(scanner_.byteClass_), std::end(scanner_.byteClass_), std::uint8_t{0});
        for (std::size_t index = 0; index < entries_.Size(); ++index) {
            for (const char byte : entries_.Key(index)) {
                std::uint8_t& byteClass = scanner_.byteClass_[static_cast<unsigned char>(byte)];
                if (byteClass == 0) {
                    byteClass = static_cast<std::uint8_t>(scanner_.classCount_++);
                }
            }
        }
    }

    // Fills the scanner's tables, once the byte classes are assigned; reads and writes
    // nothing that LayOutWords does, so that the two can run at once. Throws std::bad_alloc
    // when memory runs out or the tables outgrow what a transition can address.
    void Build() {
        ReserveChains();
        scanner_.table_.push_back(0);  // offset 0 is kGiveUp, never a record
        LayOutRoot();
        while (!pending_.empty()) {
            const Prefix prefix = pending_.front();
            pending_.pop_front();
            LayOutState(prefix);
        }
        scanner_.stateCount_ = stateCount_;
        Renumber();
        Finish();
        // Beyond 256 KiB the records no longer stay in a core's second-level cache.
        scanner_.largeTables_ = scanner_.TableBytes() > kCachedTables;
        LayOutShortcuts();
    }

  private:
    // A candidate that the walk extends: the entry at whose node the walk stands after
    // reading it, and the keys that begin with it, [first, last) of `entries_` (keys that
    // begin alike stand together in key order), `length` bytes long.
    struct Prefix {
        std::size_t node;
        std::size_t first;
        std::size_t last;
        std::size_t length;
    };
    // One more byte after a Prefix: the byte, and the walk's state for the longer
    // candidate.
    struct Step {
        unsigned char byte;
        Prefix next;
    };
    using Edges = std::vector<std::pair<unsigned char, Transition>>;

    // Room for the chains, so that they are not copied as they grow: a key ends at most
    // one chain, whose record holds at most the key's bytes and its replacement.
    void ReserveChains() {
        std::size_t room = kSpare;
        for (std::size_t index = 0; index < entries_.Size(); ++index) {
            room +=
                kChainHeader + 3 + entries_.Key(index).size() + entries_.Replacement(index).size();
        }
        scanner_.chains_.reserve(room);
    }

    // The steps from `prefix`, into `steps`: one for each byte that some key has after
    // it, with the entry at which the walk's descent stops for the longer candidate: of
    // the keys that begin with it, the one nearest the root. On any other byte the walk's
    // descent falls off the tree, and it gives up, so no step is made for it.
    void FindSteps(const Prefix& prefix, std::vector<Step>& steps) const {
        steps.clear();
        std::size_t index = prefix.first;
        // A key equal to the candidate sorts before every longer key that begins with it.
        while (index < prefix.last && entries_.Key(index).size() == prefix.length) {
            ++index;
        }
        while (index < prefix.last) {
            const char byte = entries_.Key(index)[prefix.length];
            std::size_t nearest = index;  // of least depth so far
            std::size_t end = index + 1;  // the keys that begin with the longer candidate
            for (; end < prefix.last && entries_.Key(end)[prefix.length] == byte; ++end) {
                if (entries_.Depth(end) < entries_.Depth(nearest)) {
                    nearest = end;
                }
            }
            steps.push_back(
                {static_cast<unsigned char>(byte), {nearest, index, end, prefix.length + 1}});
            index = end;
        }
    }

    // True when the walk matches at `prefix`: its entry's key is the candidate itself.
    bool IsMatch(const Prefix& prefix) const {
        return entries_.Key(prefix.node).size() == prefix.length;
    }

    // The transition that writes the replacement of entry `node`, whose bytes join texts_.
    Transition AddMatch(std::size_t node) {
        const std::string_view replacement = entries_.Replacement(node);
        scanner_.replacements_.push_back({static_cast<std::uint32_t>(scanner_.texts_.size()),
                                          static_cast<std::uint32_t>(replacement.size())});
        scanner_.texts_.insert(scanner_.texts_.end(), replacement.begin(), replacement.end());
        return kMatch | static_cast<Transition>(scanner_.replacements_.size() - 1);
    }

    // Queues `prefix` to be laid out as a prefix state; gives its state number.
    Transition QueueState(const Prefix& prefix) {
        pending_.push_back(prefix);
        return static_cast<Transition>(stateCount_++);
    }

    // True when the keys longer than `prefix` that begin with it (there are some) all have
    // the same byte after it, so that the walk's state for it has one step: in key order the
    // first and the last of them then have it. The key equal to the candidate, if any, is
    // the first of the keys that begin with it.
    bool HasOneStep(const Prefix& prefix) const {
        const std::size_t first =
            entries_.Key(prefix.first).size() == prefix.length ? prefix.first + 1 : prefix.first;
        return entries_.Key(first)[prefix.length] == entries_.Key(prefix.last - 1)[prefix.length];
    }

    // The transition to the walk's state `next`: a match, a chain when the state has one
    // step, or a prefix state laid out later.
    Transition TransitionTo(const Prefix& next) {
        if (IsMatch(next)) {
            return AddMatch(next.node);
        }
        if (!HasOneStep(next)) {
            return QueueState(next);
        }
        FindSteps(next, steps_);
        return AddChain(next);
    }

    // The chain that begins at `first`, whose one step is in steps_: single steps are
    // followed until a match or a state with another number of steps, and the record of
    // their bytes and of where they lead joins chains_.
    Transition AddChain(const Prefix& first) {
        chainBytes_.clear();
        Prefix last = first;
        if (first.last - first.first == 1) {
            // One key begins with the candidate: the chain is the rest of that key, whose
            // entry is where the walk stands all along, and it ends in that entry's match.
            const std::string_view key = entries_.Key(first.first);
            chainBytes_.assign(key.begin() + static_cast<std::ptrdiff_t>(first.length), key.end());
            last.length = key.size();
        }
        while (steps_.size() == 1 && !IsMatch(last)) {
            chainBytes_.push_back(static_cast<char>(steps_.front().byte));
            last = steps_.front().next;
            if (!IsMatch(last)) {
                FindSteps(last, steps_);
            }
        }
        std::uint32_t header[3] = {static_cast<std::uint32_t>(chainBytes_.size()), 0, 0};
        std::string_view replacement;
        if (IsMatch(last)) {
            // The replacement follows the chain's bytes, where the scan copies it from.
            header[1] = kMatch;
            replacement = entries_.Replacement(last.node);
            header[2] = static_cast<std::uint32_t>(replacement.size());
        } else {
            header[1] = QueueState(last);
        }
        std::vector<char>& chains = scanner_.chains_;
        chains.resize((chains.size() + 3) & ~std::size_t{3});  // records on 4 bytes
        const std::size_t offset = chains.size();
        if (offset >= kChain) {
            throw std::bad_alloc();  // beyond what a transition can address
        }
        chainOffsets_.push_back(static_cast<std::uint32_t>(offset));
        chains.insert(chains.end(), reinterpret_cast<const char*>(header),
                      reinterpret_cast<const char*>(header) + sizeof header);
        chains.insert(chains.end(), chainBytes_.begin(), chainBytes_.end());
        chains.insert(chains.end(), replacement.begin(), replacement.end());
        return kChain | static_cast<Transition>(offset);
    }

    // The transitions of `prefix`, one for each of its steps, in the order of the bytes;
    // valid until the next call.
    const Edges& EdgesFrom(const Prefix& prefix) {
        FindSteps(prefix, stateSteps_);
        edges_.clear();
        for (const Step& step : stateSteps_) {
            edges_.emplace_back(step.byte, TransitionTo(step.next));
        }
        return edges_;
    }

    // The root, state 0, which has no record: every byte that begins no key is copied as
    // it stands, and a match with a short replacement holds its bytes in the entry. When
    // no key holds an LF or a CR, the entries for blocks turn those two into their output
    // in a file: a line break and nothing.
    void LayOutRoot() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            scanner_.root_[byte] = RootEntry{{static_cast<char>(byte)}, 1};
            scanner_.rootTransitions_[byte] = kGiveUp;
        }
        for (const auto& [byte, transition] : EdgesFrom(rootPrefix_)) {
            RootEntry& entry = scanner_.root_[byte];
            scanner_.rootTransitions_[byte] = transition;
            entry.length = RootEntry::kNotInline;
            if ((transition & kMatch) != 0) {
                const Piece& piece = scanner_.replacements_[transition & ~kMatch];
                if (piece.length <= RootEntry::kInlineLength) {
                    // texts_ may still be empty here, its data() null: memcpy must not be
                    // given that, even for no bytes.
                    std::copy_n(scanner_.texts_.begin() + piece.offset, piece.length, entry.bytes);
                    entry.length = static_cast<std::uint8_t>(piece.length);
                }
            }
        }
        const std::uint8_t* const classes = scanner_.byteClass_;
        scanner_.translatesBlocks_ = classes[kLineFeed] == 0 && classes[kCarriageReturn] == 0;
        std::copy(std::begin(scanner_.root_), std::end(scanner_.root_), scanner_.blockRoot_);
        if (scanner_.translatesBlocks_) {
            scanner_.blockRoot_[kLineFeed] = RootEntry{{'\r', '\n'}, 2};
            scanner_.blockRoot_[kCarriageReturn] = RootEntry{{}, 0};
        }
        offsets_.push_back(0);
    }

    // The record of the next prefix state by number: states are numbered in the order in
    // which they are queued, and laid out in the order in which they leave the queue.
    void LayOutState(const Prefix& prefix) {
        const Edges& edges = EdgesFrom(prefix);
        const std::size_t offset = scanner_.table_.size();
        if (offset >= kChain) {
            throw std::bad_alloc();  // beyond what a transition can address
        }
        offsets_.push_back(static_cast<Transition>(offset));
        if (edges.size() >= kDenseMinimum && 4 * edges.size() >= scanner_.classCount_) {
            LayOutDense(edges);
        } else {
            LayOutList(edges);
        }
    }

    // A record of one transition per byte class, after the count kDense.
    void LayOutDense(const Edges& edges) {
        std::vector<std::uint32_t>& table = scanner_.table_;
        const std::size_t offset = table.size();
        table.push_back(kDense);
        table.resize(offset + 1 + scanner_.classCount_, kGiveUp);
        for (const auto& [byte, transition] : edges) {
            table[offset + 1 + scanner_.byteClass_[byte]] = transition;
        }
    }

    // A record of the count, the bytes (four to a word) and their transitions.
    void LayOutList(const Edges& edges) {
        std::vector<std::uint32_t>& table = scanner_.table_;
        const std::size_t offset = table.size();
        const std::size_t count = edges.size();
        table.push_back(static_cast<std::uint32_t>(count));
        const std::size_t targets = offset + 1 + (count + 3) / 4;
        table.resize(targets + count, 0);
        auto* bytes = reinterpret_cast<unsigned char*>(table.data() + offset + 1);
        for (std::size_t index = 0; index < count; ++index) {
            bytes[index] = edges[index].first;
            table[targets + index] = edges[index].second;
        }
    }

    // State numbers become record offsets wherever a transition leads to a state: in the
    // records (found one after the other, from the first after offset 0), in the root's
    // entries and at the ends of the chains.
    void Renumber() {
        const auto renumber = [this](Transition& transition) {
            if (transition != kGiveUp && (transition & (kMatch | kChain)) == 0) {
                transition = offsets_[transition];
            }
        };
        std::vector<std::uint32_t>& table = scanner_.table_;
        for (std::size_t record = 1; record < table.size();) {
            const std::uint32_t count = table[record];
            const bool dense = count == kDense;
            const std::size_t transitions = dense ? scanner_.classCount_ : count;
            const std::size_t first = record + 1 + (dense ? 0 : (count + 3) / 4);
            for (std::size_t slot = first; slot != first + transitions; ++slot) {
                renumber(table[slot]);
            }
            record = first + transitions;
        }
        for (Transition& transition : scanner_.rootTransitions_) {
            renumber(transition);
        }
        for (const std::uint32_t chain : chainOffsets_) {
            char* const field = scanner_.chains_.data() + chain + sizeof(std::uint32_t);
            Transition last;
            std::memcpy(&last, field, sizeof last);
            renumber(last);
            std::memcpy(field, &last, sizeof last);
        }
    }

    static bool IsState(Transition transition) {
        return transition != kGiveUp && (transition & (kMatch | kChain)) == 0;
    }

    // With large tables, the transitions three bytes from the root lead to, where the two
    // states on the way are dense in the caches nearest the core: after the places of the
    // first bytes' rows, a row for each first byte that leads to a state, if they stay
    // within kShortcutBytes. Without large tables the scanner has none of this.
    void LayOutShortcuts() {
        if (!scanner_.largeTables_) {
            return;
        }
        std::vector<Transition>& shortcut = scanner_.shortcut_;
        shortcut.assign(256, kNoShortcut);
        const std::size_t classes = scanner_.classCount_;
        std::size_t rows = 0;
        for (const Transition transition : scanner_.rootTransitions_) {
            rows += IsState(transition) ? 1 : 0;
        }
        if (rows == 0 || rows * classes * classes * sizeof(Transition) > kShortcutBytes) {
            return;
        }
        unsigned char classBytes[256] = {};  // the byte of each class but 0
        for (unsigned byte = 0; byte < 256; ++byte) {
            classBytes[scanner_.byteClass_[byte]] = static_cast<unsigned char>(byte);
        }
        shortcut.resize(256 + rows * classes * classes, kNoShortcut);
        std::size_t base = 256;
        for (unsigned first = 0; first < 256; ++first) {
            const Transition from = scanner_.rootTransitions_[first];
            if (!IsState(from)) {
                continue;
            }
            shortcut[first] = static_cast<Transition>(base);
            for (std::uint32_t second = 1; second < classes; ++second) {
                const Transition middle = scanner_.Next(from, classBytes[second]);
                if (!IsState(middle)) {
                    continue;
                }
                for (std::uint32_t third = 1; third < classes; ++third) {
                    shortcut[base + second * classes + third] =
                        scanner_.Next(middle, classBytes[third]);
                }
            }
            base += classes * classes;
        }
    }

    // The spare bytes after each array that the scanner's block reads and copies rely on,
    // and no capacity beyond them.
    void Finish() {
        scanner_.texts_.resize(scanner_.texts_.size() + kSpare);
        scanner_.table_.resize(scanner_.table_.size() + kSpare / sizeof(std::uint32_t), 0);
        scanner_.chains_.resize(scanner_.chains_.size() + kSpare);
        // A copy to shed spare capacity costs memory for a moment: worth it only for much.
        ShrinkIfWasteful(scanner_.table_);
        ShrinkIfWasteful(scanner_.chains_);
        ShrinkIfWasteful(scanner_.replacements_);
        ShrinkIfWasteful(scanner_.texts_);
    }

    const SortedEntries& entries_;
    Scanner& scanner_;
    Prefix rootPrefix_;
    std::deque<Prefix> pending_;               // prefix states numbered, not yet laid out
    std::size_t stateCount_ = 1;               // the root's included
    std::vector<Step> steps_;                  // TransitionTo's and AddChain's own
    std::vector<Step> stateSteps_;             // EdgesFrom's own
    Edges edges_;                              // what EdgesFrom gives
    std::vector<char> chainBytes_;             // the chain being followed
    std::vector<std::uint32_t> chainOffsets_;  // of every chain record in chains_
    std::vector<Transition> offsets_;          // by state number, the record's offset
};

Scanner::Scanner(const Tree& tree) : Scanner(SortedEntries(tree)) {}

void Scanner::JoinRootPairs() {
    // The pairs are read as little-endian words; they are read by the root's loop alone, so
    // that they leave largeTables_ as it is.
    if constexpr (std::endian::native == std::endian::little) {
        if (!translatesBlocks_ || !pairLengths_.empty() ||
            std::any_of(std::begin(blockRoot_), std::end(blockRoot_),
                        [](const RootEntry& entry) { return entry.length > kPairedLength; })) {
            return;
        }
        std::uint64_t words[256];  // each entry's bytes, the bytes after them 0
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::memcpy(&words[byte], &blockRoot_[byte], sizeof words[byte]);
            words[byte] &= (std::uint64_t{1} << (8 * blockRoot_[byte].length)) - 1;
        }
        std::vector<std::uint64_t> pairBytes(kPairCount);
        std::vector<std::uint8_t> pairLengths(kPairCount);
        for (std::size_t second = 0; second < 256; ++second) {
            for (std::size_t first = 0; first < 256; ++first) {
                pairBytes[first + 256 * second] =
                    words[first] | words[second] << (8 * blockRoot_[first].length);
                pairLengths[first + 256 * second] =
                    static_cast<std::uint8_t>(blockRoot_[first].length + blockRoot_[second].length);
            }
        }
        pairBytes_ = std::move(pairBytes);
        pairLengths_ = std::move(pairLengths);
        ChooseBlockStrategy();
    }
}

namespace {

// Below this many bytes of keys and replacements the tables are seldom large enough for the
// words' table (see kCachedTables), which is then not made ahead on a thread of its own.
constexpr std::size_t kWordsAheadTextBytes = kCachedTables;

}  // namespace

Scanner::Scanner(const SortedEntries& entries) {
    Builder builder(entries, *this);
    builder.AssignByteClasses();
    // The words' table depends on the entries and their byte classes alone, the tables'
    // size only deciding whether it is kept: with a thread to spare, where the tables will
    // likely be large, it is made meanwhile, and dropped should they turn out small.
    ThreadGroup wordsAhead;  // joined, should Build throw, before the tables are freed
    if (entries.Threads() <= 1 || entries.TextBytes() < kWordsAheadTextBytes ||
        !wordsAhead.Start([this, &entries] { LayOutWords(entries); })) {
        // No thread to spare, or none given: the table is made afterwards, when wanted.
        builder.Build();
        if (largeTables_) {
            LayOutWords(entries);
        }
        ChooseBlockStrategy();
        return;
    }
    builder.Build();
    try {
        wordsAhead.Join();
    } catch (const std::bad_alloc&) {
        // The table is made again on this thread where it is wanted, now that the memory
        // the tables' building held beside it may be free; its failure then is the
        // compilation's.
        if (largeTables_) {
            LayOutWords(entries);
        }
    } catch (...) {
        if (largeTables_) {
            throw;  // the table is wanted: its failure is the compilation's
        }
    }
    if (!largeTables_) {
        // Not wanted after all, its failure included: as if it had never been made.
        std::vector<WordSlot, console32::LargePageAllocator<WordSlot>>().swap(words_);
        wordShift_ = 64;
        std::fill(std::begin(keyNibbles_), std::end(keyNibbles_), std::uint8_t{0});
    }
    ChooseBlockStrategy();
}

}  // namespace wmill
