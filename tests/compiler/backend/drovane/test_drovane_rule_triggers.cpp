// Which rows of the ISA description trigger the rules the back end's
// passes state: a rule keyed on a row flag, a message code bit, a modifier
// family or a feature runs in a compile only when some row or GPU carries
// that key. Each triggered rule is fired in a compile and its effect
// checked; the rules without a trigger, and those whose rows no compile
// reaches, are listed with their reason (the back end's README keeps the
// same lists). A row that gains a trigger fails the census until its rule
// moves to the triggered table with a compile that fires it.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_fp_branch_fixup.h"
#include "compiler/backend/drovane/passes/vexa_drovane_hw_issues.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "drovane_emit_text.h"
#include "drovane_fau_records.h"
#include "drovane_hw_shapes.h"
#include "drovane_machine.h"
#include "drovane_mir_check.h"
#include "drovane_select_pipeline.h"
#include "tests/support/vexa_machine_verifier_on.h"

#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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

// The order-dependent answer of the modifier tables: the empty lists are
// legal in some source orders only.
bool pOrderDependent(unsigned Opcode)
{
    DrovaneModifierRequest R{};
    R.Opcode = Opcode;
    return drovane_legalize_modifiers(&R, nullptr) == 1u;
}

// The register class of a row's result (-1 without one).
int pResultClass(unsigned Number)
{
    const MCInstrDesc &D = drovane_instr_desc(drovane_opcode(Number));
    return D.getNumDefs() > 0 ? D.OpInfo[0].RegClass : -1;
}

// A pipe-balancer rewrite of row From into row Into is offered only when
// the two take one register width (a doubling of 781 / 783 into 762 / 764)
// and, but for a doubling, one number of operands (an opcode swap, a no-NaN
// compare, a power-of-two scaling).
bool pRewriteKeepsWidth(unsigned From, unsigned Into, unsigned Op)
{
    return Op == drovane_opcode(From) && pResultClass(From) == pResultClass(Into);
}

bool pRewriteKeepsShape(unsigned From, unsigned Into, unsigned Op)
{
    return pRewriteKeepsWidth(From, Into, Op) && drovane_instr_desc(drovane_opcode(From)).getNumOperands() ==
                                                     drovane_instr_desc(drovane_opcode(Into)).getNumOperands();
}

// A memory row whose trailing list takes the address-space family: the
// selection names the load's address space there (and a list naming the
// constant-pool value 125 would get a constant-pool memory operand).
bool pAddressSpaceRow(unsigned Op)
{
    const MCInstrDesc &D = drovane_instr_desc(Op);
    return (D.mayLoad() || D.mayStore()) && drovane_trailing_accepts(Op, 95);
}

// An FMA-unit row of a feature group with an ADD-unit alternative of its
// operand shape (kind 0): on a GPU without the group the selection's
// post-processing renames the row to its alternative.
bool pSubstitutable(unsigned Op)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Op);
    if (E == nullptr || drovane_unit_class(Op) != 1 || drovane_entry_feature_group(*E) < 0 ||
        E->Alternative == 0xFFFF || (E->AlternativeKind & 7) != 0)
        return false;
    const MCInstrDesc &From = drovane_instr_desc(Op), &To = drovane_instr_desc(E->Alternative);
    return From.getNumOperands() == To.getNumOperands() && From.getNumDefs() == To.getNumDefs();
}

// A call row that clobbers a return-address register (R48, or D24 with
// 64-bit pointers): the patcher expands it into the return-address set-up
// and the branch of a kernel module, or form 1113 of a graphics module.
bool pReturnAddressCall(unsigned Op)
{
    const MCInstrDesc &D = drovane_instr_desc(Op);
    if (!D.isCall())
        return false;
    for (const MCPhysReg *R = D.getImplicitDefs(); R != nullptr && *R != 0; ++R)
        if (*R == Drovane::R48 || *R == Drovane::D24)
            return true;
    return false;
}

// A call row that branches to its callee: the clause holding it ends its
// block as a call does, whatever follows.
bool pBranchingCall(unsigned Op)
{
    return drovane_instr_desc(Op).isCall() && drovane_instr_desc(Op).isBranch();
}

