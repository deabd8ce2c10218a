// Stand-ins of the emission layer until its own work lands: the textual
// streamer prints clauses as the slot instructions' names and operands, and
// the end-of-module write stores only stack size and register count into
// the function records.

#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/vexa_drovane_emission.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"
#include "compiler/backend/passes/vexa_passes_function_metadata.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstPrinter.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/FormattedStream.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

void llvm::drovane_complete_static_counts(DrovaneFunctionResourceMap &Map, Module &M, const TargetMachine &TM)
{
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        auto It = Map.find(&F);
        if (It == Map.end() || !It->second.HasEntryKind)
            continue;
        const auto *ST = static_cast<const DrovaneSubtarget *>(TM.getSubtargetImpl(F));
        vexa::DrovaneFunctionMetadataRef Ref(F);
        vexa::VexaFunctionMetadata *Record = Ref.getOrCreateRecord();
        if (Record == nullptr)
            continue;
        Record->fsha.tls_size = static_cast<uint32_t>(It->second.StackSize);
        Record->fsha.nof_reg = ST->numregsvsnumthreads ? static_cast<uint32_t>(It->second.RegisterCount) : 64u;
    }
}

namespace {

class DrovaneInstPrinter : public MCInstPrinter {
  public:
    using MCInstPrinter::MCInstPrinter;

    std::pair<const char *, uint64_t> getMnemonic(const MCInst *MI) override
    {
        return {MII.getName(MI->getOpcode()).data(), 0};
    }

    void printInst(const MCInst *MI, uint64_t, StringRef Annot, const MCSubtargetInfo &, raw_ostream &OS) override
    {
        const DrovaneClause *Clause = drovane_instruction_clause(*MI);
        if (Clause == nullptr) {
            printNode(MI->getOpcode(), ArrayRef<MCOperand>(MI->begin(), MI->end()), OS);
        } else {
            OS << "\tclause " << format_hex(Clause->Header, 18);
            for (const DrovaneTuple &T : Clause->Tuples) {
                OS << "\n\t{";
                printNode(T.Fma.Opcode, T.Fma.Operands, OS);
                OS << " ;";
                printNode(T.Add.Opcode, T.Add.Operands, OS);
                OS << " }";
            }
        }
        printAnnotation(OS, Annot);
    }

  private:
    void printNode(unsigned Opcode, ArrayRef<MCOperand> Operands, raw_ostream &OS) const
    {
        OS << ' ' << MII.getName(Opcode);
        const char *Separator = " ";
        for (const MCOperand &Op : Operands) {
            OS << Separator;
            Separator = ", ";
            if (Op.isReg())
                OS << MRI.getName(Op.getReg());
            else if (Op.isImm())
                OS << Op.getImm();
            else if (Op.isExpr())
                Op.getExpr()->print(OS, &MAI);
            else
                OS << '?';
        }
    }
};

MCInstPrinter *createDrovaneInstPrinter(const Triple &, unsigned, const MCAsmInfo &MAI, const MCInstrInfo &MII,
                                        const MCRegisterInfo &MRI)
{
    return new DrovaneInstPrinter(MAI, MII, MRI);
}

} // namespace

void llvm::drovane_register_emission_services(Target &T)
{
    TargetRegistry::RegisterMCInstPrinter(T, createDrovaneInstPrinter);
}
