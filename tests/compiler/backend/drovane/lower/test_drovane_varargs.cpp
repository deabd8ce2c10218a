// Variable arguments: the recorded start of the variable arguments, the
// va_list's two fields as VASTART, VAARG and VACOPY read and write them on
// stacks growing either way, VAEND, the split of wide VAARG results, and
// the target lowering handing the nodes over.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_varargs.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <llvm/CodeGen/CallingConvLower.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/TargetFrameLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace llvm;

namespace {

using Direction = TargetFrameLowering::StackDirection;

// A frame lowering whose stack grows the given way.
class TestFrame final : public TargetFrameLowering {
  public:
    // The direction is what the tests vary. The stack alignment is 16 bytes and the local area
    // starts at offset 0, so object offsets need no correction.
    explicit TestFrame(Direction D) : TargetFrameLowering(D, Align(16), 0) {}
    // The prologue, epilogue and hasFP overrides exist because the base class declares them pure
    // virtual. These tests stop at the DAG, so empty bodies are enough.
    void emitPrologue(MachineFunction &, MachineBasicBlock &) const override {}
    void emitEpilogue(MachineFunction &, MachineBasicBlock &) const override {}
    bool hasFP(const MachineFunction &) const override { return false; }
};

// The Drovane subtarget's parts with that frame lowering.
class TestSubtarget final : public TargetSubtargetInfo {
  public:
    // The base class gets empty names and null tables, so whatever the DAG asks of this subtarget
    // has to come from the overrides below.
    TestSubtarget(const TargetSubtargetInfo &ST, const Triple &TT, Direction D)
        : TargetSubtargetInfo(TT, "", "", "", None, None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ST(ST),
          Frame(D)
    {
    }
    // The one answer that differs from the real subtarget. The others are forwarded to ST, so
    // types, registers and lowering stay Drovane's.
    const TargetFrameLowering *getFrameLowering() const override { return &Frame; }
    const TargetInstrInfo *getInstrInfo() const override { return ST.getInstrInfo(); }
    const TargetLowering *getTargetLowering() const override { return ST.getTargetLowering(); }
    const SelectionDAGTargetInfo *getSelectionDAGInfo() const override { return ST.getSelectionDAGInfo(); }
    const TargetRegisterInfo *getRegisterInfo() const override { return ST.getRegisterInfo(); }

  private:
    // Held by reference and not owned: the target machine's subtarget has to outlive this object.
    const TargetSubtargetInfo &ST;
    TestFrame Frame;
};

struct VarArgsDag : DrovaneDagValues {
    // Null unless the constructor taking a Direction ran. The machine function built there refers
    // to it.
    std::unique_ptr<TestSubtarget> Sub;
    // List is the address of the va_list as an opaque pointer value; SV is the source-value
    // operand that the variable-argument nodes carry, here naming no IR value.
    SDValue List;
    SDValue SV;

    // The target's own frame lowering.
    explicit VarArgsDag(const char *Triple = "drovane---vbs2") : DrovaneDagValues("", Triple) { start(); }
    // A stack growing D.
    explicit VarArgsDag(Direction D) : DrovaneDagValues()
    {
        // Without a target machine there is nothing to rebuild. The constructor cannot fail a test
        // by itself, so each test asserts TM before using the rest.
        if (!TM)
            return;
        Sub = std::make_unique<TestSubtarget>(*TM->getSubtargetImpl(), TM->getTargetTriple(), D);
        // The order matters. The old DAG refers to the old machine function and goes first; the
        // state kept for that function is then released while the function still exists; only
        // after that is it replaced. The new DAG is made last, on the new function.
        DAG.reset();
        vexa_mi_state_release(*MF);
        MF = std::make_unique<MachineFunction>(*F, *TM, *Sub, 1, *MMI);
        DAG = std::make_unique<SelectionDAG>(*TM, CodeGenOpt::Default);
        DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
        start();
    }
    void start()
    {
        if (!TM)
            return;
        // Made after any exchange of the DAG, since nodes belong to the DAG that created them.
        List = opaque(TL().getPointerTy(DAG->getDataLayout()), "list");
        SV = DAG->getSrcValue(nullptr);
    }

    // Taken from the target machine's own subtarget, also when Sub is in use. The stack direction
    // therefore reaches the lowering through the machine function and not through this object.
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    // Size of a pointer in bytes, which is also where the va_list's second field, the offset,
    // begins.
    unsigned P() const { return DAG->getDataLayout().getPointerSize(0); }
    SDValue vaarg(EVT VT, SDValue Chain, unsigned Align) { return DAG->getVAArg(VT, DL, Chain, List, SV, Align); }
    SDValue lowered(SDValue VAArg) { return drovane_lower_vaarg(VAArg.getNode(), *DAG, TL()); }
};

// The integers a node tree computes over a memory: opaque values and frame
// objects at given addresses, a load answered by the latest store to its
// address along its chain, else by the initial memory.
struct Evaluator {
    // Looked up before the opcode is examined, so a node entered here needs no evaluation of its
    // own.
    std::map<SDNode *, int64_t> Opaque;
    // Keyed by the exact address of a field, with its whole value. Bytes are not modelled: an
    // access that starts inside a field finds nothing.
    std::map<int64_t, int64_t> Memory;
    // Must be set before a frame index is evaluated; listMemory does so.
    const MachineFrameInfo *Frame = nullptr;
    // Far from ListAddress and AreaAddress, so a frame address cannot be mistaken for either.
    int64_t FrameBase = 0x10000;

