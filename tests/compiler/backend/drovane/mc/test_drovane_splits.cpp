// Instruction alternatives and splits: the table's shape, the rewrites of
// machine instructions and of clause slots, the operand units of splits and
// the code blobs.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace llvm;

namespace {

constexpr unsigned T4 = Drovane::T0 + 4;

// An operand word as the split parts store it: the low three bits are the kind, here 4, and the
// register number starts at bit 3.
uint32_t pKind4(unsigned Reg)
{
    return 4 | Reg << 3;
}

// 0xFF stands for no alternative, whether the opcode has no table entry or its entry gives a
// negative one.
unsigned pKindByte(unsigned Opcode)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
    return E && drovane_entry_alternative(*E) >= 0 ? E->AlternativeKind : 0xFFu;
}

// The first opcode of the range whose entry passes the test.
template <typename Pred> unsigned pFind(unsigned First, unsigned Last, Pred P)
{
    for (unsigned N = First; N <= Last; ++N) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        if (E && drovane_entry_alternative(*E) >= 0 && P(*E))
            return drovane_opcode(N);
    }
    return 0;
}

// The expected counts cover the whole range: the six kinds add up to 1056, and with the 555
// opcodes without an alternative that makes 1611 = 1964 - 354 + 1. A new kind or a moved opcode
// therefore upsets at least one of them.
TEST(DrovaneSplitTable, AlternativesByKind)
{
    std::map<unsigned, unsigned> Kinds;
    unsigned None = 0;
    for (unsigned N = 354; N <= 1964; ++N) {
        unsigned K = pKindByte(drovane_opcode(N));
        if (K == 0xFF)
            ++None;
        else
            ++Kinds[K];
    }
    EXPECT_EQ(None, 555u);
    EXPECT_EQ(Kinds[0x08], 199u); // an ADD-unit opcode
    EXPECT_EQ(Kinds[0x11], 416u); // two parts
    EXPECT_EQ(Kinds[0x51], 1u);   // six parts: 1964
    EXPECT_EQ(Kinds[0x0A], 321u); // an opcode of the same unit
    EXPECT_EQ(Kinds[0x02], 113u); // one rearranging part
    EXPECT_EQ(Kinds[0x03], 6u);   // code blobs
    EXPECT_EQ(pKindByte(Drovane::DRV1964), 0x51u);
    // For opcode kinds the alternative is itself an opcode. For splits it is the index of the
    // first part, and the other parts follow it in the part table.
    EXPECT_EQ(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV0985)), int(Drovane::DRV0607));
    EXPECT_EQ(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV0986)), int(Drovane::DRV0608));
    EXPECT_EQ(drovane_split_part(DROVANE_SPLIT_PARTS), nullptr);

    // Two-part splits: an FMA part then an ADD part; 286 pass T4 on, 91
    // write DN or RN first.
    unsigned ThroughT4 = 0, ToResult = 0;
    for (unsigned N = 354; N <= 1964; ++N) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        if (E->AlternativeKind != 0x11)
            continue;
        const DrovaneSplitPart *F = drovane_split_part(unsigned(drovane_entry_alternative(*E)));
        const DrovaneSplitPart *A = drovane_split_part(unsigned(drovane_entry_alternative(*E)) + 1);
        ASSERT_NE(A, nullptr);
        EXPECT_EQ(drovane_unit_class(F->Opcode), 1u) << N;
        EXPECT_EQ(drovane_unit_class(A->Opcode), 2u) << N;
        uint32_t D = F->Words[0];
        // Word 0 of a part is its destination. T4 can be named in two ways, by kind 4 with the
        // register from bit 3 or by kind 2 with the register from bit 19, and both count.
        ThroughT4 += D == pKind4(T4) || ((D & 7) == 2 && (D >> 19) == T4);
        // The plain word 5 has low bits 5, so it can't also count as T4. 286 + 91 = 377 leaves 39
        // two-part splits whose FMA part does neither.
        ToResult += D == 5;
    }
    EXPECT_EQ(ThroughT4, 286u);
    EXPECT_EQ(ToResult, 91u);
}

