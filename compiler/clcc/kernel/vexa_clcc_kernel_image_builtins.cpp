// The image built-ins of a per-kernel module, whose images and samplers are
// 32-bit handles, as target operations: a read with a sampler is one
// texture call; a read without one and every write turn packed 16-bit
// coordinates and the handle into an access value, then load or store
// through it.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Local.h>

#include <algorithm>
#include <array>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_images.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// Texel data types: which access, load and store intrinsics serve them.
enum clccp_texel : uint32_t {
    // These values index clccp_access_intrinsics and clccp_texture_formats, so the enum and both
    // tables must keep the same order.
    CLCCP_TEXEL_FLOAT = 0,
    CLCCP_TEXEL_HALF = 1,
    CLCCP_TEXEL_SIGNED = 2,
    CLCCP_TEXEL_UNSIGNED = 3,
};

// Image parameter codes of the demangler.
enum : uint32_t {
    // The order of the codes matters, because clccp_image_code and the sampled read test them by
    // range. Codes 4 and 7 have no name here but lie within the range and are accepted.
    CLCCP_IMAGE_1D = 2,
    CLCCP_IMAGE_1D_ARRAY = 3,
    CLCCP_IMAGE_2D = 5,
    CLCCP_IMAGE_2D_ARRAY = 6,
    CLCCP_IMAGE_2D_ARRAY_DEPTH = 8,
    CLCCP_IMAGE_3D = 9,
};

const vi::ID clccp_access_intrinsics[4] = {vi::drovane_lea_attr_tex_f32, vi::drovane_lea_attr_tex_f16,
                                           vi::drovane_lea_attr_tex_s32, vi::drovane_lea_attr_tex_u32};
// The texture descriptor's format of each texel data type.
const uint32_t clccp_texture_formats[4] = {4, 0, 15, 14};

// CLCCP_NONE leaves the call as it is.
enum clccp_kind { CLCCP_NONE, CLCCP_READ, CLCCP_WRITE };

// The element type decides for vectors and scalars alike. `is_unsigned` counts only for 32-bit
// integers, since LLVM integer types carry no sign; whatever is neither half nor i32 is served as
// float.
uint32_t clccp_texel_of(llvm::Type *texel, bool is_unsigned)
{
    llvm::Type *element = texel->getScalarType();
    if (element->isHalfTy())
        return CLCCP_TEXEL_HALF;
    if (element->isIntegerTy(32))
        return is_unsigned ? CLCCP_TEXEL_UNSIGNED : CLCCP_TEXEL_SIGNED;
    return CLCCP_TEXEL_FLOAT;
}

// A read's integer texels are unsigned but for read_imagei and its array
// form.
uint32_t clccp_read_texel(const llvm::CallInst &call)
{
    // The mangled name is tested because its last letters carry the sign. read_imageui mangles to
    // a name starting with _Z12, so it matches neither prefix and counts as unsigned. For half and
    // float results the answer has no effect.
    const llvm::StringRef name = call.getCalledOperand()->stripPointerCasts()->getName();
    const bool is_signed = name.startswith("_Z11read_imagei") || name.startswith("_Z27__drovane_read_image_arrayi");
    return clccp_texel_of(call.getType(), !is_signed);
}

// These images have a layer behind their ordinary coordinates, which split_image_coordinates can
// move to the fourth slot.
bool clccp_is_array_image(uint32_t image)
{
    return image == CLCCP_IMAGE_1D_ARRAY || image == CLCCP_IMAGE_2D_ARRAY || image == CLCCP_IMAGE_2D_ARRAY_DEPTH;
}

// A scalar, or a fixed vector of at most four elements, whose element
// passes the test.
template <typename Test> bool clccp_is_coordinate(llvm::Type *type, Test element_ok)
{
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
        return vector->getNumElements() <= 4 && element_ok(vector->getElementType());
    return element_ok(type);
}

