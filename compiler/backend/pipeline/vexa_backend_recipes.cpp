/*
 * Derives the recipe of every pipeline by editing one reference, the fragment pipeline. place()
 * numbers the reference's entries, so that "9.3" is the third member of the ninth top-level entry.
 * The edit functions leave out or insert by these numbers and adjust the release pairs to match.
 * derive() picks the edits for an id, and Variant::finish() joins neighbouring function groups,
 * drops the numbers and sorts the pairs. All recipes are built together on the first request and
 * kept. Adding or removing a reference entry renumbers its later siblings, so the positions in the
 * edits must be updated with it.
 */
#include "compiler/backend/pipeline/vexa_backend_recipes.h"

#include <llvm/ADT/StringMap.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using R = VexaRecipeEntry;

R pass(const char *Name)
{
    return R::pass(Name);
}

R group(std::vector<R> Members)
{
    return R::functionGroup(std::move(Members));
}

R loopGroup(std::vector<R> Members)
{
    return R::loopGroup(std::move(Members));
}

// Returns a loose list, so that it can become the members of a group or be appended between
// entries of other kinds.
std::vector<R> passes(std::initializer_list<const char *> Names)
{
    std::vector<R> List;
    for (const char *Name : Names)
        List.push_back(pass(Name));
    return List;
}

