// Redundant loads and image reads within a block, in both pass manager
// forms.

#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"

#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/PassRegistry.h>

#include <string>
#include <vector>

#include "tests/compiler/clcc/transforms/clcc_transforms_fixture.h"

namespace {

// In each function but @same, %a and %b are the two loads in question and %s adds them in that
// order, so operand 1 of %s tells whether %b was replaced. What stands between the loads, or how
// their addresses are formed, is what sets the functions apart. @same has a third load, %c, which
// goes into %t. A new case should keep these value names, because the table in LoadsMerge looks
// them up.
const char *const loads = R"(
declare float @reader(float addrspace(1)*) readonly nounwind willreturn
declare void @llvm.memcpy.p1i8.p1i8.i64(i8 addrspace(1)*, i8 addrspace(1)*, i64, i1)

define float @same(float addrspace(1)* %p) {
  %a = load float, float addrspace(1)* %p
  %b = load float, float addrspace(1)* %p
  %c = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  %t = fadd float %s, %c
  ret float %t
}
define float @may_store(float addrspace(1)* %p, float addrspace(1)* %q) {
  %a = load float, float addrspace(1)* %p
  store float 1.0, float addrspace(1)* %q
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @no_alias_store(float addrspace(1)* %p) {
  %a = load float, float addrspace(1)* %p
  %n = getelementptr float, float addrspace(1)* %p, i64 1
  store float 1.0, float addrspace(1)* %n
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @scev(float addrspace(1)* %p, i64 %i) {
  %x = add i64 %i, %i
  %g1 = getelementptr float, float addrspace(1)* %p, i64 %x
  %a = load float, float addrspace(1)* %g1
  %y = shl i64 %i, 1
  %g2 = getelementptr float, float addrspace(1)* %p, i64 %y
  %b = load float, float addrspace(1)* %g2
  %s = fadd float %a, %b
  ret float %s
}
define float @other_index(float addrspace(1)* %p, i64 %i, i64 %j) {
  %g1 = getelementptr float, float addrspace(1)* %p, i64 %i
  %a = load float, float addrspace(1)* %g1
  %g2 = getelementptr float, float addrspace(1)* %p, i64 %j
  %b = load float, float addrspace(1)* %g2
  %s = fadd float %a, %b
  ret float %s
}
define float @types(float addrspace(1)* %p) {
  %a = load float, float addrspace(1)* %p
  %pi = bitcast float addrspace(1)* %p to i32 addrspace(1)*
  %i = load i32, i32 addrspace(1)* %pi
  %b = load float, float addrspace(1)* %p
  %f = sitofp i32 %i to float
  %s = fadd float %a, %b
  %t = fadd float %s, %f
  ret float %t
}
define float @read_call(float addrspace(1)* %p, float addrspace(1)* %q) {
  %a = load float, float addrspace(1)* %p
  %r = call float @reader(float addrspace(1)* %q)
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  %t = fadd float %s, %r
  ret float %t
}
define float @memcpy_call(float addrspace(1)* %p, i8 addrspace(1)* %d, i8 addrspace(1)* %src) {
  %a = load float, float addrspace(1)* %p
  call void @llvm.memcpy.p1i8.p1i8.i64(i8 addrspace(1)* %d, i8 addrspace(1)* %src, i64 4, i1 false)
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @memcpy_private(float addrspace(1)* %p, i8 addrspace(1)* %src) {
  %m = alloca [4 x i8]
  %d = getelementptr [4 x i8], [4 x i8]* %m, i64 0, i64 0
  %a = load float, float addrspace(1)* %p
  call void @llvm.memcpy.p0i8.p1i8.i64(i8* %d, i8 addrspace(1)* %src, i64 4, i1 false)
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @indirect(float addrspace(1)* %p, void ()* %f) {
  %a = load float, float addrspace(1)* %p
  call void %f()
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @not_memory(float addrspace(1)* %p, i32 addrspace(1)* %q) {
  %a = load volatile float, float addrspace(1)* %p
  fence seq_cst
  %r = atomicrmw add i32 addrspace(1)* %q, i32 1 seq_cst
  %x = cmpxchg i32 addrspace(1)* %q, i32 0, i32 1 seq_cst seq_cst
  %b = load volatile float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
define float @blocks(float addrspace(1)* %p) {
  %a = load float, float addrspace(1)* %p
  br label %next
next:
  %b = load float, float addrspace(1)* %p
  %s = fadd float %a, %b
  ret float %s
}
declare void @llvm.memcpy.p0i8.p1i8.i64(i8*, i8 addrspace(1)*, i64, i1)
)";

// @reads varies one thing at a time against %same: sampler, image, function name, block, or the
// way the coordinates are built. @lanes varies how a coordinate vector is put together from single
// lanes. The results are summed in a chain of fadds, which gives each read a user; the tests look
// at the operands of that chain to see which read a user ends up with, so the order of the sum
// matters to them.
const char *const images = R"(
%opencl.image2d_ro_t = type opaque
%opencl.image3d_ro_t = type opaque
%opencl.sampler_t = type opaque
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x i32>) readnone nounwind willreturn
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x float>) readnone nounwind willreturn
declare <4 x float> @_Z11read_imagef14ocl_image3d_ro11ocl_samplerDv4_i(%opencl.image3d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <4 x i32>) readnone nounwind willreturn
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv4_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <4 x i32>) readnone nounwind willreturn
declare <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)*, <2 x i32>) readnone nounwind willreturn
declare <4 x i32> @_Z11read_imagei14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x i32>) readnone nounwind willreturn
declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32) readnone nounwind willreturn
declare void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i8 addrspace(1)*, <2 x i32>, <4 x float>)

