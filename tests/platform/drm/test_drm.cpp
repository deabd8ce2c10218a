// The in-process DRM device: dumb buffers, PRIME in both directions, GEM
// handles and flink names across device files, magic tokens, the seam's
// choice and the fault hooks.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <drm.h>
#include <drm_mode.h>

#include "platform/drm/vexa_drm.h"
#include "tests/support/vexa_config_override.h"

namespace {

// Gives each test a freshly reset model and one open device file in fd, and checks at the end that
// no GEM handle outlives the device files. Further files a test opens are its own to close, or
// their handles show up in the final count.
class DrmTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vexa_drm_standin_reset();
        fd = vexa_drm_standin_open();
        ASSERT_GE(fd, 0);
    }

    void TearDown() override
    {
        // Negative when SetUp failed or the test closed the file itself. The close comes before
        // the count because closing a file also drops its handles.
        if (fd >= 0) {
            EXPECT_EQ(drm()->close(fd), 0);
        }
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "handles left open";
        vexa_drm_standin_reset();
    }

    static const vexa_drm_ops *drm() { return &vexa_drm_ops_standin; }

    // 0 or the errno of the ioctl.
    int Ioctl(int on, unsigned long request, void *arg) { return drm()->ioctl(on, request, arg) == 0 ? 0 : errno; }

    drm_mode_create_dumb Dumb(uint32_t width, uint32_t height, uint32_t bpp)
    {
        drm_mode_create_dumb d = {};
        d.width = width;
        d.height = height;
        d.bpp = bpp;
        EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &d), 0);
        return d;
    }

    // Expects success, so it suits only live handles; a close meant to fail goes through Ioctl.
    void Close(int on, uint32_t handle)
    {
        drm_gem_close c = {handle, 0};
        EXPECT_EQ(Ioctl(on, DRM_IOCTL_GEM_CLOSE, &c), 0);
    }

    int fd = -1;
};

TEST_F(DrmTest, DumbBuffersAreMemoryOfPitchTimesHeight)
{
    // 100 pixels of 32 bits make a pitch of 100 * 32 / 8 = 400 bytes, and 10 rows make 4000 bytes.
    drm_mode_create_dumb d = Dumb(100, 10, 32);
    EXPECT_NE(d.handle, 0u);
    EXPECT_EQ(d.pitch, 400u);
    EXPECT_EQ(d.size, 4000u);
    uint32_t last[4];
    EXPECT_EQ(vexa_drm_standin_last_dumb(last), 1u);
    EXPECT_EQ(last[1], 100u);
    EXPECT_EQ(last[2], 32u);

    drm_prime_handle p = {d.handle, DRM_CLOEXEC, -1};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &p), 0);
    struct stat st;
    ASSERT_EQ(fstat(p.fd, &st), 0);
    EXPECT_EQ(st.st_size, 4000);
    EXPECT_NE(fcntl(p.fd, F_GETFD) & FD_CLOEXEC, 0);

    // The dma-buf is known again by its memory, however often imported.
    drm_prime_handle back = {0, 0, p.fd};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_FD_TO_HANDLE, &back), 0);
    EXPECT_EQ(back.handle, d.handle);
    // A second descriptor number for the same dma-buf, so a lookup keyed on the number would miss
    // it and hand out a new handle.
    int copy = dup(p.fd);
    drm_prime_handle again = {0, 0, copy};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_FD_TO_HANDLE, &again), 0);
    EXPECT_EQ(again.handle, d.handle);
    Close(fd, d.handle);

    // With the handle closed, the dma-buf alone keeps the memory.
    drm_prime_handle reimport = {0, 0, p.fd};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_FD_TO_HANDLE, &reimport), 0);
    EXPECT_NE(reimport.handle, 0u);
    Close(fd, reimport.handle);
    close(copy);
    close(p.fd);

    // The last case needs 65536 * 4 * 65536 = 2^34 bytes, which 32-bit arithmetic would wrap to 0.
    // It has to be refused with EINVAL like the zero dimensions.
    const struct {
        uint32_t width, height, bpp;
    } refused[] = {{0, 10, 32}, {10, 0, 32}, {10, 10, 0}, {65536, 65536, 32}};
    for (const auto &k : refused) {
        drm_mode_create_dumb bad = {};
        bad.width = k.width;
        bad.height = k.height;
        bad.bpp = k.bpp;
        EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &bad), EINVAL) << k.width << "x" << k.height;
    }
}

