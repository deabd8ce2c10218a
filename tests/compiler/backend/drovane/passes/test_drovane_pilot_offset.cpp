// "DrovanePilotOffset" on machine functions read from MIR into a context
// with records: the module's FAU layout and list, the function's pilot
// flag; the result checked under the verifier.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pilot_offset.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/CodeGen/MIRPrinter.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Kind of a FAU list entry that supplies one 16-bit half; read as a signed 16-bit number, 0xFFFE
// is -2.
constexpr uint16_t HalfWord = 0xFFFE;

// The function "f" of one block: the store's data (%2) and a constant move
// of its base (%3), the store (its address operands are %0 and %1), a
// return. Virtual registers are numbered in the order they first appear.
std::string pFunction(const std::string &Data, const std::string &Store)
{
    // The IR stub is called "f" because PilotModule looks the machine function up under that name.
    // The text uses up %0 to %3, so registers made by the pass print from %4 on, and the expected
    // lines rely on that. $r1 and $r2 must be live-ins, since with tracksRegLiveness the verifier
    // rejects reads of undefined physical registers.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n"
           "  bb.0:\n    liveins: $r1, $r2\n    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n"
           "    " +
           Data + "\n    %3:gpregs = DRV0979 32, 0, 0\n    " + Store + "\n    DRV0302\n...\n";
}

// An undefined value is enough here: the tests look at which of the four words, subreg_0 to
// subreg_3, gets copied, not at what it holds.
const std::string Data128 = "%2:gp128regs = IMPLICIT_DEF";
// Stores 16 bytes at the base in %3, which pFunction sets to 32. A layout that covers this store
// therefore starts with the piece {32, 16, 0}.
const std::string Store16 = "DRV1657 %2, 0, %0, 0, %1, 0, %3, 0, 0, 0, 0";

// Members are destroyed in reverse order, so PM goes first and takes the wrapper pass it owns with
// it, while the module, the target machine and the context are still alive. Keep PM declared after
// them.
struct PilotModule {
    vexa::VexaContext Ctx;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    std::unique_ptr<Module> M;
    // Owned by PM once run; the machine functions live as long as PM.
    MachineModuleInfoWrapperPass *MMIWP = nullptr;
    legacy::PassManager PM;
    bool Added = false;
    cmpbe_chunk_MOMD *Options = nullptr;

    explicit PilotModule(const std::string &Mir)
    {
        if (!TM)
            return;
        MMIWP = new MachineModuleInfoWrapperPass(TM.get());
        // A parse failure frees the wrapper at once and leaves MMIWP null, which is what ok()
        // reports; a missing target machine ends the same way. function() and run() use the
        // pointer unchecked, so ok() must hold before either is called.
        if (!llxParseMir(Ctx, *TM, Mir, MMIWP->getMMI(), M)) {
            delete MMIWP;
            MMIWP = nullptr;
        }
    }
    ~PilotModule()
    {
        // After PM.add() the manager deletes the pass, and a second delete here would free it
        // twice. After a failed setup the pointer is null and delete does nothing.
        if (!Added)
            delete MMIWP;
    }
    bool ok() const { return MMIWP != nullptr; }
    MachineFunction &function() { return *MMIWP->getMMI().getMachineFunction(*M->getFunction("f")); }

    void pilot(bool Flag = true)
    {
        // pilot(false) still opens the function's record but sets no flag, while not calling
        // pilot() at all stands for a function without a record. The assertion below leaves only
        // this method, not the calling test.
        vexa::VexaFunctionMetadataAccess Access(Ctx, *M->getFunction("f"));
        ASSERT_TRUE(Access);
        if (Flag)
            Access.orShaderFlags(vexa::VexaPilotFunctionFlag);
    }
    cmpbe_chunk_MOMD &options()
    {
        // The module record is made on the first call and reused later, so layout() and
        // constants() can be called in either order and fill the same options. A test that calls
        // neither keeps a module without this record.
        if (Options == nullptr) {
            auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
            vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
            R->momd = Options = llxMake<cmpbe_chunk_MOMD>(Ctx);
        }
        return *Options;
    }
    // Pieces of the pilot's output block: {FAU position, size, offset in the
    // block}.
    void layout(const std::vector<cmpbe_chunk_PLOC> &Pieces)
    {
        cmpbe_chunk_MOMD &O = options();
        // Count and array come from one vector and have to agree. The pieces are copied into
        // memory made through Ctx, so the caller's vector may go away; a second call replaces the
        // layout instead of extending it.
        O.nof_ploc = static_cast<uint32_t>(Pieces.size());
        O.ploc = llxMake<cmpbe_chunk_PLOC>(Ctx, O.nof_ploc);
        std::copy(Pieces.begin(), Pieces.end(), O.ploc);
    }
    // The FAU list: {kind, position, low half, high half}.
    void constants(std::initializer_list<cmpbe_chunk_RLOC> Entries)
    {
        cmpbe_chunk_MOMD &O = options();
        O.nof_rloc = static_cast<uint32_t>(Entries.size());
        O.rloc = llxMake<cmpbe_chunk_RLOC>(Ctx, O.nof_rloc);
        std::copy(Entries.begin(), Entries.end(), O.rloc);
    }

