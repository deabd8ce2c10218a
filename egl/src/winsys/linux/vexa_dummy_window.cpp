// Window surfaces of the display-less back end: two colour buffers per
// window, handed out in turn to EGL for rendering and given back by the
// present or by a release. A counting semaphore is the only hand-over
// between the acquiring thread and the presenting one, which may be the
// command runtime's backend thread.

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "memory/vexa_cmem.h"

namespace {

// Each window keeps a small ring of colour buffers. Creation sets the window up, fills the ring
// and only then links the window into the display's list. An acquisition waits on the semaphore,
// steps the index and checks the buffer at that slot against the current size and rotation,
// replacing it if its size no longer fits. A present posts the semaphore and leaves the index,
// whereas a release also steps the index back.
constexpr int32_t kQueryCompression = 0x34B0;

// A quarter turn swaps width and height; 0 and 180 keep them.
bool dummyp_exchanges_sizes(uint32_t rotation)
{
    return rotation == 90 || rotation == 270;
}

// The format comes from the window's own fields, so setup must have filled them first. The unnamed
// parameter, the slot's index, has no effect on the buffer.
int32_t create_color_buffer(egl_display *display, const dummy_window *window, egl_color_buffer **out, uint32_t,
                            uint32_t width, uint32_t height, int32_t protected_flag)
{
    uint64_t format = egl_cobj_surface_format_create(window->fourcc, window->modifier, window->yuv_info);
    *out = egl_color_buffer_new(display, format, width, height, static_cast<const eglp_config *>(window->config), 1,
                                protected_flag, 0, nullptr);
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
}

void dummyp_free_window(dummy_window *w)
{
    // The array is still null when creation fails before allocating it; the count then isn't used.
    if (w->buffers != nullptr) {
        for (uint32_t i = 0; i < w->buffer_count; i++)
            egl_color_buffer_release(w->buffers[i]);
        cmem_heap_free(w->buffers);
    }
    cmem_heap_free(w);
}

// Gives back what an acquisition took: the index steps back and the buffer
// may be handed out again.
void dummyp_give_back(dummy_window *w)
{
    // Adding the count before subtracting keeps the unsigned index from wrapping below zero: with
    // two buffers, index 0 becomes (0 + 2 - 1) % 2 = 1.
    w->acquire_index = (w->acquire_index + w->buffer_count - 1) % w->buffer_count;
    sem_post(&w->free_buffers);
}

// Takes the candidate, or a replacement of the window's current size, for
// EGL to render into.
int32_t dummyp_choose_buffer(dummy_display *d, dummy_window *w, egl_color_buffer **out)
{
    egl_color_buffer *candidate = w->buffers[w->acquire_index];
    uint32_t width = 0, height = 0;
    dummy_window_get_size(w, &width, &height);
    // The frame is presented upright, so the window's own size, not the
    // exchanged one of its buffers, must fit the display: a pre-rotated
    // window as large as the display is still a window.
    if (width > static_cast<uint32_t>(w->display_width) || height > static_cast<uint32_t>(w->display_height))
        return EGL_BAD_ALLOC;
    // The rotation is read again at each acquisition, so a changed setting takes effect with the
    // next frame. An 800x600 window with VEXA_PREROTATE=90 gets rotation 270 and needs 600x800
    // buffers.
    uint32_t rotation = dummy_get_prerotation();
    if (dummyp_exchanges_sizes(rotation)) {
        uint32_t t = width;
        width = height;
        height = t;
    }
    egl_color_buffer *chosen = candidate;
    // A window with a zero side keeps its present buffer, whatever size that has.
    if ((egl_color_buffer_get_width(candidate) == width && egl_color_buffer_get_height(candidate) == height) ||
        width == 0 || height == 0) {
        // Contents drawn for another rotation can't be reused as the previous frame, so the age
        // drops to 0.
        if (egl_color_buffer_get_rotation(candidate) != rotation)
            egl_color_buffer_set_age(candidate, 0);
    } else {
        int32_t protected_flag = egl_color_buffer_is_protected(candidate) != 0 ? 1 : 0;
        // The replacement is made before the candidate is let go, so a failure leaves the slot
        // with its old buffer.
        if (create_color_buffer(d->display, w, &chosen, w->acquire_index, width, height, protected_flag) != EGL_SUCCESS)
            return EGL_BAD_ALLOC;
        if (w->native_window != nullptr) {
            w->width = w->native_window->width;
            w->height = w->native_window->height;
        }
        egl_color_buffer_release(candidate);
        w->buffers[w->acquire_index] = chosen;
    }
    egl_color_buffer_set_rotation(chosen, rotation);
    // This second reference goes to the caller; the slot keeps its own.
    egl_color_buffer_retain(chosen);
    *out = chosen;
    return EGL_SUCCESS;
}

} // namespace

// Maps the variable to the turn that undoes it, 360 minus its value: "90" gives 270. Unset or
// other text gives 0.
uint32_t dummy_get_prerotation(void)
{
    // Window setup may change the environment under this same lock, so the text is compared before
    // unlocking.
    dummy_process_lock();
    const char *text = getenv("VEXA_PREROTATE");
    uint32_t rotation = 0;
    if (text != nullptr) {
        if (strcmp(text, "90") == 0)
            rotation = 270;
        else if (strcmp(text, "180") == 0)
            rotation = 180;
        else if (strcmp(text, "270") == 0)
            rotation = 90;
    }
    dummy_process_unlock();
    return rotation;
}

// A native window is read afresh on each call, which is how a resize reaches the next acquisition.
// Without one, the size set at creation stands.
void dummy_window_get_size(const dummy_window *window, uint32_t *width, uint32_t *height)
{
    if (window->native_window != nullptr) {
        *width = window->native_window->width;
        *height = window->native_window->height;
    } else {
        *width = window->width;
        *height = window->height;
    }
}

