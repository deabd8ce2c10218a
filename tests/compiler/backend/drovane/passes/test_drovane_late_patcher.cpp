// "DrovaneLateInstrPatcher" on finished clause bundles under the verifier:
// message-6 clauses folded into the clauses before them (or kept,
// re-encoded), and the blend return points of fragment functions with
// their continuation blocks and the record's render-target outputs.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/passes/vexa_drovane_late_patcher.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// These tests write small functions of clause bundles as text, run the late patcher on them and
// compare the 64-bit header word of each clause that remains. The pClause family writes the
// bundles, pFunction wraps them into a module, and pRun runs the passes and collects the headers
// block by block. Expected words are built with pSet, which goes through the header encoder and
// reports an encoding error as a test failure. The encoder works on the word it is given, so the
// order of nested pSet calls matters. The blend tests also read block marks and return labels
// through pReadOutputs.
uint64_t pSet(uint64_t H, uint32_t Id)
{
    std::string Error;
    uint64_t W = drovane_encode_header_field(H, Id, {}, Error);
    EXPECT_TRUE(Error.empty()) << Error;
    return W;
}

std::string pClause(uint64_t Header, const std::string &Members)
{
    // The header is printed as a signed number because the MIR parser takes immediates that fit a
    // signed 64-bit value: a word with its top bit set, such as 0xFFFFFFFFFFFFFFFF, has to be
    // written as -1. Members must bring its own indentation and line ends.
    return "    BUNDLE {\n      DRV0342 " + std::to_string(int64_t(Header)) + "\n" + Members + "    }\n";
}

// A message-6 clause (1521 sends it, as 1117 does by the emission tables), a
// blend clause (1114 on a symbol), a plain one.
std::string pMessage6(uint64_t Header, const char *Member = "      DRV1521\n")
{
    return pClause(Header, Member);
}
std::string pBlend(uint64_t Header, const char *Symbol = "blend_descriptor_3")
{
    // The ampersand makes the operand an external symbol in MIR, and the symbol's name tells the
    // patcher which render target the blend belongs to.
    return pClause(Header, std::string("      DRV1114 $r1, 0, 0, 0, &") + Symbol + ", 0, 0\n");
}
std::string pPlain(uint64_t Header)
{
    // The instruction is the same in each plain clause, so tests tell such clauses apart by header
    // alone, for example Base and Base | 0x1.
    return pClause(Header, "      $r2 = DRV0979 1, 0, 0\n");
}

// A fragment module's record (in its text form, read when the parsed
// module is first asked) makes its entry point "__entry_f" of kind 2; "f"
// of a module without one is of kind 11.
std::string pFunction(const std::string &Body, bool Fragment)
{
    // The name appears in the IR definition, in the MIR header and in pRun's Prepare hook, and the
    // three have to agree.
    const std::string Name = Fragment ? "__entry_f" : "f";
    // The doubled backslash leaves \0A in the IR text, which LLVM reads as a line break inside the
    // metadata string, so the record is a text of several lines.
    const std::string Record = Fragment
                                   ? "  !module_metadata = !{!0}\n  !0 = !{!1}\n"
                                     "  !1 = distinct !{!\"vexa.module\", !\"---\\0A236: 0\\0A240: {}\\0A...\\0A\"}\n"
                                   : "";
    // The function does not ask for tracksRegLiveness, so the verifier accepts clauses that read
    // registers such as R1 without any live-in list.
    return "--- |\n  define void @" + Name + "() { ret void }\n" + Record + "...\n---\nname: " + Name + "\nbody: |\n" +
           Body + "...\n";
}

