// Guarded LLVM work: faults and fatal errors return to the caller, and
// corrupted bitcode never reaches the caller's context.

#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "tests/compiler/llvm-changes/llx_bitcode_counts.h"
#include "tests/compiler/llvm-changes/llx_bitcode_faults.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/SourceMgr.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

const char ModuleText[] = R"(
%s = type { i32, float, <4 x i32> }
@g = global %s zeroinitializer
define float @f(i32 %a, float* %p, <4 x float> %v) {
entry:
  %c = icmp sgt i32 %a, 3
  br i1 %c, label %t, label %e
t:
  %x = load float, float* %p, align 4
  %y = fadd float %x, 1.0
  br label %e
e:
  %r = phi float [ %y, %t ], [ 0.0, %entry ]
  %z = extractelement <4 x float> %v, i32 2
  %w = fmul float %r, %z
  store i32 %a, i32* getelementptr (%s, %s* @g, i32 0, i32 0)
  ret float %w
}
)";

std::string sampleBitcode()
{
    LLVMContext C;
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(ModuleText, Err, C);
    EXPECT_NE(M, nullptr);
    return M ? llxBitcodeOf(*M) : std::string();
}

TEST(LlxCrashGuard, FatalErrorsReturnFalse)
{
    int Ran = 0;
    EXPECT_TRUE(vexa::vexa_run_crash_guarded([&] { ++Ran; }));
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { report_fatal_error("guarded fatal error"); }));
    EXPECT_TRUE(vexa::vexa_run_crash_guarded([&] { ++Ran; }));
    EXPECT_EQ(Ran, 2);
}

TEST(LlxCrashGuard, AFatalErrorsReasonGoesToTheCallerThatAsks)
{
    std::string Reason = "unchanged";
    EXPECT_TRUE(vexa::vexa_run_crash_guarded([] {}, &Reason));
    EXPECT_EQ(Reason, "unchanged");
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { report_fatal_error("Cannot select: t3"); }, &Reason));
    EXPECT_EQ(Reason, "Cannot select: t3");
    // Guarded work inside guarded work: each error goes to its own caller.
    std::string Inner, Outer;
    EXPECT_FALSE(vexa::vexa_run_crash_guarded(
        [&] {
            EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { report_fatal_error("inner"); }, &Inner));
            report_fatal_error("outer");
        },
        &Outer));
    EXPECT_EQ(Inner, "inner");
    EXPECT_EQ(Outer, "outer");
    // A fault has no reason; one asked for no more is not written.
    std::string None;
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { std::raise(SIGSEGV); }, &None));
    EXPECT_EQ(None, "");
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { report_fatal_error("unasked"); }));
    EXPECT_EQ(Reason, "Cannot select: t3");
}

TEST(LlxCrashGuard, AGuardedFatalErrorPrintsNothing)
{
    // The caller reports the reason where its user looks (a build log);
    // the application's standard error stays clean, whether the reason was
    // asked for or not.
    std::string Reason;
    testing::internal::CaptureStderr();
    const bool Asked = vexa::vexa_run_crash_guarded([] { report_fatal_error("Cannot select: t7"); }, &Reason);
    const bool Unasked = vexa::vexa_run_crash_guarded([] { report_fatal_error("no clause slot takes it"); });
    const std::string Printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Asked);
    EXPECT_FALSE(Unasked);
    EXPECT_EQ(Reason, "Cannot select: t7");
    EXPECT_EQ(Printed, "");
}

TEST(LlxCrashGuard, FaultsReturnFalse)
{
    int Ran = 0;
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { std::raise(SIGSEGV); }));
    EXPECT_FALSE(vexa::vexa_run_crash_guarded([] { std::raise(SIGABRT); }));
    // The guard still works after faults.
    EXPECT_TRUE(vexa::vexa_run_crash_guarded([&] { ++Ran; }));
    EXPECT_EQ(Ran, 1);
}

TEST(LlxCrashGuard, ThreadsFaultIndependently)
{
    std::atomic<int> Caught{0}, Clean{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&, T] {
            for (int I = 0; I < 20; ++I) {
                bool Fault = (I + T) % 2 == 0;
                bool Ok = vexa::vexa_run_crash_guarded([&] {
                    if (Fault)
                        std::raise(SIGSEGV);
                });
                (Ok ? Clean : Caught)++;
                EXPECT_EQ(Ok, !Fault);
            }
        });
    for (std::thread &T : Threads)
        T.join();
    EXPECT_EQ(Caught.load(), 40);
    EXPECT_EQ(Clean.load(), 40);
}

