// EGL sync objects (fence syncs over GLES syncs, native fence syncs over
// kernel fences) and EGL images (dma-bufs, window-system buffers, GL
// sources, crops, the queries and the accessors), over the fake window
// system.

#include "tests/egl/egl_window_fixture.h"

#include <GLES3/gl32.h>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/mman.h>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_memory.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_native_fence.h"
#include "egl/src/vexa_egl_sync.h"
#include "gles/api/vexa_gles_sync.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_config_override.h"

// Under AddressSanitizer, frames that have returned stay poisoned, so that a
// queued command naming a dead stack frame is caught when it runs.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    // The AddressSanitizer runtime calls this function by its exact C name at startup and reads
    // the returned options. In a build without the sanitizer nothing calls it.
    return "detect_stack_use_after_return=1";
}

namespace {

// The fence test passes this value as a sync condition: creation accepts it, and the sync then
// reports EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR as its condition.
constexpr EGLint kImplicitExternal = 0x328A;

// Reads exactly four characters, so a shorter code must be padded with spaces by the caller, as in
// "R8  ".
uint32_t Fourcc(const char *t)
{
    return eglp_fourcc(t[0], t[1], t[2], t[3]);
}

// Counts directory entries, so the result also includes ".", ".." and the descriptor opendir
// itself holds. These add the same amount on every call, which is why the tests only compare two
// counts and never use one alone. A failed opendir gives 0.
uint32_t OpenDescriptors()
{
    uint32_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        n++;
    if (dir != nullptr)
        closedir(dir);
    return n;
}

// F_GETFD changes nothing and fails on a closed number. A number that a later open has reused
// would count as open again, so the tests ask right after the call they are checking.
bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Adds shorthand to the window fixture, which supplies the display d, the context ctx, the fake
// window system and Gles(). The helpers that create objects hand back the raw EGL result, so a
// test can check a refusal and its eglGetError code itself.
class EglSyncImageTest : public EglWindowTest {
  protected:
    // Binds the context without any surface. The ASSERT leaves only this helper when it fails; the
    // calling test carries on with the failure recorded.
    void MakeCurrent() { ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx), EGL_TRUE); }

    // Callers give attribute pairs without a terminator. The list is taken by value, so the
    // EGL_NONE added here never ends up in a caller's table of cases.
    EGLSyncKHR Sync(EGLenum type, std::vector<EGLint> list = {})
    {
        list.push_back(EGL_NONE);
        return eglCreateSyncKHR(d, type, list.data());
    }

    // Starts from -1, which is none of the enum values the tests compare with, so a query that
    // writes nothing cannot pass as a right answer.
    EGLint Attrib(EGLSyncKHR s, EGLint attribute)
    {
        EGLint v = -1;
        EXPECT_EQ(eglGetSyncAttribKHR(d, s, attribute, &v), EGL_TRUE) << std::hex << attribute;
        return v;
    }

    // An NV12 dma-buf of W x H over a memfd the caller closes, rows given
    // top-down or bottom-up.
    static constexpr int32_t W = 64, H = 32;
    // A negative pitch means the rows are given bottom-up, and the offset then names the first row
    // given, which is the last one in memory. Both planes use the same descriptor, and the list
    // comes back already terminated.
    std::vector<EGLint> Nv12(int fd, int32_t pitch0, int32_t pitch1)
    {
        // With W = 64 and H = 32, a pitch of -64 gives 64 * 31 = 1984, the start of the last luma
        // row; a positive pitch gives 0.
        int32_t off0 = pitch0 < 0 ? W * (H - 1) : 0;
        // Chroma follows the 2048 luma bytes and has 16 rows: offset 2048 top-down, or 2048 + 64 *
        // 15 = 3008 bottom-up.
        int32_t off1 = W * H + (pitch1 < 0 ? W * (H / 2 - 1) : 0);
        return {EGL_WIDTH,
                W,
                EGL_HEIGHT,
                H,
                EGL_LINUX_DRM_FOURCC_EXT,
                static_cast<EGLint>(Fourcc("NV12")),
                EGL_DMA_BUF_PLANE0_FD_EXT,
                fd,
                EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                off0,
                EGL_DMA_BUF_PLANE0_PITCH_EXT,
                pitch0,
                EGL_DMA_BUF_PLANE1_FD_EXT,
                fd,
                EGL_DMA_BUF_PLANE1_OFFSET_EXT,
                off1,
                EGL_DMA_BUF_PLANE1_PITCH_EXT,
                pitch1,
                EGL_NONE};
    }

    // Returns a descriptor the caller must close, or -1 with nothing left open. The memory reads
    // as zero until a test writes to it.
    static int DmaBuf(uint64_t size)
    {
        int fd = memfd_create("egl-image-test", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Takes lists with or without the closing EGL_NONE, so both the output of Nv12() and a bare
    // list of pairs can be passed. An empty list becomes one that holds only the terminator.
    EGLImageKHR Image(EGLContext context, EGLenum target, EGLClientBuffer buffer, std::vector<EGLint> list)
    {
        if (list.empty() || list.back() != EGL_NONE)
            list.push_back(EGL_NONE);
        return eglCreateImageKHR(d, context, target, buffer, list.data());
    }
};

// Fence syncs: conditions, attribute checks, waits and the list's handles.
TEST_F(EglSyncImageTest, FenceSyncsWrapTheContextsWork)
{
    // This has to run before MakeCurrent(), since it checks that a fence sync cannot be made
    // without a context whose work it could cover.
    EXPECT_EQ(Sync(EGL_SYNC_FENCE_KHR), EGL_NO_SYNC_KHR);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "no current context";
    MakeCurrent();

    // The first three rows give one sync type an attribute or a condition that belongs to the
    // other type; the last asks for a sync type that is refused outright.
    const struct {
        EGLenum type;
        std::vector<EGLint> list;
        EGLint error;
    } refused[] = {
        {EGL_SYNC_FENCE_KHR, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, 3}, EGL_BAD_ATTRIBUTE},
        {EGL_SYNC_FENCE_KHR, {EGL_SYNC_CONDITION_KHR, EGL_SYNC_NATIVE_FENCE_SIGNALED_ANDROID}, EGL_BAD_ATTRIBUTE},
        {EGL_SYNC_NATIVE_FENCE_ANDROID,
         {EGL_SYNC_CONDITION_KHR, EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR},
         EGL_BAD_ATTRIBUTE},
        {0x30FA /* EGL_SYNC_REUSABLE_KHR */, {}, EGL_BAD_ATTRIBUTE},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(Sync(r.type, r.list), EGL_NO_SYNC_KHR) << std::hex << r.type;
        EXPECT_EQ(eglGetError(), r.error) << std::hex << r.type;
    }

    // Work the sync covers: an event the test completes.
    cmar_event *work = cmar_user_event_create(static_cast<egl_display *>(d)->device_context);
    ASSERT_NE(work, nullptr);
    // The event must be in flight before the sync is made, because the sync covers only earlier
    // work. From here the test decides when the sync signals: it stays unsignalled until the event
    // gets its status.
    ASSERT_EQ(gles_context_add_inflight_event(Gles(), work), 0u);
    EGLSyncKHR s = Sync(EGL_SYNC_FENCE_KHR, {EGL_SYNC_CONDITION_KHR, kImplicitExternal, 0x302C /* ignored */, 9});
    ASSERT_NE(s, EGL_NO_SYNC_KHR) << std::hex << eglGetError();
    EXPECT_EQ(Attrib(s, EGL_SYNC_CONDITION_KHR), EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR);
    EXPECT_EQ(Attrib(s, EGL_SYNC_TYPE_KHR), EGL_SYNC_FENCE_KHR);
    EXPECT_EQ(Attrib(s, EGL_SYNC_STATUS_KHR), EGL_UNSIGNALED_KHR);
    // A timeout of 0 only polls: it reports the pending state without blocking, which matters
    // because this same thread completes the work further down.
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, 0, 0), EGL_TIMEOUT_EXPIRED_KHR);
    EXPECT_EQ(eglDupNativeFenceFDANDROID(d, s), EGL_NO_NATIVE_FENCE_FD_ANDROID);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER) << "a fence sync has no descriptor";
    // The flags argument has to be 0; any other value is refused even though the sync itself is
    // valid.
    EXPECT_EQ(eglWaitSyncKHR(d, s, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    // The server-side wait returns while the work is still pending. If it blocked the calling
    // thread, the test would hang here, as the event is completed only later.
    EXPECT_EQ(eglWaitSyncKHR(d, s, 0), EGL_TRUE);

    EGLint v = 0;
    // Each of the two refused queries has a single thing wrong with it: first a null result
    // pointer with a valid attribute, then an attribute that no sync has with a valid pointer.
    EXPECT_EQ(eglGetSyncAttribKHR(d, s, EGL_SYNC_STATUS_KHR, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglGetSyncAttribKHR(d, s, EGL_WIDTH, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);

    // Status 0 completes the event successfully; the next test passes -1 to make the work fail.
    ASSERT_EQ(cmar_user_event_set_status(work, 0), 0u);
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR),
              EGL_CONDITION_SATISFIED_KHR);
    EXPECT_EQ(Attrib(s, EGL_SYNC_STATUS_KHR), EGL_SIGNALED_KHR);
    EXPECT_EQ(eglDestroySyncKHR(d, s), EGL_TRUE);

    // Gone from the list: every entry refuses the handle.
    EXPECT_EQ(eglDestroySyncKHR(d, s), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    // EGL_FALSE here stands for an error and differs from both EGL_TIMEOUT_EXPIRED_KHR and
    // EGL_CONDITION_SATISFIED_KHR, so a caller can tell a bad handle from an unfinished wait.
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, 0, 0), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglGetSyncAttribKHR(d, s, EGL_SYNC_TYPE_KHR, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglWaitSyncKHR(d, EGL_NO_SYNC_KHR, 0), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    cmar_event_release(work);

    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // The handle is dead and no context is current. EGL_BAD_MATCH rather than EGL_BAD_PARAMETER
    // shows that the missing context is noticed before the handle is looked up.
    EXPECT_EQ(eglWaitSyncKHR(d, s, 0), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
}

// A wait that failed in GLES is reported as a failure, not as done work.
TEST_F(EglSyncImageTest, FailedClientWaitsReportBadAlloc)
{
    MakeCurrent();
    cmar_event *work = cmar_user_event_create(static_cast<egl_display *>(d)->device_context);
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(gles_context_add_inflight_event(Gles(), work), 0u);
    EGLSyncKHR s = Sync(EGL_SYNC_FENCE_KHR);
    ASSERT_NE(s, EGL_NO_SYNC_KHR);
    // The work fails once the wait is under way (at the flush it asks for):
    // failing it earlier lets the completion callback mark the sync signalled
    // first, and a wait on a signalled sync succeeds.
    GlesStepRecorder::get().install();
    // The recorder calls this for GLES steps by function name. Matching the flush step places the
    // failure inside eglClientWaitSyncKHR, after the wait has begun.
    GlesStepRecorder::get().on_call = [work](const std::string &function) {
        if (function == "gles_fb_flush_bound_framebuffers") {
            EXPECT_EQ(cmar_user_event_set_status(work, -1), 0u);
        }
    };
    // The flush bit is needed, since without it the hooked step would not be asked for and the
    // event would never fail. The timeout is one second in nanoseconds, so a wait that missed the
    // failure would return a timeout instead of hanging.
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, 1000000000ull), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
    // The hook goes before the sync is destroyed, so no later flush can give the same event a
    // second status.
    gles_step_hook_set(nullptr);
    GlesStepRecorder::get().reset();
    EXPECT_EQ(eglDestroySyncKHR(d, s), EGL_TRUE);
    cmar_event_release(work);
}

// Native fence syncs over an application's descriptor, which they own, and
// over the context's submitted work.
TEST_F(EglSyncImageTest, NativeFenceSyncsOwnTheirDescriptors)
{
    int fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    // Made before the sync takes the fence: the duplicate refers to the same fence, so the test
    // can still signal it once the number in `fence` has been closed.
    int signal = dup(fence);
    EXPECT_EQ(Sync(EGL_SYNC_NATIVE_FENCE_ANDROID, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fence}), EGL_NO_SYNC_KHR);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "no current context";
    EXPECT_TRUE(IsOpen(fence)) << "a refused call does not take the descriptor";
    MakeCurrent();

    // From a successful call on, the test must not close `fence` itself, because the number may
    // already belong to something else.
    EGLSyncKHR s = Sync(EGL_SYNC_NATIVE_FENCE_ANDROID, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fence});
    ASSERT_NE(s, EGL_NO_SYNC_KHR) << std::hex << eglGetError();
    EXPECT_FALSE(IsOpen(fence)) << "the sync owns the descriptor";
    EXPECT_EQ(Attrib(s, EGL_SYNC_TYPE_KHR), EGL_SYNC_NATIVE_FENCE_ANDROID);
    // The condition follows from how the sync was made: with a descriptor it is the fence being
    // signalled, without one it is the completion of prior commands, as checked for `w` below.
    EXPECT_EQ(Attrib(s, EGL_SYNC_CONDITION_KHR), EGL_SYNC_NATIVE_FENCE_SIGNALED_ANDROID);
    EXPECT_EQ(Attrib(s, EGL_SYNC_STATUS_KHR), EGL_UNSIGNALED_KHR);
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, 0, 0), EGL_TIMEOUT_EXPIRED_KHR);
    // The caller owns each duplicate and has to close it; the sync's own descriptor is unaffected,
    // as the waits that follow show.
    int a = eglDupNativeFenceFDANDROID(d, s), b = eglDupNativeFenceFDANDROID(d, s);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b) << "a new descriptor on every call";
    close(a);
    close(b);
    // Returns although the fence is not signalled yet; the write that signals it comes after this
    // call on the same thread.
    EXPECT_EQ(eglWaitSyncKHR(d, s, 0), EGL_TRUE) << "the context waits for the fence";

    const uint64_t one = 1;
    // Writing a 64-bit 1 through the duplicate signals the fence. The duplicate can be closed
    // straight afterwards, because the signal stays with the fence.
    ASSERT_EQ(write(signal, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    close(signal);
    EXPECT_EQ(eglClientWaitSyncKHR(d, s, 0, EGL_FOREVER_KHR), EGL_CONDITION_SATISFIED_KHR);
    EXPECT_EQ(Attrib(s, EGL_SYNC_STATUS_KHR), EGL_SIGNALED_KHR);
    EXPECT_EQ(eglDestroySyncKHR(d, s), EGL_TRUE);

    // A descriptor the kernel refuses is closed all the same.
    int pipe_fds[2];
    // The read end of a pipe is an open descriptor but no fence, so it passes the attribute checks
    // and fails only at the import. That is the difference from the EGL_BAD_MATCH case above,
    // where the call was refused early and the descriptor stayed with the caller.
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[1]);
    EXPECT_EQ(Sync(EGL_SYNC_NATIVE_FENCE_ANDROID, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, pipe_fds[0]}), EGL_NO_SYNC_KHR);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
    EXPECT_FALSE(IsOpen(pipe_fds[0]));

    // Without a descriptor: a fence of the work submitted so far.
    cmar_event *work = cmar_user_event_create(static_cast<egl_display *>(d)->device_context);
    ASSERT_NE(work, nullptr);
    // As with fence syncs, the event has to be in flight before the sync is created for the sync
    // to cover it.
    ASSERT_EQ(gles_context_add_inflight_event(Gles(), work), 0u);
    EGLSyncKHR w = Sync(EGL_SYNC_NATIVE_FENCE_ANDROID);
    ASSERT_NE(w, EGL_NO_SYNC_KHR) << std::hex << eglGetError();
    EXPECT_EQ(Attrib(w, EGL_SYNC_CONDITION_KHR), EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR);
    ASSERT_EQ(cmar_user_event_set_status(work, 0), 0u);
    EXPECT_EQ(eglClientWaitSyncKHR(d, w, 0, EGL_FOREVER_KHR), EGL_CONDITION_SATISFIED_KHR);
    // Taken after the wait was satisfied, so the fence behind the duplicate must already be
    // signalled.
    int c = eglDupNativeFenceFDANDROID(d, w);
    EXPECT_GE(c, 0);
    pollfd p = {c, POLLIN, 0};
    // The poll has a timeout of 0, so it passes only if the descriptor is readable at this moment;
    // it does not wait for a late signal.
    EXPECT_EQ(poll(&p, 1, 0), 1) << "signalled once the work is done";
    close(c);
    EXPECT_EQ(eglDestroySyncKHR(d, w), EGL_TRUE);
    cmar_event_release(work);
    // Runs whatever is still queued on the export queue before the test ends, so that a failure
    // there shows up in this test.
    EXPECT_EQ(cmar_queue_finish(static_cast<egl_context *>(ctx)->export_queue), 0u);
}