TEST_F(DrmTest, HandlesBelongToTheirFileAndNamesCrossFiles)
{
    drm_mode_create_dumb d = Dumb(16, 16, 32);
    int other = vexa_drm_standin_open();
    ASSERT_GE(other, 0);
    drm_gem_close unknown = {d.handle, 0};
    EXPECT_EQ(Ioctl(other, DRM_IOCTL_GEM_CLOSE, &unknown), EINVAL) << "another file's handle";
    // This file holds no handle with that number. PRIME export answers ENOENT for it, while GEM
    // close above answers EINVAL.
    drm_prime_handle p = {d.handle + 50, 0, -1};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &p), ENOENT);

    drm_gem_flink name = {d.handle, 0};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_GEM_FLINK, &name), 0);
    EXPECT_NE(name.name, 0u);
    drm_gem_flink twice = {d.handle, 0};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_GEM_FLINK, &twice), 0);
    EXPECT_EQ(twice.name, name.name) << "one name per object";
    // Opening by name gives the other file a handle of its own to the same object; it stays open
    // until that file is closed at the end.
    drm_gem_open opened = {name.name, 0, 0};
    ASSERT_EQ(Ioctl(other, DRM_IOCTL_GEM_OPEN, &opened), 0);
    EXPECT_NE(opened.handle, 0u);
    EXPECT_EQ(opened.size, d.size);
    drm_gem_open missing = {name.name + 1, 0, 0};
    EXPECT_EQ(Ioctl(other, DRM_IOCTL_GEM_OPEN, &missing), ENOENT);

    // A duplicate of a device descriptor reaches the same file.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    drm_prime_handle exported = {d.handle, 0, -1};
    EXPECT_EQ(Ioctl(copy, DRM_IOCTL_PRIME_HANDLE_TO_FD, &exported), 0);
    // The exported descriptor is a dma-buf, not a device file, so it takes the plain close; device
    // descriptors go through the table's close.
    close(exported.fd);
    EXPECT_EQ(drm()->close(copy), 0) << "closes the duplicate only";

    // This ends the name although the other file still holds opened.handle on the object: the name
    // follows the handle it was made from.
    Close(fd, d.handle);
    drm_gem_open gone = {name.name, 0, 0};
    EXPECT_EQ(Ioctl(other, DRM_IOCTL_GEM_OPEN, &gone), ENOENT) << "the name went with its handle";
    EXPECT_EQ(drm()->close(other), 0) << "closing a file closes its handles";
}

TEST_F(DrmTest, ServicesOfTheDeviceFile)
{
    drm_get_cap cap = {DRM_CAP_PRIME, 0};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_GET_CAP, &cap), 0);
    EXPECT_EQ(cap.value, static_cast<uint64_t>(DRM_PRIME_CAP_IMPORT | DRM_PRIME_CAP_EXPORT));
    drm_get_cap other_cap = {0x1, 0};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_GET_CAP, &other_cap), EINVAL);

    char *busid = drm()->get_busid(fd);
    ASSERT_NE(busid, nullptr);
    EXPECT_STREQ(busid, "pci:0000:00:02.0");
    // The string belongs to the caller and goes back through the table that made it, as the
    // version record below does through free_version.
    drm()->free(busid);
    vexa_drm_standin_set_busid("platform:vexa");
    busid = drm()->get_busid(fd);
    EXPECT_STREQ(busid, "platform:vexa");
    drm()->free(busid);

    // The first pair is the DRM interface version; -1 in the second leaves the driver's version
    // out of the request. The table's functions return a negative errno, whereas the Ioctl helper
    // gives a positive one.
    drmSetVersion v11 = {1, 1, -1, -1};
    EXPECT_EQ(drm()->set_interface_version(fd, &v11), 0);
    drmSetVersion v14 = {1, 4, -1, -1};
    EXPECT_EQ(drm()->set_interface_version(fd, &v14), -EINVAL);

    drm_magic_t a = 0, b = 0;
    int other = vexa_drm_standin_open();
    ASSERT_EQ(drm()->get_magic(other, &a), 0);
    ASSERT_EQ(drm()->get_magic(other, &b), 0);
    EXPECT_EQ(a, b) << "one token per file";
    // The token comes from the other file and is presented on fd, which is how one DRM client gets
    // authenticated by another. No file holds a + 1, so it is refused.
    EXPECT_EQ(drm()->auth_magic(fd, a), 0);
    EXPECT_EQ(drm()->auth_magic(fd, a + 1), -EINVAL);
    drm()->close(other);

    drmVersionPtr version = drm()->get_version(fd);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->name, "vexa");
    EXPECT_EQ(version->name_len, 4);
    drm()->free_version(version);
}

