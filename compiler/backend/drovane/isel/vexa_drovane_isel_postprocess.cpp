// The rewrites after the last Select of a block: opcode substitution, the
// modifier folds and the memory address-space modifiers.

#include "compiler/backend/drovane/isel/vexa_drovane_isel_postprocess.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_edit.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/isel/vexa_drovane_source_modifier_fold.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/Support/Timer.h>

using namespace llvm;

namespace {

constexpr unsigned AddressSpaceFamily = 95;
// The trailing list already holds this value when its instruction reads the constant pool.
// pAddressSpaceValue also returns 125, for address spaces other than 0 to 4.
constexpr unsigned ConstantPoolValue = 125;

// Gives the source-modifier walk this selector's matcher.
class SelectorMatcher final : public DrovaneWrapperMatcher {
  public:
    explicit SelectorMatcher(DrovaneDAGToDAGISel &Sel) : Sel(Sel) {}
    // Hands a node found by the wrapper walk back to the generated matcher, so it is selected by
    // the same tables as the rest of the block.
    void selectNode(SDNode *node) override { Sel.SelectCode(node); }

  private:
    DrovaneDAGToDAGISel &Sel;
};

// The value of family 95 for a memory operand's address space; 0 for none.
unsigned pAddressSpaceValue(unsigned AS)
{
    switch (AS) {
    case 0:
        return 161;
    case 3:
        return 182;
    case 1:
    case 2:
    case 4:
        return 0;
    default:
        return 125;
    }
}

} // namespace

bool drovane_substitute_opcodes(SelectionDAG &dag)
{
    const MCSubtargetInfo &STI = dag.getSubtarget();
    // Matches are gathered first and rewritten afterwards, because SelectNodeTo changes the node
    // list that this loop iterates over.
    SmallVector<std::pair<SDNode *, unsigned>, 8> Found;
    for (SDNode &N : dag.allnodes()) {
        if (!N.isMachineOpcode())
            continue;
        unsigned Opcode = N.getMachineOpcode();
        if (drovane_unit_class(Opcode) != 1 || drovane_is_opcode_available(Opcode, STI))
            continue;
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
        // An Alternative of 0xFFFF means the table has no replacement, and a kind whose low three
        // bits are not 0 is left alone too.
        if (E == nullptr || E->Alternative == 0xFFFF || (E->AlternativeKind & 7) != 0)
            continue;
        // The operands stay, so the alternative must take the same ones.
        const MCInstrDesc *From = nullptr, *To = nullptr;
        drovane_lookup_instr_desc(&From, Opcode);
        drovane_lookup_instr_desc(&To, E->Alternative);
        // Only the counts of operands and definitions are compared, not their types or register
        // classes; the table entry has to be right about those.
        if (From == nullptr || To == nullptr || From->getNumOperands() != To->getNumOperands() ||
            From->getNumDefs() != To->getNumDefs())
            continue;
        Found.push_back({&N, E->Alternative});
    }
    for (auto &[N, Alternative] : Found) {
        auto *MN = cast<MachineSDNode>(N);
        // SelectNodeTo clears the memory operands of the node it morphs, so they are copied out
        // before the call and put back after it.
        SmallVector<MachineMemOperand *, 2> Refs(MN->memoperands_begin(), MN->memoperands_end());
        SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
        SDNode *New = dag.SelectNodeTo(N, Alternative, N->getVTList(), Ops);
        // The operands go on New and not on N: when an identical node already exists, SelectNodeTo
        // returns that one and N is gone.
        dag.setNodeMemRefs(cast<MachineSDNode>(New), Refs);
    }
    return !Found.empty();
}

