// Window surfaces: the colour buffers a window system lends one at a time,
// acquired lazily when GLES first touches the default framebuffer (or EGL
// needs the buffer); the frame manager that hands a finished frame to the
// window system at once with a native fence, or from the GPU-completion
// callback; the throttle of two frames in flight; the swap entry points
// with damage, buffer age and partial update; and the single-buffer
// (mutable render buffer) modes.

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cmar/src/vexa_cmar.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_frame_dump.h"
#include "egl/src/vexa_egl_native_fence.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_surface_entry.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Carries a window surface through its frame cycle. An acquire callback armed in GLES borrows a
// buffer on first use; eglp_swap makes sure there is one, and eglp_flush_frame_manager flushes the
// rendering, moves the buffer into a counted eglp_frame and arms the callback again.
// eglp_frame_complete_callback later shows the frame if that is still due and posts the semaphores
// on which swapping and waiting threads block. The surface mutex covers the borrowed buffers and
// buffer_mode, frame_mutex covers pending_frames and idle_waiter, and window_valid is atomic
// because the callback clears it.
constexpr int32_t kMutableRenderBuffer = 0x1000; // EGL_MUTABLE_RENDER_BUFFER_BIT_KHR
// Upper bound of the first rectangle array, not of the list. 600 rectangles start with room for
// 512, and the array doubles to 1024 only if a 513th survives clipping.
constexpr int32_t kDamageCapacity = 512;

// Frame modes, from the render buffer in effect and the one asked for.
enum {
    EGLP_FRAME_BACK = 0,
    EGLP_FRAME_TO_SINGLE = 1,
    EGLP_FRAME_SINGLE = 2,
    EGLP_FRAME_TO_BACK = 3,
};

// One flushed frame, shared by the swapping thread and the completion callback. It starts with one
// reference and gets a second before the callback is registered; whichever side lets go last frees
// it, and with it its references to the surface and buffer.
struct eglp_frame {
    void (*destroy)(eglp_frame *frame);
    int32_t refcount; // atomic
    egl_display *display;
    eglp_surface *surface;    // counted
    egl_color_buffer *buffer; // counted
    eglp_damage_list damage;
    int32_t mode;
    uint32_t number;
    // Set when frame dumping was enabled at flush time; number means something only then.
    uint8_t numbered;
    // Set for a buffer that is shown from the callback and must be shown before the swapping
    // thread goes on; that thread then waits on the presented semaphore.
    uint8_t non_thread_safe;
    cmar_event *event; // the completion event, the callback's
};

eglp_winsys_window_slots eglp_slots(const eglp_surface *s)
{
    eglp_winsys_window_slots slots;
    eglp_winsys_get_window_slots(s->display->winsys, &slots);
    return slots;
}

egl_context *eglp_current_context(const eglp_thread_state *state)
{
    return state != nullptr ? static_cast<egl_context *>(state->context) : nullptr;
}

gles_context *eglp_current_gles(const eglp_thread_state *state)
{
    egl_context *c = eglp_current_context(state);
    return c != nullptr ? c->gles : nullptr;
}

void eglp_sem_wait(sem_t *sem)
{
    // A signal can interrupt the wait without a post having been consumed, so EINTR starts it
    // again; any other result ends the loop.
    while (osup_sem_wait(sem) == EINTR) {
    }
}

void eglp_frame_destroy(eglp_frame *frame)
{
    // The buffer goes before the surface, and the frame's own memory last, since both pointers and
    // the rectangle array are read from it.
    egl_color_buffer_release(frame->buffer);
    eglp_surface_release(frame->surface);
    cmem_heap_free(frame->damage.rects);
    cmem_heap_free(frame);
}

void eglp_frame_release(eglp_frame *frame)
{
    if (__atomic_sub_fetch(&frame->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        frame->destroy(frame);
    }
}

// Surface mutex held: the buffers go back to the window system unshown.
void eglp_give_back(eglp_surface *s)
{
    if (s->surface_buffer != nullptr) {
        // Acquisition copies a buffer's age into buffer_age, and age 0 means undefined contents in
        // EGL. A buffer returned undrawn is marked that way.
        egl_color_buffer_set_age(s->surface_buffer, 0);
        eglp_winsys_window_slots slots = eglp_slots(s);
        if (slots.release != nullptr)
            slots.release(s->display->winsys_display, s->winsys_surface, s->surface_buffer);
        // The slot above returns the loan to the window system; this drops the surface's own
        // reference, which is separate.
        egl_color_buffer_release(s->surface_buffer);
        s->surface_buffer = nullptr;
    }
    if (s->intermediate_buffer != nullptr) {
        egl_color_buffer_release(s->intermediate_buffer);
        s->intermediate_buffer = nullptr;
    }
    s->buffer_mode = EGLP_BUFFER_NONE;
}

// The RGB format rendered into in place of a YUV window buffer, or 0 when
// its components have no such format.
uint64_t eglp_intermediate_format(uint64_t window_format)
{
    int32_t c[4];
    egl_color_buffer_get_yuva_comp_sizes(window_format, c);
    const bool compressed = cobj_format_layout(window_format) == COBJ_LAYOUT_QFBC;
    // More than 8 bits in the first component is accepted only as 10-10-10 with at most 2 in the
    // fourth. Sizes 10, 10, 10, 2 pass, while 10, 8, 8, 0 and 12, 12, 12, 0 give 0, and the caller
    // then fails the acquisition.
    if (c[0] > 8)
        return c[0] == 10 && c[1] == 10 && c[2] == 10 && c[3] <= 2 ? (compressed ? 0x110F1000u : 0x10F1000u) : 0;
    if (c[1] > 8 || c[2] > 8 || c[3] > 8)
        return 0;
    return compressed ? 0x360B3010u : 0x10B3014u;
}

// Surface mutex held: the render buffer for a YUV window buffer with an RGB
// configuration; the intermediate buffer stays while the size does.
bool eglp_use_intermediate(eglp_surface *s)
{
    egl_color_buffer *window = s->surface_buffer;
    const int64_t w = egl_color_buffer_get_width(window), h = egl_color_buffer_get_height(window);
    egl_color_buffer *kept = s->intermediate_buffer;
    // A resized window makes the old intermediate buffer useless. Dropping it here leads into the
    // creation below, which also serves the first use.
    if (kept != nullptr && (egl_color_buffer_get_width(kept) != w || egl_color_buffer_get_height(kept) != h)) {
        egl_color_buffer_release(kept);
        s->intermediate_buffer = nullptr;
    }
    if (s->intermediate_buffer == nullptr) {
        uint64_t format = eglp_intermediate_format(egl_color_buffer_get_format(window));
        if (format == 0)
            return false;
        s->intermediate_buffer =
            egl_color_buffer_new(s->display, format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), s->config,
                                 static_cast<int32_t>(egl_color_buffer_get_y_inversion(window)),
                                 static_cast<int32_t>(egl_color_buffer_is_protected(window)), 1, nullptr);
        if (s->intermediate_buffer == nullptr)
            return false;
    }
    // Set on every acquisition, not just at creation, because a kept intermediate buffer can meet
    // a window buffer with another rotation.
    egl_color_buffer_set_rotation(s->intermediate_buffer, egl_color_buffer_get_rotation(window));
    s->buffer_mode = EGLP_BUFFER_INTERMEDIATE;
    return true;
}

