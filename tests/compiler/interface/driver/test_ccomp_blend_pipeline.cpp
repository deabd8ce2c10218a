// Blend shaders through the back end's real blend pipeline: the module the
// generator builds, compiled by the default back end (the pipeline kind of
// a blend stage), is a VBS2 binary whose blend chunk holds machine code in
// the shape the blend cache reads.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/interface/ccomp_blend_test.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace {

using namespace blend_gen_test;

struct Compiled {
    std::vector<uint8_t> binary;
    std::string log;
};

// The request's shader as the real pipeline of the GPU writes it.
Compiled CompileThroughPipeline(const cmpbe_blend_request &request, uint32_t gpu_id)
{
    Compiled out;
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, Alloc, Free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return out;
    cmpbep_blend_gen *gen = cmpbep_blend_gen_build(&pool, &request, gpu_id, nullptr);
    auto *words = static_cast<cmpbep_word_buffer *>(cmpbep_pool_alloc(&pool, sizeof(cmpbep_word_buffer)));
    if (gen != nullptr && words != nullptr && cmpbep_word_buffer_init(words, &pool)) {
        gen->context->target->backend = cmpbep_default_backend;
        lir_run_request run;
        memset(&run, 0, sizeof run);
        run.output = words;
        run.run_mode = LIR_COMPILE_RUN_ALL;
        lir_compile_result *result = lir_compile_run(gen->context, &run);
        const essl_error_log *log = gen->context->error_log;
        if (log != nullptr && log->text != nullptr)
            out.log = log->text;
        if (result != nullptr && cmpbep_word_buffer_is_whole(words)) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(cmpbep_word_buffer_words(words));
            out.binary.assign(bytes, bytes + 4 * cmpbep_word_buffer_word_count(words));
        }
        lir_compile_result_free(result);
    }
    cmpbep_blend_gen_release(gen);
    cmpbep_pool_destroy(&pool);
    return out;
}

// The reader's blocks, freed together.
struct Blocks {
    std::vector<void *> all;
    ~Blocks()
    {
        for (void *p : all)
            free(p);
    }
};

void *BlockAlloc(void *user, size_t size)
{
    void *p = calloc(1, size != 0 ? size : 1);
    if (p != nullptr)
        static_cast<Blocks *>(user)->all.push_back(p);
    return p;
}

void BlockFree(void *, void *) {}

// What the cache takes from a compile: no message, a blend chunk whose
// code is whole clauses of instructions, its offset inside the code and a
// register need.
void ExpectCodeTheCacheReads(const Compiled &c)
{
    EXPECT_EQ(c.log, "");
    ASSERT_FALSE(c.binary.empty());
    Blocks blocks;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = &blocks;
    vbs2_stream_init_reader(&stream, BlockAlloc, BlockFree, nullptr, c.binary.data(), uint32_t(c.binary.size()));
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(vbs2_read_binary(&stream, &root), VBS2_STATUS_OK);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->cble, nullptr);
    const cmpbe_chunk_EBIN &ebin = root->cble->ebin;
    ASSERT_NE(ebin.objc.data, nullptr);
    ASSERT_GT(ebin.objc.size, 0u);
    EXPECT_EQ(ebin.objc.size % 16, 0u);
    EXPECT_LT(ebin.fsha.offset, ebin.objc.size);
    EXPECT_GT(ebin.fsha.nof_reg, 0u);
    // The code is whole clauses of instructions.
    std::vector<vexa_test::DecodedClause> clauses;
    std::string error;
    ASSERT_TRUE(vexa_test::decode_code(static_cast<const uint8_t *>(ebin.objc.data), ebin.objc.size, &clauses, &error))
        << error;
    unsigned tuples = 0;
    for (const vexa_test::DecodedClause &clause : clauses)
        tuples += clause.tuples;
    EXPECT_GT(tuples, 1u);
    vbs2_stream_term(&stream);
}

// A request of each blend equation with each factor family: the standard
// equations with every source factor (plain and one-minus) against a
// destination factor of another family, and every advanced equation.
std::vector<cmpbe_blend_request> EquationsAndFactors(uint32_t format)
{
    std::vector<cmpbe_blend_request> requests;
    for (uint32_t eq = 0; eq <= 4; eq++)
        for (uint32_t f = 0; f <= 7; f++)
            requests.push_back(
                Request(Both(format, eq, f, f & 1, (f + 3) % 8, (f >> 1) & 1), Control(0), 0.25f, 0.5f, 0.75f, 1.0f));
    for (uint32_t eq = 5; eq <= 19; eq++)
        requests.push_back(Request(Equation(format, true, eq, 1, 0, 0, 0) | Alpha(0, 1, 0, 1, 1), Control(0)));
    return requests;
}

TEST(BlendPipeline, EveryEquationAndFactorCompilesToCodeTheCacheReads)
{
    // Four 16-bit and four 32-bit float tiles, on a GPU that writes the
    // tile with its own operation (Gx02) and on ones that blend-store it.
    const uint32_t formats[] = {0, 12};
    const uint32_t gpus[] = {0x0E0000, 0x0c0001, 0x130000};
    for (uint32_t format : formats)
        for (uint32_t gpu : gpus)
            for (const cmpbe_blend_request &r : EquationsAndFactors(format)) {
                SCOPED_TRACE(testing::Message() << std::hex << "gpu " << gpu << " equation " << r.equation);
                ExpectCodeTheCacheReads(CompileThroughPipeline(r, gpu));
            }
}

// Every format code through each kind of write path: colour blending with
// the uniform constant, an advanced equation per sample, a logic operation
// on the tile bits with single-sample invocation, and the three-channel
// formats' three-lane tile writes.
TEST(BlendPipeline, EveryFormatThroughEveryPathCompiles)
{
    for (uint32_t gpu : {0x0E0000u, 0x0c0001u})
        for (uint32_t code = 0; code < 64; code++) {
            const cmpbe_blend_request requests[] = {
                Request(Both(code, 0, 5, 0, 6, 1), Control(0, 15, 1u << 23 | 1u << 22)),
                Request(Equation(code, true, 16, 0, 0, 0, 0), Control(1, 7)),
                Request(Equation(code, true, 0, 0, 0, 0, 0), Control(2, 11, 9u << 1 | 1u | 1u << 17)),
                Request(Equation(code, false, 0, 0, 0, 0, 0), Control(0, 5, 6u << 1 | 1u)),
            };
            for (const cmpbe_blend_request &r : requests) {
                SCOPED_TRACE(testing::Message() << std::hex << "gpu " << gpu << " format " << std::dec << code
                                                << std::hex << " equation " << r.equation << " control " << r.control);
                ExpectCodeTheCacheReads(CompileThroughPipeline(r, gpu));
            }
        }
}

// Different requests are different code, equal ones the same.
TEST(BlendPipeline, TheCodeFollowsTheRequest)
{
    const cmpbe_blend_request add = Request(Both(0, 0, 1, 0, 1, 1), Control(0));
    const cmpbe_blend_request multiply = Request(Equation(0, true, 5, 1, 0, 0, 0), Control(0));
    const Compiled a = CompileThroughPipeline(add, 0x0c0001);
    const Compiled b = CompileThroughPipeline(multiply, 0x0c0001);
    const Compiled again = CompileThroughPipeline(add, 0x0c0001);
    ASSERT_FALSE(a.binary.empty());
    ASSERT_FALSE(b.binary.empty());
    EXPECT_EQ(a.binary, again.binary);
    EXPECT_NE(a.binary, b.binary);
}

} // namespace
