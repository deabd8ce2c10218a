// The Drovane frame lowering on small machine functions built in place, as
// the prologue and epilogue inserter calls it: prologues and epilogues by
// function kind, the frame pointer and its save slot, call-frame pseudos,
// callee saves and the fixed objects of kind 0. Results go through LLVM's
// machine verifier.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// How a test function gets its kind: by name without records (7 "__entry",
// 11 any other), or by the module record (0 OpenCL, 2 fragment, 8 blend, 9
// blend keeping its registers).
enum class Kind { Entry7, Sub11, OpenCL0, Fragment2, Blend8, Blend9 };

// The switch has no default, so a compiler can warn about an enumerator that was added without a
// number. The 99 after it matches no kind used here.
uint32_t pKindNumber(Kind K)
{
    switch (K) {
    case Kind::Entry7:
        return 7;
    case Kind::Sub11:
        return 11;
    case Kind::OpenCL0:
        return 0;
    case Kind::Fragment2:
        return 2;
    case Kind::Blend8:
        return 8;
    case Kind::Blend9:
        return 9;
    }
    return 99;
}

// Sets "drovane-no-init-sp" for one scope.
struct NoInitSPScope {
    explicit NoInitSPScope(bool On) { *drovane_options().NoInitSP = On; }
    // Puts the option back to false, not to an earlier value, so a scope expects it to be off on
    // entry. Being a destructor, it also runs when an ASSERT leaves the test early.
    ~NoInitSPScope() { *drovane_options().NoInitSP = false; }
};

// One function of the asked kind after register allocation, with an entry
// block holding `R0 = 979 0` and the return pseudo reading R0.
struct FrameFn {
    // The context comes first because the module lives in it, and the later members refer to the
    // earlier ones. Destruction runs the other way round.
    std::unique_ptr<VexaContext> Ctx = std::make_unique<VexaContext>();
    std::unique_ptr<Module> M = std::make_unique<Module>("frame", *Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    MachineBasicBlock *Entry = nullptr;
    const DrovaneInstrInfo *TII = nullptr;
    const DrovaneRegisterInfo *TRI = nullptr;
    const DrovaneFrameLowering *TFL = nullptr;

    explicit FrameFn(Kind K, const char *Triple = "drovane---vbs2")
    {
        // The name decides the kind only when the module has no record. For the other kinds the
        // record decides, although they carry the entry name too.
        const char *Name = K == Kind::Sub11 ? "g" : "__entry_f";
        if (K != Kind::Entry7 && K != Kind::Sub11) {
            auto *R = llxMake<VexaModuleMetadata>(*Ctx);
            if (K == Kind::OpenCL0) {
                R->ccom = llxMake<cmpbe_chunk_CCOM>(*Ctx);
                R->ccom->cmmn.vela.lang = 3;
            } else if (K == Kind::Fragment2) {
                R->cfra = llxMake<cmpbe_chunk_CFRA>(*Ctx);
            } else {
                // Kinds 8 and 9 get the same two records and differ only in the preserve flag,
                // which makes kind 9 callable with registers kept.
                R->cble = llxMake<cmpbe_chunk_CBLE>(*Ctx);
                R->momd = llxMake<cmpbe_chunk_MOMD>(*Ctx);
                R->momd->ble_preserve_registers = K == Kind::Blend9;
            }
            // The record has to be on the module before the function kind is first asked for, at
            // the latest by the check that ends this constructor.
            setModuleMD(*M, VexaModuleMD::create(*Ctx, R));
        }
        TM = drovane_test_machine(Triple);
        if (!TM)
            return;
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false), Function::ExternalLinkage, Name, M.get());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        MF->getProperties().set(MachineFunctionProperties::Property::NoVRegs);
        MF->getProperties().reset(MachineFunctionProperties::Property::TracksLiveness);
        TII = static_cast<const DrovaneInstrInfo *>(MF->getSubtarget().getInstrInfo());
        TRI = static_cast<const DrovaneRegisterInfo *>(MF->getSubtarget().getRegisterInfo());
        TFL = static_cast<const DrovaneFrameLowering *>(MF->getSubtarget().getFrameLowering());
        Entry = block();
        move(*Entry, Drovane::R0);
        ret(*Entry);
        // Guards the whole fixture: if a record or a name stopped giving the intended kind, the
        // tests would otherwise check the wrong prologue without a sign of it.
        EXPECT_EQ(drovane_function_info(*MF).getFunctionKind(), pKindNumber(K));
    }

    ~FrameFn()
    {
        // The instruction state is released while the function still exists; then function, module
        // info and target machine go in that order. Module and context follow as ordinary members.
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    MachineBasicBlock *block()
    {
        MachineBasicBlock *MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        return MBB;
    }
    MachineInstr &move(MachineBasicBlock &MBB, MCRegister Reg)
    {
        return *BuildMI(MBB, MBB.end(), DebugLoc(), TII->get(drovane_opcode(979)), Reg).addImm(0).addImm(0).addImm(0);
    }
    // The implicit read of R0 stands for a returned value. The epilogue has to move it to the real
    // return, or nothing would keep R0 in use up to the end.
    MachineInstr &ret(MachineBasicBlock &MBB)
    {
        return *BuildMI(MBB, MBB.end(), DebugLoc(), TII->get(drovane_opcode(302)))
                    .addReg(Drovane::R0, RegState::Implicit);
    }
    MachineFrameInfo &frame() { return MF->getFrameInfo(); }
    DrovaneMachineFunctionInfo &info() { return drovane_function_info(*MF); }

    // The verifier's findings, as it prints them.
    std::string findings()
    {
        // The verifier prints to stderr, so the text is captured and handed to the test's
        // comparison. Only one capture may be open at a time, hence nothing between start and end
        // may leave the function.
        testing::internal::CaptureStderr();
        bool Good = MF->verify(nullptr, "frame lowering", false);
        std::string Text = testing::internal::GetCapturedStderr();
        // An empty string means success, so a failure that printed nothing still needs some text
        // to be seen as one.
        return Good ? std::string() : (Text.empty() ? std::string("(unreported)") : Text);
    }
};

