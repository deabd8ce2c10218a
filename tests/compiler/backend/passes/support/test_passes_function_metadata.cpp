/*
 * Checks how the metadata record of an LLVM function is made, filled in and copied to another
 * function. Each test builds a fixture and, where the stage matters, gives the module its stage
 * first, because the first access to a function chooses the parts of its record by that stage.
 * VexaFunctionMetadataAccess makes the record when it is constructed, while
 * DrovaneFunctionMetadataRef makes it only when outputs are set. Later setters change that same
 * record, and the tests read the result back through a plain pointer to it. The tests that run out
 * of memory share the static counters of LlxCountingHeap, which have to be reset around them.
 */
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <string>
#include <vector>

using namespace vexa;
using namespace llvm;

namespace {

// NoModuleMetadata leaves the module without any record, while NoStage gives it a record whose
// stage pointers are all unset. The two are separate cases because both have to end in the same
// default.
enum class ModuleKind { NoModuleMetadata, NoStage, BlendOnly, Fragment, Vertex, Compute, BlendAndFragment };

// Has to run before the first access to a function, since an existing function record is not
// rebuilt when the stage changes. NoStage matches none of the branches and keeps the bare record.
void makeModule(PassesFixture &X, ModuleKind Kind)
{
    if (Kind == ModuleKind::NoModuleMetadata)
        return;
    VexaModuleMetadata *R = X.moduleRecord();
    if (Kind == ModuleKind::BlendOnly || Kind == ModuleKind::BlendAndFragment)
        R->cble = X.make<cmpbe_chunk_CBLE>();
    if (Kind == ModuleKind::Fragment || Kind == ModuleKind::BlendAndFragment)
        R->cfra = X.make<cmpbe_chunk_CFRA>();
    if (Kind == ModuleKind::Vertex)
        R->cver = X.make<cmpbe_chunk_CVER>();
    if (Kind == ModuleKind::Compute)
        R->ccom = X.make<cmpbe_chunk_CCOM>();
}

// Which preload records a bfre holds, as "b", "c", "f", "v".
std::string preloads(const cmpbe_chunk_BFRE &Bfre)
{
    // The letters come in a fixed order whatever was made first, so a bfre with both a vertex and
    // a fragment preload reads "fv".
    return std::string(Bfre.spdb ? "b" : "") + (Bfre.spdc ? "c" : "") + (Bfre.spdf ? "f" : "") + (Bfre.spdv ? "v" : "");
}

TEST(PassesFunctionMetadata, AFunctionGetsTheRecordOfItsModulesStage)
{
    // Two separate choices show in the last case: a blend chunk suppresses fnmd even beside a
    // fragment stage, but the preload record follows the fragment stage, "f" and not "b". With no
    // stage to go by, the function is treated like a compute one.
    const struct {
        const char *What;
        ModuleKind Kind;
        bool Fnmd;
        const char *Preload;
    } Cases[] = {
        {"no module_metadata", ModuleKind::NoModuleMetadata, true, "c"},
        {"a module record without a stage", ModuleKind::NoStage, true, "c"},
        {"blend only", ModuleKind::BlendOnly, false, "b"},
        {"fragment", ModuleKind::Fragment, true, "f"},
        {"vertex", ModuleKind::Vertex, true, "v"},
        {"compute", ModuleKind::Compute, true, "c"},
        {"a blend record beside a fragment stage", ModuleKind::BlendAndFragment, false, "f"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        makeModule(X, Case.Kind);
        Function *F = X.function("f");
        VexaFunctionMetadataAccess Access(X.C, *F);
        ASSERT_TRUE(Access);
        VexaFunctionMetadata *R = Access.getRecord();
        EXPECT_EQ(getFunctionMD(*F).getRecord(), R);
        EXPECT_EQ(R->fnmd != nullptr, Case.Fnmd);
        // A new record starts with variant 0xFFFFFFFF rather than 0, so the 7 stored further down
        // cannot be confused with the starting value.
        EXPECT_EQ(R->fsha.variant, 0xFFFFFFFFu);
        EXPECT_EQ(R->fsha.flags, 0u);
        EXPECT_EQ(R->rt_num, 0u);
        EXPECT_EQ(R->entrypoint_name, nullptr);
        EXPECT_EQ(R->vlkn, nullptr);
        ASSERT_NE(R->bfre, nullptr);
        EXPECT_EQ(preloads(*R->bfre), Case.Preload);
        EXPECT_EQ(R->bfre->pdsc, nullptr);

        // A second access takes the record as it is.
        R->fsha.variant = 7;
        // The text captures the content of the whole record, while the attachment pointer shows
        // that no second node was made. A repeated access that filled the record again would turn
        // the 7 back into 0xFFFFFFFF.
        std::string Before = vexa_metadata_to_yaml(getFunctionMD(*F));
        MDNode *Attachment = F->getMetadata("function_metadata");
        VexaFunctionMetadataAccess Again(X.C, *F);
        EXPECT_EQ(Again.getRecord(), R);
        EXPECT_EQ(F->getMetadata("function_metadata"), Attachment);
        EXPECT_EQ(vexa_metadata_to_yaml(getFunctionMD(*F)), Before);
        EXPECT_EQ(R->fsha.variant, 7u);
    }
}

TEST(PassesFunctionMetadata, AnAccessWithoutMemoryReportsItAndAttachesNothing)
{
    // No memory at all, and room for the function record alone, so that
    // the arena fails in the middle of making it.
    for (bool RecordFits : {false, true}) {
        SCOPED_TRACE(RecordFits);
        LlxCountingHeap::reset();
        // FailAfter is the number of allocations that still succeed. With 0 the arena gets no
        // memory at all; with 1 it gets its first chunk and nothing after that.
        LlxCountingHeap::FailAfter = RecordFits ? 1 : 0;
        PassesFixture X(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
        Function *F = X.function("f");
        if (RecordFits) {
            cmpbep_pool_chunk *Head = X.C.getRecordArena()->Pool->head;
            ASSERT_NE(Head, nullptr);
            // Rounds the size up to a multiple of 8, the step in which the arena hands out memory:
            // a size of 20 would become (20 + 7) / 8 * 8 = 24.
            uint64_t Record = (sizeof(VexaFunctionMetadata) + 7) / 8 * 8;
            // Uses up the chunk except for exactly one function record. The next line proves that
            // the record still fits by taking it, and lowering used afterwards gives that space
            // back. The access can then allocate the record itself, but the parts it points to
            // need a second chunk, which the heap refuses.
            ASSERT_NE(allocateRecord(X.C, Head->capacity - Head->used - Record), nullptr);
            ASSERT_NE(allocateRecord(X.C, sizeof(VexaFunctionMetadata)), nullptr);
            Head->used -= Record;
        }
        VexaFunctionMetadataAccess Access(X.C, *F);
        EXPECT_FALSE(Access);
        // The record must not be attached until all its parts exist, or later code would find a
        // half-made one. This matters in the second round, where the record itself did fit.
        EXPECT_EQ(F->getMetadata("function_metadata"), nullptr);
        EXPECT_FALSE(Access.setMrtt(1));
        EXPECT_FALSE(Access.setUsedSetMask(1));
        EXPECT_FALSE(Access.setVariantFlags("1", 1));
        EXPECT_FALSE(Access.setFragmentOutputs({}, true));
        // The setters have no record to write to and must report that instead of following a null
        // pointer. orShaderFlags has no separate failure value; its 0 is also what a record with
        // no flags gives.
        EXPECT_EQ(Access.orShaderFlags(4), 0u);
    }
    // FailAfter is static and would otherwise go on starving later tests that use this heap.
    LlxCountingHeap::reset();
}

TEST(PassesFunctionMetadata, DollarLists)
{
    // The prefix chooses the base: 0x is 16, 0b is 2, 0o or a leading 0 is 8, so "010" gives 8.
    // Empty pieces between dollars vanish, and a list left with no values has a null pointer. In
    // the last case 4294967296 is one above the 32-bit limit and " 2" begins with a space, so both
    // are dropped while 5 and 9 around them stay.
    const struct {
        const char *Text;
        std::vector<uint32_t> Values;
    } Cases[] = {
        {"3$$0x10$7", {3, 16, 7}},
        {"010", {8}},
        {"0b101", {5}},
        {"0o17$0X1f$0B11", {15, 31, 3}},
        {"", {}},
        {"$$", {}},
        {"$1$", {1}},
        {"4294967295", {0xFFFFFFFFu}},
        // Pieces that are no 32-bit number are skipped.
        {"x$5$4294967296$-1$ 2$9", {5, 9}},
    };
    PassesFixture X;
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Text);
        VexaDollarList List;
        ASSERT_TRUE(vexa_parse_dollar_list(X.C.getRecordArena(), Case.Text, strlen(Case.Text), List));
        EXPECT_EQ(std::vector<uint32_t>(List.Values, List.Values + List.Count), Case.Values);
        EXPECT_EQ(List.Values == nullptr, Case.Values.empty());
    }
    // Only the given length is read.
    VexaDollarList List;
    ASSERT_TRUE(vexa_parse_dollar_list(X.C.getRecordArena(), "12$34", 2, List));
    EXPECT_EQ(std::vector<uint32_t>(List.Values, List.Values + List.Count), std::vector<uint32_t>{12});
    // The values are stored in the arena, so without one the call reports failure.
    EXPECT_FALSE(vexa_parse_dollar_list(nullptr, "1", 1, List));
}

TEST(PassesFunctionMetadata, SettersOfTheAccessObject)
{
    PassesFixture X;
    makeModule(X, ModuleKind::Fragment);
    Function *F = X.function("f");
    VexaFunctionMetadataAccess Access(X.C, *F);
    VexaFunctionMetadata *R = Access.getRecord();

    ASSERT_TRUE(Access.setUsedSetMask(0x5));
    cmpbe_chunk_VLKN *Vlkn = R->vlkn;
    // The second mask replaces the first: 0x9 is expected, not 0x5 | 0x9 = 0xD. The vlkn chunk is
    // made by the first call and used again here.
    ASSERT_TRUE(Access.setUsedSetMask(0x9));
    EXPECT_EQ(R->vlkn, Vlkn) << "made once";
    EXPECT_EQ(R->vlkn->used_set_bitmask, 0x9);

    ASSERT_TRUE(Access.setMrtt(1));
    EXPECT_EQ(R->fnmd->mrtt, 1u);
    // The length 6 covers the whole text. The list has two values, 1 and 0x21, and both count and
    // values go to fnmd.
    ASSERT_TRUE(Access.setVariantFlags("1$0x21", 6));
    ASSERT_EQ(R->fnmd->nof_tvar, 2u);
    EXPECT_EQ(R->fnmd->tvar[1], 0x21u);

    EXPECT_EQ(Access.orShaderFlags(0x3), 0u);
    // The return value is the flags as they were before the call, here the 0x3 of the previous
    // line. The record itself ends at 0x3 | 0x10 = 0x13.
    EXPECT_EQ(Access.orShaderFlags(0x10), 0x3u);
    EXPECT_EQ(R->fsha.flags, 0x13u);

    // A blend shader has no fnmd to set.
    PassesFixture Blend;
    makeModule(Blend, ModuleKind::BlendOnly);
    VexaFunctionMetadataAccess BlendAccess(Blend.C, *Blend.function("b"));
    EXPECT_FALSE(BlendAccess.setMrtt(1));
    EXPECT_FALSE(BlendAccess.setVariantFlags("1", 1));
}

TEST(PassesFunctionMetadata, FragmentOutputs)
{
    const std::vector<VexaFragmentOutput> Two = {{0, 5}, {33, 6}};
    // rt_num gets one bit per output, at its location modulo 32: locations 0 and 33 give bits 0
    // and 1, so 0x3. It does so only when mrtt is 1 and becomes 0 otherwise. Single reduces spdf
    // to one entry of index 0 and type 1, but rt_num still counts both outputs. With flag
    // 0x20000000 spdf is empty and rt_num is not touched.
    const struct {
        const char *What;
        uint32_t Flags;
        uint32_t Mrtt;
        bool Single;
        std::vector<uint32_t> Index, Type;
        uint32_t RtNum;
    } Cases[] = {
        {"no outputs through spdf", 0x20000000u, 1, false, {}, {}, 0x55},
        {"several targets", 0, 1, false, {0, 33}, {5, 6}, 0x3},
        {"one target", 0, 0, false, {0, 33}, {5, 6}, 0},
        {"single", 0, 1, true, {0}, {1}, 0x3},
        {"single, one target", 0, 0, true, {0}, {1}, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        makeModule(X, ModuleKind::Fragment);
        VexaFunctionMetadataAccess Access(X.C, *X.function("f"));
        VexaFunctionMetadata *R = Access.getRecord();
        cmpbe_chunk_SPDf *Earlier = R->bfre->spdf;
        // 0x55 is a marker no case would compute, so a value left alone can be told from one set
        // to 0.
        R->rt_num = 0x55;
        R->fsha.flags = Case.Flags;
        Access.setMrtt(Case.Mrtt);
        // Flags and mrtt must be in the record before this call, because it reads them to decide
        // what to write.
        ASSERT_TRUE(Access.setFragmentOutputs(Two, Case.Single));
        const cmpbe_chunk_SPDf *Spdf = R->bfre->spdf;
        ASSERT_NE(Spdf, nullptr);
        EXPECT_NE(Spdf, Earlier) << "a new one";
        ASSERT_EQ(Spdf->rt_count, Case.Index.size());
        for (uint32_t I = 0; I < Spdf->rt_count; I++) {
            EXPECT_EQ(Spdf->rt_index[I], Case.Index[I] & 0xFF);
            EXPECT_EQ(Spdf->type[I], Case.Type[I]);
            // Addresses and sizes are not known from the outputs given here, so they hold
            // placeholders: 0xFFFFFFFF and 0. setRenderTargetOutputs supplies the sizes.
            EXPECT_EQ(Spdf->return_addr[I], 0xFFFFFFFFu);
            EXPECT_EQ(Spdf->size[I], 0u);
        }
        if (Spdf->rt_count == 0) {
            EXPECT_EQ(Spdf->rt_index, nullptr);
            EXPECT_EQ(Spdf->return_addr, nullptr);
        }
        EXPECT_EQ(R->rt_num, Case.RtNum);
    }

    // Without a bfre there is nothing to put the outputs in.
    PassesFixture X;
    VexaFunctionMetadataAccess Access(X.C, *X.function("f"));
    // Every new record has a bfre, so it has to be removed by hand to reach this case.
    Access.getRecord()->bfre = nullptr;
    EXPECT_FALSE(Access.setFragmentOutputs(Two, false));
}

// A fragment function whose spdf holds the given locations, types 10 + i.
VexaFunctionMetadata *fragmentFunction(PassesFixture &X, Function *F, const std::vector<uint8_t> &Locations,
                                       uint32_t Mrtt = 0)
{
    // The types 10, 11, 12 record each entry's original position, so after some are removed a type
    // of 12 still shows that the third one was kept. mrtt is set before the outputs because rt_num
    // depends on it.
    VexaFunctionMetadataAccess Access(X.C, *F);
    std::vector<VexaFragmentOutput> Outputs;
    for (size_t I = 0; I < Locations.size(); I++)
        Outputs.push_back({Locations[I], static_cast<uint32_t>(10 + I)});
    Access.setMrtt(Mrtt);
    EXPECT_TRUE(Access.setFragmentOutputs(Outputs, false));
    return Access.getRecord();
}

TEST(PassesFunctionMetadata, RenderTargetOutputsKeepTheNamedEntries)
{
    // An output gives a location, a size, a name and the name's length. The result follows the
    // order of spdf and not of the outputs: from locations 0, 1, 2 with types 10, 11, 12, the
    // outputs for 2 and 0 leave locations 0 and 2 with types 10 and 12 and sizes 16 and 32.
    const struct {
        const char *What;
        std::vector<uint8_t> Spdf;
        std::vector<VexaRenderTargetOutput> Outputs;
        std::vector<uint32_t> Index, Type, Size;
        std::vector<std::string> Labels;
    } Cases[] = {
        {"two of three, listed out of order",
         {0, 1, 2},
         {{2, 32, "two", 3}, {0, 16, "zero", 4}},
         {0, 2},
         {10, 12},
         {16, 32},
         {"zero", "two"}},
        {"all", {1, 3}, {{1, 8, "a", 1}, {3, 4, "bc", 2}}, {1, 3}, {10, 11}, {8, 4}, {"a", "bc"}},
        {"none", {0, 1}, {}, {}, {}, {}, {}},
        // Locations spdf lacks are not counted.
        {"a location spdf lacks", {0, 1}, {{5, 8, "five", 4}, {1, 4, "one", 3}}, {1}, {11}, {4}, {"one"}},
        // Never past the outputs, whatever spdf repeats.
        {"a repeated location", {0, 0}, {{0, 2, "z", 1}}, {0}, {10}, {2}, {"z"}},
        {"a name of length 0", {4}, {{4, 1, "", 0}}, {4}, {10}, {1}, {""}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesFixture X;
        makeModule(X, ModuleKind::Fragment);
        Function *F = X.function("f");
        VexaFunctionMetadata *R = fragmentFunction(X, F, Case.Spdf);
        DrovaneFunctionMetadataRef Ref(*F);
        EXPECT_EQ(Ref.getRecord(), R);
        ASSERT_TRUE(Ref.setRenderTargetOutputs(Case.Outputs));
        const cmpbe_chunk_SPDf &Spdf = *R->bfre->spdf;
        ASSERT_EQ(Spdf.rt_count, Case.Index.size());
        ASSERT_EQ(R->fnmd->nof_rt, Case.Index.size());
        for (uint32_t J = 0; J < Spdf.rt_count; J++) {
            SCOPED_TRACE(J);
            EXPECT_EQ(Spdf.rt_index[J], Case.Index[J]);
            EXPECT_EQ(Spdf.type[J], Case.Type[J]);
            EXPECT_EQ(Spdf.size[J], Case.Size[J]);
            const cmpbe_chunk_STRI &Label = R->fnmd->ret_labels[J];
            EXPECT_EQ(llxText(Label), Case.Labels[J]);
            // A label of length 0 may have no data, so its bytes are looked at only when there are
            // some. The byte after the counted ones must be zero, which lets the label be read as
            // a C string as well.
            if (Label.data) {
                EXPECT_EQ(Label.data[Label.size], 0);
                EXPECT_NE(reinterpret_cast<const char *>(Label.data), Case.Outputs[0].Name) << "a copy";
            }
        }
        if (Case.Index.empty()) {
            EXPECT_EQ(Spdf.rt_index, nullptr);
            EXPECT_EQ(Spdf.size, nullptr);
            EXPECT_EQ(Spdf.type, nullptr);
            EXPECT_EQ(Spdf.return_addr, nullptr);
        }
        EXPECT_EQ(R->rt_num, 0u) << "mrtt was not 1";
    }
}

TEST(PassesFunctionMetadata, RenderTargetOutputsMakeWhatIsMissing)
{
    // A record that asked for several targets gains their bits.
    {
        PassesFixture X;
        makeModule(X, ModuleKind::Fragment);
        Function *F = X.function("f");
        VexaFunctionMetadata *R = fragmentFunction(X, F, {1, 2}, 1);
        // Clears the bits that setFragmentOutputs has just written, so those found afterwards come
        // from the call under test. Location 34 is not in spdf and still gives bit 34 - 32 = 2:
        // rt_num is taken from the outputs, not from the entries kept, and ends as 2 | 4 = 6.
        R->rt_num = 0;
        DrovaneFunctionMetadataRef Ref(*F);
        ASSERT_TRUE(Ref.setRenderTargetOutputs({{1, 4, "a", 1}, {34, 4, "b", 1}}));
        EXPECT_EQ(R->rt_num, (1u << 1) | (1u << 2));
    }
    // A function without a record gets one, with spdf also in a vertex
    // module; a first record never counts as asking for several targets.
    {
        PassesFixture X;
        makeModule(X, ModuleKind::Vertex);
        Function *F = X.function("f");
        DrovaneFunctionMetadataRef Ref(*F);
        // Constructing the reference makes nothing; the record appears only with the call below.
        EXPECT_EQ(Ref.getRecord(), nullptr);
        ASSERT_TRUE(Ref.setRenderTargetOutputs({{0, 4, "a", 1}}));
        VexaFunctionMetadata *R = getFunctionMD(*F).getRecord();
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(Ref.getRecord(), R);
        EXPECT_EQ(preloads(*R->bfre), "fv");
        // The new spdf starts with no locations, so the output for location 0 matches nothing and
        // both counts stay 0.
        EXPECT_EQ(R->bfre->spdf->rt_count, 0u);
        ASSERT_NE(R->fnmd, nullptr);
        EXPECT_EQ(R->fnmd->nof_rt, 0u);
        EXPECT_EQ(R->fsha.variant, 0xFFFFFFFFu);
    }
    // A name no 32-bit count holds is refused before anything changes.
    {
        PassesFixture X;
        Function *F = X.function("f");
        DrovaneFunctionMetadataRef Ref(*F);
        // 1 << 32 is the first length that does not fit in 32 bits. The function has no record
        // yet, so a missing attachment afterwards proves that the length was checked first.
        EXPECT_FALSE(Ref.setRenderTargetOutputs({{0, 4, "a", 1ull << 32}}));
        EXPECT_EQ(F->getMetadata("function_metadata"), nullptr);
    }
    // Without memory for the labels the entries stay.
    {
        LlxCountingHeap::reset();
        PassesFixture X(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
        makeModule(X, ModuleKind::Fragment);
        Function *F = X.function("f");
        VexaFunctionMetadata *R = fragmentFunction(X, F, {0, 1, 2});
        // Allows as many allocations as have already been made, so the next one fails. It is set
        // only now because the fixture and the record need memory themselves.
        LlxCountingHeap::FailAfter = LlxCountingHeap::Allocs;
        std::string Long(8000, 'x');
        DrovaneFunctionMetadataRef Ref(*F);
        EXPECT_FALSE(Ref.setRenderTargetOutputs({{2, 4, Long.c_str(), Long.size()}}));
        // The old entries must survive the failure, so the call may not shorten spdf before it has
        // the memory for the labels.
        EXPECT_EQ(R->bfre->spdf->rt_count, 3u);
        EXPECT_EQ(R->bfre->spdf->rt_index[1], 1);
        LlxCountingHeap::reset();
    }
}

TEST(PassesFunctionMetadata, ACopiedFunctionHasItsOwnRecordAndItsListEntries)
{
    PassesFixture X;
    makeModule(X, ModuleKind::Compute);
    Function *F = X.function("f");
    Function *Other = X.function("other");
    Function *G = X.function("g");
    VexaFunctionMetadataAccess Access(X.C, *F);
    VexaFunctionMetadata *R = Access.getRecord();
    R->rt_num = 9;
    R->fnmd->late_codegen = X.name("resume");
    // A separate block of bytes, to show that the copy duplicates the data and not just the
    // pointer to it.
    R->objc.size = 2;
    R->objc.data = X.make<uint8_t>(2);
    MDNode *Note = MDTuple::get(X.C, {MDString::get(X.C, "note")});
    F->setMetadata("vexa.note", Note);

    // Names the function at both ends of the entry, so that a copy which replaced only the first
    // mention would be noticed.
    auto entry = [&](Function *Fn, const char *Tag) {
        return MDTuple::get(X.C, {ValueAsMetadata::get(Fn), MDString::get(X.C, Tag), ValueAsMetadata::get(Fn)});
    };
    NamedMDNode *Kernels = X.M.getOrInsertNamedMetadata("opencl.kernels");
    // An empty entry does not end the scan, unlike the string entry in the second list below. F is
    // found two entries later.
    Kernels->addOperand(MDTuple::get(X.C, {}));
    Kernels->addOperand(entry(Other, "other"));
    Kernels->addOperand(entry(F, "k"));
    Kernels->addOperand(entry(F, "second"));
    // The scan of a list stops at its first entry that names no function.
    NamedMDNode *Stopped = X.M.getOrInsertNamedMetadata("stopped");
    Stopped->addOperand(MDTuple::get(X.C, {MDString::get(X.C, "not a function")}));
    Stopped->addOperand(entry(F, "late"));

    ASSERT_TRUE(vexa_copy_function_metadata(*F, *G, X.M));
    VexaFunctionMetadata *Copy = getFunctionMD(*G).getRecord();
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(Copy, R);
    EXPECT_NE(getFunctionMD(*G), getFunctionMD(*F));
    EXPECT_EQ(Copy->rt_num, 9u);
    EXPECT_EQ(llxText(Copy->fnmd->late_codegen), "resume");
    EXPECT_NE(Copy->fnmd, R->fnmd);
    EXPECT_NE(Copy->bfre->spdc, R->bfre->spdc);
    EXPECT_NE(Copy->objc.data, R->objc.data);
    // Changing the copy and reading the source again shows that the two share neither the record
    // nor its fnmd.
    Copy->rt_num = 10;
    Copy->fnmd->mrtt = 3;
    EXPECT_EQ(R->rt_num, 9u);
    EXPECT_EQ(R->fnmd->mrtt, 0u);
    // Other attachments are handed over as the same node, in contrast to the function record,
    // which is duplicated.
    EXPECT_EQ(G->getMetadata("vexa.note"), Note);

    // One entry for the copy, after the first naming the source, with the
    // copy wherever the entry named the source.
    ASSERT_EQ(Kernels->getNumOperands(), 5u);
    // The four entries grow to five and the new one comes last. MDTuple::get returns the same node
    // for equal content, so comparing pointers compares whole entries; the tag "k" shows that the
    // first entry naming F was taken, not "second".
    MDNode *Added = Kernels->getOperand(4);
    EXPECT_EQ(Added, entry(G, "k"));
    EXPECT_EQ(Stopped->getNumOperands(), 2u);
    EXPECT_EQ(X.M.getNamedMetadata("symbols"), nullptr);
    // Only lists that name the function may grow. The module record must not be added a second
    // time, nor an empty symbols list be made.
    EXPECT_EQ(X.M.getNamedMetadata("module_metadata")->getNumOperands(), 1u);

    // A source without a record leaves the destination without one.
    Function *H = X.function("h");
    G->setMetadata("function_metadata", nullptr);
    // False reports only that there was no record to copy. The other attachments are still carried
    // over, as the note on h shows.
    EXPECT_FALSE(vexa_copy_function_metadata(*G, *H, X.M));
    EXPECT_EQ(H->getMetadata("function_metadata"), nullptr);
    EXPECT_EQ(H->getMetadata("vexa.note"), Note);
}

} // namespace
