// The fourteen pipelines: their shapes and the edits between them, the
// selection by GPU and shader kind, every name resolving after the back
// end's registration alone, and every analysis a pass requires in this
// LLVM available where it runs. Its own executable: nothing but the back
// end's registration registers LLVM's passes here.

#include "compiler/backend/pipeline/vexa_backend_pipeline_names.h"
#include "compiler/backend/pipeline/vexa_backend_pipelines.h"
#include "compiler/backend/pipeline/vexa_backend_recipes.h"
#include "compiler/backend/vexa_backend.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/LegacyPassManagers.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace llvm;

namespace {

using R = VexaRecipeEntry;

const VexaRecipe &recipe(VexaPipelineId Id)
{
    return vexa_backend_recipe(Id);
}

// The pipeline table is indexed by the enum's own value, so its rows have to stand in the order of
// VexaPipelineId. A row out of place would put the wrong builder name into the failure traces.
const char *builderName(VexaPipelineId Id)
{
    return vexa_backend_pipelines()[static_cast<unsigned>(Id)].name;
}

// Every non-group position, top to bottom with the groups expanded.
void flatten(const std::vector<R> &List, std::vector<const R *> &Out)
{
    // A group adds nothing of its own to Out, only its members, at whatever depth they stand. Out
    // receives pointers into List, so the recipe has to stay alive and unchanged while they are in
    // use.
    for (const R &E : List) {
        if (E.kind == VexaRecipeKind::FunctionGroup || E.kind == VexaRecipeKind::LoopGroup)
            flatten(E.members, Out);
        else
            Out.push_back(&E);
    }
}

// Repeats are kept, so the result counts positions rather than passes. The instruction selector
// and the assembly printer are no passes looked up by name and get the placeholders "<selector>"
// and "<printer>", which keeps their places in the order testable.
std::vector<std::string> flatNames(const VexaRecipe &Recipe)
{
    std::vector<const R *> Flat;
    flatten(Recipe.entries, Flat);
    std::vector<std::string> Names;
    for (const R *E : Flat)
        Names.push_back(E->kind == VexaRecipeKind::InstSelector ? "<selector>"
                        : E->kind == VexaRecipeKind::AsmPrinter ? "<printer>"
                                                                : E->name);
    return Names;
}

// Here a name counts once however often it stands in the recipe, and the selector and printer are
// left out. The fragment recipe has 214 positions this way but 134 names.
std::set<std::string> created(const VexaRecipe &Recipe)
{
    std::set<std::string> Names;
    std::vector<const R *> Flat;
    flatten(Recipe.entries, Flat);
    for (const R *E : Flat)
        if (E->kind == VexaRecipeKind::Pass)
            Names.insert(E->name);
    return Names;
}

// std::count returns a signed difference; the cast lets the result be compared with unsigned
// literals such as 2u without mixing signs.
size_t count(const std::vector<std::string> &Names, const char *Name)
{
    return static_cast<size_t>(std::count(Names.begin(), Names.end(), Name));
}

// The top level as the variants' table writes it: a group as "[n]".
std::vector<std::string> topLevel(const VexaRecipe &Recipe)
{
    // The number in brackets counts direct members, so a loop group inside a function group counts
    // as one there. A group of 27 whose ninth member is a loop group of four is written "[27]" but
    // flattens to 30 positions.
    std::vector<std::string> Out;
    for (const R &E : Recipe.entries)
        Out.push_back(E.kind == VexaRecipeKind::FunctionGroup ? "[" + std::to_string(E.members.size()) + "]" : E.name);
    return Out;
}

// Returns the first pair with this key, or null when the pass drops nothing. The shape test shows
// that no key stands twice in a recipe, so the first match is the whole answer. The pointer leads
// into the recipe's own list.
const VexaReleasePair *pairOf(const VexaRecipe &Recipe, const char *Key)
{
    for (const VexaReleasePair &P : Recipe.releases)
        if (P.key == Key)
            return &P;
    return nullptr;
}

TEST(BackendPipelines, EveryRecipeHasItsShape)
{
    // The four numbers check one another. For the fragment pipeline, 28 top-level entries are 21
    // single ones and 7 groups with 27 + 14 + 7 + 27 + 6 + 1 + 108 = 190 direct members; 21 + 190
    // = 211, and the loop group counted there as one holds four passes, which gives 214 positions.
    struct Shape {
        VexaPipelineId id;
        size_t top, positions, names, pairs;
    };
    const Shape Shapes[] = {
        {VexaPipelineId::Fragment, 28, 214, 134, 29},      {VexaPipelineId::FragmentGx01, 28, 214, 134, 29},
        {VexaPipelineId::SpirvFragment, 28, 210, 133, 29}, {VexaPipelineId::SpirvFragmentGx01, 28, 210, 133, 29},
        {VexaPipelineId::FixedFunction, 26, 195, 129, 27}, {VexaPipelineId::FixedFunctionGx01, 26, 195, 129, 27},
        {VexaPipelineId::Geometry, 26, 192, 126, 27},      {VexaPipelineId::GeometryGx01, 26, 192, 126, 27},
        {VexaPipelineId::Blend, 25, 191, 125, 27},         {VexaPipelineId::BlendGx01, 25, 191, 125, 27},
        {VexaPipelineId::Vertex, 29, 195, 128, 27},        {VexaPipelineId::VertexGx01, 29, 195, 128, 27},
        {VexaPipelineId::Compute, 26, 197, 127, 28},       {VexaPipelineId::Kind15, 22, 192, 123, 29},
    };
    // The fragment recipe's list of kept analyses serves as the measure for the other recipes. It
    // is compared as a set, so the order in a recipe's list does not matter, and the size of 37
    // keeps the shared set from changing in all recipes unnoticed.
    std::set<std::string> Analyses(recipe(VexaPipelineId::Fragment).analyses.begin(),
                                   recipe(VexaPipelineId::Fragment).analyses.end());
    EXPECT_EQ(Analyses.size(), 37u);
    for (const Shape &S : Shapes) {
        const VexaRecipe &Recipe = recipe(S.id);
        SCOPED_TRACE(builderName(S.id));
        EXPECT_EQ(Recipe.entries.size(), S.top);
        EXPECT_EQ(flatNames(Recipe).size(), S.positions);
        std::set<std::string> Names = created(Recipe);
        EXPECT_EQ(Names.size(), S.names);
        EXPECT_EQ(Recipe.releases.size(), S.pairs);
        // Every pair names passes the recipe creates, no key twice.
        std::set<std::string> Keys;
        for (const VexaReleasePair &P : Recipe.releases) {
            // A misspelt name in a pair would do no harm that shows elsewhere: a key that no
            // position carries is never looked up by the validator below, and an analysis the
            // assembly does not know is passed over. So the names are checked here.
            EXPECT_TRUE(Names.count(P.key)) << P.key;
            EXPECT_TRUE(Keys.insert(P.key).second) << P.key;
            for (const std::string &A : P.analyses)
                EXPECT_TRUE(Names.count(A)) << P.key << " drops " << A;
        }
        EXPECT_EQ(std::set<std::string>(Recipe.analyses.begin(), Recipe.analyses.end()), Analyses);
        // The machine function is freed at the very end, after the printer, because whatever stood
        // behind this position would find no machine code left to work on.
        EXPECT_EQ(flatNames(Recipe).back(), "freemachinefunction");
        // Nothing nests deeper than a loop group in a function group.
        for (const R &E : Recipe.entries)
            for (const R &M : E.members)
                for (const R &L : M.members)
                    EXPECT_EQ(L.kind, VexaRecipeKind::Pass);
    }
}

// The release pairs stand in the order of their keys' first positions,
// every list in the order of its analyses' first positions.
TEST(BackendPipelines, ReleasePairsFollowFirstPositions)
{
    for (unsigned I = 0; I < VexaPipelineCount; I++) {
        const VexaRecipe &Recipe = recipe(static_cast<VexaPipelineId>(I));
        SCOPED_TRACE(builderName(static_cast<VexaPipelineId>(I)));
        std::vector<std::string> Flat = flatNames(Recipe);
        // Gives the index of a name's first position. A name that is not in the recipe gives the
        // size of the list, which is larger than any real index.
        auto first = [&](const std::string &Name) { return std::find(Flat.begin(), Flat.end(), Name) - Flat.begin(); };
        // Neighbours are compared with a strict less-than, which also rules out the same key twice
        // in a row. Starting at 1 makes a list with no pair or one pair pass without a comparison.
        for (size_t P = 1; P < Recipe.releases.size(); P++)
            EXPECT_LT(first(Recipe.releases[P - 1].key), first(Recipe.releases[P].key)) << Recipe.releases[P].key;
        for (const VexaReleasePair &P : Recipe.releases)
            for (size_t A = 1; A < P.analyses.size(); A++)
                EXPECT_LT(first(P.analyses[A - 1]), first(P.analyses[A])) << P.key;
    }
}

TEST(BackendPipelines, TheReferenceRecipe)
{
    const VexaRecipe &Ref = recipe(VexaPipelineId::Fragment);
    std::vector<std::string> Flat = flatNames(Ref);
    EXPECT_EQ(Flat.front(), "assumption-cache-tracker");
    // These are positions, not objects: an analysis stands again where a later pass needs it after
    // an earlier one has dropped it or its group has ended. The zero for machine-cse belongs with
    // the one for DrovaneConstCSE, since this pipeline runs the own pass in its place.
    const std::pair<const char *, size_t> Counts[] = {
        {"domtree", 9},
        {"basicaa", 8},
        {"aa", 8},
        {"machinedomtree", 7},
        {"loops", 6},
        {"dce", 5},
        {"VexaVerifyIR", 2},
        {"VexaOptimizeNode", 3},
        {"gvn", 2},
        {"branch-folder", 2},
        {"machine-cse", 0},
        {"DrovaneNoATestVariant", 1},
        {"DrovaneConstCSE", 1},
        {"scalar-evolution", 2},
    };
    for (const auto &C : Counts)
        EXPECT_EQ(count(Flat, C.first), C.second) << C.first;
    auto at = [&](const char *Name) { return std::find(Flat.begin(), Flat.end(), Name) - Flat.begin(); };
    // The selector needs the branch probabilities directly before it and finalize-isel directly
    // behind it. A name missing from the recipe would give the list's size for its index and fail
    // these sums.
    EXPECT_EQ(at("<selector>"), at("branch-prob") + 1);
    EXPECT_EQ(at("finalize-isel"), at("<selector>") + 1);
    // Together with the shape test this fixes the end of the recipe: of 214 positions
    // freemachinefunction is index 213, the printer 212 and the first DrovaneStaticInstrCount 209.
    EXPECT_EQ(at("<printer>"), at("DrovaneStaticInstrCount") + 3);
    EXPECT_EQ(Flat[Flat.size() - 2], "<printer>");
    EXPECT_EQ(topLevel(Ref), (std::vector<std::string>{"assumption-cache-tracker",
                                                       "profile-summary-info",
                                                       "tbaa",
                                                       "scoped-noalias",
                                                       "collector-metadata",
                                                       "machine-branch-prob",
                                                       "pre-isel-intrinsic-lowering",
                                                       "VexaMemDeps",
                                                       "[27]",
                                                       "VexaAlphaInfo",
                                                       "[14]",
                                                       "VexaPilotShader",
                                                       "[7]",
                                                       "vexa-expand-lib-calls",
                                                       "[27]",
                                                       "rewrite-symbols",
                                                       "[6]",
                                                       "DrovaneHWIssues",
                                                       "VexaFunctionOrder",
                                                       "VexaTexCombineAnalysis",
                                                       "VexaIndexAllocation",
                                                       "VexaTexCombine",
                                                       "DrovaneTexelFetchYUV",
                                                       "[1]",
                                                       "VexaUniformAllocation",
                                                       "VexaFeaturePresence",
                                                       "VexaGlobalVarAlloc",
                                                       "[108]"}));
    // The loop group stands at 15.9, between the scalar evolution and the
    // own load and store vectoriser.
    const R &G15 = Ref.entries[14];
    // Entry numbers in the comments count from one, indexes from zero: 15.9 is
    // entries[14].members[8]. The assertion on the size stops the test before the indexing below
    // could run past the end.
    ASSERT_EQ(G15.members.size(), 27u);
    EXPECT_EQ(G15.members[7].name, "scalar-evolution");
    ASSERT_EQ(G15.members[8].kind, VexaRecipeKind::LoopGroup);
    // The loop group's members are wrapped in a temporary recipe so that flatNames can read them.
    // The two empty lists stand for the kept analyses and the release pairs, which flatNames does
    // not look at.
    EXPECT_EQ(flatNames(VexaRecipe{G15.members[8].members, {}, {}}),
              (std::vector<std::string>{"indvars", "loop-rotate", "loop-deletion", "VexaIndVarSimplify"}));
    EXPECT_EQ(G15.members[9].name, "VexaLoadStoreVectorizer");
    ASSERT_NE(pairOf(Ref, "gvn"), nullptr);
    // The order counts, since it follows the first positions in this recipe. Here basicaa and aa
    // come before phi-values; in the fixed-function recipe, checked further down, phi-values comes
    // first and its gvn pair is ordered to match.
    EXPECT_EQ(pairOf(Ref, "gvn")->analyses,
              (std::vector<std::string>{"basicaa", "aa", "phi-values", "memdep", "loops", "lazy-branch-prob",
                                        "lazy-block-freq", "opt-remark-emitter"}));
}

// Every Gx01 twin is its pipeline with machine CSE after the early LICM
// in the place of the own constant CSE, and the same pairs; the pipelines
// every GPU shares carry that edit themselves.
TEST(BackendPipelines, Gx01TwinsDifferByMachineCSEAlone)
{
    const std::pair<VexaPipelineId, VexaPipelineId> Twins[] = {
        {VexaPipelineId::Fragment, VexaPipelineId::FragmentGx01},
        {VexaPipelineId::SpirvFragment, VexaPipelineId::SpirvFragmentGx01},
        {VexaPipelineId::FixedFunction, VexaPipelineId::FixedFunctionGx01},
        {VexaPipelineId::Geometry, VexaPipelineId::GeometryGx01},
        {VexaPipelineId::Blend, VexaPipelineId::BlendGx01},
        {VexaPipelineId::Vertex, VexaPipelineId::VertexGx01},
    };
    for (const auto &T : Twins) {
        SCOPED_TRACE(builderName(T.second));
        const VexaRecipe &Base = recipe(T.first);
        const VexaRecipe &Twin = recipe(T.second);
        std::vector<std::string> Expected = flatNames(Base);
        // The erase comes first and the insert searches the list afresh, because erasing from a
        // vector invalidates iterators behind the erased place. One name goes and one comes, so
        // the twin keeps its pipeline's number of positions, 214 for the fragment pair.
        Expected.erase(std::find(Expected.begin(), Expected.end(), "DrovaneConstCSE"));
        Expected.insert(std::find(Expected.begin(), Expected.end(), "early-machinelicm") + 1, "machine-cse");
        EXPECT_EQ(flatNames(Twin), Expected);
        // Equal top levels mean that the exchange leaves each function group at its size. Moving
        // one of the two passes into another group would change two of the bracketed numbers.
        EXPECT_EQ(topLevel(Twin), topLevel(Base));
        ASSERT_EQ(Twin.releases.size(), Base.releases.size());
        // Since a pair may name only passes its recipe creates, and the twin no longer creates
        // DrovaneConstCSE, equal pairs also mean that the own constant CSE takes no part in any
        // release. Whoever gives it a pair has to give the twins one of their own.
        for (size_t I = 0; I < Base.releases.size(); I++) {
            EXPECT_EQ(Twin.releases[I].key, Base.releases[I].key);
            EXPECT_EQ(Twin.releases[I].analyses, Base.releases[I].analyses);
        }
    }
    // These two have no twin to compare with, so the exchange is looked for directly: machine CSE
    // once, right behind the first early-machinelicm, and no own constant CSE.
    for (VexaPipelineId Id : {VexaPipelineId::Compute, VexaPipelineId::Kind15}) {
        std::vector<std::string> Flat = flatNames(recipe(Id));
        EXPECT_EQ(count(Flat, "machine-cse"), 1u);
        EXPECT_EQ(count(Flat, "DrovaneConstCSE"), 0u);
        EXPECT_EQ(*(std::find(Flat.begin(), Flat.end(), "early-machinelicm") + 1), "machine-cse");
    }
}

TEST(BackendPipelines, TheVariantsTopLevels)
{
    const std::vector<std::string> Head = {
        "assumption-cache-tracker", "profile-summary-info",       "tbaa", "scoped-noalias", "collector-metadata",
        "machine-branch-prob",      "pre-isel-intrinsic-lowering"};
    // Puts the seven shared entries in front, then the memory dependences unless MemDeps is false,
    // as for kind 15 alone. The first function group therefore has index 8 in the other pipelines
    // and index 7 in kind 15.
    auto with = [&](std::vector<std::string> Tail, bool MemDeps = true) {
        std::vector<std::string> L = Head;
        if (MemDeps)
            L.push_back("VexaMemDeps");
        L.insert(L.end(), Tail.begin(), Tail.end());
        return L;
    };
    const std::vector<std::string> Middle = {"DrovaneHWIssues", "VexaFunctionOrder", "VexaTexCombineAnalysis",
                                             "VexaIndexAllocation", "VexaTexCombine"};
    // Builds what follows the head: the caller's own start, the five shared module passes, then
    // the closing run. The two flags leave out a pass in its place, and Last is the
    // code-generation group with its size. Start is taken by value, so moving from it touches
    // nothing of the caller's.
    auto tail = [&](std::vector<std::string> Start, bool TexelFetch, bool FeaturePresence, const char *Last) {
        std::vector<std::string> L = std::move(Start);
        L.insert(L.end(), Middle.begin(), Middle.end());
        if (TexelFetch)
            L.push_back("DrovaneTexelFetchYUV");
        L.push_back("[1]");
        L.push_back("VexaUniformAllocation");
        if (FeaturePresence)
            L.push_back("VexaFeaturePresence");
        L.push_back("VexaGlobalVarAlloc");
        L.push_back(Last);
        return L;
    };
    // The expected list is the fragment's own with a smaller last group. The four members less are
    // the alpha-test variant and the domtree, basicaa and aa before the slot indexes. This takes
    // 214 positions to 210 but 134 names only to 133, as the three analyses stand elsewhere too.
    std::vector<std::string> Spirv = topLevel(recipe(VexaPipelineId::Fragment));
    Spirv.back() = "[104]";
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::SpirvFragment)), Spirv);
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::FixedFunction)),
              with(tail({"[27]", "VexaPilotShader", "[7]", "vexa-expand-lib-calls", "[27]", "rewrite-symbols", "[6]"},
                        true, true, "[104]")));
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::Geometry)),
              with(tail({"[27]", "VexaPilotShader", "[6]", "vexa-expand-lib-calls", "[26]", "rewrite-symbols", "[6]"},
                        true, true, "[103]")));
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::Blend)),
              with(tail({"[27]", "VexaPilotShader", "[6]", "vexa-expand-lib-calls", "[26]", "rewrite-symbols", "[6]"},
                        true, false, "[103]")));
    // The vertex list has three top-level entries more than the geometry list: VexaIDVSVariants
    // and the epilogue sinking at two places. That is the step from 26 to 29 entries and from 192
    // to 195 positions in the shape table.
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::Vertex)),
              with(tail({"[27]", "VexaPilotShader", "VexaIDVSVariants", "[6]", "vexa-sink-epilogue",
                         "vexa-expand-lib-calls", "[26]", "rewrite-symbols", "vexa-sink-epilogue", "[6]"},
                        true, true, "[103]")));
    // Only the first group differs from the geometry list, with 32 members in place of 27. The
    // five more account for 197 positions against 192.
    EXPECT_EQ(topLevel(recipe(VexaPipelineId::Compute)),
              with(tail({"[32]", "VexaPilotShader", "[6]", "vexa-expand-lib-calls", "[26]", "rewrite-symbols", "[6]"},
                        true, true, "[103]")));
    // Kind 15 passes false both for the texel fetch pass and for the memory dependences, and its
    // start has no pilot shader: 7 shared entries, 5 of its own start and 10 behind them make the
    // 22 of the shape table.
    EXPECT_EQ(
        topLevel(recipe(VexaPipelineId::Kind15)),
        with(tail({"[32]", "vexa-expand-lib-calls", "[30]", "rewrite-symbols", "[6]"}, false, true, "[103]"), false));
}

