// The variant build: kernels built from source into their variants (an
// annotated one interchanged), the extraction of a per-kernel module with
// handles for images and samplers, the dumps, and the failures that give 1
// (the kernel cannot be compiled, its reason filed), 2 or 34.

#include <gtest/gtest.h>

#include <llvm/IR/Attributes.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_build.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/clcc/kernel/clcc_interface_fixture.h"
#include "tests/compiler/clcc/kernel/clcc_vbs2_read_back.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace {

const char plain_source[] = "kernel void k() { }\n";

class ClccKernelBuildTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override { clcc::compiler::destroy(compiler_); }
    void build(const char *source)
    {
        ASSERT_EQ(compiler_->build(source, "-cl-std=CL1.2"), 0u) << compiler_->get_build_log();
    }

    clcc::compiler *compiler_ = nullptr;
};

TEST_F(ClccKernelBuildTest, APlainKernelGivesOneVariantThatIsDefaultAndCurrent)
{
    build(plain_source);
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u) << compiler_->get_build_log();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->get_variants().size(), 1u);
    const clcc::kernel_variant *variant = k->get_variants().front().get();
    EXPECT_EQ(variant->name(), "k");
    EXPECT_EQ(k->get_default_variant(), variant);
    EXPECT_EQ(k->get_current_variant(), variant);
    EXPECT_TRUE(variant->get_layout()->is_identity());
    EXPECT_FALSE(variant->get_layout()->interchange);
    // The code object is the variant's own copy of what the back end wrote.
    clcc::variant_code code = variant->get_code();
    EXPECT_GT(code.size, 0u);
    EXPECT_NE(code.data, nullptr);
    // A VBS2 binary of one compute stage for the kernel.
    vbs2_read_back binary(code);
    ASSERT_EQ(binary.status, 0u);
    ASSERT_NE(binary.root, nullptr);
    ASSERT_NE(binary.root->ccom, nullptr);
    const cmpbe_chunk_STRI &name = binary.root->ccom->kern.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name.data), name.size), "k");
}

struct named_kernel {
    const char *name;
    const char *source;
};
// What the code generator takes whole today: constants stored to
// global memory as floats, words and four-word vectors, beside a
// constant-space table; loads, sums and copies; the built-in library's
// work-item functions.
const named_kernel stored_kernels[] = {
    {"words", "kernel void words(global float *p, global int *q) {\n"
              "  p[0] = 0.5f; q[0] = 3; p[1] = 1.5f; q[1] = 10; p[7] = -2.0f; q[9] = -1;\n}\n"},
    {"vectors", "kernel void vectors(global int4 *v, global float4 *f) {\n"
                "  v[1] = (int4)(1, 2, 3, 4); f[0] = (float4)(0.5f);\n}\n"},
    {"vstore", "kernel void vstore(global uint *p) { vstore4((uint4)(1, 2, 3, 4), 1, p); }\n"},
    {"with_table", "constant int table[4] = {3, 1, 4, 1};\nkernel void with_table(global int *p) { p[0] = 9; }\n"},
    // A loaded word read by the next tuple through a temporary, the sum
    // handed on to the store the same way.
    {"increment", "kernel void increment(global int *p) { p[0] = p[1] + 1; }\n"},
    {"shifted", "kernel void shifted(global float *v) { v[0] = v[1] + 1.0f; }\n"},
    // Four-word loads, their sum and a copy.
    {"vector_add", "kernel void vector_add(global float4 *v) { v[0] = v[1] + v[2]; }\n"},
    {"copy4", "kernel void copy4(global float4 *v) { v[0] = v[1]; }\n"},
    // Four-word vectors built word by word from arithmetic: each word is
    // its own result, and the store reads the four as one data source.
    {"built4", "kernel void built4(global float4 *v, global float *p) {\n"
               "  v[0] = (float4)(p[0] * 2.0f, p[1] + 1.0f, p[2] - p[3], p[4]);\n}\n"},
    // Two words loaded at once into a pair: a half of it, or the pair
    // around a word just written, is read from the register file, two
    // tuples after its producer at the earliest.
    {"halves", "kernel void halves(global int2 *v, global int *p) { int2 a = v[1]; p[0] = a.x + a.y; }\n"},
    {"two_loads", "kernel void two_loads(global int *p) { p[0] = p[1] + p[2]; }\n"},
    {"pair_scale", "kernel void pair_scale(global float2 *v) { v[0] = v[1] * 2.0f; }\n"},
    {"sum4", "kernel void sum4(global int4 *v, global int *p) { int4 a = v[1]; p[0] = a.x + a.y + a.z + a.w; }\n"},
    // The library's work-item functions and the barrier, inlined into
    // the kernel: its hardware ids and interface symbols, no call.
    {"global_id", "kernel void global_id(global int *p) { p[get_global_id(0)] = 1; }\n"},
    {"global_id_y", "kernel void global_id_y(global float *p) { p[get_global_id(1)] = 2.0f; }\n"},
    {"local_id", "kernel void local_id(global int *p) { p[get_local_id(0)] = 1; }\n"},
    {"group_id", "kernel void group_id(global int *p) { p[get_group_id(0)] = 1; }\n"},
    {"barrier_local", "kernel void barrier_local(global int *p, local int *l) {\n"
                      "  l[0] = p[0]; barrier(CLK_LOCAL_MEM_FENCE); p[1] = l[0];\n}\n"},
    {"vadd", "kernel void vadd(global const float *a, global const float *b, global float *c) {\n"
             "  size_t i = get_global_id(0); c[i] = a[i] + b[i];\n}\n"},
    // A 16-bit arithmetic shift: the half's sign extension shifted.
    {"shift16", "kernel void shift16(global short *p) { p[0] = (short)(p[1] >> 3); }\n"},
    {"shift8", "kernel void shift8(global uchar *p) { p[0] = p[1] >> 2; }\n"},
    // A work-group's local array indexed by the ids around the barrier.
    {"reverse_local", "kernel void reverse_local(global int *p) {\n"
                      "  local int t[64]; t[get_local_id(0)] = p[get_global_id(0)];\n"
                      "  barrier(CLK_LOCAL_MEM_FENCE); p[get_global_id(0)] = t[63 - get_local_id(0)];\n}\n"},
    {"branch", "kernel void branch(global int *p) { if (p[0] > 0) p[1] = 2; }\n"},
    {"product64", "kernel void product64(global long *p) { p[0] = p[1] * p[2]; }\n"},
    {"high_product", "kernel void high_product(global uint *p) { p[0] = mul_hi(p[1], p[2]); }\n"},
    // A 64-bit constant stored whole: one clause constant, read as the
    // value's two words.
    {"store64", "kernel void store64(global long *p) { *p = 1L << 40; }\n"},
    // A kernel argument read from its uniform into a register: on a GPU
    // without the FMA slot's move of it, the ADD slot's move, whose
    // temporary the next tuple reads.
    {"scaled_at", "kernel void scaled_at(global float *p, int i) { p[i] = p[i] * 2.0f; }\n"},
};