// Drovane opcode numbers of a block's instructions.
std::vector<unsigned> pOpcodes(const MachineBasicBlock &MBB)
{
    // Target opcodes are listed less 79, so an LLVM opcode of 911 reads as 832. Opcodes below
    // drovane_opcode(164) get 100000 added, which keeps LLVM's generic instructions apart from the
    // Drovane numbers.
    std::vector<unsigned> Out;
    for (const MachineInstr &MI : MBB)
        Out.push_back(MI.getOpcode() >= drovane_opcode(164) ? MI.getOpcode() - 79 : 100000 + MI.getOpcode());
    return Out;
}

const MachineInstr &pAt(const MachineBasicBlock &MBB, unsigned Index)
{
    // Stops at the end instead of running past it. An index that is too large is recorded as a
    // failure and the first instruction is returned, so the block must not be empty.
    auto It = MBB.instr_begin();
    for (unsigned K = 0; K < Index && It != MBB.instr_end(); ++K)
        ++It;
    EXPECT_TRUE(It != MBB.instr_end()) << Index;
    return It != MBB.instr_end() ? *It : MBB.front();
}

// The 832/925 shape: Dest, Src, 0, Amount, 0, 0.
void pExpectAdjust(const MachineInstr &MI, unsigned Opcode, MCRegister Dest, MCRegister Src, int64_t Amount)
{
    EXPECT_EQ(MI.getOpcode(), drovane_opcode(Opcode));
    // Leaves only this helper when it fails, and the caller goes on; its purpose here is to
    // protect the operand reads below.
    ASSERT_EQ(MI.getNumOperands(), 6u);
    EXPECT_EQ(MI.getOperand(0).getReg(), Dest);
    EXPECT_TRUE(MI.getOperand(0).isDef());
    EXPECT_EQ(MI.getOperand(1).getReg(), Src);
    EXPECT_EQ(MI.getOperand(2).getImm(), 0);
    EXPECT_EQ(MI.getOperand(3).getImm(), Amount);
    EXPECT_EQ(MI.getOperand(4).getImm(), 0);
    EXPECT_EQ(MI.getOperand(5).getImm(), 0);
}

// The form that clears a stack register: opcode 979 with three zero immediates, the same shape as
// FrameFn::move builds, so the destination is what tells the two apart.
void pExpectZero(const MachineInstr &MI, MCRegister Dest)
{
    EXPECT_EQ(MI.getOpcode(), drovane_opcode(979));
    ASSERT_EQ(MI.getNumOperands(), 4u);
    EXPECT_EQ(MI.getOperand(0).getReg(), Dest);
    for (unsigned K = 1; K < 4; ++K)
        EXPECT_EQ(MI.getOperand(K).getImm(), 0);
}

// A register set up in the prologue is used in later blocks too, so it must be listed for the
// function and for every block. One block without it is enough for false.
bool pLiveInEverywhere(const MachineFunction &MF, MCRegister Reg)
{
    if (!MF.getRegInfo().isLiveIn(Reg))
        return false;
    for (const MachineBasicBlock &MBB : MF)
        if (!MBB.isLiveIn(Reg))
            return false;
    return true;
}

TEST(DrovaneFrameLowering, TheSubtargetsFrameLayout)
{
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    ASSERT_NE(F.TFL, nullptr);
    EXPECT_EQ(F.TFL->getStackGrowthDirection(), TargetFrameLowering::StackGrowsUp);
    EXPECT_EQ(F.TFL->getStackAlign(), Align(128));
    EXPECT_EQ(F.TFL->getTransientStackAlign(), Align(1));
    EXPECT_EQ(F.TFL->getOffsetOfLocalArea(), 0);
    EXPECT_TRUE(F.TFL->isStackRealignable());
    EXPECT_FALSE(F.TFL->enableShrinkWrapping(*F.MF));
    EXPECT_FALSE(F.TFL->targetHandlesStackFrameRounding());
    // The frame pointer and the reserved call frame follow variable-sized
    // objects only, not the "frame-pointer" attribute.
    F.MF->getFunction().addFnAttr("frame-pointer", "all");
    EXPECT_FALSE(F.TFL->hasFP(*F.MF));
    EXPECT_TRUE(F.TFL->hasReservedCallFrame(*F.MF));
    // The attribute above changed nothing; this one object turns both answers round. With a frame
    // that grows at run time, outgoing call space can no longer be reserved once, and objects need
    // a base that does not move.
    F.frame().CreateVariableSizedObject(Align(4), nullptr);
    EXPECT_TRUE(F.TFL->hasFP(*F.MF));
    EXPECT_FALSE(F.TFL->hasReservedCallFrame(*F.MF));
    EXPECT_EQ(F.TRI->getFrameRegister(*F.MF), Drovane::R53);
}

