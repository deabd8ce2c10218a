#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"

#include "compiler/llvm-changes/metadata/vexa_llx_resume.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "compiler/llvm-changes/support/vexa_llx_diagnostic_text.h"
#include "compiler/llvm-changes/support/vexa_llx_verifier_report.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManagers.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PrintPasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Debug.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/Timer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

bool isManager(const Pass &P)
{
    const void *ID = P.getPassID();
    return ID == &VexaModulePassManager::ID || ID == &VexaFunctionPassManager::ID || ID == &LPPassManager::ID;
}

bool isAnalysisEntry(const VexaPassEntry &Entry)
{
    return Entry.pass->getAsImmutablePass() != nullptr || (Entry.info != nullptr && Entry.info->isAnalysis());
}

} // namespace

// --- timing ---------------------------------------------------------------

// The timers of one pipeline's passes. A pipeline serves one compile at a
// time, and compiles run side by side on other threads with pipelines of
// their own: the timers are the pipeline's, so that no run reads, clears or
// lists another's. A timer keeps the name it was made with; when a manager
// lets go of a pass's last reference its timer is detached from the pass's
// address (and kept, so later modules still list it), and a new pass at
// that address gets a new timer.
struct VexaPassTimingInfo {
    TimerGroup Group{"VexaPM", "... Pass execution timing report ..."};
    DenseMap<const Pass *, Timer *> Live;
    std::vector<std::unique_ptr<Timer>> All;
};

namespace {

bool optionIsSet(const char *Name)
{
    auto *Option = dynamic_cast<cl::opt<bool> *>(cl::getRegisteredOptions().lookup(Name));
    return Option != nullptr && Option->getValue();
}

VexaPassTimingInfo *timingOf(const VexaPassManagerImpl *Impl)
{
    return Impl != nullptr ? Impl->timing.get() : nullptr;
}

Timer *getPassTimer(const VexaPassManagerImpl *Impl, const Pass &P)
{
    VexaPassTimingInfo *Info = timingOf(Impl);
    if (Info == nullptr || isManager(P))
        return nullptr;
    Timer *&Slot = Info->Live[&P];
    if (Slot == nullptr) {
        Info->All.push_back(std::make_unique<Timer>("VexaPM", P.getPassName(), Info->Group));
        Slot = Info->All.back().get();
    }
    return Slot;
}

void detachPassTimer(const VexaPassManagerImpl *Impl, const Pass &P)
{
    if (VexaPassTimingInfo *Info = timingOf(Impl))
        Info->Live.erase(&P);
}

template <typename CallFn> bool timed(const VexaPassManagerImpl *Impl, const Pass &P, CallFn &&Call)
{
    Timer *T = getPassTimer(Impl, P);
    if (T == nullptr)
        return Call();
    T->startTimer();
    bool Result = Call();
    T->stopTimer();
    return Result;
}

// Every pass freed has run, timed, before: its timer is there already.
void freePassMemory(Pass &P)
{
    P.releaseMemory();
}

// LLVM makes the lock of its timer groups on first use: two pipelines'
// first timed runs side by side would both make it. It is made once here,
// before any pipeline's group.
void prepareTimerGroups()
{
    static const bool Prepared = [] {
        TimerGroup First("VexaPMStart", "Pass manager timing start");
        return true;
    }();
    (void)Prepared;
}

void setUpTiming(VexaPassManagerImpl *Impl)
{
    if (Impl->timing != nullptr || !(TimePassesIsEnabled || Impl->gathersTimings()))
        return;
    prepareTimerGroups();
    Impl->timing = std::make_unique<VexaPassTimingInfo>();
}

Metadata *seconds(LLVMContext &C, double Value)
{
    return ConstantAsMetadata::get(ConstantFP::get(Type::getDoubleTy(C), Value));
}

// The times of every timer, sorted by name, appended to the module's
// "vexa.pass.timing"; without "time-passes" the times start again at zero
// for the next run.
void writeTimingResults(const VexaPassManagerImpl *Impl, Module &M)
{
    VexaPassTimingInfo *Info = timingOf(Impl);
    if (Info == nullptr)
        return;
    if (Impl->gathersTimings()) {
        LLVMContext &C = M.getContext();
        NamedMDNode *Timing = M.getOrInsertNamedMetadata("vexa.pass.timing");
        std::vector<const Timer *> Sorted;
        for (const std::unique_ptr<Timer> &T : Info->All)
            Sorted.push_back(T.get());
        std::stable_sort(Sorted.begin(), Sorted.end(), [](const Timer *A, const Timer *B) {
            return StringRef(A->getDescription()) < StringRef(B->getDescription());
        });
        for (const Timer *T : Sorted) {
            TimeRecord Record = T->getTotalTime();
            Metadata *Operands[] = {
                ConstantAsMetadata::get(ConstantDataArray::getString(C, T->getDescription(), false)),
                seconds(C, Record.getUserTime()), seconds(C, Record.getSystemTime()), seconds(C, Record.getWallTime())};
            Timing->addOperand(MDTuple::get(C, Operands));
        }
    }
    if (!TimePassesIsEnabled)
        Info->Group.clear();
}

// --- IR dumps -------------------------------------------------------------

bool dumpsFor(const VexaPassEntry &Entry)
{
    return Entry.info != nullptr && !Entry.info->isAnalysis() && Entry.pass->getAsImmutablePass() == nullptr;
}

// Runs P's printer with the banner over the unit (Print calls it).
template <typename PrintFn> void dumpIR(VexaAnalysisRegistry &Registry, Pass &P, const char *Prefix, PrintFn &&Print)
{
    std::unique_ptr<Pass> Printer(P.createPrinterPass(dbgs(), (Prefix + P.getPassName() + " ***").str()));
    if (!Printer)
        return;
    Printer->setResolver(Registry.resolverFor(Printer.get()));
    Registry.refresh(Printer.get());
    Print(*Printer);
    Printer->setResolver(nullptr);
}

// LLVM's resolver answers from a PMDataManager, which in turn asks its
// top-level manager for what it does not hold: both are hidden here and
// hold no passes of their own.
class MirrorDataManager : public PMDataManager {
  public:
    Pass *getAsPass() override { return nullptr; }
    PassManagerType getPassManagerType() const override { return PMT_ModulePassManager; }
};

class MirrorTopLevel : public PMTopLevelManager {
  public:
    explicit MirrorTopLevel(MirrorDataManager *Data) : PMTopLevelManager(Data), Data(Data) {}
    PMDataManager *getAsPMDataManager() override { return Data; }
    PassManagerType getTopLevelPassManagerType() override { return PMT_ModulePassManager; }