TEST_F(DrmTest, OnlyTheDevicesBusIdOpensIt)
{
    vexa_drm_standin_set_busid("pci:0000:00:02.0");
    const struct {
        const char *busid;
        bool opens;
    } cases[] = {
        {"pci:0000:00:02.0", true}, {"pci:0000:00:02.1", false}, {"pci:0000:00:02.0 ", false}, {"", false},
        {nullptr, false},
    };
    for (const auto &k : cases) {
        // Cleared so that ENODEV left over from the previous case cannot satisfy the check.
        errno = 0;
        int opened = drm()->open_busid(k.busid);
        EXPECT_EQ(opened >= 0, k.opens) << (k.busid != nullptr ? k.busid : "(null)");
        if (opened < 0) {
            EXPECT_EQ(errno, ENODEV);
            EXPECT_EQ(vexa_drm_standin_file_count(), 1u) << "no file opened";
            continue;
        }
        EXPECT_NE(opened, fd) << "a device file of its own";
        EXPECT_EQ(vexa_drm_standin_file_count(), 2u);
        drm_magic_t mine = 0, theirs = 0;
        ASSERT_EQ(drm()->get_magic(opened, &mine), 0);
        ASSERT_EQ(drm()->get_magic(fd, &theirs), 0);
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(drm()->auth_magic(fd, mine), 0) << "known to the other files of the device";
        EXPECT_EQ(drm()->close(opened), 0);
        EXPECT_EQ(vexa_drm_standin_file_count(), 1u);
    }
    vexa_drm_standin_set_busid(nullptr);
    EXPECT_LT(drm()->open_busid("pci:0000:00:02.0"), 0) << "a device without a bus id";

    vexa_drm_standin_set_busid("platform:vexa");
    // The last two numbers are calls to let pass and calls to fail: with 1, 1 the first open
    // works, the second fails with EACCES and the third works again.
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_OPEN_BUSID, 0, EACCES, 1, 1);
    int first = drm()->open_busid("platform:vexa");
    EXPECT_GE(first, 0) << "skipped";
    errno = 0;
    EXPECT_LT(drm()->open_busid("platform:vexa"), 0);
    EXPECT_EQ(errno, EACCES);
    int third = drm()->open_busid("platform:vexa");
    EXPECT_GE(third, 0) << "the fault is spent";
    drm()->close(first);
    drm()->close(third);
}

TEST_F(DrmTest, FaultsFailTheChosenCallsInTurn)
{
    // Picks one ioctl by its number, lets 1 call pass and fails the next 2, so the four creates
    // give success, ENOSPC, ENOSPC, success.
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, _IOC_NR(DRM_IOCTL_MODE_CREATE_DUMB), ENOSPC, 1, 2);
    drm_mode_create_dumb d = {};
    d.width = d.height = 4;
    d.bpp = 32;
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &d), 0) << "skipped";
    // The next create reuses d and may overwrite the handle, so it is closed first.
    Close(fd, d.handle);
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &d), ENOSPC);
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &d), ENOSPC);
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &d), 0) << "the fault is spent";
    Close(fd, d.handle);
    drm_get_cap cap = {DRM_CAP_PRIME, 0};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_GET_CAP, &cap), 0) << "other ioctls are not touched";

    const vexa_drm_fault_point points[] = {VEXA_DRM_FAULT_GET_BUSID, VEXA_DRM_FAULT_SET_VERSION,
                                           VEXA_DRM_FAULT_AUTH_MAGIC, VEXA_DRM_FAULT_GET_MAGIC,
                                           VEXA_DRM_FAULT_GET_VERSION};
    drm_magic_t magic = 0;
    // Fetched while no fault is armed, so the authentication below uses a valid token and can fail
    // only through the fault.
    ASSERT_EQ(drm()->get_magic(fd, &magic), 0);
    for (vexa_drm_fault_point point : points) {
        // Armed for a single call with none let through. The switch makes just the matching call,
        // which spends the fault before the next point is armed.
        vexa_drm_standin_fault_set(point, 0, EACCES, 0, 1);
        drmSetVersion v = {1, 1, -1, -1};
        drm_magic_t m = 0;
        char *busid = nullptr;
        drmVersionPtr version = nullptr;
        bool failed = false;
        switch (point) {
        case VEXA_DRM_FAULT_GET_BUSID:
            busid = drm()->get_busid(fd);
            failed = busid == nullptr;
            break;
        case VEXA_DRM_FAULT_SET_VERSION:
            failed = drm()->set_interface_version(fd, &v) == -EACCES;
            break;
        case VEXA_DRM_FAULT_AUTH_MAGIC:
            failed = drm()->auth_magic(fd, magic) == -EACCES;
            break;
        case VEXA_DRM_FAULT_GET_MAGIC:
            failed = drm()->get_magic(fd, &m) == -EACCES;
            break;
        default:
            version = drm()->get_version(fd);
            failed = version == nullptr;
            break;
        }
        EXPECT_TRUE(failed) << point;
        // On passes for other points these pointers are still null, so both release functions are
        // called with null here.
        drm()->free(busid);
        drm()->free_version(version);
    }
    // Takes export away from the device's PRIME capabilities, so a valid handle still cannot
    // become a dma-buf.
    vexa_drm_standin_set_prime_caps(DRM_PRIME_CAP_IMPORT);
    drm_mode_create_dumb e = {};
    e.width = e.height = 4;
    e.bpp = 32;
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &e), 0);
    drm_prime_handle p = {e.handle, 0, -1};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &p), EOPNOTSUPP) << "no export";
    Close(fd, e.handle);
}

