#ifndef VEXA_DROVANE_PIPE_COUNTS_H
#define VEXA_DROVANE_PIPE_COUNTS_H

// Which of the two tuple units alone can run an instruction, and how many
// such instructions a block holds: what the passes that even out the FMA
// and ADD work count by.

#include <cstdint>

namespace llvm {
class MachineBasicBlock;
class MachineInstr;
class MCSubtargetInfo;
} // namespace llvm

// FMA-only is unit class 1 without an alternative opcode, ADD-only unit
// class 2; anything else runs on either unit or on neither.
enum DrovanePipeBinding : uint8_t {
    DROVANE_PIPE_EITHER = 0,
    DROVANE_PIPE_FMA_ONLY = 1,
    DROVANE_PIPE_ADD_ONLY = 2,
};

// Reads the cached unit class and alternative when the instruction has
// them, else what drovane_mi_init_unit_class would cache; the instruction
// is not changed.
DrovanePipeBinding drovane_pipe_binding(const llvm::MachineInstr &MI, const llvm::MCSubtargetInfo &STI);

struct DrovanePipeCounts {
    uint32_t Fma = 0;
    uint32_t Add = 0;
};

// The FMA-only and ADD-only instructions of a block, a bundle counting once
// as its head.
DrovanePipeCounts drovane_pipe_block_counts(const llvm::MachineBasicBlock &MBB, const llvm::MCSubtargetInfo &STI);

#endif
