// Images of a per-kernel module: the image-to-index overloads redirected to
// the handle converters, and the image read and write built-ins lowered to
// access values, loads, stores and texture calls, each module verified
// after the change.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueSymbolTable.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_images.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace {

// Keeps one LLVM context, the module parsed last and a compiler whose feature flags steer the
// lowering. A test sets its flags, calls parse with IR that defines a function "k", runs lower or
// the index conversion, and then searches "k" through the helpers below. Every helper that looks
// into "k" needs it to exist in the current module. Parsing again replaces that module, so a test
// that loops fetches its calls and arguments anew on each turn.
class ClccKernelImagesTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps googletest from running the test body, which matters because
    // set_feature goes through compiler_. The two flags are cleared so that a test that sets
    // nothing sees the results without resource tables, such as 16 in both table fields of a
    // texture descriptor.
    void SetUp() override
    {
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        // Each test states the features it relies on.
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, false);
        set_feature(HWFEAT_FAMILY_DROVANE, false);
    }
    void TearDown() override
    {
        // The module is released while context_ still lives, since an LLVM module must not outlive
        // the context that owns its types and constants.
        module_.reset();
        clcc::compiler::destroy(compiler_);
    }

    // Writes into the live compiler's feature table. The setting stays in force for every later
    // lowering in the same test, so a loop over a flag has to set it on both turns. It must be set
    // before lower, but its order relative to parse does not matter.
    void set_feature(uint32_t index, bool on) { hwfeat_set_feature(compiler_->config->features, index, on ? 1 : 0); }

    // On a syntax error the parser's message becomes a test failure and an empty module takes the
    // place of null, so the returned reference can still be formed. That substitute holds no
    // function "k".
    llvm::Module &parse(const std::string &text)
    {
        llvm::SMDiagnostic error;
        // The assignment destroys the module of the previous parse, and with it every function,
        // call and argument pointer taken from that module.
        module_ = llvm::parseAssemblyString(text, error, context_);
        if (module_ == nullptr) {
            std::string message;
            llvm::raw_string_ostream os(message);
            error.print("test", os);
            ADD_FAILURE() << os.str();
            module_ = std::make_unique<llvm::Module>("empty", context_);
        }
        return *module_;
    }

    // The module lowered function by function, then checked.
    void lower()
    {
        // The walk takes in declarations as well as "k". LLVM keeps functions in a linked list, so
        // intrinsics declared in the module during the lowering do not invalidate the iteration.
        for (llvm::Function &F : *module_)
            clcc::lower_image_builtins(F, *compiler_);
        expect_verified();
    }

    void expect_verified()
    {
        std::string message;
        llvm::raw_string_ostream os(message);
        // The verifier returns true for a broken module, hence the negated check. The text in os
        // is streamed after the verifier has run and is used when the check fails.
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module_, &os)) << os.str();
    }

    // The calls in "k" of functions whose name starts with `prefix`.
    std::vector<llvm::CallInst *> calls_of(const std::string &prefix)
    {
        // Results come in block order and then in instruction order, which tests rely on when they
        // index the vector. An empty result is valid and is how tests show that a call is gone.
        std::vector<llvm::CallInst *> found;
        for (llvm::BasicBlock &block : *module_->getFunction("k"))
            for (llvm::Instruction &instruction : block)
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                    if (call->getCalledFunction() != nullptr && call->getCalledFunction()->getName().startswith(prefix))
                        found.push_back(call);
        return found;
    }

    // Uses a non-fatal check because a function that returns a value cannot use the ASSERT macros.
    // Both no match and several matches give null, so callers assert on the pointer before they
    // read operands.
    llvm::CallInst *only_call_of(const std::string &prefix)
    {
        std::vector<llvm::CallInst *> found = calls_of(prefix);
        EXPECT_EQ(found.size(), 1u) << prefix;
        return found.size() == 1 ? found[0] : nullptr;
    }

    // The value of that name in "k".
    llvm::Value *named(const std::string &name)
    {
        // The lookup gives null when no argument, block or instruction has the name. Finding a
        // call by its old name after a change therefore also shows that its replacement took that
        // name over.
        return module_->getFunction("k")->getValueSymbolTable()->lookup(name);
    }

    // The index follows the define line of each test. The image handle is usually 0; a plain read
    // or write has its coordinate at 1, while a sampled read has the sampler at 1 and the
    // coordinate at 2.
    llvm::Argument *arg(unsigned index) { return module_->getFunction("k")->getArg(index); }

    // Declared ahead of module_ because members are destroyed in reverse order, so the context
    // goes last.
    llvm::LLVMContext context_;
    std::unique_ptr<llvm::Module> module_;
    clcc::compiler *compiler_ = nullptr;
};

// The value is element `index` of `vector`.
void expect_element(llvm::Value *value, llvm::Value *vector, uint64_t index)
{
    // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
    // check. Operands are compared by identity, so an equal value computed by another instruction
    // does not pass.
    auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(value);
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->getVectorOperand(), vector);
    auto *lane = llvm::dyn_cast<llvm::ConstantInt>(extract->getIndexOperand());
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->getZExtValue(), index);
}