// Any integer width will do, as pack_image_coordinates brings every coordinate to 16 bits.
bool clccp_is_integer_coordinate(llvm::Type *type)
{
    return clccp_is_coordinate(type, [](llvm::Type *e) { return e->isIntegerTy(); });
}

// Only 32-bit elements pass, because these coordinates go into the texture call without a change
// of width.
bool clccp_is_texture_coordinate(llvm::Type *type)
{
    return clccp_is_coordinate(type, [](llvm::Type *e) { return e->isFloatTy() || e->isIntegerTy(32); });
}

// A scalar or fixed vector of integers, half, float or double.
bool clccp_is_texel(llvm::Type *type)
{
    return !type->isVoidTy() && bif_is_plain_value(type);
}

// Whether the call is one of the built-ins lowered here, with its
// signature; reads of a function that has a body are the program's own.
clccp_kind clccp_classify(llvm::CallInst &call, bif_signature *signature)
{
    // Looking through casts also finds a built-in called with a different signature; an indirect
    // call has no function to name and is left alone.
    auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand()->stripPointerCasts());
    if (callee == nullptr || !demangle_bif_name(*callee, signature))
        return CLCCP_NONE;
    const llvm::StringRef base = signature->base_name();
    if (base.startswith("write_image"))
        return CLCCP_WRITE;
    if ((base.startswith("read_image") || base.startswith("__drovane_read_image_array")) && callee->isDeclaration())
        return CLCCP_READ;
    return CLCCP_NONE;
}

// The image code of the first parameter, 0 when it is none of the image
// kinds or its value is no handle.
uint32_t clccp_image_code(const llvm::CallInst &call, const bif_signature &signature)
{
    // One code per argument is required, so that codes[i] describes argument i. At least two
    // arguments are required as well, which lets the lowerings take argument 1 without a check of
    // their own.
    if (signature.codes.size() != call.arg_size() || call.arg_size() < 2 ||
        !call.getArgOperand(0)->getType()->isIntegerTy(32))
        return 0;
    const uint32_t code = signature.codes[0];
    return code >= CLCCP_IMAGE_1D && code <= CLCCP_IMAGE_3D ? code : 0;
}

llvm::Value *clccp_mode(llvm::IRBuilderBase &builder, const uint32_t *features)
{
    return builder.getInt32(hwfeat_has_feature(features, HWFEAT_SHADER_RESOURCE_TABLES) ? 2 : -1);
}

bool clccp_is_zero_constant(const llvm::Value *value)
{
    const auto *constant = llvm::dyn_cast<llvm::Constant>(value);
    return constant != nullptr && constant->isNullValue();
}

// Drops what a lowering built before it found it could not finish.
void clccp_discard(llvm::ArrayRef<llvm::Value *> built)
{
    // Deleting one value can take along others in the list. A weak handle turns null when that
    // happens instead of dangling, and the permissive form passes over constants and values still
    // in use.
    llvm::SmallVector<llvm::WeakTrackingVH, 8> dead(built.begin(), built.end());
    llvm::RecursivelyDeleteTriviallyDeadInstructionsPermissive(dead);
}

// The access value of the call's image at its packed coordinates, from the
// handle plus `handle_offset`.
llvm::Value *clccp_access(llvm::CallInst &call, const bif_signature &signature, uint32_t texel, uint32_t handle_offset,
                          const uint32_t *features)
{
    // The intrinsic is looked up before anything is built, so a null result leaves the block
    // unchanged and the caller can keep the original call.
    llvm::Function *access = vi::getDeclaration(call.getModule(), clccp_access_intrinsics[texel]);
    if (access == nullptr)
        return nullptr;
    const std::array<llvm::Value *, 2> packed = pack_image_coordinates(call, signature.codes, features);
    llvm::IRBuilder<> builder(&call);
    llvm::Value *handle = call.getArgOperand(0);
    if (handle_offset != 0)
        handle = builder.CreateAdd(handle, builder.getInt32(handle_offset));
    return builder.CreateCall(access, {packed[0], packed[1], handle, clccp_mode(builder, features)});
}