// The fragment pipeline of the GLSL ES front end on every GPU but Gx01.
std::vector<R> referenceEntries()
{
    // Positions start at 1 and a group counts as one entry: these eight are 1 to 8 and the group
    // after them is 9. Analyses recur where an earlier one has been released: gvn at 9.19 releases
    // loops, and 9.20 places it again.
    std::vector<R> Top =
        passes({"assumption-cache-tracker", "profile-summary-info", "tbaa", "scoped-noalias", "collector-metadata",
                "machine-branch-prob", "pre-isel-intrinsic-lowering", "VexaMemDeps"});
    // 9
    Top.push_back(group(passes({"simplifycfg",
                                "domtree",
                                "basicaa",
                                "aa",
                                "VexaHoisting",
                                "gvn-sink",
                                "domtree",
                                "VexaOptimizeRP",
                                "VizaVoalarizer",
                                "dce",
                                "phi-values",
                                "basicaa",
                                "aa",
                                "memdep",
                                "loops",
                                "lazy-branch-prob",
                                "lazy-block-freq",
                                "opt-remark-emitter",
                                "gvn",
                                "loops",
                                "VexaOptimizeNode",
                                "basicaa",
                                "aa",
                                "lazy-branch-prob",
                                "lazy-block-freq",
                                "opt-remark-emitter",
                                "inexpensiveic"})));
    // Entry 10 is a module pass and keeps groups 9 and 11 apart. Variants that leave it out get
    // the two as one group.
    Top.push_back(pass("VexaAlphaInfo"));
    // 11
    Top.push_back(group(passes({"VexaPromotePrecision", "domtree", "loops", "VexaOptimizeNode", "dce",
                                "VexaOptimizeDiscard", "phi-values", "basicaa", "aa", "memdep", "lazy-branch-prob",
                                "lazy-block-freq", "opt-remark-emitter", "gvn"})));
    Top.push_back(pass("VexaPilotShader"));
    // 13
    Top.push_back(group(
        passes({"domtree", "sroa", "simplifycfg", "VexaPerFragment", "VexaVectElemConstProp", "postdomtree", "adce"})));
    Top.push_back(pass("vexa-expand-lib-calls"));
    // 15, with the loop group at 15.9
    std::vector<R> G15 = passes(
        {"domtree", "loops", "loop-simplify", "lcssa-verification", "lcssa", "basicaa", "aa", "scalar-evolution"});
    // The loop passes are numbered one level deeper, 15.9.1 to 15.9.4, and the entries appended
    // next go on with 15.10.
    G15.push_back(loopGroup(passes({"indvars", "loop-rotate", "loop-deletion", "VexaIndVarSimplify"})));
    // The range-for keeps the temporary list alive until the loop ends, so its elements can be
    // moved out.
    for (R &E : passes({"VexaLoadStoreVectorizer", "scalar-evolution", "VexaIncreaseAlignment", "basicaa", "aa",
                        "lazy-branch-prob", "lazy-block-freq", "opt-remark-emitter", "inexpensiveic",
                        "VexaOptimizeNode", "latesimplifycfg", "dce", "VexaVerifyIR", "VexaTextureSkip",
                        "VexaCodeGenPrepare", "domtree", "loops", "codegenprepare"}))
        G15.push_back(std::move(E));
    Top.push_back(group(std::move(G15)));
    Top.push_back(pass("rewrite-symbols"));
    // 17
    Top.push_back(group(passes(
        {"domtree", "postdomtree", "divergence", "VexaOptimizeSwitch", "divergence", "VexaHWIssuesWarpVariant"})));
    for (R &E : passes({"DrovaneHWIssues", "VexaFunctionOrder", "VexaTexCombineAnalysis", "VexaIndexAllocation",
                        "VexaTexCombine", "DrovaneTexelFetchYUV"}))
        Top.push_back(std::move(E));
    // 24
    Top.push_back(group(passes({"dce"})));
    for (R &E : passes({"VexaUniformAllocation", "VexaFeaturePresence", "VexaGlobalVarAlloc"}))
        Top.push_back(std::move(E));
    // 28: the last IR passes, selection, the machine passes, emission.
    std::vector<R> G28 = passes({"dce", "VexaAddrSpaceNormalize", "DrovanePreISel", "VexaVectorTransform",
                                 "VexaLegalizeV3", "VexaVerifyIR", "domtree", "basicaa", "aa", "loops", "branch-prob"});
    // Entry 28.12. The selector has a factory of its own instead of a pass name, so the list is
    // interrupted here and goes on with 28.13.
    G28.push_back(R::instSelector());
    for (R &E :
         passes({"finalize-isel", "DrovanePilotOffset", "machinedomtree", "machine-loops", "machine-block-freq",
                 "machinepostdomtree", "block-placement", "early-tailduplication", "opt-phis", "slotindexes",
                 "stack-coloring", "localstackalloc", "dead-mi-elimination", "machinedomtree", "machine-loops",
                 "early-machinelicm", "machinepostdomtree", "machine-block-freq", "machine-sink", "peephole-opt",
                 "dead-mi-elimination", "DrovaneConstCSE", "DrovaneGlobalModifiers", "VexaPreRegAlloc",
                 "DrovaneGlobalConstProp", "DrovaneUpdateMode", "dead-mi-elimination", "drovane-fp-branch-fixup",
                 "DrovaneSplitPhiUses", "machinedomtree", "machine-loops", "drovane-sink", "DrovaneNoATestVariant",
                 "DrovaneIndependentSubregs", "dead-mi-elimination", "drovane-pipe-balancer",
                 // register allocation, from 28.49
                 "detect-dead-lanes", "processimpdefs", "unreachable-mbb-elimination", "livevars", "machinedomtree",
                 "machine-loops", "phi-node-elimination", "twoaddressinstruction", "domtree", "basicaa", "aa",
                 "slotindexes", "liveintervals", "simple-register-coalescing", "rename-independent-subregs",
                 "machine-scheduler", "machine-scheduler-cluster", "machine-block-freq", "livedebugvars", "livestacks",
                 "virtregmap", "liveregmatrix", "edge-bundles", "spill-code-placement", "lazy-machine-block-freq",
                 "machine-opt-remark-emitter", "greedy", "virtregrewriter", "stack-slot-coloring",
                 // after allocation, from 28.78
                 "machinelicm", "postra-machine-sink", "machine-block-freq", "machinepostdomtree",
                 "lazy-machine-block-freq", "machine-opt-remark-emitter", "shrink-wrap", "prologepilog",
                 "branch-folder", "tailduplication", "machine-cp", "postrapseudos", "machinedomtree", "machine-loops",
                 "machine-block-freq", "branch-folder", "machinedomtree", "VexaConvergence", "DrovaneInstrPatcher",
                 "machinedomtree", "machine-loops", "DrovanePostRAScheduler", "slotindexes", "DrovaneClauseDepAnalysis",
                 "DrovaneFinalize", "DrovaneLateInstrPatcher", "DrovaneStaticInstrCount", "lazy-machine-block-freq",
                 "machine-opt-remark-emitter"}))
        G28.push_back(std::move(E));
    // The printer must come before freemachinefunction, which discards the machine function being
    // printed.
    G28.push_back(R::asmPrinter());
    G28.push_back(pass("freemachinefunction"));
    Top.push_back(group(std::move(G28)));
    return Top;
}