TEST_F(ClccKernelBuildTest, KernelsStoringWordsAndVectorsBuildToObjects)
{
    for (const named_kernel &test : stored_kernels) {
        SCOPED_TRACE(test.name);
        build(test.source);
        clcc::kernel *k = nullptr;
        ASSERT_EQ(compiler_->get_kernel(test.name, &k), 0u) << compiler_->get_build_log();
        ASSERT_EQ(k->get_variants().size(), 1u);
        clcc::variant_code code = k->get_variants().front()->get_code();
        ASSERT_GT(code.size, 0u);
        vbs2_read_back binary(code);
        ASSERT_EQ(binary.status, 0u);
        ASSERT_NE(binary.root->ccom, nullptr);
        const cmpbe_chunk_STRI &name = binary.root->ccom->kern.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(name.data), name.size), test.name);
    }
}

// The stores a kernel's code object holds, read back from its clauses:
// each tuple's FMA instruction is matched against the store rows' fixed
// bits, and a store's width is the bytes its row writes.
std::vector<unsigned> decoded_store_bytes(const clcc::variant_code &code)
{
    std::vector<unsigned> found;
    vbs2_read_back binary(code);
    EXPECT_EQ(binary.status, 0u);
    if (binary.status != 0 || binary.root == nullptr || binary.root->ccom == nullptr)
        return found;
    const cmpbe_chunk_CMMN &common = binary.root->ccom->cmmn;
    const unsigned rows[] = {1908, 1909, 1910, 1911, 1916, 1922, 1927};
    for (u32 e = 0; e < common.nof_ebin; e++) {
        const cmpbe_chunk_EBIN &entry = common.ebin[e];
        u32 size = entry.objc.size;
        if (entry.data_section_offset != 0 && entry.data_section_offset < size)
            size = entry.data_section_offset;
        std::vector<vexa_test::DecodedClause> clauses;
        std::string error;
        EXPECT_TRUE(vexa_test::decode_code(static_cast<const uint8_t *>(entry.objc.data), size, &clauses, &error))
            << error;
        for (const vexa_test::DecodedClause &clause : clauses)
            for (unsigned t = 0; t < clause.tuples; t++)
                for (unsigned row : rows) {
                    const unsigned opcode = drovane_opcode(row);
                    const uint64_t fixed = drovane_fixed_encoding(opcode);
                    if ((clause.fma(t) & uint32_t(fixed >> 32)) == uint32_t(fixed))
                        found.push_back(drovane_flags_access_bytes(drovane_instr_desc(opcode).TSFlags));
                }
    }
    return found;
}