bool is_zero(const llvm::Value *value)
{
    // Holds for integer zero, positive floating-point zero and an all-zero vector, but not for
    // undef or negative zero. It ignores the type, so a caller that cares whether the zero is a
    // float checks that separately.
    return llvm::isa<llvm::Constant>(value) && llvm::cast<llvm::Constant>(value)->isNullValue();
}

// A packed <2 x i16> coordinate pair: lanes built by insertelement (a
// constant lane folded away). Null for a lane that is the zero of the pair.
struct packed_lanes {
    // A null entry stands for zero, so a test can tell which of the two positions a coordinate was
    // put in.
    llvm::Value *lane[2] = {nullptr, nullptr};
};

packed_lanes unpack(llvm::Value *pair)
{
    packed_lanes out;
    // Goes from the last insertelement back to the vector it started from. For insert(insert(zero,
    // a, 0), b, 1) the first step sets lane 1 to b, the second sets lane 0 to a, and the walk ends
    // at zero. The outermost insert is the latest write, so the first value found for a lane is
    // kept.
    while (auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(pair)) {
        const uint64_t at = llvm::cast<llvm::ConstantInt>(insert->getOperand(2))->getZExtValue();
        if (at < 2 && out.lane[at] == nullptr && !is_zero(insert->getOperand(1)))
            out.lane[at] = insert->getOperand(1);
        pair = insert->getOperand(0);
    }
    // The chain has to start from a zero vector. With an undef base, a lane that nobody inserted
    // would be undefined instead of zero, and a null entry would no longer mean zero.
    EXPECT_TRUE(is_zero(pair));
    return out;
}

// The lane is the truncation of element `index` of `vector`.
void expect_lane(llvm::Value *lane, llvm::Value *vector, uint64_t index)
{
    // A null lane is the zero of unpack. Stopping here reports it as a failure, as dyn_cast must
    // not be given null.
    ASSERT_NE(lane, nullptr);
    auto *trunc = llvm::dyn_cast<llvm::TruncInst>(lane);
    ASSERT_NE(trunc, nullptr);
    // The coordinates arrive as i32 and are packed as i16, so the expected shape for element 1 of
    // %c is a trunc to i16 of extractelement %c at 1.
    EXPECT_TRUE(trunc->getType()->isIntegerTy(16));
    expect_element(trunc->getOperand(0), vector, index);
}

void expect_int(llvm::Value *value, int64_t expected)
{
    auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
    ASSERT_NE(constant, nullptr);
    // The comparison is sign-extended, so an i32 with all bits set equals -1, while an i16 of
    // 0x2345 stays positive.
    EXPECT_EQ(constant->getSExtValue(), expected);
}

// ---- Image index conversion ----

const char *const image_parts[] = {"14ocl_image1d",       "20ocl_image1d_array",      "21ocl_image1d_buffer",
                                   "14ocl_image2d",       "20ocl_image2d_array",      "14ocl_image3d",
                                   "20ocl_image2d_depth", "26ocl_image2d_array_depth"};

TEST_F(ClccKernelImagesTest, EveryOverloadGoesToTheConverterOfItsAccess)
{
    // Declarations and calls are gathered in two strings because the calls all sit inside one
    // body. Each call's result is named after its callee, which lets the check loop find the call
    // by that name once the callee has changed.
    std::string declarations, body = "define void @k(i32 %h) {\n";
    std::vector<std::pair<std::string, const char *>> expected;
    for (const char *part : image_parts)
        for (const char *access : {"ro", "wo", "rw"}) {
            // The length in each part already counts the access suffix added here: "ocl_image2d"
            // has 11 characters, and "_ro" brings it to the 14 in front of it. All three suffixes
            // have the same length, so one number serves them.
            const std::string name = std::string("_Z28__gpu_convert_image_to_index") + part + "_" + access;
            declarations += "declare i16 @" + name + "(i32)\n";
            body += "  %" + name + " = call i16 @" + name + "(i32 %h)\n";
            // Read-write images share the write converter with write-only ones; "ro" alone selects
            // the read converter.
            expected.emplace_back(name, std::string(access) == "ro" ? clcc::image_index_converter_read
                                                                    : clcc::image_index_converter_write);
        }
    llvm::Module &M = parse(declarations + body + "  ret void\n}\n");
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    expect_verified();
    // Eight image kinds times three access kinds. Without this count an empty list would let the
    // loop below pass with nothing checked.
    ASSERT_EQ(expected.size(), 24u);
    for (const auto &[name, converter] : expected) {
        auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(named(name));
        ASSERT_NE(call, nullptr) << name;
        ASSERT_NE(call->getCalledFunction(), nullptr) << name;
        EXPECT_EQ(call->getCalledFunction()->getName(), converter) << name;
        // The old declaration may stay in the module, but nothing may refer to it.
        EXPECT_TRUE(M.getFunction(name)->use_empty()) << name;
    }
    // The depth read-write overload in particular.
    auto *depth = llvm::cast<llvm::CallInst>(named("_Z28__gpu_convert_image_to_index20ocl_image2d_depth_rw"));
    // Compares with the literal text and not with the constant, so a change to the constant's own
    // spelling is noticed as well.
    EXPECT_EQ(depth->getCalledFunction()->getName(), "__gpu_convert_image_to_index_w");
}