  private:
    MirrorDataManager *Data;
};

} // namespace

VexaPassEntry::VexaPassEntry(Pass *P) : VexaPassEntry(std::shared_ptr<Pass>(P)) {}

VexaPassEntry::VexaPassEntry(std::shared_ptr<Pass> P)
    : pass(std::move(P)), info(pass ? PassRegistry::getPassRegistry()->getPassInfo(pass->getPassID()) : nullptr)
{
}

// --- registry ---------------------------------------------------------

struct VexaAnalysisRegistry::Hidden {
    // The top-level manager owns the data manager.
    MirrorDataManager *Data = new MirrorDataManager();
    MirrorTopLevel Top{Data};
    DenseMap<Pass *, std::unique_ptr<AnalysisResolver>> Resolvers;
};

VexaAnalysisRegistry::VexaAnalysisRegistry() : hidden(std::make_unique<Hidden>()) {}

VexaAnalysisRegistry::~VexaAnalysisRegistry() = default;

Pass *VexaAnalysisRegistry::findImplPass(AnalysisID ID) const
{
    return available.lookup(ID);
}

void VexaAnalysisRegistry::addAnalysisImplsPair(AnalysisID ID, Pass *P)
{
    available[ID] = P;
}

void VexaAnalysisRegistry::releaseAnalysis(AnalysisID ID)
{
    auto Found = available.find(ID);
    if (Found == available.end() || Found->second == nullptr)
        return;
    freePassMemory(*Found->second);
    Found->second = nullptr;
}

void VexaAnalysisRegistry::recordAvailableAnalysis(Pass *P)
{
    available[P->getPassID()] = P;
}

void VexaAnalysisRegistry::releaseIfAvailable(Pass *P)
{
    if (P->getAsImmutablePass() != nullptr)
        return;
    releaseAnalysis(P->getPassID());
}

