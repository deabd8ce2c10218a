// Reads of symbol-backed values: the address, buffer and typed read calls,
// the offsets added to the address, aggregates split into element reads,
// and the mode operand by the GPU's features.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "tests/compiler/clcc/kernel/clcc_interface_fixture.h"

namespace {

namespace vi = vexa::intrinsic;
using clcc_test::drovane_calls;

// Gives each test an empty function to build reads into and a symbol node to read from. The tests
// then inspect the calls that load() left in that function.
class ClccSymbolLoadTest : public ::testing::Test {
  protected:
    // Also called by hand from a test that needs a clean module for each of its rows, so it has to
    // replace every member it sets.
    void SetUp() override
    {
        module_ = clcc_test::parse_module(context_, "define void @f(i32 %n) {\n  ret void\n}\n");
        ASSERT_NE(module_, nullptr);
        // Owned by the module, so it must be fetched again whenever the module is replaced.
        function_ = module_->getFunction("f");
        vexa::VexaSymbolBuilder symbol(*module_);
        ASSERT_TRUE(symbol);
        symbol_ = symbol.getEntry();
    }
    // All feature bits start at zero and only the resource-table bit varies, so a difference in
    // the emitted reads can come from that bit alone.
    std::unique_ptr<clcc::symbol_load_builder> make_builder(bool resource_tables)
    {
        uint32_t features[HWFEAT_FEATURE_WORDS] = {};
        hwfeat_set_feature(features, HWFEAT_SHADER_RESOURCE_TABLES, resource_tables ? 1 : 0);
        auto builder = std::make_unique<clcc::symbol_load_builder>(*module_, features);
        // Inserting ahead of the "ret" keeps the terminator last in its block, which the module
        // needs to pass validation.
        builder->builder.SetInsertPoint(function_->getEntryBlock().getTerminator());
        return builder;
    }
    // A value that is not a constant fails the test and yields all ones, so the caller's
    // comparison fails too instead of dereferencing null. The value is zero-extended, so a
    // negative constant would come back as a large number.
    uint64_t constant_of(const llvm::Value *value)
    {
        auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
        EXPECT_NE(constant, nullptr);
        return constant != nullptr ? constant->getZExtValue() : ~0ull;
    }
    // The byte offset a typed read's address adds to the symbol's address.
    uint64_t read_offset(const llvm::CallInst *read)
    {
        const llvm::Value *address = read->getArgOperand(1);
        // An address used directly, with no add around it, means offset 0, as for the first
        // element of a structure.
        if (clcc_test::drovane_id(*llvm::cast<llvm::Instruction>(address)) == vi::drovane_get_uniform_buffer_offset)
            return 0;
        // Takes off a single add with the constant on its right, so it suits only addresses whose
        // offsets were summed into one constant.
        auto *add = llvm::cast<llvm::BinaryOperator>(address);
        EXPECT_EQ(add->getOpcode(), llvm::Instruction::Add);
        return constant_of(add->getOperand(1));
    }

