// The reference pipeline (`build_pipeline_fragment`, Gx02: the driver's IR
// passes, Drovane selection, scheduling and clause formation, register
// allocation and the VBS2 object) on a generated fragment shader of about
// 2,000 LLVM instructions, against LLVM 14's amdgcn code generation (gfx900,
// -O2, an object file, the machine of vexa_bench_amdgcn.h) of the same IR
// with its Drovane intrinsics replaced by plain arithmetic, in this process.
// The amdgcn side gets the IR without its debug information (a compile
// unit without locations, which ours keeps) and its entry as a kernel.
// Ends with the median over the repetitions of the time ratio, ours over
// amdgcn's (target at most 1.5).
//
// Our side runs on the compile's own module, where its records live (a copy
// through bitcode keeps only their text, and the object writer finds no
// stage record there): each iteration compiles the shader through the
// compile entry, and the back end's stand-in hook assembles and runs the
// reference pipeline over the module it is handed; only that assembly and
// run are timed. The amdgcn side times its pass set-up and run over a fresh
// copy of the module. Both sides run under the LLVM options the first
// compile of the process sets. The pipeline does not finish every shader
// yet: the shader is made of what reaches an object today (see
// `kStatements`), and a run of ours that fails ends the benchmark with its
// message.
//
// "--print-ir": prints both modules as they enter the two code generators.

#include "bench/vexa_bench_amdgcn.h"
#include "bench/vexa_bench_report.h"
#include "compiler/backend/pipeline/vexa_backend_pipelines.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint32_t kGx02 = 0x0e0003;

// ---- the shader ----

// The statements the shader is made of, taken in turn: each updates the
// running value "v" from two elements of the storage buffer's array, "{a}"
// and "{b}". They are what a fragment shader's whole pipeline finishes on
// Gx02 today: vec4 loads from and a store to a storage buffer, and vector
// multiplies, additions, subtractions, minimum, maximum, clamp and mix.
// Not yet (a widened shader fails here until they do): a fragment output or
// discard, uniforms and varyings, two scalar buffer members side by side
// (their loads merge), swizzles, dot, abs and sqrt. To widen the shader, add
// statements here or read and write more in fragment_source.
const char *const kStatements[] = {
    "v = v * {a} + {b};",      "v = max(v, {a}) * {b};", "v = min(v, {a}) - {b};",
    "v = clamp(v, {a}, {b});", "v = mix(v, {a}, {b});",
};
// Statements for about 2,000 LLVM instructions (the front end keeps some
// buffer reads and shares others, so the count is not linear in it).
const unsigned kSteps = 280;
const unsigned kElements = 8;

std::string element(unsigned index)
{
    return "i[" + std::to_string(index % kElements) + "]";
}

std::string fragment_source(unsigned steps)
{
    std::string s = "#version 310 es\n"
                    "precision highp float;\n"
                    "layout(std430, binding = 0) buffer Data { vec4 i[" +
                    std::to_string(kElements) +
                    "]; vec4 o; };\n"
                    "void main()\n{\n    vec4 v = i[0];\n";
    const unsigned count = sizeof kStatements / sizeof kStatements[0];
    for (unsigned k = 0; k < steps; k++) {
        std::string line = kStatements[k % count];
        line.replace(line.find("{a}"), 3, element(k * 5 + 1));
        line.replace(line.find("{b}"), 3, element(k * 3 + 2));
        s += "    " + line + "\n";
    }
    return s + "    o = v;\n}\n";
}

const std::string &shader_text()
{
    static const std::string text = fragment_source(kSteps);
    return text;
}

// ---- our side: the reference pipeline inside the compile ----

struct Handoff {
    // While set, the hook's assembly and run are timed in it.
    benchmark::State *timed = nullptr;
    // The hook resumed the timing and has not paused it again (its run
    // ended in a fatal error).
    bool resumed = false;
    // Set: the hook copies the module as bitcode before running on it.
    bool copy = false;
    std::string bitcode;
    size_t instructions = 0;
    size_t object_bytes = 0;
    // Of the last run: whether it finished, and its failure (empty when it
    // wrote an object).
    bool finished = false;
    std::string failure;
};
Handoff handoff;

size_t instruction_count(const llvm::Module &module)
{
    size_t count = 0;
    for (const llvm::Function &f : module)
        for (const llvm::BasicBlock &block : f)
            count += block.size();
    return count;
}

cmpbep_backend_run_action RunReferencePipeline(const cmpbep_backend_run &run, std::string *)
{
    Handoff &h = handoff;
    if (h.copy) {
        h.bitcode.clear();
        llvm::raw_string_ostream stream(h.bitcode);
        llvm::WriteBitcodeToFile(*run.module, stream);
        stream.flush();
        h.instructions = instruction_count(*run.module);
    }
    auto &machine = static_cast<llvm::LLVMTargetMachine &>(*run.target_machine);
    llvm::SmallString<0> object;
    llvm::raw_svector_ostream out(object);
    VexaPassManager pipeline;
    if (h.timed != nullptr) {
        h.timed->ResumeTiming();
        h.resumed = true;
    }
    bool assembled = build_pipeline_fragment(pipeline, machine, nullptr, llvm::CGFT_ObjectFile, out);
    if (assembled)
        pipeline.run(*run.module);
    if (h.timed != nullptr) {
        h.timed->PauseTiming();
        h.resumed = false;
    }
    h.finished = true;
    h.object_bytes = object.size();
    if (!assembled)
        h.failure = "the pipeline cannot be assembled";
    else if (pipeline.getFailureMessage())
        h.failure = *pipeline.getFailureMessage();
    else if (object.empty())
        h.failure = "no object written";
    return CMPBEP_BACKEND_RUN_NOTHING;
}