// One prologue to emit into a function of the given kind. Added lists just the new instructions,
// as the block's own move and return are appended by the test.
struct PrologueCase {
    const char *What;
    Kind K;
    bool Calls;
    bool NoInitSP;
    uint64_t StackSize;
    // Drovane opcodes in front of the block's own `979 R0`.
    std::vector<unsigned> Added;
    // Separate from Added, because a subroutine with an empty frame adds no instruction and still
    // has R52 live.
    bool SPLiveIn;
};

// For the first case, kind 7 with calls and 0x40 bytes, the block must read 979, 832, 979, 302:
// R52 set to 0, R52 raised by 0x40, then the block's own two instructions. With an empty frame the
// 832 drops out, and without a need for R52 both do.
TEST(DrovaneFrameLowering, PrologueByKind)
{
    const PrologueCase Cases[] = {
        {"an entry point with calls starts its stack at 0", Kind::Entry7, true, false, 0x40, {979, 832}, true},
        {"drovane-no-init-sp leaves R52 as it comes", Kind::Entry7, true, true, 0x40, {832}, true},
        {"kind 0 with calls and an empty frame", Kind::OpenCL0, true, false, 0, {979}, true},
        {"an entry point without calls needs no stack pointer", Kind::Entry7, false, false, 0x40, {}, false},
        {"a fragment shader without stack intrinsics", Kind::Fragment2, true, false, 0x40, {}, false},
        {"a subroutine bumps R52 without zeroing it", Kind::Sub11, false, false, 0x80, {832}, true},
        {"a subroutine with an empty frame", Kind::Sub11, false, false, 0, {}, true},
        {"kind 9 is callable too", Kind::Blend9, false, false, 0x10, {832}, true},
    };
    for (const PrologueCase &C : Cases) {
        SCOPED_TRACE(C.What);
        NoInitSPScope Option(C.NoInitSP);
        FrameFn F(C.K);
        ASSERT_TRUE(F.MF);
        // The prologue is emitted into the entry block alone. The second block is there to show
        // that live-ins are added to the rest of the function as well.
        MachineBasicBlock *Second = F.block();
        F.ret(*Second);
        // Calls and frame size are what the inserter would have worked out before it asks for the
        // prologue, so they are set by hand first.
        F.frame().setHasCalls(C.Calls);
        F.frame().setStackSize(C.StackSize);
        F.TFL->emitPrologue(*F.MF, *F.Entry);

        std::vector<unsigned> Expected = C.Added;
        Expected.push_back(979);
        Expected.push_back(302);
        EXPECT_EQ(pOpcodes(*F.Entry), Expected);
        for (unsigned K = 0; K < C.Added.size(); ++K) {
            const MachineInstr &MI = pAt(*F.Entry, K);
            // Prologue instructions carry no source position.
            EXPECT_FALSE(MI.getDebugLoc());
            if (C.Added[K] == 979)
                pExpectZero(MI, Drovane::R52);
            else
                pExpectAdjust(MI, 832, Drovane::R52, Drovane::R52, int64_t(C.StackSize));
        }
        // Compared for equality, so a case that needs no stack pointer also proves that R52 was
        // not made live for nothing.
        EXPECT_EQ(pLiveInEverywhere(*F.MF, Drovane::R52), C.SPLiveIn);
        EXPECT_FALSE(F.MF->getRegInfo().isLiveIn(Drovane::R53));
        EXPECT_EQ(F.findings(), "");
    }
}

// Restores tells whether R52 is taken back, and Return is the opcode that replaces the pseudo. The
// two vary independently: kind 8 returns like a subroutine but leaves R52 alone.
struct EpilogueCase {
    const char *What;
    Kind K;
    const char *Triple;
    uint64_t StackSize;
    bool Restores;
    unsigned Return;
};