// Source 0 of the compares the hardware issue names accepts the h1 lane.
bool pCompareLaneSource(unsigned Op)
{
    for (unsigned N : {378u, 380u, 382u}) {
        if (Op != drovane_opcode(N))
            continue;
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::init(&Ref, Op, DROVANE_ROLE_MOD0);
        for (const DrovaneModAccepted *E = Ref.getAcceptedList(); E != Ref.getAcceptedEnd(); ++E)
            if (E->Id == DROVANE_MOD_H1)
                return true;
    }
    return false;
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
        {"instruction patcher: repeated-source rewrite",
         "a row whose modifier tables answer order-dependent for its empty lists", pOrderDependent, ""},
        {"global modifiers: negation of a negation", "the negation row 806",
         [](unsigned Op) { return Op == drovane_opcode(806); }, ""},
        {"global modifiers: a left-out family counts with its default", "a lane family (58) in a source role",
         [](unsigned Op) { return pSourceRoleHasFamily(Op, 58); }, ""},
        {"global modifiers: hw_issue_gx02_753 refuses h1 on 378 / 380 / 382",
         "a lane family in source 0 of 378, 380 or 382", pCompareLaneSource, ""},
        {"source-modifier folding: hw_issue_gx02_753 keeps only h1 on 378 / 380 / 382",
         "a lane family in source 0 of 378, 380 or 382", pCompareLaneSource, ""},
        {"selection post-processing: address-space values", "family 95 in a memory row's trailing list",
         pAddressSpaceRow, ""},
        {"pipe balancer: doubling into the word sum", "781 and 762 of one register width",
         [](unsigned Op) { return pRewriteKeepsWidth(781, 762, Op); }, ""},
        {"pipe balancer: opcode swap", "603 and 1528 of one shape",
         [](unsigned Op) { return pRewriteKeepsShape(603, 1528, Op); }, ""},
        {"pipe balancer: immediate operand", "a shift row and its compare or add row of one register width",
         [](unsigned Op) {
             return pRewriteKeepsWidth(1026, 522, Op) || pRewriteKeepsWidth(1028, 527, Op) ||
                    pRewriteKeepsWidth(1029, 530, Op) || pRewriteKeepsWidth(709, 487, Op) ||
                    pRewriteKeepsWidth(1028, 488, Op) || pRewriteKeepsWidth(1029, 490, Op);
         },
         ""},
        {"pipe balancer: power-of-two scaling", "803 and 1526 of one shape",
         [](unsigned Op) { return pRewriteKeepsShape(803, 1526, Op); }, ""},
        {"pipe balancer: doubling into 764", "783 and 764 of one register width",
         [](unsigned Op) { return pRewriteKeepsWidth(783, 764, Op); }, ""},
        {"pipe balancer: immediate operand across widths", "709 into 527, 707 / 710 / 1026 by one into 483 / 489 / 485",
         [](unsigned Op) {
             return pRewriteKeepsWidth(709, 527, Op) || pRewriteKeepsWidth(707, 483, Op) ||
                    pRewriteKeepsWidth(710, 489, Op) || pRewriteKeepsWidth(1026, 485, Op);
         },
         ""},
        {"selection post-processing: opcode substitution",
         "an FMA-unit row of a feature group with an ADD-unit alternative of its shape", pSubstitutable, ""},
        {"instruction patcher: call expansion", "a call row clobbering the return-address register", pReturnAddressCall,
         ""},
        {"pipe balancer: no-NaN compares", "445 / 447 / 448 / 450 and 1522 / 1523 / 1524 / 1525 of one shape",
         [](unsigned Op) {
             return pRewriteKeepsShape(445, 1522, Op) || pRewriteKeepsShape(447, 1523, Op) ||
                    pRewriteKeepsShape(448, 1524, Op) || pRewriteKeepsShape(450, 1525, Op);
         },
         ""},
        {"source-modifier folding: byte lanes of family 61", "family 61 in a source role",
         [](unsigned Op) { return pSourceRoleHasFamily(Op, 61); }, ""},
        {"finalize and instruction patcher: branch-flagged calls", "a row both call and branch", pBranchingCall, ""},
        {"late patcher: a predecessor whose last clause calls runs that clause before the message",
         "a row both call and branch", pBranchingCall, ""},
        {"finalize: convergent clauses", "a row's convergent flag",
         [](unsigned Op) { return drovane_instr_desc(Op).isConvergent(); }, ""},
        {"machine sinking: a convergent ADD-only instruction stays", "a convergent ADD-unit row",
         [](unsigned Op) { return drovane_instr_desc(Op).isConvergent() && drovane_unit_class(Op) == 2; }, ""},
        {"global modifiers: lane moves 654 / 1043 by their half pair", "family 106 in a source role",
         [](unsigned Op) { return pSourceRoleHasFamily(Op, 106); }, ""},
        {"floating-point branch fix-up: ordered compare-and-branch to the layout successor",
         "390 / 391, branches with a compare condition (family 35) in the trailing list",
         [](unsigned Op) {
             return (Op == drovane_opcode(390) || Op == drovane_opcode(391)) && drovane_instr_desc(Op).isBranch() &&
                    drovane_trailing_accepts(Op, 35);
         },
         ""},
        // Rules no row triggers yet.
        {"scheduler and clause filling: staging operands", "message code bit 7", pHasStagingOperand,
         "the instruction set gives the message-type entries' layout (bit 7 a flag) and their rules, not their "
         "codes, and names no message that stages an operand: the rows' rule gives the type, the ADD-slot selector "
         "and flags 8-15, never bit 7"},
        {"global modifiers: widening by family 36 (sext, zext)", "family 36 in a source role",
         [](unsigned Op) { return pSourceRoleHasFamily(Op, 36); },
         "family 36 carries sext and zext, but the instruction set names no row whose source role takes it (the "
         "widening classes read it on the readers of 1031, 1037, 1046 and 1052, whose families it does not give), "
         "so the rows' rule keeps their patterned sources"},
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

std::string pList(std::initializer_list<unsigned> Ids)
{
    return std::to_string(drovane_modlist_make(Ids));
}

// One block: %0 and %1 64-bit values, %2 and %3 32-bit ones, then the body.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1, $r2, $d2, $d4\n"
           "    %0:gp64regs = COPY $d2\n    %1:gp64regs = COPY $d4\n    %2:gpregs = COPY $r1\n"
           "    %3:gpregs = COPY $r2\n" +
           Body + "    DRV0302\n...\n";
}

std::string pRepeat(unsigned N, unsigned First, const std::string &Line)
{
    std::string Out;
    for (unsigned I = 0; I < N; ++I)
        Out += "    %" + std::to_string(First + I) + ":gpregs = " + Line + "\n";
    return Out;
}

// A triggered rule fired in a machine function run through its registered
// pass under the verifier: what the rule makes of the function.
struct Firing {
    const char *Rule;
    const char *Cpu;
    const char *Features;
    const char *Pass;
    std::string Body;
    std::vector<std::string> Present, Absent;
    // The shader kind the machine compiles for (0: its own).
    uint32_t Kind = 0;
    // The verifier's reports the rule's rows are known to give.
    unsigned Failures = 0;
    // The module record's source language (0: no record).
    uint32_t Lang = 0;
};

// Hooks that give the module a record of the source language (or shader
// variant) Lang before its machine functions are made; 0 gives it none.
VexaMirHooks pRecordHooks(uint32_t Lang)
{
    VexaMirHooks Hooks;
    Hooks.PrepareIR = [Lang](Module &M) {
        if (Lang != 0)
            drovane_test_module_record(M, Lang);
    };
    return Hooks;
}

// A header word with the field set.
uint64_t pHeader(uint64_t Header, uint32_t Field)
{
    std::string Error;
    const uint64_t Word = drovane_encode_header_field(Header, Field, {}, Error);
    EXPECT_TRUE(Error.empty()) << Error;
    return Word;
}