void VexaAnalysisRegistry::clearAvailable()
{
    for (const auto &Entry : available)
        if (Entry.second != nullptr)
            freePassMemory(*Entry.second);
    available.clear();
}

AnalysisResolver *VexaAnalysisRegistry::resolverFor(Pass *P)
{
    std::unique_ptr<AnalysisResolver> &Resolver = hidden->Resolvers[P];
    if (!Resolver)
        Resolver = std::make_unique<AnalysisResolver>(*hidden->Data);
    return Resolver.get();
}

bool VexaAnalysisRegistry::owns(const AnalysisResolver *R) const
{
    return R != nullptr && &const_cast<AnalysisResolver *>(R)->getPMDataManager() == hidden->Data;
}

void VexaAnalysisRegistry::refresh(Pass *P)
{
    AnalysisResolver *Resolver = P->getResolver();
    if (!owns(Resolver))
        return;
    Resolver->clearAnalysisImpls();
    hidden->Data->initializeAnalysisInfo();
    DenseMap<AnalysisID, Pass *> &Mirror = *hidden->Data->getAvailableAnalysis();
    for (const auto &Entry : available)
        if (Entry.second != nullptr) {
            Resolver->addAnalysisImplsPair(Entry.first, Entry.second);
            Mirror[Entry.first] = Entry.second;
        }
}

// --- managers -----------------------------------------------------------

VexaPMDataManagerBase::VexaPMDataManagerBase(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry)
    : impl(Impl), registry(Registry)
{
    impl->managers.push_back(this);
}

VexaPMDataManagerBase::~VexaPMDataManagerBase()
{
    // The timers are the impl's, which detach forgets: null when it went
    // first.
    const VexaPassManagerImpl *Owner = impl;
    detach();
    while (!entries.empty()) {
        if (entries.back().pass.use_count() == 1)
            detachPassTimer(Owner, *entries.back().pass);
        entries.pop_back();
    }
}

void VexaPMDataManagerBase::detach()
{
    if (impl == nullptr)
        return;
    vexa::vexa_pass_drop_reporter(this);
    // A pass that outlives this manager must not keep a resolver of the
    // registry, which may go before it.
    for (VexaPassEntry &Entry : entries)
        if (registry->owns(Entry.pass->getResolver()))
            Entry.pass->setResolver(nullptr);
    llvm::erase_value(impl->managers, this);
    impl = nullptr;
    registry = nullptr;
}

void VexaPMDataManagerBase::reportFailure(const std::string &Message)
{
    if (impl != nullptr)
        impl->FailureMessage = Message;
}

void VexaPMDataManagerBase::addEntry(VexaPassEntry Entry)
{
    if (!Entry.pass || registry == nullptr)
        return;
    if (Entry.pass->getResolver() == nullptr)
        Entry.pass->setResolver(registry->resolverFor(Entry.pass.get()));
    vexa::vexa_pass_set_reporter(*Entry.pass, this);
    entries.push_back(std::move(Entry));
}

namespace {

// A required analysis that is not available would make LLVM's getAnalysis
// read through null: the pass does not run and the pipeline fails.
bool requirementsMet(Pass &P, const VexaAnalysisRegistry &Registry, std::string *Missing)
{
    AnalysisUsage AU;
    P.getAnalysisUsage(AU);
    for (const AnalysisUsage::VectorType *Set : {&AU.getRequiredSet(), &AU.getRequiredTransitiveSet()})
        for (AnalysisID ID : *Set)
            if (Registry.findImplPass(ID) == nullptr) {
                const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(ID);
                *Missing = Info != nullptr ? Info->getPassName().str() : std::string("an unregistered analysis");
                return false;
            }
    return true;
}

} // namespace

template <typename RunFn, typename DumpFn> bool VexaPMDataManagerBase::processEntries(RunFn &&Run, DumpFn &&Dump)
{
    return processEntries(Run, Dump, [](Pass &) {});
}

