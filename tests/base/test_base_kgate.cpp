#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

struct CtxFree {
    void operator()(cctx_device_context *ctx) const { free(ctx); }
};
using CtxPtr = std::unique_ptr<cctx_device_context, CtxFree>;

CtxPtr zeroed_context()
{
    return CtxPtr(static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context))));
}

int count_lines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

int count_of(const std::string &s, const std::string &what)
{
    int n = 0;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1))
        n++;
    return n;
}

const char kStartLine[] = "libvexa: user-space release r1p0-00rel0, integrator version key ";
const char kOpenFailed[] = "Failed creating base context during opening of kernel driver.";
const char kNoModule[] = "Kernel module may not have been loaded";
const char kIdentity[] = "ERROR: The driver (built for 0x90030000 r1p0 status range [0..15]) is not compatible "
                         "with this Vexa GPU device, /dev/vexa0 detected as 0x8093 r1p0 status 0.";
const char kCompatFailed[] = "Failed creating base context during driver compatibility check.";

// A start-up with standard output and error captured.
class BaseStartup : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        cdbg_env_set("VEXA_INSTANCE", nullptr);
        ctx_ = zeroed_context();
    }
    void TearDown() override
    {
        cdbg_env_set("VEXA_INSTANCE", nullptr);
        if (connected_)
            base_context_term(ctx_.get());
        EXPECT_EQ(basep_device_fd_list_count(), 0u);
        KgateTest::TearDown();
    }

    bool start()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        connected_ = base_context_init(ctx_.get(), 0xffu);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return connected_;
    }

    uint32_t connected_device()
    {
        kgate_file_info info;
        EXPECT_EQ(kgate_file_info_get(basep_ctx(ctx_.get())->device_fd, &info), 0u);
        return info.device;
    }

    CtxPtr ctx_;
    bool connected_ = false;
    std::string out_, err_;
};

TEST_F(BaseStartup, ConnectsToTheDefaultDeviceQuietly)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(count_lines(out_), 1);
    EXPECT_EQ(out_.rfind(kStartLine, 0), 0u) << out_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(connected_device(), 0u);
    EXPECT_EQ(basep_ctx(ctx_.get())->creation_flags, 0xffu);
    EXPECT_NE(basep_ctx(ctx_.get())->tracking_page, nullptr);
    EXPECT_EQ(basep_device_fd_list_count(), 1u);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx_.get())->device_fd, &info), 0u);
    // Bit 0 and the group bits above bit 6 stay in the driver.
    EXPECT_EQ(info.context_flags, 0x7au);
    EXPECT_STREQ(base_get_gpu_name(ctx_.get()), "Vexa-M01");
}

TEST_F(BaseStartup, NoDeviceNode)
{
    kgate_device_remove(0);
    EXPECT_FALSE(start());
    EXPECT_EQ(count_lines(out_), 1);
    EXPECT_EQ(count_of(err_, kOpenFailed), 1);
    EXPECT_EQ(count_of(err_, kNoModule), 1);
}

