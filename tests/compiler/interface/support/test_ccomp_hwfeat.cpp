#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

struct Words {
    uint32_t w[HWFEAT_FEATURE_WORDS];
};

Words words_of(const std::vector<uint32_t> &indices)
{
    Words words = {{0, 0, 0}};
    for (uint32_t i : indices)
        words.w[i / 32] |= 1u << (i % 32);
    return words;
}

std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> r;
    for (uint32_t i = first; i <= last; i++)
        r.push_back(i);
    return r;
}

std::vector<uint32_t> join(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint32_t> without(std::vector<uint32_t> a, const std::set<uint32_t> &drop)
{
    std::vector<uint32_t> r;
    for (uint32_t i : a)
        if (drop.count(i) == 0)
            r.push_back(i);
    return r;
}

// The feature indices each GPU has by default, written as the hardware
// documentation lists them.
const std::vector<uint32_t> gx06 = {0, 1, 6, 9, 15, 21, 31, 32, 48, 49, 57, 66, 69, 73, 75, 76, 77, 81};
const std::vector<uint32_t> gx01 =
    join(join(join({0, 1, 5, 9, 11, 15}, range(22, 30)), join({35}, range(37, 47))), {76});
const std::vector<uint32_t> gx03 = {0, 1, 5, 9, 11, 21, 48, 66, 69, 73, 75, 76};
const std::vector<uint32_t> gx03_r1 = join(gx03, {77});
const std::vector<uint32_t> gx02 = {0, 1, 5, 9, 11, 21, 48, 66, 76};
const std::vector<uint32_t> gx07 = {1, 3, 4, 7, 10, 20, 36, 50, 51, 65, 68, 73, 75, 78, 79, 81};
const std::vector<uint32_t> gx09 = join(gx07, {60});
const std::vector<uint32_t> gx14 = {1,  3,  4,  7,  8,  10, 20, 50, 51, 52, 60, 62, 63,
                                    65, 67, 68, 70, 71, 72, 73, 75, 78, 79, 80, 81};
const std::vector<uint32_t> gx12 = without(gx14, {70, 72});
const std::vector<uint32_t> gx15 = {1,  2,  4,  7,  8,  10, 12, 14, 18, 33, 52, 53, 58, 60, 62,
                                    63, 64, 65, 67, 68, 70, 71, 72, 73, 74, 75, 78, 79, 80, 81};
const std::vector<uint32_t> gx13 = join(gx15, {16, 61});

struct Gpu {
    uint32_t id;
    const char *revision;
    const std::vector<uint32_t> &features;
    std::set<uint32_t> issues;
};

const std::set<uint32_t> issues_gx01 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16};
const std::set<uint32_t> issues_gx02 = {1, 2, 3, 4, 16};
const std::set<uint32_t> issues_gx03 = {1, 2, 4, 16};
const std::set<uint32_t> issues_gx05 = {0, 1, 2, 4, 15, 16};
const std::set<uint32_t> issues_gx07 = {0, 1, 2, 16, 17};
const std::set<uint32_t> issues_gx09 = {2, 16, 17};
const std::set<uint32_t> issues_gx10 = {2, 17};
const std::set<uint32_t> issues_gx13 = {2};

const Gpu gpus[] = {
    {0x0c0000, "Gx01.r0p0", gx01, issues_gx01},
    {0x0c0001, "Gx01.r0p1", gx01, issues_gx01},
    {0x0d0000, "Gx03.r0p0", gx03, issues_gx03},
    {0x0d0001, "Gx03.r0p1", gx03, issues_gx03},
    {0x0d0100, "Gx03.r1p0", gx03_r1, issues_gx03},
    {0x0d0101, "Gx03.r1p1", gx03_r1, issues_gx03},
    {0x0e0000, "Gx02.r0p0", gx02, issues_gx02},
    {0x0e0001, "Gx02.r0p1", gx02, issues_gx02},
    {0x0e0002, "Gx02.r0p2", gx02, issues_gx02},
    {0x0e0003, "Gx02.r0p3", gx02, issues_gx02},
    {0x0f0000, "Gx05.r0p0", gx06, issues_gx05},
    {0x110000, "Gx07.r0p0", gx07, issues_gx07},
    {0x110001, "Gx07.r0p1", gx07, issues_gx07},
    {0x110002, "Gx07.r0p2", gx07, issues_gx07},
    {0x120000, "Gx06.r0p0", gx06, issues_gx05},
    {0x120100, "Gx06.r1p0", gx06, {0, 1, 4, 15, 16}},
    {0x130000, "Gx04.r0p0", gx03_r1, issues_gx03},
    {0x160000, "Gx08.r0p0", gx07, issues_gx07},
    {0x160001, "Gx08.r0p1", gx07, issues_gx07},
    {0x170000, "Gx11.r0p0", gx09, issues_gx09},
    {0x170100, "Gx11.r1p0", gx09, issues_gx09},
    {0x180000, "Gx09.r0p0", gx09, issues_gx09},
    {0x180001, "Gx09.r0p1", gx09, issues_gx09},
    {0x180100, "Gx09.r1p0", gx09, issues_gx09},
    {0x180101, "Gx09.r1p1", gx09, issues_gx09},
    {0x190000, "Gx14.r0p0", gx14, issues_gx13},
    {0x1a0000, "Gx16.r0p0", gx14, issues_gx13},
    {0x1b0000, "Gx12.r0p0", gx12, issues_gx10},
    {0x1c0000, "Gx10.r0p0", gx14, issues_gx10},
    {0x1d0000, "Gx15.r0p0", gx15, issues_gx13},
    {0x1e0000, "Gx13.r0p0", gx13, issues_gx13},
    // Unnamed: the default GPU's features, nothing else. Unknown: nothing.
    {0, "", gx06, {}},
    {0x140000, "", {}, {}},
    {0x120101, "", {}, {}},
    {0xffffffff, "", {}, {}},
};