// A store writes its value's bytes and no more, as the code object holds
// it: a 16-bit store's encoded row writes two bytes, a byte's one, a
// word's four; three 16-bit values are a word and a half, six bytes, not
// the eight of the 64-bit row, which would overwrite what follows them.
// The FMA slot's rows 1060-1063 have the fixed bits of the store rows
// 1908-1911 (the rows' fixed bits follow their place in their unit), so
// each kernel is read beside a twin that stores one word in its place
// with the same arguments: the two decode alike but for the stores.
TEST_F(ClccKernelBuildTest, EncodedStoresWriteTheBytesOfTheirValue)
{
    const struct {
        const char *name, *source, *twin, *twin_source;
        std::vector<unsigned> bytes;
    } cases[] = {
        {"store_short",
         "kernel void store_short(global short *p, int v) { p[1] = (short)v; }\n",
         "word_short",
         "kernel void word_short(global int *p, int v) { p[1] = v; }\n",
         {2}},
        {"store_char",
         "kernel void store_char(global uchar *p, int v) { p[3] = (uchar)v; }\n",
         "word_char",
         "kernel void word_char(global int *p, int v) { p[3] = v; }\n",
         {1}},
        {"store_short2",
         "kernel void store_short2(global short2 *p, int v) { p[1] = (short2)((short)v, 7); }\n",
         "word_short2",
         "kernel void word_short2(global int *p, int v) { p[1] = v; }\n",
         {4}},
        {"store_short3",
         "kernel void store_short3(global short3 *p, int v) { p[1] = (short3)((short)v, 7, -2); }\n",
         "word_short3",
         "kernel void word_short3(global int *p, int v) { p[2] = v; }\n",
         {2, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> decoded[2];
        const char *names[2] = {c.name, c.twin}, *sources[2] = {c.source, c.twin_source};
        for (int i = 0; i < 2; i++) {
            build(sources[i]);
            clcc::kernel *k = nullptr;
            ASSERT_EQ(compiler_->get_kernel(names[i], &k), 0u) << compiler_->get_build_log();
            ASSERT_FALSE(k->get_variants().empty());
            decoded[i] = decoded_store_bytes(k->get_variants().front()->get_code());
        }
        // The twin's word store, and in its place the kernel's stores.
        std::vector<unsigned> want = decoded[1];
        const auto word = std::find(want.begin(), want.end(), 4u);
        ASSERT_NE(word, want.end());
        want.erase(word);
        want.insert(want.end(), c.bytes.begin(), c.bytes.end());
        std::sort(want.begin(), want.end());
        std::sort(decoded[0].begin(), decoded[0].end());
        EXPECT_EQ(decoded[0], want);
    }
}

// The same kernels with the machine verifier after every machine pass
// (LLVM's "verify-machineinstrs", which the back end's pass manager
// honours): each builds; a refusal fails the build with the verifier's
// findings in the build log, which is shown, and nothing reaches the
// error stream.
TEST_F(ClccKernelBuildTest, StoredKernelsThroughTheMachineVerifierAfterEveryPass)
{
    const char *on[] = {"test", "-verify-machineinstrs"};
    const char *off[] = {"test", "-verify-machineinstrs=false"};
    ASSERT_TRUE(llvm::cl::ParseCommandLineOptions(2, on, "", &llvm::nulls()));
    std::map<std::string, std::string> found;
    size_t built = 0;
    for (const named_kernel &test : stored_kernels) {
        testing::internal::CaptureStderr();
        // The kernel's code is generated when it is first asked for.
        uint32_t status = compiler_->build(test.source, "-cl-std=CL1.2");
        clcc::kernel *k = nullptr;
        if (status == 0)
            status = compiler_->get_kernel(test.name, &k);
        if (status == 0 && k->get_variants().size() != 1)
            status = 1;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, "") << test.name;
        built += status == 0;
        if (status != 0)
            found[test.name] = compiler_->get_build_log();
    }
    llvm::cl::ResetAllOptionOccurrences();
    ASSERT_TRUE(llvm::cl::ParseCommandLineOptions(2, off, "", &llvm::nulls()));
    llvm::cl::ResetAllOptionOccurrences();
    EXPECT_EQ(found, (std::map<std::string, std::string>{}));
    EXPECT_EQ(built, std::size(stored_kernels));
}

TEST_F(ClccKernelBuildTest, WhatTheBackEndCannotCompileFailsWithOneAndTheProcessGoesOn)
{
    // A 16-bit byte swap has no selection yet; the back end's
    // error must not end the application. The device lacks what the kernel
    // needs: status 1, not memory's 2, with the kernel named in the log.
    build("kernel void k(global ushort *p) { ushort x = p[1]; p[0] = (ushort)((x >> 8) | (x << 8)); }\n");
    std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
    EXPECT_EQ(k->build_variants(nullptr), 1u);
    const std::string log = compiler_->get_build_log();
    EXPECT_NE(log.find("error: kernel 'k' cannot be compiled for the GPU: "), std::string::npos) << log;
    EXPECT_TRUE(k->get_variants().empty());
    EXPECT_EQ(k->get_current_variant(), nullptr);
    // The argument information was collected before the compile.
    ASSERT_TRUE(k->has_argument_info());
    EXPECT_EQ(std::string(k->get_argument_info(0).name), "p");
    // The compiler goes on: the next program's kernel compiles.
    build(plain_source);
    clcc::kernel *next = nullptr;
    EXPECT_EQ(compiler_->get_kernel("k", &next), 0u);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->get_variants().size(), 1u);
}

TEST_F(ClccKernelBuildTest, AnUnrolledCloneAddsAVariantThatIsNotCurrent)
{
    ASSERT_EQ(compiler_->build(plain_source, "-cl-std=CL1.2 -fkernel-unroller=x2"), 0u) << compiler_->get_build_log();
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u) << compiler_->get_build_log();
    ASSERT_EQ(k->get_variants().size(), 2u);
    const clcc::kernel_variant *own = k->get_variants()[0].get();
    const clcc::kernel_variant *unrolled = k->get_variants()[1].get();
    EXPECT_EQ(own->name(), "k");
    EXPECT_EQ(unrolled->name(), "k.uf_2.ud_0.us_0");
    EXPECT_EQ(k->get_current_variant(), own);
    EXPECT_EQ(k->get_default_variant(), own);
    EXPECT_EQ(unrolled->get_layout()->x, 2u);
    EXPECT_EQ(unrolled->get_layout()->y, 1u);
    EXPECT_EQ(unrolled->get_layout()->z, 1u);
    EXPECT_GT(unrolled->get_code().size, 0u);
    // The clone's record joined the registry, unlisted among the kernels.
    EXPECT_NE(compiler_->find_kernel_info("k.uf_2.ud_0.us_0", 16), compiler_->kernel_infos.end());
    clcc::kernel_list kernels = {};
    ASSERT_EQ(compiler_->get_kernels(&kernels), 0u);
    EXPECT_EQ(kernels.count, 1u);
    // The dispatch-time choice may take the clone for an NDRange it fits.
    clcc::ndrange range = {1, {8, 1, 1}, {4, 1, 1}, {0, 0, 0}};
    clcc::dispatch_info info = {};
    ASSERT_EQ(k->select_variant_for_ndrange(nullptr, range, &info), 0u);
    EXPECT_EQ(info.code.data, unrolled->get_code().data);
    EXPECT_EQ(info.range.global_size[0], 4u);
}

