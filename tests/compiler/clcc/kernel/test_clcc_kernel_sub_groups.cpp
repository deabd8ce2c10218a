// Sub-group functions and memory fences built on every GPU model: each
// kernel compiles to machine code where the GPU has the feature, the lane
// mask through the chained lane-read row of its model and the fence through
// the memory-wait message; where the GPU has no sub-groups the build fails
// with the front end's reason in the log and nothing on the error stream.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_build.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"

namespace {

// Outcome of one build. The defaults describe a failure, so an early return needs to fill in
// nothing, and "assembly" stays empty when no dump was written.
struct Built {
    bool ok = false;
    std::string log, assembly, errors;
};

// Builds kernel "k" of `source` for the GPU and reads back its assembly.
Built build_on(uint32_t gpu, const std::string &source)
{
    Built b;
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array. The
    // unique directory keeps test processes that run side by side out of each other's dumps.
    char pattern[] = "/tmp/clcc_sub_groups_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return b;
    const std::string directory = pattern;
    clcc::compiler *compiler = nullptr;
    if (clcc::compiler::create({2, 64, gpu, 0}, &compiler) != 0) {
        rmdir(directory.c_str());
        return b;
    }
    // No source file is written here, as the text goes straight to build. The path only decides
    // where the dump lands: prog.cl with kernel "k" gives prog.k.s in the same directory, so it
    // must be set before the build.
    compiler->config->input_files.push_back({directory + "/prog.cl", 0});
    compiler->config->emit_mask |= clcc::VARIANT_DUMP_ASSEMBLY;
    // Started after the early returns above, because gtest allows one stderr capture at a time and
    // each start needs its matching read.
    testing::internal::CaptureStderr();
    clcc::kernel *k = nullptr;
    // The order of the conditions matters: the kernel is looked up only after a successful build,
    // and "k" is checked for null before its variants are read. Success means exactly one variant
    // with code in it.
    b.ok = compiler->build(source.c_str(), "-cl-std=CL2.0") == 0 && compiler->get_kernel("k", &k) == 0 &&
           k != nullptr && k->get_variants().size() == 1 && k->get_variants().front()->get_code().size > 0;
    b.errors = testing::internal::GetCapturedStderr();
    // Read before destroy, since the log is fetched from the compiler object.
    b.log = compiler->get_build_log();
    clcc::compiler::destroy(compiler);
    const std::string dump = directory + "/prog.k.s";
    // After a failed build the file may not exist. The stream then yields nothing, the assembly
    // stays empty, and the unlink below fails without effect.
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    b.assembly = text.str();
    unlink(dump.c_str());
    // rmdir removes only an empty directory, so the dump has to be unlinked first.
    rmdir(directory.c_str());
    return b;
}

// Decides by exact model name. A model with sub-groups that joins the corpus must be added here,
// or the tests will expect its sub-group builds to fail.
bool has_sub_groups(const ccomp_glsl::CorpusGpu &gpu)
{
    return std::string(gpu.name) == "gx05" || std::string(gpu.name) == "gx06";
}

const char subgroups[] = "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n";

} // namespace

TEST(ClccKernelSubGroups, LaneMaskFunctionsBuildWhereTheGpuHasSubGroups)
{
    const struct {
        // The function name is also searched for in the build log, so it must be spelled exactly
        // as in the kernel's call.
        const char *function, *source;
    } cases[] = {
        {"sub_group_all", "kernel void k(global int *p) { p[get_global_id(0)] = sub_group_all(p[0]); }\n"},
        {"sub_group_any", "kernel void k(global int *p) { p[get_global_id(0)] = sub_group_any(p[1] > 3); }\n"},
        {"sub_group_reduce_add",
         "kernel void k(global int *p) { p[get_global_id(0)] = sub_group_reduce_add(p[get_global_id(0)]); }\n"},
        {"sub_group_reduce_max",
         "kernel void k(global long *p) { p[get_global_id(0)] = sub_group_reduce_max(p[get_global_id(0)]); }\n"},
        {"sub_group_scan_inclusive_min",
         "kernel void k(global float *p) {\n"
         "  p[get_global_id(0)] = sub_group_scan_inclusive_min(p[get_global_id(0)]);\n}\n"},
        {"sub_group_scan_exclusive_add",
         "kernel void k(global uint *p) {\n"
         "  p[get_global_id(0)] = sub_group_scan_exclusive_add(p[get_global_id(0)]);\n}\n"},
        {"get_sub_group_size", "kernel void k(global uint *p) { p[get_global_id(0)] = get_sub_group_size(); }\n"},
    };
    for (const auto &gpu : ccomp_glsl::kCorpusGpus)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(gpu.name) + " " + c.function);
            const Built b = build_on(gpu.id, std::string(subgroups) + c.source);
            EXPECT_EQ(b.errors, "");
            if (!has_sub_groups(gpu)) {
                EXPECT_FALSE(b.ok);
                // For the first case the log must contain "implicit declaration of function
                // 'sub_group_all'", which shows that the build failed because of this function and
                // not for some unrelated reason.
                EXPECT_NE(b.log.find(std::string("implicit declaration of function '") + c.function + "'"),
                          std::string::npos)
                    << b.log;
                continue;
            }
            ASSERT_TRUE(b.ok) << b.log;
            // The lane mask is read with the convergent lane-read row that
            // carries the lane-mode codes.
            EXPECT_NE(b.assembly.find("DRV0612"), std::string::npos) << b.assembly;
            // Both row checks apply to every case, get_sub_group_size included.
            EXPECT_EQ(b.assembly.find("DRV0805"), std::string::npos) << b.assembly;
        }
}