    // Keeps values in one form, sign-extended from their width: wrap(0x12345, 16) is 0x2345 and
    // wrap(0xFFFF, 16) is -1. Widths of 64 and more return V untouched, as there is nothing to cut
    // off in an int64_t.
    static int64_t wrap(int64_t V, unsigned Bits)
    {
        return Bits >= 64 ? V : SignExtend64(uint64_t(V) & maskTrailingOnes<uint64_t>(Bits), Bits);
    }
    // The unsigned reading of the same bits: zext(-1, 16) is 65535.
    static int64_t zext(int64_t V, unsigned Bits)
    {
        return Bits >= 64 ? V : int64_t(uint64_t(V) & maskTrailingOnes<uint64_t>(Bits));
    }

    // Evaluates operands recursively and reduces the result to the node's width. A load turns to
    // read, which walks the chain and comes back here for the addresses and values of stores.
    int64_t value(SDValue V)
    {
        auto Named = Opaque.find(V.getNode());
        if (Named != Opaque.end())
            return Named->second;
        const unsigned Bits = V.getValueType().getScalarSizeInBits();
        auto Op = [&](unsigned I) { return value(V.getOperand(I)); };
        switch (V.getOpcode()) {
        case ISD::Constant:
            // Sign-extended to match wrap, so that an alignment mask such as -8 works in AND at
            // any width.
            return cast<ConstantSDNode>(V)->getSExtValue();
        case ISD::FrameIndex:
            return FrameBase + Frame->getObjectOffset(cast<FrameIndexSDNode>(V)->getIndex());
        case ISD::ADD:
            return wrap(Op(0) + Op(1), Bits);
        case ISD::SUB:
            return wrap(Op(0) - Op(1), Bits);
        case ISD::AND:
            return wrap(Op(0) & Op(1), Bits);
        // Extension depends on the width of the operand, not on that of the result, so the
        // operand's type is used.
        case ISD::SIGN_EXTEND:
            return wrap(Op(0), V.getOperand(0).getValueType().getScalarSizeInBits());
        case ISD::ZERO_EXTEND:
            return zext(Op(0), V.getOperand(0).getValueType().getScalarSizeInBits());
        case ISD::TRUNCATE:
            return wrap(Op(0), Bits);
        case ISD::LOAD: {
            const auto *L = cast<LoadSDNode>(V);
            // Read on the load's own chain, so that it sees just the stores ordered before it and
            // not later ones.
            int64_t M = read(L->getChain(), value(L->getBasePtr()));
            unsigned MemBits = L->getMemoryVT().getScalarSizeInBits();
            // Widens from the width in memory. Loads other than ZEXTLOAD are treated as
            // sign-extending, the form the rest of the evaluator keeps.
            return L->getExtensionType() == ISD::ZEXTLOAD ? zext(M, MemBits) : wrap(M, MemBits);
        }
        default:
            // Records a failure and goes on with 0, so an unexpected node fails the test without a
            // crash.
            ADD_FAILURE() << "no value for " << V->getOperationName();
            return 0;
        }
    }
    // Walks from Chain back towards the entry and stops at the first store to Address, which is
    // the latest one. An empty result means that no store on the way wrote there, and the initial
    // memory applies.
    std::optional<int64_t> stored(SDValue Chain, int64_t Address)
    {
        SDNode *N = Chain.getNode();
        switch (N->getOpcode()) {
        case ISD::STORE: {
            const auto *S = cast<StoreSDNode>(N);
            // Addresses are compared by value, so two different trees for one address still match.
            // The stored value is cut to the width in memory, as a truncating store does.
            if (value(S->getBasePtr()) == Address)
                return wrap(value(S->getValue()), S->getMemoryVT().getScalarSizeInBits());
            return stored(S->getChain(), Address);
        }
        // Inputs of a TokenFactor have no order among themselves. The first one that leads to a
        // store of this address answers, which is sound as long as separate branches do not write
        // the same field.
        case ISD::TokenFactor:
            for (const SDValue &In : N->op_values())
                if (std::optional<int64_t> V = stored(In, Address))
                    return V;
            return std::nullopt;
        // A load leaves memory as it is, so the search continues on its incoming chain.
        case ISD::LOAD:
            return stored(cast<LoadSDNode>(N)->getChain(), Address);
        // The result number picks the operand: the chain of a lowered VAARG is result 1 and leads
        // to operand 1, the store of the new offset.
        case ISD::MERGE_VALUES:
            return stored(N->getOperand(Chain.getResNo()), Address);
        case ISD::EntryToken:
            return std::nullopt;
        default:
            ADD_FAILURE() << "no chain through " << N->getOperationName();
            return std::nullopt;
        }
    }
    int64_t read(SDValue Chain, int64_t Address)
    {
        if (std::optional<int64_t> V = stored(Chain, Address))
            return *V;
        auto At = Memory.find(Address);
        // An address nobody wrote is a failure and not a zero, so a field looked up in the wrong
        // place is noticed.
        if (At == Memory.end()) {
            ADD_FAILURE() << "nothing at " << Address;
            return 0;
        }
        return At->second;
    }
};

// The va_list and the argument area lie far apart, so a displacement taken from the wrong base
// gives a plainly wrong number.
constexpr int64_t ListAddress = 0x100;
constexpr int64_t AreaAddress = 0x4000;

// A memory where the va_list holds the area and Offset.
Evaluator listMemory(VarArgsDag &D, int64_t Offset)
{
    // The area pointer is at 0x100 and the offset P bytes further. The evaluator keeps a pointer
    // to D's frame information, so D has to outlive it.
    Evaluator E;
    E.Opaque[D.List.getNode()] = ListAddress;
    E.Memory[ListAddress] = AreaAddress;
    E.Memory[ListAddress + D.P()] = Offset;
    E.Frame = &D.MF->getFrameInfo();
    return E;
}

// Where a lowered VAARG reads its value, from the area.
int64_t displacement(Evaluator &E, SDValue Lowered)
{
    // A lowered VAARG merges the loaded value and the chain; operand 0 is the load, and the cast
    // asserts if it is anything else.
    const auto *Value = cast<LoadSDNode>(Lowered.getOperand(0));
    return E.value(Value->getBasePtr()) - AreaAddress;
}

TEST(DrovaneVarArgs, RecordedOffsetReachesTheVaList)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    // Fixed arguments in 12 bytes of stack.
    SmallVector<CCValAssign, 4> Locs;
    CCState State(CallingConv::C, true, *D.MF, Locs, D.Ctx);
    // 4 bytes and then 8, both aligned to 4, leave no gap: the next free stack offset is 12, and
    // that is what gets recorded.
    State.AllocateStack(4, Align(4));
    State.AllocateStack(8, Align(4));
    DrovaneMachineFunctionInfo &Info = drovane_function_info(*D.MF);
    drovane_record_varargs_offset(Info.VarArgsOffset, State);
    EXPECT_EQ(Info.VarArgsOffset, 12u);

