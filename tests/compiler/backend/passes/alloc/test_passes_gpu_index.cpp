/*
 * Checks how a GPU name and a target triple are turned into an index, both from a name with its
 * length and from a subtarget's processor. One table of cases drives both routes, so they must
 * agree on each entry. The name counts up to its first dot and must then match an entry of the
 * architecture's list exactly, case included; otherwise the result is -1.
 */
#include "compiler/backend/passes/alloc/vexa_passes_gpu_index.h"

#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCSubtargetInfo.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using namespace vexa;
using namespace llvm;

namespace {

const char *const Drovane = "drovane---vbs2";
const char *const Drovane32 = "drovane32---vbs2";
const char *const Sylmark = "sylmark---vbs2";
const char *const Host = "x86_64-unknown-linux-gnu";

// Index 0 is a real result, as for Gx04 on drovane, so a caller must test for -1 and not for zero.
const struct {
    const char *Name;
    const char *Triple;
    int32_t Index;
} Cases[] = {
    {"Gx01.r0p1", Drovane, 3},   {"Gx01", Drovane, 3},  {"Gx01", Drovane32, 3}, {"Gx04", Drovane, 0},
    {"Gx03.r2p0", Drovane32, 5}, {"Gx01", Sylmark, -1}, {"Gx01", Host, -1},     {"Gx07.r1p0", Sylmark, 7},
    {"Gx07", Host, 7},           {"Gx07.", Host, 7},    {"Gx16", Host, 9},      {"Gx11.r0p0", Host, 0},
    {"Gx07", Drovane, -1},       {"", Drovane, -1},     {"", Host, -1},         {"Gx012", Drovane, -1},
    {"Gx0", Drovane, -1},        {"gx01", Drovane, -1}, {".r0p1", Drovane, -1}, {"DROVANE", Drovane, -1},
};

TEST(PassesGpuIndex, TheGpuCodeIsLookedUpInTheListOfTheArchitecture)
{
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " on " + Case.Triple);
        Triple T(Case.Triple);
        EXPECT_EQ(vexa_gpu_index(Case.Name, strlen(Case.Name), T), Case.Index);
    }
}

TEST(PassesGpuIndex, OnlyTheGivenLengthCounts)
{
    Triple T(Drovane);
    EXPECT_EQ(vexa_gpu_index("Gx012", 4, T), 3) << "the first four characters";
    // Three characters leave Gx0, and the beginning of a listed name is no match.
    EXPECT_EQ(vexa_gpu_index("Gx01", 3, T), -1);
    EXPECT_EQ(vexa_gpu_index(nullptr, 0, T), -1);
}

TEST(PassesGpuIndex, ASubtargetIsLookedUpByItsProcessorAndTriple)
{
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " on " + Case.Triple);
        MCSubtargetInfo STI(Triple(Case.Triple), Case.Name, "", "", {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
        EXPECT_EQ(vexa_subtarget_gpu_index(STI), Case.Index);
    }
}

} // namespace
