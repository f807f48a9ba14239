#include "wmill/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wmill {

namespace {

// Replacements of up to this many bytes are copied as one fixed-size block (the bytes after
// a replacement are overwritten by whatever comes next); texts_ ends in as many spare
// bytes so that such a copy never reads past it.
constexpr std::size_t kSpare = 16;

// A prefix state gets a table of one transition per byte class when it has at least this
// many transitions and at least a quarter as many as there are classes: the look-up is
// then one load, and a table never costs more than four entries per transition.
constexpr std::size_t kDenseMinimum = 8;

// The bytes that the root's fast loop takes at most before it makes room again: the room
// for a stretch, 11 bytes per byte, stays well below the output block's 256 KiB.
constexpr std::size_t kStretch = 4096;

// The walk's descent for `candidate` from `node`: the node at which the key, cut to the
// candidate's length, equals the candidate, or nullptr when the descent falls off.
const Node* Descend(const Node* node, std::string_view candidate) {
    while (node != nullptr) {
        const std::string_view key = node->Key();
        const std::int32_t order =
            CompareKeys(key.substr(0, std::min(key.size(), candidate.size())), candidate);
        if (order == 0) {
            break;
        }
        node = order < 0 ? node->right : node->left;
    }
    return node;
}

// The tree's nodes in key order, by an in-order walk with an explicit stack.
std::vector<const Node*> NodesInOrder(const Tree& tree) {
    std::vector<const Node*> nodes;
    std::vector<const Node*> stack;
    for (const Node* node = tree.root; node != nullptr || !stack.empty();) {
        if (node != nullptr) {
            stack.push_back(node);
            node = node->left;
            continue;
        }
        node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        node = node->right;
    }
    return nodes;
}

}  // namespace

