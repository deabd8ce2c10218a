/*
 * Checks that records attached to modules, functions and symbols through metadata carriers come
 * back whole after printing, bitcode and cloning, and are freed with their context. Small builders
 * make the input, and each transport then carries a module into a second context, where the
 * records have to be decoded from the carriers' text. Order matters: a record is handed to a
 * carrier, filled in through its pointer, and brought into the text by vexa_metadata_sync before
 * the module travels. Other tests feed YAML text to the reader directly, try which metadata nodes
 * pass as carriers, and compare clones with and without the remap step.
 */
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_resume.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace vexa;
using namespace llvm;

namespace {

// The handle type picks the record: HandleT::RecordType gives both the size to allocate and the
// type returned. No constructor runs, and the callers do not free the result, because its memory
// belongs to the context C. The pointer is not checked here, so a test whose heap may refuse has
// to check it itself.
template <typename HandleT> typename HandleT::RecordType *newRecord(LLVMContext &C)
{
    return static_cast<typename HandleT::RecordType *>(allocateRecord(C, sizeof(typename HandleT::RecordType)));
}

// Makes a definition, not a declaration: the function takes and returns nothing and has one entry
// block. M owns it through the last argument of Create.
Function *addFunction(Module &M, const char *Name)
{
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(M.getContext()), false),
                                   GlobalValue::ExternalLinkage, Name, &M);
    // The block needs its terminator, or the printed module would not parse again. The builder can
    // be a temporary because it writes straight into the block.
    IRBuilder<>(BasicBlock::Create(M.getContext(), "entry", F)).CreateRetVoid();
    return F;
}

// The module of the transport tests: one module, two function and three
// symbol carriers with their values, and one symbol carrier without a
// record. The values are set after the carriers were made, so only a sync
// puts them into the text.
std::unique_ptr<Module> buildModule(VexaContext &C)
{
    auto M = std::make_unique<Module>("records", C);
    VexaModuleMetadata *Root = newRecord<VexaModuleMD>(C);
    // The carrier keeps pointing at Root rather than at a copy, which is why the version can still
    // be set through Root afterwards.
    setModuleMD(*M, VexaModuleMD::create(C, Root));
    Root->version = 35;
    const char *Names[] = {"f", "g"};
    for (unsigned I = 0; I < 2; I++) {
        VexaFunctionMetadata *R = newRecord<VexaFunctionMD>(C);
        setFunctionMD(*addFunction(*M, Names[I]), VexaFunctionMD::create(C, R));
        // Gives f the number 11 and g the number 12, so that swapped carriers would show.
        R->rt_num = 11 + I;
    }
    for (unsigned I = 0; I < 3; I++) {
        VexaSymbol *S = newRecord<VexaSymbolMD>(C);
        addSymbolMD(*M, VexaSymbolMD::create(C, S));
        // The addresses are 0x100, 0x200 and 0x300, so each one also tells the position its symbol
        // was added at.
        S->address = 0x100 * (I + 1);
    }
    // Added last, so the test finds it at index 3, behind the three symbols with records.
    addSymbolMD(*M, VexaSymbolMD::create(C, nullptr));
    return M;
}

// Carries the module through textual IR. Into is a context of its own, so no metadata node or
// record of the source can be reached from the result. A parse failure is recorded here and null
// is returned, which the caller has to check.
std::unique_ptr<Module> viaText(Module &M, VexaContext &Into)
{
    std::string Text;
    raw_string_ostream OS(Text);
    M.print(OS, nullptr);
    SMDiagnostic Error;
    // OS.str() flushes the stream first, so the parser sees the whole text.
    std::unique_ptr<Module> Result = parseAssemblyString(OS.str(), Error, Into);
    EXPECT_TRUE(Result) << Error.getMessage().str();
    return Result;
}