TEST(BackendPipelines, TheVariantsEdits)
{
    // The fixed-function group joins groups 9 and 11 between the memory
    // dependences and the pilot shader.
    const VexaRecipe &Fixed = recipe(VexaPipelineId::FixedFunction);
    // Indexes 0 to 6 are the shared head, so the memory dependences stand at 7, the joined group
    // at 8 and the pilot shader right behind it. In the fragment recipe the alpha analysis and a
    // second group stand between.
    EXPECT_EQ(Fixed.entries[7].name, "VexaMemDeps");
    EXPECT_EQ(Fixed.entries[8].members.size(), 27u);
    EXPECT_EQ(Fixed.entries[9].name, "VexaPilotShader");
    EXPECT_EQ(pairOf(Fixed, "gvn")->analyses,
              (std::vector<std::string>{"phi-values", "basicaa", "aa", "memdep", "loops", "lazy-branch-prob",
                                        "lazy-block-freq", "opt-remark-emitter"}));
    EXPECT_EQ(pairOf(Fixed, "VexaHoisting"), nullptr);
    EXPECT_EQ(pairOf(Fixed, "gvn-sink"), nullptr);
    EXPECT_EQ(pairOf(Fixed, "DrovaneIndependentSubregs")->analyses,
              (std::vector<std::string>{"machinedomtree", "machine-loops"}));
    EXPECT_EQ(pairOf(Fixed, "freemachinefunction")->analyses,
              (std::vector<std::string>{"domtree", "basicaa", "aa", "loops", "lazy-machine-block-freq",
                                        "machine-opt-remark-emitter"}));

    // Compute forwards stores with the analyses group 11 keeps.
    const VexaRecipe &Compute = recipe(VexaPipelineId::Compute);
    std::vector<std::string> ComputeFlat = flatNames(Compute);
    std::vector<std::string> First = flatNames(VexaRecipe{Compute.entries[8].members, {}, {}});
    // The group has 32 members, so skipping 23 leaves the last nine. The aliasing, phi and memory
    // dependence analyses stand again before gvn because the store forwarding drops those four
    // when it has run, as its pair below shows.
    EXPECT_EQ(std::vector<std::string>(First.begin() + 23, First.end()),
              (std::vector<std::string>{"phi-values", "memdep", "VexaStoreLoadForwarding", "phi-values", "basicaa",
                                        "aa", "memdep", "opt-remark-emitter", "gvn"}));
    // An iterator is taken rather than pairOf's pointer because the neighbour matters too: the
    // store forwarding's pair has to come directly behind that of inexpensiveic, and the assertion
    // makes sure there is a next pair to read.
    auto After = std::find_if(Compute.releases.begin(), Compute.releases.end(),
                              [](const VexaReleasePair &P) { return P.key == "inexpensiveic"; });
    ASSERT_NE(After + 1, Compute.releases.end());
    EXPECT_EQ((After + 1)->key, "VexaStoreLoadForwarding");
    EXPECT_EQ((After + 1)->analyses, (std::vector<std::string>{"phi-values", "basicaa", "aa", "memdep"}));

    // Kind 15: machine copy propagation twice, the slot indexes pair moved
    // to it, LLVM's vectoriser behind the own one.
    const VexaRecipe &K15 = recipe(VexaPipelineId::Kind15);
    std::vector<std::string> Flat = flatNames(K15);
    EXPECT_EQ(count(Flat, "machine-cp"), 2u);
    // std::find stops at the first position of a name. With the count of two above, these lines
    // fix both places where machine copy propagation runs.
    EXPECT_EQ(*(std::find(Flat.begin(), Flat.end(), "stack-slot-coloring") + 1), "machine-cp");
    EXPECT_EQ(*(std::find(Flat.begin(), Flat.end(), "tailduplication") + 1), "machine-cp");
    auto Own = std::find(Flat.begin(), Flat.end(), "VexaLoadStoreVectorizer");
    // The own vectoriser is followed by fresh alias and scalar evolution analyses for LLVM's one,
    // and the latter drops the same three again when it is done.
    EXPECT_EQ(std::vector<std::string>(Own + 1, Own + 5),
              (std::vector<std::string>{"basicaa", "aa", "scalar-evolution", "load-store-vectorizer"}));
    EXPECT_EQ(pairOf(K15, "machinelicm")->analyses,
              (std::vector<std::string>{"machine-block-freq", "edge-bundles", "spill-code-placement",
                                        "lazy-machine-block-freq"}));
    // A pair belongs to a name, not to a position, so it applies after both runs of machine-cp.
    // The first run drops the slot indexes; at the second there is nothing left to drop.
    EXPECT_EQ(pairOf(K15, "machine-cp")->analyses, std::vector<std::string>{"slotindexes"});
    auto Cp = std::find_if(K15.releases.begin(), K15.releases.end(),
                           [](const VexaReleasePair &P) { return P.key == "machine-cp"; });
    EXPECT_EQ((Cp - 1)->key, "stack-slot-coloring");
    EXPECT_EQ((Cp + 1)->key, "machinelicm");
    EXPECT_EQ(pairOf(K15, "load-store-vectorizer")->analyses,
              (std::vector<std::string>{"basicaa", "aa", "scalar-evolution"}));
    for (const char *Gone :
         {"VexaMemDeps", "VexaPilotShader", "VexaPerFragment", "DrovaneTexelFetchYUV", "DrovanePilotOffset"})
        EXPECT_EQ(count(Flat, Gone), 0u) << Gone;
    // One lower than in the other recipes, since without VexaMemDeps the first group directly
    // follows the seven shared entries.
    EXPECT_EQ(K15.entries[7].members.size(), 32u);
    EXPECT_EQ(K15.entries.back().members.size(), 103u);

    // Which recipes hold the passes not every pipeline runs.
    const std::map<std::string, std::set<VexaPipelineId>> Holders = {
        {"DrovaneNoATestVariant", {VexaPipelineId::Fragment, VexaPipelineId::FragmentGx01}},
        {"VexaHoisting",
         {VexaPipelineId::Fragment, VexaPipelineId::FragmentGx01, VexaPipelineId::SpirvFragment,
          VexaPipelineId::SpirvFragmentGx01}},
        {"DrovaneUpdateMode",
         {VexaPipelineId::Fragment, VexaPipelineId::FragmentGx01, VexaPipelineId::SpirvFragment,
          VexaPipelineId::SpirvFragmentGx01, VexaPipelineId::FixedFunction, VexaPipelineId::FixedFunctionGx01}},
        {"vexa-sink-epilogue", {VexaPipelineId::Vertex, VexaPipelineId::VertexGx01}},
        {"VexaStoreLoadForwarding", {VexaPipelineId::Compute}},
        {"load-store-vectorizer", {VexaPipelineId::Kind15}},
    };
    // Both sides are a count in a set, so 0 or 1. Each listed pass is tried against all the
    // pipelines, and one that turns up in a recipe not named here fails just like one that is
    // missing.
    for (const auto &H : Holders)
        for (unsigned I = 0; I < VexaPipelineCount; I++) {
            VexaPipelineId Id = static_cast<VexaPipelineId>(I);
            EXPECT_EQ(created(recipe(Id)).count(H.first), H.second.count(Id)) << H.first << " in " << builderName(Id);
        }
    // The set of created names hides repeats, so the two runs have to be counted in the flat list.
    EXPECT_EQ(count(flatNames(recipe(VexaPipelineId::Vertex)), "vexa-sink-epilogue"), 2u);
    // Only with the alpha-test variant do the IR analyses stand between
    // the two-address pass and the slot indexes.
    for (unsigned I = 0; I < VexaPipelineCount; I++) {
        VexaPipelineId Id = static_cast<VexaPipelineId>(I);
        std::vector<std::string> F = flatNames(recipe(Id));
        auto Two = std::find(F.begin(), F.end(), "twoaddressinstruction");
        ASSERT_NE(Two, F.end());
        // The search for the slot indexes starts at the two-address pass, so an earlier position
        // would not count. When the two stand side by side the range is empty, which is what the
        // pipelines without the alpha-test variant must give. If no slot indexes followed, the
        // range would run to the end and fail the comparison.
        std::vector<std::string> Between(Two + 1, std::find(Two, F.end(), "slotindexes"));
        bool Variant = Id == VexaPipelineId::Fragment || Id == VexaPipelineId::FragmentGx01;
        const std::vector<std::string> Analyses = {"domtree", "basicaa", "aa"};
        EXPECT_EQ(Between, Variant ? Analyses : std::vector<std::string>()) << builderName(Id);
    }
    EXPECT_EQ(created(recipe(VexaPipelineId::Blend)).count("VexaFeaturePresence"), 0u);
}

