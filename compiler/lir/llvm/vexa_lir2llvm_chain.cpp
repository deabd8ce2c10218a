// The addressing chain (55): byte offsets along the type records of the
// symbol its operand 0 addresses, element strides for arrays, matrices and
// vectors and member offsets for structures and blocks.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// One step's position in the type tree: a type record, or the generic
// column of a matrix (which has no record of its own).
struct lirp_place {
    const cmpbe_chunk_TYPE *type;
    const cmpbe_chunk_TPGE *column;
};

uint32_t lirp_lane_bytes(uint32_t scalar_size)
{
    return 1u << (scalar_size & 3u);
}

// The bytes one element of this type takes in an array of it.
uint64_t lirp_stride(const cmpbe_chunk_TYPE *type)
{
    // Arrays of arrays nest; each level is a separate record.
    uint64_t scale = 1;
    for (uint32_t depth = 0; type != nullptr && depth < 64; depth++) {
        if (type->tpge != nullptr)
            return scale * type->tpge->stride;
        if (type->tpst != nullptr)
            return scale * type->tpst->stride;
        if (type->tpib != nullptr)
            return scale * type->tpib->stride;
        if (type->tpma != nullptr)
            return scale * uint64_t(type->tpma->nof_columns) * type->tpma->major_stride;
        if (type->tpar == nullptr)
            return 0;
        scale *= type->tpar->array_size;
        type = &type->tpar->element_type;
    }
    return 0;
}

const cmpbe_chunk_TPSE *lirp_members(const cmpbe_chunk_TYPE *type, uint32_t &count)
{
    if (type->tpst != nullptr) {
        count = type->tpst->nof_members;
        return type->tpst->tpse;
    }
    if (type->tpib != nullptr) {
        count = type->tpib->nof_members;
        return type->tpib->tpse;
    }
    count = 0;
    return nullptr;
}

// Steps into the place by one index: the element's stride (for arrays,
// matrices and vectors) or the member's offset, with member the constant
// member number. false when the place has no such step.
bool lirp_step(lirp_place &place, uint64_t member, uint64_t &stride, uint64_t &offset)
{
    stride = 0;
    offset = 0;
    if (place.column != nullptr) {
        stride = lirp_lane_bytes(place.column->scalar_size);
        place = {nullptr, nullptr};
        return true;
    }
    const cmpbe_chunk_TYPE *type = place.type;
    if (type == nullptr)
        return false;
    if (type->tpar != nullptr) {
        stride = lirp_stride(&type->tpar->element_type);
        place = {&type->tpar->element_type, nullptr};
        return true;
    }
    if (type->tpma != nullptr) {
        stride = type->tpma->major_stride;
        place = {nullptr, &type->tpma->column_type};
        return true;
    }
    if (type->tpge != nullptr) {
        stride = lirp_lane_bytes(type->tpge->scalar_size);
        place = {nullptr, nullptr};
        return true;
    }
    uint32_t count = 0;
    const cmpbe_chunk_TPSE *members = lirp_members(type, count);
    if (members == nullptr || member >= count)
        return false;
    offset = members[member].offset;
    place = {&members[member].type, nullptr};
    return true;
}

} // namespace

llvm::Value *Lir2LlvmTranslator::emitAccessChain(const lir_node *node)
{
    const uint32_t count = lir_node_num_operands(node);
    llvm::Value *value = count > 0 ? operandValue(node, 0) : nullptr;
    const lir_symbol *symbol = count > 0 ? lir2llvm_operand_symbol(lir_node_get_operand(node, 0)) : nullptr;
    if (value == nullptr || symbol == nullptr || symbol->type_desc == nullptr)
        return nullptr;
    lirp_place place = {symbol->type_desc, nullptr};
    uint32_t first = 1;
    const bool multiview =
        hwfeat_has_feature(passState->context->target->options->gpu.features, HWFEAT_MULTIVIEW_IDVS) != 0;
    if (multiview && lir_metadata_get_flag(symbol->metadata, "gfx.is_view_dependent")) {
        // The view index is the hardware's: its level is not addressed.
        uint64_t stride = 0;
        uint64_t offset = 0;
        if (!lirp_step(place, 0, stride, offset))
            return nullptr;
        first = 2;
    }
    const bool pointer = value->getType()->isPointerTy();
    if (!pointer && !value->getType()->isIntegerTy())
        return nullptr;
    llvm::Type *word = pointer ? builder->getInt32Ty() : value->getType();
    if (pointer)
        value = builder->CreatePointerBitCastOrAddrSpaceCast(
            value, builder->getInt8PtrTy(value->getType()->getPointerAddressSpace()));
    for (uint32_t i = first; i < count; i++) {
        const lir_node *operand = lir_node_get_operand(node, i);
        const bool constant = operand->opcode == CMPBE_OP_CONSTANT;
        const uint64_t member = constant ? lir_const_get_lane_bits(operand, 0) : ~uint64_t(0);
        const bool structure = place.type != nullptr && (place.type->tpst != nullptr || place.type->tpib != nullptr);
        uint64_t stride = 0;
        uint64_t offset = 0;
        if ((structure && !constant) || !lirp_step(place, member, stride, offset))
            return nullptr;
        llvm::Value *step = nullptr;
        if (structure) {
            step = llvm::ConstantInt::get(word, offset);
        } else {
            llvm::Value *index = operandValue(node, i);
            if (index == nullptr || !index->getType()->isIntegerTy())
                return nullptr;
            step = builder->CreateMul(builder->CreateSExtOrTrunc(index, word), llvm::ConstantInt::get(word, stride));
        }
        value =
            pointer ? builder->CreateInBoundsGEP(builder->getInt8Ty(), value, step) : builder->CreateAdd(value, step);
    }
    return value;
}
