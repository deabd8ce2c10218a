// The per-opcode, message-type, source and feature-group tables: the rows
// the instruction set names, the counts, and the operations over them.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_fixture.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCSubtargetInfo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

using namespace llvm;

namespace {

// Feature numbers of the subtarget's records.
enum : unsigned { F_CLPER = 8, F_WARP_LANE_MASK = 33, F_64_BIT_CLAUSES = 6, F_SHIFT_LOGIC = 23 };

// Subtarget info made without a target machine. Its tables are null, so the feature bits are
// exactly the listed numbers: setFeatureBits replaces the whole set instead of adding to it.
struct Features {
    MCSubtargetInfo STI;
    explicit Features(std::initializer_list<unsigned> bits)
        : STI(Triple("drovane"), "", "", "", {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
    {
        FeatureBitset B;
        for (unsigned Bit : bits)
            B.set(Bit);
        STI.setFeatureBits(B);
    }
};

// A standard-layout instruction of two sources: {destination, source 0,
// list 0, source 1, list 1, trailing list}.
MachineInstr *pTwo(DrovaneHostFunction &H, unsigned Opcode, uint64_t List0, uint64_t List1, uint64_t Trailing)
{
    // The sources go in at operands 1 and 3 and the lists at 2, 4 and 5, so this suits only
    // opcodes of that six-operand layout. The tests for 353, 378 and 979 call build themselves
    // with shorter operand lists.
    return H.build(DrovaneInsts[Opcode], {0, 0, int64_t(List0), 0, int64_t(List1), int64_t(Trailing)});
}

// Counts the opcodes from 354 to 1964, both ends included, whose row passes the test. The row
// pointer is dereferenced unchecked, so each opcode in that range must have a row. Test is a plain
// function pointer, so a lambda passed here cannot capture.
unsigned pOpcodesWith(bool (*Test)(const DrovaneInstrTableEntry &))
{
    unsigned N = 0;
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op)
        N += Test(*drovane_instr_table_entry(Op)) ? 1 : 0;
    return N;
}

TEST(DrovaneInstrTables, OutsideTheRange)
{
    Features None({});
    // 353 lies just below the first row, and the no-instruction opcode has no row either. Without
    // a row the lookup gives null and the queries fall back to answers that restrict nothing:
    // available, no tuple demanded, pairable.
    for (unsigned Op : {unsigned(Drovane::DRV0353), drovane_no_instr_opcode()}) {
        EXPECT_EQ(drovane_instr_table_entry(Op), nullptr) << Op;
        EXPECT_TRUE(drovane_is_opcode_available(Op, None.STI)) << Op;
        EXPECT_FALSE(drovane_needs_last_tuple(Op)) << Op;
        EXPECT_FALSE(drovane_needs_penultimate_tuple(Op)) << Op;
        // 572 is a demanding partner, since it refuses 354 in EntryCountsAndFields. Pairing with
        // it here shows that a missing row puts no limit on the pair.
        EXPECT_TRUE(drovane_opcodes_pairable(Op, Drovane::DRV0572)) << Op;
    }
    EXPECT_EQ(drovane_find_source_info(&DrovaneInsts[Drovane::DRV0353], 3), nullptr);
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV0353], {0, 0, 0, 0});
    EXPECT_EQ(drovane_instr_message_type(*MI), DROVANE_NO_MESSAGE);
    // The clause form skips empty slots and opcodes without a message.
    const MachineInstr *Slots[2] = {nullptr, MI};
    EXPECT_EQ(drovane_clause_message_type(Slots, 0), DROVANE_NO_MESSAGE);
}