Scanner::Scanner(const Tree& tree) {
    const std::vector<const Node*> keys = NodesInOrder(tree);

    // Byte classes: every byte that occurs in some key gets a class of its own.
    std::fill(std::begin(byteClass_), std::end(byteClass_), std::uint8_t{0});
    for (const Node* node : keys) {
        for (const char byte : node->Key()) {
            std::uint8_t& byteClass = byteClass_[static_cast<unsigned char>(byte)];
            if (byteClass == 0) {
                byteClass = static_cast<std::uint8_t>(classCount_++);
            }
        }
    }

    // A candidate that the walk extends: the node at which the walk stands after reading
    // it, and the keys that begin with it, [first, last) of `keys` (keys that begin alike
    // stand together in key order), `length` bytes long.
    struct Prefix {
        const Node* node;
        std::size_t first;
        std::size_t last;
        std::size_t length;
    };
    // One more byte after a Prefix: the byte, and the walk's state for the longer
    // candidate (its node null when the descent falls off).
    struct Step {
        unsigned char byte;
        Prefix next;
    };
    // The steps from `prefix` on the bytes that some key has after it; on any other byte
    // the descent cannot stop at a node, since no key begins with the longer candidate.
    std::vector<Step> steps;
    auto findSteps = [&](const Prefix& prefix) {
        steps.clear();
        std::size_t index = prefix.first;
        // A key equal to the candidate sorts before every longer key that begins with it.
        while (index < prefix.last && keys[index]->Key().size() == prefix.length) {
            ++index;
        }
        while (index < prefix.last) {
            const std::string_view candidate = keys[index]->Key().substr(0, prefix.length + 1);
            std::size_t end = index + 1;  // the keys that begin with the longer candidate
            while (end < prefix.last && keys[end]->Key()[prefix.length] == candidate.back()) {
                ++end;
            }
            const Node* node = Descend(prefix.node, candidate);
            if (node != nullptr) {  // a descent that falls off is a give-up, as no step is
                steps.push_back({static_cast<unsigned char>(candidate.back()),
                                 {node, index, end, candidate.size()}});
            }
            index = end;
        }
    };
    auto isMatch = [](const Prefix& prefix) { return prefix.node->Key().size() == prefix.length; };
    auto addMatch = [&](const Node* node) {
        const std::string_view replacement = node->Replacement();
        replacements_.push_back({static_cast<std::uint32_t>(texts_.size()),
                                 static_cast<std::uint32_t>(replacement.size())});
        texts_.insert(texts_.end(), replacement.begin(), replacement.end());
        return kMatch | static_cast<Transition>(replacements_.size() - 1);
    };

    // Breadth first, so that the states read most often, near the root, lie together.
    std::deque<Prefix> pending{{tree.root, 0, keys.size(), 0}};
    std::size_t stateCount = 1;
    std::vector<char> chainBytes;
    std::vector<std::size_t> chainOffsets;  // of every chain record in chains_
    // The transition to the walk's state `next`: a match, a chain when the state has one
    // step (followed as far as single steps go), or a prefix state laid out later.
    auto transitionTo = [&](const Prefix& next) -> Transition {
        if (isMatch(next)) {
            return addMatch(next.node);
        }
        findSteps(next);
        if (steps.size() != 1) {
            pending.push_back(next);
            return static_cast<Transition>(stateCount++);
        }
        chainBytes.clear();
        Prefix last = next;
        while (steps.size() == 1 && !isMatch(last)) {
            chainBytes.push_back(static_cast<char>(steps.front().byte));
            last = steps.front().next;
            if (!isMatch(last)) {
                findSteps(last);
            }
        }
        std::uint32_t header[3] = {static_cast<std::uint32_t>(chainBytes.size()), 0, 0};
        std::string_view replacement;
        if (isMatch(last)) {
            header[1] = addMatch(last.node);
            replacement = last.node->Replacement();
            header[2] = static_cast<std::uint32_t>(replacement.size());
        } else {
            pending.push_back(last);
            header[1] = static_cast<Transition>(stateCount++);
        }
        chains_.resize((chains_.size() + 3) & ~std::size_t{3});  // records on 4 bytes
        const std::size_t offset = chains_.size();
        chainOffsets.push_back(offset);
        chains_.insert(chains_.end(), reinterpret_cast<const char*>(header),
                       reinterpret_cast<const char*>(header) + sizeof header);
        chains_.insert(chains_.end(), chainBytes.begin(), chainBytes.end());
        chains_.insert(chains_.end(), replacement.begin(), replacement.end());
        return kChain | static_cast<Transition>(offset);
    };
    std::vector<std::pair<unsigned char, Transition>> edges;
    // By state number: the offset of its record in table_ (0 for the root, which has none).
    std::vector<Transition> offsets;
    std::vector<std::size_t> transitionSlots;  // where table_ holds a transition
    table_.push_back(0);                       // offset 0 is kGiveUp, never a record
    while (!pending.empty()) {
        const Prefix prefix = pending.front();
        pending.pop_front();
        findSteps(prefix);
        const std::vector<Step> stateSteps = steps;  // transitionTo reuses `steps`

        if (offsets.empty()) {
            // The root: every byte that begins no key is copied as it stands.
            for (unsigned byte = 0; byte < 256; ++byte) {
                root_[byte] = RootEntry{{static_cast<char>(byte)}, 1, kGiveUp};
            }
            edges.clear();
            for (const Step& step : stateSteps) {
                edges.emplace_back(step.byte, transitionTo(step.next));
            }
            for (const auto& [byte, transition] : edges) {
                RootEntry& entry = root_[byte];
                entry.transition = transition;
                entry.length = RootEntry::kNotInline;
                if ((transition & kMatch) != 0) {
                    const Piece& piece = replacements_[transition & ~kMatch];
                    if (piece.length <= RootEntry::kInlineLength) {
                        // texts_ may still be empty here, its data() null: memcpy must
                        // not be given that, even for no bytes.
                        std::copy_n(texts_.begin() + piece.offset, piece.length, entry.bytes);
                        entry.length = static_cast<std::uint8_t>(piece.length);
                    }
                }
            }
            offsets.push_back(0);
            continue;
        }

        edges.clear();
        for (const Step& step : stateSteps) {
            edges.emplace_back(step.byte, transitionTo(step.next));
        }
        // The record of the next state by number: states are numbered in the order in
        // which they are queued, and laid out in the order in which they leave the queue.
        const std::size_t offset = table_.size();
        if (offset >= kChain) {
            throw std::bad_alloc();  // beyond what a transition can address
        }
        offsets.push_back(static_cast<Transition>(offset));
        if (edges.size() >= kDenseMinimum && 4 * edges.size() >= classCount_) {
            table_.push_back(kDense);
            table_.resize(offset + 1 + classCount_, kGiveUp);
            for (const auto& [byte, transition] : edges) {
                table_[offset + 1 + byteClass_[byte]] = transition;
            }
            for (std::size_t slot = offset + 1; slot != table_.size(); ++slot) {
                transitionSlots.push_back(slot);
            }
        } else {
            const std::size_t count = edges.size();
            table_.push_back(static_cast<std::uint32_t>(count));
            const std::size_t targets = offset + 1 + (count + 3) / 4;
            table_.resize(targets + count, 0);
            auto* bytes = reinterpret_cast<unsigned char*>(table_.data() + offset + 1);
            for (std::size_t index = 0; index < count; ++index) {
                bytes[index] = edges[index].first;
                table_[targets + index] = edges[index].second;
                transitionSlots.push_back(targets + index);
            }
        }
    }
    stateCount_ = stateCount;

    // State numbers become record offsets wherever a transition leads to a state.
    auto remap = [&](Transition& transition) {
        if (transition != kGiveUp && (transition & (kMatch | kChain)) == 0) {
            transition = offsets[transition];
        }
    };
    for (const std::size_t slot : transitionSlots) {
        remap(table_[slot]);
    }
    for (RootEntry& entry : root_) {
        remap(entry.transition);
    }
    for (const std::size_t chain : chainOffsets) {
        Transition last;
        std::memcpy(&last, chains_.data() + chain + sizeof(std::uint32_t), sizeof last);
        remap(last);
        std::memcpy(chains_.data() + chain + sizeof(std::uint32_t), &last, sizeof last);
    }

    texts_.resize(texts_.size() + kSpare);
    table_.resize(table_.size() + kSpare / sizeof(std::uint32_t), 0);
    table_.shrink_to_fit();
    chains_.resize(chains_.size() + kSpare);
    chains_.shrink_to_fit();
    replacements_.shrink_to_fit();
    texts_.shrink_to_fit();
}

