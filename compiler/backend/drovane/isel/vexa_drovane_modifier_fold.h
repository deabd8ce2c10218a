#ifndef VEXA_DROVANE_MODIFIER_FOLD_H
#define VEXA_DROVANE_MODIFIER_FOLD_H

// The first two walks after selection: a modifier node of kinds 299-312
// over a selected instruction is folded into that instruction's packed
// modifier list (its trailing operand); kinds 309-312 that cannot be folded
// are selected on their own.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"

#include <cstdint>

namespace llvm {
class DrovaneDAGToDAGISel;
class MCInstrDesc;
class SDNode;
class SelectionDAG;
} // namespace llvm

// The property word of kind 299-312 (0 for any other): bit 0 the machine
// passes' walkers handle it, bit 1 the walkers here fold it, bits 2-25 its
// first row, bits 26-31 its row count.
uint32_t drovane_postprocess_word(unsigned kind);

// The position among a selected node's operands of its trailing modifier
// list (the descriptor's last operand), or -1 when it has none.
int drovane_trailing_list_position(const llvm::MCInstrDesc &desc, unsigned opcode);
// True when the opcode's modifier list of the role (9-14 a source's, 15 the
// trailing one) accepts the modifier family.
bool drovane_role_accepts(unsigned opcode, uint32_t role, unsigned family);
// The same for the trailing list.
bool drovane_trailing_accepts(unsigned opcode, unsigned family);

// Folds node N into the selected instruction it modifies; true when folded
// (N's users then read the instruction).
bool drovane_fold_modifier_node(llvm::SelectionDAG &dag, llvm::SDNode *node);

class DrovaneModifierFoldWalker : public DrovaneDAGWalker {
  public:
    DrovaneModifierFoldWalker(llvm::SelectionDAG &dag, uint32_t topDown) : DrovaneDAGWalker(dag, topDown) {}
    ~DrovaneModifierFoldWalker() override;

    bool visit(llvm::SDNode *node) override;
};

class DrovaneModifierSelectWalker : public DrovaneDAGWalker {
  public:
    DrovaneModifierSelectWalker(llvm::SelectionDAG &dag, uint32_t topDown, llvm::DrovaneDAGToDAGISel *selector)
        : DrovaneDAGWalker(dag, topDown), Selector(selector)
    {
    }
    ~DrovaneModifierSelectWalker() override;

    bool visit(llvm::SDNode *node) override;

  private:
    llvm::DrovaneDAGToDAGISel *Selector;
};

#endif
