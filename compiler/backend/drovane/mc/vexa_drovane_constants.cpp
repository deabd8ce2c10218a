// Constant sources: records built from operands, their sameness, and the
// per-instruction collection over the standard operand layout (definitions,
// then a source and its modifier per source, then the trailing operand).

#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalValue.h>
#include <llvm/MC/MCInstrDesc.h>

#include <algorithm>

using namespace llvm;

namespace {

// Turns source operands into constant records and decides when two records can share one constant.
// fromOperand reduces an operand to a kind, a copy of the operand and the bits it reads;
// isSameSource then compares two records, by value for numbers and uniforms and by operand for the
// rest. The collector walks an instruction's sources, drops those that cost nothing and adds the
// others to the caller's list without duplicates, so one list can gather the sources of several
// instructions.
enum : unsigned { LowWord = 1, HighWord = 2 };

unsigned pFlags(const MachineOperand &MO)
{
    return MO.isReg() ? 0u : MO.getTargetFlags();
}

// The double-precision pattern; convert reads a double-double through its
// first element.
uint64_t pDoubleBits(const APFloat &V)
{
    // convert works in place, so it runs on a copy. Whether precision was lost is reported in
    // Loses and ignored.
    APFloat D = V;
    bool Loses = false;
    D.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Loses);
    return D.bitcastToAPInt().getZExtValue();
}

// Changes the record only when the name has a source code, so a kind set before the call survives
// any other name.
void pSetFau(DrovaneConstant &C, StringRef Name)
{
    unsigned Code = 0;
    if (drovane_fau_source_code(Name, &Code)) {
        C.kind = DrovaneConstantUniform;
        C.value = Code;
    }
}

bool pSameSymbol(const MachineOperand &A, const MachineOperand &B)
{
    if (A.getType() != B.getType())
        return false;
    switch (A.getType()) {
    case MachineOperand::MO_Immediate:
        return A.getImm() == B.getImm();
    case MachineOperand::MO_FPImmediate:
        return A.getFPImm() == B.getFPImm();
    case MachineOperand::MO_MachineBasicBlock:
        // Blocks are compared by their number within the function, not by address.
        return A.getMBB()->getNumber() == B.getMBB()->getNumber();
    case MachineOperand::MO_FrameIndex:
    case MachineOperand::MO_JumpTableIndex:
        return A.getIndex() == B.getIndex();
    case MachineOperand::MO_ConstantPoolIndex:
    case MachineOperand::MO_TargetIndex:
        return A.getIndex() + A.getOffset() == B.getIndex() + B.getOffset();
    case MachineOperand::MO_ExternalSymbol: {
        const char *NA = A.getSymbolName(), *NB = B.getSymbolName();
        return StringRef(NA ? NA : "") == StringRef(NB ? NB : "");
    }
    case MachineOperand::MO_GlobalAddress:
        return A.getGlobal()->getName() == B.getGlobal()->getName() && A.getOffset() == B.getOffset();
    case MachineOperand::MO_BlockAddress:
        return A.getBlockAddress()->getName() == B.getBlockAddress()->getName();
    default:
        // An operand of a type not listed matches nothing, not even itself, so each such read
        // stays a source of its own.
        return false;
    }
}

// A non-zero UnitClass overrides the descriptor's class. A split class from either place is then
// resolved for the operand at Index, because the parts of a split instruction read different
// operands.
unsigned pUnitClass(const MCInstrDesc &Desc, unsigned Index, unsigned UnitClass)
{
    unsigned C = UnitClass != 0 ? UnitClass : drovane_flags_unit_class(Desc.TSFlags);
    return C == DROVANE_UNIT_SPLIT ? drovane_operand_unit_class(Desc, Index) : C;
}

// Zeros the FMA slot reads for free: an integer zero (of the word read) and
// +0.0; -0.0 needs its constant.
bool pIsFreeZero(const MachineOperand &MO)
{
    // The word flags count here: 0x100000000 read through its low word is 0 and therefore free,
    // while its high word is 1 and is not.
    if (MO.isImm())
        return DrovaneConstant::fromOperand(MO).value == 0;
    return MO.isFPImm() && MO.getFPImm()->getValueAPF().isPosZero();
}

// Compares strictly, so the low and the high word of one uniform become two entries. The first
// record of a source stays, with its own flags.
void pAddUnique(DrovaneConstantList &List, const DrovaneConstant &C)
{
    for (const DrovaneConstant &E : List)
        if (E.isSameSource(C, true))
            return;
    List.push_back(C);
}

bool pReadsLowWord(const DrovaneConstant &C)
{
    unsigned F = pFlags(C.operand);
    return F == 0 || (F & LowWord) != 0;
}

} // namespace

