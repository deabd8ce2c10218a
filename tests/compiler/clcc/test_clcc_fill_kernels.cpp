// The built-in fill kernels the driver carries: each of the 26 is a compute
// object compiled from the fill kernels' OpenCL C source, whose code reads
// back through the tests' clause decoder as the instructions the code
// emitter wrote, and which is what the compiler makes of that source now.

#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "tests/compiler/clcc/clcc_test_code.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/support/vexa_drovane_clause_decoder.h"
#include "tests/support/vexa_drovane_code_record.h"

namespace {

std::vector<std::string> fill_kernel_names()
{
    std::vector<std::string> names;
    for (unsigned width = 1; width <= 128; width *= 2)
        names.push_back("fill_buffer_" + std::to_string(width));
    for (const char *kind : {"1d", "1d_buffer", "1d_array", "2d", "2d_array", "3d"})
        for (const char *type : {"int4", "uint4", "float4"})
            names.push_back(std::string("fill_image") + kind + "_" + type);
    return names;
}

// The compute binary of `name` in the driver's built-in program.
std::vector<uint8_t> carried_binary(const std::string &name)
{
    return clcctest::readable_code(name.c_str());
}

// The compute binary of `name` in the program carried for `model`.
std::vector<uint8_t> model_binary(const clccp_builtin_model &model, const std::string &name)
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<clcc::program_binary> container = clcc::program_binary::open(model.bytes, model.size);
    clcc::binary_target_view *view =
        container != nullptr ? container->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*") : nullptr;
    clcc::binary_kernel_entry *entry = view != nullptr ? view->kernel_entry(name, 0) : nullptr;
    clcc::binary_record code;
    if (entry != nullptr && entry->get_binary(&code) == 0) {
        bytes.assign(code.bytes, code.bytes + code.size);
        if (code.release != nullptr)
            code.release(code.owner);
    }
    return bytes;
}

std::string read_source()
{
    std::string text;
    FILE *in = fopen(VEXA_CLCC_FILL_SOURCE, "rb");
    if (in == nullptr)
        return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, n);
    fclose(in);
    return text;
}

// On every GPU model the compilers serve, each kernel's code decodes to the
// instructions the code emitter wrote for that model; on the default one
// (GPU 0), whose code the driver carries, the carried binary is what the
// compiler makes of the source now.
TEST(ClccFillKernels, EveryFillKernelIsCompiledCodeThatDecodes)
{
    vexa_test::drovane_code_record_install();
    const std::string source = read_source();
    ASSERT_FALSE(source.empty()) << VEXA_CLCC_FILL_SOURCE;
    for (uint32_t gpu : {0u, 0x0c0001u, 0x0e0003u, 0x0d0000u, 0x130000u, 0x0f0000u}) {
        SCOPED_TRACE(gpu);
        clcc::compiler *compiler = nullptr;
        ASSERT_EQ(clcc::compiler::create({2, 64, gpu, 0}, &compiler), 0u);
        ASSERT_EQ(compiler->build(source.c_str(), "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer"), 0u)
            << compiler->get_build_log();
        for (const std::string &name : fill_kernel_names()) {
            SCOPED_TRACE(name);
            vexa_test::drovane_code_record_start();
            clcc::kernel *kernel = nullptr;
            ASSERT_EQ(compiler->get_kernel(name.c_str(), &kernel), 0u) << compiler->get_build_log();
            std::vector<vexa_test::EncodedRun> runs = vexa_test::drovane_code_record_take();
            ASSERT_EQ(kernel->get_variants().size(), 1u);
            const clcc::variant_code made = kernel->get_variants().front()->get_code();
            const std::vector<uint8_t> binary(made.data, made.data + made.size);
            if (gpu == 0) {
                EXPECT_EQ(carried_binary(name), binary);
            }

            // Its code holds clauses of instructions, those the emitter wrote.
            std::vector<std::vector<uint8_t>> codes;
            ASSERT_TRUE(vexa_test::drovane_object_codes(binary, &codes));
            ASSERT_EQ(codes.size(), 1u);
            std::vector<vexa_test::DecodedClause> clauses;
            std::string error;
            ASSERT_TRUE(vexa_test::decode_code(codes[0].data(), codes[0].size(), &clauses, &error)) << error;
            size_t tuples = 0;
            for (const vexa_test::DecodedClause &c : clauses)
                tuples += c.tuples;
            EXPECT_GT(tuples, 0u);
            EXPECT_EQ(vexa_test::drovane_check_code(codes, &runs), "");
        }
        clcc::compiler::destroy(compiler);
    }
}

