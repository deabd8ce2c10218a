// The machine-code helpers: the disjointness of two memory accesses and
// the in-place copy of one machine operand into another.

#include "compiler/backend/passes/support/vexa_passes_machine.h"

#include "tests/compiler/backend/passes/passes_machine.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/MDBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Source of the one function that both fixtures work on. The IR part gives @f its two pointer
// arguments and the module its global @g. The machine part defines %0 to %3 in that order, which
// vreg(N) below relies on. ADD32rr is the only instruction with four operands, the implicit
// $eflags included, and MOV32ri the only one with two operands whose second is an immediate; SetUp
// of PassesMoAssign finds them by that shape.
const char *const kMachineMir = R"(
--- |
  @g = global i32 0
  define void @f(i32* %p, i32* %q) { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
  bb.0:
    liveins: $edi, $esi
    %0:gr32 = COPY $edi
    %1:gr32 = COPY $esi
    %2:gr32 = ADD32rr %0, %1, implicit-def dead $eflags
    %3:gr32 = MOV32ri 5
    $eax = COPY %2
    RET 0, implicit $eax
...
)";

// ---- vexa_mem_accesses_disjoint ----

enum class Where { None, Two, IrP, IrQ, Fixed0, Fixed1, ConstantPool };
// Apart from None, each value sets one property of the memory operand: a TBAA tag, a scope list, a
// no-alias list or the invariant flag. ScopeS and NoAliasS use the same list, so an access with
// one is independent of an access with the other.
enum class Meta { None, TbaaInt, TbaaFloat, ScopeS, NoAliasS, Invariant };

// Input of access(). With Two the tag goes on both memory operands; with None it is ignored, since
// there is no operand to carry it.
struct Access {
    Where At;
    Meta Tag;
};

// WithAA is the answer expected when an AAResults is passed, WithoutAA the one for a null pointer.
// Name becomes part of the test's name, so it must be unique and made of letters and digits.
struct DisjointCase {
    const char *Name;
    Access A;
    Access B;
    bool WithAA;
    bool WithoutAA;
};

// The instructions under test are never inserted into a block: access() makes them, Made remembers
// them, and TearDown deletes them while Machine is still alive.
class PassesMemDisjoint : public ::testing::TestWithParam<DisjointCase> {
  protected:
    PassesMachine Machine{kMachineMir};
    MachineFunction *MF = nullptr;
    int Fixed[2] = {0, 0};
    MDNode *Int = nullptr;
    MDNode *Float = nullptr;
    MDNode *Scopes = nullptr;
    std::vector<MachineInstr *> Made;

    void SetUp() override
    {
        ASSERT_TRUE(Machine.ok());
        MF = &Machine.function("f");
        // Four bytes each at offsets 0 and 8, that is bytes 0-3 and 8-11, so the two slots cannot
        // overlap. The false argument keeps them mutable; an immutable slot would count as
        // constant memory and blur the cases.
        Fixed[0] = MF->getFrameInfo().CreateFixedObject(4, 0, false);
        Fixed[1] = MF->getFrameInfo().CreateFixedObject(4, 8, false);
        MDBuilder MDB(Machine.Ctx);
        // Both scalar types hang from this one root, because TBAA can separate two types only when
        // they belong to the same tree.
        MDNode *Root = MDB.createTBAARoot("passes test");
        MDNode *IntType = MDB.createTBAAScalarTypeNode("int", Root);
        MDNode *FloatType = MDB.createTBAAScalarTypeNode("float", Root);
        // Base type and access type are the same, at offset 0, which is the form of a plain scalar
        // access.
        Int = MDB.createTBAAStructTagNode(IntType, IntType, 0);
        Float = MDB.createTBAAStructTagNode(FloatType, FloatType, 0);
        MDNode *Domain = MDB.createAnonymousAliasScopeDomain("passes domain");
        Scopes = MDNode::get(Machine.Ctx, {MDB.createAnonymousAliasScope(Domain, "s")});
    }

    void TearDown() override
    {
        for (MachineInstr *MI : Made)
            MF->deleteMachineInstr(MI);
    }

