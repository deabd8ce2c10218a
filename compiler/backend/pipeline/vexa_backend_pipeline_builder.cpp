#include "compiler/backend/pipeline/vexa_backend_pipeline_builder.h"

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/pipeline/vexa_backend_pipeline_names.h"
#include "compiler/llvm-changes/support/vexa_llx_libinfo.h"

#include <llvm/ADT/StringSet.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/AsmPrinter.h>
#include <llvm/MC/MCStreamer.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/Error.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <utility>

using namespace llvm;

VexaRecipeEntry VexaRecipeEntry::pass(std::string Name, const void *ID)
{
    VexaRecipeEntry E;
    E.name = std::move(Name);
    E.id = ID;
    return E;
}

VexaRecipeEntry VexaRecipeEntry::functionGroup(std::vector<VexaRecipeEntry> Members)
{
    VexaRecipeEntry E;
    E.kind = VexaRecipeKind::FunctionGroup;
    E.members = std::move(Members);
    return E;
}

VexaRecipeEntry VexaRecipeEntry::loopGroup(std::vector<VexaRecipeEntry> Members)
{
    VexaRecipeEntry E;
    E.kind = VexaRecipeKind::LoopGroup;
    E.members = std::move(Members);
    return E;
}

VexaRecipeEntry VexaRecipeEntry::instSelector()
{
    VexaRecipeEntry E;
    E.kind = VexaRecipeKind::InstSelector;
    return E;
}

VexaRecipeEntry VexaRecipeEntry::asmPrinter()
{
    VexaRecipeEntry E;
    E.kind = VexaRecipeKind::AsmPrinter;
    return E;
}

VexaPassEntry make_pass_entry(const PassInfo *Info)
{
    VexaPassEntry Entry;
    Entry.pass = std::shared_ptr<Pass>(Info->createPass());
    Entry.info = Info;
    return Entry;
}

namespace {

// A position of the recipe as assembled: resolved, with the inserted
// analyses and companions in place.
struct Position {
    VexaRecipeKind kind = VexaRecipeKind::Pass;
    std::string name;
    const PassInfo *info = nullptr;
    ImmutablePass *(*make)() = nullptr;
    std::vector<Position> members;
};

class Assembler {
  public:
    Assembler(VexaPassManager &PM, const VexaRecipe &Recipe, LLVMTargetMachine &TM, CodeGenFileType FileType,
              raw_pwrite_stream &Out)
        : PM(PM), Recipe(Recipe), TM(TM), FileType(FileType), Out(Out), Registry(*PassRegistry::getPassRegistry())
    {
    }

    bool expand();
    bool create(MCContext &Context);
    void handOver();

    std::string Error;
    VexaAssembly Made;

  private:
    const PassInfo *resolve(const VexaRecipeEntry &E);
    bool expandList(const std::vector<VexaRecipeEntry> &List, VexaRecipeKind Level, StringSet<> &Available,
                    std::vector<Position> &Into);
    void ran(const Position &P, StringSet<> &Available) const;
    bool supplement(const char *Pass, StringSet<> &Available, std::vector<Position> &Into);
    bool createList(const std::vector<Position> &List, MCContext &Context);
    bool makePrinter(MCContext &Context);
    VexaPassEntry entryFor(const Position &P);
    VexaAssembledEntry describe(const Position &P) const;
    Pass *object(StringRef Name) const { return Made.passes.lookup(Name); }

    VexaPassManager &PM;
    const VexaRecipe &Recipe;
    LLVMTargetMachine &TM;
    CodeGenFileType FileType;
    raw_pwrite_stream &Out;
    PassRegistry &Registry;

