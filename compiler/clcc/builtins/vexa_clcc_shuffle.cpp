// shuffle and shuffle2: lane by lane (extract and insert), or, for 8- and
// 16-bit elements on a GPU with the permute instruction, 32-bit word by
// word, each result word the OR of one permute per chunk of source words.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/support/vexa_clcc_remappers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// The value ANDed into each mask lane of the element form, by source
// lanes, for shuffle and shuffle2; 0 for a count OpenCL has no vector of.
uint64_t clccp_index_mask(unsigned lanes, unsigned inputs)
{
    switch (lanes) {
    case 2:
        return inputs == 1 ? 1 : 3;
    case 3:
    case 4:
        return inputs == 1 ? 3 : 7;
    case 8:
        return inputs == 1 ? 7 : 15;
    case 16:
        return inputs == 1 ? 15 : 31;
    default:
        return 0;
    }
}

// first, first + 1, ..., first + count - 1.
llvm::SmallVector<int, 32> clccp_series(unsigned first, unsigned count)
{
    llvm::SmallVector<int, 32> mask;
    for (unsigned i = 0; i < count; i++)
        mask.push_back(static_cast<int>(first + i));
    return mask;
}

llvm::Value *clccp_element_form(llvm::IRBuilder<> &builder, llvm::CallInst *call, llvm::Value *x, llvm::Value *y,
                                llvm::Value *mask)
{
    const unsigned n = bif_lane_count(x->getType());
    const unsigned lanes = bif_lane_count(mask->getType());
    llvm::Value *source = y != nullptr ? builder.CreateShuffleVector(x, y, clccp_series(0, 2 * n)) : x;
    llvm::Value *indices =
        builder.CreateAnd(mask, llvm::ConstantInt::get(mask->getType(), clccp_index_mask(n, y != nullptr ? 2 : 1)));
    llvm::Value *r = llvm::UndefValue::get(call->getType());
    for (unsigned i = 0; i < lanes; i++) {
        llvm::Value *index = builder.CreateExtractElement(indices, builder.getInt32(i));
        r = builder.CreateInsertElement(r, builder.CreateExtractElement(source, index), builder.getInt32(i));
    }
    return r;
}

// Whether the permute form covers the call: 8- or 16-bit elements of two,
// four, eight or sixteen lanes (not shuffle2 of short16, whose four words
// per chunk the permute does not reach), a mask of the element's width and
// at least a word of lanes (or char2's two).
bool clccp_permute_fits(const target_config *config, llvm::Type *element, unsigned n, unsigned inputs,
                        llvm::Type *mask_element, unsigned mask_lanes)
{
    if (config == nullptr ||
        !hwfeat_has_feature(config->features, hwfeat_feature_index("ISA_implements_instruction_permute")))
        return false;
    const unsigned width = element->getScalarSizeInBits();
    if (!element->isIntegerTy(8) && !element->isIntegerTy(16))
        return false;
    if (n != 2 && n != 4 && n != 8 && n != 16)
        return false;
    if (inputs == 2 && n == 16 && width == 16)
        return false;
    if (mask_element->getScalarSizeInBits() != width)
        return false;
    return mask_lanes == 2 || mask_lanes == 4 || mask_lanes == 8 || mask_lanes == 16;
}

