// mem2reg on generated functions of about 100 to 100 000 nodes: 64 allocas
// of 16 bytes written with 4-byte stores at constant offsets on both sides
// of a chain of branch diamonds and read back at every join, against LLVM
// 14's SROA (which splits and promotes) on the same function in the shape
// lir2llvm gives it: i8-array allocas reached through getelementptr and a
// pointer cast. Only the passes are timed; the functions are built again,
// untimed, for every iteration. Ends with the time ratio per size (target:
// 2 or below) and the time per node of both passes, with the pass's scratch
// bytes and page faults per node (nodes as built, counted in the blocks),
// and the largest time per node over the smallest (target: flat within
// 1.5). The work per node is flat (about 870 to 890
// instructions per node from 1 236 to 118 236 nodes under callgrind, the
// pass alone), and so are the scratch bytes; the time per
// node of both passes still steps up once the function and the scratch
// leave the caches, and where malloc gave the previous iteration's heap
// back to the kernel, every new page is faulted in again (a few
// microseconds each in a VM).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_lir.h"
#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Transforms/Scalar/SROA.h>

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"

namespace {

const uint32_t kAllocas = 64;
// About this many LIR nodes per diamond.
const uint32_t kNodesPerDiamond = 22;
// From a function about the size of the 64 allocas' set-up to one a
// thousand times as large.
const int64_t kSizes[] = {100, 300, 1000, 3000, 10000, 30000, 100000};

// The shape of one diamond: which alloca and byte each side stores to and
// the join reads, from a fixed generator so that both builders agree.
struct Step {
    uint32_t store[2][2];
    uint32_t read[2];
    uint32_t limit;
};

std::vector<Step> steps_for(int64_t nodes)
{
    std::vector<Step> steps(static_cast<size_t>(nodes / kNodesPerDiamond));
    uint32_t x = 12345;
    auto next = [&]() { return x = x * 1103515245u + 12345u, x >> 8; };
    for (Step &s : steps) {
        for (auto &side : s.store)
            for (uint32_t &slot : side)
                slot = next() % (kAllocas * 4);
        for (uint32_t &slot : s.read)
            slot = next() % (kAllocas * 4);
        s.limit = next() % 1000;
    }
    return steps;
}

struct LirFunction : vexa_bench::LirModule {
    lir_function *function = nullptr;
    bool ok = false;

    // The nodes of the function's blocks, as built.
    uint64_t nodes() const
    {
        lir_block_iter iter;
        lir_function_blocks_list_begin(function, &iter);
        uint64_t n = 0;
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
            n += b->node_count;
        return n;
    }

    explicit LirFunction(const std::vector<Step> &steps)
    {
        if (cmpbep_pool_init(&pool, 0, &allocator) != 1)
            return;
        ok = init_module() && build(steps);
    }

    lir_node *address(lir_block *b, lir_node *const *allocas, uint32_t slot)
    {
        lir_node *base = allocas[slot / 4];
        lir_node *offset = lir_build_int_const(&context, b, 4 * (slot % 4), 1, LIR_SIZE_CLASS_64);
        return offset != nullptr ? lir_node_new_binary(&context, b, CMPBE_OP_ADD, base->type, base, offset) : nullptr;
    }