TEST(BackendPipelines, SelectionByGpuAndKind)
{
    Triple Drovane("drovane---vbs2");
    // The name is handed over with its length, without the terminator. The lambda fixes the
    // Drovane triple, so that the cases below vary in GPU and kind alone.
    auto select = [&](const char *Gpu, uint32_t Kind) {
        return select_pipeline_builder(Gpu, std::strlen(Gpu), Kind, Drovane);
    };
    // What follows the GPU's name after a dot does not influence the choice: "Gx01.r0p1.x" must
    // select what a plain "Gx01" selects, for each of the kinds 1 to 15.
    const std::pair<const char *, const char *> SameRow[] = {
        {"Gx01.r0p0", "Gx01"}, {"Gx01.r0p1", "Gx01"}, {"Gx01.r0p1.x", "Gx01"}, {"Gx04.r0p0", "Gx04"}};
    for (const auto &S : SameRow)
        for (uint32_t Kind = 1; Kind <= 15; Kind++)
            EXPECT_EQ(select(S.first, Kind), select(S.second, Kind)) << S.first << " kind " << Kind;
    const char *const Gpus[] = {"Gx04.r0p0", "Gx06.r0p0", "Gx02.r0p3", "Gx01.r0p1", "Gx05.r0p0", "Gx03.r1p1"};
    for (const char *Gpu : Gpus) {
        SCOPED_TRACE(Gpu);
        // rfind with position 0 can match only at the start, so this tests for a prefix and does
        // not search the rest of the name.
        bool Gx01 = std::string(Gpu).rfind("Gx01", 0) == 0;
        // Together the lists in this loop cover kinds 1 to 15 once each. Compute and kind 15 take
        // the same builder on Gx01 as elsewhere, since their recipes already hold machine CSE.
        for (uint32_t Kind : {3u, 11u})
            EXPECT_EQ(select(Gpu, Kind), build_pipeline_compute);
        EXPECT_EQ(select(Gpu, 15), build_pipeline_kind15);
        EXPECT_EQ(select(Gpu, 2), Gx01 ? build_pipeline_fragment_gx01 : build_pipeline_fragment);
        EXPECT_EQ(select(Gpu, 10), Gx01 ? build_pipeline_spirv_fragment_gx01 : build_pipeline_spirv_fragment);
        EXPECT_EQ(select(Gpu, 7), Gx01 ? build_pipeline_fixed_function_gx01 : build_pipeline_fixed_function);
        EXPECT_EQ(select(Gpu, 8), Gx01 ? build_pipeline_blend_gx01 : build_pipeline_blend);
        for (uint32_t Kind : {1u, 6u, 9u, 14u})
            EXPECT_EQ(select(Gpu, Kind), Gx01 ? build_pipeline_vertex_gx01 : build_pipeline_vertex);
        for (uint32_t Kind : {4u, 5u, 12u, 13u})
            EXPECT_EQ(select(Gpu, Kind), Gx01 ? build_pipeline_geometry_gx01 : build_pipeline_geometry);
    }
    // Rows 0, 1, 2, 4 and 5 are one row; row 3 is the twins'.
    for (uint32_t Kind = 1; Kind <= 15; Kind++) {
        // The loop above checks builders by name with a revision in the GPU string; here the rows
        // are held against each other, partly by bare names, so a row edited alone shows up.
        EXPECT_EQ(select("Gx03.r1p1", Kind), select("Gx04.r0p0", Kind));
        EXPECT_EQ(select("Gx05", Kind), select("Gx06", Kind));
        EXPECT_EQ(select("Gx02", Kind), select("Gx06", Kind));
    }
    // No row, no column, no Drovane triple: no builder.
    EXPECT_EQ(select("Gx07.r0p0", 2), nullptr);
    // The match is case-sensitive, and an empty name matches no row instead of some default one.
    EXPECT_EQ(select("gx01", 2), nullptr);
    EXPECT_EQ(select("", 2), nullptr);
    // 0 and 16 are the first values outside the served kinds 1 to 15. Both must give null, not a
    // neighbouring column.
    EXPECT_EQ(select("Gx01", 0), nullptr);
    EXPECT_EQ(select("Gx01", 16), nullptr);
    EXPECT_EQ(select_pipeline_builder("Gx11", 4, 2, Triple("sylmark---vbs2")), nullptr);
}

