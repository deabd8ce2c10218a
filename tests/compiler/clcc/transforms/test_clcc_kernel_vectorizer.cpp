// The kernel vectorizer: which kernels get a variant, in which dimension
// and of which width, the clone's rewritten work-item queries, and the
// widening of its instructions (vector accesses, replicated ones, phis,
// lanes of vectors).

#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"

#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/ExecutionEngine/Interpreter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/PassManager.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "tests/compiler/clcc/transforms/clcc_transforms_fixture.h"
#include "tests/compiler/clcc/transforms/clcc_unroll_fixture.h"

namespace {

// Runs the vectorizer by itself on small IR kernels and checks the variant it adds, mostly by
// matching the clone's instructions. A test fills options_ through ask, calls vectorize, and then
// reads module_ and preserved_; the static helpers search a function for instructions and work out
// which lane an address belongs to. The kernels come from the builder functions below, which
// return IR text. A derived suite at the end takes some of the same kernels, runs kernel and
// variant in LLVM's interpreter and compares the buffers they fill.
class ClccKernelVectorizerTest : public clcc_test::TransformsFixture {
  protected:
    // The vectorizer alone on the module of `ir`; null when it does not
    // parse.
    llvm::Module *vectorize(const std::string &ir)
    {
        llvm::Module *module = load(ir.c_str());
        if (module == nullptr)
            return nullptr;
        llvm::ModulePassManager passes;
        // The pass receives the address of options_, so ask has to come first. Pass and manager
        // are built anew for each call, which lets a loop of cases run under different options.
        passes.addPass(clcc::kernel_vectorizer_pass(&options_));
        preserved_ = passes.run(*module, modules());
        return module;
    }
    // A negative dimension or width stands for an option that is not given, and the given flags
    // record the difference from an explicit 0. Both flags and both values are rewritten on each
    // call, so a case cannot inherit them from the one before.
    void ask(uint32_t implicit, int dimension = -1, int width = -1)
    {
        options_.implicit = implicit;
        options_.dimension_given = dimension >= 0;
        options_.dimension = dimension >= 0 ? static_cast<uint32_t>(dimension) : 0;
        options_.width_given = width >= 0;
        options_.width = width >= 0 ? static_cast<uint32_t>(width) : 0;
    }
    // What "transform" lists after the pass: the one kernel's variant name
    // or "k".
    std::string variant()
    {
        std::vector<std::string> names = clcc_test::listed(*module_, "transform");
        // A function that returns a value cannot use ASSERT, so an empty list is reported here and
        // then answered with an empty name, which matches neither "k" nor a variant.
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : names[0];
    }
    static unsigned count(llvm::Function &function, const std::function<bool(llvm::Instruction &)> &match)
    {
        unsigned found = 0;
        // A match adds 1 and a mismatch 0, through the conversion of bool.
        for (llvm::Instruction &instruction : llvm::instructions(function))
            found += match(instruction);
        return found;
    }
    // Goes through the blocks in layout order and returns the first match, or null if nothing
    // matches, so callers have to check before they use the result.
    static llvm::Instruction *find(llvm::Function &function, const std::function<bool(llvm::Instruction &)> &match)
    {
        for (llvm::Instruction &instruction : llvm::instructions(function))
            if (match(instruction))
                return &instruction;
        return nullptr;
    }
    template <typename T> static T *first(llvm::Function &function)
    {
        // The cast cannot fail, since find returned an instruction that passed isa<T> or null, and
        // cast_or_null lets null through.
        return llvm::cast_or_null<T>(find(function, [](llvm::Instruction &i) { return llvm::isa<T>(i); }));
    }
    template <typename T> static unsigned count_of(llvm::Function &function)
    {
        return count(function, [](llvm::Instruction &i) { return llvm::isa<T>(i); });
    }
    static bool is_vector_of(const llvm::Type *type, unsigned length)
    {
        // A scalar is no vector of length 1 here, and a scalable vector does not match either,
        // whatever its minimum length.
        const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
        return vector != nullptr && vector->getNumElements() == length;
    }
    // The lane an extractelement of the clone's id vector takes, -1 for
    // anything else.
    static int id_lane(const llvm::Value *value)
    {
        const auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(value);
        // The source vector is not compared with the id vector, so callers have to know that the
        // extract comes from the ids. An index that is not constant gives -1 too.
        if (extract == nullptr)
            return -1;
        const auto *index = llvm::dyn_cast<llvm::ConstantInt>(extract->getIndexOperand());
        return index != nullptr ? static_cast<int>(index->getZExtValue()) : -1;
    }
    // The lane whose element address a pointer is: a bitcast of a
    // getelementptr indexed by one lane of the ids.
    static int address_lane(const llvm::Value *pointer)
    {
        // A vector access needs a pointer to the vector type, so the element address may sit
        // behind one bitcast. For an access of the element type itself there is none to strip.
        if (const auto *cast = llvm::dyn_cast<llvm::BitCastInst>(pointer))
            pointer = cast->getOperand(0);
        const auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(pointer);
        if (gep == nullptr)
            return -1;
        // The last operand of a getelementptr is its innermost index, the one that moves with the
        // work-item in these kernels.
        const llvm::Value *index = gep->getOperand(gep->getNumOperands() - 1);
        // Through the uniform c - id or id + c of the index.
        if (const auto *step = llvm::dyn_cast<llvm::BinaryOperator>(index))
            index =
                llvm::isa<llvm::ExtractElementInst>(step->getOperand(1)) ? step->getOperand(1) : step->getOperand(0);
        return id_lane(index);
    }
    // Matches a load through an undef pointer, a form that none of the kernels here contains. The
    // loop test counts these in the clone to see that no temporary value was left behind.
    static bool is_placeholder(llvm::Instruction &instruction)
    {
        auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
        return load != nullptr && llvm::isa<llvm::UndefValue>(load->getPointerOperand());
    }

