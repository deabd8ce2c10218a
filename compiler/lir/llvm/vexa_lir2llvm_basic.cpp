// The basic value emitters: the binary operators, the one- and two-operand
// intrinsic families, negations, comparisons, the logic operations, integer
// minimum and maximum, leading-zero counts, saturation, constants, undefined
// values, the opcode-80 control word and the entry-block allocations; and
// the operations emitted directly: forwarded values, target intrinsics
// without or with fixed operands, additions of pointers, combines, fused
// and clamped arithmetic, shifts, fractions and compare-exchange.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// A generic LLVM intrinsic or a Drovane one, by opcode.
struct lirp_intrinsic_row {
    uint32_t opcode;
    // Non-zero: the Drovane identifier.
    unsigned drovane;
    llvm::Intrinsic::ID generic;
};

// Rows with an identifier are called with the node's result type as the overload, while generic
// rows take their overload from the operand. Opcodes 141 and 142 share one intrinsic.
const lirp_intrinsic_row lirp_one_operand[] = {
    {8, 1617, llvm::Intrinsic::not_intrinsic},
    {83, 1382, llvm::Intrinsic::not_intrinsic},
    {84, 1385, llvm::Intrinsic::not_intrinsic},
    {85, 1387, llvm::Intrinsic::not_intrinsic},
    {95, 1622, llvm::Intrinsic::not_intrinsic},
    {96, 1638, llvm::Intrinsic::not_intrinsic},
    {106, 1379, llvm::Intrinsic::not_intrinsic},
    {114, 0, llvm::Intrinsic::fabs},
    {123, 0, llvm::Intrinsic::bitreverse},
    {124, 0, llvm::Intrinsic::ceil},
    {129, 1458, llvm::Intrinsic::not_intrinsic},
    {130, 0, llvm::Intrinsic::floor},
    {131, 1429, llvm::Intrinsic::not_intrinsic},
    {139, 0, llvm::Intrinsic::ctpop},
    {141, 1459, llvm::Intrinsic::not_intrinsic},
    {142, 1459, llvm::Intrinsic::not_intrinsic},
    {147, 0, llvm::Intrinsic::trunc},
};

// The floating-point maxima differ on NaN: maxnum returns the other operand, while maximum returns
// NaN.
const lirp_intrinsic_row lirp_two_operand[] = {
    {2, 1426, llvm::Intrinsic::not_intrinsic},  {6, 1435, llvm::Intrinsic::not_intrinsic},
    {86, 1388, llvm::Intrinsic::not_intrinsic}, {117, 0, llvm::Intrinsic::maxnum},
    {118, 0, llvm::Intrinsic::maximum},         {119, 0, llvm::Intrinsic::minnum},
};

// Null means that the opcode has no row, and emitBasic then goes on to its other cases.
const lirp_intrinsic_row *lirp_find(const lirp_intrinsic_row *rows, size_t count, uint32_t opcode)
{
    for (size_t i = 0; i < count; i++)
        if (rows[i].opcode == opcode)
            return &rows[i];
    return nullptr;
}

// The control word of opcode 80 from its lane selector, constant pattern
// and mode.
uint32_t lirp_control_word(uint32_t lane, uint32_t pattern, uint32_t mode)
{
    // The position in this list is part of the encoding, so entries cannot be reordered or
    // inserted without changing the control words.
    static const uint32_t patterns[] = {0,           0xffffffffu, 1,           0x00010001u, 0x80000000u,
                                        0x7fffffffu, 0x80008000u, 0x7fff7fffu, 0x80808080u, 0x7f7f7f7fu,
                                        0x3f800000u, 0x3c003c00u, 0xff800000u, 0x7f800000u, 0xfc00fc00u};
    // This is 64 * 15, the code one past the last of the fifteen listed patterns, and it stays
    // when the pattern is not found.
    uint32_t code = 960;
    for (uint32_t i = 0; i < sizeof patterns / sizeof patterns[0]; i++)
        if (patterns[i] == pattern) {
            code = 64 * i;
            break;
        }
    const uint32_t lane_code = lane == 1 ? 0 : lane == 2 ? 8 : lane == 3 ? 16 : 24;
    // The three parts occupy separate bits: the mode the lowest two, the lane bits 3 and 4, the
    // pattern bit 6 and up. Lane 2 with pattern 0x3f800000, at position 10, and mode 1 gives 640 |
    // 8 | 1 = 649. Modes above 2 become 3.
    return code | lane_code | (mode <= 2 ? mode : 3);
}

