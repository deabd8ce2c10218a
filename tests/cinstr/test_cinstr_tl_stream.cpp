/*
 * Exercises the timeline stream from the writers to the tool: a writer reserves space in a buffer,
 * fills in its messages and commits, and the buffer travels through the queue manager when it is
 * full, flushed or left idle. The tool side reads the packets back and decodes them for
 * comparison. Tests of the writers use the process-wide stream made by the fixture, while those
 * about waiting, shrinking and slow reading create their own on the same manager. The descriptor
 * packet comes first on the connection, so it has to be read before any messages.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "tests/cinstr/vexa_cinstr_test_env.h"
#include "tests/cinstr/vexa_cinstr_test_tool.h"

namespace {

using cinstr_test::Announcement;
using cinstr_test::get_le;
using cinstr_test::Message;
using cinstr_test::Packet;
using cinstr_test::Tool;

constexpr uint32_t kMessageWord = 0x04010000u;
constexpr uint32_t kDescriptorWord = 0x04000000u;

// The process stream on a queue manager and timer of its own; a tool is
// connected unless the test says otherwise.
class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override { cinstr_test::clear_timeline_settings(); }

    // Builds the chain in the order it depends on: the settings, which hold the autoflush time,
    // then the timer and manager, then the stream that uses both. The default autoflush time is so
    // long that packets leave only when full or flushed. With connect, the descriptor packet is
    // consumed here, so the next packet a test reads carries messages.
    void start(bool connect, const char *autoflush_ms = "3600000")
    {
        cinstr_test::set_setting("VEXA_TIMELINE_AUTOFLUSH_TIME", autoflush_ms);
        cinstr_settings_acquire();
        settings_held_ = true;
        ASSERT_TRUE(announcement_.ok());
        ASSERT_EQ(cinstr_timer_create(&timer_), 0u);
        ASSERT_EQ(cinstr_qmanager_create(&mgr_), 0u);
        ASSERT_TRUE(announcement_.wait());
        if (connect) {
            ASSERT_TRUE(tool_.connect_endpoint());
            // Without this wait a test could write before the manager has the tool, and a writer
            // on a stream that is not lossless fails at once in that state.
            ASSERT_TRUE(cinstr_qmanager_wait_connected(mgr_, 20000000000ull));
        }
        ASSERT_EQ(cinstr_tl_stream_create_global(mgr_, timer_), 0u);
        if (connect) {
            ASSERT_TRUE(tool_.read_packet(&descriptor_));
            ASSERT_EQ(descriptor_.word, kDescriptorWord);
        }
    }

    // Takes things down in reverse, the stream before the manager and timer it uses. It also runs
    // when start() was never called, as in WithoutAStreamWritersFail: the pointers are then null,
    // and settings_held_ prevents a release without an acquire.
    void TearDown() override
    {
        cinstr_tl_stream_destroy_global();
        cinstr_qmanager_destroy(mgr_);
        cinstr_timer_destroy(timer_);
        if (settings_held_)
            cinstr_settings_release();
        cinstr_test::clear_timeline_settings();
    }

    // Flushes the process stream and decodes the packet that arrives.
    std::vector<Message> flush_and_read()
    {
        cinstr_tl_stream_flush(cinstrp_tl_global_get());
        return read_messages();
    }

    // Reads one packet and leaves its payload size in last_payload_size_ for the caller. Failures
    // are recorded with EXPECT, so the caller still gets a list, which may be empty.
    std::vector<Message> read_messages()
    {
        Packet p;
        std::vector<Message> out;
        EXPECT_TRUE(tool_.read_packet(&p));
        EXPECT_EQ(p.word, kMessageWord);
        EXPECT_TRUE(cinstr_test::decode_messages(p.payload, &out));
        last_payload_size_ = p.payload.size();
        return out;
    }

    Announcement announcement_;
    cinstr_timer *timer_ = nullptr;
    cinstr_qmanager *mgr_ = nullptr;
    Tool tool_;
    Packet descriptor_;
    bool settings_held_ = false;
    size_t last_payload_size_ = 0;
};

// Reads the descriptor payload item by item.
struct Reader {
    const std::vector<uint8_t> &p;
    size_t at = 0;
    bool ok = true;
    // A short read clears ok for good and returns 0 without moving. at never passes the end, so
    // the subtraction cannot wrap.
    uint32_t u32()
    {
        if (p.size() - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = get_le<uint32_t>(&p[at]);
        at += 4;
        return v;
    }
    // A string is its length, zero byte included, then the bytes: "ctx" is stored as 4, c, t, x, 0
    // and moves at by 8. A length of 0, one past the end or a missing zero byte clears ok; the
    // bounds are tested before the last byte is read.
    std::string str()
    {
        uint32_t n = u32();
        if (!ok || n == 0 || p.size() - at < n || p[at + n - 1] != 0) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(&p[at]), n - 1);
        at += n;
        return s;
    }
};

// The payload is six bytes that end in the kind count, 43 kind records of an id and four strings,
// one record of kind 42 with the process id, and 515 records of kind 41 that name values. They
// have to be read in this order, since a record has no total length to skip by.
TEST_F(StreamTest, DescriptorPacketAnnouncesEveryKindAndValue)
{
    start(true);
    const std::vector<uint8_t> &p = descriptor_.payload;
    // The 8 bytes are the packet header, a word and the payload length, which read_packet does not
    // leave in the payload.
    ASSERT_EQ(p.size() + 8, cinstrp_tl_descriptor_size());
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(get_le<uint32_t>(&p[2]), 43u);
    Reader r{p, 6};
    std::vector<std::vector<std::string>> kinds;
    for (uint32_t i = 0; i < 43; i++) {
        EXPECT_EQ(r.u32(), i);
        // A braced list is evaluated left to right, so the four reads follow the payload. Function
        // arguments would carry no such guarantee.
        kinds.push_back({r.str(), r.str(), r.str(), r.str()});
    }
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(kinds[0], (std::vector<std::string>{"CINSTR_TL_NEW_CTX", "New context", "@tp", "ctx"}));
    EXPECT_EQ(kinds[18], (std::vector<std::string>{"CINSTR_TL_DEP_EVENT_COMMAND", "TL commands depends on event",
                                                   "@tppI", "event,command,implicit_dependency"}));
    EXPECT_EQ(kinds[36], (std::vector<std::string>{"CINSTR_TL_ATTRIB_THREAD_API_NAME", "", "@tI", "api_name"}));
    EXPECT_EQ(kinds[41],
              (std::vector<std::string>{"CINSTR_TL_ENUM", "Timeline value", "sIs", "arg_name,enum_value,enum_name"}));
    EXPECT_EQ(kinds[42], (std::vector<std::string>{"CINSTR_PROCESS_ATTRIB", "Process attributes", "I", "process_id"}));
    // The decoder's formats and the announced ones agree.
    for (uint32_t i = 0; i < 41; i++)
        EXPECT_EQ(kinds[i][2], cinstr_test::format_of(i)) << i;

    // Kinds 41 and 42 are used inside the descriptor itself, where a record is just its id and
    // arguments, with no timestamp or thread id.
    EXPECT_EQ(r.u32(), 42u);
    EXPECT_EQ(r.u32(), static_cast<uint32_t>(getpid()));

    std::map<std::string, std::map<uint32_t, std::string>> values;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < 515; i++) {
        EXPECT_EQ(r.u32(), 41u);
        std::string arg = r.str();
        uint32_t value = r.u32();
        std::string name = r.str();
        ASSERT_TRUE(r.ok) << i;
        // A name is added only when it changes, so an argument whose values were scattered would
        // appear twice and fail the comparison of the order.
        if (order.empty() || order.back() != arg)
            order.push_back(arg);
        EXPECT_TRUE(values[arg].emplace(value, name).second) << arg << " " << value;
    }
    EXPECT_EQ(r.at, p.size()) << "bytes after the last value record";
    EXPECT_EQ(order, (std::vector<std::string>{"atom_type", "load_op", "store_op", "attachment_type", "api_name",
                                               "api_type", "gles_spf", "glc_submission_type", "internal_format",
                                               "hal_command_stream_type", "hal_stream_work_type", "dump_init_flags",
                                               "new_state", "mem_type", "vkformat"}));
    // These five make up 464 of the 515 records; the other ten arguments share the remaining 51.
    // Sizes are checked before the lookups below, because operator[] adds an entry for a missing
    // value.
    const std::pair<const char *, size_t> counts[] = {
        {"api_name", 32}, {"gles_spf", 143}, {"internal_format", 32}, {"dump_init_flags", 16}, {"vkformat", 241}};
    for (const auto &c : counts)
        EXPECT_EQ(values[c.first].size(), c.second) << c.first;
    EXPECT_EQ(values["atom_type"][1], "ATOM_TYPE_GPU");
    EXPECT_EQ(values["api_name"][31], "FINISH");
    EXPECT_EQ(values["gles_spf"][142], "GLES_SPF_EXTERNAL");
    EXPECT_EQ(values["gles_spf"][48], "GLES_SPF_SRGB8_ALPHA8_ASTC_4x4_KHR");
    EXPECT_EQ(values["internal_format"][102], "GPU_STENCIL_PACKING_X32S8X24");
    EXPECT_EQ(values["dump_init_flags"][15], "RANGEMODE_OVERLAPPED_AARCH64_IDENTITY");
    // Up to 184 the numbers are Vulkan's own. After that they simply run on, so 185 stands for a
    // format that Vulkan numbers 1000156000.
    EXPECT_EQ(values["vkformat"][184], "VK_FORMAT_ASTC_12x12_SRGB_BLOCK");
    EXPECT_EQ(values["vkformat"][185], "VK_FORMAT_G8B8G8R8_422_UNORM");
    EXPECT_EQ(values["vkformat"][218], "VK_FORMAT_G16_B16_R16_3PLANE_444_UNORM");
    EXPECT_EQ(values["vkformat"][219], "VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG");
    EXPECT_EQ(values["vkformat"][240], "VK_FORMAT_ASTC_12x12_SFLOAT_BLOCK_EXT");
}

struct WriterCase {
    const char *name;
    std::function<uint32_t()> write;
    std::vector<uint32_t> ids;
    std::vector<size_t> sizes;
};

// Only the addresses matter: they serve as four distinct object handles and reach the tool as
// numbers.
const int kA = 0, kB = 0, kC = 0, kD = 0;

TEST_F(StreamTest, WritersEncodeTheirMessagesWithOneTimestamp)
{
    start(true);
    const void *a = &kA, *b = &kB, *c = &kC, *d = &kD;
    // Each leading bool selects one message: ctx_created with just the second and fourth set
    // writes ids 1 and 4. A message is 16 bytes of id, timestamp and thread id plus its arguments,
    // so dep_event_command takes 16 + 8 + 8 + 4 = 36 and the kernel name 16 + 8 + 4 + 11 = 39. The
    // ids need not rise: lpu_created writes 5, 7, 6.
    const WriterCase cases[] = {
        {"new_ctx", [&] { return cinstr_tl_new_ctx(a); }, {0}, {24}},
        {"ctx_created",
         [&] { return cinstr_tl_ctx_created(true, true, true, true, a, 2, 120, b); },
         {0, 1, 2, 4},
         {24, 28, 28, 32}},
        {"ctx_created_some",
         [&] { return cinstr_tl_ctx_created(false, true, false, true, a, 2, 120, b); },
         {1, 4},
         {28, 32}},
        {"kernel_created", [&] { return cinstr_tl_kernel_created(true, true, a, "abcdefghij"); }, {33, 34}, {24, 39}},
        {"dep_event_command", [&] { return cinstr_tl_dep_event_command(a, b, 1); }, {18}, {36}},
        {"closure_timestamps", [&] { return cinstr_tl_attrib_closure_timestamps(a, 5, 6); }, {39}, {40}},
        {"atom_created", [&] { return cinstr_tl_atom_created(true, true, a, 1, 2, 3, b); }, {20, 22}, {36, 32}},
        {"atom_released", [&] { return cinstr_tl_atom_released(true, true, a, b); }, {30, 29}, {32, 24}},
        {"lpu_created", [&] { return cinstr_tl_lpu_created(true, true, true, a, b, 4); }, {5, 7, 6}, {24, 32, 28}},
        {"closure_kernel_command_event",
         [&] { return cinstr_tl_closure_kernel_command_event(true, true, true, a, b, c, 9, d, a); },
         {40, 12, 17},
         {32, 28, 32}},
        {"command_queued", [&] { return cinstr_tl_command_queued(true, true, a, b, c); }, {13, 16}, {32, 32}},
        {"command_api_event", [&] { return cinstr_tl_command_api_event(true, true, a, 3, b, c); }, {12, 17}, {28, 32}},
        {"closure_created", [&] { return cinstr_tl_closure_created(true, true, a, b); }, {14, 19}, {24, 32}},
        {"msg36_37", [&] { return cinstr_tl_emit_msg36_37(true, true, 7, a); }, {36, 37}, {20, 24}},
        {"ctx_deleted", [&] { return cinstr_tl_ctx_deleted(true, a); }, {24}, {24}},
        {"thread_api_name", [&] { return cinstr_tl_attrib_thread_api_name(3); }, {36}, {20}},
        {"nothing_selected", [&] { return cinstr_tl_ctx_created(false, false, false, false, a, 0, 0, b); }, {}, {}},
    };
    const uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
    for (const WriterCase &w : cases) {
        SCOPED_TRACE(w.name);
        uint64_t before = cinstrp_tl_timestamp();
        ASSERT_EQ(w.write(), 0u);
        // Flushing per case puts its messages alone in a packet. With nothing selected the write
        // still succeeds, and a packet with an empty payload is expected.
        std::vector<Message> got = flush_and_read();
        ASSERT_EQ(got.size(), w.ids.size());
        size_t total = 0;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].id, w.ids[i]);
            EXPECT_EQ(got[i].size, w.sizes[i]);
            EXPECT_EQ(got[i].timestamp, got[0].timestamp);
            EXPECT_GE(got[i].timestamp, before);
            EXPECT_EQ(got[i].tid, tid);
            total += got[i].size;
        }
        EXPECT_EQ(last_payload_size_, total);
    }
}

TEST_F(StreamTest, ArgumentsInTheOrderOfTheFormat)
{
    start(true);
    const void *a = &kA, *b = &kB;
    ASSERT_EQ(cinstr_tl_ctx_created(true, true, true, true, a, 2, 120, b), 0u);
    ASSERT_EQ(cinstr_tl_kernel_created(false, true, b, "abcdefghij"), 0u);
    ASSERT_EQ(cinstr_tl_atom_created(true, false, a, 11, 1, 5, b), 0u);
    std::vector<Message> got = flush_and_read();
    ASSERT_EQ(got.size(), 6u);
    const uint64_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    EXPECT_EQ(got[0].args, (std::vector<uint64_t>{pa}));
    EXPECT_EQ(got[1].args, (std::vector<uint64_t>{pa, 2}));
    EXPECT_EQ(got[2].args, (std::vector<uint64_t>{pa, 120}));
    EXPECT_EQ(got[3].args, (std::vector<uint64_t>{pa, pb}));
    EXPECT_EQ(got[4].args, (std::vector<uint64_t>{pb}));
    EXPECT_EQ(got[4].str, "abcdefghij");
    EXPECT_EQ(got[5].args, (std::vector<uint64_t>{pa, 11, 1, 5}));
    // Stored as length 11, ten characters and a zero byte.
    Packet raw;
    ASSERT_EQ(cinstr_tl_kernel_created(false, true, b, "abcdefghij"), 0u);
    cinstr_tl_stream_flush(cinstrp_tl_global_get());
    ASSERT_TRUE(tool_.read_packet(&raw));
    ASSERT_EQ(raw.payload.size(), 39u);
    // Offset 24 lies past the 16 common bytes and the 8-byte pointer.
    EXPECT_EQ(get_le<uint32_t>(&raw.payload[24]), 11u);
    EXPECT_EQ(memcmp(&raw.payload[28], "abcdefghij", 10), 0);
    EXPECT_EQ(raw.payload[38], 0);
}

TEST_F(StreamTest, StringsThatCannotFitAPacketAreDroppedWhole)
{
    start(true);
    // The longest name whose message still fills one packet exactly.
    std::string longest(16384 - 29, 'q');
    // The other 29 bytes are 16 common ones, 8 for the pointer, 4 for the length and 1 for the
    // zero byte, which leaves 16355 characters.
    ASSERT_EQ(cinstr_tl_attrib_queue_device_name(&kA, longest.c_str()), 0u);
    std::vector<Message> got = flush_and_read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].str, longest);
    EXPECT_EQ(last_payload_size_, 16384u);

    std::string huge(20000, 'x');
    EXPECT_EQ(cinstr_tl_attrib_queue_device_name(&kA, huge.c_str()), 3u);
    // The count stops at 16379 instead of running to 20000. With the bytes in front of it the
    // message is still over 16384, so the writer returns 3 rather than send a shortened name.
    EXPECT_EQ(cinstrp_tl_string_length(huge.c_str(), CINSTR_TL_STRING_MAX), 16379u);
    // The stream carries on.
    ASSERT_EQ(cinstr_tl_new_queue(&kB), 0u);
    got = flush_and_read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 8u);
}

TEST_F(StreamTest, AFullBufferLeavesAsOnePacketAndTheNextMessageStartsANewOne)
{
    start(true);
    // 682 messages, or 16368 bytes. The 16 bytes left cannot hold another 24, so the 683rd message
    // of the loop pushes the first packet out without a flush. The pointer carries each message's
    // place in the sequence, from 1 up.
    const size_t per_packet = 16384 / 24;
    for (size_t i = 0; i <= per_packet; i++)
        ASSERT_EQ(cinstr_tl_new_event(reinterpret_cast<void *>(i + 1)), 0u);
    std::vector<Message> first = read_messages();
    ASSERT_EQ(first.size(), per_packet);
    EXPECT_EQ(last_payload_size_, per_packet * 24);
    for (size_t i = 0; i < first.size(); i++)
        ASSERT_EQ(first[i].args[0], i + 1);
    std::vector<Message> rest = flush_and_read();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].args[0], per_packet + 1);
}

// A group is 24 + 28 + 28 + 32 = 112 bytes, so 146 groups fit a packet and the 400 groups need
// three. The messages of a group must therefore stay together both against other threads and at
// the end of a packet.
TEST_F(StreamTest, GroupsFromManyThreadsStayWhole)
{
    start(true);
    constexpr int kThreads = 4, kGroups = 100;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([t, &failures] {
            for (int g = 0; g < kGroups; g++) {
                // Packs thread and group into the pointer: thread 2, group 5 gives 2 * 65536 + 5 +
                // 1 = 131078, and the check below takes off the 1 before splitting it. The 1 keeps
                // thread 0, group 0 from being null.
                const void *ctx = reinterpret_cast<void *>(static_cast<uintptr_t>(t << 16 | g) + 1);
                if (cinstr_tl_ctx_created(true, true, true, true, ctx, 2, static_cast<uint32_t>(t), ctx) != 0)
                    failures++;
            }
        });
    }
    for (std::thread &w : writers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    cinstr_tl_stream_flush(cinstrp_tl_global_get());
    std::vector<Message> all;
    while (all.size() < size_t(kThreads * kGroups * 4)) {
        std::vector<Message> got = read_messages();
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got.size() % 4, 0u) << "a group was split across packets";
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_EQ(all.size(), size_t(kThreads * kGroups * 4));
    std::map<uint32_t, int> next_group;
    for (size_t i = 0; i < all.size(); i += 4) {
        for (size_t k = 0; k < 4; k++) {
            EXPECT_EQ(all[i + k].id, (std::vector<uint32_t>{0, 1, 2, 4})[k]);
            EXPECT_EQ(all[i + k].timestamp, all[i].timestamp);
            EXPECT_EQ(all[i + k].tid, all[i].tid);
            EXPECT_EQ(all[i + k].args[0], all[i].args[0]);
        }
        // Each thread's groups arrive in its own order.
        uint32_t thread = static_cast<uint32_t>((all[i].args[0] - 1) >> 16);
        uint32_t group = static_cast<uint32_t>((all[i].args[0] - 1) & 0xffff);
        // A new map entry is 0, so each thread must begin with group 0 and go up by one.
        EXPECT_EQ(static_cast<int>(group), next_group[thread]++);
    }
}

TEST_F(StreamTest, AnIdleBufferIsSentByTheAutoflush)
{
    start(true, "5");
    ASSERT_EQ(cinstr_tl_new_command(&kA), 0u);
    // No flush: only the timer sends it.
    std::vector<Message> got = read_messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 11u);
    // After the autoflush the next commit starts the slot again.
    ASSERT_EQ(cinstr_tl_del_command(&kA), 0u);
    got = read_messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 26u);
}

TEST_F(StreamTest, WithoutAToolWritersFailAtOnceAndTakeNoBuffer)
{
    start(false);
    cinstr_tl_stream *stream = cinstrp_tl_global_get();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(cinstr_tl_new_ctx(&kA), 3u);
    EXPECT_EQ(cinstr_tl_kernel_created(true, true, &kA, "k"), 3u);
    // A writer that took a buffer before noticing the missing tool would leave one as current or
    // lower the count of free ones.
    EXPECT_EQ(stream->current, nullptr);
    EXPECT_EQ(stream->pool->free_top, 16u);
}

TEST_F(StreamTest, WithoutAStreamWritersFail)
{
    EXPECT_EQ(cinstrp_tl_global_get(), nullptr);
    EXPECT_EQ(cinstr_tl_new_ctx(&kA), 3u);
    // Fails even with no message selected: the missing stream is noticed before the selection
    // matters.
    EXPECT_EQ(cinstr_tl_ctx_deleted(false, &kA), 3u);
}

// Uses a stream without a timer, so only the flush sends its data. The writer waits inside the
// reservation until the tool connects, which is why it has a thread of its own and the main thread
// does the connecting.
TEST_F(StreamTest, LosslessReservationWaitsForTheTool)
{
    start(false);
    cinstr_tl_stream_params params = {CINSTR_TL_STREAM_MESSAGES, 0, mgr_, nullptr, 64, 2};
    cinstr_tl_stream *stream = nullptr;
    ASSERT_EQ(cinstr_tl_stream_create(&stream, &params), 0u);
    stream->lossless = 1;
    std::atomic<bool> reserved{false};
    std::thread writer([&] {
        uint8_t *at = static_cast<uint8_t *>(cinstr_tl_stream_reserve(stream, 4));
        if (at != nullptr) {
            memcpy(at, "tool", 4);
            // -1 commits all that was reserved; a byte count, as in CommitShrinksTheReservation,
            // keeps just that many.
            cinstr_tl_stream_commit(stream, -1);
            reserved = true;
        }
    });
    EXPECT_FALSE(reserved.load()) << "a lossless reservation went through without a tool";
    ASSERT_TRUE(tool_.connect_endpoint());
    writer.join();
    EXPECT_TRUE(reserved.load());
    cinstr_tl_stream_flush(stream);
    Packet p;
    ASSERT_TRUE(tool_.read_packet(&descriptor_)); // queued before the tool came
    EXPECT_EQ(descriptor_.word, kDescriptorWord);
    ASSERT_TRUE(tool_.read_packet(&p));
    EXPECT_EQ(p.word, kMessageWord);
    EXPECT_EQ(std::string(p.payload.begin(), p.payload.end()), "tool");
    cinstr_tl_stream_destroy(stream);
}

// Reserves the whole 256-byte buffer but commits 12, and only those may reach the tool. The stream
// adds no header, so the tool takes the first two words as the packet word and the payload length
// 4, which leaves one word of payload.
TEST_F(StreamTest, CommitShrinksTheReservation)
{
    start(true);
    cinstr_tl_stream_params params = {3, CINSTR_TL_STREAM_NO_HEADER, mgr_, nullptr, 256, 2};
    cinstr_tl_stream *stream = nullptr;
    ASSERT_EQ(cinstr_tl_stream_create(&stream, &params), 0u);
    uint8_t *at = static_cast<uint8_t *>(cinstr_tl_stream_reserve(stream, 256));
    ASSERT_NE(at, nullptr);
    // Raw bytes that carry their own packet header.
    const uint32_t raw[3] = {0x0C000000u, 4, 0xabcdef01u};
    memcpy(at, raw, sizeof raw);
    cinstr_tl_stream_commit(stream, sizeof raw);
    cinstr_tl_stream_flush(stream);
    Packet p;
    ASSERT_TRUE(tool_.read_packet(&p));
    EXPECT_EQ(p.word, 0x0C000000u);
    ASSERT_EQ(p.payload.size(), 4u);
    EXPECT_EQ(get_le<uint32_t>(p.payload.data()), 0xabcdef01u);
    EXPECT_EQ(cinstr_tl_stream_reserve(stream, 257), nullptr) << "larger than a buffer";
    cinstr_tl_stream_destroy(stream);
}

// The writer is held back while its buffers wait to be sent, so it needs its own thread while this
// one reads. Packet i is filled with i + 1: a buffer overwritten before it was sent would show a
// later number at its front or back.
TEST_F(StreamTest, ASlowToolHoldsWritersBackInsteadOfLosingPackets)
{
    start(true);
    constexpr uint64_t kSize = 65536;
    constexpr uint32_t kPackets = 12; // far more than the socket holds
    cinstr_tl_stream_params params = {5, 0, mgr_, nullptr, kSize, 2};
    cinstr_tl_stream *stream = nullptr;
    ASSERT_EQ(cinstr_tl_stream_create(&stream, &params), 0u);
    stream->lossless = 1;
    std::atomic<uint32_t> written{0};
    std::thread writer([&] {
        for (uint32_t i = 0; i < kPackets; i++) {
            uint8_t *at = static_cast<uint8_t *>(cinstr_tl_stream_reserve(stream, kSize));
            if (at == nullptr)
                return;
            memset(at, static_cast<int>(i + 1), kSize);
            cinstr_tl_stream_commit(stream, -1);
            cinstr_tl_stream_flush(stream);
            written++;
        }
    });
    // Buffers are reused only once sent: every packet arrives whole.
    for (uint32_t i = 0; i < kPackets; i++) {
        Packet p;
        ASSERT_TRUE(tool_.read_packet(&p)) << i;
        EXPECT_EQ(p.word, 0x08000000u);
        ASSERT_EQ(p.payload.size(), kSize);
        EXPECT_EQ(p.payload.front(), i + 1);
        EXPECT_EQ(p.payload.back(), i + 1);
    }
    writer.join();
    EXPECT_EQ(written.load(), kPackets);
    cinstr_tl_stream_destroy(stream);
}

// Needs no stream or tool, since the word is looked up by index alone. Indices 3 and 5 give the
// words that the two tests above expect, and 7 and 8 give kDescriptorWord and kMessageWord.
TEST(StreamHeaderWords, ByStreamIndex)
{
    const uint32_t words[] = {0x00000000u, 0x00010000u, 0x00020000u, 0x0C000000u, 0x0C100000u,
                              0x08000000u, 0xFC000000u, 0x04000000u, 0x04010000u};
    for (uint32_t i = 0; i < 9; i++)
        EXPECT_EQ(cinstr_tl_header_word(i), words[i]) << i;
}

} // namespace
