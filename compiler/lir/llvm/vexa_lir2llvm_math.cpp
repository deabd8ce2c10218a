// The arithmetic, logic, vector and math emitters: reductions, masked
// shifts, clamps and signs, run-time lane selection, swizzles and selects,
// the per-lane intrinsic 1660, the cube-map operations, projective divides,
// the trigonometric, exponential, logarithmic and power operations (with the
// half-precision rule for the intrinsics that exist for 32-bit floats only),
// lengths and unit vectors through the sum of squares, the isnan test,
// derivatives, symbol pointers, varying loads and the depth and stencil
// emission of the default emitter.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// ISA_implements_instructions_table2: 16-bit powers through intrinsic 1488.
constexpr uint32_t lirp_feature_table2 = 48u;

// Intrinsic pairs of the math operations: the first for 32-bit (and wider)
// nodes, the second for 16-bit nodes under the half-precision rule.
struct lirp_math_row {
    uint32_t opcode;
    unsigned wide;
    unsigned half;
};

// emitMath scans these rows before its switch, so an opcode listed here takes one operand and one
// intrinsic call. Opcodes 89 and 94 reuse some of these ids but chain several calls, so they have
// cases of their own.
const lirp_math_row lirp_math[] = {
    {87, 1403, 1402}, {88, 1626, 1625}, {90, 1424, 1487}, {91, 1421, 1485}, {92, 1549, 1489}, {93, 1553, 1491},
};

// A scalar and a one-lane vector both count as 1, so callers that must tell them apart test
// isVectorTy as well.
unsigned lirp_lane_count(const llvm::Type *type)
{
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return vector != nullptr ? unsigned(vector->getNumElements()) : 1u;
}

// The type of that shape with 32-bit float elements.
llvm::Type *lirp_float32_shape(llvm::Type *like)
{
    llvm::Type *f32 = llvm::Type::getFloatTy(like->getContext());
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(like))
        return llvm::FixedVectorType::get(f32, vector->getNumElements());
    return f32;
}

// Default operation codes: the depth and stencil emission.
bool lirp_default_opcode(uint32_t opcode)
{
    switch (opcode) {
    case 4:
    case 19:
    case 20:
    case 22:
    case 23:
    case 25:
    case 26:
    case 27:
    case 53:
    case 57:
    case 63:
    case 70:
    case 127:
    case 132:
    case 137:
    case 140:
    case 145:
    case 146:
    case 148:
    case 149:
    case 150:
    case 151:
    case 152:
    case 155:
    case 156:
    case 195:
        return true;
    default:
        return opcode > 224;
    }
}

} // namespace

// Widens x to 32-bit floats of the same shape, calls the intrinsic overloaded on that shape and
// rounds back to result, so a two-lane half vector travels as two 32-bit lanes. A null from the
// call is passed on before the truncation is built.
llvm::Value *Lir2LlvmTranslator::halfRule(unsigned id, llvm::Value *x, llvm::Type *result)
{
    llvm::Type *wide = lirp_float32_shape(x->getType());
    llvm::Value *value = callIntrinsic(id, {wide}, {builder->CreateFPExt(x, wide)}, "");
    return value != nullptr ? builder->CreateFPTrunc(value, result) : nullptr;
}

// The width of the operand decides, not that of the result: 16-bit elements take the half id
// through halfRule, and other widths call the wide id directly, overloaded on the result type.
llvm::Value *Lir2LlvmTranslator::mathIntrinsic(unsigned wide, unsigned half, llvm::Value *x, llvm::Type *result)
{
    if (x->getType()->getScalarSizeInBits() == 16)
        return halfRule(half, x, result);
    return callIntrinsic(wide, {result}, {x}, "");
}

