// Crash-guarded LLVM work over outside bytes (see the header).

#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/CrashRecoveryContext.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/MemoryBuffer.h>

#include <cstdio>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_LLX_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_LLX_LSAN 1
#endif
#ifdef VEXA_LLX_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vexa {

namespace {

// LLVM's recovery installs process-wide signal handlers, and the guard a
// fatal-error handler: they stay only while guarded work runs, so the
// application's own handlers are back between trials. Never destroyed: guarded work may run from static
// destructors.
std::mutex &pGuardLock()
{
    static std::mutex *const Lock = new std::mutex;
    return *Lock;
}
unsigned GuardUsers = 0;
// Where the innermost guarded work of this thread wants the reason of a
// fatal error; null when it does not.
thread_local std::string *FatalReason = nullptr;

// LLVM's fatal errors end in abort(), whose signal the recovery would catch
// and leave by a jump out of the signal handler (sanitizers then take every
// later call for one inside a handler). Guarded work leaves straight from
// the error instead, silently: the caller reports the failure where its
// user looks (a build log), never on the application's standard error.
// Elsewhere the error ends the process as LLVM's own handling does, with
// its reason printed.
void pFatalError(void *, const char *Reason, bool)
{
    if (llvm::CrashRecoveryContext *Current = llvm::CrashRecoveryContext::GetCurrent()) {
        if (FatalReason != nullptr)
            *FatalReason = Reason;
        Current->HandleExit(1);
    }
    std::fprintf(stderr, "LLVM ERROR: %s\n", Reason);
}

class GuardScope {
  public:
    GuardScope()
    {
        std::lock_guard<std::mutex> Hold(pGuardLock());
        // A fault outside any guarded work turns the recovery off
        // (LLVM's handler passes the signal on): enabling again is cheap.
        llvm::CrashRecoveryContext::Enable();
        if (GuardUsers++ == 0)
            llvm::install_fatal_error_handler(pFatalError);
    }
    ~GuardScope()
    {
        std::lock_guard<std::mutex> Hold(pGuardLock());
        if (--GuardUsers == 0) {
            llvm::remove_fatal_error_handler();
            llvm::CrashRecoveryContext::Disable();
        }
    }
    GuardScope(const GuardScope &) = delete;
    GuardScope &operator=(const GuardScope &) = delete;
};

// Parses and verifies; false for anything short of a sound module.
bool pParses(llvm::StringRef Bytes, llvm::StringRef Name, llvm::LLVMContext &Context,
             std::unique_ptr<llvm::Module> *Out)
{
    llvm::Expected<std::unique_ptr<llvm::Module>> Parsed =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(Bytes, Name), Context);
    if (!Parsed) {
        llvm::consumeError(Parsed.takeError());
        return false;
    }
    if (llvm::verifyModule(**Parsed, nullptr))
        return false;
    if (Out != nullptr)
        *Out = std::move(*Parsed);
    return true;
}

} // namespace

bool vexa_run_crash_guarded(llvm::function_ref<void()> Work)
{
    return vexa_run_crash_guarded(Work, nullptr);
}

bool vexa_run_crash_guarded(llvm::function_ref<void()> Work, std::string *FatalError)
{
    GuardScope Scope;
#ifdef VEXA_LLX_LSAN
    // What faulted work allocated is abandoned on purpose.
    __lsan::ScopedDisabler NoLeakChecks;
#endif
    // Guarded work may run guarded work of its own: the outer reason
    // pointer is back once the inner work ends, however it ends.
    std::string *Outer = FatalReason;
    FatalReason = FatalError;
    llvm::CrashRecoveryContext Recovery;
    bool Finished = Recovery.RunSafely(Work);
    FatalReason = Outer;
    return Finished;
}

void vexa_crash_guard_abandon(const void *Block)
{
#ifdef VEXA_LLX_LSAN
    if (Block != nullptr)
        __lsan_ignore_object(Block);
#else
    (void)Block;
#endif
}

std::unique_ptr<llvm::Module> vexa_parse_untrusted_bitcode(llvm::StringRef Bytes, llvm::StringRef Name,
                                                           llvm::LLVMContext &Context)
{
    // LLVM's reader takes counts and lengths from the bytes as they come:
    // they are checked first, so that the trial cannot exhaust memory.
    if (!vexa_bitcode_is_bounded(Bytes))
        return nullptr;
    // The trial context is left behind when the reader faults: what it
    // holds may be half-built.
    llvm::LLVMContext *Trial = nullptr;
    bool Parses = false;
    if (!vexa_run_crash_guarded([&] {
            Trial = new llvm::LLVMContext;
            Parses = pParses(Bytes, Name, *Trial, nullptr);
        }))
        return nullptr;
    delete Trial;
    std::unique_ptr<llvm::Module> Module;
    // The same reader over the same bytes: what passed the trial parses.
    if (!Parses || !pParses(Bytes, Name, Context, &Module))
        return nullptr;
    return Module;
}

} // namespace vexa