template <typename RunFn, typename DumpFn, typename AfterFn>
bool VexaPMDataManagerBase::processEntries(RunFn &&Run, DumpFn &&Dump, AfterFn &&After)
{
    bool Changed = false;
    for (const VexaPassEntry &Entry : entries) {
        Pass &P = *Entry.pass;
        if (isAnalysisEntry(Entry) && registry->findImplPass(P.getPassID()) != nullptr)
            continue;
        std::string Missing;
        if (!isManager(P) && !requirementsMet(P, *registry, &Missing)) {
            reportFailure("The pass " + P.getPassName().str() + " needs " + Missing + ", which is not available");
            return Changed;
        }
        bool Dumps = dumpsFor(Entry);
        if (Dumps && shouldPrintBeforePass(Entry.info->getPassArgument()))
            Dump(P, "*** IR Dump Before ");
        registry->refresh(&P);
        Changed |= timed(impl, P, [&] { return Run(P); });
        if (Dumps && shouldPrintAfterPass(Entry.info->getPassArgument()))
            Dump(P, "*** IR Dump After ");
        impl->afterPass(Entry);
        if (!impl->stopped())
            After(P);
        if (impl->stopped())
            break;
    }
    return Changed;
}

bool VexaPMDataManagerBase::initializeEntries(Module &M)
{
    bool Changed = false;
    if (impl == nullptr)
        return false;
    for (const VexaPassEntry &Entry : entries) {
        registry->refresh(Entry.pass.get());
        Changed |= timed(impl, *Entry.pass, [&] { return Entry.pass->doInitialization(M); });
        if (Entry.pass->getAsImmutablePass() != nullptr)
            impl->afterPass(Entry);
    }
    return Changed;
}

bool VexaPMDataManagerBase::finalizeEntries(Module &M)
{
    bool Changed = false;
    if (impl == nullptr)
        return false;
    for (auto Entry = entries.rbegin(); Entry != entries.rend(); ++Entry) {
        if (impl->stopped())
            break;
        registry->refresh(Entry->pass.get());
        Changed |= timed(impl, *Entry->pass, [&] { return Entry->pass->doFinalization(M); });
    }
    return Changed;
}

void VexaPMDataManagerBase::releaseEntries()
{
    if (registry == nullptr)
        return;
    for (const VexaPassEntry &Entry : entries)
        registry->releaseIfAvailable(Entry.pass.get());
}

void VexaPMDataManagerBase::printStructure(StringRef Name, unsigned Depth) const
{
    dbgs().indent(Depth * 2) << Name << '\n';
    for (const VexaPassEntry &Entry : entries)
        Entry.pass->dumpPassStructure(Depth + 1);
}

char VexaModulePassManager::ID = 0;

VexaModulePassManager::VexaModulePassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry)
    : VexaPMDataManager(Impl, Registry), ModulePass(ID)
{
}

bool VexaModulePassManager::doInitialization(Module &M)
{
    return initializeEntries(M);
}

bool VexaModulePassManager::doFinalization(Module &M)
{
    return finalizeEntries(M);
}

bool VexaModulePassManager::runOnModule(Module &M)
{
    if (impl == nullptr)
        return false;
    return processEntries(
        [&](Pass &P) {
            if (P.getPassKind() != PT_Module) {
                reportFailure("The pass " + P.getPassName().str() + " cannot run on a module");
                return false;
            }
            return static_cast<ModulePass &>(P).runOnModule(M);
        },
        [&](Pass &P, const char *Prefix) {
            dumpIR(*registry, P, Prefix, [&](Pass &Printer) { static_cast<ModulePass &>(Printer).runOnModule(M); });
        });
}

void VexaModulePassManager::dumpPassStructure(unsigned Offset)
{
    printStructure(getPassName(), Offset);
}

char VexaFunctionPassManager::ID = 0;

VexaFunctionPassManager::VexaFunctionPassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry)
    : VexaPMDataManager(Impl, Registry), ModulePass(ID)
{
}

bool VexaFunctionPassManager::doInitialization(Module &M)
{
    return initializeEntries(M);
}

bool VexaFunctionPassManager::doFinalization(Module &M)
{
    return finalizeEntries(M);
}

