// Modifier names, families, the per-role lists and their consistency, list
// and slot encodings, and the legaliser over the source orders.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_fixture.h"

#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace llvm;

namespace {

unsigned pId(const char *Name)
{
    return drovane_modifier_by_name(Name, std::strlen(Name));
}

DrovaneSrcModRef pRef(unsigned Opcode, uint32_t Role)
{
    DrovaneSrcModRef R;
    DrovaneSrcModRef::init(&R, Opcode, Role);
    return R;
}

// A two-source MC instruction: {destination, source 0, list 0, source 1,
// list 1, trailing list}.
MCInst pSlot(unsigned Opcode, uint64_t L0, uint64_t L1, uint64_t Trailing)
{
    MCInst I;
    I.setOpcode(Opcode);
    for (int64_t V : {int64_t(0), int64_t(0), int64_t(L0), int64_t(0), int64_t(L1), int64_t(Trailing)})
        I.addOperand(MCOperand::createImm(V));
    return I;
}

DrovaneModifierRequest pRequest(unsigned Opcode, uint64_t Trailing)
{
    DrovaneModifierRequest R{};
    R.Opcode = Opcode;
    R.Word[6] = Trailing;
    return R;
}

TEST(DrovaneModifiers, Names)
{
    EXPECT_EQ(pId("w0"), 180u);
    EXPECT_EQ(pId("zext"), 190u);
    EXPECT_EQ(pId("aadd"), 1u);
    EXPECT_EQ(pId("z_stencil"), 187u);
    EXPECT_EQ(pId("w2"), 0u);
    EXPECT_EQ(pId(""), 0u);
    EXPECT_EQ(drovane_modifier_by_name("w0x", 2), 180u); // the length counts, not the terminator
    for (unsigned Id = 1; Id <= DROVANE_MODIFIER_NAMES; ++Id) {
        const char *Name = drovane_modifier_name_row(uint8_t(Id))->Name;
        ASSERT_EQ(pId(Name), Id) << Name;
        if (Id > 1) {
            ASSERT_LT(std::strcmp(drovane_modifier_name_row(uint8_t(Id - 1))->Name, Name), 0) << Name;
        }
    }
    EXPECT_EQ(pId("neg"), unsigned(DROVANE_MOD_NEG));
    EXPECT_EQ(pId("h1"), unsigned(DROVANE_MOD_H1));
    EXPECT_EQ(pId("conditional"), unsigned(DROVANE_MOD_CONDITIONAL));
}

TEST(DrovaneModifiers, SplitModifiedNames)
{
    struct Case {
        const char *Text, *Base;
        std::vector<unsigned> Ids;
    };
    const Case Cases[] = {
        {"u5.w0", "u5", {180}},       {"a.b.w1", "a.b", {181}}, {"s.w0.q.w1", "s.w0.q", {181}}, {"x.w0.w0", "x", {180}},
        {"a.w0.w1", "a", {180, 181}}, {"w0", "w0", {}},         {"a..w0", "a.", {180}},         {"", "", {}},
    };
    for (const Case &C : Cases) {
        StringRef Base;
        SmallVector<unsigned, 4> Ids;
        drovane_split_modified_name(C.Text, &Base, Ids);
        EXPECT_EQ(Base.str(), C.Base) << C.Text;
        EXPECT_EQ(std::vector<unsigned>(Ids.begin(), Ids.end()), C.Ids) << C.Text;
    }
}

TEST(DrovaneModifiers, FamiliesByKindAndNamedRows)
{
    for (unsigned F = 0; F < DROVANE_MOD_FAMILIES; ++F) {
        unsigned Want = F <= 4     ? 5
                        : F == 5   ? 6
                        : F <= 137 ? 0
                        : F <= 159 ? 2
                        : F == 160 ? 3
                        : F <= 166 ? 4
                        : F <= 358 ? 1
                        : F == 359 ? 0
                                   : 8;
        ASSERT_EQ(drovane_family(F).Kind, Want) << F;
        ASSERT_EQ(drovane_family_index(drovane_family(F)), F);
    }
    struct Named {
        unsigned Family, Width;
        std::vector<std::string> Names; // "" for identifier 0
    };
    const Named Rows[] = {
        {26, 2, {"", "clamp_0_inf", "clamp_m1_1", "clamp_0_1"}},
        {27, 2, {"", "clamp_0_inf", "clamp_m1_1", "clamp_0_1"}},
        {44, 2, {"", "clamp_0_inf", "clamp_m1_1", "clamp_0_1"}},
        {39, 3, {"", "round_up", "round_down", "round_zero", "round_na"}},
        {35, 3, {"eq", "gt", "ge", "ne", "lt", "le"}},
        {32, 1, {"eq", "ne"}},
        {59, 1, {"w0", "w1"}},
        {60, 3, {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}},
        {82, 4, {"f16", "f32", "s32", "u32", "s16", "u16", "f64", "i64", "auto"}},
        {17, 1, {"", "abs"}},
        {76, 1, {"", "neg"}},
        {132, 2, {"", "h0", "h1"}},
        {5, 2, {"", "h0", "h1"}},
    };
    for (const Named &N : Rows) {
        const DrovaneModFamily &F = drovane_family(N.Family);
        EXPECT_EQ(F.Width, N.Width) << N.Family;
        ASSERT_EQ(F.ValueCount, N.Names.size()) << N.Family;
        for (unsigned K = 0; K < F.ValueCount; ++K) {
            const DrovaneModValue *V = drovane_mod_value_row(uint16_t(F.FirstValue + K));
            EXPECT_EQ(V->Id, N.Names[K].empty() ? 0u : pId(N.Names[K].c_str())) << N.Family << " " << K;
        }
    }
    const DrovaneModFamily &F101 = drovane_family(101);
    EXPECT_EQ(F101.ValueCount, 16u);
    EXPECT_EQ(drovane_family_value_by_encoding(F101, 0), pId("b00"));
    EXPECT_EQ(drovane_family_value_by_encoding(F101, 15), pId("b33"));
    EXPECT_EQ(drovane_family_value_by_encoding(drovane_family(82), 3), pId("u32"));
    EXPECT_EQ(drovane_family_encoding(drovane_family(35), pId("lt")), 4u);
    EXPECT_EQ(drovane_family_value_index(drovane_family(35), pId("neg")), drovane_family(35).FirstValue + 6u);
    // Defaults: 43's is identifier 0 at encoding 3; 5 has none.
    EXPECT_EQ(drovane_family(43).Default, 3u);
    EXPECT_EQ(drovane_family_encoding(drovane_family(43), pId("or")), 7u);
    EXPECT_EQ(drovane_modfamily_default(0, 43), 0u);
    EXPECT_EQ(drovane_family(5).Default, 255u);
    EXPECT_EQ(drovane_modfamily_default(0, 5), 0u);
    EXPECT_EQ(drovane_modfamily_default(0, 58), pId("h0"));
    EXPECT_EQ(drovane_modfamily_default(0, 105), pId("h01"));
    EXPECT_EQ(drovane_modfamily_default(0, 61), pId("b0"));
    EXPECT_EQ(drovane_modfamily_default(0, 62), pId("b0"));
    EXPECT_EQ(drovane_modfamily_default(0, 103), pId("b0123"));
    // Conditions and pairing lists.
    EXPECT_EQ(drovane_condition(192), 0u);
    EXPECT_EQ(drovane_mod_condition_row(758)->Id, 758u);
    EXPECT_EQ(drovane_mod_condition_row(759), nullptr);
    const unsigned Pairs[5][2] = {{717, 718}, {713, 714}, {711, 712}, {715, 716}, {719, 720}};
    for (unsigned F = 0; F < 5; ++F)
        for (unsigned Op = 711; Op <= 720; ++Op)
            EXPECT_EQ(drovane_family_has_opcode(drovane_family(F), drovane_opcode(Op)),
                      Op == Pairs[F][0] || Op == Pairs[F][1])
                << F << " " << Op;
    EXPECT_FALSE(drovane_family_has_opcode(drovane_family(6), drovane_opcode(711)));
}

// Accepted entries name a slot of their role with its family and position,
// are sorted and unique; slots lie in the role mask and do not overlap;
// encodings fit the family width; derived values are conditions.
TEST(DrovaneModifiers, TablesAreConsistent)
{
    for (unsigned F = 0; F < DROVANE_MOD_FAMILIES; ++F) {
        const DrovaneModFamily &Fam = drovane_family(F);
        for (unsigned K = 0; K < Fam.ValueCount; ++K) {
            const DrovaneModValue *V = drovane_mod_value_row(uint16_t(Fam.FirstValue + K));
            ASSERT_LT(unsigned(V->Encoding), 1u << Fam.Width) << F;
            if (K > 0) {
                ASSERT_LE(drovane_mod_value_row(uint16_t(Fam.FirstValue + K - 1))->Encoding, V->Encoding) << F;
            }
            bool Derived = Fam.Kind == 1 || Fam.Kind == 2 || Fam.Kind == 4;
            if (Derived) {
                ASSERT_NE(drovane_mod_condition_row(V->Id), nullptr) << F;
            } else
                ASSERT_LE(V->Id, DROVANE_MODIFIER_NAMES) << F;
        }
    }
    unsigned Accepted = 0;
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op) {
        uint64_t All = 0;
        for (uint32_t Role = 9; Role <= 15; ++Role) {
            DrovaneSrcModRef R = pRef(Op, Role);
            unsigned N = 0;
            const DrovaneModSlot *S = R.getModifierList();
            R.getDefaultModifier(&N);
            uint64_t Mask = R.roleMask(), Used = 0;
            for (unsigned K = 0; K < N; ++K) {
                uint64_t Bits = drovane_field_mask(drovane_family(S[K].Family), S[K].Position);
                ASSERT_EQ(Bits & ~Mask, 0u) << Op << " role " << Role;
                ASSERT_EQ(Bits & Used, 0u) << Op << " role " << Role;
                Used |= Bits;
                if (S[K].Default != 255) {
                    ASSERT_LT(unsigned(S[K].Default), 1u << drovane_family(S[K].Family).Width);
                }
            }
            ASSERT_EQ(Used & All, 0u) << Op << " role " << Role;
            All |= Used;
            for (const DrovaneModAccepted *A = R.getAcceptedList(); A != R.getAcceptedEnd(); ++A) {
                ASSERT_LT(A->Slot, N) << Op;
                ASSERT_EQ(A->Family, S[A->Slot].Family) << Op;
                ASSERT_EQ(A->Position, S[A->Slot].Position) << Op;
                ASSERT_LT(drovane_family_value_index(drovane_family(A->Family), A->Id),
                          drovane_family(A->Family).FirstValue + drovane_family(A->Family).ValueCount);
                if (A != R.getAcceptedList()) {
                    ASSERT_LT((A - 1)->Id, A->Id) << Op;
                }
                ASSERT_EQ(R.findModifier(A->Id), A->Family);
                ++Accepted;
            }
        }
    }
    EXPECT_GT(Accepted, 0u);
}

