/*
 * Stands in for the platform side of EGL, so that tests can steer what it answers and see how EGL
 * calls it. The constructor fills the table with lambdas that capture nothing and ignore the
 * context pointer they are passed; they reach the object through one global pointer, so one fake
 * should be alive at a time. A test builds the fake, sets its answers, calls install() before the
 * display is obtained, runs EGL and then reads the record. Answers are read at each call, so they
 * can be changed between calls.
 */
#ifndef VEXA_TESTS_EGL_FAKE_WINSYS_H
#define VEXA_TESTS_EGL_FAKE_WINSYS_H

// A fake window system for EGL tests: a table whose slots record each call,
// answer with set values (present result, sync method, buffer ages) and hand
// out colour buffers of their own memory. install() makes it the table
// eglGetDisplay takes. Compiled with the build's VEXA_WINSYS_* definition,
// as the table's shape is the build's.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_winsys.h"

struct egl_fake_winsys;
// Set at the end of the constructor and cleared by the destructor. A second fake built while the
// first lives takes over the calls made through either table.
inline egl_fake_winsys *g_egl_fake_winsys = nullptr;

struct egl_fake_winsys {
    // Answers.
    int32_t present_result = 1;
    uint32_t sync_method = 0;
    // When empty, no age is set on the buffer at all. With {0, 2} the first buffer gets 0 and
    // every later one 2.
    std::vector<int32_t> ages; // of the buffers acquired in turn; the last one repeats
    int32_t native_valid = 1;
    // The layout is widened to 64 bits before the shift, so no bits are lost. pixmap_format copies
    // this value at construction and does not follow later changes.
    uint64_t format = static_cast<uint64_t>(0xBB000) | static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23;
    uint32_t width = 64, height = 32;
    egl_display *display = nullptr; // where the buffers come from
    // Owned here: set_native_buffer and the destructor close it. The slot hands out this same
    // number, not a duplicate.
    int32_t native_fd = -1;         // answer of get_native_buffer_fd; -1: EGL_BAD_PARAMETER
    // Native pixmaps: the format match_native_pixmap answers, the layers and
    // protection mark of the groups get_native_color_buffers makes (or the one
    // buffer it hands out, retained, when set), its failure, and the answer
    // of wait_native.
    uint64_t pixmap_format = format;
    uint32_t pixmap_layers = 1;
    int32_t pixmap_protected = 0;
    int32_t color_buffers_result = EGLP_SUCCESS;
    egl_color_buffer *pixmap_buffer = nullptr;
    int32_t wait_native_result = 1;
    // Windows: the non-thread-safe mark and fence of acquired buffers (the
    // fence is handed over once), the answers of the single-buffer slots,
    // and a buffer of its own that acquire_buffer hands out again (retained)
    // when set.
    uint32_t non_thread_safe = 0;
    int32_t acquire_fence = -1;
    int32_t single_mode_result = 1;
    int32_t present_single_result = 1;
    egl_color_buffer *window_buffer = nullptr;

    // Record.
    std::vector<std::string> calls;
    // Counts successful acquires only, and is the index into ages.
    uint32_t acquired = 0;
    // Both present slots append here, but only present_buffer fills the rectangle and fence lists,
    // so the indices stop matching once a test uses both. Compare the pointers; the buffers may
    // already be gone.
    std::vector<egl_color_buffer *> presented; // not retained
    std::vector<int32_t> presented_rect_counts;
    std::vector<std::vector<int32_t>> presented_rects; // copies, empty for NULL
    std::vector<int32_t> presented_fences;             // the buffer's fence when shown
    std::vector<int32_t> single_modes;                 // set_single_buffer_mode's flags
    std::vector<int32_t> single_finals;                // present_single_buffer's flags
    std::vector<int32_t> intervals;
    std::vector<int32_t> compressions; // create_window_surface's last argument
    std::vector<void *> pixmaps;       // given to create_pixmap_surface

    egl_winsys_implementation table{};