TEST_F(BaseStartup, KernelVersions)
{
    struct Case {
        uint16_t major, minor;
        bool accepted;
    };
    const Case cases[] = {{11, 29, true}, {11, 30, true}, {11, 28, false}, {12, 29, false}, {10, 40, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        ASSERT_EQ(kgate_device_set_version(0, c.major, c.minor), 0u);
        EXPECT_EQ(start(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(err_, "");
            base_context_term(ctx_.get());
            connected_ = false;
            continue;
        }
        std::string version = "file /dev/vexa0 is not of a compatible version (user 11.29, kernel " +
                              std::to_string(c.major) + "." + std::to_string(c.minor) + ")";
        EXPECT_EQ(count_of(err_, version), 1) << err_;
        EXPECT_EQ(count_of(err_, kOpenFailed), 1);
        EXPECT_EQ(kgate_open_count(), 0u);
    }
}

TEST_F(BaseStartup, ScanSkipsAnIncompatibleDeviceSilently)
{
    ASSERT_EQ(kgate_device_set_prop(0, 1, 0x8093, 2), 0u);
    add_device(1);
    ASSERT_TRUE(start());
    EXPECT_EQ(err_, "");
    EXPECT_EQ(count_lines(out_), 2);
    EXPECT_EQ(connected_device(), 1u);
    EXPECT_EQ(kgate_open_count(), 1u);
}

TEST_F(BaseStartup, OnlyAnIncompatibleDeviceIsReportedOnce)
{
    ASSERT_EQ(kgate_device_set_prop(0, 1, 0x8093, 2), 0u);
    EXPECT_FALSE(start());
    EXPECT_EQ(count_of(err_, kIdentity), 1) << err_;
    EXPECT_EQ(count_of(err_, kCompatFailed), 1);
    EXPECT_EQ(count_of(err_, "Failed creating"), 1);
    // Two scans of two indices each.
    EXPECT_EQ(count_lines(out_), 4);
    EXPECT_EQ(kgate_open_attempts(0), 2u);
    EXPECT_EQ(kgate_open_count(), 0u);
}

TEST_F(BaseStartup, InstanceSetting)
{
    add_device(1);
    ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", "1"), 0u);
    ASSERT_TRUE(start());
    EXPECT_EQ(connected_device(), 1u);
    EXPECT_EQ(kgate_open_attempts(0), 0u);
    EXPECT_EQ(kgate_open_attempts(1), 1u);
    EXPECT_EQ(count_lines(out_), 1);
}

TEST_F(BaseStartup, InstanceSettingThatIsNotANumber)
{
    for (const char *value : {"abc", "", "1x", "-1", " 1"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", value), 0u);
        EXPECT_FALSE(start());
        EXPECT_EQ(count_of(err_, "Invalid value for environment variable VEXA_INSTANCE"), 1);
        EXPECT_EQ(out_, "");
    }
    EXPECT_EQ(kgate_open_attempts(0) + kgate_open_attempts(1), 0u);
}

TEST_F(BaseStartup, InstanceSettingIsCutToTenCharacters)
{
    // "00000000001" becomes "0000000000": device 0.
    add_device(1);
    ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", "00000000001"), 0u);
    ASSERT_TRUE(start());
    EXPECT_EQ(connected_device(), 0u);
}

TEST_F(BaseStartup, InstanceSettingNamingAMissingNode)
{
    ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", "2"), 0u);
    EXPECT_FALSE(start());
    EXPECT_EQ(err_, "");
    kgate_device_remove(0);
    ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", "0"), 0u);
    EXPECT_FALSE(start());
    EXPECT_EQ(count_of(err_, kOpenFailed), 1);
    EXPECT_EQ(count_of(err_, kNoModule), 1);
}

TEST_F(BaseStartup, InstanceSettingReportsAnIncompatibleDevice)
{
    ASSERT_EQ(kgate_device_set_prop(0, 1, 0x8093, 2), 0u);
    ASSERT_EQ(cdbg_env_set("VEXA_INSTANCE", "0"), 0u);
    EXPECT_FALSE(start());
    EXPECT_EQ(count_of(err_, kIdentity), 1);
    EXPECT_EQ(count_of(err_, kCompatFailed), 1);
}

TEST_F(BaseStartup, FailingStagesAreReportedAndUndone)
{
    struct Case {
        kgate_fault_point point;
        uint32_t nr;
        const char *stage;
    };
    const Case cases[] = {
        {KGATE_FAULT_IOCTL, 1, "initializing of kernel context flags"},
        {KGATE_FAULT_MMAP, 0, "memory mapping of tracking handle"},
        {KGATE_FAULT_IOCTL, 3, "allocation of GPU properties"},
        {KGATE_FAULT_FSTAT, 0, "opening of kernel driver"},
        {KGATE_FAULT_IOCTL, 0, "opening of kernel driver"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        ASSERT_EQ(kgate_fault_set(0, c.point, c.nr, EIO, 0, 1), 0u);
        ASSERT_EQ(base_context_init_instance(ctx_.get(), 0, 0, false) == 0, false);
        EXPECT_EQ(kgate_open_count(), 0u);
        EXPECT_EQ(basep_device_fd_list_count(), 0u);
        EXPECT_EQ(basep_ctx(ctx_.get())->tracking_page, nullptr);
        EXPECT_EQ(basep_ctx(ctx_.get())->device_fd, -1);
    }
    // Stages past opening are reported also without report, and by name.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 3, ENOMEM, 1, 1), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(base_context_init_instance(ctx_.get(), 0, 3, false), 1u); // no node 3: silent
    EXPECT_EQ(base_context_init_instance(ctx_.get(), 0, 0, false), 3u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "Failed creating base context during allocation of GPU properties."), 1) << err;
    EXPECT_EQ(count_of(err, "Failed creating"), 1);
}

TEST_F(BaseStartup, NodeThatIsNotACharacterDevice)
{
    ASSERT_EQ(kgate_device_set_char_device(0, false), 0u);
    EXPECT_FALSE(start());
    EXPECT_EQ(count_of(err_, kOpenFailed), 1);
    EXPECT_EQ(kgate_open_count(), 0u);
}

// Identity acceptance against the build target (model 0x90030000, r1p0,
// status 0 to 15).
TEST_F(BaseStartup, IdentityCheck)
{
    struct Case {
        uint32_t product;
        uint16_t major, minor, status;
        bool ok;
    };
    const Case cases[] = {
        {0x9093, 1, 0, 0, true},   {0x9a93, 1, 0, 15, true}, // bits 4-11 are not part of the model
        {0x9093, 1, 0, 16, false}, {0x9094, 1, 0, 0, false}, {0x8093, 1, 0, 0, false},
        {0x9093, 2, 0, 0, false},  {0x9093, 1, 1, 0, false},
    };
    for (const Case &c : cases) {
        basep_ctx(ctx_.get())->gpu_props.product_id = c.product;
        basep_ctx(ctx_.get())->gpu_props.major_revision = c.major;
        basep_ctx(ctx_.get())->gpu_props.minor_revision = c.minor;
        basep_ctx(ctx_.get())->gpu_props.version_status = c.status;
        EXPECT_EQ(base_gpu_identity_check(ctx_.get(), false, 0), c.ok) << std::hex << c.product << " " << c.status;
    }
    EXPECT_EQ(base_gpu_model_key(0x9093), 0x90030000u);
    EXPECT_EQ(base_gpu_model_key(0xffff1234), 0x10040000u);
    basep_ctx(ctx_.get())->gpu_props.product_id = 0x1234;
    EXPECT_STREQ(base_get_gpu_name(ctx_.get()), "UNKNOWN");
}

TEST_F(BaseStartup, PropertiesFromTheStream)
{
    ASSERT_EQ(kgate_device_set_prop(0, 64, 0xff, 3), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 67, 0x8000000000000001ull, 3), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 79, ~0ull, 3), 0u);
    // Wider than the field: the low bytes count.
    ASSERT_EQ(kgate_device_set_prop(0, 6, 0xaabbccdd11223344ull, 3), 0u);
    // Narrower than the field.
    ASSERT_EQ(kgate_device_set_prop(0, 12, 0xee, 0), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 82, 0x1ff, 1), 0u);
    // An unknown id in the middle of the stream is stepped over.
    ASSERT_EQ(kgate_device_remove_prop(0, 63), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 400, 0x55, 3), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 63, 0x63, 2), 0u);
    ASSERT_EQ(kgate_device_remove_prop(0, 30), 0u);
    ASSERT_TRUE(start());
    const base_gpu_props *props = base_get_gpu_props(ctx_.get());
    EXPECT_EQ(static_cast<const void *>(props), static_cast<const void *>(ctx_.get()));
    EXPECT_EQ(props->core_groups[0].core_count, 8);
    EXPECT_EQ(props->core_groups[3].core_count, 2);
    EXPECT_EQ(props->core_groups[15].core_count, 64);
    EXPECT_EQ(props->core_groups[15].core_mask, ~0ull);
    EXPECT_EQ(props->core_groups[1].core_count, 0);
    EXPECT_EQ(props->p6, 0x11223344u);
    EXPECT_EQ(props->p12, 0xeeu);
    EXPECT_EQ(props->p82, 0xff);
    EXPECT_EQ(props->p61_to_63[2], 0x63u);
    EXPECT_EQ(props->p29_to_54[1], 0u);
    uint64_t v = 0;
    EXPECT_TRUE(base_gpu_prop_get(props, 63, &v));
    EXPECT_EQ(v, 0x63u);
    EXPECT_TRUE(base_gpu_prop_get(props, 1, &v));
    EXPECT_EQ(v, KGATE_DEFAULT_PRODUCT_ID);
    EXPECT_TRUE(base_gpu_prop_get(props, 67, &v));
    EXPECT_EQ(v, 0x8000000000000001ull);
    EXPECT_FALSE(base_gpu_prop_get(props, 400, &v));
    EXPECT_FALSE(base_gpu_prop_get(props, 5, &v));
}

