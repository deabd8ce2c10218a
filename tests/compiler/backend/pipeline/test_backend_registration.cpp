// The registration of the back end's passes: every argument the pipelines
// look up, the back end's own records, once per process from any number of
// threads. Its own executable: the first test needs a process in which
// nothing has registered these passes yet.

#include "compiler/backend/pipeline/vexa_backend_registration.h"
#include "compiler/backend/vexa_backend.h"

#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/ManagedStatic.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

// The arguments in the order they are registered, under this LLVM's names.
const char *const ExpectedArguments[] = {
    "aa",
    "adce",
    "assumption-cache-tracker",
    "basic-aa",
    "branch-folder",
    "branch-prob",
    "simplifycfg",
    "codegenprepare",
    "dce",
    "dead-mi-elimination",
    "detect-dead-lanes",
    "domtree",
    "early-machinelicm",
    "early-tailduplication",
    "edge-bundles",
    "postrapseudos",
    "finalize-isel",
    "freemachinefunction",
    "collector-metadata",
    "gvn",
    "gvn-sink",
    "ISelPlaceholder",
    "indvars",
    "lcssa-verification",
    "lcssa",
    "lazy-block-freq",
    "lazy-branch-prob",
    "lazy-machine-block-freq",
    "divergence",
    "livedebugvars",
    "liveintervals",
    "liveregmatrix",
    "livestacks",
    "livevars",
    "load-store-vectorizer",
    "localstackalloc",
    "loop-deletion",
    "loops",
    "loop-rotate",
    "loop-simplify",
    "machine-block-freq",
    "block-placement",
    "machine-branch-prob",
    "machine-cse",
    "machine-cp",
    "machinedomtree",
    "machinelicm",
    "machine-loops",
    "machine-opt-remark-emitter",
    "machinepostdomtree",
    "machine-scheduler-cluster",
    "machine-scheduler",
    "machine-sink",
    "inexpensiveic",
    "latesimplifycfg",
    "VexaTexCombineAnalysis",
    "memdep",
    "opt-remark-emitter",
    "opt-phis",
    "prologepilog",
    "phi-node-elimination",
    "peephole-opt",
    "phi-values",
    "postdomtree",
    "postra-machine-sink",
    "pre-isel-intrinsic-lowering",
    "processimpdefs",
    "profile-summary-info",
    "greedy",
    "simple-register-coalescing",
    "rename-independent-subregs",
    "rewrite-symbols",
    "sroa",
    "scalar-evolution",
    "scoped-noalias-aa",
    "shrink-wrap",
    "slotindexes",
    "spill-code-placement",
    "stack-coloring",
    "stack-slot-coloring",
    "tailduplication",
    "twoaddressinstruction",
    "tbaa",
    "unreachable-mbb-elimination",
    "virtregmap",
    "virtregrewriter",
};

// Counts every record registered while it listens, by pass identifier.
class RecordCounter : public PassRegistrationListener {
  public:
    RecordCounter() { PassRegistry::getPassRegistry()->addRegistrationListener(this); }
    ~RecordCounter() override { PassRegistry::getPassRegistry()->removeRegistrationListener(this); }

    void passRegistered(const PassInfo *Info) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Record &R = Records[Info->getTypeInfo()];
        R.Argument = Info->getPassArgument().str();
        ++R.Count;
    }

    struct Record {
        std::string Argument;
        unsigned Count = 0;
    };
    std::map<const void *, Record> snapshot()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Records;
    }

  private:
    std::mutex Lock;
    std::map<const void *, Record> Records;
};

// Every record of the registry, by identifier.
class RegistryContents : public PassRegistrationListener {
  public:
    std::map<const void *, const PassInfo *> Records;
    void passEnumerate(const PassInfo *Info) override { Records[Info->getTypeInfo()] = Info; }
};

std::map<const void *, const PassInfo *> registryContents()
{
    RegistryContents Contents;
    Contents.enumeratePasses();
    return Contents.Records;
}

const PassInfo *lookUp(const char *Argument)
{
    return PassRegistry::getPassRegistry()->getPassInfo(StringRef(Argument));
}

