// The resource address passes: SPIR-V bindings through the default and the
// request's remap tables, the descriptor-set error and the binding warning,
// uniform-block locations and the used-set mask; GLSL ES buffer slots in
// order of first reference and the sizing of the built-in tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/core/addr/vexa_lir_addr_alloc.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Creates resource symbols with descriptor-set and binding metadata, references them from the
// entry block and runs one whole address pass over the module. The results are read back from
// symbol addresses, from metadata the pass writes and from the error log. References must be added
// before run_alloc, which closes the entry block with a return and then calls the pass. In the
// GLSL ES test the order of those references is itself the input that decides the slots.
const uint32_t kNoBinding = ~0u;

class LirAddrAlloc : public lir_test::PassTest {
  protected:
    void SetUp() override
    {
        PassTest::SetUp();
        uint32_t length = 0;
        ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, &length, 0), 1);
    }

    // A resource symbol referenced once in main through the address space.
    lir_symbol *resource(const char *name, uint32_t kind, uint32_t space, uint32_t set, uint32_t binding,
                         uint64_t size = 1)
    {
        // The binding is left out of the metadata for kNoBinding, which is different from binding
        // 0: the pass warns about the missing one.
        lir_symbol *s = lir_module_new_symbol(&context, name, kind, size, 4);
        EXPECT_NE(s, nullptr);
        EXPECT_TRUE(lir_metadata_set_int(s->metadata, "gfx.descriptor_set", set));
        if (binding != kNoBinding) {
            EXPECT_TRUE(lir_metadata_set_int(s->metadata, "gfx.binding", binding));
        }
        reference(s, space);
        return s;
    }

    // The address node needs no user; its presence in the block is enough for the pass to see the
    // symbol. The address space can matter as well as the kind, as with the sampler in the remap
    // test.
    void reference(lir_symbol *s, uint32_t space)
    {
        EXPECT_NE(lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_32, space), s),
                  nullptr);
    }

    cmpbe_chunk_TYPE *array_type(uint32_t count)
    {
        auto *t = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TYPE)));
        auto *a = static_cast<cmpbe_chunk_TPAR *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TPAR)));
        *t = {};
        *a = {};
        a->array_size = count;
        t->tpar = a;
        return t;
    }

    // A module pass with the log as the context word.
    bool run_alloc(int (*pass)(lir_pass_state *))
    {
        // Ends the entry block, so call this once per test, after the last node has been added.
        returns(entry, constant(entry, 0));
        lir_pass_state state{};
        state.error_log = &log;
        state.context = &context;
        state.module = module;
        state.pass_number = 1;
        state.scratch_pool = &pool;
        return pass(&state) != 0;
    }

    // The text pointer can be null, and building a std::string from null is undefined, so an empty
    // string takes its place.
    std::string log_text() const { return log.text != nullptr ? log.text : ""; }

    essl_error_log log{};
};

TEST_F(LirAddrAlloc, DefaultTablesNumberBindingsAcrossTheSetsSkippingThreeAndEight)
{
    // The running number is set * 16 + binding, plus 1 from number 3 on and plus 2 from number 7
    // on. Binding 7 gives 9, set 1 binding 0 gives 16 + 2 = 18, and set 3 binding 15 gives 63 + 2
    // = 65. The gaps occur once, not in each set.
    struct Row {
        uint32_t set, binding, hardware;
    };
    const std::vector<Row> rows = {{0, 0, 0}, {0, 3, 4}, {0, 7, 9}, {0, 15, 17}, {1, 0, 18}, {3, 15, 65}};
    std::vector<lir_symbol *> symbols;
    for (const Row &row : rows)
        symbols.push_back(resource("buffer", 7, 10, row.set, row.binding));
    ASSERT_TRUE(run_alloc(spirv_addr_alloc));
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(symbols[i]->address, rows[i].hardware) << "set " << rows[i].set << " binding " << rows[i].binding;
    // One bit per set: sets 0, 1 and 3 are used, set 2 is not.
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "gfx.used_sets"), 0b1011u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 0u);
}

TEST_F(LirAddrAlloc, RequestTablesGiveLiteralsAndAlternatives)
{
    // Entry 0 yields the address 5, without its high bit. For binding 1 the kind 4 symbol takes 9
    // from the alternative table and the kind 7 symbol takes 7 from the main one. An alternative
    // of 0xffffffff means none, so binding 2 falls back to 2.
    static const uint32_t table[] = {0x40000005, 7, 2};
    static const uint32_t alternative[] = {11, 9, 0xffffffff};
    static const lir_binding_remap_set sets[4] = {{3, table, alternative}, {}, {}, {}};
    cmpbe_v2_compile_request request{};
    request.binding_remap = sets;
    // The module just points at the local request, which must stay alive until the pass has run.
    module->request = &request;
    lir_symbol *literal = resource("literal", 7, 10, 0, 0);
    lir_symbol *kind4 = resource("kind4", 4, 10, 0, 1);
    lir_symbol *plain = resource("plain", 7, 10, 0, 1);
    lir_symbol *sampler = resource("sampler", 3, 4, 0, 1);
    lir_symbol *none = resource("no alternative", 4, 10, 0, 2);
    ASSERT_TRUE(run_alloc(spirv_addr_alloc));
    EXPECT_EQ(literal->address, 5u);
    EXPECT_EQ(kind4->address, 9u);
    EXPECT_EQ(plain->address, 7u);
    EXPECT_EQ(none->address, 2u);
    // A texture read as a sampler address keeps its location.
    EXPECT_EQ(lir_metadata_get_int(sampler->metadata, "gfx.sampler_address"), 9u);
    EXPECT_EQ(sampler->address, LIR_SYMBOL_UNPLACED);
}

