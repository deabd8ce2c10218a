/*
 * Exercises the syntax tree nodes of the shader compiler: construction, growing and shrinking the
 * child list, shallow and deep copies, and the queries and builders that walk a node's children.
 * Nodes come from the fixture's pool, and pointers between them are plain references, so the
 * checks compare addresses as well as contents. A node begins with its children in slots inside
 * itself and moves them to a separate array once they outgrow these. Functions that may need more
 * room take the pool, and a failed growth shows as a 0 result with the node left unchanged.
 */
#include "tests/compiler/essl/essl_test_fixture.h"

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"

namespace {

using essl_test::StoreTest;

class NodeTest : public StoreTest {
  protected:
    // The base set-up must come first, since the log is given the pool that the base fixture
    // provides.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_EQ(_essl_error_init(&log, &pool, "abc", nullptr, 0), 1);
    }
    // A node with no children and no fields to fill, used where only its address matters.
    essl_node *leaf()
    {
        essl_node *n = essl_node_new(&pool, ESSL_NODE_DISCARD, 0);
        EXPECT_NE(n, nullptr);
        return n;
    }
    // The address of an int is passed off as a symbol, giving four distinct pointers for i from 0
    // to 3. It holds no symbol data, so it may be stored and compared but not read through; a test
    // that needs symbol contents must build a real one.
    essl_symbol *symbol(int i) { return reinterpret_cast<essl_symbol *>(&symbols[i]); }
    essl_node *ref(int i) { return essl_node_new_variable_ref(&pool, symbol(i)); }
    std::vector<essl_node *> children(const essl_node *n) { return {n->children, n->children + n->child_count}; }
    std::vector<int> map(const essl_node *n, uint32_t count)
    {
        return {n->datum.component_map, n->datum.component_map + count};
    }
    std::string log_text()
    {
        std::vector<char> out(_essl_error_get_log_size(&log) + 1);
        _essl_error_copy_log(&log, out.data(), out.size());
        return out.data();
    }

    essl_error_log log;
    int symbols[4] = {};
};