// First in this process: none of the back end's own records, nor LLVM's
// code-generation passes, is registered yet, but for the two placeholders,
// which register when the library loads. LLVM's library registers some analyses when it is loaded (its loop
// optimiser's passes and their dependencies); those must stay as they are.
TEST(BackendRegistrationThreads, EightThreadsRegisterEachRecordOnce)
{
    for (const char *Own : {"freemachinefunction", "machine-scheduler-cluster", "inexpensiveic", "latesimplifycfg",
                            "VexaTexCombineAnalysis", "greedy", "machine-scheduler"})
        ASSERT_EQ(lookUp(Own), nullptr) << Own << " is registered before the registration ran";
    for (const char *AtLoad : {"ISelPlaceholder", "AsmPrinterPlaceholderPass"})
        ASSERT_NE(lookUp(AtLoad), nullptr) << AtLoad << " is not registered at load";
    std::map<const void *, const PassInfo *> Before = registryContents();

    RecordCounter Counter;
    std::mutex GateLock;
    std::condition_variable Gate;
    bool Open = false;
    std::vector<std::thread> Threads;
    for (unsigned I = 0; I < 8; ++I) {
        Threads.emplace_back([&, I] {
            {
                std::unique_lock<std::mutex> Wait(GateLock);
                Gate.wait(Wait, [&] { return Open; });
            }
            // Half register everything at once, half call each initialiser
            // themselves, last first, as pass constructors and dependency
            // lists do.
            if (I % 2 == 0) {
                vexa_initialize_backend_passes();
                return;
            }
            ArrayRef<VexaBackendInitializer> All = vexa_backend_initializers();
            for (auto It = All.rbegin(); It != All.rend(); ++It)
                It->Initialize(*PassRegistry::getPassRegistry());
        });
    }
    {
        std::lock_guard<std::mutex> Guard(GateLock);
        Open = true;
    }
    Gate.notify_all();
    for (std::thread &T : Threads)
        T.join();

    std::map<const void *, RecordCounter::Record> Records = Counter.snapshot();
    std::map<std::string, unsigned> ByArgument;
    for (const auto &Entry : Records) {
        EXPECT_EQ(Entry.second.Count, 1u) << Entry.second.Argument;
        if (!Entry.second.Argument.empty())
            ++ByArgument[Entry.second.Argument];
    }
    for (const auto &Entry : Before)
        EXPECT_EQ(Records.count(Entry.first), 0u) << Entry.second->getPassArgument().str() << " registered again";
    size_t Registered = 0;
    for (const VexaBackendInitializer &Initializer : vexa_backend_initializers()) {
        const PassInfo *Info = lookUp(Initializer.Argument);
        ASSERT_NE(Info, nullptr) << Initializer.Argument;
        auto Loaded = Before.find(Info->getTypeInfo());
        if (Loaded != Before.end()) {
            EXPECT_EQ(Loaded->second, Info) << Initializer.Argument;
            continue;
        }
        auto Found = Records.find(Info->getTypeInfo());
        ASSERT_NE(Found, Records.end()) << Initializer.Argument << " was not registered by these threads";
        EXPECT_EQ(Found->second.Argument, Initializer.Argument);
        EXPECT_EQ(ByArgument[Initializer.Argument], 1u) << Initializer.Argument;
        ++Registered;
    }
    // All but those LLVM registered at load are the threads' records.
    EXPECT_GT(Registered, 60u);
}

TEST(BackendRegistration, EveryArgumentResolvesInOrder)
{
    vexa_initialize_backend_passes();
    ArrayRef<VexaBackendInitializer> All = vexa_backend_initializers();
    ASSERT_EQ(All.size(), std::size(ExpectedArguments));
    std::set<const void *> Identifiers;
    for (size_t I = 0; I < All.size(); ++I) {
        EXPECT_STREQ(All[I].Argument, ExpectedArguments[I]) << "initialiser " << I + 1;
        const PassInfo *Info = lookUp(ExpectedArguments[I]);
        ASSERT_NE(Info, nullptr) << ExpectedArguments[I];
        EXPECT_EQ(Info->getPassArgument(), ExpectedArguments[I]);
        // A record is made with its pass's constructor.
        EXPECT_NE(Info->getNormalCtor(), nullptr) << ExpectedArguments[I];
        Identifiers.insert(Info->getTypeInfo());
    }
    EXPECT_EQ(Identifiers.size(), All.size());
    // The other release's names are not registered in their place.
    EXPECT_EQ(lookUp("basicaa"), nullptr);
    EXPECT_EQ(lookUp("scoped-noalias"), nullptr);
    // Dependencies the initialisers register first, though not listed.
    for (const char *Dependency : {"tti", "targetlibinfo", "globals-aa", "machinemoduleinfo"})
        EXPECT_NE(lookUp(Dependency), nullptr) << Dependency;
}

