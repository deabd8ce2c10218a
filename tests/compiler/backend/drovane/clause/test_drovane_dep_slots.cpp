// The dependency slots instructions wait on by their kind (opcode table,
// slot 7 of alpha tests on request, blend functions' tile messages, scopes
// that take a slot back), the scheduling-unit categories and the pruning of
// alternative opcodes.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_units.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Metadata.h>

#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

struct DrovaneDepSlots : DrovaneSchedFunction {
    // A module record whose options set the alpha-test flag, and for the
    // blend kinds a blend stage (8; 9 keeping its registers).
    void record(bool AtestWaits, uint32_t BlendKind = 0)
    {
        auto *R = llxMake<VexaModuleMetadata>(Ctx);
        R->momd = llxMake<cmpbe_chunk_MOMD>(Ctx);
        R->momd->atest_wait_on_6_7 = AtestWaits;
        if (BlendKind != 0) {
            R->cble = llxMake<cmpbe_chunk_CBLE>(Ctx);
            R->momd->ble_preserve_registers = BlendKind == 9;
        }
        setModuleMD(*M, VexaModuleMD::create(Ctx, R));
    }

    // A scope list with one scope of each named domain.
    MDNode *scopes(std::initializer_list<const char *> Domains)
    {
        MDBuilder B(Ctx);
        SmallVector<Metadata *, 2> List;
        for (const char *D : Domains)
            List.push_back(B.createAnonymousAliasScope(B.createAliasScopeDomain(D)));
        return MDNode::get(Ctx, List);
    }
    void addMemOperand(MachineInstr *MI, MDNode *Scopes)
    {
        AAMDNodes AA(nullptr, nullptr, Scopes, nullptr);
        MI->addMemOperand(*MF,
                          MF->getMachineMemOperand(MachinePointerInfo(), MachineMemOperand::MOLoad, 4, Align(4), AA));
    }

    // {returned, mask}.
    std::pair<bool, uint32_t> mask(const MachineInstr *MI, unsigned MessageType = 112)
    {
        uint32_t Mask = 0xDEAD;
        bool R = drovane_function_info(*MF).getDepSlotMask(*MI, Mask, MessageType);
        return {R, Mask};
    }
};

TEST_F(DrovaneDepSlots, ByOpcode)
{
    machine();
    ASSERT_EQ(drovane_function_info(*MF).getFunctionKind(), 11u);
    struct Case {
        unsigned Opcode;
        uint32_t Mask;
    };
    const Case Cases[] = {{374, 63}, {691, 64},   {1093, 64},  {1094, 64},  {1106, 192}, {1107, 192},
                          {1108, 0}, {1109, 192}, {1110, 192}, {1111, 192}, {1112, 192}, {1105, 0},
                          {1113, 0}, {979, 0},    {373, 0},    {375, 0},    {692, 0}};
    for (const Case &C : Cases) {
        auto R = mask(bare(C.Opcode));
        EXPECT_EQ(R.first, C.Mask != 0) << C.Opcode;
        EXPECT_EQ(R.second, C.Mask) << C.Opcode;
    }
    // Without a module record the alpha tests stay on slot 6.
    EXPECT_EQ(mask(bare(1093)).second, 64u);
}

TEST_F(DrovaneDepSlots, AlphaTestsWaitOnSlot7OnRequest)
{
    record(false);
    machine();
    EXPECT_EQ(mask(bare(1093)).second, 64u);
    record(true);
    machine();
    EXPECT_EQ(mask(bare(1093)).second, 192u);
    EXPECT_EQ(mask(bare(1094)).second, 192u);
    // The record is read when asked.
    record(false);
    EXPECT_EQ(mask(bare(1094)).second, 64u);
}

TEST_F(DrovaneDepSlots, TileMessagesByKindAndType)
{
    const unsigned Ranges[][2] = {{1229, 1234}, {1477, 1482}};
    struct Kind {
        uint32_t Blend; // 0: no blend stage
        uint32_t Want;
    };
    for (Kind K : {Kind{0, 11}, Kind{8, 8}, Kind{9, 9}}) {
        record(false, K.Blend);
        machine(K.Blend ? "__entry_f" : "g");
        ASSERT_EQ(drovane_function_info(*MF).getFunctionKind(), K.Want);
        bool Blend = K.Blend != 0;
        for (const auto &Range : Ranges)
            for (unsigned N = Range[0]; N <= Range[1]; ++N) {
                MachineInstr *MI = bare(N);
                // Only bits 0-4 of the code are the type.
                EXPECT_EQ(mask(MI, 15 | 0x60), std::make_pair(!Blend, Blend ? 0u : 64u)) << N << " kind " << K.Want;
                EXPECT_EQ(mask(MI, 12), std::make_pair(!Blend, Blend ? 0u : 128u)) << N << " kind " << K.Want;
                EXPECT_EQ(mask(MI, 13), std::make_pair(false, 0u)) << N;
                EXPECT_EQ(mask(MI, 112), std::make_pair(false, 0u)) << N;
            }
        EXPECT_EQ(mask(bare(1228), 15), std::make_pair(false, 0u));
        EXPECT_EQ(mask(bare(1483), 15), std::make_pair(false, 0u));
    }
}

