// The custom inserter's message and memory pseudos through the target
// lowering, under the verifier.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_inserter_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

std::string pL(unsigned Code)
{
    return std::to_string(drovane_modlist_one(Code));
}

std::string pL2(unsigned First, unsigned Second)
{
    return std::to_string(drovane_modlist_two(First, Second));
}

// %0 = $d1 (64-bit), %1 = $r1, %2 = $r2, then Body; the pseudos go
// through the hook.
const char *const Head = "    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n";
const std::vector<std::string> HeadOps = {"COPY", "COPY", "COPY"};

// The first instruction of opcode n gets a 32-bit memory operand (a KILL,
// as which the pseudo is parsed, may not carry one).
void pAccess(MachineFunction &MF, unsigned n, bool Store)
{
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr &MI : MBB)
            if (MI.getOpcode() == drovane_opcode(n)) {
                MI.addMemOperand(MF, MF.getMachineMemOperand(
                                         MachinePointerInfo(),
                                         Store ? MachineMemOperand::MOStore : MachineMemOperand::MOLoad, 4, Align(4)));
                return;
            }
}

VexaMirRun pPseudo(const std::string &Body, const std::function<void(MachineFunction &)> &After = nullptr,
                   unsigned Accessed = 0, bool Store = false)
{
    return drovane_inserter_run(std::string(Head) + Body + "    DRV0302\n", [&](MachineFunction &MF) {
        if (Accessed != 0)
            pAccess(MF, Accessed, Store);
        drovane_inserter_all(MF);
        if (After)
            After(MF);
    });
}

struct Case {
    const char *Name;
    std::string Body;
    std::vector<std::string> Ops;
    std::vector<std::string> Lines;
    std::vector<std::string> Absent;
};

void pRunCases(const std::vector<Case> &Cases)
{
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = pPseudo(C.Body);
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, C.Ops, {"DRV0302"}}), C.Lines);
        for (const std::string &A : C.Absent)
            EXPECT_EQ(Run.Mir.find(A), std::string::npos) << A << "\n" << Run.Mir;
    }
}

TEST(DrovaneInserterMemory, StackBookkeepingKeepsThePseudoAndAddsTheStackPointer)
{
    for (unsigned N = 164; N <= 167; ++N) {
        SCOPED_TRACE(N);
        const std::string Op = "DRV0" + std::to_string(N);
        VexaMirRun Run = pPseudo("    " + Op + " 16, 0\n");
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {Op, "DRV0302"}}),
                                {Op + " 16, 0, implicit $r52, implicit-def $r52\n"});
    }
}

// The module record given to the function's module: a fragment stage of
// the language (none when negative), a blend part, options whose fourth
// byte is Spirv (none when negative).
struct pRecord {
    int Language;
    bool Blend;
    int Spirv;
};

VexaMirRun pWithRecord(const pRecord *R, const std::string &Body, const std::function<void(MachineFunction &)> &After,
                       unsigned Accessed = 0)
{
    return drovane_inserter_run_mir(
        drovane_inserter_function(std::string(Head) + Body + "    DRV0302\n"),
        [&](MachineFunction &MF) {
            if (Accessed != 0)
                pAccess(MF, Accessed, false);
            drovane_inserter_all(MF);
            After(MF);
        },
        "",
        [R](Module &M) {
            if (R == nullptr)
                return;
            LLVMContext &Ctx = M.getContext();
            auto *Record = llxMake<vexa::VexaModuleMetadata>(Ctx);
            if (R->Language >= 0) {
                Record->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
                Record->cfra->cmmn.vela.lang = decltype(Record->cfra->cmmn.vela.lang)(R->Language);
            }
            if (R->Blend)
                Record->cble = llxMake<cmpbe_chunk_CBLE>(Ctx);
            if (R->Spirv >= 0) {
                Record->momd = llxMake<cmpbe_chunk_MOMD>(Ctx);
                Record->momd->essl_on_spirv = uint8_t(R->Spirv);
            }
            vexa::setModuleMD(M, vexa::VexaModuleMD::create(Ctx, Record));
        });
}

