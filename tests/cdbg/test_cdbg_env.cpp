/*
 * Tests the settings store from its sources to its getters: configuration text, the process
 * environment and direct sets go in, and strings, flags and typed values come out. Most parser
 * tests feed a memory stream through read_config, while the reload tests use real paths named by
 * VEXA_CONFIG. The store is one per process, so tests reset it before or after use and give their
 * variables distinct names. The last tests cover first use by racing threads and the process name
 * that selects lines in a configuration file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cdbg/src/vexa_cdbg.h"
#include "cdbg/src/vexa_cdbg_internal.h"
#include "tests/cdbg/test_cdbg_util.h"

namespace {

// Reads `content` as a configuration file for `process` into a store that
// holds only the environment's settings; returns what was printed.
std::string read_config(const std::string &content, const char *process)
{
    store_reset();
    // The size is passed explicitly, so content with an embedded nul is read in full. The stream
    // uses the string's own memory, which the caller keeps alive, and mode "rb" does not write to
    // it.
    FILE *f = fmemopen(const_cast<char *>(content.data()), content.size(), "rb");
    if (f == nullptr)
        return "<fmemopen failed>";
    testing::internal::CaptureStderr();
    cdbgp_env_read_stream(f, "cfg", process);
    fclose(f);
    return testing::internal::GetCapturedStderr();
}

TEST(CdbgConfig, ProcessSpecificLinesWinInEitherOrder)
{
    const char *orders[] = {"APP:VEXA_T1=1\nVEXA_T1=2\n", "VEXA_T1=2\nAPP:VEXA_T1=1\n"};
    // For APP the specific line has to survive a later generic one and also replace an earlier
    // one. For OTHER the APP line does not apply, so both orders give 2.
    for (const char *content : orders) {
        EXPECT_EQ(read_config(content, "APP"), "");
        EXPECT_EQ(store_value("VEXA_T1"), "1") << content;
        read_config(content, "OTHER");
        EXPECT_EQ(store_value("VEXA_T1"), "2") << content;
    }
}

struct LineCase {
    const char *content;
    const char *process;
    const char *key;
    const char *value; // nullptr: unset
};

TEST(CdbgConfig, KeysValuesAndProcessNames)
{
    // The first '=' ends the key and the last ':' before it ends the process name, so "A:B"
    // matches as a whole and the colon in "a:b" stays in the value. Nothing is trimmed: spaces and
    // '\r' remain part of key or value. Among lines of equal rank the later one wins, and a last
    // line without a newline still counts.
    const LineCase cases[] = {
        {"A:B:VEXA_T2=1", "A:B", "VEXA_T2", "1"},
        {"A:B:VEXA_T2=1", "A", "VEXA_T2", nullptr},
        {"VEXA_T2=a:b", "APP", "VEXA_T2", "a:b"},
        {"VEXA_T2 = 1", "APP", "VEXA_T2 ", " 1"},
        {"VEXA_T2=1\r", "APP", "VEXA_T2", "1\r"},
        {"VEXA_T2==x=", "APP", "VEXA_T2", "=x="},
        {"VEXA_T2=", "APP", "VEXA_T2", ""},
        {"#VEXA_T2=1", "APP", "VEXA_T2", nullptr},
        {"\n\n\nVEXA_T2=last line without newline", "APP", "VEXA_T2", "last line without newline"},
        {"VEXA_T2=1\nVEXA_T2=2\n", "APP", "VEXA_T2", "2"},
        {"APP:VEXA_T2=1\nAPP:VEXA_T2=3\n", "APP", "VEXA_T2", "3"},
        {"lower_case=ok", "APP", "lower_case", "ok"},
        {"x\xff\x01=\x7f", "APP", "x\xff\x01", "\x7f"},
    };
    for (const LineCase &c : cases) {
        read_config(c.content, c.process);
        // store_value reports a missing key as "<unset>", which keeps it apart from a key set to
        // the empty string.
        EXPECT_EQ(store_value(c.key), c.value != nullptr ? c.value : "<unset>") << c.content;
    }
}

// The content is a std::string rather than a char pointer because one case carries a nul inside
// the line.
struct ErrorCase {
    std::string content;
    std::string message;
};

TEST(CdbgConfig, MalformedLinesAreReportedAndSkipped)
{
    const std::string long_key(1024, 'K');
    const std::string long_process(1024, 'P');
    const ErrorCase cases[] = {
        {"  # text\n", "Parse error on line 1 of cfg: Key delimiter not found."},
        {"\n\nnothing here", "Parse error on line 3 of cfg: Key delimiter not found."},
        {std::string(3072, 'x') + "=1\n", "Parse error on line 1 of cfg: Line too long to be processed."},
        {std::string(100000, 'y') + "\nVEXA_T3=after\n",
         "Parse error on line 1 of cfg: Line too long to be processed."},
        {long_key + "=1\n", "Parse error on line 1 of cfg: Key too long."},
        {long_process + ":VEXA_T3=1\n", "Parse error on line 1 of cfg: Process name too long."},
        {"VEXA_T3=" + std::string(1024, 'v') + "\n", "Parse error on line 1 of cfg: Value too long."},
        {std::string("VEXA_\0T3=1\n", 11), "Parse error on line 1 of cfg: Nul character in line."},
        {"=value\n", "Parse error on line 1 of cfg: Empty key."},
        {"APP:=value\n", "Parse error on line 1 of cfg: Empty key."},
        {"OTHER:=value\n", "Parse error on line 1 of cfg: Empty key."},
    };
    for (const ErrorCase &c : cases) {
        std::string out = read_config(c.content, "APP");
        EXPECT_NE(out.find("==>[INIT] ("), std::string::npos) << out;
        EXPECT_NE(out.find(") CDBG: In file: ../cdbg/src/vexa_cdbg_env_read.cpp  line: "), std::string::npos) << out;
        // Matching the function name, the message and both newlines together ensures that the
        // message directly follows its header.
        EXPECT_NE(out.find(" cdbgp_env_read_in_default_environment\n" + c.message + "\n"), std::string::npos) << out;
    }
    // A line at the limits is accepted, and reading goes on after a bad one.
    std::string at_limit = std::string(1023, 'K') + "=" + std::string(1023, 'v');
    // 1023 characters is the longest key and the longest value accepted; the cases above show 1024
    // refused for each.
    EXPECT_EQ(read_config(at_limit + "\n", "APP"), "");
    EXPECT_EQ(store_value(std::string(1023, 'K').c_str()), std::string(1023, 'v'));
    // The overlong line has to be consumed up to its newline, or the setting behind it would not
    // be seen as a line of its own.
    read_config(std::string(100000, 'y') + "\nVEXA_T3=after\n", "APP");
    EXPECT_EQ(store_value("VEXA_T3"), "after");
}

// How many start-up messages a read printed.
size_t message_count(const std::string &out)
{
    size_t n = 0;
    // Each search starts one past the previous hit, so the loop advances and ends when no header
    // is left.
    for (size_t at = out.find("==>[INIT] ("); at != std::string::npos; at = out.find("==>[INIT] (", at + 1))
        n++;
    return n;
}

std::string repeat(const std::string &line, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += line;
    return s;
}

struct BoundCase {
    std::string content;
    // The notice has a header of its own and is included in this count.
    size_t messages;    // printed in all
    const char *notice; // the one line that says the rest is not read, or nullptr
    const char *after;  // VEXA_T13 afterwards
};

// A file that is no configuration is left after a bounded number of bytes
// and of reported errors, and says so once; up to the bounds everything is
// read.
TEST(CdbgConfig, ReadingStopsAtTheBoundsOfSizeAndErrors)
{
    const size_t errors = CDBGP_CONFIG_ERRORS_MAX, bytes = CDBGP_CONFIG_BYTES_MAX;
    const std::string too_many = "Too many errors in cfg: the rest of the file is not read.";
    const std::string too_long =
        "cfg is longer than " + std::to_string(bytes) + " bytes: the rest of the file is not read.";
    // Comment lines of `size` bytes in all, the last one shorter.
    auto comments = [](size_t size) {
        // A full line takes 1 + 62 + 1 = 64 bytes. For size 130, two full lines leave 2 bytes,
        // filled by "#\n". A remainder of 1 cannot hold a comment line and is left out.
        const std::string comment = "#" + std::string(62, 'c') + "\n";
        std::string s = repeat(comment, size / comment.size());
        if (size % comment.size() >= 2)
            s += "#" + std::string(size % comment.size() - 2, 'c') + "\n";
        return s;
    };
    const std::string set = "VEXA_T13=after\n";
    // Exactly the permitted number of errors passes without a notice; one more bad line produces
    // the notice in place of its own report, hence errors + 1 however many follow. For size, a
    // file of exactly the byte limit is read to its end. With 4 bytes left, just "VEXA" of the
    // next line fits, so nothing is set. With 100 left, the 15 bytes of the good line fit and the
    // 110-byte line after it is cut and dropped, which leaves "after" in place.
    const BoundCase cases[] = {
        {repeat("bad\n", errors) + set, errors, nullptr, "after"},
        {repeat("bad\n", errors + 1) + set, errors + 1, too_many.c_str(), "<unset>"},
        {repeat("bad\n", 100000) + set, errors + 1, too_many.c_str(), "<unset>"},
        // Errors of every kind count alike.
        {repeat("=x\n", errors / 2) + repeat(std::string(4000, 'y') + "\n", errors) + set, errors + 1, too_many.c_str(),
         "<unset>"},
        {comments(bytes - set.size()) + set, 0, nullptr, "after"},
        {comments(bytes) + set, 1, too_long.c_str(), "<unset>"},
        // A line the bound cuts is not used, even as far as it goes.
        {comments(bytes - 4) + "VEXA_T13=cut\n" + set, 1, too_long.c_str(), "<unset>"},
        {comments(bytes - 100) + set + "VEXA_T13=" + std::string(100, 'x') + "\n", 1, too_long.c_str(), "after"},
    };
    for (const BoundCase &c : cases) {
        const std::string out = read_config(c.content, "APP");
        // The contents can be huge, so failure output shows just the first 16 characters and the
        // size.
        const std::string what = c.content.substr(0, 16) + "... (" + std::to_string(c.content.size()) + " bytes)";
        EXPECT_EQ(message_count(out), c.messages) << what << "\n" << out.substr(0, 2000);
        if (c.notice != nullptr) {
            // The newlines on both sides require the notice to fill a line by itself.
            const size_t at = out.find("\n" + std::string(c.notice) + "\n");
            EXPECT_NE(at, std::string::npos) << what;
            // The notice starts at at + 1, so a search from at + 2 skips that occurrence and finds
            // only a repetition.
            EXPECT_EQ(out.find(c.notice, at + 2), std::string::npos) << what << ": said twice";
            // If the last header of the whole output is also the last one before the notice, no
            // message came after it.
            EXPECT_EQ(out.rfind("==>[INIT]"), out.rfind("==>[INIT]", at)) << what << ": the notice is the last line";
        } else {
            EXPECT_EQ(out.find("not read"), std::string::npos) << what;
        }
        EXPECT_EQ(store_value("VEXA_T13"), c.after) << what;
    }
}

// Random bytes, as from VEXA_CONFIG=/dev/urandom had the opener taken it:
// a handful of messages, not one per line.
TEST(CdbgConfig, RandomBytesGiveABoundedNumberOfMessages)
{
    std::string noise(4u << 20, '\0');
    // The fixed start value gives the same bytes on every run. It must not be zero, because the
    // shifts and xors would then yield zero forever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char &c : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Takes the top 8 of the 64 state bits as the next byte.
        c = static_cast<char>(x >> 56);
    }
    const std::string out = read_config(noise, "APP");
    EXPECT_GE(message_count(out), 1u);
    // At most the permitted errors plus one notice.
    EXPECT_LE(message_count(out), static_cast<size_t>(CDBGP_CONFIG_ERRORS_MAX) + 1);
    // Both notices end in these words, so the test holds whichever bound is reached first.
    EXPECT_NE(out.find("the rest of the file is not read."), std::string::npos);
}

TEST(CdbgConfig, AReadErrorStopsTheFileButNotTheImport)
{
    TempDir dir;
    std::string path = dir.write("cfg", "VEXA_T12=1\n");
    // A write-only stream fails its first read.
    FILE *f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    store_reset();
    testing::internal::CaptureStderr();
    cdbgp_env_read_stream(f, "cfg", "APP");
    std::string out = testing::internal::GetCapturedStderr();
    fclose(f);
    EXPECT_NE(out.find("\nUnknown read error on line 1 of cfg.\n"), std::string::npos) << out;
    EXPECT_EQ(store_value("VEXA_T12"), "<unset>");
}

TEST(CdbgConfig, EnvironmentImportOverridesTheFile)
{
    read_config("APP:VEXA_T4=file\nVEXA_T5=file\nVEXA_T6=file\n", "APP");
    // Value and name are each 1024 characters long here, the name as 4 + 1020, one more than the
    // store takes.
    std::string long_value = "VEXA_T7=" + std::string(1024, 'v');
    std::string long_name = "VEXA" + std::string(1020, 'N') + "=1";
    // Has the form of environ: pointers to "name=value" ending with a null pointer. The prefix
    // tested is "VEXA" without an underscore, so VEXAT5 is imported. Entries without '=', with an
    // empty name, with another prefix or over the length limit are passed over without a message.
    char *env[] = {const_cast<char *>("VEXA_T4=env"),
                   const_cast<char *>("VEXAT5=1"),
                   const_cast<char *>("OTHER_T5=1"),
                   const_cast<char *>("=VEXA"),
                   const_cast<char *>("VEXA_T6"),
                   long_value.data(),
                   long_name.data(),
                   const_cast<char *>("VEX=1"),
                   nullptr};
    testing::internal::CaptureStderr();
    cdbgp_populate_from_system_environment(env);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The environment wins even over a line written for this very process.
    EXPECT_EQ(store_value("VEXA_T4"), "env");
    EXPECT_EQ(store_value("VEXAT5"), "1");
    EXPECT_EQ(store_value("OTHER_T5"), "<unset>");
    EXPECT_EQ(store_value("VEXA_T6"), "file");
    EXPECT_EQ(store_value("VEXA_T7"), "<unset>");
    EXPECT_EQ(store_value("VEX"), "<unset>");
    // The imported value keeps the process-specific flag of the file line.
    EXPECT_EQ(cdbgp_env_flags_get("VEXA_T4") & CDBGP_VALUE_PROCESS_SPECIFIC, CDBGP_VALUE_PROCESS_SPECIFIC);

    testing::internal::CaptureStderr();
    // A null environment is reported on stderr with status 3.
    cdbgp_populate_from_system_environment(nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Initialization of a handle to the system environment failed (3)\n"), std::string::npos);
}

// The whole road: the file VEXA_CONFIG names, for this process, then the
// environment, at every reload.
TEST(CdbgConfig, ReloadReadsTheNamedFileAndTheEnvironment)
{
    TempDir dir;
    char process[1024];
    // The expected name is that of the test binary, so renaming the binary breaks this test.
    cdbg_process_name_get(process, sizeof process);
    EXPECT_STREQ(process, "test_cdbg");
    // The generic VEXA_T8 line comes second, so "mine" also shows that the order in the file does
    // not decide.
    std::string path = dir.write("config", std::string(process) + ":VEXA_T8=mine\nVEXA_T8=generic\nVEXA_T9=file\n" +
                                               "VEXA_T10=file\n");
    {
        ScopedEnv config("VEXA_CONFIG", path.c_str());
        ScopedEnv env("VEXA_T10", "env");
        EXPECT_TRUE(cdbg_module_init(nullptr));
        EXPECT_STREQ(cdbgp_config_path_get(), path.c_str());
        EXPECT_EQ(store_value("VEXA_T8"), "mine");
        EXPECT_EQ(store_value("VEXA_T9"), "file");
        EXPECT_EQ(store_value("VEXA_T10"), "env");
        // VEXA_CONFIG starts with the imported prefix, so it ends up in the store like any other
        // setting.
        EXPECT_EQ(store_value("VEXA_CONFIG"), path);
    }
    // Unset or empty VEXA_CONFIG means the default name.
    {
        ScopedEnv config("VEXA_CONFIG", "");
        EXPECT_STREQ(cdbgp_config_path_get(), "./.vexa_config");
    }
    // Drops the settings read from the file so that they do not reach later tests.
    store_reset();
    EXPECT_EQ(store_value("VEXA_T9"), "<unset>");
}

TEST(CdbgConfig, ALinkedConfigurationFileIsNotFollowed)
{
    TempDir dir;
    std::string real = dir.write("real", "VEXA_T11=1\n");
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ScopedEnv config("VEXA_CONFIG", link.c_str());
    cdbgp_env_reload();
    EXPECT_EQ(store_value("VEXA_T11"), "<unset>");
    // Reading the same file by its real name succeeds, which shows that the link, not the content,
    // made the first reload skip it.
    ScopedEnv config_real("VEXA_CONFIG", real.c_str());
    cdbgp_env_reload();
    EXPECT_EQ(store_value("VEXA_T11"), "1");
    store_reset();
}

TEST(CdbgConfig, AConfigurationDirectoryIsIgnored)
{
    TempDir dir;
    ScopedEnv config("VEXA_CONFIG", dir.path().c_str());
    testing::internal::CaptureStderr();
    cdbgp_env_reload();
    // A directory is passed over without a message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    store_reset();
}

// Only a regular file is read: a device never ends, a pipe may never be
// written. Neither holds up the start, and the environment is still read.
TEST(CdbgConfig, OnlyARegularFileIsRead)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = dir.write("regular", "VEXA_T14=file\n");
    struct Case {
        std::string path;
        // Expected VEXA_T14, which also tells the source it has to come from.
        const char *value;
    };
    const Case cases[] = {
        {"/dev/urandom", "env"}, {"/dev/zero", "env"}, {"/dev/null", "env"},
        {fifo, "env"},           {dir.path(), "env"},  {regular, "file"},
    };
    ScopedEnv env("VEXA_T15", "env");
    // A hang is the fault: end it as a signal rather than waiting.
    alarm(60);
    for (const Case &c : cases) {
        ScopedEnv config("VEXA_CONFIG", c.path.c_str());
        // The environment overrides the file, so for the regular file the variable is left unset
        // there; otherwise "file" could not show up.
        ScopedEnv env14("VEXA_T14", std::string(c.value) == "env" ? "env" : nullptr);
        testing::internal::CaptureStderr();
        cdbg_init();
        // The store may already be initialised, in which case cdbg_init need not look at the new
        // path; the explicit reload makes sure it is used.
        cdbgp_env_reload();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
        EXPECT_EQ(store_value("VEXA_T14"), c.value) << c.path;
        EXPECT_EQ(store_value("VEXA_T15"), "env") << c.path;
        FILE *f = nullptr;
        // Opens the same path directly, since a reload does not return whether the open succeeded.
        // The regular file gives 0 and the others give 1.
        EXPECT_EQ(cdbg_file_open(&f, CDBG_FILE_KIND_CONFIG, c.path.c_str(), CDBG_FILE_MODE_READ),
                  c.path == regular ? 0u : 1u)
            << c.path;
        if (f != nullptr)
            fclose(f);
    }
    // Cancels the pending alarm, which would otherwise kill the process during a later test.
    alarm(0);
    store_reset();
}

TEST(CdbgStore, SetGetAndRemove)
{
    store_reset();
    EXPECT_EQ(cdbg_env_set("VEXA_S1", "abcdef"), 0u);
    // Filled with 'Z' so that a missing terminator would show up in the comparison below.
    char small[3] = {'Z', 'Z', 'Z'};
    // The result is the full length of the value, not the number of characters copied: 6 for
    // "abcdef", while the 3-byte buffer receives "ab" and a nul. A caller can detect a cut value
    // by comparing the result with its buffer size.
    EXPECT_EQ(cdbg_env_get("VEXA_S1", small, sizeof small), 6);
    EXPECT_STREQ(small, "ab");
    // With no buffer the call just measures the value.
    EXPECT_EQ(cdbg_env_get("VEXA_S1", nullptr, 0), 6);
    EXPECT_EQ(cdbg_env_set("VEXA_S1", nullptr), 0u);
    EXPECT_EQ(cdbg_env_get("VEXA_S1", small, sizeof small), -1);
    // Removing a name that is not there also succeeds.
    EXPECT_EQ(cdbg_env_set("VEXA_S1", nullptr), 0u);

    EXPECT_EQ(cdbg_env_set("VEXA_S2", std::string(1023, 'v').c_str()), 0u);
    // A refused set leaves the previous value untouched, as the next check shows.
    EXPECT_EQ(cdbg_env_set("VEXA_S2", std::string(1024, 'v').c_str()), 3u);
    EXPECT_EQ(store_value("VEXA_S2"), std::string(1023, 'v'));
    EXPECT_EQ(cdbg_env_set("", "1"), 3u);
    EXPECT_EQ(cdbg_env_set(nullptr, "1"), 3u);
    EXPECT_EQ(cdbg_env_set(std::string(1024, 'N').c_str(), "1"), 3u);
    EXPECT_EQ(cdbg_env_set(std::string(1023, 'N').c_str(), "1"), 0u);
    EXPECT_EQ(cdbg_env_get(nullptr, small, sizeof small), -1);
    EXPECT_EQ(cdbg_env_get("", small, sizeof small), -1);
}

TEST(CdbgStore, ReplacingAValueKeepsItsFlags)
{
    read_config("APP:VEXA_S3=1\n", "APP");
    // Setting a value directly does not clear the mark left by the process-specific line.
    EXPECT_EQ(cdbg_env_set("VEXA_S3", "2"), 0u);
    EXPECT_EQ(cdbgp_env_flags_get("VEXA_S3"), CDBGP_VALUE_PROCESS_SPECIFIC);
    EXPECT_EQ(store_value("VEXA_S3"), "2");
}

TEST(CdbgStore, ManyVariablesGrowTheDictionary)
{
    store_reset();
    for (int i = 0; i < 300; i++) {
        std::string name = "VEXA_MANY_" + std::to_string(i);
        ASSERT_EQ(cdbg_env_set(name.c_str(), std::to_string(i * 7).c_str()), 0u);
    }
    // Reading starts after all 300 are stored, so an entry lost while later ones were added would
    // be noticed. The factor 7 makes each value differ from its neighbours.
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(store_value(("VEXA_MANY_" + std::to_string(i)).c_str()), std::to_string(i * 7));
    store_reset();
    EXPECT_EQ(store_value("VEXA_MANY_5"), "<unset>");
}

// Status 0 means unset, 1 means set but not usable as that type, and 2 means a valid value. The
// value fields count just for status 2.
struct TypedCase {
    const char *value; // nullptr: unset
    uint32_t bool_status;
    uint8_t bool_value;
    uint32_t u32_status;
    uint32_t u32_value;
    uint32_t u64_status;
    uint64_t u64_value;
};

TEST(CdbgStore, TypedGetters)
{
    // Bool takes exactly "0" or "1", so "01" fails there but is the number 1. Numbers choose their
    // base by prefix: "0x10" is 16 and "010" is 8. Text after the digits is ignored, as in
    // "12abc", but there must be a digit. A minus sign is refused even behind a space. 4294967296
    // is 2^32, too large for 32 bits and fine for 64, and 2^64 fits neither.
    const TypedCase cases[] = {
        {nullptr, 0, 0, 0, 0, 0, 0},
        {"1", 2, 1, 2, 1, 2, 1},
        {"0", 2, 0, 2, 0, 2, 0},
        {"true", 1, 0, 1, 0, 1, 0},
        {"", 1, 0, 1, 0, 1, 0},
        {"01", 1, 0, 2, 1, 2, 1},
        {"0x10", 1, 0, 2, 16, 2, 16},
        {"010", 1, 0, 2, 8, 2, 8},
        {"12abc", 1, 0, 2, 12, 2, 12},
        {"junk", 1, 0, 1, 0, 1, 0},
        {"-1", 1, 0, 1, 0, 1, 0},
        {" -1", 1, 0, 1, 0, 1, 0},
        {"4294967295", 1, 0, 2, 4294967295u, 2, 4294967295u},
        {"4294967296", 1, 0, 1, 0, 2, 4294967296ull},
        {"18446744073709551615", 1, 0, 1, 0, 2, UINT64_MAX},
        {"18446744073709551616", 1, 0, 1, 0, 1, 0},
    };
    for (const TypedCase &c : cases) {
        // A null value removes the variable, so one name serves both the unset case and all
        // others.
        ASSERT_EQ(cdbg_env_set("VEXA_TYPED", c.value), 0u);
        uint8_t b = 0;
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        EXPECT_EQ(cdbg_env_get_bool("VEXA_TYPED", &b), c.bool_status) << (c.value ? c.value : "unset");
        EXPECT_EQ(cdbg_env_get_u32("VEXA_TYPED", &u32), c.u32_status) << (c.value ? c.value : "unset");
        EXPECT_EQ(cdbg_env_get_u64("VEXA_TYPED", &u64), c.u64_status) << (c.value ? c.value : "unset");
        if (c.bool_status == 2) {
            EXPECT_EQ(b, c.bool_value);
        }
        if (c.u32_status == 2) {
            EXPECT_EQ(u32, c.u32_value);
        }
        if (c.u64_status == 2) {
            EXPECT_EQ(u64, c.u64_value);
        }
    }
    cdbg_env_set("VEXA_TYPED", nullptr);
}

TEST(CdbgInit, InitialisesOnceAndReportsIt)
{
    EXPECT_EQ(cdbg_init(), 0u);
    EXPECT_EQ(cdbg_is_initialised(), 1u);
    // A repeated call succeeds as well.
    EXPECT_EQ(cdbg_init(), 0u);
    cdbg_module_term(nullptr);
}

// In a fresh process, threads racing into the first use all see one
// initialised store.
TEST(CdbgInitDeathTest, ConcurrentFirstUse)
{
    // This style runs the test binary anew for the child, so the store there is untouched by tests
    // that ran earlier in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's findings meet in its exit code: 0 requires an uninitialised store at the start,
    // all 8 threads reading "1", and "2" after the reload.
    EXPECT_EXIT(
        {
            bool fresh = cdbg_is_initialised() == 0;
            setenv("VEXA_RACE", "1", 1);
            std::atomic<int> good{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; i++)
                threads.emplace_back([&good] {
                    char v[8];
                    // No thread calls cdbg_init; the first read has to initialise the store and
                    // import VEXA_RACE by itself.
                    if (cdbg_env_get("VEXA_RACE", v, sizeof v) == 1 && v[0] == '1')
                        good++;
                });
            for (std::thread &t : threads)
                t.join();
            // The module entry of a later device context reloads the store.
            setenv("VEXA_RACE", "2", 1);
            char v[8] = {};
            bool reloaded = cdbg_module_init(nullptr) && cdbg_env_get("VEXA_RACE", v, sizeof v) == 1 && v[0] == '2';
            exit(fresh && good == 8 && reloaded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

TEST(CdbgProcessName, BaseNameCutToTheBuffer)
{
    char name[60];
    cdbg_process_name_get(name, sizeof name);
    EXPECT_STREQ(name, "test_cdbg");
    // Five bytes hold 4 of the 9 characters and the terminator.
    char small[5];
    cdbg_process_name_get(small, sizeof small);
    EXPECT_STREQ(small, "test");
    // One byte has room for just the terminator, which has to replace the 'x'.
    char none[1] = {'x'};
    cdbg_process_name_get(none, sizeof none);
    EXPECT_EQ(none[0], 0);
}
