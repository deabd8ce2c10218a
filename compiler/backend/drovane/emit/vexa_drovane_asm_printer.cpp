#include "compiler/backend/drovane/emit/vexa_drovane_asm_printer.h"

#include "compiler/backend/drovane/emit/vexa_drovane_clause_assembly.h"
#include "compiler/backend/drovane/emit/vexa_drovane_text_assembler.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "compiler/backend/drovane/vexa_drovane.h"

#include <llvm/ADT/Twine.h>
#include <llvm/CodeGen/MachineConstantPool.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCStreamer.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace llvm;

char DrovaneCompileContext::ID = 0;

DrovaneCompileContext::DrovaneCompileContext(void *Payload) : ImmutablePass(ID), Payload(Payload) {}

namespace {
// The pass manager looks every immutable pass up in the registry.
RegisterPass<DrovaneCompileContext> DrovaneCompileContextRegistration("drovane-compile-context",
                                                                      "Drovane Compile Context", false, true);
} // namespace

// The encoder's record carrier is the one form a clause travels to the
// streamer in, so the printer and the code emitter read the same instruction.
MCInst llvm::drovane_clause_instruction(const DrovaneClause &Clause)
{
    return drovane_record_inst(Clause);
}

const DrovaneClause *llvm::drovane_instruction_clause(const MCInst &Inst)
{
    const DrovaneClauseNode *Record = drovane_record_of_inst(Inst);
    if (Record == nullptr || Record->Kind != DROVANE_NODE_CLAUSE)
        return nullptr;
    return static_cast<const DrovaneClause *>(Record);
}

DrovaneAsmPrinter::DrovaneAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> Streamer)
    : AsmPrinter(TM, std::move(Streamer)),
      TargetStreamer(static_cast<DrovaneTargetStreamer *>(OutStreamer->getTargetStreamer()))
{
}

DrovaneAsmPrinter::~DrovaneAsmPrinter() = default;

bool DrovaneAsmPrinter::runOnMachineFunction(MachineFunction &MF)
{
    SetupMachineFunction(MF);
    emitFunctionBody();

    const uint32_t Kind = drovane_function_info(MF).getFunctionKind();
    DrovaneFunctionResourceInfo Info;
    Info.StackSize = MF.getFrameInfo().getStackSize();
    Info.RegisterCount = drovane_uses_r16_r47(MF) ? 64 : 32;
    Info.UsedRegisterMask = drovane_used_gpr_mask(MF);
    Info.HasEntryKind = Kind != 11;
    Info.IsKind0 = Kind == 0;
    // A function printed again keeps its first record.
    FunctionInfo.try_emplace(&MF.getFunction(), Info);
    return false;
}

bool DrovaneAsmPrinter::doFinalization(Module &M)
{
    drovane_complete_static_counts(FunctionInfo, M, TM);
    FunctionInfo.shrink_and_clear();
    if (TargetStreamer != nullptr)
        TargetStreamer->finishModule(M, TM, getAnalysisIfAvailable<DrovaneCompileContext>());
    AsmPrinter::doFinalization(M);
    return true;
}

void DrovaneAsmPrinter::emitGlobalVariable(const GlobalVariable *GV)
{
    if (TargetStreamer != nullptr && !(GV->hasExternalLinkage() && GV->isDeclaration())) {
        MaybeAlign A = GV->getAlign();
        TargetStreamer->emitGlobalStart(getSymbol(GV), A ? A->value() : 0, 1);
    }
    AsmPrinter::emitGlobalVariable(GV);
}

// LLVM's function header emits the constant pool, then the function's
// alignment, then its entry label. The function's code section begins once
// the pool is out, so that neither the pool nor the alignment lands in the
// section begun before. Every pool entry is a data section of its own,
// which the layout places after the code that refers to it; the text output
// prints the same entries, so that it assembles to the object's bytes.
void DrovaneAsmPrinter::emitConstantPool()
{
    if (TargetStreamer == nullptr) {
        AsmPrinter::emitConstantPool();
    } else {
        const std::vector<MachineConstantPoolEntry> &Pool = MF->getConstantPool()->getConstants();
        for (unsigned I = 0, N = static_cast<unsigned>(Pool.size()); I < N; ++I) {
            const MachineConstantPoolEntry &Entry = Pool[I];
            MCSymbol *Symbol = GetCPISymbol(I);
            TargetStreamer->emitGlobalStart(Symbol, Entry.getAlign().value(), 1);
            OutStreamer->emitLabel(Symbol);
            if (Entry.isMachineConstantPoolEntry())
                emitMachineConstantPoolValue(Entry.Val.MachineCPVal);
            else
                emitGlobalConstant(getDataLayout(), Entry.Val.ConstVal);
        }
    }
    if (TargetStreamer != nullptr)
        TargetStreamer->emitFunctionStart(CurrentFnSym);
}

void DrovaneAsmPrinter::emitFunctionBodyEnd()
{
    OutStreamer->emitZeros(112);
}

