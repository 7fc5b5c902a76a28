// A height-balanced binary search tree of caller items (pointers), ordered
// by the caller's comparison.  Items are never removed and nodes never
// freed: the tree lives as long as the program's caches and indexes do.
#pragma once

// Called with (key or new item, stored item, the tree's context word);
// negative: smaller (left), 0: equal, positive: greater (right).  A tree
// made without a context passes null.
using AvlCompare = int (*)(const void* key, const void* item, void* context);
// Called for every item in ascending order with the walk's argument (null
// when the walk was given none).
using AvlVisit = void (*)(void* item, void* argument);

struct AvlNode {
    AvlNode* left;
    AvlNode* right;
    int balance; // -1 left higher, 0 even, +1 right higher
    void* item;
};

struct AvlTree {
    AvlCompare compare;
    void* context;
    AvlNode* root;
};

// A new empty tree; running out of memory ends the program.
AvlTree* AvlTreeCreate(AvlCompare compare, void* context);
// Inserts the item unless an equal one is there; answers the stored item
// (the caller compares it with its own to tell whether it went in).
void* AvlTreeInsert(AvlTree* tree, void* item);
// The stored item equal to the key, or null.
void* AvlTreeFind(AvlTree* tree, const void* key);
void AvlTreeWalkInOrder(AvlTree* tree, AvlVisit visit, void* argument);