TEST_F(NodeTest, ConstructorsFillKindChildrenAndFields)
{
    essl_node *x = leaf(), *y = leaf(), *z = leaf(), *w = leaf();
    int scope = 0;
    essl_scope *global = reinterpret_cast<essl_scope *>(&scope);
    struct {
        const char *what;
        std::function<essl_node *()> make;
        uint32_t kind, count, capacity;
        // A list such as {4, nullptr} means four null pointers: 4 is no pointer, so the vector's
        // count-and-value constructor is chosen. {nullptr, nullptr} is a plain list of two.
        std::vector<essl_node *> children;
        uint32_t op;
    } const cases[] = {
        {"new", [&] { return essl_node_new(&pool, 71, 3); }, 71, 3, 3, {nullptr, nullptr, nullptr}, 0},
        {"unary", [&] { return essl_node_new_unary(&pool, ESSL_OP_NEGATE, x); }, 33, 1, 1, {x}, 10},
        {"binary", [&] { return essl_node_new_binary(&pool, ESSL_OP_ADD, x, y); }, 34, 2, 2, {x, y}, 12},
        {"index", [&] { return essl_node_new_index(&pool, x, y, vec(2)); }, 34, 2, 2, {x, y}, 49},
        {"assign", [&] { return essl_node_new_assign(&pool, x, ESSL_OP_ADD_ASSIGN, y); }, 35, 2, 2, {x, y}, 62},
        {"conditional", [&] { return essl_node_new_conditional(&pool, 72, x, y, z); }, 36, 3, 3, {x, y, z}, 72},
        {"call", [&] { return essl_node_new_function_call(&pool, symbol(1), 2); }, 40, 2, 2, {nullptr, nullptr}, 0},
        {"builtin 0", [&] { return essl_node_new_builtin_call(&pool, 7, nullptr, nullptr, nullptr); }, 41, 0, 1, {}, 7},
        {"builtin 1", [&] { return essl_node_new_builtin_call(&pool, 7, x, nullptr, nullptr); }, 41, 1, 1, {x}, 7},
        {"builtin 2", [&] { return essl_node_new_builtin_call(&pool, 7, x, y, nullptr); }, 41, 2, 2, {x, y}, 7},
        {"builtin 3", [&] { return essl_node_new_builtin_call(&pool, 7, x, y, z); }, 41, 3, 3, {x, y, z}, 7},
        {"constructor", [&] { return essl_node_new_constructor(&pool, 4); }, 42, 4, 4, {4, nullptr}, 0},
        {"struct constructor", [&] { return essl_node_new_struct_constructor(&pool, 0); }, 43, 0, 1, {}, 0},
        {"type ref", [&] { return essl_node_new_type_ref(&pool, vec(3)); }, 44, 0, 1, {}, 0},
        {"convert", [&] { return essl_node_new_type_convert(&pool, 74, x, vec(1, 2)); }, 46, 1, 1, {x}, 74},
        {"compound", [&] { return essl_node_new_compound(&pool, 3); }, 47, 3, 3, {3, nullptr}, 193},
        {"continue", [&] { return essl_node_new_jump(&pool, 65, x); }, 65, 0, 1, {}, 0},
        {"return", [&] { return essl_node_new_jump(&pool, 68, x); }, 68, 1, 1, {x}, 0},
        {"return void", [&] { return essl_node_new_jump(&pool, 68, nullptr); }, 68, 1, 1, {nullptr}, 0},
        {"if", [&] { return essl_node_new_if(&pool, x, y, nullptr); }, 69, 3, 3, {x, y, nullptr}, 0},
        {"while", [&] { return essl_node_new_while(&pool, x, y); }, 70, 2, 2, {x, y}, 0},
        {"do", [&] { return essl_node_new_do_while(&pool, y, x); }, 72, 2, 2, {y, x}, 0},
        {"for", [&] { return essl_node_new_for(&pool, x, y, z, w); }, 73, 4, 4, {x, y, z, w}, 0},
        {"switch", [&] { return essl_node_new_switch(&pool, x, y); }, 75, 2, 2, {x, y}, 0},
        {"case", [&] { return essl_node_new_case(&pool, x); }, 76, 1, 1, {x}, 0},
        {"default", [&] { return essl_node_new_default(&pool); }, 77, 0, 1, {}, 0},
        {"block", [&] { return essl_node_new_block(&pool); }, 78, 0, 1, {}, 0},
        {"precision", [&] { return essl_node_new_precision_decl(&pool, 1, 2); }, 99, 0, 1, {}, 0},
        {"uniform layout", [&] { return essl_node_new_uniform_layout_decl(&pool, 2, 1); }, 103, 0, 1, {}, 0},
        {"buffer layout", [&] { return essl_node_new_buffer_layout_decl(&pool, 3, 0); }, 104, 0, 1, {}, 0},
    };
    // Kinds are compared as bare numbers, so renumbering an enumerator fails here. A node with no
    // children still has capacity 1, its inline slot. Continue drops the operand it is given,
    // while return keeps one slot even when the value is null, and if keeps its third child even
    // when that is null.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        essl_node *n = c.make();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->header, c.kind);
        EXPECT_EQ(n->child_count, c.count);
        EXPECT_EQ(n->capacity, c.capacity);
        EXPECT_EQ(n->children, n->inline_children);
        EXPECT_EQ(children(n), c.children);
        EXPECT_EQ(n->op.number, c.op);
        EXPECT_EQ(n->source_offset, 0u);
        EXPECT_EQ(n->location_valid, 0);
    }

    essl_node *n = essl_node_new_index(&pool, x, y, vec(2));
    EXPECT_EQ(n->type, vec(2));
    EXPECT_EQ(essl_node_new_type_ref(&pool, vec(3))->type, vec(3));
    n = essl_node_new_type_convert(&pool, 74, x, vec(1, 2));
    EXPECT_EQ(n->datum.operand_type, vec(1, 2));
    EXPECT_EQ(n->type, nullptr);
    n = essl_node_new_function_call(&pool, symbol(1), 2);
    EXPECT_EQ(n->datum.call.callee, symbol(1));
    EXPECT_EQ(n->datum.call.second, nullptr);
    EXPECT_EQ(ref(2)->datum.symbol, symbol(2));
    n = essl_node_new_variable_decl(&pool, symbol(3), x);
    EXPECT_EQ(n->header, 97);
    EXPECT_EQ(n->op.symbol, symbol(3));
    EXPECT_EQ(children(n), std::vector<essl_node *>{x});
    n = essl_node_new_function_decl(&pool, symbol(0));
    EXPECT_EQ(n->header, 98);
    EXPECT_EQ(n->op.symbol, symbol(0));
    EXPECT_EQ(children(n), std::vector<essl_node *>{nullptr});
    n = essl_node_new_translation_unit(&pool, global);
    EXPECT_EQ(n->header, 128);
    EXPECT_EQ(n->op.scope, global);
    EXPECT_EQ(n->child_count, 0u);
    n = essl_node_new_precision_decl(&pool, 1, 2);
    EXPECT_EQ(n->datum.precision_decl.type_kind, 1u);
    EXPECT_EQ(n->datum.precision_decl.precision, 2u);
    n = essl_node_new_buffer_layout_decl(&pool, 3, 1);
    EXPECT_EQ(n->datum.layout_decl.block_layout, 3u);
    EXPECT_EQ(n->datum.layout_decl.row_major, 1u);
    n = essl_node_new_input_layout_decl(&pool, 8, 4, -1, 3, 2);
    EXPECT_EQ(n->header, 100);
    EXPECT_EQ(n->decl_data.local_size_x, 8);
    EXPECT_EQ(n->decl_data.local_size_y, 4);
    EXPECT_EQ(n->decl_data.local_size_z, -1);
    EXPECT_EQ(n->decl_data.invocations, 3u);
    EXPECT_EQ(n->decl_data.input_primitive, 2u);
    n = essl_node_new_output_layout_decl(&pool, 0x7fff, 6);
    EXPECT_EQ(n->header, 101);
    EXPECT_EQ(n->decl_data.blend_support, 0x7fffu);
    EXPECT_EQ(n->decl_data.vertex_count, 6u);
    n = essl_node_new_pls_layout_decl(&pool, 5);
    EXPECT_EQ(n->header, 102);
    EXPECT_EQ(n->decl_data.pls_format, 5u);

    // Swizzles and combines start with an empty map; other unary nodes keep
    // the datum zero.
    EXPECT_EQ(map(essl_node_new_unary(&pool, ESSL_OP_SWIZZLE, x), 16), std::vector<int>(16, -1));
    EXPECT_EQ(map(essl_node_new_compound(&pool, 2), 16), std::vector<int>(16, -1));
    EXPECT_EQ(map(essl_node_new_unary(&pool, ESSL_OP_MEMBER_SELECT, x), 16), std::vector<int>(16, 0));

    essl_node *constant = essl_node_new_constant(&pool, 3);
    EXPECT_EQ(constant->header, 39);
    ASSERT_NE(constant->datum.constant.values, nullptr);
    // The OR of the three cells is 0 only if each of them is 0, so one check shows that a new
    // constant starts cleared.
    EXPECT_EQ(constant->datum.constant.values[0] | constant->datum.constant.values[1] |
                  constant->datum.constant.values[2],
              0u);
}