    SDValue Start = D.node(ISD::VASTART, MVT::Other, {D.DAG->getEntryNode(), D.List, D.SV});
    SDValue Chain = drovane_lower_vastart(Start.getNode(), *D.DAG, D.TL());
    Evaluator E = listMemory(D, 0);
    // The initial fields are dropped, so the 12 read back can come from the store of VASTART and
    // nowhere else. The address of the list stays known through Opaque.
    E.Memory.clear();
    EXPECT_EQ(E.read(Chain, ListAddress + D.P()), 12);
}

TEST(DrovaneVarArgs, FormalArgumentsOfAVariadicFunctionSetTheFlag)
{
    for (bool Variadic : {false, true}) {
        VarArgsDag D;
        ASSERT_NE(D.TM, nullptr);
        DrovaneMachineFunctionInfo &Info = drovane_function_info(*D.MF);
        // A value the lowering would not produce here: still finding 99 afterwards shows that a
        // function without variable arguments leaves the field alone.
        Info.VarArgsOffset = 99;
        SmallVector<ISD::InputArg, 1> Ins;
        SmallVector<SDValue, 1> Values;
        D.TL().LowerFormalArguments(D.DAG->getEntryNode(), CallingConv::C, Variadic, Ins, D.DL, *D.DAG, Values);
        EXPECT_EQ(Info.VarArgsFlag, Variadic ? 1u : 0u);
        // The entry point's arguments are uniform words: no stack before
        // the variable ones.
        EXPECT_EQ(Info.VarArgsOffset, Variadic ? 0u : 99u);
    }
}

TEST(DrovaneVarArgs, AssignSelectorIsAlwaysTheStandardOne)
{
    // Neither the convention nor the value shows in the result: every pairing tried, up to ~0u,
    // gives 8.
    for (CallingConv::ID CC : {CallingConv::C, CallingConv::Fast, CallingConv::Cold, CallingConv::AMDGPU_KERNEL})
        for (unsigned Value : {0u, 1u, 8u, ~0u})
            EXPECT_EQ(drovane_cc_assign_selector(CC, Value), 8u);
}

TEST(DrovaneVarArgs, VaStartStoresAreaThenOffset)
{
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"}) {
        SCOPED_TRACE(Triple);
        VarArgsDag D(Triple);
        ASSERT_NE(D.TM, nullptr);
        // Wider than 16 bits on purpose, to show the truncation of the store below.
        drovane_function_info(*D.MF).VarArgsOffset = 0x12345;
        SDValue Start = D.node(ISD::VASTART, MVT::Other, {D.DAG->getEntryNode(), D.List, D.SV});
        SDValue Chain = drovane_lower_vastart(Start.getNode(), *D.DAG, D.TL());
        // The chain returned is the offset store itself, so the area store is found one step back
        // along it.
        const auto *Offset = cast<StoreSDNode>(Chain);
        EXPECT_TRUE(Offset->isTruncatingStore());
        EXPECT_EQ(Offset->getMemoryVT(), MVT::i16);
        EXPECT_EQ(Offset->getAlign(), Align(2));
        // The memory operand must name the second field, P bytes into the va_list, and not its
        // start.
        EXPECT_EQ(Offset->getPointerInfo().Offset, int64_t(D.P()));
        // The offset store follows the area store, itself on VASTART's chain.
        const auto *Area = dyn_cast<StoreSDNode>(Offset->getChain());
        ASSERT_NE(Area, nullptr);
        EXPECT_EQ(Area->getChain(), D.DAG->getEntryNode());
        EXPECT_EQ(Area->getBasePtr(), D.List);
        EXPECT_EQ(Area->getMemoryVT(), D.TL().getPointerTy(D.DAG->getDataLayout()));
        EXPECT_EQ(Area->getAlign(), Align(D.P()));
        Evaluator E = listMemory(D, 0);
        // Only the low 16 bits of the offset fit.
        EXPECT_EQ(E.read(Chain, ListAddress + D.P()), 0x2345);
        // The new store takes over the place in the source and the order of the node it replaces.
        EXPECT_EQ(Offset->getDebugLoc(), Start->getDebugLoc());
        EXPECT_EQ(Offset->getIROrder(), Start->getIROrder());
    }
}

