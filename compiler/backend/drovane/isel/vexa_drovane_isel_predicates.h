#ifndef VEXA_DROVANE_ISEL_PREDICATES_H
#define VEXA_DROVANE_ISEL_PREDICATES_H

// The behaviour behind the selector's named pattern predicates, node
// predicates and node transforms (isa/DrovaneSelectionPredicates.td). The
// generated matcher calls them by record; each record passes its own number.

#include <llvm/CodeGen/ISDOpcodes.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

#include <cstdint>

namespace llvm {

class DrovaneSubtarget;
class SelectionDAG;

// Pattern predicates 0-18: subtarget features; false for any other number.
bool drovane_pattern_predicate(const DrovaneSubtarget &ST, unsigned Number);

// Node predicates 0-39 on N; a number not listed behaves as 22.
bool drovane_node_predicate(SelectionDAG &DAG, SDNode *N, unsigned Number);

// Transforms 1-125 of V (0, the shared zero, is the selector's); V itself for
// a number not listed or a node the transform does not apply to.
SDValue drovane_node_transform(SelectionDAG &DAG, SDValue V, unsigned Number);

// The modifier value of a condition code in the compare-modifier table; 0
// for a code the table lacks.
uint8_t drovane_condition_modifier(ISD::CondCode CC);

// The value of a Constant or TargetConstant node as an unsigned 64-bit
// integer (a wider value's first word).
bool drovane_constant_value(SDValue V, uint64_t &Out);

// The i64 target constant of a packed list of the given values.
SDValue drovane_list_constant(SelectionDAG &DAG, std::initializer_list<uint8_t> Values);

} // namespace llvm

#endif