TEST_F(NodeTest, KindChangeKeepsTheHighHeaderBits)
{
    essl_node *n = essl_node_new(&pool, ESSL_NODE_WHILE, 2);
    EXPECT_EQ(essl_node_kind(n), ESSL_NODE_WHILE);
    // The kind sits in the low 9 bits, mask 0x1ff. 0x200 is the first bit above it and 0x8000 a
    // far one, so a setter that clears or overwrites one bit too many fails the comparison below.
    n->header |= 0x8200;
    essl_node_set_kind(n, ESSL_NODE_WHILE_ROTATED);
    EXPECT_EQ(n->header, 0x8200 | ESSL_NODE_WHILE_ROTATED);
    EXPECT_EQ(essl_node_kind(n), ESSL_NODE_WHILE_ROTATED);
    EXPECT_EQ(essl_node_kind(n) & ESSL_NODE_CATEGORY_MASK, ESSL_NODE_CATEGORY_STATEMENT);
    EXPECT_EQ(essl_node_new(&pool, 0x3ff, 0)->header, 0x1ff) << "the kind has 9 bits";
    EXPECT_TRUE(essl_node_is_kind_48(essl_node_new(&pool, 48, 1)));
    EXPECT_FALSE(essl_node_is_kind_48(essl_node_new(&pool, 41, 1)));
}