TEST(DrovaneRuleTriggers, TriggeredMachineRulesFireInACompile)
{
    const std::string Neg = pList({DROVANE_MOD_NEG}), H1 = pList({DROVANE_MOD_H1});
    const std::string Compare = "    %4:gpregs = DRV1043 %2, 0, %3, 0, 0\n    DRV0382 %4, " + H1 + ", %3, 0, 0\n";
    const std::string Doubling = "contract DRV0781 %2, 0, float 2.000000e+00, 0, 0, 0, 0";
    const std::string Centroid = pList({63});
    const std::string Centroids =
        "    %4:gpregs = DRV1422 5, 0, 1, 0, " + Centroid + "\n    %5:gpregs = DRV1422 5, 0, 2, 0, " + Centroid + "\n";
    const Firing Cases[] = {
        // A square reads one value twice: 702 takes its split form 362.
        {"instruction patcher: repeated-source rewrite",
         "Gx02.r0p3",
         "",
         "DrovaneInstrPatcher",
         "    $r4 = DRV0702 $r1, 0, $r1, 0, 0\n",
         {"$r4 = DRV0362 $r1, 0, $r1, 0, 0"},
         {"DRV0702"}},
        {"global modifiers: negation of a negation",
         "Gx01",
         "",
         "DrovaneGlobalModifiers",
         "    %4:gp64regs = DRV0806 %0, 0, 0\n    %5:gp64regs = DRV0357 %4, " + Neg + ", %1, 0, 0\n    $d6 = COPY %5\n",
         {"DRV0357 %0, 0, %1, 0, 0"},
         {"DRV0806"}},
        // 707 reads bytes 0-3 of its source by default (family 103): taking
        // them of a lane move that puts the high half in both halves reads
        // bytes 2, 3, 2, 3 of the move's source.
        {"global modifiers: lane moves 654 / 1043 by their half pair",
         "Gx01",
         "",
         "DrovaneGlobalModifiers",
         "    %4:gpregs = DRV1043 %2, " + pList({drovane_modifier_by_name("h11", 3)}) +
             ", 0\n    %5:gpregs = DRV0707 %4, 0, %3, 0, 0\n    $r3 = COPY %5\n",
         {"DRV0707 %2, " + pList({drovane_modifier_by_name("b2323", 5)}) + ", %3, 0, 0"},
         {"DRV1043"}},
        // 358 leaves family 58 out of source 1's list: its default h0 reads
        // the low half of the extension, which is the h1 half of %2.
        {"global modifiers: a left-out family counts with its default",
         "Gx01",
         "",
         "DrovaneGlobalModifiers",
         "    %4:gpregs = DRV1046 %2, " + H1 +
             ", %3, 0, 0\n    %5:gpregs = DRV0358 %3, 0, %4, 0, 0\n"
             "    $r3 = COPY %5\n",
         {"DRV0358 %3, 0, %2, " + H1 + ", 0"},
         {"DRV1046"}},
        {"global modifiers: hw_issue_gx02_753 refuses h1 on 382",
         "Gx01",
         "",
         "DrovaneGlobalModifiers",
         Compare,
         {"DRV1043", "DRV0382 %4, " + H1},
         {"DRV0382 %2"}},
        {"global modifiers: without hw_issue_gx02_753 h1 folds into 382",
         "Gx01",
         "-hw_issue_gx02_753",
         "DrovaneGlobalModifiers",
         Compare,
         {"DRV0382 %2, " + H1},
         {"DRV1043"}},
        // FMA-bound doublings while the ADD unit idles become x + x.
        {"pipe balancer: doubling into the word sum",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         pRepeat(3, 4, Doubling) + pRepeat(10, 7, "DRV1000 %2, 0, %2, 0, 0"),
         {"DRV0762 %2, 0, %2, 0"},
         {"DRV0781 %2, 0, float 2"}},
        // 603 with no lists swaps to its ADD-unit twin 1528; a used 1028
        // by the lane width minus one becomes 527 {lt} while the ADD unit
        // has less work.
        {"pipe balancer: opcode swap and immediate operand",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         "    %4:gpregs = DRV0603 %2, 0, %2, 0, 0\n    %5:gpregs = DRV1028 %2, 0, 983055, 0, 0\n    $r2 = COPY %5\n" +
             pRepeat(2, 6, "DRV1000 %2, 0, %2, 0, 0"),
         {"%4:gpregs = DRV1528 %2, 0, %2, 0, 0", "%5:gpregs = DRV0527 %2, 0, 0, 0, " + pList({DROVANE_MOD_LT})},
         {"DRV0603", "DRV1028"}},
        {"pipe balancer: power-of-two scaling",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         "    %4:gpregs = DRV0803 %2, 0, float 5.000000e-01, 0, 0\n",
         {"%4:gpregs = DRV1526 %2, 0, 1056964608, 0, 0"},
         {"DRV0803"}},
        // A doubling of half pairs: 783 by two 2.0 halves becomes the sum
        // 764 of the value with itself, then its sum with the added value.
        {"pipe balancer: doubling into 764",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         pRepeat(3, 4, "contract DRV0783 %2, 0, 1073758208, 0, %3, 0, 0") + pRepeat(10, 7, "DRV1000 %2, 0, %2, 0, 0"),
         {"DRV0764 %2, 0, %2, 0, 0\n", "%4:gpregs = DRV0764 %", ", 0, %3, 0, 0\n"},
         {"DRV0783"}},
        // The shifts of packed lanes by the lane width minus one or by one,
        // used, while the FMA unit has more work: each becomes its ADD-slot
        // compare or add of words.
        {"pipe balancer: immediate operand across widths",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         "    %4:gpregs = DRV0709 %2, 0, 983055, 0, 0\n    %5:gpregs = DRV0707 %2, 0, 1, 0, 0\n"
         "    %6:gpregs = DRV0710 %2, 0, 16843009, 0, 0\n    %7:gpregs = DRV1026 %2, 0, 1, 0, 0\n"
         "    %8:gpregs = DRV0709 %2, 0, 65537, 0, 0\n"
         "    $r3 = COPY %4\n    $r4 = COPY %5\n    $r5 = COPY %6\n    $r6 = COPY %7\n    $r7 = COPY %8\n" +
             pRepeat(10, 9, "DRV1000 %2, 0, %2, 0, 0"),
         {"%4:gpregs = DRV0527 %2, 0, 0, 0, " + pList({DROVANE_MOD_LT, DROVANE_MOD_M1}),
          "%5:gpregs = DRV0483 %2, 0, 0, 0, 0\n", "%6:gpregs = DRV0489 %2, 0, 0, 0, 0\n",
          "%7:gpregs = DRV0485 %2, 0, 0, 0, 0\n", "%8:gpregs = DRV0487 %2, 0, 0, 0, 0\n"},
         {"DRV0709", "DRV0707", "DRV0710", "DRV1026"}},
        // An OpenCL module (language 3) on a GPU without FMA-unit compares.
        {"pipe balancer: no-NaN compares",
         "Gx02.r0p3",
         "",
         "drovane-pipe-balancer",
         "    %4:gpregs = nnan DRV0445 %2, 0, %2, 0, 0\n    %5:gpregs = nnan DRV0450 %2, 0, %2, 0, 0\n"
         "    %6:gpregs = nnan DRV0447 %2, 0, %2, 0, 0\n    %7:gpregs = nnan DRV0448 %2, 0, %2, 0, 0\n",
         {"%4:gpregs = nnan DRV1522 %2, 0, %2, 0, 0", "%5:gpregs = nnan DRV1525 %2, 0, %2, 0, 0",
          "%6:gpregs = nnan DRV1523 %2, 0, %2, 0, 0", "%7:gpregs = nnan DRV1524 %2, 0, %2, 0, 0"},
         {"DRV0445", "DRV0447", "DRV0448", "DRV0450"},
         0,
         0,
         3},
        // Two centroid messages of one fragment and immediate: the first
        // starts the mode, the second retrieves it (133).
        {"update mode: message kind, collection and mode chain",
         "Gx02.r0p3",
         "",
         "DrovaneUpdateMode",
         Centroids,
         {"DRV1422 5, 0, 1, 0, " + Centroid + ", implicit-def dead $hiddenreg", "DRV1422 5, 0, 2, 0, " + pList({133})},
         {"DRV1422 5, 0, 2, 0, " + Centroid},
         2},
        // Gx03 holds messagepreloaddescriptor: a center message of the
        // entry block is preloaded into a live-in register, and without the
        // feature it stays.
        {"update mode: entry-block preloads",
         "Gx03",
         "",
         "DrovaneUpdateMode",
         "    %4:gpregs = DRV1422 5, 0, 1, 0, " + pList({62, 78}) + "\n    $r3 = COPY %4\n",
         {":gpregs = COPY $r0\n"},
         {"DRV1422"},
         2},
        {"update mode: no preload without messagepreloaddescriptor",
         "Gx03",
         "-messagepreloaddescriptor",
         "DrovaneUpdateMode",
         "    %4:gpregs = DRV1422 5, 0, 1, 0, " + pList({62, 78}) + "\n    $r3 = COPY %4\n",
         {"DRV1422 5, 0, 1, 0, "},
         {"COPY $r0"},
         2},
        // A sample-location message without a preload descriptor becomes
        // its producer 1352, which writes a pair, and the read 1512 of the
        // pair's halves.
        {"update mode: type-13 descriptor",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "DrovaneUpdateMode",
         "    %4:gpregs = DRV1436 9, 0, 2, 0, " + pList({149}) + "\n",
         {":gp64regs = DRV1352 %", "%4:gpregs = DRV1512 %"},
         {"DRV1436"},
         2},
    };
    for (const Firing &C : Cases) {
        SCOPED_TRACE(C.Rule);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", C.Cpu, C.Features);
        ASSERT_NE(TM, nullptr);
        if (C.Kind != 0)
            drovane_set_shader_kind(TM.get(), C.Kind);
        vexa::VexaContext Ctx;
        drovane_expect_run(vexa_mir_run(Ctx, *TM, pFunction(C.Body), {C.Pass}, pRecordHooks(C.Lang)), C.Present,
                           C.Absent, C.Failures);
    }
}

