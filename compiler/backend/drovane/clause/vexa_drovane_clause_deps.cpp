// The clause dependency pass and the collection of each clause's produced
// and consumed resources.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

// Records, for each clause bundle, the resources its message produces and those its instructions
// consume, and runs the dependency flow over two such records, one for message results and one for
// message sources. A resource is a bit number: 0 to 63 for R0 to R63, with further bits for the
// hidden register and for load and store order. Both collectors go through pCollect, which
// restarts the state and numbers the messages in layout order. drovane_dep_mark_hidden_definers
// must run between collection and flow, because it sizes the per-message sets from the finished
// message list.
void ClauseDepState::clear()
{
    entries.clear();
    messages.clear();
    producers.clear();
    blockSummaries.clear();
    intervals.clear();
    aa = nullptr;
    slotIndexes = nullptr;
    hiddenDefMessages.clear();
}

const BitVector &ClauseDepState::producedOf(unsigned message) const
{
    // The lookup is not checked: message must be an index into messages, and each of those was
    // stored with a bundle that has an entry. The returned reference ends at the latest when
    // entries is cleared.
    return entries.find(messages[message].bundle)->second.produced;
}

// Adds bits to the set and clears none, so callers can gather several registers in one set.
// Virtual registers and register 0 add nothing.
void drovane_dep_reg_resources(unsigned reg, const TargetRegisterInfo &TRI, BitVector &set)
{
    if (reg == Drovane::HiddenReg) {
        set.set(ResHidden);
        return;
    }
    if (!Register::isPhysicalRegister(reg))
        return;
    // A wide register is split into its units, so one that covers R4 and R5 sets bits 4 and 5.
    // This relies on R0 to R63 being numbered without gaps; roots outside that range are skipped.
    for (MCRegUnitIterator U(MCRegister(reg), &TRI); U.isValid(); ++U)
        for (MCRegUnitRootIterator R(*U, &TRI); R.isValid(); ++R)
            if (*R >= Drovane::R0 && *R <= Drovane::R63)
                set.set(*R - Drovane::R0);
}