TEST_F(DrmTest, NamesOfAnotherProcessAreFilesOfTheNamesDirectory)
{
    char dir[] = "/tmp/vexa-drm-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // A name above the shared base is looked up as a file: the path is the directory plus the name
    // in decimal.
    const uint32_t name = VEXA_DRM_STANDIN_SHARED_NAME_BASE + 7;
    std::string path = std::string(dir) + "/" + std::to_string(name);
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // The file's length becomes the object's size, 8192. The marker sits at offset 4096 and is
    // read back at the same offset through the exported dma-buf.
    ASSERT_EQ(ftruncate(file, 8192), 0);
    ASSERT_EQ(pwrite(file, "dri2", 4, 4096), 4);

    drm_gem_open o = {name, 0, 0};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_GEM_OPEN, &o), ENOENT) << "no names directory configured";
    // Takes effect on a device file that is already open, so the setting is looked up when the
    // name is opened.
    vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", dir);
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_GEM_OPEN, &o), 0);
    EXPECT_EQ(o.size, 8192u);
    drm_gem_open again = {name, 0, 0};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_GEM_OPEN, &again), 0);
    EXPECT_EQ(again.handle, o.handle) << "one handle per object and file";
    drm_gem_open missing = {name + 1, 0, 0};
    EXPECT_EQ(Ioctl(fd, DRM_IOCTL_GEM_OPEN, &missing), ENOENT);

    // The exported dma-buf is the shared memory itself.
    drm_prime_handle p = {o.handle, DRM_CLOEXEC, -1};
    ASSERT_EQ(Ioctl(fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &p), 0);
    char bytes[4] = {};
    EXPECT_EQ(pread(p.fd, bytes, 4, 4096), 4);
    EXPECT_EQ(std::string(bytes, 4), "dri2");
    close(p.fd);
    Close(fd, o.handle);
    // Unset again, so that later tests in this process do not look into a directory that is about
    // to go.
    vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", nullptr);
    close(file);
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(DrmTest, MagicsOfAnotherProcessAreFilesOfTheNamesDirectory)
{
    char dir[] = "/tmp/vexa-drm-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    auto path = [&dir](drm_magic_t magic) { return std::string(dir) + "/magic-" + std::to_string(magic); };
    auto exists = [](const std::string &p) { return access(p.c_str(), F_OK) == 0; };
    vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", dir);

    // A token another process published is skipped here and authenticates.
    drm_magic_t first = 0;
    {
        // Finds out which token the model hands out first, so that the same number can be claimed
        // from outside after the reset.
        int probe = vexa_drm_standin_open();
        ASSERT_GE(probe, 0);
        ASSERT_EQ(drm()->get_magic(probe, &first), 0);
        drm()->close(probe);
    }
    EXPECT_FALSE(exists(path(first))) << "the token's file goes with its device file";
    vexa_drm_standin_reset();
    fd = vexa_drm_standin_open();
    ASSERT_GE(fd, 0);
    // An empty file named after the token is enough to publish it; nothing is written into it.
    int taken = open(path(first).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(taken, 0);
    close(taken);
    EXPECT_EQ(drm()->auth_magic(fd, first), 0) << "another process's published token";
    drm_magic_t mine = 0;
    ASSERT_EQ(drm()->get_magic(fd, &mine), 0);
    EXPECT_NE(mine, first) << "a token another process holds is not given again";
    EXPECT_TRUE(exists(path(mine)));
    unlink(path(first).c_str());
    EXPECT_EQ(drm()->auth_magic(fd, first), -EINVAL) << "its process closed the device";

    // A real second process: its token authenticates here while its device
    // file is open, and no longer once it is closed.
    int to_parent[2], to_child[2];
    // The child sends its token and waits for a byte, which keeps its device open while the parent
    // authenticates. It then closes the device and sends the token again as a signal that the
    // close is done.
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves by _exit; a failed assertion or a
    // return here would carry on into TearDown and later tests in a second process.
    if (child == 0) {
        int own = vexa_drm_standin_open();
        drm_magic_t magic = 0;
        if (own < 0 || vexa_drm_ops_standin.get_magic(own, &magic) != 0)
            _exit(1);
        char go = 0;
        if (write(to_parent[1], &magic, sizeof magic) != sizeof magic || read(to_child[0], &go, 1) != 1)
            _exit(1);
        vexa_drm_ops_standin.close(own);
        if (write(to_parent[1], &magic, sizeof magic) != sizeof magic)
            _exit(1);
        _exit(0);
    }
    drm_magic_t theirs = 0;
    ASSERT_EQ(read(to_parent[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    EXPECT_NE(theirs, mine) << "tokens differ across processes";
    EXPECT_EQ(drm()->auth_magic(fd, theirs), 0);
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    // Blocks until the child has closed its device. Without this wait the -EINVAL check below
    // would race with that close.
    ASSERT_EQ(read(to_parent[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(drm()->auth_magic(fd, theirs), -EINVAL) << "the other process closed its device";
    for (int p : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        close(p);

    // Without the directory nothing is published nor looked up.
    EXPECT_EQ(drm()->close(fd), 0);
    // Keeps TearDown from closing the descriptor a second time.
    fd = -1;
    EXPECT_FALSE(exists(path(mine)));
    vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", nullptr);
    int plain = vexa_drm_standin_open();
    ASSERT_GE(plain, 0);
    drm_magic_t local = 0;
    ASSERT_EQ(drm()->get_magic(plain, &local), 0);
    EXPECT_FALSE(exists(path(local)));
    // local + 1 is a number the model has not given out. Its file exists in the directory, yet
    // with the setting cleared it is not looked at, so authentication fails.
    int published = open(path(local + 1).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(published, 0);
    close(published);
    EXPECT_EQ(drm()->auth_magic(plain, local + 1), -EINVAL);
    drm()->close(plain);
    unlink(path(local + 1).c_str());
    EXPECT_EQ(rmdir(dir), 0) << "a token's file was left behind";
}

TEST(DrmSeam, DeviceNodesOpenThroughTheTable)
{
    vexa_drm_standin_reset();
    int fd = vexa_drm_ops_standin.open_device("/dev/dri/card0");
    ASSERT_GE(fd, 0);
    drm_magic_t magic = 0;
    EXPECT_EQ(vexa_drm_ops_standin.get_magic(fd, &magic), 0) << "a file of the model";
    EXPECT_EQ(vexa_drm_ops_standin.close(fd), 0);
    // libdrm's entry opens the node read-write and close-on-exec.
    int node = vexa_drm_ops_libdrm.open_device("/dev/null");
    // /dev/null is a device node found on any normal Linux system, so the open flags can be
    // checked without a graphics card.
    ASSERT_GE(node, 0);
    EXPECT_EQ(fcntl(node, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_NE(fcntl(node, F_GETFD) & FD_CLOEXEC, 0);
    close(node);
    EXPECT_EQ(vexa_drm_ops_libdrm.open_device("/nonexistent/card0"), -1);
}

TEST(DrmSeam, TheConfigurationChoosesTheTableAndTestsMayReplaceIt)
{
    // CTest sets no VEXA_DRM_STANDIN for this program: libdrm's table.
    if (getenv("VEXA_DRM_STANDIN") == nullptr) {
        EXPECT_EQ(vexa_drm(), &vexa_drm_ops_libdrm);
    }
    // An override wins over the configuration, and null gives the choice back to it.
    vexa_drm_override(&vexa_drm_ops_standin);
    EXPECT_EQ(vexa_drm(), &vexa_drm_ops_standin);
    vexa_drm_override(nullptr);
    if (getenv("VEXA_DRM_STANDIN") == nullptr) {
        EXPECT_EQ(vexa_drm(), &vexa_drm_ops_libdrm);
    }
    // A descriptor the model did not make goes to libdrm, which refuses a
    // non-DRM file.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    drm_get_cap cap = {DRM_CAP_PRIME, 0};
    EXPECT_NE(vexa_drm_ops_standin.ioctl(pipe_fds[0], DRM_IOCTL_GET_CAP, &cap), 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

} // namespace