// The new render buffer's surfaces into the GLES record.
bool eglp_hand_over(eglp_surface *s)
{
    egl_color_buffer *render = eglp_surface_render_buffer(s);
    uint32_t gw = 0, gh = 0;
    gles_surface_buffers_get_color_size(s->gles_buffers, &gw, &gh);
    // Compares the new buffer with the size GLES has on record. A window going from 1080 x 1920 to
    // 1920 x 1080 counts as resized, and the descriptor is built with that flag.
    const bool resized = egl_color_buffer_get_width(render) != gw || egl_color_buffer_get_height(render) != gh;
    eglp_surface_buffers_desc desc;
    eglp_surface_buffers_desc_init(&desc);
    uint32_t built = eglp_surface_buffers_desc_build(s, GLES_SURFACE_KIND_MULTISAMPLE, resized ? 1 : 0,
                                                     s->render_buffer == EGL_SINGLE_BUFFER ? 1 : 0, &desc);
    // The multisample companion keeps one backing store across frames.
    cobj_template *companion = desc.slots[GLES_SURFACE_SLOT_COLOUR].multisample_surface;
    if (built && companion != nullptr) {
        if (companion->locking)
            pthread_mutex_lock(&companion->mutex);
        companion->new_instance = nullptr;
        if (companion->locking)
            pthread_mutex_unlock(&companion->mutex);
    }
    // A descriptor that could not be built gets a non-zero status of its own, so both kinds of
    // failure release the descriptor and return false.
    uint32_t status = built ? gles_surface_buffers_set(s->gles_buffers, &desc) : 3;
    eglp_surface_buffers_desc_release(&desc);
    return status == 0;
}

// Applies `fn` to the thread's default framebuffers that show this surface.
template <typename F> void eglp_for_roles(const eglp_thread_state *state, const eglp_surface *s, F fn)
{
    // The number passed to fn is the index of the GLES default framebuffer: 0 for draw, 1 for
    // read. A surface bound as both gets two calls, one bound as neither gets none.
    if (state->draw_surface == s)
        fn(0u);
    if (state->read_surface == s)
        fn(1u);
}

// A fence the window system left on the buffer becomes a write the GPU
// waits for; an import failure keeps it for the next attempt.
int32_t eglp_wait_for_release_fence(eglp_thread_state *state, eglp_surface *s)
{
    egl_color_buffer *window = s->surface_buffer;
    egl_context *context = eglp_current_context(state);
    // A fence of -1 means there is nothing to wait for. Without a context there is no queue to
    // import into, so the fence stays on the buffer.
    if (window == nullptr || egl_color_buffer_get_fence(window) == -1 || context == nullptr)
        return EGL_SUCCESS;
    // The import works on a duplicate, so the buffer's own descriptor is still there if it fails.
    // F_DUPFD_CLOEXEC keeps the duplicate from leaking into a program started by exec.
    int copy = fcntl(egl_color_buffer_get_fence(window), F_DUPFD_CLOEXEC, 0);
    cmar_event *event = copy >= 0 ? eglp_event_from_native_fence_fd(s->display, context->export_queue, copy) : nullptr;
    if (event == nullptr)
        return 2;
    // Once the event exists the original descriptor is closed and the field set to -1, so that the
    // fence is neither imported nor closed a second time.
    close(egl_color_buffer_get_fence(window));
    egl_color_buffer_set_fence(window, -1);
    uint32_t status = cdeps_tracker_add_write(eglp_color_buffer_get_tracker(window), event, nullptr);
    cmar_event_release(event);
    return status == 0 ? EGL_SUCCESS : 2;
}

int32_t eglp_frame_mode(const eglp_surface *s)
{
    // Combines the buffer mode in effect with the one asked for: back in effect and single asked
    // for gives EGLP_FRAME_TO_SINGLE, the reverse gives EGLP_FRAME_TO_BACK, and equal values give
    // the two steady modes.
    if (s->render_buffer == EGL_BACK_BUFFER)
        return s->requested_render_buffer == EGL_SINGLE_BUFFER ? EGLP_FRAME_TO_SINGLE : EGLP_FRAME_BACK;
    return s->requested_render_buffer == EGL_SINGLE_BUFFER ? EGLP_FRAME_SINGLE : EGLP_FRAME_TO_BACK;
}

// 1 presented, 0 the window is gone (or has no single-buffer slot).
int32_t eglp_present(const eglp_surface *s, egl_color_buffer *buffer, int32_t mode, const eglp_damage_list *damage)
{
    eglp_winsys_window_slots slots = eglp_slots(s);
    // The frame that leaves single-buffer mode still goes through the single-buffer slot, with a
    // last argument of 1 to mark it. The frame that enters it is an ordinary present.
    if (mode == EGLP_FRAME_SINGLE || mode == EGLP_FRAME_TO_BACK)
        return slots.present_single_buffer != nullptr
                   ? slots.present_single_buffer(s->winsys_surface, buffer, mode == EGLP_FRAME_TO_BACK ? 1 : 0)
                   : 0;
    // A count of 1 with no array stands for a frame without a usable damage list; a count of 0
    // means that clipping left no rectangle.
    return slots.present(s->display->winsys_display, s->winsys_surface, buffer, damage->count,
                         damage->count >= 1 ? damage->rects : nullptr);
}

void eglp_window_lost(eglp_surface *s)
{
    // Written from the completion callback as well as from swapping threads, hence atomic. The
    // release store pairs with the acquire loads in eglp_flush_frame_manager and
    // eglp_surface_wait_displayed.
    __atomic_store_n(&s->window_valid, 0, __ATOMIC_RELEASE);
}

void eglp_pending_add(eglp_surface *s, int32_t delta)
{
    osup_mutex_lock(&s->frame_mutex);
    s->pending_frames += delta;
    osup_mutex_unlock(&s->frame_mutex);
}