// Kind and pointer width choose the return, and kind and frame size choose the adjustment. A
// 64-bit subroutine with 0x80 bytes gives 979, 925, 1870; the same one with an empty frame gives
// 979, 1870.
TEST(DrovaneFrameLowering, EpilogueReturnsByKindAndPointerWidth)
{
    const EpilogueCase Cases[] = {
        {"a subroutine takes R52 back, 64-bit return address", Kind::Sub11, "drovane---vbs2", 0x80, true, 1870},
        {"a subroutine with 32-bit pointers", Kind::Sub11, "drovane32---vbs2", 0x80, true, 1869},
        {"an empty subroutine frame takes nothing back", Kind::Sub11, "drovane---vbs2", 0, false, 1870},
        {"kind 9 returns through R48", Kind::Blend9, "drovane---vbs2", 0x20, true, 1131},
        {"an entry point without frame pointer keeps R52", Kind::Entry7, "drovane---vbs2", 0x80, false, 1870},
        {"kind 8 is no callee-saved kind", Kind::Blend8, "drovane32---vbs2", 0x80, false, 1869},
    };
    for (const EpilogueCase &C : Cases) {
        SCOPED_TRACE(C.What);
        FrameFn F(C.K, C.Triple);
        ASSERT_TRUE(F.MF);
        F.frame().setStackSize(C.StackSize);
        F.TFL->emitEpilogue(*F.MF, *F.Entry);

        // Starts with the block's own move, which stands in front of anything the epilogue adds.
        std::vector<unsigned> Expected = {979};
        if (C.Restores)
            Expected.push_back(925);
        Expected.push_back(C.Return);
        ASSERT_EQ(pOpcodes(*F.Entry), Expected);
        if (C.Restores)
            pExpectAdjust(pAt(*F.Entry, 1), 925, Drovane::R52, Drovane::R52, int64_t(C.StackSize));

        const MachineInstr &Ret = F.Entry->back();
        EXPECT_FALSE(Ret.getDebugLoc());
        // Copied into a vector so that the differing layouts can be read by index and the last
        // operand by back().
        std::vector<MachineOperand> Ops(Ret.operands_begin(), Ret.operands_end());
        if (C.Return == 1131) {
            ASSERT_EQ(Ops.size(), 4u);
            EXPECT_EQ(Ops[0].getReg(), Drovane::R48);
            EXPECT_TRUE(Ops[0].isUse());
            EXPECT_EQ(Ops[1].getImm(), 0);
            EXPECT_EQ(Ops[2].getImm(), 0);
        } else {
            const bool Wide = C.Return == 1870;
            // The 64-bit form has one more register and one more immediate than the 32-bit form:
            // R63 written, R63 read, 0, R49, 0, R48, 0, 0 and the implicit R0 make nine.
            ASSERT_EQ(Ops.size(), Wide ? 9u : 7u);
            EXPECT_EQ(Ops[0].getReg(), Drovane::R63);
            EXPECT_TRUE(Ops[0].isDef());
            EXPECT_EQ(Ops[1].getReg(), Drovane::R63);
            EXPECT_TRUE(Ops[1].isUse() && Ops[1].isKill());
            EXPECT_EQ(Ops[2].getImm(), 0);
            // D24 is R48:R49; the high half comes first.
            EXPECT_EQ(Ops[3].getReg(), Wide ? Drovane::R49 : Drovane::R48);
            EXPECT_EQ(Ops[4].getImm(), 0);
            if (Wide) {
                EXPECT_EQ(Ops[5].getReg(), Drovane::R48);
                EXPECT_EQ(Ops[6].getImm(), 0);
            }
            EXPECT_EQ(Ops[Wide ? 7 : 5].getImm(), 0);
        }
        // The return pseudo's implicit read of R0 goes with the return.
        const MachineOperand &Last = Ops.back();
        EXPECT_TRUE(Last.isReg() && Last.isImplicit() && Last.isUse());
        EXPECT_EQ(Last.getReg(), Drovane::R0);

        EXPECT_EQ(F.findings(), "");
    }
}

TEST(DrovaneFrameLowering, EpilogueOnlyBeforeTheReturnPseudo)
{
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    F.frame().setStackSize(0x40);
    MachineBasicBlock *Other = F.block();
    F.move(*Other, Drovane::R1);
    // 1132 returns too, but is not the pseudo.
    BuildMI(*Other, Other->end(), DebugLoc(), F.TII->get(drovane_opcode(1132))).addImm(0);
    // A block without instructions has no last one to look at, so the epilogue must cope with that
    // and add nothing.
    MachineBasicBlock *Empty = F.block();
    F.TFL->emitEpilogue(*F.MF, *Other);
    F.TFL->emitEpilogue(*F.MF, *Empty);
    EXPECT_EQ(pOpcodes(*Other), (std::vector<unsigned>{979, 1132}));
    EXPECT_TRUE(Empty->empty());

    // A debug value after the pseudo does not hide it.
    MachineBasicBlock *Debug = F.block();
    F.ret(*Debug);
    BuildMI(*Debug, Debug->end(), DebugLoc(), F.TII->get(TargetOpcode::DBG_PHI)).addReg(Drovane::R0).addImm(1);
    F.TFL->emitEpilogue(*F.MF, *Debug);
    // The adjustment and the return take the pseudo's place, and the debug instruction stays
    // behind them.
    EXPECT_EQ(pOpcodes(*Debug), (std::vector<unsigned>{925, 1870, 100000 + TargetOpcode::DBG_PHI}));
}

struct FramePointerCase {
    Kind K;
    bool Calls;
    // The prologue: R52 and R53 zeroed first.
    bool Zeroes;
    // The epilogue reloads R53.
    bool Reloads;
};