TEST(HwFeatures, EveryGpuHasItsDefaultsIssuesAndName)
{
    for (const Gpu &gpu : gpus) {
        SCOPED_TRACE(testing::Message() << std::hex << gpu.id);
        Words expected = words_of(gpu.features);
        Words got;
        memset(&got, 0xa5, sizeof(got));
        hwfeat_get_default_features(got.w, gpu.id);
        EXPECT_EQ(memcmp(got.w, expected.w, sizeof(got.w)), 0);
        hwfeat_init_features(got.w, gpu.id, nullptr);
        EXPECT_EQ(memcmp(got.w, expected.w, sizeof(got.w)), 0);
        for (uint32_t issue = 0; issue < 40; issue++)
            EXPECT_EQ(hwfeat_gpu_has_issue(gpu.id, issue), gpu.issues.count(issue) ? 1 : 0) << issue;
        EXPECT_STREQ(hwfeat_get_revision_name(gpu.id), gpu.revision);
        // One family per known GPU, decided by the table: Gx07 is Sylmark.
        if (!gpu.features.empty()) {
            EXPECT_NE(hwfeat_has_feature(got.w, HWFEAT_FAMILY_DROVANE),
                      hwfeat_has_feature(got.w, HWFEAT_FAMILY_SYLMARK));
        }
    }
    uint32_t features[3];
    hwfeat_get_default_features(features, 0x110000);
    EXPECT_EQ(hwfeat_has_feature(features, HWFEAT_FAMILY_SYLMARK), 1);
}

TEST(HwFeatures, WarpWidthFollowsTheArchitectureFeatures)
{
    struct Case {
        uint32_t id;
        uint32_t width;
    } cases[] = {{0x120100, 8}, {0x0c0000, 4}, {0x190000, 16}, {0x140000, 16}};
    for (const Case &c : cases) {
        uint32_t features[3];
        hwfeat_init_features(features, c.id, nullptr);
        EXPECT_EQ(hwfeat_get_warp_width(features), c.width) << std::hex << c.id;
    }
    uint32_t both[3] = {0, 0, 0};
    hwfeat_set_feature(both, HWFEAT_ARCH_WARP_WIDTH_4, 1);
    hwfeat_set_feature(both, HWFEAT_ARCH_WARP_WIDTH_8, 1);
    EXPECT_EQ(hwfeat_get_warp_width(both), 4u);
}

TEST(HwFeatures, OverrideItemsApplyInOrderAndBadOnesAreFound)
{
    struct Case {
        uint32_t id;
        const char *override;
        std::vector<uint32_t> set;
        std::vector<uint32_t> cleared;
        // Offset of the first bad item, -1 for none.
        int bad;
    } cases[] = {
        {0x120100, "+DeepWarps,-arch_fausize64", {8}, {0}, -1},
        {0x120100, "+DeepWarps,-DeepWarps", {}, {8}, -1},
        {0x120100, "+NoSuchFeature", {82}, {}, 0},
        {0x120100, "+Arch_Warp", {82}, {}, 0},
        {0x120100, "+", {82}, {}, 0},
        {0x190000, "*DeepWarps", {}, {8}, 0},
        {0x190000, "+arch_warpwidth8", {6}, {}, -1},
        // No blank is skipped: " -DeepWarps" has sign ' ' and no known name.
        {0x120100, "+DeepWarps, -DeepWarps", {8}, {82}, 11},
        {0x120100, "+DeepWarps,*Foo", {8}, {}, 11},
        {0x120100, "-MultiviewIDVS,+MultiviewIDVS,", {71}, {}, -1},
        {0x120100, "", {}, {}, -1},
        {0x140000, "+Arch_VertexEpilogueV9,+TLSAddressHashing", {3, 81}, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.override);
        uint32_t defaults[3];
        uint32_t features[3];
        hwfeat_get_default_features(defaults, c.id);
        hwfeat_init_features(features, c.id, c.override);
        for (uint32_t i = 0; i < 96; i++) {
            bool in_set = std::find(c.set.begin(), c.set.end(), i) != c.set.end();
            bool in_cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
            int expected = in_set ? 1 : in_cleared ? 0 : hwfeat_has_feature(defaults, i);
            EXPECT_EQ(hwfeat_has_feature(features, i), expected) << i;
        }
        const char *bad = hwfeat_find_bad_override(c.override);
        EXPECT_EQ(bad, c.bad < 0 ? nullptr : c.override + c.bad);
    }
    EXPECT_EQ(hwfeat_find_bad_override(nullptr), nullptr);
}