define <4 x float> @reads(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.image2d_ro_t addrspace(1)* %im2, i32 %x, i32 %y, i8 addrspace(1)* %out) {
  %s1 = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %c1a = insertelement <2 x i32> undef, i32 %x, i32 0
  %c1 = insertelement <2 x i32> %c1a, i32 %y, i32 1
  %same = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %c1)
  call void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i8 addrspace(1)* %out, <2 x i32> %c1, <4 x float> %same)
  fence seq_cst
  %s2 = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %xa = add i32 %x, 1
  %xb = add i32 1, %x
  %c2a = insertelement <2 x i32> undef, i32 %y, i32 1
  %c2 = insertelement <2 x i32> %c2a, i32 %x, i32 0
  %merged = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s2, <2 x i32> %c2)
  %s3 = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 18)
  %other_sampler = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s3, <2 x i32> %c1)
  %other_image = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %c1)
  %d1a = insertelement <2 x i32> undef, i32 %xa, i32 0
  %d1 = insertelement <2 x i32> %d1a, i32 %y, i32 1
  %first_scev = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %d1)
  %d2a = insertelement <2 x i32> undef, i32 %xb, i32 0
  %d2 = insertelement <2 x i32> %d2a, i32 %y, i32 1
  %scev_merged = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %d2)
  %other_name = call <4 x i32> @_Z11read_imagei14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %c1)
  %no_sampler1 = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, <2 x i32> %c1)
  %no_sampler2 = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, <2 x i32> %c1)
  br label %next
next:
  %other_block = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s1, <2 x i32> %c1)
  %oi = bitcast <4 x i32> %other_name to <4 x float>
  %u1 = fadd <4 x float> %same, %merged
  %u2 = fadd <4 x float> %u1, %other_sampler
  %u3 = fadd <4 x float> %u2, %other_image
  %u4 = fadd <4 x float> %u3, %other_block
  %u5 = fadd <4 x float> %u4, %first_scev
  %u6 = fadd <4 x float> %u5, %scev_merged
  %u7 = fadd <4 x float> %u6, %oi
  %u8 = fadd <4 x float> %u7, %no_sampler1
  %u9 = fadd <4 x float> %u8, %no_sampler2
  ret <4 x float> %u9
}

