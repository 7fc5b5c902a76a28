// Record file descriptions: the file tree that InitFileSys builds from the
// description file FILE<x>.DES, with one FileDes per described file, a tree
// of its fields and, for indexed files, its key description.  Every record
// operation finds files and fields by their 8-character names here; nothing
// about a record's layout is compiled into the programs.
#pragma once

#include "datlib/dat_seq.h"

#include <cstdio>

// Stored forms (record buffers): INT 2 and LONGINT 4 bytes big-endian, REAL
// a little-endian double, DATE (YYMMDD), TIME and KETTHEAD 4 bytes
// big-endian.  Code 7 is not assigned.
enum class FieldType : int {
    INT = 0,
    LONGINT = 1,
    REAL = 2,
    CHAR = 3,
    STRING = 4,
    DATE = 5,
    TIME = 6,
    KETTHEAD = 8,
};

enum class FileType : int {
    ISAM = 0,   // indexed file over the ISAM kit
    RANDOM = 1, // random-access file, records by number
    KETT = 2,   // chained file
};

constexpr int MAXKEYS = 8;       // keys of one ISAM file
constexpr int MAXSEGS = 8;       // segments of one key
constexpr int MAXKEYBYTES = 120; // segment bytes of one key
constexpr int NOKEY = 99;        // key number of a field outside every key
constexpr int MAXPATH = 30;      // path numbers 0 to 30

// A node of a name tree (AVL: balance 0, +1 right heavy, -1 left heavy).
// The name is held cut at its first blank.  payload is a FileDes in the
// file tree, a FieldDes in a field tree.
struct NamedNode {
    char name[NAMEDID_LEN + 1];
    NamedNode* left;
    NamedNode* right;
    signed char balance;
    void* payload;
};

struct KeySegment {
    int offset;
    int length; // element size of the field named
    FieldType type;
};

struct KeyEntry {
    int nsegs; // 1 to 8
    KeySegment seg[MAXSEGS];
};

struct KeyDes {
    int nkeys; // highest key declared, 1 to 8; key 1 is the primary key
    KeyEntry key[MAXKEYS];
};

struct FileDes {
    NamedNode* fields;
    FileType type;
    int deslen;   // sum of the sizes of the fields (the next field's offset)
    int len;      // record length LEN
    int version;  // description version
    int path;     // path number 0 to 30
    char* buffer; // LEN bytes while open
    KeyDes* keys; // ISAM files only
    void* handle; // back end's handle while open
    int open;
    char* realname; // file-name override, or null
    int readonly;   // ACCESS READONLY
};

// Preset values: a table of TIMES pointers, null for NIL.  INT, LONGINT,
// DATE, TIME and KETTHEAD entries point to a long, REAL to a double, CHAR to
// one char, STRING to a NUL-terminated text.
struct FieldDes {
    int offset;
    FieldType type;
    int times; // element count, default 1
    int size;  // element size in bytes
    void** preval;
    int keyno;  // NOKEY, or the last key whose segment names the field
    char* mask; // MASK picture, or for KETTHEAD the chained file's id; or null
};

inline FileDes* NodeFile(const NamedNode* node) {
    return static_cast<FileDes*>(node->payload);
}
inline FieldDes* NodeField(const NamedNode* node) {
    return static_cast<FieldDes*>(node->payload);
}

// The description directory (path text ending with a separator).
extern char filedespath[256];
// The active file tree and the one built by the last InitFileSys.
extern NamedNode* fileroot;
extern NamedNode* fileroot_orig;

// Reads filedespath + "FILE" + x + ".DES" into a new tree and makes it the
// active tree and fileroot_orig.  Every error in the file is fatal.
void InitFileSys(const char* x);
// Removes the clones, returns to fileroot_orig, closes every open file and
// frees the tree.
void ExitFileSys();
void FreeFileTree(NamedNode* tree);
void SetFileRoot(NamedNode* tree);
void RestoreFileRoot();
// Set by the clones while any exist; ExitFileSys calls it first.
extern void (*dat_remove_clones)();

// Parses a description file into a new tree without touching the active
// one (InitFileSys is this plus the bookkeeping).
NamedNode* ParseFileDes(const char* file_name);

// The FileDes of a file of the active tree (error 1 when not described).
FileDes* LookUpFile(const char* id);
// The FieldDes of a field (error 2 when not described).
FieldDes* LookUpField(NamedNode* tree, const char* name);
// The node named, or null.
NamedNode* FindKey(const char* name, NamedNode* tree);
// Inserts a node into a name tree (the name cut at its first blank or after
// 8 characters); answers the node, or null when the name is there already.
NamedNode* InsertNamed(NamedNode** tree, const char* name, void* payload);
// Calls visit for every node in name order.
void WalkTree(NamedNode* tree, void (*visit)(NamedNode* node, void* context), void* context);
// The name under which the active tree holds file, or null.
const char* FileIdOf(const FileDes* file);
int PathIsUsedInFileDes(int path, NamedNode* tree);

FieldType GetFieldType(FileDes* file, const char* field);
int GetStrLen(FileDes* file, const char* field);
// The mask text (out: 256 bytes), empty when the field has none.
void GetFieldMask(FileDes* file, const char* field, char* out);
// The same by ids; empty when the file or the field is not described.
void GetFieldMaskByName(const char* id, const char* field, char* out);
void RedefineMask(const char* id, const char* field, const char* mask);

void* LoadPointer(void** table, int i);
void StorePointer(void** table, int i, void* value);

// The tokenizer of the description files, also used for the version
// tables.  Separators are blank, tab, CR and LF; "#" outside quotes starts a
// comment to the line end; a single quote toggles quoting (both quotes stay
// in the token); "_" takes the next character literally (both stay).
struct DesScanner {
    FILE* file;
    int directives;   // $IFDEF, $ELSE and $ENDIF are read as directives
    int section;      // 0 none, 1 skipping an $IFDEF part, 2 reading its $ELSE part
    int line;         // line count, from 1
    const char* name; // the file's name, shown with the line of an error
    int token_line;   // line of the last token's first character
};
// Opens a description or table file; false when it cannot be opened.
bool DesOpen(DesScanner* scanner, const char* file_name, int directives);
void DesClose(DesScanner* scanner);
// The next token; false at the end of the file.
bool DesRawToken(DesScanner* scanner, char* out, int size, int* length);
// A keyword: its first 8 characters, blank padded to 8 (out: 9 bytes).
// The end of the file is error 8.
void DesKeyword(DesScanner* scanner, char* out);
// A name of at most 8 characters (error 9 when longer).
void DesName(DesScanner* scanner, char* out);
// A value of at most 249 characters (error 10 from the 250th; out: 256).
void DesValue(DesScanner* scanner, char* out);
// A decimal integer value (error 7 when the value does not begin with one).
long DesNumber(DesScanner* scanner);
// A quoted value without its quotes, each "_" dropped and the character
// after it kept.
void DesUnquote(const char* value, char* out);