// The machine verifier over F's machine function after P, a machine pass:
// with P's analyses, as LLVM's verifier pass after it would see them.
void VexaFunctionPassManager::verifyMachineFunction(Pass &P, Function &F)
{
    if (dynamic_cast<MachineFunctionPass *>(&P) == nullptr)
        return;
    auto *ModuleInfo =
        static_cast<MachineModuleInfoWrapperPass *>(registry->findImplPass(&MachineModuleInfoWrapperPass::ID));
    MachineFunction *MF = ModuleInfo != nullptr ? ModuleInfo->getMMI().getMachineFunction(F) : nullptr;
    if (MF == nullptr)
        return;
    const std::string Banner = "After " + P.getPassName().str();
    registry->refresh(&P);
    // The report would go to the error stream: the failure, which reaches
    // the shader's log, carries its findings instead. A verifier that
    // faults must not leave the stream captured: it is guarded on its own,
    // and its end reaches the run's guard once the stream is back.
    bool Good = true;
    bool Finished = true;
    std::string Fatal;
    const std::string Findings = vexa::vexa_verifier_run_captured([&] {
        Finished = vexa::vexa_run_crash_guarded([&] { Good = MF->verify(&P, Banner.c_str(), /*AbortOnErrors=*/false); },
                                                &Fatal);
    });
    if (!Finished)
        report_fatal_error(Fatal.empty() ? "the machine verifier faulted after " + P.getPassName() : Twine(Fatal),
                           false);
    if (!Good)
        reportFailure("Bad machine code after " + P.getPassName().str() + " in function " + F.getName().str() +
                      (Findings.empty() ? "" : ": " + Findings));
}

bool VexaFunctionPassManager::runOnModule(Module &M)
{
    bool Changed = false;
    if (impl == nullptr)
        return false;
    const bool Verify = impl->verifiesMachineCode();
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        vexa::VexaResumePoint Resume(F);
        Changed |= processEntries(
            [&](Pass &P) {
                if (Resume.skip(P.getPassName()))
                    return false;
                if (P.getPassKind() != PT_Function) {
                    reportFailure("The pass " + P.getPassName().str() + " cannot run on a function");
                    return false;
                }
                return static_cast<FunctionPass &>(P).runOnFunction(F);
            },
            [&](Pass &P, const char *Prefix) {
                dumpIR(*registry, P, Prefix, [&](Pass &Printer) {
                    // While skipping, the printer counts as a pass.
                    if (!Resume.skip(Printer.getPassName()))
                        static_cast<FunctionPass &>(Printer).runOnFunction(F);
                });
            },
            [&](Pass &P) {
                if (Verify)
                    verifyMachineFunction(P, F);
            });
        releaseEntries();
        if (impl->stopped())
            break;
    }
    return Changed;
}

void VexaFunctionPassManager::dumpPassStructure(unsigned Offset)
{
    printStructure(getPassName(), Offset);
}

namespace {
bool debugPassIsStructure();
} // namespace

VexaLoopPassManager::VexaLoopPassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry)
    : VexaPMDataManager(Impl, Registry)
{
}

bool VexaLoopPassManager::doInitialization(Module &M)
{
    return initializeEntries(M);
}

bool VexaLoopPassManager::doFinalization(Module &M)
{
    return finalizeEntries(M);
}

namespace {

// The order of LLVM's loop pass manager: LoopInfo lists top-level loops in
// reverse program order; taken from the back, inner loops come before
// their outer loop and later loops before earlier ones.
void queueLoop(Loop *L, std::vector<Loop *> &Queue)
{
    Queue.push_back(L);
    for (Loop *Inner : reverse(L->getSubLoops()))
        queueLoop(Inner, Queue);
}

} // namespace

bool VexaLoopPassManager::runOnFunction(Function &)
{
    if (impl == nullptr)
        return false;
    Pass *Info = registry->findImplPass(&LoopInfoWrapperPass::ID);
    if (Info == nullptr) {
        reportFailure("The loop passes need the loop information, which is not available");
        return false;
    }
    auto *Wrapper = static_cast<LoopInfoWrapperPass *>(Info->getAdjustedAnalysisPointer(&LoopInfoWrapperPass::ID));
    return runOnLoops(Wrapper->getLoopInfo());
}

