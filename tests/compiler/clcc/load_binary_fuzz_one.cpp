/*
 * Builds one well-formed program binary, keeps it for the life of the process, and tries edited
 * copies of it on the loader. Each input gets a new compiler object, so no state of an earlier
 * load carries over. A load that succeeds is followed by a write, which takes the loaded records
 * through the writer too.
 */
#include "tests/compiler/clcc/load_binary_fuzz_one.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "tests/compiler/clcc/container_fuzz_one.h"

namespace clcctest {

namespace {

const char seed_program[] = "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32\"\n"
                            "target triple = \"drovane\"\n"
                            "define spir_kernel void @j(i32 addrspace(1)* %out) {\n"
                            "  store i32 7, i32 addrspace(1)* %out\n"
                            "  ret void\n"
                            "}\n"
                            "!opencl.kernels = !{!0}\n"
                            "!0 = !{void (i32 addrspace(1)*)* @j}\n";

} // namespace

const std::vector<uint8_t> &load_binary_fuzz_seed()
{
    static const std::vector<uint8_t> bytes = [] {
        llvm::LLVMContext context;
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> program = llvm::parseAssemblyString(seed_program, error, context);
        auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
        clcc::binary_target_view *view = writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "-cl-std=CL2.0");
        // "k" has variants and no module, "j" a module and no variants, so the seed holds both
        // forms of kernel.
        view->add_kernel_variants("k", nullptr, nullptr, nullptr, fuzz_seed_variants(), "attributes");
        view->add_kernel("j", "", nullptr, program.get(), nullptr, nullptr, "");
        writer->add_library(clcc::BINARY_ARCH_DROVANE, 64, "-create-library", program.get());
        std::vector<uint8_t> out;
        writer->finish(&out);
        return out;
    }();
    return bytes;
}

bool load_binary_fuzz_one(const uint8_t *data, size_t size)
{
    static const std::vector<std::pair<size_t, size_t>> bitcode = bitcode_ranges(load_binary_fuzz_seed());
    std::vector<uint8_t> bytes = container_fuzz_edit(load_binary_fuzz_seed(), bitcode, data, size);
    clcc::compiler *c = nullptr;
    if (clcc::compiler::create({2, 64, 0, 0}, &c) != 0)
        return false;
    uint32_t kind = 0;
    // The application's bytes, exactly as many as it gave.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    // The block has no spare capacity that could hide a read past the end from a sanitizer. Empty
    // input gets one byte and no copy, as data() may then be null.
    if (!bytes.empty())
        memcpy(exact.get(), bytes.data(), bytes.size());
    bool sane = true;
    if (c->load_binary(exact.get(), bytes.size(), &kind) == 0) {
        clcc::binary_data out{nullptr, 0};
        uint32_t status = c->write_binary(&out);
        // A refused load or a failed write is a valid answer; a write that reports success without
        // a pointer is not.
        sane = kind <= clcc::PROGRAM_KIND_EXECUTABLE && (status != 0 || out.pointer != nullptr);
    }
    clcc::compiler::destroy(c);
    return sane;
}

} // namespace clcctest