// A clause header as MIR.
std::string pClause(uint64_t Header, const char *Members)
{
    return "    BUNDLE {\n      DRV0342 " + std::to_string(int64_t(Header)) + "\n" + Members + "    }\n";
}

// The late patcher folds a plain message-6 clause into the clause before
// it: its flags (0b1010, bit 1 named by field 39, so bit 3 moves on) and its
// second message type (24) go to that clause, and the message goes.
TEST(DrovaneRuleTriggers, LatePatcherMessage6FiresInACompile)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const uint64_t Base = drovane_default_header_word();
    uint64_t Message = drovane_set_header_field_raw(0, Base, Drovane::HF_BIT_SET, 0xA);
    Message = pHeader(drovane_set_header_field_raw(0, Message, Drovane::HF_RAW_32_34, 1), 24);
    const uint64_t Before = drovane_set_header_field_raw(0, Base, Drovane::HF_BIT_SET, 0x1);
    const char *Plain = "      $r2 = DRV0979 1, 0, 0\n";
    const std::string Mir = drovane_mir_function("  bb.0:\n" + pClause(Before, Plain) +
                                                 pClause(Message, "      DRV1521\n") + pClause(Base, Plain));
    std::vector<uint64_t> Headers;
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Step = [&](MachineFunction &MF) {
        for (MachineInstr &MI : MF.front().instrs())
            if (MI.getOpcode() == TargetOpcode::BUNDLE)
                Headers.push_back(drovane_clause_header_word(MI));
    };
    drovane_expect_run(vexa_mir_run(Ctx, *TM, Mir, {"DrovaneLateInstrPatcher"}, Hooks), {}, {"DRV1521"});
    ASSERT_EQ(Headers.size(), 2u);
    EXPECT_EQ(Headers[0], pHeader(drovane_set_header_field_raw(0, Base, Drovane::HF_BIT_SET, 0x9), 24));
    EXPECT_EQ(Headers[1], Base);
}

// The source-modifier fold of the selector: a negated operand becomes its
// reader's source-list negation, with no negation row left.
TEST(DrovaneRuleTriggers, SourceModifierFoldingFiresInASelection)
{
    const char *IR = "define float @f(float %a, float %b) {\n  %n = fneg float %a\n"
                     "  %s = fadd float %n, %b\n  ret float %s\n}\n";
    DrovaneSelected Out = drovane_select_ir(IR);
    ASSERT_TRUE(Out.Parsed);
    EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
    EXPECT_NE(Out.Mir.find("DRV0712 %1:gpregs, 0, %0:gpregs, " + pList({DROVANE_MOD_NEG}) + ", 0"), std::string::npos)
        << Out.Mir;
    EXPECT_EQ(drovane_count_text(Out.Mir, "= DRV"), 1u) << Out.Mir;
}

// The byte lanes of family 61: a char vector's element 1, 2 or 3 is a byte
// lane of its word (wrappers 301-303), which the byte conversions to float
// read as their source's b1, b2 or b3; element 0 is the word itself. The
// selection leaves no shift of the word, and the kernel's code converts
// its argument's word R0 with the lane in the source's list.
TEST(DrovaneRuleTriggers, ByteLaneFoldingFiresInACompile)
{
    const struct {
        const char *Conversion, *Row;
    } Conversions[] = {{"uitofp", "DRV1051"}, {"sitofp", "DRV1036"}};
    const uint64_t Lists[4] = {0, drovane_modlist_make({31}), drovane_modlist_make({38}), drovane_modlist_make({46})};
    for (const auto &C : Conversions)
        for (unsigned Lane = 0; Lane < 4; ++Lane) {
            SCOPED_TRACE(std::string(C.Conversion) + " of element " + std::to_string(Lane));
            const std::string Convert = "  %b = extractelement <4 x i8> %v, i32 " + std::to_string(Lane) +
                                        "\n  %x = " + C.Conversion + " i8 %b to float\n";
            DrovaneSelected Out =
                drovane_select_ir(("define float @f(<4 x i8> %v) {\n" + Convert + "  ret float %x\n}\n").c_str());
            ASSERT_TRUE(Out.Parsed);
            EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
            EXPECT_NE(Out.Mir.find(std::string(C.Row) + " " + (Lane == 0 ? "killed %1" : "%0") + ":gpregs, " +
                                   std::to_string(Lists[Lane]) + ", 0\n"),
                      std::string::npos)
                << Out.Mir;
            EXPECT_EQ(drovane_count_text(Out.Mir, "= DRV"), 1u) << Out.Mir;
            // A kernel's code: every registered pass, the verifier after
            // each, and the printer.
            std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
            ASSERT_NE(TM, nullptr);
            TM->setShaderKind(15);
            DrovaneEmittedText Emitted;
            {
                vexa_test::MachineVerifierOn Verifier;
                Emitted = drovane_emit_text(*TM, "define void @k(<4 x i8> %v, float addrspace(1)* %f) {\n" + Convert +
                                                     "  store float %x, float addrspace(1)* %f\n  ret void\n}\n");
            }
            ASSERT_EQ(Emitted.ParseError, "");
            ASSERT_FALSE(Emitted.Refused);
            EXPECT_EQ(Emitted.Errors, "");
            const std::string &Text = Emitted.Text;
            EXPECT_NE(Text.find(std::string(C.Row) + " RN, R0, " + std::to_string(Lists[Lane]) + ", "),
                      std::string::npos)
                << Text;
            EXPECT_EQ(Text.find("DRV0708"), std::string::npos) << Text;
        }
}