bool VexaLoopPassManager::runOnLoops(LoopInfo &LI)
{
    std::vector<Loop *> Queue;
    for (Loop *L : reverse(LI))
        queueLoop(L, Queue);
    if (Queue.empty())
        return false;
    bool Changed = false;
    for (Loop *L : Queue)
        for (const VexaPassEntry &Entry : entries) {
            if (Entry.pass->getPassKind() != PT_Loop)
                continue;
            registry->refresh(Entry.pass.get());
            Changed |= timed(impl, *Entry.pass,
                             [&] { return static_cast<LoopPass &>(*Entry.pass).doInitialization(L, *this); });
        }
    while (!Queue.empty()) {
        Loop *Current = Queue.back();
        bool Deleted = false;
        for (const VexaPassEntry &Entry : entries) {
            if (Deleted || impl->stopped())
                break;
            Pass &P = *Entry.pass;
            std::string Missing;
            if (P.getPassKind() != PT_Loop) {
                reportFailure("The pass " + P.getPassName().str() + " cannot run on a loop");
                break;
            }
            if (!requirementsMet(P, *registry, &Missing)) {
                reportFailure("The pass " + P.getPassName().str() + " needs " + Missing + ", which is not available");
                break;
            }
            auto &Pass = static_cast<LoopPass &>(P);
            auto Dump = [&](const char *Prefix) {
                dumpIR(*registry, P, Prefix,
                       [&](llvm::Pass &Printer) { static_cast<LoopPass &>(Printer).runOnLoop(Current, *this); });
            };
            bool Dumps = dumpsFor(Entry);
            if (Dumps && shouldPrintBeforePass(Entry.info->getPassArgument()))
                Dump("*** IR Dump Before ");
            registry->refresh(&P);
            Changed |= timed(impl, P, [&] { return Pass.runOnLoop(Current, *this); });
            // The loop's memory stays with LoopInfo: only its address is
            // compared.
            Deleted = !is_contained(LI.getLoopsInPreorder(), Current);
            if (!Deleted) {
                if (Dumps && shouldPrintAfterPass(Entry.info->getPassArgument()))
                    Dump("*** IR Dump After ");
                Current->verifyLoop();
            }
            impl->afterPass(Entry);
        }
        releaseEntries();
        Queue.pop_back();
        if (impl->stopped())
            break;
    }
    for (const VexaPassEntry &Entry : entries)
        if (Entry.pass->getPassKind() == PT_Loop)
            Changed |= timed(impl, *Entry.pass, [&] { return static_cast<LoopPass &>(*Entry.pass).doFinalization(); });
    return Changed;
}

void VexaLoopPassManager::dumpPassStructure(unsigned Offset)
{
    printStructure(getPassName(), Offset);
}

// --- impl ---------------------------------------------------------------

VexaPassManagerImpl::VexaPassManagerImpl() : moduleManager(std::make_unique<VexaModulePassManager>(this, &registry)) {}

VexaPassManagerImpl::~VexaPassManagerImpl()
{
    // The managers go before the registry they point at; one the builder
    // still holds is detached and runs nothing from then on.
    moduleManager.reset();
    while (!managers.empty())
        managers.back()->detach();
}

void VexaPassManagerImpl::afterPass(const VexaPassEntry &Entry)
{
    Pass *P = Entry.pass.get();
    if (isManager(*P))
        return;
    bool Immutable = P->getAsImmutablePass() != nullptr;
    if (Immutable || registry.retained.count(P))
        registry.recordAvailableAnalysis(P);
    else
        freePassMemory(*P);
    if (isAnalysisEntry(Entry) || !registry.invalidation)
        return;
    auto List = registry.invalidation->find(P);
    if (List == registry.invalidation->end())
        return;
    for (Pass *X : List->second)
        if (X->getAsImmutablePass() == nullptr)
            registry.releaseAnalysis(X->getPassID());
}

namespace {

// An error diagnostic during a run (the MC layer's among them, which the
// machine module information hands to the module's context) fails the
// run with its message and stops it after the pass; LLVM's own handler
// would end the process. Everything else goes to the handler the context
// had, which is back in place when the run ends. This handler owns that
// one meanwhile: a run ended by a fatal error or a fault never reaches the
// end of its scope, and the context, kept as it was then, still holds both.
class VexaRunDiagnostics final : public DiagnosticHandler {
  public:
    explicit VexaRunDiagnostics(VexaPassManagerImpl &Impl) : Impl(Impl) {}