TEST_F(ClccKernelImagesTest, AModuleWithoutOverloadsGetsBothConverters)
{
    // The kernel makes no image call, yet both converters have to appear as definitions. Each is a
    // single block that truncates its i32 argument to i16 and returns the result.
    llvm::Module &M = parse("define void @k() {\n  ret void\n}\n");
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    expect_verified();
    for (const char *name : {clcc::image_index_converter_read, clcc::image_index_converter_write}) {
        llvm::Function *converter = M.getFunction(name);
        ASSERT_NE(converter, nullptr) << name;
        EXPECT_TRUE(converter->hasFnAttribute(llvm::Attribute::AlwaysInline)) << name;
        EXPECT_TRUE(converter->getReturnType()->isIntegerTy(16)) << name;
        ASSERT_EQ(converter->arg_size(), 1u) << name;
        EXPECT_TRUE(converter->getArg(0)->getType()->isIntegerTy(32)) << name;
        // Counts basic blocks, so 1 also tells a definition from a bare declaration, which has 0.
        ASSERT_EQ(converter->size(), 1u) << name;
        EXPECT_EQ(converter->getEntryBlock().getName(), "entry") << name;
        auto *ret = llvm::dyn_cast<llvm::ReturnInst>(converter->getEntryBlock().getTerminator());
        ASSERT_NE(ret, nullptr) << name;
        auto *trunc = llvm::dyn_cast<llvm::TruncInst>(ret->getReturnValue());
        ASSERT_NE(trunc, nullptr) << name;
        EXPECT_EQ(trunc->getOperand(0), converter->getArg(0)) << name;
    }
}

TEST_F(ClccKernelImagesTest, AHandleConvertsToItsLowSixteenBits)
{
    // The handle 74565 is 0x12345, and keeping its low sixteen bits leaves 0x2345. The xor and the
    // or give both converted values a user, so that they can be read back as operands.
    llvm::Module &M = parse("declare i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_ro(i32)\n"
                            "declare i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_wo(i32)\n"
                            "define i16 @k() {\n"
                            "  %a = call i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_ro(i32 74565)\n"
                            "  %b = call i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_wo(i32 74565)\n"
                            "  %s = xor i16 %a, %b\n"
                            "  %r = or i16 %s, %a\n"
                            "  ret i16 %r\n"
                            "}\n");
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    expect_verified();
    // Inlining the converters folds their bodies over the constant handle.
    std::vector<llvm::CallInst *> calls = calls_of("__gpu_convert_image_to_index_");
    ASSERT_EQ(calls.size(), 2u);
    for (llvm::CallInst *call : calls) {
        llvm::InlineFunctionInfo info;
        ASSERT_TRUE(llvm::InlineFunction(*call, info).isSuccess());
    }
    auto *s = llvm::cast<llvm::Instruction>(named("s"));
    // The operands are checked and not the xor itself, since the xor of two equal values says
    // nothing about what they are.
    expect_int(s->getOperand(0), 0x2345);
    expect_int(s->getOperand(1), 0x2345);
}

TEST_F(ClccKernelImagesTest, AnExistingConverterIsKeptAndAMismatchedOverloadIsCast)
{
    // This overload returns i32 while the converter returns i16, so the redirected call reaches
    // the converter through a cast of the function pointer.
    llvm::Module &M = parse("declare i32 @_Z28__gpu_convert_image_to_index14ocl_image3d_ro(i32)\n"
                            "define i32 @k(i32 %h) {\n"
                            "  %r = call i32 @_Z28__gpu_convert_image_to_index14ocl_image3d_ro(i32 %h)\n"
                            "  ret i32 %r\n"
                            "}\n");
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    // The second run meets a converter that is already defined and must leave it alone. Building
    // the body again would add a block, which the size checks below would show.
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    expect_verified();
    llvm::Function *read = M.getFunction(clcc::image_index_converter_read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->size(), 1u);
    // The flag picks the converter: true for read, false for write. Asking for one that exists has
    // to return the same function.
    EXPECT_EQ(clcc::define_image_index_converter(*M.getFunction("k"), true), read);
    EXPECT_EQ(read->size(), 1u);
    auto *call = llvm::cast<llvm::CallInst>(named("r"));
    // getCalledFunction does not see through a cast callee, so the casts are stripped from the
    // operand before comparing.
    EXPECT_EQ(call->getCalledOperand()->stripPointerCasts(), read);
    EXPECT_TRUE(M.getFunction("_Z28__gpu_convert_image_to_index14ocl_image3d_ro")->use_empty());
}