bool drovane_memory_address_space_modifiers(SelectionDAG &dag)
{
    MachineFunction &MF = dag.getMachineFunction();
    // A snapshot is needed because getMachineNode below adds nodes to the DAG. It also means that
    // a rebuilt node is not visited again in this run.
    SmallVector<SDNode *, 16> Nodes;
    for (SDNode &N : dag.allnodes())
        if (N.isMachineOpcode())
            Nodes.push_back(&N);
    bool Changed = false;
    for (SDNode *N : Nodes) {
        unsigned Opcode = N->getMachineOpcode();
        const MCInstrDesc *Desc = nullptr;
        drovane_lookup_instr_desc(&Desc, Opcode);
        if (Desc == nullptr || !(Desc->mayLoad() || Desc->mayStore()))
            continue;
        auto *MN = cast<MachineSDNode>(N);
        int Pos = drovane_trailing_list_position(*Desc, Opcode);
        // List is null when the opcode has no trailing list, the position lies past the operands,
        // or the operand there is not a constant.
        auto *List =
            Pos >= 0 && unsigned(Pos) < N->getNumOperands() ? dyn_cast<ConstantSDNode>(N->getOperand(Pos)) : nullptr;
        // This test precedes the check for empty memory operands, so a constant-pool access that
        // has none still gets one. Only the memory operand is replaced here; the node stays, and
        // Changed is not set.
        if (List != nullptr && drovane_trailing_accepts(Opcode, AddressSpaceFamily) &&
            drovane_modlist_get(List->getZExtValue(), AddressSpaceFamily) == ConstantPoolValue) {
            MachineMemOperand *MMO =
                MF.getMachineMemOperand(MachinePointerInfo::getConstantPool(MF),
                                        MachineMemOperand::MOLoad | MachineMemOperand::MOInvariant, 0, Align(1));
            dag.setNodeMemRefs(MN, {MMO});
            continue;
        }
        if (MN->memoperands_empty() || List == nullptr)
            continue;
        const MachineMemOperand *First = *MN->memoperands_begin();
        const PseudoSourceValue *PSV = First->getPseudoValue();
        // The target's own memory value carries no address space to name.
        if (PSV != nullptr && PSV->kind() >= PseudoSourceValue::TargetCustom)
            continue;
        // Only the first memory operand decides. Address space 3, for example, puts 182 into the
        // list, while 1, 2 and 4 give 0 and leave the node as it is.
        unsigned Value = pAddressSpaceValue(First->getAddrSpace());
        if (Value == 0)
            continue;
        SmallVector<SDValue, 8> Ops(N->op_begin(), N->op_end());
        Ops[Pos] = dag.getTargetConstant(drovane_modlist_put(List->getZExtValue(), AddressSpaceFamily, Value), SDLoc(N),
                                         MVT::i64);
        SmallVector<MachineMemOperand *, 2> Refs(MN->memoperands_begin(), MN->memoperands_end());
        // The new node has the same result list as N, so each result, the chain included, takes
        // over the uses of the result with the same number. Memory operands are not part of Ops
        // and have to be copied separately.
        MachineSDNode *New = dag.getMachineNode(Opcode, SDLoc(N), N->getVTList(), Ops);
        dag.setNodeMemRefs(New, Refs);
        dag.ReplaceAllUsesWith(N, New);
        Changed = true;
    }
    // Dead nodes are swept only after the loop, since Nodes still holds pointers to the nodes that
    // were replaced.
    if (Changed)
        dag.RemoveDeadNodes();
    return Changed;
}

void DrovaneDAGToDAGISel::runPostprocessing()
{
    NamedRegionTimer T("DrovaneDAGToDAGISel", "Drovane Post-Processing ISel DAG", "sdag",
                       "Instruction Selection and Scheduling", TimePassesIsEnabled);
    // Substitution runs first, so the walkers below already see the replacement opcodes when they
    // look for modifiers to fold.
    drovane_substitute_opcodes(*CurDAG);
    DrovaneModifierFoldWalker(*CurDAG, 1).run();
    // The select walk removes dead nodes while it walks: only the
    // operands-first walk keeps its worklist clear of deleted nodes.
    DrovaneModifierSelectWalker(*CurDAG, 0, this).run();
    DrovaneSourceModifierFoldWalker(*CurDAG, 0).run();
    SelectorMatcher Matcher(*this);
    DrovaneWrapperSelectWalker(*CurDAG, 0, Matcher).run();
    // This runs last, so that machine nodes which the wrapper walk has just selected through
    // Matcher get their address space too.
    drovane_memory_address_space_modifiers(*CurDAG);
}
