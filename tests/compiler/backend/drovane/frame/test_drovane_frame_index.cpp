// Frame-index elimination on machine functions built in place: the pieces
// of multi-register spills, absolute addresses in entry points, stack- and
// frame-pointer addresses in callable functions, frame-object addresses.
// Every result goes through LLVM's machine verifier.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// "__entry" names an entry point (kind 7), any other name without module
// records a subroutine (kind 11, callee-saved convention).
struct FrameFunction {
    // Members are destroyed in reverse order, so the machine function goes first, then the module
    // info, the IR module and its context, and the target machine they refer to last. Keep that
    // order when adding a field.
    std::unique_ptr<DrovaneTargetMachine> TM;
    LLVMContext Ctx;
    Module M{"frame", Ctx};
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    MachineBasicBlock *MBB = nullptr;
    const DrovaneInstrInfo *TII = nullptr;
    const DrovaneRegisterInfo *TRI = nullptr;

    explicit FrameFunction(const char *Name, const char *Features = "", bool HasFramePointer = false)
    {
        TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features);
        // Without a target machine MF stays null, which is why the tests assert F.MF before they
        // touch anything else.
        if (!TM)
            return;
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, Name, &M);
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        // A variable-sized object is what gives a frame its frame pointer.
        if (HasFramePointer)
            MF->getFrameInfo().CreateVariableSizedObject(Align(4), nullptr);
        // After allocation: physical registers only, read without live-ins.
        MF->getProperties().set(MachineFunctionProperties::Property::NoVRegs);
        MF->getProperties().reset(MachineFunctionProperties::Property::TracksLiveness);
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        TII = static_cast<const DrovaneInstrInfo *>(MF->getSubtarget().getInstrInfo());
        TRI = static_cast<const DrovaneRegisterInfo *>(MF->getSubtarget().getRegisterInfo());
    }

    ~FrameFunction()
    {
        // The release takes the machine function by reference, so it has to run here, before the
        // members are destroyed.
        if (MF)
            vexa_mi_state_release(*MF);
    }

    // Makes a stack object that is not marked as a spill slot and places it by hand. No frame
    // layout runs in these tests, so the offset given here is the one that elimination reads.
    int object(int64_t Size, unsigned Alignment, int64_t Offset)
    {
        int FI = MF->getFrameInfo().CreateStackObject(Size, Align(Alignment), false);
        MF->getFrameInfo().setObjectOffset(FI, Offset);
        return FI;
    }
    // Appends the store and returns the block's last instruction. A wide register still gives one
    // pseudo at this point; it falls into pieces only when it is expanded.
    MachineInstr &spill(MCRegister Reg, const TargetRegisterClass &RC, int FI)
    {
        TII->storeRegToStackSlot(*MBB, MBB->end(), Reg, false, FI, &RC, TRI);
        return MBB->back();
    }
    MachineInstr &reload(MCRegister Reg, const TargetRegisterClass &RC, int FI)
    {
        TII->loadRegFromStackSlot(*MBB, MBB->end(), Reg, FI, &RC, TRI);
        return MBB->back();
    }
    // Every frame index of the block, as prologue/epilogue insertion asks.
    void eliminate()
    {
        // The successor is taken first because elimination may replace the current instruction or
        // put others around it. Pieces inserted in front are not visited again, so one call has to
        // resolve the frame index in all of them.
        for (MachineBasicBlock::iterator It = MBB->begin(); It != MBB->end();) {
            MachineBasicBlock::iterator Next = std::next(It);
            for (unsigned I = 0; I < It->getNumOperands(); ++I)
                if (It->getOperand(I).isFI()) {
                    // After the call the instruction may have been rewritten, so its operands are
                    // not scanned further.
                    TRI->eliminateFrameIndex(It, 0, I);
                    break;
                }
            It = Next;
        }
    }
    // The last argument keeps the verifier from aborting the process: a broken function gives
    // false and fails just the calling test.
    bool verifies() { return MF->verify(nullptr, "frame-index elimination", false); }
    std::vector<MachineInstr *> instrs()
    {
        std::vector<MachineInstr *> Out;
        for (MachineInstr &MI : *MBB)
            Out.push_back(&MI);
        return Out;
    }
};

