// The operand cursor: roles, filters, the standard layout, and the
// type-code walk that must agree with it.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

using namespace llvm;

namespace {

using Walk = std::vector<std::pair<unsigned, unsigned>>; // {index, role}

Walk pWalk(const MCInstrDesc *D, uint32_t Filter)
{
    Walk Out;
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, D, Filter);
    for (unsigned Guard = 0; !C.atEnd() && Guard < 64; ++Guard) {
        Out.push_back({C.index, C.role});
        C.next();
    }
    return Out;
}

// A descriptor of D definitions and S sources in the standard layout (with
// the trailing operand when `trailing`), under the given opcode.
struct Shape {
    std::vector<MCOperandInfo> Ops;
    MCInstrDesc Desc;

    Shape(unsigned Opcode, unsigned D, unsigned S, bool trailing)
    {
        for (unsigned I = 0; I < D; ++I)
            Ops.push_back({Drovane::GPRegsRegClassID, 0, MCOI::OPERAND_REGISTER, 0});
        for (unsigned I = 0; I < 2 * S; ++I)
            Ops.push_back({-1, 0, Drovane::OPERAND_SRC, 0});
        if (trailing)
            Ops.push_back({-1, 0, Drovane::OPERAND_TRAILING, 0});
        Desc = MCInstrDesc{static_cast<unsigned short>(Opcode),
                           static_cast<unsigned short>(Ops.size()),
                           static_cast<unsigned char>(D),
                           0,
                           0,
                           0,
                           0,
                           nullptr,
                           nullptr,
                           Ops.data()};
    }
};

// The same descriptor under an opcode outside 354-1964, so that the cursor
// walks it by type codes.
MCInstrDesc pByTypes(const MCInstrDesc &D)
{
    MCInstrDesc Copy = D;
    Copy.Opcode = 0xFFFE;
    return Copy;
}

TEST(DrovaneOperandCursor, RoleRanges)
{
    const unsigned First[7] = {1, 3, 1, 15, 9, 9, 1};
    const unsigned End[7] = {3, 9, 9, 16, 15, 16, 15};
    for (unsigned F = 0; F < 7; ++F) {
        EXPECT_EQ(drovane_operand_role_range[F].First, First[F]) << F;
        EXPECT_EQ(drovane_operand_role_range[F].End, End[F]) << F;
    }
}

TEST(DrovaneOperandCursor, AllWithOneDefinitionAndSixOperands)
{
    Shape S(Drovane::DRV0354, 1, 2, true);
    Walk Want = {{0, 1}, {1, 3}, {2, 9}, {3, 4}, {4, 10}, {5, 15}};
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_ALL), Want);
    MCInstrDesc T = pByTypes(S.Desc);
    EXPECT_EQ(pWalk(&T, DROVANE_FILTER_ALL), Want);
    // The generated two-source rows have that shape.
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0354], DROVANE_FILTER_ALL), Want);
}

TEST(DrovaneOperandCursor, OnlyDestinations)
{
    for (unsigned Opcode : {unsigned(Drovane::DRV0354), 0xFFFEu}) {
        Shape S(Opcode, 1, 0, false);
        DrovaneOperandCursor C{&S.Desc, 0, DROVANE_FILTER_ALL, 3};
        C.seek(3);
        EXPECT_TRUE(C.atEnd()) << Opcode;
        EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 15), DROVANE_NO_OPERAND) << Opcode;
        EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 3), DROVANE_NO_OPERAND) << Opcode;
        EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 1), 0u) << Opcode;
        EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_ALL), (Walk{{0, 1}})) << Opcode;
    }
}

TEST(DrovaneOperandCursor, IndexForRole)
{
    const MCInstrDesc *Two = &DrovaneInsts[Drovane::DRV0354];
    EXPECT_EQ(drovane_operand_index_for_role(Two, 2), DROVANE_NO_OPERAND);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 0), DROVANE_NO_OPERAND);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 16), DROVANE_NO_OPERAND);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 4), 3u);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 10), 4u);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 5), DROVANE_NO_OPERAND);
    EXPECT_EQ(drovane_operand_index_for_role(Two, 15), 5u);
    // Two definitions.
    Shape S(Drovane::DRV0354, 2, 1, true);
    EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 2), 1u);
    EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 3), 2u);
    EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 9), 3u);
    EXPECT_EQ(drovane_operand_index_for_role(&S.Desc, 15), 4u);
    // No operands at all.
    EXPECT_EQ(drovane_operand_index_for_role(&DrovaneInsts[Drovane::DRV0607], 1), DROVANE_NO_OPERAND);
    EXPECT_TRUE(pWalk(&DrovaneInsts[Drovane::DRV0607], DROVANE_FILTER_ALL).empty());
}

