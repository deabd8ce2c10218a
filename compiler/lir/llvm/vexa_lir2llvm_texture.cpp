// The texture operations (163 to 167): the parameters of the texture call
// from the node's immediates and the sampler type table, and its list of
// 32-bit arguments.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

#include <vector>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// A sampler type: shadow, array, coordinate dimensions (0 for cube maps),
// multisample and result kind (0 float, 1 unsigned, 2 signed).
struct lirp_sampler_row {
    // Matched against the full 32-bit code a node carries, so a code above 65535 finds no row.
    uint16_t code;
    uint8_t shadow, array, dimensions, multisample, result;
};

// The lookup is a linear search that returns the first match. Row order is therefore free, but a
// second row with the same code would never be reached.
const lirp_sampler_row lirp_samplers[] = {
    {4, 0, 0, 1, 0, 0},  {5, 0, 0, 2, 0, 0},  {6, 0, 0, 3, 0, 0},  {7, 0, 0, 0, 0, 0},  {8, 1, 0, 2, 0, 0},
    {9, 0, 0, 2, 0, 0},  {27, 1, 0, 1, 0, 0}, {28, 0, 1, 1, 0, 0}, {29, 0, 1, 2, 0, 0}, {30, 0, 1, 0, 0, 0},
    {31, 0, 1, 2, 1, 0}, {32, 1, 1, 1, 0, 0}, {33, 1, 1, 2, 0, 0}, {34, 1, 1, 0, 0, 0}, {35, 0, 0, 2, 0, 2},
    {36, 0, 0, 2, 0, 1}, {37, 0, 0, 2, 1, 0}, {38, 1, 0, 0, 0, 0}, {39, 0, 0, 3, 0, 2}, {40, 0, 0, 0, 0, 2},
    {41, 0, 1, 2, 0, 2}, {42, 0, 0, 3, 0, 1}, {43, 0, 0, 0, 0, 1}, {44, 0, 1, 2, 0, 1}, {46, 0, 0, 2, 1, 2},
    {47, 0, 0, 2, 1, 1}, {61, 0, 1, 2, 1, 2}, {62, 0, 1, 2, 1, 1}, {78, 0, 1, 0, 0, 2}, {79, 0, 1, 0, 0, 1},
    {86, 0, 0, 1, 0, 0}, {87, 0, 0, 1, 0, 2}, {88, 0, 0, 1, 0, 1}, {89, 0, 0, 2, 0, 0}, {90, 0, 0, 1, 0, 2},
    {91, 0, 0, 1, 0, 1}, {92, 0, 1, 1, 0, 2}, {93, 0, 1, 1, 0, 1},
};

// Returns a copy of the row. An unknown code is no error here: it yields a row of zeros, which the
// caller handles like a plain float sampler with cube dimensions (0).
lirp_sampler_row lirp_sampler(uint32_t code)
{
    for (const lirp_sampler_row &row : lirp_samplers)
        if (row.code == code)
            return row;
    return {uint16_t(code), 0, 0, 0, 0, 0};
}

// A null node counts as "not zero". Callers below thus treat a missing operand like one with a
// real value, and the later fetch of that value ends the translation with null.
bool lirp_zero_constant(const lir_node *node)
{
    return node != nullptr && node->opcode == CMPBE_OP_CONSTANT && lir_const_is_zero(node);
}

// Scalars count as one lane. The cast accepts fixed-width vectors, so a scalable vector must not
// get here.
unsigned lirp_lanes(const llvm::Type *type)
{
    return type->isVectorTy() ? llvm::cast<llvm::FixedVectorType>(type)->getNumElements() : 1;
}

} // namespace