// The lowering names uniform sources by the table's own text; the MIR
// parser copies every symbol name, so this pass points the parsed
// operands back at the table before the patcher reads them.
class InternFauNames : public MachineFunctionPass {
  public:
    // LLVM identifies a pass by the address of this variable; its value has no meaning.
    static char ID;
    InternFauNames() : MachineFunctionPass(ID) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // The walk uses instrs() because the plain block iterator steps over a bundle as one unit
        // and would not reach the symbols inside the clauses. Names the table does not know, such
        // as "other", stay as parsed, and target flags are carried over.
        for (MachineBasicBlock &MBB : MF)
            for (MachineInstr &MI : MBB.instrs())
                for (MachineOperand &MO : MI.operands())
                    if (MO.isSymbol())
                        if (const DrovaneFauSpecial *S = drovane_fau_special_by_name(MO.getSymbolName()))
                            MO.ChangeToES(S->Name, MO.getTargetFlags());
        return true;
    }
};
char InternFauNames::ID = 0;
// The registration gives the pass the name by which pRun puts it into the pipeline.
RegisterPass<InternFauNames> InternFauNamesRegistration("test-drovane-intern-fau-names", "", false, false);

// The header words of every block's clauses after the pass.
using Headers = std::vector<std::vector<uint64_t>>;

// What a new clause's header starts with.
const uint64_t Base = drovane_default_header_word();

// Out gets one entry per block in layout order and, within it, one header word per clause in
// order, so H[1][0] is the first clause of the second block. Also runs last on the same patched
// function, for checks that need more than headers.
VexaMirRun pRun(const std::string &Body, Headers &Out, bool Fragment = false,
                std::function<void(MachineFunction &)> Also = nullptr)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    EXPECT_NE(TM, nullptr);
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    // Only fragment runs get the outputs, since the function looked up here exists only under the
    // fragment name. They are set on the module before the passes run, so the patcher finds
    // targets 3 and 5 and has to keep those that a blend names.
    if (Fragment)
        Hooks.Prepare = [](Module &M) {
            // The entry point writes render targets 3 and 5.
            vexa::VexaFunctionMetadataAccess Access(M.getContext(), *M.getFunction("__entry_f"));
            ASSERT_TRUE(bool(Access));
            ASSERT_TRUE(Access.setFragmentOutputs({{3, 1}, {5, 1}}, false));
        };
    Hooks.Step = [&](MachineFunction &MF) {
        Out.clear();
        for (MachineBasicBlock &MBB : MF) {
            // The entry is added before the clauses are looked at, so a block without clauses
            // still takes its place and indices into Out match block positions.
            Out.emplace_back();
            // instrs() yields the bundle heads as well as their members; the opcode test keeps the
            // heads, one for each clause.
            for (MachineInstr &MI : MBB.instrs())
                if (MI.getOpcode() == TargetOpcode::BUNDLE)
                    Out.back().push_back(drovane_clause_header_word(MI));
        }
        if (Also)
            Also(MF);
    };
    // The names have to be interned before the patcher runs, because it reads the symbols of the
    // blend clauses.
    return vexa_mir_run(Ctx, *TM, pFunction(Body, Fragment),
                        {"test-drovane-intern-fau-names", "DrovaneLateInstrPatcher"}, Hooks);
}