TEST(DrovaneVarArgs, VaStartAreaByStackDirection)
{
    for (Direction Dir : {TargetFrameLowering::StackGrowsUp, TargetFrameLowering::StackGrowsDown}) {
        const bool Up = Dir == TargetFrameLowering::StackGrowsUp;
        SCOPED_TRACE(Up ? "up" : "down");
        VarArgsDag D(Dir);
        ASSERT_NE(D.TM, nullptr);
        SDValue Start = D.node(ISD::VASTART, MVT::Other, {D.DAG->getEntryNode(), D.List, D.SV});
        SDValue Chain = drovane_lower_vastart(Start.getNode(), *D.DAG, D.TL());
        MachineFrameInfo &MFI = D.MF->getFrameInfo();
        // One new immutable byte, ending at offset 0 on a stack growing up,
        // starting there on one growing down.
        ASSERT_EQ(MFI.getNumFixedObjects(), 1u);
        EXPECT_EQ(MFI.getObjectOffset(-1), Up ? -1 : 0);
        EXPECT_EQ(MFI.getObjectSize(-1), 1);
        EXPECT_TRUE(MFI.isImmutableObjectIndex(-1));
        // From the returned offset store back to the area store, then to the pointer that it
        // writes.
        SDValue Area = cast<StoreSDNode>(cast<StoreSDNode>(Chain)->getChain())->getValue();
        // Growing up, the object covers the byte at -1 and adding 1 gives 0. Growing down, the
        // object starts at 0 and needs no addition. In both cases the address is that of frame
        // offset 0, as the evaluation below confirms.
        EXPECT_EQ(D.shape(Area), Up ? "add(FrameIndex(),1)" : "FrameIndex()");
        Evaluator E = listMemory(D, 0);
        EXPECT_EQ(E.read(Chain, ListAddress), E.FrameBase);
    }
}

TEST(DrovaneVarArgs, VaStartTakesAFixedObjectAtOffsetZero)
{
    for (Direction Dir : {TargetFrameLowering::StackGrowsUp, TargetFrameLowering::StackGrowsDown}) {
        VarArgsDag D(Dir);
        ASSERT_NE(D.TM, nullptr);
        MachineFrameInfo &MFI = D.MF->getFrameInfo();
        // A fixed object at another offset comes first, so taking just any existing object would
        // be caught.
        MFI.CreateFixedObject(4, 8, true);
        int AtZero = MFI.CreateFixedObject(4, 0, true);
        SDValue Start = D.node(ISD::VASTART, MVT::Other, {D.DAG->getEntryNode(), D.List, D.SV});
        SDValue Chain = drovane_lower_vastart(Start.getNode(), *D.DAG, D.TL());
        // Still two: the object at offset 0 is reused and no byte is added.
        EXPECT_EQ(MFI.getNumFixedObjects(), 2u);
        SDValue Area = cast<StoreSDNode>(cast<StoreSDNode>(Chain)->getChain())->getValue();
        // A bare frame index in both directions. The step past a one-byte object belongs to the
        // case where the lowering had to create it.
        ASSERT_EQ(Area.getOpcode(), ISD::FrameIndex);
        EXPECT_EQ(cast<FrameIndexSDNode>(Area)->getIndex(), AtZero);
    }
}

TEST(DrovaneVarArgs, SuccessiveArgumentsOnAStackGrowingDown)
{
    VarArgsDag D(TargetFrameLowering::StackGrowsDown);
    ASSERT_NE(D.TM, nullptr);
    SDValue First = D.lowered(D.vaarg(MVT::i32, D.DAG->getEntryNode(), 4));
    // The second read hangs on the chain out of the first. The evaluator thereby finds the offset
    // that the first one stored, 16, in place of the initial 12; on the entry chain both would
    // read the same argument.
    SDValue Second = D.lowered(D.vaarg(MVT::i32, First.getValue(1), 4));
    Evaluator E = listMemory(D, 12);
    EXPECT_EQ(displacement(E, First), 12);
    EXPECT_EQ(displacement(E, Second), 16);
    EXPECT_EQ(E.read(Second.getValue(1), ListAddress + D.P()), 20);
    EXPECT_EQ(Second.getValueType(), MVT::i32);
}