TEST(DrovaneSplitTable, WordLists)
{
    // A list word has 6 in its low three bits and up to three modifier numbers in the bytes from
    // bit 3 on. With no modifier the result is 0, the empty list.
    EXPECT_EQ(drovane_split_word_list(6 | 114 << 3), 0x10u | 114u << 8) << "{neg}";
    EXPECT_EQ(drovane_split_word_list(6), 0u);
    EXPECT_EQ(drovane_split_word_list(6 | (61u | 74u << 8 | 87u << 16) << 3), drovane_modlist_make({61, 74, 87}));
    // Stops at the first zero byte.
    EXPECT_EQ(drovane_split_word_list(6 | (61u | 87u << 16) << 3), drovane_modlist_make({61}));

    // An opcode and role that accept w0 and w1 in one family.
    DrovaneSrcModRef Ref{};
    bool Found = false;
    for (unsigned N = 354; N <= 1964 && !Found; ++N)
        for (uint32_t Role = 9; Role <= 15 && !Found; ++Role) {
            // Ref has to keep the opcode and role that matched, so both loops stop as soon as
            // Found is set and before another init.
            DrovaneSrcModRef::init(&Ref, drovane_opcode(N), Role);
            unsigned F = Ref.findModifier(DROVANE_MOD_W0);
            // Two modifiers that are not accepted would give equal results as well, so the first
            // one is checked before the families are compared.
            Found = F != DROVANE_FAMILY_NOT_ACCEPTED && F == Ref.findModifier(DROVANE_MOD_W1);
        }
    ASSERT_TRUE(Found);
    // An override word has 7 in its low three bits and the modifier to force from bit 11 on.
    const uint32_t OverrideW0 = 7 | 15 << 3 | DROVANE_MOD_W0 << 11;
    // w0 and w1 share a family for this Ref, so w0 takes the place of w1 rather than joining it,
    // and neg stays. When the list has nothing of that family, w0 is added, even to an empty list.
    EXPECT_EQ(drovane_split_list_overrides(drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_W1}), OverrideW0, Ref),
              drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_W0}));
    EXPECT_EQ(drovane_split_list_overrides(drovane_modlist_make({DROVANE_MOD_NEG}), OverrideW0, Ref),
              drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_W0}));
    EXPECT_EQ(drovane_split_list_overrides(0, OverrideW0, Ref), drovane_modlist_make({DROVANE_MOD_W0}));
    // No override byte: the list as it was.
    EXPECT_EQ(drovane_split_list_overrides(drovane_modlist_make({DROVANE_MOD_W1}), 7 | 15 << 3, Ref),
              drovane_modlist_make({DROVANE_MOD_W1}));
}

// A machine function of the Drovane target (its register information
// answers sub-registers).
struct DrovaneFunction : ::testing::Test {
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    LLVMContext Ctx;
    std::unique_ptr<Module> M;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    MachineBasicBlock *MBB = nullptr;
    const DrovaneInstrInfo *TII = nullptr;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use TM, MBB
        // and TII without checking them.
        ASSERT_NE(TM, nullptr);
        M = std::make_unique<Module>("splits", Ctx);
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f", M.get());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        TII = static_cast<const DrovaneInstrInfo *>(MF->getSubtarget().getInstrInfo());
    }

    // A standard instruction: registers for the destinations and sources,
    // the modifier lists given (0 when not), trailing list last.
    MachineInstr *build(unsigned Opcode, std::vector<uint64_t> Lists = {}, uint64_t Trailing = 0)
    {
        // The last argument leaves out implicit operands, so the instruction holds just what the
        // loop adds, at the indices the descriptor gives.
        MachineInstr *MI = MF->CreateMachineInstr(TII->get(Opcode), DebugLoc(), true);
        const MCInstrDesc &D = MI->getDesc();
        DrovaneOperandCursor C;
        unsigned Next = Drovane::R1;
        for (drovane_operand_cursor_start(&C, &D, DROVANE_FILTER_ALL); !C.atEnd(); C.next()) {
            if (C.role <= 8)
                MI->addOperand(*MF, MachineOperand::CreateReg(Next++, C.role <= 2));
            else if (C.role == 15)
                MI->addOperand(*MF, MachineOperand::CreateImm(int64_t(Trailing)));
            else
                MI->addOperand(*MF,
                               MachineOperand::CreateImm(C.role - 9 < Lists.size() ? int64_t(Lists[C.role - 9]) : 0));
        }
        MBB->push_back(MI);
        return MI;
    }

    // A snapshot in block order. Take it after expandSplitInstr, since the rewrite changes which
    // instructions the block holds.
    std::vector<MachineInstr *> block()
    {
        std::vector<MachineInstr *> All;
        for (MachineInstr &MI : *MBB)
            All.push_back(&MI);
        return All;
    }
};