// A global because the wait hook below is a lambda without captures and cannot reach a local
// promise. It points at a promise local to one loop round, so it may be used only while that round
// has the hook set.
std::promise<void> *g_waiting = nullptr;

// A wait forever on one thread leaves eglTerminate on another free to
// finish: the wait holds its sync, not the display. The work completes only
// after the termination, so a wait that kept the display would hold
// eglTerminate until the guard below gives up.
TEST_F(EglSyncImageTest, TerminationFinishesWhileAnotherThreadWaitsForever)
{
    // The two kinds of sync are held back by different means: an event in flight on the context,
    // or a fence the test keeps a duplicate of.
    const struct {
        const char *what;
        bool native;
    } cases[] = {{"fence sync", false}, {"native fence sync", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MakeCurrent();
        cmar_event *work = nullptr;
        cctx_device_context *device = nullptr;
        int signal = -1;
        EGLSyncKHR s = EGL_NO_SYNC_KHR;
        if (c.native) {
            int fence = kgate_fence_create();
            ASSERT_GE(fence, 0);
            signal = dup(fence);
            s = Sync(EGL_SYNC_NATIVE_FENCE_ANDROID, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fence});
        } else {
            // The work event belongs to the device context that the
            // termination lets go: the test keeps it until the event goes.
            device = static_cast<egl_display *>(d)->device_context;
            cctx_retain(device);
            work = cmar_user_event_create(device);
            ASSERT_NE(work, nullptr);
            ASSERT_EQ(gles_context_add_inflight_event(Gles(), work), 0u);
            s = Sync(EGL_SYNC_FENCE_KHR);
        }
        ASSERT_NE(s, EGL_NO_SYNC_KHR) << std::hex << eglGetError();
        // No binding on this display defers the termination.
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);

        // A promise can be fulfilled only once, so each case needs a fresh one.
        std::promise<void> waiting;
        g_waiting = &waiting;
        // Fulfilled from within the client wait on the waiter thread, this tells the main thread
        // that the wait has reached the hook.
        eglp_sync_wait_hook_set([] { g_waiting->set_value(); });
        EGLint waited = 0;
        // The thread refers to d, s and waited on this stack frame, so nothing may change them or
        // leave the round before the join.
        std::thread waiter([&] { waited = eglClientWaitSyncKHR(d, s, 0, EGL_FOREVER_KHR); });
        // Without this step eglTerminate could run before the other thread had looked up its sync,
        // and the case would test a dead handle instead of a wait in progress.
        waiting.get_future().wait();
        eglp_sync_wait_hook_set(nullptr);

        // std::launch::async forces a separate thread. A deferred call would not run until get(),
        // and wait_for would then never report it as ready.
        auto terminated = std::async(std::launch::async, [&] { return eglTerminate(d); });
        // The result is only stored here; the check does not leave the test. The work is still
        // completed below, so both threads can end even when termination was held up.
        const bool finished = terminated.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "eglTerminate waits for the sync";
        // The work completes; the wait returns, and a held termination too.
        if (c.native) {
            const uint64_t one = 1;
            EXPECT_EQ(write(signal, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            close(signal);
        } else {
            EXPECT_EQ(cmar_user_event_set_status(work, 0), 0u);
        }
        // `waited` is written by the other thread without a lock, so it may be read only after
        // this join.
        waiter.join();
        EXPECT_EQ(terminated.get(), EGL_TRUE);
        // The wait still ends with its normal result although the display was terminated while it
        // ran.
        EXPECT_EQ(waited, EGL_CONDITION_SATISFIED_KHR);
        if (work != nullptr) {
            cmar_event_release(work);
            cctx_release(device);
        }

        // The fixture goes on with a display and context of its own.
        ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        // Stored in the fixture's own ctx, because the old context went with the termination and
        // the next round and the fixture go on using this member.
        ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, version);
        ASSERT_NE(ctx, EGL_NO_CONTEXT);
    }
}

