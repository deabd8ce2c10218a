#ifndef VEXA_DROVANE_SOURCE_MODIFIER_FOLD_H
#define VEXA_DROVANE_SOURCE_MODIFIER_FOLD_H

// The last two walks after instruction selection: chains of source-modifier
// wrapper nodes are folded into the packed modifier lists of the selected
// instructions that read them, and the wrappers still left are selected
// and the wrappers below them folded into the new instruction.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"

#include <cstdint>

namespace llvm {
class SDNode;
class SDValue;
class SelectionDAG;
} // namespace llvm

// Indexed by wrapper kind - DrovaneISD::FIRST_MODIFIER_WRAPPER: bit 0 a
// source wrapper (folded here), bit 1 a wrapper the result-wrapper walk
// handles when bit 0 is clear, bits 2-25 the index of its first pair,
// bits 26-31 the length of its pairs in bytes (4 per pair).
extern const uint32_t DrovaneModifierWrapperTable[14];
// {modifier family, modifier identifier}; a wrapper's pairs are
// alternatives, the first whose family the reading role has is taken.
struct DrovaneModifierWrapperPair {
    uint16_t Family;
    uint16_t Id;
};
extern const DrovaneModifierWrapperPair DrovaneModifierWrapperPairs[21];

// The table word of a wrapper kind, 0 for any other DAG opcode.
uint32_t drovane_modifier_wrapper_word(unsigned opcode);
bool drovane_is_source_wrapper(const llvm::SDNode *node);

// Runs the selector's generated matcher on one node, which turns the node
// itself into the selected machine node. The DAG-to-DAG selector fills it.
class DrovaneWrapperMatcher {
  public:
    virtual ~DrovaneWrapperMatcher();
    virtual void selectNode(llvm::SDNode *node) = 0;
};

class DrovaneSourceModifierFoldWalker : public DrovaneDAGWalker {
  public:
    DrovaneSourceModifierFoldWalker(llvm::SelectionDAG &dag, uint32_t topDown) : DrovaneDAGWalker(dag, topDown) {}
    ~DrovaneSourceModifierFoldWalker() override;

    bool visit(llvm::SDNode *node) override;
};

class DrovaneWrapperSelectWalker : public DrovaneDAGWalker {
  public:
    DrovaneWrapperSelectWalker(llvm::SelectionDAG &dag, uint32_t topDown, DrovaneWrapperMatcher &selector)
        : DrovaneDAGWalker(dag, topDown), Selector(selector)
    {
    }
    ~DrovaneWrapperSelectWalker() override;

    bool visit(llvm::SDNode *node) override;

  private:
    DrovaneWrapperMatcher &Selector;
};

// The fold of one selected instruction's source wrappers; true when it
// rewrote the node's operands.
bool drovane_fold_source_wrappers(llvm::SelectionDAG &dag, llvm::SDNode *node);

#endif
