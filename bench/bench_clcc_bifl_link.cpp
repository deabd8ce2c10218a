// The built-in library link (`clcc::bifl_link`, the link of
// `clcc::compiler::link_bifl` without its two pass runs) of a kernel that
// calls 20 of a library's 200 built-ins, against LLVM 14's
// `Linker::linkModules` with LinkOnlyNeeded (the link of clang-14
// -mlink-builtin-bitcode) on the same modules. Each built-in calls an
// internal helper and reads a constant table, so both links clone two
// functions and a global per call. The library is read lazily from bitcode
// for each first link and for every run of LLVM's linker, which consumes it;
// later links reuse the library module the first one materialised. Parsing
// and destruction are outside the timed part, but for LLVM's linker, which
// destroys the library it consumes inside its call (having moved the bodies
// it links out of it); the driver keeps its library, so that is each
// side's cost per program. "first, library dropped" also times the
// destruction of our library, for the comparison of the same steps.
// Neither side runs a pass: the two pass runs of `clcc::compiler::link_bifl`
// are not link work and LLVM's link has none. Ends with the time ratios,
// ours over LLVM's (target at most 1).

#include "bench/vexa_bench_report.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const unsigned kBuiltins = 200;
const unsigned kCalled = 20;

std::string library_ir()
{
    std::string s;
    for (unsigned i = 0; i < kBuiltins; i++) {
        const std::string n = std::to_string(i);
        s += "@__bifl_table" + n + " = internal addrspace(2) constant [4 x i32] [i32 " + n + ", i32 1, i32 2, i32 3]\n";
        s += "define internal i32 @__bifl_helper" + n + "(i32 %x) {\n  %a = mul i32 %x, " + n +
             "\n  %b = xor i32 %a, 85\n  ret i32 %b\n}\n";
        s += "define i32 @_Z5bif" + n +
             "i(i32 %x) {\n  %i = and i32 %x, 3\n"
             "  %p = getelementptr [4 x i32], [4 x i32] addrspace(2)* @__bifl_table" +
             n +
             ", i32 0, i32 %i\n"
             "  %t = load i32, i32 addrspace(2)* %p\n  %h = call i32 @__bifl_helper" +
             n +
             "(i32 %x)\n"
             "  %r = add i32 %h, %t\n  ret i32 %r\n}\n";
    }
    return s;
}

std::string program_ir()
{
    std::string s;
    for (unsigned i = 0; i < kCalled; i++)
        s += "declare i32 @_Z5bif" + std::to_string(i * (kBuiltins / kCalled)) + "i(i32)\n";
    s += "define void @k(i32 addrspace(1)* %out) {\n  %v0 = load i32, i32 addrspace(1)* %out\n";
    for (unsigned i = 0; i < kCalled; i++)
        s += "  %v" + std::to_string(i + 1) + " = call i32 @_Z5bif" + std::to_string(i * (kBuiltins / kCalled)) +
             "i(i32 %v" + std::to_string(i) + ")\n";
    s += "  store i32 %v" + std::to_string(kCalled) + ", i32 addrspace(1)* %out\n  ret void\n}\n";
    return s;
}

struct Inputs {
    std::string program = program_ir();
    std::string bitcode;
    Inputs()
    {
        llvm::LLVMContext context;
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> library = llvm::parseAssemblyString(library_ir(), error, context);
        if (library == nullptr)
            return;
        llvm::raw_string_ostream out(bitcode);
        llvm::WriteBitcodeToFile(*library, out);
        out.flush();
    }
    std::unique_ptr<llvm::Module> parse_program(llvm::LLVMContext &context) const
    {
        llvm::SMDiagnostic error;
        return llvm::parseAssemblyString(program, error, context);
    }
    std::unique_ptr<llvm::Module> lazy_library(llvm::LLVMContext &context) const
    {
        llvm::Expected<std::unique_ptr<llvm::Module>> m =
            llvm::getLazyBitcodeModule(llvm::MemoryBufferRef(bitcode, ""), context);
        if (!m) {
            llvm::consumeError(m.takeError());
            return nullptr;
        }
        return std::move(*m);
    }
};

const Inputs &inputs()
{
    static const Inputs in;
    return in;
}

// Each run on a fresh context with the program and a lazily read library;
// only `link` is timed, and the library's destruction when `drop` is set.
template <typename Link> void run_fresh(benchmark::State &state, Link link, bool drop = false)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<llvm::LLVMContext>();
        std::unique_ptr<llvm::Module> program = inputs().parse_program(*context);
        std::unique_ptr<llvm::Module> library = inputs().lazy_library(*context);
        if (program == nullptr || library == nullptr) {
            state.SkipWithError("the modules do not read");
            return;
        }
        state.ResumeTiming();
        link(*program, library);
        if (drop)
            library.reset();
        state.PauseTiming();
        program.reset();
        library.reset();
        context.reset();
        state.ResumeTiming();
    }
}

void BM_bifl_first(benchmark::State &state)
{
    run_fresh(state, [](llvm::Module &program, std::unique_ptr<llvm::Module> &library) {
        clcc::bifl_link(program, *library);
    });
}

void BM_bifl_first_dropped(benchmark::State &state)
{
    run_fresh(
        state,
        [](llvm::Module &program, std::unique_ptr<llvm::Module> &library) { clcc::bifl_link(program, *library); },
        true);
}

void BM_bifl_later(benchmark::State &state)
{
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> library = inputs().lazy_library(context);
    std::unique_ptr<llvm::Module> warm = inputs().parse_program(context);
    if (library == nullptr || warm == nullptr) {
        state.SkipWithError("the modules do not read");
        return;
    }
    clcc::bifl_link(*warm, *library);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<llvm::Module> program = inputs().parse_program(context);
        state.ResumeTiming();
        clcc::bifl_link(*program, *library);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void BM_llvm_linker(benchmark::State &state)
{
    run_fresh(state, [](llvm::Module &program, std::unique_ptr<llvm::Module> &library) {
        llvm::Linker::linkModules(program, std::move(library), llvm::Linker::Flags::LinkOnlyNeeded);
    });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("bifl_link first", BM_bifl_first)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bifl_link first, library dropped", BM_bifl_first_dropped)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bifl_link later", BM_bifl_later)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Linker::linkModules", BM_llvm_linker)->Unit(benchmark::kMicrosecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "first link", "bifl_link first", "Linker::linkModules", "LLVM's linker");
    vexa_bench::print_time(reporter, "first, lib dropped", "bifl_link first, library dropped", "Linker::linkModules",
                           "LLVM's linker");
    vexa_bench::print_time(reporter, "later links", "bifl_link later", "Linker::linkModules", "LLVM's linker");
    printf("(target: at most 1)\n");
    return 0;
}