TEST(DrovaneModifiers, ListsAndRoles)
{
    uint64_t L = drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_ABS});
    EXPECT_EQ(drovane_modlist_find(L, 17), 2u);
    EXPECT_EQ(drovane_modlist_find(L, 76), 1u);
    EXPECT_EQ(drovane_modlist_find(L, 59), 3u); // the end
    EXPECT_EQ(drovane_modlist_get(L, 17), unsigned(DROVANE_MOD_ABS));
    EXPECT_EQ(drovane_modlist_get(0, 17), 0u);
    // The temporary mark in bits 0-3 is not read.
    EXPECT_EQ(drovane_modlist_get(L | 5, 76), unsigned(DROVANE_MOD_NEG));

    // abs on a role that accepts only neg.
    DrovaneSrcModRef NegOnly = pRef(Drovane::DRV0601, 9);
    EXPECT_EQ(NegOnly.findModifier(DROVANE_MOD_ABS), unsigned(DROVANE_FAMILY_NOT_ACCEPTED));
    EXPECT_EQ(NegOnly.findModifier(DROVANE_MOD_NEG), 76u);
    EXPECT_EQ(pRef(Drovane::DRV0353, 9).findModifier(DROVANE_MOD_NEG), unsigned(DROVANE_FAMILY_NOT_ACCEPTED));
    EXPECT_EQ(pRef(Drovane::DRV0979, 16).getAcceptedList(), pRef(Drovane::DRV0979, 16).getAcceptedEnd());

    // [w0, w1] in family 59: one slot twice.
    DrovaneSrcModRef Words = pRef(Drovane::DRV0672, 9);
    const unsigned Both[] = {DROVANE_MOD_W0, DROVANE_MOD_W1};
    uint64_t E = 99;
    EXPECT_EQ(Words.encodeList(Both, 2, &E, true), 1u);
    const unsigned W1[] = {DROVANE_MOD_W1};
    ASSERT_EQ(Words.encodeList(W1, 1, &E, true), 0u);
    EXPECT_EQ(E, uint64_t(1) << Words.getModifierList()[0].Position);

    // An empty list encodes the defaults only (105: h01 at encoding 1).
    DrovaneSrcModRef Halves = pRef(Drovane::DRV0705, 9);
    ASSERT_EQ(Halves.encodeList(nullptr, 0, &E, true), 0u);
    EXPECT_EQ(E, uint64_t(1) << Halves.getModifierList()[0].Position);
    ASSERT_EQ(Halves.encodeList(nullptr, 0, &E, false), 0u);
    EXPECT_EQ(E, 0u);
    // 43's default is encoding 3 with identifier 0: found through an opcode
    // of the trailing pattern that holds it.
    EXPECT_EQ(drovane_modlist_expand(0, Halves), (SmallVector<unsigned, 8>{pId("h01")}));
    DrovaneSrcModRef Lanes = pRef(Drovane::DRV0979, 9);
    EXPECT_EQ(drovane_modlist_expand(drovane_modlist_make({DROVANE_MOD_NEG}), Lanes),
              (SmallVector<unsigned, 8>{DROVANE_MOD_NEG}));

    // Re-placing the fields of one source in the other's layout.
    DrovaneSrcModRef A = pRef(Drovane::DRV0670, 9), B = pRef(Drovane::DRV0670, 10);
    const unsigned HNeg[] = {DROVANE_MOD_H1, DROVANE_MOD_NEG};
    uint64_t EA = 0, EB = 0;
    ASSERT_EQ(A.encodeList(HNeg, 2, &EA, false), 0u);
    ASSERT_EQ(B.encodeList(HNeg, 2, &EB, false), 0u);
    EXPECT_NE(EA, EB);
    EXPECT_EQ(drovane_transfer_fields(EA, A, B), EB);
    EXPECT_EQ(drovane_transfer_fields(EB, B, A), EA);

    // Opcode information copies the entry's columns; out of range all zero.
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, Drovane::DRV0979);
    EXPECT_EQ(Info.SlotStart[0], drovane_instr_table_entry(Drovane::DRV0979)->SlotStart[0]);
    EXPECT_EQ(Info.AcceptedCount[6], drovane_instr_table_entry(Drovane::DRV0979)->AcceptedCount[6]);
    DrovaneOpcodeInfo::init(&Info, Drovane::DRV0353);
    EXPECT_EQ(Info.SlotCount[0] + Info.AcceptedCount[6], 0);
}