TEST(DrovaneInstrTables, UnitsAndSlots)
{
    struct Case {
        unsigned Opcode, Class, Slot, Width;
    };
    // One or two opcodes for each unit class from 0 to 4. 353 is outside the table and answers
    // class 0 with slot 3 and width 3, values that no other row here has.
    const Case Cases[] = {
        {Drovane::DRV0353, 0, 3, 3}, {Drovane::DRV0692, 1, 0, 0}, {Drovane::DRV0354, 2, 1, 0},
        {Drovane::DRV0602, 2, 1, 1}, {Drovane::DRV1540, 3, 0, 0}, {Drovane::DRV1964, 4, 0, 1},
    };
    for (const Case &C : Cases) {
        EXPECT_EQ(drovane_unit_class(C.Opcode), C.Class) << C.Opcode;
        EXPECT_EQ(drovane_unit_slot(C.Opcode), C.Slot) << C.Opcode;
        EXPECT_EQ(drovane_instr_width_class(C.Opcode), C.Width) << C.Opcode;
    }
    // Indexed by unit class, so classes must stay within 0 to 4. The four counts below add up to
    // 398 + 788 + 424 + 1 = 1611, which is the number of opcodes from 354 to 1964, so none of them
    // is left for class 0.
    unsigned Count[5] = {};
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op)
        ++Count[drovane_unit_class(Op)];
    EXPECT_EQ(Count[1], 398u);
    EXPECT_EQ(Count[2], 788u);
    EXPECT_EQ(Count[3], 424u);
    EXPECT_EQ(Count[4], 1u);
    EXPECT_EQ(drovane_result_reg(1), unsigned(Drovane::DN));
    EXPECT_EQ(drovane_result_reg(0), unsigned(Drovane::RN));
    const MCInstrDesc *D = nullptr;
    uint32_t Op = Drovane::DRV0979;
    drovane_lookup_instr_desc_at(&D, &Op);
    // Compares addresses, so the lookup must hand out the descriptor table's own row and not an
    // equal copy.
    EXPECT_EQ(D, &drovane_instr_desc(Drovane::DRV0979));
}

TEST(DrovaneInstrTables, EntryCountsAndFields)
{
    // A negative group marks an opcode that belongs to no feature group. With 1208 such rows out
    // of 1611, 403 opcodes have one.
    EXPECT_EQ(pOpcodesWith([](const DrovaneInstrTableEntry &E) { return drovane_entry_feature_group(E) < 0; }), 1208u);
    EXPECT_EQ(pOpcodesWith([](const DrovaneInstrTableEntry &E) { return E.PairingMask == 3; }), 3u);
    EXPECT_EQ(pOpcodesWith([](const DrovaneInstrTableEntry &E) { return drovane_entry_message_type(E) >= 0; }),
              unsigned(DROVANE_MESSAGE_TYPES));
    for (unsigned Op : {572u, 579u, 644u, 651u, 1114u, 1121u, 1419u, 1470u})
        EXPECT_EQ(drovane_instr_table_entry(drovane_opcode(Op))->PairingMask, 2u) << Op;
    // The checks in this loop are mostly ASSERTs so that a shifted table stops at its first bad
    // row instead of reporting up to 1611 failures.
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op) {
        const DrovaneInstrTableEntry &E = *drovane_instr_table_entry(Op);
        // Rows follow opcode order without gaps: 354 has index 0 and 1964 has index 1610.
        ASSERT_EQ(E.Index, Op - Drovane::DRV0354);
        // The fixed encoding packs two halves: the bit values in the low 32 bits and the mask of
        // the bits that are fixed in the high 32.
        uint64_t Fixed = drovane_fixed_encoding(Op);
        uint32_t Bits = uint32_t(Fixed), Mask = uint32_t(Fixed >> 32);
        // A value bit outside the mask would be set without being declared fixed. For example,
        // Bits 3 with Mask 1 leaves 2 and fails.
        ASSERT_EQ(Bits & ~Mask, 0u) << Op;
        unsigned Unit = drovane_unit_class(Op);
        // Opcodes of one unit must fix the same field: the low 23 bits in class 1 and the low 20
        // bits in class 2. Classes 3 and 4 get only the subset check above.
        if (Unit == 1) {
            ASSERT_EQ(Mask, 0x7FFFFFu) << Op;
        } else if (Unit == 2) {
            ASSERT_EQ(Mask, 0xFFFFFu) << Op;
        }
        // A pairing mask is a set of two bits with at least one present, so zero is refused as
        // well as anything above 3.
        ASSERT_TRUE(E.PairingMask >= 1 && E.PairingMask <= 3) << Op;
        // The group is signed, so the negative value for no group passes too. Real groups run from
        // 0 to 47.
        ASSERT_LT(drovane_entry_feature_group(E), 48) << Op;
    }
    // Pairing: the message groups pair with 1040-1042, not with the others.
    EXPECT_TRUE(drovane_opcodes_pairable(Drovane::DRV0572, Drovane::DRV1040));
    EXPECT_FALSE(drovane_opcodes_pairable(Drovane::DRV0572, Drovane::DRV0354));
    EXPECT_TRUE(drovane_opcodes_pairable(Drovane::DRV0354, Drovane::DRV0355));
    EXPECT_TRUE(drovane_needs_last_tuple(Drovane::DRV0548));
    EXPECT_TRUE(drovane_needs_penultimate_tuple(Drovane::DRV1110));
    EXPECT_FALSE(drovane_needs_last_tuple(Drovane::DRV0354));
}