TEST(LlxCrashGuard, SoundBitcodeParsesIntoTheCallersContext)
{
    std::string Bytes = sampleBitcode();
    LLVMContext C;
    std::unique_ptr<Module> M = vexa::vexa_parse_untrusted_bitcode(Bytes, "sample", C);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(&M->getContext(), &C);
    ASSERT_NE(M->getFunction("f"), nullptr);
    EXPECT_EQ(M->getFunction("f")->size(), 3u);
}

TEST(LlxCrashGuard, BrokenBitcodeGivesNoModule)
{
    std::string Bytes = sampleBitcode();
    ASSERT_FALSE(Bytes.empty());
    std::string Faulting = llxFaultingBitcode(Bytes);
    ASSERT_FALSE(Faulting.empty()) << "some corruption makes the reader fault: the guard is needed";
    struct Case {
        const char *What;
        std::string Bytes;
    };
    const Case Cases[] = {
        {"empty", std::string()},           {"not bitcode", std::string("hello, world")},
        {"magic only", Bytes.substr(0, 4)}, {"truncated", Bytes.substr(0, Bytes.size() / 2)},
        {"reader faults", Faulting},
    };
    LLVMContext C;
    for (const Case &K : Cases)
        EXPECT_EQ(vexa::vexa_parse_untrusted_bitcode(K.Bytes, "broken", C), nullptr) << K.What;
    // The context that saw them still takes sound bitcode.
    EXPECT_NE(vexa::vexa_parse_untrusted_bitcode(Bytes, "sample", C), nullptr);
}

// Whatever the corruption, the process goes on and a module that comes
// back verifies.
TEST(LlxCrashGuard, CorruptionsNeverEndTheProcess)
{
    std::string Bytes = sampleBitcode();
    std::mt19937 Rng(7);
    LLVMContext C;
    unsigned Parsed = 0;
    for (int I = 0; I < 300; ++I) {
        std::unique_ptr<Module> M = vexa::vexa_parse_untrusted_bitcode(llxFlipBits(Bytes, Rng), "flip", C);
        if (M) {
            ++Parsed;
            EXPECT_FALSE(verifyModule(*M, nullptr));
        }
    }
    EXPECT_GT(Parsed, 0u) << "flips outside the code leave parsable modules";
}

// Counts and lengths the bytes cannot hold are refused before LLVM's
// reader allocates by them; what LLVM writes passes.
TEST(LlxCrashGuard, CountsAndLengthsBeyondTheBitsAreRefusedBeforeParsing)
{
    struct Case {
        const char *What;
        std::string Bytes;
        bool Bounded;
    };
    const Case Cases[] = {
        {"a module LLVM wrote, with its symbol table and function offsets", sampleBitcode(), true},
        {"written record by record", llxCountedBitcode(2, 1), true},
        {"a billion types", llxCountedBitcode(1u << 30, 1), false},
        {"a hundred million blocks", llxCountedBitcode(2, 1u << 27), false},
        {"an array longer than the bits left", llxCountedBitcode(2, 1, 1u << 30), false},
        {"a block longer than what it holds", llxLongerFirstBlock(llxCountedBitcode(2, 1)), false},
        {"a symbol table offset to no table", llxCountedBitcode(2, 1, 0, 3), false},
        {"not bitcode", std::string("hello, world"), false},
    };
    for (const Case &K : Cases)
        EXPECT_EQ(vexa::vexa_bitcode_is_bounded(K.Bytes), K.Bounded) << K.What;
    LLVMContext C;
    std::unique_ptr<Module> M = vexa::vexa_parse_untrusted_bitcode(llxCountedBitcode(2, 1), "counted", C);
    ASSERT_NE(M, nullptr) << "the fixture is a sound module when its counts are";
    EXPECT_EQ(M->size(), 1u);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LLX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LLX_TEST_ASAN 1
#endif

// The same bitcode parsed in a child whose address space is capped a
// gigabyte above what it has mapped: the parse comes back without a module,
// where the reader alone would allocate gigabytes.
TEST(LlxCrashGuard, RefusedCountsLeaveMemoryBounded)
{
#ifdef LLX_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer maps far more than any cap";
#else
    size_t Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    ASSERT_GT(Pages, 0u);
    const rlim_t Cap = rlim_t(Pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        const rlimit Limit = {Cap, Cap};
        if (setrlimit(RLIMIT_AS, &Limit) != 0)
            _exit(2);
        LLVMContext C;
        for (const std::string &Bytes :
             {llxCountedBitcode(1u << 30, 1), llxCountedBitcode(2, 1u << 27), llxCountedBitcode(2, 1, 1u << 30)})
            if (vexa::vexa_parse_untrusted_bitcode(Bytes, "counted", C) != nullptr)
                _exit(3);
        _exit(vexa::vexa_parse_untrusted_bitcode(llxCountedBitcode(2, 1), "counted", C) != nullptr ? 0 : 4);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << "the child ended by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 0);
#endif
}

} // namespace