size_t pCount(const std::string &Text, const std::string &What)
{
    size_t N = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

// No pass runs here. The test pins two lookups the blend tests build on: the return kind of an
// opcode, and the render target index behind a descriptor name, where uniform code 8 gives 0 and
// code 15 gives 7.
TEST(DrovaneLateInstrPatcher, RegisteredUnderItsNameAndKind)
{
    EXPECT_EQ(drovane_blend_return_kind(drovane_opcode(1106)), 1u);
    EXPECT_EQ(drovane_blend_return_kind(drovane_opcode(1110)), 1u);
    EXPECT_EQ(drovane_blend_return_kind(drovane_opcode(375)), 2u);
    EXPECT_EQ(drovane_blend_return_kind(drovane_opcode(1112)), 2u);
    EXPECT_EQ(drovane_blend_descriptor_index(drovane_fau_special_by_code(8)->Name), 0);
    EXPECT_EQ(drovane_blend_descriptor_index(drovane_fau_special_by_code(15)->Name), 7);
}

// The block holds no other clause and has no predecessor, so there is nothing to merge into. The
// message has to survive because it ends the shader.
TEST(DrovaneLateInstrPatcher, Message6AloneInItsBlockStaysReencoded)
{
    for (const char *Member : {"      DRV1521\n", "      DRV1117 $r1, 0, 0, 0, 0, 0, 0\n"}) {
        SCOPED_TRACE(Member);
        Headers H;
        // The branch is encoded before end of shader; on a word whose flow does not yet branch
        // unconditionally, this is the order to use.
        const uint64_t Eos = pSet(pSet(Base, HF_BR_UNCOND), HF_EOS);
        VexaMirRun Run = pRun("  bb.0:\n" + pMessage6(Eos, Member), H);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        ASSERT_EQ(H.size(), 1u);
        ASSERT_EQ(H[0].size(), 1u);
        EXPECT_EQ(H[0][0], pSet(Eos, HF_MESSAGE_TYPE));
        // For a message type field the decoder answers with the code of the selected modifier, so
        // the expected value is the field's own id and not 1.
        EXPECT_EQ(drovane_decode_modifier(0, H[0][0], HF_MESSAGE_TYPE), uint64_t(HF_MESSAGE_TYPE));
    }
}

TEST(DrovaneLateInstrPatcher, EndOfShaderMessage6MergesOnlyWithOnePredecessor)
{
    const uint64_t Eos = pSet(pSet(Base, HF_BR_UNCOND), HF_EOS);
    // 0x5 sets flag bits 0 and 2, which makes a change to a previous clause's flags visible.
    const uint64_t Flags = drovane_set_header_field_raw(0, Base, HF_BIT_SET, 0x5);
    {
        SCOPED_TRACE("two predecessors: kept");
        Headers H;
        // bb.2 is reached from both bb.0 and bb.1, so no single clause always runs right before
        // the message. The message is kept with its type written in, and both predecessors keep
        // their headers to the bit.
        VexaMirRun Run =
            pRun("  bb.0:\n    successors: %bb.1, %bb.2\n" + pPlain(Flags) + "  bb.1:\n    successors: %bb.2\n" +
                     pPlain(Flags) + "  bb.2:\n" + pMessage6(Eos) + pPlain(Base),
                 H);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 1u) << Run.Mir;
        ASSERT_EQ(H.size(), 3u);
        ASSERT_EQ(H[2].size(), 2u);
        EXPECT_EQ(H[2][0], pSet(Eos, HF_MESSAGE_TYPE));
        EXPECT_EQ(H[0][0], Flags);
        EXPECT_EQ(H[1][0], Flags);
    }
    {
        SCOPED_TRACE("one predecessor: merged into its last clause");
        Headers H;
        const uint64_t Both = Eos;
        // The predecessor has two clauses with different headers, so the checks can tell that the
        // last one takes the merge and the first is left as it was.
        VexaMirRun Run = pRun("  bb.0:\n    successors: %bb.1\n" + pPlain(Base) + pPlain(Flags) + "  bb.1:\n" +
                                  pMessage6(Both) + pPlain(Base),
                              H);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 0u) << Run.Mir;
        ASSERT_EQ(H.size(), 2u);
        ASSERT_EQ(H[0].size(), 2u);
        // The one clause left in bb.1 is the plain one; the message's clause is gone as a whole.
        ASSERT_EQ(H[1].size(), 1u);
        // The flags go, end-of-shader and the clause-end flag come, and the
        // unconditional branch of the message's clause.
        const uint64_t S = H[0][1];
        EXPECT_EQ(drovane_decode_modifier(0, S, HF_BIT_SET), 0u);
        // The expected word starts from Base and not from Flags, so the 0x5 has to be gone and not
        // merely joined by the new fields.
        EXPECT_EQ(S, pSet(pSet(pSet(pSet(Base, HF_BR_UNCOND), HF_EOS), 43), HF_BR_UNCOND));
        EXPECT_EQ(H[0][0], Base);
    }
}

