#include "compiler/backend/drovane/passes/vexa_drovane_pilot_offset.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <algorithm>

using namespace llvm;
using namespace vexa;

namespace {

constexpr uint32_t FAUSlots = 64;
constexpr uint16_t HalfWordEntry = 0xFFFE;

// Bytes by store, in opcode order from 1114 and from 1657.
constexpr unsigned StoreBytes[8] = {16, 2, 3, 4, 6, 8, 1, 12};
// The new stores of 1, 2 and 3 bytes.
constexpr unsigned ByteStoreOpcodes[4] = {0, 1663, 1658, 1659};
// The one-byte extract's lane modifier for bytes 1, 2 and 3 of a word, and
// the two-byte one's for the high half.
constexpr unsigned ByteLaneModifiers[4] = {0, 35, 42, 52};
constexpr unsigned HighHalfModifier = 91;

struct DrovanePilotState {
    VexaFAUAllocator FAU;
    const TargetInstrInfo *TII = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    MachineRegisterInfo *MRI = nullptr;
};

const MachineOperand *pRoleOperand(const MachineInstr &MI, uint32_t Role)
{
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return I != DROVANE_NO_OPERAND && I < MI.getNumOperands() ? &MI.getOperand(I) : nullptr;
}

// A copy of an address operand of S for a store placed before S: the
// register stays live up to S.
MachineOperand pAddressCopy(const MachineOperand &MO)
{
    MachineOperand Copy = MO;
    if (Copy.isReg())
        Copy.setIsKill(false);
    return Copy;
}

unsigned pSubRegOfWord(unsigned Word)
{
    static const unsigned Indices[4] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3};
    return Indices[Word];
}

// The 32-bit words of a data register's class.
unsigned pWords(const DrovanePilotState &P, Register Data)
{
    return P.TRI->getRegSizeInBits(*P.MRI->getRegClass(Data)) / 32;
}

// Word k of S's data register as a GPRegs register: the register itself
// when it is one, else a copy of its sub-register, made before S.
Register pWord(DrovanePilotState &P, MachineInstr &S, Register Data, unsigned Word)
{
    if (P.MRI->getRegClass(Data) == &Drovane::GPRegsRegClass)
        return Data;
    Register R = P.MRI->createVirtualRegister(&Drovane::GPRegsRegClass);
    BuildMI(*S.getParent(), S, S.getDebugLoc(), P.TII->get(TargetOpcode::COPY), R).addReg(Data, 0, pSubRegOfWord(Word));
    return R;
}

// A store of Data (with its sub-register) to FAU position Dest, with S's
// address operands, before S; it defines the uniform register it writes.
void pAddStore(DrovanePilotState &P, MachineInstr &S, unsigned DrovaneOpcode, Register Data, uint32_t Dest)
{
    const MachineOperand *A = pRoleOperand(S, DROVANE_ROLE_SRC0 + 1);
    const MachineOperand *B = pRoleOperand(S, DROVANE_ROLE_SRC0 + 2);
    BuildMI(*S.getParent(), S, S.getDebugLoc(), P.TII->get(drovane_opcode(DrovaneOpcode)))
        .addReg(Data)
        .addImm(0)
        .add(pAddressCopy(*A))
        .addImm(0)
        .add(pAddressCopy(*B))
        .addImm(0)
        .addImm(Dest)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addReg(Drovane::FAU32RegsRegClass.getRegister(Dest / 4), RegState::ImplicitDefine);
}