TEST_F(NodeTest, ChildArrayGrowsByDoublingAndKeepsOrder)
{
    essl_node *n = essl_node_new_block(&pool);
    std::vector<essl_node *> expected;
    for (int i = 0; i < 9; i++) {
        essl_node *child = leaf();
        ASSERT_EQ(essl_node_append_child(&log, n, child, &pool), 1);
        expected.push_back(child);
        if (i == 0) {
            EXPECT_EQ(n->children, n->inline_children) << "the first child takes the inline slot";
        }
        // Capacity goes from the 1 inline slot straight to 4, then doubles: children 2 to 4 fit in
        // 4, the fifth brings 8 and the ninth 16.
        const uint32_t capacity = i == 0 ? 1 : i < 4 ? 4 : i < 8 ? 8 : 16;
        EXPECT_EQ(n->capacity, capacity) << i;
        EXPECT_EQ(children(n), expected);
    }
    EXPECT_NE(n->children, n->inline_children);

    essl_node *two = essl_node_new_while(&pool, leaf(), leaf());
    // A null child is accepted and counted like another. Both inline slots are in use here, so the
    // append has to grow from 2 to 4.
    ASSERT_EQ(essl_node_append_child(&log, two, nullptr, &pool), 1);
    EXPECT_EQ(two->capacity, 4u);
    EXPECT_EQ(two->children[2], nullptr);
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
}

// add_child_slot puts the new child at index 0 and moves the rest up by one. Four children fill
// the capacity of 4, so adding e has to grow and shift in one call: d c a b becomes e d c a b with
// capacity 8.
TEST_F(NodeTest, FrontInsertionShiftsTheOthers)
{
    essl_node *a = leaf(), *b = leaf(), *c = leaf(), *d = leaf(), *e = leaf();
    essl_node *n = essl_node_new_block(&pool);
    ASSERT_EQ(essl_node_add_child_slot(&log, n, a, &pool), 1);
    EXPECT_EQ(n->children, n->inline_children);
    ASSERT_EQ(essl_node_append_child(&log, n, b, &pool), 1);
    ASSERT_EQ(essl_node_add_child_slot(&log, n, c, &pool), 1);
    ASSERT_EQ(essl_node_add_child_slot(&log, n, d, &pool), 1);
    EXPECT_EQ(children(n), (std::vector<essl_node *>{d, c, a, b}));
    EXPECT_EQ(n->capacity, 4u);
    ASSERT_EQ(essl_node_add_child_slot(&log, n, e, &pool), 1);
    EXPECT_EQ(children(n), (std::vector<essl_node *>{e, d, c, a, b}));
    EXPECT_EQ(n->capacity, 8u);
}

