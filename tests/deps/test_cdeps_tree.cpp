// Trees of trackers: counts across attach and term, the family walks,
// dependency lists built from the family, isolation, clearing,
// replacement by one write, and the renewal state.

#include <algorithm>
#include <map>
#include <string>

#include "tests/deps/cdeps_fakes.h"

namespace cdepstest {
namespace {

// root -> {a -> {a1, a2}, b}
struct Tree {
    // The trackers link to one another by address, so a Tree has to stay where it was built.
    cdeps_tracker root, a, b, a1, a2;
    explicit Tree(cctx_device_context *ctx)
    {
        for (cdeps_tracker *t : {&root, &a, &b, &a1, &a2})
            cdeps_tracker_init(t, ctx);
        // The order of the attach calls shows in the walks: a new child goes to the front, so b
        // comes before a and a2 before a1. The expected lists below rely on it.
        cdeps_tracker_attach(&root, &a);
        cdeps_tracker_attach(&root, &b);
        cdeps_tracker_attach(&a, &a1);
        cdeps_tracker_attach(&a, &a2);
    }
    ~Tree()
    {
        // Children go first: terminating a tracker unlinks it from its parent and takes its counts
        // out of the ancestors, which must still be alive then.
        for (cdeps_tracker *t : {&a1, &a2, &a, &b, &root})
            cdeps_tracker_term(t);
    }
    cdeps_tracker *by_name(const std::string &n)
    {
        std::map<std::string, cdeps_tracker *> m = {{"root", &root}, {"a", &a}, {"b", &b}, {"a1", &a1}, {"a2", &a2}};
        return m.at(n);
    }
};

// Returns the events in the order the walk visits them. This is more than a look: a walk releases
// the finished slots it meets, so the call can change the counters, and finished events are
// missing from the result. The pointers carry no reference of their own.
std::vector<cmar_event *> walk(cdeps_tracker *t, bool writes_only)
{
    std::vector<cmar_event *> seen;
    auto fn = [](cdeps_slot *slot, void *data) {
        static_cast<std::vector<cmar_event *> *>(data)->push_back(slot->event);
        return 0u;
    };
    if (writes_only)
        cdeps_tracker_for_each_write(t, fn, &seen);
    else
        cdeps_tracker_for_each_dependency(t, fn, &seen);
    return seen;
}

using Tree_ = CdepsTest;

TEST_F(Tree_, CountsFollowAttachRecordsAndTerm)
{
    cdeps_tracker root, child, grandchild;
    cdeps_tracker_init(&root, ctx);
    cdeps_tracker_init(&child, ctx);
    cdeps_tracker_init(&grandchild, ctx);
    // Dependencies recorded before attaching count once attached.
    ASSERT_EQ(cdeps_tracker_add_read(&grandchild, event(), nullptr), 0u);
    ASSERT_EQ(cdeps_tracker_add_write(&grandchild, event(), nullptr), 0u);
    cdeps_tracker_attach(&child, &grandchild);
    ASSERT_EQ(cdeps_tracker_add_write(&child, event(), nullptr), 0u);
    cdeps_tracker_attach(&root, &child);
    // Subtree counts leave out the tracker's own slots. root sees the grandchild's read and the
    // writes of child and grandchild; child does not count its own write and so has one of each.
    EXPECT_EQ(root.subtree_reads, 1);
    EXPECT_EQ(root.subtree_writes, 2);
    EXPECT_EQ(child.subtree_reads, 1);
    EXPECT_EQ(child.subtree_writes, 1);

    ASSERT_EQ(cdeps_tracker_add_read(&grandchild, event(), nullptr), 0u);
    EXPECT_EQ(root.subtree_reads, 2);
    // events is in order of creation: 0 and 3 are the grandchild's two reads, 1 is its write and 2
    // the child's write. The walk below therefore still finds two writes.
    finish(events[0]);
    finish(events[3]);
    // A walk on the leaf releases both finished reads all the way up.
    EXPECT_TRUE(walk(&grandchild, false).size() == 2u);
    EXPECT_EQ(grandchild.own_reads, 0);
    EXPECT_EQ(root.subtree_reads, 0);

    // The grandchild's write is unfinished, so terminating it has to take that write out of both
    // ancestors: child goes from 1 to 0 and root from 2 to 1.
    cdeps_tracker_term(&grandchild);
    EXPECT_EQ(child.first_child, nullptr);
    EXPECT_EQ(root.subtree_writes, 1);
    EXPECT_EQ(child.subtree_writes, 0);
    cdeps_tracker_term(&child);
    EXPECT_EQ(root.first_child, nullptr);
    EXPECT_EQ(root.subtree_writes, 0);
    cdeps_tracker_term(&root);
}

TEST_F(Tree_, WalksVisitAncestorsThenSelfThenDescendants)
{
    Tree tr(ctx);
    // One read and one write on every tracker, named after it.
    std::map<cmar_event *, std::string> name;
    for (const char *n : {"root", "a", "b", "a1", "a2"}) {
        cmar_event *r = event();
        cmar_event *w = event();
        name[r] = std::string(n) + ".r";
        name[w] = std::string(n) + ".w";
        ASSERT_EQ(cdeps_tracker_add_read(tr.by_name(n), r, nullptr), 0u);
        ASSERT_EQ(cdeps_tracker_add_write(tr.by_name(n), w, nullptr), 0u);
    }
    auto names = [&](const std::vector<cmar_event *> &es) {
        std::vector<std::string> out;
        for (cmar_event *e : es)
            out.push_back(name[e]);
        return out;
    };
    // Ancestors come nearest first, so from a1 the order is a, then root, then a1 itself. Siblings
    // are left out: the walk from a1 meets neither a2 nor b. On one tracker the reads come before
    // the writes.
    struct Case {
        const char *from;
        bool writes_only;
        std::vector<std::string> expected;
    };
    // Children are listed newest first.
    const Case cases[] = {
        {"a", false, {"root.r", "root.w", "a.r", "a.w", "a2.r", "a2.w", "a1.r", "a1.w"}},
        {"a1", false, {"a.r", "a.w", "root.r", "root.w", "a1.r", "a1.w"}},
        {"b", true, {"root.w", "b.w"}},
        {"root", true, {"root.w", "b.w", "a.w", "a2.w", "a1.w"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(names(walk(tr.by_name(c.from), c.writes_only)), c.expected);
    }

    // The first non-zero result stops the walk and is returned.
    int calls = 0;
    // A full walk from a1 would make six calls, for the read and the write of a, root and a1. The
    // callback answers 7 on its second call, and that ends the walk.
    auto stop_second = [](cdeps_slot *, void *data) { return ++*static_cast<int *>(data) == 2 ? 7u : 0u; };
    EXPECT_EQ(cdeps_tracker_for_each_dependency(&tr.a1, stop_second, &calls), 7u);
    EXPECT_EQ(calls, 2);
}

TEST_F(Tree_, DependencyListsComeFromTheFamilyOnly)
{
    struct Case {
        const char *name;
        const char *on;
        bool write;
        std::vector<std::string> expected;
    };
    // A read waits for writes alone, so the read on a1 skips a's read. A write waits for both
    // kinds, and the writes of the whole family are listed ahead of its reads, which puts a1.w
    // before a.r.
    const Case cases[] = {
        {"read on a1 waits for writes above and on it", "a1", false, {"root.w", "a1.w"}},
        {"write on a waits for every write and read of its family", "a", true, {"root.w", "a1.w", "a.r", "a2.r"}},
        {"write on b ignores a's part", "b", true, {"root.w", "b.w"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tr(ctx);
        std::map<cmar_event *, std::string> name;
        auto record = [&](const char *n, bool write) {
            cmar_event *e = event();
            name[e] = std::string(n) + (write ? ".w" : ".r");
            return write ? cdeps_tracker_add_write(tr.by_name(n), e, nullptr)
                         : cdeps_tracker_add_read(tr.by_name(n), e, nullptr);
        };
        ASSERT_EQ(record("root", true), 0u);
        ASSERT_EQ(record("a", false), 0u);
        ASSERT_EQ(record("b", true), 0u);
        ASSERT_EQ(record("a1", true), 0u);
        ASSERT_EQ(record("a2", false), 0u);

        cdeps_tracker *on = tr.by_name(c.on);
        // Taken before the call because the trackers do not start equal: b already has one own
        // write and ends with two. The older write stays recorded although the new one waits for
        // it.
        const uint16_t before = c.write ? on->own_writes : on->own_reads;
        cmar_dependency_list *list = cmar_dependency_list_get(ctx);
        ASSERT_NE(list, nullptr);
        cmar_event *mine = event();
        uint32_t r = c.write ? cdeps_tracker_add_write_after(tr.by_name(c.on), list, mine, nullptr)
                             : cdeps_tracker_add_read_after(tr.by_name(c.on), list, mine, nullptr);
        ASSERT_EQ(r, 0u);
        std::vector<std::string> got;
        for (cmar_event *e : entries(list))
            got.push_back(name[e]);
        EXPECT_EQ(got, c.expected);
        cmar_dependency_list_release(list);
        // The new work is recorded where it was asked for.
        EXPECT_EQ(c.write ? on->own_writes : on->own_reads, before + 1);
    }
}

TEST_F(Tree_, QueuedWorkOfTheSameSubmitterIsLeftToItsQueue)
{
    cdeps_tracker t;
    cdeps_tracker_init(&t, ctx);
    int queue_a, queue_b;
    cmar_event *queued = event();
    cmar_event *submitted = event();
    finish(submitted, 2);
    ASSERT_EQ(cdeps_tracker_add_write(&t, queued, &queue_a), 0u);
    ASSERT_EQ(cdeps_tracker_add_write(&t, submitted, &queue_a), 0u);
    struct Case {
        void *data;
        std::vector<cmar_event *> expected;
    };
    // A write is skipped when it is still queued and carries the tag of the new read. submitted
    // has the tag of queue_a too, but its status is 2, so it is listed. A null tag matches neither
    // write, so both are listed.
    const Case cases[] = {
        {&queue_a, {submitted}},
        {&queue_b, {queued, submitted}},
        {nullptr, {queued, submitted}},
    };
    for (const Case &c : cases) {
        cmar_dependency_list *list = cmar_dependency_list_get(ctx);
        // Each pass also leaves its read on t. Later passes do not list it, because a read does
        // not wait for reads.
        ASSERT_EQ(cdeps_tracker_add_read_after(&t, list, event(), c.data), 0u);
        std::vector<cmar_event *> got = entries(list);
        std::sort(got.begin(), got.end());
        std::vector<cmar_event *> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        cmar_dependency_list_release(list);
    }
    // Collecting for a copy never skips by tag, only the copy's own event.
    cmar_dependency_list *list = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cdeps_tracker_collect_writes(&t, list, submitted), 0u);
    EXPECT_EQ(entries(list), std::vector<cmar_event *>{queued});
    cmar_dependency_list_release(list);
    cdeps_tracker_term(&t);
}

TEST_F(Tree_, IsolatingAChildKeepsItsSiblingsReads)
{
    Tree tr(ctx);
    cmar_event *r_root = event(), *r_a = event(), *w_a1 = event();
    ASSERT_EQ(cdeps_tracker_add_read(&tr.root, r_root, nullptr), 0u);
    ASSERT_EQ(cdeps_tracker_add_read(&tr.a, r_a, nullptr), 0u);
    ASSERT_EQ(cdeps_tracker_add_write(&tr.a1, w_a1, nullptr), 0u);

    // Clearing a1's own slots would not be enough, as a1 also depends on what its ancestors hold.
    // Their slots move down to the siblings along the path: r_root goes to a2 and b, r_a goes to
    // a2, and w_a1 is dropped unfinished.
    ASSERT_EQ(cdeps_tracker_isolate_and_clear(&tr.a1), 0u);

    EXPECT_TRUE(walk(&tr.a1, false).empty());
    EXPECT_EQ(tr.a1.own_reads + tr.a1.own_writes, 0);
    EXPECT_EQ(tr.root.own_reads, 0);
    EXPECT_EQ(tr.a.own_reads, 0);
    // a2 keeps both reads of its ancestors; b keeps the root's.
    std::vector<cmar_event *> a2 = walk(&tr.a2, false);
    std::sort(a2.begin(), a2.end());
    std::vector<cmar_event *> want = {r_root, r_a};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(a2, want);
    EXPECT_EQ(walk(&tr.b, false), std::vector<cmar_event *>{r_root});
    EXPECT_EQ(tr.root.subtree_reads, 3); // a2: two, b: one
    EXPECT_EQ(tr.root.subtree_writes, 0);
    EXPECT_EQ(tr.a.subtree_reads, 2);
}

TEST_F(Tree_, ClearAndReplaceDropTheSubtreeOnly)
{
    struct Case {
        const char *name;
        bool replace;
    };
    for (const Case &c : {Case{"clear", false}, Case{"replace with a write", true}}) {
        SCOPED_TRACE(c.name);
        Tree tr(ctx);
        cmar_event *r_root = event();
        ASSERT_EQ(cdeps_tracker_add_read(&tr.root, r_root, nullptr), 0u);
        // Below root this makes four reads and four writes. Dropping the subtree of a takes away
        // three of each and leaves b's pair; a replace then adds the copy as one write, which
        // gives root two subtree writes.
        for (cdeps_tracker *t : {&tr.a, &tr.a1, &tr.a2, &tr.b}) {
            ASSERT_EQ(cdeps_tracker_add_read(t, event(), nullptr), 0u);
            ASSERT_EQ(cdeps_tracker_add_write(t, event(), nullptr), 0u);
        }
        cmar_event *copy = cmar_user_event_create(ctx);
        if (c.replace) {
            ASSERT_EQ(cdeps_tracker_replace_with_write(&tr.a, copy), 0u);
        } else {
            cdeps_tracker_clear(&tr.a);
        }
        cmar_event_release(copy); // the tracker keeps its own reference
        for (cdeps_tracker *t : {&tr.a1, &tr.a2})
            EXPECT_EQ(t->own_reads + t->own_writes, 0);
        EXPECT_EQ(tr.a.subtree_reads + tr.a.subtree_writes, 0);
        EXPECT_EQ(tr.a.own_reads, 0);
        EXPECT_EQ(tr.a.own_writes, c.replace ? 1 : 0);
        EXPECT_EQ(tr.b.own_reads + tr.b.own_writes, 2);
        EXPECT_EQ(tr.root.own_reads, 1);
        EXPECT_EQ(tr.root.subtree_reads, 1);
        EXPECT_EQ(tr.root.subtree_writes, c.replace ? 2 : 1);
        // a1 still depends on the root's read and, after a replace, the copy.
        EXPECT_EQ(walk(&tr.a1, false).size(), c.replace ? 2u : 1u);
        cdeps_tracker_clear(&tr.a); // drops the copy before it is finished
    }
}

TEST_F(Tree_, StateReachesTheFamilyButNotSiblings)
{
    Tree tr(ctx);
    // The state goes up to root and down to a1 and a2. b stays normal although its parent is
    // marked, so the way down starts at a and not at root.
    EXPECT_EQ(cdeps_tracker_set_state(&tr.a, CDEPS_STATE_RENEW), &tr.a);
    for (cdeps_tracker *t : {&tr.root, &tr.a, &tr.a1, &tr.a2})
        EXPECT_EQ(t->state, CDEPS_STATE_RENEW);
    EXPECT_EQ(tr.b.state, CDEPS_STATE_NORMAL);
}

} // namespace
} // namespace cdepstest