    void wrap(std::unique_ptr<DiagnosticHandler> Handler)
    {
        Outer = std::move(Handler);
        // The context answers for its callback and context from this one.
        if (Outer != nullptr) {
            DiagHandlerCallback = Outer->DiagHandlerCallback;
            DiagnosticContext = Outer->DiagnosticContext;
        }
    }
    std::unique_ptr<DiagnosticHandler> unwrap() { return std::move(Outer); }

    bool handleDiagnostics(const DiagnosticInfo &DI) override
    {
        if (DI.getSeverity() != DS_Error)
            return Outer != nullptr && Outer->handleDiagnostics(DI);
        if (!Impl.FailureMessage)
            Impl.FailureMessage = message(DI);
        return true;
    }
    bool isAnalysisRemarkEnabled(StringRef PassName) const override
    {
        return Outer != nullptr && Outer->isAnalysisRemarkEnabled(PassName);
    }
    bool isMissedOptRemarkEnabled(StringRef PassName) const override
    {
        return Outer != nullptr && Outer->isMissedOptRemarkEnabled(PassName);
    }
    bool isPassedOptRemarkEnabled(StringRef PassName) const override
    {
        return Outer != nullptr && Outer->isPassedOptRemarkEnabled(PassName);
    }
    bool isAnyRemarkEnabled() const override { return Outer != nullptr && Outer->isAnyRemarkEnabled(); }

  private:
    static std::string message(const DiagnosticInfo &DI)
    {
        if (const auto *SrcMgr = dyn_cast<DiagnosticInfoSrcMgr>(&DI))
            return SrcMgr->getSMDiag().getMessage().str();
        return vexa::vexa_diagnostic_text(DI);
    }

    VexaPassManagerImpl &Impl;
    std::unique_ptr<DiagnosticHandler> Outer;
};

class VexaRunDiagnosticsScope {
  public:
    VexaRunDiagnosticsScope(VexaPassManagerImpl &Impl, LLVMContext &Context) : Context(Context)
    {
        // Made before the context's handler is taken: a failed allocation
        // leaves the context as it was.
        auto Run = std::make_unique<VexaRunDiagnostics>(Impl);
        Run->wrap(Context.getDiagnosticHandler());
        Installed = Run.get();
        Context.setDiagnosticHandler(std::move(Run));
    }
    ~VexaRunDiagnosticsScope()
    {
        std::unique_ptr<DiagnosticHandler> Current = Context.getDiagnosticHandler();
        // A pass that set a handler of its own took this one (and the
        // context's) with it.
        if (Current.get() == Installed)
            Current = Installed->unwrap();
        Context.setDiagnosticHandler(std::move(Current));
    }
    VexaRunDiagnosticsScope(const VexaRunDiagnosticsScope &) = delete;
    VexaRunDiagnosticsScope &operator=(const VexaRunDiagnosticsScope &) = delete;

  private:
    LLVMContext &Context;
    VexaRunDiagnostics *Installed = nullptr;
};

} // namespace

bool VexaPassManagerImpl::verifiesMachineCode() const
{
    if (VerifyMachineCode)
        return *VerifyMachineCode;
    return vexa::vexa_machine_verifier_enabled();
}

bool VexaPassManagerImpl::gathersTimings() const
{
    return GatherTimings ? *GatherTimings : optionIsSet("gather-pass-timings");
}

bool VexaPassManagerImpl::run(Module &M)
{
    setUpTiming(this);
    FailureMessage.reset();
    VexaRunDiagnosticsScope Diagnostics(*this, M.getContext());
    if (debugPassIsStructure())
        moduleManager->dumpPassStructure(0);
    bool Changed = moduleManager->doInitialization(M);
    Changed |= moduleManager->runOnModule(M);
    dropMachineFunctions(M);
    Changed |= moduleManager->doFinalization(M);
    registry.clearAvailable();
    writeTimingResults(this, M);
    return Changed;
}

// The machine module information outlives the run, and keys machine
// functions by their IR functions' addresses. A run stopped by a failure
// before "freemachinefunction" (or a pipeline without it) leaves its
// machine functions there; the module then goes, and a function of a later
// module at the same address would be handed the stale one: already out of
// SSA form, pointing into the freed module.
void VexaPassManagerImpl::dropMachineFunctions(Module &M)
{
    auto *ModuleInfo =
        static_cast<MachineModuleInfoWrapperPass *>(registry.findImplPass(&MachineModuleInfoWrapperPass::ID));
    if (ModuleInfo == nullptr)
        return;
    for (Function &F : M)
        ModuleInfo->getMMI().deleteMachineFunctionFor(F);
}