TEST(DrovaneInserterMemory, StackBookkeepingFollowsTheModuleRecord)
{
    const struct {
        const char *Name;
        pRecord R;
        bool Marked;
    } Cases[] = {
        {"a record without a stage", {-1, false, -1}, true}, {"a stage of variant 3", {3, false, -1}, true},
        {"a stage of variant 5", {5, false, -1}, true},      {"a stage of variant 4", {4, false, -1}, false},
        {"a stage of variant 0", {0, false, -1}, false},     {"a blend part, variant 3", {3, true, -1}, false},
        {"a blend part, no stage", {-1, true, -1}, false},
    };
    for (const auto &C : Cases) {
        for (unsigned N : {164u, 167u}) {
            SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(N));
            const std::string Op = "DRV0" + std::to_string(N);
            bool Stepped = false;
            VexaMirRun Run = pWithRecord(&C.R, "    " + Op + " 16, 0\n", [&](MachineFunction &MF) {
                ASSERT_NE(drovane_function_info(MF).getModuleRecord(), nullptr);
                Stepped = true;
            });
            EXPECT_TRUE(Stepped);
            drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {Op, "DRV0302"}}),
                                    {Op + (C.Marked ? " 16, 0, implicit $r52, implicit-def $r52\n" : " 16, 0\n")});
        }
    }
}

TEST(DrovaneInserterMemory, RegisterConventionCallsFollowTheModuleRecord)
{
    const struct {
        const char *Name;
        pRecord R;
        bool Transfer;
    } Cases[] = {
        {"variant 7 without options", {7, false, -1}, false},
        {"variant 7, options' fourth byte clear", {7, false, 0}, false},
        {"variant 7, options' fourth byte set", {7, false, 1}, true},
        {"variant 6", {6, false, -1}, true},
        {"a blend part, variant 7", {7, true, -1}, true},
        {"a record without a stage", {-1, false, -1}, true},
    };
    for (const auto &C : Cases) {
        for (unsigned N : {184u, 185u}) {
            SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(N));
            const std::string D = N == 184 ? "$d0" : "$q0";
            std::set<uint32_t> Keys;
            VexaMirRun Run = pWithRecord(
                &C.R, "    DRV0" + std::to_string(N) + " %0, %1, %2, 0, %2, 0\n",
                [&](MachineFunction &MF) { Keys = drovane_function_info(MF).SpecialRegs; }, N);
            if (C.Transfer) {
                const std::string Op = N == 184 ? "DRV1110" : "DRV1111";
                drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {"COPY", "COPY", Op, "DRV0302"}}),
                                        {D + " = COPY %0\n", "$r60 = COPY %2\n",
                                         "$r48 = " + Op + " " + D + ", 0, $r60, 0, %1, 0, %2, 0, 0 :: (load (s32))"});
                EXPECT_EQ(Keys, (std::set<uint32_t>{249, 0x8105}));
            } else {
                const std::string Op = N == 184 ? "DRV1106" : "DRV1107";
                drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {Op, "DRV0302"}}),
                                        {"$r48 = " + Op + " %0, 0, %2, 0, %1, 0, %2, 0, 0 :: (load (s32))"});
                EXPECT_EQ(Run.Mir.find(D + " = COPY"), std::string::npos) << Run.Mir;
                EXPECT_EQ(Keys, (std::set<uint32_t>{249}));
            }
        }
    }
}

// The comparison's result form is family 52's value in the list, and m1
// (107) is no value of that family: the pseudo never gets a high word
// equal to the low one (the builder's own test covers that form).
TEST(DrovaneInserterMemory, TheComparisonFormNeverReadsM1)
{
    EXPECT_EQ(drovane_modlist_get(drovane_modlist_one(107), 52), 0u);
    EXPECT_EQ(drovane_modlist_get(drovane_modlist_two(93, 107), 52), 0u);
    EXPECT_EQ(drovane_modlist_get(drovane_modlist_two(93, 164), 52), 164u);
    VexaMirRun Run = pPseudo("    %3:gp64regs = DRV1532 %0, 0, %0, 0, " + pL2(93, 107) + "\n");
    drovane_inserter_expect(
        Run,
        drovane_inserter_join(
            {HeadOps, {"DRV0855", "DRV0852", "DRV0979", "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG", "DRV0302"}}),
        {"%4:gpregs = DRV0855 %0.subreg_0, 0, %0.subreg_0, 0, " + pL(93) + "\n", "%6:gpregs = DRV0979 0, 0, 0\n",
         "%3:gp64regs = INSERT_SUBREG %8, %6, %subreg.subreg_1"});
}