// GoogleTest calls this once before the first test of the suite. The tests above read only recipes
// and the selection and need no registered passes; those below create real ones, which LLVM finds
// through its process-wide registry.
struct BackendPipelinesOnTarget : ::testing::Test {
    static void SetUpTestSuite() { vexa_initialize_backend_passes(); }
};

TEST_F(BackendPipelinesOnTarget, AnUnservedPairBuildsNothing)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    SmallString<64> Out;
    raw_svector_ostream OS(Out);
    // An unknown GPU, then a known one with a kind just below and just above the served range, so
    // that each way of failing is tried by itself.
    const std::pair<const char *, uint32_t> Cases[] = {{"Gx07.r0p0", 2}, {"Gx02.r0p3", 0}, {"Gx02.r0p3", 16}};
    for (const auto &C : Cases) {
        VexaPassManager PM;
        EXPECT_FALSE(select_pipeline(PM, C.first, std::strlen(C.first), C.second, *TM, CGFT_ObjectFile, OS, nullptr));
        // A built pipeline starts with four set-up entries, so an empty list shows that the
        // refusal comes before anything at all is added. A caller gets its pass manager back
        // untouched.
        EXPECT_TRUE(PM.getImpl()->moduleManager->getEntries().empty()) << C.first << " kind " << C.second;
    }
}