// One compile of the shader through the compile entry with the hook in
// place; the failure of our pipeline or of the compile, empty when neither
// failed.
std::string compile_once(const std::string &text)
{
    cmpbe_v2_compile_request request{};
    request.alloc = [](uint32_t size) { return malloc(size != 0 ? size : 1); };
    request.free = free;
    request.gpu_id = kGx02;
    request.single_threaded = 1;
    handoff.finished = false;
    handoff.failure.clear();
    cmpbep_backend_set_run_hook(RunReferencePipeline);
    cmpbe_v2_compilation_result *result = nullptr;
    int status = cmpbe_v2_compile_single_shader(&request, text.data(), text.size(), nullptr, CMPBE_STAGE_FRAGMENT,
                                                CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END,
                                                0, nullptr, &result);
    cmpbep_backend_set_run_hook(nullptr);
    std::string failure = handoff.failure;
    // A fatal error in our pipeline ends the compile's back-end run, with
    // the reason in the compile's log.
    if (failure.empty() && (!handoff.finished || status != 0)) {
        failure = handoff.finished ? "the compile failed" : "the compile failed before our pipeline finished";
        if (result != nullptr && result->info_log != nullptr && result->info_log[0] != '\0')
            failure += std::string(": ") + result->info_log;
    }
    cmpbe_v2_free_compilation_result(result);
    return failure;
}

void BM_reference_pipeline(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        handoff.timed = &state;
        std::string failure = compile_once(shader_text());
        handoff.timed = nullptr;
        if (handoff.resumed) {
            state.PauseTiming();
            handoff.resumed = false;
        }
        state.ResumeTiming();
        if (!failure.empty()) {
            state.SkipWithError(("our pipeline fails on the shader: " + failure).c_str());
            break;
        }
    }
}

// ---- the amdgcn side ----

const uint64_t kBufferBytes = 4096;

bool is_drovane_call(const llvm::Instruction &instruction)
{
    const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
    const llvm::Function *callee = call != nullptr ? call->getCalledFunction() : nullptr;
    return callee != nullptr && callee->getName().startswith("llvm.drovane.");
}

// Every Drovane intrinsic call as plain IR over one global buffer: an
// address is the buffer advanced by the sum of the call's integer
// operands, a value the sum of its operands of its own type (read from the
// buffer when it has none), and a call without a result stores its value
// operands to the buffer.
void replace_drovane_calls(llvm::Module &module)
{
    llvm::LLVMContext &context = module.getContext();
    auto *bytes = llvm::ArrayType::get(llvm::Type::getInt8Ty(context), kBufferBytes);
    auto *buffer = new llvm::GlobalVariable(module, bytes, false, llvm::GlobalValue::ExternalLinkage,
                                            llvm::Constant::getNullValue(bytes), "buffer", nullptr,
                                            llvm::GlobalValue::NotThreadLocal, 1);
    std::vector<llvm::CallInst *> calls;
    for (llvm::Function &f : module)
        for (llvm::BasicBlock &block : f)
            for (llvm::Instruction &instruction : block)
                if (is_drovane_call(instruction))
                    calls.push_back(llvm::cast<llvm::CallInst>(&instruction));
    uint64_t next = 0;
    for (llvm::CallInst *call : calls) {
        llvm::IRBuilder<> b(call);
        llvm::Value *base = b.CreateConstInBoundsGEP2_64(bytes, buffer, 0, 0);
        auto slot = [&](llvm::Type *type) {
            llvm::Value *at = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), base, next);
            next = (next + 16) % kBufferBytes;
            return b.CreatePointerCast(at, type->getPointerTo(1));
        };
        std::vector<llvm::Value *> operands;
        for (llvm::Value *operand : call->args())
            if (!operand->getType()->isMetadataTy())
                operands.push_back(operand);
        llvm::Type *type = call->getType();
        llvm::Value *plain = nullptr;
        if (type->isVoidTy()) {
            for (llvm::Value *operand : operands)
                b.CreateStore(operand, slot(operand->getType()));
        } else if (type->isPointerTy()) {
            llvm::Value *offset = b.getInt64(0);
            for (llvm::Value *operand : operands)
                if (operand->getType()->isIntegerTy())
                    offset = b.CreateAdd(offset, b.CreateSExtOrTrunc(operand, b.getInt64Ty()));
            plain = b.CreatePointerBitCastOrAddrSpaceCast(b.CreateInBoundsGEP(b.getInt8Ty(), base, offset), type);
        } else {
            for (llvm::Value *operand : operands) {
                if (operand->getType() != type)
                    continue;
                if (plain == nullptr)
                    plain = operand;
                else
                    plain = type->isFPOrFPVectorTy() ? b.CreateFAdd(plain, operand) : b.CreateAdd(plain, operand);
            }
            if (plain == nullptr)
                plain = b.CreateLoad(type, slot(type));
        }
        if (plain != nullptr)
            call->replaceAllUsesWith(plain);
        call->eraseFromParent();
    }
    for (llvm::Function &f : llvm::make_early_inc_range(module))
        if (f.isDeclaration() && f.use_empty() && f.getName().startswith("llvm.drovane."))
            f.eraseFromParent();
}