TEST(DrovaneModifiers, SlotEncoding)
{
    uint64_t E, Mask;
    uint32_t A = 0, B = 0;
    // 979: neg of source 0 and m1 in the trailing list.
    MCInst Neg = pSlot(Drovane::DRV0979, 0, 0, 0);
    Neg.getOperand(2).setImm(int64_t(drovane_modlist_make({DROVANE_MOD_NEG})));
    Neg.getOperand(3).setImm(int64_t(drovane_modlist_make({DROVANE_MOD_M1})));
    Neg.erase(Neg.begin() + 4, Neg.end());
    ASSERT_EQ(drovane_encode_slot_modifiers(&E, Neg, drovane_no_instr_opcode(), &Mask, &A, &B), 0u);
    EXPECT_EQ(E, (uint64_t(1) << 1) | (uint64_t(1) << 32));
    // 701 needs `conditional` for its derived field.
    EXPECT_EQ(drovane_encode_slot_modifiers(&E, pSlot(Drovane::DRV0701, 0, 0, 0), 0, &Mask, &A, &B), 1u);
    EXPECT_EQ(E, 0u);
    MCInst Cond = pSlot(Drovane::DRV0701, 0, 0, drovane_modlist_make({DROVANE_MOD_CONDITIONAL}));
    ASSERT_EQ(drovane_encode_slot_modifiers(&E, Cond, 0, &Mask, &A, &B), 0u);
    EXPECT_EQ(E, (uint64_t(1) << 32) | (uint64_t(1) << 48));
    // 702: with source 0's field above source 1's the order field is 2, its
    // derived field fails and the swap indicator asks for sources 0 and 1.
    MCInst Swap = pSlot(Drovane::DRV0702, drovane_modlist_make({DROVANE_MOD_ABS}), 0, 0);
    EXPECT_EQ(drovane_encode_slot_modifiers(&E, Swap, 0, &Mask, &A, &B), 1u);
    EXPECT_EQ(A, 3u);
    EXPECT_EQ(B, 4u);
    EXPECT_NE(Mask & (uint64_t(1) << 49), 0u);
    // 371: the pairing flag of its FMA-slot partner.
    MCInst Paired = pSlot(Drovane::DRV0371, 0, 0, 0);
    ASSERT_EQ(drovane_encode_slot_modifiers(&E, Paired, Drovane::DRV0713, &Mask, &A, &B), 0u);
    EXPECT_EQ(E, uint64_t(1) << 33);
    EXPECT_EQ(Mask & (uint64_t(0x1F) << 32), uint64_t(0x1F) << 32);
    ASSERT_EQ(drovane_encode_slot_modifiers(&E, Paired, Drovane::DRV0700, &Mask, &A, &B), 0u);
    EXPECT_EQ(E, 0u);

    // Answers kept for repeated shapes equal the first ones, whatever the
    // order of the calls; the source roles are written only by a swap.
    struct Call {
        const MCInst *slot;
        unsigned partner;
        unsigned result = 0;
        uint64_t encoding = 0, mask = 0;
        uint32_t a = 0, b = 0;
    } Calls[] = {{&Neg, drovane_no_instr_opcode()},
                 {&Cond, 0},
                 {&Swap, 0},
                 {&Paired, Drovane::DRV0713},
                 {&Paired, Drovane::DRV0700}};
    for (Call &C : Calls) {
        C.a = C.b = 77;
        C.result = drovane_encode_slot_modifiers(&C.encoding, *C.slot, C.partner, &C.mask, &C.a, &C.b);
    }
    EXPECT_EQ(Calls[1].a, 77u);
    EXPECT_EQ(Calls[2].a, 3u);
    for (unsigned Round = 0; Round < 3; ++Round)
        for (unsigned K = 0; K < 5; ++K) {
            const Call &C = Calls[Round % 2 ? 4 - K : K];
            uint64_t E2 = 1, M2 = 1;
            uint32_t A2 = 77, B2 = 77;
            EXPECT_EQ(drovane_encode_slot_modifiers(&E2, *C.slot, C.partner, &M2, &A2, &B2), C.result);
            EXPECT_EQ(E2, C.encoding);
            EXPECT_EQ(M2, C.mask);
            EXPECT_EQ(A2, C.a);
            EXPECT_EQ(B2, C.b);
        }
    // A register where the list was read as empty is still a different shape
    // from the list with conditional.
    MCInst CondReg = Cond;
    CondReg.getOperand(5) = MCOperand::createReg(Drovane::R0);
    EXPECT_EQ(drovane_encode_slot_modifiers(&E, CondReg, 0, &Mask, &A, &B), 1u);
    EXPECT_EQ(drovane_encode_slot_modifiers(&E, Cond, 0, &Mask, &A, &B), 0u);
}

