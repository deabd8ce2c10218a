// The optimisation pipeline: the text the options choose, the passes around
// it, its failures and what it writes into the build log, and the pass
// context's names and analyses.

#include <gtest/gtest.h>

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"
#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"
#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_pass_pipeline.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"
#include "compiler/clcc/transforms/vexa_clcc_interchange.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"

namespace {

const char level0_text[] =
    "module(function(mem2reg),function(adce),function(simplifycfg),function(instsimplify),function(instcombine))";

class ClccPassPipelineTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        for (clcc::compiler *c : made_)
            clcc::compiler::destroy(c);
        for (const std::string &name : files_)
            unlink(name.c_str());
    }
    std::string file(const char *name, const char *contents)
    {
        std::string path = testing::TempDir() + name;
        std::ofstream(path) << contents;
        files_.push_back(path);
        return path;
    }
    std::unique_ptr<clcc::target_config> config(const std::string &options)
    {
        clcc::target_creation creation;
        hwfeat_init_features(creation.features, creation.gpu_id, nullptr);
        clcc::set_sub_group_size(&creation);
        // Standalone: the printing options are the command-line tool's.
        auto made = std::make_unique<clcc::target_config>(creation, true);
        EXPECT_EQ(made->parse(clcc::split(options, ' '), 2), 0u) << options;
        return made;
    }
    // The builder's text and status for these options, with the log.
    uint32_t build(const std::string &options, std::string *text, std::string *log)
    {
        std::unique_ptr<clcc::target_config> c = config(options);
        clcc::pass_pipeline_builder builder(c.get());
        llvm::LLVMContext context;
        llvm::Module module("m.cl", context);
        clcc::pass_manager_bundle bundle(nullptr);
        bundle.register_analyses();
        llvm::ModulePassManager passes;
        testing::internal::CaptureStdout();
        const uint32_t status = builder.build(module, passes, bundle);
        stdout_ = testing::internal::GetCapturedStdout();
        *text = builder.pipeline_text;
        c->log_stream.flush();
        *log = c->log_text;
        return status;
    }
    clcc::compiler *compiled(const char *source, const std::string &options, uint32_t *status)
    {
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
        made_.push_back(c);
        testing::internal::CaptureStdout();
        *status = c->compile(source, options.c_str(), 0, nullptr, nullptr);
        stdout_ = testing::internal::GetCapturedStdout();
        return c;
    }
    static std::string level1()
    {
        clcc::pass_pipeline_builder builder(nullptr);
        builder.use_default_sequence(1);
        return builder.pipeline_text;
    }

    std::vector<clcc::compiler *> made_;
    std::vector<std::string> files_;
    std::string stdout_;
};

TEST_F(ClccPassPipelineTest, TheOptionsChooseTheText)
{
    const std::string two_lines = file("two_lines.txt", "function(sroa),\n  function(adce)\n");
    const std::string blank = file("blank.txt", " \t\n\r\n");
    const std::string missing = testing::TempDir() + "no_such_sequence.txt";
    struct Case {
        std::string options;
        std::string text;
        std::string log;
    } cases[] = {
        {"-O0", level0_text, ""},
        {"-O1", level1(), ""},
        {"-O2", level1(), ""},
        {"-O3", level1(), ""},
        {"", level1(), ""},
        {"-O0 -pass-sequence=function(adce) -pass-sequence-from-file=" + two_lines, level0_text, ""},
        {"-pass-sequence=function(adce) -pass-sequence-from-file=" + two_lines, "function(adce)", ""},
        {"-pass-sequence=none", "", ""},
        {"-cl-opt-disable -O2 -pass-sequence=function(adce)", "", ""},
        {"-pass-sequence-from-file=" + two_lines, "function(sroa),function(adce)", ""},
        {"-pass-sequence-from-file=" + blank, "", ""},
        {"-pass-sequence-from-file=" + missing, level1(),
         "warning: Failed to open file '" + missing + "' - using default pass sequence\n"},
        // The level wins: the file is not even opened.
        {"-O1 -pass-sequence-from-file=" + missing, level1(), ""},
        {"-O0 -print-pass-sequence", "", "LLVM passes used for m.cl:\n" + std::string(level0_text) + "\n"},
        {"-cl-opt-disable -print-pass-sequence", "", "LLVM passes used for m.cl:\n\tNone\n"},
    };
    for (const Case &c : cases) {
        std::string text, log;
        EXPECT_EQ(build(c.options, &text, &log), 0u) << c.options;
        if (c.options.find("-print-pass-sequence") == std::string::npos) {
            EXPECT_EQ(text, c.text) << c.options;
        }
        EXPECT_EQ(log, c.log) << c.options;
    }
    // LLVM 14 spells two of the names longer.
    EXPECT_EQ(std::string(level0_text).size(), 107u);
    EXPECT_EQ(level1().rfind("module(function(require<aa>),function(simplifycfg),", 0), 0u);
    EXPECT_EQ(level1().find(' '), std::string::npos);
    EXPECT_EQ(clcc::default_pass_sequences[0].size(), 5u);
    EXPECT_EQ(clcc::default_pass_sequences[1].size(), 56u);
}