TEST(DrovaneLateInstrPatcher, EndOfShaderMergeEndsWithTheSameHeaderWhateverThePreviousFlow)
{
    // The previous clause ends with no flags, the clause-end flag clear and
    // eos:br_uncond as its flow, whatever flow it had and whether it is the
    // clause before in the block or the one predecessor's last. Where its
    // flow already branches unconditionally, end of shader first is valid
    // too, and gives the same word.
    const uint64_t Eos = pSet(pSet(Base, HF_BR_UNCOND), HF_EOS);
    // Each flow starts with flags 0x5, so the merge has something to clear whichever flow it
    // meets.
    const uint64_t Marked = drovane_set_header_field_raw(0, pSet(Base, 42), HF_BIT_SET, 0x5);
    struct Flow {
        const char *Name;
        uint64_t Header;
        bool Unconditional;
    } Flows[] = {
        {"ef_nbb", Marked, false},
        {"ef_nbb:br_pc", pSet(Marked, HF_BR_PC), false},
        {"ef_we", pSet(Marked, HF_EF_WE), false},
        {"ef_bb:br_uncond", pSet(pSet(Marked, HF_EF_BB), HF_BR_UNCOND), true},
        {"eos:br_uncond", pSet(pSet(Marked, HF_BR_UNCOND), HF_EOS), true},
    };
    // Five flows in two layouts make ten runs, and each has to give the word computed from its own
    // starting header.
    for (const Flow &F : Flows)
        for (bool SameBlock : {true, false}) {
            SCOPED_TRACE(std::string(F.Name) + (SameBlock ? ", the clause before" : ", the predecessor's"));
            uint64_t Want = drovane_set_header_field_raw(0, F.Header, HF_BIT_SET, 0);
            // Raw writes get round the encoder's order rules. Flow value 0 is eos:br_uncond, which
            // the two assertions below confirm by decoding it, and bit 16 is the clause-end flag.
            Want = drovane_set_header_field_raw(0, Want, HF_FLOW, 0);
            Want &= ~(uint64_t(1) << 16);
            ASSERT_EQ(drovane_decode_modifier(0, Want, HF_EOS), 1u);
            ASSERT_EQ(drovane_decode_modifier(0, Want, HF_BR_UNCOND), 1u);
            // For the two flows that already branch, encoding end of shader first must succeed and
            // arrive at the same word. The others skip this check, as that order is not valid for
            // them.
            if (F.Unconditional) {
                const uint64_t Cleared = drovane_set_header_field_raw(0, F.Header, HF_BIT_SET, 0);
                EXPECT_EQ(pSet(pSet(pSet(Cleared, HF_EOS), 43), HF_BR_UNCOND), Want);
            }
            Headers H;
            // In both layouts the clause that takes the merge is the first clause of bb.0, so
            // H[0][0] is the word to check either way.
            const std::string Body = SameBlock ? "  bb.0:\n" + pPlain(F.Header) + pMessage6(Eos) + pPlain(Base)
                                               : "  bb.0:\n    successors: %bb.1\n" + pPlain(F.Header) + "  bb.1:\n" +
                                                     pMessage6(Eos) + pPlain(Base);
            VexaMirRun Run = pRun(Body, H);
            ASSERT_TRUE(Run.Ran) << Run.Errors;
            EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
            EXPECT_EQ(Run.Errors.find("ShaderFlow"), std::string::npos) << Run.Errors;
            EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 0u) << Run.Mir;
            ASSERT_FALSE(H.empty());
            ASSERT_FALSE(H[0].empty());
            EXPECT_EQ(H[0][0], Want);
        }
}

