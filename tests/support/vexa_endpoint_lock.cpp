// The instrumentation endpoint's socket names are fixed and machine-wide: test
// executables that open it (the instrumentation's own and the command
// runtime's timeline tests, of any build preset) take turns instead of
// stealing each other's tool connections. ctest also keeps them apart with
// the RESOURCE_LOCK of the same name.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class EndpointLock : public ::testing::Environment {
  public:
    void SetUp() override
    {
        fd_ = open("/tmp/vexa-cinstr-endpoint.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd_, 0);
        while (flock(fd_, LOCK_EX) != 0)
            ASSERT_EQ(errno, EINTR);
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

const ::testing::Environment *const g_endpoint_lock = ::testing::AddGlobalTestEnvironment(new EndpointLock);

} // namespace