    // Must outlive the module, hence its place before it: members are destroyed last to first.
    vexa::VexaContext context_;
    std::unique_ptr<llvm::Module> module_;
    llvm::Function *function_ = nullptr;
    llvm::MDNode *symbol_ = nullptr;
};

TEST_F(ClccSymbolLoadTest, AScalarIsOneAddressOneBufferAndOneTypedReadWithTheModeOfTheFeatures)
{
    struct row {
        bool resource_tables;
        int64_t mode;
    };
    // With resource tables the mode operand is 0, without them it is -1.
    for (const row &r : {row{true, 0}, row{false, -1}}) {
        // A new module per row; otherwise the second row would find the first row's calls as well
        // and every count would be 2.
        SetUp();
        auto builder = make_builder(r.resource_tables);
        llvm::Value *value = builder->load("p", builder->builder.getInt32Ty(), 0, symbol_);
        ASSERT_TRUE(value->getType()->isIntegerTy(32));
        auto addresses = drovane_calls(*function_, vi::drovane_get_uniform_buffer_offset);
        auto buffers = drovane_calls(*function_, vi::drovane_default_uniform_buffer);
        auto reads = drovane_calls(*function_, vi::drovane_ld_uniform_fau);
        ASSERT_EQ(addresses.size(), 1u);
        ASSERT_EQ(buffers.size(), 1u);
        ASSERT_EQ(reads.size(), 1u);
        // A scalar needs no conversion, so load() returns the typed read itself.
        EXPECT_EQ(reads[0], value);
        auto *sym = llvm::cast<llvm::MetadataAsValue>(addresses[0]->getArgOperand(0));
        EXPECT_EQ(sym->getMetadata(), symbol_);
        // The size argument of load() was 0, and the address call then carries the size of the
        // type, 4 bytes for an i32.
        EXPECT_EQ(constant_of(addresses[0]->getArgOperand(1)), 4u);
        // Pointers can be compared here because LLVM keeps one value wrapper per metadata node in
        // a context.
        EXPECT_EQ(buffers[0]->getArgOperand(0), sym);
        EXPECT_EQ(reads[0]->getArgOperand(0), buffers[0]);
        EXPECT_EQ(reads[0]->getArgOperand(1), addresses[0]);
        // Read with sign extension, unlike in constant_of, because one of the expected modes is
        // -1.
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(reads[0]->getArgOperand(2))->getSExtValue(), r.mode);
        EXPECT_EQ(reads[0]->getArgOperand(3), sym);
        EXPECT_EQ(reads[0]->getCalledFunction()->getName(), "llvm.drovane.1519.i32");
        // The name "p" given to load() does not end up on the value.
        EXPECT_TRUE(value->getName().empty());
        clcc_test::expect_valid(*module_);
    }
}

TEST_F(ClccSymbolLoadTest, APointerIsReadAsAnIntegerOfItsWidthAndConverted)
{
    auto builder = make_builder(true);
    llvm::Type *pointer = llvm::Type::getInt32PtrTy(context_, 1);
    llvm::Value *value = builder->load("p", pointer, 0, symbol_);
    // The conversion is the last step, so load() returns it and the 64-bit integer read is its
    // operand.
    auto *convert = llvm::dyn_cast<llvm::IntToPtrInst>(value);
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->getType(), pointer);
    auto reads = drovane_calls(*function_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0]->getType()->isIntegerTy(64));
    EXPECT_EQ(convert->getOperand(0), reads[0]);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccSymbolLoadTest, AStructureIsReadElementByElementAtItsLayoutOffsets)
{
    auto builder = make_builder(true);
    llvm::Type *i16 = builder->builder.getInt16Ty();
    llvm::StructType *type = llvm::StructType::get(
        context_, {builder->builder.getInt32Ty(), builder->builder.getFloatTy(), llvm::ArrayType::get(i16, 2)});
    llvm::Value *value = builder->load("s", type, 0, symbol_);
    EXPECT_EQ(value->getType(), type);
    auto reads = drovane_calls(*function_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 4u);
    // The i32 is at 0, the float at 4 and the array at 8, whose second i16 follows 2 bytes later
    // at 10. The array is split as well, which makes four reads from three fields.
    const uint64_t offsets[] = {0, 4, 8, 10};
    const uint64_t sizes[] = {4, 4, 2, 2};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(read_offset(reads[i]), offsets[i]) << i;
        const llvm::Value *address = reads[i]->getArgOperand(1);
        // The first element's address is the call itself; the others are an add with the call on
        // its left.
        const auto *base = llvm::isa<llvm::CallInst>(address)
                               ? llvm::cast<llvm::CallInst>(address)
                               : llvm::cast<llvm::CallInst>(llvm::cast<llvm::BinaryOperator>(address)->getOperand(0));
        // Each address call carries the size of its own element, not that of the whole structure.
        EXPECT_EQ(constant_of(base->getArgOperand(1)), sizes[i]) << i;
    }
    EXPECT_EQ(reads[1]->getType(), builder->builder.getFloatTy());
    // Three element inserts for the structure, two for the array.
    size_t inserts = 0;
    for (const llvm::Instruction &instruction : function_->getEntryBlock())
        inserts += llvm::isa<llvm::InsertValueInst>(instruction);
    EXPECT_EQ(inserts, 5u);
    // One typed read declaration per type.
    EXPECT_EQ(reads[0]->getCalledFunction(), builder->read_declaration(builder->builder.getInt32Ty()));
    // Both i16 reads share one declaration, while the i32 read has its own.
    EXPECT_EQ(reads[2]->getCalledFunction(), reads[3]->getCalledFunction());
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccSymbolLoadTest, ZeroOffsetsAreSkippedAndOthersAdded)
{
    auto builder = make_builder(true);
    llvm::Value *variable = function_->getArg(0);
    llvm::Value *offsets[] = {builder->builder.getInt32(0), variable, builder->builder.getInt32(12)};
    builder->load("p", builder->builder.getInt32Ty(), 16, symbol_, offsets);
    auto reads = drovane_calls(*function_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 1u);
    // Walks the address from the outside in. For the offsets 0, %n and 12 it must be (address +
    // %n) + 12, with no add for the zero.
    auto *last = llvm::cast<llvm::BinaryOperator>(reads[0]->getArgOperand(1));
    EXPECT_EQ(constant_of(last->getOperand(1)), 12u);
    auto *first = llvm::cast<llvm::BinaryOperator>(last->getOperand(0));
    EXPECT_EQ(first->getOperand(1), variable);
    auto addresses = drovane_calls(*function_, vi::drovane_get_uniform_buffer_offset);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(first->getOperand(0), addresses[0]);
    // A size that is not 0 is passed on as given: 16 here, although the i32 that is read has 4
    // bytes.
    EXPECT_EQ(constant_of(addresses[0]->getArgOperand(1)), 16u);
}