TEST_F(ClccKernelImagesTest, ANameTakenWithAnotherTypeGivesNoConverter)
{
    // The converter's name is already declared as a function from i64 to i32. The definition is
    // then refused with null, the foreign declaration gets no body, and the overload's call stays
    // as it was.
    llvm::Module &M = parse("declare i32 @__gpu_convert_image_to_index_w(i64)\n"
                            "declare i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_wo(i32)\n"
                            "define i16 @k(i32 %h) {\n"
                            "  %r = call i16 @_Z28__gpu_convert_image_to_index14ocl_image2d_wo(i32 %h)\n"
                            "  ret i16 %r\n"
                            "}\n");
    EXPECT_EQ(clcc::define_image_index_converter(*M.getFunction("k"), false), nullptr);
    clcc::convert_image_index_calls(*M.getFunction("k"), *M.getFunction("k"));
    expect_verified();
    EXPECT_TRUE(M.getFunction("__gpu_convert_image_to_index_w")->isDeclaration());
    EXPECT_NE(only_call_of("_Z28__gpu_convert_image_to_index14ocl_image2d_wo"), nullptr);
}

// ---- Writes and reads without a sampler ----

struct write_case {
    const char *name;
    // The IR type and the mangled code must describe the same value. Signed and unsigned texels
    // share <4 x i32>, so the code, Dv4_i or Dv4_j, and the built-in's name are what separate
    // them.
    const char *value_type;
    const char *value_code;
    vexa::intrinsic::ID access;
    vexa::intrinsic::ID store;
};

// The access value takes two packed coordinate pairs, the handle and a table number; the store
// takes the texel and that access value. Unsigned integer writes use a different store from the
// other three kinds.
TEST_F(ClccKernelImagesTest, AWriteIsAnAccessThenAStoreOfItsDataType)
{
    const write_case cases[] = {
        {"write_imagef", "<4 x float>", "Dv4_f", 1538, 1640},
        {"write_imageh", "<4 x half>", "Dv4_Dh", 1537, 1640},
        {"write_imagei", "<4 x i32>", "Dv4_i", 1540, 1640},
        {"write_imageui", "<4 x i32>", "Dv4_j", 1542, 1643},
    };
    for (const write_case &c : cases)
        for (bool tables : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tables ? " with tables" : ""));
            set_feature(HWFEAT_SHADER_RESOURCE_TABLES, tables);
            const std::string callee =
                "_Z" + std::to_string(std::string(c.name).size()) + c.name + "14ocl_image2d_woDv2_i" + c.value_code;
            const std::string type = std::string("(i32, <2 x i32>, ") + c.value_type + ")";
            parse("declare void @" + callee + type + "\n" + "define void @k(i32 %h, <2 x i32> %c, " + c.value_type +
                  " %v) {\n  call void @" + callee + "(i32 %h, <2 x i32> %c, " + c.value_type +
                  " %v)\n  ret void\n}\n");
            lower();
            EXPECT_TRUE(calls_of(callee).empty());
            llvm::CallInst *access = only_call_of("llvm.drovane." + std::to_string(c.access));
            llvm::CallInst *store = only_call_of("llvm.drovane." + std::to_string(c.store));
            ASSERT_NE(access, nullptr);
            ASSERT_NE(store, nullptr);
            packed_lanes xy = unpack(access->getArgOperand(0));
            expect_lane(xy.lane[0], arg(1), 0);
            expect_lane(xy.lane[1], arg(1), 1);
            // A two-dimensional image has neither layer nor depth, so the second pair is zero as a
            // whole.
            EXPECT_TRUE(is_zero(access->getArgOperand(1)));
            // A write uses the handle unchanged, whereas a read without a sampler adds 1 to it.
            EXPECT_EQ(access->getArgOperand(2), arg(0));
            expect_int(access->getArgOperand(3), tables ? 2 : -1);
            // The full name includes the overload type taken from the texel, for example
            // llvm.drovane.1640.v4f32 for <4 x float>.
            EXPECT_EQ(store->getCalledFunction()->getName(), vexa::intrinsic::getName(c.store, {arg(2)->getType()}));
            EXPECT_EQ(store->getArgOperand(0), arg(2));
            // The store takes the access value whole, while a load takes its three elements one by
            // one.
            EXPECT_EQ(store->getArgOperand(1), access);
        }
}

