#include "wmill/tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "console32/large_pages.h"

namespace wmill {

std::uint64_t KeyHead(std::string_view key) {
#if defined(__GNUC__)
    if constexpr (std::endian::native == std::endian::little) {
        if (key.size() >= Node::kHeadLength) {
            // The first eight bytes read as one number, most significant byte first.
            std::uint64_t bytes;
            std::memcpy(&bytes, key.data(), sizeof bytes);
            return __builtin_bswap64(bytes) ^ 0x8080'8080'8080'8080u;
        }
    }
#endif
    std::uint64_t head = 0;
    for (std::size_t index = 0; index < Node::kHeadLength; ++index) {
        const auto byte = static_cast<std::uint8_t>(index < key.size() ? key[index] : 0);
        head = head << 8 | (index < key.size() ? byte ^ 0x80u : 0u);
    }
    return head;
}

void TextsFree::operator()(char* texts) const {
    ::operator delete (texts, std::align_val_t{alignment});
}

TextsBlock MakeTextsBlock(std::size_t size) {
    const bool large = size >= console32::kLargePageSize;
    const std::size_t alignment = large ? console32::kLargePageSize : alignof(std::max_align_t);
    char* const texts = static_cast<char*>(::operator new (size, std::align_val_t{alignment}));
    if (large) {
        console32::AdviseLargePages(texts, size);
    }
    return TextsBlock(texts, TextsFree{alignment});
}

namespace {

// A block of one large page, aligned to it and advised to have large pages; where a system short
// of memory or of address space (the alignment may take up to twice the page) cannot give it, a
// block of `smallSize` bytes of plain alignment instead, so that a tree that one small block
// more completes is not refused. Sets the block's `size` and `alignment`; throws
// std::bad_alloc when neither can be had.
void* LargeBlockOrSmall(std::size_t smallSize, std::size_t& size, std::size_t& alignment) {
    try {
        void* const block =
            ::operator new (console32::kLargePageSize, std::align_val_t{console32::kLargePageSize});
        console32::AdviseLargePages(block, console32::kLargePageSize);
        size = console32::kLargePageSize;
        alignment = console32::kLargePageSize;
        return block;
    } catch (const std::bad_alloc&) {
    }
    constexpr std::size_t kPlainAlignment = alignof(std::max_align_t);
    void* const block = ::operator new (smallSize, std::align_val_t{kPlainAlignment});
    size = smallSize;
    alignment = kPlainAlignment;
    return block;
}

}  // namespace

Tree::~Tree() {
    Clear();
}

void Tree::Clear() {
    for (const NodeBlock& block : nodeBlocks_) {
        ::operator delete (block.nodes, std::align_val_t{block.alignment});
    }
    for (const TextBlock& block : textBlocks_) {
        ::operator delete (block.bytes, std::align_val_t{block.alignment});
    }
    std::vector<NodeBlock>().swap(nodeBlocks_);
    std::vector<TextBlock>().swap(textBlocks_);
    std::vector<TextsBlock>().swap(adoptedTexts_);
    sharedTextBlocks_ = 0;
    root = nullptr;
    nodesLeft_ = 0;
    textFree_ = nullptr;
    textLeft_ = 0;
    size_ = 0;
    textBytes_ = 0;
}

char* Tree::StoreTexts(std::string_view key, std::string_view replacement) {
    const std::size_t size = key.size() + replacement.size();
    textBlocks_.reserve(textBlocks_.size() + 1);  // so that the push below cannot throw
    constexpr std::size_t kPlainAlignment = alignof(std::max_align_t);
    char* texts = nullptr;
    if (size > kTextBlockSize / 4) {
        // A block of its own; the current one goes on.
        texts = static_cast<char*>(::operator new (size, std::align_val_t{kPlainAlignment}));
        textBlocks_.push_back({texts, kPlainAlignment});
    } else {
        if (size > textLeft_) {
            // Past the first few blocks, one large page each: the texts of a large
            // dictionary then cost a page fault per large page instead of per small one.
            std::size_t blockSize = kTextBlockSize;
            std::size_t alignment = kPlainAlignment;
            if (sharedTextBlocks_ >= kSmallTextBlocks) {
                textFree_ =
                    static_cast<char*>(LargeBlockOrSmall(kTextBlockSize, blockSize, alignment));
            } else {
                textFree_ =
                    static_cast<char*>(::operator new (blockSize, std::align_val_t{alignment}));
            }
            textLeft_ = blockSize;
            textBlocks_.push_back({textFree_, alignment});
            ++sharedTextBlocks_;
        }
        texts = textFree_;
        textFree_ += size;
        textLeft_ -= size;
    }
    std::memcpy(texts, key.data(), key.size());
    if (!replacement.empty()) {
        std::memcpy(texts + key.size(), replacement.data(), replacement.size());
    }
    return texts;
}

Node* Tree::MakeNode(std::string_view key, std::string_view replacement) {
    return MakeNode(key, replacement, KeyHead(key), nullptr);
}

Node* Tree::MakeNode(std::string_view key, std::string_view replacement, std::uint64_t head,
                     const char* stored) {
    constexpr std::size_t kLengthLimit = std::numeric_limits<std::uint32_t>::max();
    if (key.size() > kLengthLimit || replacement.size() > kLengthLimit) {
        throw std::length_error("dictionary entry too long");
    }
    if (nodesLeft_ == 0) {
        nodeBlocks_.reserve(nodeBlocks_.size() + 1);
        std::size_t alignment = alignof(Node);
        std::size_t size = firstBlockNodes_ * sizeof(Node);
        void* const memory =
            nodeBlocks_.empty()
                ? ::operator new (size, std::align_val_t{alignment})
                : LargeBlockOrSmall(kFirstNodeBlock * sizeof(Node), size, alignment);
        const std::size_t count = size / sizeof(Node);
        // Each node is made when it is taken, so a small dictionary touches no more of the
        // block than it fills.
        nodeBlocks_.push_back({static_cast<Node*>(memory), count, alignment});
        nodesLeft_ = count;
    }
    const char* const texts = stored != nullptr ? stored : StoreTexts(key, replacement);
    const NodeBlock& block = nodeBlocks_.back();
    Node* const node = ::new (block.nodes + (block.count - nodesLeft_)) Node;
    --nodesLeft_;
    node->texts = texts;
    node->keyLength = static_cast<std::uint32_t>(key.size());
    node->replacementLength = static_cast<std::uint32_t>(replacement.size());
    node->head = head;
    ++size_;
    textBytes_ += key.size() + replacement.size();
    return node;
}

namespace {

// CompareKeys eight bytes at a time: the first differing bytes decide, and as signed
// values they order as the unsigned values with the top bit flipped, so a difference in
// a block of eight is settled by comparing the blocks, flipped and read most significant
// byte first, as unsigned numbers. The same result as CompareKeys for every pair.
std::int32_t CompareKeysWide(std::string_view first, std::string_view second) {
    const std::size_t shorterLength = std::min(first.size(), second.size());
    std::size_t index = 0;
#if defined(__GNUC__)
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kTopBits = 0x8080'8080'8080'8080u;
        for (; index + 8 <= shorterLength; index += 8) {
            std::uint64_t firstBlock;
            std::uint64_t secondBlock;
            std::memcpy(&firstBlock, first.data() + index, 8);
            std::memcpy(&secondBlock, second.data() + index, 8);
            if (firstBlock != secondBlock) {
                firstBlock = __builtin_bswap64(firstBlock ^ kTopBits);
                secondBlock = __builtin_bswap64(secondBlock ^ kTopBits);
                return firstBlock < secondBlock ? -1 : 1;
            }
        }
    }
#endif
    return CompareKeys(first.substr(index), second.substr(index));
}

// Asks for the cache lines of `node` (one or two) ahead of their use.
void Prefetch(const Node* node) {
#if defined(__GNUC__)
    if (node != nullptr) {
        __builtin_prefetch(node);
        __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(Node) - 1);
    }
#else
    static_cast<void>(node);
#endif
}