TEST_F(ClccKernelBuildTest, AFailedTransformationIsPassedOnAndNoVariantIsMade)
{
    ASSERT_EQ(compiler_->build(plain_source, "-cl-std=CL1.2 -fkernel-unroller"), 0u) << compiler_->get_build_log();
    // An attachment the attribute refresh after the transformations cannot
    // read.
    llvm::LLVMContext &context = compiler_->module->getContext();
    compiler_->module->getFunction("k")->setMetadata(
        "qor_thread_limit_hint", llvm::MDNode::get(context, {llvm::MDString::get(context, "many")}));
    clcc::kernel *k = nullptr;
    EXPECT_EQ(compiler_->get_kernel("k", &k), 34u);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(compiler_->kernels.count("k"), 0u);
    EXPECT_NE(std::string(compiler_->get_build_log()).find("program contains invalid kernel information"),
              std::string::npos)
        << compiler_->get_build_log();
}

TEST_F(ClccKernelBuildTest, AClonesVariantAloneLeavesNothingToLaunchAndTheBuildFails)
{
    // A program whose module already lists a second kernel, which the
    // kernel calls, among the variants to compile, as a stored program
    // may; only the kernel calls what the per-kernel module cannot keep.
    // The callee is neither inlined nor optimised away at the compile, so
    // the call stays.
    ASSERT_EQ(compiler_->build("kernel void k_x2(void);\n"
                               "kernel void k(void) { k_x2(); }\n"
                               "__attribute__((noinline)) kernel void k_x2(void) { }\n",
                               "-cl-std=CL1.2 -cl-opt-disable"),
              0u)
        << compiler_->get_build_log();
    llvm::Module &module = *compiler_->module;
    clcc::add_to_named_metadata(module, module.getFunction("k_x2"), "transform");
    llvm::FunctionCallee foreign = module.getOrInsertFunction(
        "foreign", llvm::FunctionType::get(llvm::Type::getVoidTy(module.getContext()), false));
    llvm::CallInst::Create(foreign, "", module.getFunction("k")->getEntryBlock().getTerminator());
    std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
    // The last compile, the clone's, succeeded; without a default variant
    // the kernel still cannot be launched, for the reason its own compile
    // gave.
    EXPECT_EQ(k->build_variants(nullptr), 1u);
    EXPECT_NE(
        std::string(compiler_->get_build_log()).find("kernel 'k' cannot be compiled for the GPU: it calls 'foreign'"),
        std::string::npos)
        << compiler_->get_build_log();
    ASSERT_EQ(k->get_variants().size(), 1u);
    EXPECT_EQ(k->get_variants().front()->name(), "k_x2");
    EXPECT_EQ(k->get_default_variant(), nullptr);
    EXPECT_EQ(k->get_current_variant(), nullptr);
}

TEST_F(ClccKernelBuildTest, AnAnnotatedKernelIsCompiledInterchangedWhenTheOptionIsOn)
{
    const char source[] = "kernel __attribute__((annotate(\"interchange12\"))) void k() { }\n";
    const struct {
        const char *options;
        bool interchanged;
    } cases[] = {
        {"-cl-std=CL1.2 -fdim-interchange", true},
        {"-cl-std=CL1.2 -fdim-interchange -fno-dim-interchange", false},
        {"-cl-std=CL1.2", false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.options);
        ASSERT_EQ(compiler_->build(source, test.options), 0u) << compiler_->get_build_log();
        std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
        ASSERT_EQ(k->build_variants(nullptr), 0u) << compiler_->get_build_log();
        ASSERT_EQ(k->get_variants().size(), 1u);
        const clcc::variant_layout *layout = k->get_variants().front()->get_layout();
        EXPECT_TRUE(layout->is_identity());
        EXPECT_EQ(layout->interchange, test.interchanged);
        if (test.interchanged) {
            EXPECT_EQ(layout->first, 1u);
            EXPECT_EQ(layout->second, 2u);
        }
        // The program itself is not changed.
        EXPECT_EQ(clcc::get_function_metadata(*compiler_->module->getFunction("k"), "interchanged", 12), nullptr);
    }
}

TEST_F(ClccKernelBuildTest, AnUnrolledCloneOfAnInterchangedKernelInheritsTheInterchange)
{
    ASSERT_EQ(compiler_->build("kernel __attribute__((annotate(\"interchange\"))) void k() { }\n",
                               "-cl-std=CL1.2 -fdim-interchange -fkernel-unroller=x2"),
              0u)
        << compiler_->get_build_log();
    std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
    ASSERT_EQ(k->build_variants(nullptr), 0u) << compiler_->get_build_log();
    ASSERT_EQ(k->get_variants().size(), 2u);
    const clcc::variant_layout *own = k->get_variants()[0]->get_layout();
    const clcc::variant_layout *unrolled = k->get_variants()[1]->get_layout();
    EXPECT_EQ(own->to_string(), "i01");
    EXPECT_EQ(unrolled->to_string(), "2_1_1_i01");
}