// The GLES flush of a frame, with the native fence of an early-displayed
// buffer. EGL_SUCCESS with the completion event, or EGL_BAD_ALLOC.
int32_t eglp_flush_frame(eglp_thread_state *state, eglp_surface *s, egl_color_buffer *buffer, int32_t mode,
                         cmar_event **completion)
{
    gles_context *gles = eglp_current_gles(state);
    const uint8_t back = s->render_buffer == EGL_BACK_BUFFER ? 1 : 0;
    const uint32_t sync = egl_color_buffer_get_early_display(buffer);
    // A native fence is made only for an ordinary back-buffer frame whose buffer is displayed
    // early. In the other cases the completion event is enough. Here 0 from the GLES flush is
    // success.
    if (mode != EGLP_FRAME_BACK || sync == 0)
        return gles_context_flush_for_present(gles, nullptr, completion, back) == 0 ? EGL_SUCCESS : EGL_BAD_ALLOC;
    if (sync != 1) {
        cdbg_print(2, "ERROR", "EGL", "In file: ../egl/src/vexa_egl_window_surface", "eglp_flush_frame_manager",
                   "Got unsupported EGL color buffer sync method %d", static_cast<int>(sync));
        cdbg_abort();
    }
    cmar_event *fence = nullptr;
    if (gles_context_flush_for_present(gles, &fence, completion, back) != 0)
        return EGL_BAD_ALLOC;
    int fd = eglp_native_fence_fd_from_event(s->display, eglp_current_context(state)->export_queue, fence);
    cmar_event_release(fence);
    // The flush has already produced the completion event, and the caller does not release it
    // after a failure. It is dropped and cleared here.
    if (fd == -1) {
        cmar_event_release(*completion);
        *completion = nullptr;
        return EGL_BAD_ALLOC;
    }
    // The buffer carries the descriptor from here, so it is in place before eglp_present passes
    // the buffer on.
    egl_color_buffer_set_fence(buffer, fd);
    return EGL_SUCCESS;
}

// A preserved frame: the next buffer at once, with the kept image drawn
// into it.
int32_t eglp_carry_preserved(eglp_thread_state *state, eglp_surface *s, egl_color_buffer *kept)
{
    osup_mutex_lock(&s->mutex);
    // Acquired directly, since the image must be in the new buffer before the application draws.
    // If the acquire callback runs later, it finds a render buffer and has only the release fence
    // left to handle.
    int32_t acquired = eglp_window_surface_acquire_buffer(s);
    osup_mutex_unlock(&s->mutex);
    if (acquired != 0)
        return s->pending_result == EGL_BAD_NATIVE_WINDOW ? EGL_BAD_SURFACE : EGL_BAD_ALLOC;
    cobj_template *surface = eglp_color_buffer_get_surface(kept);
    if (surface == nullptr)
        return EGL_BAD_ALLOC;
    cobj_instance *instance = cobj_template_get_instance(surface);
    // The instance has been obtained, so the template is no longer needed; releasing it before the
    // null check covers both outcomes.
    cobj_template_release(surface);
    if (instance == nullptr)
        return EGL_BAD_ALLOC;
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    const int32_t rect[4] = {0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height)};
    egl_color_buffer *target = eglp_surface_render_buffer(s);
    const auto w = static_cast<float>(egl_color_buffer_get_width(target));
    const auto h = static_cast<float>(egl_color_buffer_get_height(target));
    // Four x, y pairs spanning the whole target: a 200 x 100 target gives (0,0), (0,100), (200,0),
    // (200,100). The source rectangle above is the whole kept image, whatever size the new buffer
    // has.
    const float corners[8] = {0.0f, 0.0f, 0.0f, h, w, 0.0f, w, h};
    uint32_t status = gles_context_draw_surface_image(eglp_current_gles(state), instance,
                                                      eglp_color_buffer_get_tracker(kept), rect, corners);
    cobj_instance_release(instance);
    if (status != 0)
        return EGL_BAD_ALLOC;
    // Overrides the age read at acquisition: the buffer now holds the previous frame's image,
    // which is what age 1 means in EGL.
    s->buffer_age = 1;
    return EGL_SUCCESS;
}

} // namespace

// ---- Acquire callbacks and frame completion ----

void eglp_surface_set_acquire_callbacks(eglp_thread_state *state, eglp_surface *s, gles_acquire_fn callback,
                                        eglp_surface *target)
{
    gles_context *gles = eglp_current_gles(state);
    if (gles == nullptr)
        return;
    // A null callback disarms. Only framebuffers of the calling thread's context that show this
    // surface are touched.
    eglp_for_roles(state, s, [&](uint32_t which) {
        gles_default_framebuffer_set_acquire_callback(gles, which, callback, target);
    });
}

void eglp_frame_complete_callback(void *event, int32_t status, void *data)
{
    (void)event;
    auto *frame = static_cast<eglp_frame *>(data);
    eglp_surface *s = frame->surface;
    // A negative status goes on just as 0 does, so the semaphores are still posted and the
    // references still dropped.
    if (status > 0)
        return;
    if (frame->numbered)
        eglp_frame_dump(frame->buffer, frame->number);
    // A frame shown in this callback is shown once, whichever step asks.
    bool shown = false;
    // Without early display the flush did not present the buffer, so it is shown here, now that
    // its completion has been reported.
    if (egl_color_buffer_get_early_display(frame->buffer) == 0) {
        if (!eglp_present(s, frame->buffer, frame->mode, &frame->damage))
            eglp_window_lost(s);
        shown = true;
    }
    // The flush manager never presents a frame that enters single-buffer mode. With early display
    // the step above skipped it too, so it is shown here as an ordinary back buffer.
    if (frame->mode == EGLP_FRAME_TO_SINGLE && !shown &&
        !eglp_present(s, frame->buffer, EGLP_FRAME_BACK, &frame->damage))
        eglp_window_lost(s);
    // Posted after the present, because the swapping thread waits on this semaphore to know that
    // the frame has been handed over.
    if (frame->non_thread_safe || frame->mode == EGLP_FRAME_TO_SINGLE)
        osup_sem_post(&s->presented);
    osup_sem_post(&s->throttle);
    osup_mutex_lock(&s->frame_mutex);
    // The count and the waiter flag change under one lock, and clearing the flag limits the waiter
    // to one post. With two frames pending, the first callback goes from 2 to 1 and posts nothing;
    // the second reaches 0 and posts.
    bool wake = --s->pending_frames == 0 && s->idle_waiter;
    if (wake)
        s->idle_waiter = 0;
    osup_mutex_unlock(&s->frame_mutex);
    if (wake)
        osup_sem_post(&s->all_idle);
    cmar_event_release(frame->event);
    // Must stay last: this may be the final reference, and the frame is what keeps s alive for the
    // lines above.
    eglp_frame_release(frame);
}