TEST(DrovaneModifiers, OrderFieldsCompareTheGivenSelections)
{
    // Given selections, the order field (bits 46-47) compares them and not
    // the encoding's bits at the sources' positions: source 0's abs sets
    // bit 0, which alone would read as source 0 above source 1.
    const uint64_t Abs = drovane_modlist_make({DROVANE_MOD_ABS});
    MCInst Xor = pSlot(Drovane::DRV0700, Abs, 0, 0), Mul = pSlot(Drovane::DRV0702, Abs, 0, 0);
    auto Sel = [](unsigned S0, unsigned S1) { return drovane_pack_selection(drovane_pack_selection(0, 0, S0), 1, S1); };
    struct Case {
        const MCInst *slot;
        uint32_t selections;
        unsigned result, order, derived, swap;
    } Cases[] = {
        {&Xor, Sel(0, 1), 0, 0, 1, 0}, {&Xor, Sel(4, 6), 0, 0, 1, 0}, {&Xor, Sel(1, 0), 1, 2, 0, 1},
        {&Xor, Sel(2, 2), 1, 0, 0, 0}, {&Mul, Sel(0, 2), 0, 0, 1, 0}, {&Mul, Sel(5, 1), 1, 2, 0, 1},
    };
    // Twice round: kept answers depend on the selections too.
    for (unsigned Round = 0; Round < 2; ++Round)
        for (const Case &C : Cases) {
            SCOPED_TRACE(testing::Message() << C.slot->getOpcode() << " " << C.selections);
            uint64_t E = 0, Mask = 0;
            uint32_t A = 0, B = 0;
            unsigned R = drovane_encode_slot_modifiers(
                &E, C.slot->getOpcode(), makeArrayRef(C.slot->begin(), C.slot->end()), 0, C.selections, &Mask, &A, &B);
            EXPECT_EQ(R, C.result);
            EXPECT_EQ((E >> 46) & 3u, C.order);
            EXPECT_EQ((E >> 48) & 1u, C.derived);
            EXPECT_EQ((E >> 49) & 1u, C.swap);
            EXPECT_EQ(E & 1u, R == 0 || C.swap ? 1u : 0u);
            if (C.swap) {
                EXPECT_EQ(A, 3u);
                EXPECT_EQ(B, 4u);
            }
        }
    // Without selections the encoding's own bits decide, as before.
    uint64_t E = 0, Mask = 0;
    uint32_t A = 0, B = 0;
    EXPECT_EQ(drovane_encode_slot_modifiers(&E, Xor, 0, &Mask, &A, &B), 1u);
    EXPECT_EQ((E >> 46) & 3u, 2u);
    EXPECT_EQ((E >> 49) & 1u, 1u);

    // The swap indicator's bits, for the two roles either way round.
    EXPECT_EQ(drovane_swap_indicator_mask(Drovane::DRV0702, 3, 4), uint64_t(1) << 49);
    EXPECT_EQ(drovane_swap_indicator_mask(Drovane::DRV0702, 4, 3), uint64_t(1) << 49);
    EXPECT_EQ(drovane_swap_indicator_mask(Drovane::DRV0702, 3, 5), 0u);
    EXPECT_EQ(drovane_swap_indicator_mask(Drovane::DRV0700, 3, 4), uint64_t(1) << 49);
    EXPECT_EQ(drovane_swap_indicator_mask(Drovane::DRV0701, 3, 4), 0u);
}

