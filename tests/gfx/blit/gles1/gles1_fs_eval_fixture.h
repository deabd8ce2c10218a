/*
 * Builds fragment code from a `gles1_fragment_key` and evaluates it on the CPU, with Callback
 * supplying the operations that need shader inputs or have effects. A test fills the key, calls
 * Create, then gives symbols their bytes, in that order, because `memory` is keyed by the symbol
 * pointers of the builder that Create makes. Run evaluates the final colour source alone in a
 * small function of its own and returns its lanes. RunBody evaluates the whole shader, whose
 * outcome is seen only through the Record.
 */
#ifndef GLES1_FS_EVAL_FIXTURE_H
#define GLES1_FS_EVAL_FIXTURE_H

// A fragment generator's builder with chosen symbol bytes, run in the LIR
// evaluator: varying reads take the symbol's bytes at the element's index,
// a texture sample returns its coordinates narrowed to 16 bits (so a test
// sees where it sampled), and the fragment effects are recorded.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/vexa_lir.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include <functional>

namespace gles1_fs_eval {

using lir_gen_eval::bits_f16;
using lir_gen_eval::f16_bits;

inline constexpr uint32_t kGpu = 0x120100;

inline void *Alloc(uint32_t size)
{
    return malloc(size);
}
inline void Free(void *p)
{
    free(p);
}

// Combiner word: arguments (source, operand), function, scale code.
inline uint32_t Combiner(uint32_t function, uint32_t s0, uint32_t o0, uint32_t s1 = 0, uint32_t o1 = 0, uint32_t s2 = 0,
                         uint32_t o2 = 0, uint32_t scale = 0)
{
    // Each argument takes eight bits, five for the source and three for the operand. Combiner(1,
    // 10, 0, 3, 2) gives 10 | 3 << 8 | 2 << 13 | 1 << 24 = 0x0100430A. Nothing is masked, so a
    // source above 31 would spill into its operand.
    return s0 | o0 << 5 | s1 << 8 | o1 << 13 | s2 << 16 | o2 << 21 | function << 24 | scale << 27;
}

// What a run did: whether a discard's condition held, and the colour the
// output wrote.
struct Record : lir_gen_eval::Callback {
    bool discarded = false;
    // Stays empty until a colour write, and grows by four lanes with each one, so a second write
    // would show as a size of 8.
    std::vector<float> color;
};

// Reads a lane as half or as single precision by the view's element size; a size other than 16
// bits is taken as 32.
inline float Lane(lir_node *view, uint32_t i)
{
    const uint64_t bits = lir_const_get_lane_bits(view, i);
    return lir_type_get_element_size(view->type) == LIR_SIZE_CLASS_16 ? lir_gen_eval::bits_f16(bits)
                                                                      : lir_gen_eval::bits_f32(bits);
}

// Gives a node its value, or records its effect, and returns false when it cannot. `data` has to
// point to a Record; opcodes without a case here go on to the shared callback with the same
// pointer.
inline bool Callback(lir_node *node, void *data)
{
    auto &cb = *static_cast<Record *>(data);
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    switch (node->opcode) {
    case CMPBE_OP_PURE_READ_F:
    case CMPBE_OP_PURE_READ_S: {
        // The byte offset is the element index times the size of the whole value read: a vector of
        // four halves is 8 bytes, so index 1 reads from byte 8 of the symbol.
        const lir_symbol *symbol = lir_gen_eval::address_base(lir_node_get_operand(node, 0));
        const uint32_t bytes =
            lir_size_class_bytes(lir_type_get_element_size(node->type)) * lir_type_get_vector_width(node->type);
        return a != nullptr && symbol != nullptr &&
               lir_gen_eval::read_memory(cb, node, symbol, lir_const_get_lane_bits(a, 0) * bytes);
    }
    case CMPBE_OP_TEX_165: {
        lir_node *coordinates = lir_eval_operand_view(node, 2);
        if (coordinates == nullptr)
            return false;
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; i < 4; i++)
            lanes.push_back(lir_gen_eval::f16_bits(Lane(coordinates, i)));
        return lir_gen_eval::store(node, lanes);
    }
    // Computed in single precision and narrowed at the end. The lanes are stored as halves, so a
    // result type of another size is refused.
    case CMPBE_OP_FSUB: {
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; i < lir_type_get_vector_width(node->type); i++)
            lanes.push_back(lir_gen_eval::f16_bits(Lane(a, i) - Lane(b, i)));
        return lir_type_get_element_size(node->type) == LIR_SIZE_CLASS_16 && lir_gen_eval::store(node, lanes);
    }
    case CMPBE_OP_EXP2:
    case CMPBE_OP_SQRT: {
        // Where the GPU's SFU model does not compute them.
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; i < lir_type_get_vector_width(node->type); i++) {
            const float x = Lane(a, i);
            lanes.push_back(lir_gen_eval::f16_bits(node->opcode == CMPBE_OP_EXP2 ? exp2f(x) : sqrtf(x)));
        }
        return lir_type_get_element_size(node->type) == LIR_SIZE_CLASS_16 && lir_gen_eval::store(node, lanes);
    }
    case CMPBE_OP_NOT:
        return lir_gen_eval::store(node, {~lir_const_get_lane_bits(a, 0)});
    case CMPBE_OP_SYSVAL_76:
        return lir_gen_eval::store(node, {0xffffu});
    case CMPBE_OP_ATEST:
        return lir_gen_eval::store(node, {lir_const_get_lane_bits(b, 0)});
    // Only bit 0 of the condition counts, and a later false condition does not clear an earlier
    // true one. Evaluation goes on after a discard, so the colour is recorded even then.
    case CMPBE_OP_EFFECT_29:
        cb.discarded = cb.discarded || (lir_const_get_lane_bits(a, 0) & 1u) != 0;
        return true;
    case CMPBE_OP_COLOR_WRITE:
        for (uint32_t i = 0; i < 4; i++)
            cb.color.push_back(Lane(a, i));
        return true;
    default:
        return lir_gen_eval::callback(node, data);
    }
}