// Fails the command runtime's allocation numbered g_fail_at among those the
// test's own thread makes; the runtime's threads allocate undisturbed.
pthread_t g_faulting_thread;
// The call counter starts at 0 and only goes up, so -1 matches no allocation.
int g_fail_at = -1;
int g_allocations = 0;

// Returning true makes the allocation fail. The thread check comes first, so allocations of other
// threads neither fail nor move the count.
bool FailOneAllocation()
{
    if (!pthread_equal(pthread_self(), g_faulting_thread))
        return false;
    // The count is compared before it goes up, so numbering starts at 0: with g_fail_at = 2 the
    // first two allocations succeed, the third fails, and later ones succeed again.
    return g_allocations++ == g_fail_at;
}

// The two native-fence commands fail at every allocation in turn and at a
// flush whose wake-up fails. Whatever a failure leaves queued runs later
// (the queue is finished after each attempt) and must find live memory:
// the sanitizers see a command that names freed memory or a dead stack
// frame, and the descriptor count sees a record that is never freed.
TEST_F(EglSyncImageTest, NativeFenceFailuresLeaveNoCommandOnDeadMemory)
{
    auto *display = static_cast<egl_display *>(d);
    cmar_queue *queue = static_cast<egl_context *>(ctx)->export_queue;
    // Already complete, so a command that waits for it can run as soon as it is queued, and
    // finishing the queue after each attempt does not block.
    cmar_event *done = cmar_user_event_create(display->device_context);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(cmar_user_event_set_status(done, 0), 0u);
    const struct {
        const char *what;
        std::function<bool()> run; // true when the command was made
    } ops[] = {
        {"fence filled after an event",
         [&] {
             eglp_native_fence *fence = eglp_native_fence_create_from_event(queue, display, done, nullptr);
             if (fence == nullptr)
                 return false;
             // Asked for without finishing the queue first: the fence has a descriptor as soon as
             // it is created, even if the command that fills it has yet to run.
             int fd = eglp_native_fence_dup_fd(fence);
             EXPECT_GE(fd, 0);
             if (fd >= 0)
                 close(fd);
             eglp_native_fence_release(fence);
             return true;
         }},
        {"event waiting for a fence",
         [&] {
             int fence = kgate_fence_create();
             EXPECT_GE(fence, 0);
             const uint64_t one = 1;
             // Signalled before the event is made, so neither the wait below nor a command left
             // over from a failed attempt can block.
             EXPECT_EQ(write(fence, &one, sizeof one), static_cast<ssize_t>(sizeof one)) << "signalled";
             // The descriptor is handed over whatever the outcome. This lambda closes it on
             // neither path, and the descriptor count after each attempt checks that the callee
             // did.
             cmar_event *event = eglp_event_from_native_fence_fd(display, queue, fence);
             if (event == nullptr)
                 return false;
             EXPECT_EQ(cmar_event_wait(event), 0);
             cmar_event_release(event);
             return true;
         }},
    };
    // Set before the fault hook is installed, as the hook compares every caller with it.
    g_faulting_thread = pthread_self();
    for (const auto &op : ops) {
        SCOPED_TRACE(op.what);
        const uint32_t before = OpenDescriptors();
        bool made = false;
        // Goes on until an attempt succeeds. If an operation makes three allocations, attempts 0,
        // 1 and 2 fail, attempt 3 meets no fault and succeeds, and the loop leaves g_fail_at at 4.
        // The bound of 64 stops an operation that never succeeds.
        for (g_fail_at = 0; !made && g_fail_at < 64; g_fail_at++) {
            SCOPED_TRACE(testing::Message() << "allocation " << g_fail_at);
            g_allocations = 0;
            cmarp_mem_fault_hook = FailOneAllocation;
            made = op.run();
            // Taken away before the queue is finished, so only the operation itself meets the
            // fault and leftover commands run under normal conditions.
            cmarp_mem_fault_hook = nullptr;
            EXPECT_EQ(cmar_queue_finish(queue), 0u);
            // Compared only after the queue has finished, because a queued command may hold its
            // record and descriptor until it has run.
            EXPECT_EQ(OpenDescriptors(), before) << "every record and descriptor given back";
        }
        EXPECT_TRUE(made);
        // The increment also runs after the successful attempt, so a first-try success ends at 1.
        // A value above 1 proves that at least one attempt failed.
        EXPECT_GT(g_fail_at, 1) << "some allocation failed on the way";

        // Static so that the hook, a lambda without captures, can use it. It is reset by
        // assignment because the initialiser of a static runs only once, not for each operation.
        static int wakes_failed;
        wakes_failed = 0;
        // Fails the first wake-up and lets later ones through: the first call sees 0 and returns
        // 1, the following ones return 0.
        cmarp_seams_current.wake_fault = [] { return wakes_failed++ == 0 ? 1u : 0u; };
        EXPECT_FALSE(op.run()) << "a flush that could not wake the runtime fails";
        // Removed before the queue is finished, whose wake-up then goes through and runs the
        // command the failed flush left behind.
        cmarp_seams_current.wake_fault = nullptr;
        // A count of one shows that the operation gave up after the failed wake-up and did not try
        // again.
        EXPECT_EQ(wakes_failed, 1);
        EXPECT_EQ(cmar_queue_finish(queue), 0u) << "the queued command runs at the next wake-up";
        EXPECT_EQ(OpenDescriptors(), before);
    }
    cmar_event_release(done);
}

