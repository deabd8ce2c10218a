// Unit classes and alternatives over the per-opcode table (979 -> 601 and
// 980 -> 602 everywhere, 760 -> 601 with 760 only on feature group 0,
// compares 762/765/766 -> 670/671/672, 1534-1539 pre-encoded), and the side
// table of the machine instructions.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_fixture.h"

#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/MC/MCSubtargetInfo.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

// A subtarget with or without feature group 0's feature (bit 23,
// isa_implements_instructions_add_pipe_shift_logic).
struct TestSubtarget {
    MCSubtargetInfo STI;
    explicit TestSubtarget(bool group0)
        : STI(Triple("drovane"), "", "", "", {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
    {
        FeatureBitset Bits;
        if (group0)
            Bits.set(23);
        // The feature set is replaced as a whole, so with group0 false no feature is on, and with
        // it true bit 23 is the only one.
        STI.setFeatureBits(Bits);
    }
};

// A packed modifier list of the given values.
uint64_t pList(std::initializer_list<unsigned> Values)
{
    // The count sits from bit 4 up and each value takes one byte from byte 1 on. pList({5, 114})
    // is 0x20 | 5 << 8 | 114 << 16 = 0x720520, and pList({}) is 0. A value must fit in 8 bits, and
    // seven values are the limit: an eighth would shift by 64, which is undefined.
    uint64_t L = uint64_t(Values.size()) << 4;
    // Byte 0 holds the count, so the first value goes to byte 1.
    unsigned K = 1;
    for (unsigned V : Values)
        L |= uint64_t(V) << (8 * K++);
    return L;
}

TEST(DrovaneInstrTable, EntriesAndAvailability)
{
    TestSubtarget With(true), Without(false);
    // The rows run from 354 to 1964. The opcodes just outside both ends and a target-independent
    // one such as COPY give a null pointer, which callers must check before they dereference.
    EXPECT_EQ(drovane_instr_table_entry(Drovane::DRV0353), nullptr);
    EXPECT_EQ(drovane_instr_table_entry(drovane_opcode(1965)), nullptr);
    EXPECT_EQ(drovane_instr_table_entry(TargetOpcode::COPY), nullptr);
    // ASSERT rather than EXPECT, since the rows are dereferenced below and a null one has to end
    // the test here.
    ASSERT_NE(drovane_instr_table_entry(Drovane::DRV0354), nullptr);
    ASSERT_NE(drovane_instr_table_entry(Drovane::DRV1964), nullptr);
    // -1 stands for "none" both for the alternative and for the feature group, so both results are
    // signed and are compared as int.
    EXPECT_EQ(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV0354)), -1);
    EXPECT_EQ(drovane_entry_feature_group(*drovane_instr_table_entry(Drovane::DRV0354)), -1);
    EXPECT_EQ(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV0979)), int(Drovane::DRV0601));
    // The result of drovane_entry_alternative is not always an opcode. For this pre-encoded row
    // the low three bits of AlternativeKind are 3 and the result is the small number 2, so the
    // kind has to be looked at before the result is used as an opcode.
    EXPECT_EQ(drovane_instr_table_entry(Drovane::DRV1536)->AlternativeKind & 7u, 3u);
    EXPECT_EQ(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV1536)), 2);

    // An opcode without a row counts as available: 353 has a null entry above and still passes on
    // the subtarget without the feature.
    EXPECT_TRUE(drovane_is_opcode_available(Drovane::DRV0353, Without.STI));
    EXPECT_TRUE(drovane_is_opcode_available(Drovane::DRV0979, Without.STI));
    EXPECT_TRUE(drovane_is_opcode_available(Drovane::DRV0760, With.STI));
    EXPECT_FALSE(drovane_is_opcode_available(Drovane::DRV0760, Without.STI));
}

