#include "tests/compiler/interface/ccomp_test_pool.h"

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_graph.h"

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

constexpr uint32_t KINDS = 2;

struct Node {
    cmpbep_graph_node header;
    cmpbep_graph_edge_lists lists[KINDS];
    char name;
};

struct Edge {
    cmpbep_graph_edge header;
    int weight;
};

class GraphTest : public PoolTest {
  protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        g = cmpbep_graph_new(&pool, nullptr, nullptr, sizeof(Node), sizeof(Edge), KINDS);
        ASSERT_NE(g, nullptr);
    }

    // A node linked into the graph's node list.
    Node *node(char name)
    {
        Node *n = reinterpret_cast<Node *>(cmpbep_graph_alloc_default_node(g));
        EXPECT_NE(n, nullptr);
        n->name = name;
        n->header.next = g->first_node;
        if (g->first_node != nullptr)
            g->first_node->prev = &n->header;
        g->first_node = &n->header;
        return n;
    }

    Edge *edge(Node *a, Node *b, uint32_t kind = 0, int weight = 0)
    {
        Edge *e = reinterpret_cast<Edge *>(cmpbep_graph_add_edge(g, &a->header, &b->header, kind));
        EXPECT_NE(e, nullptr);
        e->weight = weight;
        return e;
    }

    // The far ends of a node's list, in list order.
    static std::string list(Node *n, uint32_t kind, uint32_t direction)
    {
        std::string out;
        for (cmpbep_graph_edge *e = cmpbep_graph_first_edge(&n->header, kind, direction); e != nullptr;
             e = e->next[direction]) {
            EXPECT_EQ(e->ends[1 - direction], &n->header) << "edge listed on a node it does not end at";
            out += reinterpret_cast<Node *>(e->ends[direction])->name;
        }
        return out;
    }

    std::string postorder(Node *start, uint32_t direction, uint32_t capacity, uint32_t *count, uint32_t kind = 0)
    {
        uint32_t mark = cmpbep_graph_new_visit_mark(g);
        *count = capacity;
        cmpbep_graph_node **r = cmpbep_graph_postorder(&pool, g, kind, &start->header, direction, mark, count);
        cmpbep_graph_release_visit_mark(g, mark);
        EXPECT_NE(r, nullptr);
        std::string out;
        for (uint32_t i = 0; r != nullptr && i < *count && i < capacity; i++)
            out += reinterpret_cast<Node *>(r[i])->name;
        return out;
    }

    cmpbep_graph *g = nullptr;
};

TEST_F(GraphTest, IdsArePreIncrementedAndCanBeShared)
{
    Node *a = node('a');
    EXPECT_EQ(a->header.id, 2u);
    uint32_t id = 0;
    EXPECT_EQ(cmpbep_graph_next_node_id(g, &id), 3u);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(edge(a, a)->header.id, 2u);

    uint32_t shared = 1;
    cmpbep_graph *g1 = cmpbep_graph_new(&pool, &shared, nullptr, sizeof(Node), sizeof(Edge), KINDS);
    cmpbep_graph *g2 = cmpbep_graph_new(&pool, &shared, nullptr, 0, 0, KINDS);
    ASSERT_TRUE(g1 != nullptr && g2 != nullptr);
    cmpbep_graph_node *n1 = cmpbep_graph_alloc_default_node(g1);
    cmpbep_graph_node *n2 = cmpbep_graph_alloc_default_node(g2);
    cmpbep_graph_node *n3 = cmpbep_graph_alloc_node(g1, 0);
    EXPECT_EQ(n1->id, 2u);
    EXPECT_EQ(n2->id, 3u);
    EXPECT_EQ(n3->id, 4u);
    EXPECT_EQ(shared, 4u);
    // A node size below what the edge-list heads need is raised to it.
    EXPECT_EQ(g2->node_size, sizeof(cmpbep_graph_node) + KINDS * sizeof(cmpbep_graph_edge_lists));
    EXPECT_EQ(cmpbep_graph_add_edge(g2, n2, n2, KINDS), nullptr) << "no such kind";
}