// Looks an operand up by its role instead of its position, since loads and stores order their
// operands differently. A missing role is recorded as a failure and operand 0 stands in, so the
// reference stays valid for an instruction that has operands.
const MachineOperand &pRole(const MachineInstr &MI, uint32_t Role)
{
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    EXPECT_NE(I, DROVANE_NO_OPERAND);
    return MI.getOperand(I < MI.getNumOperands() ? I : 0);
}

// For a non-immediate the failure is recorded here, and the odd return value makes the caller's
// comparison fail too instead of reading a wrong union member.
int64_t pImm(const MachineInstr &MI, uint32_t Role)
{
    const MachineOperand &MO = pRole(MI, Role);
    EXPECT_TRUE(MO.isImm()) << Role;
    return MO.isImm() ? MO.getImm() : -12345;
}

// Relies on the source roles being numbered consecutively from DROVANE_ROLE_SRC0.
constexpr uint32_t Src(unsigned K)
{
    return DROVANE_ROLE_SRC0 + K;
}

// One register to spill or reload, the alignment of its slot, and the pieces expected. Alignment
// and the hashing feature both influence the split, so a case fixes the two together.
struct PieceCase {
    const char *Name;
    const char *Features;
    bool Reload;
    MCRegister Reg;
    unsigned Alignment;
    // {register, opcode} of each piece in order; the offsets follow from the
    // sizes.
    std::vector<std::pair<MCRegister, unsigned>> Pieces;
};

// QUI4 covers R4 to R8. At base offset 16 with hashing and 8-byte alignment it becomes D2 at 16,
// D3 at 24 and R8 at 32; with 16-byte alignment Q1 sits at 16 and R8 at 32. QUI1 starts at the odd
// R1, so R1 takes 16, D1 takes 20 and D2 takes 28.
TEST(DrovaneFrameIndex, SpillPiecesAreContiguousTuples)
{
    const PieceCase Cases[] = {
        {"a leading Q1 crossing the hashing boundary",
         "+tlsaddresshashing",
         true,
         Drovane::QUI4,
         8,
         {{Drovane::D2, 1814}, {Drovane::D3, 1814}, {Drovane::R8, 1807}}},
        {"Q1 at a 16-byte boundary stays whole",
         "+tlsaddresshashing",
         true,
         Drovane::QUI4,
         16,
         {{Drovane::Q1, 1825}, {Drovane::R8, 1807}}},
        {"no hashing, no split",
         "-tlsaddresshashing",
         true,
         Drovane::QUI4,
         8,
         {{Drovane::Q1, 1825}, {Drovane::R8, 1807}}},
        {"a store of eight lanes in 64-bit pieces",
         "+tlsaddresshashing",
         false,
         Drovane::O0,
         8,
         {{Drovane::D0, 1916}, {Drovane::D1, 1916}, {Drovane::D2, 1916}, {Drovane::D3, 1916}}},
        {"an odd start, then 64-bit tuples up to the run's end",
         "-tlsaddresshashing",
         false,
         Drovane::QUI1,
         16,
         {{Drovane::R1, 1909}, {Drovane::D1, 1916}, {Drovane::D2, 1916}}},
    };
    for (const PieceCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        FrameFunction F("__entry", C.Features);
        ASSERT_TRUE(F.MF);
        const TargetRegisterClass *RC = F.TRI->getRegClassOfPhysReg(C.Reg);
        ASSERT_NE(RC, nullptr);
        int FI = F.object(F.TRI->getRegSizeInBytes(*RC), C.Alignment, 0);
        MachineInstr &Pseudo = C.Reload ? F.reload(C.Reg, *RC, FI) : F.spill(C.Reg, *RC, FI);
        // The range check makes sure the case really starts from a spill pseudo; an ordinary load
        // or store would come back from the expansion unchanged.
        ASSERT_GE(Pseudo.getOpcode(), drovane_opcode(1861));
        ASSERT_LE(Pseudo.getOpcode(), drovane_opcode(1868));
        // The base offset is source 3; the pieces' offsets sit after the
        // frame index.
        const uint32_t OffsetRole = C.Reload ? Src(2) : Src(3);
        // A base offset other than zero shows that the pieces add their own distance to it and do
        // not start again from 0. The pseudo is the block's sole instruction here, so begin() is
        // the pseudo.
        F.MBB->begin()->getOperand(drovane_operand_index_for_role(&Pseudo.getDesc(), Src(3))).setImm(16);

        // The new pieces go in front and the pseudo itself is turned into the last one. The call
        // returns the first piece, so a caller can walk from there to the old instruction.
        MachineInstr *First = F.TRI->expandSpillPseudo(Pseudo);
        std::vector<MachineInstr *> Got = F.instrs();
        ASSERT_EQ(Got.size(), C.Pieces.size());
        EXPECT_EQ(Got.front(), First);
        EXPECT_EQ(Got.back(), &Pseudo);
        int64_t Expected = 16;
        for (size_t I = 0; I < Got.size(); ++I) {
            SCOPED_TRACE(I);
            EXPECT_EQ(Got[I]->getOpcode(), drovane_opcode(C.Pieces[I].second));
            EXPECT_EQ(Got[I]->getOperand(0).getReg(), C.Pieces[I].first);
            EXPECT_EQ(pImm(*Got[I], OffsetRole), Expected);
            // Expansion leaves the frame index in every piece; replacing it by an address is the
            // separate step that eliminate() drives.
            EXPECT_TRUE(pRole(*Got[I], C.Reload ? Src(1) : Src(2)).isFI());
            // The next piece must begin where this one ends, for example 16 + 8 = 24 after a
            // 64-bit piece, so a gap or an overlap shows up as a wrong offset.
            Expected += F.TRI->getRegSizeInBytes(*F.TRI->getRegClassOfPhysReg(C.Pieces[I].first));
        }
    }
}

