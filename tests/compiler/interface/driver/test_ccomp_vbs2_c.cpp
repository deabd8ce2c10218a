// Shader binaries back to C source.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/interface/ccomp_test_compile.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace {

using ccomp_test::CountingAllocator;

const char kHeader[] = "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored "
                       "\"-Wpedantic\"\n#endif\n";
const char kFooter[] = "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n";
const char kRoot[] = "cmpbe_chunk_VBS2 VBS2 =\n{\n";

// The writer's subject is the binary, not how the back end made it: shaders
// that declare their interface are written without a back-end pipeline, so
// their binaries do not change with the code generator's.
const char kFragment[] = "#version 300 es\n"
                         "//! in vec4 shade\n"
                         "//! out vec4 colour\n"
                         "//! uniform vec4 tint\n"
                         "//! uniform sampler2D picture @1\n";
const char kVertex[] = "#version 300 es\n"
                       "//! in vec4 position @0\n"
                       "//! out vec4 shade\n"
                       "//! uniform mat4 mvp\n"
                       "//! block Lights @2 vec4 colour float power\n";

std::vector<uint32_t> g_sizes;

// The size of the calling thread's last block, for conversions on threads.
thread_local uint32_t t_last_size = 0;

void *thread_recording_alloc(uint32_t size)
{
    t_last_size = size;
    return CountingAllocator::alloc(size);
}

void *recording_alloc(uint32_t size)
{
    g_sizes.push_back(size);
    return CountingAllocator::alloc(size);
}

class CcompCSourceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        g_sizes.clear();
        request = ccomp_test::counting_request();
        request.alloc = recording_alloc;
    }
    void TearDown() override { EXPECT_EQ(CountingAllocator::live.load(), 0) << "a block was not released"; }

    // The result array of one compiled shader, released by the caller; NULL
    // (and the result released) when the compile failed or wrote no binary.
    cmpbe_v2_compilation_result *compiled(const std::string &source, uint32_t stage)
    {
        cmpbe_v2_compilation_result *result = nullptr;
        cmpbe_v2_shader_options block{};
        const int status = cmpbe_v2_compile_single_shader(&request, source.data(), source.size(), &block, stage, 7, 0,
                                                          nullptr, &result);
        EXPECT_EQ(status, 0) << (result != nullptr && result[0].info_log != nullptr ? result[0].info_log : "");
        EXPECT_NE(result, nullptr);
        EXPECT_NE(result != nullptr ? result[0].binary : nullptr, nullptr);
        if (status == 0 && result != nullptr && result[0].binary != nullptr && result[0].binary_size != 0)
            return result;
        cmpbe_v2_free_compilation_result(result);
        return nullptr;
    }

    // What the C-source writer makes of the binary, read and written here.
    static std::string written_here(const void *binary, uint64_t size)
    {
        vbs2test::TestStream in;
        cmpbe_chunk_VBS2 *root = nullptr;
        const auto *bytes = static_cast<const uint8_t *>(binary);
        EXPECT_EQ(vbs2test::read_binary(in, std::vector<uint8_t>(bytes, bytes + size), &root), 0u);
        vbs2test::TestStream out;
        out.s.user_data = &out;
        EXPECT_EQ(vbs2_stream_init_writer(&out.s, vbs2test::ts_alloc, vbs2test::ts_free, vbs2test::record_error), 0u);
        EXPECT_EQ(vbs2_dump_c_source(&out.s, root), 0u);
        std::string text(reinterpret_cast<const char *>(out.s.buffer), out.s.size);
        vbs2_stream_term(&out.s);
        return text;
    }

    cmpbe_v2_compile_request request;
};

TEST_F(CcompCSourceTest, ACompiledShaderBecomesTheWritersText)
{
    const struct {
        const char *name;
        std::string source;
        uint32_t stage;
    } cases[] = {
        {"fragment", kFragment, CMPBE_STAGE_FRAGMENT},
        {"vertex", kVertex, CMPBE_STAGE_VERTEX},
        {"compute", "//! local_size 8 4 1\n//! block data @2 vec4 colour float weight\n", CMPBE_STAGE_COMPUTE},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        cmpbe_v2_compilation_result *result = compiled(t.source, t.stage);
        ASSERT_NE(result, nullptr);
        // The numbers of the records depend on what the writer has seen
        // before: both texts start from none.
        vbs2p_dump_numbers_forget();
        g_sizes.clear();
        char *text = nullptr;
        // A result entry serves as the binary record.
        ASSERT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, &result[0], &text), 0);
        ASSERT_NE(text, nullptr);
        // The text's block is the last one asked for, of exactly its size.
        const std::string got(text, g_sizes.back());
        vbs2p_dump_numbers_forget();
        EXPECT_EQ(got, written_here(result[0].binary, result[0].binary_size));
        EXPECT_EQ(got.compare(0, strlen(kHeader), kHeader), 0) << got.substr(0, 200);
        // The root record comes last, then only the writer's closing lines.
        const size_t root = got.find(kRoot);
        ASSERT_NE(root, std::string::npos);
        EXPECT_EQ(got.find(kRoot, root + 1), std::string::npos);
        const size_t close = got.find("};\n", root);
        ASSERT_NE(close, std::string::npos);
        const std::string tail = got.substr(close + 3);
        ASSERT_GE(tail.size(), strlen(kFooter));
        EXPECT_EQ(tail.substr(tail.size() - strlen(kFooter)), kFooter);
        EXPECT_EQ(tail.find_first_not_of('\n'), tail.size() - strlen(kFooter)) << tail;
        request.free(text);
        cmpbe_v2_free_compilation_result(result);
    }
}