TEST(DrovaneInserterMemory, TheCallKeepsOperandsZeroAndOneAndExplicitRegistersAsImplicitUses)
{
    pRunCases({
        {"an implicit operand at index 2",
         "    DRV0172 %1, 0, implicit %2\n",
         {"DRV0168"},
         {"DRV0168 %1, 0, implicit-def $r48"},
         {"implicit %2", "DRV0172"}},
        {"two explicit registers, then an implicit one",
         "    %3:gpregs = COPY $r3\n    DRV0172 %1, 0, %2, %0, implicit %3\n",
         {"COPY", "DRV0168"},
         {"DRV0168 %1, 0, implicit-def $r48", "implicit %2, implicit %0\n"},
         {"implicit %3"}},
    });
}

TEST(DrovaneInserterMemory, AlphaTestReadsTheDatumSymbol)
{
    VexaMirRun Run = pPseudo("    %3:gpregs = DRV0177 %1, " + pL(5) + ", %2, 0, 0\n", nullptr, 177, false);
    drovane_inserter_expect(
        Run, drovane_inserter_join({HeadOps, {"DRV1094", "DRV0302"}}),
        {"%3:gpregs = DRV1094 %2, 0, %1, " + pL(5) + ", target-flags(w0) &atest_datum, 0, 0 :: (load (s32))"});
}

// A DBG_VALUE of the register before the function's last instruction.
void pDebugUse(MachineFunction &MF, Register Reg)
{
    Module &M = *const_cast<Module *>(MF.getFunction().getParent());
    DIBuilder DIB(M);
    DISubprogram *SP = drovane_inserter_subprogram(DIB);
    DILocalVariable *Var =
        DIB.createAutoVariable(SP, "v", SP->getFile(), 2, DIB.createBasicType("int", 32, dwarf::DW_ATE_signed));
    DIB.finalize();
    MachineBasicBlock &MBB = MF.back();
    BuildMI(MBB, MBB.getFirstTerminator(), DILocation::get(MF.getFunction().getContext(), 2, 1, SP),
            MF.getSubtarget().getInstrInfo()->get(TargetOpcode::DBG_VALUE), false, Reg, Var, DIB.createExpression());
}

TEST(DrovaneInserterMemory, AMessageWhoseResultIsNotReadReturnsNothing)
{
    const std::string Pseudo = "    %3:gpregs = DRV0178 %1, 0, %2, " + pL(7) + ", " + pL(9) + "\n";
    struct Use {
        const char *Name;
        std::string Reader;
        bool Debug;
        std::vector<std::string> Ops;
        std::string Line;
    } Uses[] = {
        {"read",
         "    %4:gpregs = COPY %3\n",
         false,
         {"DRV1609", "DRV0719", "COPY"},
         "%3:gpregs = DRV0719 %5.subreg_0, 0, %5.subreg_1, 0, " + pL(7)},
        {"not read", "", false, {"DRV1607"}, "%4:gp64regs = DRV1607 %1, 0, %2, 0, " + pL(9)},
        {"read by a debug value only", "", true, {"DRV1607", "DBG_VALUE"}, "DRV1607 %1, 0, %2, 0, " + pL(9)},
    };
    for (const Use &U : Uses) {
        SCOPED_TRACE(U.Name);
        VexaMirRun Run =
            drovane_inserter_run(std::string(Head) + Pseudo + U.Reader + "    DRV0302\n", [&](MachineFunction &MF) {
                if (U.Debug)
                    pDebugUse(MF, Register::index2VirtReg(3));
                drovane_inserter_all(MF);
            });
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, U.Ops, {"DRV0302"}}), {U.Line});
        if (U.Ops.size() < 3) {
            EXPECT_EQ(Run.Mir.find("DRV0719"), std::string::npos) << Run.Mir;
        }
    }
}