TEST(HwFeatures, NameLookupsMatchWholeFirstItems)
{
    EXPECT_EQ(hwfeat_feature_index("Arch_FAUSize64"), 0u);
    EXPECT_EQ(hwfeat_feature_index("arch_vertexepiloguev9"), 3u);
    EXPECT_EQ(hwfeat_feature_index("DeepWarps,Arch_FAUSize64"), 8u);
    EXPECT_EQ(hwfeat_feature_index("WENDRIK_2846"), 67u);
    EXPECT_EQ(hwfeat_feature_index("TLSAddressHashing"), 81u);
    EXPECT_EQ(hwfeat_feature_index("FeatureDeepWarps"), 82u);
    EXPECT_EQ(hwfeat_feature_index(""), 82u);
    EXPECT_EQ(hwfeat_feature_index(nullptr), 82u);
    // The lookup from index 4 on does not know the first four names.
    EXPECT_EQ(hwfeat_find_feature("Arch_FAUSize64"), 82u);
    EXPECT_EQ(hwfeat_find_feature("Arch_WarpWidth16"), 4u);
    EXPECT_EQ(hwfeat_find_feature(nullptr), 82u);

    EXPECT_EQ(hwfeat_override_item_equal("DeepWarps,x", "deepwarps"), 1);
    EXPECT_EQ(hwfeat_override_item_equal("", ",DeepWarps"), 1);
    EXPECT_EQ(hwfeat_override_item_equal("Deep", "DeepWarps"), 0);
    EXPECT_EQ(hwfeat_override_item_equal("DeepWarps", "DeepWarpz"), 0);
}

TEST(HwFeatures, SingleBitsOutsideTheSetAreIgnored)
{
    uint32_t features[3] = {0, 0, 0};
    hwfeat_set_feature(features, 95, 1);
    EXPECT_EQ(features[2], 0x80000000u);
    hwfeat_set_feature(features, 96, 1);
    hwfeat_set_feature(features, 1000, 1);
    EXPECT_EQ(hwfeat_has_feature(features, 96), 0);
    EXPECT_EQ(features[0] | features[1], 0u);
    hwfeat_set_feature(features, 95, 0);
    EXPECT_EQ(features[2], 0u);
}

TEST(HwFeatures, IteratorListsFeaturesAndDifferences)
{
    uint32_t features[3];
    hwfeat_init_features(features, 0x120100, nullptr);
    // The defaults against themselves: each default feature once, unchanged.
    std::vector<uint32_t> seen;
    uint32_t index = 0;
    int8_t diff = 5;
    while (const char *name = hwfeat_next_feature_name(features, &index, 0, &diff, 0x120100)) {
        seen.push_back(index - 1);
        EXPECT_EQ(diff, 0) << name;
        EXPECT_EQ(hwfeat_feature_index(name), index - 1);
    }
    EXPECT_EQ(seen, gx06);
    EXPECT_EQ(index, 82u);

    hwfeat_init_features(features, 0x120100, "-Arch_FAUSize64,+DeepWarps");
    index = 0;
    EXPECT_STREQ(hwfeat_next_feature_name(features, &index, 0, &diff, 0x120100), "Arch_FAUSize64");
    EXPECT_EQ(diff, -1);
    EXPECT_EQ(index, 1u);
    index = 7;
    EXPECT_STREQ(hwfeat_next_feature_name(features, &index, 1, &diff, 0x120100), "FeatureDeepWarps");
    EXPECT_EQ(diff, 1);

    // Without differences only set features, and never bit 82.
    uint32_t few[3] = {0, 0, 0};
    hwfeat_set_feature(few, 81, 1);
    hwfeat_set_feature(few, 82, 1);
    index = 0;
    EXPECT_STREQ(hwfeat_next_feature_name(few, &index, 1, nullptr, 0), "FeatureTLSAddressHashing");
    EXPECT_EQ(hwfeat_next_feature_name(few, &index, 1, nullptr, 0), nullptr);
    EXPECT_EQ(index, 82u);
}

TEST(HwFeatures, ShaderResourceTablesIsFeature78)
{
    uint32_t features[3];
    hwfeat_init_features(features, 0x110000, nullptr);
    EXPECT_EQ(hwfeat_has_shader_resource_tables(features), 1);
    hwfeat_init_features(features, 0x110000, "-ShaderResourceTables");
    EXPECT_EQ(hwfeat_has_shader_resource_tables(features), 0);
    hwfeat_init_features(features, 0x120100, nullptr);
    EXPECT_EQ(hwfeat_has_shader_resource_tables(features), 0);
}

} // namespace