    clcc::kernel_vectorizer_options options_;
    llvm::PreservedAnalyses preserved_ = llvm::PreservedAnalyses::all();
};

// A module of one kernel @k, listed in "opencl.kernels" and "transform",
// of the parameters ({type, name}) and the body given; the id query and
// `declarations` come first, `attachments` on the definition and
// `metadata` (from !1) last.
std::string kernel_module(const std::vector<std::pair<std::string, std::string>> &parameters, const std::string &body,
                          const std::string &declarations = "", const std::string &attachments = "",
                          const std::string &metadata = "")
{
    // Builds two lists from the same parameters: {"i64", "c"} and {"i32", "x"} become "i64 %c, i32
    // %x" for the definition and "i64, i32" for the function type in !0. The two must agree or the
    // module does not parse.
    std::string list, types;
    for (const auto &parameter : parameters) {
        list += (list.empty() ? "" : ", ") + parameter.first + " %" + parameter.second;
        types += (types.empty() ? "" : ", ") + parameter.first;
    }
    // The global id query is declared here, so `declarations` must not repeat it. !0 is taken by
    // the kernel's node, which is why further metadata starts at !1.
    return "target datalayout = \"e-p:64:64-i64:64-n32:64\"\n"
           "declare i64 @_Z13get_global_idj(i32)\n" +
           declarations + "define void @k(" + list + ") " + attachments + " {\n" + body +
           "}\n!opencl.kernels = !{!0}\n!transform = !{!0}\n!0 = !{void (" + types + ")* @k}\n" + metadata;
}

// out[index] = in[index] * 2 with `type` elements (`scale` the constant in
// that type); `index` computes %i from the id %g and the argument %c.
std::string scaled_copy(const std::string &type, const std::string &scale, const std::string &index,
                        const std::string &attachments = "", const std::string &metadata = "")
{
    const std::string pointer = type + " addrspace(1)*";
    // %c is a parameter whether or not `index` uses it, so the argument list is the same for all
    // index forms: input, output, integer. The accesses keep align 4 for vector elements as well.
    return kernel_module({{pointer, "in"}, {pointer, "out"}, {"i64", "c"}},
                         "entry:\n  %g = call i64 @_Z13get_global_idj(i32 0)\n" + index +
                             "  %p = getelementptr inbounds " + type + ", " + pointer + " %in, i64 %i\n  %v = load " +
                             type + ", " + pointer + " %p, align 4\n  %m = fmul " + type + " %v, " + scale +
                             "\n  %q = getelementptr inbounds " + type + ", " + pointer + " %out, i64 %i\n  store " +
                             type + " %m, " + pointer + " %q, align 4\n  ret void\n",
                         "", attachments, metadata);
}

// out[id] = in[c - id] with `type` elements: read downwards, written
// upwards.
std::string reversed_read(const std::string &type)
{
    const std::string pointer = type + " addrspace(1)*";
    // Here only the load runs downwards. In a kernel that reads and writes downwards, leaving out
    // the reversal on both sides would still store the right values, as the two cancel out; this
    // kernel would show it.
    return kernel_module({{pointer, "in"}, {pointer, "out"}, {"i64", "c"}},
                         "entry:\n  %g = call i64 @_Z13get_global_idj(i32 0)\n  %i = sub i64 %c, %g\n"
                         "  %p = getelementptr inbounds " +
                             type + ", " + pointer + " %in, i64 %i\n  %v = load " + type + ", " + pointer +
                             " %p, align 4\n  %q = getelementptr inbounds " + type + ", " + pointer +
                             " %out, i64 %g\n  store " + type + " %v, " + pointer + " %q, align 4\n  ret void\n");
}

// out[id] = in[id] with its element 3 set to the id, for even ids; a
// constant for odd ones.
std::string mixed_kernel()
{
    // Work-item 2 writes in[2] with its last element replaced by 2.0, and work-item 3 writes <1,
    // 2, 3, 4>. The select's condition is one bit per work-item while its operands have four
    // elements, so the widened condition has to reach all four elements of its lane.
    return kernel_module({{"<4 x float> addrspace(1)*", "in"}, {"<4 x float> addrspace(1)*", "out"}}, R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds <4 x float>, <4 x float> addrspace(1)* %in, i64 %g
  %v = load <4 x float>, <4 x float> addrspace(1)* %p, align 16
  %odd = and i64 %g, 1
  %even = icmp eq i64 %odd, 0
  %f = sitofp i64 %g to float
  %w = insertelement <4 x float> %v, float %f, i32 3
  %s = select i1 %even, <4 x float> %w, <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>
  %q = getelementptr inbounds <4 x float>, <4 x float> addrspace(1)* %out, i64 %g
  store <4 x float> %s, <4 x float> addrspace(1)* %q, align 16
  ret void
)");
}

// out[id] = the id, the global size of the run-time dimension x and the
// local size of dimension 0, in one number.
std::string queries_kernel()
{
    // The parts take different decimal places. With a global and local size of 8, work-item 3
    // stores 300 + 8 + 80000 = 80308 for x = 0 and 80301 for x = 1, so a query scaled wrongly can
    // be read off the number. The values are small enough for a float to hold exactly.
    return kernel_module({{"float addrspace(1)*", "in"}, {"float addrspace(1)*", "out"}, {"i32", "x"}}, R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %s = call i64 @_Z15get_global_sizej(i32 %x)
  %l = call i64 @_Z14get_local_sizej(i32 0)
  %a = mul i64 %g, 100
  %b = add i64 %a, %s
  %m = mul i64 %l, 10000
  %t = add i64 %b, %m
  %f = uitofp i64 %t to float
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %f, float addrspace(1)* %q, align 4
  ret void
)",
                         "declare i64 @_Z15get_global_sizej(i32)\ndeclare i64 @_Z14get_local_sizej(i32)\n");
}

// out[id] = in[id] summed over n rounds of a loop.
std::string loop_kernel()
{
    // The test comes at the end of the loop, so the body runs once even for n = 0. With n = 3 the
    // result is three times in[id]. The load stays inside the loop, and %sum is a phi whose second
    // input is computed after it.
    return kernel_module({{"float addrspace(1)*", "in"}, {"float addrspace(1)*", "out"}, {"i32", "n"}}, R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds float, float addrspace(1)* %in, i64 %g
  br label %loop
loop:
  %sum = phi float [ 0.0, %entry ], [ %next, %loop ]
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %v = load float, float addrspace(1)* %p, align 4
  %next = fadd fast float %sum, %v
  %i1 = add i32 %i, 1
  %more = icmp ult i32 %i1, %n
  br i1 %more, label %loop, label %exit
exit:
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %next, float addrspace(1)* %q, align 4
  ret void
)");
}

// out[id] = x when n is 1 or 2 (two edges of one switch into the join),
// else in[id].
std::string switch_kernel()
{
    // LLVM wants one phi entry per incoming edge, and the entry block reaches %join over two edges
    // of the switch. That is why [ %x, %entry ] stands there twice; a widened phi has to keep
    // both.
    return kernel_module({{"float addrspace(1)*", "in"}, {"float addrspace(1)*", "out"}, {"i32", "n"}, {"float", "x"}},
                         R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds float, float addrspace(1)* %in, i64 %g
  %v = load float, float addrspace(1)* %p, align 4
  switch i32 %n, label %other [ i32 1, label %join
                                i32 2, label %join ]
other:
  br label %join
join:
  %r = phi float [ %x, %entry ], [ %x, %entry ], [ %v, %other ]
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %r, float addrspace(1)* %q, align 4
  ret void
)");
}

// Element 2 of in[id] to out[id]; in[id] with element 1 set to it,
// shuffled with in[id] (`third` the mask's third entry), to out4[id].
std::string lanes_kernel(const std::string &third = "undef")
{
    // Mask entries 0 to 3 name elements of %put and 4 to 7 those of %v, so 5 is element 1 of %v
    // and 0 and 3 come from %put. The third entry is left to the caller, because an undef element
    // has no fixed value to compare after a run.
    return kernel_module({{"<4 x float> addrspace(1)*", "in"},
                          {"float addrspace(1)*", "out"},
                          {"<4 x float> addrspace(1)*", "out4"},
                          {"float", "x"}},
                         R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds <4 x float>, <4 x float> addrspace(1)* %in, i64 %g
  %v = load <4 x float>, <4 x float> addrspace(1)* %p, align 16
  %e = extractelement <4 x float> %v, i32 2
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %e, float addrspace(1)* %q, align 4
  %put = insertelement <4 x float> %v, float %e, i32 1
  %mix = shufflevector <4 x float> %put, <4 x float> %v, <4 x i32> <i32 5, i32 0, i32 )" +
                             third + R"(, i32 3>
  %r = getelementptr inbounds <4 x float>, <4 x float> addrspace(1)* %out4, i64 %g
  store <4 x float> %mix, <4 x float> addrspace(1)* %r, align 16
  ret void
)");
}

// A private array's element set to `stored` (%v, in[id], or the argument
// %x) and read back to out[id].
std::string private_array_kernel(const std::string &stored)
{
    // `stored` is pasted into the store, so it has to be the name of a float that is visible
    // there. %v varies from work-item to work-item, %x does not. in[id] is loaded in both cases.
    const std::string body = std::string(R"(entry:
  %a = alloca [2 x float], align 4
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds float, float addrspace(1)* %in, i64 %g
  %v = load float, float addrspace(1)* %p, align 4
  %slot = getelementptr inbounds [2 x float], [2 x float]* %a, i64 0, i64 1
  store float )") + stored + R"(, float* %slot, align 4
  %w = load float, float* %slot, align 4
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %w, float addrspace(1)* %q, align 4
  ret void
)";
    return kernel_module({{"float addrspace(1)*", "in"}, {"float addrspace(1)*", "out"}, {"float", "x"}}, body);
}