TEST_F(BaseStartup, AFailedAttemptLeavesNoPropertiesForTheNext)
{
    ASSERT_EQ(kgate_device_set_prop(0, 1, 0x8093, 2), 0u);
    ASSERT_EQ(kgate_device_set_prop(0, 20, 77, 2), 0u);
    add_device(1);
    ASSERT_TRUE(start());
    EXPECT_EQ(connected_device(), 1u);
    EXPECT_EQ(basep_ctx(ctx_.get())->gpu_props.p20, kgate_device_get_prop(1, 20));
    EXPECT_NE(basep_ctx(ctx_.get())->gpu_props.p20, 77u);
}

TEST_F(BaseStartup, CommandsOfAConnection)
{
    ASSERT_TRUE(start());
    cctx_device_context *ctx = ctx_.get();

    auto other = zeroed_context();
    ASSERT_EQ(base_context_init_instance(other.get(), 0, 0, true), 0u);
    uint32_t id = 0, other_id = 0;
    base_get_context_id(ctx, &id);
    base_get_context_id(other.get(), &other_id);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, other_id);
    base_context_term(other.get());

    ASSERT_EQ(kgate_device_set_disjoint(0, 9), 0u);
    uint32_t disjoint = 0;
    EXPECT_EQ(base_disjoint_query(ctx, &disjoint), 0u);
    EXPECT_EQ(disjoint, 9u);
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 12, EBUSY, 0, 1), 0u);
    EXPECT_EQ(base_disjoint_query(ctx, &disjoint), 64u);
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 12, ENOMEM, 0, 1), 0u);
    EXPECT_EQ(base_disjoint_query(ctx, &disjoint), 2u);
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 12, EPERM, 0, 1), 0u);
    EXPECT_EQ(base_disjoint_query(ctx, &disjoint), 3u);

    EXPECT_EQ(base_mem_exec_init(ctx, 0x10000), 0u);
    EXPECT_EQ(base_mem_jit_init(ctx, 0x400000, 255, 0, 7, 0x300000), 0u);
    const char report[] = "Channel: Default Heap 4096";
    EXPECT_EQ(base_mem_profile_add(ctx, report, sizeof report - 1), 0u);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx)->device_fd, &info), 0u);
    EXPECT_EQ(info.exec_pages, 0x10000u);
    EXPECT_EQ(info.jit_virtual_pages, 0x400000u);
    EXPECT_EQ(info.jit_limit, 255);
    EXPECT_EQ(info.jit_group, 7);
    EXPECT_EQ(info.jit_physical_pages, 0x300000u);
    char got[64];
    EXPECT_EQ(kgate_file_profile_get(basep_ctx(ctx)->device_fd, got, sizeof got),
              static_cast<int32_t>(sizeof report - 1));
    EXPECT_STREQ(got, report);
    // The device refuses a second region of either kind.
    EXPECT_EQ(base_mem_exec_init(ctx, 0x10000), 3u);
}

