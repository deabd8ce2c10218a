// The text form of Drovane machine code, a testing and debugging aid (the
// GPU has no assembly syntax to follow): the textual streamer prints a
// clause as its header word and, tuple by tuple, the FMA and ADD slot
// instructions the clause encoder encodes, with their operands.

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstPrinter.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/FormattedStream.h>

using namespace llvm;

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
    // A target expression as its kind, its lane and the inner expression,
    // "pcrel(.LBB0_2)", "plain.w1(table+4)", which the text assembler reads
    // back; any other expression as LLVM prints it.
    void printExpr(const MCExpr &E, raw_ostream &OS) const
    {
        const auto *T = dyn_cast<DrovaneMCExpr>(&E);
        if (T == nullptr) {
            E.print(OS, &MAI);
            return;
        }
        OS << drovane_expr_kind_name(T->getKind());
        if (T->getLane() != DROVANE_LANE_NONE)
            OS << (T->getLane() == DROVANE_LANE_W1 ? ".w1" : ".w0");
        OS << '(';
        T->getInner()->print(OS, &MAI);
        OS << ')';
    }

    void printNode(unsigned Opcode, ArrayRef<MCOperand> Operands, raw_ostream &OS) const
    {
        OS << ' ' << MII.getName(Opcode);
        const char *Separator = " ";
        for (const MCOperand &Op : Operands) {
            OS << Separator;
            Separator = ", ";
            if (Op.isReg() && !Op.getReg())
                OS << "noreg"; // a source left without a register (an undefined value)
            else if (Op.isReg())
                OS << MRI.getName(Op.getReg());
            else if (Op.isImm())
                OS << Op.getImm();
            else if (Op.isExpr())
                printExpr(*Op.getExpr(), OS);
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
