/*
 * Tests which names, kinds and modes cdbg_file_open accepts, using real files in a temporary
 * directory. The fixture makes that directory the current one for the length of each test, because
 * local and output names are resolved from there. Success is 0 with an open stream that the test
 * closes; refusal is 1. The configuration kind follows a separate rule and depends on the path
 * currently held from VEXA_CONFIG.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cdbg/src/vexa_cdbg.h"
#include "cdbg/src/vexa_cdbg_internal.h"
#include "tests/cdbg/test_cdbg_util.h"

namespace {

// Runs in a scratch directory, since kinds 0 and 1 open below ".".
class CdbgFileOpen : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The old directory has to be saved before the change, since TearDown returns to it.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the process has left the directory by
    // the time dir_ goes away.
    void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

    TempDir dir_;
    char old_cwd_[4096];
};

TEST_F(CdbgFileOpen, RefusedLocalNames)
{
    // Covers parent and "." components, empty components, a trailing dot or slash, and special
    // characters such as ':' and '\\'.
    const char *refused[] = {"../x", "a//b", "x.",  "dir/", "a:b", "a\\b", "./x", "x/./y", "a\"b", "a*b",
                             "a?b",  "a<b",  "a>b", "a|b",  "a^b", "a[b",  "a]b", "..",    ".",    "/"};
    for (const char *name : refused) {
        for (uint32_t kind : {CDBG_FILE_KIND_LOCAL, CDBG_FILE_KIND_OUTPUT}) {
            // A non-null start value, not used as a stream, proves that a refusal resets the
            // pointer to null.
            FILE *f = reinterpret_cast<FILE *>(1);
            EXPECT_EQ(cdbg_file_open(&f, kind, name, CDBG_FILE_MODE_WRITE), 1u) << name;
            EXPECT_EQ(f, nullptr);
        }
    }
    // Nothing was created for any of them.
    EXPECT_EQ(access("a:b", F_OK), -1);
    EXPECT_EQ(access("x.", F_OK), -1);
}

TEST_F(CdbgFileOpen, WriteAppendRead)
{
    FILE *f = nullptr;
    ASSERT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, "vexa.err", CDBG_FILE_MODE_WRITE), 0u);
    fputs("one", f);
    fclose(f);
    ASSERT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, "vexa.err", CDBG_FILE_MODE_APPEND), 0u);
    fputs("two", f);
    fclose(f);
    ASSERT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_LOCAL, "vexa.err", CDBG_FILE_MODE_READ), 0u);
    char buffer[16] = {};
    // Append kept the first text, so 3 + 3 = 6 bytes arrive. Reading at most 15 of the 16 zeroed
    // bytes leaves a terminator for the string comparison.
    EXPECT_EQ(fread(buffer, 1, sizeof buffer - 1, f), 6u);
    fclose(f);
    EXPECT_STREQ(buffer, "onetwo");

    ASSERT_EQ(mkdir("sub", 0700), 0);
    // A slash is allowed when it leads into an existing subdirectory.
    ASSERT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, "sub/frame_0.ppm", CDBG_FILE_MODE_WRITE), 0u);
    fclose(f);
    EXPECT_EQ(access("sub/frame_0.ppm", F_OK), 0);
}

TEST_F(CdbgFileOpen, DirectoriesMissingFilesAndBadArguments)
{
    ASSERT_EQ(mkdir("sub", 0700), 0);
    FILE *f = nullptr;
    // On Linux a plain fopen for reading can succeed on a directory, so this needs a check of its
    // own.
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_LOCAL, "sub", CDBG_FILE_MODE_READ), 1u);
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, "sub", CDBG_FILE_MODE_WRITE), 1u);
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_LOCAL, "missing", CDBG_FILE_MODE_READ), 1u);
    // Neither a kind of 3 nor a mode of 3 is accepted.
    EXPECT_EQ(cdbg_file_open(&f, 3, "x", CDBG_FILE_MODE_READ), 1u);
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, "x", 3), 1u);
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, nullptr, CDBG_FILE_MODE_WRITE), 1u);
    EXPECT_EQ(cdbg_file_open(nullptr, CDBG_FILE_KIND_OUTPUT, "x", CDBG_FILE_MODE_WRITE), 1u);
    // A name whose path would be cut is refused instead of naming another file.
    std::string long_name(600, 'n');
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_OUTPUT, long_name.c_str(), CDBG_FILE_MODE_WRITE), 1u);
    // Looks for a file under the first 509 characters, the trace a cut path would leave.
    EXPECT_EQ(access(long_name.substr(0, 509).c_str(), F_OK), -1);
}

TEST_F(CdbgFileOpen, ConfigKindOnlyForTheConfigurationFile)
{
    std::string config = dir_.write("my.config", "VEXA_F=1\n");
    std::string other = dir_.write("other", "");
    ScopedEnv env("VEXA_CONFIG", config.c_str());
    cdbg_init();
    ASSERT_STREQ(cdbgp_config_path_get(), config.c_str());
    FILE *f = nullptr;
    ASSERT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_CONFIG, config.c_str(), CDBG_FILE_MODE_READ), 0u);
    fclose(f);
    // This file exists and is readable, so the refusal comes from its name not being the
    // configured one.
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_CONFIG, other.c_str(), CDBG_FILE_MODE_READ), 1u);
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_CONFIG, "../etc/passwd", CDBG_FILE_MODE_READ), 1u);
    // Too long to remember: no name is accepted.
    ScopedEnv long_env("VEXA_CONFIG", std::string(600, 'c').c_str());
    EXPECT_STREQ(cdbgp_config_path_get(), "");
    // The remembered path is now empty, and an empty name must not count as a match for it.
    EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_CONFIG, "", CDBG_FILE_MODE_READ), 1u);
    store_reset();
}

} // namespace