TEST(BackendRegistration, SecondCallRegistersNothing)
{
    vexa_initialize_backend_passes();
    std::map<const void *, const PassInfo *> Before = registryContents();
    {
        RecordCounter Counter;
        vexa_initialize_backend_passes();
        for (const VexaBackendInitializer &Initializer : vexa_backend_initializers())
            Initializer.Initialize(*PassRegistry::getPassRegistry());
        EXPECT_TRUE(Counter.snapshot().empty());
    }
    EXPECT_EQ(registryContents(), Before);
}

TEST(BackendRegistration, OwnRecords)
{
    vexa_initialize_backend_passes();
    struct Row {
        const char *Argument;
        const char *Name;
        bool Analysis;
    };
    const Row Rows[] = {
        {"ISelPlaceholder", "ISel Placeholder", false},
        {"machine-scheduler-cluster", "Machine Instruction Cluster Scheduler", false},
        {"inexpensiveic", "Combine redundant instructions inexpensively", false},
        {"latesimplifycfg", "Simplify the CFG", false},
        {"VexaTexCombineAnalysis", "VexaTexCombineAnalysis Pass", true},
        {"freemachinefunction", "Free MachineFunction", false},
    };
    for (const Row &R : Rows) {
        const PassInfo *Info = lookUp(R.Argument);
        ASSERT_NE(Info, nullptr) << R.Argument;
        EXPECT_EQ(Info->getPassName(), R.Name) << R.Argument;
        EXPECT_EQ(Info->isAnalysis(), R.Analysis) << R.Argument;
        EXPECT_FALSE(Info->isAnalysisGroup()) << R.Argument;
        EXPECT_FALSE(Info->isCFGOnlyPass()) << R.Argument;
        // The record makes the pass it stands for.
        std::unique_ptr<Pass> Made(Info->createPass());
        ASSERT_NE(Made, nullptr) << R.Argument;
        EXPECT_EQ(Made->getPassID(), Info->getTypeInfo()) << R.Argument;
    }
}

TEST(BackendRegistration, LateAndPlainSimplifyCFGAreTwoRecordsOfOneName)
{
    vexa_initialize_backend_passes();
    const PassInfo *Late = lookUp("latesimplifycfg");
    const PassInfo *Plain = lookUp("simplifycfg");
    ASSERT_NE(Late, nullptr);
    ASSERT_NE(Plain, nullptr);
    EXPECT_NE(Late, Plain);
    EXPECT_NE(Late->getTypeInfo(), Plain->getTypeInfo());
    EXPECT_EQ(Late->getPassName(), "Simplify the CFG");
    EXPECT_EQ(Plain->getPassName(), "Simplify the CFG");
}

TEST(BackendRegistration, FreeMachineFunctionIsLLVMsPass)
{
    vexa_initialize_backend_passes();
    const PassInfo *Info = lookUp("freemachinefunction");
    ASSERT_NE(Info, nullptr);
    std::unique_ptr<Pass> Llvm(createFreeMachineFunctionPass());
    // Found by the identifier of the pass LLVM makes, as a pass manager
    // finds a pass's record.
    EXPECT_EQ(PassRegistry::getPassRegistry()->getPassInfo(Llvm->getPassID()), Info);
    std::unique_ptr<Pass> Made(Info->createPass());
    EXPECT_EQ(Made->getPassName(), Llvm->getPassName());
    EXPECT_EQ(Made->getPassKind(), PT_Function);
    // It needs the machine module information, registered before it.
    EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(&MachineModuleInfoWrapperPass::ID), nullptr);
}

} // namespace

namespace {

// LLVM's shutdown destroys its registry with the records the libraries made
// when they were loaded, whose registrations never run again: with the
// records kept before it, a registration after it leaves every argument
// the recipes name resolvable
// (the child runs this test alone, in a process of its own where nothing
// has registered the back end's passes yet).
TEST(BackendRegistrationShutdown, ARegistrationAfterLLVMsShutdownResolvesEveryArgument)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vexa_backend_keep_pass_records();
            llvm_shutdown();
            vexa_initialize_backend_passes();
            int Missing = 0;
            for (const VexaBackendInitializer &Initializer : vexa_backend_initializers()) {
                const PassInfo *Info = lookUp(Initializer.Argument);
                if (Info == nullptr || Info->getNormalCtor() == nullptr) {
                    fprintf(stderr, "missing %s\n", Initializer.Argument);
                    ++Missing;
                }
            }
            // A record made anew makes its pass, under its own identifier.
            const PassInfo *AA = lookUp("aa");
            std::unique_ptr<Pass> Made(AA != nullptr ? AA->createPass() : nullptr);
            if (Made == nullptr || Made->getPassID() != AA->getTypeInfo())
                ++Missing;
            exit(Missing);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