TEST_F(ClccKernelBuildTest, AProgramWhoseKernelWasInterchangedBeforeIsRefusedWith34)
{
    build(plain_source);
    llvm::LLVMContext &context = compiler_->module->getContext();
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Metadata *operands[] = {
        llvm::MDString::get(context, "interchanged"),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, 0)),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, 1)),
    };
    clcc::set_function_metadata(*compiler_->module->getFunction("k"), "interchanged", 12,
                                llvm::MDNode::get(context, operands));
    clcc::kernel *k = nullptr;
    EXPECT_EQ(compiler_->get_kernel("k", &k), 34u);
    EXPECT_EQ(k, nullptr);
    EXPECT_NE(std::string(compiler_->get_build_log())
                  .find("Invalid kernel module given as input (contains metadata for interchange)."),
              std::string::npos)
        << compiler_->get_build_log();
}

TEST_F(ClccKernelBuildTest, TheModuleDumpPrintsTheLoweredModuleBeforeItsCode)
{
    build(plain_source);
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_MODULE;
    clcc::kernel *k = nullptr;
    testing::internal::CaptureStdout();
    const uint32_t status = compiler_->get_kernel("k", &k);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0u);
    EXPECT_NE(printed.find("define void @k.entry()"), std::string::npos) << printed;
    EXPECT_NE(printed.find("!module_metadata"), std::string::npos) << printed;
}