define <4 x float> @lanes(%opencl.image3d_ro_t addrspace(1)* %im, %opencl.image2d_ro_t addrspace(1)* %im2, i32 %x, i32 %y, i32 %z, i32 %w, i32 %w2, float %u, float %v) {
  %s = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %a3 = insertelement <4 x i32> undef, i32 %w, i32 3
  %a0 = insertelement <4 x i32> %a3, i32 %x, i32 0
  %a1 = insertelement <4 x i32> %a0, i32 %y, i32 1
  %a2 = insertelement <4 x i32> %a1, i32 %z, i32 2
  %r1 = call <4 x float> @_Z11read_imagef14ocl_image3d_ro11ocl_samplerDv4_i(%opencl.image3d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s, <4 x i32> %a2)
  %b3 = insertelement <4 x i32> undef, i32 %w2, i32 3
  %b0 = insertelement <4 x i32> %b3, i32 %x, i32 0
  %b1 = insertelement <4 x i32> %b0, i32 %y, i32 1
  %b2 = insertelement <4 x i32> %b1, i32 %z, i32 2
  %three_lanes = call <4 x float> @_Z11read_imagef14ocl_image3d_ro11ocl_samplerDv4_i(%opencl.image3d_ro_t addrspace(1)* %im, %opencl.sampler_t addrspace(2)* %s, <4 x i32> %b2)
  %e0 = insertelement <4 x i32> undef, i32 %x, i32 0
  %e1 = insertelement <4 x i32> %e0, i32 %y, i32 1
  %e2 = insertelement <4 x i32> %e1, i32 %z, i32 2
  %e3 = insertelement <4 x i32> %e2, i32 %w, i32 3
  %r2 = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv4_i(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <4 x i32> %e3)
  %f0 = insertelement <4 x i32> undef, i32 %x, i32 0
  %f1 = insertelement <4 x i32> %f0, i32 %y, i32 1
  %f2 = insertelement <4 x i32> %f1, i32 %z, i32 2
  %f3 = insertelement <4 x i32> %f2, i32 %w, i32 3
  %lane3_outer = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv4_i(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <4 x i32> %f3)
  %lane3_same = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv4_i(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <4 x i32> %f3)
  %g0 = insertelement <2 x float> undef, float %u, i32 0
  %g1 = insertelement <2 x float> %g0, float %v, i32 1
  %fl1 = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <2 x float> %g1)
  %h0 = insertelement <2 x float> undef, float %u, i32 0
  %h1 = insertelement <2 x float> %h0, float %v, i32 1
  %float_lanes = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <2 x float> %h1)
  %float_same = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(%opencl.image2d_ro_t addrspace(1)* %im2, %opencl.sampler_t addrspace(2)* %s, <2 x float> %h1)
  %u1 = fadd <4 x float> %r1, %three_lanes
  %u2 = fadd <4 x float> %u1, %r2
  %u3 = fadd <4 x float> %u2, %lane3_outer
  %u4 = fadd <4 x float> %u3, %lane3_same
  %u5 = fadd <4 x float> %u4, %fl1
  %u6 = fadd <4 x float> %u5, %float_lanes
  %u7 = fadd <4 x float> %u6, %float_same
  ret <4 x float> %u7
}

define float @nothing(float %a) {
  %b = fadd float %a, 1.0
  ret float %b
}
)";

class ClccEliminateLoadsTest : public clcc_test::TransformsFixture {
  protected:
    // Runs the new-pass-manager form on `name`; whether it changed it.
    bool run_new(const char *name)
    {
        // Each run gets a new pass object, so nothing it stores in itself carries over from one
        // function to the next.
        clcc::EliminateLoadsPass pass;
        llvm::PreservedAnalyses preserved = pass.run(function(name), functions());
        // verifyFunction() returns true for broken IR; checking here covers each test that goes
        // through this helper, such as a user left behind by an erased load.
        EXPECT_FALSE(llvm::verifyFunction(function(name), &llvm::errs()));
        return !preserved.areAllPreserved();
    }
    // Looks the value up by name, because a pointer taken before the run would dangle once the
    // instruction is erased.
    bool present(const char *function_name, const char *value)
    {
        for (llvm::Instruction &i : llvm::instructions(function(function_name))) {
            if (i.getName() == value)
                return true;
        }
        return false;
    }
    // Volatile loads count as well.
    size_t count_loads(const char *name)
    {
        size_t n = 0;
        for (llvm::Instruction &i : llvm::instructions(function(name)))
            n += llvm::isa<llvm::LoadInst>(i) ? 1 : 0;
        return n;
    }
};