TEST(DrovaneLateInstrPatcher, APredecessorEndingInABranchElsewhereGivesTheClauseBeforeIt)
{
    // The predecessor's last two clauses branch; when the last one branches
    // past the message's block, the clause before it is the one that runs
    // right before the message and takes the merge.
    const uint64_t Eos = pSet(pSet(Base, HF_BR_UNCOND), HF_EOS);
    // Both clauses of bb.0 branch to Target. With %bb.2 the last one leaves for another block, so
    // clause 0 takes the merge; with %bb.1 it leads to the message, so clause 1 does.
    struct Case {
        const char *Target;
        size_t Chosen;
    } Cases[] = {{"%bb.2", 0}, {"%bb.1", 1}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Target);
        Headers H;
        const std::string Branch = std::string("      DRV0376 $r1, 0, ") + C.Target + ", 0, 0\n";
        VexaMirRun Run =
            pRun("  bb.0:\n    successors: %bb.1, %bb.2\n" + pClause(Base, Branch) + pClause(Base, Branch) +
                     "  bb.1:\n" + pMessage6(Eos) + pPlain(Base) + "  bb.2:\n" + pPlain(Base),
                 H);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 0u) << Run.Mir;
        ASSERT_EQ(H[0].size(), 2u);
        EXPECT_EQ(drovane_decode_modifier(0, H[0][C.Chosen], HF_EOS), 1u);
        EXPECT_EQ(H[0][C.Chosen], pSet(Eos, 43));
        // With two clauses, 1 - Chosen is the index of the other one, which must keep its header.
        EXPECT_EQ(H[0][1 - C.Chosen], Base);
    }
}

// The message's clause branches unconditionally but does not end the shader. A previous clause is
// there to take it, yet it is not folded: only its type is written, and the previous header stays
// as it was.
TEST(DrovaneLateInstrPatcher, UnconditionalMessage6StaysReencoded)
{
    Headers H;
    const uint64_t Br = pSet(Base, HF_BR_UNCOND);
    VexaMirRun Run = pRun("  bb.0:\n" + pPlain(Base) + pMessage6(Br), H);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    ASSERT_EQ(H[0].size(), 2u);
    EXPECT_EQ(H[0][0], Base);
    EXPECT_EQ(H[0][1], pSet(Br, HF_MESSAGE_TYPE));
}

TEST(DrovaneLateInstrPatcher, PlainMessage6FoldsItsFlagsAndSecondMessageIntoThePreviousClause)
{
    // Flags 0b1010 with field 39 naming bit 1: bit 3 moves on; field 23
    // holds 24, which the previous clause is re-encoded with.
    Headers H;
    uint64_t W = drovane_set_header_field_raw(0, Base, HF_BIT_SET, 0xA);
    // This field holds a bit number, not a mask: 1 names flag bit 1, which is taken out of 0xA and
    // leaves 0x8.
    W = drovane_set_header_field_raw(0, W, HF_RAW_32_34, 1);
    W = pSet(W, 24);
    ASSERT_EQ(drovane_decode_modifier(0, W, HF_SECOND_MESSAGE_TYPE), 24u);
    // The previous clause has a flag of its own, so the test shows that flags are joined and not
    // replaced: 0x1 with 0x8 gives 0x9.
    const uint64_t Before = drovane_set_header_field_raw(0, Base, HF_BIT_SET, 0x1);
    VexaMirRun Run = pRun("  bb.0:\n" + pPlain(Before) + pMessage6(W) + pPlain(Base), H);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 0u) << Run.Mir;
    ASSERT_EQ(H[0].size(), 2u);
    EXPECT_EQ(drovane_decode_modifier(0, H[0][0], HF_BIT_SET), 0x9u);
    // The expected word is built from Base, so the bit number in HF_RAW_32_34 stays behind with
    // the removed clause; only the flags and the second message type move.
    EXPECT_EQ(H[0][0], pSet(drovane_set_header_field_raw(0, Base, HF_BIT_SET, 0x9), 24));
    EXPECT_EQ(H[0][1], Base);
}

// The message comes first in a block without predecessors, so its flags 0x6 have no clause to go
// to and are dropped with it. The next clause keeps exactly Base | 0x1, which shows that nothing
// is pushed forward either.
TEST(DrovaneLateInstrPatcher, PlainMessage6WithoutPredecessorsGoesAlone)
{
    Headers H;
    const uint64_t W = drovane_set_header_field_raw(0, Base, HF_BIT_SET, 0x6);
    VexaMirRun Run = pRun("  bb.0:\n" + pMessage6(W) + pPlain(Base | 0x1), H);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_EQ(pCount(Run.Mir, "DRV1521"), 0u) << Run.Mir;
    ASSERT_EQ(H[0].size(), 1u);
    EXPECT_EQ(H[0][0], Base | 0x1);
}