TEST(DrovaneUnitClass, Decisions)
{
    TestSubtarget With(true), Without(false);
    struct Case {
        unsigned Opcode;
        bool Group0;
        // The expected opcode is listed apart from the input because the decision may replace it.
        unsigned WantOpcode, WantClass;
        int WantAlt;
    };
    // Opcodes without a row (COPY, 173) get class 0, and the rows listed here cover classes 1 to
    // 4. When 760 is replaced, the class is that of 601, so 2 and not 760's own 1, and no
    // alternative is left to record.
    const Case Cases[] = {
        {TargetOpcode::COPY, true, TargetOpcode::COPY, 0, -1},
        {Drovane::DRV0173, true, Drovane::DRV0173, 0, -1},
        {Drovane::DRV0692, true, Drovane::DRV0692, 1, -1},
        {Drovane::DRV0354, true, Drovane::DRV0354, 2, -1},
        {Drovane::DRV1540, true, Drovane::DRV1540, 3, -1},
        {Drovane::DRV1964, true, Drovane::DRV1964, 4, -1},
        {Drovane::DRV0979, false, Drovane::DRV0979, 1, int(Drovane::DRV0601)},
        {Drovane::DRV0980, true, Drovane::DRV0980, 1, int(Drovane::DRV0602)},
        // Available with its alternative: keeps the record.
        {Drovane::DRV0760, true, Drovane::DRV0760, 1, int(Drovane::DRV0601)},
        // Missing on the subtarget: becomes the second-slot alternative, a
        // row of its operand shape.
        {Drovane::DRV0760, false, Drovane::DRV0601, 2, -1},
        // A pre-encoded sequence is no alternative.
        {Drovane::DRV1534, true, Drovane::DRV1534, 1, -1},
    };
    for (const Case &C : Cases) {
        // The decision takes only an opcode and a subtarget, so it can be checked without building
        // an instruction.
        DrovaneUnitClassDecision R = drovane_unit_class_decision(C.Opcode, C.Group0 ? With.STI : Without.STI);
        EXPECT_EQ(R.Opcode, C.WantOpcode) << C.Opcode;
        EXPECT_EQ(R.UnitClass, C.WantClass) << C.Opcode;
        EXPECT_EQ(R.AltOpcode, C.WantAlt) << C.Opcode;
    }
}

TEST(DrovaneUnitClass, ModifiersAgainstTheAlternative)
{
    struct Case {
        unsigned Opcode;
        unsigned Role; // 9-15
        uint64_t List;
        bool Want;
    };
    const Case Cases[] = {
        {Drovane::DRV0979, 9, pList({114}), true},      // neg: 601 has it
        {Drovane::DRV0979, 9, pList({5}), false},       // abs: 601 lacks it
        {Drovane::DRV0979, 9, pList({}), true},         // empty list
        {Drovane::DRV0979, 15, pList({107}), true},     // m1 in the trailing list
        {Drovane::DRV0979, 15, pList({107, 5}), false}, // every value counts
        {Drovane::DRV0692, 9, pList({5}), true},        // no alternative
        {Drovane::DRV0353, 9, pList({5}), true},        // outside 354-1964
        {Drovane::DRV0762, 9, pList({86}), true},       // the lane value 762 wants
        {Drovane::DRV0762, 10, pList({89}), false},     // allowed by 670, not the one 762 wants
        {Drovane::DRV0765, 9, pList({114}), false},     // 765-767: no negation
        {Drovane::DRV0766, 9, pList({180}), true},      {Drovane::DRV0766, 10, pList({181}), false},
    };
    for (const Case &C : Cases) {
        // Both arrays start over for each case, so exactly one role is present. Roles 9 to 15 map
        // to indexes 0 to 6, hence the size of seven; a role outside that range would write out of
        // bounds.
        uint64_t Lists[7] = {};
        bool Present[7] = {};
        Lists[C.Role - 9] = C.List;
        Present[C.Role - 9] = true;
        EXPECT_EQ(drovane_alternative_modifiers_compatible(C.Opcode, Lists, Present), C.Want)
            << C.Opcode << " role " << C.Role;
    }
    // The second argument is a family, not a value: 114 belongs to family 76, as findModifier
    // shows below. The lookup skips the 5 in front and returns the member it finds, or 0 when the
    // list has none of that family.
    EXPECT_EQ(drovane_modlist_get(pList({5, 114}), 76), 114u);
    EXPECT_EQ(drovane_modlist_get(pList({5}), 76), 0u);
    DrovaneSrcModRef Ref;
    // Without a row the accepted range is empty, its begin equal to its end, so a loop over it
    // does nothing.
    DrovaneSrcModRef::init(&Ref, Drovane::DRV0353, 9);
    EXPECT_EQ(Ref.getAcceptedList(), Ref.getAcceptedEnd());
    // The same object is set up again for another opcode, so nothing of the earlier setup may
    // remain.
    DrovaneSrcModRef::init(&Ref, Drovane::DRV0979, 9);
    EXPECT_EQ(Ref.findModifier(114), 76u);
    EXPECT_EQ(Ref.findModifier(6), unsigned(DROVANE_FAMILY_NOT_ACCEPTED));
}