// Finds the trailing list by its role, because its index differs between opcodes. The low four
// bits carry the mark for a temporary that the tests below look at.
uint64_t pTrailing(const MachineInstr &MI)
{
    return uint64_t(MI.getOperand(drovane_operand_index_for_role(&MI.getDesc(), 15)).getImm());
}

TEST_F(DrovaneFunction, OpcodeAlternativeKeepsTheRoles)
{
    // The neighbours on both sides show that the replacement lands in the place of the old
    // instruction and touches nothing else.
    MachineInstr *Before = build(Drovane::DRV0692);
    MachineInstr *MI = build(Drovane::DRV0979, {drovane_modlist_make({DROVANE_MOD_NEG})}, 0x20);
    MachineInstr *After = build(Drovane::DRV0692);
    // The operands are copied before the rewrite, so the comparison does not have to read MI once
    // it has been replaced.
    std::vector<MachineOperand> Old(MI->operands_begin(), MI->operands_end());
    auto R = TII->expandSplitInstr(*MI);
    // The second value is the number of instructions now standing for the old one, and the first
    // points to the last of them.
    EXPECT_EQ(R.second, 1u);
    std::vector<MachineInstr *> All = block();
    ASSERT_EQ(All.size(), 3u);
    EXPECT_EQ(All[0], Before);
    EXPECT_EQ(All[2], After);
    EXPECT_EQ(R.first, All[1]);
    EXPECT_EQ(All[1]->getOpcode(), unsigned(Drovane::DRV0601));
    ASSERT_EQ(All[1]->getNumOperands(), Old.size());
    for (unsigned I = 0; I < Old.size(); ++I)
        EXPECT_TRUE(All[1]->getOperand(I).isIdenticalTo(Old[I])) << I;
}

TEST_F(DrovaneFunction, TwoPartSplitThroughT4)
{
    // The range stops short of 1964, the six-part split, and starts after the code blobs at 1534
    // to 1539. Testing word 0 against the kind-4 form of T4 skips splits that name T4 through kind
    // 2.
    unsigned Opcode = pFind(1540, 1963, [](const DrovaneInstrTableEntry &E) {
        return E.AlternativeKind == 0x11 &&
               drovane_split_part(unsigned(drovane_entry_alternative(E)))->Words[0] == pKind4(T4);
    });
    ASSERT_NE(Opcode, 0u);
    unsigned Index = unsigned(drovane_entry_alternative(*drovane_instr_table_entry(Opcode)));
    const DrovaneSplitPart *Fma = drovane_split_part(Index), *Add = drovane_split_part(Index + 1);
    MachineInstr *MI = build(Opcode);
    auto R = TII->expandSplitInstr(*MI);
    EXPECT_EQ(R.second, 2u);
    std::vector<MachineInstr *> All = block();
    ASSERT_EQ(All.size(), 2u);
    EXPECT_EQ(R.first, All[1]);
    EXPECT_EQ(All[0]->getOpcode(), Fma->Opcode);
    EXPECT_EQ(All[1]->getOpcode(), Add->Opcode);
    ASSERT_TRUE(All[0]->getOperand(0).isReg());
    EXPECT_EQ(All[0]->getOperand(0).getReg(), T4);
    EXPECT_TRUE(All[0]->getOperand(0).isDef());
    // The mark is the number of the temporary plus one, so T4 gives 5. The last part writes a real
    // destination and has mark 0.
    EXPECT_EQ(pTrailing(*All[0]) & 0xF, 5u);
    EXPECT_EQ(pTrailing(*All[1]) & 0xF, 0u);
    // The ADD part reads T4 and defines the split's destination.
    EXPECT_TRUE(All[1]->readsRegister(T4));
    EXPECT_EQ(All[1]->getOperand(0).getReg(), Register(Drovane::R1));

    // Which part reads which operand: the ADD part takes source 1 (index
    // 3), only the FMA part source 0 (index 1).
    const MCInstrDesc &D = TII->get(Opcode);
    EXPECT_EQ(drovane_operand_unit_class(D, 3), 2u);
    EXPECT_EQ(drovane_operand_unit_class(D, 1), 1u);
    // An index past the last operand has no role, and the lookup falls back to the FMA class. The
    // two opcodes after it are not two-part splits; there the answer is the unit of the opcode
    // itself.
    EXPECT_EQ(drovane_operand_unit_class(D, D.getNumOperands() + 2), 1u) << "role 0";
    EXPECT_EQ(drovane_operand_unit_class(TII->get(Drovane::DRV0979), 1), 1u);
    EXPECT_EQ(drovane_operand_unit_class(TII->get(Drovane::DRV0354), 1), 2u);
}

