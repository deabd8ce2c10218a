// FAU constant placement: which groups may share a new slot, the requests
// made of the module's allocator, and the rewrite of a group's sources to
// the slot's halves, on machine functions under the verifier.

#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"
#include "tests/compiler/backend/drovane/drovane_fau_records.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace llvm;

namespace {

using Op = MachineOperand;

// The tests below use both names, DrovaneFAUContext in pApply and DrovaneFAUConstantPlacer
// elsewhere. What they check holds for the scheduler only as long as the two are one type.
static_assert(std::is_same<DrovaneFAUContext, DrovaneFAUConstantPlacer>::value,
              "the scheduler's FAU context is the placer");

// Asks the group check directly, with no allocator and no slot layout, so a verdict here depends
// on the instructions, the constants and the flag alone.
struct DrovaneFAUEligible : DrovaneSchedFunction {
    void SetUp() override { machine(); }

    static Op imm(int64_t V) { return Op::CreateImm(V); }
    static Op uniform(const char *Name, unsigned Flags = 0) { return Op::CreateES(Name, Flags); }
    // Keeps the order given, so a case can put the number before or after the uniform. The list is
    // independent of the operands the instructions hold: Plain carries 1 and 2 whatever constants
    // a case passes.
    SmallVector<DrovaneConstant, 4> list(std::initializer_list<Op> Ops)
    {
        SmallVector<DrovaneConstant, 4> L;
        for (const Op &O : Ops)
            L.push_back(DrovaneConstant::fromOperand(O));
        return L;
    }
};

TEST_F(DrovaneFAUEligible, GroupRules)
{
    MachineInstr *Plain = inst(700, {imm(1), imm(2)});
    MachineInstr *Wide = inst(701, {imm(1), imm(2)});
    MachineInstr *Refusing = inst(1447, {imm(1), imm(2)});
    // 1654 encodes its first source in the instruction word.
    MachineInstr *Encoded = inst(1654, {imm(7), imm(2)});
    // Count says how much of Group is in use. A row with {Plain} and 1 leaves the second pointer
    // null.
    struct Case {
        const char *What;
        MachineInstr *Group[2];
        unsigned Count;
        SmallVector<DrovaneConstant, 4> Constants;
        bool AllowNumeric;
        bool Eligible;
    };
    // Several rows differ from a neighbour in one respect, which pins the rule. Two uniform slots
    // pass even without AllowNumeric, as no number is involved. Swapping Wide and Plain turns a
    // refusal into a pass. With Encoded in the group, 7 is refused because its first source holds
    // 7, while 2, which is only in its second source, is accepted.
    const Case Cases[] = {
        {"uniform and number", {Plain}, 1, list({uniform("u3"), imm(7)}), true, true},
        {"number first", {Plain}, 1, list({imm(7), uniform("u3")}), true, true},
        {"two uniform slots", {Plain}, 1, list({uniform("u3"), uniform("u4", 2)}), false, true},
        {"one constant", {Plain}, 1, list({uniform("u3")}), true, false},
        {"three constants", {Plain}, 1, list({uniform("u3"), uniform("u4"), imm(7)}), true, false},
        {"two numbers", {Plain}, 1, list({imm(7), imm(9)}), true, false},
        {"a number without allow-numeric", {Plain}, 1, list({uniform("u3"), imm(7)}), false, false},
        {"a special FAU source", {Plain}, 1, list({uniform("lane_id"), uniform("u3")}), true, false},
        {"another symbol", {Plain}, 1, list({uniform("table"), uniform("u3")}), true, false},
        {"a 64-bit first instruction", {Wide, Plain}, 2, list({uniform("u3"), uniform("u4")}), true, false},
        {"a 64-bit second instruction counts not", {Plain, Wide}, 2, list({uniform("u3"), uniform("u4")}), true, true},
        {"1447 with a number", {Plain, Refusing}, 2, list({uniform("u3"), imm(7)}), true, false},
        {"1447 with two uniform slots", {Refusing}, 1, list({uniform("u3"), uniform("u4")}), true, true},
        {"a number the group encodes in a word", {Plain, Encoded}, 2, list({uniform("u3"), imm(7)}), true, false},
        {"a number the word field does not hold", {Plain, Encoded}, 2, list({uniform("u3"), imm(2)}), true, true},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_fau_group_eligible(C.Group, C.Count, C.Constants, C.AllowNumeric), C.Eligible) << C.What;
}

// The text ends inside bb.0, after %0 is defined, so the instructions of a test can be appended
// directly.
const char *const Header = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                           "body: |\n  bb.0:\n    liveins: $r1\n    %0:gpregs = COPY $r1\n";

// The closing copy reads %1, so Body has to define %1 as a gpregs register. Each line of Body
// brings its own four-space indent and newline.
std::string pFunction(const std::string &Body)
{
    return Header + Body + "    $r2 = COPY %1\n...\n";
}

// The first instruction of opcode n in the function.
MachineInstr *pFind(MachineFunction &MF, unsigned n)
{
    // n is the number used in the instruction's name, such as 700 for DRV0700, and drovane_opcode
    // turns it into the opcode compared. Null means no match, so the callers assert on the result
    // before using it.
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr &MI : MBB)
            if (MI.getOpcode() == drovane_opcode(n))
                return &MI;
    return nullptr;
}