TEST(DrovaneVarArgs, ArgumentPlacesByAlignmentAndDirection)
{
    // Next is the rounded offset plus the step. An i32 aligned to 8 at offset 12 rounds to 16 and
    // leaves 24. Growing down, it is read at 16; growing up, at -(16 + 4) = -20. A v3i16 at 8
    // counts as 8 bytes, giving -(8 + 8) = -16.
    const struct {
        Direction Dir;
        MVT VT;
        unsigned Align;
        int64_t Offset;
        int64_t Displacement;
        int64_t Next;
    } Cases[] = {
        // Rounded up to the alignment, which is also the step.
        {TargetFrameLowering::StackGrowsDown, MVT::i32, 8, 12, 16, 24},
        {TargetFrameLowering::StackGrowsDown, MVT::i64, 8, 16, 16, 24},
        {TargetFrameLowering::StackGrowsDown, MVT::v4f32, 16, 4, 16, 32},
        {TargetFrameLowering::StackGrowsDown, MVT::i32, 4, 12, 12, 16},
        // Growing up, the value lies below: at -(offset + size).
        {TargetFrameLowering::StackGrowsUp, MVT::i32, 4, 12, -16, 16},
        {TargetFrameLowering::StackGrowsUp, MVT::i32, 8, 12, -20, 24},
        {TargetFrameLowering::StackGrowsUp, MVT::v2f32, 8, 0, -8, 8},
        // A three-element vector takes the room of four elements.
        {TargetFrameLowering::StackGrowsUp, MVT::v3f32, 16, 0, -16, 16},
        {TargetFrameLowering::StackGrowsUp, MVT::v3i16, 8, 8, -16, 16},
        {TargetFrameLowering::StackGrowsDown, MVT::v3f32, 16, 0, 0, 16},
    };
    for (const auto &C : Cases) {
        const bool Up = C.Dir == TargetFrameLowering::StackGrowsUp;
        SCOPED_TRACE(std::string(Up ? "up " : "down ") + EVT(C.VT).getEVTString() + " align " +
                     std::to_string(C.Align) + " at " + std::to_string(C.Offset));
        VarArgsDag D(C.Dir);
        ASSERT_NE(D.TM, nullptr);
        SDValue Lowered = D.lowered(D.vaarg(C.VT, D.DAG->getEntryNode(), C.Align));
        Evaluator E = listMemory(D, C.Offset);
        EXPECT_EQ(displacement(E, Lowered), C.Displacement);
        // The offset as the next VAARG would find it, read through the chain that the lowering
        // returns.
        EXPECT_EQ(E.read(Lowered.getValue(1), ListAddress + D.P()), C.Next);
        const auto *Value = cast<LoadSDNode>(Lowered.getOperand(0));
        // Three elements stay three in the access itself. The room of four affects the address and
        // not the width that is read.
        EXPECT_EQ(Value->getMemoryVT(), C.VT);
        EXPECT_EQ(Value->getAlign(), Align(C.Align));
        // The value is read on the incoming chain.
        EXPECT_EQ(Value->getChain(), D.DAG->getEntryNode());
    }
}

TEST(DrovaneVarArgs, VaArgFieldsAndChains)
{
    VarArgsDag D(TargetFrameLowering::StackGrowsDown);
    ASSERT_NE(D.TM, nullptr);
    SDValue VAArg = D.vaarg(MVT::f32, D.DAG->getEntryNode(), 4);
    SDValue Lowered = D.lowered(VAArg);
    ASSERT_EQ(Lowered.getOpcode(), ISD::MERGE_VALUES);
    // The replacement keeps its place in the order of the IR.
    EXPECT_EQ(Lowered->getIROrder(), VAArg->getIROrder());
    const auto *Store = cast<StoreSDNode>(Lowered.getOperand(1));
    EXPECT_TRUE(Store->isTruncatingStore());
    EXPECT_EQ(Store->getMemoryVT(), MVT::i16);
    EXPECT_EQ(Store->getAlign(), Align(2));
    // The offset is read as 16 bits, zero-extended, and the area at P.
    EXPECT_EQ(D.shape(Store->getValue()).rfind("add(and(add(load(", 0), 0u);
    // The new offset is stored after every read of the VAARG.
    ASSERT_EQ(Store->getChain().getOpcode(), ISD::TokenFactor);
    unsigned Loads = 0;
    for (const SDValue &In : Store->getChain()->op_values()) {
        const auto *L = dyn_cast<LoadSDNode>(In);
        ASSERT_NE(L, nullptr);
        EXPECT_EQ(L->getChain(), D.DAG->getEntryNode());
        // Three loads are told apart by kind: the zero-extending one is the offset, the f32 one is
        // the argument, and what remains has to be the area pointer.
        if (L->getExtensionType() == ISD::ZEXTLOAD) {
            EXPECT_EQ(L->getMemoryVT(), MVT::i16);
            EXPECT_EQ(L->getValueType(0), MVT::i32);
            EXPECT_EQ(L->getAlign(), Align(2));
        } else if (L->getMemoryVT() == MVT::f32) {
            EXPECT_EQ(L->getAlign(), Align(4));
        } else {
            // The area, at the va_list itself.
            EXPECT_EQ(L->getMemoryVT(), D.TL().getPointerTy(D.DAG->getDataLayout()));
            EXPECT_EQ(L->getBasePtr(), D.List);
            EXPECT_EQ(L->getAlign(), Align(D.P()));
        }
        ++Loads;
    }
    // The count is needed because the loop checks just the loads it meets; one left out of the
    // TokenFactor would otherwise go unnoticed.
    EXPECT_EQ(Loads, 3u);
}