// R53 is stored before it is overwritten, then set to R52 + 0x20, and R52 may move on by 0x100.
// The epilogue computes R52 = R53 - 0x20, which gives the incoming value back whatever the
// variable-sized objects added, and only then reloads R53 from its slot.
TEST(DrovaneFrameLowering, VariableSizedObjectsKeepTheFramePointer)
{
    const FramePointerCase Cases[] = {
        {Kind::Sub11, false, false, true},
        {Kind::Blend9, false, false, true},
        {Kind::Blend8, false, false, true},
        {Kind::Entry7, true, true, false},
    };
    for (const FramePointerCase &C : Cases) {
        SCOPED_TRACE(pKindNumber(C.K));
        FrameFn F(C.K);
        ASSERT_TRUE(F.MF);
        F.frame().setHasCalls(C.Calls);
        F.frame().CreateVariableSizedObject(Align(4), nullptr);
        // Must be set before determineCalleeSaves, which creates the save slot at this offset.
        F.info().FPOffsetAdjust = 0x20;
        BitVector Saved;
        F.TFL->determineCalleeSaves(*F.MF, Saved);
        // The save slot: fixed, immutable, not aliased, 8 bytes at the
        // offset word.
        const int Slot = F.info().FPSaveFrameIndex;
        ASSERT_TRUE(F.frame().isFixedObjectIndex(Slot));
        EXPECT_TRUE(F.frame().isImmutableObjectIndex(Slot));
        EXPECT_FALSE(F.frame().isAliasedObjectIndex(Slot));
        EXPECT_EQ(F.frame().getObjectSize(Slot), 8);
        EXPECT_EQ(F.frame().getObjectOffset(Slot), 0x20);
        // The prologue stores R53 itself, so listing it among the callee saves would save it
        // twice.
        EXPECT_FALSE(Saved.test(Drovane::R53));

        F.frame().setStackSize(0x100);
        // The answer comes from the register info, so the test asks the same question as the
        // prologue and expects the second 832 just when R52 is needed.
        const bool NeedsSP = F.TRI->needsStackPointer(*F.MF);
        F.TFL->emitPrologue(*F.MF, *F.Entry);
        F.TFL->emitEpilogue(*F.MF, *F.Entry);
        // Built in emission order. For kind 7 it begins 979, 979, 1909, 832; for kind 11 the two
        // zeroing moves are missing and 1807 appears in front of the return.
        std::vector<unsigned> Expected;
        if (C.Zeroes)
            Expected = {979, 979};
        Expected.insert(Expected.end(), {1909, 832});
        if (NeedsSP)
            Expected.push_back(832);
        Expected.insert(Expected.end(), {979, 925});
        if (C.Reloads)
            Expected.push_back(1807);
        Expected.push_back(C.K == Kind::Blend9 ? 1131 : 1870);
        ASSERT_EQ(pOpcodes(*F.Entry), Expected);

        // A running position: the optional instructions shift those after them, so each check
        // steps on by one and skips nothing silently.
        unsigned I = 0;
        if (C.Zeroes) {
            pExpectZero(pAt(*F.Entry, I++), Drovane::R52);
            pExpectZero(pAt(*F.Entry, I++), Drovane::R53);
        }
        const MachineInstr &Store = pAt(*F.Entry, I++);
        ASSERT_EQ(Store.getNumOperands(), 11u);
        EXPECT_EQ(Store.getOperand(0).getReg(), Drovane::R53);
        EXPECT_TRUE(Store.getOperand(0).isUse());
        EXPECT_EQ(Store.getOperand(1).getImm(), 0);
        ASSERT_TRUE(Store.getOperand(2).isFI());
        EXPECT_EQ(Store.getOperand(2).getIndex(), Slot);
        for (unsigned K = 3; K < 10; ++K)
            EXPECT_EQ(Store.getOperand(K).getImm(), 0);
        // 0xA110 is 41232 in decimal, the number that the reload in the inserter test ends with.
        EXPECT_EQ(Store.getOperand(10).getImm(), 0xA110);
        pExpectAdjust(pAt(*F.Entry, I++), 832, Drovane::R53, Drovane::R52, 0x20);
        if (NeedsSP)
            pExpectAdjust(pAt(*F.Entry, I++), 832, Drovane::R52, Drovane::R52, 0x100);
        ++I; // the block's own move
        // Source and destination differ here, unlike in a frame without variable-sized objects:
        // R52 is rebuilt from R53 and its current value is ignored.
        pExpectAdjust(pAt(*F.Entry, I++), 925, Drovane::R52, Drovane::R53, 0x20);
        if (C.Reloads) {
            const MachineInstr &Reload = pAt(*F.Entry, I++);
            ASSERT_EQ(Reload.getNumOperands(), 10u);
            EXPECT_EQ(Reload.getOperand(0).getReg(), Drovane::R53);
            EXPECT_TRUE(Reload.getOperand(0).isDef());
            EXPECT_EQ(Reload.getOperand(1).getImm(), 0);
            EXPECT_EQ(Reload.getOperand(2).getImm(), 0);
            ASSERT_TRUE(Reload.getOperand(3).isFI());
            EXPECT_EQ(Reload.getOperand(3).getIndex(), Slot);
            for (unsigned K = 4; K < 9; ++K)
                EXPECT_EQ(Reload.getOperand(K).getImm(), 0);
            EXPECT_EQ(Reload.getOperand(9).getImm(), 0xA110);
        }
        EXPECT_TRUE(pLiveInEverywhere(*F.MF, Drovane::R53));
        EXPECT_EQ(pLiveInEverywhere(*F.MF, Drovane::R52), NeedsSP);
        EXPECT_EQ(F.findings(), "");
    }
}