// ---- Creation and the end of a window ----

int32_t eglp_window_surface_init(eglp_surface *s, const int32_t *list)
{
    egl_display *d = s->display;
    const eglp_config *c = s->config;
    s->window_valid = 1;
    s->winsys_surface = nullptr;
    s->swap_behavior = EGL_BUFFER_DESTROYED;
    // Interval 1, moved into the configuration's range: limits 0 and 4 give 1, limits 2 and 4 give
    // 2, and limits 0 and 0 give 0.
    int32_t interval = c->min_swap_interval > 1 ? c->min_swap_interval : 1;
    s->swap_interval = interval < c->max_swap_interval ? interval : c->max_swap_interval;
    s->idle_waiter = 0;
    s->pending_frames = 0;
    s->render_buffer = EGL_BACK_BUFFER;
    s->requested_render_buffer = EGL_BACK_BUFFER;
    // A single buffer asked for at creation changes the request alone. The mode in effect starts
    // as back and changes later, in eglp_swap or eglp_surface_enter_single_buffer.
    eglp_attrib_list_find(list, EGL_RENDER_BUFFER, &s->requested_render_buffer);
    // One bit for each primitive made, and each step runs only if the one before it succeeded. If
    // the last fails, made is 7 and the two mutexes and all_idle are undone in reverse order.
    uint32_t made = 0;
    if (osup_sem_init(&s->all_idle, 0) == 0)
        made |= 1;
    if ((made & 1) && pthread_mutex_init(&s->frame_mutex, nullptr) == 0)
        made |= 2;
    if ((made & 2) && pthread_mutex_init(&s->mutex, nullptr) == 0)
        made |= 4;
    if ((made & 4) && osup_sem_init(&s->presented, 0) == 0)
        made |= 8;
    if (made != 15) {
        if (made & 4)
            pthread_mutex_destroy(&s->mutex);
        if (made & 2)
            pthread_mutex_destroy(&s->frame_mutex);
        if (made & 1)
            osup_sem_term(&s->all_idle);
        return EGL_BAD_ALLOC;
    }
    // Set before the checks below that can still fail, so that eglp_window_surface_term destroys
    // the primitives after such a failure.
    s->window_made = 1;
    for (cutils_list_node *n = d->surfaces.head; n != nullptr; n = n->next) {
        auto *other = reinterpret_cast<eglp_surface *>(reinterpret_cast<char *>(n) - offsetof(eglp_surface, link));
        // A native window can have one window surface per display. The surface being set up must
        // not be on the list yet, or it would match itself. The walk takes no lock of its own.
        if (other->type == EGLP_SURFACE_WINDOW && other->native == s->native)
            return EGL_BAD_ALLOC;
    }
    int32_t compression = EGL_NONE;
    if (eglp_build_has_surface_compression()) {
        compression = EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT;
        eglp_attrib_list_find(list, EGL_SURFACE_COMPRESSION_EXT, &compression);
        if (compression == EGL_SURFACE_COMPRESSION_FIXED_RATE_DEFAULT_EXT)
            compression = 0x34B4;
    }
    eglp_winsys_window_slots slots = eglp_slots(s);
    if (slots.create == nullptr)
        return EGL_BAD_NATIVE_WINDOW;
    void *ws = nullptr;
    int32_t result = slots.create(d->winsys_display, reinterpret_cast<void *>(static_cast<uintptr_t>(s->native)), s, c,
                                  static_cast<uint32_t>(c->config_id), &ws, 0, compression);
    // A back end that fails leaves nothing behind: its handle is not ours.
    if (result != EGL_SUCCESS)
        return result;
    s->winsys_surface = ws;
    return EGL_SUCCESS;
}

void eglp_window_surface_term(eglp_surface *s)
{
    // Makes a second call, or one after a failed primitive setup, do nothing. The buffers go back
    // while the mutex still exists.
    if (!s->window_made)
        return;
    osup_mutex_lock(&s->mutex);
    eglp_give_back(s);
    osup_mutex_unlock(&s->mutex);
    osup_sem_term(&s->presented);
    pthread_mutex_destroy(&s->mutex);
    pthread_mutex_destroy(&s->frame_mutex);
    osup_sem_term(&s->all_idle);
    s->window_made = 0;
}

// ---- Acquisition ----

int32_t eglp_window_surface_acquire_buffer(eglp_surface *s)
{
    // Callers hold the surface mutex. The result is 0 for a buffer in place, 2 for a failure and 3
    // for a deleted surface; pending_result keeps the window system's EGL code from the last
    // attempt, which callers use to pick their error.
    if (eglp_surface_is_deleted(s)) {
        eglp_give_back(s);
        return 3;
    }
    egl_color_buffer *buffer = nullptr;
    eglp_winsys_window_slots slots = eglp_slots(s);
    s->pending_result = slots.acquire(s->display->winsys_display, s->winsys_surface, &buffer);
    if (buffer == nullptr)
        return 2;
    if (s->pending_result != EGL_SUCCESS) {
        egl_color_buffer_release(buffer);
        return 2;
    }
    // Read before the next line overwrites it: buffer_age keeps the age the buffer arrived with,
    // which decides later whether a damage region can be used.
    s->buffer_age = egl_color_buffer_get_age(buffer);
    egl_color_buffer_set_age(buffer, 1);
    s->surface_buffer = buffer;
    s->buffer_mode = EGLP_BUFFER_SURFACE;
    bool ok = true;
    if (gles_surface_format_is_yuv(egl_color_buffer_get_format(buffer)) &&
        s->config->color_buffer_type != EGL_YUV_BUFFER_EXT)
        ok = eglp_use_intermediate(s);
    egl_color_buffer *render = eglp_surface_render_buffer(s);
    // The chain stops at the first failure, and a single exit then returns the window buffer and
    // drops the intermediate one.
    ok = ok && eglp_color_buffer_set_srgb(render, s->srgb) == 0 && eglp_hand_over(s);
    if (!ok) {
        eglp_give_back(s);
        return 2;
    }
    eglp_thread_state *state = eglp_thread_state_get();
    gles_context *gles = eglp_current_gles(state);
    if (gles != nullptr) {
        bool oriented = true;
        // The buffer may be turned or flipped differently from the last one, so each default
        // framebuffer showing the surface gets its orientation before it is updated below.
        eglp_for_roles(state, s, [&](uint32_t which) {
            oriented = oriented && gles_default_framebuffer_set_orientation(
                                       gles, which, egl_color_buffer_get_rotation(render),
                                       egl_color_buffer_get_y_inversion(render) != 0 ? 1 : 0) == 0;
        });
        if (!oriented) {
            eglp_window_lost(s);
            eglp_give_back(s);
            return 2;
        }
    } else if (state == nullptr) {
        eglp_window_lost(s);
        eglp_give_back(s);
        return 2;
    }
    __atomic_store_n(&s->window_valid, 1, __ATOMIC_RELEASE);
    if (gles != nullptr) {
        uint32_t status = 0;
        // After the first failure the remaining role is skipped, so its result cannot overwrite
        // the error.
        eglp_for_roles(state, s, [&](uint32_t which) {
            if (status == 0)
                status = gles_context_update_default_framebuffer(gles, which);
        });
        if (status != 0) {
            eglp_give_back(s);
            return 2;
        }
    }
    return 0;
}