TEST(DrovaneVarArgs, VaCopyCopiesBothFields)
{
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"}) {
        SCOPED_TRACE(Triple);
        VarArgsDag D(Triple);
        ASSERT_NE(D.TM, nullptr);
        SDValue To = D.opaque(D.List.getValueType(), "to");
        // Operands are the chain, the destination list, the source list and a source value for
        // each of the two.
        SDValue Copy = D.node(ISD::VACOPY, MVT::Other, {D.DAG->getEntryNode(), To, D.List, D.SV, D.SV});
        SDValue Chain = drovane_lower_vacopy(Copy.getNode(), *D.DAG, D.TL());
        // The fields do not overlap, so their copies need no order between them and are joined at
        // the end.
        ASSERT_EQ(Chain.getOpcode(), ISD::TokenFactor);
        ASSERT_EQ(Chain.getNumOperands(), 2u);
        // Sums the widths stored. P + 2 in total shows that both fields are written and no padding
        // after the offset is copied.
        uint64_t Bytes = 0;
        for (const SDValue &In : Chain->op_values()) {
            const auto *Store = cast<StoreSDNode>(In);
            Bytes += Store->getMemoryVT().getStoreSize();
            // Each field keeps its width and alignment on both sides: the
            // area at P, the offset as 16 bits at 2.
            const auto *Load = cast<LoadSDNode>(Store->getValue());
            const bool IsOffset = Store->getMemoryVT() == MVT::i16;
            EXPECT_EQ(Store->isTruncatingStore(), IsOffset);
            EXPECT_EQ(Store->getAlign(), Align(IsOffset ? 2 : D.P()));
            EXPECT_EQ(Load->getMemoryVT(), Store->getMemoryVT());
            EXPECT_EQ(Load->getExtensionType(), IsOffset ? ISD::ZEXTLOAD : ISD::NON_EXTLOAD);
            EXPECT_EQ(Load->getAlign(), Store->getAlign());
        }
        EXPECT_EQ(Bytes, D.P() + 2);
        Evaluator E = listMemory(D, 0x1234);
        // Gives the destination an address of its own, 0x200, where the initial memory holds
        // nothing. Values read there must come from the copying stores.
        E.Opaque[To.getNode()] = 0x200;
        EXPECT_EQ(E.read(Chain, 0x200), AreaAddress);
        EXPECT_EQ(E.read(Chain, 0x200 + D.P()), 0x1234);
    }
}

TEST(DrovaneVarArgs, VaEndLeavesNoNode)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    // The chain result of some other node, so that returning the entry token in place of the
    // incoming chain would fail.
    SDValue Chain = D.opaque(MVT::i32).getValue(1);
    SDValue End = D.node(ISD::VAEND, MVT::Other, {Chain, D.List, D.SV});
    // Counted after the VAEND itself is made, so a difference can come only from its lowering.
    size_t Nodes = D.DAG->allnodes_size();
    EXPECT_EQ(drovane_lower_vaend(End.getNode()), Chain);
    EXPECT_EQ(D.DAG->allnodes_size(), Nodes);
}

TEST(DrovaneVarArgs, WideResultsAreSplitIntoArguments)
{
    // Parts are 128 bits wide and keep the element type: v16i64 is 1024 bits and so makes eight
    // v2i64.
    const struct {
        MVT VT;
        MVT Part;
        unsigned Parts;
    } Cases[] = {
        {MVT::v8i32, MVT::v4i32, 2},
        {MVT::v16f32, MVT::v4f32, 4},
        {MVT::v4f64, MVT::v2f64, 2},
        {MVT::v16i64, MVT::v2i64, 8},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(EVT(C.VT).getEVTString());
        VarArgsDag D;
        ASSERT_NE(D.TM, nullptr);
        SDValue VAArg = D.vaarg(C.VT, D.DAG->getEntryNode(), 32);
        SmallVector<SDValue, 2> Results;
        D.TL().ReplaceNodeResults(VAArg.getNode(), Results, *D.DAG);
        // One replacement for each result of the VAARG: the value, then the chain.
        ASSERT_EQ(Results.size(), 2u);
        // The results of the replacement's MERGE_VALUES.
        ASSERT_EQ(Results[0].getOpcode(), ISD::MERGE_VALUES);
        EXPECT_EQ(Results[1], Results[0].getValue(1));
        SDValue Value = Results[0].getOperand(0), Chain = Results[0].getOperand(1);
        EXPECT_EQ(Value.getValueType(), C.VT);
        ASSERT_EQ(Value.getOpcode(), ISD::CONCAT_VECTORS);
        ASSERT_EQ(Value.getNumOperands(), C.Parts);
        // The caller passes the parts as arguments of the part type, each
        // in its own stack slot.
        SmallVector<CCValAssign, 16> Locs;
        CCState State(CallingConv::C, true, *D.MF, Locs, D.Ctx);
        // An assignment function returns false when it has placed the value, hence the
        // ASSERT_FALSE. The parts run through one state, so each takes its stack slot after those
        // before it.
        for (unsigned I = 0; I != C.Parts; ++I)
            ASSERT_FALSE(CC_Drovane(I, C.Part, C.Part, CCValAssign::Full, ISD::ArgFlagsTy(), State));
        ASSERT_EQ(Locs.size(), C.Parts);
        // One after the other on the chain, each on the va_list; a read
        // steps by its alignment, which must land each part where the
        // caller put it, not where the whole vector's alignment would.
        SDValue Previous = D.DAG->getEntryNode();
        // Replays the steps of the reading side: round up to the part's alignment, compare with
        // the caller's slot, then advance by that alignment. With an alignment of 16 the parts
        // fall at 0, 16, 32 and so on.
        uint64_t Offset = 0;
        for (unsigned I = 0; I != C.Parts; ++I) {
            const SDValue &Part = Value->getOperand(I);
            ASSERT_EQ(Part.getOpcode(), ISD::VAARG);
            EXPECT_EQ(Part.getValueType(), C.Part);
            EXPECT_EQ(Part.getOperand(0), Previous);
            EXPECT_EQ(Part.getOperand(1), D.List);
            // Operand 3 of a VAARG is its alignment, after the chain, the list and the source
            // value.
            const uint64_t A = Part.getConstantOperandVal(3);
            Offset = alignTo(Offset, A);
            ASSERT_TRUE(Locs[I].isMemLoc());
            EXPECT_EQ(Offset, Locs[I].getLocMemOffset()) << "part " << I;
            Offset += A;
            Previous = Part.getValue(1);
        }
        // The chain handed on is that of the last part, so whatever follows sees the offset after
        // all parts have been read.
        EXPECT_EQ(Chain, Previous);
    }
}