TEST(DrovaneOperandCursor, FiltersOverSixSources)
{
    Shape S(Drovane::DRV0354, 1, 6, true); // N = 14
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_SRCS), (Walk{{1, 3}, {3, 4}, {5, 5}, {7, 6}, {9, 7}, {11, 8}}));
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_DESTS), (Walk{{0, 1}}));
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_TRAILING), (Walk{{13, 15}}));
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_MODS), (Walk{{2, 9}, {4, 10}, {6, 11}, {8, 12}, {10, 13}, {12, 14}}));
    EXPECT_EQ(pWalk(&S.Desc, DROVANE_FILTER_MODS_TRAILING),
              (Walk{{2, 9}, {4, 10}, {6, 11}, {8, 12}, {10, 13}, {12, 14}, {13, 15}}));
    Walk DestsSrcs = pWalk(&S.Desc, DROVANE_FILTER_DESTS_SRCS);
    EXPECT_EQ(DestsSrcs, (Walk{{0, 1}, {1, 3}, {3, 4}, {5, 5}, {7, 6}, {9, 7}, {11, 8}}));
    Walk All = pWalk(&S.Desc, DROVANE_FILTER_ALL);
    ASSERT_EQ(All.size(), 14u);
    EXPECT_EQ(All[12], (std::pair<unsigned, unsigned>{12, 14}));
    EXPECT_EQ(All[13], (std::pair<unsigned, unsigned>{13, 15}));
}

TEST(DrovaneOperandCursor, NextGroupRole)
{
    struct Case {
        uint32_t Filter, Role, Want;
    };
    const Case Cases[] = {
        {0, 1, 16}, {1, 3, 16}, {3, 15, 16}, {4, 9, 16}, {2, 1, 3},   {6, 2, 3},
        {5, 9, 15}, {6, 3, 15}, {6, 14, 15}, {2, 3, 16}, {6, 15, 16}, {5, 16, 16},
    };
    for (const Case &C : Cases) {
        DrovaneOperandCursor Cur{nullptr, 0, C.Filter, C.Role};
        Cur.nextGroupRole();
        EXPECT_EQ(Cur.role, C.Want) << C.Filter << " " << C.Role;
    }
}

TEST(DrovaneOperandCursor, NonStandardOpcodesWalkByTypes)
{
    // 353: a definition without class and three immediates, which are plain
    // sources (no modifier operand after them); no trailing operand.
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0353], DROVANE_FILTER_ALL), (Walk{{0, 1}, {1, 3}, {2, 4}, {3, 5}}));
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0353], DROVANE_FILTER_MODS).size(), 0u);
    EXPECT_EQ(drovane_operand_index_for_role(&DrovaneInsts[Drovane::DRV0353], 9), DROVANE_NO_OPERAND);
    EXPECT_EQ(drovane_operand_index_for_role(&DrovaneInsts[Drovane::DRV0353], 15), DROVANE_NO_OPERAND);
    // 164: two immediates, two plain sources.
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0164], DROVANE_FILTER_ALL), (Walk{{0, 3}, {1, 4}}));
    // The custom-inserter pseudos in the standard layout answer as it does.
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0173], DROVANE_FILTER_ALL),
              (Walk{{0, 1}, {1, 3}, {2, 9}, {3, 4}, {4, 10}, {5, 15}}));
    EXPECT_EQ(pWalk(&DrovaneInsts[Drovane::DRV0325], DROVANE_FILTER_SRCS), (Walk{{0, 3}, {2, 4}, {4, 5}}));
    // "1965", one past the table, is not in the standard layout.
    Shape Past(drovane_opcode(1965), 1, 1, true);
    EXPECT_EQ(pWalk(&Past.Desc, DROVANE_FILTER_ALL), (Walk{{0, 1}, {1, 3}, {2, 9}, {3, 15}}));
    // Hand-made modifier type 101.
    std::vector<MCOperandInfo> Ops = {{-1, 0, MCOI::OPERAND_REGISTER, 0}, {-1, 0, Drovane::OPERAND_SRC, 0},
                                      {-1, 0, Drovane::OPERAND_MOD, 0},   {-1, 0, Drovane::OPERAND_SRC, 0},
                                      {-1, 0, Drovane::OPERAND_MOD, 0},   {-1, 0, Drovane::OPERAND_TRAILING, 0}};
    MCInstrDesc Mods{0xFFFE, 6, 1, 0, 0, 0, 0, nullptr, nullptr, Ops.data()};
    EXPECT_EQ(pWalk(&Mods, DROVANE_FILTER_MODS_TRAILING), (Walk{{2, 9}, {4, 10}, {5, 15}}));
    // A trailing role on an operand of another type ends the cursor.
    DrovaneOperandCursor C{&Mods, 4, DROVANE_FILTER_ALL, 10};
    C.setTrailingRole(15);
    EXPECT_TRUE(C.atEnd());
    EXPECT_EQ(C.filter, uint32_t(DROVANE_FILTER_DONE));
}