TEST_F(NodeTest, GrowthFailuresLeaveTheNodeAsItWas)
{
    // A capacity that cannot double reports code 91 and allocates nothing.
    essl_node *n = essl_node_new(&pool, ESSL_NODE_COMPOUND, 1);
    essl_node **inline_slots = n->children;
    n->source_offset = 2;
    // Twice 0x80000000 is 2^32, which wraps to 0 in 32 bits. Setting the count equal to the
    // capacity makes the node look full and forces the growth path. The node does not own that
    // many slots, so the overflow test has to come before a slot is read or written.
    n->capacity = 0x80000000u;
    n->child_count = 0x80000000u;
    EXPECT_EQ(essl_node_append_child(&log, n, leaf(), &pool), 0);
    EXPECT_EQ(essl_node_add_child_slot(&log, n, leaf(), &pool), 0);
    EXPECT_EQ(n->capacity, 0x80000000u);
    EXPECT_EQ(n->child_count, 0x80000000u);
    EXPECT_EQ(n->children, inline_slots);
    EXPECT_EQ(_essl_error_get_error_count(&log), 2u);
    EXPECT_NE(log_text().find("F0003: Too many children for a node. Maximum allowed number is 4294967295\n"),
              std::string::npos)
        << log_text();

    // An exhausted pool: false, nothing changed.
    essl_node *full = essl_node_new_while(&pool, leaf(), leaf());
    essl_node *first = full->children[0];
    ccomp_test::alloc_log().fail_after = 0;
    // With new memory refused, 64-byte requests use up what the pool still holds until it returns
    // null. Without the line above, the loop would go on for as long as the system gave out
    // memory.
    while (cmpbep_pool_alloc(&pool, 64) != nullptr) {
    }
    EXPECT_EQ(essl_node_append_child(&log, full, first, &pool), 0);
    EXPECT_EQ(full->capacity, 2u);
    EXPECT_EQ(full->child_count, 2u);
    EXPECT_EQ(full->children, full->inline_children);
    EXPECT_EQ(full->children[0], first);
    // Three children need more than the two inline slots, so this has to allocate. The count must
    // change only after that succeeds, or the node would claim a third child with no slot behind
    // it.
    EXPECT_EQ(essl_node_set_child_count(full, 3, &pool), 0);
    EXPECT_EQ(full->child_count, 2u);
    EXPECT_EQ(essl_node_new_unary(&pool, ESSL_OP_NEGATE, first), nullptr);
    EXPECT_EQ(essl_node_new_constant(&pool, 2), nullptr);
}

// Raising the count makes the capacity exactly 5, without the doubling that append uses, and fills
// the new slots with null. Lowering it leaves the capacity at 5 and simply stops counting b and
// the slots after it.
TEST_F(NodeTest, SetChildCount)
{
    essl_node *a = leaf(), *b = leaf();
    essl_node *n = essl_node_new_while(&pool, a, b);
    ASSERT_EQ(essl_node_set_child_count(n, 5, &pool), 1);
    EXPECT_EQ(n->capacity, 5u);
    EXPECT_EQ(children(n), (std::vector<essl_node *>{a, b, nullptr, nullptr, nullptr}));
    ASSERT_EQ(essl_node_set_child_count(n, 1, &pool), 1);
    EXPECT_EQ(n->capacity, 5u);
    EXPECT_EQ(children(n), std::vector<essl_node *>{a});
}

