// The dictionary tree: an AVL tree of entries (key and replacement) ordered by
// CompareKeys. Rotations exchange entries between node objects instead of
// relinking a parent, so that `root` changes only as the first entry goes in and as Clear
// empties the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

// One entry and the subtree below it. The node is small and holds what a descent reads
// first: its links, the lengths, and the key's first bytes in a form that compares as a
// number; the bytes of the key and of the replacement lie in the tree's text store. Nodes
// are made and owned by their Tree and are not copyable: nothing copies them.
struct Node {
    static constexpr std::size_t kHeadLength = 8;

    Node* left = nullptr;         // keys that sort before the key
    Node* right = nullptr;        // keys that sort after the key
    const char* texts = nullptr;  // the key's bytes, then the replacement's
    std::uint32_t keyLength = 0;
    std::uint32_t replacementLength = 0;
    std::int32_t balance = 0;  // height of `right` minus height of `left`
    // The key's first kHeadLength bytes (zeros after a shorter key) with their top bits
    // flipped, read most significant byte first: as numbers, two heads order as the
    // bytes do under CompareKeys up to the first byte where they differ.
    std::uint64_t head = 0;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::string_view Key() const { return {texts, keyLength}; }
    std::string_view Replacement() const { return {texts + keyLength, replacementLength}; }
};

// The head of a key as Node::head holds it.
std::uint64_t KeyHead(std::string_view key);

// One element of the insertion path: a node the descent passed through and the side
// it went on to (1 right, 0 left). Needs no initial value: the path writes every
// element before reading it.
struct Step {
    Node* node;
    std::int32_t toRight;
};

// A tree's entries in key order with their texts (each key followed by its replacement),
// made apart from the tree while it was filled: LoadDictionary gives them beside the tree, for
// the scanner's compilation to take instead of copying them out of the tree.
struct KeyOrder {
    struct Entry {
        std::size_t offset;  // of the key's bytes in `bytes`, the replacement's after them
        std::uint32_t keyLength;
        std::uint32_t replacementLength;
    };
    std::vector<char> bytes;
    std::vector<Entry> entries;
};

// Memory for the texts of entries made apart from a tree, for Tree::AdoptTexts. A block of one
// large page or more is aligned to large pages and advised to have them before anything is
// written to it, as the tree's own blocks of texts are: a large dictionary's texts then cost a
// page fault per large page instead of per small one.
struct TextsFree {
    std::size_t alignment = alignof(std::max_align_t);
    void operator()(char* texts) const;
};
using TextsBlock = std::unique_ptr<char[], TextsFree>;
// A block of `size` bytes. Throws std::bad_alloc.
TextsBlock MakeTextsBlock(std::size_t size);

// The dictionary. Owns every node and every text, in blocks that it frees all at once.
// Insert, InsertStored and Clear change its entries; AdoptTexts and MakeNode change only what
// it holds beside them.
struct Tree {
    Node* root = nullptr;

    Tree() = default;
    // A tree whose first block holds `firstBlockNodes` nodes (at least 1) instead of 4096: a
    // caller that fills many small trees one after another keeps each of them small.
    explicit Tree(std::size_t firstBlockNodes)
        : firstBlockNodes_(firstBlockNodes == 0 ? 1 : firstBlockNodes) {}
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Adds the entry unless an equal key is already present, in which case nothing
    // changes (the entry inserted first keeps its replacement). When memory for the
    // new node cannot be had, std::bad_alloc propagates with the tree unchanged.
    void Insert(std::string_view newKey, std::string_view newReplacement);
    // Insert for an entry whose texts the tree already holds (see AdoptTexts), the
    // replacement right after the key: they are not copied.
    void InsertStored(std::string_view newKey, std::string_view newReplacement);
    // Takes `block`, which holds texts of entries for InsertStored, to be freed with the
    // tree's own texts. Throws std::bad_alloc, the block then freed.
    void AdoptTexts(TextsBlock block);

    // Frees every node and text: the tree is empty again.
    void Clear();

    // The entries, and the bytes of their keys and replacements together.
    std::size_t Size() const { return size_; }
    std::size_t TextBytes() const { return textBytes_; }

    // A leaf holding copies of both texts (any bytes, NUL included), linked nowhere yet;
    // the tree owns it. Throws std::bad_alloc, or std::length_error for a text of 4 GiB.
    Node* MakeNode(std::string_view key, std::string_view replacement);

  private:
    // Nodes come from blocks, texts from blocks of kTextBlockSize bytes (a longer text has
    // a block of its own): an entry costs no allocation of its own, and the nodes made one
    // after the other lie together. The first block of nodes is small; the others are of
    // one large page each, since a large tree is read at random. The texts' blocks after
    // the first kSmallTextBlocks are of one large page each too.
    static constexpr std::size_t kFirstNodeBlock = 4096;  // nodes
    static constexpr std::size_t kTextBlockSize = 64 * 1024;
    static constexpr std::size_t kSmallTextBlocks = 16;  // then blocks of one large page
    struct NodeBlock {
        Node* nodes;
        std::size_t count;
        std::size_t alignment;
    };

    char* StoreTexts(std::string_view key, std::string_view replacement);
    // MakeNode for a key whose head is `head`, its texts copied, or at `stored` when that
    // is not null.
    Node* MakeNode(std::string_view key, std::string_view replacement, std::uint64_t head,
                   const char* stored);
    // Insert, the texts at `stored` when that is not null.
    void InsertEntry(std::string_view newKey, std::string_view newReplacement, const char* stored);

    std::size_t firstBlockNodes_ = kFirstNodeBlock;
    std::vector<NodeBlock> nodeBlocks_;
    std::size_t nodesLeft_ = 0;  // unused nodes in the last block
    struct TextBlock {
        char* bytes;
        std::size_t alignment;
    };
    std::vector<TextBlock> textBlocks_;
    std::vector<TextsBlock> adoptedTexts_;  // see AdoptTexts
    std::size_t sharedTextBlocks_ = 0;      // blocks that hold the texts of several entries
    char* textFree_ = nullptr;              // the unused bytes of the current text block
    std::size_t textLeft_ = 0;
    std::size_t size_ = 0;
    std::size_t textBytes_ = 0;
};

// One level down from `node` toward where a key of head `head` lies, or null below a leaf:
// by the heads alone, so it can go astray where heads are equal. For walks that only bring
// the nodes of a path into the caches before the key is inserted (see LoadDictionary).
inline const Node* StepToward(const Node* node, std::uint64_t head) {
    return head < node->head ? node->left : node->right;
}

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
