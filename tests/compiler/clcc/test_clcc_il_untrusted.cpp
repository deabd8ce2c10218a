// SPIR-V from an application that the translator cannot take: refused when
// the program is created, with the reason.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <LLVMSPIRVLib/LLVMSPIRVLib.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_import.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

namespace {

using clcctest::entry_point_module;

// Shared by the cases that keep an entry point and the Kernel capability (6). What such a case is
// refused for is then its name, its schema word or its image, not its capabilities.
const std::vector<uint32_t> kernel_capabilities = {4, 5, 6, 13}; // Addresses, Linkage, Kernel, ImageBasic

// Each module goes two ways: through read_spirv_module, which gives the reason as text, and
// through validate_il, which gives only a status. Both have to agree on whether the module is
// taken.
TEST(ClccUntrustedIl, TheReadingRefusesWhatTheTranslatorCannotTake)
{
    // `reason` also decides the expected outcome. It holds the text after the common prefix, which
    // the comparison below puts in front.
    struct Case {
        const char *what;
        std::string words;
        const char *reason; // nullptr: accepted
    };
    // Refused modules stay close to accepted ones. Capabilities {4, 5, 6} without an entry point
    // are taken as they are and refused once the schema word is 4; "blur" is taken where "blur;"
    // and "2blur" are not.
    const Case cases[] = {
        {"a kernel module", entry_point_module(kernel_capabilities, "blur"), nullptr},
        {"a module without entry points", entry_point_module({4, 5, 6}, nullptr), nullptr},
        {"a schema word of 4", entry_point_module({4, 5, 6}, nullptr, 6, 4), "the reserved schema word is not 0"},
        {"a schema word of 4 in a kernel module", entry_point_module(kernel_capabilities, "blur", 6, 4),
         "the reserved schema word is not 0"},
        {"an entry point without the Kernel capability", entry_point_module({4, 20}, "blur"),
         "an entry point without the Kernel capability"},
        {"a name with a ';'", entry_point_module(kernel_capabilities, "blur;"),
         "an entry point name that is not an OpenCL C identifier"},
        // Registered but not listed, so that the binary held no kernel.
        {"a name with a '.'", entry_point_module(kernel_capabilities, "blur.x"),
         "an entry point name that is not an OpenCL C identifier"},
        {"a name starting with a digit", entry_point_module(kernel_capabilities, "2blur"),
         "an entry point name that is not an OpenCL C identifier"},
        {"an empty name", entry_point_module(kernel_capabilities, ""),
         "an entry point name that is not an OpenCL C identifier"},
        // The translator asserts on sampled images of a kernel.
        {"an image of sampled 1", entry_point_module(kernel_capabilities, "blur", 6, 0, 1),
         "an image type that is not a kernel's"},
        {"an image of sampled 2", entry_point_module(kernel_capabilities, "blur", 6, 0, 2),
         "an image type that is not a kernel's"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.words);
        std::string error;
        // Only whether a module came back is kept; the module itself is freed at the end of this
        // statement.
        const bool read = clcc::read_spirv_module(in, error) != nullptr;
        clcc::il_module *module = nullptr;
        const uint32_t status = clcc::validate_il(&module, c.words.data(), c.words.size());
        // Runs for refused modules too, where the pointer is null. Afterwards the pointer is
        // compared but not followed.
        clcc::il_module_destroy(module);
        if (c.reason == nullptr) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(status, 0u);
        } else {
            EXPECT_FALSE(read);
            // The whole message is compared, so a module refused for some other reason fails the
            // case.
            EXPECT_EQ(error, std::string("Invalid SPIR-V module: ") + c.reason);
            EXPECT_EQ(status, 18u) << "CL_INVALID_VALUE at creation";
            // A refusal must leave the caller without a module to own.
            EXPECT_EQ(module, nullptr);
        }
    }
}

// Words that reach the translator and make it call exit(): the reading
// refuses this module (its schema word), so the import is called directly,
// as it would be on words no check knows yet. The import fails; the process
// goes on, and the same module with a zero schema word imports.
TEST(ClccUntrustedIl, ATranslatorThatEndsTheProcessFailsOnlyTheImport)
{
    // The faulting module comes first, so the second pass also shows that the translator still
    // works in this process after the failure.
    for (uint32_t schema : {4u, 0u}) {
        SCOPED_TRACE(schema);
        clcc::spirv_module module;
        module.words = entry_point_module(kernel_capabilities, "blur", 6, schema);
        // Filled in here because read_spirv_module, which would refuse schema word 4, is left out.
        ASSERT_TRUE(clcc::read_spirv_capabilities(module.words, &module.capabilities));
        // Declared before the imported module, so it is destroyed after it: an LLVM module must
        // not outlive its context.
        llvm::LLVMContext context;
        std::string error;
        bool faulted = false;
        std::unique_ptr<llvm::Module> imported = clcc::import_spirv(context, module, error, &faulted);
        if (schema != 0) {
            EXPECT_EQ(imported, nullptr);
            EXPECT_TRUE(faulted);
            EXPECT_EQ(error, "Internal compiler error: the SPIR-V translator failed on the module");
        } else {
            // Stops the test on null, since the last check goes through the pointer.
            ASSERT_NE(imported, nullptr) << error;
            EXPECT_FALSE(faulted);
            EXPECT_NE(imported->getFunction("blur"), nullptr);
        }
    }
}