// Carries the module through bitcode held in memory, with the same contract as viaText: null after
// a recorded failure.
std::unique_ptr<Module> viaBitcode(Module &M, VexaContext &Into)
{
    SmallVector<char, 0> Buffer;
    raw_svector_ostream OS(Buffer);
    WriteBitcodeToFile(M, OS);
    // The whole module is read at once, not lazily, so Buffer may go away when this function
    // returns.
    Expected<std::unique_ptr<Module>> Result =
        parseBitcodeFile(MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "records"), Into);
    // An Expected that holds an error has to have it taken out before it is destroyed. toString
    // consumes it and gives the message.
    if (!Result) {
        ADD_FAILURE() << toString(Result.takeError());
        return nullptr;
    }
    return std::move(*Result);
}

// One way of moving a module into another context. The tests loop over these so that the same
// expectations hold for both forms.
struct Transport {
    const char *Name;
    std::unique_ptr<Module> (*Carry)(Module &, VexaContext &);
};
const Transport Transports[] = {{"printed and parsed", viaText}, {"bitcode", viaBitcode}};

TEST(LlxMetadata, CarriersSurvivePrintingAndBitcodeWithTheirRecords)
{
    for (const Transport &T : Transports) {
        SCOPED_TRACE(T.Name);
        VexaContext C;
        std::unique_ptr<Module> M = buildModule(C);

        // Before the sync the texts hold the records as they were made.
        {
            // Declared before Back, so the module is destroyed first and its context after it. The
            // same order is kept wherever a context and a module meet in these tests.
            VexaContext Stale;
            std::unique_ptr<Module> Back = T.Carry(*M, Stale);
            ASSERT_TRUE(Back);
            ASSERT_NE(getModuleMD(*Back).getRecord(), nullptr);
            // The record in C already says 35, but the text dates from VexaModuleMD::create, when
            // the version was still 0.
            EXPECT_EQ(getModuleMD(*Back).getRecord()->version, 0u);
        }

        // Writes the current field values into the carriers' text. Without it the checks below
        // would read 0 again, as the block above does.
        vexa_metadata_sync(*M);
        VexaContext Other;
        std::unique_ptr<Module> Back = T.Carry(*M, Other);
        ASSERT_TRUE(Back);
        VexaModuleMD Root = getModuleMD(*Back);
        ASSERT_TRUE(Root);
        // The carrier must live in the new context. The cast compares it with the LLVMContext base
        // of Other.
        EXPECT_EQ(&Root.getCarrier()->getContext(), static_cast<LLVMContext *>(&Other));
        ASSERT_NE(Root.getRecord(), nullptr);
        EXPECT_EQ(Root.getRecord()->version, 35u);
        // Decoded once: the same record on every request.
        EXPECT_EQ(getModuleMD(*Back).getRecord(), Root.getRecord());

        for (unsigned I = 0; I < 2; I++) {
            Function *F = Back->getFunction(I == 0 ? "f" : "g");
            ASSERT_NE(F, nullptr);
            VexaFunctionMD FMD = getFunctionMD(*F);
            ASSERT_TRUE(FMD);
            ASSERT_NE(FMD.getRecord(), nullptr);
            EXPECT_EQ(FMD.getRecord()->rt_num, 11 + I);
        }
        // Two functions with separate carriers must not end up sharing one after the trip.
        EXPECT_NE(getFunctionMD(*Back->getFunction("f")), getFunctionMD(*Back->getFunction("g")));

        std::vector<VexaSymbolMD> Symbols = getSymbolMDs(*Back);
        ASSERT_EQ(Symbols.size(), 4u);
        for (unsigned I = 0; I < 3; I++) {
            ASSERT_NE(Symbols[I].getRecord(), nullptr) << I;
            EXPECT_EQ(Symbols[I].getRecord()->address, 0x100 * (I + 1));
        }
        // No record made, none comes back.
        EXPECT_EQ(Symbols[3].getMetadataID(), unsigned(VexaSymbolMDKind));
        EXPECT_EQ(Symbols[3].getText(), "");
        EXPECT_EQ(Symbols[3].getRecord(), nullptr);
    }
}