TEST_F(ClccSymbolLoadTest, AnAggregateIsReadAtTheSumOfAllItsOffsets)
{
    auto builder = make_builder(true);
    llvm::Type *i32 = builder->builder.getInt32Ty();
    llvm::StructType *type = llvm::StructType::get(context_, {i32, i32});
    llvm::Value *offsets[] = {builder->builder.getInt32(8), builder->builder.getInt32(16)};
    builder->load("s", type, 32, symbol_, offsets);
    auto reads = drovane_calls(*function_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 2u);
    // The offsets 8 and 16 make 24, and the second i32 lies 4 bytes further at 28. Since
    // read_offset looks through one add only, the sum must already be a single constant; a chain
    // of adds would show just its last term.
    EXPECT_EQ(read_offset(reads[0]), 24u);
    EXPECT_EQ(read_offset(reads[1]), 28u);
}

TEST_F(ClccSymbolLoadTest, TheDeclarationsAreMadeOnceAndShared)
{
    auto builder = make_builder(false);
    llvm::Type *i32 = builder->builder.getInt32Ty();
    builder->load("a", i32, 0, symbol_);
    builder->load("b", i32, 0, symbol_);
    builder->load("c", llvm::FixedVectorType::get(builder->builder.getFloatTy(), 4), 0, symbol_);
    size_t reads = 0, addresses = 0, buffers = 0;
    for (const llvm::Function &function : *module_) {
        // The lookup gives the same ID for every typed read declaration, whatever its type suffix,
        // so the i32 and vector forms are counted together.
        const unsigned id = vi::lookupIntrinsicID(function.getName());
        reads += id == vi::drovane_ld_uniform_fau;
        addresses += id == vi::drovane_get_uniform_buffer_offset;
        buffers += id == vi::drovane_default_uniform_buffer;
    }
    // One declaration for i32, shared by the loads of "a" and "b", and one for the vector of four
    // floats.
    EXPECT_EQ(reads, 2u);
    EXPECT_EQ(addresses, 1u);
    EXPECT_EQ(buffers, 1u);
    // Sharing applies to declarations only: each of the three loads still makes its own read call.
    EXPECT_EQ(drovane_calls(*function_, vi::drovane_ld_uniform_fau).size(), 3u);
    clcc_test::expect_valid(*module_);
}

} // namespace