// The module for amdgcn: the handed IR without debug information, its
// Drovane intrinsic calls replaced, its entry points (the functions nothing
// calls) kernels: the shared amdgcn machine is an HSA one, which takes no
// graphics shader.
std::unique_ptr<llvm::Module> amdgcn_module(llvm::LLVMContext &context, llvm::TargetMachine &machine,
                                            std::string *error)
{
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(handoff.bitcode, "shader"), context);
    if (!parsed) {
        *error = llvm::toString(parsed.takeError());
        return nullptr;
    }
    std::unique_ptr<llvm::Module> module = std::move(*parsed);
    llvm::StripDebugInfo(*module);
    module->setTargetTriple(machine.getTargetTriple().str());
    module->setDataLayout(machine.createDataLayout());
    replace_drovane_calls(*module);
    for (llvm::Function &f : *module)
        if (!f.isDeclaration() && f.use_empty())
            f.setCallingConv(llvm::CallingConv::AMDGPU_KERNEL);
    std::string problems;
    llvm::raw_string_ostream stream(problems);
    if (llvm::verifyModule(*module, &stream)) {
        *error = "the amdgcn module does not verify: " + stream.str();
        return nullptr;
    }
    return module;
}

std::unique_ptr<llvm::TargetMachine> amdgcn_target;
std::unique_ptr<llvm::LLVMContext> amdgcn_context;
std::unique_ptr<llvm::Module> amdgcn_source;

void BM_amdgcn_codegen(benchmark::State &state)
{
    if (!amdgcn_source) {
        state.SkipWithError("no amdgcn module");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<llvm::Module> module = llvm::CloneModule(*amdgcn_source);
        llvm::SmallVector<char, 0> code;
        llvm::raw_svector_ostream out(code);
        auto passes = std::make_unique<llvm::legacy::PassManager>();
        state.ResumeTiming();
        if (amdgcn_target->addPassesToEmitFile(*passes, out, nullptr, llvm::CGFT_ObjectFile)) {
            state.SkipWithError("amdgcn cannot emit");
            break;
        }
        passes->run(*module);
        state.PauseTiming();
        passes.reset();
        module.reset();
        bool written = !code.empty();
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("amdgcn wrote nothing");
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool print_ir = argc > 1 && std::string(argv[1]) == "--print-ir";
    if (print_ir) {
        argv[1] = argv[0];
        argc--;
        argv++;
    }
    // The first compile: the module for the amdgcn side, and a check that
    // ours gets through.
    handoff.copy = true;
    std::string failure = compile_once(shader_text());
    handoff.copy = false;
    std::printf("fragment shader: %zu LLVM instructions handed to the back end, a VBS2 object of %zu bytes\n",
                handoff.instructions, handoff.object_bytes);
    if (!failure.empty())
        std::printf("our pipeline fails on the shader: %s\n", failure.c_str());
    amdgcn_target = vexa_bench::amdgcn_machine();
    if (amdgcn_target) {
        amdgcn_context = std::make_unique<llvm::LLVMContext>();
        std::string error;
        amdgcn_source = amdgcn_module(*amdgcn_context, *amdgcn_target, &error);
        if (!amdgcn_source)
            std::printf("no amdgcn module: %s\n", error.c_str());
    }
    if (print_ir && amdgcn_source) {
        llvm::LLVMContext context;
        llvm::Expected<std::unique_ptr<llvm::Module>> handed =
            llvm::parseBitcodeFile(llvm::MemoryBufferRef(handoff.bitcode, "shader"), context);
        if (handed)
            (*handed)->print(llvm::outs(), nullptr);
        else
            llvm::consumeError(handed.takeError());
        amdgcn_source->print(llvm::outs(), nullptr);
        llvm::outs().flush();
    }

    benchmark::RegisterBenchmark("build_pipeline_fragment", BM_reference_pipeline)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("amdgcn codegen", BM_amdgcn_codegen)->Unit(benchmark::kMicrosecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    std::printf("\n");
    vexa_bench::print_time(reporter, "reference pipeline", "build_pipeline_fragment", "amdgcn codegen",
                           "amdgcn's code generation");
    if (reporter.time_ratio("build_pipeline_fragment", "amdgcn codegen") == 0)
        std::printf("no ratio: a side did not run (see its error above)\n");
    std::printf("(target: at most 1.5)\n");
    amdgcn_source.reset();
    amdgcn_context.reset();
    amdgcn_target.reset();
    return 0;
}