TEST(DrovaneInstrTables, FeatureGroups)
{
    // Group 6: clper set and the warp lane mask clear; group 5 both.
    struct Case {
        // Mask is the warp lane mask feature here, not a bit mask. Six and Five are the expected
        // answers of those two groups.
        bool Clper, Mask, Six, Five;
    };
    const Case Cases[] = {{false, false, false, false},
                          {true, false, true, false},
                          {true, true, false, true},
                          {false, true, false, false}};
    // Looks for the first opcode of group 6 instead of naming one, so the test survives changes to
    // the opcode list. Zero serves as the not-found mark and also ends the loop once a match is
    // stored.
    unsigned Op6 = 0;
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964 && Op6 == 0; ++Op)
        if (drovane_entry_feature_group(*drovane_instr_table_entry(Op)) == 6)
            Op6 = Op;
    ASSERT_NE(Op6, 0u);
    for (const Case &C : Cases) {
        std::vector<unsigned> Bits;
        if (C.Clper)
            Bits.push_back(F_CLPER);
        if (C.Mask)
            Bits.push_back(F_WARP_LANE_MASK);
        // Built empty and filled afterwards, because the constructor takes an initializer list and
        // the bits of each case are known only at run time.
        Features F({});
        FeatureBitset B;
        for (unsigned Bit : Bits)
            B.set(Bit);
        F.STI.setFeatureBits(B);
        // Three 64-bit words hold features 0 to 191. Both features tested here, 8 and 33, fall in
        // the first word.
        uint64_t W[3];
        drovane_feature_words(F.STI, W);
        EXPECT_EQ(drovane_feature_group_holds(6, W), C.Six) << C.Clper << C.Mask;
        EXPECT_EQ(drovane_feature_group_holds(5, W), C.Five) << C.Clper << C.Mask;
        // The opcode must follow its group in all four cases, which ties the availability query to
        // the group test above.
        EXPECT_EQ(drovane_is_opcode_available(Op6, F.STI), C.Six) << C.Clper << C.Mask;
    }
    // Group 20 asks for a feature to be absent; 1 for two.
    uint64_t None[3] = {0, 0, 0};
    EXPECT_TRUE(drovane_feature_group_holds(20, None));
    // One is 0x800000, feature 23 alone, and Both is 0x800040, with feature 6 added. Group 0 is
    // content with the first, while group 1 needs the two together.
    uint64_t One[3] = {uint64_t(1) << F_SHIFT_LOGIC, 0, 0};
    uint64_t Both[3] = {One[0] | (uint64_t(1) << F_64_BIT_CLAUSES), 0, 0};
    EXPECT_TRUE(drovane_feature_group_holds(0, One));
    EXPECT_FALSE(drovane_feature_group_holds(1, One));
    EXPECT_TRUE(drovane_feature_group_holds(1, Both));
    // 48 is one past the last group. It must answer false even with features present.
    EXPECT_FALSE(drovane_feature_group_holds(48, Both));
}