    std::string mir()
    {
        std::string Text;
        raw_string_ostream OS(Text);
        printMIR(OS, function());
        return OS.str();
    }
    bool run()
    {
        // The wrapper goes in before the pass, so that the pass works on the machine functions
        // parsed into it. Added is set right away to hand over ownership. A PilotModule can run
        // once only, since a second call would add the same wrapper again.
        PM.add(MMIWP);
        Added = true;
        PM.add(createDrovanePilotOffsetPass());
        return PM.run(*M);
    }
};

// The function's text without the header lines that name nothing of the
// code, for comparing before and after.
std::string pBody(const std::string &Mir)
{
    size_t At = Mir.find("body:");
    return At == std::string::npos ? Mir : Mir.substr(At);
}

struct PilotCase {
    const char *Name;
    std::string Mir;
    // A worked layout: {32, 16, 0} says that block bytes 0 to 15 sit at FAU position 32, and {96,
    // 4, 4} that block bytes 4 to 7 are wanted at 96. The data a store at 32 puts at 36 must then
    // be stored at 96 too.
    std::vector<cmpbe_chunk_PLOC> Layout;
    // Lines, in order, that the block holds afterwards.
    std::vector<std::string> Lines;
    // The stores added.
    unsigned Stores;
};

void pExpectInOrder(const std::string &Mir, const std::vector<std::string> &Lines)
{
    // Each search starts behind the previous match, so the lines must appear in the given order
    // while other lines may stand between them. The first miss ends the helper but not the calling
    // test.
    size_t At = 0;
    for (const std::string &L : Lines) {
        size_t Found = Mir.find(L, At);
        ASSERT_NE(Found, std::string::npos) << L << "\n" << Mir;
        At = Found + L.size();
    }
}