// CompareKeys of `key`, whose head is `keyHead`, against the key of `node`: from the heads
// alone when they differ within both keys, which is nearly always the case.
std::int32_t CompareWithNode(std::string_view key, std::uint64_t keyHead, const Node* node) {
    const std::uint64_t differ = keyHead ^ node->head;
    if (differ != 0) {
        const auto position = static_cast<std::size_t>(std::countl_zero(differ)) / 8;
        if (position < key.size() && position < node->keyLength) {
            return keyHead < node->head ? -1 : 1;
        }
    }
    return CompareKeysWide(key, node->Key());
}

// Exchanges the entries (key and replacement together) of two nodes; links and
// balances stay with the node objects.
void ExchangeEntries(Node* first, Node* second) {
    std::swap(first->texts, second->texts);
    std::swap(first->keyLength, second->keyLength);
    std::swap(first->replacementLength, second->replacementLength);
    std::swap(first->head, second->head);
}

}  // namespace

// In each rotation the heights are taken relative to one moved subtree (height 0) and
// follow from the balances before the rotation; every rebuilt node then gets the height
// of its new right subtree minus that of its new left subtree.

void RotateLeft(Node* top) {
    // top(a, R(b, c)) becomes top(R(a, b), c); top takes R's entry.
    Node* risen = top->right;
    const std::int32_t heightB = 0;
    const std::int32_t heightC = risen->balance;
    const std::int32_t heightA = std::max(0, risen->balance) + 1 - top->balance;
    ExchangeEntries(top, risen);
    top->right = risen->right;
    risen->right = risen->left;
    risen->left = top->left;
    top->left = risen;
    risen->balance = heightB - heightA;
    top->balance = heightC - (std::max(heightA, heightB) + 1);
}