// Pairs are keyed by pass name, not by position, and some keys are placed more than once:
// simplifycfg stands at 9.1 and 13.3. A pair has to agree with the entries around it, because an
// analysis needed after its release must be placed again. Variants that move or drop entries
// therefore edit the pairs too.
std::vector<VexaReleasePair> referenceReleases()
{
    return {
        {"simplifycfg", {"domtree"}},
        {"VexaHoisting", {"basicaa", "aa"}},
        {"gvn-sink", {"domtree"}},
        {"gvn",
         {"basicaa", "aa", "phi-values", "memdep", "loops", "lazy-branch-prob", "lazy-block-freq",
          "opt-remark-emitter"}},
        {"VexaOptimizeNode", {"basicaa", "aa"}},
        {"inexpensiveic", {"opt-remark-emitter"}},
        {"VexaLoadStoreVectorizer",
         {"basicaa", "aa", "loop-simplify", "lcssa-verification", "lcssa", "scalar-evolution"}},
        {"VexaIncreaseAlignment", {"scalar-evolution"}},
        {"latesimplifycfg", {"domtree", "loops", "lazy-branch-prob", "lazy-block-freq"}},
        {"codegenprepare", {"domtree", "loops"}},
        {"VexaOptimizeSwitch", {"divergence"}},
        {"VexaHWIssuesWarpVariant", {"domtree", "postdomtree", "divergence"}},
        {"VexaTexCombine", {"VexaTexCombineAnalysis"}},
        {"finalize-isel", {"branch-prob"}},
        {"block-placement", {"machinedomtree", "machine-loops", "machine-block-freq", "machinepostdomtree"}},
        {"stack-coloring", {"slotindexes"}},
        {"drovane-fp-branch-fixup", {"machinedomtree", "machine-loops", "machine-block-freq", "machinepostdomtree"}},
        {"DrovaneNoATestVariant", {"domtree", "basicaa", "aa", "loops", "machinedomtree", "machine-loops"}},
        {"phi-node-elimination", {"unreachable-mbb-elimination"}},
        {"simple-register-coalescing", {"livevars"}},
        {"greedy", {"machine-opt-remark-emitter"}},
        {"virtregrewriter", {"liveintervals", "livedebugvars", "virtregmap", "liveregmatrix"}},
        {"stack-slot-coloring", {"livestacks"}},
        {"machinelicm",
         {"machine-block-freq", "slotindexes", "edge-bundles", "spill-code-placement", "lazy-machine-block-freq"}},
        {"prologepilog", {"machine-opt-remark-emitter"}},
        {"branch-folder",
         {"machinedomtree", "machine-loops", "machine-block-freq", "machinepostdomtree", "lazy-machine-block-freq"}},
        {"VexaConvergence", {"machinedomtree"}},
        {"DrovaneLateInstrPatcher", {"machinedomtree", "machine-loops", "slotindexes", "DrovaneClauseDepAnalysis"}},
        {"freemachinefunction", {"domtree", "basicaa", "aa", "lazy-machine-block-freq", "machine-opt-remark-emitter"}},
    };
}