    std::vector<Position> Top;
    StringSet<> Retained;
    StringSet<> Inserted;
    StringSet<> CompanionPlaced;
    StringMap<VexaPassEntry> Entries;
    StringMap<const PassInfo *> Resolved;
    VexaPassEntry Selector;
    VexaPassEntry Printer;
};

const PassInfo *Assembler::resolve(const VexaRecipeEntry &E)
{
    // One lookup per distinct name, none for a repeated position.
    auto Known = E.id == nullptr ? Resolved.find(E.name) : Resolved.end();
    if (Known != Resolved.end())
        return Known->second;
    const PassInfo *Info = nullptr;
    if (E.id != nullptr) {
        Info = Registry.getPassInfo(E.id);
    } else {
        const VexaPassName *Row = vexa_backend_find_pass_name(E.name);
        if (Row != nullptr && Row->initialize != nullptr)
            Row->initialize(Registry);
        Info = Registry.getPassInfo(Row != nullptr ? StringRef(Row->argument) : StringRef(E.name));
    }
    if (Info == nullptr || Info->getNormalCtor() == nullptr) {
        Error = "The pass " + E.name + " of the pipeline is not registered";
        return nullptr;
    }
    if (E.id == nullptr)
        Resolved[E.name] = Info;
    return Info;
}

// What running P leaves available, as far as assembly can tell: an
// analysis of the recipe's list (or one inserted) stays, and a pass that
// is not registered as an analysis drops what its release pair lists.
void Assembler::ran(const Position &P, StringSet<> &Available) const
{
    if (P.kind != VexaRecipeKind::Pass)
        return;
    if (P.make != nullptr || Retained.count(P.name))
        Available.insert(P.name);
    if (P.info != nullptr && P.info->isAnalysis())
        return;
    for (const VexaReleasePair &Pair : Recipe.releases)
        if (Pair.key == P.name) {
            for (const std::string &Name : Pair.analyses)
                Available.erase(Name);
            break;
        }
}

// The analyses Pass (null: the selector) requires that are not available
// go in front of it.
bool Assembler::supplement(const char *Pass, StringSet<> &Available, std::vector<Position> &Into)
{
    for (const VexaAnalysisSupplement &S : vexa_backend_analysis_supplements()) {
        bool Applies = Pass == nullptr ? S.pass == nullptr : S.pass != nullptr && StringRef(Pass) == S.pass;
        if (!Applies || Available.count(S.analysis))
            continue;
        Position A;
        A.name = S.analysis;
        A.info = resolve(VexaRecipeEntry::pass(S.analysis));
        if (A.info == nullptr)
            return false;
        Inserted.insert(A.name);
        Retained.insert(A.name);
        ran(A, Available);
        Into.push_back(std::move(A));
    }
    return true;
}

// A function group stands at top level, a loop group in a function group,
// and nothing deeper: the pass manager runs no other nesting.
bool nests(VexaRecipeKind Group, VexaRecipeKind Level)
{
    return Group == VexaRecipeKind::FunctionGroup ? Level == VexaRecipeKind::Pass
                                                  : Level == VexaRecipeKind::FunctionGroup;
}

bool Assembler::expandList(const std::vector<VexaRecipeEntry> &List, VexaRecipeKind Level, StringSet<> &Available,
                           std::vector<Position> &Into)
{
    for (const VexaRecipeEntry &E : List) {
        if (E.kind == VexaRecipeKind::FunctionGroup || E.kind == VexaRecipeKind::LoopGroup) {
            if (!nests(E.kind, Level)) {
                Error = E.kind == VexaRecipeKind::FunctionGroup
                            ? "The pipeline has a function group inside a group"
                            : "The pipeline has a loop group outside a function group";
                return false;
            }
            Position Group;
            Group.kind = E.kind;
            // A function group's results go at the end of every function,
            // so only what it finds at its start carries into it.
            StringSet<> Inner = Available;
            if (!expandList(E.members, E.kind, Inner, Group.members))
                return false;
            // What its members dropped is gone after it too.
            std::vector<std::string> Gone;
            for (const auto &Name : Available.keys())
                if (!Inner.count(Name))
                    Gone.push_back(Name.str());
            for (const std::string &Name : Gone)
                Available.erase(Name);
            Into.push_back(std::move(Group));
            continue;
        }
        if (E.kind != VexaRecipeKind::Pass) {
            // Machine-function passes: they run function by function.
            if (Level != VexaRecipeKind::FunctionGroup) {
                Error = "The pipeline has its selector or printer outside a function group";
                return false;
            }
            if (E.kind == VexaRecipeKind::InstSelector && !supplement(nullptr, Available, Into))
                return false;
            Position P;
            P.kind = E.kind;
            Into.push_back(std::move(P));
            continue;
        }
        const PassInfo *Info = resolve(E);
        if (Info == nullptr)
            return false;
        if (E.id == nullptr) {
            if (!supplement(E.name.c_str(), Available, Into))
                return false;
            const VexaPassName *Row = vexa_backend_find_pass_name(E.name);
            if (Row != nullptr && Row->makeCompanion != nullptr && CompanionPlaced.insert(Row->companionName).second) {
                Position C;
                C.name = Row->companionName;
                C.make = Row->makeCompanion;
                ran(C, Available);
                Into.push_back(std::move(C));
            }
        }
        Position P;
        P.name = E.name;
        P.info = Info;
        ran(P, Available);
        Into.push_back(std::move(P));
    }
    return true;
}

bool Assembler::expand()
{
    for (const std::string &Name : Recipe.analyses)
        Retained.insert(Name);
    StringSet<> Available;
    // The top level is the module's list.
    return expandList(Recipe.entries, VexaRecipeKind::Pass, Available, Top);
}

bool Assembler::makePrinter(MCContext &Context)
{
    std::unique_ptr<MCStreamer> Streamer;
    // LLVM's object streamer path would build a writer that knows no VBS2.
    if (FileType == CGFT_ObjectFile && dynamic_cast<DrovaneTargetMachine *>(&TM) != nullptr) {
        Streamer = drovane_create_vbs2_streamer(TM, Context, Out);
    } else {
        Expected<std::unique_ptr<MCStreamer>> Made = TM.createMCStreamer(Out, nullptr, FileType, Context);
        if (!Made) {
            Error = "No output streamer for the pipeline: " + toString(Made.takeError());
            return false;
        }
        Streamer = std::move(*Made);
    }
    if (!Streamer) {
        Error = "No output streamer for the pipeline";
        return false;
    }
    AsmPrinter *P = TM.getTarget().createAsmPrinter(TM, std::move(Streamer));
    if (P == nullptr) {
        Error = "The target has no assembly printer for the pipeline";
        return false;
    }
    Printer = VexaPassEntry(P);
    Made.asmPrinter = P;
    return true;
}

bool Assembler::createList(const std::vector<Position> &List, MCContext &Context)
{
    for (const Position &P : List) {
        switch (P.kind) {
        case VexaRecipeKind::FunctionGroup:
        case VexaRecipeKind::LoopGroup:
            if (!createList(P.members, Context))
                return false;
            break;
        case VexaRecipeKind::InstSelector:
            if (!Selector.pass) {
                auto *Drovane = dynamic_cast<DrovaneTargetMachine *>(&TM);
                Pass *S = Drovane != nullptr ? Drovane->createInstSelectorPass() : nullptr;
                if (S == nullptr) {
                    Error = "The target machine makes no instruction selector for the pipeline";
                    return false;
                }
                Selector = VexaPassEntry(S);
                Made.instSelector = S;
            }
            break;
        case VexaRecipeKind::AsmPrinter:
            if (!Printer.pass && !makePrinter(Context))
                return false;
            break;
        case VexaRecipeKind::Pass:
            if (!Entries.count(P.name)) {
                VexaPassEntry E = P.make != nullptr ? VexaPassEntry(P.make()) : make_pass_entry(P.info);
                Made.passes[P.name] = E.pass.get();
                Entries[P.name] = std::move(E);
            }
            break;
        }
    }
    return true;
}

bool Assembler::create(MCContext &Context)
{
    return createList(Top, Context);
}

VexaPassEntry Assembler::entryFor(const Position &P)
{
    switch (P.kind) {
    case VexaRecipeKind::FunctionGroup:
    case VexaRecipeKind::LoopGroup: {
        // Members first, so a loop group is built just before the function
        // group holding it.
        std::vector<VexaPassEntry> Members;
        Members.reserve(P.members.size());
        for (const Position &M : P.members)
            Members.push_back(entryFor(M));
        unsigned Count = static_cast<unsigned>(Members.size());
        return P.kind == VexaRecipeKind::FunctionGroup ? PM.createFunctionPassManager(Members.data(), Count)
                                                       : PM.createLoopPassManager(Members.data(), Count);
    }
    case VexaRecipeKind::InstSelector:
        return Selector;
    case VexaRecipeKind::AsmPrinter:
        return Printer;
    case VexaRecipeKind::Pass:
        break;
    }
    return Entries.lookup(P.name);
}

VexaAssembledEntry Assembler::describe(const Position &P) const
{
    VexaAssembledEntry E;
    E.kind = P.kind;
    E.name = P.name;
    switch (P.kind) {
    case VexaRecipeKind::FunctionGroup:
    case VexaRecipeKind::LoopGroup:
        for (const Position &M : P.members)
            E.members.push_back(describe(M));
        break;
    case VexaRecipeKind::InstSelector:
        E.pass = Selector.pass.get();
        break;
    case VexaRecipeKind::AsmPrinter:
        E.pass = Printer.pass.get();
        break;
    case VexaRecipeKind::Pass:
        E.pass = object(P.name);
        break;
    }
    return E;
}

void Assembler::handOver()
{
    std::vector<VexaPassEntry> TopEntries;
    TopEntries.reserve(Top.size());
    for (const Position &P : Top) {
        TopEntries.push_back(entryFor(P));
        Made.entries.push_back(describe(P));
    }
    for (VexaPassEntry &E : TopEntries)
        PM.add(std::move(E));

    VexaInvalidationTable Releases;
    for (const VexaReleasePair &Pair : Recipe.releases) {
        Pass *Key = object(Pair.key);
        if (Key == nullptr || Releases.count(Key))
            continue;
        SmallVector<Pass *, 8> &Dropped = Releases[Key];
        for (const std::string &Name : Pair.analyses)
            if (Pass *A = object(Name))
                Dropped.push_back(A);
    }
    PM.setInvalidationTable(std::move(Releases));

    DenseSet<Pass *> Kept;
    for (const std::string &Name : Recipe.analyses)
        if (Pass *A = object(Name))
            Kept.insert(A);
    for (const auto &Name : Inserted.keys())
        if (Pass *A = object(Name))
            Kept.insert(A);
    PM.setRetainedPasses(std::move(Kept));
}

} // namespace

bool vexa_backend_assemble_pipeline(VexaPassManager &PM, const VexaRecipe &Recipe, LLVMTargetMachine &TM,
                                    TargetLibraryInfoImpl *LibraryInfo, CodeGenFileType FileType,
                                    raw_pwrite_stream &Out, std::string *Error, VexaAssembly *Made)
{
    Assembler A(PM, Recipe, TM, FileType, Out);
    // Every name is resolved before anything reaches the pass manager.
    bool Done = A.expand();
    if (Done) {
        TargetLibraryInfoImpl Own = vexa_target_library_info(TM.getTargetTriple());
        MCContext *Context = PM.addCodeGenImmutablePasses(TM, LibraryInfo != nullptr ? LibraryInfo : &Own);
        Done = A.create(*Context);
    }
    if (Done)
        A.handOver();
    if (!Done && Error != nullptr)
        *Error = A.Error;
    if (Done && Made != nullptr)
        *Made = std::move(A.Made);
    return Done;
}