TEST(LlxMetadata, AResumeNameAndNestedRecordsSurviveTransport)
{
    for (const Transport &T : Transports) {
        SCOPED_TRACE(T.Name);
        VexaContext C;
        Module M("resume", C);
        Function *F = addFunction(M, "f");
        VexaFunctionMetadata *R = newRecord<VexaFunctionMD>(C);
        R->fnmd = static_cast<cmpbe_chunk_FNMD *>(allocateRecord(C, sizeof(cmpbe_chunk_FNMD)));
        // The size counts the nine characters of the name. The data gets ten bytes, which leaves
        // one behind the text.
        R->fnmd->late_codegen.size = 9;
        R->fnmd->late_codegen.data = static_cast<uint8_t *>(allocateRecord(C, 10));
        memcpy(R->fnmd->late_codegen.data, "vexa-late", 9);
        // All 32 bits are set so that the ones without a text form show by their absence. The
        // expected 0x3DE7 consists of bits 0 to 2, 5 to 8 and 10 to 13.
        R->fsha.variant = 0xFFFFFFFFu;
        setFunctionMD(*F, VexaFunctionMD::create(C, R));
        VexaSymbol *S = newRecord<VexaSymbolMD>(C);
        // An array of three elements whose element type is a further record behind a pointer, so
        // writing and reading must follow two levels of nesting.
        S->type.tpar = static_cast<cmpbe_chunk_TPAR *>(allocateRecord(C, sizeof(cmpbe_chunk_TPAR)));
        S->type.tpar->array_size = 3;
        S->type.tpar->element_type.tpsa = static_cast<cmpbe_chunk_TPSA *>(allocateRecord(C, sizeof(cmpbe_chunk_TPSA)));
        S->type.tpar->element_type.tpsa->kind = 89;
        addSymbolMD(M, VexaSymbolMD::create(C, S));
        // Runs after the nested parts are filled in, since the carriers were created from records
        // whose final content has to reach the text.
        vexa_metadata_sync(M);

        VexaContext Other;
        std::unique_ptr<Module> Back = T.Carry(M, Other);
        ASSERT_TRUE(Back);
        Function *G = Back->getFunction("f");
        EXPECT_EQ(vexa_function_resume_name(*G), "vexa-late");
        // Variant bits without text (3, 4, 9, 14 and up) do not come back.
        EXPECT_EQ(getFunctionMD(*G).getRecord()->fsha.variant, 0x3DE7u);
        std::vector<VexaSymbolMD> Symbols = getSymbolMDs(*Back);
        ASSERT_EQ(Symbols.size(), 1u);
        const cmpbe_chunk_TPAR *Array = Symbols[0].getRecord()->type.tpar;
        ASSERT_NE(Array, nullptr);
        EXPECT_EQ(Array->array_size, 3u);
        ASSERT_NE(Array->element_type.tpsa, nullptr);
        EXPECT_EQ(Array->element_type.tpsa->kind, 89u);
    }
}

TEST(LlxMetadata, TextComesBackByteForByte)
{
    // Quotes, backslashes and control characters have to be escaped in printed IR. A backslash
    // followed by 41 is the hard case: left unescaped, it would be read back as the letter A. The
    // odd characters sit in YAML comments, so the reader still finds the key 236 with the value 9.
    const std::string Text = "---\n# a \"double quote\", a backslash and two hex digits \\41\\0a,\r\n"
                             "# and a tab\there\n236: 9\n...\n";
    for (const Transport &T : Transports) {
        SCOPED_TRACE(T.Name);
        VexaContext C;
        Module M("escape", C);
        VexaMD Node = vexa_metadata_from_yaml(VexaModuleMDKind, Text, C);
        ASSERT_TRUE(Node);
        // No sync runs in this test, so what is compared is the text as given, not one written
        // from a record.
        EXPECT_EQ(Node.getText(), Text);
        setModuleMD(M, VexaModuleMD::get(Node.getCarrier()));
        VexaContext Other;
        std::unique_ptr<Module> Back = T.Carry(M, Other);
        ASSERT_TRUE(Back);
        VexaModuleMD Root = getModuleMD(*Back);
        ASSERT_TRUE(Root);
        EXPECT_EQ(Root.getText().str(), Text);
        ASSERT_NE(Root.getRecord(), nullptr);
        EXPECT_EQ(Root.getRecord()->version, 9u);
    }
}

