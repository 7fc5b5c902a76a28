/*
 * Reads the file descriptions from a text file into a balanced tree of names and serves lookups in
 * it. Characters pass from DesRawToken through the directive filter next_token to the typed
 * readers (DesKeyword, DesName, DesValue, DesNumber), which the parser calls in the order of the
 * grammar. Each file node carries a FileDes with its own tree of fields, built by the same
 * insertion code. Syntax errors do not return: scan_error prints the place and raises a library
 * error. fileroot is the tree that lookups use, while fileroot_orig keeps the loaded one for
 * restoring and freeing.
 */
#include "datlib/dat_des.h"

#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Put before the file name as it stands, so a directory here has to end with its separator.
char filedespath[256] = "";
NamedNode* fileroot = nullptr;
NamedNode* fileroot_orig = nullptr;
// Hook for removing clones at exit; it stays null until the first clone is made, so this code
// needs no call into the clone code.
void (*dat_remove_clones)() = nullptr;

namespace {

// ---------------------------------------------------------------- names

void cut_name(char* out, const char* name) {
    int n = 0;
    // Stopping at the first blank makes a name padded to full width equal to the same name without
    // padding.
    while (n < NAMEDID_LEN && name[n] != '\0' && name[n] != ' ') {
        out[n] = name[n];
        ++n;
    }
    out[n] = '\0';
}

// The rotations only relink and return the new top; the balances are set by the callers, which
// must also store the result in the parent's slot.
NamedNode* rotate_left(NamedNode* a) {
    NamedNode* b = a->right;
    a->right = b->left;
    b->left = a;
    return b;
}

NamedNode* rotate_right(NamedNode* a) {
    NamedNode* b = a->left;
    a->left = b->right;
    b->right = a;
    return b;
}

// Rebalances a node whose subtree on one side grew two levels taller.
NamedNode* rebalance_right(NamedNode* a) {
    NamedNode* b = a->right;
    // balance is the right height minus the left height. Inserting A, B, C in that order leaves A
    // two levels heavier on the right with B at 1, so a single rotation puts B on top.
    if (b->balance == 1) { // single rotation
        a->balance = b->balance = 0;
        return rotate_left(a);
    }
    NamedNode* c = b->left; // double rotation
    // c becomes the top; its left subtree goes to a and its right one to b. If c leaned right, its
    // left subtree was the shorter, so a ends up leaning left; if c leaned left, b ends up leaning
    // right.
    a->balance = c->balance == 1 ? -1 : 0;
    b->balance = c->balance == -1 ? 1 : 0;
    c->balance = 0;
    a->right = rotate_right(b);
    return rotate_left(a);
}

// Mirror image of rebalance_right, with sides and signs exchanged.
NamedNode* rebalance_left(NamedNode* a) {
    NamedNode* b = a->left;
    if (b->balance == -1) {
        a->balance = b->balance = 0;
        return rotate_right(a);
    }
    NamedNode* c = b->right;
    a->balance = c->balance == -1 ? 1 : 0;
    b->balance = c->balance == 1 ? -1 : 0;
    c->balance = 0;
    a->left = rotate_left(b);
    return rotate_right(a);
}

// Inserts below *slot; *grew tells the caller that the subtree got taller.
NamedNode* avl_insert(NamedNode** slot, const char* name, void* payload, bool* grew) {
    NamedNode* node = *slot;
    if (node == nullptr) {
        node = new NamedNode{};
        snprintf(node->name, sizeof node->name, "%s", name);
        node->payload = payload;
        *slot = node;
        *grew = true;
        return node;
    }
    int cmp = strcmp(name, node->name);
    // A name already present leaves the tree unchanged and gives null; the payload then still
    // belongs to the caller.
    if (cmp == 0) {
        *grew = false;
        return nullptr;
    }
    NamedNode* added;
    if (cmp < 0) {
        added = avl_insert(&node->left, name, payload, grew);
        if (*grew) {
            // A taller left side evens out a node that leaned right, makes an even node lean left
            // and so taller itself, or calls for a rotation. The rotation restores the height from
            // before the insertion, so nothing above it needs a change.
            if (node->balance == 1) {
                node->balance = 0;
                *grew = false;
            } else if (node->balance == 0) {
                node->balance = -1;
            } else {
                *slot = rebalance_left(node);
                *grew = false;
            }
        }
    } else {
        added = avl_insert(&node->right, name, payload, grew);
        if (*grew) {
            if (node->balance == -1) {
                node->balance = 0;
                *grew = false;
            } else if (node->balance == 0) {
                node->balance = 1;
            } else {
                *slot = rebalance_right(node);
                *grew = false;
            }
        }
    }
    return added;
}

// ------------------------------------------------------------ tokenizer

// A description error: where it is, then the library's fatal error.
[[noreturn]] void scan_error(const DesScanner* s, int code) {
    // token_line is where the rejected token began, which can be above the current line when a
    // quoted value spans lines.
    if (s != nullptr && s->name != nullptr)
        fprintf(stderr, "\n%s: line %d\n", s->name, s->token_line);
    err__(code);
}

bool is_separator(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_comment(DesScanner* s) {
    int c;
    while ((c = getc(s->file)) != EOF && c != '\n') {
    }
    // The comment swallows its own line end, so DesRawToken does not see it and it has to be
    // counted here.
    if (c == '\n') ++s->line;
}

// The next token that is not a directive and not inside a skipped section.
bool next_token(DesScanner* s, char* out, int size, int* length) {
    for (;;) {
        if (!DesRawToken(s, out, size, length)) return false;
        if (!s->directives) return true;
        if (strcmp(out, "$IFDEF") == 0) {
            // section is 0 outside a conditional, 1 in the $IFDEF part and 2 in the $ELSE part.
            // Tokens in section 1 are dropped, so of "$IFDEF MSDOS a $ELSE b $ENDIF" just b is
            // delivered. Conditionals do not nest.
            if (s->section != 0) scan_error(s, 56);
            char qualifier[256];
            int qlen;
            if (!DesRawToken(s, qualifier, sizeof qualifier, &qlen)) scan_error(s, 8);
            if (strcmp(qualifier, "MSDOS") != 0) scan_error(s, 59);
            s->section = 1;
        } else if (strcmp(out, "$ELSE") == 0) {
            if (s->section != 1) scan_error(s, 57);
            s->section = 2;
        } else if (strcmp(out, "$ENDIF") == 0) {
            if (s->section == 0) scan_error(s, 58);
            s->section = 0;
        } else if (s->section != 1) {
            return true;
        }
    }
}

// Both sides are padded or cut to 8 characters, so "BEGINFIELD" is matched as "BEGINFIE" and stays
// distinct from "BEGINFIL". New keywords must differ within their first 8 characters.
bool keyword_is(const char* kw, const char* word) {
    char padded[NAMEDID_LEN + 1];
    snprintf(padded, sizeof padded, "%-8.8s", word);
    return strcmp(kw, padded) == 0;
}

void expect(DesScanner* s, const char* word) {
    char kw[NAMEDID_LEN + 1];
    DesKeyword(s, kw);
    if (!keyword_is(kw, word)) scan_error(s, 7);
}

// ---------------------------------------------------------------- parser

struct Parse {
    DesScanner* s;
    FileDes* file;
    // Stays true until one field has been read; a RANDOM file has a rule for its first field.
    bool first_field;
};

// Release follows allocation: masks and presets come from malloc or calloc, the field itself from
// new. A NIL preset is a null entry, which free accepts.
void free_field(FieldDes* field) {
    if (field->preval != nullptr) {
        for (int i = 0; i < field->times; ++i)
            free(field->preval[i]);
        free(field->preval);
    }
    free(field->mask);
    delete field;
}

void free_field_tree(NamedNode* node) {
    if (node == nullptr) return;
    free_field_tree(node->left);
    free_field_tree(node->right);
    free_field(NodeField(node));
    delete node;
}

void read_type(Parse* p, FieldDes* field) {
    char kw[NAMEDID_LEN + 1];
    DesKeyword(p->s, kw);
    // Sizes are bytes in the record for one element; the 0 of STRING is replaced by the length
    // that follows the word.
    static const struct {
        const char* word;
        FieldType type;
        int size;
    } types[] = {{"INT", FieldType::INT, 2},       {"LONGINT", FieldType::LONGINT, 4},
                 {"REAL", FieldType::REAL, 8},     {"CHAR", FieldType::CHAR, 1},
                 {"STRING", FieldType::STRING, 0}, {"DATE", FieldType::DATE, 4},
                 {"TIME", FieldType::TIME, 4},     {"KETTHEAD", FieldType::KETTHEAD, 4}};
    for (const auto& t : types) {
        if (!keyword_is(kw, t.word)) continue;
        field->type = t.type;
        field->size = t.size;
        if (t.type == FieldType::STRING) {
            long n = DesNumber(p->s);
            if (n < 1) scan_error(p->s, 7);
            field->size = static_cast<int>(n);
        } else if (t.type == FieldType::KETTHEAD) {
            char id[256];
            DesValue(p->s, id);
            // For a KETTHEAD the mask member holds the name given after the type, padded to 8
            // characters, which is why read_field refuses a MASK clause for this type.
            field->mask = static_cast<char*>(malloc(NAMEDID_LEN + 1));
            if (field->mask == nullptr) exit(1);
            snprintf(field->mask, NAMEDID_LEN + 1, "%-8.8s", id);
        }
        return;
    }
    scan_error(p->s, 11);
}

void* preset_value(const DesScanner* s, const FieldDes* field, const char* value) {
    // Tested on the raw token, so a quoted 'NIL' begins with its quote and remains an ordinary
    // string.
    if (strncmp(value, "NIL", 3) == 0) return nullptr;
    switch (field->type) {
    case FieldType::REAL: {
        char* end;
        double d = strtod(value, &end);
        if (end == value) scan_error(s, 7);
        double* p = static_cast<double*>(malloc(sizeof(double)));
        if (p == nullptr) exit(1);
        *p = d;
        return p;
    }
    case FieldType::CHAR: {
        char* p = static_cast<char*>(malloc(1));
        if (p == nullptr) exit(1);
        *p = value[0] != '\0' ? value[1] : '\0';
        return p;
    }
    case FieldType::STRING: {
        // The raw length is enough, because unquoting only drops characters.
        char* p = static_cast<char*>(malloc(strlen(value) + 1));
        if (p == nullptr) exit(1);
        DesUnquote(value, p);
        return p;
    }
    default: {
        long n = -1; // KETTHEAD: no chain, whatever is written
        if (field->type != FieldType::KETTHEAD) {
            char* end;
            n = strtol(value, &end, 10);
            if (end == value) scan_error(s, 7);
        }
        // The integer types share this form: an INT preset is kept as a long too, although the
        // field takes 2 bytes in the record.
        long* p = static_cast<long*>(malloc(sizeof(long)));
        if (p == nullptr) exit(1);
        *p = n;
        return p;
    }
    }
}

void read_presets(Parse* p, FieldDes* field) {
    field->preval = static_cast<void**>(calloc(field->times, sizeof(void*)));
    if (field->preval == nullptr) exit(1);
    for (int i = 0; i < field->times; ++i) {
        char value[256];
        // The comma has to be a token of its own: TIMES 2 takes "1 , 2", whereas "1,2" arrives as
        // one token and the check on the following one fails.
        if (i > 0) {
            DesValue(p->s, value);
            if (strcmp(value, ",") != 0) scan_error(p->s, 7);
        }
        DesValue(p->s, value);
        field->preval[i] = preset_value(p->s, field, value);
    }
}

void read_field(Parse* p) {
    FileDes* file = p->file;
    char name[NAMEDID_LEN + 1];
    DesName(p->s, name);
    auto* field = new FieldDes{};
    // Fields follow one another without gaps: an INT and then a REAL with TIMES 3 get offsets 0
    // and 2, and deslen becomes 26.
    field->offset = file->deslen;
    field->times = 1;
    field->keyno = NOKEY;
    expect(p->s, "TYPE");
    read_type(p, field);
    char kw[NAMEDID_LEN + 1];
    DesKeyword(p->s, kw);
    // kw is one keyword ahead. Each optional clause that is taken reads the next keyword, so the
    // test for PREVAL sees the right one whether or not TIMES and MASK were present.
    if (keyword_is(kw, "TIMES")) {
        long n = DesNumber(p->s);
        if (n < 1 || n > 32767) scan_error(p->s, 7);
        field->times = static_cast<int>(n);
        DesKeyword(p->s, kw);
    }
    if (file->type == FileType::RANDOM && p->first_field) {
        char cut[NAMEDID_LEN + 1];
        cut_name(cut, name);
        // A RANDOM record has to begin with the LONGINT field SNR, which thereby lies at offset 0.
        if (strcmp(cut, "SNR") != 0 || field->type != FieldType::LONGINT) scan_error(p->s, 20);
    }
    p->first_field = false;
    long grown = static_cast<long>(file->deslen) + static_cast<long>(field->size) * field->times;
    // The last byte of an ISAM record is the adapter's marker byte: a field
    // there would be overwritten by every write, so it is no field's room.
    long room = file->type == FileType::ISAM ? file->len - 1 : file->len;
    if (grown > room) scan_error(p->s, 19);
    file->deslen = static_cast<int>(grown);
    if (keyword_is(kw, "MASK")) {
        if (field->type == FieldType::KETTHEAD) scan_error(p->s, 7);
        char value[256];
        DesValue(p->s, value);
        field->mask = static_cast<char*>(malloc(strlen(value) + 1));
        if (field->mask == nullptr) exit(1);
        DesUnquote(value, field->mask);
        DesKeyword(p->s, kw);
    }
    if (!keyword_is(kw, "PREVAL")) scan_error(p->s, 7);
    read_presets(p, field);
    char cut[NAMEDID_LEN + 1];
    cut_name(cut, name);
    if (InsertNamed(&file->fields, cut, field) == nullptr) scan_error(p->s, 7); // declared twice
}

void verify_keys(const DesScanner* scanner, const KeyDes* keys,
                 const bool declared[MAXKEYS][MAXSEGS + 1]) {
    if (keys->nkeys < 1) scan_error(scanner, 14);
    for (int k = 0; k < keys->nkeys; ++k) {
        // declared[k][0] says that the key was named and declared[k][s + 1] that its segment was.
        // Lines may come in any order but leave no gap: keys 1 and 3 without 2 raise error 14.
        if (!declared[k][0] || keys->key[k].nsegs < 1) scan_error(scanner, 14);
        int bytes = 0;
        for (int s = 0; s < keys->key[k].nsegs; ++s) {
            if (!declared[k][s + 1]) scan_error(scanner, 14);
            bytes += keys->key[k].seg[s].length;
        }
        if (bytes > MAXKEYBYTES) scan_error(scanner, 14);
    }
}

void read_keys(Parse* p) {
    FileDes* file = p->file;
    bool declared[MAXKEYS][MAXSEGS + 1] = {};
    expect(p->s, "BEGINKEY");
    for (;;) {
        char kw[NAMEDID_LEN + 1];
        DesKeyword(p->s, kw);
        if (keyword_is(kw, "ENDKEY")) break;
        if (!keyword_is(kw, "KEY")) scan_error(p->s, 7);
        long k = DesNumber(p->s);
        expect(p->s, "SEGMENT");
        long seg = DesNumber(p->s);
        expect(p->s, "IS");
        char name[NAMEDID_LEN + 1];
        DesName(p->s, name);
        // Must come before k and seg are used as array indexes below.
        if (k < 1 || k > MAXKEYS || seg < 1 || seg > MAXSEGS) scan_error(p->s, 13);
        char cut[NAMEDID_LEN + 1];
        cut_name(cut, name);
        NamedNode* node = FindKey(cut, file->fields);
        if (node == nullptr) scan_error(p->s, 15);
        FieldDes* field = NodeField(node);
        KeyEntry& key = file->keys->key[k - 1];
        // The segment takes the offset and size of one element, so for a field with TIMES it
        // covers the first element.
        key.seg[seg - 1] = {field->offset, field->size, field->type};
        declared[k - 1][0] = declared[k - 1][seg] = true;
        if (k > file->keys->nkeys) file->keys->nkeys = static_cast<int>(k);
        if (seg > key.nsegs) key.nsegs = static_cast<int>(seg);
        // A field that appears in several keys keeps the number of the one read last.
        field->keyno = static_cast<int>(k);
    }
    verify_keys(p->s, file->keys, declared);
}

void read_file(DesScanner* s, NamedNode** root) {
    auto* file = new FileDes{};
    Parse p{s, file, true};
    expect(s, "NAME");
    char id[NAMEDID_LEN + 1];
    DesName(s, id);
    expect(s, "VERSION");
    file->version = static_cast<int>(DesNumber(s));
    expect(s, "PATH");
    long path = DesNumber(s);
    if (path < 0 || path > MAXPATH) scan_error(s, 7);
    file->path = static_cast<int>(path);
    expect(s, "LEN");
    long len = DesNumber(s);
    if (len < 1 || len > 32767) scan_error(s, 7);
    file->len = static_cast<int>(len);
    char kw[NAMEDID_LEN + 1];
    DesKeyword(s, kw);
    if (keyword_is(kw, "ACCESS")) {
        char word[NAMEDID_LEN + 1];
        DesKeyword(s, word);
        // Any other word after ACCESS leaves the file writable.
        file->readonly = keyword_is(word, "READONLY");
        DesKeyword(s, kw);
    }
    if (!keyword_is(kw, "TYPE")) scan_error(s, 7);
    DesKeyword(s, kw);
    if (keyword_is(kw, "ISAM")) {
        file->type = FileType::ISAM;
        file->keys = new KeyDes{};
    } else if (keyword_is(kw, "RANDOM")) {
        file->type = FileType::RANDOM;
    } else if (keyword_is(kw, "KETT")) {
        file->type = FileType::KETT;
    } else {
        scan_error(s, 16);
    }
    expect(s, "BEGINFIELD");
    for (;;) {
        DesKeyword(s, kw);
        if (keyword_is(kw, "ENDFIELD")) break;
        if (!keyword_is(kw, "FIELD")) scan_error(s, 7);
        read_field(&p);
    }
    // Segments copy the offsets of their fields, so the keys can be read only once the field list
    // is complete.
    if (file->type == FileType::ISAM) read_keys(&p);
    expect(s, "ENDFILE");
    char cut[NAMEDID_LEN + 1];
    cut_name(cut, id);
    if (InsertNamed(root, cut, file) == nullptr) scan_error(s, 7); // declared twice
}

void free_file(FileDes* file) {
    free_field_tree(file->fields);
    delete file->keys;
    free(file->buffer);
    free(file->realname);
    delete file;
}

NamedNode* lookup(NamedNode* tree, const char* name) {
    char cut[NAMEDID_LEN + 1];
    cut_name(cut, name);
    while (tree != nullptr) {
        // Has to use the same cut and the same comparison as the insertion, or the descent would
        // miss existing names.
        int cmp = strcmp(cut, tree->name);
        if (cmp == 0) return tree;
        tree = cmp < 0 ? tree->left : tree->right;
    }
    return nullptr;
}

// The tree is ordered by name, not by payload, so both sides have to be searched.
const NamedNode* find_payload(const NamedNode* node, const void* payload) {
    if (node == nullptr) return nullptr;
    if (node->payload == payload) return node;
    const NamedNode* found = find_payload(node->left, payload);
    return found != nullptr ? found : find_payload(node->right, payload);
}

} // namespace

// ------------------------------------------------------------ tokenizer

bool DesOpen(DesScanner* scanner, const char* file_name, int directives) {
    *scanner = DesScanner{};
    scanner->file = fopen(file_name, "rb");
    // The name is kept as a pointer for error messages, so the caller's string must live as long
    // as the scanner is in use.
    scanner->name = file_name;
    scanner->directives = directives;
    scanner->line = 1;
    return scanner->file != nullptr;
}

void DesClose(DesScanner* scanner) {
    if (scanner->file != nullptr) fclose(scanner->file);
    scanner->file = nullptr;
    scanner->name = nullptr;
}

// A token ends at white space or '#', but not inside quotes or right after '_'. Quotes and
// underscores stay in the result, so 'a b' is one token of 5 characters; DesUnquote strips them
// later. length is the full length even when out was cut, which lets DesName and DesValue detect
// an overlong token. False means the end of the file came before any token.
bool DesRawToken(DesScanner* s, char* out, int size, int* length) {
    int c;
    for (;;) {
        c = getc(s->file);
        if (c == EOF) return false;
        if (c == '\n') ++s->line;
        if (is_separator(c)) continue;
        if (c == '#') {
            skip_comment(s);
            continue;
        }
        break;
    }
    s->token_line = s->line;
    int n = 0;
    auto put = [&](int ch) {
        if (n < size - 1) out[n] = static_cast<char>(ch);
        ++n;
        if (ch == '\n') ++s->line;
    };
    bool quoting = false;
    while (c != EOF) {
        // The character after an underscore is taken as it is, so an escaped quote does not end
        // the quoted part.
        if (c == '_') {
            put(c);
            c = getc(s->file);
            if (c == EOF) break;
            put(c);
        } else if (c == '\'') {
            quoting = !quoting;
            put(c);
        } else if (!quoting && c == '#') {
            // Pushed back so that the next call meets the '#' and skips the comment.
            ungetc(c, s->file);
            break;
        } else if (!quoting && is_separator(c)) {
            // This line end finishes the token without being part of it, so put does not count it.
            if (c == '\n') ++s->line;
            break;
        } else {
            put(c);
        }
        c = getc(s->file);
    }
    out[n < size ? n : size - 1] = '\0';
    *length = n;
    return true;
}

// Longer words are cut without an error, as keyword_is expects; DesName refuses them instead.
void DesKeyword(DesScanner* s, char* out) {
    char token[256];
    int len;
    if (!next_token(s, token, sizeof token, &len)) scan_error(s, 8);
    snprintf(out, NAMEDID_LEN + 1, "%-8.8s", token);
}

void DesName(DesScanner* s, char* out) {
    char token[256];
    int len;
    if (!next_token(s, token, sizeof token, &len)) scan_error(s, 8);
    if (len > NAMEDID_LEN) scan_error(s, 9);
    snprintf(out, NAMEDID_LEN + 1, "%.8s", token);
}

// out must have room for 256 bytes, the size passed on to the tokenizer.
void DesValue(DesScanner* s, char* out) {
    int len;
    if (!next_token(s, out, 256, &len)) scan_error(s, 8);
    if (len > LIBSTR_MAX) scan_error(s, 10);
}

long DesNumber(DesScanner* s) {
    char value[256];
    DesValue(s, value);
    char* end;
    long n = strtol(value, &end, 10);
    // Text after the digits is ignored; error 7 needs a token with no number at its start.
    if (end == value) scan_error(s, 7);
    return n;
}

void DesUnquote(const char* value, char* out) {
    int n = 0;
    if (value[0] != '\0') {
        // Starts behind the opening quote and ends at the first unescaped one: 'it_'s' gives it's.
        for (const char* p = value + 1; *p != '\0' && *p != '\''; ++p) {
            if (*p == '_' && p[1] != '\0') ++p;
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

// ------------------------------------------------------------ file tree

NamedNode* InsertNamed(NamedNode** tree, const char* name, void* payload) {
    char cut[NAMEDID_LEN + 1];
    cut_name(cut, name);
    bool grew = false;
    // Null means that the name exists and the payload was not taken over.
    return avl_insert(tree, cut, payload, &grew);
}

void WalkTree(NamedNode* tree, void (*visit)(NamedNode*, void*), void* context) {
    if (tree == nullptr) return;
    WalkTree(tree->left, visit, context);
    // Visits in name order. The right child is read afterwards, so visit must not free the node.
    visit(tree, context);
    WalkTree(tree->right, visit, context);
}

NamedNode* ParseFileDes(const char* file_name) {
    DesScanner s;
    if (!DesOpen(&s, file_name, 1)) err__(60);
    NamedNode* root = nullptr;
    for (;;) {
        char kw[NAMEDID_LEN + 1];
        DesKeyword(&s, kw);
        if (keyword_is(kw, "END.")) break;
        // Other words between file blocks are passed over; reaching the end of the file before
        // "END." is error 8.
        if (keyword_is(kw, "BEGINFIL")) read_file(&s, &root);
    }
    DesClose(&s);
    return root;
}

void InitFileSys(const char* x) {
    // With filedespath "des/" and x "1" this is des/FILE1.DES; a null x gives des/FILE.DES.
    std::string name = std::string(filedespath) + "FILE" + (x ? x : "") + ".DES";
    NamedNode* tree = ParseFileDes(name.c_str());
    fileroot = fileroot_orig = tree;
    FileSystemInitialized = 1;
}

// For trees from ParseFileDes only: clone nodes come from calloc and share their field trees and
// keys, so they must not be released this way.
void FreeFileTree(NamedNode* tree) {
    if (tree == nullptr) return;
    FreeFileTree(tree->left);
    FreeFileTree(tree->right);
    free_file(NodeFile(tree));
    delete tree;
}

void ExitFileSys() {
    // Clones go first, because their descriptions use the fields and keys of the loaded tree that
    // is freed below.
    if (dat_remove_clones != nullptr) dat_remove_clones();
    RestoreFileRoot();
    CheckOpen(fileroot);
    FreeFileTree(fileroot_orig);
    fileroot = fileroot_orig = nullptr;
    FileSystemInitialized = 0;
}

// Switches the active tree without freeing the previous one; ownership does not change.
void SetFileRoot(NamedNode* tree) {
    fileroot = tree;
}

void RestoreFileRoot() {
    fileroot = fileroot_orig;
}

// Searches the active tree, so the same id can give another description after a clone is made,
// chosen or removed.
FileDes* LookUpFile(const char* id) {
    NamedNode* node = lookup(fileroot, id);
    if (node == nullptr) err__(1);
    return NodeFile(node);
}

FieldDes* LookUpField(NamedNode* tree, const char* name) {
    NamedNode* node = lookup(tree, name);
    if (node == nullptr) err__(2);
    return NodeField(node);
}

// Gives null where LookUpField raises error 2, so the caller decides what a missing name means.
NamedNode* FindKey(const char* name, NamedNode* tree) {
    return lookup(tree, name);
}

// The result points into the tree node and lasts as long as the node; a description outside the
// active tree gives null.
const char* FileIdOf(const FileDes* file) {
    const NamedNode* node = find_payload(fileroot, file);
    return node != nullptr ? node->name : nullptr;
}

int PathIsUsedInFileDes(int path, NamedNode* tree) {
    if (tree == nullptr) return 0;
    if (NodeFile(tree)->path == path) return 1;
    return PathIsUsedInFileDes(path, tree->left) || PathIsUsedInFileDes(path, tree->right);
}

FieldType GetFieldType(FileDes* file, const char* field) {
    return LookUpField(file->fields, field)->type;
}

// Gives the size in bytes of one element, whatever the type; TIMES is not included.
int GetStrLen(FileDes* file, const char* field) {
    return LookUpField(file->fields, field)->size;
}

void GetFieldMask(FileDes* file, const char* field, char* out) {
    const FieldDes* des = LookUpField(file->fields, field);
    snprintf(out, LIBSTR_SIZE, "%s", des->mask != nullptr ? des->mask : "");
}

// Unlike GetFieldMask, an unknown file or field is no error and leaves out empty. out must hold
// LIBSTR_SIZE bytes.
void GetFieldMaskByName(const char* id, const char* field, char* out) {
    out[0] = '\0';
    NamedNode* file = lookup(fileroot, id);
    if (file == nullptr) return;
    NamedNode* node = lookup(NodeFile(file)->fields, field);
    if (node == nullptr || NodeField(node)->mask == nullptr) return;
    snprintf(out, LIBSTR_SIZE, "%s", NodeField(node)->mask);
}

void RedefineMask(const char* id, const char* field, const char* mask) {
    FieldDes* des = LookUpField(LookUpFile(id)->fields, field);
    // Copied before the old mask is freed, so mask may point to the current one. Clones share the
    // field tree, so the change shows in them as well.
    char* copy = strdup(mask != nullptr ? mask : "");
    if (copy == nullptr) exit(1);
    free(des->mask);
    des->mask = copy;
}

// Index i counts from 1 here and in StorePointer; neither checks a range.
void* LoadPointer(void** table, int i) {
    return table[i - 1];
}

void StorePointer(void** table, int i, void* value) {
    table[i - 1] = value;
}
