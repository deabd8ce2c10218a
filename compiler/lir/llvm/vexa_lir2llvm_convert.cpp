// The conversion emitters: plain casts, conversions with a rounding mode
// through the target's intrinsics, saturating narrowing, moves into and out
// of the high half, rounding through half precision and the reinterpreting
// conversion between kinds, boolean widths and pointers.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>

#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Intrinsics by rounding mode 0, 1, 2 and any other (0: a plain cast).
struct lirp_modes {
    unsigned mode[3];
    // Used for any mode above 2. The narrowing table alone has 0 here, so only its lookups need a
    // test for 0 before they call an intrinsic.
    unsigned other;
};

const lirp_modes lirp_float_to_sint = {{1442, 1436, 1440}, 1438};
const lirp_modes lirp_float_to_uint = {{1450, 1444, 1448}, 1446};
const lirp_modes lirp_float_narrow = {{1456, 1452, 1455}, 0};
const lirp_modes lirp_sint_to_float = {{1634, 1630, 1633}, 1632};
const lirp_modes lirp_uint_to_float = {{1653, 1649, 1652}, 1651};

unsigned lirp_by_mode(const lirp_modes &m, uint32_t mode)
{
    // The mode is unsigned, so this one comparison keeps the index inside the array; mode 7 on the
    // narrowing table gives 0.
    return mode <= 2 ? m.mode[mode] : m.other;
}

// A type of another element type and the same lane count.
llvm::Type *lirp_shape(llvm::Type *like, llvm::Type *element)
{
    // Anything but a fixed vector counts as a scalar and yields the bare element type.
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(like))
        return llvm::FixedVectorType::get(element, vector->getNumElements());
    return element;
}

llvm::Type *lirp_int_shape(llvm::Type *like, unsigned bits)
{
    return lirp_shape(like, llvm::IntegerType::get(like->getContext(), bits));
}

// NULL for a width without a float type.
llvm::Type *lirp_float_shape(llvm::Type *like, unsigned bits)
{
    llvm::LLVMContext &c = like->getContext();
    llvm::Type *element = bits == 16   ? llvm::Type::getHalfTy(c)
                          : bits == 32 ? llvm::Type::getFloatTy(c)
                          : bits == 64 ? llvm::Type::getDoubleTy(c)
                                       : nullptr;
    return element != nullptr ? lirp_shape(like, element) : nullptr;
}

unsigned lirp_lanes(llvm::Type *type)
{
    auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return vector != nullptr ? unsigned(vector->getNumElements()) : 1u;
}

} // namespace

// Null goes in and comes out, so calls can be nested and only the outermost result needs a test.
// The validity check comes first because CreateCast expects a legal cast: a Trunc from i32 to i32,
// or a cast between different lane counts, gives null here.
llvm::Value *Lir2LlvmTranslator::castOrNull(unsigned op, llvm::Value *value, llvm::Type *type)
{
    if (value == nullptr || type == nullptr ||
        !llvm::CastInst::castIsValid(llvm::Instruction::CastOps(op), value->getType(), type))
        return nullptr;
    return builder->CreateCast(llvm::Instruction::CastOps(op), value, type);
}