TEST(LlxMetadata, TextsAreReadAsFarAsTheyGo)
{
    // Each row gives a text, whether a record comes of it, and the version then read. A bad value
    // leaves the field at 0: 4294967296 is one more than a uint32_t can hold. An unknown key such
    // as 999 does not undo the 7 read before it.
    const struct {
        const char *Text;
        bool HasRecord;
        uint32_t Version;
    } Cases[] = {
        {"", false, 0},
        {"---\n...\n", false, 0},
        {"---\n236: 12\n...\n", true, 12},
        {"236: 0x20\n", true, 32},
        // Errors go to standard error; what was read stays.
        {"---\n236: 7\n999: 1\n...\n", true, 7},
        {"---\n236: seven\n...\n", true, 0},
        {"---\n236: 4294967296\n...\n", true, 0},
        {"just a scalar\n", true, 0},
    };
    VexaContext C;
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Text);
        VexaModuleMD Node = VexaModuleMD::get(vexa_metadata_from_yaml(VexaModuleMDKind, Case.Text, C).getCarrier());
        ASSERT_TRUE(Node);
        EXPECT_EQ(Node.getText(), Case.Text);
        // Must stop the test on a mismatch, because the next check reads through the record
        // pointer.
        ASSERT_EQ(Node.getRecord() != nullptr, Case.HasRecord);
        if (Case.HasRecord) {
            EXPECT_EQ(Node.getRecord()->version, Case.Version);
        }
    }
    // And back to text: the key is written also at zero.
    VexaModuleMetadata *R = newRecord<VexaModuleMD>(C);
    VexaModuleMD Zero = VexaModuleMD::create(C, R);
    EXPECT_EQ(vexa_metadata_to_yaml(Zero), "---\n236:             0\n...\n");
    EXPECT_EQ(vexa_metadata_to_yaml(VexaModuleMD::create(C, nullptr)), "");
    // An unknown kind number gives a null handle instead of a carrier.
    EXPECT_FALSE(vexa_metadata_from_yaml(7, "", C));
}