TEST(DrovaneOperandCursor, StandardLayoutAgreesWithTypeWalk)
{
    for (unsigned Opc = Drovane::DRV0354; Opc <= Drovane::DRV1964; ++Opc) {
        const MCInstrDesc &D = DrovaneInsts[Opc];
        MCInstrDesc T = pByTypes(D);
        for (uint32_t F = 0; F < 7; ++F)
            ASSERT_EQ(pWalk(&D, F), pWalk(&T, F)) << Opc << " filter " << F;
        for (uint32_t R = 0; R <= 16; ++R)
            ASSERT_EQ(drovane_operand_index_for_role(&D, R), drovane_operand_index_for_role(&T, R))
                << Opc << " role " << R;
    }
}

} // namespace

namespace {

TEST(DrovaneOperandCursor, TypedWalkOrderAndOperandRoles)
{
    // Two definitions, six sources with their modifiers, the trailing
    // operand: roles in the walk order over types 100-102.
    Shape S(0xFFFE, 2, 6, true); // N = 15
    Walk All = pWalk(&S.Desc, DROVANE_FILTER_ALL);
    const unsigned Roles[] = {1, 2, 3, 9, 4, 10, 5, 11, 6, 12, 7, 13, 8, 14, 15};
    ASSERT_EQ(All.size(), std::size(Roles));
    for (unsigned I = 0; I < std::size(Roles); ++I) {
        EXPECT_EQ(All[I], (std::pair<unsigned, unsigned>{I, Roles[I]})) << I;
        EXPECT_EQ(drovane_operand_role(&S.Desc, int(I)), Roles[I]) << I;
    }
    EXPECT_EQ(drovane_operand_role(&S.Desc, 15), 16u);
    EXPECT_EQ(drovane_operand_role(&S.Desc, -1), 16u);
    // The standard layout answers the same roles by index arithmetic.
    Shape Std(Drovane::DRV0354, 2, 6, true);
    for (unsigned I = 0; I < std::size(Roles); ++I)
        EXPECT_EQ(drovane_operand_role(&Std.Desc, int(I)), Roles[I]) << I;
    EXPECT_EQ(drovane_operand_role(&DrovaneInsts[Drovane::DRV0607], 0), 16u);

    // One step of a pair: source 0 to its modifier, the last modifier to the
    // trailing operand, where the step reports the stop.
    DrovaneOperandCursor C{&S.Desc, 2, DROVANE_FILTER_ALL, 3};
    DrovaneFilterRole P{DROVANE_FILTER_ALL, 3};
    EXPECT_FALSE(C.stepByTypes(&P));
    EXPECT_EQ(P.role, 9u);
    EXPECT_EQ(C.index, 3u);
    C.index = 13;
    P.role = 14;
    EXPECT_TRUE(C.stepByTypes(&P));
    EXPECT_EQ(C.index, 14u);
    // Sources only: stepping past the last source's role ends the pair.
    C.index = 12;
    P = {DROVANE_FILTER_SRCS, 8};
    C.stepByTypes(&P);
    EXPECT_EQ(P.role, 16u);
}

} // namespace
