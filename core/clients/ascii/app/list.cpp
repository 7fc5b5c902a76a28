#include "list.h"

#include <cstdio>
#include <cstdlib>

namespace asc_list {

void OutMem() {
    fputs("out of memory\n", stderr);
    exit(1);
}

namespace {

Node* new_node(void* item) {
    auto* n = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (n == nullptr) OutMem();
    n->item = item;
    return n;
}

void free_item(List* list, void* item) {
    if (item != NO_ITEM && list->del != nullptr) list->del(list, item, list->del_data);
}

} // namespace

List* ListCreate(CopyFn copy, void* copy_data, DeleteFn del, void* del_data) {
    auto* l = static_cast<List*>(calloc(1, sizeof(List)));
    if (l == nullptr) OutMem();
    l->copy = copy;
    l->copy_data = copy_data;
    l->del = del;
    l->del_data = del_data;
    return l;
}

void ListAppend(List* list, void* item) {
    Node* n = new_node(item);
    n->prev = list->last;
    if (list->last != nullptr)
        list->last->next = n;
    else
        list->first = n;
    list->last = n;
    if (list->current == nullptr) list->current = list->first;
}

void ListPrepend(List* list, void* item) {
    Node* n = new_node(item);
    n->next = list->first;
    if (list->first != nullptr)
        list->first->prev = n;
    else
        list->last = n;
    list->first = n;
    if (list->current == nullptr) list->current = list->first;
}

void* ListFirst(List* list) {
    list->current = list->first;
    return list->current ? list->current->item : nullptr;
}

void* ListLast(List* list) {
    list->current = list->last;
    return list->current ? list->current->item : nullptr;
}

void* ListNext(List* list) {
    if (list->current == nullptr || list->current->next == nullptr) return nullptr;
    list->current = list->current->next;
    return list->current->item;
}

void* ListPrev(List* list) {
    if (list->current == nullptr || list->current->prev == nullptr) return nullptr;
    list->current = list->current->prev;
    return list->current->item;
}

void* ListPos(List* list) {
    return list->current ? list->current->item : nullptr;
}

int ListPosIsMarked(List* list) {
    return list->current ? list->current->mark : 0;
}

void ListMarkPos(List* list) {
    if (list->current) list->current->mark = 1;
}

void ListUnMarkPos(List* list) {
    if (list->current) list->current->mark = 0;
}

List* ListCopy(List* list) {
    List* c = ListCreate(list->copy, list->copy_data, list->del, list->del_data);
    for (Node* n = list->first; n != nullptr; n = n->next) {
        void* item = n->item;
        if (item != NO_ITEM && list->copy != nullptr)
            item = list->copy(list, item, list->copy_data);
        ListAppend(c, item);
    }
    c->current = c->first;
    return c;
}

void ListDelete(List* list) {
    if (list == nullptr) return;
    for (Node* n = list->first; n != nullptr;) {
        Node* next = n->next;
        free_item(list, n->item);
        free(n);
        n = next;
    }
    free(list);
}

void ListDeleteItem(List* list, void* item) {
    Node* n = list->first;
    while (n != nullptr && n->item != item)
        n = n->next;
    if (n == nullptr) return;
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else
        list->first = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    else
        list->last = n->prev;
    if (list->current == n) list->current = n->next != nullptr ? n->next : n->prev;
    free_item(list, n->item);
    free(n);
}

void* ListFirstByPosPointer(List* list, Node** pos) {
    *pos = list->first;
    return *pos ? (*pos)->item : nullptr;
}

void* ListNextByPosPointer(List*, Node** pos) {
    if (*pos == nullptr) return nullptr;
    *pos = (*pos)->next;
    return *pos ? (*pos)->item : nullptr;
}

int ListIsMarkedByPosPointer(List*, Node** pos) {
    return *pos ? (*pos)->mark : 0;
}

void* ListPosByPosPointer(List*, Node** pos) {
    return *pos ? (*pos)->item : nullptr;
}

int ListCount(const List* list) {
    int n = 0;
    for (Node* p = list->first; p != nullptr; p = p->next)
        ++n;
    return n;
}

} // namespace asc_list