// The same in every pipeline.
std::vector<std::string> analysisList()
{
    // Every analysis named in a release pair is listed here. Three of the names are in no pair:
    // assumption-cache-tracker, profile-summary-info and machine-branch-prob.
    return {"aa",
            "assumption-cache-tracker",
            "basicaa",
            "branch-prob",
            "divergence",
            "domtree",
            "DrovaneClauseDepAnalysis",
            "edge-bundles",
            "lazy-block-freq",
            "lazy-branch-prob",
            "lazy-machine-block-freq",
            "lcssa",
            "lcssa-verification",
            "livedebugvars",
            "liveintervals",
            "liveregmatrix",
            "livestacks",
            "livevars",
            "loop-simplify",
            "loops",
            "machine-block-freq",
            "machine-branch-prob",
            "machine-loops",
            "machine-opt-remark-emitter",
            "machinedomtree",
            "machinepostdomtree",
            "memdep",
            "opt-remark-emitter",
            "phi-values",
            "postdomtree",
            "profile-summary-info",
            "scalar-evolution",
            "slotindexes",
            "spill-code-placement",
            "unreachable-mbb-elimination",
            "VexaTexCombineAnalysis",
            "virtregmap"};
}

// A recipe entry with its reference position ("9.3", "15.9.2"); an
// inserted entry has none.
struct Placed {
    // Set once by place() and not renumbered by edits, so "28.34" means the same entry however
    // many others were left out before.
    std::string position;
    R entry;
    std::vector<Placed> members;
};

// The prefix is empty at the top, "15." inside entry 15 and "15.9." inside its loop group, which
// makes the second loop pass 15.9.2.
std::vector<Placed> place(const std::vector<R> &List, const std::string &Prefix)
{
    std::vector<Placed> Out;
    for (size_t I = 0; I < List.size(); I++) {
        Placed P;
        P.position = Prefix + std::to_string(I + 1);
        P.entry = List[I];
        // From here on the children live in P.members alone; a second copy in the entry would miss
        // the edits made inside a group.
        P.entry.members.clear();
        P.members = place(List[I].members, P.position + ".");
        Out.push_back(std::move(P));
    }
    return Out;
}

// The inverse of place(): rebuilds each entry's members from the edited tree and drops the
// positions.
std::vector<R> unplace(const std::vector<Placed> &List)
{
    std::vector<R> Out;
    for (const Placed &P : List) {
        R E = P.entry;
        E.members = unplace(P.members);
        Out.push_back(std::move(E));
    }
    return Out;
}

// A variant under construction: the reference by positions, and its
// release pairs.
class Variant {
  public:
    Variant() : Entries(place(referenceEntries(), "")), Releases(referenceReleases()) {}

    // Leaving out a group takes its members with it. A position that is not found changes nothing
    // and is not reported, so a mistyped one goes unnoticed.
    void leaveOut(std::initializer_list<const char *> Positions)
    {
        for (const char *Position : Positions)
            erase(Entries, Position);
    }
    // The names land behind Position in the given order and at its nesting level: after "12" they
    // are top-level passes, after "9.27" members of group 9. They have no position of their own,
    // so later edits cannot address them. Position must still be present; once it has been left
    // out, nothing is inserted.
    void insertAfter(const char *Position, std::initializer_list<const char *> Names)
    {
        std::vector<Placed> New;
        for (const char *Name : Names)
            New.push_back({std::string(), pass(Name), {}});
        insert(Entries, Position, New);
    }
    void removePair(const char *Key)
    {
        Releases.erase(
            std::remove_if(Releases.begin(), Releases.end(), [&](const VexaReleasePair &P) { return P.key == Key; }),
            Releases.end());
    }
    // The place in the list does not matter, since finish() sorts the pairs. The key should not
    // have a pair yet, because pair() finds only the first.
    void addPair(const char *Key, std::vector<std::string> Analyses) { Releases.push_back({Key, std::move(Analyses)}); }
    void addToPair(const char *Key, const char *Analysis) { pair(Key).analyses.push_back(Analysis); }
    void removeFromPair(const char *Key, const char *Analysis)
    {
        std::vector<std::string> &List = pair(Key).analyses;
        List.erase(std::remove(List.begin(), List.end(), Analysis), List.end());
    }

    VexaRecipe finish();

  private:
    static bool erase(std::vector<Placed> &List, const std::string &Position);
    static bool insert(std::vector<Placed> &List, const std::string &Position, const std::vector<Placed> &New);
    // Precondition: a pair with this key exists, as the search result is used unchecked. The
    // reference holds only until pairs are added or removed.
    VexaReleasePair &pair(const char *Key)
    {
        auto Found =
            std::find_if(Releases.begin(), Releases.end(), [&](const VexaReleasePair &P) { return P.key == Key; });
        return *Found;
    }

