// The built-in library image and address-space tables, the variant keys,
// the type remappers' hooks and the vector pair join.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string.h>

#include <memory>
#include <string>

#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/support/vexa_clcc_remappers.h"
#include "compiler/clcc/support/vexa_clcc_variant.h"

namespace {

// Calls the support routines directly, with no compiler object in between. A library image goes
// from lookup by index to a parsed module whose bodies are then read in and verified. Variant
// layouts are checked through writing and reading apart, then as inverses of each other. The
// remapper tests compare type pointers, which works because LLVM keeps one object for each array
// or vector type in a context, so they share one context through a fixture.
TEST(ClccLibrary, OnlyIndexOneHasAnImage)
{
    // Zero and a negative index must give null just as those above 1 do.
    for (int32_t index : {2, 0, -1, 3})
        EXPECT_EQ(clcc::find_builtin_library_image(index), nullptr) << index;
    EXPECT_EQ(clcc::builtin_library_images.size(), 1u);
    const clcc::builtin_library_image *image = clcc::find_builtin_library_image(1);
    ASSERT_NE(image, nullptr);
    // The table has one entry, yet at(1) finds it, so 1 is a key and not a position. Comparing
    // pointers requires the lookup to hand out the table's own entry, not a copy.
    EXPECT_EQ(image, &clcc::builtin_library_images.at(1));
    EXPECT_EQ(image->module_slot, 1u);
    // Checked before the memcmp below, which reads four bytes of the image.
    ASSERT_GE(image->size, 4u);
    EXPECT_EQ(memcmp(image->image, "BC\xC0\xDE", 4), 0) << "LLVM bitcode";
}

TEST(ClccLibrary, IndexOnesImageReads)
{
    // Declared before the module because a module must be destroyed before its context.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module =
        clcc::parse_builtin_library_image(*clcc::find_builtin_library_image(1), context);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->getContext(), &context);
    llvm::GlobalVariable *psv = module->getGlobalVariable("__bifl_psv_const_init");
    ASSERT_NE(psv, nullptr) << "the library's first interface symbol";
    EXPECT_EQ(psv->getAddressSpace(), 1u);
    // Bodies are read on demand, from the image in place.
    llvm::Error error = module->materializeAll();
    // Converting the Error to bool marks a success as checked, which LLVM can demand before it is
    // destroyed. A failure must be consumed, which toString does while making the message.
    ASSERT_FALSE(static_cast<bool>(error)) << llvm::toString(std::move(error));
    // verifyModule returns true for a broken module, hence the EXPECT_FALSE.
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));

    // Bytes that are not bitcode give no module.
    static const uint8_t junk[] = {'B', 'C', 0xC0, 0xDE, 1, 2, 3, 4};
    // The first four bytes are the right magic, so a test of the magic alone would let this
    // through; the parse itself has to fail.
    clcc::builtin_library_image broken{1, junk, sizeof junk};
    EXPECT_EQ(clcc::parse_builtin_library_image(broken, context), nullptr);
    clcc::builtin_library_image empty{1, junk, 0};
    EXPECT_EQ(clcc::parse_builtin_library_image(empty, context), nullptr);
}

TEST(ClccLibrary, AddressSpaceCasts)
{
    const struct {
        const char *name;
        uint32_t space;
    } expected[] = {{"__to_global", 1}, {"__to_local", 3}, {"__to_private", 0}};
    // Compared by position, so a reordered table fails as well.
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_STREQ(clcc::address_space_casts[i].name, expected[i].name);
        EXPECT_EQ(clcc::address_space_casts[i].address_space, expected[i].space);
    }
}

TEST(ClccVariantKeys, Written)
{
    clcc::variant_layout v;
    EXPECT_EQ(v.to_string(), "");
    EXPECT_TRUE(v.is_identity());
    // One factor other than 1 brings out all three, so each number keeps its place.
    v.x = 4;
    EXPECT_EQ(v.to_string(), "4_1_1");
    EXPECT_FALSE(v.is_identity());
    // The pair is written as i and the digits of first and second. The underscore before it only
    // separates it from the factors, so it goes away when they do, as i01 below shows.
    v.interchange = true;
    v.first = 0;
    v.second = 1;
    EXPECT_EQ(v.to_string(), "4_1_1_i01");
    v.x = 1;
    EXPECT_EQ(v.to_string(), "i01");
    EXPECT_TRUE(v.is_identity()) << "the interchange is not looked at";
    clcc::variant_layout big;
    // 2 to the power 40 does not fit 32 bits, so a factor cut to 32 bits anywhere on the way would
    // show here.
    big.z = uint64_t{1} << 40;
    EXPECT_EQ(big.to_string(), "1_1_1099511627776");
}