// A 64-bit reload is a single real instruction already, so the expansion returns its argument and
// adds nothing to the block.
TEST(DrovaneFrameIndex, OtherInstructionsAreNoSpillPseudo)
{
    FrameFunction F("__entry");
    ASSERT_TRUE(F.MF);
    int FI = F.object(8, 8, 0);
    MachineInstr &Reload = F.reload(Drovane::D1, Drovane::GP64RegsRegClass, FI);
    EXPECT_EQ(F.TRI->expandSpillPseudo(Reload), &Reload);
    EXPECT_EQ(F.instrs().size(), 1u);
}

TEST(DrovaneFrameIndex, EntryPointsAddressInImmediates)
{
    FrameFunction F("__entry");
    ASSERT_TRUE(F.MF);
    ASSERT_FALSE(F.TRI->hasCalleeSavedConvention(*F.MF));
    // Offsets and sizes differ between the two objects, so an address taken from the wrong one
    // would be noticed.
    F.spill(Drovane::D2, Drovane::GP64RegsRegClass, F.object(8, 8, 0x48));
    F.spill(Drovane::O0, Drovane::GP256RegsRegClass, F.object(32, 32, 0x80));
    F.eliminate();
    EXPECT_TRUE(F.verifies());

    std::vector<MachineInstr *> Got = F.instrs();
    // The 64-bit store stays one instruction and the 256-bit pseudo gives two.
    ASSERT_EQ(Got.size(), 1u + 2u);
    for (MachineInstr *MI : Got) {
        EXPECT_TRUE(MI->mayStore());
        for (const MachineOperand &MO : MI->operands()) {
            EXPECT_FALSE(MO.isFI());
            // Only the stored value is a register.
            if (MO.isReg()) {
                EXPECT_EQ(&MO, &MI->getOperand(0));
            }
        }
    }
    // A store: low word source 1, high word source 2 (the frame index's
    // place), the offset after it.
    EXPECT_EQ(pImm(*Got[0], Src(1)), 0x48);
    EXPECT_EQ(pImm(*Got[0], Src(2)), 0);
    EXPECT_EQ(pImm(*Got[0], Src(3)), 0x48);
    // The pieces of a 256-bit spill: two 128-bit stores 16 bytes apart.
    EXPECT_EQ(Got[1]->getOperand(0).getReg(), Drovane::Q0);
    EXPECT_EQ(pImm(*Got[1], Src(1)), 0x80);
    EXPECT_EQ(Got[2]->getOperand(0).getReg(), Drovane::Q1);
    EXPECT_EQ(pImm(*Got[2], Src(1)), 0x90);
}

