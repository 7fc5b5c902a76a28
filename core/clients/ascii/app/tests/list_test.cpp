// The list under every client list: positions, marks, copies, deletion.
#include "items.h"
#include "list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace asc_list;

namespace {

// Counts del_int calls; tests set it to 0 just before the deletion they measure.
int frees = 0;

void* copy_int(List*, void* item, void*) {
    return new int(*static_cast<int*>(item));
}
void del_int(List*, void* item, void*) {
    ++frees;
    delete static_cast<int*>(item);
}

// Appends the values in the order given, and the list takes over the new ints; an empty braced
// list gives a list without nodes.
List* ints(std::initializer_list<int> values) {
    List* l = ListCreate(copy_int, nullptr, del_int, nullptr);
    for (int v : values)
        ListAppend(l, new int(v));
    return l;
}

// Turns "no item" into -1, which no test uses as a value. NO_ITEM must not be passed here, as it
// would be dereferenced.
int at(void* item) {
    return item == nullptr ? -1 : *static_cast<int*>(item);
}

} // namespace

TEST(List, EndsKeepPositionAndEmptyListHasNone) {
    List* e = ints({});
    EXPECT_EQ(ListFirst(e), nullptr);
    EXPECT_EQ(ListPos(e), nullptr);
    ListDelete(e);
    List* l = ints({1, 2, 3});
    EXPECT_EQ(at(ListPos(l)), 1); // a fresh list stands on its first item
    EXPECT_EQ(at(ListLast(l)), 3);
    // Stepping past the end returns null but leaves the position on item 3, so the ListPrev below
    // gives 2 and not 3.
    EXPECT_EQ(ListNext(l), nullptr);
    EXPECT_EQ(at(ListPos(l)), 3);
    EXPECT_EQ(at(ListPrev(l)), 2);
    ListMarkPos(l);
    EXPECT_EQ(ListPosIsMarked(l), 1);
    ListDelete(l);
}

TEST(List, DeleteItemMovesPositionToFollowerOrNewLast) {
    struct Case {
        int remove;
        int current_before;
        int current_after;
        std::string order;
    };
    // Removing the current item moves the position to its follower (2 gives 3) or, at the end, to
    // the new last item (4 gives 3). Removing another item leaves the position alone.
    for (Case c :
         {Case{2, 2, 3, "134"}, Case{4, 4, 3, "123"}, Case{1, 3, 3, "234"}, Case{3, 1, 1, "124"}}) {
        List* l = ints({1, 2, 3, 4});
        void* target = nullptr;
        for (void* p = ListFirst(l); p != nullptr; p = ListNext(l))
            if (at(p) == c.remove) target = p;
        // The search above ran to the end of the list, so the walk restarts at the first item and
        // stops on the one that is to be current.
        for (void* p = ListFirst(l); at(p) != c.current_before; p = ListNext(l)) {
        }
        frees = 0;
        ListDeleteItem(l, target);
        EXPECT_EQ(frees, 1);
        EXPECT_EQ(at(ListPos(l)), c.current_after) << "removing " << c.remove;
        std::string order;
        Node* pos = nullptr;
        // Walks with its own position pointer. The end is recognised by pos and not by the item,
        // so the item's value plays no part in stopping.
        for (void* p = ListFirstByPosPointer(l, &pos); pos != nullptr;
             p = ListNextByPosPointer(l, &pos))
            order += std::to_string(at(p));
        EXPECT_EQ(order, c.order);
        // The last node must follow a removal at the end: for the order "123" the last character
        // gives 3.
        EXPECT_EQ(at(l->last->item), c.order.back() - '0');
        ListDeleteItem(l, nullptr); // not in the list: nothing happens
        EXPECT_EQ(ListCount(l), 3);
        ListDelete(l);
    }
}

TEST(List, CopyKeepsPlaceholderAndDeleteSkipsIt) {
    List* l = ints({5, 6});
    ListPrepend(l, NO_ITEM);
    // Moves the original off its first node, so the copy's position below cannot simply have been
    // taken over from it.
    ListLast(l);
    List* c = ListCopy(l);
    EXPECT_EQ(c->first->item, NO_ITEM);
    EXPECT_EQ(ListPos(c), NO_ITEM); // the copy stands on its first node
    // Different pointers with equal values: the item was copied, not shared, so both lists can be
    // deleted.
    EXPECT_NE(c->first->next->item, l->first->next->item);
    EXPECT_EQ(at(c->first->next->item), 5);
    frees = 0;
    ListDelete(c);
    // Three nodes but two frees, because the placeholder is never handed to del_int.
    EXPECT_EQ(frees, 2);
    ListDelete(l);
}

TEST(Items, EmptyResultGivesEmptyListAndTemplateFormatsReceivedDocument) {
    List* empty = asc_items::BuildedocList(nullptr);
    EXPECT_EQ(ListCount(empty), 0);
    ListDelete(empty);
    // Without a text database the template key is its own template.
    a_e_rec_ll node{};
    node.rec.faxid = 7;
    snprintf(node.rec.userid, sizeof node.rec.userid, "demo");
    node.rec.seiten = 12;
    List* l = asc_items::BuildedocList(&node);
    ASSERT_EQ(ListCount(l), 1);
    // The key contains no format character, so none of the record's fields show up in the text.
    EXPECT_STREQ(asc_items::edocitem_str(ListFirst(l)), "edocitem_fmt");
    ListDelete(l);
}