TEST_F(ClccEliminateLoadsTest, LoadsMerge)
{
    ASSERT_NE(load(loads), nullptr);
    // Whether the function's second load (%b) goes, its users taking %a.
    struct row {
        const char *name;
        bool merged;
    };
    // A store through %q may hit %p, but one at %p + 1 float starts 4 bytes on, past the loaded
    // value. The two indexes of @scev are both 2 * %i; those of @other_index are unrelated. A
    // readonly call writes nothing. One memcpy writes through an argument that may overlap %p, the
    // other into the function's own alloca, which %p cannot point to. The callee of @indirect is
    // unknown and may write. In @blocks nothing is written, but the loads are in different blocks.
    const row rows[] = {
        {"may_store", false}, {"no_alias_store", true}, {"scev", true},         {"other_index", false},
        {"types", false},     {"read_call", true},      {"memcpy_call", false}, {"memcpy_private", true},
        {"indirect", false},  {"not_memory", true},     {"blocks", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The pointers are taken before the run, while the names still resolve. Each row has a
        // function of its own, so one loaded module serves them all.
        llvm::Instruction *a = instruction(*module_, r.name, "a");
        llvm::Instruction *b = instruction(*module_, r.name, "b");
        llvm::Instruction *s = instruction(*module_, r.name, "s");
        // Read before the run, since %b may no longer exist after it.
        const bool volatile_load = llvm::cast<llvm::LoadInst>(b)->isVolatile();
        EXPECT_EQ(run_new(r.name), r.merged);
        // %b is compared as an address here, not dereferenced.
        EXPECT_EQ(s->getOperand(1), r.merged ? a : b);
        // A volatile load is not dead code: it stays, without users.
        if (r.merged && volatile_load) {
            EXPECT_TRUE(b->use_empty());
        } else if (r.merged) {
            // In this case %b has been erased, so it is looked up by name instead of through the
            // old pointer.
            EXPECT_FALSE(present(r.name, "b"));
        }
    }
}

// The index differs in form only: alias analysis cannot tell, scalar
// evolution can.
TEST_F(ClccEliminateLoadsTest, ScevMergesWhatAliasAnalysisCannotTell)
{
    ASSERT_NE(load(loads), nullptr);
    // The query comes before the run, which erases %b and with it the location asked about.
    llvm::AAResults &aa = functions().getResult<llvm::AAManager>(function("scev"));
    auto *a = llvm::cast<llvm::LoadInst>(instruction(*module_, "scev", "a"));
    auto *b = llvm::cast<llvm::LoadInst>(instruction(*module_, "scev", "b"));
    // One index is %i + %i, the other %i shifted left by 1: for 3, both are 6. Should alias
    // analysis come to see this by itself, this line fails and the function no longer shows that
    // scalar evolution is what allows the merge.
    EXPECT_EQ(aa.alias(llvm::MemoryLocation::get(a), llvm::MemoryLocation::get(b)), llvm::AliasResult::MayAlias);
    EXPECT_TRUE(run_new("scev"));
    EXPECT_EQ(count_loads("scev"), 1u);
}

// Three loads of one address all end on the first.
TEST_F(ClccEliminateLoadsTest, ChainEndsOnFirst)
{
    ASSERT_NE(load(loads), nullptr);
    llvm::Instruction *a = instruction(*module_, "same", "a");
    llvm::Instruction *s = instruction(*module_, "same", "s");
    llvm::Instruction *t = instruction(*module_, "same", "t");
    EXPECT_TRUE(run_new("same"));
    EXPECT_EQ(count_loads("same"), 1u);
    EXPECT_EQ(s->getOperand(0), a);
    EXPECT_EQ(s->getOperand(1), a);
    // This operand was %c. It has to become %a and not %b, which is erased as well; a replacement
    // that stopped at the nearest earlier load would leave a user on a load that goes away.
    EXPECT_EQ(t->getOperand(1), a);
}

// float, int, float: the int load ends the search, so the second float
// load stays (and so does the int one).
TEST_F(ClccEliminateLoadsTest, OtherTypeEndsSearch)
{
    ASSERT_NE(load(loads), nullptr);
    EXPECT_FALSE(run_new("types"));
    // No write stands between the three loads, and %a and %b agree in type and address, yet all of
    // them remain and the run reports no change.
    EXPECT_EQ(count_loads("types"), 3u);
}

TEST_F(ClccEliminateLoadsTest, ImageReads)
{
    ASSERT_NE(load(images), nullptr);
    // %u1 adds %merged to %same, and %u6 adds %scev_merged to the sum so far, so operand 1 of each
    // is the read expected to be replaced. As in LoadsMerge, the instructions are fetched before
    // the run.
    llvm::Instruction *u1 = instruction(*module_, "reads", "u1");
    llvm::Instruction *same = instruction(*module_, "reads", "same");
    llvm::Instruction *u6 = instruction(*module_, "reads", "u6");
    llvm::Instruction *first_scev = instruction(*module_, "reads", "first_scev");
    EXPECT_TRUE(run_new("reads"));
    // The same sampler constant and lanes, across a write and a fence.
    EXPECT_EQ(u1->getOperand(1), same);
    // The sampler of %merged comes from a second initializer call with the same constant, 16, and
    // its coordinates are inserted in the opposite order, lane 1 before lane 0. Neither makes it a
    // different read.
    EXPECT_FALSE(present("reads", "merged"));
    // Lanes equal by scalar evolution.
    EXPECT_EQ(u6->getOperand(1), first_scev);
    // Lane 0 is %x + 1 in one read and 1 + %x in the other, two separate instructions with an
    // equal result; lane 1 is %y in both.
    EXPECT_FALSE(present("reads", "scev_merged"));
    // These differ from %same in one respect each: a sampler made from 18 instead of 16, the image
    // %im2, a later block, and read_imagei in place of read_imagef. The last two are identical to
    // each other but take no sampler, and such reads are not merged.
    for (const char *kept : {"other_sampler", "other_image", "other_block", "other_name", "no_sampler1", "no_sampler2"})
        EXPECT_TRUE(present("reads", kept)) << kept;
    // The second sampler call lost its only user.
    EXPECT_FALSE(present("reads", "s2"));
}

TEST_F(ClccEliminateLoadsTest, CoordinateLanes)
{
    ASSERT_NE(load(images), nullptr);
    // Operand 1 of %u1, %u4 and %u7 is %three_lanes, %lane3_same and %float_same before the run.
    // Each is the later read of a pair expected to merge.
    llvm::Instruction *u1 = instruction(*module_, "lanes", "u1");
    llvm::Instruction *r1 = instruction(*module_, "lanes", "r1");
    llvm::Instruction *u4 = instruction(*module_, "lanes", "u4");
    llvm::Instruction *lane3_outer = instruction(*module_, "lanes", "lane3_outer");
    llvm::Instruction *u7 = instruction(*module_, "lanes", "u7");
    llvm::Instruction *float_lanes = instruction(*module_, "lanes", "float_lanes");
    EXPECT_TRUE(run_new("lanes"));
    // Four lanes compare three.
    EXPECT_EQ(u1->getOperand(1), r1);
    // Lane 3 set last hides the others; only the one value matches.
    EXPECT_TRUE(present("lanes", "r2"));
    // %e3 and %f3 hold the same four values but are separate chains of inserts, each ending with
    // lane 3. Had %lane3_outer been merged into %r2, this operand would be %r2. %lane3_same uses
    // %f3 itself, so it merges without a look at the lanes.
    EXPECT_EQ(u4->getOperand(1), lane3_outer);
    // Floating-point lanes match only as one value.
    EXPECT_TRUE(present("lanes", "fl1"));
    // %g1 and %h1 are both built from %u and %v, yet the reads using them stay apart: the operand
    // is %float_lanes and not %fl1. The two reads that share %h1 do merge.
    EXPECT_EQ(u7->getOperand(1), float_lanes);
}

TEST_F(ClccEliminateLoadsTest, VectorLanes)
{
    ASSERT_NE(load(images), nullptr);
    // One vector serves all the calls below, so what an earlier call left in it is still there
    // when the next one starts.
    llvm::SmallVector<llvm::Value *, 4> lanes;
    // Lane 3 below the three looked for ends the walk after them.
    EXPECT_TRUE(clcc::collect_vector_lanes(instruction(*module_, "lanes", "a2"), 3, lanes));
    ASSERT_EQ(lanes.size(), 3u);
    // Arguments 2 to 5 of @lanes are %x, %y, %z and %w, so lane i is expected to be argument i +
    // 2.
    EXPECT_EQ(lanes[0], function("lanes").getArg(2));
    EXPECT_EQ(lanes[2], function("lanes").getArg(4));
    EXPECT_TRUE(clcc::collect_vector_lanes(instruction(*module_, "lanes", "a2"), 4, lanes));
    // Entry 3 being %w shows that the second call fills the vector anew; appending to the three
    // entries already there would put %x at this place.
    EXPECT_EQ(lanes[3], function("lanes").getArg(5));
    // The outermost insert of %e3 sets lane 3, outside the three asked for, and is met before any
    // of them; the walk gives up there.
    EXPECT_FALSE(clcc::collect_vector_lanes(instruction(*module_, "lanes", "e3"), 3, lanes));
    // The chain of %e2 sets lanes 0 to 2 and then ends at undef, so the fourth lane is never
    // found.
    EXPECT_FALSE(clcc::collect_vector_lanes(instruction(*module_, "lanes", "e2"), 4, lanes));
    // A plain integer argument has no chain of inserts to walk, so even a single lane cannot be
    // collected.
    EXPECT_FALSE(clcc::collect_vector_lanes(function("lanes").getArg(2), 1, lanes));
}

TEST_F(ClccEliminateLoadsTest, ReadImageSet)
{
    ASSERT_NE(load(images), nullptr);
    // Calls the collecting step directly, with a state of its own, so the set can be inspected
    // without running the pass.
    clcc::eliminate_loads_state state;
    clcc::collect_read_image_functions(state, *module_);
    // read_imagef in four overloads and read_imagei; not the sampler call
    // nor write_imagef.
    EXPECT_EQ(state.read_image_functions.size(), 6u);
    // Membership is checked apart from the count, since a wrong function in place of a right one
    // would leave the size at 6.
    EXPECT_EQ(state.read_image_functions.count(module_->getFunction("__translate_sampler_initializer")), 0u);
}

TEST_F(ClccEliminateLoadsTest, NoChangePreservesAll)
{
    ASSERT_NE(load(images), nullptr);
    EXPECT_EQ(clcc::EliminateLoadsPass::name(), "clcc::EliminateLoadsPass");
    clcc::EliminateLoadsPass pass;
    // @nothing has neither a load nor a call. Reporting everything preserved lets the analysis
    // manager keep its cached results, and run_new() relies on this answer to tell whether a
    // function changed.
    EXPECT_TRUE(pass.run(function("nothing"), functions()).areAllPreserved());
    // The same pass object now runs on a second function and has to report the change there,
    // whatever its first run left in it.
    EXPECT_FALSE(pass.run(function("reads"), functions()).areAllPreserved());
}

TEST_F(ClccEliminateLoadsTest, FormsAgree)
{
    // Registration has to come before the lookup by argument string on the next line, which gives
    // null for a pass the registry does not know.
    clcc::initializeeliminate_loads_legacyPass(*llvm::PassRegistry::getPassRegistry());
    const llvm::PassInfo *info = llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("eliminate_loads"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getPassName(), "Eliminate redundant load operations and read_image calls");
    EXPECT_FALSE(info->isAnalysis());
    // Each text is loaded twice, so both forms start from the same unchanged IR.
    for (const char *text : {loads, images}) {
        ASSERT_NE(load(text), nullptr);
        std::vector<size_t> sizes;
        for (llvm::Function &f : *module_) {
            // Declarations have no body to run on. The temporary string behind c_str() lives until
            // the end of the full expression, so it outlasts the call.
            if (!f.isDeclaration())
                run_new(f.getName().str().c_str());
        }
        // Declarations are included with a count of 0, so that positions here line up with the
        // loop over the second module.
        for (llvm::Function &f : *module_)
            sizes.push_back(f.getInstructionCount());

        // This replaces the module in module_, which is why the results of the first form were
        // kept as plain numbers and not as references to its functions. The legacy manager is
        // bound to one module and is therefore created after the reload.
        ASSERT_NE(load(text), nullptr);
        llvm::legacy::FunctionPassManager legacy(module_.get());
        // The manager takes ownership in add(), so the pass is not deleted here and stays valid as
        // long as the manager does.
        auto *pass = new clcc::eliminate_loads_legacy();
        // The name given by the object is not the one in the registry, checked further up; the
        // test holds each to its own text.
        EXPECT_EQ(pass->getPassName(), "Eliminate redundant loads");
        legacy.add(pass);
        // The legacy manager expects its initialization before the first run and its finalization
        // after the last one.
        legacy.doInitialization();
        size_t at = 0;
        for (llvm::Function &f : *module_) {
            if (!f.isDeclaration())
                legacy.run(f);
            // Both modules come from the same text, so their functions have the same order and
            // `at` moves on for declarations too. The comparison is of instruction counts for each
            // function, not of the instructions themselves.
            EXPECT_EQ(f.getInstructionCount(), sizes[at++]) << f.getName().str();
        }
        legacy.doFinalization();
    }
}

} // namespace