// The hardware-issue workarounds are keyed on features, not rows: each is
// held by a GPU's own feature set (Gx01 holds all five), and a compile on
// that GPU differs from one with the feature taken away.
TEST(DrovaneRuleTriggers, HardwareIssueWorkaroundsFireOnTheGpuThatHasThem)
{
    const struct {
        const char *Feature;
        bool DrovaneFeatureFlags::*Flag;
    } Workarounds[] = {
        {"hw_issue_gx01_7789", &DrovaneFeatureFlags::hw_issue_gx01_7789},
        {"hw_issue_gx01_8301", &DrovaneFeatureFlags::hw_issue_gx01_8301},
        {"hw_issue_gx01_8296", &DrovaneFeatureFlags::hw_issue_gx01_8296},
        {"hw_issue_gx01_8467", &DrovaneFeatureFlags::hw_issue_gx01_8467},
        {"hw_issue_gx01_8350", &DrovaneFeatureFlags::hw_issue_gx01_8350},
    };
    auto Compile = [](const std::string &Features, bool &Changed) {
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01", Features.c_str());
        EXPECT_NE(TM, nullptr);
        if (TM == nullptr)
            return std::string();
        vexa::VexaContext Ctx;
        SMDiagnostic Diag;
        std::unique_ptr<Module> M =
            parseAssemblyString(std::string(DrovaneHWDeclarations) + DrovaneHWEveryShape, Diag, Ctx);
        EXPECT_NE(M, nullptr);
        if (M == nullptr)
            return std::string();
        legacy::PassManager PM;
        PM.add(TM->createPassConfig(PM));
        PM.add(createDrovaneHWIssuesPass());
        Changed = PM.run(*M);
        std::string Text;
        raw_string_ostream OS(Text);
        M->print(OS, nullptr);
        return OS.str();
    };
    std::unique_ptr<DrovaneTargetMachine> Gx01 = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(Gx01, nullptr);
    bool Changed = false;
    const std::string All = Compile("", Changed);
    EXPECT_TRUE(Changed);
    for (const auto &W : Workarounds) {
        SCOPED_TRACE(W.Feature);
        EXPECT_TRUE(Gx01->getTargetFeatureFlags()->*W.Flag) << "Gx01 lost the feature";
        bool Without = false;
        const std::string Text = Compile(std::string("-") + W.Feature, Without);
        EXPECT_TRUE(Without);
        EXPECT_NE(Text, All) << "the workaround changed nothing in the compile";
    }
}

// The address-space step of the selection's post-processing names each
// load's address space in its trailing list: 161 for 0, 182 for 3, 125 for
// the others but 1, 2 and 4.
TEST(DrovaneRuleTriggers, AddressSpaceValuesFireInASelection)
{
    const struct {
        unsigned Space;
        uint64_t List;
    } Cases[] = {
        {0, drovane_modlist_make({161})}, {3, drovane_modlist_make({182})}, {5, drovane_modlist_make({125})}, {2, 0}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Space);
        const std::string Pointer = "i32 addrspace(" + std::to_string(C.Space) + ")*";
        const std::string IR =
            "define i32 @f(" + Pointer + " %p) {\n  %v = load i32, " + Pointer + " %p\n  ret i32 %v\n}\n";
        DrovaneSelected Out = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(Out.Parsed);
        EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
        EXPECT_NE(Out.Mir.find(", " + std::to_string(C.List) + " :: (load (s32) from %ir.p"), std::string::npos)
            << Out.Mir;
    }
}

// Negation folds run on every GPU: the unit-class set-up keeps 806 as it
// is everywhere, and its reader takes the negation.
TEST(DrovaneRuleTriggers, NegationFoldsFireOnEveryGpu)
{
    const std::string Neg = pList({DROVANE_MOD_NEG});
    const std::string Body = "    %4:gp64regs = DRV0806 %0, 0, 0\n    %5:gp64regs = DRV0357 %4, 0, %1, 0, 0\n"
                             "    $d6 = COPY %5\n";
    for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx03", "Gx04", "Gx05", "Gx06.r1p0"}) {
        SCOPED_TRACE(Cpu);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Cpu);
        ASSERT_NE(TM, nullptr);
        EXPECT_EQ(drovane_unit_class_decision(drovane_opcode(806), *TM->getMCSubtargetInfo()).Opcode,
                  drovane_opcode(806));
        drovane_expect_mir(*TM, pFunction(Body), {"DrovaneGlobalModifiers"}, {"DRV0357 %0, " + Neg + ", %1, 0, 0"},
                           {"DRV0806"});
    }
}

// Opcode substitution in the selection's post-processing: a uniform word
// is read by the FMA-slot move 760, whose feature group (the ADD-slot
// shift logic) Gx02 lacks; there the selection gives its ADD-slot
// alternative 601 with the same operands, and Gx01 keeps 760.
TEST(DrovaneRuleTriggers, OpcodeSubstitutionFiresInASelection)
{
    const char *IR = "declare i32 @llvm.drovane.1615.i32(i32) readnone\n"
                     "define void @__entry_main(i32* %p) {\n  %a = call i32 @llvm.drovane.1615.i32(i32 8)\n"
                     "  store i32 %a, i32* %p\n  ret void\n}\n";
    ASSERT_TRUE(pSubstitutable(drovane_opcode(760)));
    const struct {
        const char *Cpu, *Move, *Other;
    } Cases[] = {{"Gx02.r0p3", "DRV0601 &u1, 0, 0\n", "DRV0760"}, {"Gx01", "DRV0760 &u1, 0, 0\n", "DRV0601"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Cpu);
        DrovaneSelected Out = drovane_select_ir(IR, nullptr, "drovane---vbs2", C.Cpu);
        ASSERT_TRUE(Out.Parsed);
        EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
        EXPECT_NE(Out.Mir.find(C.Move), std::string::npos) << Out.Mir;
        EXPECT_EQ(Out.Mir.find(C.Other), std::string::npos) << Out.Mir;
    }
}