TEST_F(GraphTest, EdgesPushAtTheFrontAndSwap)
{
    Node *a = node('a'), *b = node('b'), *c = node('c');
    Edge *ab = edge(a, b);
    Edge *ac = edge(a, c);
    edge(a, b, 1);
    EXPECT_EQ(list(a, 0, 1), "cb");
    EXPECT_EQ(list(a, 1, 1), "b");
    EXPECT_EQ(list(b, 0, 0), "a");
    EXPECT_EQ(list(b, 1, 0), "a");
    cmpbep_graph_swap_out_edges(&ac->header, &ab->header);
    EXPECT_EQ(list(a, 0, 1), "bc");
    // Not head and follower: nothing changes.
    cmpbep_graph_swap_out_edges(&ac->header, &ab->header);
    EXPECT_EQ(list(a, 0, 1), "bc");

    cmpbep_graph_remove_edge(&ab->header);
    EXPECT_EQ(list(a, 0, 1), "c");
    EXPECT_EQ(list(b, 0, 0), "");
    cmpbep_graph_remove_edge(&ab->header);
    EXPECT_EQ(list(a, 0, 1), "c");

    // Retarget a->c to a->b, then move its source to c.
    EXPECT_EQ(cmpbep_graph_edge_set_end(&ac->header, 1, &b->header), &ac->header);
    EXPECT_EQ(list(c, 0, 0), "");
    EXPECT_EQ(list(b, 0, 0), "a");
    cmpbep_graph_edge_set_end(&ac->header, 0, &c->header);
    EXPECT_EQ(list(a, 0, 1), "");
    EXPECT_EQ(list(c, 0, 1), "b");
    EXPECT_EQ(list(b, 0, 0), "c");
}

TEST_F(GraphTest, MoveRemoveAndUnlink)
{
    Node *a = node('a'), *b = node('b'), *c = node('c'), *d = node('d'), *n = node('n');
    edge(a, b);
    edge(c, b);
    edge(d, b, 1);
    edge(n, a);
    edge(b, d);
    // b's incoming kind-0 edges move to n, in front of n's own (none).
    edge(d, n);
    cmpbep_graph_move_edges(g, &b->header, &n->header, 0, 1u << 0);
    EXPECT_EQ(list(n, 0, 0), "cad");
    EXPECT_EQ(list(b, 0, 0), "");
    EXPECT_EQ(list(b, 1, 0), "d") << "kinds outside the mask stay";
    EXPECT_EQ(list(a, 0, 1), "n");
    EXPECT_EQ(list(c, 0, 1), "n");
    cmpbep_graph_move_edges(g, &n->header, &n->header, 0, 3);
    EXPECT_EQ(list(n, 0, 0), "cad") << "moving onto itself keeps the list";

    cmpbep_graph_move_out_edges(g, &b->header, &c->header, 0);
    EXPECT_EQ(list(c, 0, 1), "dn");
    EXPECT_EQ(list(d, 0, 0), "c");

    cmpbep_graph_remove_node_edges(g, &n->header, 0, 1u << 0);
    EXPECT_EQ(list(n, 0, 0), "");
    EXPECT_EQ(list(a, 0, 1), "");
    EXPECT_EQ(list(c, 0, 1), "d");
    EXPECT_EQ(list(d, 0, 1), "");
    EXPECT_EQ(list(n, 0, 1), "a");

    // Unlinking takes every edge of every kind and the node list entry.
    edge(c, c);
    cmpbep_graph_unlink_node(g, &c->header);
    EXPECT_EQ(list(d, 0, 0), "");
    EXPECT_EQ(list(c, 0, 0) + list(c, 0, 1), "");
    cmpbep_graph_unlink_node(g, &n->header);
    EXPECT_EQ(g->first_node, &d->header);
    EXPECT_EQ(list(a, 0, 0), "");
    std::string names;
    for (cmpbep_graph_node *x = g->first_node; x != nullptr; x = x->next)
        names += reinterpret_cast<Node *>(x)->name;
    EXPECT_EQ(names, "dba");
}