// Runs Step on the function of Body, the records filled by Prepare first.
VexaMirRun pRunStep(const std::string &Body, const std::function<void(Module &)> &Prepare,
                    const std::function<void(MachineFunction &)> &Step)
{
    // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by an
    // early return, which keeps the null machine from being dereferenced below.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01");
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return VexaMirRun();
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Prepare = Prepare;
    Hooks.Step = Step;
    return vexa_mir_run(Ctx, *TM, pFunction(Body), {}, Hooks);
}

// Slot starts at -2 because apply reports -1 when nothing matched. A value still at -2 therefore
// shows that no commit took place.
struct Placement {
    bool Placed = false;
    int32_t Slot = -2;
    vexa::VexaFAURequest Request;
};

// Asks for the constants of the instruction of opcode n and applies a
// granted request.
VexaMirRun pPlace(const std::string &Body, unsigned n, bool AllowNumeric, Placement &Out,
                  const std::function<void(Module &)> &Prepare)
{
    return pRunStep(Body, Prepare, [&](MachineFunction &MF) {
        MachineInstr *MI = pFind(MF, n);
        ASSERT_NE(MI, nullptr);
        SmallVector<DrovaneConstant, 4> Constants;
        drovane_collect_constant_operands(*MI, 2, false, Constants);
        DrovaneFAUConstantPlacer Placer(*MF.getFunction().getParent(), AllowNumeric);
        // The allocator is set up separately from the constructor, on the module the placer holds,
        // and this has to come before the first request.
        Placer.allocator.init(*Placer.module, 64, 0);
        MachineInstr *Group[1] = {MI};
        Out.Placed = Placer.tryPlace(Group, 1, Constants, Out.Request);
        // A refused request is never committed, so Out.Slot keeps its starting value.
        if (Out.Placed)
            Placer.commitTuple(Group, 1, Out.Request, Out.Slot);
    });
}

// Applies a request made by hand to the instruction of opcode n.
VexaMirRun pApply(const std::string &Body, unsigned n, const vexa::VexaFAURequest &Request, int32_t &Slot)
{
    // No constants are collected and tryPlace is not called, so a test can choose sources, slots
    // and selector freely and see the rewrite alone. Prepare is empty, so no slot records are
    // filled either.
    return pRunStep(Body, {}, [&](MachineFunction &MF) {
        MachineInstr *MI = pFind(MF, n);
        ASSERT_NE(MI, nullptr);
        DrovaneFAUContext Context(*MF.getFunction().getParent(), true);
        Context.allocator.init(*Context.module, 64, 0);
        MachineInstr *Group[1] = {MI};
        Context.apply(Group, 1, Request, Slot);
    });
}

// The ASSERT leaves only this helper, not the test that called it, so the checks after the call
// still run and report.
void pExpectClean(const VexaMirRun &Run)
{
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
}

TEST(DrovaneFAUConstantPlacer, UniformAndNumberShareOneSlot)
{
    Placement P;
    VexaMirRun Run = pPlace("    %1:gpregs = DRV0700 &u3, 0, 7, 0, 0\n", 700, true, P, [](Module &M) {
        // Slot 3 has to be filled because the instruction reads &u3; a layout without it is
        // refused, as RefusalsChangeNothing shows. Slot 0 is filled to push the new slot to 1.
        drovane_test_fill_slots(M, {0, 3});
    });
    pExpectClean(Run);
    ASSERT_TRUE(P.Placed);
    // Slot 0 is taken, slot 1 is the first free one.
    EXPECT_EQ(P.Request.FirstSlot, 1u);
    EXPECT_EQ(P.Slot, 1);
    // The uniform's word takes the low half, w0, and the number the high half, w1, so the
    // immediate 7 is gone from the instruction.
    EXPECT_NE(Run.Mir.find("DRV0700 target-flags(w0) &u1, 0, target-flags(w1) &u1, 0, 0"), std::string::npos)
        << Run.Mir;
}