TEST(DrovaneInserterMemory, WideMessagesAndTheirResultOrder)
{
    // 181 and 182: operand 5 goes into the 128-bit source p, list7 picks
    // the message and the word order of the result. The pseudo's result is
    // %3, its reader %4; t is %5, p's base %6 and p %7.
    auto Wide = [](unsigned N, const char *Op5, const std::string &List7) {
        return "    %4:gpregs = DRV0" + std::to_string(N) + " %1, 0, %2, 0, " + Op5 + ", 0, " + List7 +
               "\n    %5:gpregs = COPY %4\n";
    };
    const std::string L3 = pL(3), L2 = pL(2), L1 = pL(1);
    const std::vector<std::string> Narrow = {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV1616", "DRV1618", "COPY"};
    pRunCases({
        {"179: the fixed order",
         "    %3:gpregs = DRV0179 %1, 0, %2, " + pL(4) + ", " + pL(6) + "\n    %4:gpregs = COPY %3\n",
         {"DRV1610", "DRV1617", "COPY"},
         {"%5:gp128regs = DRV1610 %1, 0, %2, 0, " + pL(6) + "\n",
          "%3:gpregs = DRV1617 %5.subreg_1, 0, 0, 0, %5.subreg_0, 0, %5.subreg_2, 0, " + pL(4) + "\n"},
         {}},
        {"181 with 3: 1616 over p at subreg_0, then 1618 with a zero",
         Wide(181, "%1", L3),
         Narrow,
         {"%7:gp128regs = INSERT_SUBREG %6, %1, %subreg.subreg_0\n",
          "%5:gp128regs = DRV1616 %1, 0, %2, 0, %7, 0, " + L3 + "\n",
          "%3:gpregs = DRV1618 %5.subreg_0, 0, %5.subreg_2, 0, %5.subreg_1, 0, 0, 0, " + L3 + "\n"},
         {}},
        {"182 with 2",
         Wide(182, "%1", L2),
         Narrow,
         {"= DRV1618 %5.subreg_0, 0, %5.subreg_2, 0, %5.subreg_1, 0, 0, 0, " + L2},
         {}},
        {"181 with 1: 183 over p at subreg_0_subreg_1, then 1618 with subreg_3",
         Wide(181, "%0", L1),
         {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV0183", "DRV1618", "COPY"},
         {"%7:gp128regs = INSERT_SUBREG %6, %0, %subreg.subreg_0_subreg_1\n",
          "%5:gp128regs = DRV0183 %1, 0, %2, 0, %7, " + L1 + ", 0\n",
          "%3:gpregs = DRV1618 %5.subreg_0, 0, %5.subreg_2, 0, %5.subreg_1, 0, %5.subreg_3, 0, " + L1 + "\n"},
         {}},
        {"181 with an empty list: 183, then 1617",
         Wide(181, "%0", "0"),
         {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV0183", "DRV1617", "COPY"},
         {"%3:gpregs = DRV1617 %5.subreg_1, 0, %5.subreg_3, 0, %5.subreg_0, 0, %5.subreg_2, 0, 0\n"},
         {}},
        {"182 not read: 1614",
         "    %4:gpregs = DRV0182 %1, 0, %2, 0, %1, 0, " + L3 + "\n",
         {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV1614"},
         {"%4:gp128regs = DRV1614 %1, 0, %2, 0, %6, 0, " + L3 + "\n"},
         {"DRV1618"}},
        {"180: the 64-bit p, then 719",
         "    %4:gpregs = DRV0180 %1, 0, %2, 0, %1, 0, " + pL(8) + "\n    %5:gpregs = COPY %4\n",
         {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV1615", "DRV0719", "COPY"},
         {"%7:gp64regs = INSERT_SUBREG %6, %1, %subreg.subreg_0\n",
          "%5:gp64regs = DRV1615 %1, 0, %2, 0, %7, 0, " + pL(8) + "\n",
          "%3:gpregs = DRV0719 %5.subreg_0, 0, %5.subreg_1, 0, " + pL(8) + "\n"},
         {}},
    });
}

TEST(DrovaneInserterMemory, RegisterConventionCallsRecordTheirSpecialRegisters)
{
    struct Call {
        unsigned N;
        const char *Reg;
        std::string Op;
    } Calls[] = {{184, "$d0", "DRV1110"}, {185, "$q0", "DRV1111"}};
    for (const Call &C : Calls) {
        SCOPED_TRACE(C.N);
        std::set<uint32_t> Keys;
        VexaMirRun Run = pPseudo(
            "    DRV0" + std::to_string(C.N) + " %0, %1, %2, 0, %2, 0\n",
            [&](MachineFunction &MF) { Keys = drovane_function_info(MF).SpecialRegs; }, C.N);
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {"COPY", "COPY", C.Op, "DRV0302"}}),
                                {std::string(C.Reg) + " = COPY %0\n", "$r60 = COPY %2\n",
                                 "$r48 = " + C.Op + " " + C.Reg + ", 0, $r60, 0, %1, 0, %2, 0, 0 :: (load (s32))"});
        EXPECT_EQ(Keys, (std::set<uint32_t>{249, 0x8105}));
    }
}

TEST(DrovaneInserterMemory, TupleStoresBuildTheirWordsAndPickTheirForm)
{
    struct Store {
        unsigned N;
        int64_t Word;
        std::string Op;
        const char *Class;
        unsigned Words;
    } Stores[] = {
        {310, 0x5800, "DRV1484", "gp160regs", 5},
        {311, 0x5000, "DRV1492", "gp192regs", 6},
        {312, 0x500C, "DRV1486", "gp224regs", 7},
        {312, 0, "DRV1493", "gp224regs", 7},
    };
    static const char *const Index[] = {"subreg_0", "subreg_1", "subreg_2", "subreg_3",
                                        "subreg_4", "subreg_5", "subreg_6"};
    for (const Store &S : Stores) {
        SCOPED_TRACE(S.N);
        std::string Words;
        for (unsigned K = 0; K < S.Words; ++K)
            Words += K % 2 == 0 ? ", %1" : ", %2";
        VexaMirRun Run =
            pPseudo("    %3:gpregs = DRV0" + std::to_string(S.N) + " %1, 0, " + std::to_string(S.Word) + Words + "\n");
        std::vector<std::string> Ops{"IMPLICIT_DEF"};
        std::vector<std::string> Lines{"%4:" + std::string(S.Class) + " = IMPLICIT_DEF"};
        for (unsigned K = 0; K < S.Words; ++K) {
            Ops.push_back("INSERT_SUBREG");
            Lines.push_back("%" + std::to_string(5 + K) + ":" + S.Class + " = INSERT_SUBREG %" + std::to_string(4 + K) +
                            (K % 2 == 0 ? ", %1" : ", %2") + ", %subreg." + Index[K] + "\n");
        }
        Ops.push_back(S.Op);
        Lines.push_back("%3:gpregs = " + S.Op + " %1, 0, 0, 0, " + std::to_string(S.Word) + ", 0, %" +
                        std::to_string(4 + S.Words) + ", 0, 0\n");
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, Ops, {"DRV0302"}}), Lines);
        if (S.Words < 7) {
            EXPECT_EQ(Run.Mir.find("subreg_6"), std::string::npos) << Run.Mir;
        }
    }
}