namespace {

constexpr unsigned ClauseStartOpcode = drovane_opcode(342);
// Compared with the low five bits of a message code: type 12 is a message, while 16 to 31 count as
// none.
constexpr unsigned NoMessageType = 16;

bool pIsDiscard(unsigned Reg)
{
    return Reg == Drovane::DN || Reg == Drovane::RN || Reg == Drovane::RN1;
}

bool pIsFAU(unsigned Reg)
{
    return Drovane::FAU32RegsRegClass.contains(Reg);
}

// Registers that stand for no resource in a clause's own operands.
bool pIsResourceless(unsigned Reg)
{
    return Reg == 0 || pIsDiscard(Reg) || drovane_is_temp_reg(Reg) || pIsFAU(Reg);
}

// Keeps the two directions in step: the entry learns its resource, and the resource learns its
// message.
void pAddProduced(ClauseDepState &State, ClauseDepEntry &E, unsigned Resource, unsigned Message)
{
    E.produced.set(Resource);
    SmallBitVector &P = State.producers[Resource];
    // The number of messages is unknown during collection, so each set grows on demand: message 5
    // on a set of size 2 resizes it to 6 and keeps the old bits.
    if (P.size() <= Message)
        P.resize(Message + 1);
    P.set(Message);
}

void pAddRegProduced(ClauseDepState &State, ClauseDepEntry &E, unsigned Reg, const TargetRegisterInfo &TRI,
                     unsigned Message)
{
    BitVector R(ClauseDepResourceCount);
    drovane_dep_reg_resources(Reg, TRI, R);
    for (unsigned Res : R.set_bits())
        pAddProduced(State, E, Res, Message);
}

// The clause's instructions after the clause-start instruction.
template <typename Fn> void pForClauseInstrs(MachineInstr &Head, Fn fn)
{
    // Begins behind the BUNDLE head and stops at the first instruction not tied to its
    // predecessor, which belongs to the next bundle.
    MachineBasicBlock::instr_iterator I = std::next(Head.getIterator()), E = Head.getParent()->instr_end();
    for (; I != E && I->isBundledWithPred(); ++I)
        if (I->getOpcode() != ClauseStartOpcode)
            fn(*I);
}

// Unlike clear(), this leaves producers with one empty set per resource, so it can be indexed at
// once. The alias and slot index pointers are not touched; analyze sets them after collection.
void pStart(ClauseDepState &State)
{
    State.entries.clear();
    State.messages.clear();
    State.blockSummaries.clear();
    State.intervals.clear();
    State.hiddenDefMessages.clear();
    State.producers.assign(ClauseDepResourceCount, SmallBitVector());
}

// The memory order of a result message by its type.
void pMemoryResources(ClauseDepState &State, ClauseDepEntry &E, const MachineInstr &MI, unsigned Type, unsigned Message)
{
    switch (Type) {
    case 1:
    case 9:
    case 10:
    case 12:
        // A single access to invariant memory cannot be affected by a store, so it takes no part
        // in the ordering.
        if (Type == 9 && MI.memoperands().size() == 1 &&
            (MI.memoperands().front()->getFlags() & MachineMemOperand::MOInvariant) != 0)
            return;
        // Unknown effects are ordered like a load and a store together, in both directions.
        if (MI.hasUnmodeledSideEffects()) {
            pAddProduced(State, E, ResStoreOrder, Message);
            pAddProduced(State, E, ResLoadOrder, Message);
            E.consumed.set(ResStoreOrder);
            E.consumed.set(ResLoadOrder);
            return;
        }
        // A load depends on earlier stores but not on earlier loads, so two loads remain unordered
        // between themselves.
        if (MI.mayLoad()) {
            pAddProduced(State, E, ResLoadOrder, Message);
            E.consumed.set(ResStoreOrder);
        }
        // A store consumes both orders: after a load it finds the load order that the load
        // produced, and after a store the store order.
        if (MI.mayStore()) {
            pAddProduced(State, E, ResStoreOrder, Message);
            E.consumed.set(ResStoreOrder);
            E.consumed.set(ResLoadOrder);
        }
        return;
    // Consumes both orders whatever the instruction does, but produces only those that match its
    // own accesses.
    case 8:
        if (MI.mayLoad())
            pAddProduced(State, E, ResLoadOrder, Message);
        if (MI.mayStore())
            pAddProduced(State, E, ResStoreOrder, Message);
        E.consumed.set(ResStoreOrder);
        E.consumed.set(ResLoadOrder);
        return;
    // These depend on earlier memory accesses but produce no order, so later accesses gain no
    // memory dependency on them.
    case 4:
    case 6:
        E.consumed.set(ResStoreOrder);
        E.consumed.set(ResLoadOrder);
        return;
    default:
        return;
    }
}

// Starts the state and calls fn(head, entry, code, message) once per clause
// bundle in layout order, with the message null when the clause sends none
// (or it is not of the family); a message clause gets the next index.
template <typename IsMessage, typename Fn>
void pCollect(ClauseDepState &State, MachineFunction &MF, IsMessage isMessage, Fn fn)
{
    pStart(State);
    for (MachineBasicBlock &MBB : MF) {
        for (MachineInstr &Head : MBB) {
            // The walk yields bundle heads and loose instructions; a clause that has not been
            // bundled gets no entry.
            if (Head.getOpcode() != TargetOpcode::BUNDLE)
                continue;
            const MachineInstr *Found = nullptr;
            uint16_t Code = drovane_clause_message_code(Head, &Found);
            auto Inserted = State.entries.try_emplace(&Head);
            if (!Inserted.second)
                continue;
            // The callback works through this reference into entries, so it must not insert into
            // that map itself.
            ClauseDepEntry &E = Inserted.first->second;
            MachineInstr *MI = nullptr;
            if ((Code & 0x1Fu) < NoMessageType && Found != nullptr && isMessage(Head)) {
                MI = const_cast<MachineInstr *>(Found);
                // The index is read before the push, so the first message gets 0 and
                // messages[messageIndex] is its own record.
                E.messageIndex = int32_t(State.messages.size());
                State.messages.push_back({MI, Code, &Head});
            }
            fn(Head, E, Code, MI);
        }
    }
}

} // namespace

void drovane_collect_result_deps(ClauseDepState &State, MachineFunction &MF, unsigned Option)
{
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    // Option 0 collects memory order alone, 1 the hidden register, 2 the registers and 3 all
    // three. With another value only the message bit is left.
    const bool Registers = Option == 2 || Option == 3;
    const bool Hidden = Option == 1 || Option == 3;
    const bool Memory = Option == 0 || Option == 3;
    auto Any = [](const MachineInstr &) { return true; };
    pCollect(State, MF, Any, [&](MachineInstr &Head, ClauseDepEntry &E, uint16_t Code, MachineInstr *MI) {
        if (MI != nullptr) {
            const unsigned Index = unsigned(E.messageIndex);
            unsigned Reg = 0;
            if (Registers && drovane_message_def_reg(&Reg, *MI, Code) && !pIsDiscard(Reg) && !pIsFAU(Reg))
                pAddRegProduced(State, E, Reg, TRI, Index);
            if (Hidden)
                for (const MachineOperand &MO : MI->operands())
                    if (MO.isReg() && MO.getReg() == Drovane::HiddenReg)
                        pAddProduced(State, E, ResHidden, Index);
            if (Memory)
                pMemoryResources(State, E, *MI, Code & 0x1Fu, Index);
            // Set directly on the entry, so producers holds no message numbers for this bit.
            E.produced.set(ResMessage);
        }
        // Reads and writes of a register both count as consuming it, because overwriting a
        // register that a message has still to fill is as wrong as reading it too early. For the
        // hidden register only definitions count.
        pForClauseInstrs(Head, [&](MachineInstr &Member) {
            for (const MachineOperand &MO : Member.operands()) {
                if (!MO.isReg() || pIsResourceless(MO.getReg()))
                    continue;
                if (MO.getReg() == Drovane::HiddenReg) {
                    if (MO.isDef() && Hidden)
                        E.consumed.set(ResHidden);
                } else if (Registers) {
                    drovane_dep_reg_resources(MO.getReg(), TRI, E.consumed);
                }
            }
        });
    });
}

