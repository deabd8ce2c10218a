// The shader inputs: interpolated and flat attribute reads, the point and
// fragment coordinates, front-facing, the compute invocation identifiers,
// and the jump through a code address.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Flag bits of the input reads.
constexpr uint64_t lirp_flag_attribute = 0x08;
// Works in reverse: when this bit is clear, emitInputRead passes 1 to the interpolation intrinsic,
// and when it is set, 0.
constexpr uint64_t lirp_flag_field_clear = 0x10;
// Takes precedence over the next bit: with both set (0x60), the mode is 1.
constexpr uint64_t lirp_flag_mode1 = 0x20;
constexpr uint64_t lirp_flag_mode2 = 0x40;

// The variant whose functions take the pixel centre along with the
// per-sample position.
constexpr uint32_t lirp_centre_variant = 2048;

} // namespace

// Inputs known by their symbol's semantics are handled first and need no address value. All others
// evaluate the address and become either a flat or attribute read or an interpolated one. Null
// means that the read could not be emitted.
llvm::Value *Lir2LlvmTranslator::emitInputRead(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    const lir_node *address = lir_node_get_operand(node, 0);
    const lir_node *flags_node = lir_node_num_operands(node) > 1 ? lir_node_get_operand(node, 1) : nullptr;
    // Flags count only when they are a constant operand. If the operand is missing or computed,
    // they are 0, which means mode 0 and the ordinary interpolated path for opcode 185.
    const uint64_t flags =
        flags_node != nullptr && flags_node->opcode == CMPBE_OP_CONSTANT ? lir_const_get_lane_bits(flags_node, 0) : 0;
    const uint32_t mode = (flags & lirp_flag_mode1) != 0 ? 1 : (flags & lirp_flag_mode2) != 0 ? 2 : 0;
    llvm::Type *type = mappedType(node->type);
    if (type == nullptr)
        return nullptr;
    // An address that is not a plain symbol address gives 0 and falls through to the general path.
    const uint32_t builtin = address->opcode == CMPBE_OP_SYMBOL_ADDRESS && address->payload.symbol != nullptr
                                 ? address->payload.symbol->semantics
                                 : 0;
    switch (builtin) {
    // Always fetched as two full floats with selector 2, and at the sample word from 1476 when a
    // mode is set. The result is narrowed at the end if the node wants the smaller element size.
    case 41: {
        llvm::Type *pair = llvm::FixedVectorType::get(builder->getFloatTy(), 2);
        llvm::Value *point = nullptr;
        if (mode != 0) {
            llvm::Value *sample = callIntrinsic(1476, {}, {}, "");
            point =
                sample != nullptr ? vexa::vexa_emit_intrinsic_1527(*builder, *module, pair, mode, 2, sample) : nullptr;
        } else {
            point = vexa::vexa_emit_intrinsic_1528(*builder, *module, pair, 2);
        }
        if (point == nullptr)
            return nullptr;
        return lir_type_get_element_size(node->type) == 1 ? builder->CreateFPTrunc(point, type) : point;
    }
    case 42:
        return emitFragCoord(node, mode);
    // The low bit of the flags word is inverted: a clear bit gives true and a set bit gives false.
    case 39: {
        llvm::Value *flags_word = callIntrinsic(1473, {}, {}, "");
        return flags_word != nullptr ? builder->CreateNot(builder->CreateTrunc(flags_word, builder->getInt1Ty()))
                                     : nullptr;
    }
    default:
        break;
    }
    llvm::Value *x = operandValue(node, 0);
    if (x == nullptr)
        return nullptr;
    // Anything but opcode 185 is read without interpolation, and so is 185 itself when the
    // attribute flag is set.
    if (opcode != 185 || (flags & lirp_flag_attribute) != 0) {
        // Floats are read in their own type. Other types are read with element size 2, and if the
        // node's element size differs, the result is truncated to it afterwards.
        const bool wide =
            lir_type_get_kind(node->type) == LIR_TYPE_KIND_FLOAT || lir_type_get_element_size(node->type) == 2;
        llvm::Type *call_type = wide ? type : mappedType(lir_type_with_element_size(node->type, 2));
        if (call_type == nullptr)
            return nullptr;
        llvm::Value *read = opcode == 209 ? vexa::vexa_emit_intrinsic_1529(*builder, *module, call_type, 0, x)
                                          : vexa::vexa_emit_intrinsic_1525(*builder, *module, call_type, 0, x);
        return read != nullptr && !wide ? builder->CreateTrunc(read, type) : read;
    }
    const uint32_t flag = (flags & lirp_flag_field_clear) == 0 ? 1 : 0;
    // Modes 1 and 2 also need the sample word, which the plain form does without.
    if (mode != 0) {
        llvm::Value *sample = callIntrinsic(1476, {}, {}, "");
        return sample != nullptr ? vexa::vexa_emit_intrinsic_1520(*builder, *module, type, mode, flag, sample, x)
                                 : nullptr;
    }
    return vexa::vexa_emit_intrinsic_1523(*builder, *module, type, flag, x);
}