// dma-buf imports: bottom-up planes, plane order, and the attribute rules.
TEST_F(EglSyncImageTest, DmaBufImportsFollowTheirPlanes)
{
    auto *display = static_cast<egl_display *>(d);
    // 64 * 32 * 2 = 4096 bytes, more than the 3072 that either NV12 or YV12 takes at this size.
    int fd = DmaBuf(W * H * 2);
    ASSERT_GE(fd, 0);

    egl_color_buffer *b = nullptr;
    std::vector<EGLint> up = Nv12(fd, -W, -W);
    ASSERT_EQ(eglp_image_import_dma_buf(display, nullptr, up.data(), &b), EGL_SUCCESS);
    // The bottom-up order is kept as a flag on the buffer, while the planes are stored with a
    // positive stride from their lowest address.
    EXPECT_EQ(egl_color_buffer_get_y_inversion(b), 1u);
    // Each plane starts at its first row: luma at 0, chroma (half the rows)
    // right after the luma.
    const uint8_t luma = 0x5A, chroma = 0xC3;
    // The list named offsets 1984 and 3008. Going back over the other rows gives 1984 - 31 * 64 =
    // 0 for luma and 3008 - 15 * 64 = 2048 for chroma, so the two marker bytes go there.
    ASSERT_EQ(pwrite(fd, &luma, 1, 0), 1);
    ASSERT_EQ(pwrite(fd, &chroma, 1, W * H), 1);
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    // The markers were written through the descriptor, so the mapping is brought up to date for
    // the CPU before it is read.
    egl_color_buffer_flush_mapping_to_cpu(b);
    EXPECT_EQ(*static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 0)), luma);
    EXPECT_EQ(*static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 1)), chroma);
    EXPECT_EQ(egl_color_buffer_get_line_stride(b, 0), static_cast<uint32_t>(W));
    egl_color_buffer_release(b);

    // The same list goes through the public entry point, where both planes make up a single colour
    // buffer.
    EGLImageKHR image = Image(EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, up);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(eglp_image_get_num_color_buffers(image), 1u);
    EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_TRUE);
    EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    // YV12 gives V before U; the buffer keeps Y, U, V.
    const EGLint yv12[] = {EGL_WIDTH,
                           W,
                           EGL_HEIGHT,
                           H,
                           EGL_LINUX_DRM_FOURCC_EXT,
                           static_cast<EGLint>(Fourcc("YV12")),
                           EGL_DMA_BUF_PLANE0_FD_EXT,
                           fd,
                           EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                           0,
                           EGL_DMA_BUF_PLANE0_PITCH_EXT,
                           W,
                           EGL_DMA_BUF_PLANE1_FD_EXT,
                           fd,
                           EGL_DMA_BUF_PLANE1_OFFSET_EXT,
                           W * H, // V
                           EGL_DMA_BUF_PLANE1_PITCH_EXT,
                           W / 2,
                           EGL_DMA_BUF_PLANE2_FD_EXT,
                           fd,
                           EGL_DMA_BUF_PLANE2_OFFSET_EXT,
                           W * H + W * H / 4, // U
                           EGL_DMA_BUF_PLANE2_PITCH_EXT,
                           W / 2,
                           EGL_NONE};
    ASSERT_EQ(eglp_image_import_dma_buf(display, nullptr, yv12, &b), EGL_SUCCESS);
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    // U was given as the third plane at 2048 + 512 = 2560 and has to come out at index 1; V, given
    // second at 2048, has to come out at index 2.
    EXPECT_EQ(b->planes[1].offset, W * H + W * H / 4) << "U second";
    EXPECT_EQ(b->planes[2].offset, W * H) << "V third";
    egl_color_buffer_release(b);

    // Takes off the closing EGL_NONE before adding the extra pairs, since attributes after the
    // terminator would never be read. It works on a copy, so the list passed in stays whole.
    auto with = [&](std::vector<EGLint> list, std::vector<EGLint> extra) {
        list.pop_back();
        list.insert(list.end(), extra.begin(), extra.end());
        list.push_back(EGL_NONE);
        return list;
    };
    // Each row is meant to break one rule, so the error code tells which check refused it. In
    // "rows before the buffer", for example, a pitch of -256 from offset 0 would put the second
    // row at -256.
    const struct {
        const char *what;
        EGLenum target;
        EGLContext context;
        std::vector<EGLint> list;
        EGLint error;
    } refused[] = {
        {"mixed pitches", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT, Nv12(fd, W, -W), EGL_BAD_PARAMETER},
        {"texture level on a dma-buf", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT,
         with(Nv12(fd, W, W), {EGL_GL_TEXTURE_LEVEL_KHR, 0}), EGL_BAD_MATCH},
        {"width on a texture", EGL_GL_TEXTURE_2D_KHR, ctx, {EGL_WIDTH, 4}, EGL_BAD_MATCH},
        {"texture without a context", EGL_GL_TEXTURE_2D_KHR, EGL_NO_CONTEXT, {}, EGL_BAD_CONTEXT},
        {"pixmap with a context", EGL_NATIVE_PIXMAP_KHR, ctx, {}, EGL_BAD_PARAMETER},
        {"unknown fourcc",
         EGL_LINUX_DMA_BUF_EXT,
         EGL_NO_CONTEXT,
         {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(Fourcc("ZZZZ"))},
         EGL_BAD_MATCH},
        {"plane beyond the count", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT,
         with(Nv12(fd, W, W), {EGL_DMA_BUF_PLANE2_PITCH_EXT, W}), EGL_BAD_ATTRIBUTE},
        {"modifier half given", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT,
         with(Nv12(fd, W, W), {EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT, 0}), EGL_BAD_PARAMETER},
        {"siting hint", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT,
         with(Nv12(fd, W, W), {EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT, 7}), EGL_BAD_ATTRIBUTE},
        {"colour space value", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT, with(Nv12(fd, W, W), {EGL_GL_COLORSPACE, 5}),
         EGL_BAD_PARAMETER},
        {"preserved value", EGL_LINUX_DMA_BUF_EXT, EGL_NO_CONTEXT, with(Nv12(fd, W, W), {EGL_IMAGE_PRESERVED_KHR, 2}),
         EGL_BAD_ATTRIBUTE},
        {"missing pitch",
         EGL_LINUX_DMA_BUF_EXT,
         EGL_NO_CONTEXT,
         {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(Fourcc("AB24")),
          EGL_DMA_BUF_PLANE0_FD_EXT, fd, EGL_DMA_BUF_PLANE0_OFFSET_EXT, 0},
         EGL_BAD_PARAMETER},
        {"rows before the buffer",
         EGL_LINUX_DMA_BUF_EXT,
         EGL_NO_CONTEXT,
         {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(Fourcc("AB24")),
          EGL_DMA_BUF_PLANE0_FD_EXT, fd, EGL_DMA_BUF_PLANE0_OFFSET_EXT, 0, EGL_DMA_BUF_PLANE0_PITCH_EXT, -4 * W},
         EGL_BAD_PARAMETER},
        {"no texture behind the name", EGL_GL_TEXTURE_2D_KHR, ctx, {}, EGL_BAD_PARAMETER},
    };
    for (const auto &r : refused) {
        // The client buffer is null in every row. A dma-buf import takes no client buffer, and for
        // a texture target null is the name 0, which is what the last row relies on.
        EXPECT_EQ(Image(r.context, r.target, nullptr, r.list), EGL_NO_IMAGE_KHR) << r.what;
        EXPECT_EQ(eglGetError(), r.error) << r.what;
    }
    // Neither the destroyed image nor a refused call leaves an entry in the display's list.
    EXPECT_EQ(display->images.head, nullptr);
    close(fd);
}