// BlockLabels and Pads have one entry per block in layout order. Labels follows the return labels
// of the record and Sizes its render targets, each with a count of its own in the record.
struct Outputs {
    unsigned Count = 0;
    std::vector<uint32_t> Sizes;
    std::vector<std::string> Labels;
    std::vector<std::string> BlockLabels;
    std::vector<bool> Pads;
};

std::function<void(MachineFunction &)> pReadOutputs(Outputs &O)
{
    // O is captured by reference and filled while pRun is working, so it has to outlive that call.
    return [&O](MachineFunction &MF) {
        for (MachineBasicBlock &MBB : MF) {
            // The block data is read before the record is looked at, so the marks can be checked
            // even where no record exists.
            O.BlockLabels.push_back(MBB.getSymbol()->getName().str());
            O.Pads.push_back(MBB.isEHPad());
        }
        const vexa::VexaFunctionMetadata *R = vexa::getFunctionMD(MF.getFunction()).getRecord();
        // On an incomplete record Count stays 0, so a test that expects 0 accepts a missing record
        // as well as an empty one.
        if (R == nullptr || R->fnmd == nullptr || R->bfre == nullptr || R->bfre->spdf == nullptr)
            return;
        O.Count = R->fnmd->nof_rt;
        for (unsigned I = 0; I < R->bfre->spdf->rt_count; ++I)
            O.Sizes.push_back(R->bfre->spdf->size[I]);
        // A label is stored as bytes with a length, so it is copied by size and not as a C string.
        // The copy is needed because the context is local to pRun and gone when the test compares.
        for (unsigned I = 0; I < O.Count; ++I)
            O.Labels.emplace_back(reinterpret_cast<const char *>(R->fnmd->ret_labels[I].data),
                                  R->fnmd->ret_labels[I].size);
    };
}

TEST(DrovaneLateInstrPatcher, BlendOpcodesWithoutAThirdSourceSplitAndMark)
{
    // 375 and 1106-1112 are blends (1106 and 1110 of return kind 1); their
    // descriptors have no third source, so no blend descriptor names a
    // render target and no record is made, but the code after them still
    // begins a marked block.
    struct Case {
        const char *Member;
        // Last puts the blend into the final clause of bb.0, where the existing bb.1 becomes the
        // marked block. Otherwise the blend comes first and the clause after it has to be split
        // off. Both ways end with two blocks, the second one marked.
        bool Last;
    } Cases[] = {
        {"      $r1 = DRV1106 $r1, 0, $r2, 0, $r2, 0, $r2, 0, 0\n", false},
        {"      $r1 = DRV1110 $d1, 0, $r2, 0, 0, 0, 0, 0, 0\n", true},
        {"      $d0 = DRV0375 $d0, 0, $d2, 0, 0\n", false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Member);
        Headers H;
        Outputs O;
        const std::string Body = C.Last ? "  bb.0:\n    successors: %bb.1\n" + pPlain(Base) + pClause(Base, C.Member) +
                                              "  bb.1:\n" + pPlain(Base)
                                        : "  bb.0:\n" + pClause(Base, C.Member) + pPlain(Base);
        VexaMirRun Run = pRun(Body, H, true, pReadOutputs(O));
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        ASSERT_EQ(O.Pads.size(), 2u) << Run.Mir;
        EXPECT_FALSE(O.Pads[0]);
        EXPECT_TRUE(O.Pads[1]);
        EXPECT_EQ(O.Count, 0u);
    }
}