    std::vector<Placed> Entries;
    std::vector<VexaReleasePair> Releases;
};

// Searches depth first and removes at most one entry. It returns right after the removal because
// the iterator is invalid from then on.
bool Variant::erase(std::vector<Placed> &List, const std::string &Position)
{
    for (auto It = List.begin(); It != List.end(); ++It) {
        if (It->position == Position) {
            List.erase(It);
            return true;
        }
        if (erase(It->members, Position))
            return true;
    }
    return false;
}

bool Variant::insert(std::vector<Placed> &List, const std::string &Position, const std::vector<Placed> &New)
{
    for (size_t I = 0; I < List.size(); I++) {
        if (List[I].position == Position) {
            List.insert(List.begin() + static_cast<std::ptrdiff_t>(I) + 1, New.begin(), New.end());
            return true;
        }
        if (insert(List[I].members, Position, New))
            return true;
    }
    return false;
}

// The first position of every name, read top to bottom with the groups
// expanded in place.
void firstPositions(const std::vector<R> &List, llvm::StringMap<unsigned> &First, unsigned &Next)
{
    for (const R &E : List) {
        // Entries of other kinds, such as groups, use up a number without being recorded.
        // try_emplace leaves an existing number alone, so a repeated name keeps its first one.
        if (E.kind == VexaRecipeKind::Pass)
            First.try_emplace(E.name, Next);
        Next++;
        firstPositions(E.members, First, Next);
    }
}

// Moves the entries out of the Variant, so it is to be called once, after the last edit.
VexaRecipe Variant::finish()
{
    // A module pass left out between two function groups joins them: the
    // functions run through both in one go.
    std::vector<Placed> Top;
    for (Placed &P : Entries) {
        bool Group = P.entry.kind == VexaRecipeKind::FunctionGroup;
        // After a join Top.back() is still the first group, so a whole run of groups becomes one.
        // For kind 15, entries 10 and 12 are gone, and 9, 11 and 13 end up as a single group.
        if (Group && !Top.empty() && Top.back().entry.kind == VexaRecipeKind::FunctionGroup) {
            for (Placed &M : P.members)
                Top.back().members.push_back(std::move(M));
            continue;
        }
        Top.push_back(std::move(P));
    }
    VexaRecipe Recipe;
    Recipe.entries = unplace(Top);
    llvm::StringMap<unsigned> First;
    unsigned Next = 0;
    firstPositions(Recipe.entries, First, Next);
    // A name that the recipe does not place sorts behind all others, since Next is by now one past
    // the last number.
    auto order = [&](const std::string &Name) {
        auto Found = First.find(Name);
        return Found != First.end() ? Found->second : Next;
    };
    // Pairs by their key's first position, each list by its analyses'.
    Recipe.releases = Releases;
    // The order depends on the variant. In the reference, gvn's list starts with basicaa, first
    // placed at 9.3. Where 9.3 is left out, basicaa first comes at 9.12, and phi-values at 9.11
    // moves ahead of it.
    for (VexaReleasePair &P : Recipe.releases)
        std::stable_sort(P.analyses.begin(), P.analyses.end(),
                         [&](const std::string &A, const std::string &B) { return order(A) < order(B); });
    // Pairs appended by addPair() find their place here: in the compute recipe the one of
    // VexaStoreLoadForwarding lands between those of inexpensiveic and VexaLoadStoreVectorizer.
    std::stable_sort(Recipe.releases.begin(), Recipe.releases.end(),
                     [&](const VexaReleasePair &A, const VexaReleasePair &B) { return order(A.key) < order(B.key); });
    Recipe.analyses = analysisList();
    return Recipe;
}

// LLVM's machine CSE in the place of the own constant CSE.
void editMachineCSE(Variant &V)
{
    // 28.28 is early-machinelicm and 28.34 is DrovaneConstCSE. The new pass thus runs earlier than
    // the one it replaces, with the machinedomtree and machine-loops of 28.26 and 28.27 in front
    // of it.
    V.insertAfter("28.28", {"machine-cse"});
    V.leaveOut({"28.34"});
}