TEST(LlxMetadata, OnlyCarriersAreTakenForCarriers)
{
    VexaContext C;
    MDString *Tag = MDString::get(C, "vexa.function");
    MDString *Text = MDString::get(C, "");
    // A carrier is a distinct tuple of exactly two operands, a known tag and a string. Each
    // rejected row breaks one of these conditions. Distinct matters because LLVM merges uniqued
    // nodes with equal operands, which would make one node of two carriers. The tag
    // "vexa.functions" is one letter too long, so comparing a prefix would not be enough.
    const struct {
        const char *What;
        Metadata *MD;
        unsigned Kind;
    } Cases[] = {
        {"module", MDTuple::getDistinct(C, {MDString::get(C, "vexa.module"), Text}), VexaModuleMDKind},
        {"function", MDTuple::getDistinct(C, {Tag, Text}), VexaFunctionMDKind},
        {"symbol", MDTuple::getDistinct(C, {MDString::get(C, "vexa.symbol"), Text}), VexaSymbolMDKind},
        {"uniqued", MDTuple::get(C, {Tag, Text}), 0},
        {"other tag", MDTuple::getDistinct(C, {MDString::get(C, "vexa.functions"), Text}), 0},
        {"three operands", MDTuple::getDistinct(C, {Tag, Text, Text}), 0},
        {"text not a string", MDTuple::getDistinct(C, {Tag, MDTuple::get(C, {})}), 0},
        {"null text", MDTuple::getDistinct(C, {Tag, nullptr}), 0},
        {"string", Tag, 0},
        {"null", nullptr, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Has to accept null and metadata that is not a tuple, and answer with an empty handle of
        // kind 0.
        VexaMD Node = VexaMD::get(Case.MD);
        EXPECT_EQ(Node.getMetadataID(), Case.Kind);
        EXPECT_EQ(bool(Node), Case.Kind != 0);
        // The typed handle is stricter: a module or symbol carrier is valid as VexaMD but gives a
        // null VexaFunctionMD.
        EXPECT_EQ(bool(VexaFunctionMD::get(Case.MD)), Case.Kind == VexaFunctionMDKind);
    }
}

// A function record with a part the text does not carry.
VexaFunctionMetadata *functionRecord(LLVMContext &C, uint32_t RtNum)
{
    VexaFunctionMetadata *R = newRecord<VexaFunctionMD>(C);
    R->rt_num = RtNum;
    R->dbug = static_cast<cmpbe_chunk_DBUG *>(allocateRecord(C, sizeof(cmpbe_chunk_DBUG)));
    R->dbug->size = 4;
    // Four bytes without a terminator, so readers must go by the size.
    R->dbug->data = static_cast<uint8_t *>(allocateRecord(C, 4));
    memcpy(R->dbug->data, "dbg!", 4);
    return R;
}

TEST(LlxMetadata, AClonedModuleGetsOneCopyPerCarrier)
{
    VexaContext C;
    Module M("source", C);
    // One carrier for two functions. The clone has to keep that sharing, with one new carrier for
    // both and not one for each.
    VexaFunctionMD Shared = VexaFunctionMD::create(C, functionRecord(C, 5));
    Function *F = addFunction(M, "f");
    Function *G = addFunction(M, "g");
    setFunctionMD(*F, Shared);
    setFunctionMD(*G, Shared);
    addSymbolMD(M, VexaSymbolMD::create(C, nullptr));
    // Needed for the clone at the end, which gets its record from the text and expects the 5
    // there.
    vexa_metadata_sync(M);

    ValueToValueMapTy VMap;
    std::unique_ptr<Module> Clone = CloneModule(M, VMap);
    // The mapping is all the step gets to match source carriers with their clones, so it must be
    // the one CloneModule has just filled.
    ASSERT_TRUE(vexa_metadata_remap(VMap));
    VexaFunctionMD CF = getFunctionMD(*Clone->getFunction("f"));
    VexaFunctionMD CG = getFunctionMD(*Clone->getFunction("g"));
    ASSERT_TRUE(CF);
    EXPECT_NE(CF, Shared);
    EXPECT_EQ(CF, CG);
    ASSERT_NE(CF.getRecord(), nullptr);
    EXPECT_NE(CF.getRecord(), Shared.getRecord());
    EXPECT_EQ(CF.getRecord(), CG.getRecord());
    EXPECT_EQ(CF.getRecord()->rt_num, 5u);
    // A deep copy, with what the text does not carry.
    ASSERT_NE(CF.getRecord()->dbug, nullptr);
    EXPECT_NE(CF.getRecord()->dbug, Shared.getRecord()->dbug);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(CF.getRecord()->dbug->data), 4), "dbg!");
    // Writing to the copy proves that the two records share no storage: the source must still say
    // 5.
    CF.getRecord()->rt_num = 6;
    EXPECT_EQ(Shared.getRecord()->rt_num, 5u);
    // The source keeps its own.
    EXPECT_EQ(getFunctionMD(*F), Shared);
    // Without a record, without a record.
    std::vector<VexaSymbolMD> Symbols = getSymbolMDs(*Clone);
    ASSERT_EQ(Symbols.size(), 1u);
    // A carrier without a record is still replaced by a new one in the clone.
    EXPECT_NE(Symbols[0], getSymbolMDs(M)[0]);
    EXPECT_EQ(Symbols[0].getRecord(), nullptr);
    // A second remap of the same mapping copies nothing more.
    VexaFunctionMetadata *Copy = CF.getRecord();
    // Had the step copied again, the pointer compared next would differ, and changes made to the
    // first copy would be lost.
    ASSERT_TRUE(vexa_metadata_remap(VMap));
    EXPECT_EQ(getFunctionMD(*Clone->getFunction("f")).getRecord(), Copy);

    // Without the remap step the clone reads its text: what the text
    // carries, and nothing else.
    ValueToValueMapTy Plain;
    std::unique_ptr<Module> Read = CloneModule(M, Plain);
    VexaFunctionMD RF = getFunctionMD(*Read->getFunction("f"));
    ASSERT_NE(RF.getRecord(), nullptr);
    EXPECT_EQ(RF.getRecord()->rt_num, 5u);
    // The source has this part, but it can reach a clone only through the remap step.
    EXPECT_EQ(RF.getRecord()->dbug, nullptr);
}