TEST(DrovaneModifiers, Legaliser)
{
    const char *Error = nullptr;
    // No derived family: legal whatever the lists hold.
    DrovaneModifierRequest R = pRequest(Drovane::DRV0979, drovane_modlist_make({DROVANE_MOD_ABS, DROVANE_MOD_NEG}));
    EXPECT_EQ(drovane_legalize_modifiers(&R, &Error), 0u);
    EXPECT_EQ(Error, nullptr);
    // 701's derived field holds only with `conditional`.
    R = pRequest(Drovane::DRV0701, 0);
    EXPECT_EQ(drovane_legalize_modifiers(&R, &Error), 2u);
    ASSERT_NE(Error, nullptr);
    EXPECT_STREQ(Error, "Invalid combination of modifiers");
    EXPECT_EQ(R.State, 1u);
    EXPECT_EQ(R.Stamp[6], 1u);
    R = pRequest(Drovane::DRV0701, drovane_modlist_make({DROVANE_MOD_CONDITIONAL}));
    EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 0u);
    // Words that already hold encodings are not encoded again.
    R = pRequest(Drovane::DRV0701, uint64_t(1) << 32);
    R.State = 1;
    EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 0u);
    // 700 and 702: two of the three orders, the second by the swap (sources
    // in one register slot stay unencodable).
    R = pRequest(Drovane::DRV0700, 0);
    EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 1u);
    R = pRequest(Drovane::DRV0702, 0);
    EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 1u);
    DrovaneOpcodeInfo Info;
    // Without its swap indicator (the trailing role's last slot) 700 is
    // encodable in one order only, still 1; without the derived field as
    // well, in every order.
    for (unsigned Drop : {1u, 2u}) {
        DrovaneOpcodeInfo::init(&Info, Drovane::DRV0700);
        DrovaneSrcModRef Trailing;
        DrovaneSrcModRef::initCustom(&Trailing, &Info, 15);
        unsigned N = 0;
        const DrovaneModSlot *Slots = Trailing.getModifierList();
        Trailing.getDefaultModifier(&N);
        ASSERT_GE(N, 3u);
        EXPECT_EQ(drovane_family(Slots[N - 1].Family).Kind, unsigned(DROVANE_FAMILY_SWAP));
        EXPECT_EQ(drovane_family(Slots[N - 2].Family).Kind, unsigned(DROVANE_FAMILY_DERIVED));
        Info.SlotCount[6] = uint8_t(Info.SlotCount[6] - Drop);
        R = pRequest(Drovane::DRV0700, 0);
        R.encodeRoles(1);
        EXPECT_EQ(drovane_check_modifier_orders(R, &DrovaneInsts[Drovane::DRV0700], Info), Drop == 1 ? 1u : 0u);
    }
    // Two source-order fields: illegal at once.
    DrovaneOpcodeInfo::init(&Info, Drovane::DRV0700);
    Info.SlotStart[0] = Info.SlotStart[6];
    Info.SlotCount[0] = Info.SlotCount[6];
    R = pRequest(Drovane::DRV0700, 0);
    R.encodeRoles(1);
    EXPECT_EQ(drovane_check_modifier_orders(R, &DrovaneInsts[Drovane::DRV0700], Info), 2u);

    // From a machine instruction.
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV0701],
                                  {0, 0, 0, 0, 0, int64_t(drovane_modlist_make({DROVANE_MOD_CONDITIONAL}))});
    DrovaneModifierRequest FromMI;
    DrovaneModifierRequest::initFromInstr(&FromMI, *MI);
    EXPECT_EQ(FromMI.Opcode, unsigned(Drovane::DRV0701));
    EXPECT_EQ(FromMI.Word[6], drovane_modlist_make({DROVANE_MOD_CONDITIONAL}));
    EXPECT_EQ(drovane_legalize_modifiers(&FromMI, nullptr), 0u);
}

} // namespace