TEST_F(ClccKernelImagesTest, AnArrayWriteMovesItsLayerOnlyWithResourceTables)
{
    const char *callee = "_Z12write_imagef20ocl_image2d_array_woDv4_iDv4_f";
    for (bool tables : {false, true}) {
        SCOPED_TRACE(tables ? "with tables" : "without tables");
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, tables);
        parse(std::string("declare void @") + callee +
              "(i32, <4 x i32>, <4 x float>)\n"
              "define void @k(i32 %h, <4 x i32> %c, <4 x float> %v) {\n  call void @" +
              callee + "(i32 %h, <4 x i32> %c, <4 x float> %v)\n  ret void\n}\n");
        lower();
        llvm::CallInst *access = only_call_of("llvm.drovane.1538");
        ASSERT_NE(access, nullptr);
        packed_lanes xy = unpack(access->getArgOperand(0));
        packed_lanes zw = unpack(access->getArgOperand(1));
        expect_lane(xy.lane[0], arg(1), 0);
        expect_lane(xy.lane[1], arg(1), 1);
        // The layer is element 2 of the coordinate. With resource tables it goes into the upper
        // lane of the second pair and the lower lane is zero; without them the two lanes trade
        // places.
        if (tables) {
            EXPECT_EQ(zw.lane[0], nullptr);
            expect_lane(zw.lane[1], arg(1), 2);
        } else {
            expect_lane(zw.lane[0], arg(1), 2);
            EXPECT_EQ(zw.lane[1], nullptr);
        }
    }
}

// One row per built-in: its mangled name, the IR types to declare it with, and the access and load
// expected for it. Both the ordinary name and the __drovane_read_image_array spelling must lead to
// the same pair of intrinsics.
struct plain_read_case {
    const char *callee;
    const char *result;
    const char *coordinate;
    vexa::intrinsic::ID access;
    vexa::intrinsic::ID load;
};

TEST_F(ClccKernelImagesTest, AReadWithoutSamplerLoadsThroughTheAccessOfTheNextHandle)
{
    const plain_read_case cases[] = {
        {"_Z11read_imagei20ocl_image2d_array_roDv4_i", "<4 x i32>", "<4 x i32>", 1540, 1510},
        {"_Z12read_imageui14ocl_image2d_roDv2_i", "<4 x i32>", "<2 x i32>", 1542, 1517},
        {"_Z11read_imagef14ocl_image2d_roDv2_i", "<4 x float>", "<2 x i32>", 1538, 1510},
        {"_Z11read_imageh14ocl_image2d_roDv2_i", "<4 x half>", "<2 x i32>", 1537, 1510},
        {"_Z11read_imagef14ocl_image1d_roi", "<4 x float>", "i32", 1538, 1510},
        {"_Z27__drovane_read_image_arrayi20ocl_image2d_array_roDv4_i", "<4 x i32>", "<4 x i32>", 1540, 1510},
        {"_Z28__drovane_read_image_arrayui20ocl_image2d_array_roDv4_i", "<4 x i32>", "<4 x i32>", 1542, 1517},
    };
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, true);
    for (const plain_read_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string result = c.result, coordinate = c.coordinate;
        parse("declare " + result + " @" + c.callee + "(i32, " + coordinate + ")\n" + "define " + result +
              " @k(i32 %h, " + coordinate + " %c) {\n  %r = call " + result + " @" + c.callee + "(i32 %h, " +
              coordinate + " %c)\n  ret " + result + " %r\n}\n");
        lower();
        llvm::CallInst *access = only_call_of("llvm.drovane." + std::to_string(c.access));
        llvm::CallInst *load = only_call_of("llvm.drovane." + std::to_string(c.load));
        ASSERT_NE(access, nullptr);
        ASSERT_NE(load, nullptr);
        // The handle is an argument here, so the addition of 1 stays in the IR as an instruction
        // and can be inspected.
        auto *handle = llvm::dyn_cast<llvm::BinaryOperator>(access->getArgOperand(2));
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->getOpcode(), llvm::Instruction::Add);
        EXPECT_EQ(handle->getOperand(0), arg(0));
        expect_int(handle->getOperand(1), 1);
        expect_int(access->getArgOperand(3), 2);
        ASSERT_EQ(load->arg_size(), 3u);
        for (unsigned i = 0; i < 3; i++)
            expect_element(load->getArgOperand(i), access, i);
        // The load is overloaded on its own result type, so a half read needs no conversion and
        // the load is returned directly.
        EXPECT_EQ(load->getCalledFunction()->getName(), vexa::intrinsic::getName(c.load, {load->getType()}));
        auto *ret = llvm::cast<llvm::ReturnInst>(module_->getFunction("k")->getEntryBlock().getTerminator());
        EXPECT_EQ(ret->getReturnValue(), load);
    }
}

TEST_F(ClccKernelImagesTest, AnArrayReadWithTablesPacksTheLayerLast)
{
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, true);
    // The coordinate has four elements, of which three are expected in the access: elements 0 and
    // 1 fill the first pair, and the layer in element 2 goes last in the second pair.
    parse("declare <4 x i32> @_Z11read_imagei20ocl_image2d_array_roDv4_i(i32, <4 x i32>)\n"
          "define <4 x i32> @k(i32 %h, <4 x i32> %c) {\n"
          "  %r = call <4 x i32> @_Z11read_imagei20ocl_image2d_array_roDv4_i(i32 %h, <4 x i32> %c)\n"
          "  ret <4 x i32> %r\n}\n");
    lower();
    llvm::CallInst *access = only_call_of("llvm.drovane.1540");
    ASSERT_NE(access, nullptr);
    packed_lanes xy = unpack(access->getArgOperand(0));
    packed_lanes zw = unpack(access->getArgOperand(1));
    expect_lane(xy.lane[0], arg(1), 0);
    expect_lane(xy.lane[1], arg(1), 1);
    EXPECT_EQ(zw.lane[0], nullptr);
    expect_lane(zw.lane[1], arg(1), 2);
}