// The address-space conversions hand their value to the ADD part in T4:
// an ADD part that read DN or RN would need that source's null-register
// flag, which no modifier encoding sets, and would not encode.
TEST_F(DrovaneFunction, AddressSpaceConversionsHandOverInT4)
{
    for (unsigned Opcode : {Drovane::DRV1873, Drovane::DRV1874, Drovane::DRV1875, Drovane::DRV1876}) {
        SCOPED_TRACE(Opcode);
        // Emptied for each opcode, so that block() returns only the parts of the current one.
        MBB->clear();
        MachineInstr *MI = build(Opcode);
        auto R = TII->expandSplitInstr(*MI);
        EXPECT_EQ(R.second, 2u);
        std::vector<MachineInstr *> All = block();
        ASSERT_EQ(All.size(), 2u);
        EXPECT_EQ(drovane_unit_class(All[0]->getOpcode()), 1u);
        EXPECT_EQ(drovane_unit_class(All[1]->getOpcode()), 2u);
        ASSERT_TRUE(All[0]->getOperand(0).isReg());
        EXPECT_EQ(All[0]->getOperand(0).getReg(), T4);
        EXPECT_EQ(pTrailing(*All[0]) & 0xF, 5u);
        EXPECT_TRUE(All[1]->readsRegister(T4));
        for (const MachineOperand &O : All[1]->uses()) {
            // Modifier lists are immediates, and getReg is valid only on register operands.
            if (O.isReg()) {
                EXPECT_NE(O.getReg(), Register(Drovane::DN));
                EXPECT_NE(O.getReg(), Register(Drovane::RN));
            }
        }
        EXPECT_EQ(All[1]->getOperand(0).getReg(), Register(Drovane::R1));
    }
}

TEST_F(DrovaneFunction, MemoryOperandsGoToThePartsThatAccessMemory)
{
    // A reload's FMA part computes the address, its ADD part loads; a
    // spill's ADD part stores. Only the accessing part claims the access.
    struct Case {
        const char *Name;
        unsigned Opcode;
        MachineMemOperand::Flags Access;
    };
    const Case Cases[] = {
        {"reload of a quadruple", Drovane::DRV1825, MachineMemOperand::MOLoad},
        {"reload of a word", Drovane::DRV1807, MachineMemOperand::MOLoad},
        {"spill of five words", Drovane::DRV1865, MachineMemOperand::MOStore},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MBB->clear();
        MachineInstr *MI = build(C.Opcode);
        MI->addMemOperand(*MF, MF->getMachineMemOperand(MachinePointerInfo(), C.Access, 16, Align(16)));
        ASSERT_EQ(TII->expandSplitInstr(*MI).second, 2u);
        unsigned Accessing = 0;
        for (MachineInstr *Part : block()) {
            const bool Accesses = C.Access == MachineMemOperand::MOLoad ? Part->mayLoad() : Part->mayStore();
            // Checked both ways: the accessing part must have the memory operand, and the other
            // must not claim one.
            EXPECT_EQ(Part->memoperands_empty(), !Accesses) << Part->getOpcode();
            Accessing += Accesses;
        }
        // Without this count the loop would also pass if neither part accessed memory and neither
        // had a memory operand.
        EXPECT_EQ(Accessing, 1u);
    }
}