// Works with up to two positions: c, the pixel's centre, and q, the one asked for, which differs
// from c only when a mode is set. The same offset is added to both, and the z and w lanes are read
// separately at the end.
llvm::Value *Lir2LlvmTranslator::emitFragCoord(const lir_node *node, uint32_t mode)
{
    const lir_context *k = passState->context;
    llvm::Type *f32 = builder->getFloatTy();
    llvm::Type *pair = llvm::FixedVectorType::get(f32, 2);
    llvm::Type *words = llvm::FixedVectorType::get(builder->getInt32Ty(), 2);
    llvm::Value *xy = callIntrinsic(1464, {}, {}, "");
    if (xy == nullptr)
        return nullptr;
    llvm::Value *p = callIntrinsic(1649, {pair, words}, {builder->CreateZExt(xy, words)}, "");
    if (p == nullptr)
        return nullptr;
    // Pixel (3, 5) has its centre at (3.5, 5.5). The unshifted p is kept, because sample offsets
    // are added to it and not to the centre.
    llvm::Value *c = builder->CreateFAdd(p, llvm::ConstantFP::get(pair, 0.5));
    // Only matters with a mode set: without one, q is the centre already and there is nothing to
    // choose between.
    const bool pending = mode != 0 && currentLirFunction != nullptr &&
                         cmpbep_variant_needs_split(currentLirFunction, lirp_centre_variant);
    llvm::Value *q = c;
    if (mode != 0) {
        llvm::Value *sample = callIntrinsic(1476, {}, {}, "");
        llvm::Value *positions = callIntrinsic(1477, {}, {}, "");
        if (sample == nullptr || positions == nullptr)
            return nullptr;
        // Mode 1 takes the index from the top eight bits of the sample word, mode 2 from the six
        // bits starting at bit 16. For 0x03050000 that is 3 in mode 1 and 5 in mode 2.
        llvm::Value *index =
            mode == 1 ? builder->CreateLShr(sample, 24) : builder->CreateAnd(builder->CreateLShr(sample, 16), 63);
        llvm::Type *offsets = llvm::FixedVectorType::get(builder->getInt16Ty(), 2);
        // A table entry is two signed 16-bit values, four bytes in all, which is why the load is
        // aligned to 4.
        llvm::Value *slot = builder->CreateInBoundsGEP(offsets, positions, index);
        llvm::Value *offset = builder->CreateSIToFP(builder->CreateAlignedLoad(offsets, slot, llvm::Align(4)), pair);
        // The factor is 1/256, so a stored 128 becomes 0.5, the middle of the pixel, and 64
        // becomes 0.25.
        offset = builder->CreateFMul(offset, llvm::ConstantFP::get(pair, 0.00390625));
        q = builder->CreateFAdd(p, offset);
    }
    if (k->backend != LIR_BACKEND_SPIRV) {
        llvm::MDNode *entry = fragCoordOffsetSymbol();
        if (entry == nullptr)
            return nullptr;
        llvm::Value *record = llvm::MetadataAsValue::get(*context, entry);
        const vexa::VexaSymbol *symbol = vexa::vexa_symbol_node_get_symbol(entry);
        // Without a symbol record the size falls back to 8 bytes, that of the two floats loaded
        // below.
        const uint32_t size = symbol != nullptr && symbol->symd != nullptr ? symbol->symd->size : 8;
        // The default uniform buffer is named by the entry: the intrinsic
        // takes the symbol record.
        llvm::Value *buffer = callIntrinsic(1409, {}, {record}, "");
        llvm::Value *at = callIntrinsic(1479, {builder->getInt32Ty()}, {record, builder->getInt32(size)}, "");
        if (buffer == nullptr || at == nullptr)
            return nullptr;
        // All ones stands in for a table index when there are no resource tables.
        const uint32_t table = hasResourceTables() ? 0 : 0xFFFFFFFFu;
        llvm::Value *offset = callIntrinsic(1519, {pair}, {buffer, at, builder->getInt32(table), record}, "");
        if (offset == nullptr)
            return nullptr;
        // If the centre is still needed it must get the same offset, or the two positions given to
        // 1656 would lie in different coordinates.
        q = builder->CreateFAdd(q, offset);
        if (pending)
            c = builder->CreateFAdd(c, offset);
    }
    // With a pending split, both positions go into 1656 together with the variant number, so the
    // result is not tied to q here.
    llvm::Value *result = q;
    if (pending &&
        (result = callIntrinsic(1656, {pair}, {q, c, builder->getInt32(lirp_centre_variant)}, "")) == nullptr)
        return nullptr;
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    if (lanes == 1)
        return builder->CreateExtractElement(result, uint64_t(0));
    if (lanes == 2)
        return result;
    // An index of -1 leaves a lane undefined until the loop below fills it. Only the first lanes
    // entries are used, so three lanes take {0, 1, -1}.
    const int widen[] = {0, 1, -1, -1};
    llvm::Value *vector =
        builder->CreateShuffleVector(result, llvm::UndefValue::get(pair), llvm::ArrayRef<int>(widen, lanes));
    llvm::Value *sample = mode != 0 ? callIntrinsic(1476, {}, {}, "") : nullptr;
    if (mode != 0 && sample == nullptr)
        return nullptr;
    // Lane 2 uses selector 0 and lane 3 selector 1. With a mode set they are read at the same kind
    // of sample position as x and y.
    for (uint32_t lane = 2; lane < lanes && lane < 4; lane++) {
        llvm::Value *component = mode != 0
                                     ? vexa::vexa_emit_intrinsic_1527(*builder, *module, f32, mode, lane - 2, sample)
                                     : vexa::vexa_emit_intrinsic_1528(*builder, *module, f32, lane - 2);
        if (component == nullptr)
            return nullptr;
        vector = builder->CreateInsertElement(vector, component, uint64_t(lane));
    }
    return vector;
}