TEST_F(ClccPassPipelineTest, TheAvailablePassesAreListedSorted)
{
    std::string text, log;
    ASSERT_EQ(build("-O0 -print-available-passes", &text, &log), 0u);
    const std::string heading = "Available LLVM passes:\n";
    ASSERT_EQ(log.rfind(heading, 0), 0u) << log;
    std::vector<std::string> names = clcc::split(log.substr(heading.size()), '\n');
    while (!names.empty() && names.back().empty())
        names.pop_back();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char *name :
         {"kernelstats", "eliminate_loads", "truncreorder", "uniform-variable-analysis", "analyze-thread-dependent",
          "kernel_transformation_analysis", "slsr", "nary-reassociate", "instcombine", "sroa"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(ClccPassPipelineTest, ATextThatCannotRunFailsTheCompile)
{
    const std::string spaced = file("spaced.txt", "function(sroa) function(adce)\n");
    const char source[] = "kernel void k(global int *p) { p[0] = 1; }";
    for (const std::string &options :
         {"-pass-sequence-from-file=" + spaced, std::string("-pass-sequence=function(no-such-pass)"),
          std::string("-pass-sequence=function(loop(licm))"), std::string("-pass-sequence=loop-rotate,licm"),
          std::string("-pass-sequence=sroa,licm"), std::string("-pass-sequence=function(eliminate_loads<x>)")}) {
        uint32_t status = 0;
        clcc::compiler *c = compiled(source, options, &status);
        EXPECT_EQ(status, 3u) << options;
        EXPECT_EQ(stdout_.rfind("Failed to parse pass-pipeline: ", 0), 0u) << options << ": " << stdout_;
        // The parse message is not in the log.
        EXPECT_EQ(std::string(c->get_build_log()),
                  "error: Optimizations failed.\nerror: Compiler middle failed (error code 3)\n")
            << options;
    }
}

TEST_F(ClccPassPipelineTest, EveryLevelRunsVerifierCleanOverKernels)
{
    const char *const corpus[] = {
        "kernel void k(global int *p) { p[get_global_id(0)] = 1; }",
        "int twice(int x) { return 2 * x; }\n"
        "kernel void k(global int *p, int n) { for (int i = 0; i < n; i++) p[i] = twice(p[i]) + i; }",
        "kernel void k(global float4 *p, local float *s) { s[get_local_id(0)] = p[0].x;"
        " barrier(CLK_LOCAL_MEM_FENCE); p[1] = (float4)(s[0], sqrt(s[1]), 0.0f, 1.0f); }",
        "void sum(global int *p, int n) { int t = 0; for (int i = 0; i < n; i++) for (int j = 0; j < i; j++)"
        " t += p[j] * i; p[n] = t; }\nkernel void k(global int *p, int n) { if (n > 4) sum(p, n); else p[0] = 0; }",
    };
    for (const char *level : {"-O0", "-O1", "-O2", "-O3", "-cl-opt-disable", "-pass-sequence=none",
                              "-pass-sequence=function(loop-mssa(licm)),function(eliminate_loads),interchange",
                              // LLVM wraps a sequence that starts with licm into loop-mssa(...).
                              "-pass-sequence=licm,loop-rotate"}) {
        for (const char *source : corpus) {
            uint32_t status = ~0u;
            clcc::compiler *c = compiled(source, level, &status);
            EXPECT_EQ(status, 0u) << level << "\n" << source << "\n" << c->get_build_log();
            clcc::clcc_lock lock = clcc::ensure_shared_context();
            ASSERT_NE(c->module, nullptr);
            // Once more with the kernel selected ("-kernel=" is the
            // command-line tool's).
            c->config->kernel_names = {"k", "absent"};
            EXPECT_EQ(c->optimise(), 0u) << level << "\n" << source << "\n" << c->get_build_log();
            EXPECT_FALSE(llvm::verifyModule(*c->module, &llvm::errs())) << level << "\n" << source;
            // The kernel list lives only for the run.
            EXPECT_EQ(c->module->getNamedMetadata("kernel"), nullptr) << level;
            EXPECT_NE(c->module->getFunction("k"), nullptr);
        }
    }
}

TEST_F(ClccPassPipelineTest, TheSelectedKernelsAreListedDuringTheRun)
{
    uint32_t status = ~0u;
    clcc::compiler *c =
        compiled("kernel void k(global int *p) { p[0] = 1; }\nkernel void other(global int *p) { p[0] = 2; }",
                 "-pass-sequence=print", &status);
    ASSERT_EQ(status, 0u) << c->get_build_log();
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    c->config->kernel_names = {"k", "absent"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->optimise(), 0u) << c->get_build_log();
    const std::string printed = testing::internal::GetCapturedStderr();
    // One node, for the kernel with a function; none afterwards.
    const size_t list = printed.find("!kernel = !{!");
    ASSERT_NE(list, std::string::npos) << printed;
    const std::string line = printed.substr(list, printed.find('\n', list) - list);
    EXPECT_EQ(line.find(','), std::string::npos) << line;
    EXPECT_EQ(c->module->getNamedMetadata("kernel"), nullptr);
}

class ClccPassContextTest : public ::testing::Test {
  protected:
    // Whether the text parsed, and the passes it built.
    bool parse(clcc::pass_manager_bundle &bundle, const char *text, std::string *built = nullptr)
    {
        llvm::ModulePassManager passes;
        llvm::Error error = bundle.builder.parsePassPipeline(passes, text);
        const bool failed = static_cast<bool>(error);
        llvm::consumeError(std::move(error));
        if (built != nullptr) {
            llvm::raw_string_ostream out(*built);
            passes.printPipeline(out, [](llvm::StringRef name) { return name; });
        }
        return !failed;
    }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(ClccPassContextTest, TheCompilersNamesAreExact)
{
    for (int calls = 1; calls <= 2; calls++) {
        clcc::pass_manager_bundle bundle(nullptr);
        for (int i = 0; i < calls; i++)
            bundle.register_analyses();
        std::string built;
        EXPECT_TRUE(parse(bundle, "function(eliminate_loads)", &built));
        EXPECT_EQ(count(built, "clcc::EliminateLoadsPass"), 1u) << built;
        built.clear();
        EXPECT_TRUE(parse(bundle, "interchange,require<uniform-variable-analysis>", &built));
        EXPECT_EQ(count(built, "clcc::interchange_pass"), 1u) << built;
        EXPECT_EQ(count(built, "require<clcc::UniformVariableAnalysisPass>"), 1u) << built;
        for (const char *refused : {"function(eliminate_loads<x>)", "function(eliminate_loads )", "interchange<1>",
                                    "function(interchange)", "eliminate-loads"})
            EXPECT_FALSE(parse(bundle, refused)) << refused;
    }
}

TEST_F(ClccPassContextTest, PassesAndAnalysesShowTheirClassNames)
{
    EXPECT_EQ(clcc::EliminateLoadsPass::name(), "clcc::EliminateLoadsPass");
    EXPECT_EQ(clcc::interchange_pass::name(), "clcc::interchange_pass");
    // The IR unit's spelling after the analysis is the host compiler's.
    EXPECT_EQ((llvm::RequireAnalysisPass<clcc::UniformVariableAnalysisPass, llvm::Module>::name().str().rfind(
                  "RequireAnalysisPass<clcc::UniformVariableAnalysisPass, ", 0)),
              0u);
    EXPECT_EQ(llvm::AAManager::name(), "AAManager");
    EXPECT_EQ(clcc::KernelStatsAnalysisPass::name(), "clcc::KernelStatsAnalysisPass");
    EXPECT_EQ(clcc::ContainsThreadDependentPass::name(), "clcc::ContainsThreadDependentPass");
    EXPECT_EQ(clcc::UniformVariableAnalysisPass::name(), "clcc::UniformVariableAnalysisPass");
    EXPECT_EQ(clcc::kernel_transformation_analysis_pass::name(), "clcc::kernel_transformation_analysis_pass");
}

TEST_F(ClccPassContextTest, TheUniformAnalysisIsComputedOnceUntilInvalidated)
{
    struct Case {
        const char *text;
        int computed;
    } cases[] = {
        {"require<uniform-variable-analysis>,require<uniform-variable-analysis>", 1},
        {"require<uniform-variable-analysis>,interchange,require<uniform-variable-analysis>", 1},
        {"require<uniform-variable-analysis>,invalidate<all>,require<uniform-variable-analysis>", 2},
    };
    for (const Case &c : cases) {
        for (int calls = 1; calls <= 2; calls++) {
            llvm::LLVMContext context;
            llvm::SMDiagnostic error;
            std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(
                "define spir_kernel void @k(i32 addrspace(1)* %p) {\n  store i32 1, i32 addrspace(1)* %p\n"
                "  ret void\n}\n",
                error, context);
            ASSERT_NE(module, nullptr);
            clcc::pass_manager_bundle bundle(nullptr);
            int computed = 0;
            bundle.instrumentation.registerBeforeAnalysisCallback([&computed](llvm::StringRef name, llvm::Any) {
                if (name == "clcc::UniformVariableAnalysisPass")
                    computed++;
            });
            for (int i = 0; i < calls; i++)
                bundle.register_analyses();
            llvm::ModulePassManager passes;
            ASSERT_FALSE(static_cast<bool>(bundle.builder.parsePassPipeline(passes, c.text)));
            passes.run(*module, bundle.module_analyses);
            EXPECT_EQ(computed, c.computed) << c.text << " after " << calls;
        }
    }
}

} // namespace