// With a reserved call frame the pseudos just vanish. With variable-sized objects each amount
// other than zero becomes an adjustment of R52: 16 and 8 are added, 24 is taken back, and the two
// zero amounts leave nothing.
TEST(DrovaneFrameLowering, CallFramePseudos)
{
    for (bool Variable : {false, true}) {
        SCOPED_TRACE(Variable ? "variable-sized objects" : "reserved call frame");
        FrameFn F(Kind::Sub11);
        ASSERT_TRUE(F.MF);
        if (Variable)
            F.frame().CreateVariableSizedObject(Align(4), nullptr);
        MachineBasicBlock &MBB = *F.block();
        // A distinct location with its own subprogram, so the comparison below proves that an
        // adjustment inherits the position of its pseudo.
        DebugLoc Here = DILocation::getDistinct(
            F.M->getContext(), 7, 3,
            DISubprogram::getDistinct(F.M->getContext(), nullptr, "g", "g", nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                      DINode::FlagZero, DISubprogram::SPFlagZero, nullptr));
        const struct {
            unsigned Opcode;
            int64_t Amount;
        } Pseudos[] = {{166, 16}, {167, 8}, {164, 24}, {166, 0}, {164, 0}};
        for (const auto &P : Pseudos)
            BuildMI(MBB, MBB.end(), Here, F.TII->get(drovane_opcode(P.Opcode))).addImm(P.Amount).addImm(0);
        // Gives the last pseudo a successor and shows that elimination leaves ordinary
        // instructions alone.
        MachineInstr &Tail = F.move(MBB, Drovane::R2);
        for (const auto &P : Pseudos) {
            SCOPED_TRACE(P.Opcode);
            MachineBasicBlock::iterator It = MBB.begin();
            // Opcode and amount are compared together, since 166 and 164 occur twice with
            // different amounts. The search has no end check: each pseudo is still in the block
            // when its turn comes.
            while (It->getOpcode() != drovane_opcode(P.Opcode) || It->getOperand(0).getImm() != P.Amount)
                ++It;
            MachineBasicBlock::iterator Next = std::next(It);
            // The caller continues from the returned iterator, so it must name what follows the
            // pseudo, whether or not an adjustment was put in its place.
            EXPECT_EQ(F.TFL->eliminateCallFramePseudoInstr(*F.MF, MBB, It), Next);
        }
        if (!Variable) {
            EXPECT_EQ(pOpcodes(MBB), (std::vector<unsigned>{979}));
            continue;
        }
        EXPECT_EQ(pOpcodes(MBB), (std::vector<unsigned>{832, 832, 925, 979}));
        pExpectAdjust(pAt(MBB, 0), 832, Drovane::R52, Drovane::R52, 16);
        pExpectAdjust(pAt(MBB, 1), 832, Drovane::R52, Drovane::R52, 8);
        pExpectAdjust(pAt(MBB, 2), 925, Drovane::R52, Drovane::R52, 24);
        for (unsigned K = 0; K < 3; ++K)
            EXPECT_EQ(pAt(MBB, K).getDebugLoc(), Here);
        EXPECT_EQ(&MBB.back(), &Tail);
        EXPECT_EQ(F.findings(), "");
    }
}

TEST(DrovaneFrameLowering, EmitRegAdjustBuildsBeforeThePoint)
{
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    // The opcode is passed as LLVM's number, already converted. The amount is -5 and must arrive
    // unchanged: the sign is not folded into the choice between 832 and 925.
    F.TFL->emitRegAdjust(*F.MF, *F.Entry, F.Entry->getFirstTerminator(), DebugLoc(), drovane_opcode(925), Drovane::R7,
                         Drovane::R9, -5);
    EXPECT_EQ(pOpcodes(*F.Entry), (std::vector<unsigned>{979, 925, 302}));
    pExpectAdjust(pAt(*F.Entry, 1), 925, Drovane::R7, Drovane::R9, -5);
    EXPECT_EQ(F.findings(), "");
}

// Registers the function writes, each defined by a move of its width.
void pWrite(FrameFn &F, MCRegister Reg)
{
    const TargetRegisterClass *RC = F.TRI->getRegClassOfPhysReg(Reg);
    ASSERT_NE(RC, nullptr);
    // 980 writes a 64-bit register and 979 is used for the others, so the registers given to this
    // helper are 32 or 64 bits wide.
    const unsigned Opcode = F.TRI->getRegSizeInBits(*RC) == 64 ? 980 : 979;
    // Inserted at the front, so several writes end up in reverse order. Only the fact that a
    // register is defined matters to the callee-save scan.
    BuildMI(*F.Entry, F.Entry->begin(), DebugLoc(), F.TII->get(drovane_opcode(Opcode)), Reg)
        .addImm(0)
        .addImm(0)
        .addImm(0);
}

// Lists the set in ascending register number, not in the order the bits were set, so expected
// lists are sorted before they are compared.
std::vector<unsigned> pSet(const BitVector &Set)
{
    std::vector<unsigned> Out;
    for (unsigned R : Set.set_bits())
        Out.push_back(R);
    return Out;
}