uint32_t eglp_window_surface_acquire_callback(void *surface)
{
    auto *s = static_cast<eglp_surface *>(surface);
    eglp_thread_state *state = eglp_thread_state_get();
    osup_mutex_lock(&s->mutex);
    // A render buffer may be in place already, for instance after eglp_carry_preserved. Then only
    // the release fence is left to handle.
    if (eglp_surface_render_buffer(s) == nullptr) {
        int32_t result = eglp_window_surface_acquire_buffer(s);
        if (result != 0) {
            osup_mutex_unlock(&s->mutex);
            // A failed acquisition also disarms the callback, so GLES does not ask again through
            // it during this frame. eglp_window_surface_prepare_swap makes its own attempt at swap
            // time.
            s->acquired = 1;
            if (state != nullptr)
                eglp_surface_set_acquire_callbacks(state, s, nullptr, nullptr);
            return static_cast<uint32_t>(result);
        }
        gles_context *gles = eglp_current_gles(state);
        if (gles != nullptr)
            gles_default_framebuffer_discard(gles, 2);
    }
    osup_mutex_unlock(&s->mutex);
    int32_t result = eglp_wait_for_release_fence(state, s);
    // Unlike a failed acquisition, this leaves the callback armed. The buffer stays in place, so
    // the next call goes straight to the fence again.
    if (result != EGL_SUCCESS)
        return static_cast<uint32_t>(result);
    __atomic_store_n(&s->window_valid, 1, __ATOMIC_RELEASE);
    s->acquired = 1;
    if (state != nullptr)
        eglp_surface_set_acquire_callbacks(state, s, nullptr, nullptr);
    return 0;
}

uint32_t eglp_window_surface_prepare_swap(eglp_surface *s)
{
    osup_mutex_lock(&s->mutex);
    // Three ways lead to a swap: the window buffer was rendered into directly, an intermediate
    // buffer holds the image, or nothing has been acquired and a buffer is fetched now, so that
    // even a frame without drawing has something to present.
    bool ready = s->buffer_mode == EGLP_BUFFER_SURFACE && s->surface_buffer != nullptr;
    bool converted = false;
    if (!ready && s->buffer_mode == EGLP_BUFFER_INTERMEDIATE && s->intermediate_buffer != nullptr) {
        converted = true;
    } else if (!ready && eglp_window_surface_acquire_buffer(s) == 0) {
        // A fresh acquisition can itself end with an intermediate buffer, in which case readiness
        // depends on the conversion step below.
        converted = s->buffer_mode == EGLP_BUFFER_INTERMEDIATE;
        ready = !converted;
    }
    if (converted) {
        // The flush writes the converted image into the window buffer.
        s->buffer_mode = EGLP_BUFFER_SURFACE;
    }
    osup_mutex_unlock(&s->mutex);
    if (converted)
        return gles_context_mark_default_frame_written(eglp_current_gles(eglp_thread_state_get())) == 0 ? 1 : 0;
    return ready ? 1 : 0;
}

// ---- Damage ----

uint32_t eglp_damage_rects_clip(cmem_heap *heap, eglp_damage_list *out, const int32_t *rects, int32_t count,
                                int32_t width, int32_t height)
{
    *out = {1, nullptr};
    if (count == 0)
        return 1;
    // The caller tells a bad list from an empty one by this 0; out already holds the form without
    // rectangles in both cases.
    if (count < 0 || rects == nullptr)
        return 0;
    int32_t capacity = count < kDamageCapacity ? count : kDamageCapacity;
    auto *kept = static_cast<int32_t *>(cmem_heap_alloc(heap, static_cast<uint64_t>(capacity) * 16));
    if (kept == nullptr)
        return 1;
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        // Taken as 64-bit so that x + w cannot overflow: x = 100 with w = 2147483647 sums
        // correctly and is cut to 980 on a buffer 1080 wide.
        const int64_t x = rects[4 * i], y = rects[4 * i + 1], w = rects[4 * i + 2], h = rects[4 * i + 3];
        if (w < 0 || h < 0 || x >= width || y >= height || x + w <= 0 || y + h <= 0)
            continue;
        // Cut to the buffer on all sides: {-10, 20, 50, 30} on 1080 x 1920 becomes {0, 20, 40,
        // 30}.
        const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
        const int64_t x1 = x + w > width ? width : x + w, y1 = y + h > height ? height : y + h;
        // Catches empty rectangles inside the buffer, such as w = 0 at x = 5, which pass the test
        // above.
        if (x1 <= x0 || y1 <= y0)
            continue;
        if (n == capacity) {
            // A rectangle takes 16 bytes, so 32 per entry doubles the room. If that fails the
            // whole list is dropped and out keeps the form without rectangles; the swap itself
            // does not fail.
            auto *grown = static_cast<int32_t *>(cmem_heap_alloc(heap, static_cast<uint64_t>(capacity) * 32));
            if (grown == nullptr) {
                cmem_heap_free(kept);
                return 1;
            }
            memcpy(grown, kept, static_cast<size_t>(n) * 16);
            cmem_heap_free(kept);
            kept = grown;
            capacity *= 2;
        }
        int32_t *r = kept + 4 * n++;
        r[0] = static_cast<int32_t>(x0);
        r[1] = static_cast<int32_t>(y0);
        r[2] = static_cast<int32_t>(x1 - x0);
        r[3] = static_cast<int32_t>(y1 - y0);
    }
    if (n == 0) {
        cmem_heap_free(kept);
        kept = nullptr;
    }
    *out = {n, kept};
    return 1;
}

// ---- The frame manager ----