TEST_F(DrovaneDepSlots, ScopesTakeSlotsBack)
{
    record(true);
    machine();
    struct Case {
        const char *What;
        unsigned Opcode;
        std::vector<std::vector<const char *>> MemOperands; // scope domains per operand
        uint32_t Mask;
    };
    const Case Cases[] = {
        {"slot 6 omitted", 1093, {{"OmitDepSlot6"}}, 128},
        {"slot 7 omitted", 1106, {{"OmitDepSlot7"}}, 64},
        {"6 wins within one list", 1106, {{"OmitDepSlot7", "OmitDepSlot6"}}, 128},
        {"the walk stops at the first match", 1106, {{"OmitDepSlot6"}, {"OmitDepSlot7"}}, 128},
        {"an operand without match is passed", 1106, {{}, {"Other"}, {"OmitDepSlot7"}}, 64},
        {"a near name is no match", 1106, {{"OmitDepSlot67"}}, 192},
        {"374 keeps its slots", 374, {{"OmitDepSlot6"}, {"OmitDepSlot7"}}, 63},
        {"691 has no slot left", 691, {{"OmitDepSlot6"}}, 0},
    };
    for (const Case &C : Cases) {
        MachineInstr *MI = bare(C.Opcode);
        for (const auto &Domains : C.MemOperands) {
            MDNode *List = nullptr;
            if (!Domains.empty()) {
                MDBuilder B(Ctx);
                SmallVector<Metadata *, 2> Scopes;
                for (const char *D : Domains)
                    Scopes.push_back(B.createAnonymousAliasScope(B.createAliasScopeDomain(D)));
                List = MDNode::get(Ctx, Scopes);
            }
            addMemOperand(MI, List);
        }
        EXPECT_EQ(mask(MI), std::make_pair(C.Mask != 0, C.Mask)) << C.What;
    }
    // Without the alpha-test flag an omitted slot 6 leaves nothing.
    record(false);
    MachineInstr *MI = bare(1093);
    addMemOperand(MI, scopes({"OmitDepSlot6"}));
    EXPECT_EQ(mask(MI), std::make_pair(false, 0u));
}

TEST_F(DrovaneDepSlots, UnitCategories)
{
    machine();
    MachineInstr *WithAlt = bare(979);
    MachineInstr *Second = bare(601);
    vexa_mi::setAltOpcode(*WithAlt, int16_t(drovane_opcode(601)));
    vexa_mi::setUnitClass(*WithAlt, 1);
    vexa_mi::setUnitClass(*Second, 2);
    SUnit A(WithAlt, 0), B(Second, 1), C(WithAlt, 2), Node;
    DrovaneSUnitFieldTable Fields;
    Fields.at(A).partner = &B;
    EXPECT_EQ(drovane_sched_unit_category(Fields, A), 3u);
    EXPECT_EQ(drovane_sched_unit_category(Fields, C), 5u);
    EXPECT_EQ(drovane_sched_unit_category(Fields, B), 2u);
    EXPECT_EQ(drovane_sched_unit_category(Fields, Node), 0u);
    // Units without an entry have no links.
    DrovaneSUnitFields None = Fields.get(B);
    EXPECT_EQ(None.partner, nullptr);
    EXPECT_EQ(None.follower, nullptr);
    EXPECT_EQ(None.groupId, -1);
    EXPECT_EQ(None.groupRole, 2u);
    Fields.clear();
    EXPECT_EQ(drovane_sched_unit_category(Fields, A), 5u);
}