    // Builds a load operand of 4 bytes for a single place. None and Two do not get here, as
    // access() handles them first, so the default branch means ConstantPool alone.
    MachineMemOperand *memOperand(Where At, Meta Tag)
    {
        Function &F = MF->getFunction();
        MachinePointerInfo Info;
        switch (At) {
        case Where::IrP:
            // An IR argument gives the operand an IR value as its base. The fixed slots and the
            // constant pool below give it a pseudo source value instead, which alias analysis on
            // IR values cannot look at.
            Info = MachinePointerInfo(F.getArg(0));
            break;
        case Where::IrQ:
            Info = MachinePointerInfo(F.getArg(1));
            break;
        case Where::Fixed0:
            Info = MachinePointerInfo::getFixedStack(*MF, Fixed[0]);
            break;
        case Where::Fixed1:
            Info = MachinePointerInfo::getFixedStack(*MF, Fixed[1]);
            break;
        default:
            Info = MachinePointerInfo::getConstantPool(*MF);
            break;
        }
        AAMDNodes AAInfo;
        MachineMemOperand::Flags Flags = MachineMemOperand::MOLoad;
        switch (Tag) {
        case Meta::TbaaInt:
            AAInfo.TBAA = Int;
            break;
        case Meta::TbaaFloat:
            AAInfo.TBAA = Float;
            break;
        case Meta::ScopeS:
            AAInfo.Scope = Scopes;
            break;
        case Meta::NoAliasS:
            AAInfo.NoAlias = Scopes;
            break;
        case Meta::Invariant:
            Flags |= MachineMemOperand::MOInvariant;
            break;
        case Meta::None:
            break;
        }
        // The function allocates the operand, so TearDown has nothing to free for it.
        return MF->getMachineMemOperand(Info, Flags, 4, Align(4), AAInfo);
    }

    MachineInstr *access(const Access &X)
    {
        const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
        // IMPLICIT_DEF is only a carrier: the cases differ in nothing but the memory operands
        // attached below.
        MachineInstr *MI = MF->CreateMachineInstr(TII.get(TargetOpcode::IMPLICIT_DEF), DebugLoc());
        Made.push_back(MI);
        if (X.At == Where::Two)
            MI->setMemRefs(*MF, {memOperand(Where::IrP, X.Tag), memOperand(Where::IrQ, X.Tag)});
        else if (X.At != Where::None)
            MI->setMemRefs(*MF, {memOperand(X.At, X.Tag)});
        return MI;
    }
};

// Either order of the two accesses gives the same answer.
TEST_P(PassesMemDisjoint, Answers)
{
    const DisjointCase &C = GetParam();
    MachineInstr *A = access(C.A);
    MachineInstr *B = access(C.B);
    TargetLibraryInfoImpl TLII{Triple(MF->getTarget().getTargetTriple())};
    TargetLibraryInfo TLI(TLII);
    // No analysis is added to AA, so a query to it can only answer MayAlias. The cases that are
    // true with AA and false without it thus cannot owe their answer to a registered analysis.
    AAResults AA(TLI);
    EXPECT_EQ(vexa::vexa_mem_accesses_disjoint(*A, *B, &AA), C.WithAA);
    EXPECT_EQ(vexa::vexa_mem_accesses_disjoint(*B, *A, &AA), C.WithAA);
    EXPECT_EQ(vexa::vexa_mem_accesses_disjoint(*A, *B, nullptr), C.WithoutAA);
    EXPECT_EQ(vexa::vexa_mem_accesses_disjoint(*B, *A, nullptr), C.WithoutAA);
}