inline Scanner::Transition Scanner::Next(Transition state, unsigned char byte) const {
    const std::uint32_t* record = table_.data() + state;
    const std::uint32_t count = record[0];
    if (count == kDense) {
        return record[1 + byteClass_[byte]];
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record + 1);
    const std::uint32_t* targets = record + 1 + (count + 3) / 4;
#if defined(__SSE2__)
    // Sixteen bytes at a time; table_ ends in kSpare bytes, so a block never reads past it.
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (std::uint32_t base = 0; base < count; base += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (count - base < 16) {
            found &= (1u << (count - base)) - 1;
        }
        if (found != 0) {
            return targets[base + static_cast<std::uint32_t>(__builtin_ctz(found))];
        }
    }
#else
    for (std::uint32_t index = 0; index < count; ++index) {
        if (bytes[index] == byte) {
            return targets[index];
        }
    }
#endif
    return kGiveUp;
}

std::size_t Scanner::TableBytes() const {
    return sizeof root_ + sizeof byteClass_ + table_.size() * sizeof(std::uint32_t) +
           chains_.size() + replacements_.size() * sizeof(Piece) + texts_.size();
}

void Scanner::TranslateLine(std::string_view line, TextOutput& output) const {
    const char* const text = line.data();
    const std::size_t size = line.size();
    char* cursor = output.Free();  // where the next output byte goes
    char* end = output.End();

    // Writes `count` bytes from `bytes`; through the stream when they do not fit the room.
    auto write = [&](const char* bytes, std::size_t count) {
        if (count > static_cast<std::size_t>(end - cursor)) {
            output.Fill(cursor);
            output.Write(std::string_view(bytes, count));
            cursor = output.Free();
            end = output.End();
            return;
        }
        std::memcpy(cursor, bytes, count);
        cursor += count;
    };
    // Writes `count` bytes that are followed by at least kSpare readable bytes.
    auto writeShort = [&](const char* bytes, std::size_t count) {
        if (count <= kSpare && static_cast<std::size_t>(end - cursor) >= kSpare) {
            std::memcpy(cursor, bytes, kSpare);
            cursor += count;
            return;
        }
        write(bytes, count);
    };
    auto writeReplacement = [&](Transition match) {
        const Piece& piece = replacements_[match & ~kMatch];
        writeShort(texts_.data() + piece.offset, piece.length);
    };

    std::size_t position = 0;  // next unread character of the line
    while (position < size) {
        // The root decides most bytes by itself: a byte that begins no key, or a key of
        // one byte with a short replacement. Room for a whole stretch of such bytes is
        // made first, so that the loop over them tests nothing but the entry.
        const std::size_t stretch = std::min<std::size_t>(size - position, kStretch);
        const std::size_t room = stretch * RootEntry::kInlineLength + sizeof(RootEntry);
        if (static_cast<std::size_t>(end - cursor) < room) {
            output.Fill(cursor);
            output.MakeRoom(room);
            cursor = output.Free();
            end = output.End();
        }
        const char* byte = text + position;
        const char* const stretchEnd = byte + stretch;
        const RootEntry* entry = nullptr;
        for (; byte != stretchEnd; ++byte) {
            entry = &root_[static_cast<unsigned char>(*byte)];
            if (entry->length == RootEntry::kNotInline) {
                break;
            }
            std::memcpy(cursor, entry, sizeof *entry);
            cursor += entry->length;
        }
        position = static_cast<std::size_t>(byte - text);
        if (byte == stretchEnd) {
            continue;
        }
        // One attempt, from the root.
        const std::size_t start = position;
        Transition transition = entry->transition;
        ++position;
        for (;;) {
            if ((transition & kMatch) != 0) {
                writeReplacement(transition);
                break;
            }
            if ((transition & kChain) != 0) {
                const char* record = chains_.data() + (transition & ~kChain);
                std::uint32_t header[3];
                std::memcpy(header, record, sizeof header);
                const char* bytes = record + kChainHeader;
                const std::size_t length = header[0];
                std::size_t matched = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    // Eight bytes at a time while the line has them (the chain's bytes are
                    // followed by at least kSpare readable bytes); the lowest differing
                    // byte of the two blocks is where they part.
                    while (matched < length && size - position >= 8) {
                        std::uint64_t read;
                        std::uint64_t wanted;
                        std::memcpy(&read, text + position, 8);
                        std::memcpy(&wanted, bytes + matched, 8);
                        const std::uint64_t differ = read ^ wanted;
                        const std::size_t same =
                            differ == 0 ? 8
                                        : static_cast<std::size_t>(std::countr_zero(differ)) / 8;
                        const std::size_t taken = std::min(same, length - matched);
                        matched += taken;
                        position += taken;
                        if (taken < 8) {
                            break;
                        }
                    }
                }
                while (matched < length && position < size && text[position] == bytes[matched]) {
                    ++matched;
                    ++position;
                }
                if (matched < header[0]) {
                    // The line ends, or a byte that no key has here is read and written.
                    position += position < size ? 1 : 0;
                    write(text + start, position - start);
                    break;
                }
                transition = header[1];
                if ((transition & kMatch) != 0) {
                    writeShort(bytes + header[0], header[2]);
                    break;
                }
                continue;
            }
            if (position == size) {
                write(text + start, position - start);  // the line ends within a key
                break;
            }
            transition = Next(transition, static_cast<unsigned char>(text[position++]));
            if (transition == kGiveUp) {
                write(text + start, position - start);
                break;
            }
        }
    }
    output.Fill(cursor);
}

}  // namespace wmill