// A function cloned into its own module keeps the same carrier, unlike one in a cloned module. The
// remap step then has nothing to copy and must still report success.
TEST(LlxMetadata, ACloneWithinTheModuleShares)
{
    VexaContext C;
    Module M("within", C);
    VexaFunctionMD Node = VexaFunctionMD::create(C, functionRecord(C, 3));
    Function *F = addFunction(M, "f");
    setFunctionMD(*F, Node);
    ValueToValueMapTy VMap;
    Function *Copy = CloneFunction(F, VMap);
    ASSERT_TRUE(vexa_metadata_remap(VMap));
    EXPECT_EQ(Copy->getParent(), &M);
    EXPECT_EQ(Copy->getMetadata("function_metadata"), F->getMetadata("function_metadata"));
    EXPECT_EQ(getFunctionMD(*Copy), Node);
    EXPECT_EQ(getFunctionMD(*Copy).getRecord(), Node.getRecord());
}

TEST(LlxMetadata, ThirtyOneCarriersEndWithTheirContext)
{
    // The counters are static and shared by the whole program, so they start from zero here.
    LlxCountingHeap::reset();
    {
        // The context gets its own arena over the counting heap. The inner scope ends it before
        // the counters are compared.
        VexaContext C(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
        Module M("many", C);
        std::set<void *> Records;
        for (unsigned I = 0; I < 31; I++) {
            VexaSymbol *S = newRecord<VexaSymbolMD>(C);
            ASSERT_NE(S, nullptr);
            S->address = I;
            VexaSymbolMD Node = VexaSymbolMD::create(C, S);
            ASSERT_TRUE(Node);
            addSymbolMD(M, Node);
            // A set of addresses, so its size of 31 shows that no record was handed out twice.
            Records.insert(S);
        }
        EXPECT_EQ(Records.size(), 31u);
        // The arena lists each carrier's metadata as its own, which is how it can be released with
        // the context.
        EXPECT_EQ(C.getRecordArena()->OwnedVexaMetadata.size(), 31u);
        vexa_metadata_sync(M);
        std::vector<VexaSymbolMD> Symbols = getSymbolMDs(M);
        ASSERT_EQ(Symbols.size(), 31u);
        EXPECT_EQ(Symbols[30].getRecord()->address, 30u);
        EXPECT_NE(Symbols[30].getText().find("259:"), StringRef::npos);
    }
    // Keeps the next check from passing on 0 == 0, had the arena not used this heap.
    EXPECT_GT(LlxCountingHeap::Allocs, 0);
    // Release counts each call, so equality rules out blocks left over as well as surplus
    // releases.
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
}

} // namespace
