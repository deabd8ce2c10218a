/*
 * Checks how environment variables become a cinstr_settings: the roles list alone, the timeline
 * group with its defaults and limits, and the counted copy shared by the process. A test sets
 * variables, then either parses into a struct of its own or takes a reference, and compares the
 * fields. The environment outlives a test, so the fixture clears the variables both before and
 * after.
 */
#include <gtest/gtest.h>

#include <string>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "tests/cinstr/vexa_cinstr_test_env.h"

namespace {

using cinstr_test::set_setting;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { cinstr_test::clear_timeline_settings(); }
    void TearDown() override { cinstr_test::clear_timeline_settings(); }
};

struct RolesCase {
    const char *value;
    uint32_t roles;
};

// An item counts only if it matches in full between commas, case and spaces included: "cl" gives 8
// at either end, in the middle or twice, while "xcl", "cl_dev", "CL" and "cl " give 0.
TEST_F(SettingsTest, RolesListSetsOnlyTheBitsOfExactNames)
{
    const RolesCase cases[] = {
        {nullptr, 0},  {"", 0},          {"gles,cl", 8},      {"cl,", 8}, {",cl", 8},
        {"CL", 0},     {"gles", 0},      {"cl", 8},           {"xcl", 0}, {"cl ", 0},
        {"cl_dev", 0}, {"vulkan,vr", 0}, {"deps,cl,cmem", 8}, {",,,", 0}, {"cl,cl", 8},
    };
    for (const RolesCase &c : cases) {
        set_setting("VEXA_TIMELINE_ROLES", c.value);
        cinstr_settings s = {};
        // Starts from a value no case expects, so a parser that ORs into the field or returns
        // early on an unset variable fails.
        s.roles = 0xdead;
        cinstrp_settings_parse_roles(&s);
        EXPECT_EQ(s.roles, c.roles) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST_F(SettingsTest, DefaultsWhenUnset)
{
    cinstr_settings s = {};
    cinstrp_settings_read_timeline(&s);
    EXPECT_STREQ(s.test_name, "Untitled");
    EXPECT_STREQ(s.output_dir, ".");
    EXPECT_STREQ(s.file_prefix, "timeline_u");
    EXPECT_EQ(s.lossless, 0u);
    EXPECT_EQ(s.autoflush_ms, 2000u);
}

TEST_F(SettingsTest, ValuesAndTheirLimits)
{
    setenv("TEST_NAME", "conformance", 1);
    set_setting("VEXA_INSTR_OUTPUT_DIR", "/tmp/out");
    set_setting("VEXA_TIMELINE_OUTFILE_PREFIX", "tl");
    set_setting("VEXA_TIMELINE_UDS_LOSSLESS_MODE", "1");
    set_setting("VEXA_TIMELINE_AUTOFLUSH_TIME", "250");
    cinstr_settings s = {};
    cinstrp_settings_read_timeline(&s);
    EXPECT_STREQ(s.test_name, "conformance");
    EXPECT_STREQ(s.output_dir, "/tmp/out");
    EXPECT_STREQ(s.file_prefix, "tl");
    EXPECT_EQ(s.lossless, 1u);
    EXPECT_EQ(s.autoflush_ms, 250u);

    // Too long for their fields, or not numbers: the defaults.
    setenv("TEST_NAME", std::string(300, 'n').c_str(), 1);
    set_setting("VEXA_INSTR_OUTPUT_DIR", std::string(600, 'd').c_str());
    set_setting("VEXA_TIMELINE_AUTOFLUSH_TIME", "soon");
    set_setting("VEXA_TIMELINE_UDS_LOSSLESS_MODE", "maybe");
    cinstr_settings t = {};
    cinstrp_settings_read_timeline(&t);
    EXPECT_STREQ(t.test_name, "Untitled");
    EXPECT_STREQ(t.output_dir, ".");
    EXPECT_EQ(t.autoflush_ms, 2000u);
    EXPECT_EQ(t.lossless, 0u);

    // The longest name that fits is kept.
    std::string longest(255, 'k');
    // 255 characters and the zero byte take 256 bytes.
    setenv("TEST_NAME", longest.c_str(), 1);
    cinstr_settings u = {};
    cinstrp_settings_read_timeline(&u);
    EXPECT_EQ(std::string(u.test_name), longest);
}

TEST_F(SettingsTest, ReadAtFirstReferenceAndClearedAtLast)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    cinstr_settings_acquire();
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    // Changes after the first reference wait until every reference is gone.
    set_setting("VEXA_TIMELINE_ROLES", nullptr);
    cinstr_settings_acquire();
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    cinstr_settings_release();
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    cinstr_settings_release();
    EXPECT_EQ(cinstr_tl_flags_get(), 0u);
    // Cleared means emptied, not put back to the defaults: the name is "" and not "Untitled".
    EXPECT_STREQ(cinstr_settings_get()->test_name, "");
    // A release without a reference leaves the count alone.
    cinstr_settings_release();
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    // Had the extra release taken the count to -1, this acquire would only bring it back to 0 and
    // would not be the first reference that reads the variables.
    cinstr_settings_acquire();
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    cinstr_settings_release();
    EXPECT_EQ(cinstr_tl_flags_get(), 0u);
}

} // namespace