// The scalar count of the type says how many cells a cloned constant gets, 3 for the vec3 here, so
// a constant needs its type before it can be cloned. The cells get their own memory; otherwise the
// write of 99 into the copy would change the 11 in the original.
TEST_F(NodeTest, CloneIsShallowButCopiesConstantCells)
{
    essl_node *c = essl_node_new_constant(&pool, 3);
    c->type = vec(3);
    c->datum.constant.values[0] = 11;
    c->datum.constant.values[2] = 13;
    c->source_offset = 40;
    c->location_valid = 1;
    c->location_a = 5;
    c->location_b = 6;
    essl_node *copy = essl_node_clone(&pool, c);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->datum.constant.values, c->datum.constant.values);
    copy->datum.constant.values[0] = 99;
    EXPECT_EQ(c->datum.constant.values[0], 11u);
    EXPECT_EQ(copy->datum.constant.values[2], 13u);
    EXPECT_EQ(copy->type, vec(3));
    EXPECT_EQ(copy->source_offset, 40u);
    EXPECT_EQ(copy->location_a, 5u);
    EXPECT_EQ(copy->location_b, 6u);
    EXPECT_EQ(copy->location_valid, 1);

    // A type with more scalars than the source holds: the extra cells are 0.
    essl_node *short_one = essl_node_new_constant(&pool, 1);
    short_one->type = vec(4);
    short_one->datum.constant.values[0] = 7;
    copy = essl_node_clone(&pool, short_one);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->datum.constant.values[0], 7u);
    EXPECT_EQ(copy->datum.constant.values[3], 0u);

    EXPECT_EQ(essl_node_clone(&pool, essl_node_new_constant(&pool, 1)), nullptr) << "untyped constant";

    essl_node *x = leaf(), *y = leaf();
    essl_node *sum = essl_node_new_binary(&pool, ESSL_OP_ADD, x, y);
    sum->header |= 0x400;
    // The third child no longer fits the two inline slots, so sum now uses a separate array. The
    // clone is sized to the child count, 3, and has its children inline again.
    ASSERT_EQ(essl_node_append_child(&log, sum, leaf(), &pool), 1);
    copy = essl_node_clone(&pool, sum);
    EXPECT_EQ(copy->header, sum->header);
    EXPECT_EQ(copy->op.number, ESSL_OP_ADD);
    EXPECT_EQ(copy->children, copy->inline_children);
    EXPECT_EQ(copy->capacity, 3u);
    EXPECT_EQ(children(copy), children(sum));
    ASSERT_EQ(essl_node_append_child(&log, copy, leaf(), &pool), 1);
    EXPECT_EQ(sum->child_count, 3u);
}

// Copies parents and children down to the leaves and keeps a null child null. Symbols are not part
// of the tree, so the copied reference still points at the same one.
TEST_F(NodeTest, CloneTreeCopiesEveryNode)
{
    essl_node *c = essl_node_new_constant(&pool, 1);
    c->type = vec(1);
    c->datum.constant.values[0] = 5;
    essl_node *cond = essl_node_new_binary(&pool, ESSL_OP_LESS, ref(0), c);
    essl_node *tree = essl_node_new_if(&pool, cond, essl_node_new_block(&pool), nullptr);
    essl_node *copy = essl_node_clone_tree(&pool, tree);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->children[0], cond);
    EXPECT_EQ(copy->children[2], nullptr);
    EXPECT_NE(copy->children[1], tree->children[1]);
    EXPECT_EQ(copy->children[1]->header, ESSL_NODE_COMPOUND);
    essl_node *copied_constant = copy->children[0]->children[1];
    ASSERT_NE(copied_constant, c);
    copied_constant->datum.constant.values[0] = 6;
    EXPECT_EQ(c->datum.constant.values[0], 5u);
    EXPECT_EQ(copy->children[0]->children[0]->datum.symbol, symbol(0));

    // One uncopyable node fails the whole copy.
    essl_node *bad = essl_node_new_unary(&pool, ESSL_OP_NEGATE, essl_node_new_constant(&pool, 1));
    EXPECT_EQ(essl_node_clone_tree(&pool, bad), nullptr);
}

