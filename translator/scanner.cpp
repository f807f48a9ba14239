#include "scanner.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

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

    // A prefix state still to be laid out: the node at which the walk stands after reading
    // its candidate, and the keys that begin with the candidate, [first, last) of `keys`
    // (keys that begin alike stand together in key order), `length` bytes long.
    struct Pending {
        const Node* node;
        std::size_t first;
        std::size_t last;
        std::size_t length;
    };
    // Breadth first, so that the states read most often, near the root, lie together.
    std::deque<Pending> pending{{tree.root, 0, keys.size(), 0}};
    std::size_t stateCount = 1;
    std::vector<std::pair<unsigned char, Transition>> edges;
    while (!pending.empty()) {
        const Pending state = pending.front();
        pending.pop_front();
        edges.clear();
        std::size_t index = state.first;
        // A key equal to the candidate sorts before every longer key that begins with it.
        while (index < state.last && keys[index]->Key().size() == state.length) {
            ++index;
        }
        while (index < state.last) {
            const std::string_view candidate = keys[index]->Key().substr(0, state.length + 1);
            const unsigned char byte = static_cast<unsigned char>(candidate.back());
            std::size_t end = index + 1;  // the keys that begin with the longer candidate
            while (end < state.last && keys[end]->Key()[state.length] == candidate.back()) {
                ++end;
            }
            const Node* node = Descend(state.node, candidate);
            Transition transition = kGiveUp;
            if (node != nullptr && node->Key().size() == candidate.size()) {
                const std::string_view replacement = node->Replacement();
                transition = kMatch | static_cast<Transition>(replacements_.size());
                replacements_.push_back({static_cast<std::uint32_t>(texts_.size()),
                                         static_cast<std::uint32_t>(replacement.size())});
                texts_.insert(texts_.end(), replacement.begin(), replacement.end());
            } else if (node != nullptr) {
                transition = static_cast<Transition>(stateCount++);
                pending.push_back({node, index, end, candidate.size()});
            }
            edges.emplace_back(byte, transition);
            index = end;
        }

        if (states_.empty()) {
            std::fill(std::begin(root_), std::end(root_), kGiveUp);
            for (const auto& [byte, transition] : edges) {
                root_[byte] = transition;
            }
            states_.push_back({0, 0});
        } else if (edges.size() >= kDenseMinimum && 4 * edges.size() >= classCount_) {
            states_.push_back({static_cast<std::uint32_t>(dense_.size()), kDense});
            dense_.resize(dense_.size() + classCount_, kGiveUp);
            for (const auto& [byte, transition] : edges) {
                dense_[states_.back().first + byteClass_[byte]] = transition;
            }
        } else {
            states_.push_back({static_cast<std::uint32_t>(edgeBytes_.size()),
                               static_cast<std::uint32_t>(edges.size())});
            for (const auto& [byte, transition] : edges) {
                edgeBytes_.push_back(byte);
                edgeTargets_.push_back(transition);
            }
        }
    }
    texts_.resize(texts_.size() + kSpare);
    states_.shrink_to_fit();
    dense_.shrink_to_fit();
    edgeBytes_.shrink_to_fit();
    edgeTargets_.shrink_to_fit();
    replacements_.shrink_to_fit();
    texts_.shrink_to_fit();
}

std::size_t Scanner::TableBytes() const {
    return sizeof root_ + sizeof byteClass_ + states_.size() * sizeof(State) +
           dense_.size() * sizeof(Transition) + edgeBytes_.size() +
           edgeTargets_.size() * sizeof(Transition) + replacements_.size() * sizeof(Piece) +
           texts_.size();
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
    auto writeReplacement = [&](Transition match) {
        const Piece& piece = replacements_[match & ~kMatch];
        const char* bytes = texts_.data() + piece.offset;
        if (piece.length <= kSpare && static_cast<std::size_t>(end - cursor) >= kSpare) {
            std::memcpy(cursor, bytes, kSpare);
            cursor += piece.length;
            return;
        }
        write(bytes, piece.length);
    };

    std::size_t position = 0;  // next unread character of the line
    while (position < size) {
        // A run of bytes that begin no key: each is an attempt that gives up at once.
        const std::size_t runStart = position;
        while (position < size && root_[static_cast<unsigned char>(text[position])] == kGiveUp) {
            ++position;
        }
        if (position != runStart) {
            write(text + runStart, position - runStart);
            if (position == size) {
                break;
            }
        }
        // One attempt, from the root.
        const std::size_t start = position;
        Transition transition = root_[static_cast<unsigned char>(text[position++])];
        for (;;) {
            if ((transition & kMatch) != 0) {
                writeReplacement(transition);
                break;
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
