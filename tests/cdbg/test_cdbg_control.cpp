/*
 * Checks how a permission string becomes a bit mask per module, first by calling the parser
 * directly and then by restarting the control stage over the settings store. Results are read back
 * through cdbgp_permission_get, and parse complaints are caught on stderr. The masks and the store
 * are shared by the whole process, so each part clears or reinitialises them before it looks at
 * results.
 */
#include <gtest/gtest.h>

#include <string>

#include "cdbg/src/vexa_cdbg.h"
#include "cdbg/src/vexa_cdbg_internal.h"
#include "tests/cdbg/test_cdbg_util.h"

namespace {

constexpr uint32_t CCTX = 2, CMEM = 10, GLES = 16, CL = 17;

struct PermissionCase {
    const char *permissions;
    uint32_t all;                                       // expected for every module not listed
    std::vector<std::pair<uint32_t, uint32_t>> modules; // id, expected
    const char *message;                                // nullptr: none
};

TEST(CdbgPermissions, Grammar)
{
    // Names match by prefix and entries accumulate: "C_W" picks CCTX although CMEM and CL also
    // start with C, and an empty feature gives 1. Parsing ends at the first bad entry but keeps
    // what came before, so CMEM holds 2 while GLES stays 0 after XYZ.
    const PermissionCase cases[] = {
        {"CMEM_WARN, GLES_ERROR", 0, {{CMEM, 2}, {GLES, 4}}, nullptr},
        {"ALL_WARN,ALL_ERROR", 6, {}, nullptr},
        {"ALL_WARN,", 2, {}, "Trailing ',' at end of permissions 'ALL_WARN,'"},
        {"ALL,ALL_WARN", 0, {}, "Unexpected ',' in permissions 'ALL,ALL_WARN'"},
        {"ALLWARN", 0, {}, "Missing '_' in permissions 'ALLWARN'"},
        {"XYZ_WARN", 0, {}, "Unrecognized module ID 'XYZ' in permissions 'XYZ_WARN'"},
        {"CMEM_DEBUG", 0, {}, "Unrecognized feature name 'DEBUG' in permissions 'CMEM_DEBUG'"},
        {"CMEM_WARN,XYZ_E,GLES_E", 0, {{CMEM, 2}, {GLES, 0}}, "Unrecognized module ID 'XYZ'"},
        {"C_W", 0, {{CCTX, 2}}, nullptr},
        {"CMEM_", 0, {{CMEM, 1}}, nullptr},
        {"ALLOC_E", 4, {}, nullptr},
        {"CL_FAIL,CL_ALL", 0, {{CL, 15}}, nullptr},
        {"CMEM_WARN trailing words,GLES_I", 0, {{CMEM, 2}, {GLES, 1}}, nullptr},
        {"CMEM_WARNING", 0, {}, "Unrecognized feature name 'WARNING'"},
        {"   ", 0, {}, "Trailing ',' at end of permissions '   '"},
    };
    for (const PermissionCase &c : cases) {
        cdbgp_permissions_clear();
        testing::internal::CaptureStderr();
        cdbgp_process_permissions(c.permissions);
        std::string out = testing::internal::GetCapturedStderr();
        // Walking through all modules also catches a bit set on a module the case does not list.
        for (uint32_t id = 0; id < CDBG_MODULE_COUNT; id++) {
            uint32_t expected = c.all;
            for (const auto &m : c.modules)
                if (m.first == id)
                    expected = m.second;
            EXPECT_EQ(cdbgp_permission_get(id), expected) << c.permissions << " module " << id;
        }
        if (c.message == nullptr) {
            EXPECT_EQ(out, "") << c.permissions;
        } else {
            EXPECT_NE(out.find("==>[INIT] ("), std::string::npos) << out;
            EXPECT_NE(out.find(" process_permissions\n"), std::string::npos) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << c.permissions << ": " << out;
        }
    }
}

// The start-up stage reads VEXA_CDBG_PERMISSIONS from the store, also when
// it is longer than its first buffer.
TEST(CdbgPermissions, ReadFromTheStore)
{
    cdbg_init();
    // Terminating first makes the next init read the store again.
    cdbgp_control_term();
    ASSERT_EQ(cdbgp_control_init(), 0u);
    for (uint32_t id = 0; id < CDBG_MODULE_COUNT; id++)
        EXPECT_EQ(cdbgp_permission_get(id), 6u);

    std::string long_value = "CMEM_WARN";
    // 27 rounds of 11 characters bring 9 up to 306, and the GLES entry makes 316. It stands last,
    // so a shortened read would lose its bit 8.
    while (long_value.size() < 300)
        long_value += ", CMEM_WARN";
    long_value += ",GLES_FAIL";
    ASSERT_EQ(cdbg_env_set("VEXA_CDBG_PERMISSIONS", long_value.c_str()), 0u);
    cdbgp_control_term();
    testing::internal::CaptureStderr();
    ASSERT_EQ(cdbgp_control_init(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cdbgp_permission_get(CMEM), 2u);
    EXPECT_EQ(cdbgp_permission_get(GLES), 8u);
    EXPECT_EQ(cdbgp_permission_get(CL), 0u);

    // An empty value means no permissions, unlike the 6 expected above.
    ASSERT_EQ(cdbg_env_set("VEXA_CDBG_PERMISSIONS", ""), 0u);
    cdbgp_control_term();
    ASSERT_EQ(cdbgp_control_init(), 0u);
    EXPECT_EQ(cdbgp_permission_get(CMEM), 0u);
    ASSERT_EQ(cdbg_env_set("VEXA_CDBG_PERMISSIONS", nullptr), 0u);
}

} // namespace