    egl_fake_winsys()
    {
        table.probe_native_display = [](void *, const int32_t *, int32_t *valid) -> int32_t {
            self()->calls.push_back("probe_native_display");
            *valid = self()->native_valid;
            return EGLP_SUCCESS;
        };
        table.display_init = [](void *, egl_display *, const int32_t *) -> void * {
            self()->calls.push_back("display_init");
            return self();
        };
        table.display_term = [](void *) { self()->calls.push_back("display_term"); };
        table.update_configs = [](void *, int32_t **, uint32_t) { self()->calls.push_back("update_configs"); };
        // A nonzero flag makes creation fail with *out untouched, yet the call and its compression
        // are already recorded. On success the native window pointer itself serves as the surface
        // handle.
        table.create_window_surface = [](void *, void *window, void *, const void *, uint32_t, void **out, int32_t flag,
                                         int32_t compression) -> int32_t {
            self()->calls.push_back("create_window_surface");
            self()->compressions.push_back(compression);
            if (flag != 0)
                return EGLP_BAD_ALLOC;
            *out = window;
            return EGLP_SUCCESS;
        };
        table.destroy_surface = [](void *, void *) { self()->calls.push_back("destroy_surface"); };
        table.acquire_buffer = [](void *, void *, egl_color_buffer **out) -> int32_t {
            egl_fake_winsys *f = self();
            f->calls.push_back("acquire_buffer");
            // The retain gives this hand-out a reference of its own, as a newly made buffer has;
            // without it the caller's release would use up the test's reference.
            if (f->window_buffer != nullptr)
                egl_color_buffer_retain(f->window_buffer);
            *out = f->window_buffer != nullptr ? f->window_buffer : f->make_buffer();
            // Leaving before the steps below means a failed acquire uses up neither an age nor the
            // fence.
            if (*out == nullptr)
                return EGLP_BAD_ALLOC;
            // The index is clamped to the last entry: with three ages and acquired at 5, entry 2
            // is used.
            if (!f->ages.empty())
                egl_color_buffer_set_age(*out,
                                         f->ages[f->acquired < f->ages.size() ? f->acquired : f->ages.size() - 1]);
            egl_color_buffer_set_early_display(*out, f->sync_method);
            egl_color_buffer_set_non_thread_safe(*out, f->non_thread_safe);
            if (f->acquire_fence >= 0) {
                egl_color_buffer_set_fence(*out, f->acquire_fence);
                // Cleared so that one descriptor never ends up on two buffers; a test sets it
                // again for another fence.
                f->acquire_fence = -1;
            }
            f->acquired++;
            return EGLP_SUCCESS;
        };
        table.present_buffer = [](void *, void *, egl_color_buffer *buffer, int32_t count,
                                  const int32_t *rects) -> int32_t {
            egl_fake_winsys *f = self();
            f->calls.push_back("present_buffer");
            f->presented.push_back(buffer);
            f->presented_rect_counts.push_back(count);
            // An entry is added even when rects is NULL, which keeps this list in step with
            // presented_rect_counts.
            f->presented_rects.emplace_back();
            // Each rectangle is four integers, so a count of 2 copies 8 values. The copy stays
            // readable after the caller's array is gone.
            if (rects != nullptr)
                f->presented_rects.back().assign(rects, rects + 4 * count);
            // Read during the call, because the buffer's fence may change afterwards. A null
            // buffer is recorded as -1.
            f->presented_fences.push_back(buffer != nullptr ? egl_color_buffer_get_fence(buffer) : -1);
            return f->present_result;
        };
        table.set_single_buffer_mode = [](void *, int32_t enter, void *) -> int32_t {
            self()->calls.push_back("set_single_buffer_mode");
            self()->single_modes.push_back(enter);
            return self()->single_mode_result;
        };
        table.present_single_buffer = [](void *, egl_color_buffer *buffer, int32_t final_flag) -> int32_t {
            egl_fake_winsys *f = self();
            f->calls.push_back("present_single_buffer");
            f->presented.push_back(buffer);
            f->single_finals.push_back(final_flag);
            return f->present_single_result;
        };
        table.set_swap_interval = [](void *, void *, int32_t interval) {
            self()->calls.push_back("set_swap_interval");
            self()->intervals.push_back(interval);
        };
        table.get_native_color_buffers = [](void *, uint32_t target, const void *, void *, const int32_t *,
                                            egl_color_buffer_group **out) -> int32_t {
            egl_fake_winsys *f = self();
            f->calls.push_back("get_native_color_buffers");
            if (target != 0x30B0) // EGL_NATIVE_PIXMAP_KHR
                return EGLP_BAD_PARAMETER;
            if (f->color_buffers_result != EGLP_SUCCESS)
                return f->color_buffers_result;
            egl_color_buffer_group *g = egl_color_buffer_group_create(f->display, f->pixmap_layers);
            if (g == nullptr)
                return EGLP_BAD_ALLOC;
            // With pixmap_buffer set, every layer holds the same buffer, retained once per layer.
            for (uint32_t i = 0; i < f->pixmap_layers; i++) {
                egl_color_buffer *b = f->pixmap_buffer;
                if (b != nullptr)
                    egl_color_buffer_retain(b);
                else
                    b = f->make_buffer();
                // Protected memory is the kernel's; the mark is what EGL reads.
                if (b != nullptr && f->pixmap_protected)
                    b->is_protected = 1;
                if (b == nullptr) {
                    // Undoes the layers already set: a failure at i = 2 releases layers 0 and 1
                    // before the group is freed.
                    for (uint32_t j = 0; j < i; j++)
                        egl_color_buffer_release(egl_color_buffer_group_get_layer(g, j));
                    egl_color_buffer_group_free(g);
                    return EGLP_BAD_ALLOC;
                }
                egl_color_buffer_group_set_layer(g, i, b);
            }
            *out = g;
            return EGLP_SUCCESS;
        };
        table.create_pixmap_surface = [](void *, void *pixmap, void *, void **out) -> int32_t {
            self()->calls.push_back("create_pixmap_surface");
            self()->pixmaps.push_back(pixmap);
            *out = pixmap;
            return EGLP_SUCCESS;
        };
        table.match_native_pixmap = [](void *, void *, const void *) -> uint64_t {
            self()->calls.push_back("match_native_pixmap");
            return self()->pixmap_format;
        };
        table.wait_native = [](void *, int32_t) -> int32_t {
            self()->calls.push_back("wait_native");
            return self()->wait_native_result;
        };
        // Reports the fields make_buffer sizes buffers with, so changing them acts as a window
        // resize for buffers made from then on. Other attributes answer -1.
        table.query_window_attribute = [](void *, int32_t attribute) -> int32_t {
            self()->calls.push_back("query_window_attribute");
            if (attribute == 0x3057) // EGL_WIDTH
                return static_cast<int32_t>(self()->width);
            if (attribute == 0x3056) // EGL_HEIGHT
                return static_cast<int32_t>(self()->height);
            return -1;
        };
        table.release_buffer = [](void *, void *, egl_color_buffer *) { self()->calls.push_back("release_buffer"); };
        table.get_native_buffer_fd = [](void *, int32_t *fd) -> int32_t {
            self()->calls.push_back("get_native_buffer_fd");
            if (self()->native_fd < 0)
                return EGLP_BAD_PARAMETER;
            *fd = self()->native_fd;
            return EGLP_SUCCESS;
        };
        g_egl_fake_winsys = this;
    }