// The 32-bit reload has split parts in the split table: the instruction in
// front of its place carries the address, low word source 0 and high word
// source 1. (The parts' rows are the table's placeholders, without mayLoad,
// so the verifier is not asked here.)
TEST(DrovaneFrameIndex, EntryPointLoadsTakeTheirAbsoluteForm)
{
    FrameFunction F("__entry");
    ASSERT_TRUE(F.MF);
    F.reload(Drovane::R3, Drovane::GPRegsRegClass, F.object(4, 4, 0x40));
    F.eliminate();
    ASSERT_FALSE(F.MBB->empty());
    MachineInstr &Last = F.MBB->back();
    EXPECT_EQ(pImm(Last, Src(0)), 0x40);
    EXPECT_EQ(pImm(Last, Src(1)), 0);
    for (MachineInstr &MI : *F.MBB)
        for (const MachineOperand &MO : MI.operands()) {
            EXPECT_FALSE(MO.isFI());
            // A register operand may only be the loaded value; a register that is read would mean
            // that an address register had crept in.
            EXPECT_TRUE(!MO.isReg() || MO.isDef());
        }
}

TEST(DrovaneFrameIndex, CalleeSavedAddressesFromTheStackPointer)
{
    FrameFunction F("g");
    ASSERT_TRUE(F.MF);
    ASSERT_TRUE(F.TRI->hasCalleeSavedConvention(*F.MF));
    // The frame size has to be set before elimination, because each object's offset from the stack
    // pointer is computed from it.
    F.MF->getFrameInfo().setStackSize(0x100);
    F.reload(Drovane::R3, Drovane::GPRegsRegClass, F.object(4, 4, 0x20));
    F.spill(Drovane::R4, Drovane::GPRegsRegClass, F.object(4, 4, 0x24));
    F.eliminate();
    EXPECT_TRUE(F.verifies());

    std::vector<MachineInstr *> Got = F.instrs();
    ASSERT_EQ(Got.size(), 2u);
    // The stack grows up: the object lies below the stack pointer by the
    // frame size, and the high word of the base is 0.
    EXPECT_EQ(pRole(*Got[0], Src(0)).getReg(), Drovane::R52);
    EXPECT_EQ(pImm(*Got[0], Src(1)), 0);
    // 0x20 - 0x100 is -0xE0: R52 already points past the frame when the body runs, so the object
    // is reached by a negative offset.
    EXPECT_EQ(pImm(*Got[0], Src(2)), 0x20 - 0x100);
    EXPECT_EQ(pRole(*Got[1], Src(0)).getReg(), Drovane::R4);
    EXPECT_EQ(pRole(*Got[1], Src(1)).getReg(), Drovane::R52);
    EXPECT_EQ(pImm(*Got[1], Src(2)), 0);
    EXPECT_EQ(pImm(*Got[1], Src(3)), 0x24 - 0x100);
}