// Replaces the call with an access value and a store through it. False means that nothing was
// changed and the call stays; for that, every check comes before the first new instruction.
bool clccp_lower_write(llvm::CallInst &call, const bif_signature &signature, const uint32_t *features)
{
    // A write with a mip level would lose it: only (image, coordinates,
    // value) is lowered.
    if (call.arg_size() != 3 || !call.getType()->isVoidTy() || clccp_image_code(call, signature) == 0 ||
        !clccp_is_integer_coordinate(call.getArgOperand(1)->getType()))
        return false;
    llvm::Value *value = call.getArgOperand(2);
    if (!clccp_is_texel(value->getType()))
        return false;
    // The sign of an i32 value is not in its type, so it is taken from the signature's code for
    // the third parameter.
    const uint32_t texel = clccp_texel_of(value->getType(), signature.codes[2] == 1);
    llvm::Function *store = vi::getDeclaration(
        call.getModule(), texel == CLCCP_TEXEL_UNSIGNED ? vi::drovane_st_ucvt : vi::drovane_st_cvt, {value->getType()});
    if (store == nullptr)
        return false;
    llvm::Value *access = clccp_access(call, signature, texel, 0, features);
    if (access == nullptr)
        return false;
    llvm::IRBuilder<> builder(&call);
    builder.CreateCall(store, {value, access});
    // The call returns nothing, so it has no uses to replace before it is erased.
    call.eraseFromParent();
    return true;
}

// Handles reads of the form (image, coordinates). The caller has already checked the image code
// and the argument count; false leaves the call in place.
bool clccp_lower_plain_read(llvm::CallInst &call, const bif_signature &signature, const uint32_t *features)
{
    llvm::Type *result = call.getType();
    if (!clccp_is_texel(result) || !clccp_is_integer_coordinate(call.getArgOperand(1)->getType()))
        return false;
    const uint32_t texel = clccp_read_texel(call);
    llvm::Function *load = vi::getDeclaration(
        call.getModule(), texel == CLCCP_TEXEL_UNSIGNED ? vi::drovane_ld_ucvt : vi::drovane_ld_cvt, {result});
    if (load == nullptr)
        return false;
    // The sampler-less access is at the handle's neighbour.
    llvm::Value *access = clccp_access(call, signature, texel, 1, features);
    if (access == nullptr)
        return false;
    llvm::IRBuilder<> builder(&call);
    // The load takes the elements of the access vector as separate arguments, in their order, so
    // the number of arguments follows the type the access intrinsic returns.
    llvm::SmallVector<llvm::Value *, 3> elements;
    const unsigned count = llvm::cast<llvm::FixedVectorType>(access->getType())->getNumElements();
    for (unsigned i = 0; i < count; i++)
        elements.push_back(builder.CreateExtractElement(access, builder.getInt32(i)));
    replace_bif_call(&call, builder.CreateCall(load, elements), false);
    return true;
}