// Returns one scalar, so (3, 4) gives 9 and then 16 + 9 = 25. Scalars and vectors of more than
// four lanes give null; the length and unit vector cases in emitMath handle scalars before they
// call this.
llvm::Value *Lir2LlvmTranslator::sumOfSquares(llvm::Value *x)
{
    const unsigned lanes = lirp_lane_count(x->getType());
    if (lanes < 2 || lanes > 4)
        return nullptr;
    auto square = [this, x](unsigned i) {
        llvm::Value *lane = builder->CreateExtractElement(x, uint64_t(i));
        return builder->CreateFMul(lane, lane);
    };
    llvm::Value *sum = square(0);
    for (unsigned i = 1; i < lanes; i++)
        sum = builder->CreateFAdd(square(i), sum);
    return sum;
}

// Takes the maximum with low first and the minimum with high second, so high wins when the bounds
// cross: x = 5, low = 8, high = 3 gives 8 and then 3. Signedness changes the answer for large
// patterns: 0xFFFFFFFF clamped to 0..10 is 0 when signed and 10 when unsigned.
llvm::Value *Lir2LlvmTranslator::clampValue(llvm::Value *x, llvm::Value *low, llvm::Value *high, bool isSigned)
{
    llvm::Value *t =
        builder->CreateSelect(isSigned ? builder->CreateICmpSGT(x, low) : builder->CreateICmpUGT(x, low), x, low);
    return builder->CreateSelect(isSigned ? builder->CreateICmpSLT(t, high) : builder->CreateICmpULT(t, high), t, high);
}

llvm::Value *Lir2LlvmTranslator::signValue(llvm::Value *x)
{
    llvm::Type *t = x->getType();
    // For integers the sign is a signed clamp to -1..1: -7 gives -1, 0 stays 0 and 9 gives 1.
    if (t->isIntOrIntVectorTy())
        return clampValue(x, llvm::ConstantInt::getSigned(t, -1), llvm::ConstantInt::get(t, 1), true);
    llvm::Value *zero = llvm::ConstantFP::get(t, 0.0);
    llvm::Value *one = llvm::ConstantFP::get(t, 1.0);
    // Both comparisons are ordered and so false for a NaN, which therefore yields 0. Negative zero
    // also fails both and comes out as positive zero.
    llvm::Value *s = builder->CreateSelect(builder->CreateFCmpOGT(x, zero), one, zero);
    return builder->CreateSelect(builder->CreateFCmpOGT(zero, x), llvm::ConstantFP::get(t, -1.0), s);
}