// Fills p first, then builds the arguments in the numbered order below, then emits the call. The
// flags in p decide which optional arguments are pushed, so a change to a flag's condition must be
// matched in the step that pushes its argument. A null result means the node could not be
// translated.
llvm::Value *Lir2LlvmTranslator::emitTexture(const lir_node *node)
{
    const uint32_t opcode = node->opcode;
    const uint32_t count = lir_node_num_operands(node);
    // Operands 0 to 2 are texture, sampler and coordinates. Later ones go through the two lambdas,
    // which give null past the end instead of reading out of range.
    if (count < 3)
        return nullptr;
    auto operand = [node, count](uint32_t i) { return i < count ? lir_node_get_operand(node, i) : nullptr; };
    auto value = [this, node, count](uint32_t i) { return i < count ? operandValue(node, i) : nullptr; };
    const lir_context *k = passState->context;
    const essl_compiler_options *options = k->target->options;
    const bool gather = opcode == 163 || opcode == 164;
    const uint32_t *w = node->payload.tex.w;
    const uint32_t override_dimensions = w[0];
    // The payload layout depends on the opcode. 163 and 164 keep the sampler code in a word of its
    // own; the others pack it below the projection in w[4]. For example, w[4] = 0x0003001D gives
    // code 29 and projection 3.
    const uint32_t code = gather ? w[1] : uint16_t(w[4]);
    const uint32_t lod_selector = gather ? 0 : w[1];
    const uint32_t projection = gather ? node->payload.tex.h2 : uint16_t(w[4] >> 16);
    const lirp_sampler_row row = lirp_sampler(code);
    const bool half_result = lir_type_get_element_size(node->type) == 1;

    vexa::VexaTextureParams p{};
    if (opcode == 163)
        p.Kind = 5;
    else if (opcode == 164)
        p.Kind = 4;
    else if (opcode == 167)
        p.Kind = 6;
    else
        p.Kind = lod_selector >= 3 && lod_selector <= 7 ? 6 : 7;
    p.Multisample = row.multisample;
    // The flag has two uses: a multisample sampler, or texel offsets in operand 4 that are not a
    // constant zero. Step 8 tells them apart by row.multisample.
    if (!gather && !lirp_zero_constant(operand(4)))
        p.Multisample = 1;
    p.Shadow = row.shadow;
    // Changes the parameters alone: opcode 163 has Kind 5, and step 7 pushes a depth reference
    // just for Kinds 6 and 7.
    if (opcode == 163 && w[5] == 0)
        p.Shadow = 1;
    p.Array = p.Kind == 6 || p.Kind == 7 ? row.array : 0;
    // An override of 2 wins over the table, so a cube row (0) or a 3D row is then handled with two
    // coordinates, gradients and offsets.
    p.Dimensions = override_dimensions == 2 ? 2 : row.dimensions;
    if (gather)
        p.Format = 4;
    else if (row.result == 0)
        p.Format = half_result ? 0 : 4;
    else if (row.result == 1)
        p.Format = half_result ? 12 : 14;
    else
        p.Format = half_result ? 13 : 15;
    // The -1 pair marks the absence of table indices. The sampler and texture values are still
    // passed as arguments in either case.
    if (!hasResourceTables()) {
        p.SamplerIndex = -1;
        p.TextureIndex = -1;
    } else {
        p.SamplerIndex = opcode == 167 && k->backend == LIR_BACKEND_SPIRV
                             ? 0
                             : int32_t(lir2llvm_texture_srt_index(k, operand(1), 4));
        p.TextureIndex = int32_t(lir2llvm_texture_srt_index(k, operand(0), 3));
    }
    p.Projective = projection >= 1 && projection <= 4 ? 1 : 0;

    // The LOD mode, and whether operand 3 joins the arguments.
    bool append = false;
    const lir_node *lod = operand(3);
    if (p.Kind == 6) {
        // Indexed by the selector; 7 and above give mode 7. Opcodes 165 and 166 reach this with
        // selectors 3 to 7, while 167 can bring any value. No entry is 3, so step 6 never takes
        // its derivative branch for Kind 6.
        static const uint32_t modes[] = {1, 7, 1, 4, 4, 5, 6};
        p.LodMode = lod_selector < 7 ? modes[lod_selector] : 7;
        append = true;
    } else if (opcode == 166) {
        // One 32-bit float is a level or bias: a constant zero gives mode 6 and no argument,
        // anything else mode 4 with the argument. Other shapes, such as a packed pair, are
        // explicit derivatives.
        if (lod != nullptr && lir_type_get_kind(lod->type) == LIR_TYPE_KIND_FLOAT &&
            lir_type_get_element_size(lod->type) == 2 && lir_type_get_vector_width(lod->type) == 1) {
            append = !lirp_zero_constant(lod);
            p.LodMode = append ? 4 : 6;
        } else {
            p.LodMode = 3;
        }
    } else if (lirp_zero_constant(operand(opcode == 164 ? 4 : 3))) {
        p.LodMode = !gather && w[0] == 1 && k->target->kind == LIR_SHADER_FRAGMENT ? 7 : 6;
    } else {
        p.LodMode = 5;
        append = true;
    }

    llvm::Type *f32 = builder->getFloatTy();
    llvm::Type *i32 = builder->getInt32Ty();
    // Half forms widened to float.
    auto widen = [this, f32](llvm::Value *v) -> llvm::Value * {
        // Null passes through, so calls can be nested and the result tested once.
        if (v == nullptr || !v->getType()->getScalarType()->isHalfTy())
            return v;
        llvm::Type *wide = v->getType()->isVectorTy() ? llvm::FixedVectorType::get(f32, lirp_lanes(v->getType())) : f32;
        return builder->CreateFPExt(v, wide);
    };
    // Integers are resized by value, while other types keep their bits: the float 1.0 becomes
    // 0x3F800000. Null passes through here too.
    auto word = [this, i32](llvm::Value *v) -> llvm::Value * {
        if (v == nullptr)
            return nullptr;
        if (v->getType()->isIntegerTy())
            return builder->CreateZExtOrTrunc(v, i32);
        return castOrNull(llvm::Instruction::BitCast, v, i32);
    };
    // An index past the end takes the last lane, and a scalar answers for every lane. Unlike the
    // two lambdas above, this one reads the type at once, so v must not be null.
    auto lane = [this](llvm::Value *v, unsigned i) -> llvm::Value * {
        if (!v->getType()->isVectorTy())
            return v;
        const unsigned n = lirp_lanes(v->getType());
        return builder->CreateExtractElement(v, uint64_t(i < n ? i : n - 1));
    };

    llvm::Value *coordinates = widen(value(2));
    if (coordinates == nullptr)
        return nullptr;
    if (coordinates->getType()->isVectorTy() && coordinates->getType()->getScalarType()->isIntegerTy(16))
        coordinates =
            builder->CreateSExt(coordinates, llvm::FixedVectorType::get(i32, lirp_lanes(coordinates->getType())));
    std::vector<llvm::Value *> args;
    // 1. The coordinates; a scalar twice.
    args.push_back(lane(coordinates, 0));
    args.push_back(lane(coordinates, coordinates->getType()->isVectorTy() ? 1 : 0));
    // 2, 3. Sampler and texture.
    llvm::Value *sampler = value(1);
    llvm::Value *texture = value(0);
    if (sampler == nullptr || texture == nullptr || !sampler->getType()->isIntegerTy() ||
        !texture->getType()->isIntegerTy())
        return nullptr;
    args.push_back(builder->CreateZExtOrTrunc(sampler, i32));
    args.push_back(builder->CreateZExtOrTrunc(texture, i32));
    // 4. The third coordinate.
    if (p.Dimensions == 3)
        args.push_back(word(lane(coordinates, 2)));
    // 5. Gradients, or the projection's divisor.
    if (opcode == 164) {
        llvm::Value *gradients = widen(value(3));
        if (gradients == nullptr)
            return nullptr;
        if (!gradients->getType()->isVectorTy()) {
            args.push_back(word(gradients));
        } else {
            args.push_back(word(lane(gradients, 0)));
            if (p.Dimensions == 2 || p.Dimensions == 3)
                args.push_back(word(lane(gradients, 1)));
            if (p.Dimensions == 3)
                args.push_back(word(lane(gradients, 2)));
        }
    } else if (p.Projective != 0) {
        // Entry 0 is never used, since Projective is set just for projections 1 to 4; the same
        // test keeps the index in range. Projections 2 and 4 both divide by lane 2.
        static const unsigned divisor[] = {0, 1, 2, 3, 2};
        args.push_back(word(lane(coordinates, divisor[projection])));
    }
    // 6. The level of detail, bias or explicit derivatives.
    if (p.LodMode == 3) {
        llvm::Value *v = value(3);
        if (v == nullptr)
            return nullptr;
        llvm::Type *pair = llvm::FixedVectorType::get(f32, 2);
        // Both forms are 64 bits wide and already hold two floats, so the bits are reinterpreted
        // and not converted.
        if (v->getType()->isIntegerTy(64) ||
            (v->getType()->isVectorTy() && lirp_lanes(v->getType()) == 4 && v->getType()->getScalarType()->isHalfTy()))
            v = builder->CreateBitCast(v, pair);
        args.push_back(word(lane(v, 0)));
        args.push_back(word(lane(v, 1)));
    } else if (append) {
        llvm::Value *v = value(3);
        if (v == nullptr)
            return nullptr;
        args.push_back(v);
    }
    // 7. Depth reference and layer.
    if (p.Kind == 6 || p.Kind == 7) {
        // A missing operand 5 becomes a null entry, which the loop before the call turns into a
        // null result.
        if (p.Shadow != 0)
            args.push_back(word(widen(value(5))));
        if (p.Array != 0) {
            // Lane 3 relies on the clamp in lane: with coordinates (u, v, layer) it yields lane 2,
            // the layer, and with four lanes the last one.
            llvm::Value *layer = lane(coordinates, 3);
            if (hwfeat_has_feature(options->gpu.features, HWFEAT_FAMILY_DROVANE) != 0 &&
                layer->getType()->isFloatTy()) {
                if (k->backend == LIR_BACKEND_SPIRV)
                    layer = callIntrinsic(1446, {i32, f32}, {layer}, "");
                else
                    layer = builder->CreateFPToUI(builder->CreateFAdd(layer, llvm::ConstantFP::get(f32, 0.5)), i32);
            }
            args.push_back(layer);
        }
    }
    // 8. The sample index, or the packed texel offsets.
    if (p.Multisample != 0) {
        if (row.multisample != 0) {
            // The sample index goes into the top byte: sample 3 becomes 0x03000000. Operand 4 is
            // not read on this path.
            args.push_back(builder->CreateShl(word(lane(coordinates, 2)), 24));
        } else {
            llvm::Value *offsets = value(4);
            if (offsets == nullptr || !offsets->getType()->isIntOrIntVectorTy())
                return nullptr;
            if (offsets->getType()->isVectorTy())
                offsets = builder->CreateSExt(offsets, llvm::FixedVectorType::get(i32, lirp_lanes(offsets->getType())));
            else
                offsets = builder->CreateSExt(offsets, i32);
            // Each offset takes one byte in two's complement, lane 0 lowest. The mask is needed
            // because sign extension fills the upper bits: (-1, 2) packs to 0x02FF, where an
            // unmasked -1 would overwrite the second byte.
            llvm::Value *packed = builder->CreateAnd(lane(offsets, 0), 255);
            if (p.Dimensions == 2 || p.Dimensions == 3)
                packed = builder->CreateOr(packed, builder->CreateShl(builder->CreateAnd(lane(offsets, 1), 255), 8));
            if (p.Dimensions == 3)
                packed = builder->CreateOr(packed, builder->CreateShl(builder->CreateAnd(lane(offsets, 2), 255), 16));
            args.push_back(packed);
        }
    }
    // 9. Cube coordinates keep the face the cube operation chose.
    const lir_node *source = operand(2);
    // Looks through a chain of these three opcodes along operand 0, so that a 157 node is still
    // found when the coordinates were wrapped after it.
    while (source != nullptr && (source->opcode == 64 || source->opcode == 65 || source->opcode == 31) &&
           lir_node_num_operands(source) > 0)
        source = lir_node_get_operand(source, 0);
    if (source != nullptr && source->opcode == 157) {
        llvm::Value *cube = cachedValue(source);
        if (cube == nullptr)
            return nullptr;
        args.push_back(word(lane(cube, 2)));
    }
    // Collects the failures that word and widen passed along, so no null argument reaches the
    // call.
    for (llvm::Value *arg : args)
        if (arg == nullptr)
            return nullptr;

    llvm::Type *result = nullptr;
    if (gather)
        result = llvm::FixedVectorType::get(f32, 2);
    else
        result = llvm::FixedVectorType::get(half_result ? builder->getHalfTy() : f32, 4);
    llvm::Type *type = mappedType(node->type);
    if (type == nullptr)
        return nullptr;
    llvm::Value *call =
        vexa::vexa_emit_texture_call(*builder, *module, args.data(), uint32_t(args.size()), "", result, p);
    if (call == nullptr)
        return nullptr;
    // A scalar node takes lane 0 of the four. For 163 and 164 the two floats stay together, as one
    // 64-bit value for the cast.
    if (!gather && !type->isVectorTy())
        call = builder->CreateExtractElement(call, uint64_t(0));
    return castOrNull(llvm::Instruction::BitCast, call, type);
}