TEST(DrovaneInstrTables, FeatureGroupSetsOfProcessors)
{
    // Only groups 6, 20 and 24 demand an absence: their mask holds more than
    // their required set.
    std::vector<unsigned> Absences;
    for (unsigned G = 0; G < 48; ++G) {
        const DrovaneFeatureGroupSets *Sets = drovane_opcode_feature_groups(G);
        ASSERT_NE(Sets, nullptr);
        // Mask names the features a group looks at and Required those among them that must be set.
        // A feature in Mask but not in Required must be absent, so Required has to be a subset of
        // Mask.
        EXPECT_EQ(Sets->Required & Sets->Mask, Sets->Required) << G;
        if (Sets->Mask != Sets->Required)
            Absences.push_back(G);
    }
    // Groups are collected in ascending order, so this comparison checks the members and also that
    // there are no further ones.
    EXPECT_EQ(Absences, (std::vector<unsigned>{6, 20, 24}));
    EXPECT_EQ(drovane_opcode_feature_groups(48), nullptr);

    const struct {
        const char *Cpu;
        bool Five, Six, Twenty, TwentyOne;
    } Cases[] = {
        {"Gx02.r0p3", false, true, true, false}, // clper without the warp lane mask
        {"Gx05", true, false, false, true},      // both, and sample-location preloads
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Cpu);
        auto TM = drovane_test_machine("drovane---vbs2", Case.Cpu);
        ASSERT_NE(TM, nullptr);
        // A copy, so that setting an extra bit below leaves the subtarget itself unchanged.
        FeatureBitset Bits = TM->getSubtargetImpl()->getFeatureBits();
        EXPECT_EQ(drovane_feature_group_implemented(5, Bits), Case.Five);
        EXPECT_EQ(drovane_feature_group_implemented(6, Bits), Case.Six);
        EXPECT_EQ(drovane_feature_group_implemented(20, Bits), Case.Twenty);
        EXPECT_EQ(drovane_feature_group_implemented(21, Bits), Case.TwentyOne);
        // A bit of the fourth word lies outside every mask.
        Bits.set(250);
        // 250 / 64 is 3, which is one word beyond the three that drovane_feature_words fills. The
        // group's answer must stay the same, both where it holds and where it does not.
        EXPECT_EQ(drovane_feature_group_implemented(6, Bits), Case.Six);
        EXPECT_FALSE(drovane_feature_group_implemented(48, Bits));
    }
}

TEST(DrovaneInstrTables, MessageTypes)
{
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    const uint64_t ZStencil = drovane_modlist_make({DROVANE_MOD_Z_STENCIL});
    MachineInstr *Depth = pTwo(Host, Drovane::DRV1419, 0, 0, ZStencil);
    MachineInstr *Plain = pTwo(Host, Drovane::DRV1419, 0, 0, 0);
    uint16_t Own = drovane_instr_message_type(*Plain);
    // The low five bits of the code are the message type and the bits above them are separate. A
    // trailing z_stencil changes the type from 12 to 15 and must leave the upper bits as they
    // were, which is why both parts are compared.
    EXPECT_EQ(Own & 0x1Fu, 12u);
    uint16_t Code = drovane_instr_message_type(*Depth);
    EXPECT_EQ(Code & 0x1Fu, 15u);
    EXPECT_EQ(Code & ~0x1Fu, Own & ~0x1Fu);
    // A modifier in a source list is not the trailing list.
    MachineInstr *InSource = pTwo(Host, Drovane::DRV1419, ZStencil, 0, 0);
    EXPECT_EQ(drovane_instr_message_type(*InSource), Own);
    // frag_z and pka.
    MachineInstr *FragZ = pTwo(Host, Drovane::DRV1420, 0, 0, drovane_modlist_make({DROVANE_MOD_FRAG_Z}));
    EXPECT_EQ(drovane_instr_message_type(*FragZ) & 0x1Fu, 15u);
    MachineInstr *Pka = pTwo(Host, Drovane::DRV1421, 0, 0, drovane_modlist_make({DROVANE_MOD_PKA}));
    EXPECT_EQ(drovane_instr_message_type(*Pka) & 0x1Fu, 1u);

    // 371: 8 after 711-718, else 16.
    MachineInstr *M371 = pTwo(Host, Drovane::DRV0371, 0, 0, 0);
    MachineInstr *M713 = pTwo(Host, Drovane::DRV0713, 0, 0, 0);
    MachineInstr *M719 = pTwo(Host, Drovane::DRV0719, 0, 0, 0);
    EXPECT_EQ(drovane_instr_message_type(*M371) & 0x1Fu, 16u);
    // Here the preceding opcode is passed directly. The clause and node-pair forms below must
    // reach the same answer by taking it from their first entry, with the message instruction in
    // the second.
    EXPECT_EQ(drovane_message_type_for(*M371, Drovane::DRV0713, nullptr) & 0x1Fu, 8u);
    EXPECT_EQ(drovane_message_type_for(*M371, Drovane::DRV0719, nullptr) & 0x1Fu, 16u);
    const MachineInstr *After713[2] = {M713, M371};
    const MachineInstr *After719[2] = {M719, M371};
    const MachineInstr *AfterEmpty[2] = {nullptr, M371};
    EXPECT_EQ(drovane_clause_message_type(After713, 0) & 0x1Fu, 8u);
    EXPECT_EQ(drovane_clause_message_type(After719, 0) & 0x1Fu, 16u);
    EXPECT_EQ(drovane_clause_message_type(AfterEmpty, 0) & 0x1Fu, 16u);
    // The scheduling units wrap the same two instructions as the clause case, so all three forms
    // are tested on one pair. A null first unit counts as no predecessor and gives 16, like an
    // empty slot.
    SUnit A(M713, 0), B(M371, 1);
    const SUnit *Pair[2] = {&A, &B};
    EXPECT_EQ(drovane_node_pair_message_type(Pair) & 0x1Fu, 8u);
    const SUnit *Alone[2] = {nullptr, &B};
    EXPECT_EQ(drovane_node_pair_message_type(Alone) & 0x1Fu, 16u);

    // The ADD-slot selector: the rule reads the second slot's operands.
    const MachineInstr *WithDepth[2] = {M713, Depth};
    EXPECT_EQ(drovane_clause_message_type(WithDepth, 0) & 0x1Fu, 15u);
}