// R16 to R19 are four registers starting at a multiple of four and merge into Q4. R20:R21 stays
// D10, and R23 stays single because R22 was never written, which breaks the run.
TEST(DrovaneFrameLowering, CalleeSavesAreWrittenCalleeSavedRootsInTuples)
{
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    // R16-R19 one by one, R20:R21 as D10, R23 alone; R0-R15 are no callee
    // saves; R52 is reserved for the stack pointer and R63 for the return.
    for (MCRegister R : {Drovane::R16, Drovane::R17, Drovane::R18, Drovane::R19, Drovane::R23, Drovane::R3,
                         Drovane::R52, Drovane::R63})
        pWrite(F, R);
    pWrite(F, Drovane::D10);
    F.MF->getRegInfo().freezeReservedRegs(*F.MF);
    BitVector Saved;
    F.TFL->determineCalleeSaves(*F.MF, Saved);
    // The vector was passed in empty, so the call has to size it for the whole register file
    // before it sets a bit.
    EXPECT_EQ(Saved.size(), F.TRI->getNumRegs());
    std::vector<unsigned> Want = {Drovane::D10, Drovane::Q4, Drovane::R23};
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(pSet(Saved), Want);
    // No frame pointer, kind 11: no fixed object.
    EXPECT_EQ(F.frame().getNumFixedObjects(), 0u);
}

TEST(DrovaneFrameLowering, CalleeSavesLeaveTheFramePointerToThePrologue)
{
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    F.frame().CreateVariableSizedObject(Align(4), nullptr);
    pWrite(F, Drovane::R53);
    pWrite(F, Drovane::R54);
    pWrite(F, Drovane::R55);
    // Reserved registers not frozen: the register info's set decides.
    BitVector Saved;
    F.TFL->determineCalleeSaves(*F.MF, Saved);
    // R54 and R55 merge into D27. R53 was written as well but is left out, since its save slot
    // belongs to the prologue.
    EXPECT_EQ(pSet(Saved), (std::vector<unsigned>{Drovane::D27}));
}

// What the function contains, and whether kind 0 then gets its one-byte fixed object.
struct FixedObjectCase {
    const char *What;
    Kind K;
    bool Calls;
    bool LocalObject;
    // A variable-sized object: the frame pointer's save slot is a fixed
    // object made before the byte is considered.
    bool Variable;
    bool OneByte;
};

// The byte is made when there are calls, or when there are stack objects and no fixed one yet. So
// a frame-pointer slot suppresses it in a function without calls, while with calls both exist and
// two fixed objects are counted.
TEST(DrovaneFrameLowering, KindZeroGetsAByteAtZero)
{
    const FixedObjectCase Cases[] = {
        {"kind 0 with calls", Kind::OpenCL0, true, false, false, true},
        {"kind 0 with only a local object", Kind::OpenCL0, false, true, false, true},
        {"kind 0 with an empty frame", Kind::OpenCL0, false, false, false, false},
        {"kind 0 whose frame-pointer slot is a fixed object", Kind::OpenCL0, false, true, true, false},
        {"kind 0 with calls and a frame pointer", Kind::OpenCL0, true, true, true, true},
        {"another entry kind with calls", Kind::Entry7, true, true, false, false},
    };
    for (const FixedObjectCase &C : Cases) {
        SCOPED_TRACE(C.What);
        FrameFn F(C.K);
        ASSERT_TRUE(F.MF);
        F.frame().setHasCalls(C.Calls);
        if (C.LocalObject)
            F.frame().CreateStackObject(16, Align(4), false);
        if (C.Variable)
            F.frame().CreateVariableSizedObject(Align(4), nullptr);
        // A write to R20, which a subroutine would have to save, gives the empty set below a
        // meaning.
        pWrite(F, Drovane::R20);
        BitVector Saved;
        F.TFL->determineCalleeSaves(*F.MF, Saved);
        // Entry points save nothing.
        EXPECT_TRUE(Saved.none());
        ASSERT_EQ(F.frame().getNumFixedObjects(), unsigned(C.OneByte) + unsigned(C.Variable));
        if (C.OneByte) {
            // Fixed objects count down from -1: the byte is the last made.
            const int FI = F.frame().getObjectIndexBegin();
            EXPECT_EQ(F.frame().getObjectSize(FI), 1);
            EXPECT_EQ(F.frame().getObjectOffset(FI), 0);
            EXPECT_TRUE(F.frame().isImmutableObjectIndex(FI));
            EXPECT_FALSE(F.frame().isAliasedObjectIndex(FI));
        }
    }
}

// A set of registers before and after covering. Out may be in any order, as it is sorted before
// the comparison.
struct CoverCase {
    const char *What;
    std::vector<unsigned> In;
    std::vector<unsigned> Out;
};