// Without the alpha-test variant and the IR analyses placed for it.
void editNoAlphaTestVariant(Variant &V)
{
    // 28.45 is DrovaneNoATestVariant. Its pair releases domtree, basicaa and aa, which is why
    // 28.57 to 28.59 place them again. Without that release the ones from 28.7 to 28.9 last, and
    // the second set is not needed.
    V.leaveOut({"28.45", "28.57", "28.58", "28.59"});
    V.removePair("DrovaneNoATestVariant");
    // The machine analyses of 28.42 and 28.43 still have to be released before 28.53 and 28.54
    // place them anew, so the next pass, 28.46, takes over that part.
    V.addPair("DrovaneIndependentSubregs", {"machinedomtree", "machine-loops"});
    // In the reference, loops is released at 28.45 for the last time. Here it lasts to the end and
    // goes with the other IR analyses.
    V.addToPair("freemachinefunction", "loops");
}

// Without the fragment front end's passes; with StoreForwarding (compute)
// "basicaa" and "aa" of group 11 stay.
void editNoFragmentFrontEnd(Variant &V, bool StoreForwarding)
{
    // 9.2 to 9.5 are domtree, basicaa, aa and VexaHoisting. With entry 10 gone, groups 9 and 11
    // are joined, and the lazy-branch-prob and lazy-block-freq of 9.24 and 9.25 also serve the gvn
    // of 11.14, so 11.11 and 11.12 go. 11.13 stays because inexpensiveic at 9.27 releases
    // opt-remark-emitter, and 11.7 and 11.10 stay because the gvn of 9.19 released phi-values and
    // memdep.
    V.leaveOut({"9.2", "9.3", "9.4", "9.5", "10", "11.1", "11.2", "11.3", "11.4", "11.5", "11.6", "11.11", "11.12"});
    if (StoreForwarding) {
        V.insertAfter("9.27", {"phi-values", "memdep", "VexaStoreLoadForwarding"});
        // This pair also releases the basicaa and aa of 9.22 and 9.23, so 11.8 and 11.9 must place
        // them again for gvn. In the other branch the first ones are still there and the two can
        // go.
        V.addPair("VexaStoreLoadForwarding", {"phi-values", "basicaa", "aa", "memdep"});
    } else {
        V.leaveOut({"11.8", "11.9"});
    }
    V.removePair("VexaHoisting");
    // gvn-sink itself stays at 9.6. The domtree its pair released was 9.2, which is left out, and
    // the next one follows only at 9.7.
    V.removePair("gvn-sink");
}

void editNoPerFragment(Variant &V)
{
    // 13.4 is VexaPerFragment.
    V.leaveOut({"13.4"});
}

void editNoTextureSkip(Variant &V)
{
    // 15.23 is VexaTextureSkip.
    V.leaveOut({"15.23"});
}

void editNoUpdateMode(Variant &V)
{
    // 28.38 is DrovaneUpdateMode; the dead-mi-elimination behind it stays.
    V.leaveOut({"28.38"});
}

void editVertex(Variant &V)
{
    // All three insertions are at the top level: behind VexaPilotShader (12), behind the whole of
    // group 13, and behind rewrite-symbols (16).
    V.insertAfter("12", {"VexaIDVSVariants"});
    V.insertAfter("13", {"vexa-sink-epilogue"});
    V.insertAfter("16", {"vexa-sink-epilogue"});
}

void editNoFeaturePresence(Variant &V)
{
    // 26 is VexaFeaturePresence, which stands between two module passes, so no groups are joined.
    V.leaveOut({"26"});
}