// out[id] = select(in[id], 5, id & 2) plus isequal of that with 5, each
// built-in defined beside its float4 form, which answers -1 for true and
// selects by the condition's top bit: what the variant calls.
std::string builtins_kernel()
{
    // The scalar and vector forms differ in what counts as true, so the variant has to convert
    // both ways. Work-item 2 has condition 2, which selects 5 in the scalar form, and isequal adds
    // 1, giving 6. Passed unchanged to the vector form, 2 has a clear top bit and would select
    // in[2]. An unconverted -1 from isequal would give 4 instead of 6.
    return kernel_module({{"float addrspace(1)*", "in"}, {"float addrspace(1)*", "out"}}, R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds float, float addrspace(1)* %in, i64 %g
  %v = load float, float addrspace(1)* %p, align 4
  %t = trunc i64 %g to i32
  %c = and i32 %t, 2
  %s = call float @_Z6selectffi(float %v, float 5.0, i32 %c)
  %e = call i32 @_Z7isequalff(float %s, float 5.0)
  %ef = sitofp i32 %e to float
  %r = fadd float %s, %ef
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %r, float addrspace(1)* %q, align 4
  ret void
)",
                         R"(define float @_Z6selectffi(float %a, float %b, i32 %c) {
  %set = icmp ne i32 %c, 0
  %r = select i1 %set, float %b, float %a
  ret float %r
}
define <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float> %a, <4 x float> %b, <4 x i32> %c) {
  %top = icmp slt <4 x i32> %c, zeroinitializer
  %r = select <4 x i1> %top, <4 x float> %b, <4 x float> %a
  ret <4 x float> %r
}
define i32 @_Z7isequalff(float %a, float %b) {
  %e = fcmp oeq float %a, %b
  %r = zext i1 %e to i32
  ret i32 %r
}
define <4 x i32> @_Z7isequalDv4_fS_(<4 x float> %a, <4 x float> %b) {
  %e = fcmp oeq <4 x float> %a, %b
  %r = sext <4 x i1> %e to <4 x i32>
  ret <4 x i32> %r
}
)");
}

// Adding 0 changes nothing but defines %i, the name scaled_copy expects from its index text.
// address_lane looks through this add.
const char same_index[] = "  %i = add nsw i64 %g, 0\n";

TEST_F(ClccKernelVectorizerTest, TwiceTheInputIsOneVectorLoadMultiplyAndStoreAtLaneZero)
{
    // The hint of a float gives four lanes, without any option.
    ask(1);
    ASSERT_NE(vectorize(scaled_copy("float", "2.0", "  %i = add i64 %g, 0\n", "!vec_type_hint !1",
                                    "!1 = !{float undef, i32 0}\n")),
              nullptr);
    EXPECT_FALSE(preserved_.areAllPreserved());
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(variant(), "k.vf_4.vd_0");
    // "opencl.kernels" keeps the kernel and gains the variant, whereas under "transform" the
    // variant takes the kernel's place.
    EXPECT_EQ(clcc_test::listed(*module_, "opencl.kernels"), (std::vector<std::string>{"k", "k.vf_4.vd_0"}));
    clcc_test::expect_verifies(*module_);

    auto *load = first<llvm::LoadInst>(*clone);
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(is_vector_of(load->getType(), 4));
    EXPECT_EQ(address_lane(load->getPointerOperand()), 0);
    EXPECT_EQ(count_of<llvm::LoadInst>(*clone), 1u);
    auto *store = first<llvm::StoreInst>(*clone);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(count_of<llvm::StoreInst>(*clone), 1u);
    EXPECT_EQ(address_lane(store->getPointerOperand()), 0);
    auto *multiply = llvm::dyn_cast<llvm::BinaryOperator>(store->getValueOperand());
    ASSERT_NE(multiply, nullptr);
    EXPECT_EQ(multiply->getOpcode(), llvm::Instruction::FMul);
    // The load feeds the multiply directly: with ids that run upwards no shuffle belongs in
    // between.
    EXPECT_EQ(multiply->getOperand(0), load);
    auto *two = llvm::dyn_cast<llvm::Constant>(multiply->getOperand(1));
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(is_vector_of(two->getType(), 4));
    // The scalar constant 2.0 has to become a vector with the same value in all four lanes.
    ASSERT_NE(two->getSplatValue(), nullptr);
    EXPECT_TRUE(llvm::cast<llvm::ConstantFP>(two->getSplatValue())->isExactlyValue(2.0));

    // The ids: lane i of a work-item g is g * 4 + i.
    llvm::Instruction *id_vector = find(*clone, [](llvm::Instruction &i) {
        return i.getOpcode() == llvm::Instruction::Add && is_vector_of(i.getType(), 4);
    });
    ASSERT_NE(id_vector, nullptr);
    EXPECT_TRUE(id_vector->hasNoUnsignedWrap());
    auto *offsets = llvm::dyn_cast<llvm::ConstantDataVector>(id_vector->getOperand(1));
    ASSERT_NE(offsets, nullptr);
    for (unsigned lane = 0; lane < 4; lane++)
        EXPECT_EQ(offsets->getElementAsInteger(lane), lane);

    // The kernel itself is as it was, and the clone's multiple is 4, 1, 1.
    EXPECT_EQ(count(*module_->getFunction("k"), [](llvm::Instruction &i) { return i.getType()->isVectorTy(); }), 0u);
    llvm::MDNode *multiple = clone->getMetadata("reqd_work_group_size_multiple");
    ASSERT_NE(multiple, nullptr);
    for (unsigned d = 0; d < 3; d++)
        EXPECT_EQ(clcc::get_md_integer(multiple, d), d == 0 ? 4u : 1u);
}

// An index qualifies when it moves by exactly 1 or -1 from lane to lane; times 2 or id + id moves
// by 2 and is copied per lane. After 32-bit arithmetic the extension matters: an add may wrap
// between two lanes unless a flag rules it out. nuw serves a zext but not a sext, because crossing
// from 0x7fffffff to 0x80000000 is no unsigned wrap and yet makes the extended index jump.
TEST_F(ClccKernelVectorizerTest, IndexesDecideBetweenVectorAccessesAndCopiesAndTheirDirection)
{
    const struct {
        const char *index;
        // True where one vector access is expected, false for one scalar access per lane.
        bool consecutive;
        bool reverse;
    } cases[] = {
        {same_index, true, false},
        {"  %i = add i64 %c, %g\n", true, false},
        {"  %i = sub i64 %c, %g\n", true, true},
        {"  %d = sub i64 %c, %g\n  %i = sub i64 %c, %d\n", true, false},
        {"  %i = sub i64 %g, %c\n", true, false},
        {"  %i = mul i64 %g, 2\n", false, false},
        {"  %t = trunc i64 %g to i32\n  %i = sext i32 %t to i64\n", true, false},
        {"  %t = trunc i64 %g to i32\n  %a = add i32 %t, 1\n  %i = zext i32 %a to i64\n", false, false},
        {"  %t = trunc i64 %g to i32\n  %a = add nuw i32 %t, 1\n  %i = zext i32 %a to i64\n", true, false},
        {"  %t = trunc i64 %g to i32\n  %a = add nuw i32 1, %t\n  %i = sext i32 %a to i64\n", false, false},
        {"  %t = trunc i64 %g to i32\n  %a = sub nsw i32 7, %t\n  %i = sext i32 %a to i64\n", true, true},
        {"  %t = trunc i64 %g to i32\n  %i = zext i32 %t to i64\n", true, false},
        {"  %i = add i64 %g, %g\n", false, false},
    };
    ask(0, -1, 4);
    for (const auto &test : cases) {
        SCOPED_TRACE(test.index);
        ASSERT_NE(vectorize(scaled_copy("float", "2.0", test.index)), nullptr);
        llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
        ASSERT_NE(clone, nullptr);
        clcc_test::expect_verifies(*module_);
        if (!test.consecutive) {
            // One scalar load and store per lane, each at its lane's own
            // address; the loaded values gathered for the vector multiply.
            EXPECT_EQ(count_of<llvm::LoadInst>(*clone), 4u);
            EXPECT_EQ(count_of<llvm::StoreInst>(*clone), 4u);
            std::vector<llvm::LoadInst *> loads;
            // Collected in instruction order, which the checks below take as the order of the
            // lanes.
            for (llvm::Instruction &i : llvm::instructions(*clone))
                if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&i))
                    loads.push_back(load);
            for (unsigned lane = 0; lane < loads.size(); lane++) {
                EXPECT_TRUE(loads[lane]->getType()->isFloatTy());
                auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(loads[lane]->getPointerOperand());
                ASSERT_NE(gep, nullptr);
                // A single use is needed for user_begin to be the gathering insert, whose position
                // operand must then equal the lane's number.
                ASSERT_EQ(loads[lane]->getNumUses(), 1u);
                auto *gather = llvm::dyn_cast<llvm::InsertElementInst>(*loads[lane]->user_begin());
                ASSERT_NE(gather, nullptr);
                EXPECT_EQ(llvm::cast<llvm::ConstantInt>(gather->getOperand(2))->getZExtValue(), lane);
            }
            continue;
        }
        ASSERT_EQ(count_of<llvm::LoadInst>(*clone), 1u);
        ASSERT_EQ(count_of<llvm::StoreInst>(*clone), 1u);
        auto *load = first<llvm::LoadInst>(*clone);
        auto *store = first<llvm::StoreInst>(*clone);
        EXPECT_TRUE(is_vector_of(load->getType(), 4));
        // A run downwards starts at the last lane's element and turns the
        // lanes round after the load and before the store.
        const int first = test.reverse ? 3 : 0;
        // address_lane does not follow casts, so for the truncated indexes the starting lane is
        // left out and the direction is judged by the masks alone.
        if (std::string(test.index).find("trunc") == std::string::npos) {
            EXPECT_EQ(address_lane(load->getPointerOperand()), first);
            EXPECT_EQ(address_lane(store->getPointerOperand()), first);
        }
        const std::vector<int> reversed = {3, 2, 1, 0};
        ASSERT_EQ(load->getNumUses(), 1u);
        // Compares in both directions: a downward run must have the reversing mask, and an upward
        // one must not have it.
        EXPECT_EQ(mask_of(*load->user_begin()) == reversed, test.reverse);
        EXPECT_EQ(mask_of(store->getValueOperand()) == reversed, test.reverse);
    }
}