TEST_F(GraphTest, CopiedEdgesKeepOrderFieldsAndLinkToTheirOriginals)
{
    Node *a = node('a'), *b = node('b'), *c = node('c'), *t = node('t');
    Edge *ab = edge(a, b, 0, 10);
    Edge *ac = edge(a, c, 0, 20);
    edge(a, c, 1, 30);
    edge(t, b);
    ASSERT_EQ(list(a, 0, 1), "cb");
    EXPECT_TRUE(cmpbep_graph_copy_edges(g, &a->header, &t->header, 0, 1));
    EXPECT_EQ(list(t, 0, 1), "cbb");
    EXPECT_EQ(list(t, 1, 1), "");
    EXPECT_EQ(list(b, 0, 0), "tta");
    EXPECT_EQ(list(c, 0, 0), "ta");
    Edge *copy_ac = reinterpret_cast<Edge *>(cmpbep_graph_first_edge(&t->header, 0, 1));
    EXPECT_EQ(copy_ac->weight, 20);
    EXPECT_EQ(copy_ac->header.copy, &ac->header);
    EXPECT_EQ(ac->header.copy, &copy_ac->header);
    EXPECT_GT(copy_ac->header.id, ac->header.id);
    Edge *copy_ab = reinterpret_cast<Edge *>(copy_ac->header.next[1]);
    EXPECT_EQ(copy_ab->weight, 10);
    cmpbep_graph_remove_edge(&ab->header);
    EXPECT_EQ(copy_ab->header.copy, nullptr) << "removal clears the partner's link";

    // Incoming copies, both kinds at once.
    EXPECT_TRUE(cmpbep_graph_copy_edges_masked(g, &c->header, &b->header, 3, 0));
    EXPECT_EQ(list(b, 0, 0), "tatt");
    EXPECT_EQ(list(b, 1, 0), "a");

    // Out of memory part way: the copies made so far stay linked.
    Node *u = node('u');
    ASSERT_NE(cmpbep_pool_alloc(&pool, 4096 - pool.head->used - sizeof(Edge) - 8), nullptr);
    alloc_log().fail_after = 0;
    EXPECT_FALSE(cmpbep_graph_copy_edges(g, &b->header, &u->header, 0, 0));
    alloc_log().fail_after = -1;
    EXPECT_EQ(list(u, 0, 0), "t");
    EXPECT_EQ(list(t, 0, 1).substr(0, 1), "u");
}

TEST_F(GraphTest, MarksUseThreeSlots)
{
    uint32_t m0 = cmpbep_graph_new_visit_mark(g);
    uint32_t m1 = cmpbep_graph_new_visit_mark(g);
    uint32_t m2 = cmpbep_graph_new_visit_mark(g);
    EXPECT_EQ(m0, (1u << 5) | 0u);
    EXPECT_EQ(m1, (1u << 5) | 4u);
    EXPECT_EQ(m2, (1u << 5) | 8u);
    EXPECT_EQ(cmpbep_graph_new_visit_mark(g), 0xffffffe0u);
    cmpbep_graph_release_visit_mark(g, 0xffffffe0u);
    EXPECT_EQ(g->slot_flags, 7u) << "the no-mark value frees no slot";
    cmpbep_graph_release_visit_mark(g, m1);
    EXPECT_EQ(cmpbep_graph_new_visit_mark(g), (2u << 5) | 4u);
    Node *a = node('a');
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&a->header, m0));
    cmpbep_graph_node_set_mark(&a->header, m0);
    EXPECT_TRUE(cmpbep_graph_node_is_marked(&a->header, m0));
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&a->header, m2));
}