// The blends and message 6 give their clause's message by membership alone,
// apart from the message-type rows the scheduler pairs by.
TEST(DrovaneInstrTables, ClauseMessagesByOpcode)
{
    struct Case {
        unsigned First, Last;
        int Type;
    };
    // First and Last are inclusive. The -1 rows are mostly the neighbours just outside each
    // accepted range, such as 1105 and 1113 around 1106 to 1112, so a range that is off by one
    // fails. 1419 is there because it has a message type but no clause message.
    const Case Cases[] = {{375, 375, 2},    {1106, 1112, 2},  {1521, 1521, 6},  {374, 374, -1},   {376, 376, -1},
                          {1105, 1105, -1}, {1113, 1113, -1}, {1520, 1520, -1}, {1522, 1522, -1}, {1419, 1419, -1}};
    for (const Case &C : Cases)
        for (unsigned N = C.First; N <= C.Last; ++N)
            EXPECT_EQ(drovane_opcode_clause_message(drovane_opcode(N)), C.Type) << N;
    // LLVM's own opcodes and numbers past the table have none.
    EXPECT_EQ(drovane_opcode_clause_message(0), -1);
    EXPECT_EQ(drovane_opcode_clause_message(drovane_no_instr_opcode()), -1);
}

// The varying messages' trailing families, as the update mode reads them.
TEST(DrovaneInstrTables, VaryingMessageFamilies)
{
    struct Case {
        unsigned Opcode;
        std::vector<unsigned> Families;
        std::vector<unsigned> Refused;
    };
    // Each row splits the same nine families into accepted and refused. 1436 and 1452 are exact
    // opposites, and 1422 accepts what 1452 does except family 43.
    const Case Cases[] = {{1422, {124, 65, 118, 117}, {43, 115, 91, 113, 114}},
                          {1436, {115, 91, 113, 114}, {43, 118, 117, 124, 65}},
                          {1452, {43, 118, 117, 124, 65}, {115, 91, 113, 114}}};
    for (const Case &C : Cases) {
        for (unsigned F : C.Families)
            EXPECT_TRUE(drovane_trailing_accepts(drovane_opcode(C.Opcode), F)) << C.Opcode << " family " << F;
        for (unsigned F : C.Refused)
            EXPECT_FALSE(drovane_trailing_accepts(drovane_opcode(C.Opcode), F)) << C.Opcode << " family " << F;
    }
    // Each family's identifiers, found in a list whatever comes before.
    struct Values {
        std::vector<unsigned> Families;
        std::vector<const char *> Names;
    };
    // Every name in a row belongs to every family of that row, so the first row alone makes 16
    // combinations.
    const Values Rows[] = {{{90, 91, 116, 117}, {"center", "centroid", "sample", "explicit"}},
                           {{115, 118}, {"clobber", "conditional", "retrieve", "store"}},
                           {{113}, {"computed_lod"}},
                           {{114}, {"skip"}}};
    // f32 is in none of the families tested. Placed first in the list it makes the search step
    // over an unrelated entry, and alone it must give 0.
    const unsigned Other = drovane_modifier_by_name("f32", 3);
    for (const Values &R : Rows)
        for (unsigned F : R.Families)
            for (const char *Name : R.Names) {
                unsigned Id = drovane_modifier_by_name(Name, std::strlen(Name));
                // Zero means an unknown name, and it is also what a failed list search returns.
                // Without this stop, a misspelt name could compare 0 with 0 and pass.
                ASSERT_NE(Id, 0u) << Name;
                EXPECT_EQ(drovane_modlist_get(drovane_modlist_make({Other, Id}), F), Id) << F << " " << Name;
                EXPECT_EQ(drovane_modlist_get(drovane_modlist_make({Other}), F), 0u) << F;
            }
    // The mode families and the legaliser's flag are apart: `conditional`
    // in family 113 is not the lod flag.
    EXPECT_EQ(drovane_modlist_get(drovane_modlist_make({DROVANE_MOD_CONDITIONAL}), 113), 0u);
}