// Reads lane y of x with y known only at run time. Up to four lanes become compares and selects,
// or a shift for bytes, and wider vectors use an extract with a masked index. An index past the
// end still gives some lane of x in the two, three and four lane forms, but which one differs by
// form.
llvm::Value *Lir2LlvmTranslator::emitLaneSelect(llvm::Value *x, llvm::Value *y)
{
    const unsigned n = lirp_lane_count(x->getType());
    // A scalar has nothing to index and is returned whatever y holds; a one-lane vector below
    // likewise gives its lane 0.
    if (!x->getType()->isVectorTy())
        return x;
    llvm::Type *index = y->getType();
    auto is = [&](uint64_t k) { return builder->CreateICmpEQ(y, llvm::ConstantInt::get(index, k)); };
    auto lane = [&](unsigned i) { return builder->CreateExtractElement(x, uint64_t(i)); };
    if (n == 1)
        return lane(0);
    if (n <= 4 && !index->isIntegerTy())
        return nullptr;
    // Any index other than 0 picks lane 1. The lanes are extracted into an array first because a
    // braced list is evaluated left to right, which fixes the order of the emitted instructions;
    // call arguments have no such order.
    if (n == 2) {
        llvm::Value *e[] = {lane(0), lane(1)};
        return builder->CreateSelect(is(0), e[0], e[1]);
    }
    // Lane 1 is the fallback here: 0 and 2 are tested, and any other index takes lane 1.
    if (n == 3) {
        llvm::Value *e[] = {lane(0), lane(1), lane(2)};
        llvm::Value *t = builder->CreateSelect(is(0), e[0], e[1]);
        return builder->CreateSelect(is(2), e[2], t);
    }
    // The index is cut to two bits and multiplied by eight to give a bit offset, so index 2 shifts
    // by 16 and index 6 wraps to the same lane. The wanted byte lands in the low bits, which are
    // lane 0 after the cast back on a little-endian layout.
    if (n == 4 && x->getType()->getScalarType()->isIntegerTy(8)) {
        // Four bytes are one word: shifting it keeps the index off the
        // vector.
        llvm::Value *shift =
            builder->CreateZExtOrTrunc(builder->CreateShl(builder->CreateAnd(y, llvm::ConstantInt::get(index, 3)),
                                                          llvm::ConstantInt::get(index, 3)),
                                       builder->getInt32Ty());
        llvm::Value *word = builder->CreateLShr(builder->CreateBitCast(x, builder->getInt32Ty()), shift);
        return builder->CreateExtractElement(builder->CreateBitCast(word, x->getType()), uint64_t(0));
    }
    // The signed test against 2 picks the pair and an equality test picks within it. Index 7
    // therefore ends at lane 3 and index -1 at lane 1.
    if (n == 4) {
        llvm::Value *e[] = {lane(0), lane(1), lane(2), lane(3)};
        llvm::Value *a = builder->CreateSelect(is(0), e[0], e[1]);
        llvm::Value *b = builder->CreateSelect(is(2), e[2], e[3]);
        return builder->CreateSelect(builder->CreateICmpSLT(y, llvm::ConstantInt::get(index, 2)), a, b);
    }
    // For power-of-two lane counts such as 8 and 16, n - 1 is a full bit mask that wraps the index
    // into the vector; an extract past the end would be poison.
    uint64_t mask = n - 1;
    llvm::Value *undef = llvm::UndefValue::get(x->getType());
    // Six and twelve lanes are padded to eight and sixteen so that a bit mask can bound the index.
    // The padding repeats real lanes rather than leaving them undefined: index 7 of six lanes
    // reads lane 5, and index 13 of twelve reads lane 1.
    if (n == 6) {
        x = builder->CreateShuffleVector(x, undef, llvm::ArrayRef<int>{0, 1, 2, 3, 4, 5, 4, 5});
        mask = 7;
    } else if (n == 12) {
        x = builder->CreateShuffleVector(x, undef,
                                         llvm::ArrayRef<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3});
        mask = 15;
    }
    return builder->CreateExtractElement(x, builder->CreateAnd(y, llvm::ConstantInt::get(index, mask)));
}