int32_t eglp_flush_frame_manager(eglp_surface *s, const int32_t *rects, int32_t count)
{
    eglp_thread_state *state = eglp_thread_state_get();
    gles_context *gles = eglp_current_gles(state);
    egl_color_buffer *buffer = eglp_surface_render_buffer(s);
    if (gles == nullptr || buffer == nullptr)
        return EGL_BAD_ALLOC;
    cmem_heap *heap = eglp_device_heap(s->display);
    auto *frame = static_cast<eglp_frame *>(cmem_heap_alloc(heap, sizeof(eglp_frame)));
    if (frame == nullptr)
        return EGL_BAD_ALLOC;
    // Zeroing matters for the early exits: eglp_frame_destroy frees damage.rects whatever stage
    // the frame has reached.
    memset(frame, 0, sizeof(*frame));
    frame->destroy = eglp_frame_destroy;
    frame->refcount = 1;
    frame->display = s->display;
    frame->surface = s;
    eglp_surface_retain(s);
    frame->buffer = buffer;
    egl_color_buffer_retain(buffer);
    if (!eglp_damage_rects_clip(heap, &frame->damage, rects, count,
                                static_cast<int32_t>(egl_color_buffer_get_width(buffer)),
                                static_cast<int32_t>(egl_color_buffer_get_height(buffer))))
        frame->damage = {1, nullptr};
    // Fixed at this point because eglp_swap may change render_buffer after this function returns,
    // while the callback has yet to run.
    frame->mode = eglp_frame_mode(s);
    const bool back = s->render_buffer == EGL_BACK_BUFFER;

    if (back) {
        gles_default_framebuffer_discard(gles, 1);
        gles_default_framebuffer_discard(gles, 0);
        gles_default_framebuffer_discard_color_after_present(gles);
    }
    cmar_event *completion = nullptr;
    int32_t result = eglp_flush_frame(state, s, buffer, frame->mode, &completion);
    if (result != EGL_SUCCESS) {
        eglp_frame_release(frame);
        return result;
    }
    egl_color_buffer *kept = nullptr;
    if (s->swap_behavior == EGL_BUFFER_PRESERVED && back) {
        // The surface's reference to the buffer is dropped below, so a preserved frame needs one
        // of its own until its image has been drawn into the next buffer.
        kept = buffer;
        egl_color_buffer_retain(kept);
    }
    // Both flags belong to one frame: a new damage region needs a new age query first.
    s->age_queried = 0;
    s->damage_set = 0;
    if (back) {
        // The frame has the buffer now.
        osup_mutex_lock(&s->mutex);
        if (s->surface_buffer != nullptr)
            egl_color_buffer_release(s->surface_buffer);
        s->surface_buffer = nullptr;
        s->buffer_mode = EGLP_BUFFER_NONE;
        osup_mutex_unlock(&s->mutex);
    }
    gles_default_framebuffer_clear_damage_region(gles);
    // Counted before the callback is registered, since the callback may run at once and takes the
    // count down again.
    eglp_pending_add(s, 1);

    const uint32_t sync = egl_color_buffer_get_early_display(buffer);
    // An early-displayed buffer goes to the window system now, with its fence. The frame entering
    // single-buffer mode is left to the callback. On failure no callback is registered, so the
    // count is taken back here.
    if (frame->mode != EGLP_FRAME_TO_SINGLE && sync == 1 && !eglp_present(s, buffer, frame->mode, &frame->damage)) {
        eglp_window_lost(s);
        eglp_pending_add(s, -1);
        result = EGL_BAD_NATIVE_WINDOW;
    }
    if (result == EGL_SUCCESS) {
        // The callback's reference is taken before registration, because the callback may run and
        // release it before cmar_event_add_callback returns.
        __atomic_add_fetch(&frame->refcount, 1, __ATOMIC_ACQ_REL);
        frame->non_thread_safe = sync == 0 && egl_color_buffer_get_non_thread_safe(buffer) != 0 ? 1 : 0;
        if (eglp_frame_dump_enabled()) {
            frame->number = eglp_frame_dump_next_number();
            frame->numbered = 1;
        }
        frame->event = completion;
        if (cmar_event_add_callback(completion, eglp_frame_complete_callback, frame, 0) != 0) {
            // The callback will not run, so its reference and its pending count are undone here.
            // The event is still held locally and is released at the end.
            frame->event = nullptr;
            eglp_frame_release(frame);
            eglp_pending_add(s, -1);
            result = EGL_BAD_ALLOC;
        } else {
            completion = nullptr; // the callback's now
            const bool non_thread_safe = frame->non_thread_safe != 0;
            const bool to_single = frame->mode == EGLP_FRAME_TO_SINGLE;
            if (!__atomic_load_n(&s->window_valid, __ATOMIC_ACQUIRE))
                result = EGL_BAD_ALLOC;
            if (result == EGL_SUCCESS) {
                // Takes one count, which the callback of a finished frame gives back. When the
                // counts have run out, the swapping thread blocks here.
                eglp_sem_wait(&s->throttle);
                if (back) {
                    // Arms the next frame: the first use of the default framebuffer will borrow a
                    // new buffer.
                    s->acquired = 0;
                    eglp_surface_set_acquire_callbacks(state, s, eglp_window_surface_acquire_callback, s);
                    // A frame entering single-buffer mode must be shown before eglp_swap switches
                    // the window system over. A buffer marked non-thread-safe must be shown before
                    // this thread goes on.
                    if (non_thread_safe || to_single)
                        eglp_sem_wait(&s->presented);
                }
                if (kept != nullptr)
                    result = eglp_carry_preserved(state, s, kept);
            }
        }
    }
    if (kept != nullptr)
        egl_color_buffer_release(kept);
    if (completion != nullptr)
        cmar_event_release(completion);
    eglp_frame_release(frame);
    return result;
}

// ---- Single-buffer modes, swap interval, shown frames ----

uint32_t eglp_single_buffer_flush_callback(void *surface)
{
    // Installed in GLES while single-buffer mode is in effect, so a GLES flush presents the shared
    // buffer. It passes no rectangles and turns EGL_SUCCESS into the 0 that GLES callbacks here
    // use for success.
    return eglp_flush_frame_manager(static_cast<eglp_surface *>(surface), nullptr, 0) == EGL_SUCCESS ? 0 : 1;
}

uint32_t eglp_surface_single_buffer_in_effect(const void *surface)
{
    const auto *s = static_cast<const eglp_surface *>(surface);
    return s->type == EGLP_SURFACE_WINDOW && s->render_buffer == EGL_SINGLE_BUFFER ? 1 : 0;
}