TEST(DrovaneInstrTables, MessageHeaderValues)
{
    struct Case {
        uint16_t Code;
        unsigned Want;
    };
    // Only the low five bits count: 112 is 0x70, whose low bits are 16, so it gives 20 like 16,
    // and 0x10C gives 18 like 12. All five do count, since 1 gives 10 but 17 gives 11.
    const Case Cases[] = {{0, 20},   {1, 10},  {3, 22},  {5, 0},   {11, 11}, {12, 18},   {16, 20},
                          {112, 20}, {17, 11}, {28, 18}, {30, 18}, {31, 11}, {0x10C, 18}};
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_message_type_header_value(&C.Code), C.Want) << C.Code;
}

TEST(DrovaneInstrTables, SourceInformation)
{
    const MCInstrDesc *Msg = &DrovaneInsts[Drovane::DRV1419];
    // Sources are addressed by role, with source 0 at role 3 and source 1 at role 4.
    const DrovaneSourceInfo *S0 = drovane_find_source_info(Msg, 3);
    const DrovaneSourceInfo *S1 = drovane_find_source_info(Msg, 4);
    ASSERT_NE(S0, nullptr);
    ASSERT_NE(S1, nullptr);
    EXPECT_EQ(drovane_find_source_info(Msg, 5), nullptr);
    EXPECT_EQ(drovane_find_source_info(Msg, 9), nullptr);
    EXPECT_EQ(drovane_find_source_info(&DrovaneInsts[Drovane::DRV0354], 3), nullptr);
    EXPECT_TRUE(drovane_source_accepts(Msg, 3));
    EXPECT_TRUE(drovane_source_accepts(Msg, 4));
    EXPECT_TRUE(drovane_source_accepts(Msg, 5)); // no entry: unrestricted
    SmallVector<uint32_t, 6> Roles;
    // The result is true when no source is special. 1419 has rows for roles 3 and 4 but lists only
    // 4, so having a row does not by itself make a source special.
    EXPECT_FALSE(drovane_list_special_sources(&Msg, Roles));
    EXPECT_EQ(Roles, (SmallVector<uint32_t, 6>{4}));
    const MCInstrDesc *Fma = &DrovaneInsts[Drovane::DRV0692];
    EXPECT_TRUE(drovane_list_special_sources(&Fma, Roles));
    // Roles still held 4 from the call before, so this also shows that the function clears the
    // list it is given.
    EXPECT_TRUE(Roles.empty());
    EXPECT_EQ(drovane_source_class_bit(Msg, 3), 0u);
    // Positions: defaults 3 x (role - 3); a set position A.
    EXPECT_EQ(drovane_source_field_positions(nullptr, 5), 0x0606u);
    // This source has a row but no position set in it, so the default for role 4 applies: 3 x (4 -
    // 3) = 3, held in both bytes. The fixed row of 1654 below gives 40 where role 3 would default
    // to 0.
    EXPECT_EQ(drovane_source_field_positions(S1, 4), 0x0303u);
    const DrovaneSourceInfo *Fixed = drovane_find_source_info(&DrovaneInsts[Drovane::DRV1654], 3);
    ASSERT_NE(Fixed, nullptr);
    EXPECT_EQ(drovane_source_field_positions(Fixed, 3), 40u);
    // Every opcode's range is sorted by role.
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op) {
        const DrovaneInstrTableEntry &E = *drovane_instr_table_entry(Op);
        // Starts at 1 to compare neighbours, so opcodes with no source row or a single one pass
        // untested. The comparison is strict, so a role cannot appear twice in one opcode's range.
        for (unsigned K = 1; K < E.SourceCount; ++K)
            ASSERT_LT(drovane_source_info_row(uint8_t(E.SourceStart + K - 1))->Role,
                      drovane_source_info_row(uint8_t(E.SourceStart + K))->Role);
    }
}