// Opcode 220 reads its three lanes from two packed values and widens them to 32 bits. The others
// read one 32-bit value per lane, from 1481 for opcode 221 and normally from 1465 for the rest.
llvm::Value *Lir2LlvmTranslator::emitInvocationId(const lir_node *node)
{
    llvm::Type *vector = llvm::FixedVectorType::get(builder->getInt32Ty(), 3);
    if (node->opcode == 220) {
        llvm::Value *low = callIntrinsic(1471, {}, {}, "");
        llvm::Value *high = callIntrinsic(1472, {}, {}, "");
        if (low == nullptr || high == nullptr)
            return nullptr;
        // Indices 0 and 1 pick from low and, with two-lane inputs, index 2 is the first lane of
        // high.
        return builder->CreateZExt(builder->CreateShuffleVector(low, high, llvm::ArrayRef<int>{0, 1, 2}), vector);
    }
    const lir_context *k = passState->context;
    // Only opcode 222 on a GPU with this hardware issue takes the per-lane detour below.
    const bool issue = node->opcode == 222 && hwfeat_gpu_has_issue(k->target->options->gpu.gpu_id, 10) != 0;
    static const char *const sizes[] = {"workgroup_size.x", "workgroup_size.y", "workgroup_size.z"};
    llvm::Value *result = llvm::UndefValue::get(vector);
    for (uint32_t lane = 0; lane < 3; lane++) {
        // Where a workgroup is a single invocation wide, the group's number and the invocation's
        // advance together, so 1481 can replace 1465. With sizes 8, 1, 1 on an affected GPU, lane
        // 0 still uses 1465 and lanes 1 and 2 use 1481.
        const bool group = node->opcode == 221 || (issue && lir_metadata_get_int(k->module->metadata, sizes[lane]) < 2);
        llvm::Value *id = callIntrinsic(group ? 1481 : 1465, {}, {builder->getInt32(lane)}, "");
        if (id == nullptr)
            return nullptr;
        result = builder->CreateInsertElement(result, id, uint64_t(lane));
    }
    return result;
}

// The target is a vector of at least three lanes: the first two form a 64-bit value that is passed
// along, and the third is the address jumped to. Although the count of operands is tested, the
// second one is required, because without it the argument is null and nothing is emitted.
llvm::Value *Lir2LlvmTranslator::emitJump(const lir_node *node)
{
    llvm::Value *target = operandValue(node, 0);
    llvm::Value *argument = lir_node_num_operands(node) > 1 ? asWord(operandValue(node, 1)) : nullptr;
    if (target == nullptr || argument == nullptr || !target->getType()->isVectorTy() ||
        llvm::cast<llvm::FixedVectorType>(target->getType())->getNumElements() < 3)
        return nullptr;
    llvm::Type *i32 = builder->getInt32Ty();
    llvm::Value *pair = llvm::UndefValue::get(llvm::FixedVectorType::get(i32, 2));
    for (uint32_t lane = 0; lane < 2; lane++) {
        llvm::Value *half = asWord(builder->CreateExtractElement(target, uint64_t(lane)));
        if (half == nullptr)
            return nullptr;
        pair = builder->CreateInsertElement(pair, half, uint64_t(lane));
    }
    // On a little-endian target lane 0 becomes the low half: lanes 1 and 2 give
    // 0x0000000200000001.
    llvm::Value *word = builder->CreateBitCast(pair, builder->getInt64Ty());
    llvm::Type *code = llvm::FunctionType::get(builder->getVoidTy(), {builder->getInt64Ty()}, false)->getPointerTo(0);
    llvm::Value *lane2 = builder->CreateExtractElement(target, uint64_t(2));
    // The conversion to a pointer below accepts only integers, so a float lane is refused here.
    if (!lane2->getType()->isIntegerTy())
        return nullptr;
    llvm::Value *pointer = builder->CreateIntToPtr(lane2, code);
    llvm::Value *call = callIntrinsic(1505, {code}, {pointer, word, argument}, "");
    // Control does not come back from the jump, and the attribute lets LLVM treat what follows the
    // call as unreachable.
    if (call != nullptr)
        llvm::cast<llvm::CallInst>(call)->addFnAttr(llvm::Attribute::NoReturn);
    return call;
}