// x is the value for a true condition, y for a false one and z the translated condition. The LIR
// type of the condition chooses the form: an integer is a bit mask that mixes x and y bit by bit,
// and any other kind becomes an LLVM select.
llvm::Value *Lir2LlvmTranslator::emitSelect(const lir_node *node, llvm::Value *x, llvm::Value *y, llvm::Value *z)
{
    const lir_node *condition = lir_node_get_operand(node, 2);
    if (lir_type_get_kind(condition->type) == LIR_TYPE_KIND_INT) {
        llvm::Type *own = x->getType();
        llvm::Type *bits = z->getType();
        // The bitwise operations need all three values in one type, so x and y are reinterpreted
        // as the type of the mask and the result is cast back at the end.
        if (own != bits) {
            x = castOrNull(llvm::Instruction::BitCast, x, bits);
            y = castOrNull(llvm::Instruction::BitCast, y, bits);
            if (x == nullptr || y == nullptr)
                return nullptr;
        }
        // Set mask bits take x and clear ones take y: x = 0x1234, y = 0xABCD and z = 0xFF00 give
        // 0x1200 | 0x00CD = 0x12CD.
        llvm::Value *kept = builder->CreateAnd(x, z);
        llvm::Value *other = builder->CreateAnd(y, builder->CreateNot(z));
        llvm::Value *result = builder->CreateOr(kept, other);
        return own != bits ? castOrNull(llvm::Instruction::BitCast, result, own) : result;
    }
    // Pointers are selected as 64-bit integers and turned back after the select. The type of x is
    // saved first because x is overwritten by the conversion.
    const bool pointer = lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER;
    llvm::Type *result_type = x->getType();
    if (pointer && x->getType()->isPointerTy()) {
        x = builder->CreatePtrToInt(x, builder->getInt64Ty());
        y = builder->CreatePtrToInt(y, builder->getInt64Ty());
    }
    // A one-lane swizzle's source is the scalar condition itself.
    if (condition->opcode == 64 && lir_node_num_operands(condition) == 1 &&
        lir_type_get_vector_width(lir_node_get_operand(condition, 0)->type) == 1) {
        // If the source has no value, z keeps the value translated from the swizzle itself.
        llvm::Value *scalar = operandValue(condition, 0);
        if (scalar != nullptr)
            z = scalar;
    }
    // An LLVM select takes i1 or a vector of i1. Truncation keeps the low bit alone, so 1 and an
    // all-ones word both count as true while 2 would count as false.
    llvm::Type *truth = builder->getInt1Ty();
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(z->getType()))
        truth = llvm::FixedVectorType::get(truth, vector->getNumElements());
    if (z->getType() != truth)
        z = castOrNull(llvm::Instruction::Trunc, z, truth);
    if (z == nullptr || x->getType() != y->getType())
        return nullptr;
    // A scalar condition may choose between whole vectors, but a vector condition chooses lane by
    // lane and needs exactly as many lanes as x.
    if (z->getType()->isVectorTy() && lirp_lane_count(z->getType()) != lirp_lane_count(x->getType()))
        return nullptr;
    llvm::Value *chosen = builder->CreateSelect(z, x, y);
    return pointer && result_type->isPointerTy() ? builder->CreateIntToPtr(chosen, result_type) : chosen;
}

// The result has as many lanes as the node's type, and each selector byte names a source lane. On
// a three-lane source, selectors 2, 0, 255 give lane 2, lane 0 and an undefined lane.
llvm::Value *Lir2LlvmTranslator::emitSwizzle(const lir_node *node, llvm::Value *x)
{
    llvm::Type *type = mappedType(node->type);
    const unsigned lanes = lir_type_get_vector_width(node->type);
    if (type == nullptr || lanes == 0 || lanes > 16)
        return nullptr;
    const lir_swizzle &sel = node->payload.swizzle;
    // One lane gives a scalar and not a one-lane vector, so this case uses an extract instead of a
    // shuffle. A scalar operand is returned whatever its selector says.
    if (lanes == 1) {
        if (!x->getType()->isVectorTy())
            return x;
        const int first = uint8_t(sel.sel[0]);
        if (first == 255 || unsigned(first) >= lirp_lane_count(x->getType()))
            return llvm::UndefValue::get(type);
        return builder->CreateExtractElement(x, uint64_t(first));
    }
    // A shuffle accepts vectors only. The lane count is taken after this step, so that selectors
    // are checked against the vector the shuffle really reads.
    x = asVector(x);
    const unsigned from = lirp_lane_count(x->getType());
    std::vector<int> mask;
    for (unsigned i = 0; i < lanes; i++) {
        const int s = uint8_t(sel.sel[i]);
        // A selector past the operand's lanes names no lane either.
        mask.push_back(s == 255 || unsigned(s) >= from ? -1 : s);
    }
    return builder->CreateShuffleVector(x, llvm::UndefValue::get(x->getType()), mask);
}