TEST_F(DrovaneFunction, SixPartsWithTemporaryMarks)
{
    MachineInstr *MI = build(Drovane::DRV1964);
    auto R = TII->expandSplitInstr(*MI);
    EXPECT_EQ(R.second, 6u);
    std::vector<MachineInstr *> All = block();
    ASSERT_EQ(All.size(), 6u);
    // The first four parts write T4 to T7, so their marks run from 5 to 8. The last two parts
    // leave nothing in a temporary for a later part and have mark 0.
    const unsigned Marks[6] = {5, 6, 7, 8, 0, 0};
    for (unsigned I = 0; I < 6; ++I) {
        // Parts alternate between the units, starting with FMA, so each FMA part is followed by an
        // ADD part as in a two-part split.
        EXPECT_EQ(drovane_unit_class(All[I]->getOpcode()), I % 2 ? 2u : 1u) << I;
        EXPECT_EQ(pTrailing(*All[I]) & 0xF, Marks[I]) << I;
        if (I < 4) {
            EXPECT_EQ(All[I]->getOperand(0).getReg(), Register(Drovane::T0 + 4 + I)) << I;
        }
    }
    EXPECT_EQ(R.first, All[5]);
}

// Covers an opcode with nothing to expand, the first code blob and an opcode just below the
// table's range. A count of 0 with the instruction itself returned means unchanged. They are built
// without operands, which is enough because nothing rewrites them.
TEST_F(DrovaneFunction, OtherOpcodesAreLeftAlone)
{
    for (unsigned Opcode : {unsigned(Drovane::DRV0692), unsigned(Drovane::DRV1534), unsigned(Drovane::DRV0353)}) {
        MachineInstr *MI = MF->CreateMachineInstr(TII->get(Opcode), DebugLoc(), true);
        MBB->push_back(MI);
        auto R = TII->expandSplitInstr(*MI);
        EXPECT_EQ(R.first, MI);
        EXPECT_EQ(R.second, 0u);
    }
    EXPECT_EQ(block().size(), 3u);
}