TEST(DrovanePilotOffset, OutputBytesAreStoredAgainWhereTheLayoutWantsThem)
{
    // As the last expected line in most cases, the original store shows that it stays in the block
    // and that the added stores come before it.
    const std::string Tail = Store16;
    // The implicit-def names the uniform register of the position's word, position / 4: 96 gives
    // $ur24, 200 gives $ur50, and 300, 301 and 302 all give $ur75. A store wider than a word still
    // names just the first register. The piece picks the data: offset 8 with size 8 joins words 2
    // and 3, offset 2 with size 2 is one aligned half, but offset 1 with size 2 is split into
    // single bytes.
    const PilotCase Cases[] = {
        {"a word at B + 4 also at 96: word 1 of the data, uniform register 24",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {96, 4, 4}},
         {"%4:gpregs = COPY %2.subreg_1", "DRV1660 %4, 0, %0, 0, %1, 0, 96, 0, 0, 0, 0, implicit-def $ur24", Tail},
         1},
        {"two words at B + 8 also at 200: a GP64Regs register from words 2 and 3",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {200, 8, 8}},
         {"%4:gp64regs = IMPLICIT_DEF", "%5:gpregs = COPY %2.subreg_2",
          "%6:gp64regs = INSERT_SUBREG %4, %5, %subreg.subreg_0", "%7:gpregs = COPY %2.subreg_3",
          "%8:gp64regs = INSERT_SUBREG %6, %7, %subreg.subreg_1",
          "DRV1662 %8, 0, %0, 0, %1, 0, 200, 0, 0, 0, 0, implicit-def $ur50", Tail},
         1},
        {"two bytes from byte 1: two one-byte extracts and stores, none beyond the run",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {300, 2, 1}},
         {"%4:gpregs = COPY %2.subreg_0", "%5:gpregs = DRV1044 %4, " + std::to_string(0x10 | 35 << 8) + ", 0",
          "DRV1663 %5, 0, %0, 0, %1, 0, 300, 0, 0, 0, 0, implicit-def $ur75", "%6:gpregs = COPY %2.subreg_0",
          "%7:gpregs = DRV1044 %6, " + std::to_string(0x10 | 42 << 8) + ", 0",
          "DRV1663 %7, 0, %0, 0, %1, 0, 301, 0, 0, 0, 0, implicit-def $ur75", Tail},
         2},
        {"the high half of word 0 in one move and a two-byte store",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {302, 2, 2}},
         {"%5:gpregs = DRV1043 %4, " + std::to_string(0x10 | 91 << 8) + ", 0",
          "DRV1658 %5, 0, %0, 0, %1, 0, 302, 0, 0, 0, 0, implicit-def $ur75", Tail},
         1},
        {"three aligned bytes in one three-byte store of the word",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {400, 3, 12}},
         {"%4:gpregs = COPY %2.subreg_3", "DRV1659 %4, 0, %0, 0, %1, 0, 400, 0, 0, 0, 0, implicit-def $ur100", Tail},
         1},
        {"a whole store elsewhere too: the data register as it is",
         pFunction(Data128, Store16),
         {{32, 16, 0}, {64, 16, 0}},
         {"DRV1657 %2, 0, %0, 0, %1, 0, 64, 0, 0, 0, 0, implicit-def $ur16", Tail},
         1},
        {"the base-0 form 1117 of a GPRegs register",
         pFunction("%2:gpregs = COPY $r1", "DRV1117 %2, 0, %0, 0, %1, 0, 0"),
         {{0, 4, 0}, {128, 4, 0}},
         {"DRV1660 %2, 0, %0, 0, %1, 0, 128, 0, 0, 0, 0, implicit-def $ur32", "DRV1117 %2, 0, %0, 0, %1, 0, 0"},
         1},
    };
    for (const PilotCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        PilotModule P(C.Mir);
        ASSERT_TRUE(P.ok());
        P.pilot();
        P.layout(C.Layout);
        // Verifying before the run as well means that a failure after it comes from the pass and
        // not from the input text.
        EXPECT_TRUE(passesVerified(P.function()));
        EXPECT_TRUE(P.run());
        EXPECT_TRUE(passesVerified(P.function()));
        const std::string Mir = P.mir();
        pExpectInOrder(Mir, C.Lines);
        size_t Added = 0;
        // The input's own store carries no implicit-def of a uniform register and every added one
        // carries exactly one, so the number of matches is the number of stores added.
        for (size_t At = Mir.find("implicit-def $ur"); At != std::string::npos;
             At = Mir.find("implicit-def $ur", At + 1))
            ++Added;
        EXPECT_EQ(Added, C.Stores) << Mir;
    }
}

