/*
 * Checks a doubly linked list whose nodes are embedded in the caller's items. The first test edits
 * a list and then walks it from both ends; the two walks must agree, which catches a link updated
 * on one side only. The second covers the step between one node and none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cutils/vexa_cutils_list.h"

namespace {

struct Item {
    int value;
    cutils_list_node link;
};

// Steps back from the node to the start of its Item, so it is valid only for a node that is some
// Item's link member.
Item *item_of(cutils_list_node *n)
{
    return reinterpret_cast<Item *>(reinterpret_cast<char *>(n) - offsetof(Item, link));
}

std::vector<int> forward(const cutils_list &l)
{
    std::vector<int> out;
    for (cutils_list_node *n = l.head; n != nullptr; n = n->next)
        out.push_back(item_of(n)->value);
    return out;
}

std::vector<int> backward(const cutils_list &l)
{
    std::vector<int> out;
    // Walks from the tail but inserts at the front, so the result reads head to tail and compares
    // directly with forward().
    for (cutils_list_node *n = l.tail; n != nullptr; n = n->prev)
        out.insert(out.begin(), item_of(n)->value);
    return out;
}

TEST(CutilsList, InsertRemoveKeepsBothDirectionsConsistent)
{
    Item it[6] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}};
    cutils_list l = {nullptr, nullptr};
    cutils_list_push_back(&l, &it[2].link);
    cutils_list_push_front(&l, &it[0].link);
    cutils_list_insert_after(&l, &it[1].link, &it[0].link);
    cutils_list_insert_after(&l, &it[4].link, &it[2].link);
    cutils_list_insert_before(&l, &it[3].link, &it[4].link);
    cutils_list_insert_before(&l, &it[5].link, &it[0].link);
    EXPECT_EQ(forward(l), (std::vector<int>{5, 0, 1, 2, 3, 4}));
    EXPECT_EQ(backward(l), forward(l));

    // Removal hands back a neighbour: taking 2 out of 5 0 1 2 3 4 gives 3, and taking 3 out then
    // gives 1, since 2 is already gone.
    EXPECT_EQ(cutils_list_remove_get_next(&l, &it[2].link), &it[3].link);
    EXPECT_EQ(cutils_list_remove_get_prev(&l, &it[3].link), &it[1].link);
    EXPECT_EQ(it[2].link.next, nullptr);
    EXPECT_EQ(it[2].link.prev, nullptr);
    EXPECT_EQ(cutils_list_contains(&l, &it[2].link), 0u);
    EXPECT_EQ(cutils_list_contains(&l, &it[4].link), 1u);
    EXPECT_EQ(forward(l), (std::vector<int>{5, 0, 1, 4}));
    EXPECT_EQ(backward(l), forward(l));

    EXPECT_EQ(cutils_list_pop_front(&l), &it[5].link);
    EXPECT_EQ(cutils_list_pop_back(&l), &it[4].link);
    EXPECT_EQ(forward(l), (std::vector<int>{0, 1}));
    EXPECT_EQ(l.head, &it[0].link);
    EXPECT_EQ(l.tail, &it[1].link);
}

TEST(CutilsList, PopOfTheOnlyNodeEmptiesTheList)
{
    Item a = {7, {}};
    cutils_list l = {nullptr, nullptr};
    cutils_list_push_back(&l, &a.link);
    EXPECT_EQ(cutils_list_pop_back(&l), &a.link);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    // The popped node goes in again, this time through the front, so both ends are tried on a
    // one-node list.
    cutils_list_push_front(&l, &a.link);
    EXPECT_EQ(cutils_list_pop_front(&l), &a.link);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(cutils_list_contains(&l, &a.link), 0u);
}

} // namespace