// The order of the tests matters: pointer results come first, then pointer sources, then booleans
// on either side, and only what is left is a plain bitcast.
llvm::Value *Lir2LlvmTranslator::emitReinterpret(const lir_node *node, llvm::Value *x)
{
    const lir_type result = node->type;
    llvm::Type *type = mappedType(result);
    if (type == nullptr)
        return nullptr;
    const lir_node *operand = lir_node_get_operand(node, 0);
    if (lir_type_get_kind(result) == LIR_TYPE_KIND_POINTER) {
        const uint32_t index = lir_type_get_address_space(result);
        // LLVM bitcasts no pointer to an integer: one from another pointer
        // goes through its address.
        const unsigned to_word = x->getType()->isPointerTy() ? llvm::Instruction::PtrToInt : llvm::Instruction::BitCast;
        // These two address spaces are carried as 16-bit integers, not as LLVM pointers. A source
        // that is no pointer must be exactly 16 bits wide in total, as BitCast changes no size.
        if (index == 3 || index == 4)
            return castOrNull(to_word, x, builder->getInt16Ty());
        // IntToPtr takes an integer, so a source such as two 32-bit lanes is first joined into one
        // i64.
        if (index == 6 || index == 7)
            return castOrNull(llvm::Instruction::IntToPtr, castOrNull(to_word, x, builder->getInt64Ty()), type);
    }
    // Reached for results that are no pointers and for address spaces not handled above; the value
    // is the address as i64.
    if (x->getType()->isPointerTy())
        return castOrNull(llvm::Instruction::PtrToInt, x, builder->getInt64Ty());
    if (operand->opcode == 157)
        return x;
    if (lir_type_get_kind(result) == LIR_TYPE_KIND_BOOL) {
        llvm::Value *truth = x;
        if (truth->getType()->getScalarSizeInBits() != 1) {
            // Floats are compared by their bits, not by value, so -0.0 (0x80000000 as a float)
            // becomes true.
            if (truth->getType()->isFPOrFPVectorTy())
                truth = castOrNull(llvm::Instruction::BitCast, truth,
                                   lirp_int_shape(truth->getType(), truth->getType()->getScalarSizeInBits()));
            if (truth == nullptr || !truth->getType()->isIntOrIntVectorTy())
                return nullptr;
            truth = builder->CreateICmpNE(truth, llvm::Constant::getNullValue(truth->getType()));
        }
        const unsigned from = lirp_lanes(truth->getType());
        const unsigned to = lirp_lanes(type);
        if (from == to)
            return truth;
        if (to == 1)
            return builder->CreateExtractElement(truth, uint64_t(0));
        truth = asVector(truth);
        std::vector<int> mask;
        if (from > to) {
            // Takes the first lane of each group: 4 lanes to 2 gives the mask 0, 2.
            for (unsigned i = 0; i < to; i++)
                mask.push_back(int(i * (from / to)));
        } else {
            for (unsigned i = 0; i < from; i++)
                for (unsigned r = 0; r < to / from; r++)
                    mask.push_back(int(i));
        }
        // Catches widening by an uneven factor: 2 lanes to 3 repeats each lane once and yields
        // only two entries.
        if (mask.size() != to)
            return nullptr;
        return builder->CreateShuffleVector(truth, llvm::UndefValue::get(truth->getType()), mask);
    }
    if (lir_type_get_kind(operand->type) == LIR_TYPE_KIND_BOOL) {
        // A boolean is widened by sign to integers of its own element size, so true becomes all
        // ones and false zero, before the bits are read as the result type.
        const lir_type words = lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(operand->type),
                                             lir_type_get_vector_width(operand->type));
        llvm::Value *widened = castOrNull(llvm::Instruction::SExt, x, mappedType(words));
        if (widened == nullptr || words == result)
            return widened;
        return castOrNull(llvm::Instruction::BitCast, widened, type);
    }
    return castOrNull(llvm::Instruction::BitCast, x, type);
}