    bool build(const std::vector<Step> &steps)
    {
        const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
        const lir_type b32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
        const lir_type ptr = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
        function = lir_function_new(&context, 1, &i32, "generated", 1, 0, nullptr);
        lir_block *b = function != nullptr ? lir_block_new(&context, function) : nullptr;
        if (b == nullptr)
            return false;
        lir_node *allocas[kAllocas];
        for (lir_node *&a : allocas)
            if ((a = lir_node_new_alloca(&context, b, ptr, 16, 16)) == nullptr)
                return false;
        lir_node *acc = lir_build_int_const(&context, b, 1, 1, LIR_SIZE_CLASS_32);
        for (const Step &s : steps) {
            lir_block *side[2] = {lir_block_new(&context, function), lir_block_new(&context, function)};
            lir_block *join = lir_block_new(&context, function);
            lir_node *limit = lir_build_int_const(&context, b, s.limit, 1, LIR_SIZE_CLASS_32);
            lir_node *cond =
                limit != nullptr ? lir_node_new_binary_imm(&context, b, CMPBE_OP_ICMP, b32, 5, acc, limit) : nullptr;
            if (cond == nullptr || side[0] == nullptr || side[1] == nullptr || join == nullptr ||
                lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_JUMP, cond, side[0], side[1]) == nullptr)
                return false;
            for (uint32_t k = 0; k < 2; k++) {
                for (uint32_t slot : s.store[k]) {
                    lir_node *p = address(side[k], allocas, slot);
                    lir_node *v = lir_build_int_const(&context, side[k], slot + k, 1, LIR_SIZE_CLASS_32);
                    if (p == nullptr || v == nullptr ||
                        lir_build_store(&context, side[k], CMPBE_OP_STORE, i32, 4, 0, p, v) == nullptr)
                        return false;
                }
                if (lir_block_set_terminator(&context, side[k], CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr) ==
                    nullptr)
                    return false;
            }
            for (uint32_t slot : s.read) {
                lir_node *p = address(join, allocas, slot);
                lir_node *v = p != nullptr ? lir_build_load(&context, join, CMPBE_OP_LOAD, i32, 4, p) : nullptr;
                acc = v != nullptr ? lir_node_new_binary(&context, join, CMPBE_OP_ADD, i32, acc, v) : nullptr;
                if (acc == nullptr)
                    return false;
            }
            b = join;
        }
        return lir_block_make_exit(&context, b, 1, &acc) != nullptr;
    }

    // The pass as the runner calls it, with its own scratch pool, whose size
    // goes to *scratch_bytes.
    bool run(uint64_t *scratch_bytes)
    {
        cmpbep_pool scratch;
        if (cmpbep_pool_init(&scratch, 0, &allocator) != 1)
            return false;
        lir_pass_state state{};
        state.context = &context;
        state.module = module;
        state.function = function;
        state.scratch_pool = &scratch;
        bool done = lir_pass_mem2reg(&state) != 0;
        *scratch_bytes = 0;
        for (const cmpbep_pool_chunk *c = scratch.head; c != nullptr; c = c->next)
            *scratch_bytes += c->capacity;
        cmpbep_pool_destroy(&scratch);
        return done && cmpbep_ptr_set_count(&function->allocas) == 0;
    }
};

struct LlvmFunction {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module;
    llvm::Function *function = nullptr;

    explicit LlvmFunction(const std::vector<Step> &steps)
    {
        module = std::make_unique<llvm::Module>("generated", context);
        llvm::Type *i8 = llvm::Type::getInt8Ty(context);
        llvm::Type *i32 = llvm::Type::getInt32Ty(context);
        llvm::Type *bytes = llvm::ArrayType::get(i8, 16);
        function = llvm::Function::Create(llvm::FunctionType::get(i32, false), llvm::Function::ExternalLinkage,
                                          "generated", module.get());
        llvm::IRBuilder<> ir(llvm::BasicBlock::Create(context, "entry", function));
        llvm::Value *allocas[kAllocas];
        for (llvm::Value *&a : allocas) {
            auto *slot = ir.CreateAlloca(bytes);
            slot->setAlignment(llvm::Align(16));
            a = slot;
        }
        auto address = [&](uint32_t slot) {
            llvm::Value *p =
                ir.CreateInBoundsGEP(bytes, allocas[slot / 4], {ir.getInt32(0), ir.getInt32(4 * (slot % 4))});
            return ir.CreatePointerCast(p, i32->getPointerTo());
        };
        llvm::Value *acc = ir.getInt32(1);
        for (const Step &s : steps) {
            llvm::BasicBlock *side[2] = {llvm::BasicBlock::Create(context, "", function),
                                         llvm::BasicBlock::Create(context, "", function)};
            llvm::BasicBlock *join = llvm::BasicBlock::Create(context, "", function);
            ir.CreateCondBr(ir.CreateICmpSLT(acc, ir.getInt32(s.limit)), side[0], side[1]);
            for (uint32_t k = 0; k < 2; k++) {
                ir.SetInsertPoint(side[k]);
                for (uint32_t slot : s.store[k])
                    ir.CreateAlignedStore(ir.getInt32(slot + k), address(slot), llvm::MaybeAlign(4));
                ir.CreateBr(join);
            }
            ir.SetInsertPoint(join);
            for (uint32_t slot : s.read)
                acc = ir.CreateAdd(acc, ir.CreateAlignedLoad(i32, address(slot), llvm::MaybeAlign(4)));
        }
        ir.CreateRet(acc);
    }

