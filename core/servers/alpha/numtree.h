// The number tree: the zone of every number by its longest configured
// prefix, per network type and for external ("A") and internal ("N")
// numbers.  Keys are "<network type name>:<class><number>".
#pragma once

#include <cstdio>

struct NumberNode;

struct NumberTree {
    NumberNode* root = nullptr;
};

NumberTree EmptyNumberTree();
bool IsEmptyNumberTree(const NumberTree& tree);
// True when the key is valid and was inserted; the tree is unchanged
// otherwise.
bool InsertNumber(NumberTree* tree, const char* key, int value);
// The value of the key: -1 no zone (or an invalid key), -2 the number is a
// proper prefix of configured longer numbers.  *consumed (may be null)
// counts the key characters used.
int LookupNumber(const NumberTree& tree, const char* key, int* consumed = nullptr);
void DeleteNumberTree(NumberTree* tree);
// The tree for diagnosis: one line per slot without child.
void ShowNumberTree(const NumberTree& tree, FILE* out = stdout);