// Words k .. k + w - 1 of S's data register stored to Dest in one store.
void drovane_pilot_store_words(DrovanePilotState &P, MachineInstr &S, Register Data, unsigned Word, unsigned Count,
                               uint32_t Dest)
{
    static const TargetRegisterClass *const Classes[5] = {nullptr, &Drovane::GPRegsRegClass, &Drovane::GP64RegsRegClass,
                                                          &Drovane::GP96RegsRegClass, &Drovane::GP128RegsRegClass};
    static const unsigned Opcodes[5] = {0, 1660, 1662, 1664, 1657};
    const TargetRegisterClass *RC = Classes[Count];
    Register Value = Data;
    if (P.MRI->getRegClass(Data) != RC) {
        if (Count == 1) {
            Value = pWord(P, S, Data, Word);
        } else {
            MachineBasicBlock &MBB = *S.getParent();
            const DebugLoc &DL = S.getDebugLoc();
            Value = P.MRI->createVirtualRegister(RC);
            BuildMI(MBB, S, DL, P.TII->get(TargetOpcode::IMPLICIT_DEF), Value);
            for (unsigned I = 0; I < Count; ++I) {
                Register W = pWord(P, S, Data, Word + I);
                Register Next = P.MRI->createVirtualRegister(RC);
                BuildMI(MBB, S, DL, P.TII->get(TargetOpcode::INSERT_SUBREG), Next)
                    .addReg(Value)
                    .addReg(W)
                    .addImm(pSubRegOfWord(I));
                Value = Next;
            }
        }
    }
    pAddStore(P, S, Opcodes[Count], Value, Dest);
}

// The FAU position S writes its first byte to; false when it cannot be
// told (an offset register not defined by a move of an immediate).
bool pStoreBase(const DrovanePilotState &P, const MachineInstr &S, uint32_t &Base)
{
    unsigned Opcode = S.getOpcode();
    if (Opcode >= drovane_opcode(1114) && Opcode <= drovane_opcode(1121)) {
        Base = 0;
        return true;
    }
    const MachineOperand *Offset = pRoleOperand(S, DROVANE_ROLE_SRC0 + 3);
    if (Offset == nullptr)
        return false;
    if (Offset->isImm()) {
        Base = static_cast<uint32_t>(Offset->getImm());
        return true;
    }
    if (!Offset->isReg() || !Offset->getReg().isVirtual())
        return false;
    const MachineInstr *Def = P.MRI->getUniqueVRegDef(Offset->getReg());
    if (Def == nullptr || Def->getNumOperands() < 2 || !Def->getOperand(1).isImm())
        return false;
    Base = static_cast<uint32_t>(Def->getOperand(1).getImm());
    return true;
}

bool drovane_pilot_rewrite_store(DrovanePilotState &P, MachineInstr &S)
{
    const unsigned N = drovane_pilot_store_bytes(S.getOpcode());
    const MachineOperand *DataOp = pRoleOperand(S, DROVANE_ROLE_SRC0);
    uint32_t B = 0;
    if (N == 0 || DataOp == nullptr || !DataOp->isReg() || !DataOp->getReg().isVirtual() || DataOp->getSubReg() != 0 ||
        pRoleOperand(S, DROVANE_ROLE_SRC0 + 2) == nullptr || !pStoreBase(P, S, B))
        return false;
    const Register Data = DataOp->getReg();
    // A data register narrower than the bytes stored has no words to copy.
    if (pWords(P, Data) * 4 < N)
        return false;

    SmallVector<VexaFAUCopy, 8> Runs;
    P.FAU.findCopies(B, N, Runs);
    bool Changed = false;
    for (const VexaFAUCopy &Run : Runs) {
        // S itself writes the bytes that stay where they are.
        if (Run.CopyPosition == Run.Position || Run.Size <= 0 || Run.CopyPosition / 4 >= 128 ||
            (Run.CopyPosition + uint32_t(Run.Size) - 1) / 4 >= 128)
            continue;
        Changed = true;
        uint32_t O = Run.Position - B;
        const uint32_t End = O + uint32_t(Run.Size);
        uint32_t D = Run.CopyPosition;
        while (O < End) {
            const uint32_t Left = End - O;
            if (O % 4 == 0) {
                if (Left >= 4) {
                    const unsigned Words = std::min(Left / 4, 4u);
                    drovane_pilot_store_words(P, S, Data, O / 4, Words, D);
                    O += 4 * Words;
                    D += 4 * Words;
                } else {
                    pAddStore(P, S, ByteStoreOpcodes[Left], pWord(P, S, Data, O / 4), D);
                    O += Left;
                    D += Left;
                }
                continue;
            }
            // Move the wanted bytes to the bottom of a word first.
            const uint32_t C = std::min(O & (0u - O), Left);
            Register Word = pWord(P, S, Data, O / 4);
            Register Moved = P.MRI->createVirtualRegister(&Drovane::GPRegsRegClass);
            const unsigned Modifier = C == 1 ? ByteLaneModifiers[O % 4] : HighHalfModifier;
            BuildMI(*S.getParent(), S, S.getDebugLoc(), P.TII->get(drovane_opcode(C == 1 ? 1044 : 1043)), Moved)
                .addReg(Word)
                .addImm(int64_t(0x10u | Modifier << 8))
                .addImm(0);
            pAddStore(P, S, ByteStoreOpcodes[C], Moved, D);
            O += C;
            D += C;
        }
    }
    return Changed;
}