// Each conversion numbers its own records: neither earlier conversions
// (whose trees are gone) nor other dumps use up the writer's table, and the
// text is the same every time.
TEST_F(CcompCSourceTest, ConversionsNeverRunOutOfNumbers)
{
    cmpbe_v2_compilation_result *result = compiled(kFragment, CMPBE_STAGE_FRAGMENT);
    ASSERT_NE(result, nullptr);
    vbs2p_dump_numbers_forget();
    const std::string expected = written_here(result[0].binary, result[0].binary_size);
    ASSERT_NE(expected.find(kRoot), std::string::npos);
    auto convert = [&](int i) {
        g_sizes.clear();
        char *text = nullptr;
        EXPECT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, &result[0], &text), 0) << "conversion " << i;
        if (text == nullptr)
            return std::string();
        std::string got(text, g_sizes.back());
        request.free(text);
        return got;
    };
    // More than the table holds numbers for, in a row.
    for (int i = 0; i < 3000; i++) {
        const std::string got = convert(i);
        ASSERT_EQ(got, expected) << "conversion " << i;
    }
    // Earlier dumps that filled the table, as a long-lived process gets.
    static char filler[VBS2P_NUMBER_TABLE_SIZE];
    for (char &c : filler)
        vbs2p_dump_object_number(&c);
    EXPECT_EQ(vbs2p_dump_object_number(&result), VBS2P_NO_NUMBER) << "the table should be full";
    EXPECT_EQ(convert(-1), expected);
    vbs2p_dump_numbers_forget();
    cmpbe_v2_free_compilation_result(result);
}

// Conversions on two threads at once each number their own tree: neither
// sees the other's numbers in its text.
TEST_F(CcompCSourceTest, ConversionsOnTwoThreadsGiveTheSameText)
{
    cmpbe_v2_compilation_result *result = compiled(kVertex, CMPBE_STAGE_VERTEX);
    ASSERT_NE(result, nullptr);
    vbs2p_dump_numbers_forget();
    const std::string expected = written_here(result[0].binary, result[0].binary_size);
    cmpbe_v2_compile_request threaded = request;
    threaded.alloc = thread_recording_alloc;
    int differing[2] = {0, 0};
    auto convert = [&](int t) {
        for (int i = 0; i < 300; i++) {
            char *text = nullptr;
            if (cmpbe_v2_deserialize_VBS2_to_C(&threaded, &result[0], &text) != 0 || text == nullptr) {
                differing[t]++;
                continue;
            }
            if (std::string(text, t_last_size) != expected)
                differing[t]++;
            threaded.free(text);
        }
    };
    std::thread a(convert, 0);
    std::thread b(convert, 1);
    a.join();
    b.join();
    EXPECT_EQ(differing[0], 0);
    EXPECT_EQ(differing[1], 0);
    vbs2p_dump_numbers_forget();
    cmpbe_v2_free_compilation_result(result);
}

TEST_F(CcompCSourceTest, ABrokenBinaryLeavesTheTextAlone)
{
    cmpbe_v2_compilation_result *result = compiled(kFragment, CMPBE_STAGE_FRAGMENT);
    ASSERT_NE(result, nullptr);
    const auto *bytes = static_cast<const uint8_t *>(result[0].binary);
    // The root block's own size; the binary may pad it to whole words.
    const uint32_t block = 8 + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24);
    ASSERT_LE(block, result[0].binary_size);
    std::vector<uint8_t> wrong_tag(bytes, bytes + result[0].binary_size);
    wrong_tag[0] ^= 0x20;
    const struct {
        const void *binary;
        uint64_t size;
    } cases[] = {
        {bytes, 0},
        {bytes, 4},
        {bytes, 8},
        {bytes, block / 2},
        {bytes, block - 1},
        // Only the low 32 bits of the size count.
        {bytes, uint64_t(1) << 32},
        {wrong_tag.data(), wrong_tag.size()},
        {nullptr, 64},
    };
    const int64_t live = CountingAllocator::live.load();
    char sentinel = 0;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.size);
        cmpbe_v2_compilation_result entry{};
        entry.binary = const_cast<void *>(t.binary);
        entry.binary_size = t.size;
        char *text = &sentinel;
        EXPECT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, &entry, &text), 2);
        EXPECT_EQ(text, &sentinel);
        EXPECT_EQ(CountingAllocator::live.load(), live);
    }
    char *text = &sentinel;
    EXPECT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, nullptr, &text), 2);
    EXPECT_EQ(text, &sentinel);
    cmpbe_v2_free_compilation_result(result);
}

TEST_F(CcompCSourceTest, EveryFailedAllocationGivesTwoAndLeavesNothing)
{
    cmpbe_v2_compilation_result *result = compiled(kVertex, CMPBE_STAGE_VERTEX);
    ASSERT_NE(result, nullptr);
    const int64_t live = CountingAllocator::live.load();
    const int64_t before = CountingAllocator::calls.load();
    char *text = nullptr;
    ASSERT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, &result[0], &text), 0);
    request.free(text);
    const int64_t calls = CountingAllocator::calls.load() - before;
    // A pool chunk at least, and the text.
    ASSERT_GE(calls, 2);
    char sentinel = 0;
    for (int64_t k = 1; k <= calls; k++) {
        SCOPED_TRACE(k);
        CountingAllocator::calls = 0;
        CountingAllocator::fail_at = k;
        text = &sentinel;
        EXPECT_EQ(cmpbe_v2_deserialize_VBS2_to_C(&request, &result[0], &text), 2);
        // The last block asked for is the text's own.
        EXPECT_EQ(text, k == calls ? nullptr : &sentinel);
        EXPECT_EQ(CountingAllocator::live.load(), live);
    }
    CountingAllocator::fail_at = 0;
    cmpbe_v2_free_compilation_result(result);
}

} // namespace