TEST_F(ClccKernelBuildTest, TheLibrarysFunctionsAreInlinedIntoTheKernel)
{
    // The link gives the program the library's functions always-inline, so
    // the variant compile leaves no call of them in the kernel.
    build("kernel void k(global int *p) { p[get_global_id(0)] = (int)get_local_id(1); }\n");
    for (const char *name : {"_Z13get_global_idj", "_Z12get_local_idj"}) {
        SCOPED_TRACE(name);
        const llvm::Function *copy = compiler_->module->getFunction(name);
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->isDeclaration());
        EXPECT_TRUE(copy->hasFnAttribute(llvm::Attribute::AlwaysInline));
    }
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_MODULE;
    clcc::kernel *k = nullptr;
    testing::internal::CaptureStdout();
    const uint32_t status = compiler_->get_kernel("k", &k);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0u) << compiler_->get_build_log();
    EXPECT_NE(printed.find("define void @k.entry()"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("get_global_id"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("get_local_id"), std::string::npos) << printed;
    // What the library read instead: the hardware ids.
    EXPECT_NE(printed.find("@llvm.drovane.1465"), std::string::npos) << printed;
}

// The device-side enqueue's library on the GPU: a block's kernel queries
// read what the runtime gives (the maximum work-group size, a word of the
// event pool's header) or are constants, and the event pool changes its shared
// fields with word atomics only, the only ones the GPU has. Each kernel
// builds; its lowered module holds what it reads and no call left to the
// library.
TEST_F(ClccKernelBuildTest, DeviceSideEnqueueBuildsOnWordAtomics)
{
    const struct {
        const char *what;
        const char *source;
        std::vector<const char *> holds, lacks;
    } cases[] = {
        {"the block's maximum work-group size",
         "kernel void k(global uint *p) { p[0] = get_kernel_work_group_size(^{ p[1] = 1; }); }\n",
         {"load volatile i32"},
         {"__get_kernel_work_group_size_impl", "cmpxchg", "atomicrmw"}},
        {"the block's preferred multiple",
         "kernel void k(global uint *p) { p[0] = get_kernel_preferred_work_group_size_multiple(^{ p[1] = 1; }); }\n",
         {"store i32 8"},
         {"__get_kernel_preferred_work_group_size_multiple_impl", "load"}},
        {"a marker's event",
         "kernel void k(global int *p) {\n  clk_event_t u = create_user_event();\n  clk_event_t m;\n"
         "  p[0] = enqueue_marker(get_default_queue(), 1, &u, &m);\n  release_event(u);\n  release_event(m);\n}\n",
         {"cmpxchg i32"},
         {"cmpxchg i64"}},
        {"an enqueue",
         "kernel void k(global int *p) {\n  enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT,\n"
         "                 ndrange_1D(4), ^{ p[get_global_id(0)] = 1; });\n}\n",
         {"cmpxchg i32"},
         {"cmpxchg i64"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::compiler::destroy(compiler_);
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        ASSERT_EQ(compiler_->build(c.source, "-cl-std=CL2.0"), 0u) << compiler_->get_build_log();
        compiler_->config->emit_mask |= clcc::VARIANT_DUMP_MODULE;
        clcc::kernel *k = nullptr;
        testing::internal::CaptureStdout();
        const uint32_t status = compiler_->get_kernel("k", &k);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0u) << compiler_->get_build_log();
        const size_t entry = printed.find("define void @k.entry()");
        ASSERT_NE(entry, std::string::npos) << printed;
        const std::string body = printed.substr(entry, printed.find("\n}\n", entry) - entry);
        for (const char *text : c.holds)
            EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
        for (const char *text : c.lacks)
            EXPECT_EQ(body.find(text), std::string::npos) << text << "\n" << body;
    }
}

TEST_F(ClccKernelBuildTest, AKernelWithAForeignDeclarationFailsWithOneNamingIt)
{
    // A declaration that neither the library nor the compiler defines stays
    // in the per-kernel module.
    build("kernel void k(global uint *p) { p[0] = 1; }\n");
    llvm::Module &module = *compiler_->module;
    llvm::FunctionCallee foreign = module.getOrInsertFunction(
        "foreign", llvm::FunctionType::get(llvm::Type::getVoidTy(module.getContext()), false));
    llvm::CallInst::Create(foreign, "", module.getFunction("k")->getEntryBlock().getTerminator());
    // The module's last check refuses it before code generation, which
    // would have printed the module first.
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_MODULE;
    clcc::kernel *k = nullptr;
    testing::internal::CaptureStdout();
    const uint32_t status = compiler_->get_kernel("k", &k);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(printed.find("define"), std::string::npos) << printed;
    const std::string log = compiler_->get_build_log();
    EXPECT_NE(log.find("error: kernel 'k' cannot be compiled for the GPU: it calls 'foreign', which neither the "
                       "program nor the built-in library defines\n"),
              std::string::npos)
        << log;
}

TEST_F(ClccKernelBuildTest, ABackEndFatalErrorIsFiledWithItsKernelAndNeverPrinted)
{
    // A thread pointer, which a GPU has none of: the selector stops with
    // a fatal error, whose reason belongs in the build log and not on the
    // application's standard error.
    build("kernel void k(global ulong *p) { p[0] = 1; }\n");
    llvm::Module &module = *compiler_->module;
    llvm::Function *kernel = module.getFunction("k");
    llvm::Instruction *end = kernel->getEntryBlock().getTerminator();
    llvm::Value *pointer =
        llvm::CallInst::Create(llvm::Intrinsic::getDeclaration(&module, llvm::Intrinsic::thread_pointer), {}, "", end);
    llvm::Value *number = new llvm::PtrToIntInst(pointer, llvm::Type::getInt64Ty(module.getContext()), "", end);
    new llvm::StoreInst(number, kernel->getArg(0), end);
    clcc::kernel *k = nullptr;
    testing::internal::CaptureStderr();
    const uint32_t status = compiler_->get_kernel("k", &k);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(printed.find("LLVM ERROR"), std::string::npos) << printed;
    const std::string log = compiler_->get_build_log();
    const std::string filed = "error: kernel 'k' cannot be compiled for the GPU: ";
    const size_t at = log.find(filed);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("Cannot select: intrinsic %llvm.thread.pointer\n", at), std::string::npos) << log;
    // The compiler goes on: the next program's kernel compiles.
    build(plain_source);
    EXPECT_EQ(compiler_->get_kernel("k", &k), 0u);
}

TEST_F(ClccKernelBuildTest, AFailedRecordPoolResetGivesTwoAfterTheVariantWasMade)
{
    build(plain_source);
    std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
    ASSERT_NE(k, nullptr);
    vexa::RecordArenaBinding *arena = vexa::getRecordArena(compiler_->module->getContext());
    ASSERT_NE(arena, nullptr);
    cmpbep_allocator *allocator = cmpbep_pool_get_allocator(arena->Pool);
    const cmpbep_alloc_fn working = allocator->alloc;
    // The variant's records fit in the pool's first chunk; only the fresh
    // chunk of the reset is refused.
    allocator->alloc = [](uint32_t) -> void * { return nullptr; };
    const uint32_t status = k->build_variants(nullptr);
    allocator->alloc = working;
    allocator->out_of_memory = 0;
    ASSERT_EQ(cmpbep_pool_reset(arena->Pool), 1);
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(k->get_variants().size(), 1u);

    // With the pool whole again the same kernel builds.
    std::unique_ptr<clcc::kernel> again = compiler_->make_kernel("k", "");
    EXPECT_EQ(again->build_variants(nullptr), 0u);
}

class ClccKernelDumpTest : public ClccKernelBuildTest {
  protected:
    void SetUp() override
    {
        ClccKernelBuildTest::SetUp();
        char pattern[] = "/tmp/clcc_dump_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        ASSERT_EQ(mkdir((directory_ + "/out").c_str(), 0700), 0);
    }
    void TearDown() override
    {
        unlink((directory_ + "/out/prog.k.s").c_str());
        rmdir((directory_ + "/out").c_str());
        rmdir(directory_.c_str());
        ClccKernelBuildTest::TearDown();
    }
    std::string directory_;
};

TEST_F(ClccKernelDumpTest, TheAssemblyDumpIsWrittenBesideTheDumpPath)
{
    build(plain_source);
    compiler_->config->input_files.push_back({directory_ + "/out/prog.cl", 0});
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_ASSEMBLY;
    EXPECT_EQ(clcc::variant_dump_path(*compiler_->config, "k"), directory_ + "/out/prog.k.s");
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u);
    struct stat written = {};
    ASSERT_EQ(stat((directory_ + "/out/prog.k.s").c_str(), &written), 0);
    EXPECT_GT(written.st_size, 0);
}

// A kernel branching on a compare of two halves to the block after it,
// with the other path after that: the selection's half compare-and-branch
// goes through the floating-point branch fix-up, and the kernel's code
// holds the fix-up's explicit compare 767 ({lt, m1}, the packed list in
// its low 24 bits) and the branch 380 on its h0 lane ({eq}).
TEST_F(ClccKernelDumpTest, AHalfCompareBranchGoesThroughTheFixup)
{
    build("#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
          "kernel void k(global half *p, global int *q) {\n  size_t i = get_global_id(0);\n"
          "  if (p[i] < p[i + 1]) {\n    q[i] = q[q[i]] + 1;\n    if (q[i + 2] > 4)\n      q[i + 3] = 0;\n"
          "  } else\n    q[i] = 7;\n}\n");
    compiler_->config->input_files.push_back({directory_ + "/out/prog.cl", 0});
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_ASSEMBLY;
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u);
    std::ifstream in(directory_ + "/out/prog.k.s");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t compare = text.find("DRV0767 ");
    ASSERT_NE(compare, std::string::npos) << text;
    // The list after source 1's modifier: {lt, m1}, temporary marks in
    // bits 0-3.
    const size_t list = text.find(", 0, ", text.find(", 0, ", compare) + 5) + 5;
    EXPECT_EQ(std::stoull(text.substr(list)) & ~uint64_t(0xf), uint64_t(0x20 | 106 << 8 | 107 << 16)) << text;
    const size_t branch = text.find("DRV0380 ", compare);
    ASSERT_NE(branch, std::string::npos) << text;
    const std::string line = text.substr(branch, text.find('\n', branch) - branch);
    EXPECT_NE(line.find(", " + std::to_string(0x10 | 86 << 8) + ", pcrel("), std::string::npos) << line;
    EXPECT_NE(line.find(", 0, " + std::to_string(0x10 | 73 << 8)), std::string::npos) << line;
    EXPECT_EQ(text.find("DRV0390 "), std::string::npos) << text;
}