TEST_F(ClccKernelVectorizerTest, AReversedRunOfVectorsKeepsEachLanesElementsInOrder)
{
    ask(0, -1, 4);
    ASSERT_NE(vectorize(scaled_copy("<4 x float>", "<float 2.0, float 2.0, float 2.0, float 2.0>",
                                    "  %i = sub i64 %c, %g\n")),
              nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    auto *load = first<llvm::LoadInst>(*clone);
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(is_vector_of(load->getType(), 16));
    EXPECT_EQ(address_lane(load->getPointerOperand()), 3);
    // Whole lanes change places while the four elements within a lane keep their order. A plain
    // reversal from 15 down to 0 would turn each float4 round as well.
    const std::vector<int> reversed = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
    ASSERT_EQ(load->getNumUses(), 1u);
    EXPECT_EQ(mask_of(*load->user_begin()), reversed);
    auto *store = first<llvm::StoreInst>(*clone);
    ASSERT_NE(store, nullptr);
    // The mask is its own inverse, so the same one serves before the store as after the load.
    EXPECT_EQ(mask_of(store->getValueOperand()), reversed);
}

TEST_F(ClccKernelVectorizerTest, VectorTypesAreWidenedOnlyToLegalLengths)
{
    // The type checks are called on a pass object directly, without a run over a module. They
    // depend on its width, which the loop sets by hand before each query.
    clcc::kernel_vectorizer_options options;
    clcc::kernel_vectorizer_pass pass(&options);
    llvm::Type *f32 = llvm::Type::getFloatTy(context_);
    // What counts is the total number of elements. <4 x float> at width 4 and <2 x float> at width
    // 8 both reach 16 and pass, while <4 x float> at width 8 would need 32. Three-element vectors,
    // i128, pointers, arrays and void are refused.
    const struct {
        llvm::Type *type;
        uint32_t width;
        bool vectorizable;
    } cases[] = {
        {llvm::FixedVectorType::get(f32, 3), 2, false},
        {llvm::FixedVectorType::get(f32, 4), 4, true},
        {llvm::FixedVectorType::get(f32, 4), 8, false},
        {llvm::FixedVectorType::get(f32, 2), 8, true},
        {llvm::Type::getDoubleTy(context_), 2, true},
        {llvm::Type::getDoubleTy(context_), 16, true},
        {llvm::Type::getHalfTy(context_), 16, true},
        {llvm::Type::getInt1Ty(context_), 4, true},
        {llvm::Type::getInt64Ty(context_), 4, true},
        {llvm::Type::getIntNTy(context_, 128), 4, false},
        {f32->getPointerTo(1), 4, false},
        {llvm::FixedVectorType::get(f32->getPointerTo(1), 2), 2, false},
        {llvm::ArrayType::get(f32, 4), 4, false},
        {llvm::Type::getVoidTy(context_), 4, false},
    };
    for (const auto &test : cases) {
        std::string name;
        llvm::raw_string_ostream out(name);
        test.type->print(out);
        SCOPED_TRACE(out.str() + " at width " + std::to_string(test.width));
        pass.width = test.width;
        EXPECT_EQ(pass.is_vectorizable_type(test.type), test.vectorizable);
        if (test.vectorizable) {
            llvm::Type *widened = pass.widened_type(test.type);
            const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(test.type);
            // A scalar counts as one element, so double at width 16 gives 16 elements, and <2 x
            // float> at width 8 gives 2 * 8 = 16.
            EXPECT_TRUE(is_vector_of(widened, test.width * (vector != nullptr ? vector->getNumElements() : 1)));
        }
    }

    // Through the pass: a float3 copy at two lanes is one load and store
    // per lane, a float4 copy at four lanes one of each.
    const std::string float3 = scaled_copy("<3 x float>", "<float 2.0, float 2.0, float 2.0>", same_index);
    ask(0, -1, 2);
    ASSERT_NE(vectorize(float3), nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_2.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    EXPECT_EQ(count(*clone,
                    [](llvm::Instruction &i) { return llvm::isa<llvm::LoadInst>(i) && is_vector_of(i.getType(), 3); }),
              2u);
    // Length 3 is the kernel's own type and length 2 that of the id vector. Any other length, such
    // as 6 for two float3 side by side, would mean that the type was widened after all.
    EXPECT_EQ(count(*clone,
                    [](llvm::Instruction &i) {
                        return i.getType()->isVectorTy() && !is_vector_of(i.getType(), 3) &&
                               !is_vector_of(i.getType(), 2);
                    }),
              0u);
    ask(0, -1, 4);
    ASSERT_NE(vectorize(scaled_copy("<4 x float>", "<float 2.0, float 2.0, float 2.0, float 2.0>", same_index)),
              nullptr);
    // The second vectorize works on a newly loaded module, so the clone is looked up again instead
    // of using the earlier pointer.
    clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    EXPECT_EQ(count(*clone,
                    [](llvm::Instruction &i) { return llvm::isa<llvm::LoadInst>(i) && is_vector_of(i.getType(), 16); }),
              1u);
    EXPECT_EQ(count_of<llvm::LoadInst>(*clone), 1u);
}

TEST_F(ClccKernelVectorizerTest, APrivateArrayIsOnePerLane)
{
    // Also when all that goes into it is the same for every lane: the
    // lanes' arrays take the place of the kernel's.
    for (const char *stored : {"%v", "%x"}) {
        SCOPED_TRACE(stored);
        // The array's index is a constant and %x is uniform, so by values alone one array might
        // seem enough. Memory is still private to a work-item, hence four in both cases.
        ask(0, -1, 4);
        ASSERT_NE(vectorize(private_array_kernel(stored)), nullptr);
        llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
        ASSERT_NE(clone, nullptr);
        clcc_test::expect_verifies(*module_);
        std::vector<llvm::AllocaInst *> arrays;
        for (llvm::Instruction &i : clone->getEntryBlock())
            if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&i))
                arrays.push_back(alloca);
        // Four and not five: the array the kernel had must be gone from the clone, with one left
        // per lane.
        ASSERT_EQ(arrays.size(), 4u);
        // Each lane's private store and load reach its own array only.
        for (llvm::AllocaInst *array : arrays) {
            // The one use is the lane's own slot address. If lanes shared an array, it would have
            // more users.
            ASSERT_EQ(array->getNumUses(), 1u);
            auto *slot = llvm::cast<llvm::GetElementPtrInst>(*array->user_begin());
            unsigned stores = 0, loads = 0;
            for (llvm::User *user : slot->users()) {
                stores += llvm::isa<llvm::StoreInst>(user);
                // Together with the store count below this shows that a lane reads back what it
                // stored itself.
                loads += llvm::isa<llvm::LoadInst>(user);
            }
            EXPECT_EQ(stores, 1u);
            EXPECT_EQ(loads, 1u);
        }
    }
}