llvm::CmpInst::Predicate lirp_int_predicate(uint32_t code)
{
    switch (code) {
    case 0:
        return llvm::CmpInst::ICMP_EQ;
    case 1:
        return llvm::CmpInst::ICMP_NE;
    case 2:
        return llvm::CmpInst::ICMP_SGE;
    case 3:
        return llvm::CmpInst::ICMP_SGT;
    case 4:
        return llvm::CmpInst::ICMP_SLE;
    case 5:
        return llvm::CmpInst::ICMP_SLT;
    case 6:
        return llvm::CmpInst::ICMP_UGE;
    case 7:
        return llvm::CmpInst::ICMP_UGT;
    case 8:
        return llvm::CmpInst::ICMP_ULE;
    // Code 9 and everything above it compare as unsigned less-than.
    default:
        return llvm::CmpInst::ICMP_ULT;
    }
}

// Inequality is the only unordered predicate here: with a NaN operand it is true, while the
// ordered ones are false.
llvm::CmpInst::Predicate lirp_float_predicate(uint32_t code)
{
    switch (code) {
    case 10:
        return llvm::CmpInst::FCMP_OEQ;
    case 11:
        return llvm::CmpInst::FCMP_UNE;
    case 12:
        return llvm::CmpInst::FCMP_OGE;
    case 13:
        return llvm::CmpInst::FCMP_OGT;
    case 14:
        return llvm::CmpInst::FCMP_OLE;
    // Codes outside 10 to 14 compare as ordered less-than.
    default:
        return llvm::CmpInst::FCMP_OLT;
    }
}

// The operand count of the emitters below by opcode; 0 for an opcode they
// do not emit.
uint32_t lirp_arity(uint32_t opcode)
{
    switch (opcode) {
    case 7:
    case 12:
    case 37:
    case 42:
    case 101:
    case 125:
    case 126:
    case 217:
    case 218:
    case 219:
        return 1;
    case 1:
    case 5:
    case 9:
    case 11:
    case 13:
    case 14:
    case 15:
    case 18:
    case 21:
    case 24:
    case 80:
    case 97:
    case 100:
    case 103:
    case 105:
    case 108:
    case 109:
    case 112:
    case 113:
        return 2;
    default:
        return 0;
    }
}

// Looks at constants only; for a vector constant all lanes must have all bits set. A value that is
// merely known to be all ones at run time gives false.
bool lirp_is_all_ones(const llvm::Value *v)
{
    const auto *c = llvm::dyn_cast<llvm::Constant>(v);
    return c != nullptr && c->isAllOnesValue();
}

bool lirp_is_zero(const llvm::Value *v)
{
    const auto *c = llvm::dyn_cast<llvm::Constant>(v);
    return c != nullptr && c->isNullValue();
}

} // namespace

// Builds the constant lane by lane from raw bits and joins the lanes into a vector. One lane is
// returned as a plain scalar to match the type table, and a type without lanes or without a
// mapping gives null.
llvm::Value *Lir2LlvmTranslator::emitConstant(const lir_node *node)
{
    const lir_type type = node->type;
    llvm::Type *mapped = mappedType(type);
    if (mapped == nullptr)
        return nullptr;
    llvm::Type *lane = mapped->getScalarType();
    const uint32_t lanes = lir_type_get_vector_width(type);
    std::vector<llvm::Constant *> values;
    for (uint32_t i = 0; i < lanes; i++) {
        const uint64_t bits = lir_const_get_lane_bits(node, i);
        switch (lir_type_get_kind(type)) {
        case LIR_TYPE_KIND_BOOL:
            // Any non-zero lane pattern is true, so it is reduced to 0 or 1 before it becomes an
            // i1.
            values.push_back(llvm::ConstantInt::get(lane, bits != 0 ? 1 : 0));
            break;
        case LIR_TYPE_KIND_INT:
            values.push_back(llvm::ConstantInt::get(lane, bits));
            break;
        case LIR_TYPE_KIND_FLOAT: {
            // The bits are reinterpreted in the lane's own format, not converted as a number:
            // 0x3f800000 in a 32-bit lane and 0x3c00 in a 16-bit lane both become 1.0.
            const unsigned width = lane->getPrimitiveSizeInBits().getFixedSize();
            values.push_back(
                llvm::ConstantFP::get(*context, llvm::APFloat(lane->getFltSemantics(), llvm::APInt(width, bits))));
            break;
        }
        case LIR_TYPE_KIND_POINTER: {
            // A pointer constant is its address as an integer of the
            // pointer's width.
            llvm::Type *word = lir_type_get_element_size(type) == 3 ? llvm::Type::getInt64Ty(*context)
                                                                    : llvm::Type::getInt32Ty(*context);
            values.push_back(llvm::ConstantExpr::getIntToPtr(llvm::ConstantInt::get(word, bits), lane));
            break;
        }
        default:
            return nullptr;
        }
    }
    if (values.empty())
        return nullptr;
    return lanes == 1 ? values[0] : llvm::ConstantVector::get(values);
}