// An invariant operand or two distinct fixed slots settle the answer without AA. NoMemoryOperand
// and TwoMemoryOperands stay false although the operands they do have are invariant. In the
// metadata cases that turn true with AA at least one side is a pseudo value: the constant pool
// tagged int against %p tagged float is disjoint, int against int is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassesMemDisjoint,
    ::testing::Values(
        DisjointCase{"OneInvariant", {Where::IrP, Meta::Invariant}, {Where::IrP, Meta::None}, true, true},
        DisjointCase{"DifferentFixedSlots", {Where::Fixed0, Meta::None}, {Where::Fixed1, Meta::None}, true, true},
        DisjointCase{"SameFixedSlot", {Where::Fixed0, Meta::None}, {Where::Fixed0, Meta::None}, false, false},
        // Left to LLVM's own reasoning, however the tags differ.
        DisjointCase{"IrPointersWithTbaa", {Where::IrP, Meta::TbaaInt}, {Where::IrQ, Meta::TbaaFloat}, false, false},
        DisjointCase{"NoMemoryOperand", {Where::None, Meta::None}, {Where::IrP, Meta::Invariant}, false, false},
        DisjointCase{"TwoMemoryOperands", {Where::Two, Meta::Invariant}, {Where::IrP, Meta::Invariant}, false, false},
        DisjointCase{"PseudoAgainstDisjointScopes",
                     {Where::ConstantPool, Meta::ScopeS},
                     {Where::IrP, Meta::NoAliasS},
                     true,
                     false},
        DisjointCase{"PseudoAgainstOtherTbaaType",
                     {Where::ConstantPool, Meta::TbaaInt},
                     {Where::IrP, Meta::TbaaFloat},
                     true,
                     false},
        DisjointCase{"PseudoAgainstSameTbaaType",
                     {Where::ConstantPool, Meta::TbaaInt},
                     {Where::IrP, Meta::TbaaInt},
                     false,
                     false},
        DisjointCase{
            "SameSlotDisjointScopes", {Where::Fixed0, Meta::ScopeS}, {Where::Fixed0, Meta::NoAliasS}, true, false},
        DisjointCase{
            "OneSideWithoutMetadata", {Where::ConstantPool, Meta::None}, {Where::IrP, Meta::NoAliasS}, false, false}),
    [](const ::testing::TestParamInfo<DisjointCase> &Info) { return std::string(Info.param.Name); });

// ---- vexa_mo_assign ----

class PassesMoAssign : public ::testing::Test {
  protected:
    PassesMachine Machine{kMachineMir};
    MachineFunction *MF = nullptr;
    MachineRegisterInfo *MRI = nullptr;
    MachineInstr *Add = nullptr; // %2 = ADD32rr %0 (tied to %2), %1, implicit-def $eflags
    MachineInstr *Mov = nullptr; // %3 = MOV32ri 5

    void SetUp() override
    {
        ASSERT_TRUE(Machine.ok());
        MF = &Machine.function("f");
        MRI = &MF->getRegInfo();
        // The copy to $eax and the RET also have two operands, but their second one is a register,
        // so isImm() rules them out.
        for (MachineInstr &MI : MF->front()) {
            if (MI.getNumOperands() == 4 && Add == nullptr)
                Add = &MI;
            else if (MI.getNumOperands() == 2 && MI.getOperand(1).isImm())
                Mov = &MI;
        }
        ASSERT_NE(Add, nullptr);
        ASSERT_NE(Mov, nullptr);
        // ADD32rr is a two-address instruction: operand 0 (%2) must share its register with
        // operand 1 (%0). The tests below check whether this tie survives, so it has to exist
        // beforehand.
        ASSERT_TRUE(Add->getOperand(0).isTied());
    }

    // Turns the N of %N in the MIR text into its register, given that the registers were created
    // in the order of their numbers.
    Register vreg(unsigned N) const { return Register::index2VirtReg(N); }

    // Compares addresses, not register numbers, so an operand that names Reg without being linked
    // into its list is not found. The walk covers defs as well as uses and also serves physical
    // registers such as $eflags.
    bool onUseList(Register Reg, const MachineOperand &MO) const
    {
        for (const MachineOperand &U : MRI->reg_operands(Reg))
            if (&U == &MO)
                return true;
        return false;
    }
};