void DrovaneAsmPrinter::emitInstruction(const MachineInstr *MI)
{
    // Every top-level instruction is a clause bundle by now; anything else
    // would go out as no code at all, so it fails the compile.
    if (!MI->isBundle()) {
        OutContext.reportError(SMLoc(), "instruction outside a clause bundle");
        return;
    }
    const TargetSubtargetInfo &STI = MF->getSubtarget();
    auto SymbolOf = [this](const MachineOperand &MO) -> MCSymbol * {
        switch (MO.getType()) {
        case MachineOperand::MO_MachineBasicBlock:
            return MO.getMBB()->getSymbol();
        case MachineOperand::MO_JumpTableIndex:
            return GetJTISymbol(MO.getIndex());
        case MachineOperand::MO_ConstantPoolIndex:
            return GetCPISymbol(MO.getIndex());
        case MachineOperand::MO_GlobalAddress:
            return getSymbol(MO.getGlobal());
        default:
            return nullptr;
        }
    };
    DrovaneClause Clause;
    // The assembly rewrites some members' descriptors on the instruction.
    const DrovaneGpuCodeBlob *Blob = drovane_assemble_clause(
        const_cast<MachineInstr &>(*MI), STI, *OutContext.getRegisterInfo(), OutContext, SymbolOf, Clause);
    if (Blob != nullptr) {
        OutStreamer->emitBytes(StringRef(reinterpret_cast<const char *>(Blob->Bytes), Blob->Length));
        return;
    }
    OutStreamer->emitInstruction(drovane_clause_instruction(Clause), STI);
    // Text follows the clause with the words it is written as (what fixups
    // patch later left clear), so that a reader sees the selectors and
    // clause constants the operands give and the text assembler can check
    // them.
    SmallVector<uint64_t, 16> Words;
    if (OutStreamer->hasRawTextSupport() && drovane_clause_written_words(Clause, OutContext, &STI, Words))
        OutStreamer->emitRawText(drovane_encoded_line(Words));
}

void DrovaneAsmPrinter::emitFunctionEntryLabel()
{
    if (OutStreamer->hasRawTextSupport()) {
        const MachineFrameInfo &Frame = MF->getFrameInfo();
        std::string Line;
        raw_string_ostream OS(Line);
        OS << "\t.stack\t" << CurrentFnSym->getName() << ", " << Frame.getStackSize();
        if (Frame.hasCalls())
            OS << ", unknown";
        OutStreamer->emitRawText(OS.str());
    }
    AsmPrinter::emitFunctionEntryLabel();
}

// LLVM's label rule, which its printer keeps to itself.
bool DrovaneAsmPrinter::needsBlockLabel(const MachineBasicBlock &MBB) const
{
    if ((MF->hasBBLabels() || MBB.isBeginSection()) && !MBB.isEntryBlock())
        return true;
    return !MBB.pred_empty() &&
           (!isBlockOnlyReachableByFallthrough(&MBB) || MBB.isEHFuncletEntry() || MBB.hasLabelMustBeEmitted());
}

void DrovaneAsmPrinter::emitBasicBlockStart(const MachineBasicBlock &MBB)
{
    if (!MBB.hasAddressTaken() || shouldEmitAddressTakenLabels()) {
        AsmPrinter::emitBasicBlockStart(MBB);
        return;
    }
    // LLVM's start of a block less the address-taken comment and labels. The
    // target has no funclets and no basic-block sections, so those steps are
    // left out here too.
    const Align Alignment = MBB.getAlignment();
    if (Alignment != Align(1))
        emitAlignment(Alignment, nullptr, MBB.getMaxBytesForAlignment());
    if (isVerbose()) {
        if (const BasicBlock *BB = MBB.getBasicBlock()) {
            if (BB->hasName()) {
                BB->printAsOperand(OutStreamer->GetCommentOS(), false, BB->getModule());
                OutStreamer->GetCommentOS() << '\n';
            }
        }
    }
    if (needsBlockLabel(MBB))
        OutStreamer->emitLabel(MBB.getSymbol());
    else if (isVerbose())
        OutStreamer->emitRawComment(" %bb." + Twine(MBB.getNumber()) + ":", false);
}

bool DrovaneAsmPrinter::isBlockOnlyReachableByFallthrough(const MachineBasicBlock *MBB) const
{
    if (MBB->pred_size() != 1)
        return AsmPrinter::isBlockOnlyReachableByFallthrough(MBB);
    const MachineBasicBlock *Pred = *MBB->pred_begin();
    if (Pred->empty())
        return false;
    // Branches sit inside clause bundles, not only among the terminators:
    // every operand of every instruction, members included, counts.
    for (auto I = Pred->instr_rbegin(), E = Pred->instr_rend(); I != E; ++I)
        for (const MachineOperand &MO : I->operands())
            if (MO.isMBB() && MO.getMBB() == MBB)
                return false;
    return AsmPrinter::isBlockOnlyReachableByFallthrough(MBB);
}

namespace {

AsmPrinter *createDrovaneAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> &&Streamer)
{
    return new DrovaneAsmPrinter(TM, std::move(Streamer));
}

} // namespace

extern "C" void LLVMInitializeDrovaneAsmPrinter(void)
{
    for (Target *T : {&getTheDrovaneTarget(), &getTheDrovane32Target()}) {
        TargetRegistry::RegisterAsmPrinter(*T, createDrovaneAsmPrinter);
        drovane_register_emission_services(*T);
    }
}