// Reserves a byte array in the entry block, whichever block is being translated, and returns a
// pointer to its first byte. LLVM treats a fixed-size alloca there as part of the frame, whereas
// one inside a loop would take new stack space on each pass.
llvm::Value *Lir2LlvmTranslator::emitAlloca(const lir_node *node)
{
    const uint64_t size = node->payload.alloca.size;
    const uint32_t requested = node->payload.alloca.alignment;
    uint32_t floor = 0;
    if (size >= 9)
        floor = 16;
    else if (size >= 5)
        floor = 8;
    else if (size >= 3)
        floor = 4;
    // LLVM takes powers of two only: a request that is none keeps its
    // lowest power of two, and the floor by size still holds.
    const uint32_t power = uint32_t(lir2llvm_align(requested).value());
    // The larger of the two wins: 20 bytes with a request of 2 get 16 from the size, while 4 bytes
    // with a request of 32 keep 32. Sizes below 3 add no floor.
    const uint32_t alignment = power > floor ? power : floor;
    if (entryBlock == nullptr)
        return nullptr;
    // The guard restores the builder's position on return, so later instructions continue in the
    // block that was being translated.
    llvm::IRBuilderBase::InsertPointGuard back(*builder);
    builder->SetInsertPoint(entryBlock, entryBlock->getFirstInsertionPt());
    llvm::Type *array = llvm::ArrayType::get(builder->getInt8Ty(), size);
    llvm::AllocaInst *slot = builder->CreateAlloca(array, module->getDataLayout().getAllocaAddrSpace(), nullptr);
    slot->setAlignment(lir2llvm_align(alignment));
    // Indexing with two zeros steps from the array to its first element, which yields the i8
    // pointer that mappedType uses for pointers.
    return builder->CreateInBoundsGEP(array, slot, {builder->getInt32(0), builder->getInt32(0)});
}

namespace {

// Target intrinsics called without arguments and without overload.
const std::pair<uint32_t, unsigned> lirp_no_argument[] = {
    {71, 1468}, {72, 1480}, {75, 1474}, {76, 1463}, {77, 1476}, {78, 1464}, {79, 1477}, {81, 1470}, {168, 1391},
};

// Pointer address-space indices whose additions are integer additions of
// the addresses, and those that go through intrinsic 1557.
bool lirp_integer_address(uint32_t index)
{
    // Indices 3 and 4, the ones that use the intrinsic, are tested by the caller after this check.
    return index == 0 || index == 1 || index == 9;
}

} // namespace