TEST_F(ClccKernelImagesTest, AConstantHandleFoldsItsNeighbour)
{
    parse("declare <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32, <2 x i32>)\n"
          "define <4 x float> @k(<2 x i32> %c) {\n"
          "  %r = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32 7, <2 x i32> %c)\n"
          "  ret <4 x float> %r\n}\n");
    lower();
    llvm::CallInst *access = only_call_of("llvm.drovane.1538");
    ASSERT_NE(access, nullptr);
    // Handle 7 plus 1 must be the constant 8. An add instruction left behind would fail, since
    // expect_int accepts nothing but a constant.
    expect_int(access->getArgOperand(2), 8);
}

// ---- Reads with a sampler ----

// The call's descriptor operand.
uint64_t descriptor_of(const llvm::CallInst *call)
{
    auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2));
    EXPECT_NE(constant, nullptr);
    // Zero after a failed check lets the caller go on without touching a null pointer; the failure
    // is already recorded above.
    return constant != nullptr ? constant->getZExtValue() : 0;
}

uint64_t bits(uint64_t word, unsigned first, unsigned count)
{
    // Shifts the field down and masks it: for a word of 0x7000, first 12 and count 3 give 7. The
    // count must stay below 64, as a 64-bit value cannot be shifted by its full width.
    return (word >> first) & ((uint64_t(1) << count) - 1);
}

TEST_F(ClccKernelImagesTest, ASampledArrayReadIsATextureCallWithTheLayerLast)
{
    // The two turns differ in the type of the layer operand alone. The operands are x, y,
    // descriptor, sampler, image and layer, although the built-in itself takes the image ahead of
    // the sampler.
    for (bool drovane : {false, true}) {
        SCOPED_TRACE(drovane ? "drovane" : "other family");
        set_feature(HWFEAT_FAMILY_DROVANE, drovane);
        parse("declare <4 x float> @_Z11read_imagef20ocl_image1d_array_ro11ocl_samplerDv2_f(i32, i32, <2 x float>)\n"
              "define <4 x float> @k(i32 %h, i32 %s, <2 x float> %c) {\n"
              "  %r = call <4 x float> @_Z11read_imagef20ocl_image1d_array_ro11ocl_samplerDv2_f(i32 %h, i32 %s, "
              "<2 x float> %c)\n"
              "  ret <4 x float> %r\n}\n");
        lower();
        llvm::CallInst *tex = only_call_of("llvm.drovane.1646");
        ASSERT_NE(tex, nullptr);
        ASSERT_EQ(tex->arg_size(), 6u);
        expect_element(tex->getArgOperand(0), arg(2), 0);
        EXPECT_TRUE(is_zero(tex->getArgOperand(1)));
        // A one-dimensional image has no y, so a zero fills its place. The type is checked too,
        // because an integer zero would also satisfy is_zero.
        EXPECT_TRUE(tex->getArgOperand(1)->getType()->isFloatTy());
        EXPECT_EQ(tex->getArgOperand(3), arg(1));
        EXPECT_EQ(tex->getArgOperand(4), arg(0));
        llvm::Value *layer = tex->getArgOperand(5);
        if (drovane) {
            auto *convert = llvm::dyn_cast<llvm::FPToSIInst>(layer);
            ASSERT_NE(convert, nullptr);
            EXPECT_TRUE(convert->getType()->isIntegerTy(32));
            // The conversion is peeled off so that one check of the coordinate element serves both
            // families.
            layer = convert->getOperand(0);
        }
        expect_element(layer, arg(2), 1);
        const uint64_t d = descriptor_of(tex);
        EXPECT_EQ(bits(d, 12, 3), 7u); // floating-point coordinates
        EXPECT_EQ(bits(d, 17, 1), 1u); // arrayed
        EXPECT_EQ(bits(d, 18, 2), 1u); // one dimension
        EXPECT_EQ(bits(d, 20, 3), 6u); // coordinate mode
        EXPECT_EQ(bits(d, 24, 4), 4u); // float texels
        EXPECT_EQ(bits(d, 0, 6), 16u); // no sampler table
        EXPECT_EQ(bits(d, 6, 6), 16u); // no texture table
        auto *ret = llvm::cast<llvm::ReturnInst>(module_->getFunction("k")->getEntryBlock().getTerminator());
        EXPECT_EQ(ret->getReturnValue(), tex);
    }
}

struct sampled_case {
    const char *callee;
    const char *coordinate;
    // Expected value of the four descriptor bits that start at bit 24. It differs between the
    // signed and the unsigned built-in although both return <4 x i32>.
    uint32_t format;
    unsigned dimensions;
    bool integer_coordinates;
};

