#include "stdenv/avltree.h"

#include <cstdlib>

#include "base/qxassert.h"

namespace {

AvlNode* rotate_left(AvlNode* n) {
    AvlNode* r = n->right;
    n->right = r->left;
    r->left = n;
    return r;
}

AvlNode* rotate_right(AvlNode* n) {
    AvlNode* l = n->left;
    n->left = l->right;
    l->right = n;
    return l;
}

// The left side grew by one level: rebalance.  Answers the new root of the
// subtree and whether its height grew.
AvlNode* left_grew(AvlNode* n, bool* grew) {
    if (n->balance == 1) {
        n->balance = 0;
        *grew = false;
        return n;
    }
    if (n->balance == 0) {
        n->balance = -1;
        return n;
    }
    *grew = false;
    AvlNode* l = n->left;
    if (l->balance == -1) { // single rotation
        n->balance = 0;
        l->balance = 0;
        return rotate_right(n);
    }
    AvlNode* lr = l->right; // double rotation
    n->balance = lr->balance == -1 ? 1 : 0;
    l->balance = lr->balance == 1 ? -1 : 0;
    lr->balance = 0;
    n->left = rotate_left(l);
    return rotate_right(n);
}

AvlNode* right_grew(AvlNode* n, bool* grew) {
    if (n->balance == -1) {
        n->balance = 0;
        *grew = false;
        return n;
    }
    if (n->balance == 0) {
        n->balance = 1;
        return n;
    }
    *grew = false;
    AvlNode* r = n->right;
    if (r->balance == 1) {
        n->balance = 0;
        r->balance = 0;
        return rotate_left(n);
    }
    AvlNode* rl = r->left;
    n->balance = rl->balance == 1 ? -1 : 0;
    r->balance = rl->balance == -1 ? 1 : 0;
    rl->balance = 0;
    n->right = rotate_right(r);
    return rotate_left(n);
}

AvlNode* insert(AvlTree* tree, AvlNode* n, void* item, void** stored, bool* grew) {
    if (n == nullptr) {
        auto* node = static_cast<AvlNode*>(std::malloc(sizeof(AvlNode)));
        mlpp_assert(node != nullptr);
        *node = AvlNode{nullptr, nullptr, 0, item};
        *stored = item;
        *grew = true;
        return node;
    }
    int c = tree->compare(item, n->item, tree->context);
    if (c == 0) {
        *stored = n->item;
        *grew = false;
        return n;
    }
    if (c < 0) {
        n->left = insert(tree, n->left, item, stored, grew);
        return *grew ? left_grew(n, grew) : n;
    }
    n->right = insert(tree, n->right, item, stored, grew);
    return *grew ? right_grew(n, grew) : n;
}

void walk(AvlNode* n, AvlVisit visit, void* argument) {
    if (n == nullptr) return;
    walk(n->left, visit, argument);
    visit(n->item, argument);
    walk(n->right, visit, argument);
}

} // namespace

AvlTree* AvlTreeCreate(AvlCompare compare, void* context) {
    auto* tree = static_cast<AvlTree*>(std::malloc(sizeof(AvlTree)));
    mlpp_assert(tree != nullptr);
    *tree = AvlTree{compare, context, nullptr};
    return tree;
}

void* AvlTreeInsert(AvlTree* tree, void* item) {
    void* stored = nullptr;
    bool grew = false;
    tree->root = insert(tree, tree->root, item, &stored, &grew);
    return stored;
}

void* AvlTreeFind(AvlTree* tree, const void* key) {
    AvlNode* n = tree->root;
    while (n != nullptr) {
        int c = tree->compare(key, n->item, tree->context);
        if (c == 0) return n->item;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

void AvlTreeWalkInOrder(AvlTree* tree, AvlVisit visit, void* argument) {
    walk(tree->root, visit, argument);
}