llvm::Value *Lir2LlvmTranslator::emitConversion(const lir_node *node, bool &known)
{
    // Tells two kinds of null apart: with known false the opcode does not belong here, with known
    // true it does but could not be translated. Other opcodes leave before their operand is looked
    // up.
    known = true;
    const uint32_t opcode = node->opcode;
    switch (opcode) {
    case 31:
    case 32:
    case 34:
    case 35:
    case 38:
    case 39:
    case 40:
    case 41:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 120:
        break;
    default:
        known = false;
        return nullptr;
    }
    if (lir_node_num_operands(node) < 1)
        return nullptr;
    llvm::Value *x = operandValue(node, 0);
    llvm::Type *type = mappedType(node->type);
    if (x == nullptr || type == nullptr)
        return nullptr;
    // Only the float narrowing and the conversions between floats and integers (38, 39, 40, 48,
    // 49) use the mode.
    const uint32_t mode = node->payload.words[0];
    const unsigned from_bits = x->getType()->getScalarSizeInBits();
    const unsigned to_bits = type->getScalarSizeInBits();
    switch (opcode) {
    case 31:
        return emitReinterpret(node, x);
    case 32:
        return castOrNull(llvm::Instruction::FPExt, x, type);
    case 34:
        return castOrNull(llvm::Instruction::UIToFP, x, type);
    case 35:
    case 50:
        return castOrNull(llvm::Instruction::ZExt, x, type);
    case 43:
        return castOrNull(llvm::Instruction::Trunc, x, type);
    case 47:
        return castOrNull(llvm::Instruction::SExt, x, type);
    case 41: {
        llvm::Value *wide = castOrNull(llvm::Instruction::ZExt, x, type);
        // Moves the value to the top of the wider word: 0x1234 from 16 to 32 bits becomes
        // 0x12340000. A successful ZExt guarantees that the shift is positive.
        return wide != nullptr ? builder->CreateShl(wide, to_bits - from_bits) : nullptr;
    }
    case 44:
        // Must precede the shift, whose unsigned amount would wrap for a narrower source. With 32
        // to 16 bits, 0x12345678 gives 0x1234; the sign bits shifted in are cut off by the Trunc.
        if (from_bits <= to_bits)
            return nullptr;
        return castOrNull(llvm::Instruction::Trunc, builder->CreateAShr(x, from_bits - to_bits), type);
    case 40: {
        const unsigned id = lirp_by_mode(lirp_float_narrow, mode);
        return id != 0 ? callIntrinsic(id, {type, x->getType()}, {x}, "")
                       : castOrNull(llvm::Instruction::FPTrunc, x, type);
    }
    case 38:
    case 39: {
        const unsigned id = lirp_by_mode(opcode == 38 ? lirp_float_to_sint : lirp_float_to_uint, mode);
        if (from_bits == 16 && to_bits == 32)
            return callIntrinsic(id, {type, x->getType()}, {x}, "");
        llvm::Value *source = x;
        // The general path converts between equal widths, so a float bound for i64 is first
        // extended to double, which loses nothing.
        if (from_bits < to_bits)
            source = castOrNull(llvm::Instruction::FPExt, x, lirp_float_shape(x->getType(), to_bits));
        if (source == nullptr)
            return nullptr;
        llvm::Type *words = lirp_int_shape(source->getType(), source->getType()->getScalarSizeInBits());
        llvm::Value *converted = callIntrinsic(id, {words, source->getType()}, {source}, "");
        // A narrower result keeps just the low bits and does not saturate: 70000 as i32 becomes
        // 4464 as i16.
        return converted != nullptr && converted->getType() != type
                   ? castOrNull(llvm::Instruction::Trunc, converted, type)
                   : converted;
    }
    case 48:
    case 49: {
        // An integer narrower than the float type fits its significand exactly, so the rounding
        // mode has no effect.
        if (from_bits < to_bits)
            return castOrNull(opcode == 48 ? llvm::Instruction::SIToFP : llvm::Instruction::UIToFP, x, type);
        const unsigned id = lirp_by_mode(opcode == 48 ? lirp_sint_to_float : lirp_uint_to_float, mode);
        // Otherwise the integer first becomes a float of its own width; i32 to half goes through
        // float, and both steps use the node's mode.
        llvm::Type *same = lirp_float_shape(x->getType(), from_bits);
        if (same == nullptr)
            return nullptr;
        llvm::Value *converted = callIntrinsic(id, {same, x->getType()}, {x}, "");
        if (converted == nullptr || converted->getType() == type)
            return converted;
        const unsigned narrow = lirp_by_mode(lirp_float_narrow, mode);
        return narrow != 0 ? callIntrinsic(narrow, {type, converted->getType()}, {converted}, "")
                           : castOrNull(llvm::Instruction::FPTrunc, converted, type);
    }
    case 45:
    case 46: {
        if ((to_bits != 8 && to_bits != 16) || !x->getType()->isIntOrIntVectorTy() || from_bits <= to_bits)
            return nullptr;
        const bool is_signed = opcode == 45;
        // The bounds are those of the narrow type, written at the source width so that they
        // compare with x: for 8 bits, -128 to 127 signed or 0 to 255 unsigned.
        const llvm::APInt low =
            is_signed ? llvm::APInt::getSignedMinValue(to_bits).sext(from_bits) : llvm::APInt::getMinValue(from_bits);
        const llvm::APInt high = is_signed ? llvm::APInt::getSignedMaxValue(to_bits).sext(from_bits)
                                           : llvm::APInt::getMaxValue(to_bits).zext(from_bits);
        llvm::Value *lo = llvm::ConstantInt::get(x->getType(), low);
        llvm::Value *hi = llvm::ConstantInt::get(x->getType(), high);
        llvm::Value *t =
            builder->CreateSelect(is_signed ? builder->CreateICmpSGT(x, lo) : builder->CreateICmpUGT(x, lo), x, lo);
        t = builder->CreateSelect(is_signed ? builder->CreateICmpSLT(t, hi) : builder->CreateICmpULT(t, hi), t, hi);
        // After clamping, the Trunc drops no significant bits: an unsigned 300 has become 255.
        return castOrNull(llvm::Instruction::Trunc, t, type);
    }
    case 120: {
        if (!x->getType()->getScalarType()->isFloatTy())
            return nullptr;
        llvm::Type *half = builder->getHalfTy();
        const unsigned lanes = lirp_lanes(x->getType());
        // A scalar needs no vector to collect into; the loop then sets halves directly in its
        // single pass.
        llvm::Value *halves = lanes == 1 ? nullptr : llvm::UndefValue::get(lirp_shape(x->getType(), half));
        for (unsigned i = 0; i < lanes; i++) {
            llvm::Value *lane = lanes == 1 ? x : builder->CreateExtractElement(x, uint64_t(i));
            // The intrinsic is used on one float at a time and returns the half's bits as i16,
            // hence the loop over lanes and the bitcast. Precision is lost here and the FPExt
            // below does not restore it: 0.1 comes back as 0.0999755859375.
            llvm::Value *bits =
                builder->CreateIntrinsic(llvm::Intrinsic::convert_to_fp16, {builder->getFloatTy()}, {lane});
            llvm::Value *value = builder->CreateBitCast(bits, half);
            halves = lanes == 1 ? value : builder->CreateInsertElement(halves, value, uint64_t(i));
        }
        return castOrNull(llvm::Instruction::FPExt, halves, type);
    }
    // Not reached, since both switches list the same opcodes; a new one has to be added to both.
    default:
        return nullptr;
    }
}