TEST_F(ClccKernelImagesTest, ASampledReadDescribesItsImageCoordinatesAndTexels)
{
    const sampled_case cases[] = {
        {"_Z11read_imagei14ocl_image2d_ro11ocl_samplerDv2_i", "<2 x i32>", 15, 2, true},
        {"_Z12read_imageui14ocl_image3d_ro11ocl_samplerDv4_f", "<4 x float>", 14, 3, false},
        {"_Z12read_imageui20ocl_image2d_array_ro11ocl_samplerDv4_i", "<4 x i32>", 14, 2, true},
    };
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, true);
    for (const sampled_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string coordinate = c.coordinate;
        parse(std::string("declare <4 x i32> @") + c.callee + "(i32, i32, " + coordinate +
              ")\n"
              "define <4 x i32> @k(i32 %h, i32 %s, " +
              coordinate + " %c) {\n  %r = call <4 x i32> @" + c.callee + "(i32 %h, i32 %s, " + coordinate +
              " %c)\n  ret <4 x i32> %r\n}\n");
        lower();
        llvm::CallInst *tex = only_call_of("llvm.drovane.1646");
        ASSERT_NE(tex, nullptr);
        // The texture call returns floats even for integer texels. A bitcast then gives back <4 x
        // i32> without changing any bits, where a numeric conversion would alter the texel.
        EXPECT_EQ(tex->getType(), llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 4));
        auto *ret = llvm::cast<llvm::ReturnInst>(module_->getFunction("k")->getEntryBlock().getTerminator());
        auto *cast = llvm::dyn_cast<llvm::BitCastInst>(ret->getReturnValue());
        ASSERT_NE(cast, nullptr);
        EXPECT_EQ(cast->getOperand(0), tex);
        const bool arrayed = std::string(c.callee).find("array") != std::string::npos;
        std::vector<llvm::Value *> operands(tex->arg_begin(), tex->arg_end());
        // Five operands are fixed, and z, a zero for integer coordinates and the layer are added
        // when needed. The first row has 5 + 1 = 6, the volume row 5 + 1 = 6, and the integer
        // array row 5 + 1 + 1 = 7.
        ASSERT_EQ(operands.size(), 5u + (c.dimensions == 3) + c.integer_coordinates + arrayed);
        expect_element(operands[0], arg(2), 0);
        expect_element(operands[1], arg(2), 1);
        EXPECT_EQ(operands[3], arg(1));
        EXPECT_EQ(operands[4], arg(0));
        // The optional operands follow in a fixed order, and next moves on only past those that
        // are present. For the integer array row, index 5 is the zero and index 6 is the layer.
        size_t next = 5;
        if (c.dimensions == 3) {
            // The float z travels as an i32 with the same bits, so a bitcast is expected and not a
            // conversion to integer.
            auto *z = llvm::dyn_cast<llvm::BitCastInst>(operands[next++]);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(z->getType()->isIntegerTy(32));
            expect_element(z->getOperand(0), arg(2), 2);
        }
        if (c.integer_coordinates)
            expect_int(operands[next++], 0);
        if (arrayed)
            expect_element(operands[next++], arg(2), 2);
        const uint64_t d = descriptor_of(tex);
        EXPECT_EQ(bits(d, 12, 3), c.integer_coordinates ? 6u : 7u);
        EXPECT_EQ(bits(d, 17, 1), arrayed ? 1u : 0u);
        // Layers do not count as a dimension: an array of two-dimensional images still has 2 here,
        // with the separate array bit set.
        EXPECT_EQ(bits(d, 18, 2), c.dimensions);
        EXPECT_EQ(bits(d, 20, 3), c.integer_coordinates ? 1u : 6u);
        EXPECT_EQ(bits(d, 24, 4), c.format);
        // With resource tables on, the two table fields hold 4 and 3 in place of the 16 that both
        // have when tables are off.
        EXPECT_EQ(bits(d, 0, 6), 4u);
        EXPECT_EQ(bits(d, 6, 6), 3u);
    }
}

TEST_F(ClccKernelImagesTest, AHalfSampledReadHasFormatZero)
{
    parse("declare <4 x half> @_Z11read_imageh14ocl_image2d_ro11ocl_samplerDv2_f(i32, i32, <2 x float>)\n"
          "define <4 x half> @k(i32 %h, i32 %s, <2 x float> %c) {\n"
          "  %r = call <4 x half> @_Z11read_imageh14ocl_image2d_ro11ocl_samplerDv2_f(i32 %h, i32 %s, <2 x float> %c)\n"
          "  ret <4 x half> %r\n}\n");
    lower();
    llvm::CallInst *tex = only_call_of("llvm.drovane.1646");
    ASSERT_NE(tex, nullptr);
    // Unlike integer texels, half texels are returned by the texture call in their own type.
    EXPECT_TRUE(tex->getType()->getScalarType()->isHalfTy());
    EXPECT_EQ(bits(descriptor_of(tex), 24, 4), 0u);
}

// ---- What stays ----