uint32_t eglp_surface_single_buffer_requested(const void *surface)
{
    // The request can differ from the mode in effect until a swap carries it out or withdraws it.
    const auto *s = static_cast<const eglp_surface *>(surface);
    return s->type == EGLP_SURFACE_WINDOW && s->requested_render_buffer == EGL_SINGLE_BUFFER ? 1 : 0;
}

void eglp_surface_enter_single_buffer(egl_display *, void *surface, gles_context *gles)
{
    auto *s = static_cast<eglp_surface *>(surface);
    eglp_winsys_window_slots slots = eglp_slots(s);
    if ((s->config->surface_type & kMutableRenderBuffer) == 0 || slots.set_single_buffer_mode == nullptr)
        return;
    // The window system must agree first; if it refuses, neither the flush callback nor
    // render_buffer changes and the surface stays double-buffered.
    if (slots.set_single_buffer_mode(s->winsys_surface, 1, gles) == 0)
        return;
    gles_default_framebuffer_set_flush_callback(gles, eglp_single_buffer_flush_callback, s);
    s->render_buffer = EGL_SINGLE_BUFFER;
}

void eglp_surface_leave_single_buffer(egl_display *, void *surface, gles_context *gles)
{
    auto *s = static_cast<eglp_surface *>(surface);
    eglp_winsys_window_slots slots = eglp_slots(s);
    if (slots.set_single_buffer_mode == nullptr)
        return;
    (void)slots.set_single_buffer_mode(s->winsys_surface, 0, gles);
    (void)gles_default_framebuffer_take_flush_callback(gles, nullptr);
    s->render_buffer = EGL_BACK_BUFFER;
}

void eglp_surface_set_swap_interval(egl_display *display, void *surface, int32_t interval)
{
    auto *s = static_cast<eglp_surface *>(surface);
    if (s->type != EGLP_SURFACE_WINDOW)
        return;
    if (interval < s->config->min_swap_interval)
        interval = s->config->min_swap_interval;
    if (interval > s->config->max_swap_interval)
        interval = s->config->max_swap_interval;
    eglp_winsys_window_slots slots = eglp_slots(s);
    // The window system is told only about a real change, and after clamping: with limits of 1 and
    // 1, a request for 0 becomes 1 and no call is made if 1 was already set.
    if (interval != s->swap_interval && slots.set_swap_interval != nullptr) {
        pthread_mutex_t *bindings = osup_mutex_static_get(EGLP_MUTEX_BINDINGS);
        osup_mutex_lock(bindings);
        slots.set_swap_interval(display->winsys_display, s->winsys_surface, interval);
        osup_mutex_unlock(bindings);
    }
    s->swap_interval = interval;
}

uint32_t eglp_surface_wait_displayed(void *surface)
{
    auto *s = static_cast<eglp_surface *>(surface);
    if (s->type != EGLP_SURFACE_WINDOW)
        return 1;
    osup_mutex_lock(&s->frame_mutex);
    bool wait = s->pending_frames > 0;
    // Set under the mutex that guards the callback's countdown, so the last frame cannot finish
    // unnoticed between the test and the wait. The one flag earns one post, so it serves one
    // waiter at a time.
    if (wait)
        s->idle_waiter = 1;
    osup_mutex_unlock(&s->frame_mutex);
    if (wait)
        eglp_sem_wait(&s->all_idle);
    return __atomic_load_n(&s->window_valid, __ATOMIC_ACQUIRE);
}

// ---- Swap and damage entry points ----

namespace {

int32_t eglp_swap(eglp_thread_state *state, eglp_surface *s, const int32_t *rects, int32_t count)
{
    if (state->draw_surface != s)
        return EGL_BAD_SURFACE;
    // Success without work: surfaces other than windows have nothing to present here, and in
    // steady single-buffer mode frames go out through the flush callback instead.
    if (s->type != EGLP_SURFACE_WINDOW ||
        (s->render_buffer == EGL_SINGLE_BUFFER && s->requested_render_buffer == EGL_SINGLE_BUFFER))
        return EGL_SUCCESS;
    if (!eglp_window_surface_prepare_swap(s))
        return s->pending_result == EGL_BAD_NATIVE_WINDOW ? EGL_BAD_SURFACE : EGL_BAD_ALLOC;
    gles_context *gles = eglp_current_gles(state);
    // This flush returns 0 for failure, the opposite of gles_context_flush_for_present.
    if (gles_context_flush_for_egl(gles, 1, 0) == 0)
        return EGL_BAD_ALLOC;
    eglp_winsys_window_slots slots = eglp_slots(s);
    if (s->render_buffer == EGL_SINGLE_BUFFER) {
        // Asked to go back to double buffering.
        if (slots.set_single_buffer_mode(s->winsys_surface, 0, gles) == 0) {
            // A refused change withdraws the request, so the next swap does not try it again.
            s->requested_render_buffer = s->render_buffer;
            return EGL_BAD_ALLOC;
        }
        // render_buffer is still single here, which makes this an EGLP_FRAME_TO_BACK frame. For
        // such a frame the manager neither drops the surface's buffer nor arms the acquire
        // callback, so both are done below.
        if (eglp_flush_frame_manager(s, nullptr, 0) != EGL_SUCCESS)
            return EGL_BAD_ALLOC;
        (void)gles_default_framebuffer_take_flush_callback(gles, nullptr);
        osup_mutex_lock(&s->mutex);
        if (s->surface_buffer != nullptr)
            egl_color_buffer_release(s->surface_buffer);
        s->surface_buffer = nullptr;
        s->buffer_mode = EGLP_BUFFER_NONE;
        s->acquired = 0;
        osup_mutex_unlock(&s->mutex);
        eglp_surface_set_acquire_callbacks(state, s, eglp_window_surface_acquire_callback, s);
        s->render_buffer = EGL_BACK_BUFFER;
        return EGL_SUCCESS;
    }
    int32_t result = eglp_flush_frame_manager(s, rects, count);
    // A window lost on the way is reported as such.
    if (result != EGL_SUCCESS)
        return result == EGL_BAD_NATIVE_WINDOW ? result : EGL_BAD_ALLOC;
    // The frame just flushed was an ordinary present that has already been waited for, so the
    // window system can now switch with that image shown.
    if (s->requested_render_buffer == EGL_SINGLE_BUFFER && (s->config->surface_type & kMutableRenderBuffer) != 0) {
        if (slots.set_single_buffer_mode(s->winsys_surface, 1, gles) == 0) {
            s->requested_render_buffer = s->render_buffer;
            return EGL_BAD_ALLOC;
        }
        gles_default_framebuffer_set_flush_callback(gles, eglp_single_buffer_flush_callback, s);
        s->render_buffer = EGL_SINGLE_BUFFER;
    }
    return EGL_SUCCESS;
}

EGLBoolean eglp_swap_entry(EGLDisplay dpy, EGLSurface surface, const EGLint *rects, EGLint count, bool with_damage)
{
    // Bad arguments are reported before the display and surface are looked at. Plain
    // eglSwapBuffers skips this test, as it passes no list.
    if (with_damage && (count < 0 || (rects == nullptr && count > 0))) {
        eglp_thread_state *state = eglp_thread_state_get();
        if (state != nullptr)
            state->error = EGL_BAD_PARAMETER;
        return EGL_FALSE;
    }
    return eglp_surface_entry(dpy, surface, false, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_swap(state, s, rects, count);
    });
}