TEST_F(ClccKernelDumpTest, ADumpFileThatCannotBeOpenedIsSkipped)
{
    build(plain_source);
    compiler_->config->input_files.push_back({directory_ + "/missing/prog.cl", 0});
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_ASSEMBLY;
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->get_variants().size(), 1u);
    struct stat none = {};
    EXPECT_NE(stat((directory_ + "/missing").c_str(), &none), 0);
}

TEST(ClccVariantDumpPath, DirectoryAndStemOfTheInputThenTheFunction)
{
    clcc::compiler *c = nullptr;
    ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
    const struct {
        const char *input;
        const char *output;
        const char *expected;
    } cases[] = {
        {"out/prog.cl", "", "out/prog.k.s"},
        {"a.b/prog", "", "a.b/prog.k.s"},
        {"prog.x.cl", "", "prog.x.k.s"},
        {nullptr, "bin/prog.bin", "bin/prog.k.s"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.expected);
        c->config->input_files.clear();
        if (test.input != nullptr)
            c->config->input_files.push_back({test.input, 0});
        c->config->output_file = test.output;
        EXPECT_EQ(clcc::variant_dump_path(*c->config, "k"), test.expected);
    }
    clcc::compiler::destroy(c);
}

// The extraction of a per-kernel module from a pruned program copy.
class ClccKernelExtractTest : public ::testing::Test {
  protected:
    std::unique_ptr<llvm::Module> extract(const std::string &ir)
    {
        source_ = clcc_test::parse_module(context_, ir);
        if (source_ == nullptr)
            return nullptr;
        auto target = std::make_unique<llvm::Module>("k", context_);
        map_.clear();
        status_ = clcc::extract_kernel_module(*source_, *target, map_, allocator_);
        return target;
    }

    vexa::VexaContext context_;
    std::unique_ptr<llvm::Module> source_;
    llvm::ValueToValueMapTy map_;
    clcc::interface_allocator allocator_;
    uint32_t status_ = 1;
};

const char image_kernel_ir[] =
    "%opencl.image2d_ro_t = type opaque\n"
    "%opencl.sampler_t = type opaque\n"
    "%struct.pair = type { %opencl.image2d_ro_t addrspace(1)*, i32 }\n"
    "@table = internal addrspace(2) constant [2 x i32] [i32 1, i32 2], align 4\n"
    "declare i32 @use(%opencl.image2d_ro_t addrspace(1)* nocapture readonly)\n"
    "define void @k(%opencl.image2d_ro_t addrspace(1)* nocapture readonly %img,\n"
    "               %opencl.sampler_t addrspace(2)* nocapture readnone %smp,\n"
    "               i32 addrspace(1)* nocapture noundef %out) {\n"
    "  %pair = alloca %struct.pair\n"
    "  %slot = getelementptr %struct.pair, %struct.pair* %pair, i32 0, i32 0\n"
    "  store %opencl.image2d_ro_t addrspace(1)* %img, %opencl.image2d_ro_t addrspace(1)** %slot\n"
    "  %v = call i32 @use(%opencl.image2d_ro_t addrspace(1)* %img)\n"
    "  %t = getelementptr [2 x i32], [2 x i32] addrspace(2)* @table, i32 0, i32 1\n"
    "  %w = load i32, i32 addrspace(2)* %t\n"
    "  %s = add i32 %v, %w\n"
    "  store i32 %s, i32 addrspace(1)* %out\n"
    "  ret void\n"
    "}\n"
    "!opencl.kernels = !{!0}\n"
    "!0 = !{void (%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, i32 addrspace(1)*)* @k}\n";

