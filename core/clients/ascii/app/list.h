// The linked list under every list of both text clients: opaque items with
// a current position and a mark per node, owned through the copy and
// delete callbacks given at creation.  The item value NO_ITEM is the
// placeholder row of the list browser and never reaches a callback.
#pragma once

namespace asc_list {

struct List;
// Called as (list, item, user data); the user data is what was given at
// creation (0 when none).
using CopyFn = void* (*)(List* list, void* item, void* user);
using DeleteFn = void (*)(List* list, void* item, void* user);

struct Node {
    Node* next;
    Node* prev;
    int mark;
    void* item;
};

struct List {
    Node* first;
    Node* last;
    Node* current;
    DeleteFn del;
    void* del_data;
    CopyFn copy;
    void* copy_data;
};

// Ends the program when memory runs out.
[[noreturn]] void OutMem();

inline void* const NO_ITEM = reinterpret_cast<void*>(-1);

List* ListCreate(CopyFn copy, void* copy_data, DeleteFn del, void* del_data);
void ListAppend(List* list, void* item);
void ListPrepend(List* list, void* item);
void* ListFirst(List* list);
void* ListLast(List* list);
void* ListNext(List* list);
void* ListPrev(List* list);
void* ListPos(List* list);
int ListPosIsMarked(List* list);
void ListMarkPos(List* list);
void ListUnMarkPos(List* list);
List* ListCopy(List* list);
void ListDelete(List* list);
void ListDeleteItem(List* list, void* item);
// Walks without touching the list's own position.
void* ListFirstByPosPointer(List* list, Node** pos);
void* ListNextByPosPointer(List* list, Node** pos);
int ListIsMarkedByPosPointer(List* list, Node** pos);
void* ListPosByPosPointer(List* list, Node** pos);
// Number of items (the placeholder counts).
int ListCount(const List* list);

} // namespace asc_list
