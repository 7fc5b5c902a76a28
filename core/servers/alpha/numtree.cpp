// The number tree: ten slots per node, one per digit; a slot holds a value
// (-1: none of its own) and optionally a child.  A slot with a child keeps
// the value -1, so a lookup that runs out of key above a child reports the
// number as incomplete.
#include "numtree.h"

#include <cctype>
#include <cstring>
#include <string>

struct NumberNode {
    int value[10];
    NumberNode* child[10];
};

namespace {

const char* const nettype_names[] = {"FAX", "TELEX", "QXUSER", "VOICE", "VIDEO", "PAGER"};

NumberNode* new_node(int inherited) {
    auto* n = new NumberNode;
    for (int i = 0; i < 10; i++) {
        n->value[i] = inherited;
        n->child[i] = nullptr;
    }
    return n;
}

void free_node(NumberNode* n) {
    if (!n) return;
    for (NumberNode* c : n->child)
        free_node(c);
    delete n;
}

// The digit string of a key: network type - 1, class (0 A, 1 N), the
// number.  insert: only digits and the separators " ()-/" in the number;
// lookup: non-digits are skipped later, so the number is kept as it is.
bool key_digits(const char* key, bool insert, std::string* out) {
    const char* colon = strchr(key, ':');
    if (!colon || colon - key >= 14 || colon[1] == '\0') return false;
    std::string name(key, static_cast<size_t>(colon - key));
    for (char& c : name)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    int type = -1;
    for (int i = 0; i < 6; i++)
        if (name == nettype_names[i]) type = i;
    if (type < 0) return false;
    char cls = colon[1];
    if (cls != 'A' && cls != 'N') return false;
    *out = std::to_string(type);
    *out += cls == 'A' ? '0' : '1';
    for (const char* p = colon + 2; *p; p++) {
        if (isdigit(static_cast<unsigned char>(*p)))
            *out += *p;
        else if (!insert)
            *out += *p;
        else if (!strchr(" ()-/", *p))
            return false;
    }
    return true;
}

void fill_gaps(NumberNode* n, int value) {
    for (int i = 0; i < 10; i++) {
        if (n->child[i])
            fill_gaps(n->child[i], value);
        else if (n->value[i] == -1)
            n->value[i] = value;
    }
}

void show(const NumberNode* n, std::string& path, FILE* out) {
    for (int i = 0; i < 10; i++) {
        path += static_cast<char>('0' + i);
        if (n->child[i]) {
            if (n->value[i] != -1)
                fprintf(out, "Consistency error for %s%s mark found:%12d\n", path.c_str(), "",
                        n->value[i]);
            show(n->child[i], path, out);
        } else {
            fprintf(out, "%20s%7d\n", path.c_str(), n->value[i]);
        }
        path.pop_back();
    }
}

} // namespace

NumberTree EmptyNumberTree() {
    return NumberTree{};
}

bool IsEmptyNumberTree(const NumberTree& tree) {
    return tree.root == nullptr;
}

bool InsertNumber(NumberTree* tree, const char* key, int value) {
    std::string d;
    if (!key || !key_digits(key, true, &d)) return false;
    NumberNode** node = &tree->root;
    int inherited = -1;
    for (size_t i = 0; i < d.size(); i++) {
        if (!*node) *node = new_node(inherited);
        int slot = d[i] - '0';
        if (i + 1 < d.size()) {
            if ((*node)->child[slot]) {
                inherited = -1;
            } else {
                inherited = (*node)->value[slot];
                (*node)->value[slot] = -1;
            }
            node = &(*node)->child[slot];
        } else if (!(*node)->child[slot]) {
            (*node)->value[slot] = value;
        } else {
            fill_gaps((*node)->child[slot], value);
        }
    }
    return true;
}

int LookupNumber(const NumberTree& tree, const char* key, int* consumed) {
    std::string d;
    if (consumed) *consumed = 0;
    if (!key || !key_digits(key, false, &d)) return -1;
    const NumberNode* node = tree.root;
    int value = -1;
    size_t i = 0;
    for (; i < d.size() && node; i++) {
        if (!isdigit(static_cast<unsigned char>(d[i]))) continue;
        int slot = d[i] - '0';
        value = node->value[slot];
        node = node->child[slot];
    }
    if (consumed) *consumed = static_cast<int>(i);
    if (node) return -2;
    return value;
}

void DeleteNumberTree(NumberTree* tree) {
    free_node(tree->root);
    tree->root = nullptr;
}

void ShowNumberTree(const NumberTree& tree, FILE* out) {
    if (!tree.root) {
        fprintf(out, "empty tree\n");
        return;
    }
    std::string path;
    show(tree.root, path, out);
}