TEST_F(ClccKernelVectorizerTest, EachLanePrintsItsOwnLine)
{
    // One printf per work-item, whether the lanes print the same value
    // (the argument %c) or their own (the id %g).
    for (const char *printed : {"%c", "%g"}) {
        // With %c all lanes pass equal arguments, so a value that is the same everywhere would
        // normally be computed once. A call that prints has an effect per work-item and has to be
        // repeated anyway.
        SCOPED_TRACE(printed);
        ask(0, -1, 4);
        ASSERT_NE(vectorize(kernel_module({{"i64 addrspace(1)*", "out"}, {"i64", "c"}},
                                          std::string("entry:\n  %g = call i64 @_Z13get_global_idj(i32 0)\n"
                                                      "  %f = getelementptr inbounds [4 x i8], [4 x i8] addrspace(2)* "
                                                      "@fmt, i64 0, i64 0\n"
                                                      "  %r = call i32 (i8 addrspace(2)*, ...) @printf(i8 "
                                                      "addrspace(2)* %f, i64 ") +
                                              printed +
                                              ")\n"
                                              "  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %g\n"
                                              "  store i64 %g, i64 addrspace(1)* %p\n  ret void\n",
                                          "@fmt = private addrspace(2) constant [4 x i8] c\"%d\\0A\\00\"\n"
                                          "declare i32 @printf(i8 addrspace(2)*, ...)\n")),
                  nullptr);
        llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
        ASSERT_NE(clone, nullptr);
        clcc_test::expect_verifies(*module_);
        auto is_printf = [](llvm::Instruction &i) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&i);
            // getCalledFunction is null for an indirect call, so it is tested before the name is
            // read.
            return call != nullptr && call->getCalledFunction() != nullptr &&
                   call->getCalledFunction()->getName() == "printf";
        };
        EXPECT_EQ(count(*clone, is_printf), 4u);
        // The kernel keeps its single call, as the copies belong to the clone alone.
        EXPECT_EQ(count(*module_->getFunction("k"), is_printf), 1u);
    }
}

TEST_F(ClccKernelVectorizerTest, ALoopPhiTakesItsLatchValueAfterTheWalk)
{
    ask(0, -1, 4);
    ASSERT_NE(vectorize(loop_kernel()), nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    // The phi's second input is defined further down in the same block, so it cannot be known when
    // the phi is reached. Whatever stood in for it must have been replaced by the end.
    EXPECT_EQ(count(*clone, is_placeholder), 0u);
    // The kernel has two phis. The vector type picks out the float sum, since the i32 counter is
    // not widened.
    auto *sum = llvm::cast_or_null<llvm::PHINode>(
        find(*clone, [](llvm::Instruction &i) { return llvm::isa<llvm::PHINode>(i) && is_vector_of(i.getType(), 4); }));
    ASSERT_NE(sum, nullptr);
    llvm::BasicBlock *loop = sum->getParent();
    // %loop branches back to itself, so the phi's own block is also the one the latch value comes
    // from.
    auto *next = llvm::dyn_cast<llvm::BinaryOperator>(sum->getIncomingValueForBlock(loop));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getOpcode(), llvm::Instruction::FAdd);
    EXPECT_TRUE(next->isFast());
    // Closes the cycle: the widened add has to read the widened phi and not some other value of
    // the sum.
    EXPECT_EQ(next->getOperand(0), sum);
    auto *zero = llvm::dyn_cast<llvm::Constant>(sum->getIncomingValueForBlock(&clone->getEntryBlock()));
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(zero->isNullValue());
    // The counter is the same for every lane and stays scalar.
    EXPECT_EQ(
        count(*clone, [](llvm::Instruction &i) { return llvm::isa<llvm::PHINode>(i) && i.getType()->isIntegerTy(32); }),
        1u);
}

TEST_F(ClccKernelVectorizerTest, VectorLanesAreReachedThroughShuffles)
{
    // Element 2 of a widened float4 is element 2 of every lane; an element
    // put into it goes to every lane; a shuffle of it takes from each
    // lane's own elements of both sources.
    ask(0, -1, 4);
    ASSERT_NE(vectorize(lanes_kernel()), nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    // Collected in instruction order, so stores[0] is the float written to %out and stores[1] the
    // float4 written to %out4.
    std::vector<llvm::StoreInst *> stores;
    for (llvm::Instruction &i : llvm::instructions(*clone))
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&i))
            stores.push_back(store);
    ASSERT_EQ(stores.size(), 2u);
    // The widened load has 16 elements, four per lane, and element 2 of lane i is at 4i + 2.
    EXPECT_EQ(mask_of(stores[0]->getValueOperand()), (std::vector<int>{2, 6, 10, 14}));
    auto *mix = llvm::dyn_cast<llvm::ShuffleVectorInst>(stores[1]->getValueOperand());
    ASSERT_NE(mix, nullptr);
    // Lane i: second source's element 1 is at 16 + 4i + 1, the first's 0
    // and 3 at 4i and 4i + 3.
    const int u = llvm::UndefMaskElem;
    EXPECT_EQ(mask_of(mix), (std::vector<int>{17, 0, u, 3, 21, 4, u, 7, 25, 8, u, 11, 29, 12, u, 15}));
    // The insertion wrote element 1 of each lane.
    llvm::Value *into = mix->getOperand(0);
    // Walks the chain of inserts backwards from the last one, so the lanes come in falling order
    // at positions 13, 9, 5 and 1. Behind the fourth insert there must be the widened load itself.
    for (int lane = 3; lane >= 0; lane--) {
        auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(into);
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(insert->getOperand(2))->getZExtValue(), 4u * lane + 1);
        into = insert->getOperand(0);
    }
    EXPECT_TRUE(llvm::isa<llvm::LoadInst>(into));
}