TEST(DrovaneInserterMemory, TupleStoreForm)
{
    struct Case {
        uint64_t Word;
        uint32_t Kind;
        bool Expected;
    } Cases[] = {
        // Bit 11: c = 5 only; c = 7 asks bits 20 and 22.
        {0x0800 | 5 << 12, 0, true},
        {0x0800 | 4 << 12, 0, false},
        {0x0800 | 7 << 12, 0, false},
        {0x0800 | 7 << 12 | 1 << 20 | 1 << 22, 0, true},
        {0x0800 | 7 << 12 | 1 << 20, 0, false},
        // Bits 2-3 both set: 4 false, 5 true, 7 to bits 20 and 22, others false.
        {0x000C | 4 << 12, 11, false},
        {0x000C | 5 << 12, 0, true},
        {0x000C | 7 << 12 | 1 << 20 | 1 << 22, 0, true},
        {0x000C | 6 << 12, 11, false},
        // Bits 2-3 = 1: the kind's low byte.
        {0x0004, 11, true},
        {0x0004, 0x100, false},
        {0x0004, 0, false},
        {0x0008, 11, false},
        {0, 11, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Word) + " kind " + std::to_string(C.Kind));
        EXPECT_EQ(drovane_tuple_store_form(C.Word, C.Kind), C.Expected);
    }
}