TEST_F(PassesMoAssign, AnImmediateWithFlagsReplacesARegister)
{
    MachineOperand S = MachineOperand::CreateImm(-7);
    S.setTargetFlags(3);
    MachineOperand &D = Add->getOperand(2);
    ASSERT_TRUE(onUseList(vreg(1), D));
    vexa::vexa_mo_assign(D, S);
    ASSERT_EQ(Add->getNumOperands(), 4u);
    // D was taken before the call and must still be operand 2 after it.
    EXPECT_EQ(&Add->getOperand(2), &D);
    ASSERT_TRUE(D.isImm());
    EXPECT_EQ(D.getImm(), -7);
    EXPECT_EQ(D.getTargetFlags(), 3u);
    // S has no parent. D must keep its own instead of taking over the null one.
    EXPECT_EQ(D.getParent(), Add);
    // Operand 2 was the only use of %1, so the list is empty once the operand is unlinked.
    EXPECT_TRUE(MRI->use_empty(vreg(1)));
    EXPECT_TRUE(Add->getOperand(0).isTied());
}

// A tied register operand lets go of its partner when it stops being a
// register.
TEST_F(PassesMoAssign, ATiedRegisterLosesItsTie)
{
    vexa::vexa_mo_assign(Add->getOperand(1), MachineOperand::CreateImm(1));
    EXPECT_TRUE(Add->getOperand(1).isImm());
    // The tie is recorded on both operands, so the def has to be released together with the use.
    EXPECT_FALSE(Add->getOperand(0).isTied());
    EXPECT_FALSE(onUseList(vreg(0), Add->getOperand(1)));
}

TEST_F(PassesMoAssign, AFloatingPointImmediateWithFlags)
{
    // A context holds one ConstantFP per value, so comparing pointers below compares the
    // constants.
    const ConstantFP *C = ConstantFP::get(Machine.Ctx, APFloat(1.5f));
    MachineOperand S = MachineOperand::CreateFPImm(C);
    S.setTargetFlags(1);
    vexa::vexa_mo_assign(Add->getOperand(2), S);
    ASSERT_TRUE(Add->getOperand(2).isFPImm());
    EXPECT_EQ(Add->getOperand(2).getFPImm(), C);
    EXPECT_EQ(Add->getOperand(2).getTargetFlags(), 1u);
    EXPECT_TRUE(MRI->use_empty(vreg(1)));
}

TEST_F(PassesMoAssign, AGlobalAddressKeepsItsOffsetAndFlags)
{
    const GlobalValue *G = Machine.M->getNamedValue("g");
    // 1 << 40 does not fit in 32 bits and its low half is 0, so a copy that dropped the high half
    // would give offset 0.
    const int64_t Offset = int64_t(1) << 40;
    vexa::vexa_mo_assign(Mov->getOperand(1), MachineOperand::CreateGA(G, Offset, 2));
    MachineOperand &D = Mov->getOperand(1);
    ASSERT_TRUE(D.isGlobal());
    EXPECT_EQ(D.getGlobal(), G);
    EXPECT_EQ(D.getOffset(), Offset);
    EXPECT_EQ(D.getTargetFlags(), 2u);

    // An external symbol after it starts at offset 0.
    vexa::vexa_mo_assign(D, MachineOperand::CreateES("vexa_sym", 4));
    ASSERT_TRUE(D.isSymbol());
    EXPECT_STREQ(D.getSymbolName(), "vexa_sym");
    // The 1 << 40 of the global address must not outlive the change of kind.
    EXPECT_EQ(D.getOffset(), 0);
    EXPECT_EQ(D.getTargetFlags(), 4u);
}

TEST_F(PassesMoAssign, ARegisterUseWithKillUndefAndSubRegister)
{
    // In order: a use, not implicit, killed, not dead, undef, not early-clobber, subregister index
    // 1. S belongs to no instruction and so is on no use list.
    MachineOperand S = MachineOperand::CreateReg(vreg(3), false, false, true, false, true, false, 1);
    MachineOperand &D = Add->getOperand(2);
    vexa::vexa_mo_assign(D, S);
    ASSERT_TRUE(D.isReg());
    EXPECT_EQ(D.getReg(), vreg(3));
    EXPECT_FALSE(D.isDef());
    EXPECT_FALSE(D.isImplicit());
    EXPECT_TRUE(D.isKill());
    EXPECT_TRUE(D.isUndef());
    EXPECT_EQ(D.getSubReg(), 1u);
    // D has to move from the list of %1 to that of %3; otherwise walks over either register would
    // see a wrong set of operands.
    EXPECT_TRUE(onUseList(vreg(3), D));
    EXPECT_TRUE(MRI->use_empty(vreg(1)));
}