TEST(DrovaneFAUConstantPlacer, TwoUniformSlots)
{
    Placement P;
    VexaMirRun Run =
        pPlace("    %1:gpregs = DRV0700 target-flags(w1) &u4, 0, &u3, 0, 0\n", 700, false, P, [](Module &M) {
            // Slots 3 and 4 hold the words the instruction reads. With 0 and 1 filled as well, 2
            // is the lowest free slot.
            drovane_test_fill_slots(M, {0, 1, 3, 4});
        });
    pExpectClean(Run);
    ASSERT_TRUE(P.Placed);
    // The lower slot takes the low half, whichever operand names it.
    EXPECT_EQ(P.Slot, 2);
    EXPECT_NE(Run.Mir.find("DRV0700 target-flags(w1) &u2, 0, target-flags(w0) &u2, 0, 0"), std::string::npos)
        << Run.Mir;
}

// Two groups asked for before either is applied (as the scheduler keeps a
// candidate's answer while it weighs others) must not end in one slot:
// the second would read the first group's symbols.
TEST(DrovaneFAUConstantPlacer, RequestsAppliedLateNeverShareASlot)
{
    int32_t Slots[2] = {-2, -2};
    // Wanted is what the layout holds for the original symbols before anything is applied, Held
    // what it holds in the new slots afterwards.
    vexa::VexaFAUValueRef Held[2][2];
    bool Found[2][2] = {};
    vexa::VexaFAUValueRef Wanted[2][2];
    VexaMirRun Run = pRunStep(
        "    %1:gpregs = DRV0700 &u3, 0, target-flags(w1) &u4, 0, 0\n"
        "    %2:gpregs = DRV0700 &u5, 0, target-flags(w1) &u6, 0, 0\n",
        [](Module &M) {
            drovane_test_fill_slots(M, {0, 3, 4, 5, 6});
        },
        [&](MachineFunction &MF) {
            MachineInstr *MIs[2] = {nullptr, nullptr};
            unsigned N = 0;
            for (MachineInstr &MI : MF.front())
                if (MI.getOpcode() == drovane_opcode(700) && N < 2)
                    MIs[N++] = &MI;
            ASSERT_EQ(N, 2u);
            // Both requests go through one placer and so one allocator, which is the condition for
            // them to compete for a slot.
            DrovaneFAUConstantPlacer Placer(*MF.getFunction().getParent(), false);
            Placer.allocator.init(*Placer.module, 64, 0);
            vexa::VexaFAURequest Requests[2];
            // All requests are made in this loop and applied in the next. Merging the loops would
            // apply the first before the second is asked for, and the case under test would be
            // lost.
            for (unsigned K = 0; K < 2; ++K) {
                SmallVector<DrovaneConstant, 4> Constants;
                drovane_collect_constant_operands(*MIs[K], 2, false, Constants);
                MachineInstr *Group[1] = {MIs[K]};
                ASSERT_TRUE(Placer.tryPlace(Group, 1, Constants, Requests[K]));
                // The words each group reads: the low word of its first
                // slot, the high word of its second.
                Placer.allocator.pieceAt((K == 0 ? 3 : 5) * 8, Wanted[K][0]);
                // Offsets are in bytes, eight to a slot: 24 and 32 for the first group, 40 and 48
                // for the second. Only Value is compared with these pieces later; which word of it
                // was taken shows in the Offset of the held piece.
                Placer.allocator.pieceAt((K == 0 ? 4 : 6) * 8, Wanted[K][1]);
            }
            for (unsigned K = 0; K < 2; ++K) {
                MachineInstr *Group[1] = {MIs[K]};
                Placer.apply(Group, 1, Requests[K], Slots[K]);
            }
            // The test for a negative slot comes first, since the cast would turn -1 into a huge
            // offset. For slot 1 the halves are read at bytes 8 and 12.
            for (unsigned K = 0; K < 2; ++K)
                for (unsigned Half = 0; Half < 2; ++Half)
                    Found[K][Half] =
                        Slots[K] >= 0 && Placer.allocator.pieceAt(uint32_t(Slots[K]) * 8 + 4 * Half, Held[K][Half]);
        });
    pExpectClean(Run);
    ASSERT_GE(Slots[0], 0);
    ASSERT_GE(Slots[1], 0);
    EXPECT_NE(Slots[0], Slots[1]);
    for (unsigned K = 0; K < 2; ++K) {
        SCOPED_TRACE(K);
        for (unsigned Half = 0; Half < 2; ++Half) {
            ASSERT_TRUE(Found[K][Half]);
            EXPECT_EQ(Held[K][Half].Value, Wanted[K][Half].Value);
            // The low half must hold the first symbol from its byte 0 and the high half the second
            // symbol from its byte 4, matching the w1 flag on the second operand.
            EXPECT_EQ(Held[K][Half].Offset, Half == 0 ? 0u : 4u);
            EXPECT_EQ(Held[K][Half].Size, 4u);
        }
        const std::string Slot = "&u" + std::to_string(Slots[K]);
        EXPECT_NE(Run.Mir.find("DRV0700 target-flags(w0) " + Slot + ", 0, target-flags(w1) " + Slot + ", 0, 0"),
                  std::string::npos)
            << Run.Mir;
    }
}

