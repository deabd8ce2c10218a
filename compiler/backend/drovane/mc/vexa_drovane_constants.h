#ifndef VEXA_DROVANE_CONSTANTS_H
#define VEXA_DROVANE_CONSTANTS_H

// The constants an instruction reads through its source operands: one
// record per source (a number, a fast-access uniform, a symbol, a declared
// external global), whether two records name the same clause constant, and
// the collection of an instruction's distinct constant sources that the
// clause budget, the dependency analysis and the patcher count.
//
// A source's target flags pick the 32-bit word of a 64-bit value it reads:
// 1 the low word, 2 the high word, 0 the whole value.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineOperand.h>

#include <cstdint>

namespace llvm {
class MachineInstr;
class MCInstrDesc;
} // namespace llvm

enum DrovaneConstantKind : int32_t {
    // An integer or floating-point immediate; value holds the bits read.
    DrovaneConstantNumeric = 0,
    // A symbol or global with a FAU name; value holds its source code.
    DrovaneConstantUniform = 1,
    // Anything else (block, defined global, constant-pool entry, ...).
    DrovaneConstantSymbolic = 2,
    // A global with external linkage that the module only declares.
    DrovaneConstantExternalGlobal = 3,
};

struct DrovaneConstant {
    int32_t kind = DrovaneConstantSymbolic;
    // A copy of the operand read; its target flags select the word.
    llvm::MachineOperand operand = llvm::MachineOperand::CreateImm(0);
    // Zero for Symbolic and ExternalGlobal entries.
    uint64_t value = 0;

    static DrovaneConstant fromOperand(const llvm::MachineOperand &MO);
    // Whether the two records need one clause constant. A whole-value and a
    // low-word read of one value are the same source; a high-word read is
    // another. Without strictUniformWords, uniforms ignore the word too.
    bool isSameSource(const DrovaneConstant &Other, bool strictUniformWords) const;
};

using DrovaneConstantList = llvm::SmallVectorImpl<DrovaneConstant>;

// Appends to List each constant source of MI not in it yet, in source order.
// unitClass 0 takes MI's own class; a split instruction's class is that of
// the part reading the source. A FMA-slot read of the integer or +0.0 zero
// costs no constant, nor does a source the instruction word encodes itself.
// With skipUniforms, uniform sources are left out. A symbolic high-word
// read brings its low word along.
void drovane_collect_constant_operands(const llvm::MachineInstr &MI, unsigned unitClass, bool skipUniforms,
                                       DrovaneConstantList &List);

// At least two declared external globals.
bool drovane_constants_have_two_globals(llvm::ArrayRef<DrovaneConstant> List);
// At least two declared external globals read whole or through their low
// word.
bool drovane_constants_have_two_global_low_reads(llvm::ArrayRef<DrovaneConstant> List);

// Whether operand Index of an instruction of Desc is a zero that the FMA
// slot reads without a constant (unitClass 0: the descriptor's own class).
bool drovane_operand_is_free_zero(const llvm::MCInstrDesc &Desc, unsigned Index, const llvm::MachineOperand &MO,
                                  unsigned unitClass);

#endif