TEST(DrovaneFrameLowering, CoverWithAlignedTuples)
{
    using namespace Drovane;
    // Each run is cut at aligned starts, with the largest tuple that fits. R3-R9 gives R3 alone,
    // then Q1 for R4-R7 and D4 for R8:R9. A P tuple holds three registers from an even start, so
    // R2-R4 is P1, while R2-R5 becomes D1 and D2 and leaves no single register behind.
    const CoverCase Cases[] = {
        {"R4-R7", {R4, R5, R6, R7}, {Q1}},
        {"R1, R2", {R1, R2}, {R1, R2}},
        {"R2-R4", {R2, R3, R4}, {P1}},
        {"R3-R9", {R3, R4, R5, R6, R7, R8, R9}, {D4, Q1, R3}},
        {"R5-R12", {R5, R6, R7, R8, R9, R10, R11, R12}, {D3, Q2, R5, R12}},
        {"D1 stays", {D1}, {D1}},
        {"Q1 stays", {Q1}, {Q1}},
        // The head rows: start 1 modulo 4, runs of 3, 4 and 5.
        {"R1-R3", {R1, R2, R3}, {D1, R1}},
        {"R1-R4", {R1, R2, R3, R4}, {P1, R1}},
        {"R1-R5", {R1, R2, R3, R4, R5}, {D1, D2, R1}},
        // Start 2: 1, 4 and 6 long.
        {"R2", {R2}, {R2}},
        {"R2-R5", {R2, R3, R4, R5}, {D1, D2}},
        {"R2-R7", {R2, R3, R4, R5, R6, R7}, {D1, Q1}},
        // Start 3 and the tails.
        {"R3, R4", {R3, R4}, {R3, R4}},
        {"R8-R10", {R8, R9, R10}, {P4}},
        {"R60-R63 at the top", {R60, R61, R62, R63}, {Q15}},
        {"R61-R63 at the top", {R61, R62, R63}, {D31, R61}},
        {"tuples merging into one run", {D2, R6, R7}, {Q1}},
        {"two runs", {R0, R1, R9}, {D0, R9}},
        {"overlapping tuples", {Q0, P1}, {Q0, R4}},
        {"nothing", {}, {}},
        // Registers not made of R0-R63 stay.
        {"a uniform register", {UR49, R3}, {R3, UR49}},
    };
    // Supplies the register info alone; no code is built in it, so one instance serves all cases.
    FrameFn F(Kind::Sub11);
    ASSERT_TRUE(F.MF);
    for (const CoverCase &C : Cases) {
        SCOPED_TRACE(C.What);
        // A fresh set for each case, as the call below changes it in place and would otherwise mix
        // the results.
        BitVector Set(F.TRI->getNumRegs());
        for (unsigned R : C.In)
            Set.set(R);
        drovane_cover_with_aligned_tuples(*F.TRI, Set);
        EXPECT_EQ(Set.size(), F.TRI->getNumRegs());
        std::vector<unsigned> Want = C.Out;
        std::sort(Want.begin(), Want.end());
        EXPECT_EQ(pSet(Set), Want);
    }
}

// Through LLVM's prologue and epilogue inserter: callee saves in tuples,
// their spills addressed from R52, the frame bumped and taken back, the
// return of kind 9 and of kind 11, all verifying.
void pBlendKeepingRegisters(Module &M)
{
    // The same pair of records as FrameFn uses for Blend9, put on a module that comes from parsed
    // text. They are made in the module's own context.
    auto *R = llxMake<VexaModuleMetadata>(M.getContext());
    R->cble = llxMake<cmpbe_chunk_CBLE>(M.getContext());
    R->momd = llxMake<cmpbe_chunk_MOMD>(M.getContext());
    R->momd->ble_preserve_registers = 1;
    setModuleMD(M, VexaModuleMD::create(M.getContext(), R));
}

// R20 to R22 are written and read by the return pseudo, so they count as callee saves in use. R48
// and R49 are live-in because the final return reads its address from them.
const char PrologEpilogMir[] = R"(--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: true
stack:
  - { id: 0, size: 16, alignment: 4 }
body: |
  bb.0:
    liveins: $r48, $r49
    $r20 = DRV0979 0, 0, 0
    $r21 = DRV0979 0, 0, 0
    $r22 = DRV0979 0, 0, 0
    DRV0302 implicit $r20, implicit $r21, implicit $r22
...
)";

// P10 takes 12 bytes and the stack object 16, together 28, and the frame is reported as 32. P10
// lies at frame offset 0, so after R52 is raised by 32 both its spill and its reload use -32.
TEST(DrovaneFrameLowering, ThroughThePrologueEpilogueInserter)
{
    for (bool Kind9 : {true, false}) {
        SCOPED_TRACE(Kind9 ? "kind 9" : "kind 11");
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        VexaContext Ctx;
        VexaMirHooks Hooks;
        // Without the hook the module has no records, and a function named f is then a subroutine
        // of kind 11.
        if (Kind9)
            Hooks.PrepareIR = pBlendKeepingRegisters;
        // Runs the inserter pass by itself, so the callee-save scan, frame layout, prologue,
        // epilogue and frame-index elimination are checked working in their real order.
        VexaMirRun Run = vexa_mir_run(Ctx, *TM, PrologEpilogMir, {"prologepilog"}, Hooks);
        // R20-R22 are saved as P10 below the bumped R52.
        const std::string Return = Kind9 ? "    DRV1131 $r48, 0, 0, implicit $r20, implicit $r21, implicit $r22\n"
                                         : "    $r63 = DRV1870 killed $r63, 0, $r49, 0, $r48, 0, 0, implicit $r20, "
                                           "implicit $r21, implicit $r22\n";
        // The second list names text that must not appear: the return pseudo has to be gone, a
        // callable function must not set R52 to zero, and R53 has no use without variable-sized
        // objects.
        drovane_expect_run(Run,
                           {"stackSize:       32\n", "liveins:\n  - { reg: '$r52'",
                            "    $r52 = DRV0832 $r52, 0, 32, 0, 0\n    DRV1922 killed $p10, 0, $r52, 0, 0, 0, -32,",
                            "    $p10 = DRV1820 $r52, 0, 0, 0, -32, 0, 0, 0, 41232",
                            "    $r52 = DRV0925 $r52, 0, 32, 0, 0\n" + Return},
                           {"DRV0302", "$r52 = DRV0979", "$r53"}, 0);
    }
}

} // namespace