TEST(DrovaneVarArgs, WidenedResultsAreFilledWithUndefinedParts)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    // Nine words: three parts of four, and one undefined part up to the
    // sixteen elements the type widens to.
    EVT V9 = EVT::getVectorVT(D.Ctx, MVT::i32, 9);
    // The legaliser replaces the VAARG's value with one of the widened type, so the replacement
    // must have sixteen elements even though nine are asked for.
    EVT Widened = D.TL().getTypeToTransformTo(D.Ctx, V9);
    ASSERT_EQ(D.TL().getTypeAction(D.Ctx, V9), TargetLowering::TypeWidenVector);
    SDValue VAArg = D.vaarg(V9, D.DAG->getEntryNode(), 64);
    SDValue R = drovane_replace_vaarg_results(VAArg.getNode(), *D.DAG, D.TL());
    ASSERT_EQ(R.getOpcode(), ISD::MERGE_VALUES);
    SDValue Value = R.getOperand(0);
    EXPECT_EQ(Value.getValueType(), Widened);
    ASSERT_EQ(Value.getOpcode(), ISD::CONCAT_VECTORS);
    unsigned Parts = 0, Undefined = 0;
    // Every operand of CONCAT_VECTORS must have the same type, the undefined filler included. Each
    // test yields 0 or 1, so the sums count the two kinds.
    for (const SDValue &In : Value->op_values()) {
        EXPECT_EQ(In.getValueType(), MVT::v4i32);
        Parts += In.getOpcode() == ISD::VAARG;
        Undefined += In.isUndef();
    }
    EXPECT_EQ(Widened.getVectorNumElements(), 16u);
    EXPECT_EQ(Parts, 3u);
    EXPECT_EQ(Undefined, 1u);
    // Operand 2 is the last part really read. The undefined part behind it has no chain and must
    // not be taken for the end.
    EXPECT_EQ(R.getOperand(1), Value.getOperand(2).getValue(1));
}

// Three longs or doubles widen to four, past every register class: the
// legaliser cannot widen a VAARG itself, so the target must take them
// (Custom) and read them as the two pairs the caller passes.
TEST(DrovaneVarArgs, ThreeWideElementsAreReadAsTwoPairs)
{
    const struct {
        MVT VT;
        MVT Part;
    } Cases[] = {{MVT::v3i64, MVT::v2i64}, {MVT::v3f64, MVT::v2f64}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(EVT(C.VT).getEVTString());
        VarArgsDag D;
        ASSERT_NE(D.TM, nullptr);
        ASSERT_EQ(D.TL().getTypeAction(D.Ctx, C.VT), TargetLowering::TypeWidenVector);
        // Custom is what makes the legaliser call ReplaceNodeResults for this type at all.
        EXPECT_EQ(D.TL().getOperationAction(ISD::VAARG, C.VT), TargetLowering::Custom);
        SDValue VAArg = D.vaarg(C.VT, D.DAG->getEntryNode(), 32);
        SmallVector<SDValue, 2> Results;
        D.TL().ReplaceNodeResults(VAArg.getNode(), Results, *D.DAG);
        ASSERT_EQ(Results.size(), 2u);
        SDValue Value = Results[0].getOperand(0);
        // Two pairs make four elements, which is the widened type, so no undefined part is needed.
        // The fourth element is read along with the third.
        EXPECT_EQ(Value.getValueType(), D.TL().getTypeToTransformTo(D.Ctx, C.VT));
        ASSERT_EQ(Value.getOpcode(), ISD::CONCAT_VECTORS);
        ASSERT_EQ(Value.getNumOperands(), 2u);
        for (const SDValue &Part : Value->op_values()) {
            ASSERT_EQ(Part.getOpcode(), ISD::VAARG);
            EXPECT_EQ(Part.getValueType(), C.Part);
            // 16 is the alignment of a pair, not the 32 of the whole vector. A step of 32 would
            // skip past the second pair.
            EXPECT_EQ(Part.getConstantOperandVal(3), 16u);
        }
    }
}

TEST(DrovaneVarArgs, ResultsLegalisationKeepsAreLeftToLLVM)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    // These types need no splitting. A null node, and Results left empty, tell the legaliser that
    // the target has nothing to replace.
    for (MVT VT : {MVT::i32, MVT::v4i32, MVT::f64}) {
        SDValue VAArg = D.vaarg(VT, D.DAG->getEntryNode(), 8);
        EXPECT_EQ(drovane_replace_vaarg_results(VAArg.getNode(), *D.DAG, D.TL()).getNode(), nullptr);
        SmallVector<SDValue, 2> Results;
        D.TL().ReplaceNodeResults(VAArg.getNode(), Results, *D.DAG);
        EXPECT_TRUE(Results.empty());
    }
    // Other nodes are not its business.
    SDValue Add = D.node(ISD::ADD, MVT::v8i32, {D.opaque(MVT::v8i32), D.opaque(MVT::v8i32)});
    EXPECT_EQ(drovane_replace_vaarg_results(Add.getNode(), *D.DAG, D.TL()).getNode(), nullptr);
}

