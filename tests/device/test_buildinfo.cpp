#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "device/vexa_buildinfo.h"

TEST(Buildinfo, TextsHaveTheirFixedForms)
{
    const char *version = buildinfo_get_version_string();
    EXPECT_TRUE(std::regex_match(version, std::regex("^v1\\.[^.]+\\.[0-9a-f]{32}$"))) << version;
    EXPECT_EQ(strlen(version) + 1, buildinfo_get_version_string_size());
    const char *date = buildinfo_get_date_string();
    EXPECT_TRUE(std::regex_match(date, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}:[0-9]{2}:[0-9]{2}$"))) << date;
    EXPECT_EQ(strlen(date) + 1, buildinfo_get_date_string_size());
}
