// The variant build (`clcc::kernel::build_variants`: the per-kernel module,
// its lowering and the whole Drovane code generator down to the VBS2
// object) of a 40-instruction kernel, 20 constants stored to two global
// buffers, against LLVM 14's amdgcn code generation (gfx900, -O2, as
// llc-14 -march=amdgcn writes an object) of the same stores as IR, in this
// process. The front end and the library link are outside the timed part on
// our side; on the amdgcn side each run gets a fresh copy of the module.
// Ends with the time ratio, ours over amdgcn's (target at most 2).

#include "bench/vexa_bench_amdgcn.h"
#include "bench/vexa_bench_report.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const unsigned kStores = 10; // per buffer: 20 stores and their 20 addresses

std::string kernel_source()
{
    std::string s = "kernel void k(global float *p, global int *q) {\n";
    for (unsigned i = 0; i < kStores; i++)
        s += "  p[" + std::to_string(i) + "] = " + std::to_string(i) + ".5f; q[" + std::to_string(i) +
             "] = " + std::to_string(i * 7 + 3) + ";\n";
    return s + "}\n";
}

void BM_build_variants(benchmark::State &state)
{
    clcc::compiler *compiler = nullptr;
    if (clcc::compiler::create({2, 64, 0, 0}, &compiler) != 0 ||
        compiler->build(kernel_source().c_str(), "-cl-std=CL1.2") != 0) {
        state.SkipWithError("the kernel does not build");
        clcc::compiler::destroy(compiler);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<clcc::kernel> k = compiler->make_kernel("k", "");
        state.ResumeTiming();
        if (k == nullptr || k->build_variants(nullptr) != 0) {
            state.SkipWithError("the variant does not build");
            break;
        }
        state.PauseTiming();
        k.reset();
        state.ResumeTiming();
    }
    clcc::compiler::destroy(compiler);
}

// The same stores as the kernel's IR: float and int buffers, constant
// indices.
std::unique_ptr<llvm::Module> amdgcn_module(llvm::LLVMContext &context, llvm::TargetMachine &machine)
{
    auto module = std::make_unique<llvm::Module>("k", context);
    module->setDataLayout(machine.createDataLayout());
    module->setTargetTriple(machine.getTargetTriple().str());
    llvm::Type *f32 = llvm::Type::getFloatTy(context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Function *f = vexa_bench::amdgcn_kernel(*module, {f32->getPointerTo(1), i32->getPointerTo(1)});
    llvm::IRBuilder<> b(llvm::BasicBlock::Create(context, "entry", f));
    for (unsigned i = 0; i < kStores; i++) {
        b.CreateStore(llvm::ConstantFP::get(f32, i + 0.5), b.CreateConstInBoundsGEP1_64(f32, f->getArg(0), i));
        b.CreateStore(b.getInt32(i * 7 + 3), b.CreateConstInBoundsGEP1_64(i32, f->getArg(1), i));
    }
    b.CreateRetVoid();
    return module;
}

void BM_amdgcn_codegen(benchmark::State &state)
{
    std::unique_ptr<llvm::TargetMachine> machine = vexa_bench::amdgcn_machine();
    if (!machine) {
        state.SkipWithError("no amdgcn target");
        return;
    }
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> source = amdgcn_module(context, *machine);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<llvm::Module> module = llvm::CloneModule(*source);
        llvm::SmallVector<char, 0> code;
        llvm::raw_svector_ostream out(code);
        llvm::legacy::PassManager passes;
        state.ResumeTiming();
        if (machine->addPassesToEmitFile(passes, out, nullptr, llvm::CGFT_ObjectFile)) {
            state.SkipWithError("amdgcn cannot emit");
            break;
        }
        passes.run(*module);
        state.PauseTiming();
        module.reset();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("build_variants", BM_build_variants)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("amdgcn codegen", BM_amdgcn_codegen)->Unit(benchmark::kMicrosecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "variant build", "build_variants", "amdgcn codegen", "amdgcn's code generation");
    printf("(target: at most 2)\n");
    return 0;
}