// The mirror image of the result collection: the register a message reads is what it produces
// here, and only clauses that write that register consume it. Such a write must not overtake the
// message's read.
void drovane_collect_source_deps(ClauseDepState &State, MachineFunction &MF)
{
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    auto ReadsStaging = [](const MachineInstr &Head) { return drovane_clause_message_reads_reg(Head); };
    pCollect(State, MF, ReadsStaging, [&](MachineInstr &Head, ClauseDepEntry &E, uint16_t Code, MachineInstr *MI) {
        unsigned Reg = 0;
        if (MI != nullptr && drovane_message_src_reg(&Reg, *MI, Code) && !pIsDiscard(Reg))
            pAddRegProduced(State, E, Reg, TRI, unsigned(E.messageIndex));
        pForClauseInstrs(Head, [&](MachineInstr &Member) {
            for (const MachineOperand &MO : Member.operands())
                if (MO.isReg() && MO.isDef() && !pIsResourceless(MO.getReg()) && MO.getReg() != Drovane::HiddenReg)
                    drovane_dep_reg_resources(MO.getReg(), TRI, E.consumed);
        });
    });
}

void drovane_dep_mark_hidden_definers(ClauseDepState &State)
{
    const unsigned N = unsigned(State.messages.size());
    State.intervals.assign(N, SmallVector<DepInterval, 4>());
    State.hiddenDefMessages = SmallBitVector(N);
    // Collection left these sets at different lengths, so all are brought to one bit per message.
    for (SmallBitVector &P : State.producers)
        P.resize(N);
    for (unsigned M : State.producers[ResHidden].set_bits()) {
        const MachineInstr &MI = *State.messages[M].instr;
        // The index just past the explicit operands is the first implicit one. The message is
        // marked only if that operand is a register definition.
        unsigned First = MI.getNumExplicitOperands();
        if (First < MI.getNumOperands() && MI.getOperand(First).isReg() && MI.getOperand(First).isDef())
            State.hiddenDefMessages.set(M);
    }
}

namespace {
// LLVM identifies a pass by the address of this variable; its value does not matter.
char DrovaneClauseDepAnalysisID = 0;
} // namespace

DrovaneClauseDepAnalysis::DrovaneClauseDepAnalysis() : MachineFunctionPass(DrovaneClauseDepAnalysisID)
{
    // The passes named in getAnalysisUsage are registered here so that the pass manager can find
    // and schedule them.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeSlotIndexesPass(Registry);
    initializeAAResultsWrapperPassPass(Registry);
}

void DrovaneClauseDepAnalysis::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<SlotIndexes>();
    AU.addRequired<AAResultsWrapperPass>();
    // The pass only reads the machine code, so other analyses stay valid.
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
}

bool DrovaneClauseDepAnalysis::runOnMachineFunction(MachineFunction &MF)
{
    SlotIndexes &SI = getAnalysis<SlotIndexes>();
    AAResults *AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
    return analyze(MF, SI, AA);
}

bool DrovaneClauseDepAnalysis::analyze(MachineFunction &MF, SlotIndexes &SI, AAResults *AA)
{
    const vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    const bool Local = Options.ClauseDepLocalAnalysis.get();

    drovane_collect_result_deps(resultDeps, MF, Options.ClauseDepAnalysis.get());
    resultDeps.aa = AA;
    resultDeps.slotIndexes = &SI;
    endWaitClauses.clear();
    drovane_dep_mark_hidden_definers(resultDeps);
    DrovaneDepOutSets Out;
    drovane_dep_run_flow(resultDeps, MF, Local, Out);
    // Needs the out sets of the result flow, so it has to run before Out is cleared and reused for
    // the source flow.
    drovane_dep_end_waits(resultDeps, MF, Out, endWaitClauses);

    drovane_collect_source_deps(sourceDeps, MF);
    sourceDeps.aa = AA;
    sourceDeps.slotIndexes = &SI;
    drovane_dep_mark_hidden_definers(sourceDeps);
    Out.clear();
    drovane_dep_run_flow(sourceDeps, MF, Local, Out);

    // Result messages alone do not make this true; it takes a source message or a clause with an
    // end wait.
    return !sourceDeps.messages.empty() || !endWaitClauses.empty();
}

void DrovaneClauseDepAnalysis::releaseMemory()
{
    // Also drops the pointers to the alias and slot index results, which belong to other passes
    // and may not outlive this function's run.
    sourceDeps.clear();
    resultDeps.clear();
    endWaitClauses.clear();
}

MachineFunctionPass *createDrovaneClauseDepAnalysis()
{
    return new DrovaneClauseDepAnalysis();
}

const void *drovane_clause_dep_analysis_id()
{
    return &DrovaneClauseDepAnalysisID;
}
