#ifndef VEXA_DROVANE_CUSTOM_INSERTER_H
#define VEXA_DROVANE_CUSTOM_INSERTER_H

// The custom inserter's frame as its expansion families see it: one call's
// state, the shared block split, and the small services the families use.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"

#include <cstdint>

namespace llvm {
class DrovaneSubtarget;
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class MachineRegisterInfo;
} // namespace llvm

// One call of the hook: the pseudo, its block and function, the builder
// positioned before the pseudo, and the table2 fast-path flag.
struct DrovaneInserter {
    llvm::MachineInstr &MI;
    llvm::MachineBasicBlock *MBB;
    llvm::MachineFunction &MF;
    const llvm::DrovaneSubtarget &ST;
    llvm::MachineRegisterInfo &MRI;
    DrovaneInstrBuilder &B;
    bool Table2;

    // The register of the pseudo's operand N.
    uint32_t reg(unsigned n) const;
    // The packed list held by the pseudo's immediate operand N (0 when it
    // holds none).
    uint64_t list(unsigned n) const;
};

// What an expansion family answers: whether it took the pseudo, and the
// block selection continues in (the argument block or a join block).
struct DrovaneInserterResult {
    bool Handled;
    llvm::MachineBasicBlock *Block;
};

// The subtarget has isa_implements_instructions_table2 and the function's
// f32 denormal output mode is "positive-zero" (the target options' mode for
// a function without a denormal attribute).
bool drovane_inserter_table2(const llvm::MachineFunction &MF);

// The blocks of a splitting expansion: A, then B (null in the two-block
// form), then J, inserted after the pseudo's block. Everything after the
// pseudo's bundle moves to J, which takes over the block's successors.
struct DrovaneSplitBlocks {
    llvm::MachineBasicBlock *A;
    llvm::MachineBasicBlock *B;
    llvm::MachineBasicBlock *J;
};
DrovaneSplitBlocks drovane_inserter_split(llvm::MachineInstr &pseudo, bool withB);
// Moves the builder's insertion point to the start of the block.
void drovane_inserter_enter(DrovaneInstrBuilder &B, llvm::MachineBasicBlock *block);

// The families (vexa_drovane_custom_inserter_memory.cpp and
// vexa_drovane_custom_inserter_int64.cpp); n is the pseudo's Drovane opcode.
DrovaneInserterResult drovane_expand_memory(DrovaneInserter &I, unsigned n);
DrovaneInserterResult drovane_expand_int64(DrovaneInserter &I, unsigned n);

// Services of the families.
// The first value of a packed list (0 for the empty list).
constexpr unsigned drovane_modlist_first(uint64_t list)
{
    return (list >> 4 & 0xF) != 0 ? unsigned(list >> 8 & 0xFF) : 0;
}
// One of the list's entries is value.
bool drovane_modlist_contains(uint64_t list, unsigned value);
// Records the special-purpose register key in the function's information
// and returns its register (key & 0x1FFF).
uint32_t drovane_use_special_reg(const llvm::MachineFunction &MF, uint32_t key);
// No operand of reg's use/def list is a non-debug use.
bool drovane_reg_has_no_use(const llvm::MachineRegisterInfo &MRI, uint32_t reg);
// Whether a tuple store of the immediate word uses its first access form,
// for a function of the kind.
bool drovane_tuple_store_form(uint64_t word, uint32_t kind);
// Moves a 128-bit message result into dest by one 1617 or 1618, its word
// order by the list (or the fixed order).
void drovane_emit_quad_result(DrovaneInstrBuilder &B, uint32_t dest, uint32_t src, uint64_t list, bool fixedOrder);

// 64-bit helpers: dest = the pair of the words; a new pair register; dest =
// a - b; dest = condition ? a : b word by word (subReg 0 reads the whole
// condition register).
void drovane_emit_pair(DrovaneInstrBuilder &B, uint32_t dest, uint32_t lo, uint32_t hi);
uint32_t drovane_emit_pair_new(DrovaneInstrBuilder &B, uint32_t lo, uint32_t hi);
void drovane_emit_sub64(DrovaneInstrBuilder &B, uint32_t dest, uint32_t a, uint32_t b);
void drovane_emit_select64(DrovaneInstrBuilder &B, uint32_t dest, uint32_t condition, unsigned subReg, uint32_t a,
                           uint32_t b, uint16_t trailing);

#endif