void RotateRight(Node* top) {
    // top(L(a, b), c) becomes top(a, L(b, c)); top takes L's entry.
    Node* risen = top->left;
    const std::int32_t heightA = 0;
    const std::int32_t heightB = risen->balance;
    const std::int32_t heightC = std::max(0, risen->balance) + 1 + top->balance;
    ExchangeEntries(top, risen);
    top->left = risen->left;
    risen->left = risen->right;
    risen->right = top->right;
    top->right = risen;
    risen->balance = heightC - heightB;
    top->balance = (std::max(heightB, heightC) + 1) - heightA;
}

void RotateRightLeft(Node* top) {
    // top(a, R(G(b, c), d)) becomes top(G(a, b), R(c, d)); top takes G's entry.
    Node* right = top->right;
    Node* grandchild = right->left;
    const std::int32_t heightB = 0;
    const std::int32_t heightC = grandchild->balance;
    const std::int32_t heightG = std::max(0, grandchild->balance) + 1;
    const std::int32_t heightD = heightG + right->balance;
    const std::int32_t heightA = std::max(heightG, heightD) + 1 - top->balance;
    ExchangeEntries(top, grandchild);
    right->left = grandchild->right;
    grandchild->right = grandchild->left;
    grandchild->left = top->left;
    top->left = grandchild;
    grandchild->balance = heightB - heightA;
    right->balance = heightD - heightC;
    top->balance = std::max(heightC, heightD) - std::max(heightA, heightB);
}

void RotateLeftRight(Node* top) {
    // top(L(a, G(b, c)), d) becomes top(L(a, b), G(c, d)); top takes G's entry.
    Node* left = top->left;
    Node* grandchild = left->right;
    const std::int32_t heightB = 0;
    const std::int32_t heightC = grandchild->balance;
    const std::int32_t heightG = std::max(0, grandchild->balance) + 1;
    const std::int32_t heightA = heightG - left->balance;
    const std::int32_t heightD = std::max(heightA, heightG) + 1 + top->balance;
    ExchangeEntries(top, grandchild);
    left->right = grandchild->left;
    grandchild->left = grandchild->right;
    grandchild->right = top->right;
    top->right = grandchild;
    left->balance = heightB - heightA;
    grandchild->balance = heightD - heightC;
    top->balance = std::max(heightC, heightD) - std::max(heightA, heightB);
}

std::int32_t Rebalance(Node* node) {
    if (node->balance == 2) {
        const std::int32_t childBalance = node->right->balance;
        if (childBalance == -1) {
            RotateRightLeft(node);
            return -1;
        }
        RotateLeft(node);
        return childBalance == 0 ? 0 : -1;
    }
    if (node->balance == -2) {
        const std::int32_t childBalance = node->left->balance;
        if (childBalance == 1) {
            RotateLeftRight(node);
            return -1;
        }
        RotateRight(node);
        return childBalance == 0 ? 0 : -1;
    }
    return 0;
}

void Tree::Insert(std::string_view newKey, std::string_view newReplacement) {
    InsertEntry(newKey, newReplacement, nullptr);
}

void Tree::InsertStored(std::string_view newKey, std::string_view newReplacement) {
    InsertEntry(newKey, newReplacement, newKey.data());
}

void Tree::AdoptTexts(TextsBlock block) {
    adoptedTexts_.push_back(std::move(block));
}

void Tree::InsertEntry(std::string_view newKey, std::string_view newReplacement,
                       const char* stored) {
    const std::uint64_t newHead = KeyHead(newKey);
    if (root == nullptr) {
        root = MakeNode(newKey, newReplacement, newHead, stored);
        return;
    }
    std::array<Step, kPathCapacity> path;  // NOLINT: every element is written before it is read
    std::size_t pathLength = 0;
    Node* node = root;
    std::int32_t order = 0;  // CompareKeys of the new key against the key of `node`
    for (;;) {
        // Both children are asked for while this key is compared: the next node's lines
        // then arrive while this one is still being read.
        Prefetch(node->left);
        Prefetch(node->right);
        order = CompareWithNode(newKey, newHead, node);
        Node* next = order < 0 ? node->left : (order > 0 ? node->right : nullptr);
        if (next == nullptr) {
            break;
        }
        if (pathLength == kPathCapacity - 1) {
            // Unreachable in practice (see kPathCapacity); refuse rather than overflow.
            throw std::bad_alloc();
        }
        path[pathLength++] = Step{node, order > 0 ? 1 : 0};
        node = next;
    }
    if (order == 0) {
        return;
    }
    Node* leaf = MakeNode(newKey, newReplacement, newHead, stored);
    if (order < 0) {
        node->left = leaf;
    } else {
        node->right = leaf;
    }
    path[pathLength++] = Step{node, order > 0 ? 1 : 0};

    while (pathLength > 0) {
        const Step step = path[--pathLength];
        Node* parent = step.node;
        const bool grew = !((parent->balance == 1 && step.toRight == 0) ||
                            (parent->balance == -1 && step.toRight == 1));
        parent->balance += step.toRight == 1 ? 1 : -1;
        const std::int32_t heightChange = Rebalance(parent);
        if ((grew ? 1 : 0) + heightChange == 0) {
            break;
        }
    }
}

}  // namespace wmill