TEST_F(BaseStartup, VersionText)
{
    ASSERT_TRUE(start());
    cctx_device_context *ctx = ctx_.get();
    uint32_t length = 0;
    ASSERT_EQ(base_version_string_get(ctx, nullptr, &length), 0u);
    char text[64];
    memset(text, 'x', sizeof text);
    uint32_t size = sizeof text;
    ASSERT_EQ(base_version_string_get(ctx, text, &size), 0u);
    EXPECT_EQ(size, length);
    EXPECT_EQ(std::string(text, 14), "U:r1p0-00rel0 ");
    EXPECT_EQ(strlen(text) + 1, length);
    size = 13;
    EXPECT_EQ(base_version_string_get(ctx, text, &size), 3u);
    size = length - 1; // the kernel's text does not fit
    EXPECT_EQ(base_version_string_get(ctx, text, &size), 3u);
}

TEST_F(BaseStartup, TerminationNoticeReachesTheDevice)
{
    ASSERT_TRUE(start());
    base_jd_event_term(ctx_.get());
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx_.get())->device_fd, &info), 0u);
    EXPECT_EQ(info.terminated, 1);
}

using BaseStartupDeathTest = BaseStartup;

TEST_F(BaseStartupDeathTest, RefusedTerminationNoticeEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(start());
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 4, EIO, 0, 1), 0u);
    EXPECT_DEATH(base_jd_event_term(ctx_.get()),
                 "==>\\[ERROR\\] \\(.*\\) BASE: In file: \\.\\./base/src/vexa_base_kgate  line: 349 "
                 "base_jd_event_term\nCould not notify message handler of driver termination\\. As a result, your "
                 "application may not terminate properly\\.");
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 4, EIO, 0, 0), 0u);
}