TEST(DrovaneVarArgs, TargetLoweringHandsTheNodesOver)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue Entry = D.DAG->getEntryNode();
    SDValue Start = D.node(ISD::VASTART, MVT::Other, {Entry, D.List, D.SV});
    EXPECT_EQ(D.TL().LowerOperation(Start, *D.DAG).getOpcode(), ISD::STORE);
    // LowerOperation returns the merged value and chain, so result 1 of Arg can serve below as the
    // chain of the VAEND.
    SDValue Arg = D.TL().LowerOperation(D.vaarg(MVT::i32, Entry, 4), *D.DAG);
    ASSERT_EQ(Arg.getOpcode(), ISD::MERGE_VALUES);
    EXPECT_EQ(Arg.getOperand(0).getOpcode(), ISD::LOAD);
    SDValue Copy = D.node(ISD::VACOPY, MVT::Other, {Entry, D.opaque(D.List.getValueType()), D.List, D.SV, D.SV});
    EXPECT_EQ(D.TL().LowerOperation(Copy, *D.DAG).getOpcode(), ISD::TokenFactor);
    SDValue End = D.node(ISD::VAEND, MVT::Other, {Arg.getValue(1), D.List, D.SV});
    EXPECT_EQ(D.TL().LowerOperation(End, *D.DAG), Arg.getValue(1));
    // The target's own stack grows up: the area is past a byte below 0.
    const TargetFrameLowering *Frame = D.MF->getSubtarget().getFrameLowering();
    MachineFrameInfo &MFI = D.MF->getFrameInfo();
    // The one fixed object comes from lowering the VASTART above; the other nodes add none.
    ASSERT_EQ(MFI.getNumFixedObjects(), 1u);
    EXPECT_EQ(MFI.getObjectOffset(-1), Frame->getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp ? -1 : 0);
}

} // namespace

namespace {

// What LLVM's legalisers make of a function's variable-argument nodes with
// the target's lowering: no VA node is left, and loads read the arguments.
TEST(DrovaneVarArgs, LegalisedThroughTheTargetLowering)
{
    VarArgsDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    // A nonzero start, as after fixed arguments on the stack, stored by the VASTART.
    drovane_function_info(*D.MF).VarArgsOffset = 8;
    SDValue Chain = D.node(ISD::VASTART, MVT::Other, {DAG.getEntryNode(), D.List, D.SV});
    // The nodes are tied into one chain: start, wide read, word read, copy, end. Each read
    // therefore finds the offset left by the node before it.
    SDValue Wide = D.vaarg(MVT::v8i32, Chain, 32);
    SDValue Word = D.vaarg(MVT::i32, Wide.getValue(1), 4);
    SDValue Copy = D.opaque(D.List.getValueType(), "copy");
    Chain = D.node(ISD::VACOPY, MVT::Other, {Word.getValue(1), Copy, D.List, D.SV, D.SV});
    Chain = D.node(ISD::VAEND, MVT::Other, {Chain, D.List, D.SV});
    // Element 5 lies in the second v4i32. Together with the add below it gives both arguments a
    // use.
    SDValue Lane = D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i32, {Wide, DAG.getConstant(5, D.DL, MVT::i32)});
    // A copy to a virtual register at the end of the chain makes the sum an effect of the block.
    // Set as the root, it keeps everything under it alive through legalisation.
    Chain = DAG.getCopyToReg(Chain, D.DL, Register::index2VirtReg(90), D.node(ISD::ADD, MVT::i32, {Lane, Word}));
    DAG.setRoot(Chain);
    // Types first: Legalize expects a DAG in which every type is already legal, and the v8i32 read
    // is split in this step.
    DAG.LegalizeTypes();
    DAG.Legalize();
    unsigned Halves = 0, Words = 0;
    for (const SDNode &N : DAG.allnodes()) {
        EXPECT_NE(N.getOpcode(), ISD::VASTART);
        EXPECT_NE(N.getOpcode(), ISD::VAARG);
        EXPECT_NE(N.getOpcode(), ISD::VACOPY);
        EXPECT_NE(N.getOpcode(), ISD::VAEND);
        if (const auto *L = dyn_cast<LoadSDNode>(&N)) {
            // Adding the comparison counts the loads of four words. The test is on the type in
            // memory, so it does not depend on how the result is used.
            Halves += L->getMemoryVT() == MVT::v4i32;
            // Not counting LLVM's own reload of an element from a stack slot.
            Words += L->getMemoryVT() == MVT::i32 && L->getExtensionType() == ISD::NON_EXTLOAD &&
                     L->getMemOperand()->getPseudoValue() == nullptr;
        }
    }
    // The wide argument in two halves, and the word.
    EXPECT_EQ(Halves, 2u);
    // Just one plain word load: lowering the i32 argument must not leave a second read of it. The
    // reads of the offset are extending loads of 16 bits and are not counted.
    EXPECT_EQ(Words, 1u);
}

} // namespace