    // SROA with the analyses it asks for, computed inside the timed run.
    bool run()
    {
        llvm::PassBuilder builder;
        llvm::FunctionAnalysisManager analyses;
        builder.registerFunctionAnalyses(analyses);
        llvm::SROAPass sroa;
        sroa.run(*function, analyses);
        for (const llvm::Instruction &i : function->getEntryBlock())
            if (llvm::isa<llvm::AllocaInst>(i))
                return false;
        return true;
    }
};

// Per size, from the last run of the mem2reg benchmark: scratch bytes and
// page faults per node, and the same faults of the SROA run.
struct Memory {
    uint64_t nodes = 0;
    double scratch_bytes = 0;
    double faults = 0;
    double sroa_faults = 0;
};
std::map<int64_t, Memory> memory_per_node;

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_mem2reg(benchmark::State &state)
{
    const int64_t nodes = state.range(0);
    const std::vector<Step> steps = steps_for(nodes);
    uint64_t scratch_bytes = 0, built = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<LirFunction>(steps);
        if (!f->ok) {
            state.SkipWithError("the function could not be built");
            return;
        }
        built = f->nodes();
        const long before = minor_faults();
        state.ResumeTiming();
        bool done = f->run(&scratch_bytes);
        state.PauseTiming();
        faults += minor_faults() - before;
        f.reset();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("mem2reg failed or left an alloca");
            return;
        }
    }
    Memory &m = memory_per_node[nodes];
    m.nodes = built;
    m.scratch_bytes = static_cast<double>(scratch_bytes) / nodes;
    m.faults = static_cast<double>(faults) / (static_cast<double>(state.iterations()) * nodes);
}

void BM_sroa(benchmark::State &state)
{
    const int64_t nodes = state.range(0);
    const std::vector<Step> steps = steps_for(nodes);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<LlvmFunction>(steps);
        const long before = minor_faults();
        state.ResumeTiming();
        bool done = f->run();
        state.PauseTiming();
        faults += minor_faults() - before;
        f.reset();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("SROA left an alloca");
            return;
        }
    }
    memory_per_node[nodes].sroa_faults =
        static_cast<double>(faults) / (static_cast<double>(state.iterations()) * nodes);
}

} // namespace

int main(int argc, char **argv)
{
    for (int64_t n : kSizes) {
        benchmark::RegisterBenchmark(("mem2reg/" + std::to_string(n)).c_str(), BM_mem2reg)->Arg(n);
        benchmark::RegisterBenchmark(("sroa/" + std::to_string(n)).c_str(), BM_sroa)->Arg(n);
    }
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    double least = 0, most = 0;
    int64_t least_at = 0, most_at = 0;
    for (int64_t n : kSizes) {
        const std::string ours = "mem2reg/" + std::to_string(n) + "/" + std::to_string(n);
        const std::string theirs = "sroa/" + std::to_string(n) + "/" + std::to_string(n);
        if (!reporter.has(ours) || !reporter.has(theirs))
            continue;
        const Memory &m = memory_per_node[n];
        const double built = m.nodes != 0 ? static_cast<double>(m.nodes) : static_cast<double>(n);
        const double per_node = reporter.cpu_time(ours) / built;
        if (least == 0 || per_node < least)
            least = per_node, least_at = n;
        if (per_node > most)
            most = per_node, most_at = n;
        printf("%6lld nodes (%llu built): mem2reg %.3f ms (%.1f ns/node), SROA %.3f ms (%.1f ns/node), ratio %.2f "
               "(target 2 or below); mem2reg scratch %.0f B/node, page faults per node %.3f (SROA %.3f)\n",
               static_cast<long long>(n), static_cast<unsigned long long>(m.nodes), reporter.cpu_time(ours) * 1e-6,
               per_node, reporter.cpu_time(theirs) * 1e-6, reporter.cpu_time(theirs) / built,
               reporter.time_ratio(ours, theirs), m.scratch_bytes, m.faults, m.sroa_faults);
    }
    if (least > 0)
        printf("mem2reg time per node, largest (%lld nodes) over smallest (%lld nodes): %.2f (target flat within "
               "1.5)\n",
               static_cast<long long>(most_at), static_cast<long long>(least_at), most / least);
    return 0;
}
