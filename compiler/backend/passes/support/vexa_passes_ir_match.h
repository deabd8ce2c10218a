#ifndef VEXA_PASSES_IR_MATCH_H
#define VEXA_PASSES_IR_MATCH_H

// Small matchers and builders on LLVM IR that the Vexa IR passes, the IR
// emission and the code generator share: calls of Drovane intrinsics behind
// casts and constant offsets, bounds on the lane operands of texture calls,
// the lane-value comparison of a warp, TBAA and alias-scope metadata, float
// conversion and the vector lanes a value's users read.
//
// A call of intrinsic N is a direct call of a function whose name the
// Drovane intrinsic table reads as N (LLVM gives those functions ID 0).

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/IRBuilder.h>

#include <stdint.h>

namespace llvm {
class BitVector;
class CallInst;
class ConstantFP;
class Instruction;
class LLVMContext;
class MDNode;
class Module;
class Value;
} // namespace llvm

namespace vexa {

// The warp widths a target may have; at most one is expected to be set.
struct VexaWarpWidthFlags {
    bool Lanes16 = false;
    bool Lanes4 = false;
    bool Lanes8 = false;
};

// The low 64 bits of V when it is an integer constant (the first word of a
// wider one), to be compared unsigned.
bool vexa_constant_low64(const llvm::Value *V, uint64_t &Out);

// V as a call of Id, or null.
llvm::CallInst *vexa_intrinsic_call(llvm::Value *V, intrinsic::ID Id);

// The intrinsic V calls; not_intrinsic for anything but a call of one.
intrinsic::ID vexa_intrinsic_id(const llvm::Value *V);

// The calls of Id in M: declaration by declaration (the overloads in module
// order), each declaration's calls in its use order.
llvm::SmallVector<llvm::CallInst *, 16> vexa_intrinsic_calls(llvm::Module &M, intrinsic::ID Id);

// The call of Id that V is, possibly behind zext(trunc(.)), an added
// constant and an and with 0xFFFF, in the positions shown:
//   C, zext(trunc C), add(C, K), zext(add(trunc C, K)), and(C, 0xFFFF),
//   and(add(C, K), 0xFFFF)
// Offset receives the low 32 bits of K (0 without one); null for any other
// form. Offset is 0 whenever null is returned.
llvm::CallInst *vexa_match_intrinsic_with_offset(llvm::Value *V, intrinsic::ID Id, uint32_t &Offset);

// Whether argument 3 of Call is a constant no larger than Limit3, or a
// sampler (1478) or image-sampler (1467) index with such an offset, and
// argument 4 a constant no larger than Limit4 (the offset of argument 3 as
// well), or an image (1466) or image-sampler index with an offset no larger
// than Limit4. With RequireEqual, two constant arguments must be equal.
// False for a call of fewer than five arguments.
bool vexa_lane_value_matches(llvm::CallInst *Call, uint32_t Limit3, uint32_t Limit4, bool RequireEqual);

struct VexaPairedSampleMatch {
    // Operand 0 of the attribute index (1460) of the sampled address; set
    // only when the address is such an index.
    uint32_t Value = 0;
    // The varying load both coordinates are taken from.
    llvm::CallInst *Matched = nullptr;
    // The texture call examined.
    llvm::CallInst *Examined = nullptr;
};

// Whether the texture call Call takes its two coordinates as lanes 0 and 1
// of one varying load (1520, 1522, 1523 or 1524) used by nothing else,
// whose descriptor kind (bits 0 to 4) is in KindMask and whose bits 16 to
// 31 are clear, sampling a constant address or an attribute index with an
// offset below 8; the lane arguments must pass vexa_lane_value_matches with
// limits 3 and equal constants. Out receives the calls on success.
bool vexa_match_paired_sample_extracts(llvm::CallInst *Call, uint32_t KindMask, VexaPairedSampleMatch &Out);

// The address a varying load of a paired sample reads: operand 2 for a
// descriptor of kind 2, else operand 1; null without a constant descriptor.
llvm::Value *vexa_paired_sample_address(llvm::CallInst *Sample);

// 1 when Call is a simple fetch (vexa_texture_call_is_simple_fetch) and,
// besides, argument 3 is at most 7 (a constant or a 1478 or 1467 index with
// such an offset) and argument 4 below 8 (a constant or a 1466 or 1467
// index); else 0.
uint32_t vexa_texel_offsets_small(llvm::CallInst *Call);

// The lanes of a warp: 4, 8 or 16 (the OR of those set), 0 for none.
uint32_t vexa_warp_lane_count(const VexaWarpWidthFlags &Flags);

// icmp eq (V, clper(V, Lane, S)) at the builder's position, S 8 for warps
// of 4, 16 for 8, else 24: whether V equals its value in lane Lane. Null,
// with nothing emitted, when the module holds the intrinsic's name with
// another type.
llvm::Value *vexa_emit_lane_value_compare(llvm::IRBuilderBase &Builder, llvm::Module &M,
                                          const VexaWarpWidthFlags &Flags, llvm::Value *V, uint32_t Lane);

// The struct-path TBAA tag of Key in the tree of root RootName with one
// scalar type ScalarName: a struct type "attraccess" whose one field is the
// scalar at offset Key, accessed at that offset (marked constant on
// request). Every key of a tree has its own tag; equal arguments give the
// same node.
llvm::MDNode *vexa_tbaa_keyed_access_tag(llvm::LLVMContext &Context, llvm::StringRef RootName,
                                         llvm::StringRef ScalarName, uint64_t Key, bool IsConstant);

// The tag of an attribute access at Offset: the keyed tag of the
// "TBAA Attributes" tree, scalar "attr".
llvm::MDNode *vexa_tbaa_attribute_access_tag(llvm::LLVMContext &Context, uint64_t Offset, bool IsConstant);

// Adds to I's "alias.scope" list a new scope in a domain named
// "OmitDepSlot7" (Seventh) or "OmitDepSlot6": the clause dependency
// analysis then leaves that dependency slot out for I.
void vexa_add_omit_dep_slot_scope(llvm::LLVMContext &Context, llvm::Instruction *I, bool Seventh);
// Whether a scope of List (null allowed) is in that domain.
bool vexa_scope_list_omits_dep_slot(const llvm::MDNode *List, bool Seventh);

// C's value rounded to binary32, to nearest even.
float vexa_apfloat_to_float(const llvm::ConstantFP *C);

// Sets in Bits (sized to V's lane count) the lanes V's users read: the
// constant index of an extractelement, the mask lanes of a shufflevector
// that select V (as either operand or both); any other use, a variable
// index among them, reads every lane.
void vexa_demanded_vector_elements(llvm::Value *V, llvm::BitVector &Bits);

} // namespace vexa

#endif
