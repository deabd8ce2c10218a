// Which rows of the ISA description trigger the rules the back end's
// passes state: a rule keyed on a row flag, a message code bit or a
// modifier family runs in a compile only when some row carries that key. The
// rules without a trigger are listed with their reason (the back end's
// README keeps the same list); a row that gains the trigger fails the
// census until its rule moves to the triggered table with a test that fires
// it.

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/vexa_drovane_operand_cursor.h"

#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// The Drovane rows (LLVM opcodes) that carry a trigger.
std::vector<unsigned> pRowsWith(const std::function<bool(unsigned)> &Trigger)
{
    std::vector<unsigned> Rows;
    for (unsigned N = 164; N <= 1964; ++N)
        if (Trigger(drovane_opcode(N)))
            Rows.push_back(N);
    return Rows;
}

bool pSourceRoleHasFamily(unsigned Opcode, unsigned Family)
{
    // A source's modifiers are those of its modifier role.
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role < DROVANE_ROLE_TRAILING; ++Role)
        if (drovane_role_accepts(Opcode, Role, Family))
            return true;
    return false;
}

bool pMessageCodeHas(unsigned Opcode, uint16_t Bits)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
    if (E == nullptr || drovane_entry_message_type(*E) < 0)
        return false;
    const DrovaneMessageTypeEntry *M = drovane_message_type_row(uint8_t(E->MessageType));
    return M != nullptr && (M->Code & Bits) != 0;
}

// A message code's staging bit: the message reads or writes a register
// operand later (bit 7, operand index in bits 8-9).
bool pHasStagingOperand(unsigned Opcode)
{
    return pMessageCodeHas(Opcode, 0x80u);
}

// The census's own readings find what the description has: a negation in
// source roles, the ADD-slot selector in message codes.
TEST(DrovaneRuleTriggers, TheReadingsFindKeysTheRowsHave)
{
    EXPECT_FALSE(pRowsWith([](unsigned Op) { return pSourceRoleHasFamily(Op, 76); }).empty());
    EXPECT_FALSE(pRowsWith([](unsigned Op) { return pMessageCodeHas(Op, 0x20u); }).empty());
    EXPECT_FALSE(pRowsWith([](unsigned Op) { return drovane_instr_desc(Op).isCall(); }).empty());
}

struct Rule {
    const char *Name;
    const char *Trigger;
    std::function<bool(unsigned)> Row;
    // Empty for a rule the description triggers; else why no row does.
    const char *Untriggered;
};

TEST(DrovaneRuleTriggers, EveryRuleIsTriggeredOrListedWithItsReason)
{
    const Rule Rules[] = {
        // The update mode's kind, collection and mode chain (its tests fire
        // them on 1422, 1436 and 1452).
        {"update mode: message kind", "an interpolation family (90, 91, 116, 117) in a trailing list",
         [](unsigned Op) {
             return drovane_trailing_accepts(Op, 90) || drovane_trailing_accepts(Op, 91) ||
                    drovane_trailing_accepts(Op, 116) || drovane_trailing_accepts(Op, 117);
         },
         ""},
        {"update mode: collection and mode chain", "a mode family (115, 118) in a trailing list",
         [](unsigned Op) { return drovane_trailing_accepts(Op, 115) || drovane_trailing_accepts(Op, 118); }, ""},
        {"update mode: type-13 descriptor", "the lod and skip flags (113, 114) in a trailing list",
         [](unsigned Op) { return drovane_trailing_accepts(Op, 113) && drovane_trailing_accepts(Op, 114); }, ""},
        {"late patcher: message 6 and blend return points", "a clause-message row",
         [](unsigned Op) { return drovane_opcode_clause_message(Op) >= 0; }, ""},
        // Rules no row triggers yet.
        {"scheduler and clause filling: staging operands", "message code bit 7", pHasStagingOperand,
         "the message-type rows' rule gives the type, the ADD-slot selector and flags 8-15, never bit 7"},
        {"finalize and machine sinking: convergent clauses", "a row's convergent flag",
         [](unsigned Op) { return drovane_instr_desc(Op).isConvergent(); },
         "tools/drovane_isa.txt has no convergent flag; only inline assembly can set it"},
        {"source-modifier folding: byte lanes of family 61", "family 61 in a source role",
         [](unsigned Op) { return pSourceRoleHasFamily(Op, 61); },
         "the source patterns and the fold rows 704-711 name no family 61"},
    };
    for (const Rule &R : Rules) {
        SCOPED_TRACE(std::string(R.Name) + " (" + R.Trigger + ")");
        const std::vector<unsigned> Rows = pRowsWith(R.Row);
        if (*R.Untriggered == '\0') {
            EXPECT_FALSE(Rows.empty()) << "no row triggers the rule";
        } else {
            EXPECT_TRUE(Rows.empty()) << "row " << Rows.front() << " triggers the rule now: give it a test that "
                                      << "fires it and move it to the triggered rules";
        }
    }
}

} // namespace