TEST(DrovaneFAUConstantPlacer, RefusalsChangeNothing)
{
    const std::string Mixed = "    %1:gpregs = DRV0700 &u3, 0, 7, 0, 0\n";
    struct Case {
        const char *What;
        std::string Body;
        bool AllowNumeric;
        std::vector<uint32_t> Slots;
    };
    // The first and third rows break a group rule. The second passes the group rules but reads
    // slot 3, while the layout holds only slot 4.
    const Case Cases[] = {
        {"a number without allow-numeric", Mixed, false, {3}},
        {"a uniform slot the layout does not hold", Mixed, true, {4}},
        {"two numbers", "    %1:gpregs = DRV0700 9, 0, 7, 0, 0\n", true, {3}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        Placement P;
        VexaMirRun Run =
            pPlace(C.Body, 700, C.AllowNumeric, P, [&](Module &M) { drovane_test_fill_slots(M, C.Slots); });
        pExpectClean(Run);
        EXPECT_FALSE(P.Placed);
        EXPECT_EQ(P.Slot, -2);
        // Dropping the four-space indent leaves the whole instruction with its newline, so the
        // match covers the line to its end and an added operand would show.
        EXPECT_NE(Run.Mir.find(C.Body.substr(4)), std::string::npos) << Run.Mir;
    }
}

// The value list's positions: 0 and 1 the first slot's halves, 2 the second
// slot's half its caller's selector names (0 high, 1 and 2 low, 3 none: the
// operand keeps its form), 3 the second slot's high half; an operand no
// position names keeps its form.
TEST(DrovaneFAUConstantPlacer, ApplyMapsPositionsToHalves)
{
    struct Case {
        uint8_t Selector;
        const char *Third;
    } Cases[] = {
        {0, "target-flags(w1) &u11"},
        {1, "target-flags(w0) &u11"},
        {2, "target-flags(w0) &u11"},
        {3, "&u4"},
    };
    for (const Case &C : Cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(unsigned(C.Selector));
        vexa::VexaFAURequest R;
        // Each entry gives a uniform slot or a number, whether it is a number, and whether a
        // uniform's low word is meant. The order matches DRV0733's four sources: u3, 7, u4, 9.
        R.Sources = {{3, false, true}, {7, true, false}, {4, false, true}, {9, true, false}};
        R.FirstSlot = 10;
        R.SecondSlot = 11;
        R.Source2HalfSelector = C.Selector;
        int32_t Slot = -2;
        // The DRV0700 is not in the group passed to apply, so it must come out as it went in, its
        // immediate 5 included.
        VexaMirRun Run =
            pApply("    %1:gpregs = DRV0733 &u3, 0, 7, 0, &u4, 0, 9, 0, 0\n    %2:gpregs = DRV0700 %0, 0, 5, 0, 0\n",
                   733, R, Slot);
        pExpectClean(Run);
        // Slot 11 is reported for every selector, even 3, where u4 stays and only the last source,
        // 9, moves to the second slot.
        EXPECT_EQ(Slot, 11);
        std::string Expected = std::string("DRV0733 target-flags(w0) &u10, 0, target-flags(w1) &u10, 0, ") + C.Third +
                               ", 0, target-flags(w1) &u11, 0, 0";
        EXPECT_NE(Run.Mir.find(Expected), std::string::npos) << Run.Mir;
        EXPECT_NE(Run.Mir.find("DRV0700 %0, 0, 5, 0, 0"), std::string::npos) << Run.Mir;
    }
}

TEST(DrovaneFAUConstantPlacer, ApplyWithoutAMatchNamesNoSlot)
{
    vexa::VexaFAURequest R;
    // u3's high word and another number: neither source reads them.
    R.Sources = {{3, false, false}, {8, true, false}};
    R.FirstSlot = 5;
    int32_t Slot = -2;
    VexaMirRun Run = pApply("    %1:gpregs = DRV0700 &u3, 0, 7, 0, 0\n", 700, R, Slot);
    pExpectClean(Run);
    // The change from -2 to -1 shows that apply ran and reported no match, rather than leaving
    // Slot untouched.
    EXPECT_EQ(Slot, -1);
    EXPECT_NE(Run.Mir.find("DRV0700 &u3, 0, 7, 0, 0"), std::string::npos) << Run.Mir;
}

} // namespace