TEST_F(ClccKernelExtractTest, ImagesAndSamplersBecomeHandlesWithoutPointerAttributes)
{
    std::unique_ptr<llvm::Module> module = extract(image_kernel_ir);
    ASSERT_NE(module, nullptr);
    llvm::Function *k = module->getFunction("k");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->arg_size(), 3u);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    for (unsigned i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(k->getArg(i)->getType(), i32);
        EXPECT_FALSE(k->getAttributes().getParamAttrs(i).hasAttributes());
    }
    // The plain pointer keeps its attributes.
    EXPECT_TRUE(k->getArg(2)->getType()->isPointerTy());
    EXPECT_TRUE(k->hasParamAttribute(2, llvm::Attribute::NoCapture));
    EXPECT_TRUE(k->hasParamAttribute(2, llvm::Attribute::NoUndef));
    EXPECT_EQ(k->getArg(0)->getName(), "img");
    // A declaration's handle loses its pointer attributes too.
    llvm::Function *use = module->getFunction("use");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->getFunctionType()->getParamType(0), i32);
    EXPECT_FALSE(use->getAttributes().getParamAttrs(0).hasAttributes());
    // A structure holding an image holds the handle; the slot's pointer
    // type is a pointer to i32 in the same address space.
    auto *alloca = llvm::cast<llvm::AllocaInst>(&k->getEntryBlock().front());
    auto *pair = llvm::cast<llvm::StructType>(alloca->getAllocatedType());
    EXPECT_EQ(pair->getElementType(0), i32);
    EXPECT_TRUE(pair->getName().startswith("struct.pair"));
    // The global is copied with its initializer, the list names the copy.
    llvm::GlobalVariable *table = module->getGlobalVariable("table", true);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isConstant());
    EXPECT_EQ(table->getAddressSpace(), 2u);
    EXPECT_TRUE(table->hasInitializer());
    EXPECT_EQ(table->getLinkage(), llvm::GlobalValue::InternalLinkage);
    llvm::NamedMDNode *kernels = module->getNamedMetadata("opencl.kernels");
    ASSERT_NE(kernels, nullptr);
    EXPECT_EQ(clcc::get_md_function(kernels->getOperand(0), 0), k);
    EXPECT_EQ(module->getDataLayout().getStringRepresentation(), source_->getDataLayout().getStringRepresentation());
    clcc_test::expect_valid(*module);
    EXPECT_EQ(status_, 0u);
}

// The words of the sampler symbols made in `module`, in symbol order.
std::vector<uint32_t> sampler_words(const llvm::Module &module)
{
    std::vector<uint32_t> words;
    if (const llvm::NamedMDNode *list = module.getNamedMetadata("symbols"))
        for (const llvm::MDNode *node : list->operands()) {
            const vexa::VexaSymbol *symbol = vexa::vexa_symbol_node_get_symbol(node);
            if (symbol->symd->addressspace == 107 && symbol->sini != nullptr && symbol->sini->count == 1)
                words.push_back(symbol->sini->values[0]);
        }
    return words;
}

// Inline samplers of the copied bodies become symbols numbered across the
// module; one the lowering cannot take fails the extraction with 2.
TEST_F(ClccKernelExtractTest, InlineSamplersAreLoweredAcrossTheBodiesOrFailWithTwo)
{
    const std::string header = "%opencl.sampler_t = type opaque\n"
                               "declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)\n"
                               "declare void @take(%opencl.sampler_t addrspace(2)*)\n";
    const struct {
        const char *bodies;
        uint32_t status;
        std::vector<uint32_t> words;
    } cases[] = {
        {"define void @f() {\n"
         "  %a = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)\n"
         "  call void @take(%opencl.sampler_t addrspace(2)* %a)\n"
         "  ret void\n}\n"
         "define void @k() {\n"
         "  %b = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 18)\n"
         "  call void @take(%opencl.sampler_t addrspace(2)* %b)\n"
         "  %c = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 21)\n"
         "  call void @take(%opencl.sampler_t addrspace(2)* %c)\n"
         "  call void @f()\n"
         "  ret void\n}\n",
         0,
         {16, 18, 21}},
        {"define void @k(i32 %bits) {\n"
         "  %a = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 %bits)\n"
         "  call void @take(%opencl.sampler_t addrspace(2)* %a)\n"
         "  ret void\n}\n",
         2,
         {}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.bodies);
        std::unique_ptr<llvm::Module> module = extract(header + test.bodies);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(status_, test.status);
        EXPECT_EQ(sampler_words(*module), test.words);
        const llvm::Function *initializer = module->getFunction("__translate_sampler_initializer");
        ASSERT_NE(initializer, nullptr);
        EXPECT_EQ(initializer->use_empty(), test.status == 0);
    }
}

TEST(ClccOpenclTypeRemapper, MapsHandlesAndStructuresHoldingThemOnly)
{
    vexa::VexaContext context;
    std::unique_ptr<llvm::Module> module = clcc_test::parse_module(
        context, "%opencl.image3d_wo_t = type opaque\n%opencl.sampler_t = type opaque\n%opencl.event_t = type opaque\n"
                 "%plain = type { i32, float }\n%held = type <{ i8, %opencl.sampler_t addrspace(2)* }>\n"
                 "declare void @f(%opencl.image3d_wo_t addrspace(1)*, %opencl.image3d_wo_t addrspace(1)* addrspace(3)*,"
                 " %opencl.event_t*, %plain, %held, <4 x float>, %held*)\n");
    ASSERT_NE(module, nullptr);
    llvm::FunctionType *type = module->getFunction("f")->getFunctionType();
    clcc::opencl_type_remapper remapper;
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    EXPECT_EQ(remapper.remapType(type->getParamType(0)), i32);
    EXPECT_EQ(remapper.remapType(type->getParamType(1)), llvm::Type::getInt32PtrTy(context, 3));
    // Other opaque types, structures without handles, vectors and pointers
    // to structures stay.
    for (unsigned i : {2u, 3u, 5u, 6u})
        EXPECT_EQ(remapper.remapType(type->getParamType(i)), type->getParamType(i)) << i;
    auto *held = llvm::cast<llvm::StructType>(type->getParamType(4));
    auto *remapped = llvm::cast<llvm::StructType>(remapper.remapType(held));
    EXPECT_NE(remapped, held);
    EXPECT_TRUE(remapped->isPacked());
    EXPECT_TRUE(remapped->getName().startswith("held"));
    EXPECT_EQ(remapped->getElementType(1), i32);
    // Asked again, the same structure; the new one maps to itself.
    EXPECT_EQ(remapper.remapType(held), remapped);
    EXPECT_EQ(remapper.remapType(remapped), remapped);
}

} // namespace