// {x, y, w, h} of the surface's extent into an inclusive box of the buffer
// (W x H, turned by `rotation`, flipped when y-inverted).
void eglp_damage_box(const int32_t r[4], int32_t width, int32_t height, uint32_t rotation, bool y_inverted,
                     int32_t box[4])
{
    // Worked example: a 100 x 200 buffer turned by 90 shows an extent of 200 x 100. The rectangle
    // {10, 20, 30, 40} becomes x = 100 - 20 - 40 = 40, y = 10, w = 40, h = 30, so the box is {40,
    // 10, 79, 39}. With y inverted, y = 200 - 10 - 30 = 160 and the box is {40, 160, 79, 189}.
    int32_t x = r[0], y = r[1], w = r[2], h = r[3];
    switch (rotation) {
    case 90:
        x = width - r[1] - r[3];
        y = r[0];
        w = r[3];
        h = r[2];
        break;
    case 180:
        x = width - r[0] - r[2];
        y = height - r[1] - r[3];
        break;
    case 270:
        x = r[1];
        y = height - r[0] - r[2];
        w = r[3];
        h = r[2];
        break;
    default:
        break;
    }
    if (y_inverted)
        y = height - y - h;
    box[0] = x;
    box[1] = y;
    box[2] = x + w - 1;
    box[3] = y + h - 1;
}

int32_t eglp_set_damage_region(eglp_thread_state *state, eglp_surface *s, const int32_t *rects, int32_t count)
{
    if (state->draw_surface != s || s->type != EGLP_SURFACE_WINDOW || s->swap_behavior != EGL_BUFFER_DESTROYED)
        return EGL_BAD_MATCH;
    // The buffer age must have been queried in this frame, and a region can be set once per frame.
    if (!s->age_queried || s->damage_set)
        return EGL_BAD_ACCESS;
    if (count > 0 && rects == nullptr)
        return EGL_BAD_PARAMETER;
    egl_color_buffer *b = eglp_surface_render_buffer(s);
    // With age 0 the old contents are undefined and everything must be drawn anyway. The call
    // counts as this frame's region, but nothing is passed to GLES.
    if (s->buffer_age == 0 || b == nullptr) {
        s->damage_set = 1;
        return EGL_SUCCESS;
    }
    gles_context *gles = eglp_current_gles(state);
    const auto width = static_cast<int32_t>(egl_color_buffer_get_width(b));
    const auto height = static_cast<int32_t>(egl_color_buffer_get_height(b));
    const uint32_t rotation = egl_color_buffer_get_rotation(b);
    const bool turned = rotation == 90 || rotation == 270;
    // Rectangles arrive in the surface's extent, which swaps sides for a quarter turn: a 1080 x
    // 1920 buffer turned by 90 is clipped against 1920 x 1080.
    const int64_t ew = turned ? height : width, eh = turned ? width : height;
    int32_t *boxes = nullptr;
    if (count > 0) {
        boxes = static_cast<int32_t *>(
            cmem_heap_alloc(eglp_device_heap(s->display), static_cast<uint64_t>(count) * 4 * sizeof(int32_t)));
        if (boxes == nullptr)
            return EGL_BAD_ALLOC;
    }
    uint32_t n = 0;
    bool whole = false;
    for (int32_t i = 0; i < count && !whole; i++) {
        int64_t x = rects[4 * i], y = rects[4 * i + 1], w = rects[4 * i + 2], h = rects[4 * i + 3];
        if (x >= ew || y >= eh)
            continue;
        // Moving the left edge to 0 shortens the width by the same amount: x = -5 with w = 20
        // becomes x = 0 with w = 15.
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        // Clipped at the far edges too: the boxes stay inside the buffer.
        if (x + w > ew)
            w = ew - x;
        if (y + h > eh)
            h = eh - y;
        if (w <= 0 || h <= 0)
            continue;
        // One rectangle covering the whole extent makes the others irrelevant, so the scan ends.
        if (x == 0 && y == 0 && w == ew && h == eh) {
            whole = true;
            break;
        }
        const int32_t clipped[4] = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                    static_cast<int32_t>(h)};
        eglp_damage_box(clipped, width, height, rotation, egl_color_buffer_get_y_inversion(b) != 0, boxes + 4 * n++);
    }
    int32_t result = EGL_SUCCESS;
    // An empty list, or one lying wholly outside the surface, is treated like full damage: no
    // region restricts the frame.
    if (whole || n == 0)
        gles_default_framebuffer_clear_damage_region(gles);
    else if (gles_default_framebuffer_set_damage_region(gles, n, boxes) != 0)
        result = EGL_BAD_ALLOC;
    cmem_heap_free(boxes);
    // Set on success only, so a call that ran out of memory can be repeated within the same frame.
    if (result == EGL_SUCCESS)
        s->damage_set = 1;
    return result;
}

} // namespace

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface)
{
    return eglp_swap_entry(dpy, surface, nullptr, 0, false);
}

EGLBoolean eglSwapBuffersWithDamageEXT(EGLDisplay dpy, EGLSurface surface, const EGLint *rects, EGLint count)
{
    return eglp_swap_entry(dpy, surface, rects, count, true);
}

EGLBoolean eglSwapBuffersWithDamageKHR(EGLDisplay dpy, EGLSurface surface, const EGLint *rects, EGLint count)
{
    return eglp_swap_entry(dpy, surface, rects, count, true);
}

EGLBoolean eglSetDamageRegionKHR(EGLDisplay dpy, EGLSurface surface, EGLint *rects, EGLint count)
{
    // A negative count is refused before the surface is looked up; a null list with a positive
    // count is caught later, in eglp_set_damage_region, after the binding and age checks.
    if (count < 0) {
        eglp_thread_state *state = eglp_thread_state_get();
        if (state != nullptr)
            state->error = EGL_BAD_PARAMETER;
        return EGL_FALSE;
    }
    return eglp_surface_entry(dpy, surface, false, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_set_damage_region(state, s, rects, count);
    });
}