TEST_F(DrovaneFunction, SlotRewritesOfKindTwo)
{
    // A kind-0 alternative is not a kind-2 one.
    DrovaneSlot Fma(Drovane::DRV0979);
    SmallVector<DrovaneSlot, 2> Out;
    // The result is 1 when the slot has no alternative of the kind asked for, and Out is then left
    // empty; 0 means that the replacement was put in Out.
    EXPECT_EQ(drovane_expand_mc_alternative(TM->getMCRegisterInfo(), Fma, 2, Out), 1u);
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(drovane_expand_mc_alternative(TM->getMCRegisterInfo(), DrovaneSlot(Drovane::DRV0354), 2, Out), 1u);

    // A one-part kind-2 split exchanges the sources and their lists.
    unsigned Opcode = pFind(354, 1964, [](const DrovaneInstrTableEntry &E) { return E.AlternativeKind == 0x02; });
    ASSERT_NE(Opcode, 0u);
    const DrovaneSplitPart *P =
        drovane_split_part(unsigned(drovane_entry_alternative(*drovane_instr_table_entry(Opcode))));
    // A word with low bits 1 takes the operand of the role stored from bit 3 on. Role 4 in the
    // place of role 3 and role 3 in the place of role 4 is the exchange; these checks make sure
    // the opcode found really does that.
    ASSERT_EQ(P->Words[2], 1u | 4u << 3);
    ASSERT_EQ(P->Words[3], 1u | 3u << 3);
    DrovaneSlot S(Opcode);
    // The order is destination, source 0 and its list, source 1 and its list, trailing list. After
    // the exchange R2 is source 1 at index 3, and its list 0x111 has moved along to index 4.
    S.Operands = {MCOperand::createReg(Drovane::R1), MCOperand::createReg(Drovane::R2), MCOperand::createImm(0x111),
                  MCOperand::createReg(Drovane::R3), MCOperand::createImm(0x222),       MCOperand::createImm(0)};
    EXPECT_EQ(drovane_expand_mc_alternative(TM->getMCRegisterInfo(), S, 2, Out), 0u);
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0].Opcode, P->Opcode);
    ASSERT_EQ(Out[0].Operands.size(), 6u);
    EXPECT_EQ(Out[0].Operands[0].getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(Out[0].Operands[1].getReg(), unsigned(Drovane::R3));
    EXPECT_EQ(Out[0].Operands[3].getReg(), unsigned(Drovane::R2));
    EXPECT_EQ(Out[0].Operands[4].getImm(), 0x111);

    // Over a clause: the slot is replaced and its location cleared; the
    // other slot stays.
    DrovaneClause C;
    C.Tuples.emplace_back();
    C.Tuples[0].Add = S;
    // Cleared beforehand, so that the 1 found after the expansion can only have been set by it.
    C.Tuples[0].Add.Flags[0] = 0;
    C.Tuples[0].AddLoc = SMLoc::getFromPointer("x");
    C.Tuples[0].FmaLoc = SMLoc::getFromPointer("y");
    drovane_expand_mc_alternatives(C, TM->getMCRegisterInfo());
    EXPECT_EQ(C.Tuples[0].Add.Opcode, P->Opcode);
    EXPECT_EQ(C.Tuples[0].Add.Flags[0], 1u);
    EXPECT_FALSE(C.Tuples[0].AddLoc.isValid());
    // The FMA slot was never filled, so this is the opcode a new tuple starts with. The table
    // gives it an alternative, DRV0607, but this pass leaves it alone.
    EXPECT_EQ(C.Tuples[0].Fma.Opcode, unsigned(Drovane::DRV0985));
    EXPECT_TRUE(C.Tuples[0].FmaLoc.isValid());
}

TEST(DrovaneGpuBlobs, ByOpcodeAndGpu)
{
    for (const char *Cpu : {"Gx02", "Gx04", "Gx03"}) {
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Cpu);
        ASSERT_NE(TM, nullptr);
        const MCSubtargetInfo &STI = *TM->getMCSubtargetInfo();
        // 1533 and 1540 lie just outside the six blob opcodes. They and an ordinary opcode give
        // null, whatever the GPU.
        EXPECT_EQ(drovane_gpu_code_blob(Drovane::DRV1533, STI), nullptr);
        EXPECT_EQ(drovane_gpu_code_blob(Drovane::DRV1540, STI), nullptr);
        EXPECT_EQ(drovane_gpu_code_blob(Drovane::DRV0979, STI), nullptr);
        for (unsigned N = 1534; N <= 1539; ++N) {
            const DrovaneGpuCodeBlob *B = drovane_gpu_code_blob(drovane_opcode(N), STI);
            ASSERT_NE(B, nullptr) << N << Cpu;
            EXPECT_GE(B->Length, 112u);
            EXPECT_LE(B->Length, 192u);
            // Together with the limits above, a blob is 7 to 12 units of 16 bytes long.
            EXPECT_EQ(B->Length % 16, 0u);
        }
    }
    // Every entry is its own bytes.
    std::set<const uint8_t *> Seen;
    for (unsigned R = 0; R < DROVANE_BLOB_ROWS; ++R)
        for (unsigned G = 0; G < DROVANE_BLOB_GPUS; ++G)
            Seen.insert(drovane_gpu_code_blob_at(R, G)->Bytes);
    EXPECT_EQ(Seen.size(), 36u);
    EXPECT_EQ(drovane_gpu_code_blob_at(6, 0), nullptr);
    // Two GPUs have blobs of different length for the same opcode, so a caller has to take the
    // length from the entry it got.
    EXPECT_NE(drovane_gpu_code_blob_at(0, 0)->Length, drovane_gpu_code_blob_at(0, 1)->Length);
}

} // namespace