    ~egl_fake_winsys()
    {
        // Must come before the object goes away, or EGL's default would point at a destroyed
        // table.
        uninstall();
        if (native_fd >= 0)
            close(native_fd);
        g_egl_fake_winsys = nullptr;
    }

    // A copy would share native_fd and close it twice.
    egl_fake_winsys(const egl_fake_winsys &) = delete;
    egl_fake_winsys &operator=(const egl_fake_winsys &) = delete;

    // EGL is given the address of the member, so the fake must outlive its use.
    void install() { eglp_winsys_set_default(&table); }
    void uninstall()
    {
        // A table installed later by someone else is left in place.
        if (eglp_winsys_get_default() == &table)
            eglp_winsys_set_default(nullptr);
    }

    // A memfd of `size` bytes that get_native_buffer_fd answers with.
    void set_native_buffer(uint64_t size)
    {
        if (native_fd >= 0)
            close(native_fd);
        native_fd = memfd_create("egl-fake-native", MFD_CLOEXEC);
        // If sizing fails the descriptor is dropped, and get_native_buffer_fd then answers
        // EGLP_BAD_PARAMETER.
        if (native_fd >= 0 && ftruncate(native_fd, static_cast<off_t>(size)) != 0) {
            close(native_fd);
            native_fd = -1;
        }
    }

    // Uses display, format and size as they are now, so set them before the first acquire.
    egl_color_buffer *make_buffer()
    {
        return egl_color_buffer_new(display, format, width, height, nullptr, 0, 0, 0, nullptr);
    }

    // Matches the slot's whole name; a misspelled one simply gives 0.
    uint32_t count(const std::string &slot) const
    {
        uint32_t n = 0;
        for (const std::string &c : calls)
            n += c == slot;
        return n;
    }

  private:
    static egl_fake_winsys *self() { return g_egl_fake_winsys; }
};

#endif