// Whether LLVM's pass manager would find P's required analyses: the
// availability the back end's pass manager keeps, walked over the
// assembled positions. Returns what was missing where.
struct Validator {
    // Recipe and Made are held by reference and have to outlive the validator. Made in turn points
    // at passes the pass manager holds, so that must still exist as well.
    const VexaRecipe &Recipe;
    const VexaAssembly &Made;
    DenseSet<Pass *> Retained;
    std::vector<std::string> Missing;

    Validator(const VexaRecipe &Recipe, const VexaAssembly &Made) : Recipe(Recipe), Made(Made)
    {
        // Only passes in this set, and immutable ones, count as available after they have run. A
        // listed name that this recipe does not create looks up to null and is skipped.
        for (const std::string &Name : Recipe.analyses)
            if (Pass *P = Made.passes.lookup(Name))
                Retained.insert(P);
        // What the assembly inserted for this LLVM is kept as well.
        std::set<std::string> Placed = created(Recipe);
        // Whatever the assembly created under a name the recipe does not hold was added by the
        // assembly itself. Without this step the passes relying on such an analysis would be
        // reported as missing it.
        for (const auto &P : Made.passes)
            if (!Placed.count(P.getKey().str()))
                Retained.insert(P.getValue());
    }

    const VexaReleasePair *pair(const std::string &Name) const { return pairOf(Recipe, Name.c_str()); }