// By itself a hint gives as many lanes as fill 128 bits: 4 floats, 16 of i8, 8 halves, 2 doubles
// or 2 of <2 x float>. A float4 fills them alone and float3 has no legal length, so both leave the
// kernel, though a given width of 2 still works over the float3 hint.
TEST_F(ClccKernelVectorizerTest, TheWidthComesFromTheHintAndTheHeuristics)
{
    const struct {
        const char *hint;       // the type of "vec_type_hint", or ""
        // The first number sets the width, 4 for 1 and 2 for 0 and 3. From 6 on it depends on
        // implicit: 6 is refused with implicit 1 but gets 2 with implicit 0, as does 8, and 9 is
        // refused there too. A second number of 1 rules out a variant unless a width is given.
        const char *heuristics; // operands 1 and 2 of the kernel's node, or ""
        uint32_t implicit;
        int width; // -1 when no option gives it
        std::string variant;
    } cases[] = {
        {"float", "", 1, -1, "k.vf_4.vd_0"},
        {"<4 x float>", "", 1, -1, "k"},
        {"<3 x float>", "", 1, -1, "k"},
        {"<3 x float>", "", 1, 2, "k.vf_2.vd_0"},
        {"i8", "", 1, -1, "k.vf_16.vd_0"},
        {"half", "", 1, -1, "k.vf_8.vd_0"},
        {"double", "", 1, -1, "k.vf_2.vd_0"},
        {"<2 x float>", "", 1, -1, "k.vf_2.vd_0"},
        {"", "", 1, -1, "k"},
        {"", "i32 1, i32 0", 1, -1, "k.vf_4.vd_0"},
        {"", "i32 0, i32 0", 1, -1, "k.vf_2.vd_0"},
        {"", "i32 3, i32 0", 1, -1, "k.vf_2.vd_0"},
        {"", "i32 6, i32 0", 1, -1, "k"},
        {"", "i32 6, i32 0", 0, -1, "k.vf_2.vd_0"},
        {"", "i32 8, i32 0", 0, -1, "k.vf_2.vd_0"},
        {"", "i32 9, i32 0", 0, -1, "k"},
        {"float", "i32 1, i32 1", 1, -1, "k"},
        {"float", "i32 1, i32 1", 0, 8, "k.vf_8.vd_0"},
        // Without integers at both positions the node is no hint.
        {"", "!\"four\", i32 0", 1, -1, "k"},
        {"float", "i32 1, !\"never\"", 1, -1, "k.vf_4.vd_0"},
        {"", "i32 1", 1, -1, "k"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << "hint " << test.hint << ", heuristics " << test.heuristics << ", implicit "
                                        << test.implicit << ", width " << test.width);
        ask(test.implicit, -1, test.width);
        std::string attachments, metadata;
        // An empty hint leaves out both the attachment and its node. The hint uses !1 and the
        // heuristics !2, so a case can have either or both without a clash of numbers.
        if (*test.hint != '\0') {
            attachments = "!vec_type_hint !1";
            metadata = std::string("!1 = !{") + test.hint + " undef, i32 0}\n";
        }
        if (*test.heuristics != '\0')
            metadata += std::string("!heuristics = !{!2}\n!2 = !{void ()* @k, ") + test.heuristics + "}\n";
        ASSERT_NE(vectorize(clcc_test::kernel_with_body("  ret void\n", attachments, metadata)), nullptr);
        EXPECT_EQ(variant(), test.variant);
        // "k" still being listed means that nothing was done, and the pass has to say so; with a
        // variant it must not.
        EXPECT_EQ(preserved_.areAllPreserved(), test.variant == "k");
        clcc_test::expect_verifies(*module_);
    }
}

// A width of 8 is asked for throughout and lowered to what the size can be divided by: 12 takes 4,
// 16 takes 8, and 7 takes no width above 1, which means no variant. A size hint has the same
// effect as a required size.
TEST_F(ClccKernelVectorizerTest, TheWorkGroupSizesLimitTheWidth)
{
    const struct {
        const char *attachment;
        const char *sizes;
        std::string variant;
        uint32_t multiple;
    } cases[] = {
        {"reqd_work_group_size", "i32 12, i32 1, i32 1", "k.vf_4.vd_0", 4},
        {"reqd_work_group_size", "i32 7, i32 1, i32 1", "k", 0},
        {"reqd_work_group_size", "i32 16, i32 1, i32 1", "k.vf_8.vd_0", 8},
        {"work_group_size_hint", "i32 12, i32 1, i32 1", "k.vf_4.vd_0", 4},
        // Over an old multiple of 2: 24 / 2 = 12 takes 4, then 4 * 2.
        {"reqd_work_group_size_multiple", "i32 2, i32 1, i32 1", "k.vf_4.vd_0", 8},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.attachment);
        ask(1, -1, 8);
        std::string attachments = std::string("!") + test.attachment + " !1";
        std::string metadata = std::string("!1 = !{") + test.sizes + "}\n";
        // An earlier multiple says nothing about the size itself, so this case also gets a
        // required size of 24 to divide.
        if (std::string(test.attachment) == "reqd_work_group_size_multiple") {
            attachments += " !reqd_work_group_size !2";
            metadata += "!2 = !{i32 24, i32 1, i32 1}\n";
        }
        ASSERT_NE(vectorize(clcc_test::kernel_with_body("  ret void\n", attachments, metadata)), nullptr);
        EXPECT_EQ(variant(), test.variant);
        if (test.multiple == 0)
            continue;
        // test.variant is the name of the clone here, as the one case that keeps "k" has left the
        // loop body above.
        llvm::MDNode *multiple = module_->getFunction(test.variant)->getMetadata("reqd_work_group_size_multiple");
        ASSERT_NE(multiple, nullptr);
        EXPECT_EQ(clcc::get_md_integer(multiple, 0), test.multiple);
        EXPECT_EQ(clcc::get_md_integer(multiple, 1), 1u);
    }
}