TEST(DrovanePilotOffset, NothingChangesWithoutAPilotOrAFurtherPosition)
{
    const struct {
        const char *Name;
        bool Record;
        bool Flag;
        std::vector<cmpbe_chunk_PLOC> Layout;
    } Cases[] = {
        {"no function record", false, false, {{32, 16, 0}, {96, 4, 4}}},
        {"bit 29 clear", true, false, {{32, 16, 0}, {96, 4, 4}}},
        {"the whole store maps to where it is", true, true, {{32, 16, 0}}},
        {"no layout at all", true, true, {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        PilotModule P(pFunction(Data128, Store16));
        ASSERT_TRUE(P.ok());
        if (C.Record)
            P.pilot(C.Flag);
        // An empty layout is not passed on, so "no layout at all" is a module without an options
        // record rather than one with zero pieces.
        if (!C.Layout.empty())
            P.layout(C.Layout);
        const std::string Before = pBody(P.mir());
        EXPECT_FALSE(P.run());
        // The answer false and the unchanged text are checked separately: a pass that edits and
        // reports nothing would slip past the first check alone.
        EXPECT_EQ(pBody(P.mir()), Before);
        EXPECT_TRUE(passesVerified(P.function()));
    }
}

TEST(DrovanePilotOffset, TheFAUListIsStoredBeforeTheFirstStore)
{
    PilotModule P(pFunction(Data128, Store16));
    ASSERT_TRUE(P.ok());
    P.pilot();
    // The single piece maps the store to where it already is, so every added store comes from the
    // constants.
    P.layout({{32, 16, 0}});
    // Kind -2 keeps the low half alone; any other kind takes both halves.
    P.constants({{HalfWord, 0, 0x1234, 0x99}, {HalfWord, 4, 0x5678, 0}, {0xFFFF, 8, 0x0002, 0x0001}});
    EXPECT_TRUE(P.run());
    EXPECT_TRUE(passesVerified(P.function()));
    // 0x1234 is 4660, its high half 0x99 being dropped; 0x5678 is 22136; low 2 and high 1 give 1 *
    // 65536 + 2 = 65538. Each goes out as a four-byte store at positions 0, 4 and 8, hence $ur0 to
    // $ur2, with the address operands %0 and %1 of the existing store.
    pExpectInOrder(P.mir(),
                   {"%4:gpregs = DRV0979 4660, 0, 0", "DRV1660 %4, 0, %0, 0, %1, 0, 0, 0, 0, 0, 0, implicit-def $ur0",
                    "%5:gpregs = DRV0979 22136, 0, 0", "DRV1660 %5, 0, %0, 0, %1, 0, 4, 0, 0, 0, 0, implicit-def $ur1",
                    "%6:gpregs = DRV0979 65538, 0, 0", "DRV1660 %6, 0, %0, 0, %1, 0, 8, 0, 0, 0, 0, implicit-def $ur2",
                    Store16});
}

TEST(DrovanePilotOffset, APilotWithoutAnFAUStoreGetsNoConstants)
{
    // No FAU store here, so there are no address operands to build constant stores from; the flag
    // and a non-empty list alone must not change the function.
    const std::string Mir = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                            "body: |\n  bb.0:\n    %0:gpregs = DRV0979 1, 0, 0\n    DRV0302\n...\n";
    PilotModule P(Mir);
    ASSERT_TRUE(P.ok());
    P.pilot();
    P.constants({{HalfWord, 0, 0x1234, 0}});
    const std::string Before = pBody(P.mir());
    EXPECT_FALSE(P.run());
    EXPECT_EQ(pBody(P.mir()), Before);
}

TEST(DrovanePilotOffset, TheFAUStoresAreNoMemoryStoresAndHaveTheirByteCounts)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const TargetInstrInfo &TII = *TM->getSubtargetImpl()->getInstrInfo();
    // Indexed by K for both families, which list their sizes in the same order: K = 3 is 1117 and
    // 1660 with 4 bytes, K = 0 is 1114 and 1657 with 16.
    const unsigned Bytes[8] = {16, 2, 3, 4, 6, 8, 1, 12};
    for (unsigned K = 0; K < 8; ++K) {
        for (unsigned First : {1114u, 1657u}) {
            SCOPED_TRACE(First + K);
            EXPECT_FALSE(TII.get(drovane_opcode(First + K)).mayStore());
            EXPECT_EQ(drovane_pilot_store_bytes(drovane_opcode(First + K)), Bytes[K]);
        }
    }
    // These are the numbers just outside both families, 1114 to 1121 and 1657 to 1664, plus the
    // constant move 979. Zero is the answer for an instruction that is no such store.
    for (unsigned Other : {1113u, 1122u, 1656u, 1665u, 979u})
        EXPECT_EQ(drovane_pilot_store_bytes(drovane_opcode(Other)), 0u) << Other;
}

TEST(DrovanePilotOffset, TheArgumentCreatesThePass)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovanePilotOffset"));
    ASSERT_NE(Info, nullptr);
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    EXPECT_EQ(Info->getTypeInfo(), drovane_pilot_offset_id());
    // The registered constructor returns a new pass that the caller owns, so the unique_ptr frees
    // it.
    std::unique_ptr<Pass> P(Info->getNormalCtor()());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassName(), StringRef("Drovane Pilot Offset"));
}

} // namespace