// No block is added: bb.1 gets the exception-pad mark, which serves here to flag a return point,
// and its symbol name becomes the return label.
TEST(DrovaneLateInstrPatcher, BlendInTheLastClauseContinuesAtTheFirstSuccessor)
{
    Headers H;
    Outputs O;
    VexaMirRun Run = pRun("  bb.0:\n    successors: %bb.1\n" + pPlain(Base) + pBlend(Base) + "  bb.1:\n" + pPlain(Base),
                          H, true, pReadOutputs(O));
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    ASSERT_EQ(O.BlockLabels.size(), 2u) << Run.Mir;
    EXPECT_FALSE(O.Pads[0]);
    EXPECT_TRUE(O.Pads[1]);
    // Targets 3 and 5 were set up, but only the one with a blend remains in the record.
    ASSERT_EQ(O.Count, 1u);
    EXPECT_EQ(O.Labels[0], O.BlockLabels[1]);
    // Render target 3 is kept with return kind 2; 5 had no blend.
    EXPECT_EQ(O.Sizes, std::vector<uint32_t>({2}));
}

TEST(DrovaneLateInstrPatcher, BlendBeforeAnotherClauseSplitsItsBlock)
{
    Headers H;
    Outputs O;
    // The descriptor names target 5, yet its label is found at index 0: labels are packed in order
    // and not indexed by target number.
    VexaMirRun Run = pRun("  bb.0:\n" + pBlend(Base, "blend_descriptor_5") + pPlain(Base | 0x1) + pPlain(Base), H, true,
                          pReadOutputs(O));
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    ASSERT_EQ(H.size(), 2u) << Run.Mir;
    EXPECT_EQ(H[0].size(), 1u);
    // The clauses after the blend move together and in their order; the differing first header
    // would show a swap.
    EXPECT_EQ(H[1], std::vector<uint64_t>({Base | 0x1, Base}));
    // The function began with one block and no successor list, so this edge comes from the split.
    EXPECT_NE(Run.Mir.find("successors: %bb.1"), std::string::npos) << Run.Mir;
    ASSERT_EQ(O.Pads.size(), 2u);
    EXPECT_TRUE(O.Pads[1]);
    ASSERT_EQ(O.Count, 1u);
    EXPECT_EQ(O.Labels[0], O.BlockLabels[1]);
}

TEST(DrovaneLateInstrPatcher, EndOfShaderBlendAndUnknownSymbols)
{
    {
        SCOPED_TRACE("end of shader: no continuation, an empty label");
        Headers H;
        Outputs O;
        VexaMirRun Run =
            pRun("  bb.0:\n" + pBlend(pSet(pSet(Base, HF_BR_UNCOND), HF_EOS)) + pPlain(Base), H, true, pReadOutputs(O));
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        // The plain clause after the blend stays in bb.0, since a blend that ends the shader has
        // nothing to return to.
        EXPECT_EQ(H.size(), 1u) << Run.Mir;
        // The target still counts as written. Its label is present but empty, so the count and the
        // labels stay in step.
        ASSERT_EQ(O.Count, 1u);
        EXPECT_EQ(O.Labels[0], "");
        EXPECT_FALSE(O.Pads[0]);
    }
    {
        // The symbol names no blend descriptor, so no target can be recorded. Splitting and
        // marking depend on the clause being a blend, not on its symbol.
        SCOPED_TRACE("another symbol: no record, still split and marked");
        Headers H;
        Outputs O;
        VexaMirRun Run = pRun("  bb.0:\n" + pBlend(Base, "other") + pPlain(Base), H, true, pReadOutputs(O));
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        ASSERT_EQ(H.size(), 2u) << Run.Mir;
        EXPECT_TRUE(O.Pads[1]);
        EXPECT_EQ(O.Count, 0u);
    }
}

// This is the same body that splits in a fragment function. Here the function's kind rules out the
// whole treatment: no split, no mark and no record.
TEST(DrovaneLateInstrPatcher, OtherKindsRecordNoBlend)
{
    // Without a module record "f" is of kind 11.
    Headers H;
    Outputs O;
    VexaMirRun Run = pRun("  bb.0:\n" + pBlend(Base) + pPlain(Base), H, false, pReadOutputs(O));
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_EQ(H.size(), 1u) << Run.Mir;
    EXPECT_FALSE(O.Pads[0]);
    EXPECT_EQ(O.Count, 0u);
}

} // namespace