llvm::Value *clccp_permute_form(llvm::IRBuilder<> &builder, llvm::Function *permute, llvm::Value *x,
                                llvm::Value *second, llvm::Value *mask, unsigned inputs)
{
    llvm::Type *element = x->getType()->getScalarType();
    const bool bytes = element->isIntegerTy(8);
    const unsigned e = bytes ? 4 : 2; // lanes per 32-bit word
    const unsigned g = 2 * e;         // lanes per chunk of two words
    const unsigned n = bif_lane_count(x->getType());
    unsigned mask_lanes = bif_lane_count(mask->getType());
    const bool widened_mask = mask_lanes < e;
    if (widened_mask) {
        mask = builder.CreateShuffleVector(mask, llvm::UndefValue::get(mask->getType()), clccp_series(0, 4));
        mask_lanes = 4;
    }
    // A source below a chunk is made four lanes (x then y for shuffle2),
    // its selectors kept within them.
    uint64_t bound = 0;
    if (n < g) {
        llvm::Value *widened = builder.CreateShuffleVector(x, second, clccp_series(0, 4));
        second = builder.CreateShuffleVector(second, llvm::UndefValue::get(second->getType()), clccp_series(0, 4));
        x = widened;
        bound = inputs == 1 ? (n == 2 ? 1 : 3) : (n == 2 ? 3 : 7);
    }
    const unsigned lanes = bif_lane_count(x->getType());
    const unsigned first_code = lanes * inputs / g;
    const unsigned chunks = first_code > 0 ? first_code : 1;
    llvm::Type *i32 = builder.getInt32Ty();
    llvm::SmallVector<llvm::Value *, 8> words;
    for (unsigned w = 0; w < mask_lanes / e; w++) {
        llvm::Value *selector =
            builder.CreateShuffleVector(mask, llvm::UndefValue::get(mask->getType()), clccp_series(w * e, e));
        if (bound != 0)
            selector = builder.CreateAnd(selector, llvm::ConstantInt::get(selector->getType(), bound));
        llvm::Value *word = llvm::Constant::getNullValue(selector->getType());
        for (unsigned j = 0; j < chunks; j++) {
            const unsigned c = j * g;
            llvm::Value *word0 = builder.CreateShuffleVector(x, second, clccp_series(c, e));
            llvm::Value *word1 = builder.CreateShuffleVector(x, second, clccp_series(c + e, e));
            llvm::Value *picked =
                builder.CreateCall(permute, {llvm::ConstantInt::get(i32, first_code + j), selector, word0, word1});
            word = builder.CreateOr(word, picked);
        }
        words.push_back(word);
    }
    // The word count is a power of two.
    while (words.size() > 1)
        join_vector_pairs(builder, words);
    llvm::Value *r = words.front();
    if (widened_mask)
        r = builder.CreateShuffleVector(r, llvm::UndefValue::get(r->getType()), clccp_series(0, 2));
    return r;
}

} // namespace

bool expand_shuffle(llvm::CallInst *call, const char *name, size_t length, const target_config *config)
{
    const llvm::StringRef base(name, length);
    if (base != "shuffle" && base != "shuffle2")
        return false;
    const unsigned inputs = base == "shuffle" ? 1 : 2;
    if (call->arg_size() != inputs + 1)
        return false;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Value *y = inputs == 2 ? call->getArgOperand(1) : nullptr;
    llvm::Value *mask = call->getArgOperand(inputs);
    auto *source_type = llvm::dyn_cast<llvm::FixedVectorType>(x->getType());
    auto *mask_type = llvm::dyn_cast<llvm::FixedVectorType>(mask->getType());
    // Calls of another shape than the built-in's are left as they are.
    if (source_type == nullptr || mask_type == nullptr || !mask_type->getElementType()->isIntegerTy() ||
        (y != nullptr && y->getType() != source_type) ||
        call->getType() != llvm::FixedVectorType::get(source_type->getElementType(), mask_type->getNumElements()))
        return false;
    llvm::IRBuilder<> builder(call);
    llvm::Value *r = nullptr;
    llvm::Type *element = source_type->getElementType();
    if (clccp_permute_fits(config, element, source_type->getNumElements(), inputs, mask_type->getElementType(),
                           mask_type->getNumElements())) {
        llvm::Function *permute = vi::getDeclaration(
            call->getModule(), element->isIntegerTy(8) ? vi::drovane_permute_v4i8 : vi::drovane_permute_v2i16);
        if (permute != nullptr)
            r = clccp_permute_form(builder, permute, x, y != nullptr ? y : llvm::UndefValue::get(source_type), mask,
                                   inputs);
    }
    if (r == nullptr)
        r = clccp_element_form(builder, call, x, y, mask);
    replace_bif_call(call, r, false);
    return true;
}

} // namespace clcc
