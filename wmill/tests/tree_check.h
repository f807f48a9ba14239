// Tree inspection for tests: the shape written as text, and a checker of every
// invariant of the dictionary tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wmill/tree.h"

namespace wmill::tests {

// The shape as K(left, right), a leaf as K alone and an empty subtree as "-".
inline std::string Shape(const Node* node) {
    if (node == nullptr) {
        return "-";
    }
    std::string text(node->Key());
    if (node->left != nullptr || node->right != nullptr) {
        text.append("(").append(Shape(node->left)).append(", ");
        text.append(Shape(node->right)).append(")");
    }
    return text;
}

// The balances other than 0, in key order, as "K: b" joined by "; ".
inline void AppendBalances(const Node* node, std::string& text) {
    if (node == nullptr) {
        return;
    }
    AppendBalances(node->left, text);
    if (node->balance != 0) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::string(node->Key()) + ": " + std::to_string(node->balance);
    }
    AppendBalances(node->right, text);
}

inline std::string Balances(const Tree& tree) {
    std::string text;
    AppendBalances(tree.root, text);
    return text;
}

// Walks a subtree checking the node invariants; returns its height, or -1 after
// recording the first fault in `fault`.
inline int CheckSubtree(const Node* node, std::vector<const Node*>& inOrder, std::string& fault) {
    if (node == nullptr) {
        return 0;
    }
    const int leftHeight = CheckSubtree(node->left, inOrder, fault);
    inOrder.push_back(node);
    const int rightHeight = CheckSubtree(node->right, inOrder, fault);
    if (leftHeight < 0 || rightHeight < 0) {
        return -1;
    }
    const std::string key(node->Key());
    if (node->balance != rightHeight - leftHeight) {
        fault = "balance of " + key + " is " + std::to_string(node->balance) + ", heights " +
                std::to_string(leftHeight) + " and " + std::to_string(rightHeight);
        return -1;
    }
    if (node->balance < -1 || node->balance > 1) {
        fault = "balance of " + key + " out of range";
        return -1;
    }
    if (node->head != KeyHead(node->Key())) {
        fault = "head of " + key + " does not match its key";
        return -1;
    }
    return std::max(leftHeight, rightHeight) + 1;
}

// Order (strictly ascending by CompareKeys), balance equal to the height difference,
// every balance between -1 and +1, and each head the head of its key.
inline ::testing::AssertionResult TreeIsValid(const Tree& tree) {
    std::vector<const Node*> inOrder;
    std::string fault;
    if (CheckSubtree(tree.root, inOrder, fault) < 0) {
        return ::testing::AssertionFailure() << fault;
    }
    for (std::size_t index = 1; index < inOrder.size(); ++index) {
        if (CompareKeys(inOrder[index - 1]->Key(), inOrder[index]->Key()) >= 0) {
            return ::testing::AssertionFailure()
                   << "keys out of order at position " << index << ": "
                   << ::testing::PrintToString(std::string(inOrder[index - 1]->Key())) << " then "
                   << ::testing::PrintToString(std::string(inOrder[index]->Key()));
        }
    }
    return ::testing::AssertionSuccess();
}

inline int Height(const Node* node) {
    return node == nullptr ? 0 : std::max(Height(node->left), Height(node->right)) + 1;
}

inline std::size_t CountNodes(const Node* node) {
    return node == nullptr ? 0 : 1 + CountNodes(node->left) + CountNodes(node->right);
}

// Follows the unique path from the root to the node holding `key`; null when absent.
inline const Node* Find(const Tree& tree, std::string_view key) {
    const Node* node = tree.root;
    while (node != nullptr) {
        const std::int32_t order = CompareKeys(key, node->Key());
        if (order == 0) {
            return node;
        }
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

}  // namespace wmill::tests
