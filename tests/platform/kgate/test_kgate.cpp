/*
 * Checks from the caller's side how the /dev/vexa nodes answer open, ioctl, read, fstat, mmap and
 * close. Most tests get a descriptor from open_ready, which performs the version handshake the
 * device wants before it takes other commands; tests about the node or the handshake itself open
 * it directly. Requests are built by cmd from a direction, a command number and a record size, and
 * the outcome is judged by errno, by the bytes handed back or by the per-descriptor state in
 * kgate_file_info. Device properties and faults are set up before the call that should show them.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The device type is fixed here, so a case that needs a foreign type has to call _IOC itself.
unsigned long cmd(uint32_t dir, uint32_t nr, uint32_t size)
{
    return _IOC(dir, KGATE_IOCTL_TYPE, nr, size);
}

// Directions are the caller's: W hands a record to the device, R has one filled in, RW does both
// with the same record.
constexpr uint32_t W = _IOC_WRITE, R = _IOC_READ, RW = _IOC_READ | _IOC_WRITE, N = _IOC_NONE;

class KgateDevice : public KgateTest {
  protected:
    // An open descriptor of device `index` after the version handshake.
    int open_ready(uint32_t index = 0)
    {
        char path[32];
        snprintf(path, sizeof path, "/dev/vexa%u", index);
        int fd = kgate_open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_GE(fd, 0);
        uint16_t version[2] = {11, 29};
        EXPECT_EQ(kgate_ioctl(fd, cmd(RW, 0, 4), version), 0);
        return fd;
    }

    // errno means something only after a failed call, so it is read only for a negative answer.
    // Wrap the call directly: another call in between could change errno.
    static int err_of(int answer) { return answer < 0 ? errno : 0; }

    // Asks twice: size 0 yields the length of the stream, then a buffer of that length receives
    // it. The result maps a property id to its width code and value.
    std::map<uint32_t, std::pair<uint32_t, uint64_t>> read_props(int fd)
    {
        // 8 + 4 + 4 bytes without padding, matching the record size 16 in the request.
        struct {
            uint64_t buffer;
            uint32_t size;
            uint32_t zero;
        } rec = {0, 0, 0};
        int need = kgate_ioctl(fd, cmd(W, 3, 16), &rec);
        EXPECT_GT(need, 0);
        std::vector<unsigned char> buf(static_cast<size_t>(need));
        rec = {reinterpret_cast<uintptr_t>(buf.data()), static_cast<uint32_t>(need), 0};
        EXPECT_EQ(kgate_ioctl(fd, cmd(W, 3, 16), &rec), need);
        std::map<uint32_t, std::pair<uint32_t, uint64_t>> props;
        // An entry is a 4-byte key followed by its value. The low two bits of the key give the
        // value's width as a power of two, the rest is the id: key 51 is id 12 with code 3, so 8
        // value bytes follow and the next entry starts 12 bytes on.
        for (size_t pos = 0; pos + 4 <= buf.size();) {
            uint32_t key;
            memcpy(&key, &buf[pos], 4);
            // Cleared first because a narrow value overwrites only the low bytes on a
            // little-endian machine.
            uint64_t v = 0;
            memcpy(&v, &buf[pos + 4], size_t{1} << (key & 3));
            props[key >> 2] = {key & 3, v};
            pos += 4 + (size_t{1} << (key & 3));
        }
        return props;
    }
};

TEST_F(KgateDevice, NodesOpenByExactNameOnly)
{
    // Only device 0 exists unless a test adds others.
    EXPECT_EQ(kgate_open("/dev/vexa1", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // A leading zero, trailing text and a missing index each spoil the name, even though a lenient
    // number parser would read 0 from the first two.
    EXPECT_EQ(kgate_open("/dev/vexa00", O_RDWR), -1);
    EXPECT_EQ(kgate_open("/dev/vexa0x", O_RDWR), -1);
    EXPECT_EQ(kgate_open("/dev/vexa", O_RDWR), -1);
    EXPECT_EQ(kgate_open("/dev/vexa0", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // O_NONBLOCK is not asked for here, yet the flag is expected below: the device sets it by
    // itself.
    int fd = kgate_open("/dev/vexa0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kgate_open_count(), 1u);
    struct stat st;
    ASSERT_EQ(kgate_fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The descriptor is a real one that poll and fcntl understand.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(kgate_close(fd), 0);
    EXPECT_EQ(kgate_open_count(), 0u);
    // The kernel no longer knows the number, so kgate_close released the descriptor and not just
    // its bookkeeping.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(KgateDevice, ContextIdsAreUniquePerOpen)
{
    int a = open_ready(), b = open_ready();
    uint32_t ida = 0, idb = 0;
    EXPECT_EQ(kgate_ioctl(a, cmd(R, 17, 4), &ida), 0);
    EXPECT_EQ(kgate_ioctl(b, cmd(R, 17, 4), &idb), 0);
    EXPECT_NE(ida, 0u);
    EXPECT_NE(ida, idb);
    // Closed before the third open, which may get the same descriptor number back; its context id
    // must still be a new one.
    kgate_close(a);
    int c = open_ready();
    uint32_t idc = 0;
    EXPECT_EQ(kgate_ioctl(c, cmd(R, 17, 4), &idc), 0);
    EXPECT_NE(idc, ida);
    EXPECT_NE(idc, idb);
    kgate_close(b);
    kgate_close(c);
}

TEST_F(KgateDevice, CommandsAreDecodedFromNumberDirectionAndSize)
{
    // Opened without open_ready, since the first check needs a descriptor that has not shaken
    // hands yet.
    int fd = kgate_open("/dev/vexa0", O_RDWR);
    ASSERT_GE(fd, 0);
    uint64_t rec[4] = {};
    // Everything but the handshake is refused before it.
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(R, 17, 4), rec)), EINVAL);
    uint16_t version[2] = {11, 29};
    ASSERT_EQ(kgate_ioctl(fd, cmd(RW, 0, 4), version), 0);
    struct Case {
        unsigned long request;
        int err;
    };
    // An unknown type or number answers ENOTTY; a known number with the wrong direction or size
    // answers EINVAL. The last row is the control: the well-formed request still works after the
    // refusals.
    const Case cases[] = {
        {_IOC(R, 0x81, 17, 4), ENOTTY}, // another device type
        {cmd(W, 63, 8), ENOTTY},        // no such command
        {cmd(R, 9, 4), ENOTTY},
        {cmd(R, 17, 8), EINVAL},  // wrong size
        {cmd(W, 17, 4), EINVAL},  // wrong direction
        {cmd(RW, 1, 4), EINVAL},  // flags are written, not read back
        {cmd(W, 4, 0), EINVAL},   // the notice carries no record
        {cmd(W, 38, 16), EINVAL}, // executable region with a wrong record
        {cmd(R, 17, 4), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(err_of(kgate_ioctl(fd, c.request, rec)), c.err) << std::hex << c.request;
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(R, 17, 4), nullptr)), EFAULT);
    kgate_close(fd);
}

TEST_F(KgateDevice, VersionHandshakeAnswersTheDevicesPair)
{
    add_device(3);
    // Set before the open. The handshake sends 11, 29 and succeeds although the device has 12, 4;
    // the same record comes back holding the device's pair.
    ASSERT_EQ(kgate_device_set_version(3, 12, 4), 0u);
    int fd = kgate_open("/dev/vexa3", O_RDWR);
    uint16_t version[2] = {11, 29};
    ASSERT_EQ(kgate_ioctl(fd, cmd(RW, 0, 4), version), 0);
    EXPECT_EQ(version[0], 12);
    EXPECT_EQ(version[1], 4);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd, &info), 0u);
    EXPECT_EQ(info.device, 3u);
    EXPECT_EQ(info.version_checked, 1);
    kgate_close(fd);
    // The helpers answer 0 for success; 3 here means the descriptor is no longer known.
    EXPECT_EQ(kgate_file_info_get(fd, &info), 3u);
}

TEST_F(KgateDevice, ContextFlagsOnceAndOnlyKnownBits)
{
    int fd = open_ready();
    // 0x7b holds both bits of 0x48 plus 0x33. The word is refused as a whole, and the refusal does
    // not use up the single chance to set flags.
    uint32_t flags = 0x7b;
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 1, 4), &flags)), EINVAL);
    flags = 0x48;
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 1, 4), &flags), 0);
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 1, 4), &flags)), EINVAL);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd, &info), 0u);
    EXPECT_EQ(info.context_flags, 0x48u);
    kgate_close(fd);
}

// The default model is one device whose figures agree with each other: its
// memory is what its page budget holds, its work groups fit a core, the
// shader cores are those of its one core group, both coherency readings
// agree and its L2 has lines and slices a cache can have.
TEST_F(KgateDevice, DefaultModelIsOneConsistentGpu)
{
    int fd = open_ready();
    auto props = read_props(fd);
    kgate_close(fd);
    // at() throws for a missing id and so fails the test, where operator[] would quietly insert a
    // zero.
    auto value = [&](uint32_t id) { return props.at(id).second; };
    EXPECT_EQ(value(12), KGATE_DEFAULT_PAGE_BUDGET * KGATE_PAGE_SIZE);
    EXPECT_NE(value(6), 0u);
    const uint64_t group = value(19), core = value(84);
    EXPECT_GE(group, 1u);
    EXPECT_LE(group, core);
    // Subtracting one and masking clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves
    // 64. Zero would pass too, hence the lower bound checked above.
    EXPECT_EQ(group & (group - 1), 0u) << "a work group of a power of two";
    // Must stop the test, because the next check divides by this value.
    ASSERT_NE(value(22), 0u);
    EXPECT_GE(value(20) / value(22), group) << "a core holds at least one work group";
    EXPECT_NE(value(64), 0u);
    EXPECT_EQ(value(25), value(64));
    // Property 64 + n belongs to core group n, so this walks groups 1 to 15, which must be empty.
    for (uint32_t id = 65; id <= 79; id++)
        EXPECT_EQ(value(id), 0u) << "core group " << id - 64;
    EXPECT_EQ(value(61), value(63));
    // The property is a base-two logarithm: 6 means 1 << 6 = 64 bytes.
    EXPECT_GE(value(13), 6u) << "lines of at least 64 bytes";
    EXPECT_GE(value(14), value(13));
    EXPECT_GE(value(15), 1u);
}

TEST_F(KgateDevice, PropertyStreamCarriesEveryPropertyWithItsWidth)
{
    int fd = open_ready();
    auto props = read_props(fd);
    // Counts distinct ids, since read_props stores a repeated id only once.
    EXPECT_EQ(props.size(), 82u);
    // The first half of each pair is the width code: 0, 1, 2 and 3 stand for 1, 2, 4 and 8 bytes.
    EXPECT_EQ(props.at(1), std::make_pair(2u, uint64_t{KGATE_DEFAULT_PRODUCT_ID}));
    EXPECT_EQ(props.at(4), std::make_pair(1u, uint64_t{1}));
    EXPECT_EQ(props.at(82).first, 0u);
    EXPECT_EQ(props.at(12).first, 3u);
    EXPECT_EQ(props.at(64).first, 3u);
    EXPECT_EQ(props.count(0) + props.count(5) + props.count(7), 0u);
    kgate_close(fd);

    // Changes reach opens made after them, in the width asked for.
    ASSERT_EQ(kgate_device_set_prop(0, 6, 0x1122334455667788ull, 3), 0u);
    // An id the default set lacks is added rather than refused.
    ASSERT_EQ(kgate_device_set_prop(0, 500, 7, 0), 0u);
    ASSERT_EQ(kgate_device_remove_prop(0, 2), 0u);
    EXPECT_EQ(kgate_device_remove_prop(0, 2), 3u);
    // Width codes end at 3, the largest two key bits can hold. The refused call leaves property 6
    // as set above, which the new descriptor confirms.
    EXPECT_EQ(kgate_device_set_prop(0, 6, 1, 4), 3u);
    fd = open_ready();
    props = read_props(fd);
    EXPECT_EQ(props.at(6), std::make_pair(3u, uint64_t{0x1122334455667788ull}));
    EXPECT_EQ(props.at(500), std::make_pair(0u, uint64_t{7}));
    EXPECT_EQ(props.count(2), 0u);

    // A short buffer gets whole entries only.
    unsigned char buf[11] = {};
    struct {
        uint64_t buffer;
        uint32_t size;
        uint32_t zero;
    } rec = {reinterpret_cast<uintptr_t>(buf), sizeof buf, 0};
    // After the first 8 bytes only 3 of the 11 remain, too few even for the next key. The answer
    // is the number of bytes written, not the length needed.
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 3, 16), &rec), 8); // product id (4 + 4)
    rec.zero = 1;
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 3, 16), &rec)), EINVAL);
    kgate_close(fd);
}

TEST_F(KgateDevice, TerminationNoticeIsAnsweredOnTheEventDescriptor)
{
    int fd = open_ready();
    unsigned char event[24];
    EXPECT_EQ(kgate_read(fd, event, sizeof event), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(kgate_ioctl(fd, cmd(N, 4, 0), nullptr), 0);
    // With a timeout of 0 the event has to be readable as soon as the ioctl has returned.
    pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1);
    ASSERT_EQ(kgate_read(fd, event, sizeof event), 24);
    uint32_t code;
    memcpy(&code, event, 4);
    EXPECT_EQ(code, KGATE_EVENT_TERMINATED);
    // Of the two bits in the mask, 0x1000 must be set and 0x0800 clear.
    EXPECT_EQ(code & 0x1800u, 0x1000u);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd, &info), 0u);
    EXPECT_EQ(info.terminated, 1);
    kgate_close(fd);
}

TEST_F(KgateDevice, FaultsFireAfterSkipForCount)
{
    add_device(1);
    int fd = open_ready();
    // Skip 1, count 2: on this device the first matching call passes, the second and third fail
    // with EBUSY, and the fourth passes again.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 17, EBUSY, 1, 2), 0u);
    int other = open_ready(1);
    uint32_t id;
    EXPECT_EQ(kgate_ioctl(other, cmd(R, 17, 4), &id), 0); // other device: no fault
    EXPECT_EQ(kgate_ioctl(fd, cmd(R, 17, 4), &id), 0);    // skipped
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(R, 17, 4), &id)), EBUSY);
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(R, 17, 4), &id)), EBUSY);
    EXPECT_EQ(kgate_ioctl(fd, cmd(R, 17, 4), &id), 0);
    // One call on the other device and four on this one; failed calls count too.
    EXPECT_EQ(kgate_ioctl_count(17), 5u);

    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_READ, 0, EIO, 0, 1), 0u);
    unsigned char event[24];
    EXPECT_EQ(kgate_read(fd, event, sizeof event), -1);
    EXPECT_EQ(errno, EIO);
    // The single fault is spent, so this read reaches the empty event queue and reports EAGAIN
    // instead.
    EXPECT_EQ(kgate_read(fd, event, sizeof event), -1);
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_FSTAT, 0, EIO, 0, 1), 0u);
    struct stat st;
    EXPECT_EQ(kgate_fstat(fd, &st), -1);
    EXPECT_EQ(kgate_fstat(fd, &st), 0);

    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_MMAP, 0, ENOMEM, 0, 1), 0u);
    // The arguments are those of a valid tracking page mapping, so the failure comes from the
    // fault alone.
    EXPECT_EQ(kgate_mmap(nullptr, 4096, PROT_NONE, MAP_SHARED, fd, KGATE_TRACKING_PAGE_OFFSET), MAP_FAILED);
    EXPECT_EQ(errno, ENOMEM);

    ASSERT_EQ(kgate_fault_set(1, KGATE_FAULT_OPEN, 0, ENXIO, 0, 1), 0u);
    EXPECT_EQ(kgate_open("/dev/vexa1", O_RDWR), -1);
    EXPECT_EQ(errno, ENXIO);
    // The successful open_ready(1) and the refused open both count as attempts.
    EXPECT_EQ(kgate_open_attempts(1), 2u);
    kgate_close(fd);
    kgate_close(other);
}

TEST_F(KgateDevice, TrackingPageIsAnInaccessibleSharedPage)
{
    int fd = open_ready();
    // Each of these three calls differs from the accepted one below in a single point: protection,
    // length or sharing.
    EXPECT_EQ(kgate_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, KGATE_TRACKING_PAGE_OFFSET), MAP_FAILED);
    EXPECT_EQ(kgate_mmap(nullptr, 8192, PROT_NONE, MAP_SHARED, fd, KGATE_TRACKING_PAGE_OFFSET), MAP_FAILED);
    EXPECT_EQ(kgate_mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE, fd, KGATE_TRACKING_PAGE_OFFSET), MAP_FAILED);
    void *page = kgate_mmap(nullptr, 4096, PROT_NONE, MAP_SHARED, fd, KGATE_TRACKING_PAGE_OFFSET);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EQ(kgate_munmap(page, 4096), 0);
    kgate_close(fd);
}

TEST_F(KgateDevice, RegionsAndProfileAreRecordedPerOpen)
{
    int fd = open_ready();
    uint64_t pages = 0;
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 38, 8), &pages)), EINVAL);
    pages = 0x10000;
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 38, 8), &pages), 0);
    // The region can be set once per open, so the value just accepted is refused the second time.
    // The refused zero before it did not count.
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 38, 8), &pages)), EINVAL);

    // Layout of the 24 bytes: virtual pages at 0, limit at 8, level at 9, group at 10, physical
    // pages at 16. The bytes are placed by hand so that a reserved one can be set.
    unsigned char jit[24] = {};
    uint64_t va = 0x400000, phys = 0x200000;
    memcpy(jit, &va, 8);
    jit[8] = 255;
    jit[9] = 1;
    jit[10] = 3;
    memcpy(jit + 16, &phys, 8);
    jit[12] = 1;
    EXPECT_EQ(err_of(kgate_ioctl(fd, cmd(W, 14, 24), jit)), EINVAL); // reserved bytes
    jit[12] = 0;
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 14, 24), jit), 0);

    // The length sent is 15, without the terminator; reading the profile back answers 15 as well
    // but yields a terminated string.
    const char text[] = "channel 1: 4096";
    struct {
        uint64_t text;
        uint32_t length;
        uint32_t zero;
    } rec = {reinterpret_cast<uintptr_t>(text), sizeof text - 1, 0};
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 27, 16), &rec), 0);

    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd, &info), 0u);
    EXPECT_EQ(info.exec_pages, 0x10000u);
    EXPECT_EQ(info.jit_set, 1);
    EXPECT_EQ(info.jit_virtual_pages, va);
    EXPECT_EQ(info.jit_limit, 255);
    EXPECT_EQ(info.jit_level, 1);
    EXPECT_EQ(info.jit_group, 3);
    EXPECT_EQ(info.jit_physical_pages, phys);
    char got[64];
    EXPECT_EQ(kgate_file_profile_get(fd, got, sizeof got), static_cast<int32_t>(sizeof text - 1));
    EXPECT_STREQ(got, text);
    kgate_close(fd);
}

TEST_F(KgateDevice, VersionTextAndDisjointCounter)
{
    int fd = open_ready();
    struct {
        uint64_t buffer;
        uint32_t size;
        uint32_t zero;
    } rec = {0, 0, 0};
    int length = kgate_ioctl(fd, cmd(W, 13, 16), &rec);
    ASSERT_GT(length, 1);
    // Filled with 'x' so that the zero expected at the end can only come from the device.
    std::vector<char> text(static_cast<size_t>(length), 'x');
    rec = {reinterpret_cast<uintptr_t>(text.data()), static_cast<uint32_t>(length), 0};
    EXPECT_EQ(kgate_ioctl(fd, cmd(W, 13, 16), &rec), length);
    EXPECT_EQ(text.back(), 0);
    // The first zero is also the last byte, so the reported length includes the terminator and the
    // text has no zero inside.
    EXPECT_EQ(strlen(text.data()) + 1, static_cast<size_t>(length));

    // Set after the open, and the descriptor already open reports it.
    ASSERT_EQ(kgate_device_set_disjoint(0, 42), 0u);
    uint32_t count = 0;
    EXPECT_EQ(kgate_ioctl(fd, cmd(R, 12, 4), &count), 0);
    EXPECT_EQ(count, 42u);
    kgate_close(fd);
}

TEST_F(KgateDevice, ForeignDescriptorsPassThrough)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    struct stat st;
    ASSERT_EQ(kgate_fstat(p[0], &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(write(p[1], "ab", 2), 2);
    char buf[2];
    EXPECT_EQ(kgate_read(p[0], buf, 2), 2);
    // A pipe does not know this request, so the refusal is the same ENOTTY a plain ioctl would
    // give.
    EXPECT_EQ(kgate_ioctl(p[0], cmd(R, 17, 4), buf), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(kgate_close(p[0]), 0);
    EXPECT_EQ(kgate_close(p[1]), 0);
    // Nothing was opened since the first close, so the number is still unused and EBADF is
    // certain.
    EXPECT_EQ(kgate_close(p[1]), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