// GL sources map the export's status to EGL errors: a texture level that
// can be exported, one exported already, an incomplete chain, the wrong
// kind of texture.
TEST_F(EglSyncImageTest, GlExportStatusesBecomeEglErrors)
{
    MakeCurrent();
    GLuint textures[3] = {};
    glGenTextures(3, textures);
    // 16 * 16 * 4 = 1024 bytes, enough for the 16 x 16 levels and also for the 4 x 4 one, which
    // reads only the start.
    const std::vector<uint8_t> texels(16 * 16 * 4, 0x40);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The sizes go 16, 8, 4, so this is level 2 with no 8 x 8 level 1 below it. The gap makes the
    // texture incomplete, whichever level is asked for.
    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_CUBE_MAP, textures[2]);
    // The six face enums are consecutive. All faces get a level 0 of the same size, so the cube
    // map can be exported and the refusal of it below is due to the target alone.
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
        glTexImage2D(face, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // EGL takes a GL object's name as the pointer value itself; nothing is ever read through it.
    auto buffer = [](GLuint name) { return reinterpret_cast<EGLClientBuffer>(uintptr_t{name}); };

    // This image has to stay alive until the table has run: the "exported already" row depends on
    // it.
    EGLImageKHR image = Image(ctx, EGL_GL_TEXTURE_2D_KHR, buffer(textures[0]), {});
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(eglp_image_get_num_color_buffers(image), 1u);
    const struct {
        const char *what;
        EGLenum target;
        GLuint name;
        std::vector<EGLint> list;
        EGLint error;
    } refused[] = {
        {"exported already", EGL_GL_TEXTURE_2D_KHR, textures[0], {}, EGL_BAD_ACCESS},
        {"levels 0 and 2 without 1", EGL_GL_TEXTURE_2D_KHR, textures[1], {}, EGL_BAD_PARAMETER},
        {"level 2 of it", EGL_GL_TEXTURE_2D_KHR, textures[1], {EGL_GL_TEXTURE_LEVEL_KHR, 2}, EGL_BAD_PARAMETER},
        {"a face of a 2D texture", EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR, textures[0], {}, EGL_BAD_PARAMETER},
        {"a cube map as 2D", EGL_GL_TEXTURE_2D_KHR, textures[2], {}, EGL_BAD_PARAMETER},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(Image(ctx, r.target, buffer(r.name), r.list), EGL_NO_IMAGE_KHR) << r.what;
        EXPECT_EQ(eglGetError(), r.error) << r.what;
    }
    // The cube map refused as a 2D texture above is accepted when one of its faces is named.
    EGLImageKHR face = Image(ctx, EGL_GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_KHR, buffer(textures[2]), {});
    ASSERT_NE(face, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the exports leave no GL error";
    EXPECT_EQ(eglDestroyImageKHR(d, face), EGL_TRUE);
    EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_TRUE);
    glDeleteTextures(3, textures);
    // A multisampled renderbuffer has no single image to give: refused
    // before its attributes are looked at.
    GLuint multisampled = 0;
    glGenRenderbuffers(1, &multisampled);
    glBindRenderbuffer(GL_RENDERBUFFER, multisampled);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 16, 16);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The second list holds a value that a dma-buf import answers with EGL_BAD_ATTRIBUTE. Getting
    // EGL_BAD_PARAMETER for both lists proves that the sample count is checked first.
    for (const std::vector<EGLint> &list : {std::vector<EGLint>{}, std::vector<EGLint>{EGL_IMAGE_PRESERVED_KHR, 2}}) {
        EXPECT_EQ(Image(ctx, EGL_GL_RENDERBUFFER_KHR, buffer(multisampled), list), EGL_NO_IMAGE_KHR);
        EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER) << list.size() << " attribute values";
    }
    glDeleteRenderbuffers(1, &multisampled);
    // Renderbuffers are real: a name without one is a bad parameter.
    EXPECT_EQ(Image(ctx, EGL_GL_RENDERBUFFER_KHR, reinterpret_cast<EGLClientBuffer>(uintptr_t{1}), {}),
              EGL_NO_IMAGE_KHR);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// Window-system buffers, the crop rectangle and the accessors.
