#ifndef TESTS_DROVANE_MIR_CHECK_H
#define TESTS_DROVANE_MIR_CHECK_H

// The check the machine-pass tests share: MIR run through registered
// passes under the verifier, then texts the result must and must not hold.

#include "tests/support/vexa_mir_driver.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/Target/TargetMachine.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

// The check of a run made elsewhere (with hooks or in the caller's context). Failures: the verifier findings the run is
// known to have.
inline void drovane_expect_run(const VexaMirRun &Run, const std::vector<std::string> &Present,
                               const std::vector<std::string> &Absent, unsigned Failures = 0)
{
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, Failures) << Run.Errors;
    for (const std::string &P : Present)
        EXPECT_NE(Run.Mir.find(P), std::string::npos) << P << "\n" << Run.Mir;
    for (const std::string &A : Absent)
        EXPECT_EQ(Run.Mir.find(A), std::string::npos) << A << "\n" << Run.Mir;
}

// A module with the empty function @f whose machine function has Body.
inline std::string drovane_mir_function(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
           "...\n";
}

// The registers every call pseudo clobbers, as the MIR parser wants them
// written: the return-address register first (D24 with 64-bit pointers,
// else R48).
inline std::string drovane_call_clobbers(bool Wide)
{
    std::string S = Wide ? ", implicit-def $d24" : ", implicit-def $r48";
    for (int I = 0; I < 16; ++I)
        S += ", implicit-def $r" + std::to_string(I);
    for (int I = 0; I < 8; ++I)
        S += ", implicit-def $d" + std::to_string(I);
    for (int I = 0; I < 5; ++I)
        S += ", implicit-def $p" + std::to_string(I);
    for (int I = 0; I < 4; ++I)
        S += ", implicit-def $q" + std::to_string(I);
    return S;
}

// bb.0 holds the call (its operands, the clobbers, an argument in r0) and
// After; with Successor it goes on to bb.1, which holds Next (a return). The frame has
// calls, so R63 is kept for the call's link.
inline std::string drovane_call_function(const std::string &Call, bool Wide, const std::string &After,
                                         bool Successor = true, const std::string &Next = "    DRV0302\n")
{
    std::string Mir = "--- |\n  define void @f() { ret void }\n  declare void @g()\n...\n---\nname: f\n"
                      "tracksRegLiveness: true\nframeInfo:\n  hasCalls: true\nbody: |\n  bb.0:\n";
    if (Successor)
        Mir += "    successors: %bb.1\n";
    Mir += "    liveins: $d10, $r0, $r5, $r6, $r7, $r40\n    " + Call + drovane_call_clobbers(Wide) +
           ", implicit $r0\n" + After;
    if (Successor)
        Mir += "  bb.1:\n" + Next;
    return Mir + "...\n";
}

// How often What occurs in Text.
inline size_t drovane_count_text(const std::string &Text, const std::string &What)
{
    size_t N = 0;
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

inline void drovane_expect_mir(llvm::LLVMTargetMachine &TM, const std::string &Mir, llvm::ArrayRef<const char *> Passes,
                               const std::vector<std::string> &Present, const std::vector<std::string> &Absent,
                               unsigned Failures = 0)
{
    drovane_expect_run(vexa_mir_run(TM, Mir, Passes), Present, Absent, Failures);
}

#endif