TEST(DrovaneInstrTables, Predicates)
{
    EXPECT_TRUE(drovane_is_nop_opcode(Drovane::DRV0607));
    EXPECT_TRUE(drovane_is_nop_opcode(Drovane::DRV0986));
    EXPECT_FALSE(drovane_is_nop_opcode(Drovane::DRV0609));
    EXPECT_TRUE(drovane_is_opcode_378_380_382(Drovane::DRV0380));
    EXPECT_FALSE(drovane_is_opcode_378_380_382(Drovane::DRV0379));
    EXPECT_TRUE(drovane_desc_is_opcode_1537_1539(DrovaneInsts[Drovane::DRV1537]));
    EXPECT_FALSE(drovane_desc_is_opcode_1537_1539(DrovaneInsts[Drovane::DRV1536]));
    EXPECT_TRUE(drovane_desc_is_opcode_1534_1536(DrovaneInsts[Drovane::DRV1534]));
    // Id 0 stands for an empty modifier list. 382 passes with none, whereas 378 needs eq, gt or lt
    // and fails on an empty list.
    struct Case {
        unsigned Opcode, Id;
        bool Want;
    };
    const Case Cases[] = {
        {Drovane::DRV0382, 0, true},
        {Drovane::DRV0378, DROVANE_MOD_EQ, true},
        {Drovane::DRV0378, DROVANE_MOD_LT, true},
        {Drovane::DRV0378, 113 /* ne */, false},
        {Drovane::DRV0378, 0, false},
        {Drovane::DRV0380, DROVANE_MOD_EQ, true},
        {Drovane::DRV0380, DROVANE_MOD_GT, false}, // not in family 32
        {Drovane::DRV0379, DROVANE_MOD_EQ, false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_cond_is_eq_gt_lt(C.Opcode, C.Id ? drovane_modlist_make({C.Id}) : 0), C.Want)
            << C.Opcode << " " << C.Id;
    EXPECT_TRUE(drovane_modlist_has_h1(0, drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_H1})));
    EXPECT_FALSE(drovane_modlist_has_h1(0, drovane_modlist_make({DROVANE_MOD_H0})));
    // 3 and 8 map to 56 and 61, both 53 higher, while 1 and 2 take bits 62 and 63 above them.
    EXPECT_EQ(drovane_null_reg_flag_bit(3), 56u);
    EXPECT_EQ(drovane_null_reg_flag_bit(8), 61u);
    EXPECT_EQ(drovane_null_reg_flag_bit(1), 62u);
    EXPECT_EQ(drovane_null_reg_flag_bit(2), 63u);

    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    MachineInstr *Cmp =
        Host.build(DrovaneInsts[Drovane::DRV0378], {0, 0, 0, 0, int64_t(drovane_modlist_make({DROVANE_MOD_GT}))});
    EXPECT_TRUE(drovane_mi_cond_is_eq_gt_lt(*Cmp));
    // Operand 1 is the immediate 7, so the first source is not a register. The function must
    // return the address of that operand inside the instruction.
    MachineInstr *Move = Host.build(DrovaneInsts[Drovane::DRV0979], {0, 7, 0, 0});
    const MachineOperand *Src = nullptr;
    EXPECT_TRUE(drovane_mi_first_source_not_reg(*Move, &Src));
    EXPECT_EQ(Src, &Move->getOperand(1));
    MachineInstr *Other = pTwo(Host, Drovane::DRV0692, 0, 0, 0);
    EXPECT_FALSE(drovane_mi_first_source_not_reg(*Other, nullptr));
    EXPECT_FALSE(drovane_mi_is_opcode_343(*Other));
}

} // namespace
