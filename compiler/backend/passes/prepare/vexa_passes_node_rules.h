#ifndef VEXA_PASSES_NODE_RULES_H
#define VEXA_PASSES_NODE_RULES_H

// The rewrite rules of VexaOptimizeNode. Each takes one instruction I,
// builds what it needs immediately before I (I's debug location, no names)
// unless it says otherwise, never erases I, and returns the value that is to
// replace I, or I itself for no change. "Relaxed" rules change precision and
// apply only when the pass's relaxed-precision mark is set.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace llvm {
class CallInst;
class ExtractElementInst;
class Instruction;
class LoopInfo;
class Value;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;

// The Drovane identifier of the function V calls directly, or 0 (also for
// a null V or a V that is no call).
intrinsic::ID vexa_node_drovane_id(const llvm::Value *V);

// Ordinary instructions.

// V when E is null; else V's scalar at E's constant index: the scalar of the
// outermost insert of V's constant-index insert chain at that index, or a new
// extract of V built before E.
llvm::Value *vexa_reextract(llvm::Value *V, llvm::ExtractElementInst *E);
// 1: float to signed integer conversions, 2: to unsigned, 3: conversions to
// floating point, 0: any other identifier.
unsigned vexa_conversion_intrinsic_kind(intrinsic::ID Id);

// fmul of fpext(extract(-v, k)) with itself: the square without the
// negation.
llvm::Value *vexa_node_square_negated_lane(llvm::Instruction *I);
// and of (x < a), (x < b) and their swapped forms: x < minimum(a, b); the
// same with maximum for >.
llvm::Value *vexa_node_compare_pair_to_minmax(llvm::Instruction *I);
// (relaxed) sext/zext to 32 bits of a 16-bit conversion of a 16-bit value:
// the 32-bit conversion.
llvm::Value *vexa_node_widen_conversion(llvm::Instruction *I);
// (relaxed) fpext of a conversion to half (or of its lane) of a value of the
// extension's type: that value.
llvm::Value *vexa_node_remove_conversion_pair(llvm::Instruction *I);
// bitcast to two lanes of zext(trunc(x >> w)): (high half of x, 0).
llvm::Value *vexa_node_high_half_to_lane0(llvm::Instruction *I);
// select on a vector that inserts one scalar into every lane: a scalar
// condition.
llvm::Value *vexa_node_splat_condition(llvm::Instruction *I);
// extract at a constant index of an insert chain or a shuffle: the lane's
// source.
llvm::Value *vexa_node_simplify_extract(llvm::Instruction *I);
// Every shuffle: an insert chain of its operands' lanes.
llvm::Value *vexa_node_expand_shuffle(llvm::Instruction *I);
// An insert chain that puts back every lane of one vector: that vector.
llvm::Value *vexa_node_rebuilt_vector(llvm::Instruction *I);
// An insert chain of two half lanes that are phis, selects or lane pairs of
// the same shape: one two-lane half operation.
llvm::Value *vexa_node_two_lane_half(llvm::LoopInfo *Loops, llvm::Instruction *I);

// Intrinsic calls and conversions.

// fptoui, fptosi and the float-to-integer intrinsics: an integer plus a
// fraction the conversion drops, then (relaxed) a conversion of an fptrunc
// to half of a 32-bit value converting that value directly.
llvm::Value *vexa_simplify_float_to_int(const bool *RelaxedPrecision, llvm::Instruction *I);
// I's operand is (u|s)itofp(x) + c with c zero or strictly between Lo and
// Hi: the conversion gives x (extended to I's width).
llvm::Value *vexa_fold_integer_fraction(llvm::Instruction *I, float Lo, float Hi);
// fptrunc and the conversions to half: a half phi in place of a float phi of
// extensions from half, conversions of extensions, the plain conversion as
// fptrunc.
llvm::Value *vexa_simplify_half_conversion(llvm::LoopInfo *Loops, llvm::Instruction *I);
// A vector load of the uniform intrinsics whose used lanes have a gap: one
// narrowed load per run of used lanes.
llvm::Value *vexa_split_vector_load(llvm::CallInst *I);
// A vector load whose used lanes span fewer lanes: a load of the next listed
// size from the first used lane.
llvm::Value *vexa_narrow_vector_load(llvm::CallInst *I);
// Every user of V (through extracts and shuffles) is an fpext to 32-bit
// scalars; true without users.
bool vexa_users_extend_to_f32(llvm::Value *V);

// llvm.fma and 1434 with a constant factor 0, 1 or -1, or llvm.fma with a
// zero addend.
llvm::Value *vexa_node_fold_multiply_add(llvm::CallInst *I);
// 1512, 1514 (relaxed): a half load whose users all extend it loads float.
llvm::Value *vexa_node_widen_half_load(llvm::CallInst *I);
// 1533, 1534, 1545 of a 1656 or 1657 call: the variant selection outermost.
llvm::Value *vexa_node_distribute_variant_select(llvm::CallInst *I);
// The integer-to-float intrinsics of a 16-bit value extended to 32 bits.
llvm::Value *vexa_node_convert_extended_integer(llvm::CallInst *I);
// 1646, 1647: a constant sixth argument rounded to an integral value in
// place, when View's byte 28 is set; true when it changed.
bool vexa_node_round_texture_constant(const VexaFeatureView *View, llvm::CallInst *I);

} // namespace vexa

#endif