TEST_F(PassesMoAssign, ADeadImplicitDefReplacesAnImmediate)
{
    MachineOperand S = MachineOperand::CreateReg(vreg(0), true, true, false, true);
    MachineOperand &D = Mov->getOperand(1);
    vexa::vexa_mo_assign(D, S);
    ASSERT_TRUE(D.isReg());
    EXPECT_TRUE(D.isDef());
    EXPECT_TRUE(D.isImplicit());
    EXPECT_TRUE(D.isDead());
    EXPECT_EQ(D.getSubReg(), 0u);
    // onUseList would accept a use as well, so this walk over the defs alone shows that D was
    // linked as a def.
    bool OnDefList = false;
    for (const MachineOperand &MO : MRI->def_operands(vreg(0)))
        OnDefList |= &MO == &D;
    EXPECT_TRUE(OnDefList);
}

// The block operand takes the register's place; the operands after it
// keep their places, their use lists and the instruction's tie.
TEST_F(PassesMoAssign, ABasicBlockIsRebuiltAtTheSameIndex)
{
    MachineBasicBlock *Block = &MF->front();
    const MachineOperand *Flags = &Add->getOperand(3);
    ASSERT_TRUE(Flags->isReg() && Flags->isImplicit());
    // Saved by value, because rebuilding operand 2 may move the operands after it and Flags may
    // then no longer show the old contents.
    const Register EFlags = Flags->getReg();
    vexa::vexa_mo_assign(Add->getOperand(2), MachineOperand::CreateMBB(Block, 1));
    ASSERT_EQ(Add->getNumOperands(), 4u);
    ASSERT_TRUE(Add->getOperand(2).isMBB());
    EXPECT_EQ(Add->getOperand(2).getMBB(), Block);
    EXPECT_EQ(Add->getOperand(2).getTargetFlags(), 1u);
    EXPECT_EQ(Add->getOperand(2).getParent(), Add);
    EXPECT_TRUE(MRI->use_empty(vreg(1)));
    const MachineOperand &Last = Add->getOperand(3);
    ASSERT_TRUE(Last.isReg());
    EXPECT_EQ(Last.getReg(), EFlags);
    EXPECT_TRUE(Last.isImplicit() && Last.isDef() && Last.isDead());
    EXPECT_TRUE(onUseList(EFlags, Last));
    ASSERT_TRUE(Add->getOperand(0).isTied());
    // The tie must still lead from %2 at index 0 to %0 at index 1, not merely be flagged as
    // present.
    EXPECT_EQ(Add->findTiedOperandIdx(0), 1u);
    EXPECT_TRUE(onUseList(vreg(0), Add->getOperand(1)));
}

// Kinds outside the contract, and a block for an instruction that is in no
// function, leave the destination as it was.
TEST_F(PassesMoAssign, WhatCannotBeCopiedLeavesTheDestination)
{
    // Neither a frame index nor a jump-table index is copied. After both calls D still names %1
    // and is still on its list, so a refused copy must not unlink the register first.
    MachineOperand &D = Add->getOperand(2);
    vexa::vexa_mo_assign(D, MachineOperand::CreateFI(0));
    vexa::vexa_mo_assign(D, MachineOperand::CreateJTI(0));
    ASSERT_TRUE(D.isReg());
    EXPECT_EQ(D.getReg(), vreg(1));
    EXPECT_TRUE(onUseList(vreg(1), D));

    // The clone is in no block, so it cannot reach a function through its parent. For the same
    // reason no block frees it and the test deletes it itself.
    MachineInstr *Loose = MF->CloneMachineInstr(Add);
    vexa::vexa_mo_assign(Loose->getOperand(2), MachineOperand::CreateMBB(&MF->front()));
    EXPECT_TRUE(Loose->getOperand(2).isReg());
    EXPECT_EQ(Loose->getNumOperands(), 4u);
    MF->deleteMachineInstr(Loose);
}

} // namespace