// Two bases occur in one function. The save slot cannot be addressed from R53, because the
// prologue stores R53 there before giving it a new value.
TEST(DrovaneFrameIndex, FramePointerAndItsSaveSlot)
{
    FrameFunction F("g", "", true);
    ASSERT_TRUE(F.MF);
    ASSERT_EQ(F.TRI->getFrameRegister(*F.MF), Drovane::R53);
    DrovaneMachineFunctionInfo &Info = drovane_function_info(*F.MF);
    int Save = F.MF->getFrameInfo().CreateFixedObject(4, 0x8, false);
    // Elimination recognises the slot by this index, so it must be recorded before the spill below
    // is resolved.
    Info.FPSaveFrameIndex = Save;
    Info.FPOffsetAdjust = 0x30;
    F.MF->getFrameInfo().setStackSize(0x100);
    F.spill(Drovane::R5, Drovane::GPRegsRegClass, Save);
    F.reload(Drovane::R6, Drovane::GPRegsRegClass, F.object(4, 4, 0x40));
    F.eliminate();
    EXPECT_TRUE(F.verifies());

    std::vector<MachineInstr *> Got = F.instrs();
    ASSERT_EQ(Got.size(), 2u);
    // The save slot from R52, unadjusted; the rest from R53, less the
    // adjustment word.
    EXPECT_EQ(pRole(*Got[0], Src(1)).getReg(), Drovane::R52);
    // The offset stays 0x8 although the frame size is 0x100: the slot is accessed while R52 still
    // has its incoming value, so no frame size is taken off.
    EXPECT_EQ(pImm(*Got[0], Src(3)), 0x8);
    EXPECT_EQ(pRole(*Got[1], Src(0)).getReg(), Drovane::R53);
    // 0x40 - 0x30 leaves 0x10. The frame size plays no part, as R53 is set from the incoming R52
    // plus the adjustment.
    EXPECT_EQ(pImm(*Got[1], Src(2)), 0x40 - 0x30);
}

TEST(DrovaneFrameIndex, FrameObjectAddresses)
{
    for (bool Entry : {true, false}) {
        SCOPED_TRACE(Entry ? "entry point" : "callee-saved convention");
        FrameFunction F(Entry ? "__entry" : "g");
        ASSERT_TRUE(F.MF);
        F.MF->getFrameInfo().setStackSize(0x10);
        int FI = F.object(16, 16, 0x30);
        // The address of the object goes into the 64-bit D3, which is R6:R7, so elimination has to
        // write two 32-bit halves in place of this one instruction.
        BuildMI(*F.MBB, F.MBB->end(), DebugLoc(), F.TII->get(drovane_opcode(228)), Drovane::D3)
            .addFrameIndex(FI)
            .addImm(0)
            .addImm(0);
        F.eliminate();
        EXPECT_TRUE(F.verifies());
        std::vector<MachineInstr *> Got = F.instrs();
        ASSERT_EQ(Got.size(), 2u);
        if (Entry) {
            // Both halves of the address as immediates, low and high word.
            for (unsigned K = 0; K < 2; ++K) {
                EXPECT_EQ(Got[K]->getOpcode(), drovane_opcode(979));
                EXPECT_EQ(Got[K]->getOperand(0).getReg(), K == 0 ? Drovane::R6 : Drovane::R7);
                EXPECT_EQ(Got[K]->getOperand(1).getImm(), 0x30);
                // The immediate is the same 0x30 in both moves; the target flag, 1 for the low and
                // 2 for the high word, tells which half is meant.
                EXPECT_EQ(Got[K]->getOperand(1).getTargetFlags(), K + 1);
            }
        } else {
            EXPECT_EQ(Got[0]->getOpcode(), drovane_opcode(832));
            EXPECT_EQ(Got[0]->getOperand(0).getReg(), Drovane::R6);
            EXPECT_EQ(Got[0]->getOperand(1).getReg(), Drovane::R52);
            // 0x30 - 0x10 gives 0x20, the offset from the bumped R52. The high half below is a
            // plain 0.
            EXPECT_EQ(Got[0]->getOperand(3).getImm(), 0x30 - 0x10);
            EXPECT_EQ(Got[1]->getOpcode(), drovane_opcode(979));
            EXPECT_EQ(Got[1]->getOperand(0).getReg(), Drovane::R7);
            EXPECT_EQ(Got[1]->getOperand(1).getImm(), 0);
        }
    }
}

} // namespace