// Handles what emitBasic has no operand count for. Opcodes without value operands come first, then
// all operands are collected, and only then does the switch run. The cases may therefore use the
// vector without null checks, but must still check its length and, where they use it, the result
// type. Opcodes not found here go on to emitConversion, which may clear known.
llvm::Value *Lir2LlvmTranslator::emitDirect(const lir_node *node, bool &known)
{
    known = true;
    const uint32_t opcode = node->opcode;
    for (const auto &row : lirp_no_argument)
        if (row.first == opcode)
            return callIntrinsic(row.second, {}, {}, "");
    if (opcode == 73) {
        // The target's feature set chooses the intrinsic; without the feature the call is the same
        // one that opcode 72 makes.
        const bool malloced =
            hwfeat_has_feature(passState->context->target->options->gpu.features, HWFEAT_MALLOCED_IDVS) != 0;
        return callIntrinsic(malloced ? 1469 : 1480, {}, {}, "");
    }
    if (opcode == CMPBE_OP_SYMBOL_INT_REF) {
        auto found = symbolRecords.find(node->payload.symbol);
        if (found == symbolRecords.end())
            return nullptr;
        // The symbol reaches the intrinsic as metadata from symbolRecords, so its record must
        // exist before a reference is emitted; the symbol's size follows as an i32.
        llvm::Value *args[] = {llvm::MetadataAsValue::get(*context, found->second),
                               builder->getInt32(uint32_t(node->payload.symbol->size))};
        return callIntrinsic(1479, {builder->getInt32Ty()}, args, "");
    }

    const uint32_t count = lir_node_num_operands(node);
    std::vector<llvm::Value *> v;
    for (uint32_t i = 0; i < count; i++) {
        llvm::Value *value = operandValue(node, i);
        // One missing operand abandons the node. Since known is still true, translateNode sees a
        // failed emission rather than an unowned opcode.
        if (value == nullptr)
            return nullptr;
        v.push_back(value);
    }
    llvm::Type *type = mappedType(node->type);
    auto need = [&v](size_t n) { return v.size() >= n; };
    switch (opcode) {
    case 33:
    case 36:
    case 74:
    case 110:
        // No instruction is emitted: the node stands for the same LLVM value as its first operand.
        return need(1) ? v[0] : nullptr;
    case 223:
        return need(1) && viewportTransformSymbol() != nullptr ? v[0] : nullptr;
    case CMPBE_OP_ADD: {
        if (!need(2) || type == nullptr)
            return nullptr;
        // Plain integers need no address handling; everything below in this case adds an offset to
        // a pointer.
        if (lir_type_get_kind(node->type) != LIR_TYPE_KIND_POINTER)
            return builder->CreateAdd(v[0], v[1]);
        const uint32_t index = lir_type_get_address_space(node->type);
        // Inputs, outputs, uniforms, images and samplers may be held as
        // integer handles rather than LLVM pointers.
        const bool handle = v[0]->getType()->isIntegerTy();
        if (lirp_integer_address(index)) {
            // The offset is fitted to the width of the handle first, because LLVM's add needs both
            // operands to have one type.
            if (handle)
                return builder->CreateAdd(v[0], builder->CreateZExtOrTrunc(v[1], v[0]->getType()));
            llvm::Type *word = v[1]->getType();
            // The address is taken as an integer of the offset's type, so here the sum is computed
            // in the offset's width.
            llvm::Value *address = builder->CreatePtrToInt(v[0], word);
            return builder->CreateIntToPtr(builder->CreateAdd(address, v[1]), type);
        }
        if (index == 3 || index == 4) {
            // The intrinsic is overloaded on the integer type of the handle, so a base held as an
            // LLVM pointer is not accepted for these two indices.
            if (!handle)
                return nullptr;
            return callIntrinsic(1557, {v[0]->getType()}, {v[0], builder->CreateZExtOrTrunc(v[1], v[0]->getType())},
                                 "");
        }
        // The element type is i8, so the offset counts bytes: adding 16 moves the address by 16
        // whatever the pointer later refers to. Index 7, the buffer index, gets no inbounds
        // promise, because with it an address outside the object would be poison.
        llvm::Value *base = builder->CreatePointerBitCastOrAddrSpaceCast(v[0], type);
        return index == 7 ? builder->CreateGEP(builder->getInt8Ty(), base, v[1])
                          : builder->CreateInBoundsGEP(builder->getInt8Ty(), base, v[1]);
    }
    case 3:
        return need(2) && type != nullptr ? builder->CreateFMul(v[0], callIntrinsic(1616, {type}, {v[1]}, ""))
                                          : nullptr;
    case 10: {
        if (!need(2) || type == nullptr)
            return nullptr;
        // Subtracting from negative zero also flips the sign of zero: -0.0 - 0.0 is -0.0, while
        // 0.0 - 0.0 would be 0.0. The call then uses the same intrinsic as opcode 2, with the
        // second operand negated.
        llvm::Value *negated = builder->CreateFSub(llvm::ConstantFP::getNegativeZero(v[1]->getType()), v[1]);
        return callIntrinsic(1426, {type}, {v[0], negated}, "");
    }
    case 29:
        return need(1) ? callIntrinsic(1414, {}, {v[0]}, "") : nullptr;
    case 61:
        // The third argument is the node's immediate, passed as an i32 constant rather than as an
        // operand.
        return need(2) ? callIntrinsic(1656, {v[0]->getType()},
                                       {v[0], v[1], builder->getInt32(node->payload.imm.value)}, "")
                       : nullptr;
    case 66:
        return need(2) ? callIntrinsic(1390, {v[0]->getType()}, {v[0], v[1]}, "") : nullptr;
    case 67:
    case 69:
        return need(3) ? callIntrinsic(opcode == 67 ? 1396 : 1648, {v[0]->getType()}, {v[0], v[1], v[2]}, "") : nullptr;
    case 68:
        // The intrinsic's one type variable is its first parameter's.
        return need(4) ? callIntrinsic(1397, {v[0]->getType()}, {v[0], v[1], v[2], v[3]}, "") : nullptr;
    case 102:
        return need(2) ? builder->CreateOr(v[0], v[1]) : nullptr;
    case 104:
        return need(2) ? builder->CreateNot(builder->CreateXor(v[0], v[1])) : nullptr;
    // The product is not rounded before the addition, which a separate multiply and add would do.
    case 115:
        return need(3) ? builder->CreateIntrinsic(llvm::Intrinsic::fma, {v[0]->getType()}, {v[0], v[1], v[2]})
                       : nullptr;
    case 116:
        // The lower bound is applied first and the upper bound last: 5 clamped to 0 and 3 gives 3.
        // If the bounds cross, the upper one wins, and a NaN input becomes the lower bound, since
        // maxnum drops the NaN.
        return need(3)
                   ? builder->CreateBinaryIntrinsic(llvm::Intrinsic::minnum,
                                                    builder->CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, v[0], v[1]),
                                                    v[2])
                   : nullptr;
    case 122: {
        if (!need(2))
            return nullptr;
        const unsigned bits = v[0]->getType()->getScalarSizeInBits();
        // LLVM gives poison for a shift by the full width or more, so only the low bits of the
        // amount are kept: for 32-bit values an amount of 35 becomes 35 & 31 = 3. The mask works
        // because the width is a power of two.
        llvm::Value *amount = builder->CreateAnd(v[1], llvm::ConstantInt::get(v[1]->getType(), bits - 1));
        return builder->CreateAShr(v[0], amount);
    }
    case 128:
        return need(1) && type != nullptr ? callIntrinsic(1457, {type, v[0]->getType()}, {v[0]}, "") : nullptr;
    case 133: {
        if (!need(1))
            return nullptr;
        // Rounding down keeps the fraction non-negative for negative inputs: -0.25 has floor -1
        // and fraction 0.75.
        llvm::Value *whole = builder->CreateUnaryIntrinsic(llvm::Intrinsic::floor, v[0]);
        // The fraction itself is exact whatever the builder allows.
        const llvm::FastMathFlags saved = builder->getFastMathFlags();
        // Only the subtraction runs without fast-math flags; the floor above still has them, and
        // they are put back before returning.
        builder->clearFastMathFlags();
        llvm::Value *fraction =
            builder->getIsFPConstrained()
                ? builder->CreateConstrainedFPBinOp(llvm::Intrinsic::experimental_constrained_fsub, v[0], whole)
                : builder->CreateFSub(v[0], whole);
        builder->setFastMathFlags(saved);
        return fraction;
    }
    case 134:
    case 135:
        return need(2) && type != nullptr
                   ? callIntrinsic(opcode == 134 ? 1530 : 1531, {type, v[1]->getType()}, {v[0], v[1]}, "")
                   : nullptr;
    case 173: {
        if (!need(3))
            return nullptr;
        // The exchange works on a 32-bit integer in LLVM address space 1, so the pointer is cast
        // there whatever type it came with.
        llvm::Value *pointer =
            builder->CreatePointerBitCastOrAddrSpaceCast(v[0], builder->getInt32Ty()->getPointerTo(1));
        llvm::AtomicCmpXchgInst *exchange = builder->CreateAtomicCmpXchg(
            pointer, v[1], v[2], llvm::MaybeAlign(), llvm::AtomicOrdering::SequentiallyConsistent,
            llvm::AtomicOrdering::SequentiallyConsistent, llvm::SyncScope::System);
        // The exchange returns the old memory value and a success flag; the node's value is the
        // old one. A caller learns of success by comparing it with the expected value.
        return builder->CreateExtractValue(exchange, 0);
    }
    case 224:
        return need(2) ? callIntrinsic(1661, {}, {v[0], v[1]}, "") : nullptr;
    case 65: {
        if (!need(1) || type == nullptr || !type->isVectorTy())
            return nullptr;
        const int lanes = int(llvm::cast<llvm::FixedVectorType>(type)->getNumElements());
        // Blends the operands lane by lane: lane j of the result is lane j of the operand that
        // sel[j] names. A shuffle takes only two vectors, so the operands are merged one at a time
        // into the running result, starting from operand 0. With a single operand no shuffle is
        // needed.
        llvm::Value *result = v[0];
        for (uint32_t i = 1; i < v.size(); i++) {
            std::vector<int> mask;
            for (int j = 0; j < lanes; j++) {
                // Reading the selector as unsigned makes a byte such as 0xff 255, which is above
                // the operand indices reached so far and leaves the lane undefined, not a negative
                // index that would pick operand 0.
                const int selector = uint8_t(node->payload.swizzle.sel[j]);
                // Lanes settled in earlier rounds are kept, lanes of operand i are taken from it,
                // and lanes of later operands stay undefined until their round. With four lanes
                // and selectors 0, 1, 2, 1 the masks are 0, 5, -1, 7 and then 0, 1, 6, 3.
                mask.push_back(selector < int(i) ? j : selector == int(i) ? lanes + j : -1);
            }
            result = builder->CreateShuffleVector(result, v[i], mask);
        }
        return result;
    }
    default:
        return emitConversion(node, known);
    }
}

