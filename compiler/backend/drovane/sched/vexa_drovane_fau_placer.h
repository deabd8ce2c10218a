#ifndef VEXA_DROVANE_FAU_PLACER_H
#define VEXA_DROVANE_FAU_PLACER_H

// FAU constant placement: an instruction, or the two of a tuple, reads at
// most one 64-bit FAU source. When a group reads two 32-bit values held in
// different places (two uniform slots, or a uniform slot and a number), the
// module's FAU allocator is asked for one slot holding both, and the
// group's operands are then rewritten to read its two halves.
//
// The post-register-allocation scheduler knows the same record as its FAU
// context, with solveTuple and commitTuple for a tuple's two instructions;
// global constant propagation uses it for single instructions.

#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class MachineInstr;
class Module;
} // namespace llvm

// Whether the group's constants may share one new slot: a 32-bit first
// instruction, exactly two constants, each a number or a uniform slot, not
// two numbers; a number only with AllowNumeric, on no instruction of the
// 1128 / 1129 / 1447 / 1448 / 1526-1529 kind, and not when an instruction of
// the group already encodes that number in an instruction-word field.
bool drovane_fau_group_eligible(llvm::MachineInstr *const *instructions, unsigned count,
                                llvm::ArrayRef<DrovaneConstant> constants, bool allowNumeric);

// The user builds it on its stack for one function, initialises the
// allocator (64 slots, granularity 0) before the first request and writes
// its layout back after the last.
class DrovaneFAUConstantPlacer {
  public:
    DrovaneFAUConstantPlacer(llvm::Module &M, bool allowNumeric) : module(&M), c2f(allowNumeric) {}

    // On success the request describes the slot and its contents; nothing
    // in the instructions has changed yet. A refused request changes
    // nothing but may leave entries in the request: reset it before the
    // next one.
    bool tryPlace(llvm::MachineInstr *const *instructions, unsigned count, llvm::ArrayRef<DrovaneConstant> constants,
                  vexa::VexaFAURequest &request);
    // Commits a request tryPlace accepted and rewrites the group's constant
    // sources to the slot's halves; slot gets the last slot written, -1
    // when no operand was rewritten. A request whose slot other requests
    // filled after it was made moves to another slot first; with none
    // left, nothing changes.
    void apply(llvm::MachineInstr *const *instructions, unsigned count, const vexa::VexaFAURequest &request,
               int32_t &slot);

    // The scheduler's names for the same two steps.
    bool solveTuple(llvm::MachineInstr *const *instructions, unsigned count, llvm::ArrayRef<DrovaneConstant> constants,
                    vexa::VexaFAURequest &assignment)
    {
        return tryPlace(instructions, count, constants, assignment);
    }
    void commitTuple(llvm::MachineInstr *const *instructions, unsigned count, const vexa::VexaFAURequest &assignment,
                     int32_t &slot)
    {
        apply(instructions, count, assignment, slot);
    }

    // The module whose records hold the layout.
    llvm::Module *module;
    // Numbers may move into new uniform slots.
    bool c2f;
    vexa::VexaFAUAllocator allocator;
};

// The post-register-allocation scheduler's FAU context is this record.
using DrovaneFAUContext = DrovaneFAUConstantPlacer;

// Operand indices of an instruction's sources in the standard layout: from
// its definition count up to, not including, its last explicit operand, in
// steps of two (each source is followed by its modifier operand).
struct DrovaneSourceOperands {
    unsigned First;
    unsigned End;
};
DrovaneSourceOperands drovane_source_operands(const llvm::MachineInstr &MI);

// A FAU source that is one of the uniform registers "u0" .. "u127".
bool drovane_constant_is_uniform_slot(const DrovaneConstant &C);
// A whole-value read selects the low word as a low-word read does.
bool drovane_constant_reads_low_word(const DrovaneConstant &C);

#endif