class DrovanePilotOffset : public MachineFunctionPass {
  public:
    static char ID;
    DrovanePilotOffset() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Drovane Pilot Offset"; }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override
    {
        if (!vexa_is_pilot_function(MF.getFunction()))
            return false;
        Module &M = *MF.getFunction().getParent();
        DrovanePilotState P;
        P.FAU.initBytewise(M, FAUSlots);
        P.TII = MF.getSubtarget().getInstrInfo();
        P.TRI = MF.getSubtarget().getRegisterInfo();
        P.MRI = &MF.getRegInfo();

        // The FAU stores are told by opcode: they are no memory stores.
        SmallVector<MachineInstr *, 8> Stores;
        for (MachineBasicBlock &MBB : MF)
            for (MachineInstr &MI : MBB)
                if (drovane_pilot_store_bytes(MI.getOpcode()) != 0 && !MI.mayStore())
                    Stores.push_back(&MI);
        bool Changed = false;
        for (MachineInstr *S : Stores)
            Changed |= drovane_pilot_rewrite_store(P, *S);
        // Without an FAU store there is no place for the constant entries:
        // they stay to whoever writes the FAU otherwise.
        if (!Stores.empty())
            Changed |= storeConstants(P, M, *Stores.front());
        return Changed;
    }

  private:
    static bool storeConstants(DrovanePilotState &P, const Module &M, MachineInstr &W)
    {
        const VexaModuleMetadata *Record = vexa_module_record(M);
        const cmpbe_chunk_MOMD *Options = Record != nullptr ? Record->momd : nullptr;
        if (Options == nullptr || Options->rloc == nullptr || pRoleOperand(W, DROVANE_ROLE_SRC0 + 2) == nullptr)
            return false;
        bool Changed = false;
        for (uint32_t I = 0; I < Options->nof_rloc; ++I) {
            const cmpbe_chunk_RLOC &Entry = Options->rloc[I];
            if (Entry.reg_offset / 4 >= 128)
                continue;
            uint32_t Value = Entry.uni_offset;
            if (Entry.sym_idx != HalfWordEntry)
                Value |= uint32_t(Entry.size) << 16;
            Register R = P.MRI->createVirtualRegister(&Drovane::GPRegsRegClass);
            BuildMI(*W.getParent(), W, W.getDebugLoc(), P.TII->get(drovane_opcode(979)), R)
                .addImm(Value)
                .addImm(0)
                .addImm(0);
            pAddStore(P, W, 1660, R, Entry.reg_offset);
            Changed = true;
        }
        return Changed;
    }
};

char DrovanePilotOffset::ID = 0;

} // namespace

unsigned drovane_pilot_store_bytes(unsigned Opcode)
{
    if (Opcode >= drovane_opcode(1114) && Opcode <= drovane_opcode(1121))
        return StoreBytes[Opcode - drovane_opcode(1114)];
    if (Opcode >= drovane_opcode(1657) && Opcode <= drovane_opcode(1664))
        return StoreBytes[Opcode - drovane_opcode(1657)];
    return 0;
}

MachineFunctionPass *createDrovanePilotOffsetPass()
{
    return new DrovanePilotOffset();
}

const void *drovane_pilot_offset_id()
{
    return &DrovanePilotOffset::ID;
}