TEST(ClccVariantKeys, Read)
{
    // The fields are expected values even for refused keys: 2_2_1x fails at its tail with x and y
    // already stored as 2, while 2_2 fails with all factors still 1. Of the refused pairs, i00
    // repeats a number, i03 goes past 2 and i012 has a digit too many. 2_1_1xi21 passes, so the
    // separator need not be an underscore.
    struct Case {
        const char *key;
        bool ok;
        uint64_t x, y, z;
        bool interchange;
        uint32_t first, second;
    } cases[] = {
        {"", true, 1, 1, 1, false, 0, 0},         {"4_1_1", true, 4, 1, 1, false, 0, 0},
        {"4_1_1_i01", true, 4, 1, 1, true, 0, 1}, {"i10", true, 1, 1, 1, true, 1, 0},
        {"2_1_1xi21", true, 2, 1, 1, true, 2, 1}, {"i00", false, 1, 1, 1, false, 0, 0},
        {"i03", false, 1, 1, 1, false, 0, 0},     {"i012", false, 1, 1, 1, false, 0, 0},
        {"2_2_1x", false, 2, 2, 1, false, 0, 0},  {"2_2", false, 1, 1, 1, false, 0, 0},
        {"x", false, 1, 1, 1, false, 0, 0},       {" 3_ 2_1", true, 3, 2, 1, false, 0, 0},
    };
    for (const Case &k : cases) {
        // A new layout for each key, so that what a key does not mention is seen at its default,
        // as the factors are for i10.
        clcc::variant_layout v;
        EXPECT_EQ(v.parse(k.key, strlen(k.key)), k.ok) << "'" << k.key << "'";
        EXPECT_EQ(v.x, k.x) << k.key;
        EXPECT_EQ(v.y, k.y) << k.key;
        EXPECT_EQ(v.z, k.z) << k.key;
        EXPECT_EQ(v.interchange, k.interchange) << k.key;
        // Without an interchange the pair has no meaning, and the zeros in those rows are fillers.
        if (k.interchange) {
            EXPECT_EQ(v.first, k.first) << k.key;
            EXPECT_EQ(v.second, k.second) << k.key;
        }
    }
    // Both ways.
    for (const char *key : {"", "4_1_1", "4_1_1_i01", "i01", "2_8_1_i12"}) {
        // Only keys spelled as to_string writes them can come back unchanged; 2_1_1xi21 would
        // return with an underscore.
        clcc::variant_layout v;
        ASSERT_TRUE(v.parse(key, strlen(key))) << key;
        EXPECT_EQ(v.to_string(), key);
    }
}

// A new fixture is made for each test, so named structs of one test do not meet those of another.
class ClccRemappersTest : public ::testing::Test {
  protected:
    // Must stay the first member: the initializers of the types below use it, and members are
    // initialized in order of declaration.
    llvm::LLVMContext context_;
    llvm::Type *f32_ = llvm::Type::getFloatTy(context_);
    llvm::Type *i32_ = llvm::Type::getInt32Ty(context_);
};

TEST_F(ClccRemappersTest, WidthRemapperReplacesFive)
{
    // A count of 5 becomes the constructor's number for float and i32 alike; a count of 4 gets
    // null, which means no mapping.
    clcc::bifl_width_remapper three(3);
    EXPECT_EQ(three.remap_array(llvm::ArrayType::get(f32_, 5)), llvm::ArrayType::get(f32_, 3));
    EXPECT_EQ(three.remap_vector(llvm::FixedVectorType::get(i32_, 5)), llvm::FixedVectorType::get(i32_, 3));
    EXPECT_EQ(three.remap_array(llvm::ArrayType::get(f32_, 4)), nullptr);
    llvm::Type *float5 = llvm::FixedVectorType::get(f32_, 5);
    EXPECT_EQ(three.remap_array(llvm::ArrayType::get(float5, 5)), llvm::ArrayType::get(float5, 3))
        << "the element type is not mapped";
    clcc::bifl_width_remapper five(5);
    // Five mapped to five gives the type itself and not null, so a result other than null does not
    // prove that the type changed.
    EXPECT_EQ(five.remap_vector(llvm::cast<llvm::VectorType>(float5)), float5);
    EXPECT_EQ(three.remap_vector(llvm::FixedVectorType::get(i32_, 4)), nullptr);

    // The base's hooks answer none.
    clcc::bifl_type_remapper base;
    llvm::StructType *s = llvm::StructType::create(context_, "s");
    EXPECT_EQ(base.remap_struct(s), nullptr);
    EXPECT_EQ(base.hook_after_struct(s), nullptr);
    EXPECT_EQ(base.remap_array(llvm::ArrayType::get(f32_, 5)), nullptr);
    EXPECT_EQ(base.remap_vector(llvm::FixedVectorType::get(i32_, 5)), nullptr);
    EXPECT_EQ(base.hook_after_vector(f32_), nullptr);
    EXPECT_EQ(three.remap_struct(s), nullptr);
}