// The SPIR-V the translator writes for the module text.
std::string translated(const char *ir)
{
    // A context of its own is enough, because only the serialized words leave the function.
    llvm::LLVMContext context;
    llvm::SMDiagnostic diagnostic;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(ir, diagnostic, context);
    EXPECT_NE(module, nullptr) << diagnostic.getMessage().str();
    std::ostringstream out;
    std::string error;
    // Text that does not parse has already failed the test; the function then returns an empty
    // string, which validate_il refuses.
    if (module != nullptr) {
        EXPECT_TRUE(llvm::writeSpirv(module.get(), out, error)) << error;
    }
    return out.str();
}

// Accepted modules build, their entry points are the program's kernels,
// and the program reloads from its own binary with the same kernels.
TEST(ClccUntrustedIl, AcceptedKernelModulesBuildAndReloadFromTheirBinary)
{
    // `kernels` is compared with a sorted list, so its names must be in sorted order: the second
    // case defines scale before empty but lists {"empty", "scale"}.
    struct Case {
        const char *what;
        std::string words;
        std::vector<std::string> kernels;
    };
    const Case cases[] = {
        {"images and a vector", entry_point_module(kernel_capabilities, "_blur2"), {"_blur2"}},
        {"written by the translator",
         translated("target triple = \"spir64-unknown-unknown\"\n"
                    "define spir_kernel void @scale(float addrspace(1)* %out, float %x) {\n"
                    "  %r = frem float %x, 2.0\n  store float %r, float addrspace(1)* %out\n  ret void\n}\n"
                    "define spir_kernel void @empty() {\n  ret void\n}\n"),
         {"empty", "scale"}},
        {"calling a built-in",
         translated("target triple = \"spir64-unknown-unknown\"\n"
                    "declare spir_func i64 @_Z13get_global_idj(i32)\n"
                    "define spir_kernel void @index(i64 addrspace(1)* %out) {\n"
                    "  %i = call spir_func i64 @_Z13get_global_idj(i32 0)\n"
                    "  %p = getelementptr i64, i64 addrspace(1)* %out, i64 %i\n"
                    "  store i64 %i, i64 addrspace(1)* %p\n  ret void\n}\n"),
         {"index"}},
    };
    // Copies the names into strings and sorts them, so that the order in which a compiler reports
    // its kernels does not matter. If get_kernels fails and leaves the list alone, the result is
    // empty.
    auto kernels_of = [](clcc::compiler *c) {
        clcc::kernel_list list{0, nullptr};
        EXPECT_EQ(c->get_kernels(&list), 0u);
        std::vector<std::string> names(list.names, list.names + list.count);
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        clcc::il_module *module = nullptr;
        ASSERT_EQ(clcc::validate_il(&module, k.words.data(), k.words.size()), 0u);
        clcc::compiler *c = nullptr;
        // The 64 is the address width, matching the spir64 triple of the module texts.
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
        // The order is fixed: the module is loaded, then built, and only then asked for its
        // kernels and its binary.
        EXPECT_EQ(c->load_il(module), 0u) << c->get_build_log();
        EXPECT_EQ(c->build_loaded(""), 0u) << c->get_build_log();
        EXPECT_EQ(kernels_of(c), k.kernels);
        clcc::binary_data out{nullptr, 0};
        ASSERT_EQ(c->write_binary(&out), 0u) << c->get_build_log();
        // A copy of the bytes, so the reload does not depend on the memory that `out` points to.
        const std::vector<uint8_t> binary(out.pointer, out.pointer + out.size);
        clcc::compiler *reloaded = nullptr;
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &reloaded), 0u);
        // Preset to a marker; the check of the kind reads what load_binary stored over it.
        uint32_t kind = 99;
        EXPECT_EQ(reloaded->load_binary(binary.data(), binary.size(), &kind), 0u)
            << binary.size() << " bytes: " << reloaded->get_build_log();
        EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
        EXPECT_EQ(kernels_of(reloaded), k.kernels);
        // Both compilers go before the module that was loaded into the first: load_il gets a plain
        // pointer, and the test still frees the module itself.
        clcc::compiler::destroy(reloaded);
        clcc::compiler::destroy(c);
        clcc::il_module_destroy(module);
    }
}

} // namespace