TEST_F(ClccKernelVectorizerTest, TheDimensionIsTheFirstQueriedOneWithUniformControlFlow)
{
    // Wraps a body in a kernel with the output buffer as its sole parameter, which is what the
    // three kernels below share.
    auto kernel = [](const std::string &body) { return kernel_module({{"i64 addrspace(1)*", "out"}}, body); };
    const std::string only_y = kernel("entry:\n  %y = call i64 @_Z13get_global_idj(i32 1)\n"
                                      "  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %y\n"
                                      "  store i64 %y, i64 addrspace(1)* %p\n  ret void\n");
    // The branch depends on the x id, so in dimension 0 the lanes could take different paths. In
    // dimension 1 they all share one x and go the same way, which makes y the first dimension that
    // works.
    const std::string branch_on_x = kernel("entry:\n  %x = call i64 @_Z13get_global_idj(i32 0)\n"
                                           "  %y = call i64 @_Z13get_global_idj(i32 1)\n"
                                           "  %c = icmp eq i64 %x, 0\n  br i1 %c, label %a, label %b\n"
                                           "a:\n  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %y\n"
                                           "  store i64 %y, i64 addrspace(1)* %p\n  br label %b\n"
                                           "b:\n  ret void\n");
    const std::string x_only = kernel("entry:\n  %x = call i64 @_Z13get_global_idj(i32 0)\n"
                                      "  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %x\n"
                                      "  store i64 %x, i64 addrspace(1)* %p\n  ret void\n");
    // A given dimension is not replaced by a better one: 0 for the kernel that branches on x
    // yields no variant, although dimension 1 would do.
    const struct {
        const std::string *ir;
        int dimension; // given by option, or -1
        std::string variant;
    } cases[] = {
        {&only_y, -1, "k.vf_4.vd_1"},
        {&branch_on_x, -1, "k.vf_4.vd_1"},
        {&branch_on_x, 0, "k"},
        // A given dimension the kernel never queries still gets a variant.
        {&x_only, 2, "k.vf_4.vd_2"},
        {&x_only, -1, "k.vf_4.vd_0"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << test.variant << " with dimension " << test.dimension);
        ask(0, test.dimension, 4);
        ASSERT_NE(vectorize(*test.ir), nullptr);
        EXPECT_EQ(variant(), test.variant);
        clcc_test::expect_verifies(*module_);
    }
    // In dimension 1 the y ids are the lanes' ids: one vector store of
    // them at lane 0's element.
    ask(0, -1, 4);
    ASSERT_NE(vectorize(only_y), nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_1");
    ASSERT_NE(clone, nullptr);
    auto *store = first<llvm::StoreInst>(*clone);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(is_vector_of(store->getValueOperand()->getType(), 4));
    EXPECT_EQ(address_lane(store->getPointerOperand()), 0);
    llvm::MDNode *multiple = clone->getMetadata("reqd_work_group_size_multiple");
    ASSERT_NE(multiple, nullptr);
    EXPECT_EQ(clcc::get_md_integer(multiple, 0), 1u);
    // The factor stands at the place of the vectorized dimension, so here the second operand is 4
    // and the first stays 1.
    EXPECT_EQ(clcc::get_md_integer(multiple, 1), 4u);
}

TEST_F(ClccKernelVectorizerTest, KernelsThatDoNotQualifyStayListedInModuleOrder)
{
    ask(0, -1, 4);
    // "transform" names @blocked twice and also the query's declaration. In the result @blocked
    // appears once and the declaration not at all, and the order is that of the functions in the
    // module.
    ASSERT_NE(vectorize(clcc_test::functions_to_leave("k") + R"(
!opencl.kernels = !{!0, !1, !2, !3, !4, !5}
!transform = !{!6, !0, !1, !2, !3, !5, !0}
!0 = !{void (i32 addrspace(1)*)* @blocked}
!1 = !{void (i1)* @two_returns}
!2 = !{void ()* @no_queries}
!3 = !{void ()* @k}
!4 = !{void ()* @unlisted}
!5 = !{i64 (i32)* @_Z13get_global_idj}
!6 = !{void ()* @helper}
)"),
              nullptr);
    EXPECT_EQ(clcc_test::listed(*module_, "transform"),
              (std::vector<std::string>{"helper", "blocked", "two_returns", "no_queries", "k.vf_4.vd_0"}));
    // "unlisted" is among the kernels but not under "transform", and "helper" is the reverse. Both
    // conditions are needed for a variant.
    EXPECT_EQ(module_->getFunction("unlisted.vf_4.vd_0"), nullptr);
    EXPECT_EQ(module_->getFunction("helper.vf_4.vd_0"), nullptr);
    EXPECT_EQ(module_->getFunction("blocked.vf_4.vd_0"), nullptr);
    EXPECT_EQ(module_->getFunction("two_returns.vf_4.vd_0"), nullptr);
    EXPECT_EQ(module_->getFunction("no_queries.vf_4.vd_0"), nullptr);
    clcc_test::expect_verifies(*module_);
}

// One work-item of the variant stands for four of the kernel, so its launch has a quarter of the
// work-items in that dimension. A size of 2 seen there must be reported as 8, while sizes of other
// dimensions are true as they are.
TEST_F(ClccKernelVectorizerTest, SizeQueriesAreScaledOnlyInTheVectorisedDimension)
{
    ask(0, -1, 4);
    ASSERT_NE(
        vectorize(kernel_module({{"i64 addrspace(1)*", "out"}, {"i32", "x"}}, R"(entry:
  %g = call i64 @_Z13get_global_idj(i32 0)
  %any = call i64 @_Z15get_global_sizej(i32 %x)
  %own = call i64 @_Z14get_local_sizej(i32 0)
  %other = call i64 @_Z15get_global_sizej(i32 1)
  %s = add i64 %any, %own
  %t = add i64 %s, %other
  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %g
  store i64 %t, i64 addrspace(1)* %p
  ret void
)",
                                "declare i64 @_Z15get_global_sizej(i32)\ndeclare i64 @_Z14get_local_sizej(i32)\n")),
        nullptr);
    llvm::Function *clone = module_->getFunction("k.vf_4.vd_0");
    ASSERT_NE(clone, nullptr);
    clcc_test::expect_verifies(*module_);
    auto *t =
        llvm::cast_or_null<llvm::BinaryOperator>(find(*clone, [](llvm::Instruction &i) { return i.getName() == "t"; }));
    ASSERT_NE(t, nullptr);
    auto *s = llvm::cast<llvm::BinaryOperator>(t->getOperand(0));
    // get_global_size(1) is left as it is.
    auto *other = llvm::dyn_cast<llvm::CallInst>(t->getOperand(1));
    ASSERT_NE(other, nullptr);
    // get_local_size(0): four times the call.
    auto *own = llvm::dyn_cast<llvm::BinaryOperator>(s->getOperand(1));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getOpcode(), llvm::Instruction::Mul);
    EXPECT_TRUE(own->hasNoUnsignedWrap());
    EXPECT_TRUE(llvm::isa<llvm::CallInst>(own->getOperand(0)));
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(own->getOperand(1))->getZExtValue(), 4u);
    // get_global_size(x): four times only when x is 0.
    auto *any = llvm::dyn_cast<llvm::SelectInst>(s->getOperand(0));
    ASSERT_NE(any, nullptr);
    auto *is_zero = llvm::dyn_cast<llvm::ICmpInst>(any->getCondition());
    ASSERT_NE(is_zero, nullptr);
    EXPECT_EQ(is_zero->getPredicate(), llvm::CmpInst::ICMP_EQ);
    // Compared with the clone's own argument; the kernel's would belong to another function.
    EXPECT_EQ(is_zero->getOperand(0), clone->getArg(1));
    EXPECT_TRUE(llvm::cast<llvm::Constant>(is_zero->getOperand(1))->isNullValue());
    auto *call = llvm::dyn_cast<llvm::CallInst>(any->getFalseValue());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getArgOperand(0), clone->getArg(1));
    auto *times = llvm::dyn_cast<llvm::BinaryOperator>(any->getTrueValue());
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times->getOperand(0), call);
    // The uniform sum goes to all four lanes' elements at once.
    auto *store = first<llvm::StoreInst>(*clone);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(is_vector_of(store->getValueOperand()->getType(), 4));
}

// Dimension 0 has a proper query, so without the second one these kernels would get a variant. The
// run-time dimension might be 0 as well, in which case %h differs between lanes.
TEST_F(ClccKernelVectorizerTest, AKernelAskingAnIdOfARunTimeDimensionIsLeft)
{
    // The uniformity analysis counts such a query for no dimension: values
    // computed from it would be taken as the same for every lane.
    for (const char *query : {"_Z13get_global_idj", "_Z12get_local_idj"}) {
        SCOPED_TRACE(query);
        ask(0, -1, 4);
        const std::string name = query;
        ASSERT_NE(vectorize(kernel_module({{"i64 addrspace(1)*", "out"}, {"i32", "x"}},
                                          "entry:\n  %g = call i64 @_Z13get_global_idj(i32 0)\n"
                                          "  %h = call i64 @" +
                                              name +
                                              "(i32 %x)\n  %a = add i64 %h, 1\n"
                                              "  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %g\n"
                                              "  store i64 %a, i64 addrspace(1)* %p\n  ret void\n",
                                          name == "_Z13get_global_idj" ? "" : "declare i64 @" + name + "(i32)\n")),
                  nullptr);
        EXPECT_EQ(variant(), "k");
        // A kernel that is left must also be reported as unchanged.
        EXPECT_TRUE(preserved_.areAllPreserved());
    }
}

TEST_F(ClccKernelVectorizerTest, AnIdQueryTheAnalysisDoesNotCountLeavesOnlyItsOwnDimension)
{
    // The analysis takes these names as the same for every work-item: in
    // their own dimension the lanes would all store at one id.
    const struct {
        const char *query;
        int dimension;
        std::string variant;
    } cases[] = {
        {"bif.gid", 0, "k"},
        {"get_global_id", 0, "k"},
        {"bif.lid", 0, "k"},
        {"bif.gid", 1, "k.vf_4.vd_1"},
        {"_Z13get_global_idj", 0, "k.vf_4.vd_0"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << test.query << " in dimension " << test.dimension);
        ask(0, test.dimension, 4);
        const std::string name = test.query;
        ASSERT_NE(vectorize(kernel_module({{"i64 addrspace(1)*", "out"}},
                                          "entry:\n  %h = call i64 @\"" + name +
                                              "\"(i32 0)\n  %a = add i64 %h, 1\n"
                                              "  %p = getelementptr inbounds i64, i64 addrspace(1)* %out, i64 %h\n"
                                              "  store i64 %a, i64 addrspace(1)* %p\n  ret void\n",
                                          name == "_Z13get_global_idj" ? "" : "declare i64 @\"" + name + "\"(i32)\n")),
                  nullptr);
        EXPECT_EQ(variant(), test.variant);
        clcc_test::expect_verifies(*module_);
    }
}

// What a kernel and its variant store, run in LLVM's interpreter: the
// kernel for eight work-items, the variant for two, on fresh buffers (0
// the input, 1 and 2 outputs) each time.
class ClccVectorizedResultsTest : public ClccKernelVectorizerTest {
  protected:
    using buffers = std::vector<std::vector<float>>;