TEST(ClccKernelSubGroups, FencesBuildOnEveryGpu)
{
    const struct {
        const char *what, *source;
        bool needs_sub_groups;
    } cases[] = {
        {"mem_fence", "kernel void k(global int *p) { p[0] = 1; mem_fence(CLK_GLOBAL_MEM_FENCE); p[1] = 2; }\n", false},
        {"read_mem_fence",
         "kernel void k(global int *p) { int a = p[0]; read_mem_fence(CLK_GLOBAL_MEM_FENCE); p[2] = a + p[1]; }\n",
         false},
        {"write_mem_fence",
         "kernel void k(local int *l, global int *p) {\n  l[get_local_id(0)] = 1;\n"
         "  write_mem_fence(CLK_LOCAL_MEM_FENCE);\n  p[get_global_id(0)] = l[0];\n}\n",
         false},
        {"atomic_work_item_fence",
         "kernel void k(global int *p) {\n  p[0] = 1;\n"
         "  atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, memory_order_release, memory_scope_device);\n"
         "  p[1] = 2;\n}\n",
         false},
        {"sub_group_barrier",
         "kernel void k(global int *p) {\n  local int l[64];\n  l[get_local_id(0)] = p[get_global_id(0)];\n"
         "  sub_group_barrier(CLK_LOCAL_MEM_FENCE);\n  p[get_global_id(0)] = l[get_local_id(0) ^ 1];\n}\n",
         true},
    };
    for (const auto &gpu : ccomp_glsl::kCorpusGpus)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(gpu.name) + " " + c.what);
            const Built b = build_on(gpu.id, std::string(c.needs_sub_groups ? subgroups : "") + c.source);
            EXPECT_EQ(b.errors, "");
            // The four plain fences never enter this branch, so they must build on every model,
            // whether or not it has sub-groups.
            if (c.needs_sub_groups && !has_sub_groups(gpu)) {
                EXPECT_FALSE(b.ok);
                EXPECT_NE(b.log.find(std::string("implicit declaration of function '") + c.what + "'"),
                          std::string::npos)
                    << b.log;
                continue;
            }
            EXPECT_TRUE(b.ok) << b.log;
        }
}

// Two stores to neighbouring words are one 64-bit store (row 1910) without
// a fence between them and stay two word stores (1909) with one.
TEST(ClccKernelSubGroups, StoresDoNotMergeAcrossAFence)
{
    const char twin[] = "kernel void k(global int *p) { p[0] = 1; p[1] = 2; }\n";
    // Differs from the twin kernel only by the fence, so any difference in the store rows comes
    // from it.
    const char fenced[] = "kernel void k(global int *p) { p[0] = 1; mem_fence(CLK_GLOBAL_MEM_FENCE); p[1] = 2; }\n";
    auto count = [](const std::string &text, const std::string &row) {
        size_t n = 0;
        // Resumes one character past each match, so every occurrence is counted. The callers end
        // the row name with a space, which keeps "DRV1910 " from matching a longer number that
        // begins with the same digits.
        for (size_t at = text.find(row); at != std::string::npos; at = text.find(row, at + 1))
            n++;
        return n;
    };
    for (const auto &gpu : ccomp_glsl::kCorpusGpus) {
        SCOPED_TRACE(gpu.name);
        const Built merged = build_on(gpu.id, twin), apart = build_on(gpu.id, fenced);
        ASSERT_TRUE(merged.ok) << merged.log;
        ASSERT_TRUE(apart.ok) << apart.log;
        // The words at p[0] and p[1] are 4 bytes each and adjacent, so one 8-byte store covers
        // both and no word store may remain.
        EXPECT_EQ(count(merged.assembly, "DRV1910 "), 1u) << merged.assembly;
        EXPECT_EQ(count(merged.assembly, "DRV1909 "), 0u) << merged.assembly;
        EXPECT_EQ(count(apart.assembly, "DRV1910 "), 0u) << apart.assembly;
        // Exactly two, one for each side of the fence.
        EXPECT_EQ(count(apart.assembly, "DRV1909 "), 2u) << apart.assembly;
    }
}