class Gles1FsStageTest : public ::testing::Test {
  protected:
    // The key starts at zero because the helpers below only OR bits into it.
    void SetUp() override
    {
        cmpbep_allocator_init(&allocator, Alloc, Free);
        ASSERT_TRUE(cmpbep_pool_init(&pool, 0, &allocator));
        ASSERT_TRUE(cmpbep_pool_init(&eval_pool, 0, &allocator));
        memset(&key, 0, sizeof key);
    }
    // The builder was created in `pool`, so it is released first. It is still null when the test
    // never called Create.
    void TearDown() override
    {
        gles1_fs_builder_release(builder);
        cmpbep_pool_destroy(&eval_pool);
        cmpbep_pool_destroy(&pool);
    }
    // Key word 0: initial previous = primary colour, final colour as given.
    void Final(uint32_t source) { key.words[0] |= 10u << 16 | source << 21; }
    // Stage k uses bits 2k and 2k + 1 of word 0 and words 2 + 2k and 3 + 2k: k = 1 sets bits 2 and
    // 3 and words 4 and 5. At k = 8 the presence bits would run into the field that Final writes
    // from bit 16. Calling it twice for one stage merges the words.
    void Stage(uint32_t k, uint32_t rgb, uint32_t alpha, bool rgb_present = true, bool alpha_present = true)
    {
        key.words[0] |= (rgb_present ? 1u : 0u) << (2 * k) | (alpha_present ? 1u : 0u) << (2 * k + 1);
        key.words[2 + 2 * k] |= rgb;
        key.words[3 + 2 * k] |= alpha;
    }
    void Create()
    {
        builder = gles1_fs_builder_create(&pool, &key, kGpu, nullptr);
        ASSERT_NE(builder, nullptr);
    }
    void Half4(uint32_t symbol, const float v[4])
    {
        std::vector<uint8_t> bytes(8);
        for (uint32_t i = 0; i < 4; i++) {
            const uint16_t h = f16_bits(v[i]);
            memcpy(&bytes[2 * i], &h, 2);
        }
        memory[builder->symbols[symbol]] = bytes;
    }
    // The values are packed without gaps, so eight of them serve a four-wide read as elements 0
    // and 1. A second call for the same symbol replaces its bytes.
    void Halves(uint32_t symbol, const std::vector<float> &v)
    {
        std::vector<uint8_t> bytes(2 * v.size());
        for (size_t i = 0; i < v.size(); i++) {
            const uint16_t h = f16_bits(v[i]);
            memcpy(&bytes[2 * i], &h, 2);
        }
        memory[builder->symbols[symbol]] = bytes;
    }
    void Floats(uint32_t symbol, const std::vector<float> &v)
    {
        std::vector<uint8_t> bytes(4 * v.size());
        memcpy(bytes.data(), v.data(), bytes.size());
        memory[builder->symbols[symbol]] = bytes;
    }
    // The final colour (the source of key word 0 bits 21-25, operand 4) as
    // floats; the built node in *built.
    std::vector<float> Run(lir_node **built = nullptr)
    {
        Record cb;
        cb.memory = &memory;
        const uint32_t source = (key.words[0] >> 21) & 31u;
        lir_node *last = nullptr;
        // The builder has to point at this function's block before the source is requested, since
        // that is where its nodes are to go.
        std::vector<uint64_t> lanes = RunWith(cb, [&](lir_block *block) {
            builder->current = block;
            last = gles1_fs_get_source(builder, source, 4, 8);
            return last;
        });
        if (built != nullptr)
            *built = last;
        std::vector<float> out;
        for (uint64_t lane : lanes)
            out.push_back(bits_f16(lane));
        return out;
    }
    // Wraps what `build` returns in a function with one result and evaluates it. A null node, or a
    // run that does not complete, gives no lanes, which the size check of ExpectColor then
    // reports.
    std::vector<uint64_t> RunWith(Record &cb, const std::function<lir_node *(lir_block *)> &build)
    {
        lir_context *c = builder->context;
        lir_function *f = lir_function_new(c, 1, &result_type, "run", 1, 0, nullptr);
        lir_block *b = lir_block_new(c, f);
        lir_node *last = build(b);
        if (last == nullptr)
            return {};
        // The function is declared to return four halves, so a scalar is spread over four lanes
        // before it can leave the block.
        if (lir_type_get_vector_width(last->type) == 1)
            last = lir_build_splat(c, last, 4);
        EXPECT_EQ(last->type, result_type);
        EXPECT_NE(lir_block_make_exit(c, b, 1, &last), nullptr);
        lir_node *out = nullptr;
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(c, &eval_pool, f, 1, &out, 10000, &incomplete, Callback, &cb, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; !incomplete && out != nullptr && i < 4; i++)
            lanes.push_back(lir_const_get_lane_bits(out, i));
        return lanes;
    }
    // The whole shader: the body built and "__start" run from block 0.
    Record RunBody()
    {
        Record cb;
        cb.memory = &memory;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a Record.
        EXPECT_EQ(gles1_fs_build_body(builder), 1u);
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(builder->context, &eval_pool, builder->function, 0, nullptr, 10000, &incomplete,
                                      Callback, &cb, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        return cb;
    }
    void ExpectColor(const std::vector<float> &got, const std::vector<float> &want)
    {
        // Sizes are checked first, so the loop does not index past a shorter result. The tolerance
        // leaves room for half precision, whose steps just above 1 are about 0.001.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(got[i], want[i], 2e-3) << "lane " << i;
    }

    cmpbep_allocator allocator;
    cmpbep_pool pool, eval_pool;
    gles1_fragment_key key;
    gles1_fs_builder *builder = nullptr;
    lir_gen_eval::Memory memory;
    const lir_type result_type = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
};

} // namespace gles1_fs_eval

#endif