    // `arguments`: "b<n>" buffer n, "i<n>" an integer, "f<x>" a float.
    buffers run(llvm::ExecutionEngine &engine, llvm::Function &function, uint64_t items,
                const std::vector<std::string> &arguments)
    {
        // 64 floats are enough for the farthest access of the cases: a float4 at index 2 * 7 = 14
        // ends at element 59.
        buffers memory(3, std::vector<float>(64, 0.0f));
        // The input is 1, 2.5, 4 and so on. No two elements are equal and none is 0, so reading a
        // wrong element, or failing to write one, changes the result.
        for (size_t i = 0; i < memory[0].size(); i++)
            memory[0][i] = 1.0f + 1.5f * static_cast<float>(i);
        std::vector<llvm::GenericValue> values;
        for (size_t i = 0; i < arguments.size(); i++) {
            const std::string &argument = arguments[i];
            llvm::GenericValue value;
            if (argument[0] == 'b') {
                // The kernel gets the address of the vector's own storage. The vectors are not
                // resized after this, so the pointers hold for all the runs below.
                value = llvm::PTOGV(memory[std::stoul(argument.substr(1))].data());
            } else if (argument[0] == 'i') {
                // The width is taken from the parameter, since the interpreter needs an APInt of
                // exactly that many bits; "i1" may be meant for an i32 or an i64.
                value.IntVal = llvm::APInt(function.getArg(static_cast<unsigned>(i))->getType()->getIntegerBitWidth(),
                                           std::stoull(argument.substr(1)));
            } else {
                value.FloatVal = std::stof(argument.substr(1));
            }
            values.push_back(value);
        }
        *size_ = items;
        // The work-items run one after another to their end. That is enough here, as none of the
        // kernels waits for another work-item.
        for (uint64_t item = 0; item < items; item++) {
            *id_ = item;
            engine.runFunction(&function, values);
        }
        return memory;
    }
    // The kernel's and the variant's stores, after the vectorizer at four
    // lanes. The work-item queries answer in dimension 0 from globals the
    // runs set (one work-group: the local size is the global size), and
    // 0 for ids and 1 for sizes in the others.
    std::pair<buffers, buffers> compare(const std::string &ir, const std::vector<std::string> &arguments)
    {
        ask(0, -1, 4);
        if (vectorize(ir) == nullptr || module_->getFunction("k.vf_4.vd_0") == nullptr) {
            // ASSERT cannot be used in a function that returns a value. The empty pair returned
            // instead is caught by the caller's size check.
            ADD_FAILURE() << "no variant";
            return {};
        }
        clcc_test::expect_verifies(*module_);
        llvm::Type *word = llvm::Type::getInt64Ty(context_);
        // Constructing a GlobalVariable with a module adds it to that module, which then owns it,
        // so the plain new leaks nothing.
        auto global = [&](const char *name) {
            return new llvm::GlobalVariable(*module_, word, false, llvm::GlobalValue::ExternalLinkage,
                                            llvm::ConstantInt::get(word, 0), name);
        };
        llvm::GlobalVariable *id = global("test.id");
        llvm::GlobalVariable *size = global("test.size");
        const struct {
            const char *name;
            llvm::GlobalVariable *answer;
            uint64_t otherwise;
        } queries[] = {
            {"_Z13get_global_idj", id, 0}, {"_Z15get_global_sizej", size, 1}, {"_Z14get_local_sizej", size, 1}};
        // The queries are mere declarations that the interpreter could not call. Each one in the
        // module is given a body that returns the global for dimension 0 and the constant
        // otherwise; a kernel that does not declare a query simply skips it.
        for (const auto &query : queries) {
            llvm::Function *function = module_->getFunction(query.name);
            if (function == nullptr)
                continue;
            llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context_, "", function));
            llvm::Value *first = builder.CreateICmpEQ(function->getArg(0), builder.getInt32(0));
            builder.CreateRet(builder.CreateSelect(first, builder.CreateLoad(word, query.answer),
                                                   llvm::ConstantInt::get(word, query.otherwise)));
        }
        // Both functions are fetched now because module_ is handed to the engine below and is
        // empty afterwards. The functions live on inside the engine.
        llvm::Function *kernel = module_->getFunction("k");
        llvm::Function *variant = module_->getFunction("k.vf_4.vd_0");
        // Cached analyses refer to the module, so they are dropped while it still exists and
        // before the engine takes it over.
        managers_.reset();
        std::string error;
        std::unique_ptr<llvm::ExecutionEngine> engine(llvm::EngineBuilder(std::move(module_))
                                                          .setEngineKind(llvm::EngineKind::Interpreter)
                                                          .setErrorStr(&error)
                                                          .create());
        if (engine == nullptr) {
            ADD_FAILURE() << error;
            return {};
        }
        // These are the places in host memory where the engine keeps the two i64 globals. Writing
        // through them is how run tells the queries their answers, and they hold only as long as
        // the engine does.
        id_ = static_cast<uint64_t *>(engine->getPointerToGlobal(id));
        size_ = static_cast<uint64_t *>(engine->getPointerToGlobal(size));
        // Eight work-items of the kernel match two of the variant with four lanes each. The size
        // global is 8 in the first run and 2 in the second, so the variant has to scale it by 4 to
        // store the same numbers.
        buffers written = run(*engine, *kernel, 8, arguments);
        return {written, run(*engine, *variant, 2, arguments)};
    }

    uint64_t *id_ = nullptr;
    uint64_t *size_ = nullptr;
};

TEST_F(ClccVectorizedResultsTest, TheVariantStoresWhatTheKernelsWorkItemsStore)
{
    const std::string float4_scale = "<float 2.0, float 2.0, float 2.0, float 2.0>";
    // The integer arguments keep downward indexes in range: with i7 the ids 0 to 7 read elements 7
    // down to 0, and with i9 elements 9 down to 2. The switch kernel runs once with 1, which goes
    // straight to the join, and once with 3, which takes the other block.
    const struct {
        std::string ir;
        std::vector<std::string> arguments;
    } cases[] = {
        {scaled_copy("float", "2.0", same_index), {"b0", "b1", "i0"}},
        {scaled_copy("float", "2.0", "  %i = sub i64 %c, %g\n"), {"b0", "b1", "i7"}},
        {scaled_copy("<4 x float>", float4_scale, "  %i = sub i64 %c, %g\n"), {"b0", "b1", "i7"}},
        {scaled_copy("<4 x float>", float4_scale, same_index), {"b0", "b1", "i0"}},
        {scaled_copy("float", "2.0", "  %i = mul i64 %g, 2\n"), {"b0", "b1", "i0"}},
        {scaled_copy("float", "2.0",
                     "  %t = trunc i64 %g to i32\n  %a = sub nsw i32 9, %t\n  %i = sext i32 %a to i64\n"),
         {"b0", "b1", "i0"}},
        {reversed_read("float"), {"b0", "b1", "i9"}},
        {reversed_read("<4 x float>"), {"b0", "b1", "i9"}},
        {scaled_copy("<4 x float>", float4_scale, "  %i = mul i64 %g, 2\n"), {"b0", "b1", "i0"}},
        {mixed_kernel(), {"b0", "b1"}},
        {loop_kernel(), {"b0", "b1", "i3"}},
        {switch_kernel(), {"b0", "b1", "i1", "f2.5"}},
        {switch_kernel(), {"b0", "b1", "i3", "f2.5"}},
        {queries_kernel(), {"b0", "b1", "i0"}},
        {queries_kernel(), {"b0", "b1", "i1"}},
        // An undefined entry may differ; entry 6 is the second source's 2.
        {lanes_kernel("6"), {"b0", "b1", "b2", "f0.5"}},
        {private_array_kernel("%v"), {"b0", "b1", "f2.5"}},
        {private_array_kernel("%x"), {"b0", "b1", "f2.5"}},
        {builtins_kernel(), {"b0", "b1"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.ir);
        const std::pair<buffers, buffers> written = compare(test.ir, test.arguments);
        // Guards the access to first[1] below, as compare returns empty buffers when it could not
        // make or run a variant.
        ASSERT_EQ(written.first.size(), 3u);
        // All three buffers are compared in full, so a stray write past the expected elements, or
        // into the input, shows as well.
        EXPECT_EQ(written.second, written.first);
        // Something was written at all.
        EXPECT_NE(written.first[1], std::vector<float>(64, 0.0f));
    }
}

} // namespace