// Handles reads of the form (image, sampler, coordinates) with one texture call. Unlike the other
// lowerings it builds the coordinates before the last step that can fail, so it has to clean up
// after itself when that step does.
bool clccp_lower_sampled_read(llvm::CallInst &call, const bif_signature &signature, const uint32_t *features)
{
    llvm::LLVMContext &context = call.getContext();
    llvm::Type *result = call.getType();
    llvm::Value *coordinates = call.getArgOperand(2);
    if (!call.getArgOperand(1)->getType()->isIntegerTy(32) || !clccp_is_texture_coordinate(coordinates->getType()))
        return false;
    const uint32_t texel = clccp_read_texel(call);
    llvm::Type *i32x4 = llvm::FixedVectorType::get(llvm::Type::getInt32Ty(context), 4);
    const bool integer_texel = texel == CLCCP_TEXEL_SIGNED || texel == CLCCP_TEXEL_UNSIGNED;
    // Integer texels come back as the bits of four floats.
    if (integer_texel ? result != i32x4 : !result->isFPOrFPVectorTy())
        return false;
    // The texture call returns floats for integer texels too; the bits are turned back into
    // integers after it, without any conversion of values.
    llvm::Type *texture_result =
        integer_texel ? llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 4) : result;

    const uint32_t image = signature.codes[0];
    const bool arrayed = clccp_is_array_image(image);
    // Codes up to 4 have one dimension, 5 to 8 have two, and 9 has three. A layer is not a
    // dimension: code 6, a 2D array, gives 2 here and sets `arrayed`.
    const uint32_t dimensions = image <= 4 ? 1 : image <= 8 ? 2 : 3;
    const bool float_coordinates = coordinates->getType()->getScalarType()->isFloatTy();
    // The layer is moved whatever the target's features are, so c[3] holds it for every array
    // image, and c[2] is used only as the third coordinate.
    std::array<llvm::Value *, 4> c = split_image_coordinates(call, signature.codes, 2, true, features);
    llvm::IRBuilder<> builder(&call);
    // The split values are saved before c[2] and c[3] are overwritten, as both the old and the
    // converted ones have to go if the texture call cannot be made.
    std::vector<llvm::Value *> built(c.begin(), c.end());
    if (float_coordinates) {
        // The third coordinate travels as raw bits in an i32, so 1.0 becomes 0x3F800000. The layer
        // is converted by value instead, 3.0 to 3, but only with the feature tested below;
        // otherwise it stays a float.
        c[2] = builder.CreateBitCast(c[2], builder.getInt32Ty());
        if (hwfeat_has_feature(features, HWFEAT_FAMILY_DROVANE))
            c[3] = builder.CreateFPToSI(c[3], builder.getInt32Ty());
        built.push_back(c[2]);
        built.push_back(c[3]);
    }
    // The operand order is fixed: two coordinates, sampler, image, then the optional ones. A 3D
    // image with float coordinates gives x, y, sampler, image, z; a 2D array with integer
    // coordinates gives x, y, sampler, image, 0, layer. A 1D image still passes its second
    // coordinate, as zero.
    llvm::SmallVector<llvm::Value *, 7> operands = {c[0], c[1], call.getArgOperand(1), call.getArgOperand(0)};
    if (dimensions == 3)
        operands.push_back(c[2]);
    if (!float_coordinates)
        operands.push_back(builder.getInt32(0));
    if (arrayed)
        operands.push_back(c[3]);
    const bool tables = hwfeat_has_feature(features, HWFEAT_SHADER_RESOURCE_TABLES) != 0;
    vexa::VexaTextureParams params = {};
    params.Kind = float_coordinates ? 7 : 6;
    params.Array = arrayed ? 1 : 0;
    params.Dimensions = dimensions;
    params.LodMode = float_coordinates ? 6 : 1;
    params.Format = clccp_texture_formats[texel];
    params.SamplerIndex = tables ? 4 : -1;
    params.TextureIndex = tables ? 3 : -1;
    llvm::Value *read =
        vexa::vexa_emit_texture_call(builder, *call.getModule(), operands.data(),
                                     static_cast<uint32_t>(operands.size()), "", texture_result, params);
    // The original call has not been touched yet, so once the unused coordinates are dropped the
    // function is as it was.
    if (read == nullptr) {
        clccp_discard(built);
        return false;
    }
    if (integer_texel)
        read = builder.CreateBitCast(read, i32x4);
    replace_bif_call(&call, read, false);
    return true;
}

} // namespace

