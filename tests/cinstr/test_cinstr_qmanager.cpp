/*
 * Drives the packet queue manager directly, without a context, using small packets that carry a
 * sequence number. Producers enqueue packets, the manager sends them to the single tool it
 * accepts, and a callback reports when it is finished with a packet, whether sent or dropped. The
 * tests follow the manager through listening, connected and stopped, including a full ring, a
 * second tool, a peer of another user and an endpoint name already in use. Packet memory belongs
 * to the test and must stay valid until its callback has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "tests/cinstr/vexa_cinstr_test_tool.h"

namespace {

using cinstr_test::Announcement;
using cinstr_test::Packet;
using cinstr_test::Tool;

// Twenty seconds in nanoseconds.
constexpr uint64_t kConnectWaitNs = 20000000000ull;

// A packet with a header word of its own and a sequence number, whose
// callback is counted.
struct TestPacket {
    // The header word, the payload length of 4, and the sequence number as payload.
    uint32_t bytes[3];
    std::atomic<int> *callbacks;
    // May be null when nobody waits for this packet.
    sem_t *done;
};

void on_packet(void *user_data, void *argument)
{
    (void)argument;
    TestPacket *p = static_cast<TestPacket *>(user_data);
    // Counted before the post, so a thread woken by the semaphore already sees the new count.
    p->callbacks->fetch_add(1);
    if (p->done != nullptr)
        sem_post(p->done);
}

class QmanagerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The listener has to be ready before the manager starts, because the announcement comes
        // from the manager as it opens its endpoint.
        ASSERT_TRUE(announcement_.ok());
        ASSERT_EQ(sem_init(&done_, 0, 0), 0);
        ASSERT_EQ(cinstr_qmanager_create(&mgr_), 0u);
        ASSERT_TRUE(announcement_.wait()) << "the endpoint was never opened";
    }
    void TearDown() override
    {
        // Destroyed before the semaphore, since callbacks for pending packets may still post to
        // it.
        cinstr_qmanager_destroy(mgr_);
        sem_destroy(&done_);
    }

    void enqueue(uint32_t seq)
    {
        // Kept until the fixture goes away, as the manager refers to these bytes after the enqueue
        // returns. Holding pointers keeps each packet's address fixed while the vector grows.
        packets_.emplace_back(new TestPacket{{0x77000000u, 4, seq}, &callbacks_, &done_});
        TestPacket *p = packets_.back().get();
        cinstr_qmanager_entry e = {p->bytes, sizeof p->bytes, on_packet, p, nullptr};
        cinstr_qmanager_enqueue(mgr_, &e);
    }

    bool wait_callback()
    {
        // sem_timedwait takes an absolute time on the realtime clock, so retrying after a signal
        // does not extend the 20 seconds.
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 20;
        while (sem_timedwait(&done_, &deadline) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

    // Reads the next packet, whatever it is, so a lost or reordered packet fails here instead of
    // being skipped.
    static void expect_seq(Tool &tool, uint32_t seq)
    {
        Packet p;
        ASSERT_TRUE(tool.read_packet(&p));
        EXPECT_EQ(p.word, 0x77000000u);
        ASSERT_EQ(p.payload.size(), 4u);
        EXPECT_EQ(cinstr_test::get_le<uint32_t>(p.payload.data()), seq);
    }

    Announcement announcement_;
    cinstr_qmanager *mgr_ = nullptr;
    std::atomic<int> callbacks_{0};
    sem_t done_;
    std::vector<std::unique_ptr<TestPacket>> packets_;
};

TEST_F(QmanagerTest, PacketsQueuedBeforeTheToolAreSentInOrderOnceItConnects)
{
    // A timeout of 0 just asks for the current state.
    EXPECT_FALSE(cinstr_qmanager_wait_connected(mgr_, 0));
    for (uint32_t i = 0; i < 3; i++)
        enqueue(i);
    EXPECT_EQ(callbacks_.load(), 0) << "nothing may be sent or dropped before a tool connects";
    Tool tool;
    ASSERT_TRUE(tool.connect_endpoint());
    ASSERT_TRUE(cinstr_qmanager_wait_connected(mgr_, kConnectWaitNs));
    for (uint32_t i = 0; i < 3; i++)
        expect_seq(tool, i);
    enqueue(3);
    expect_seq(tool, 3);
    // Destroyed here so the callback count is final: three packets queued early plus one sent
    // while connected. The pointer is cleared because TearDown destroys whatever it still holds.
    cinstr_qmanager_destroy(mgr_);
    mgr_ = nullptr;
    EXPECT_EQ(callbacks_.load(), 4);
    EXPECT_TRUE(tool.wait_closed());
}

TEST_F(QmanagerTest, ASecondToolIsClosedAtOnceAndTheFirstKeepsReceiving)
{
    Tool first;
    ASSERT_TRUE(first.connect_endpoint());
    ASSERT_TRUE(cinstr_qmanager_wait_connected(mgr_, kConnectWaitNs));
    Tool second;
    // The connection itself succeeds, and the refusal shows as an immediate close.
    ASSERT_TRUE(second.connect_endpoint());
    EXPECT_TRUE(second.wait_closed());
    enqueue(7);
    expect_seq(first, 7);
    EXPECT_EQ(cinstrp_qmanager_state(mgr_), CINSTR_QMANAGER_CONNECTED);
}

TEST_F(QmanagerTest, AfterTheToolLeavesEveryPacketIsDroppedThroughItsCallback)
{
    Tool tool;
    ASSERT_TRUE(tool.connect_endpoint());
    ASSERT_TRUE(cinstr_qmanager_wait_connected(mgr_, kConnectWaitNs));
    tool.close_socket();
    // Keeps the manager sending until it has noticed that the tool is gone. The first packets may
    // still go into the socket, so the number of rounds is open, up to 1000.
    for (uint32_t i = 0; i < 1000 && cinstrp_qmanager_state(mgr_) != CINSTR_QMANAGER_STOPPED; i++) {
        enqueue(i);
        ASSERT_TRUE(wait_callback());
    }
    ASSERT_EQ(cinstrp_qmanager_state(mgr_), CINSTR_QMANAGER_STOPPED);
    // Returns false despite the long timeout, because a stopped manager will not connect again.
    EXPECT_FALSE(cinstr_qmanager_wait_connected(mgr_, kConnectWaitNs));
    // Stopped is final: the callback runs in the enqueue itself.
    for (uint32_t i = 0; i < 5; i++) {
        int before = callbacks_.load();
        enqueue(100 + i);
        EXPECT_EQ(callbacks_.load(), before + 1);
    }
    // And nobody is let in any more.
    Tool late;
    // Either outcome is fine: the connection is refused, or it is accepted and then closed.
    EXPECT_FALSE(late.connect_endpoint() && !late.wait_closed());
}

TEST_F(QmanagerTest, AFullRingHoldsTheProducerUntilTheToolDrainsIt)
{
    // With no tool connected nothing leaves the ring, so this fills all 1024 places.
    for (uint32_t i = 0; i < CINSTR_QMANAGER_RING_SIZE; i++)
        enqueue(i);
    std::atomic<bool> done{false};
    // The extra packet is made here, so the producer only enqueues.
    packets_.emplace_back(new TestPacket{{0x77000000u, 4, CINSTR_QMANAGER_RING_SIZE}, &callbacks_, nullptr});
    // Taken out of the vector here, so the producer thread does not touch the vector itself.
    TestPacket *extra = packets_.back().get();
    std::thread producer([&] {
        cinstr_qmanager_entry e = {extra->bytes, sizeof extra->bytes, on_packet, extra, nullptr};
        cinstr_qmanager_enqueue(mgr_, &e);
        done = true;
    });
    EXPECT_FALSE(done.load()) << "the 1025th packet went in while 1024 were pending";
    EXPECT_EQ(callbacks_.load(), 0);
    Tool tool;
    ASSERT_TRUE(tool.connect_endpoint());
    // The bound is inclusive: sequence numbers 0 to 1024, with the held packet last.
    for (uint32_t i = 0; i <= CINSTR_QMANAGER_RING_SIZE; i++)
        expect_seq(tool, i);
    producer.join();
    EXPECT_TRUE(done.load());
}

TEST_F(QmanagerTest, APeerOfAnotherUserIsClosedAtOnce)
{
    // The manager trusts another user now, so this process's own tool is
    // the stranger: its connection goes through the real credential check.
    cinstrp_qmanager_owner_set(mgr_, static_cast<uint32_t>(geteuid()) + 1);
    Tool stranger;
    ASSERT_TRUE(stranger.connect_endpoint());
    EXPECT_TRUE(stranger.wait_closed()) << "a peer of another user was not closed";
    // The refused peer has not used up the one connection, and the manager goes on listening.
    EXPECT_EQ(cinstrp_qmanager_state(mgr_), CINSTR_QMANAGER_LISTENING);
    // Its own user gets in again, and receives what was queued.
    cinstrp_qmanager_owner_set(mgr_, static_cast<uint32_t>(geteuid()));
    enqueue(1);
    Tool tool;
    ASSERT_TRUE(tool.connect_endpoint());
    expect_seq(tool, 1);
}

TEST(QmanagerEndpoint, AnEndpointNameInUseStopsTheManager)
{
    int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(squatter, 0);
    sockaddr_un addr = cinstr_test::abstract_address("vexa_thirdparty_server");
    // The name is taken before the manager exists, which is why this test does without the
    // fixture.
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    cinstr_qmanager *mgr = nullptr;
    ASSERT_EQ(cinstr_qmanager_create(&mgr), 0u);
    // Even an endless wait has to return once the manager stops, or a caller would hang.
    EXPECT_FALSE(cinstr_qmanager_wait_connected(mgr, CINSTR_WAIT_FOREVER));
    EXPECT_EQ(cinstrp_qmanager_state(mgr), CINSTR_QMANAGER_STOPPED);
    std::atomic<int> callbacks{0};
    TestPacket p = {{0x77000000u, 4, 0}, &callbacks, nullptr};
    cinstr_qmanager_entry e = {p.bytes, sizeof p.bytes, on_packet, &p, nullptr};
    cinstr_qmanager_enqueue(mgr, &e);
    // A stopped manager drops the packet inside the enqueue, so the callback has run by now.
    EXPECT_EQ(callbacks.load(), 1);
    // The thread that stopped by itself is joined.
    cinstr_qmanager_destroy(mgr);
    close(squatter);
}

TEST(QmanagerAddress, AbstractAddressLayout)
{
    sockaddr_un addr;
    // Filled with ones first, so a byte the function leaves untouched fails the checks below.
    memset(&addr, 0xff, sizeof addr);
    cinstrp_uds_address(&addr, "vexa_thirdparty_server");
    EXPECT_EQ(addr.sun_family, AF_UNIX);
    // On Linux a leading zero byte puts the name in the abstract namespace, with no file behind
    // it.
    EXPECT_EQ(addr.sun_path[0], '\0');
    EXPECT_EQ(memcmp(addr.sun_path + 1, "vexa_thirdparty_server", 22), 0);
    // The zero byte and the 22 characters of the name take up the first 23 bytes.
    for (size_t i = 23; i < sizeof addr.sun_path; i++)
        ASSERT_EQ(addr.sun_path[i], '\0') << i;
    // In an abstract address all bytes within the given length belong to the name, trailing zeros
    // included. Both sides must therefore use the same length, which is the whole structure.
    EXPECT_EQ(sizeof addr, CINSTR_UDS_ADDRESS_LENGTH);
}

} // namespace