TEST(DrovaneInserterMemory, MessagesAndTransfers)
{
    pRunCases({
        {"309",
         "    %3:gpregs = DRV0309 %1, %2, 0, 0, 0\n",
         {"DRV0691"},
         {"%3:gpregs = DRV0691 0, 0, %1, 0, %2, 0, " + pL(154) + "\n"},
         {}},
        {"323",
         "    %3:gpregs = DRV0323 %1, %2, 0, 0, 0\n",
         {"DRV0691"},
         {"%3:gpregs = DRV0691 %1, 0, %2, 0, 0, 0, " + pL2(186, 154) + "\n"},
         {}},
        {"324",
         "    %3:gpregs = DRV0324 %1, %2, 0, 0, 0\n",
         {"DRV0691"},
         {"%3:gpregs = DRV0691 %1, 0, 0, 0, %2, 0, " + pL(186) + "\n"},
         {}},
        {"317: through R58 and R59",
         "    DRV0317 %0, %1, %2\n",
         {"COPY", "COPY", "COPY", "DRV1534"},
         {"$q0 = COPY %0\n", "$r58 = COPY %1\n", "$r59 = COPY %2\n",
          "DRV1534 $q0, 0, 0, implicit-def $q1, implicit $q0, implicit killed $r58, implicit killed $r59"},
         {}},
        {"321: through new registers",
         "    DRV0321 %0, %1, %2\n",
         {"COPY", "COPY", "COPY", "DRV1538"},
         {"$p0 = COPY %0\n", "%3:gpregs = COPY %1\n", "%4:gpregs = COPY %2\n",
          "DRV1538 $p0, 0, 0, implicit-def $p1, implicit $p0, implicit killed %3, implicit killed %4"},
         {}},
        // The mode of family 33 (93 high) and the form of family 52 (164
        // u32) from the trailing list; a form other than 107 zeroes the
        // high word.
        {"1531",
         "    %3:gp64regs = DRV1531 %0, 0, %0, 0, " + pL2(93, 164) + "\n",
         {"DRV0854", "DRV0852", "DRV0979", "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"},
         {"%4:gp64regs = DRV0854 %0.subreg_0, 0, %0.subreg_0, 0, " + pL2(93, 164) + "\n",
          "%3:gp64regs = INSERT_SUBREG %8, %6, %subreg.subreg_1"},
         {}},
        {"1530 reads family 32",
         "    %3:gp64regs = DRV1530 %0, 0, %0, 0, " + pL2(73, 93) + "\n",
         {"DRV0853", "DRV0852", "DRV0979", "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"},
         {"DRV0853 %0.subreg_0, 0, %0.subreg_0, 0, " + pL(73) + "\n"},
         {}},
    });
}

} // namespace

namespace {

TEST(DrovaneInserterMemory, MessagesTakeTheirPseudosMemoryOperands)
{
    VexaMirRun Run = pPseudo("    %3:gpregs = DRV0324 %1, %2, 0, 0, 0\n", nullptr, 324, false);
    drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, {"DRV0691", "DRV0302"}}),
                            {"%3:gpregs = DRV0691 %1, 0, 0, 0, %2, 0, " + pL(186) + " :: (load (s32))"});
}

} // namespace