// Spreads the coordinate argument over four slots, with zeros in those it does not fill. An array
// image's layer follows its coordinates in the source; when it is moved it goes to slot 3 and its
// old place becomes zero. For a 2D array, (x, y, layer) gives {x, y, 0, layer} if moved and {x, y,
// layer, 0} if not.
std::array<llvm::Value *, 4> split_image_coordinates(llvm::CallInst &call, llvm::ArrayRef<uint32_t> codes,
                                                     unsigned coordinate, bool always_move_layer,
                                                     const uint32_t *features)
{
    llvm::Value *value = call.getArgOperand(coordinate);
    llvm::Constant *zero = llvm::Constant::getNullValue(value->getType()->getScalarType());
    std::array<llvm::Value *, 4> c = {value, zero, zero, zero};
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(value->getType())) {
        llvm::IRBuilder<> builder(&call);
        // A fourth element is ignored, while a scalar stays in slot 0 as it is.
        const unsigned count = std::min(vector->getNumElements(), 3u);
        for (unsigned i = 0; i < count; i++)
            c[i] = builder.CreateExtractElement(value, builder.getInt32(i));
    }
    if (always_move_layer || hwfeat_has_feature(features, HWFEAT_SHADER_RESOURCE_TABLES)) {
        // Without codes the image counts as no array, and the coordinates keep their places.
        const uint32_t image = codes.empty() ? 0 : codes[0];
        if (image == CLCCP_IMAGE_1D_ARRAY)
            c = {c[0], zero, zero, c[1]};
        else if (image == CLCCP_IMAGE_2D_ARRAY || image == CLCCP_IMAGE_2D_ARRAY_DEPTH)
            c = {c[0], c[1], zero, c[2]};
    }
    return c;
}

// Packs the four slots into two vectors of two 16-bit lanes, slots 0 and 1 in the first, 2 and 3
// in the second. The coordinates are read from argument 1, so this serves calls without a sampler.
// A 2D position (5, 7) becomes <5, 7> and <0, 0>.
std::array<llvm::Value *, 2> pack_image_coordinates(llvm::CallInst &call, llvm::ArrayRef<uint32_t> codes,
                                                    const uint32_t *features)
{
    std::array<llvm::Value *, 4> c = split_image_coordinates(call, codes, 1, false, features);
    llvm::IRBuilder<> builder(&call);
    llvm::Type *i16 = builder.getInt16Ty();
    llvm::Value *pair_zero = llvm::Constant::getNullValue(llvm::FixedVectorType::get(i16, 2));
    std::array<llvm::Value *, 2> packed;
    for (unsigned pair = 0; pair < 2; pair++) {
        llvm::Value *lanes = pair_zero;
        for (unsigned lane = 0; lane < 2; lane++) {
            // Wider coordinates keep their low 16 bits, so 70000 becomes 4464; narrower ones are
            // extended with their sign.
            llvm::Value *value = builder.CreateSExtOrTrunc(c[pair * 2 + lane], i16);
            // The pair starts as zeros.
            if (!clccp_is_zero_constant(value))
                lanes = builder.CreateInsertElement(lanes, value, builder.getInt32(lane));
        }
        // When neither lane needed an insert this is still the constant zero vector, and no
        // instruction was made for it.
        packed[pair] = lanes;
    }
    return packed;
}

// Lowers what it can and ignores the results of the lowerings: a call that one of them refuses
// stays an ordinary call.
void lower_image_builtins(llvm::Function &F, compiler &compiler)
{
    const uint32_t *features = compiler.config != nullptr ? compiler.config->features : compiler.target.features;
    // The calls are gathered first, because lowering erases calls and inserts new ones in the very
    // blocks this loop walks.
    std::vector<llvm::CallInst *> calls;
    for (llvm::BasicBlock &block : F)
        for (llvm::Instruction &instruction : block)
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                calls.push_back(call);
    for (llvm::CallInst *call : calls) {
        bif_signature signature;
        const clccp_kind kind = clccp_classify(*call, &signature);
        if (kind == CLCCP_WRITE) {
            // A write checks its image code itself; for reads the check is made in the next
            // condition, before either read lowering uses the first code.
            clccp_lower_write(*call, signature, features);
        } else if (kind == CLCCP_READ && clccp_image_code(*call, signature) != 0) {
            // Reads with a mip level or a sample index stay calls.
            if (call->arg_size() == 2)
                clccp_lower_plain_read(*call, signature, features);
            else if (call->arg_size() == 3)
                clccp_lower_sampled_read(*call, signature, features);
        }
    }
}

} // namespace clcc
