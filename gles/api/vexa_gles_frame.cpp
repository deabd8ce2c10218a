// The frame's buffer-binding tables and its deferred releases of
// per-context objects, which wait for the GPU work already recorded.

#include "gles/api/vexa_gles_surface.h"

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"

namespace {

// The descriptor's 12-bit count of 16-byte units, less one.
constexpr uint64_t glesp_ubo_count_max = 0xFFFu;
constexpr uint64_t glesp_deferred_step = 64;

gles_object_instance **glesp_deferred(gles_frame_state *fs)
{
    return static_cast<gles_object_instance **>(fs->deferred.data);
}

void glesp_release_instance(void *object)
{
    gles_object_instance_release(static_cast<gles_object_instance *>(object));
}

void glesp_release_deferred(gles_frame_state *fs)
{
    gles_object_instance **objects = glesp_deferred(fs);
    for (uint64_t i = 0; i < fs->deferred.count; i++)
        gles_object_instance_release(objects[i]);
    fs->deferred.count = 0;
}

// Gives the batch the list's reference, or one more of its own; false when
// the batch could not take it (an extra reference is then dropped again,
// the list's stays with the list).
bool glesp_add_to_batch(gles_cmd_batch *batch, gles_object_instance *object, bool extra)
{
    if (extra)
        gles_object_instance_retain(object);
    if (gles_cmd_batch_add_resource(batch, object, glesp_release_instance) == 0)
        return true;
    if (extra)
        gles_object_instance_release(object);
    return false;
}

} // namespace

void gles_frame_set_uniform_buffer_descriptor(gles_context *ctx, uint32_t index, uint64_t address, uint64_t size)
{
    gles_frame_state *fs = ctx->frame_state;
    if (index >= GLES_FRAME_UNIFORM_BUFFERS)
        return;
    uint64_t word;
    if (size == 0) {
        word = (fs->default_buffer_address >> 4) << 12;
    } else {
        // Above 64 KiB the count would run into the address bits.
        uint64_t count = (size + 15) / 16 - 1;
        word = ((address >> 4) << 12) | (count < glesp_ubo_count_max ? count : glesp_ubo_count_max);
    }
    // Only a moved record rebuilds the tables that hold it: draws write
    // their bindings again every time.
    if (fs->uniform_buffers[index] != word) {
        fs->uniform_buffers[index] = word;
        fs->dirty_mask |= GLES_FRAME_DIRTY_UNIFORM_BUFFERS;
    }
}

void gles_frame_set_storage_buffer_binding(gles_context *ctx, uint32_t index, uint64_t address, uint64_t size)
{
    gles_frame_state *fs = ctx->frame_state;
    if (index >= GLES_FRAME_STORAGE_BUFFERS)
        return;
    gles_storage_binding &binding = fs->storage_buffers[index];
    if (binding.address != address || binding.size != size) {
        binding = {address, size};
        fs->dirty_mask |= GLES_FRAME_DIRTY_STORAGE_BUFFERS;
    }
}

void gles_frame_set_atomic_counter_binding(gles_context *ctx, uint32_t index, uint64_t address)
{
    gles_frame_state *fs = ctx->frame_state;
    if (index >= GLES_FRAME_ATOMIC_BUFFERS)
        return;
    if (fs->atomic_buffers[index] != address) {
        fs->atomic_buffers[index] = address;
        fs->dirty_mask |= GLES_FRAME_DIRTY_ATOMIC_BUFFERS;
    }
}

void gles_frame_defer_release(gles_context *ctx, gles_object_instance *instance)
{
    gles_frame_state *fs = ctx->frame_state;
    if (fs->deferred.count >= GLES_FRAME_DEFERRED_MAX)
        (void)gles_frame_hand_over_deferred(ctx);
    if (cmem_array_grow(&fs->deferred, sizeof(void *), fs->deferred.count + 1, glesp_deferred_step) != 0) {
        gles_object_instance_release(instance);
        return;
    }
    glesp_deferred(fs)[fs->deferred.count++] = instance;
}

uint32_t gles_frame_hand_over_deferred(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    auto count = static_cast<uint32_t>(fs->deferred.count);
    if (count == 0)
        return 0;
    // The open render batch is the bound draw framebuffer's, named or not:
    // its recorded draws may use the objects.
    gles_framebuffer *drawn = gles_fb_get_draw_framebuffer(ctx);
    gles_cmd_batch *open[3] = {drawn != nullptr ? gles_fb_get_render_batch(drawn) : nullptr, fs->compute_batch,
                               fs->transfer_batch};
    uint32_t open_count = 0;
    for (gles_cmd_batch *batch : open)
        open_count += batch != nullptr ? 1u : 0u;
    gles_object_instance **objects = glesp_deferred(fs);
    if (open_count == 0) {
        // Nothing is open to carry them: an empty compute batch does, and
        // its completion releases them.
        if (gles_frame_begin_compute_batch(fs) != 0)
            return 0;
        open[1] = fs->compute_batch;
    }
    // An object no batch could take stays deferred: released now, it could
    // go while recorded work still uses it.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        bool held = false;
        for (gles_cmd_batch *batch : open) {
            if (batch != nullptr && glesp_add_to_batch(batch, objects[i], held))
                held = true;
        }
        if (!held)
            objects[kept++] = objects[i];
    }
    fs->deferred.count = kept;
    // A failed submission has released the batch with what it held.
    if (open_count == 0)
        (void)gles_frame_submit_compute_batch(ctx);
    return count - kept;
}

void gles_frame_release_deferred_if_idle(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    if (fs->deferred.count == 0)
        return;
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    gles_framebuffer *fallback = gles_fb_get_default(ctx, 0);
    if ((fallback != nullptr && gles_fb_get_render_batch(fallback) != nullptr) ||
        (bound != nullptr && gles_fb_get_render_batch(bound) != nullptr) || fs->compute_batch != nullptr ||
        fs->transfer_batch != nullptr)
        return;
    if (fs->last_submitted_event != nullptr && cmar_event_get_status(fs->last_submitted_event) > 0)
        return;
    glesp_release_deferred(fs);
}
