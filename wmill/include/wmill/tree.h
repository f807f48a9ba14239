// The dictionary tree: an AVL tree of entries (key and replacement) ordered by
// CompareKeys. Rotations exchange entries between node objects instead of
// relinking a parent, so once the first entry is in, `root` never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wmill {

// Three-way comparison of two byte texts: -1 when `first` sorts before `second`,
// 0 when they are equal, +1 when it sorts after. Bytes compare as signed 8-bit
// values, so 0x80 to 0xFF sort before 0x01 to 0x7F, and a text sorts before every
// longer text that begins with it. A NUL byte is an ordinary byte (the value 0).
// Defined here so that the line walk, which calls it for every step, can inline it.
inline std::int32_t CompareKeys(std::string_view first, std::string_view second) {
    const std::size_t shorterLength = first.size() < second.size() ? first.size() : second.size();
    for (std::size_t index = 0; index < shorterLength; ++index) {
        const auto firstByte = static_cast<std::int8_t>(first[index]);
        const auto secondByte = static_cast<std::int8_t>(second[index]);
        if (firstByte != secondByte) {
            return firstByte < secondByte ? -1 : 1;
        }
    }
    if (first.size() == second.size()) {
        return 0;
    }
    return first.size() < second.size() ? -1 : 1;
}

// One entry and the subtree below it. The key and the replacement live in the
// node's own 40-byte fields when both have at most `kInlineTextLength` bytes, so an
// ordinary entry costs one allocation; an entry with a longer text keeps both of its
// texts whole in one extra allocation (`longTexts`) and the fields stay unused.
// A node owns its two subtrees. Nodes are not copyable: nothing copies them.
// A node is an ordinary allocation (no stricter alignment, which would cost about as much
// again in padding and spread the tree over twice the memory); what a descent reads lies
// together at its start.
struct Node {
    static constexpr std::size_t kFieldSize = 40;
    static constexpr std::size_t kInlineTextLength = kFieldSize - 1;

    // What a descent reads comes first, within 72 bytes: two cache lines at most.
    Node* left = nullptr;       // keys that sort before `key`; owned
    Node* right = nullptr;      // keys that sort after `key`; owned
    char* longTexts = nullptr;  // key then replacement, for an entry too long for the fields
    std::uint32_t keyLength = 0;
    std::int32_t balance = 0;  // height of `right` minus height of `left`
    char key[kFieldSize];      // the key's bytes (inline entries), zero-terminated
    std::uint32_t replacementLength = 0;
    char replacement[kFieldSize];  // the replacement's bytes (inline entries), zero-terminated

    // Makes a leaf holding copies of both texts; they may hold any bytes, NUL included.
    // Throws std::bad_alloc when memory runs out, having allocated nothing that stays.
    Node(std::string_view newKey, std::string_view newReplacement);
    // Destroys the left subtree, then the right subtree, then the node.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::string_view Key() const { return {longTexts != nullptr ? longTexts : key, keyLength}; }
    std::string_view Replacement() const {
        return {longTexts != nullptr ? longTexts + keyLength : replacement, replacementLength};
    }
};

// One element of the insertion path: a node the descent passed through and the side
// it went on to (1 right, 0 left). Needs no initial value: the path writes every
// element before reading it.
struct Step {
    Node* node;
    std::int32_t toRight;
};

// The dictionary. Owns every node; only Insert changes it.
struct Tree {
    Node* root = nullptr;

    Tree() = default;
    ~Tree() { delete root; }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Adds the entry unless an equal key is already present, in which case nothing
    // changes (the entry inserted first keeps its replacement). When memory for the
    // new node cannot be had, std::bad_alloc propagates with the tree unchanged.
    void Insert(std::string_view newKey, std::string_view newReplacement);
};

// The insertion path holds 64 steps. A path of n steps reaches a node at depth n + 1,
// so it serves every tree of height up to 64; an AVL tree of 65 levels has at least
// F(67) - 1 = 44,945,570,212,852 nodes, far more than any memory holds.
inline constexpr std::size_t kPathCapacity = 64;

// Restores the balance of `node`, whose balance was just adjusted on the insertion
// path, with at most one rotation. Returns the change in the height of the subtree
// that `node` heads: -1 after a rotation that lowered it, else 0.
std::int32_t Rebalance(Node* node);

// The four rotations. Each exchanges the entries of the top node and of the node that
// rises to the top, relinks only the links below the top, and recomputes the balances
// of the nodes it rebuilds; the top node object stays where its parent points.
void RotateLeft(Node* top);
void RotateRight(Node* top);
void RotateRightLeft(Node* top);
void RotateLeftRight(Node* top);

}  // namespace wmill