// Call handling of the instruction patcher: a kernel module's call sets the
// return address to the block after it and branches with 1654; a graphics
// module (shader variant 1) calls through form 1113.
TEST(DrovaneRuleTriggers, CallExpansionFiresInACompile)
{
    ASSERT_TRUE(pReturnAddressCall(drovane_opcode(170)));
    const struct {
        uint32_t Variant;
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {0,
         {"$r48 = DRV0979 %bb.1, 0, 0\n", "$r63 = DRV1654 killed $r63, 0, @g, 0, 0, implicit $r0\n"},
         {"DRV0170", "DRV1113"}},
        {1, {"DRV1113 "}, {"DRV0170", "DRV1654"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Variant);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane32---vbs2");
        ASSERT_NE(TM, nullptr);
        vexa::VexaContext Ctx;
        const VexaMirHooks Hooks = pRecordHooks(C.Variant);
        drovane_expect_run(
            vexa_mir_run(Ctx, *TM, drovane_call_function("DRV0170 @g", false, ""), {"DrovaneInstrPatcher"}, Hooks),
            C.Present, C.Absent);
    }
}

// The header words of a machine function's clauses, in layout order, with
// the opcodes of each clause's instructions after the header holder.
struct ClauseHeaders {
    std::vector<uint64_t> Words;
    std::vector<std::vector<unsigned>> Members;
    std::vector<unsigned> Blocks;
};

VexaMirHooks pHeaderHooks(ClauseHeaders &Out, std::function<void(Module &)> PrepareIR)
{
    VexaMirHooks Hooks;
    Hooks.PrepareIR = std::move(PrepareIR);
    Hooks.Step = [&Out](MachineFunction &MF) {
        for (MachineBasicBlock &MBB : MF)
            for (MachineInstr &MI : MBB.instrs()) {
                if (MI.getOpcode() != TargetOpcode::BUNDLE || MI.isBundledWithPred())
                    continue;
                Out.Words.push_back(drovane_clause_header_word(MI));
                Out.Blocks.push_back(unsigned(MBB.getNumber()));
                std::vector<unsigned> Members;
                for (auto I = std::next(MI.getIterator()); I != MBB.instr_end() && I->isBundledWithPred(); ++I)
                    Members.push_back(I->getOpcode() - drovane_opcode(0));
                Out.Members.push_back(Members);
            }
    };
    return Hooks;
}

bool pHeaderBit(uint64_t Word, unsigned Bit)
{
    return ((Word >> Bit) & 1) != 0;
}

bool pHolds(const std::vector<unsigned> &Members, unsigned Number)
{
    return std::find(Members.begin(), Members.end(), Number) != Members.end();
}

// A fragment shader (the module record's fragment stage gives its entry
// function kind 2) whose loop reads a value from another lane: the read
// selects to a convergent row, and once the scheduler has formed the
// clauses the finalizer marks (bit 15) every clause from which the read can
// still be reached: the loop's, and the entry block's before it, but not
// the clauses after the loop. A sum in the read's place marks none.
TEST(DrovaneRuleTriggers, ConvergentClausesFireInACompile)
{
    const char *IR = "declare float @llvm.drovane.1410.f32(float) readnone\n"
                     "define float @f(float %x) {\n"
                     "  %d = call float @llvm.drovane.1410.f32(float %x)\n  ret float %d\n}\n";
    for (const char *Cpu : {"Gx02.r0p3", "Gx05"}) {
        SCOPED_TRACE(Cpu);
        DrovaneSelected Out = drovane_select_ir(IR, nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(Out.Parsed);
        EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
        const unsigned Row = std::string(Cpu) == "Gx05" ? 612 : 660;
        EXPECT_EQ(drovane_count_text(Out.Mir, "= DRV0" + std::to_string(Row) + " "), 2u) << Out.Mir;
        EXPECT_TRUE(drovane_instr_desc(drovane_opcode(Row)).isConvergent());
    }

    auto Function = [](const std::string &Read) {
        return "--- |\n  define void @__entry_f() { ret void }\n...\n---\nname: __entry_f\ntracksRegLiveness: true\n"
               "body: |\n  bb.0:\n    successors: %bb.1\n    liveins: $r1, $r2\n"
               "    $r3 = DRV0979 $r1, 0, 0\n"
               "  bb.1:\n    successors: %bb.1, %bb.2\n    liveins: $r2, $r3\n"
               "    $r3 = " +
               Read +
               "\n    DRV0376 $r3, 0, %bb.1, 0, 0\n"
               "  bb.2:\n    liveins: $r3\n    $r4 = DRV0979 $r3, 0, 0\n    DRV0343 implicit $r4\n...\n";
    };
    auto Fragment = [](Module &M) {
        auto *R = llxMake<vexa::VexaModuleMetadata>(M.getContext());
        R->cfra = llxMake<cmpbe_chunk_CFRA>(M.getContext());
        vexa::setModuleMD(M, vexa::VexaModuleMD::create(M.getContext(), R));
    };
    const struct {
        const char *What;
        std::string Read;
        bool Marked;
    } Cases[] = {{"lane read", "DRV0660 $r3, 0, $r2, 0, 0", true}, {"sum", "DRV0762 $r3, 0, $r2, 0, 0", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3");
        ASSERT_NE(TM, nullptr);
        vexa::VexaContext Ctx;
        ClauseHeaders H;
        drovane_expect_run(vexa_mir_run(Ctx, *TM, Function(C.Read), {"DrovanePostRAScheduler", "DrovaneFinalize"},
                                        pHeaderHooks(H, Fragment)),
                           {}, {});
        ASSERT_FALSE(H.Words.empty());
        bool SawLoop = false, SawExit = false;
        for (size_t K = 0; K < H.Words.size(); ++K) {
            SCOPED_TRACE("clause " + std::to_string(K) + " of block " + std::to_string(H.Blocks[K]));
            SawLoop |= H.Blocks[K] == 1;
            SawExit |= H.Blocks[K] == 2;
            EXPECT_EQ(pHeaderBit(H.Words[K], 15), C.Marked && H.Blocks[K] < 2);
        }
        EXPECT_TRUE(SawLoop);
        EXPECT_TRUE(SawExit);
    }
}

// The call sequence's branch to the callee (1654, which the instruction
// patcher makes of the call 170) is a call and a branch, and so is the ADD
// part the scheduler splits it into (584, which reads the callee): the
// clause holding it ends its block waiting on the message slots 0-5 and
// without the sequential-successor bit 16, since the callee runs next, not
// the block after (read as a plain instruction, the clause kept bit 16 and
// waited on nothing).
TEST(DrovaneRuleTriggers, BranchFlaggedCallsFireInACompile)
{
    ASSERT_TRUE(pBranchingCall(drovane_opcode(1654)));
    ASSERT_TRUE(pBranchingCall(drovane_opcode(1655)));
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane32---vbs2");
    ASSERT_NE(TM, nullptr);
    vexa::VexaContext Ctx;
    ClauseHeaders H;
    drovane_expect_run(vexa_mir_run(Ctx, *TM, drovane_call_function("DRV0170 @g", false, ""),
                                    {"DrovaneInstrPatcher", "DrovanePostRAScheduler", "DrovaneFinalize"},
                                    pHeaderHooks(H, nullptr)),
                       {"= DRV0584 $t", ", 0, @g, 0, 0, implicit $r0\n"}, {"DRV0170", "DRV1654"});
    ASSERT_TRUE(pBranchingCall(drovane_opcode(584)));
    unsigned Calls = 0;
    for (size_t K = 0; K < H.Words.size(); ++K) {
        SCOPED_TRACE("clause " + std::to_string(K));
        if (!std::any_of(H.Members[K].begin(), H.Members[K].end(),
                         [](unsigned N) { return pBranchingCall(drovane_opcode(N)); }))
            continue;
        ++Calls;
        EXPECT_TRUE(pHolds(H.Members[K], 584));
        EXPECT_EQ((H.Words[K] >> 24) & 0xFF, 0x3Fu);
        EXPECT_FALSE(pHeaderBit(H.Words[K], 16));
    }
    EXPECT_EQ(Calls, 1u);
}

// What a plain message-6 clause of header H makes of the clause S that runs
// before it: S's flags take H's but for the bit H's field 39 names, and S
// is re-encoded with H's second message type.
uint64_t pMergedInto(uint64_t S, uint64_t H)
{
    const uint64_t Mask = drovane_decode_modifier(0, H, Drovane::HF_BIT_SET) &
                          ~(uint64_t(1) << drovane_decode_modifier(0, H, Drovane::HF_RAW_32_34));
    const uint64_t Flags = drovane_decode_modifier(0, S, Drovane::HF_BIT_SET) | Mask;
    return pHeader(drovane_set_header_field_raw(0, S, Drovane::HF_BIT_SET, Flags),
                   uint32_t(drovane_decode_modifier(0, H, Drovane::HF_SECOND_MESSAGE_TYPE)));
}

bool pHoldsFence(const std::vector<unsigned> &Members)
{
    return std::find(Members.begin(), Members.end(), 1521u) != Members.end();
}

// A predecessor's last clause that ends in a call is the clause that runs
// before the message clause of the block the call returns to, however its
// other clauses end. A kernel calls g and then fences: the fence's
// message-6 clause starts the return block, and the late patcher folds it
// into the call's clause (what folds there is read from the clauses the
// same compile gives without the late patcher).
TEST(DrovaneRuleTriggers, LatePatcherCallPredecessorFiresInACompile)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane32---vbs2");
    ASSERT_NE(TM, nullptr);
    const std::string Mir =
        drovane_call_function("DRV0170 @g", false, "", true, "    DRV1521\n    $r1 = DRV0979 1, 0, 0\n    DRV0302\n");
    std::vector<const char *> Passes = {"DrovaneInstrPatcher", "DrovanePostRAScheduler", "DrovaneFinalize"};
    vexa::VexaContext Ctx;
    ClauseHeaders Before, After;
    drovane_expect_run(vexa_mir_run(Ctx, *TM, Mir, Passes, pHeaderHooks(Before, nullptr)), {"DRV1521"}, {});
    Passes.push_back("DrovaneLateInstrPatcher");
    drovane_expect_run(vexa_mir_run(Ctx, *TM, Mir, Passes, pHeaderHooks(After, nullptr)), {}, {"DRV1521"});

    // Before: the call's clause, the fence's clause first in the block the
    // call returns to, and that block's other clause.
    size_t Call = Before.Words.size(), Fence = Before.Words.size();
    for (size_t K = 0; K < Before.Words.size(); ++K) {
        if (pHoldsFence(Before.Members[K]))
            Fence = K;
        else if (std::any_of(Before.Members[K].begin(), Before.Members[K].end(),
                             [](unsigned N) { return pBranchingCall(drovane_opcode(N)); }))
            Call = K;
    }
    ASSERT_LT(Call, Before.Words.size());
    ASSERT_LT(Fence, Before.Words.size());
    ASSERT_EQ(Fence, Call + 1) << "the fence's clause follows the call's";
    ASSERT_NE(Before.Blocks[Fence], Before.Blocks[Call]);
    ASSERT_EQ(drovane_decode_modifier(0, Before.Words[Fence], Drovane::HF_EOS), 0u);
    ASSERT_EQ(drovane_decode_modifier(0, Before.Words[Fence], Drovane::HF_BR_UNCOND), 0u);

    ASSERT_EQ(After.Words.size(), Before.Words.size() - 1);
    for (size_t K = 0, J = 0; K < Before.Words.size(); ++K) {
        if (K == Fence)
            continue;
        SCOPED_TRACE("clause " + std::to_string(K));
        EXPECT_EQ(After.Members[J], Before.Members[K]);
        EXPECT_EQ(After.Words[J], K == Call ? pMergedInto(Before.Words[K], Before.Words[Fence]) : Before.Words[K]);
        ++J;
    }

    // The rule decides where the predecessor's clause before the last
    // branches too: after a call the last clause still takes the flags
    // (0b1010 less bit 1, and the second message type 24); after a branch
    // past the message's block the clause before does.
    const uint64_t Base = drovane_default_header_word();
    uint64_t Message = drovane_set_header_field_raw(0, Base, Drovane::HF_BIT_SET, 0xA);
    Message = pHeader(drovane_set_header_field_raw(0, Message, Drovane::HF_RAW_32_34, 1), 24);
    const char *CallMember = "      $r63 = DRV1654 killed $r63, 0, @g, 0, 0, implicit $r0\n";
    const struct {
        const char *Last;
        const char *Member;
        size_t Chosen;
    } Ends[] = {{"a call", CallMember, 1}, {"a branch past the message", "      DRV0376 $r1, 0, %bb.2, 0, 0\n", 0}};
    for (const auto &E : Ends) {
        SCOPED_TRACE(std::string("the last clause ends in ") + E.Last);
        const std::string Body = "  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r0, $r1, $r63\n" +
                                 pClause(Base, CallMember) + pClause(Base, E.Member) + "  bb.1:\n" +
                                 pClause(Message, "      DRV1521\n") + pClause(Base, "      $r2 = DRV0979 1, 0, 0\n") +
                                 "  bb.2:\n" + pClause(Base, "      $r2 = DRV0979 1, 0, 0\n");
        const std::string Clauses = "--- |\n  define void @f() { ret void }\n  declare void @g()\n...\n---\nname: f\n"
                                    "tracksRegLiveness: true\nframeInfo:\n  hasCalls: true\nbody: |\n" +
                                    Body + "...\n";
        ClauseHeaders H;
        drovane_expect_run(vexa_mir_run(Ctx, *TM, Clauses, {"DrovaneLateInstrPatcher"}, pHeaderHooks(H, nullptr)), {},
                           {"DRV1521"});
        ASSERT_EQ(H.Words.size(), 4u);
        EXPECT_EQ(H.Words[E.Chosen], pMergedInto(Base, Message));
        EXPECT_EQ(H.Words[1 - E.Chosen], Base);
        EXPECT_EQ(H.Words[2], Base);
    }
}

// Machine sinking evens out the units' work: bb.0 (no FMA-only, two
// ADD-only instructions) against the block it dominates, bb.1 (four
// FMA-only), gives a budget of two. A lane read last in bb.0, read only in
// bb.1, is ADD-only like the move before it, but convergent: it stays where
// the lanes run together and the move goes down; a move in its place goes
// down with the other.
TEST(DrovaneRuleTriggers, MachineSinkingKeepsAConvergentInstructionInACompile)
{
    const std::string Fma = "DRV0692 %0, 0, %0, 0, 0\n";
    auto Function = [&](const std::string &Last) {
        return drovane_mir_function("  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                                    "    %b:gpregs = DRV0601 %0, 0, 0\n    %l:gpregs = " +
                                    Last + "\n  bb.1:\n    %g0:gpregs = DRV0692 %l, 0, %0, 0, 0\n    %g1:gpregs = " +
                                    Fma + "    %g2:gpregs = " + Fma + "    %g3:gpregs = " + Fma + "    DRV0302\n");
    };
    const struct {
        const char *What;
        std::string Last;
        bool Stays;
    } Cases[] = {{"lane read", "DRV0660 %0, 0, %0, 0, 0", true}, {"move", "DRV0601 %0, 0, 0", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3");
        ASSERT_NE(TM, nullptr);
        vexa::VexaContext Ctx;
        const VexaMirRun Run = vexa_mir_run(Ctx, *TM, Function(C.Last), {"drovane-sink"}, VexaMirHooks());
        drovane_expect_run(Run, {}, {});
        const size_t Exit = Run.Mir.find("  bb.1:");
        ASSERT_NE(Exit, std::string::npos) << Run.Mir;
        const std::string Read = "%l:gpregs = " + C.Last + "\n";
        EXPECT_EQ(Run.Mir.find(Read) < Exit, C.Stays) << Run.Mir;
        EXPECT_GT(Run.Mir.find("%b:gpregs = DRV0601"), Exit) << Run.Mir;
    }
}

// A branch on an ordered float compare of halves (390) or words (391) is
// selected as one compare-and-branch; the fix-up then makes a branch to
// the layout successor followed by one to another block an explicit
// compare (767 / 765, the condition and m1 in its list) and a branch on
// its value (380 on the h0 lane / 381) to the other block. The
// compare-and-branch rows reverse only eq and ne, so the ordered
// conditions keep that shape until the fix-up.
TEST(DrovaneRuleTriggers, FPBranchFixupFiresInACompile)
{
    const struct {
        const char *Type;
        const char *Condition;
        uint8_t Value;
        const char *Selected, *Compare, *Branch;
        unsigned Lane;
        bool Rewritten;
    } Cases[] = {
        {"half", "olt", 106, "DRV0390", "DRV0767", "DRV0380", DROVANE_MOD_H0, true},
        {"half", "oge", 83, "DRV0390", "DRV0767", "DRV0380", DROVANE_MOD_H0, true},
        {"float", "ogt", 84, "DRV0391", "DRV0765", "DRV0381", 0, true},
        {"float", "ole", 102, "DRV0391", "DRV0765", "DRV0381", 0, true},
        // Equalities reverse: the branch to the layout successor turns
        // into one on the opposite condition to the other block.
        {"half", "oeq", 113, "DRV0390", "DRV0767", "DRV0380", DROVANE_MOD_H0, false},
        {"float", "une", 73, "DRV0391", "DRV0765", "DRV0381", 0, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Type) + " " + C.Condition);
        const std::string IR = std::string("define void @f(") + C.Type + " %a, " + C.Type +
                               " %b, i32 addrspace(1)* %p) {\n  %c = fcmp " + C.Condition + " " + C.Type +
                               " %a, %b\n  br i1 %c, label %t, label %e\n"
                               "t:\n  store i32 1, i32 addrspace(1)* %p\n  ret void\n"
                               "e:\n  store i32 2, i32 addrspace(1)* %p\n  ret void\n}\n";
        const DrovaneSelected Selected = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", "Gx01");
        ASSERT_TRUE(Selected.Parsed);
        EXPECT_EQ(Selected.Errors, 0u) << Selected.Mir;
        // The ordered compares branch to the layout successor t (bb.1) and
        // go on to e; the equalities branch to e on the opposite condition.
        const size_t Row = Selected.Mir.find(std::string(C.Selected) + " ");
        ASSERT_NE(Row, std::string::npos) << Selected.Mir;
        const std::string Target = C.Rewritten ? "1" : "2", Other = C.Rewritten ? "2" : "1";
        const std::string Tail = ", %bb." + Target + ", 0, " + pList({C.Value}) + "\n";
        EXPECT_EQ(Selected.Mir.find(Tail, Row), Selected.Mir.find('\n', Row) + 1 - Tail.size()) << Selected.Mir;
        EXPECT_NE(Selected.Mir.find("DRV0548 %bb." + Other + ", 0, 0\n", Row), std::string::npos) << Selected.Mir;
        EXPECT_EQ(Selected.Mir.find("DRV0376"), std::string::npos) << Selected.Mir;
        EXPECT_EQ(Selected.Mir.find("DRV0718"), std::string::npos) << Selected.Mir;

        const DrovaneSelected Fixed =
            drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", "Gx01",
                              [](legacy::PassManager &PM) { PM.add(createDrovaneFPBranchFixup()); });
        ASSERT_TRUE(Fixed.Parsed);
        EXPECT_EQ(Fixed.Errors, 0u) << Fixed.Mir;
        if (!C.Rewritten) {
            EXPECT_EQ(Fixed.Mir, Selected.Mir);
            continue;
        }
        EXPECT_EQ(Fixed.Mir.find(std::string(C.Selected) + " "), std::string::npos) << Fixed.Mir;
        const size_t Compare = Fixed.Mir.find(std::string("= ") + C.Compare + " %");
        ASSERT_NE(Compare, std::string::npos) << Fixed.Mir;
        const size_t End = Fixed.Mir.find('\n', Compare);
        EXPECT_EQ(Fixed.Mir.substr(End - pList({C.Value, 107}).size(), pList({C.Value, 107}).size()),
                  pList({C.Value, 107}))
            << Fixed.Mir;
        const size_t Branch = Fixed.Mir.find(std::string(C.Branch) + " %", End);
        ASSERT_NE(Branch, std::string::npos) << Fixed.Mir;
        EXPECT_NE(Fixed.Mir.find(", " + (C.Lane ? pList({C.Lane}) : std::string("0")) + ", %bb.", Branch),
                  std::string::npos)
            << Fixed.Mir;
        EXPECT_NE(Fixed.Mir.find(", " + pList({73}) + "\n", Branch), std::string::npos) << Fixed.Mir;
        EXPECT_EQ(Fixed.Mir.find("DRV0548", End), std::string::npos) << Fixed.Mir;
    }
}

// Rules whose rows exist but which no compile reaches, each shown by the
// compile that would fire it.
TEST(DrovaneRuleTriggers, RulesNoCompileReachesYet)
{
    // Constant-pool loads: only a list carrying 125 before the address-space
    // step gets the invariant constant-pool memory operand, and no pattern
    // selects one; the step writes 125 after, so the load keeps its own.
    DrovaneSelected Out =
        drovane_select_ir("define i32 @f(i32 addrspace(5)* %p) {\n  %v = load i32, i32 addrspace(5)* %p\n"
                          "  ret i32 %v\n}\n");
    ASSERT_TRUE(Out.Parsed);
    EXPECT_NE(Out.Mir.find(pList({125}) + " :: (load (s32) from %ir.p, addrspace 5)"), std::string::npos) << Out.Mir;
    EXPECT_EQ(Out.Mir.find("constant-pool"), std::string::npos) << Out.Mir;

    // The hw_issue_gx02_753 rules on the compare-and-branch rows 378 / 380 /
    // 382 (the selector keeps only h1 on source 0, the global modifiers
    // refuse h1 there, the branch hooks do not reverse a source 0 holding
    // h1): no pattern selects those rows; a branch on a compare of two
    // halves is the half compare-and-branch 390, and the 380 the fix-up
    // makes of it comes after the selection and the global modifiers and
    // reads h0.
    Out = drovane_select_ir("define void @f(<2 x half> %a, <2 x half> %b, i32 addrspace(1)* %p) {\n"
                            "  %x = extractelement <2 x half> %a, i32 0\n  %y = extractelement <2 x half> %b, i32 1\n"
                            "  %c = fcmp oeq half %x, %y\n  br i1 %c, label %t, label %e\n"
                            "t:\n  store i32 1, i32 addrspace(1)* %p\n  ret void\ne:\n  ret void\n}\n",
                            nullptr, "drovane---vbs2", "Gx01");
    ASSERT_TRUE(Out.Parsed);
    EXPECT_EQ(Out.Errors, 0u) << Out.Mir;
    EXPECT_NE(Out.Mir.find("DRV0390"), std::string::npos) << Out.Mir;
    EXPECT_EQ(Out.Mir.find("DRV0376"), std::string::npos) << Out.Mir;
    for (const char *Compare : {"DRV0378", "DRV0380", "DRV0382"})
        EXPECT_EQ(Out.Mir.find(Compare), std::string::npos) << Out.Mir;
}

} // namespace