// A null result has two meanings, told apart by known: when it is true the opcode belongs here but
// could not be translated, and when it is false the opcode has no emitter here.
llvm::Value *Lir2LlvmTranslator::emitMath(const lir_node *node, bool &known)
{
    known = true;
    const uint32_t opcode = node->opcode;
    const uint32_t count = lir_node_num_operands(node);
    llvm::Type *type = mappedType(node->type);

    // These two are settled before the operand loop, so their operands are not translated here; 52
    // finds its symbol in the node's payload.
    switch (opcode) {
    case 52:
        return emitSymbolPointer(node);
    case 169:
        return emitUnreachable();
    default:
        break;
    }

    std::vector<llvm::Value *> v;
    for (uint32_t i = 0; i < count; i++) {
        llvm::Value *value = operandValue(node, i);
        // A missing value ends the translation, except for the first two operands of a default
        // opcode: these are depth and stencil, and either may be undefined.
        if (value == nullptr && !(lirp_default_opcode(opcode) && i < 2))
            return nullptr;
        v.push_back(value);
    }
    // True when the first n operands exist and have values. The cases call it before they index v,
    // because the number of operands comes from the node and is not checked elsewhere.
    auto need = [&v](size_t n) {
        for (size_t i = 0; i < n; i++)
            if (i >= v.size() || v[i] == nullptr)
                return false;
        return true;
    };

    for (const lirp_math_row &row : lirp_math)
        if (row.opcode == opcode)
            return need(1) && type != nullptr ? mathIntrinsic(row.wide, row.half, v[0], type) : nullptr;

    switch (opcode) {
    case 16:
    case 17: {
        if (!need(1))
            return nullptr;
        // Folds the lanes into one value from lane 0 upward: 16 with AND, 17 with OR. For lanes 1,
        // 1, 0 the first gives 0 and the second 1.
        const unsigned n = lirp_lane_count(v[0]->getType());
        if (n == 1)
            return v[0];
        llvm::Value *acc = builder->CreateExtractElement(v[0], builder->getInt32(0));
        for (unsigned i = 1; i < n; i++) {
            llvm::Value *lane = builder->CreateExtractElement(v[0], builder->getInt32(i));
            acc = opcode == 16 ? builder->CreateAnd(acc, lane) : builder->CreateOr(acc, lane);
        }
        return acc;
    }
    // 98 keeps the bits of the first operand that are clear in the second, so 1100 and 1010 give
    // 0100. 99 inverts the AND of both.
    case 98:
        return need(2) ? builder->CreateAnd(v[0], builder->CreateNot(v[1])) : nullptr;
    case 99:
        return need(2) ? builder->CreateNot(builder->CreateAnd(v[0], v[1])) : nullptr;
    // The operands are the value, the low bound and the high bound; 107 compares signed and 111
    // unsigned.
    case 107:
    case 111:
        return need(3) ? clampValue(v[0], v[1], v[2], opcode == 107) : nullptr;
    case 136:
    case 143: {
        if (!need(2) || !v[1]->getType()->isIntOrIntVectorTy())
            return nullptr;
        // An LLVM shift by the full width or more is poison, so the amount is reduced modulo the
        // element width: with 32-bit elements the mask is 31, and a shift by 33 becomes a shift by
        // 1. The width comes from the node's type, as the amount may have another.
        const uint32_t bits = 8 * lir_size_class_bytes(lir_type_get_element_size(node->type)) - 1;
        llvm::Value *amount = builder->CreateAnd(v[1], llvm::ConstantInt::get(v[1]->getType(), bits));
        return opcode == 136 ? builder->CreateLShr(v[0], amount) : builder->CreateShl(v[0], amount);
    }
    case 144:
        return need(1) ? signValue(v[0]) : nullptr;
    case 62:
        return need(2) ? emitLaneSelect(v[0], v[1]) : nullptr;
    case 64:
        return need(1) ? emitSwizzle(node, v[0]) : nullptr;
    case 138:
        return need(3) ? emitSelect(node, v[0], v[1], v[2]) : nullptr;
    case 82: {
        if (!need(1) || type == nullptr)
            return nullptr;
        // Immediates 1, 2 and 3 become modes 0, 1 and 2; 0 and anything above 3 become mode 3.
        const uint32_t imm = node->payload.words[0];
        llvm::Value *mode = builder->getInt32(imm >= 1 && imm <= 3 ? imm - 1 : 3);
        if (!type->isVectorTy())
            return callIntrinsic(1660, {}, {v[0], mode}, "");
        // The intrinsic is called once for each lane and the results are gathered into a vector
        // that starts undefined; one failed call abandons the whole result.
        llvm::Value *result = llvm::UndefValue::get(type);
        for (unsigned i = 0; i < lirp_lane_count(type); i++) {
            llvm::Value *lane = callIntrinsic(1660, {}, {builder->CreateExtractElement(v[0], uint64_t(i)), mode}, "");
            if (lane == nullptr)
                return nullptr;
            result = builder->CreateInsertElement(result, lane, uint64_t(i));
        }
        return result;
    }
    case 157: {
        if (!need(1) || lirp_lane_count(v[0]->getType()) < 3 || !v[0]->getType()->isFPOrFPVectorTy())
            return nullptr;
        // The call takes three separate 32-bit scalars, so half lanes are widened first and a
        // fourth lane is ignored.
        llvm::Value *x = v[0];
        if (x->getType()->getScalarSizeInBits() == 16)
            x = builder->CreateFPExt(x, lirp_float32_shape(x->getType()));
        llvm::Value *lanes[3];
        for (unsigned i = 0; i < 3; i++)
            lanes[i] = builder->CreateExtractElement(x, uint64_t(i));
        return callIntrinsic(1407, {}, lanes, "");
    }
    case 158: {
        if (!need(1) || !v[0]->getType()->isVectorTy())
            return nullptr;
        const bool sylmark =
            hwfeat_has_feature(passState->context->target->options->gpu.features, HWFEAT_FAMILY_SYLMARK) != 0;
        // Which lane holds the word to read depends on the GPU family.
        const unsigned lane = sylmark ? 0 : 2;
        if (lane >= lirp_lane_count(v[0]->getType()))
            return nullptr;
        llvm::Value *word = castOrNull(llvm::Instruction::BitCast, builder->CreateExtractElement(v[0], uint64_t(lane)),
                                       builder->getInt32Ty());
        // The shift leaves the top three bits, a number from 0 to 7: 0xA0000000 gives 5.
        return word != nullptr ? builder->CreateLShr(word, 29) : nullptr;
    }
    case 159:
    case 160:
    case 161: {
        if (!need(1) || type == nullptr || !type->isVectorTy())
            return nullptr;
        // k is the lane that divides, 1 to 3 for opcodes 159 to 161. Each other lane is scaled,
        // including those after k, and lane k becomes 1.
        const unsigned k = opcode - 158;
        const unsigned n = lirp_lane_count(type);
        if (k >= n || v[0]->getType() != type)
            return nullptr;
        llvm::Type *element = type->getScalarType();
        llvm::Value *r = callIntrinsic(1617, {element}, {builder->CreateExtractElement(v[0], uint64_t(k))}, "");
        if (r == nullptr)
            return nullptr;
        llvm::Value *one = llvm::ConstantFP::get(element, 1.0);
        // 32-bit floats are scaled lane by lane and skip lane k. Other widths multiply the whole
        // vector and then overwrite lane k. Either way lane k is the constant 1 and not a product
        // that rounding could leave slightly off.
        if (element->isFloatTy()) {
            llvm::Value *result = llvm::UndefValue::get(type);
            for (unsigned i = 0; i < n; i++) {
                llvm::Value *lane =
                    i == k ? one : builder->CreateFMul(builder->CreateExtractElement(v[0], uint64_t(i)), r);
                result = builder->CreateInsertElement(result, lane, uint64_t(i));
            }
            return result;
        }
        llvm::Value *scaled = builder->CreateFMul(v[0], builder->CreateVectorSplat(n, r));
        return builder->CreateInsertElement(scaled, one, uint64_t(k));
    }
    case 94: {
        if (!need(2) || type == nullptr)
            return nullptr;
        // The power is the exponential of y times the logarithm of x, here with the wide ids of
        // rows 93 and 90.
        if (v[0]->getType()->getScalarSizeInBits() != 16) {
            llvm::Value *t = callIntrinsic(1553, {type}, {v[0]}, "");
            return t != nullptr ? callIntrinsic(1424, {type}, {builder->CreateFMul(t, v[1])}, "") : nullptr;
        }
        // The half form does not go through halfRule, which would round the logarithm to 16 bits
        // before the multiplication. Everything stays in 32 bits until the final truncation.
        llvm::Type *wide = lirp_float32_shape(v[0]->getType());
        llvm::Value *x = builder->CreateFPExt(v[0], wide);
        llvm::Value *y = builder->CreateFPExt(v[1], wide);
        llvm::Value *log = callIntrinsic(1491, {wide}, {x}, "");
        if (log == nullptr)
            return nullptr;
        const bool table2 =
            hwfeat_has_feature(passState->context->target->options->gpu.features, lirp_feature_table2) != 0;
        // With the feature, intrinsic 1488 takes the logarithm and y separately; without it their
        // product is formed first and passed to 1487.
        llvm::Value *power = table2 ? callIntrinsic(1488, {wide}, {log, y}, "")
                                    : callIntrinsic(1487, {wide}, {builder->CreateFMul(log, y)}, "");
        return power != nullptr ? builder->CreateFPTrunc(power, type) : nullptr;
    }
    case 89: {
        if (!need(1) || type == nullptr)
            return nullptr;
        // The tangent is the sine times the result of 1617 for the cosine. For 16-bit operands
        // mathIntrinsic has already rounded both to the node's type, so the last two steps work in
        // that type.
        llvm::Value *sine = mathIntrinsic(1626, 1625, v[0], type);
        llvm::Value *cosine = mathIntrinsic(1403, 1402, v[0], type);
        llvm::Value *inverse = cosine != nullptr ? callIntrinsic(1617, {type}, {cosine}, "") : nullptr;
        return sine != nullptr && inverse != nullptr ? builder->CreateFMul(sine, inverse) : nullptr;
    }
    case 153: {
        if (!need(1) || type == nullptr)
            return nullptr;
        // The length of a scalar is its absolute value. Vectors of 32-bit floats go through
        // sumOfSquares, so those with more than four lanes give null, while other element types
        // hand the whole vector to 1427.
        llvm::Value *x = v[0];
        if (!x->getType()->isVectorTy())
            return builder->CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x);
        if (x->getType()->getScalarType()->isFloatTy()) {
            llvm::Value *sum = sumOfSquares(x);
            return sum != nullptr ? callIntrinsic(1638, {sum->getType()}, {sum}, "") : nullptr;
        }
        return callIntrinsic(1427, {type, x->getType()}, {x}, "");
    }
    case 154: {
        if (!need(1))
            return nullptr;
        // A scalar is normalised to its sign, so -2.5 gives -1 and 0 stays 0. For 32-bit float
        // vectors one factor is derived from the sum of squares and repeated in each lane, because
        // 1434 is given two vectors of one shape.
        llvm::Value *x = v[0];
        if (!x->getType()->isVectorTy())
            return signValue(x);
        if (x->getType()->getScalarType()->isFloatTy()) {
            llvm::Value *sum = sumOfSquares(x);
            llvm::Value *s = sum != nullptr ? callIntrinsic(1622, {sum->getType()}, {sum}, "") : nullptr;
            return s != nullptr ? callIntrinsic(1434, {x->getType()},
                                                {x, builder->CreateVectorSplat(lirp_lane_count(x->getType()), s)}, "")
                                : nullptr;
        }
        return callIntrinsic(1428, {x->getType()}, {x}, "");
    }
    case 121: {
        if (!need(1) || type == nullptr)
            return nullptr;
        // The intrinsic answers in integers of the node's shape, so its result type is the node's
        // type with the integer kind; the truncation then brings the answer to the node's own
        // type.
        llvm::Type *words = mappedType(lir_type_with_kind(node->type, LIR_TYPE_KIND_INT));
        if (words == nullptr)
            return nullptr;
        llvm::Value *test = callIntrinsic(1503, {words, v[0]->getType()}, {v[0]}, "");
        return test != nullptr ? castOrNull(llvm::Instruction::Trunc, test, type) : nullptr;
    }
    case 162: {
        if (!need(1) || type == nullptr)
            return nullptr;
        // The two payload words act as two bits of an offset, giving ids 1410 to 1413: a non-zero
        // w[3] with a zero w[4] selects 1412.
        const unsigned id = 1410 + (node->payload.tex.w[3] != 0 ? 2 : 0) + (node->payload.tex.w[4] != 0 ? 1 : 0);
        return callIntrinsic(id, {type}, {v[0]}, "");
    }
    case 186:
    case 187: {
        if (!need(3) || type == nullptr)
            return nullptr;
        // The flags are read from the LIR node, since the bit must be known while emitting. An
        // operand that is not a constant counts as unmarked.
        const lir_node *flags = lir_node_get_operand(node, 1);
        const bool marked = flags->opcode == CMPBE_OP_CONSTANT && (lir_const_get_lane_bits(flags, 0) & 0x10) != 0;
        return vexa::vexa_emit_intrinsic_1520(*builder, *module, type, opcode == 186 ? 3 : 2, marked ? 0 : 1, v[2],
                                              v[0]);
    }
    default:
        break;
    }

    // This must follow the switch: what matched neither a case nor the default list is reported as
    // unknown, so that null is not taken for a failed translation.
    if (!lirp_default_opcode(opcode)) {
        known = false;
        return nullptr;
    }
    // The default emitter is the depth and stencil emission: depth,
    // stencil and coverage, either of the first two undefined.
    if (count != 3 || v[2] == nullptr)
        return missingDefault();
    const lir_node *depth = lir_node_get_operand(node, 0);
    const lir_node *stencil = lir_node_get_operand(node, 1);
    // Absence is read from the LIR opcode and not from a null value, because an undefined operand
    // may still have been given a value.
    const bool no_depth = depth->opcode == CMPBE_OP_UNDEF;
    const bool no_stencil = stencil->opcode == CMPBE_OP_UNDEF;
    llvm::Value *emitted = nullptr;
    // The operands present choose the intrinsic: 1663 takes depth and stencil, 1662 depth alone
    // and 1623 stencil when depth is undefined. Coverage is the last argument of each.
    if (!no_depth && !no_stencil && v[0] != nullptr && v[1] != nullptr)
        emitted = callIntrinsic(1663, {}, {v[0], v[1], v[2]}, "");
    else if (no_stencil && !no_depth && v[0] != nullptr)
        emitted = callIntrinsic(1662, {}, {v[0], v[2]}, "");
    else if (no_depth && v[1] != nullptr)
        emitted = callIntrinsic(1623, {}, {v[1], v[2]}, "");
    return emitted != nullptr ? emitted : missingDefault();
}