int32_t dummy_create_window_surface(void *handle, void *native_window, void *, const void *config, uint32_t, void **out,
                                    int32_t protected_flag, int32_t compression)
{
    if (protected_flag == 1)
        return EGL_BAD_ALLOC;
    auto *d = static_cast<dummy_display *>(handle);
    auto *w = static_cast<dummy_window *>(cmem_heap_alloc(eglp_device_heap(d->display), sizeof(dummy_window)));
    if (w == nullptr)
        return EGL_BAD_ALLOC;
    // Zeroing leaves the buffer array null, which the clean-up relies on if a step below fails.
    memset(static_cast<void *>(w), 0, sizeof *w);
    w->config = config;
    // Must be stored before setup, which reads the request and may reset it to no compression.
    w->compression = compression;
    auto *native = static_cast<dummy_native_window *>(native_window);
    w->native_window = native;
    int32_t result = dummy_window_setup(d, w, native, config);
    if (result != EGL_SUCCESS) {
        dummyp_free_window(w);
        return result;
    }
    uint64_t format = egl_cobj_surface_format_create(w->fourcc, w->modifier, w->yuv_info);
    // Comes after setup, which chooses the format and may mark the configuration as taking any
    // format.
    if (config_compatible_with_format(d->display, static_cast<const eglp_config *>(config), format) == 0) {
        dummyp_free_window(w);
        return EGL_BAD_MATCH;
    }
    w->buffers = static_cast<egl_color_buffer **>(
        cmem_heap_alloc(eglp_device_heap(d->display), sizeof(egl_color_buffer *) * w->buffer_count));
    if (w->buffers == nullptr) {
        dummyp_free_window(w);
        return EGL_BAD_ALLOC;
    }
    memset(static_cast<void *>(w->buffers), 0, sizeof(egl_color_buffer *) * w->buffer_count);
    uint32_t rotation = dummy_get_prerotation();
    uint32_t width = w->width, height = w->height;
    if (dummyp_exchanges_sizes(rotation)) {
        width = w->height;
        height = w->width;
    }
    for (uint32_t i = 0; i < w->buffer_count; i++) {
        if (create_color_buffer(d->display, w, &w->buffers[i], i, width, height, protected_flag) != EGL_SUCCESS) {
            dummyp_free_window(w);
            return EGL_BAD_ALLOC;
        }
        egl_color_buffer_set_rotation(w->buffers[i], rotation);
    }
    // The count starts at the number of buffers: with two, a third acquisition blocks until one is
    // presented or released.
    if (sem_init(&w->free_buffers, 0, w->buffer_count) != 0) {
        dummyp_free_window(w);
        return EGL_BAD_ALLOC;
    }
    // The window joins the list last, so no failure path above has to unlink it.
    pthread_mutex_lock(&d->mutex);
    winsys_list_insert(&d->windows, &w->link, nullptr, 1);
    pthread_mutex_unlock(&d->mutex);
    *out = w;
    return EGL_SUCCESS;
}

void dummy_destroy_surface(void *handle, void *window)
{
    if (window == nullptr)
        return;
    auto *d = static_cast<dummy_display *>(handle);
    auto *w = static_cast<dummy_window *>(window);
    // Unlinked under the mutex before anything is freed, so a walk of the list holding that mutex
    // can't meet a dead window.
    pthread_mutex_lock(&d->mutex);
    winsys_list_remove(&d->windows, &w->link);
    pthread_mutex_unlock(&d->mutex);
    sem_destroy(&w->free_buffers);
    dummyp_free_window(w);
}

int32_t dummy_acquire_buffer(void *handle, void *window, egl_color_buffer **out)
{
    auto *d = static_cast<dummy_display *>(handle);
    auto *w = static_cast<dummy_window *>(window);
    *out = nullptr;
    // A signal can interrupt the wait without a buffer being free, so it starts again.
    while (sem_wait(&w->free_buffers) != 0 && errno == EINTR) {
    }
    // The index starts at 0 and moves before use, so the first acquisition takes slot 1 and the
    // second slot 0.
    w->acquire_index = (w->acquire_index + 1) % w->buffer_count;
    int32_t result = dummyp_choose_buffer(d, w, out);
    // The other buffers fall one frame further behind. Age 0 means no usable contents and stays 0.
    for (uint32_t i = 0; i < w->buffer_count; i++)
        if (w->buffers[i] != *out && egl_color_buffer_get_age(w->buffers[i]) > 0)
            egl_color_buffer_increment_age(w->buffers[i]);
    // EGL does not release after a failed acquisition: what it took goes
    // back here, or the next acquisitions would block for good.
    if (result != EGL_SUCCESS)
        dummyp_give_back(w);
    return result;
}

void dummy_release_buffer(void *, void *window, egl_color_buffer *)
{
    dummyp_give_back(static_cast<dummy_window *>(window));
}

// Only posts: the index stays, so the next acquisition moves on to the following slot.
void dummy_window_buffer_presented(dummy_window *window)
{
    sem_post(&window->free_buffers);
}

int32_t dummy_query_window_attribute(void *window, int32_t attribute)
{
    const auto *w = static_cast<const dummy_window *>(window);
    uint32_t width = 0, height = 0;
    switch (attribute) {
    case EGL_WIDTH:
        dummy_window_get_size(w, &width, &height);
        return static_cast<int32_t>(width);
    case EGL_HEIGHT:
        dummy_window_get_size(w, &width, &height);
        return static_cast<int32_t>(height);
    case kQueryCompression:
        // Reports the outcome of setup, which may be no compression although some was requested.
        return w->compression;
    default:
        return EGL_UNKNOWN;
    }
}
