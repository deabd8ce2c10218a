#ifndef VEXA_PASSES_EMIT_H
#define VEXA_PASSES_EMIT_H

// The small emitters of Drovane intrinsic calls that the translator to
// LLVM IR shares with the Vexa IR passes. Each declares its intrinsic in
// the module on first use and returns the call the builder inserted, or
// NULL when the operands do not fit the intrinsic's signature. The calls
// take the builder's insertion point, debug location and the given name.

#include <stdint.h>

#include <llvm/ADT/Twine.h>
#include <llvm/IR/IRBuilder.h>

namespace llvm {
class CallInst;
class ConstantInt;
class Function;
class Module;
class Type;
class Value;
} // namespace llvm

namespace vexa {

// A call of the declaration with Args at the builder's position, or NULL
// when the declaration is null or an argument's type is not its
// parameter's (the verifier would reject the call).
llvm::CallInst *vexa_emit_fitting_call(llvm::IRBuilderBase &Builder, llvm::Function *Declaration,
                                       llvm::ArrayRef<llvm::Value *> Args, const llvm::Twine &Name);

// A varying load: intrinsic 1520 overloaded on the result type with the
// control word (b << 16) | (a & 0xFFFF) as an i64, the sample value and
// the address.
llvm::CallInst *vexa_emit_intrinsic_1520(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t A, uint32_t B, llvm::Value *Sample, llvm::Value *Address,
                                         const llvm::Twine &Name = "");
// A centre varying load: intrinsic 1523 with the control word Flag << 16
// and the address.
llvm::CallInst *vexa_emit_intrinsic_1523(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Flag, llvm::Value *Address, const llvm::Twine &Name = "");
// Flat attribute reads: intrinsics 1525 and 1529 (integer results) with
// the control word Zero (always 0) and the address.
llvm::CallInst *vexa_emit_intrinsic_1525(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address, const llvm::Twine &Name = "");
llvm::CallInst *vexa_emit_intrinsic_1529(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address, const llvm::Twine &Name = "");
// System varyings: intrinsic 1527 with the control word
// (Selector << 16) | Mode and the sample value, and 1528 at the centre
// with the control word Selector << 16.
llvm::CallInst *vexa_emit_intrinsic_1527(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Mode, uint32_t Selector, llvm::Value *Sample,
                                         const llvm::Twine &Name = "");
llvm::CallInst *vexa_emit_intrinsic_1528(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Selector, const llvm::Twine &Name = "");

// The twelve fields of a texture operation's 64-bit descriptor, in the
// order the texture call takes them. Descriptor bits: SamplerIndex 0-5 and
// TextureIndex 6-11 (-1, no table, is stored as 16), Kind 12-14,
// Multisample 15, Shadow 16, Array 17, Dimensions 18-19, LodMode 20-22,
// Format 24-27, Reserved0 28 (the skip flag), Reserved1 30, Projective 33;
// bit 29 is set only by the pair call. Each value is cut to its field.
struct VexaTextureParams {
    uint32_t Kind;
    uint32_t Multisample;
    uint32_t Shadow;
    uint32_t Array;
    uint32_t Dimensions;
    uint32_t LodMode;
    uint32_t Format;
    uint32_t Reserved0;
    int32_t SamplerIndex;
    int32_t TextureIndex;
    uint32_t Reserved1;
    uint32_t Projective;
};

// The descriptor constant of the parameters.
uint64_t vexa_texture_descriptor_pack(const VexaTextureParams &Params);

// Whether a descriptor selects the second intrinsic of its pair (1647 of
// 1646, 1655 of 1654): kind 5, or kind 7 with bits 20-22 at 5 or 7.
bool vexa_texture_descriptor_converting(uint64_t Descriptor);

// A texture operation: arguments Args[0], Args[1], the descriptor, then
// Args[2] onwards; intrinsic 1646 or 1647 overloaded on (result type, type
// of Args[0]). The builder's fast-math flags are off for the call and
// restored after it. NULL for fewer than four arguments (the intrinsics fix
// five parameters) or arguments that do not fit.
llvm::CallInst *vexa_emit_texture_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Value *const *Args,
                                       uint32_t Count, const llvm::Twine &Name, llvm::Type *ResultType,
                                       const VexaTextureParams &Params);

// A two-texture operation: intrinsic 1654, or 1655 for a converting
// descriptor, overloaded on the result type, with the arguments A and B as
// i32 constants and Descriptor. With SetBit29 the call's descriptor gets
// bit 29 when it lacks it. NULL without a descriptor or result type.
llvm::CallInst *vexa_emit_texture_pair_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                            uint32_t A, uint32_t B, llvm::ConstantInt *Descriptor, bool SetBit29,
                                            const llvm::Twine &Name);

// Whether a texture call is a plain fetch: at most five arguments and a
// constant descriptor of kind 7, bits 18-19 at 2, bits 20-22 at 6 or 7,
// bits 24-27 at 0 or 4, and bits 15 to 17 clear.
bool vexa_texture_call_is_simple_fetch(const llvm::CallInst *Call);

// Whether two texture calls can share one operation: their descriptors
// agree in bits 0-5, 6-11 and 20-22, their arguments 0 and 1 are the same
// values, and bits 20-22 are not 6 in a fragment-shader function, not 7 in
// any other.
bool vexa_texture_calls_compatible(const llvm::CallInst *CallA, const llvm::CallInst *CallB);

// Whether a function is one of a fragment shader: its module record has a
// fragment part and no compute part, the language of its first stage part
// is no OpenCL one (3, 5) unless the record has a blend part, and its
// function record marks it neither another function nor a vertex piece.
bool vexa_is_fragment_shader_function(const llvm::Function &F);

// The control word of a two-texture operation made of CallA and CallB, from
// their constant arguments 3 and 4 and the scalar widths of their results;
// 0 when an argument 3 or 4 is no constant.
uint32_t vexa_texture_pair_control(const llvm::CallInst *CallA, const llvm::CallInst *CallB);

// Fields of a packed constant, read from its low 64 bits; the first
// argument is not read.
uint32_t vexa_const_byte0(const void *Unused, const llvm::ConstantInt *C);
uint32_t vexa_const_byte1(const void *Unused, const llvm::ConstantInt *C);
bool vexa_const_byte3_is_ff(const void *Unused, const llvm::ConstantInt *C);
uint32_t vexa_const_low16(const void *Unused, const llvm::ConstantInt *C);

} // namespace vexa

#endif