TEST_F(LirAddrAlloc, BindingsPastTheTableWarnAndUseZero)
{
    // Bindings 0 to 15 fit in a set, so 16 is the first one past the table. The missing binding is
    // handled the same way, which makes two warnings and no error.
    lir_symbol *far = resource("far", 7, 10, 0, 16);
    lir_symbol *unbound = resource("unbound", 7, 10, 0, kNoBinding);
    ASSERT_TRUE(run_alloc(spirv_addr_alloc));
    EXPECT_EQ(far->address, 0u);
    EXPECT_EQ(unbound->address, 0u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 2u);
    EXPECT_NE(log_text().find("'Binding' is larger than allowed maximum"), std::string::npos) << log_text();
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
}

TEST_F(LirAddrAlloc, ADescriptorSetAboveThreeFailsTheCompile)
{
    resource("set4", 7, 10, 4, 0);
    EXPECT_FALSE(run_alloc(spirv_addr_alloc));
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    EXPECT_NE(log_text().find("SPV01"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("'DescriptorSet' is larger than allowed maximum"), std::string::npos) << log_text();
}

TEST_F(LirAddrAlloc, UserUniformBlocksTakeTheirBindingAsTable)
{
    lir_symbol *user = lir_module_new_symbol(&context, "ubo", 9, 16, 4);
    lir_symbol *inline_block = lir_module_new_symbol(&context, "inline", 9, 16, 4);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(inline_block, nullptr);
    ASSERT_TRUE(lir_metadata_set_flag(user->metadata, "gfx.is_user_declared_ubo", true));
    ASSERT_TRUE(lir_metadata_set_int(user->metadata, "gfx.binding", 2));
    ASSERT_TRUE(lir_metadata_set_flag(inline_block->metadata, "gfx.is_inline_block", true));
    ASSERT_TRUE(lir_metadata_set_int(inline_block->metadata, "gfx.descriptor_set", 2));
    ASSERT_TRUE(lir_metadata_set_int(inline_block->metadata, "gfx.binding", 1));
    ASSERT_TRUE(run_alloc(spirv_addr_alloc));
    EXPECT_EQ(user->address, 0x20000u);
    // An inline block is numbered like a buffer: 2 * 16 + 1 = 33, plus 2 for the skipped numbers.
    // The user block instead gets binding 2 times 0x10000.
    EXPECT_EQ(inline_block->address, 35u);
    // Bit 2 comes from the inline block; the user block has no descriptor set in its metadata and
    // counts as set 0.
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "gfx.used_sets"), 0b101u);
}

TEST_F(LirAddrAlloc, TheViewportTransformKeepsItsUniform)
{
    lir_node *v = node(entry, CMPBE_OP_VIEWPORT_TRANSFORM, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4));
    use(v, 0, node(entry, CMPBE_OP_PARAMETER, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4)));
    ASSERT_TRUE(run_alloc(spirv_addr_alloc));
    lir_symbol *viewport = lir_module_find_symbol(&context, "gl_vexa_ViewportTransform", 9);
    ASSERT_NE(viewport, nullptr);
    // Nothing references the uniform by address here, so this flag is what lets the later symbol
    // collection pick it up.
    EXPECT_TRUE(lir_metadata_get_flag(viewport->metadata, "keep_symbol"));
}

TEST_F(LirAddrAlloc, GlesBuffersTakeSlotsInOrderOfFirstReference)
{
    lir_symbol *table = lir_get_builtin_uniform(&context, 1);
    lir_symbol *sizes = lir_get_builtin_uniform(&context, 3);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(sizes, nullptr);
    // The pass enlarges these same symbols in place, so their single-entry sizes have to be saved
    // first.
    const uint64_t table_size = table->size, sizes_size = sizes->size;
    lir_symbol *four = lir_module_new_symbol(&context, "four", 7, 64, 4);
    lir_symbol *one = lir_module_new_symbol(&context, "one", 7, 16, 4);
    lir_symbol *image = lir_module_new_symbol(&context, "image", 3, 1, 4);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(image, nullptr);
    four->type_desc = array_type(4);
    reference(four, 10);
    reference(one, 10);
    reference(four, 10);
    reference(image, 3);
    ASSERT_TRUE(run_alloc(gles_addr_alloc));
    // The array of 4 takes slots 0 to 3 and the next buffer takes 4. The second reference to four
    // adds nothing, so the table has 4 + 1 = 5 entries.
    EXPECT_EQ(four->address, 0u);
    EXPECT_EQ(one->address, 4u);
    EXPECT_EQ(table->size, table_size * 5);
    // One image or many: 21 entries.
    EXPECT_EQ(sizes->size, sizes_size * 21);
}

} // namespace