    // Follows the entries in running order and updates Available in place. It returns nothing
    // because the fatal gtest assertion inside needs a void function; findings collect in Missing,
    // so one run lists them all instead of stopping at the first.
    void walk(const std::vector<VexaAssembledEntry> &List, DenseMap<AnalysisID, Pass *> &Available)
    {
        for (const VexaAssembledEntry &E : List) {
            if (E.kind == VexaRecipeKind::FunctionGroup || E.kind == VexaRecipeKind::LoopGroup) {
                // The group works on a copy, so it sees what the outer level has while its own
                // results stay inside. A dominator tree computed in one function group is thus not
                // there for the next.
                DenseMap<AnalysisID, Pass *> Inner = Available;
                walk(E.members, Inner);
                // A group's results go when its unit is done; what it
                // dropped of the outer ones is gone too.
                std::vector<AnalysisID> Gone;
                // Drops do travel outwards. If the module level has an analysis and a pass in the
                // group releases it, Inner lacks it at the end and it has to go here too. The keys
                // are collected first so that the map is not changed while it is walked.
                for (const auto &A : Available)
                    if (!Inner.count(A.first))
                        Gone.push_back(A.first);
                for (AnalysisID ID : Gone)
                    Available.erase(ID);
                continue;
            }
            Pass *P = E.pass;
            ASSERT_NE(P, nullptr) << E.name;
            const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(P->getPassID());
            // The registry may know nothing about a pass, in which case it counts as an analysis
            // only if it is immutable.
            bool Analysis = P->getAsImmutablePass() != nullptr || (Info != nullptr && Info->isAnalysis());
            // An analysis that is still available is not run again, so a repeated position has no
            // effect: its needs are not checked a second time. After a release the same position
            // does count and makes the result available anew.
            if (Analysis && Available.count(P->getPassID()))
                continue;
            // The needs come from the pass itself, as this LLVM declares them, not from the
            // recipe. What a pass says it preserves is not consulted: here results vanish through
            // release pairs and group ends alone.
            AnalysisUsage AU;
            P->getAnalysisUsage(AU);
            for (const AnalysisUsage::VectorType *Set : {&AU.getRequiredSet(), &AU.getRequiredTransitiveSet()})
                for (AnalysisID ID : *Set)
                    if (!Available.count(ID)) {
                        const PassInfo *Needed = PassRegistry::getPassRegistry()->getPassInfo(ID);
                        // An entry without a name is reported under the pass's own name, and a
                        // needed analysis the registry does not know as "?".
                        Missing.push_back((E.name.empty() ? std::string(P->getPassName()) : E.name) + " needs " +
                                          (Needed != nullptr ? Needed->getPassArgument().str() : "?"));
                    }
            // This comes after the check of the needs, so a pass cannot satisfy itself. An
            // analysis that is not kept never enters the map, and a later pass requiring it is
            // reported.
            if (P->getAsImmutablePass() != nullptr || Retained.count(P))
                Available[P->getPassID()] = P;
            if (Analysis)
                continue;
            // The release comes last, so a pass may use an analysis and drop it in the same step.
            // Immutable passes stay even when a pair names them.
            if (const VexaReleasePair *Pair = pair(E.name))
                for (const std::string &Name : Pair->analyses)
                    if (Pass *A = Made.passes.lookup(Name))
                        if (A->getAsImmutablePass() == nullptr)
                            Available.erase(A->getPassID());
        }
    }
};

