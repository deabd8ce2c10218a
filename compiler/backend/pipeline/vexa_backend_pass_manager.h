#ifndef VEXA_BACKEND_PASS_MANAGER_H
#define VEXA_BACKEND_PASS_MANAGER_H

// The back end's own legacy pass manager. The caller assembles the nesting
// itself (module passes and function managers made from lists of entries),
// passes are shared between the builder and the managers, every pass of
// one manager answers its analysis queries from one registry, which results
// survive a pass is decided by two tables the caller installs (retained
// passes, per-pass invalidation lists), and a pass stops the whole pipeline
// by reporting a failure to the manager that holds it.
//
// LLVM 14 has no owner field in Pass and a non-virtual AnalysisResolver:
// a manager is the reporter of its passes (vexa_llx_pass_reporter.h; its
// entries leave the reporter table with it), and each
// pass gets an LLVM resolver over a hidden PMDataManager whose available
// analyses mirror the registry before every call.

#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/Optional.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopPass.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Pass.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace llvm {
class LLVMTargetMachine;
class MCContext;
class PassInfo;
class TargetLibraryInfoImpl;
} // namespace llvm

class VexaPassManagerImpl;
class VexaAnalysisRegistry;
struct VexaPassTimingInfo;

// The unit of every manager's pass list: a shared pass and its registry
// record (null when its identifier is not registered, as for managers).
struct VexaPassEntry {
    std::shared_ptr<llvm::Pass> pass;
    const llvm::PassInfo *info = nullptr;

    VexaPassEntry() = default;
    // Shares a new pass; info is looked up by its identifier.
    explicit VexaPassEntry(llvm::Pass *P);
    explicit VexaPassEntry(std::shared_ptr<llvm::Pass> P);
};

// What every manager holds: its impl and registry, and its entries.
class VexaPMDataManagerBase : public vexa::VexaPassReporter {
  public:
    VexaPMDataManagerBase(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry);
    virtual ~VexaPMDataManagerBase();
    VexaPMDataManagerBase(const VexaPMDataManagerBase &) = delete;
    VexaPMDataManagerBase &operator=(const VexaPMDataManagerBase &) = delete;

    // Engages the impl's FailureMessage with Message (also when empty).
    void reportFailure(const std::string &Message) override;

    // Leaves the owner table, clears the registry's resolvers of the
    // passes and forgets impl and registry: done when the manager or its
    // pass manager goes, whichever is first.
    void detach();

    // Gives the pass the registry's resolver unless it has one, makes this
    // manager its owner and appends the entry.
    void addEntry(VexaPassEntry Entry);
    const llvm::SmallVectorImpl<VexaPassEntry> &getEntries() const { return entries; }

  protected:
    // Runs the entries over one unit (the module or a function): Run calls
    // a pass, Dump prints the unit before or after it. Stops after a
    // reported failure.
    template <typename RunFn, typename DumpFn> bool processEntries(RunFn &&Run, DumpFn &&Dump);
    // The same; After sees each pass once its results are recorded.
    template <typename RunFn, typename DumpFn, typename AfterFn>
    bool processEntries(RunFn &&Run, DumpFn &&Dump, AfterFn &&After);
    bool initializeEntries(llvm::Module &M);
    bool finalizeEntries(llvm::Module &M);
    void releaseEntries();
    // The manager's name at Depth, its entries one level deeper.
    void printStructure(llvm::StringRef Name, unsigned Depth) const;

    VexaPassManagerImpl *impl;
    VexaAnalysisRegistry *registry;
    llvm::SmallVector<VexaPassEntry, 16> entries;
};

template <typename PassKind> class VexaPMDataManager : public VexaPMDataManagerBase {
  public:
    using VexaPMDataManagerBase::VexaPMDataManagerBase;
};

class VexaModulePassManager : public VexaPMDataManager<llvm::ModulePass>, public llvm::ModulePass {
  public:
    static char ID;
    VexaModulePassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry);

    llvm::StringRef getPassName() const override { return "Vexa ModulePass Manager"; }
    bool doInitialization(llvm::Module &M) override;
    bool doFinalization(llvm::Module &M) override;
    bool runOnModule(llvm::Module &M) override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    void releaseMemory() override { releaseEntries(); }
    void dumpPassStructure(unsigned Offset) override;
};

class VexaFunctionPassManager : public VexaPMDataManager<llvm::FunctionPass>, public llvm::ModulePass {
  public:
    static char ID;
    VexaFunctionPassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry);

    llvm::StringRef getPassName() const override { return "Vexa FunctionPass Manager"; }
    bool doInitialization(llvm::Module &M) override;
    bool doFinalization(llvm::Module &M) override;
    bool runOnModule(llvm::Module &M) override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    void releaseMemory() override { releaseEntries(); }
    void dumpPassStructure(unsigned Offset) override;

  private:
    void verifyMachineFunction(llvm::Pass &P, llvm::Function &F);
};

// An LPPassManager, so that loop passes receive it as their loop pass
// manager. LLVM 14 keeps the loop queue of LPPassManager private: the
// queue is kept here, a loop a pass deleted is told by its absence from
// LoopInfo, and loops a pass queues with addLoop are not run.
class VexaLoopPassManager : public VexaPMDataManager<llvm::LoopPass>, public llvm::LPPassManager {
  public:
    VexaLoopPassManager(VexaPassManagerImpl *Impl, VexaAnalysisRegistry *Registry);

    llvm::StringRef getPassName() const override { return "Vexa Loop Pass Manager"; }
    bool doInitialization(llvm::Module &M) override;
    bool doFinalization(llvm::Module &M) override;
    bool runOnFunction(llvm::Function &F) override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    void releaseMemory() override { releaseEntries(); }
    void dumpPassStructure(unsigned Offset) override;