TEST_F(GraphTest, CounterWrapClearsFreeSlotsOnly)
{
    Node *a = node('a'), *b = node('b');
    uint32_t busy = cmpbep_graph_new_visit_mark(g);
    cmpbep_graph_node_set_mark(&a->header, busy);
    g->mark_counters[1] = 0x7fffffd;
    g->mark_counters[2] = 500;
    a->header.marks[1] = 0x7fffffd;
    b->header.marks[1] = 1;
    b->header.marks[2] = 1;
    uint32_t m = cmpbep_graph_new_visit_mark(g);
    EXPECT_EQ(m, (1u << 5) | 4u);
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&a->header, m));
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&b->header, m)) << "every node reads unvisited";
    EXPECT_EQ(b->header.marks[2], 0u);
    EXPECT_EQ(g->mark_counters[2], 0u);
    EXPECT_TRUE(cmpbep_graph_node_is_marked(&a->header, busy)) << "a busy slot keeps its marks";
    EXPECT_EQ(g->mark_counters[0], 1u);

    // The largest counter still in range is handed out as it is.
    cmpbep_graph_release_visit_mark(g, m);
    g->mark_counters[1] = 0x7fffffc;
    EXPECT_EQ(cmpbep_graph_new_visit_mark(g), (0x7fffffdu << 5) | 4u);
}

TEST_F(GraphTest, PostorderWalks)
{
    Node *a = node('a'), *b = node('b'), *c = node('c'), *d = node('d'), *e = node('e');
    edge(a, b);
    edge(b, a);
    uint32_t count;
    EXPECT_EQ(postorder(a, 1, 8, &count), "ba");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(postorder(b, 0, 8, &count), "ab");

    // a -> c -> d, a -> d, d -> e; kind 1 a -> e is not followed.
    edge(a, d);
    edge(a, c);
    edge(c, d);
    edge(d, e);
    edge(a, e, 1);
    EXPECT_EQ(postorder(a, 1, 8, &count), "edcba");
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(postorder(e, 0, 8, &count), "bacde");
    EXPECT_EQ(postorder(a, 1, 8, &count, 1), "ea");
    EXPECT_EQ(postorder(a, 1, 8, &count, KINDS), "a") << "a kind the graph lacks has no edges";

    // Nodes marked before the walk are neither entered nor listed.
    uint32_t mark = cmpbep_graph_new_visit_mark(g);
    cmpbep_graph_node_set_mark(&c->header, mark);
    count = 8;
    cmpbep_graph_node **r = cmpbep_graph_postorder(&pool, g, 0, &a->header, 1, mark, &count);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(r[0], &e->header);
    EXPECT_EQ(r[3], &a->header);
    cmpbep_graph_release_visit_mark(g, mark);
}

TEST_F(GraphTest, PostorderReportsATooSmallArray)
{
    Node *a = node('a'), *b = node('b'), *c = node('c');
    edge(a, b);
    uint32_t count;
    EXPECT_EQ(postorder(a, 1, 1, &count), "b");
    EXPECT_EQ(count, 2u);
    edge(b, c);
    EXPECT_EQ(postorder(a, 1, 2, &count), "cb");
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(postorder(a, 1, 3, &count), "cba");
    EXPECT_EQ(count, 3u);

    // Capacity 0: nothing is written behind the empty array.
    uint8_t *behind = pool.head->data + pool.head->used;
    uint8_t before[16];
    memcpy(before, behind, sizeof before);
    EXPECT_EQ(postorder(a, 1, 0, &count), "");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(memcmp(before, behind, sizeof before), 0);

    alloc_log().fail_after = 0;
    uint32_t mark = cmpbep_graph_new_visit_mark(g);
    count = 4;
    EXPECT_EQ(cmpbep_graph_postorder(&pool, g, 0, &a->header, 1, mark, &count), nullptr)
        << "no chunk for the walk's frames";
    alloc_log().fail_after = -1;
}

} // namespace
