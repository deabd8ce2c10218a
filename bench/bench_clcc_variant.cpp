// The variant build of an OpenCL kernel of about 40 instructions (a chain
// of float multiply-adds between a handful of loads and stores) against
// LLVM 14's amdgcn code generation (gfx900, default level, object output)
// of the same kernel's IR after scalar replacement, in one process. Each
// repetition builds the variants of a fresh kernel object (program copy,
// per-kernel module, interface lowering, both pipelines, object emission)
// and then compiles a fresh copy of the IR for amdgcn; the ratio printed
// is the median of the per-repetition ratios (target 2 or below).

#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/SROA.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_registry.h"

extern "C" {
void LLVMInitializeAMDGPUTargetInfo();
void LLVMInitializeAMDGPUTargetMC();
void LLVMInitializeAMDGPUTarget();
void LLVMInitializeAMDGPUAsmPrinter();
}

namespace {

using bench_clock = std::chrono::steady_clock;

std::string pKernelSource()
{
    std::string source = "kernel void k(global float *p) {\n"
                         "  float v0 = p[0], v1 = p[1], v2 = p[2], v3 = p[3];\n";
    for (int i = 0; i < 14; i++) {
        char line[96];
        snprintf(line, sizeof line, "  v%d = v%d * v%d + v%d;\n", i % 4, (i + 1) % 4, (i + 2) % 4, (i + 3) % 4);
        source += line;
    }
    source += "  p[4] = v0; p[5] = v1; p[6] = v2; p[7] = v3;\n}\n";
    return source;
}

size_t pInstructionCount(const llvm::Function &function)
{
    size_t count = 0;
    for (const llvm::BasicBlock &block : function)
        count += block.size();
    return count;
}

// The kernel's IR for amdgcn, scalar replacement included (the variant
// build runs it too).
double pAmdgcnSeconds(const llvm::Module &program, llvm::TargetMachine &machine, size_t *instructions)
{
    const bench_clock::time_point start = bench_clock::now();
    std::unique_ptr<llvm::Module> copy = llvm::CloneModule(program);
    copy->setTargetTriple(machine.getTargetTriple().str());
    copy->setDataLayout(machine.createDataLayout());
    for (llvm::Function &function : *copy)
        function.removeFnAttr(llvm::Attribute::AlwaysInline);
    {
        llvm::PassBuilder builder(&machine);
        llvm::LoopAnalysisManager loops;
        llvm::FunctionAnalysisManager functions;
        llvm::CGSCCAnalysisManager cgscc;
        llvm::ModuleAnalysisManager modules;
        builder.registerModuleAnalyses(modules);
        builder.registerCGSCCAnalyses(cgscc);
        builder.registerFunctionAnalyses(functions);
        builder.registerLoopAnalyses(loops);
        builder.crossRegisterProxies(loops, functions, cgscc, modules);
        llvm::ModulePassManager passes;
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(llvm::SROAPass()));
        passes.run(*copy, modules);
    }
    if (instructions != nullptr)
        *instructions = pInstructionCount(*copy->getFunction("k"));
    llvm::SmallVector<char, 0> code;
    llvm::raw_svector_ostream out(code);
    llvm::legacy::PassManager emission;
    if (machine.addPassesToEmitFile(emission, out, nullptr, llvm::CGFT_ObjectFile)) {
        fprintf(stderr, "amdgcn cannot emit\n");
        return -1;
    }
    emission.run(*copy);
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

double pVariantSeconds(clcc::compiler &compiler, size_t *code_size)
{
    std::unique_ptr<clcc::kernel> kernel = compiler.make_kernel("k", "");
    const bench_clock::time_point start = bench_clock::now();
    const uint32_t status = kernel->build_variants(nullptr);
    const double seconds = std::chrono::duration<double>(bench_clock::now() - start).count();
    if (status != 0 || kernel->get_variants().size() != 1) {
        fprintf(stderr, "variant build failed with %u\n", status);
        return -1;
    }
    *code_size = kernel->get_current_variant()->get_code().size;
    return seconds;
}

} // namespace

int main()
{
    LLVMInitializeAMDGPUTargetInfo();
    LLVMInitializeAMDGPUTargetMC();
    LLVMInitializeAMDGPUTarget();
    LLVMInitializeAMDGPUAsmPrinter();
    std::string error;
    const llvm::Target *amd = llvm::TargetRegistry::lookupTarget("amdgcn-amd-amdhsa", error);
    if (amd == nullptr) {
        fprintf(stderr, "no amdgcn target: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<llvm::TargetMachine> amd_machine(amd->createTargetMachine(
        "amdgcn-amd-amdhsa", "gfx900", "", llvm::TargetOptions(), llvm::None, llvm::None, llvm::CodeGenOpt::Default));

    clcc::compiler *compiler = nullptr;
    if (clcc::compiler::create({2, 64, 0, 0}, &compiler) != 0 ||
        compiler->build(pKernelSource().c_str(), "-cl-std=CL1.2") != 0) {
        fprintf(stderr, "no program: %s\n", compiler != nullptr ? compiler->get_build_log() : "");
        return 1;
    }
    // The compiler's steps hold the clcc mutex; the kernel build is called
    // here directly, so it is held around it the same way.
    clcc::clcc_lock lock = clcc::ensure_shared_context();

    const int repetitions = 15;
    std::vector<double> ratios, variant_times, amdgcn_times;
    size_t code_size = 0, instructions = 0;
    // The first round of both sides, not counted, pays the one-off costs
    // (target registration, first touch of tables and code).
    for (int round = 0; round <= repetitions; round++) {
        const double variant = pVariantSeconds(*compiler, &code_size);
        const double amdgcn = pAmdgcnSeconds(*compiler->module, *amd_machine, &instructions);
        if (variant < 0 || amdgcn <= 0)
            return 1;
        if (round == 0)
            continue;
        variant_times.push_back(variant);
        amdgcn_times.push_back(amdgcn);
        ratios.push_back(variant / amdgcn);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double ratio = median(ratios);
    printf("kernel of %zu instructions, %zu bytes of variant code\n", instructions, code_size);
    printf("%14s %14s %8s\n", "variant ms", "amdgcn ms", "ratio");
    printf("%14.3f %14.3f %8.2f\n", median(variant_times) * 1e3, median(amdgcn_times) * 1e3, ratio);
    printf("\nvariant build / amdgcn code generation, median of %d: target 2 or below%s\n", repetitions,
           ratio <= 2.0 ? "" : " (not met)");
    lock.unlock();
    clcc::compiler::destroy(compiler);
    return 0;
}