  private:
    bool runOnLoops(llvm::LoopInfo &LI);
};

using VexaInvalidationTable = std::unordered_map<llvm::Pass *, llvm::SmallVector<llvm::Pass *, 8>>;

// The resolver of every pass of one pass manager: which pass holds the
// current result of an analysis, and the two tables of the caller.
class VexaAnalysisRegistry {
  public:
    VexaAnalysisRegistry();
    ~VexaAnalysisRegistry();
    VexaAnalysisRegistry(const VexaAnalysisRegistry &) = delete;
    VexaAnalysisRegistry &operator=(const VexaAnalysisRegistry &) = delete;

    // The pass registered under ID; null when there is none.
    llvm::Pass *findImplPass(llvm::AnalysisID ID) const;
    llvm::Pass *getAnalysisIfAvailable(llvm::AnalysisID ID) const { return findImplPass(ID); }
    void addAnalysisImplsPair(llvm::AnalysisID ID, llvm::Pass *P);
    // Frees the memory of the pass under ID and leaves ID with no pass.
    void releaseAnalysis(llvm::AnalysisID ID);
    void recordAvailableAnalysis(llvm::Pass *P);
    void releaseIfAvailable(llvm::Pass *P);
    void clearAvailable();

    // LLVM's resolver for P, its available analyses mirroring the registry.
    llvm::AnalysisResolver *resolverFor(llvm::Pass *P);
    // Brings P's resolver, when it is one of this registry's, up to date.
    void refresh(llvm::Pass *P);
    bool owns(const llvm::AnalysisResolver *R) const;

    llvm::DenseMap<llvm::AnalysisID, llvm::Pass *> available;
    llvm::Optional<VexaInvalidationTable> invalidation;
    llvm::DenseSet<llvm::Pass *> retained;

  private:
    struct Hidden;
    std::unique_ptr<Hidden> hidden;
};

class VexaPassManagerImpl {
  public:
    VexaPassManagerImpl();
    ~VexaPassManagerImpl();

    bool run(llvm::Module &M);
    bool stopped() const { return FailureMessage.hasValue(); }
    // After-pass bookkeeping for P (the pass of Entry).
    void afterPass(const VexaPassEntry &Entry);
    // Frees the machine functions the run left for M's functions.
    void dropMachineFunctions(llvm::Module &M);

    // Whether the machine verifier checks a function after each machine
    // pass: as set, else as LLVM's "verify-machineinstrs" says.
    bool verifiesMachineCode() const;
    // Whether a run writes its passes' times into the module: as set for
    // the run's compile, else as "gather-pass-timings" says.
    bool gathersTimings() const;

    // This pipeline's pass timers, made by its first run with timing on;
    // first, so that it outlives the managers, which detach their passes'
    // timers as they go.
    std::unique_ptr<VexaPassTimingInfo> timing;
    llvm::Optional<std::string> FailureMessage;
    llvm::Optional<bool> VerifyMachineCode;
    llvm::Optional<bool> GatherTimings;
    VexaAnalysisRegistry registry;
    // Every manager made for this impl that still exists.
    std::vector<VexaPMDataManagerBase *> managers;
    std::unique_ptr<VexaModulePassManager> moduleManager;
};

class VexaPassManager : public llvm::legacy::PassManagerBase {
  public:
    VexaPassManager();
    ~VexaPassManager() override;
    VexaPassManager(const VexaPassManager &) = delete;
    VexaPassManager &operator=(const VexaPassManager &) = delete;

    // The immutable code-generation passes, first at module level: TTI,
    // library information (a copy of LibraryInfo, or one for TM's
    // triple), TM's pass configuration and the machine module
    // information, whose MCContext is returned.
    llvm::MCContext *addCodeGenImmutablePasses(llvm::LLVMTargetMachine &TM, llvm::TargetLibraryInfoImpl *LibraryInfo);
    // A new function manager holding copies of the entries (sharing their
    // passes), returned as an entry to add.
    VexaPassEntry createFunctionPassManager(const VexaPassEntry *Entries, unsigned Count);
    // The same with a new loop manager, to go into a function manager.
    VexaPassEntry createLoopPassManager(const VexaPassEntry *Entries, unsigned Count);
    void add(VexaPassEntry Entry);
    // A single pass enters as a new entry at module level; the manager
    // shares it from then on.
    void add(llvm::Pass *P) override;
    void setInvalidationTable(VexaInvalidationTable Table);
    void setRetainedPasses(llvm::DenseSet<llvm::Pass *> Passes);
    // Verifying, every machine pass is followed by the machine verifier
    // on the function it ran on; a report (written to the error stream)
    // fails the run. Unset, LLVM's "verify-machineinstrs" decides.
    void setVerifyMachineCode(bool Verify);
    // Gathering, the run appends its passes' times to the module's
    // "vexa.pass.timing"; each compile sets it for its own run. Unset,
    // "gather-pass-timings" decides.
    void setGatherTimings(bool Gather);
    // Runs the pipeline once over M; true when a pass changed it.
    bool run(llvm::Module &M);
    VexaPassManagerImpl *getImpl() const { return impl.get(); }
    // The failure of the last run; none when it succeeded.
    const llvm::Optional<std::string> &getFailureMessage() const { return impl->FailureMessage; }

  private:
    std::unique_ptr<VexaPassManagerImpl> impl;
};

// The manager that holds P, null when none does (or it is gone). A pass
// reports a failure to it with vexa::vexa_pass_report_failure.
VexaPMDataManagerBase *vexa_pass_owner(const llvm::Pass &P);

#endif
