#ifndef VEXA_DROVANE_LOWERING_SUPPORT_H
#define VEXA_DROVANE_LOWERING_SUPPORT_H

// Small DAG builders and lookups the lowering's routines share.

#include <llvm/ADT/StringRef.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

struct cmpbe_chunk_VBS2;

namespace llvm {
class APInt;
class DrovaneSubtarget;
class SelectionDAG;
struct KnownBits;
} // namespace llvm

// The name of uniform slot Slot in the table Names (its low or high word).
// With "drovane-decorate-fau" the uniform register names are decorated
// from the module's "drovane.set.fau.ram.offset" entries (value, offset g,
// size d, base b): the word at byte e = 8 * Slot (+ 4 for the high word),
// inside the first entry with b <= e < b + d, is named
// "<name>_<value>_<e + g - b in hex>"; the name is kept in the module as a
// named metadata node. Empty without a table or for a slot past the
// uniform registers.
llvm::StringRef drovane_uniform_slot_name(const char *const *Names, unsigned Slot, llvm::SelectionDAG &DAG,
                                          bool LowWord);

// The packed list of lane-mode codes C1, C2, C3 up to the first zero:
// bits 4-7 the count, bits 8-15, 16-23 and 24-31 the codes.
uint64_t drovane_pack_lane_codes(unsigned C1, unsigned C2 = 0, unsigned C3 = 0);

// Lane L of X: node 339 (X, L), or with the warp lane mask node 340
// (X, L, packed list of the codes up to the first zero).
llvm::SDValue drovane_dag_lane_read(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::SDValue X, llvm::SDValue L,
                                    const llvm::DrovaneSubtarget &ST, unsigned C1, unsigned C2, unsigned C3);

// The high part of V as type T: the high word (subreg_1) or the high pair
// (subreg_2_subreg_3) of a value wider than 32 bits, else V reinterpreted.
llvm::SDValue drovane_dag_high_part(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::EVT T, llvm::SDValue V);

// The sub-register index that takes the low Bits of a wider value (the
// whole of a tuple up to seven words; subreg_0 up to 32 bits).
unsigned drovane_low_subreg_index(uint64_t Bits);

// V as type T: the operand of a zero extension from T, else V reinterpreted.
llvm::SDValue drovane_dag_to_type(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::SDValue V, llvm::EVT T);

// A zero extension or a zero constant.
bool drovane_is_zext_or_zero(const llvm::SDNode *N);

// The stage of a module record (7 without one or without a stage part):
// by the first present of ccom, cfra, cver, ctsc, ctse, cgeo and cble,
// 3, 1, 0, 4, 5, 6 and 2.
unsigned drovane_shader_stage_of_record(const cmpbe_chunk_VBS2 *Record);

// False without a record, true with a blend part; otherwise whether the
// shader variant (language) of the first present stage part is neither 3
// nor 5 (false when there is none).
bool drovane_shader_variant_not_3_or_5(const cmpbe_chunk_VBS2 *Record);

// True unless there is a record without blend part whose first present
// stage part has variant 7, and the module options record is missing or
// has its SPIR-V flag (fourth byte) clear.
bool drovane_shader_variant_test_7(const cmpbe_chunk_VBS2 *Record);

// What is known of the bits and sign bits of a target node's result.
void drovane_known_bits_of_target_node(llvm::SDValue Op, llvm::KnownBits &Known, const llvm::APInt &DemandedElts,
                                       const llvm::SelectionDAG &DAG, unsigned Depth);
unsigned drovane_num_sign_bits_of_target_node(llvm::SDValue Op, const llvm::APInt &DemandedElts,
                                              const llvm::SelectionDAG &DAG, unsigned Depth);

#endif
