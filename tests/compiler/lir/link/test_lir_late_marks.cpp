// Two late passes that look at few nodes: program_metadata, which marks
// the storage buffers a write is reached from, and optimize_precision,
// which lets texture and input operations return the 16-bit results their
// uses narrow to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Runs the two passes on functions put together node by node and checks a symbol flag in one case
// and the rebuilt texture node in the other. The first two tests are tables: each row switches to
// a new name, builds its nodes in the entry block, ends the block, runs the pass and compares the
// result with the row's expectation. The last test covers what a table row leaves out, the pin and
// the order edges of a texture node that gets replaced.
lir_type ptr_in(uint32_t space)
{
    return lir_type_make_pointer(LIR_SIZE_CLASS_32, space);
}

class LirLateMarks : public lir_test::PassTest {
  protected:
    lir_node *param(lir_type type) { return node(entry, CMPBE_OP_PARAMETER, type); }

    // Operands are attached in vector order, so the position in the list is the operand index:
    // address first, then value or index.
    lir_node *op(uint32_t opcode, lir_type type, std::vector<lir_node *> operands)
    {
        lir_node *n = node(entry, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }
};

// How the address of a buffer reaches memory, and whether that makes it
// written.
TEST_F(LirLateMarks, StorageBuffersReachedByAWriteAreMarkedStored)
{
    struct Row {
        const char *what;
        // Rows with 10 are expected to be walked for writes. The row with 9 stores directly to its
        // symbol and must still stay unmarked.
        uint32_t space;
        // Made in this order, so the last comes first in the use list.
        std::vector<uint32_t> accesses;
        bool through_offset;
        // A store then writes through the address the last access read.
        bool store_through_result;
        // The expected state of the symbol's flag after the pass.
        bool stored;
    };
    const std::vector<Row> rows = {
        {"store at symbol plus offset", 10, {CMPBE_OP_STORE}, true, false, true},
        {"atomic", 10, {CMPBE_OP_ATOMIC_ADD}, false, false, true},
        {"only loaded", 10, {CMPBE_OP_LOAD}, true, false, false},
        {"loaded, then stored through the same address", 10, {CMPBE_OP_STORE, CMPBE_OP_LOAD}, true, false, true},
        {"a loaded value is not followed", 10, {CMPBE_OP_LOAD}, false, true, false},
        {"the integer-address load is followed", 10, {CMPBE_OP_MEM_194}, false, true, true},
        {"a uniform buffer is not walked", 9, {CMPBE_OP_STORE}, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        switch_to(row.what);
        lir_symbol *s = lir_module_new_symbol(&context, row.what, 7, 16, 4);
        ASSERT_NE(s, nullptr);
        lir_node *ref = lir_node_new_symbol_address(&context, entry, ptr_in(row.space), s);
        ASSERT_NE(ref, nullptr);
        lir_node *address = ref;
        if (row.through_offset)
            address = op(CMPBE_OP_ADD, ptr_in(row.space), {ref, constant(entry, 4)});
        lir_node *last = nullptr;
        // A load takes only the address. The others take a second operand, which is the value for
        // a store or atomic and the index for MEM_194. In the row with STORE and then LOAD, the
        // load heads the use list, so a walk that stopped at the first use would miss the store.
        for (uint32_t opcode : row.accesses) {
            if (opcode == CMPBE_OP_LOAD)
                last = op(opcode, ptr_in(row.space), {address});
            else
                last = op(opcode, ptr_in(row.space), {address, constant(entry, 1)});
        }
        // The result was given a pointer type so that it can serve as an address here. After a
        // plain load the pointer came out of memory and the write belongs to some other object;
        // after MEM_194 the result still counts as reached from the symbol.
        if (row.store_through_result)
            op(CMPBE_OP_STORE, 0, {last, constant(entry, 2)});
        returns(entry, constant(entry, 0));
        EXPECT_TRUE(run("program_metadata_pass"));
        EXPECT_EQ(lir_metadata_get_flag(s->metadata, "gfx.stored_ssbo"), row.stored);
    }
}

// Callers pass 1 for the narrow results; the checks below treat that class and LIR_SIZE_CLASS_16
// as the same.
lir_type f(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// The uses of one texture result, and what becomes of it.
TEST_F(LirLateMarks, TextureResultsNarrowedByEveryUseAreMadeNarrow)
{
    // TRUNC3 and TRUNC2 differ only in the rounding immediate, and only 3 may be folded into the
    // texture result. SHARED_SWIZZLE both truncates a swizzle and returns it untruncated, so a
    // wide use remains behind the swizzle.
    enum Use { TRUNC3, TRUNC2, INT_TRUNC, SWIZZLE_XY_TRUNC3, WIDE, SHARED_SWIZZLE };
    struct Row {
        const char *what;
        uint32_t size_class;
        std::vector<Use> uses;
        // Whether the result is to become 16-bit. One use that disagrees is enough to keep it as
        // it was.
        bool narrowed;
    };
    const std::vector<Row> rows = {
        {"one default truncation", LIR_SIZE_CLASS_32, {TRUNC3}, true},
        {"another rounding", LIR_SIZE_CLASS_32, {TRUNC2}, false},
        {"two truncations, one through .xy", LIR_SIZE_CLASS_32, {TRUNC3, SWIZZLE_XY_TRUNC3}, true},
        {"float and integer truncation", LIR_SIZE_CLASS_32, {TRUNC3, INT_TRUNC}, false},
        {"a 32-bit use as well", LIR_SIZE_CLASS_32, {TRUNC3, WIDE}, false},
        {"a swizzle with two uses", LIR_SIZE_CLASS_32, {SHARED_SWIZZLE}, false},
        {"already 16-bit", LIR_SIZE_CLASS_16, {TRUNC3}, false},
        {"64-bit", LIR_SIZE_CLASS_64, {TRUNC3}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        switch_to(row.what);
        // Six separate parameters, so that a rebuilt node with swapped or dropped operands fails
        // the comparison by pointer.
        lir_node *p[6];
        for (lir_node *&x : p)
            x = param(kI32);
        lir_node *t = lir_node_new_tex165(&context, entry, f(row.size_class, 4), 11, 12, 13, 14, 15, p[0], p[1], p[2],
                                          p[3], p[4], p[5]);
        ASSERT_NE(t, nullptr);
        // A value that is not passed to the constructor, to show that the payload is carried over
        // whole and not only rebuilt from the constructor's arguments.
        t->payload.tex.h2 = 0x1234;
        lir_swizzle xy;
        // The two-lane identity selects lanes 0 and 1, that is .xy of the four-lane result.
        lir_swizzle_identity(&xy, 2);
        std::vector<lir_node *> results;
        for (Use u : row.uses) {
            switch (u) {
            case TRUNC3:
            case TRUNC2:
                results.push_back(
                    lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, f(1, 4), u == TRUNC3 ? 3 : 2, t));
                break;
            case INT_TRUNC:
                results.push_back(
                    lir_node_new_unary(&context, entry, CMPBE_OP_TRUNC, lir_type_make(LIR_TYPE_KIND_INT, 1, 4), t));
                break;
            case SWIZZLE_XY_TRUNC3:
            case SHARED_SWIZZLE: {
                lir_node *sw = lir_node_new_swizzle(&context, entry, f(row.size_class, 2), lir_swizzle_low(&xy),
                                                    lir_swizzle_high(&xy), t);
                results.push_back(lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, f(1, 2), 3, sw));
                if (u == SHARED_SWIZZLE)
                    results.push_back(sw);
                break;
            }
            case WIDE:
                results.push_back(t);
                break;
            }
        }
        // Returning all results gives each one a use. WIDE has no node of its own: the texture
        // result is returned directly at 32 bits.
        lir_node *r = node(entry, CMPBE_OP_RETURN_VALUES, 0);
        for (uint32_t i = 0; i < results.size(); i++)
            use(r, i, results[i]);
        ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        EXPECT_TRUE(run("optimize_precision"));

        std::vector<lir_node *> tex = nodes_of(fn, CMPBE_OP_TEX_165);
        // Exactly one texture node may remain: a narrowed result replaces the wide one and does
        // not sit beside it.
        ASSERT_EQ(tex.size(), 1u);
        lir_node *now = tex[0];
        EXPECT_EQ(lir_type_get_element_size(now->type), row.narrowed ? LIR_SIZE_CLASS_16 : row.size_class);
        EXPECT_EQ(now->payload.tex.w[0], 11u);
        EXPECT_EQ(now->payload.tex.h2, 0x1234u);
        for (uint32_t i = 0; i < 6; i++)
            EXPECT_EQ(lir_node_get_operand(now, i), p[i]);
        if (!row.narrowed) {
            // When nothing narrows, the very same node has to survive, not an equal copy.
            EXPECT_EQ(now, t);
            continue;
        }
        // Each returned value is the new result, or a swizzle of it, with
        // no truncation left.
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_FTRUNC).size(), 0u);
        for (uint32_t i = 0; i < results.size(); i++) {
            lir_node *v = lir_node_get_operand(r, i);
            // Indexing row.uses by result number works because the row with SHARED_SWIZZLE is not
            // narrowed and has already left through the continue above. The other uses add one
            // result each.
            bool swizzled = row.uses[i] == SWIZZLE_XY_TRUNC3;
            EXPECT_EQ(v->opcode, swizzled ? CMPBE_OP_SWIZZLE : CMPBE_OP_TEX_165);
            // A narrowed swizzle keeps its two lanes and the plain result its four; only the
            // element size changes, so .xy of a 4 x 16-bit result is 2 x 16-bit.
            EXPECT_EQ(v->type, f(1, swizzled ? 2 : 4));
            if (swizzled) {
                EXPECT_EQ(lir_node_get_operand(v, 0), now);
                EXPECT_EQ(v->payload.swizzle.sel[1], 1);
            }
        }
    }
}