TEST_F(EglSyncImageTest, PixmapImagesCarryTheirCropAndFacts)
{
    auto *display = static_cast<egl_display *>(d);
    // Makes the fake pixmap report two layers, each of which becomes one colour buffer of the
    // image.
    fake.pixmap_layers = 2;
    EGLImageKHR image =
        Image(EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, reinterpret_cast<EGLClientBuffer>(uintptr_t{9}), {});
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(eglp_image_get_num_color_buffers(image), 2u);
    // Left without values on purpose of the call: they are read only in the case where
    // eglp_image_get_crop returns 1.
    int32_t x, y, w, h, sw, sh;
    EXPECT_EQ(eglp_image_get_crop(image, &x, &y, &w, &h, &sw, &sh), 0u) << "a crop of the whole image is none";

    // The accessors find listed images only.
    cobj_template *plane = eglp_image_retain_color_buffer_for_display(display, image, 1);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(cobj_surface_get_width(plane), fake.width);
    // A retained colour buffer belongs to the caller and needs a release of its own, apart from
    // the image's destruction.
    cobj_template_release(plane);
    EXPECT_EQ(eglp_image_retain_color_buffer_for_display(display, image, 2), nullptr) << "past the planes";
    // This variant takes no display and depends on the current context, so index 0, though valid,
    // gives null until MakeCurrent() has run.
    EXPECT_EQ(eglp_image_retain_color_buffer(image, 0), nullptr) << "no current context";
    int32_t type = -1;
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_type(image, nullptr, &type), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    MakeCurrent();
    plane = eglp_image_retain_color_buffer(image, 0);
    EXPECT_NE(plane, nullptr);
    cobj_template_release(plane);
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_type(image, nullptr, &type), EGL_TRUE);
    EXPECT_EQ(type, EGLP_IMPORT_OWN);
    uint64_t size = 0;
    EXPECT_EQ(vexa_egl_image_get_buffer_size(image, nullptr, &size), EGL_TRUE);
    // Only a lower bound, as alignment may add padding. The width is widened first, so the product
    // is worked out in 64 bits.
    EXPECT_GE(size, uint64_t{fake.width} * fake.height * 4);
    int32_t dup_fd = -1;
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_phandle(image, nullptr, &dup_fd), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER) << "no dma-buf behind own memory";
    EXPECT_EQ(vexa_egl_image_get_buffer_size(image, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_TRUE);
    // The handle still has its old value, but the image has left the list, so the lookup finds
    // nothing.
    EXPECT_EQ(eglp_image_retain_color_buffer_for_display(display, image, 0), nullptr);
    EXPECT_EQ(vexa_egl_image_get_buffer_size(image, nullptr, &size), EGL_FALSE);

    // The configured crop: taken when inside the image, else ignored.
    fake.pixmap_layers = 1;
    // The refused values are a width of 0, a rectangle whose right edge is at 60 + 8 = 68, one
    // that starts at the origin and crops nothing off, and text that holds no rectangle.
    const struct {
        const char *value;
        bool taken;
    } crops[] = {{"4,2,16,8", true}, {"4,2,0,8", false}, {"60,0,8,8", false}, {"0,0,64,32", false}, {"x", false}};
    for (const auto &c : crops) {
        // Set before the image is made, which is why every value gets an image of its own.
        vexa_test::set_setting("VEXA_CROP_RECTANGLE", c.value);
        image = Image(EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, reinterpret_cast<EGLClientBuffer>(uintptr_t{9}), {});
        // A crop that is not taken does not make image creation fail; the image simply reports
        // none.
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        EXPECT_EQ(eglp_image_get_crop(image, &x, &y, &w, &h, &sw, &sh), c.taken ? 1u : 0u) << c.value;
        if (c.taken) {
            EXPECT_EQ(x, 4);
            EXPECT_EQ(y, 2);
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 8);
            EXPECT_EQ(sw, static_cast<int32_t>(fake.width)) << "the source's size stays";
            EXPECT_EQ(sh, static_cast<int32_t>(fake.height));
        }
        EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_TRUE);
    }
    vexa_test::set_setting("VEXA_CROP_RECTANGLE", nullptr);

    // A dma-buf image hands out new duplicates of its descriptor.
    int fd = DmaBuf(W * H * 4);
    ASSERT_GE(fd, 0);
    // AB24 has four bytes per pixel: a pitch of 64 * 4 = 256 over 32 rows fills exactly the 8192
    // bytes of the buffer.
    image =
        Image(EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr,
              {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(Fourcc("AB24")),
               EGL_DMA_BUF_PLANE0_FD_EXT, fd, EGL_DMA_BUF_PLANE0_OFFSET_EXT, 0, EGL_DMA_BUF_PLANE0_PITCH_EXT, W * 4});
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_type(image, nullptr, &type), EGL_TRUE);
    EXPECT_EQ(type, EGLP_IMPORT_DMA_BUF);
    int a = -1, b = -1;
    // Each call gives a descriptor that the caller has to close, unlike the pixmap image above,
    // which has none to give.
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_phandle(image, nullptr, &a), EGL_TRUE);
    EXPECT_EQ(vexa_egl_image_get_buffer_ext_phandle(image, nullptr, &b), EGL_TRUE);
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b);
    close(a);
    close(b);
    EXPECT_EQ(eglDestroyImageKHR(d, image), EGL_TRUE);
    close(fd);
}