TEST_F(BaseStartup, AForkedChildHoldsNoDeviceDescriptor)
{
    ASSERT_TRUE(start());
    auto other = zeroed_context();
    ASSERT_EQ(base_context_init_instance(other.get(), 0, 0, true), 0u);
    int fds[2] = {basep_ctx(ctx_.get())->device_fd, basep_ctx(other.get())->device_fd};
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int bad = 0;
        for (int fd : fds)
            bad |= fcntl(fd, F_GETFD) != -1 || errno != EBADF;
        // The inherited connections are dead: nothing can reach a reused number.
        bad |= basep_ctx(ctx_.get())->device_fd != -1 || basep_ctx(other.get())->device_fd != -1;
        bad |= basep_device_fd_list_count() != 0;
        bad |= kgate_open_count() != 0;
        int reused = open("/dev/null", O_RDONLY);
        uint32_t id = 7;
        base_get_context_id(ctx_.get(), &id);
        bad |= id != 0;
        (void)reused;
        base_context_term(ctx_.get());
        _exit(bad ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's connections are untouched.
    EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(basep_device_fd_list_count(), 2u);
    base_context_term(other.get());
}

TEST_F(BaseStartup, CloseLeavesForeignDescriptorsOpen)
{
    ASSERT_TRUE(start());
    int fd = basep_ctx(ctx_.get())->device_fd;
    base_context_term(ctx_.get());
    connected_ = false;
    EXPECT_EQ(basep_ctx(ctx_.get())->device_fd, -1);
    EXPECT_EQ(basep_ctx(ctx_.get())->tracking_page, nullptr);
    EXPECT_EQ(kgate_open_count(), 0u);
    // A descriptor the list does not hold is not closed.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    basep_ctx(ctx_.get())->device_fd = p[0];
    basep_device_close(ctx_.get());
    EXPECT_NE(fcntl(p[0], F_GETFD), -1);
    close(p[0]);
    close(p[1]);
    (void)fd;
}

// The BASE entry of the device context with every other module a stand-in.
class BaseDeviceContext : public KgateTest {};

TEST_F(BaseDeviceContext, CreationConnectsAndSetsUpTheRegions)
{
    struct Case {
        uint32_t api_mask;
        bool jit;
    };
    for (const Case c : {Case{3, true}, Case{2, false}, Case{4, true}}) {
        testing::internal::CaptureStdout();
        cctx_device_context *ctx = cctx_device_context_create(c.api_mask);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(count_lines(out), 1);
        kgate_file_info info;
        ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx)->device_fd, &info), 0u);
        EXPECT_EQ(info.exec_pages, 0x10000u);
        EXPECT_EQ(info.jit_set, c.jit ? 1 : 0);
        if (c.jit) {
            EXPECT_EQ(info.jit_virtual_pages, 0x400000u);
            EXPECT_EQ(info.jit_physical_pages, 0x400000u);
            EXPECT_EQ(info.jit_limit, 255);
        }
        EXPECT_EQ(info.context_flags, 0u); // group id of id 54 is 0; bit 0 stays home
        cctx_release(ctx);
        EXPECT_EQ(kgate_open_count(), 0u);
    }
}

TEST_F(BaseDeviceContext, CreationFailsWithoutADeviceOrARegion)
{
    kgate_device_remove(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cctx_device_context_create(3), nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    add_device(0);
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 14, ENOMEM, 0, 1), 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cctx_device_context_create(3), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kgate_open_count(), 0u);
}

} // namespace