// The search goes down through the first operand of swizzles, member selects, indexing and
// assignments until it meets a variable or storage reference. For a.b[i].xy it passes swizzle,
// index and member select to reach a, symbol 0; the index variable i, symbol 1, must not be
// returned. Negation, addition and calls end the search with null.
TEST_F(NodeTest, LvalueSymbol)
{
    // a.b[i].xy
    essl_node *member = essl_node_new_unary(&pool, ESSL_OP_MEMBER_SELECT, ref(0));
    essl_node *indexed = essl_node_new_index(&pool, member, ref(1), vec(4));
    essl_node *swizzle = essl_node_new_unary(&pool, ESSL_OP_SWIZZLE, indexed);
    essl_node *call = essl_node_new_function_call(&pool, symbol(3), 1);
    // The argument is filled in so that a search which simply followed child 0 would find symbol 0
    // here and fail the case.
    call->children[0] = ref(0);
    essl_node *assign = essl_node_new_assign(&pool, ref(0), ESSL_OP_ASSIGN, ref(1));
    essl_node *storage = essl_node_new(&pool, ESSL_NODE_STORAGE_REF, 0);
    storage->op.number = ESSL_OP_STORAGE_REF;
    storage->datum.storage_ref.symbol = symbol(2);
    essl_node *vector_index = essl_node_new_binary(&pool, ESSL_OP_VECTOR_INDEX, storage, ref(1));

    struct {
        const char *what;
        const essl_node *node;
        essl_symbol *symbol;
    } const cases[] = {
        {"a.b[i].xy", swizzle, symbol(0)},
        {"f(a)", call, nullptr},
        {"(a = b)", assign, symbol(0)},
        {"a", ref(1), symbol(1)},
        {"storage", storage, symbol(2)},
        {"storage[i] of a vector", vector_index, symbol(2)},
        {"(a = b).x", essl_node_new_unary(&pool, ESSL_OP_SWIZZLE, assign), symbol(0)},
        {"-a", essl_node_new_unary(&pool, ESSL_OP_NEGATE, ref(0)), nullptr},
        {"a + b", essl_node_new_binary(&pool, ESSL_OP_ADD, ref(0), ref(1)), nullptr},
        {"f(a).x", essl_node_new_unary(&pool, ESSL_OP_SWIZZLE, call), nullptr},
        {"NULL operand", essl_node_new_unary(&pool, ESSL_OP_SWIZZLE, nullptr), nullptr},
        {"no children", essl_node_new_block(&pool), nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(essl_node_get_lvalue_symbol(c.node), c.symbol) << c.what;
}

TEST_F(NodeTest, ConstantInitializer)
{
    auto constant = [&] { return essl_node_new_constant(&pool, 1); };
    // The type has to be set because a constructor node by itself does not say whether it builds
    // an array or a vector, and the two are judged differently: an array goes by its first
    // element, while vec2(c) is refused.
    auto array_ctor = [&](essl_node *first, essl_node *second) {
        essl_node *n = essl_node_new_constructor(&pool, 2);
        n->type = essl_type_new_array(&pool, vec(1), 2);
        n->children[0] = first;
        n->children[1] = second;
        return n;
    };
    // Struct constructors are judged by each member, nested ones included. An empty list passes,
    // while one variable or one null slot fails the whole.
    auto struct_ctor = [&](std::vector<essl_node *> parts) {
        essl_node *n = essl_node_new_struct_constructor(&pool, static_cast<uint32_t>(parts.size()));
        for (size_t i = 0; i < parts.size(); i++)
            n->children[i] = parts[i];
        return n;
    };
    essl_node *vec_ctor = essl_node_new_constructor(&pool, 1);
    vec_ctor->type = vec(2);
    vec_ctor->children[0] = constant();

    struct {
        const char *what;
        const essl_node *node;
        int result;
    } const cases[] = {
        {"constant", constant(), 1},
        {"variable", ref(0), 0},
        {"vec2(c)", vec_ctor, 0},
        {"array(c, v)", array_ctor(constant(), ref(0)), 1},
        {"array(v, c)", array_ctor(ref(0), constant()), 0},
        {"array(array(c, v), v)", array_ctor(array_ctor(constant(), ref(0)), ref(0)), 1},
        {"S()", struct_ctor({}), 1},
        {"S(c, c)", struct_ctor({constant(), constant()}), 1},
        {"S(c, v)", struct_ctor({constant(), ref(1)}), 0},
        {"S(c, S(c))", struct_ctor({constant(), struct_ctor({constant()})}), 1},
        {"S(c, NULL)", struct_ctor({constant(), nullptr}), 0},
        {"NULL", nullptr, 0},
    };
    // array(array(c, v), v) gives 1 because only first elements are followed: the outer array's
    // first element is the inner array, whose first element is a constant. Later elements do not
    // affect the result.
    for (const auto &c : cases)
        EXPECT_EQ(essl_node_is_constant_initializer(c.node), c.result) << c.what;
}

TEST_F(NodeTest, VectorConcat)
{
    essl_node *first = ref(0);
    first->type = vec(2, 2);
    essl_node *second = ref(1);
    second->type = vec(1, 2);
    essl_node *position = leaf();
    position->source_offset = 17;
    position->location_valid = 1;
    position->location_a = 3;
    position->location_b = 4;

    essl_node *combine = essl_node_new_vector_concat(&pool, &store, first, second, position);
    ASSERT_NE(combine, nullptr);
    EXPECT_EQ(combine->header, ESSL_NODE_VECTOR_COMBINE);
    EXPECT_EQ(combine->op.number, ESSL_OP_VECTOR_COMBINE);
    EXPECT_EQ(combine->type, vec(3, 2));
    // Component i of the result comes from child map[i]: 0 and 1 from the first, 2 from the
    // second, and -1 marks an unused slot.
    EXPECT_EQ(map(combine, 4), (std::vector<int>{0, 0, 1, -1}));
    ASSERT_EQ(combine->child_count, 2u);
    const essl_node *low = combine->children[0];
    const essl_node *high = combine->children[1];
    EXPECT_EQ(low->op.number, ESSL_OP_SWIZZLE);
    EXPECT_EQ(children(low), std::vector<essl_node *>{first});
    EXPECT_EQ(children(high), std::vector<essl_node *>{second});
    // Each child already has the width of the result, with its components moved to their final
    // places: the second operand's component 0 sits at index 2. Combining then only has to pick a
    // child for each component.
    EXPECT_EQ(map(low, 4), (std::vector<int>{0, 1, -1, -1}));
    EXPECT_EQ(map(high, 4), (std::vector<int>{-1, -1, 0, -1}));
    for (const essl_node *n : {static_cast<const essl_node *>(combine), low, high}) {
        EXPECT_EQ(n->type, vec(3, 2));
        EXPECT_EQ(n->source_offset, 17u);
        EXPECT_EQ(n->location_valid, 1);
        EXPECT_EQ(n->location_a, 3u);
        EXPECT_EQ(n->location_b, 4u);
    }

    // With one operand missing there is nothing to join, so the other comes back as the same node,
    // not wrapped or copied.
    EXPECT_EQ(essl_node_new_vector_concat(&pool, &store, nullptr, second, position), second);
    EXPECT_EQ(essl_node_new_vector_concat(&pool, &store, first, nullptr, position), first);

    // Nothing that cannot be one vector of at most 16 components.
    essl_node *matrix = ref(2);
    matrix->type = mat(2, 2);
    EXPECT_EQ(essl_node_new_vector_concat(&pool, &store, matrix, second, position), nullptr);
    essl_node *wide = ref(3);
    // 15 components leave room for exactly one more: 15 + 1 = 16 is allowed, 15 + 2 = 17 is not.
    // The null passed below shows that the position is optional.
    wide->type = essl_type_get_basic(&store, ESSL_TYPE_FLOAT, 15, 3);
    EXPECT_EQ(essl_node_new_vector_concat(&pool, &store, wide, second, nullptr)->type->vector_size, 16);
    EXPECT_EQ(essl_node_new_vector_concat(&pool, &store, wide, first, nullptr), nullptr);
}

TEST_F(NodeTest, PositionSetters)
{
    essl_node *src = leaf();
    essl_node_set_source_offset(src, 9);
    essl_node_set_position_a(src, 1);
    essl_node_set_position_b(src, 2);
    src->location_valid = 1;
    src->type = vec(2);
    essl_node *dst = essl_node_new_unary(&pool, ESSL_OP_NEGATE, src);
    // src was created with operator number 0, so a copy that also took the operator would turn
    // this 10 into 0. Only the type, the offset, both positions and the valid flag may carry over.
    dst->op.number = 10;
    EXPECT_EQ(essl_node_copy_type_and_position(dst, src), dst);
    EXPECT_EQ(dst->type, vec(2));
    EXPECT_EQ(dst->source_offset, 9u);
    EXPECT_EQ(dst->location_valid, 1);
    EXPECT_EQ(dst->location_a, 1u);
    EXPECT_EQ(dst->location_b, 2u);
    EXPECT_EQ(dst->op.number, 10u);
}

} // namespace
