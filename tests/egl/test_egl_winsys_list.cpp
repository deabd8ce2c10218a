// The two-ended list of the window-system back ends.

#include <gtest/gtest.h>

#include <vector>

#include "egl/src/vexa_egl_winsys.h"

namespace {

std::vector<winsys_list_node *> Forward(const winsys_list &l)
{
    std::vector<winsys_list_node *> out;
    for (winsys_list_node *n = l.head; n != nullptr; n = n->next)
        out.push_back(n);
    return out;
}

// Follows prev from the tail but puts each node in front, so the result reads head to tail like
// Forward's. One expected order then checks both directions of links.
std::vector<winsys_list_node *> Backward(const winsys_list &l)
{
    std::vector<winsys_list_node *> out;
    for (winsys_list_node *n = l.tail; n != nullptr; n = n->prev)
        out.insert(out.begin(), n);
    return out;
}

} // namespace

TEST(EglWinsysList, InsertAtFrontAndAfterKeepBothEnds)
{
    winsys_list l{};
    winsys_list_node a{}, b{}, c{}, d{};
    // A null node with 1 inserts at the front, a node with 0 inserts behind it. The list grows as
    // a, then b a, then b a c, then b d a c.
    winsys_list_insert(&l, &a, nullptr, 1);
    EXPECT_EQ(l.head, &a);
    EXPECT_EQ(l.tail, &a) << "the first node is the tail too";
    winsys_list_insert(&l, &b, nullptr, 1);
    winsys_list_insert(&l, &c, &a, 0);
    winsys_list_insert(&l, &d, &b, 0);
    const std::vector<winsys_list_node *> order = {&b, &d, &a, &c};
    EXPECT_EQ(Forward(l), order);
    EXPECT_EQ(Backward(l), order);
    EXPECT_EQ(l.tail, &c) << "inserting after the tail moves it";
    for (winsys_list_node *n : order)
        EXPECT_EQ(gbmp_surface_has_buffer(&l, n), 1);
    winsys_list_node stranger{};
    EXPECT_EQ(gbmp_surface_has_buffer(&l, &stranger), 0);
}

TEST(EglWinsysList, RemoveFromEitherEndAndTheMiddle)
{
    winsys_list l{};
    winsys_list_node a{}, b{}, c{};
    winsys_list_insert(&l, &c, nullptr, 1);
    winsys_list_insert(&l, &b, nullptr, 1);
    winsys_list_insert(&l, &a, nullptr, 1);
    winsys_list_remove(&l, &b);
    EXPECT_EQ(Forward(l), (std::vector<winsys_list_node *>{&a, &c}));
    EXPECT_EQ(Backward(l), (std::vector<winsys_list_node *>{&a, &c}));
    EXPECT_EQ(b.next, &c) << "the removed node keeps its links";
    // Although b still points at its old neighbours, it is no longer a member, so links left in a
    // node say nothing about membership.
    EXPECT_EQ(gbmp_surface_has_buffer(&l, &b), 0);
    winsys_list_remove(&l, &c);
    EXPECT_EQ(l.tail, &a);
    // Removing the last node has to clear both ends, or one would keep pointing at a node outside
    // the list.
    winsys_list_remove(&l, &a);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
}