class DrovaneMachineInstrs : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so no instruction or side table entry
    // of this function carries over from one test to the next.
    DrovaneHostFunction Host;
    TestSubtarget With{true}, Without{false};
};

TEST_F(DrovaneMachineInstrs, SideTableStartsEmpty)
{
    ASSERT_TRUE(Host.ok());
    MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0});
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), -1);
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 0u);
    // Storing a class does not mark it as known. The flag is set by a call of its own, and a
    // reader that relies on the class has to check the flag first.
    vexa_mi::setUnitClass(*MI, 2);
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    vexa_mi::setUnitClassKnown(*MI);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*MI));
    // Out of its block it has no entry; back in it starts over.
    MI->removeFromParent();
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    // removeFromParent only unlinks the instruction and does not free it, so the same pointer can
    // go back into the block.
    Host.MBB->push_back(MI);
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 0u);
}

TEST_F(DrovaneMachineInstrs, InitAndCommit)
{
    ASSERT_TRUE(Host.ok());
    MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0});
    // The result of the decision goes into the side table. The opcode stays 979, because the
    // subtarget has it; 601 is only noted as the alternative.
    drovane_mi_init_unit_class(*MI, With.STI);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 1u);
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), int(Drovane::DRV0601));
    // Twice: the same state.
    drovane_mi_init_unit_class(*MI, With.STI);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 1u);
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), int(Drovane::DRV0601));
    EXPECT_EQ(MI->getOpcode(), unsigned(Drovane::DRV0979));

    // Committing changes the opcode to the recorded 601, takes over that row's class 2 and clears
    // the record to -1. The cleared record is what makes a second commit do nothing.
    drovane_mi_commit_alternative(*MI, With.STI);
    EXPECT_EQ(MI->getOpcode(), unsigned(Drovane::DRV0601));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), -1);
    // Nothing recorded: nothing to commit.
    drovane_mi_commit_alternative(*MI, With.STI);
    EXPECT_EQ(MI->getOpcode(), unsigned(Drovane::DRV0601));

    // A first-slot opcode the subtarget lacks becomes its alternative.
    MachineInstr *Missing = Host.build(DrovaneInsts[Drovane::DRV0760], {0, 0, 0, 0});
    // Here the init call itself changes the opcode, with no commit needed, so a caller must not
    // rely on an opcode it read before the call.
    drovane_mi_init_unit_class(*Missing, Without.STI);
    EXPECT_EQ(Missing->getOpcode(), unsigned(Drovane::DRV0601));
    // Only the descriptor changes: the operands are read by the new row's
    // roles, so the trailing operand stays the trailing one.
    EXPECT_EQ(Missing->getNumOperands(), Missing->getDesc().getNumOperands());
    EXPECT_EQ(vexa_mi::getUnitClass(*Missing), 2u);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Missing), -1);
}

TEST_F(DrovaneMachineInstrs, AlternativeCompatible)
{
    ASSERT_TRUE(Host.ok());
    // 979: {destination, source, modifier list, trailing list}; immediates
    // stand for the registers, which the check does not read.
    MachineInstr *Neg =
        Host.build(DrovaneInsts[Drovane::DRV0979], {0, 7, int64_t(pList({114})), int64_t(pList({107}))});
    MachineInstr *Abs = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 7, int64_t(pList({5})), 0});
    // The value 5 that fails in the source's modifier list fails in the trailing list too, so both
    // operands have to reach the check.
    MachineInstr *Trailing = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 7, 0, int64_t(pList({5}))});
    // The same value passes here because 692 has no alternative that could lack it.
    MachineInstr *None = Host.build(DrovaneInsts[Drovane::DRV0692], {0, 0, int64_t(pList({5})), 0, 0, 0});
    EXPECT_TRUE(drovane_mi_alternative_compatible(*Neg));
    EXPECT_FALSE(drovane_mi_alternative_compatible(*Abs));
    EXPECT_FALSE(drovane_mi_alternative_compatible(*Trailing));
    EXPECT_TRUE(drovane_mi_alternative_compatible(*None));
}

