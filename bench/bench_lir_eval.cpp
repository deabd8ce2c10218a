// The LIR evaluator on a straight chain of 125 float nodes (binary32 add
// and multiply, widening to binary64 and narrowing back, and a compare per
// round) run through lir_eval_function, against the same soft-float calls
// made directly in a loop. Ends with evaluated nodes per second and the
// ratio of the evaluator's rate to the direct loop's (target: 0.25 or more),
// the median over interleaved repetitions.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_lir.h"
#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/lir/vexa_lir.h"

namespace {

const uint32_t kRounds = 25;
// fadd, fmul, fext, ftrunc and fcmp per round.
const uint32_t kNodes = 5 * kRounds;
// Binary32 bit patterns: 1.0, 1 - 2^-12 and 2.0. The first round gives (1 + 1) * (1 - 2^-12),
// about 1.9995 and below the limit; the second gives about 2.9988, so the compare holds in the
// first round only.
const uint32_t kOne = 0x3f800000u, kScale = 0x3f7ff000u, kLimit = 0x40000000u;

struct Chain : vexa_bench::LirModule {
    // Memory for the evaluations alone, apart from the function's own graph, so it can be reset
    // before each run while the graph stays usable.
    cmpbep_pool runs;
    lir_function *function = nullptr;
    bool ok = false;

    Chain()
    {
        if (cmpbep_pool_init(&pool, 0, &allocator) != 1 || cmpbep_pool_init(&runs, 1u << 16, &allocator) != 1)
            return;
        // The order matters: build() creates its nodes in the context, so it runs only once
        // init_module() has succeeded.
        ok = init_module() && build();
    }

    ~Chain() { cmpbep_pool_destroy(&runs); }

    // The four value bytes go to the front of a zeroed 8-byte buffer, so the bytes after a
    // binary32 value are defined.
    lir_node *constant(lir_block *b, lir_type type, uint32_t value)
    {
        uint8_t bytes[8] = {};
        memcpy(bytes, &value, sizeof value);
        return lir_build_const_from_bytes(&context, b, type, bytes);
    }

    // Makes a node of one operand (y null) or two; null means that the node or an operand could
    // not be added, and build() then gives up.
    lir_node *op(lir_block *b, uint32_t opcode, lir_type type, lir_node *x, lir_node *y, uint32_t immediate)
    {
        lir_node *n = lir_node_new(b, opcode, type);
        if (n == nullptr || !lir_node_add_operand(n, 0, x) || (y != nullptr && !lir_node_add_operand(n, 1, y)))
            return nullptr;
        n->payload.imm.value = immediate;
        return n;
    }

    bool build()
    {
        const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 1), f64 = lir_type_make(LIR_TYPE_KIND_FLOAT, 3, 1);
        function = lir_function_new(&context, 1, &f32, "chain", 1, 0, nullptr);
        if (function == nullptr)
            return false;
        lir_block *b = lir_block_new(&context, function);
        lir_node *one = b != nullptr ? constant(b, f32, kOne) : nullptr;
        lir_node *scale = b != nullptr ? constant(b, f32, kScale) : nullptr;
        lir_node *limit = b != nullptr ? constant(b, f32, kLimit) : nullptr;
        // x carries each round's result into the next, so no round can be evaluated before the one
        // preceding it; the constant one is both the start value and the addend.
        lir_node *x = one;
        for (uint32_t r = 0; r < kRounds && x != nullptr && scale != nullptr && limit != nullptr; r++) {
            lir_node *sum = op(b, CMPBE_OP_FADD, f32, x, one, 0);
            lir_node *product = sum != nullptr ? op(b, CMPBE_OP_FMUL, f32, sum, scale, 0) : nullptr;
            lir_node *wide = product != nullptr ? op(b, CMPBE_OP_FEXT, f64, product, nullptr, 0) : nullptr;
            // The immediate 3 matches the 3 that direct() passes to softfloat_f64_to_f32; keep
            // them equal, or the two sides no longer do the same work.
            x = wide != nullptr ? op(b, CMPBE_OP_FTRUNC, f32, wide, nullptr, 3) : nullptr;
            // Less-than; its boolean ends nowhere, as a loop test would.
            if (x == nullptr || op(b, CMPBE_OP_FCMP, f32, x, limit, 15) == nullptr)
                return false;
        }
        // The last narrowed value is the exit's only operand, and so the lane that run() reads
        // back.
        return x != nullptr && lir_block_make_exit(&context, b, 1, &x) != nullptr;
    }