// After the back end's registration alone every name resolves, every
// builder assembles on a Drovane machine, and every analysis a pass
// requires in this LLVM is there when it runs.
TEST_F(BackendPipelinesOnTarget, EveryPipelineAssemblesWithItsAnalysesInPlace)
{
    // Before any pass configuration (which registers LLVM's code
    // generation wholesale) exists: the names resolve through the
    // registration and the name table alone.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    for (unsigned I = 0; I < VexaPipelineCount; I++)
        for (const std::string &Name : created(recipe(static_cast<VexaPipelineId>(I)))) {
            // A name without a row is itself the LLVM argument. With a row, the argument may
            // differ from the recipe's name, and the row may bring its own initialise function for
            // a pass that is not registered yet, which has to run before the lookup.
            const VexaPassName *Row = vexa_backend_find_pass_name(Name);
            if (Row != nullptr && Row->initialize != nullptr)
                Row->initialize(Registry);
            EXPECT_NE(Registry.getPassInfo(StringRef(Row != nullptr ? Row->argument : Name.c_str())), nullptr) << Name;
        }
    // One GPU without and one with the Gx01 edit. Each of them assembles all the recipes, also
    // those the selection would not choose for it, so a recipe cannot depend on being paired with
    // its own GPU.
    for (const char *Gpu : {"Gx02.r0p3", "Gx01.r0p1"}) {
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Gpu);
        ASSERT_NE(TM, nullptr);
        for (unsigned I = 0; I < VexaPipelineCount; I++) {
            VexaPipelineId Id = static_cast<VexaPipelineId>(I);
            SCOPED_TRACE(std::string(builderName(Id)) + " on " + Gpu);
            const VexaRecipe &Recipe = recipe(Id);
            VexaPassManager PM;
            SmallString<64> Out;
            raw_svector_ostream OS(Out);
            std::string Error;
            VexaAssembly Made;
            ASSERT_TRUE(vexa_backend_assemble_pipeline(PM, Recipe, *TM, nullptr, CGFT_ObjectFile, OS, &Error, &Made))
                << Error;
            for (const std::string &Name : created(Recipe))
                EXPECT_NE(Made.passes.lookup(Name), nullptr) << Name;
            // The pass manager's own entries against the assembly's
            // description, position by position: every position of a name
            // holds the one object made for it. A group's manager comes
            // right after those of the groups it holds.
            const std::vector<VexaPMDataManagerBase *> &Managers = PM.getImpl()->managers;
            auto isGroup = [](const VexaAssembledEntry &E) {
                return E.kind == VexaRecipeKind::FunctionGroup || E.kind == VexaRecipeKind::LoopGroup;
            };
            // Counts the groups inside an entry at any depth, without the entry itself. It is a
            // std::function because a lambda cannot otherwise call itself by name.
            std::function<size_t(const VexaAssembledEntry &)> groupsIn = [&](const VexaAssembledEntry &E) {
                size_t N = 0;
                for (const VexaAssembledEntry &M : E.members)
                    N += isGroup(M) ? 1 + groupsIn(M) : 0;
                return N;
            };
            // Manager 0 is the module's own, so the first group's manager has index 1.
            size_t NextManager = 1;
            std::function<void(const std::vector<VexaAssembledEntry> &, const SmallVectorImpl<VexaPassEntry> &, size_t)>
                match = [&](const std::vector<VexaAssembledEntry> &List, const SmallVectorImpl<VexaPassEntry> &Entries,
                            size_t Skip) {
                    // Skip is the number of entries in front that the recipe does not describe, 4
                    // at module level and 0 in a group. A group takes up one entry in its parent,
                    // so the sizes have to agree exactly.
                    ASSERT_EQ(Entries.size(), Skip + List.size());
                    for (size_t I = 0; I < List.size(); I++) {
                        const VexaAssembledEntry &E = List[I];
                        if (isGroup(E)) {
                            // Inner groups come first in the list of managers. For group 15 of the
                            // fragment recipe NextManager is 4 and it holds one group, so its own
                            // manager is 5; matching the members takes the loop group's manager 4
                            // and moves NextManager on to 5, as the check after the recursion
                            // expects.
                            size_t Own = NextManager + groupsIn(E);
                            ASSERT_LT(Own, Managers.size());
                            match(E.members, Managers[Own]->getEntries(), 0);
                            EXPECT_EQ(NextManager, Own);
                            NextManager = Own + 1;
                            continue;
                        }
                        ASSERT_NE(E.pass, nullptr) << E.name;
                        EXPECT_EQ(Entries[Skip + I].pass.get(), E.pass) << E.name;
                        // The selector and the printer are compared with their entry above but
                        // have no name to look up, so only plain passes are held against the name
                        // map.
                        if (E.kind == VexaRecipeKind::Pass) {
                            EXPECT_EQ(E.pass, Made.passes.lookup(E.name)) << E.name;
                        }
                    }
                };
            match(Made.entries, PM.getImpl()->moduleManager->getEntries(), 4);
            // A manager left over would belong to a group that the assembly's description does not
            // mention.
            EXPECT_EQ(NextManager, Managers.size());
            // The set-up entries, then the recipe's first entry.
            const auto &Top = PM.getImpl()->moduleManager->getEntries();
            ASSERT_GT(Top.size(), 4u);
            EXPECT_EQ(Top[4].pass.get(), Made.passes.lookup("assumption-cache-tracker"));

            // The four set-up passes are not part of the recipe, yet recipe passes may require
            // them, so they are available from the start.
            DenseMap<AnalysisID, Pass *> Available;
            for (unsigned S = 0; S < 4; S++)
                Available[Top[S].pass->getPassID()] = Top[S].pass.get();
            Validator V(Recipe, Made);
            V.walk(Made.entries, Available);
            // Comparing with an empty list, rather than testing for emptiness, makes gtest print
            // each missing analysis with the pass that needs it.
            EXPECT_EQ(V.Missing, std::vector<std::string>());
        }
    }
}