// The queries of importable fourccs and their modifiers.
TEST_F(EglSyncImageTest, DmaBufQueriesListTheTables)
{
    EGLint count = 0;
    // With a maximum of 0 the array may be null, and the count is the total number of formats. An
    // application asks this way first to size its array.
    EXPECT_EQ(eglQueryDmaBufFormatsEXT(d, 0, nullptr, &count), EGL_TRUE);
    // Pins the length of the format table, so adding or removing a format means changing this
    // number, the one below and perhaps the last entry checked.
    EXPECT_EQ(count, 43);
    EGLint formats[5] = {};
    EXPECT_EQ(eglQueryDmaBufFormatsEXT(d, 5, formats, &count), EGL_TRUE);
    // With a smaller maximum the count is the number written, not the total.
    EXPECT_EQ(count, 5);
    const char *first[] = {"RG16", "BG16", "AR15", "AB15", "RA15"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(static_cast<uint32_t>(formats[i]), Fourcc(first[i])) << i;
    // Room for more than there are: the count stays at 43, so the last format is at index 42.
    std::vector<EGLint> all(50, 0);
    EXPECT_EQ(eglQueryDmaBufFormatsEXT(d, 50, all.data(), &count), EGL_TRUE);
    EXPECT_EQ(count, 43);
    EXPECT_EQ(static_cast<uint32_t>(all[42]), Fourcc("Q401"));

    // The rows are a negative maximum, a positive maximum without an array, and a missing count.
    // Both queries have to refuse all three.
    const struct {
        EGLint max;
        bool array;
        bool count;
    } bad[] = {{-1, true, true}, {2, false, true}, {0, true, false}};
    for (const auto &b : bad) {
        EXPECT_EQ(eglQueryDmaBufFormatsEXT(d, b.max, b.array ? formats : nullptr, b.count ? &count : nullptr),
                  EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
        EGLuint64KHR mods[2];
        EXPECT_EQ(eglQueryDmaBufModifiersEXT(d, static_cast<EGLint>(Fourcc("AB24")), b.max, b.array ? mods : nullptr,
                                             nullptr, b.count ? &count : nullptr),
                  EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    }
    EXPECT_EQ(eglQueryDmaBufModifiersEXT(d, static_cast<EGLint>(Fourcc("ZZZZ")), 0, nullptr, nullptr, &count),
              EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    // Every modifier reported makes a format the import accepts.
    for (const char *code : {"AB24", "NV12", "R8  "}) {
        EGLint n = -1;
        ASSERT_EQ(eglQueryDmaBufModifiersEXT(d, static_cast<EGLint>(Fourcc(code)), 0, nullptr, nullptr, &n), EGL_TRUE)
            << code;
        ASSERT_GE(n, 0);
        // One element more than needed, holding the marker 7, shows whether the query writes past
        // n. It also keeps the vector non-empty when a format has no modifiers.
        std::vector<EGLuint64KHR> mods(static_cast<size_t>(n) + 1, 7);
        // 7 is neither EGL_TRUE nor EGL_FALSE, so an entry the query skipped fails the comparison
        // below.
        std::vector<EGLBoolean> external(mods.size(), 7);
        EGLint m = -1;
        // With n = 0 a second call would only ask for the count again, so there is nothing to
        // fetch.
        if (n > 0) {
            ASSERT_EQ(
                eglQueryDmaBufModifiersEXT(d, static_cast<EGLint>(Fourcc(code)), n, mods.data(), external.data(), &m),
                EGL_TRUE);
            EXPECT_EQ(m, n);
        }
        for (EGLint i = 0; i < n; i++) {
            EXPECT_NE(egl_cobj_surface_format_create(Fourcc(code), mods[i], 0), 0u)
                << code << " " << std::hex << mods[i];
            // YUV formats can be sampled only through the external texture target, so the query
            // has to flag them for each modifier.
            EXPECT_EQ(external[i], eglp_fourcc_is_yuv(Fourcc(code)) ? EGL_TRUE : EGL_FALSE);
        }
        EXPECT_EQ(mods[n], 7u) << "nothing written past the count";
    }
}

// Blob-cache functions are registered once per display and reach the
// current context.
TEST_F(EglSyncImageTest, BlobCacheCallbacksRegisterOnce)
{
    auto *display = static_cast<egl_display *>(d);
    // Lambdas without captures convert to the plain function pointers that the registration takes.
    auto set = [](const void *, long, const void *, long) {};
    auto get = [](const void *, long, void *, long) -> long { return 0; };
    // Both functions are needed. The refused call must leave nothing registered, or the valid
    // registration below would be turned down as a repeat.
    EXPECT_EQ(egl_register_gles_blob_cache_callbacks(display, set, nullptr), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    MakeCurrent();
    // The context is already current but has no cache yet, so the check after the registration
    // shows that it reaches a context bound earlier.
    EXPECT_EQ(Gles()->blob_cache, nullptr);
    EXPECT_EQ(egl_register_gles_blob_cache_callbacks(display, set, get), EGL_SUCCESS);
    EXPECT_NE(Gles()->blob_cache, nullptr);
    // Refused even though the functions are the same as the first time.
    EXPECT_EQ(egl_register_gles_blob_cache_callbacks(display, set, get), EGL_BAD_PARAMETER) << "already registered";
    EXPECT_EQ(egl_register_gles_blob_cache_callbacks(nullptr, set, get), EGL_BAD_DISPLAY);
}

// Termination frees what the application left and closes its descriptors.
TEST_F(EglSyncImageTest, TerminationFreesImagesAndSyncs)
{
    // Also read after eglTerminate below, which empties the display's lists but leaves this object
    // in place.
    auto *display = static_cast<egl_display *>(d);
    MakeCurrent();
    // Compared over a display brought up anew: termination also closes the
    // device's own descriptors.
    const uint32_t before = OpenDescriptors();
    int fd = DmaBuf(W * H * 4);
    ASSERT_GE(fd, 0);
    EGLImageKHR image =
        Image(EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr,
              {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_LINUX_DRM_FOURCC_EXT, static_cast<EGLint>(Fourcc("AB24")),
               EGL_DMA_BUF_PLANE0_FD_EXT, fd, EGL_DMA_BUF_PLANE0_OFFSET_EXT, 0, EGL_DMA_BUF_PLANE0_PITCH_EXT, W * 4});
    // Closed right after the import, so a descriptor still open for this buffer is the image's
    // own.
    close(fd);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    int fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    EGLSyncKHR native = Sync(EGL_SYNC_NATIVE_FENCE_ANDROID, {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fence});
    ASSERT_NE(native, EGL_NO_SYNC_KHR);
    EGLSyncKHR fenced = Sync(EGL_SYNC_FENCE_KHR);
    ASSERT_NE(fenced, EGL_NO_SYNC_KHR);
    // Shows that the image and the syncs do hold descriptors; without this the final comparison
    // could pass with nothing to close.
    EXPECT_GT(OpenDescriptors(), before);

    // Unbound first, since a context that is still current would put off the termination and leave
    // the lists filled.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    EXPECT_EQ(display->images.head, nullptr);
    EXPECT_EQ(display->syncs.head, nullptr);

    // The fixture ends with a display and context of its own.
    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, version);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    MakeCurrent();
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor left open";
}

} // namespace