    // One run; the returned lane, or 0 when the run did not finish.
    uint32_t run()
    {
        // Drops what the previous run allocated, so memory does not grow with the iteration count.
        if (cmpbep_pool_reset(&runs) != 1)
            return 0;
        // Starts as true, so a run counts as finished only if the evaluator clears it.
        bool incomplete = true;
        lir_node *result = nullptr;
        if (!lir_eval_function(&context, &runs, function, 1, &result, 1 << 20, &incomplete, nullptr, nullptr, nullptr,
                               nullptr) ||
            incomplete)
            return 0;
        // The value is copied out, so nothing points into the pool at the next reset. Zero can
        // stand for failure because the chain climbs from 1.0 to just under 26.
        uint32_t value;
        memcpy(&value, result->payload.lanes, sizeof value);
        return value;
    }
};

// The chain's soft-float calls made directly.
uint32_t direct(uint32_t x)
{
    uint32_t flags = 0;
    for (uint32_t r = 0; r < kRounds; r++) {
        uint32_t sum = softfloat_f32_add(x, kOne, 3, 0);
        // The product of two 24-bit significands needs at most 48 bits, which binary64's 53 hold,
        // so the multiply is rounded once, on narrowing.
        uint32_t product = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(sum, kScale, 0), 3);
        // Widening and narrowing again leaves the value as it was; the pair is here to match the
        // chain's FEXT and FTRUNC nodes.
        x = softfloat_f64_to_f32(softfloat_f32_to_f64(product), 3);
        flags += static_cast<uint32_t>(softfloat_f32_lt(x, kLimit));
    }
    // Makes the compare results count as used, or the compiler could drop the compares from the
    // direct side.
    benchmark::DoNotOptimize(flags);
    return x;
}

void BM_eval(benchmark::State &state)
{
    // Built once and reused by later calls, outside the timed loop, so only the evaluation is
    // measured.
    static Chain chain;
    if (!chain.ok) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    for (auto _ : state) {
        uint32_t v = chain.run();
        if (v == 0) {
            state.SkipWithError("the run did not finish");
            return;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodes);
}

void BM_direct(benchmark::State &state)
{
    uint32_t x = kOne;
    for (auto _ : state) {
        // Hides x from the optimizer, so the call cannot be folded or moved out of the loop; x
        // itself stays 1.0 for each iteration.
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(direct(x));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodes);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("chain/eval", BM_eval);
    benchmark::RegisterBenchmark("chain/direct", BM_direct);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    // This is evaluator time over direct time, and the printed ratio is its inverse: 4 times
    // slower prints 0.250, just on target. The check below keeps a ratio that is not positive out
    // of the division.
    double slower = reporter.time_ratio("chain/eval", "chain/direct");
    if (slower > 0) {
        // The time is in nanoseconds for a whole chain: 1250 ns for 125 nodes gives 100 M nodes/s.
        double rate = kNodes / (reporter.cpu_time("chain/eval") * 1e-9);
        printf("\nevaluator %.2f M nodes/s, direct calls %.2f M/s, ratio %.3f (target 0.25; %zu repetitions)\n",
               rate * 1e-6, kNodes / (reporter.cpu_time("chain/direct") * 1e-9) * 1e-6, 1.0 / slower,
               reporter.repetitions("chain/eval"));
    }
    return 0;
}