void editKind15(Variant &V)
{
    V.leaveOut({"8"});
    editNoFragmentFrontEnd(V, false);
    // Without 12, group 13 joins the groups before it, where the domtree of 9.7 is still
    // available, so 13.1 goes as well.
    V.leaveOut({"12", "13.1"});
    editNoPerFragment(V);
    // VexaLoadStoreVectorizer at 15.10 releases basicaa, aa and scalar-evolution, so they are
    // placed again for the second vectorizer. Its own pair, added below, releases them once more,
    // ahead of 15.11, 15.13 and 15.14.
    V.insertAfter("15.10", {"basicaa", "aa", "scalar-evolution", "load-store-vectorizer"});
    editNoTextureSkip(V);
    V.leaveOut({"23", "28.14"});
    editMachineCSE(V);
    editNoUpdateMode(V);
    editNoAlphaTestVariant(V);
    // 28.77 is stack-slot-coloring, so this copy runs just before machinelicm. The release of
    // slotindexes moves from machinelicm to it. The reference's later machine-cp stays, but
    // finish() sorts the pair by the first one.
    V.insertAfter("28.77", {"machine-cp"});
    V.addPair("load-store-vectorizer", {"basicaa", "aa", "scalar-evolution"});
    V.removeFromPair("machinelicm", "slotindexes");
    V.addPair("machine-cp", {"slotindexes"});
}

// Starts from a fresh copy of the reference for each id, so edits for one pipeline cannot reach
// another. The Gx01 cases set the flag and then share their twin's edits.
VexaRecipe derive(VexaPipelineId Id)
{
    Variant V;
    bool Gx01 = false;
    switch (Id) {
    case VexaPipelineId::Fragment:
        break;
    case VexaPipelineId::FragmentGx01:
        Gx01 = true;
        break;
    case VexaPipelineId::SpirvFragmentGx01:
        Gx01 = true;
        [[fallthrough]];
    case VexaPipelineId::SpirvFragment:
        editNoAlphaTestVariant(V);
        break;
    case VexaPipelineId::FixedFunctionGx01:
        Gx01 = true;
        [[fallthrough]];
    case VexaPipelineId::FixedFunction:
        editNoFragmentFrontEnd(V, false);
        editNoAlphaTestVariant(V);
        break;
    case VexaPipelineId::GeometryGx01:
    case VexaPipelineId::BlendGx01:
    case VexaPipelineId::VertexGx01:
        Gx01 = true;
        [[fallthrough]];
    case VexaPipelineId::Geometry:
    case VexaPipelineId::Blend:
    case VexaPipelineId::Vertex:
        editNoFragmentFrontEnd(V, false);
        if (Id == VexaPipelineId::Vertex || Id == VexaPipelineId::VertexGx01)
            editVertex(V);
        editNoPerFragment(V);
        editNoTextureSkip(V);
        if (Id == VexaPipelineId::Blend || Id == VexaPipelineId::BlendGx01)
            editNoFeaturePresence(V);
        editNoUpdateMode(V);
        editNoAlphaTestVariant(V);
        break;
    case VexaPipelineId::Compute:
        editNoFragmentFrontEnd(V, true);
        editNoPerFragment(V);
        editNoTextureSkip(V);
        editNoUpdateMode(V);
        editNoAlphaTestVariant(V);
        // Here the flag does not stand for the GPU: compute has one recipe for all of them, and it
        // uses machine CSE.
        Gx01 = true;
        break;
    case VexaPipelineId::Kind15:
        // editKind15 applies the machine CSE edit itself. Setting Gx01 as well would insert
        // machine-cse twice.
        editKind15(V);
        break;
    }
    if (Gx01)
        editMachineCSE(V);
    return V.finish();
}

// The element index is cast to the id, so the ids must run from 0 to VexaPipelineCount - 1 without
// gaps.
template <size_t... I> std::vector<VexaRecipe> deriveAll(std::index_sequence<I...>)
{
    return {derive(static_cast<VexaPipelineId>(I))...};
}

} // namespace

const VexaRecipe &vexa_backend_recipe(VexaPipelineId Id)
{
    // Constant data, derived once.
    static const std::vector<VexaRecipe> Recipes = deriveAll(std::make_index_sequence<VexaPipelineCount>());
    // The reference stays valid until the program ends. Id is not range-checked and must be one of
    // the pipeline ids.
    return Recipes[static_cast<size_t>(Id)];
}