TEST_F(ClccKernelImagesTest, CallsThatAreNotTheBuiltinsStay)
{
    // Each call misses the built-ins in its own way: the first callee has a body, the write has an
    // extra integer before its texel, the multisample read has an image kind and argument of its
    // own, the sampled read has a trailing float, and the last name is not mangled.
    parse("define <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32 %h, <2 x i32> %c) {\n"
          "  ret <4 x float> zeroinitializer\n}\n"
          "declare void @_Z12write_imagef14ocl_image2d_woDv2_iiDv4_f(i32, <2 x i32>, i32, <4 x float>)\n"
          "declare <4 x float> @_Z11read_imagef16ocl_image2d_msaaDv2_ii(i32, <2 x i32>, i32)\n"
          "declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_ff(i32, i32, <2 x float>, float)\n"
          "declare <4 x float> @read_image_of_mine(i32, <2 x i32>)\n"
          "define void @k(i32 %h, i32 %s, <2 x i32> %c, <2 x float> %f, <4 x float> %v) {\n"
          "  %a = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32 %h, <2 x i32> %c)\n"
          "  call void @_Z12write_imagef14ocl_image2d_woDv2_iiDv4_f(i32 %h, <2 x i32> %c, i32 1, <4 x float> %v)\n"
          "  %b = call <4 x float> @_Z11read_imagef16ocl_image2d_msaaDv2_ii(i32 %h, <2 x i32> %c, i32 0)\n"
          "  %d = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_ff(i32 %h, i32 %s, "
          "<2 x float> %f, float 0.0)\n"
          "  %e = call <4 x float> @read_image_of_mine(i32 %h, <2 x i32> %c)\n"
          "  ret void\n}\n");
    lower();
    EXPECT_EQ(calls_of("llvm.drovane.").size(), 0u);
    // The four are %a, the write, %b and %d; %e is counted by its plain name below.
    EXPECT_EQ(calls_of("_Z").size(), 4u);
    EXPECT_EQ(calls_of("read_image_of_mine").size(), 1u);
}

TEST_F(ClccKernelImagesTest, ACallWhoseIntrinsicCannotBeDeclaredStaysWithNothingBuilt)
{
    // The names the lowering would declare, taken with other types.
    parse("declare void @llvm.drovane.1646.v4f32.f32()\n"
          "declare void @llvm.drovane.1640.v4f32()\n"
          "declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(i32, i32, <2 x float>)\n"
          "declare void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i32, <2 x i32>, <4 x float>)\n"
          "define <4 x float> @k(i32 %h, i32 %s, <2 x float> %f, <2 x i32> %c) {\n"
          "  %r = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f(i32 %h, i32 %s, <2 x float> %f)\n"
          "  call void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i32 %h, <2 x i32> %c, <4 x float> %r)\n"
          "  ret <4 x float> %r\n}\n");
    // The loop is written out here because lower ends with the project's verifier, while this
    // module, which has intrinsic names declared with other types, is checked with LLVM's own.
    for (llvm::Function &F : *module_)
        clcc::lower_image_builtins(F, *compiler_);
    std::string message;
    llvm::raw_string_ostream os(message);
    EXPECT_FALSE(llvm::verifyModule(*module_, &os)) << os.str();
    EXPECT_EQ(calls_of("_Z").size(), 2u);
    // The read, the write and the return. A fourth instruction would mean that part of a lowering
    // was built before its intrinsic was found to be unavailable.
    EXPECT_EQ(module_->getFunction("k")->getEntryBlock().size(), 3u);
}

TEST_F(ClccKernelImagesTest, EveryImageCallOfAFunctionIsLoweredInOrder)
{
    // The read and the write sit in different blocks, so the value of the lowered read has to
    // reach a user outside its own block.
    parse("declare <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32, <2 x i32>)\n"
          "declare void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i32, <2 x i32>, <4 x float>)\n"
          "define void @k(i32 %r, i32 %w, <2 x i32> %c, i1 %p) {\n"
          "entry:\n"
          "  %a = call <4 x float> @_Z11read_imagef14ocl_image2d_roDv2_i(i32 %r, <2 x i32> %c)\n"
          "  br i1 %p, label %then, label %done\n"
          "then:\n"
          "  call void @_Z12write_imagef14ocl_image2d_woDv2_iDv4_f(i32 %w, <2 x i32> %c, <4 x float> %a)\n"
          "  br label %done\n"
          "done:\n"
          "  ret void\n}\n");
    lower();
    std::vector<llvm::CallInst *> access = calls_of("llvm.drovane.1538");
    // The first access belongs to the read and the second to the write, as calls_of visits "entry"
    // before "then".
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0]->getParent()->getName(), "entry");
    EXPECT_EQ(access[1]->getParent()->getName(), "then");
    EXPECT_EQ(access[1]->getArgOperand(2), arg(1));
    llvm::CallInst *load = only_call_of("llvm.drovane.1510");
    llvm::CallInst *store = only_call_of("llvm.drovane.1640");
    ASSERT_NE(load, nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->getArgOperand(0), load);
    EXPECT_TRUE(calls_of("_Z").empty());
}

} // namespace
