#ifndef VEXA_PASSES_EMIT_H
#define VEXA_PASSES_EMIT_H

// The small emitters of Drovane intrinsic calls that the translator to
// LLVM IR shares with the Vexa IR passes. Each declares its intrinsic in
// the module on first use and returns the call the builder inserted, or
// NULL when the operands do not fit the intrinsic's signature.

#include <stdint.h>

#include <llvm/IR/IRBuilder.h>

namespace llvm {
class Module;
class Type;
class Value;
} // namespace llvm

namespace vexa {

// A varying load: intrinsic 1520 overloaded on the result type with the
// control word (b << 16) | (a & 0xFFFF) as an i64, the sample value and
// the address.
llvm::CallInst *vexa_emit_intrinsic_1520(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t A, uint32_t B, llvm::Value *Sample, llvm::Value *Address);
// A centre varying load: intrinsic 1523 with the control word Flag << 16
// and the address.
llvm::CallInst *vexa_emit_intrinsic_1523(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Flag, llvm::Value *Address);
// Flat attribute reads: intrinsics 1525 and 1529 (integer results) with
// the control word Zero (always 0) and the address.
llvm::CallInst *vexa_emit_intrinsic_1525(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address);
llvm::CallInst *vexa_emit_intrinsic_1529(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address);
// System varyings: intrinsic 1527 with the control word
// (Selector << 16) | Mode and the sample value, and 1528 at the centre
// with the control word Selector << 16.
llvm::CallInst *vexa_emit_intrinsic_1527(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Mode, uint32_t Selector, llvm::Value *Sample);
llvm::CallInst *vexa_emit_intrinsic_1528(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Selector);

// The parameters of a texture operation that the texture call packs into
// its 64-bit descriptor constant.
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

// A texture operation: intrinsic 1647 for kind 5, and kind 7 with LOD mode
// 5 or 7; 1646 otherwise; overloaded on (result type, type of Args[0]),
// the descriptor constant after the first two arguments. The builder's
// fast-math flags are off for the call. NULL for fewer than four arguments.
llvm::CallInst *vexa_emit_texture_call(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Value *const *Args,
                                       uint32_t Count, llvm::Type *ResultType, const VexaTextureParams &Params);
// The descriptor constant of the parameters.
uint64_t vexa_texture_descriptor_pack(const VexaTextureParams &Params);

} // namespace vexa

#endif