// The reference's groups are built top to bottom, the loop group just
// before the group that holds it: 9, 11, 13, 15.9, 15, 17, 24, 28.
TEST_F(BackendPipelinesOnTarget, TheReferenceBuildsItsGroupsInOrder)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    VexaPassManager PM;
    SmallString<64> Out;
    raw_svector_ostream OS(Out);
    VexaAssembly Made;
    std::string Error;
    ASSERT_TRUE(vexa_backend_assemble_pipeline(PM, recipe(VexaPipelineId::Fragment), *TM, nullptr, CGFT_ObjectFile, OS,
                                               &Error, &Made))
        << Error;
    // A pass only its group holds tells each group apart.
    const char *const Marks[] = {"VexaHoisting", "VexaPromotePrecision", "VexaPerFragment",
                                 "indvars",      "VexaTextureSkip",      "VexaOptimizeSwitch",
                                 "dce",          "finalize-isel"};
    const std::vector<VexaPMDataManagerBase *> &Managers = PM.getImpl()->managers;
    // The module's manager first.
    ASSERT_EQ(Managers.size(), 1 + std::size(Marks));
    for (size_t I = 0; I < std::size(Marks); I++) {
        SCOPED_TRACE(Marks[I]);
        const auto &Entries = Managers[I + 1]->getEntries();
        Pass *Mark = Made.passes.lookup(Marks[I]);
        EXPECT_TRUE(
            std::any_of(Entries.begin(), Entries.end(), [&](const VexaPassEntry &E) { return E.pass.get() == Mark; }));
    }
    // dce stands at five positions in this recipe, so finding it does not by itself prove that
    // manager 7 is group 24. The size does, as no other group has a single member.
    EXPECT_EQ(Managers[7]->getEntries().size(), 1u) << "group 24 holds dce alone";
    // Manager 4 comes before that of group 15, which holds it: the four entries are indvars,
    // loop-rotate, loop-deletion and VexaIndVarSimplify.
    EXPECT_EQ(Managers[4]->getEntries().size(), 4u) << "the loop group";
}

// The selection fills the pass manager with the selected pipeline.
TEST_F(BackendPipelinesOnTarget, SelectionBuildsTheSelectedPipeline)
{
    for (const char *Gpu : {"Gx02.r0p3", "Gx01.r0p1"}) {
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Gpu);
        ASSERT_NE(TM, nullptr);
        for (uint32_t Kind : {1u, 2u, 15u}) {
            VexaPassManager PM;
            SmallString<64> Out;
            raw_svector_ostream OS(Out);
            ASSERT_TRUE(select_pipeline(PM, Gpu, std::strlen(Gpu), Kind, *TM, CGFT_ObjectFile, OS, nullptr));
            // The selection is asked a second time for the builder alone, since filling the pass
            // manager does not tell which pipeline was taken. The builder then leads to the table
            // row and its recipe.
            VexaPipelineBuilder Build = select_pipeline_builder(Gpu, std::strlen(Gpu), Kind, TM->getTargetTriple());
            const VexaPipelineInfo *Info = vexa_backend_pipelines();
            // The walk has no end check: it relies on each builder the selection returns standing
            // in the pipeline table.
            while (Info->build != Build)
                Info++;
            // Four set-up entries and the recipe's top level, a group counting as one: 4 + 28 = 32
            // for the fragment pipeline, 33 for vertex and 26 for kind 15.
            EXPECT_EQ(PM.getImpl()->moduleManager->getEntries().size(), 4 + recipe(Info->id).entries.size())
                << Gpu << " kind " << Kind;
            // The code-generation group (built last) runs LLVM's machine
            // CSE on Gx01 and for kind 15, the own constant CSE otherwise.
            std::multiset<std::string> Last;
            // Entries without registry information have no argument to compare and are left out.
            // The multiset keeps repeats, so a pass put in twice would not pass for one.
            for (const VexaPassEntry &E : PM.getImpl()->managers.back()->getEntries())
                if (E.info != nullptr)
                    Last.insert(E.info->getPassArgument().str());
            // Kind 15 runs machine CSE on both GPUs, kinds 1 and 2 only on Gx01. The two counts
            // below must be opposite, so a pipeline with both passes or with neither fails.
            bool MachineCSE = std::strncmp(Gpu, "Gx01", 4) == 0 || Kind == 15;
            EXPECT_EQ(Last.count("machine-cse"), MachineCSE ? 1u : 0u) << Gpu << " kind " << Kind;
            EXPECT_EQ(Last.count("DrovaneConstCSE"), MachineCSE ? 0u : 1u) << Gpu << " kind " << Kind;
        }
    }
}

} // namespace