// A pinned result keeps its place between the side effects around it.
TEST_F(LirLateMarks, APinnedTextureResultKeepsItsOrder)
{
    lir_node *before = op(CMPBE_OP_STORE, 0, {param(ptr_in(2)), constant(entry, 1)});
    // Pins are added in the order store, texture, store, and the two order edges below state the
    // same sequence explicitly.
    lir_node_pin_to_block_end(before, entry);
    lir_node *t = lir_node_new_tex167(&context, entry, f(LIR_SIZE_CLASS_32, 4), 1, 2, 3, 4, param(kI32), param(kI32),
                                      param(kI32), param(kI32), param(kI32));
    ASSERT_NE(t, nullptr);
    lir_node_pin_to_block_end(t, entry);
    lir_node *after = op(CMPBE_OP_STORE, 0, {param(ptr_in(2)), constant(entry, 2)});
    lir_node_pin_to_block_end(after, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, before, t), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, t, after), nullptr);
    // A single truncation with the default rounding, the simplest case that makes the pass replace
    // the node.
    returns(entry, lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, f(1, 4), 3, t));
    EXPECT_TRUE(run("optimize_precision"));
    std::vector<lir_node *> tex = nodes_of(fn, CMPBE_OP_TEX_167);
    ASSERT_EQ(tex.size(), 1u);
    lir_node *now = tex[0];
    EXPECT_EQ(lir_type_get_element_size(now->type), LIR_SIZE_CLASS_16);
    EXPECT_TRUE(lir_node_is_pinned(now));
    // The replacement is a different type of result, so its pin and both edges have to be carried
    // over. If an edge were lost, the texture operation would no longer be ordered against the
    // store on that side.
    lir_use *pred = lir_node_first_order_pred(now);
    lir_use *succ = lir_node_first_order_succ(now);
    ASSERT_NE(pred, nullptr);
    ASSERT_NE(succ, nullptr);
    EXPECT_EQ(lir_use_source(pred), before);
    EXPECT_EQ(lir_use_target(succ), after);
}

} // namespace