TEST_F(DrovaneMachineInstrs, ReleasedTableIsNotRemembered)
{
    ASSERT_TRUE(Host.ok());
    MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0});
    vexa_mi::setUnitClass(*MI, 2);
    vexa_mi::setUnitClassKnown(*MI);
    ASSERT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    // The table this thread used last goes; the function answers afresh.
    vexa_mi_state_release(*Host.MF);
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 0u);
    // Writing after the release starts a new table: the alternative is stored, while the class
    // still reads as its default 0 and not the earlier 2.
    vexa_mi::setAltOpcode(*MI, 5);
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), 5);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 0u);
}

TEST_F(DrovaneMachineInstrs, TwoFunctionsTakeTurns)
{
    ASSERT_TRUE(Host.ok());
    DrovaneHostFunction Other;
    ASSERT_TRUE(Other.ok());
    MachineInstr *A = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0});
    MachineInstr *B = Other.build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0});
    // K and 7 - K add up to an odd number and so are never equal; a value read from the other
    // function's table would always show. Each round switches between the functions on every call,
    // so a remembered table must be matched to its function.
    for (unsigned K = 0; K < 8; ++K) {
        vexa_mi::setUnitClass(*A, K);
        vexa_mi::setUnitClass(*B, 7 - K);
        EXPECT_EQ(vexa_mi::getUnitClass(*A), K);
        EXPECT_EQ(vexa_mi::getUnitClass(*B), 7 - K);
    }
}

// Functions compiled on several threads at once keep their own values.
TEST_F(DrovaneMachineInstrs, TablesPerThread)
{
    ASSERT_TRUE(Host.ok());
    // The largest value stored is 3 * 1000 + 63 + 199 = 3262, which fits in int16_t. Each thread's
    // values span at most 263 numbers, so the ranges of two threads never overlap.
    constexpr unsigned Threads = 4, Instrs = 64, Rounds = 200;
    std::vector<std::unique_ptr<DrovaneHostFunction>> Hosts;
    std::vector<std::vector<MachineInstr *>> Built(Threads);
    for (unsigned T = 0; T < Threads; ++T) {
        Hosts.push_back(std::make_unique<DrovaneHostFunction>());
        // All hosts and instructions are made before the first thread starts. A failed ASSERT
        // returns from the test, and returning with unjoined threads would end the program.
        ASSERT_TRUE(Hosts.back()->ok());
        for (unsigned I = 0; I < Instrs; ++I)
            Built[T].push_back(Hosts[T]->build(DrovaneInsts[Drovane::DRV0979], {0, 0, 0, 0}));
    }
    // Each worker adds only to its own element, and the checks are left to the main thread.
    std::vector<unsigned> Wrong(Threads, 0);
    std::vector<std::thread> Workers;
    for (unsigned T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            for (unsigned R = 0; R < Rounds; ++R) {
                // All values are written before the first is read back, so the 64 entries must
                // exist side by side.
                for (unsigned I = 0; I < Instrs; ++I)
                    vexa_mi::setAltOpcode(*Built[T][I], int16_t(T * 1000 + I + R));
                for (unsigned I = 0; I < Instrs; ++I)
                    Wrong[T] += vexa_mi::getAltOpcode(*Built[T][I]) == int(T * 1000 + I + R) ? 0 : 1;
                // A released table starts over.
                if (R % 50 == 49) {
                    // This happens in rounds 49, 99, 149 and 199. The release comes from the
                    // worker that uses the table, and the next round fills a new one.
                    vexa_mi_state_release(*Hosts[T]->MF);
                    Wrong[T] += vexa_mi::getAltOpcode(*Built[T][0]) == -1 ? 0 : 1;
                }
            }
        });
    // Joining comes before the counts are read; without it the reads below would race with the
    // workers.
    for (std::thread &W : Workers)
        W.join();
    for (unsigned T = 0; T < Threads; ++T)
        EXPECT_EQ(Wrong[T], 0u) << "thread " << T;
}

} // namespace