TEST_F(DrovaneDepSlots, UnitClassesKeptPerUnit)
{
    machine();
    MachineInstr *First = bare(979);
    MachineInstr *Other = bare(601);
    vexa_mi::setAltOpcode(*First, int16_t(drovane_opcode(601)));
    vexa_mi::setUnitClass(*First, 1);
    vexa_mi::setUnitClass(*Other, 2);
    SUnit A(First, 0);
    DrovaneSUnitFieldTable Fields;
    EXPECT_EQ(drovane_sched_unit_category(Fields, A), 5u);
    EXPECT_EQ(Fields.altOpcode(A), int(drovane_opcode(601)));
    // A change the table is not told of stays unseen until it forgets.
    vexa_mi::setAltOpcode(*First, -1);
    EXPECT_EQ(drovane_sched_unit_category(Fields, A), 5u);
    Fields.forgetUnitClass(A);
    EXPECT_EQ(drovane_sched_unit_category(Fields, A), 1u);
    // Another instruction on the unit is read afresh.
    A.setInstr(Other);
    EXPECT_EQ(Fields.unitClass(A), 2u);
    EXPECT_EQ(Fields.altOpcode(A), -1);
    // A unit without instruction, and a boundary unit, read nothing cached.
    SUnit Empty;
    EXPECT_EQ(Fields.unitClass(Empty), 0u);
    EXPECT_EQ(Fields.altOpcode(Empty), -1);
    SUnit Exit(First, ~0u);
    ASSERT_TRUE(Exit.isBoundaryNode());
    EXPECT_EQ(Fields.unitClass(Exit), 1u);
    vexa_mi::setUnitClass(*First, 2);
    EXPECT_EQ(Fields.unitClass(Exit), 2u);
}

TEST_F(DrovaneDepSlots, PruneAlternatives)
{
    machine();
    const MCSubtargetInfo &STI = MF->getSubtarget();
    ASSERT_EQ(drovane_flags_width_class(desc(765).TSFlags), 0u);
    auto *G = new GlobalVariable(*M, Type::getInt32Ty(Ctx), false, GlobalValue::ExternalLinkage,
                                 ConstantInt::get(Type::getInt32Ty(Ctx), 0), "g");
    using Op = MachineOperand;
    MachineInstr *Regs = inst(765, {Op::CreateReg(Drovane::R1, false), Op::CreateReg(Drovane::R2, false)});
    // Two constants: the ADD slot can read them.
    MachineInstr *Two = inst(765, {Op::CreateImm(5), Op::CreateImm(6)});
    // The global's high word brings its low word: three constants.
    MachineInstr *Three = inst(765, {Op::CreateGA(G, 0, 2), Op::CreateImm(5)});
    // A lane selection the alternative does not have.
    MachineInstr *Lanes = inst(765, {Op::CreateReg(Drovane::R1, false), Op::CreateReg(Drovane::R2, false)});
    Lanes->getOperand(4).setImm(0x10 | (89 << 8));
    ASSERT_FALSE(drovane_mi_alternative_compatible(*Lanes));
    // A 64-bit instruction is not counted: 980 -> 602 keeps its alternative.
    MachineInstr *Wide = inst(980, {Op::CreateImm(5)});
    MachineInstr *None = inst(733, {Op::CreateImm(5), Op::CreateImm(6), Op::CreateImm(7), Op::CreateImm(8)});

    std::vector<SUnit> Units;
    unsigned N = 0;
    for (MachineInstr *MI : {Regs, Two, Three, Lanes, Wide, None})
        Units.emplace_back(MI, N++);
    Units.emplace_back();
    // The scheduler's table has read Three's alternative before pruning.
    DrovaneSUnitFieldTable Fields;
    drovane_mi_init_unit_class(*Three, STI);
    ASSERT_EQ(drovane_sched_unit_category(Fields, Units[2]), 5u);
    drovane_prune_alt_opcodes(STI, Units, Fields);

    const int Alt = int(drovane_opcode(671));
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*Regs));
    EXPECT_EQ(vexa_mi::getAltOpcode(*Regs), Alt);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Two), Alt);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Three), -1);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Lanes), -1);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Wide), int(drovane_opcode(602)));
    EXPECT_EQ(vexa_mi::getAltOpcode(*None), -1);
    EXPECT_EQ(vexa_mi::getUnitClass(*Three), 1u);
    EXPECT_EQ(Three->getOpcode(), drovane_opcode(765));
    // The pruned alternative is gone from the table too.
    EXPECT_EQ(drovane_sched_unit_category(Fields, Units[2]), 1u);
    EXPECT_EQ(drovane_sched_unit_category(Fields, Units[0]), 5u);
    EXPECT_EQ(Fields.altOpcode(Units[3]), -1);
}

} // namespace