// Tries the two intrinsic tables, then the nodes that need no operands, then the operators counted
// by lirp_arity, and leaves the rest to emitDirect. known starts as true and only a later emitter
// can clear it.
llvm::Value *Lir2LlvmTranslator::emitBasic(const lir_node *node, bool &known)
{
    known = true;
    const uint32_t opcode = node->opcode;
    const uint32_t count = lir_node_num_operands(node);
    // Null covers both an absent operand and one without a cached value, so each path below checks
    // the operands it uses.
    llvm::Value *x = count > 0 ? operandValue(node, 0) : nullptr;
    llvm::Value *y = count > 1 ? operandValue(node, 1) : nullptr;
    llvm::Type *type = mappedType(node->type);

    if (const lirp_intrinsic_row *row =
            lirp_find(lirp_one_operand, sizeof lirp_one_operand / sizeof lirp_one_operand[0], opcode)) {
        // The row was found, so the opcode is owned here: null means a missing operand or type,
        // and no other emitter is tried.
        if (x == nullptr || type == nullptr)
            return nullptr;
        if (row->drovane != 0)
            return callIntrinsic(row->drovane, {type}, {x}, "");
        return builder->CreateUnaryIntrinsic(row->generic, x);
    }
    if (const lirp_intrinsic_row *row =
            lirp_find(lirp_two_operand, sizeof lirp_two_operand / sizeof lirp_two_operand[0], opcode)) {
        if (x == nullptr || y == nullptr || type == nullptr)
            return nullptr;
        if (row->drovane != 0)
            return callIntrinsic(row->drovane, {type}, {x, y}, "");
        return builder->CreateBinaryIntrinsic(row->generic, x, y);
    }

    switch (opcode) {
    case CMPBE_OP_CONSTANT:
        return emitConstant(node);
    case CMPBE_OP_UNDEF:
        // Undefined values need only a type, which is why this is settled before the operand
        // check.
        return type != nullptr ? llvm::UndefValue::get(type) : nullptr;
    case CMPBE_OP_ALLOCA:
        return emitAlloca(node);
    default:
        break;
    }

    // Every other emitter here takes one or two operands with values.
    const uint32_t arity = lirp_arity(opcode);
    if (arity == 0)
        return emitDirect(node, known);
    if (x == nullptr || (arity == 2 && y == nullptr))
        return nullptr;

    switch (opcode) {
    case 1:
        return builder->CreateFAdd(x, y);
    case 5:
        return builder->CreateFMul(x, y);
    case 9:
        return builder->CreateFSub(x, y);
    case 11:
        return builder->CreateMul(x, y);
    case 13:
        return builder->CreateSDiv(x, y);
    case 14:
        return builder->CreateSub(x, y);
    case 15:
        return builder->CreateUDiv(x, y);
    case 7:
        return builder->CreateFNeg(x);
    case 12:
        return builder->CreateNeg(x);
    case 18:
        // Bit patterns, with a flag rather than a condition code: whatever
        // is not 0 asks for inequality, as the evaluator and folder decide.
        return node->payload.words[0] == 0 ? builder->CreateICmpEQ(x, y) : builder->CreateICmpNE(x, y);
    case 24:
        return builder->CreateICmp(lirp_int_predicate(node->payload.words[0]), x, y);
    case 21: {
        // SPIR-V keeps NaN comparisons exact.
        const llvm::FastMathFlags saved = builder->getFastMathFlags();
        if (passState->context->backend == LIR_BACKEND_SPIRV) {
            llvm::FastMathFlags flags = saved;
            // With the no-NaN flag set, a comparison that meets a NaN would yield poison instead
            // of the result its predicate defines.
            flags.setNoNaNs(false);
            builder->setFastMathFlags(flags);
        }
        llvm::Value *compare = builder->CreateFCmp(lirp_float_predicate(node->payload.words[0]), x, y);
        // The builder is shared by all emitters, so the flags must be put back before the next
        // instruction is built.
        builder->setFastMathFlags(saved);
        return compare;
    }
    case 37:
        // The unordered comparison makes NaN count as true, while both zeros give false.
        return builder->CreateFCmpUNE(x, llvm::Constant::getNullValue(x->getType()));
    case 42:
        return builder->CreateICmpNE(x, llvm::Constant::getNullValue(x->getType()));
    case 80: {
        const uint32_t control =
            lirp_control_word(node->payload.words[0], node->payload.words[1], node->payload.words[2]);
        return callIntrinsic(1399, {x->getType()}, {x, y, builder->getInt32(control)}, "");
    }
    case 97:
        // An AND with all ones returns the first operand itself, so no instruction is added.
        return lirp_is_all_ones(y) ? x : builder->CreateAnd(x, y);
    case 100:
        // This is NOT (x OR y); when y is constant zero the OR is dropped and only the NOT
        // remains.
        return builder->CreateNot(lirp_is_zero(y) ? x : builder->CreateOr(x, y));
    case 101:
        return builder->CreateNot(x);
    case 103: {
        llvm::Value *inverse = builder->CreateNot(y);
        // Computes x OR NOT y. The builder folds the NOT of a constant, so a y of all ones shows
        // up here as zero and x is returned unchanged.
        return lirp_is_zero(inverse) ? x : builder->CreateOr(x, inverse);
    }
    case 105:
        return builder->CreateXor(x, y);
    case 108:
        // Here and in the next three cases the choice is a comparison and a select, and equal
        // operands yield y, which is the same value. Signedness decides the result: for -1 and 1
        // the signed maximum is 1, while the unsigned one is -1, read as all ones.
        return builder->CreateSelect(builder->CreateICmpSGT(x, y), x, y);
    case 109:
        return builder->CreateSelect(builder->CreateICmpSLT(x, y), x, y);
    case 112:
        return builder->CreateSelect(builder->CreateICmpUGT(x, y), x, y);
    case 113:
        return builder->CreateSelect(builder->CreateICmpULT(x, y), x, y);
    case 125:
        // Counts the leading bits equal to the sign bit, the sign bit included. Shifting right by
        // one with the sign kept and XORing clears the top bit and leaves a one at the first
        // change: for 32-bit 1 and -2 the XOR is 1 and the count 31. For 0 and -1 it is 0, and the
        // count is the full 32.
        return builder->CreateBinaryIntrinsic(llvm::Intrinsic::ctlz, builder->CreateXor(x, builder->CreateAShr(x, 1)),
                                              builder->getFalse());
    case 126:
        // The false argument makes a zero input defined: the count is then the bit width.
        return builder->CreateBinaryIntrinsic(llvm::Intrinsic::ctlz, x, builder->getFalse());
    case 217:
    case 218:
    case 219: {
        llvm::Type *t = x->getType();
        // Opcode 219 clamps to -1 and 1, opcode 217 to 0 and 1, and 218 has the lower bound 0
        // only. An input of -3 becomes -1 under 219 and 0 under the others.
        llvm::Value *low = llvm::ConstantFP::get(t, opcode == 219 ? -1.0 : 0.0);
        // Since maxnum returns its other operand for a NaN, a NaN input ends up as the lower
        // bound.
        llvm::Value *raised = builder->CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, x, low);
        if (opcode == 218)
            return raised;
        return builder->CreateBinaryIntrinsic(llvm::Intrinsic::minnum, raised, llvm::ConstantFP::get(t, 1.0));
    }
    default:
        return emitDirect(node, known);
    }
}