// The driver carries a program of the fill kernels for every GPU model it
// serves, the default model's under the default program's name; each
// model's kernels are what the compiler makes of the source for that model,
// their code decodes, and a compiler made for a model takes its built-in
// kernels from that model's program (another revision of a product from
// its product's, any other GPU from the default model's).
TEST(ClccFillKernels, EveryGpuModelCarriesTheKernelsCompiledForIt)
{
    const std::string source = read_source();
    ASSERT_FALSE(source.empty()) << VEXA_CLCC_FILL_SOURCE;
    std::set<uint32_t> listed, carried;
    for (const ccomp_corpus::ListedGpu &gpu : ccomp_corpus::kListedGpus)
        listed.insert(gpu.id);
    ASSERT_GT(clccp_builtin_model_count, 0u);
    for (uint32_t m = 0; m < clccp_builtin_model_count; m++)
        carried.insert(clccp_builtin_models[m]->gpu_id);
    EXPECT_EQ(carried, listed);
    EXPECT_EQ(carried.size(), clccp_builtin_model_count) << "one program per model";
    const clccp_builtin_model &fallback = *clccp_builtin_models[clccp_builtin_model_count - 1];
    EXPECT_EQ(fallback.gpu_id, HWFEAT_DEFAULT_GPU_ID);
    EXPECT_EQ(fallback.bytes, clccp_builtin_program);
    EXPECT_EQ(fallback.size, clccp_builtin_program_size);

    std::set<std::vector<uint8_t>> programs;
    for (uint32_t m = 0; m < clccp_builtin_model_count; m++) {
        const clccp_builtin_model &model = *clccp_builtin_models[m];
        SCOPED_TRACE(model.gpu_id);
        EXPECT_EQ(&clccp_builtin_program_for_gpu(model.gpu_id), &model);
        EXPECT_TRUE(programs.insert(std::vector<uint8_t>(model.bytes, model.bytes + model.size)).second);
        clcc::compiler *compiler = nullptr;
        ASSERT_EQ(clcc::compiler::create({2, 64, model.gpu_id, 0}, &compiler), 0u);
        ASSERT_EQ(compiler->build(source.c_str(), "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer"), 0u)
            << compiler->get_build_log();
        for (const std::string &name : fill_kernel_names()) {
            SCOPED_TRACE(name);
            clcc::kernel *kernel = nullptr;
            ASSERT_EQ(compiler->get_kernel(name.c_str(), &kernel), 0u) << compiler->get_build_log();
            ASSERT_EQ(kernel->get_variants().size(), 1u);
            const clcc::variant_code made = kernel->get_variants().front()->get_code();
            const std::vector<uint8_t> carried_code = model_binary(model, name);
            EXPECT_EQ(carried_code, std::vector<uint8_t>(made.data, made.data + made.size));
            std::vector<std::vector<uint8_t>> codes;
            ASSERT_TRUE(vexa_test::drovane_object_codes(carried_code, &codes));
            ASSERT_EQ(codes.size(), 1u);
            std::vector<vexa_test::DecodedClause> clauses;
            std::string error;
            ASSERT_TRUE(vexa_test::decode_code(codes[0].data(), codes[0].size(), &clauses, &error)) << error;
            size_t tuples = 0;
            for (const vexa_test::DecodedClause &c : clauses)
                tuples += c.tuples;
            EXPECT_GT(tuples, 0u);
        }
        clcc::compiler::destroy(compiler);

        // The built-in kernels of a compiler made for the model.
        ASSERT_EQ(clcc::compiler::create({2, 64, model.gpu_id, 0}, &compiler), 0u);
        ASSERT_EQ(compiler->create_builtin_kernels("fill_buffer_4;fill_image3d_float4"), 0u);
        for (const char *name : {"fill_buffer_4", "fill_image3d_float4"}) {
            clcc::kernel *kernel = nullptr;
            ASSERT_EQ(compiler->get_kernel(name, &kernel), 0u);
            ASSERT_NE(kernel->get_current_variant(), nullptr);
            const clcc::variant_code code = kernel->get_current_variant()->get_code();
            EXPECT_EQ(std::vector<uint8_t>(code.data, code.data + code.size), model_binary(model, name)) << name;
        }
        clcc::compiler::destroy(compiler);
    }
    const struct {
        uint32_t asked, served;
    } lookups[] = {
        {0x0d0000u, 0x0d0101u},
        {0x0e0001u, 0x0e0003u},
        {0x0c0000u, 0x0c0001u},
        {0x120000u, 0x120100u},
        {0x1e0000u, HWFEAT_DEFAULT_GPU_ID},
        {0u, HWFEAT_DEFAULT_GPU_ID},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(clccp_builtin_program_for_gpu(l.asked).gpu_id, l.served) << l.asked;
}

} // namespace