namespace {

// LLVM's "debug-pass" holds an enumeration private to LLVM, stored where
// any 32-bit scalar option keeps its value: read as bytes at the offset a
// cl::opt<unsigned> of the option map has its value at.
bool debugPassIsStructure()
{
    enum : unsigned { Structure = 2 };
    static const ptrdiff_t ValueOffset = [] {
        for (const auto &Entry : cl::getRegisteredOptions())
            if (auto *Unsigned = dynamic_cast<cl::opt<unsigned> *>(Entry.second))
                return reinterpret_cast<const char *>(&Unsigned->getValue()) -
                       reinterpret_cast<const char *>(static_cast<cl::Option *>(Unsigned));
        return ptrdiff_t(-1);
    }();
    cl::Option *DebugPass = cl::getRegisteredOptions().lookup("debug-pass");
    if (DebugPass == nullptr || ValueOffset < 0)
        return false;
    unsigned Value = 0;
    memcpy(&Value, reinterpret_cast<const char *>(DebugPass) + ValueOffset, sizeof(Value));
    return Value == Structure;
}

} // namespace

// --- pass manager -------------------------------------------------------

VexaPassManager::VexaPassManager() : impl(std::make_unique<VexaPassManagerImpl>()) {}

VexaPassManager::~VexaPassManager() = default;

MCContext *VexaPassManager::addCodeGenImmutablePasses(LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo)
{
    add(VexaPassEntry(createTargetTransformInfoWrapperPass(TM.getTargetIRAnalysis())));
    add(VexaPassEntry(new TargetLibraryInfoWrapperPass(
        LibraryInfo != nullptr ? TargetLibraryInfoImpl(*LibraryInfo) : TargetLibraryInfoImpl(TM.getTargetTriple()))));
    add(VexaPassEntry(TM.createPassConfig(*this)));
    auto *ModuleInfo = new MachineModuleInfoWrapperPass(&TM);
    add(VexaPassEntry(ModuleInfo));
    return &ModuleInfo->getMMI().getContext();
}

VexaPassEntry VexaPassManager::createFunctionPassManager(const VexaPassEntry *Entries, unsigned Count)
{
    auto Manager = std::make_shared<VexaFunctionPassManager>(impl.get(), &impl->registry);
    for (unsigned K = 0; K < Count; ++K)
        Manager->addEntry(Entries[K]);
    // The entry shares the manager through its pass part.
    return VexaPassEntry(std::shared_ptr<Pass>(Manager, static_cast<ModulePass *>(Manager.get())));
}

VexaPassEntry VexaPassManager::createLoopPassManager(const VexaPassEntry *Entries, unsigned Count)
{
    auto Manager = std::make_shared<VexaLoopPassManager>(impl.get(), &impl->registry);
    for (unsigned K = 0; K < Count; ++K)
        Manager->addEntry(Entries[K]);
    return VexaPassEntry(std::shared_ptr<Pass>(Manager, static_cast<LPPassManager *>(Manager.get())));
}

void VexaPassManager::add(VexaPassEntry Entry)
{
    impl->moduleManager->addEntry(std::move(Entry));
}

void VexaPassManager::add(Pass *P)
{
    add(VexaPassEntry(P));
}

void VexaPassManager::setInvalidationTable(VexaInvalidationTable Table)
{
    impl->registry.invalidation = std::move(Table);
}

void VexaPassManager::setRetainedPasses(DenseSet<Pass *> Passes)
{
    impl->registry.retained = std::move(Passes);
}

void VexaPassManager::setVerifyMachineCode(bool Verify)
{
    impl->VerifyMachineCode = Verify;
}

void VexaPassManager::setGatherTimings(bool Gather)
{
    impl->GatherTimings = Gather;
}

bool VexaPassManager::run(Module &M)
{
    return impl->run(M);
}

VexaPMDataManagerBase *vexa_pass_owner(const Pass &P)
{
    return dynamic_cast<VexaPMDataManagerBase *>(vexa::vexa_pass_reporter(P));
}
