#ifndef VEXA_DROVANE_VARARGS_H
#define VEXA_DROVANE_VARARGS_H

// Variable arguments. A va_list is {area, offset}: the address the
// variable-argument area is reached from (pointer size P of address space
// 0, at 0) and the byte offset of the next argument from it (unsigned 16
// bits at P, 2-byte aligned: read zero-extended to 32 bits, written
// truncated). The formal-argument lowering of a variadic function records
// where its variable arguments start; VASTART, VAARG, VACOPY and VAEND
// become loads and stores of the va_list, built at the location and IR
// order of the node they replace. Which way the stack grows is the frame
// lowering's: the area is reached from stack offset 0 either way, and an
// argument at offset o lies at area + o on a stack growing down, below
// area at -(o + size) on one growing up.

#include <llvm/CodeGen/SelectionDAGNodes.h>
#include <llvm/IR/CallingConv.h>

#include <stdint.h>

namespace llvm {
class CCState;
class SelectionDAG;
class TargetLowering;
} // namespace llvm

// Offset = the state's next stack offset: the end of the fixed arguments.
void drovane_record_varargs_offset(uint32_t &Offset, const llvm::CCState &State);

// 8 whatever the inputs: the call and formal-argument lowerings take a
// nonzero answer as the choice of the standard assignment function.
unsigned drovane_cc_assign_selector(llvm::CallingConv::ID CC, unsigned Value);

// VASTART (chain, va_list, source value): stores the area address and the
// function's varargs offset into the va_list; the chain after both.
llvm::SDValue drovane_lower_vastart(llvm::SDNode *N, llvm::SelectionDAG &DAG, const llvm::TargetLowering &TL);

// VAARG (chain, va_list, source value, alignment A) of type T: the offset
// rounded up to A, the value of T read there, the offset advanced by A (not
// by T's size). MERGE_VALUES {value, chain}.
llvm::SDValue drovane_lower_vaarg(llvm::SDNode *N, llvm::SelectionDAG &DAG, const llvm::TargetLowering &TL);

// VACOPY (chain, destination, source, their source values): both fields
// copied, P + 2 bytes; a token factor of the two stores.
llvm::SDValue drovane_lower_vacopy(llvm::SDNode *N, llvm::SelectionDAG &DAG, const llvm::TargetLowering &TL);

// VAEND: no code, its input chain.
llvm::SDValue drovane_lower_vaend(llvm::SDNode *N);

// For a VAARG of a vector type that type legalisation splits (or widens):
// VAARG nodes of the type it becomes, one after the other on the chain,
// each with the va_list and alignment of N, joined (and filled up with
// undefined elements to the widened type) into a MERGE_VALUES {value,
// chain} whose results replace N's. An empty value leaves N to LLVM: a
// scalar, a type legalisation keeps, or one whose elements change.
llvm::SDValue drovane_replace_vaarg_results(llvm::SDNode *N, llvm::SelectionDAG &DAG, const llvm::TargetLowering &TL);

#endif