TEST_F(ClccRemappersTest, StructRemapperTakesTheModulesStructs)
{
    llvm::Module empty("empty", context_);
    auto plain = std::make_unique<clcc::bifl_struct_remapper>(empty);
    EXPECT_TRUE(plain->identified_structs.empty());
    // The remapper refers to the module instead of copying it, so the module has to outlive it.
    EXPECT_EQ(&plain->destination, &empty);
    plain.reset();

    llvm::Module with("with", context_);
    llvm::StructType *s = llvm::StructType::create(context_, {i32_}, "struct.s");
    // A struct type belongs to the context, and a module is found to use it only through something
    // like this global. The module takes ownership of the global, so the plain new needs no
    // delete.
    new llvm::GlobalVariable(with, s, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
    std::unique_ptr<clcc::bifl_type_remapper> remapper = std::make_unique<clcc::bifl_struct_remapper>(with);
    auto *structs = static_cast<clcc::bifl_struct_remapper *>(remapper.get());
    ASSERT_EQ(structs->identified_structs.size(), 1u);
    EXPECT_EQ(structs->identified_structs[0], s);
    structs->struct_cache[s] = s;
    remapper.reset(); // through the base: the deleting destructor
    auto spaces = std::make_unique<clcc::address_space_type_remapper>();
    // A mapping no remapper would work out for itself: getting i32 back for float shows that the
    // cache is asked first.
    spaces->type_cache[f32_] = i32_;
    EXPECT_EQ(spaces->remapType(f32_), i32_);
}

TEST_F(ClccRemappersTest, VectorPairsJoin)
{
    llvm::Module module("m", context_);
    llvm::Type *float2 = llvm::FixedVectorType::get(f32_, 2);
    auto *function = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context_), {float2, float2, float2, float2}, false),
        llvm::GlobalValue::ExternalLinkage, "f", &module);
    llvm::BasicBlock *block = llvm::BasicBlock::Create(context_, "entry", function);
    llvm::IRBuilder<> builder(block);
    llvm::SmallVector<llvm::Value *, 4> values;
    for (llvm::Argument &a : function->args())
        values.push_back(&a);
    // The list is rewritten in place, four values of two elements becoming two of four.
    clcc::join_vector_pairs(builder, values);
    ASSERT_EQ(values.size(), 2u);
    for (unsigned i = 0; i < 2; i++) {
        auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(values[i]);
        ASSERT_NE(shuffle, nullptr);
        EXPECT_EQ(shuffle->getType(), llvm::FixedVectorType::get(f32_, 4));
        // Pair i takes arguments 2i and 2i + 1, so the second shuffle joins arguments 2 and 3. In
        // the mask, 0 and 1 pick from the first operand, 2 and 3 from the second.
        EXPECT_EQ(shuffle->getOperand(0), function->getArg(2 * i));
        EXPECT_EQ(shuffle->getOperand(1), function->getArg(2 * i + 1));
        EXPECT_EQ(shuffle->getShuffleMask(), (llvm::ArrayRef<int>{0, 1, 2, 3}));
    }
    EXPECT_EQ(block->size(), 2u);

    // Two constants fold into one constant and add no instruction.
    llvm::SmallVector<llvm::Value *, 2> constants = {
        llvm::ConstantVector::get({llvm::ConstantFP::get(f32_, 1.0), llvm::ConstantFP::get(f32_, 2.0)}),
        llvm::ConstantVector::get({llvm::ConstantFP::get(f32_, 3.0), llvm::ConstantFP::get(f32_, 4.0)})};
    clcc::join_vector_pairs(builder, constants);
    ASSERT_EQ(constants.size(), 1u);
    auto *folded = llvm::dyn_cast<llvm::Constant>(constants[0]);
    ASSERT_NE(folded, nullptr);
    // Element 3 of the joined 1, 2, 3, 4 is the last of the second vector, so the order of the
    // halves is checked too.
    EXPECT_EQ(llvm::cast<llvm::ConstantFP>(folded->getAggregateElement(3u))->getValueAPF().convertToFloat(), 4.0f);
    EXPECT_EQ(block->size(), 2u);

    llvm::SmallVector<llvm::Value *, 2> none;
    clcc::join_vector_pairs(builder, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