// Always returns null, so emitMath can set the flag and fail in one statement. The flag sets this
// case apart from a failure in which an operand or a call gave no value.
llvm::Value *Lir2LlvmTranslator::missingDefault()
{
    // Operations of the default list that earlier passes expand have no
    // depth and stencil operands; they have no translation of their own.
    missingEmitter = true;
    return nullptr;
}

// The symbol must already have an entry in symbolRecords. A null symbol is mapped to the end
// iterator, so both ways of having no record meet in one test and give null.
llvm::Value *Lir2LlvmTranslator::emitSymbolPointer(const lir_node *node)
{
    const lir_symbol *symbol = node->payload.symbol;
    auto found = symbol != nullptr ? symbolRecords.find(symbol) : symbolRecords.end();
    if (found == symbolRecords.end())
        return nullptr;
    // Intrinsic arguments must be values, so the metadata record is wrapped before it is passed.
    llvm::Value *record = llvm::MetadataAsValue::get(*context, found->second);
    // An array is addressed through its buffer with its element count.
    const cmpbe_chunk_TYPE *type = symbol->type_desc;
    if (type != nullptr && type->tpar != nullptr)
        return callIntrinsic(1461, {}, {record, builder->getInt32(type->tpar->array_size)}, "");
    return callIntrinsic(1409, {}, {record}, "");
}