DrovaneConstant DrovaneConstant::fromOperand(const MachineOperand &MO)
{
    DrovaneConstant C;
    // The record owns its operand copy, so changing the copy's flags later leaves the instruction
    // alone.
    C.operand = MO;
    unsigned Flags = pFlags(MO);
    switch (MO.getType()) {
    case MachineOperand::MO_Immediate: {
        uint64_t V = static_cast<uint64_t>(MO.getImm());
        C.kind = DrovaneConstantNumeric;
        // With 0x100000002, flag 1 gives 2, flag 2 gives 1 and no flag gives the whole value. An
        // unflagged negative immediate keeps its sign extension to 64 bits.
        C.value = Flags == LowWord ? (V & 0xFFFFFFFFu) : Flags == HighWord ? (V >> 32) : V;
        break;
    }
    case MachineOperand::MO_FPImmediate: {
        const APFloat &V = MO.getFPImm()->getValueAPF();
        C.kind = DrovaneConstantNumeric;
        // A word flag means a half of the double pattern, so a single is widened first: 1.0 read
        // with flag 2 gives 0x3FF00000. Without a flag a single keeps its own 32 bits, 0x3F800000
        // for 1.0.
        if (Flags == LowWord)
            C.value = pDoubleBits(V) & 0xFFFFFFFFu;
        else if (Flags == HighWord)
            C.value = pDoubleBits(V) >> 32;
        else if (&V.getSemantics() == &APFloat::IEEEsingle())
            C.value = V.bitcastToAPInt().getZExtValue();
        else
            C.value = pDoubleBits(V);
        break;
    }
    case MachineOperand::MO_ExternalSymbol: {
        const char *Name = MO.getSymbolName();
        pSetFau(C, Name ? Name : "");
        break;
    }
    case MachineOperand::MO_GlobalAddress: {
        const GlobalValue *GV = MO.getGlobal();
        if (GV->hasExternalLinkage() && GV->isDeclaration())
            C.kind = DrovaneConstantExternalGlobal;
        // Runs after the linkage test so that a FAU name wins: a declared global with such a name
        // becomes a uniform, not an external global.
        pSetFau(C, GV->getName());
        break;
    }
    default:
        break;
    }
    return C;
}

bool DrovaneConstant::isSameSource(const DrovaneConstant &Other, bool strictUniformWords) const
{
    if (kind != Other.kind)
        return false;
    // The flags are XORed and the ignored bits masked out. Whole (0) against low (1) leaves
    // nothing and passes; low (1) against high (2) leaves bit 2 and fails. With both bits ignored,
    // uniforms pass for either word, but any other differing flag still separates them.
    unsigned Ignored = kind == DrovaneConstantUniform && !strictUniformWords ? (LowWord | HighWord) : LowWord;
    if ((pFlags(operand) ^ pFlags(Other.operand)) & ~Ignored)
        return false;
    switch (kind) {
    case DrovaneConstantNumeric:
        // Needed besides the flags: a whole read of 0x100000002 and a low read of 2 pass the flag
        // test but differ in value.
        return value == Other.value;
    case DrovaneConstantUniform:
        return uint32_t(value) == uint32_t(Other.value);
    default:
        return pSameSymbol(operand, Other.operand);
    }
}

void drovane_collect_constant_operands(const MachineInstr &MI, unsigned unitClass, bool skipUniforms,
                                       DrovaneConstantList &List)
{
    const MCInstrDesc &Desc = MI.getDesc();
    unsigned First = Desc.getNumDefs();
    // The sources end at the trailing operand, the last explicit one: the
    // implicit operands a call's pieces keep come after it.
    const unsigned Explicit = std::min(MI.getNumExplicitOperands(), MI.getNumOperands());
    // With one definition and two sources there are six operands, so End is 5 and the loop visits
    // 1 and 3, stepping over the modifiers at 2 and 4. The zero case keeps the unsigned
    // subtraction from wrapping.
    unsigned End = Explicit == 0 ? 0 : Explicit - 1;
    // An instruction outside the layout (fewer operands than definitions)
    // has no sources to visit.
    for (unsigned I = First; I < End; I += 2) {
        const MachineOperand &MO = MI.getOperand(I);
        // Registers and frame indexes take no clause constant.
        if (MO.isReg() || MO.isFI())
            continue;
        if (pUnitClass(Desc, I, unitClass) == DROVANE_UNIT_FIRST && pIsFreeZero(MO))
            continue;
        // Sources sit two operands apart, so half the distance from First is the source number:
        // with First 1, operand 3 is source 1.
        const DrovaneSourceInfo *Info = drovane_find_source_info(&Desc, DROVANE_ROLE_SRC0 + (I - First) / 2);
        // A field of the instruction word holds the value itself.
        if (Info != nullptr && Info->Width != 0)
            continue;
        DrovaneConstant C = DrovaneConstant::fromOperand(MO);
        if (skipUniforms && C.kind == DrovaneConstantUniform)
            continue;
        pAddUnique(List, C);
        // The high word of a symbolic 64-bit value is only reachable with
        // its low word in the clause.
        if (C.kind == DrovaneConstantSymbolic && (pFlags(C.operand) & HighWord) != 0) {
            // The added record asks for the low word alone. pAddUnique drops it when the list
            // already holds a low or a whole read of the symbol.
            DrovaneConstant Low = C;
            Low.operand.setTargetFlags(LowWord);
            pAddUnique(List, Low);
        }
    }
}

bool drovane_constants_have_two_globals(ArrayRef<DrovaneConstant> List)
{
    unsigned N = 0;
    for (const DrovaneConstant &C : List)
        N += C.kind == DrovaneConstantExternalGlobal;
    return N >= 2;
}

// High-word reads add nothing to the count. In a collected list, a whole and a low read of one
// global are a single entry and count once.
bool drovane_constants_have_two_global_low_reads(ArrayRef<DrovaneConstant> List)
{
    unsigned N = 0;
    for (const DrovaneConstant &C : List)
        N += C.kind == DrovaneConstantExternalGlobal && pReadsLowWord(C);
    return N >= 2;
}

// Applies the same test as the collector, so a zero accepted here is one that the collector leaves
// out for the same unit class.
bool drovane_operand_is_free_zero(const MCInstrDesc &Desc, unsigned Index, const MachineOperand &MO, unsigned unitClass)
{
    return pUnitClass(Desc, Index, unitClass) == DROVANE_UNIT_FIRST && pIsFreeZero(MO);
}
