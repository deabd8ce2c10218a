// The benchmark's kernel corpus through the front end at OpenCL C 2.0 with
// 64-bit addresses (a 32-bit compile declares no size_t): each kernel
// parses without a diagnostic into a module that defines its kernels.

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tests/compiler/clcc/clcc_frontend_fixture.h"
#include "tests/compiler/clcc/clcc_kernel_corpus.h"

namespace {

// A kernel is told by having both a body and "kernel_arg_name" metadata, so declarations and
// helper functions are left out. The set makes the order in the module irrelevant.
std::set<std::string> defined_kernels(const llvm::Module &m)
{
    std::set<std::string> kernels;
    for (const llvm::Function &f : m)
        if (!f.isDeclaration() && f.getMetadata("kernel_arg_name") != nullptr)
            kernels.insert(f.getName().str());
    return kernels;
}

TEST(ClccKernelCorpus, EveryKernelParsesWithoutDiagnostics)
{
    // Keyed by file name; a new corpus file needs an entry here, or the size check fails.
    const std::map<std::string, std::set<std::string>> expected = {
        {"vector_add.cl", {"vector_add"}},
        {"reduction.cl", {"reduce_sum", "reduce_max"}},
        {"image_blur.cl", {"blur3x3", "to_grey"}},
        {"generated.cl", {"generated"}},
        {"empty.cl", {"empty"}},
    };
    std::vector<clcc_test::corpus_kernel> kernels = clcc_test::kernel_corpus();
    kernels.push_back({"empty.cl", clcc_test::empty_kernel});
    ASSERT_EQ(kernels.size(), expected.size());
    for (const clcc_test::corpus_kernel &k : kernels) {
        SCOPED_TRACE(k.name);
        // Made anew for each kernel, so that one kernel's diagnostics cannot show up in the next
        // one's log.
        auto config = clcc_test::first_generation();
        config->cl_version = 200;
        // Must outlive the module in `r`, hence declared first.
        llvm::LLVMContext context;
        clcc_test::compile_result r = clcc_test::compile(*config, context, k.text);
        ASSERT_EQ(r.status, 0u) << config->log_text;
        ASSERT_NE(r.module, nullptr);
        // Status 0 alone would let warnings through; the empty log rules them out.
        EXPECT_EQ(config->log_text, "");
        ASSERT_EQ(expected.count(k.name), 1u);
        EXPECT_EQ(defined_kernels(*r.module), expected.at(k.name));
    }
}

TEST(ClccKernelCorpus, GeneratedKernelHasTheAskedLines)
{
    for (unsigned lines : {clcc_test::generated_kernel_lines, 500u}) {
        const std::string text = clcc_test::generated_kernel(lines);
        // Counts newlines. As the text also ends in one, n newlines mean n whole lines with no
        // unfinished one after them.
        EXPECT_EQ(static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')), lines);
        EXPECT_EQ(text.back(), '\n');
    }
}

} // namespace
