// Kernels that call printf, built on every GPU model: the kernel formats
// its messages itself, so its code object must carry the printf buffer's
// interface symbol among its uniforms (the runtime binds the buffer
// through it) and the message's format text among its constants. A kernel
// that does not print carries no such symbol.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "tests/compiler/clcc/kernel/clcc_vbs2_read_back.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"

namespace {

struct printing_kernel {
    const char *name;
    const char *source;
    // Text of the format that must travel with the code; empty for a
    // kernel that does not print.
    const char *format;
};

const printing_kernel printing_kernels[] = {
    {"literal", "kernel void k() { printf(\"hello\\n\"); }\n", "hello\n"},
    {"int", "kernel void k(global int *p) { printf(\"value %d\\n\", p[get_global_id(0)]); }\n", "value %d\n"},
    {"float_and_string", "kernel void k(global float *p) { printf(\"%f is %s\\n\", p[0], \"done\"); }\n", "%f is %s\n"},
    {"vector", "kernel void k(global float4 *p) { printf(\"lanes %v4f\\n\", p[0]); }\n", "lanes %v4f\n"},
    {"mixed", "kernel void k(global long *p) { printf(\"%c %u %ld %x\\n\", 'a', (uint)p[0], p[1], (int)p[2]); }\n",
     "%c %u %ld %x\n"},
    {"vectors_of_three",
     "kernel void k(global long3 *p, global char3 *c) { printf(\"%v3ld %v3hhd\\n\", p[0], c[0]); }\n",
     "%v3ld %v3hhd\n"},
    {"silent", "kernel void k(global int *p) { p[0] = 1; }\n", ""},
};

const char printf_buffer_symbol[] = "__bifl_printf_buffer";

std::string text_of(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

class ClccKernelPrintf : public ::testing::TestWithParam<size_t> {};

TEST_P(ClccKernelPrintf, PrintingKernelsCarryTheBufferSymbolAndTheirFormats)
{
    const ccomp_glsl::CorpusGpu &gpu = ccomp_glsl::kCorpusGpus[GetParam()];
    for (const printing_kernel &test : printing_kernels) {
        SCOPED_TRACE(std::string(test.name) + " on " + gpu.name);
        clcc::compiler *compiler = nullptr;
        ASSERT_EQ(clcc::compiler::create({2, 64, gpu.id, 0}, &compiler), 0u);
        testing::internal::CaptureStderr();
        const uint32_t status = compiler->build(test.source, "-cl-std=CL1.2");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        clcc::kernel *k = nullptr;
        if (status != 0 || compiler->get_kernel("k", &k) != 0 || k == nullptr) {
            ADD_FAILURE() << compiler->get_build_log();
            clcc::compiler::destroy(compiler);
            continue;
        }
        ASSERT_EQ(k->get_variants().size(), 1u);
        const clcc::variant_code code = k->get_variants().front()->get_code();
        ASSERT_GT(code.size, 0u);
        vbs2_read_back binary(code);
        ASSERT_EQ(binary.status, 0u);
        ASSERT_NE(binary.root, nullptr);
        ASSERT_NE(binary.root->ccom, nullptr);
        const cmpbe_chunk_SSYM &uniforms = binary.root->ccom->cmmn.suni;
        const cmpbe_chunk_SYMB *buffer = nullptr;
        for (uint32_t i = 0; i < uniforms.count; i++)
            if (text_of(uniforms.symb[i].name) == printf_buffer_symbol)
                buffer = &uniforms.symb[i];
        const std::string format = test.format;
        if (format.empty()) {
            EXPECT_EQ(buffer, nullptr);
        } else {
            ASSERT_NE(buffer, nullptr);
            // The buffer's address: one 64-bit word.
            ASSERT_NE(buffer->symd, nullptr);
            EXPECT_EQ(buffer->symd->size, 8u);
            const std::string bytes(reinterpret_cast<const char *>(code.data), code.size);
            EXPECT_NE(bytes.find(format), std::string::npos) << "format \"" << format << "\" not in the code object";
        }
        clcc::compiler::destroy(compiler);
    }
}

INSTANTIATE_TEST_SUITE_P(Gpus, ClccKernelPrintf, ::testing::Range<size_t>(0, ccomp_glsl::kCorpusGpuCount),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(ccomp_glsl::kCorpusGpus[info.param].name);
                         });

} // namespace
