// Pixels between buffers and images: glReadPixels into a pixel pack buffer
// and uploads from a pixel unpack buffer, run as CPU jobs behind the GPU
// work on both resources.

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_data.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_transfer_layout.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// The header comes first so that a gles_cpu_job pointer can be cast to this type and back. Store
// and image are copied in by value, so the caller's structures may go away once the job is
// submitted.
struct glesp_transfer_job {
    gles_cpu_job header;
    uint32_t direction;
    uint32_t conversion;
    uint32_t flags;
    cobj_instance *buffer; // retained
    uint64_t offset;
    gles_transfer_store store;
    cobj_region image; // its instance retained
};

// The first failing check of a pack or unpack range: 0, or a message.
uint32_t glesp_range_message(const gles_buffer *buffer, uint64_t offset, uint64_t format, uint64_t length, uint8_t pack)
{
    // Without backing the size counts as 0, so a range with any length is refused whatever size
    // the buffer reports.
    if (!gles_buffer_range_fits(buffer->backing != nullptr ? buffer->size : 0, offset, length))
        return pack != 0 ? GLES_MESSAGE_OUTPUT_TOO_SMALL : GLES_MESSAGE_INPUT_TOO_SMALL;
    // Compressed formats pass without an alignment test. For the others the offset must be a
    // multiple of the element size: with 4-byte elements offset 8 passes and offset 6 fails.
    uint32_t spf = gles_format_spf(format);
    const gles_format_desc *desc = gles_format_desc_get(spf);
    if (desc != nullptr && (desc->flags & GLES_SPF_CAP_COMPRESSED) != 0)
        return 0;
    // An element size of 0 lets only offset 0 pass.
    uint32_t element = gles_format_get_type_size(spf);
    if (element == 0 ? offset != 0 : offset % element != 0)
        return pack != 0 ? GLES_MESSAGE_OUTPUT_MISALIGNED : GLES_MESSAGE_INPUT_MISALIGNED;
    return 0;
}

// Maps the buffer's byte range, describes it as a host image and lets the region code move the
// pixels one way or the other. The status goes back to the job code, as no GL error can be set
// from here.
uint32_t glesp_transfer_job_run(gles_cpu_job *header)
{
    auto *job = reinterpret_cast<glesp_transfer_job *>(header);
    auto *b = reinterpret_cast<cobj_buffer_instance *>(job->buffer);
    cobjp_gpu_mem memory = cobjp_gpu_mem_of(&b->memory);
    cobj_mapping mapping;
    uint32_t status = cobj_map_memory_range(&mapping, &memory, job->offset, job->store.byte_length);
    if (status == 0) {
        // Pitches are given in bits here: without an element pitch the format's bits per block are
        // used, and a row stride of 256 bytes becomes 2048.
        int32_t element = job->store.element_pitch != 0
                              ? job->store.element_pitch
                              : static_cast<int32_t>(cobj_format_get_plane_bits_per_block(&job->store.format, 0));
        cobj_host_image host = {reinterpret_cast<uint64_t>(mapping.map.cpu) + job->store.start, element,
                                job->store.row_stride * 8, job->store.image_stride, job->store.format};
        int result;
        if (job->direction == GLES_TRANSFER_PACK) {
            // Packing writes the buffer, so the mapping is marked before its unmap. Unpacking
            // reads it, so what the GPU wrote is made visible to the CPU first.
            mapping.written = 1;
            result = cobj_region_read(&host, &job->image);
        } else {
            cmem_mapping_sync_to_cpu(&mapping.map);
            result = cobj_region_write(&job->image, &host);
        }
        cobj_unmap_memory(&mapping);
        // The region code's result becomes a status: 0 stays 0, 1 becomes 2 and anything else 3.
        status = result == 0 ? 0 : result == 1 ? 2 : 3;
    }
    // Reached when the mapping failed as well, so the references taken at submission are dropped
    // on every path.
    cobj_instance_release(job->buffer);
    cobj_instance_release(job->image.instance);
    job->buffer = nullptr;
    job->image.instance = nullptr;
    return status;
}

} // namespace

bool gles_buffer_check_pack_range(gles_context *ctx, gles_buffer *buffer, uint64_t offset, uint64_t format,
                                  uint64_t length, uint8_t pack, uint8_t *whole)
{
    *whole = length == buffer->size ? 1 : 0;
    // The whole mark compares lengths alone, which is enough: a full length at a non-zero offset
    // fails this range check. The pack argument only chooses between the output and the input
    // messages.
    uint32_t message = glesp_range_message(buffer, offset, format, length, pack);
    if (message != 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    return message == 0;
}

// On success it returns with the shared mutex held, and gles_buffer_end_pack_write has to release
// it, with gles_buffer_pack_pixels called in between. On failure the mutex is already released and
// the error set.
gles_buffer_shared *gles_buffer_begin_pack_write(gles_buffer *buffer, uint64_t format, uint64_t offset, uint64_t length,
                                                 uint8_t *whole)
{
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    gles_buffer_shared_mark_changed(shared, offset, length);
    *whole = length == shared->size ? 1 : 0;
    uint32_t message = glesp_range_message(buffer, offset, format, length, 1);
    if (message == 0 && gles_buffer_is_mapped_exclusively(buffer))
        message = GLES_MESSAGE_ALREADY_MAPPED;
    if (message == 0)
        return shared;
    pthread_mutex_unlock(&shared->header.mutex);
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    return nullptr;
}

// Readies a writable instance and queues the read of the image into it. It uses shared->backing
// without locking, so it belongs between gles_buffer_begin_pack_write and
// gles_buffer_end_pack_write.
bool gles_buffer_pack_pixels(gles_context *ctx, const cobj_region *image, cdeps_tracker *image_tracker,
                             gles_buffer *buffer, uint8_t whole, uint64_t offset, const gles_transfer_store *store)
{
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    uint32_t status = gles_sync_add_wait_dependency(ctx, &buffer->tracker);
    cobj_instance *instance = nullptr;
    if (status == 0)
        status =
            gles_buffer_acquire_writable_instance(ctx, &buffer->tracker, shared->backing, whole, &instance, nullptr);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    bool ok = gles_pixel_transfer_job_submit(ctx, {instance, offset}, &buffer->tracker, store, image, image_tracker, 0,
                                             GLES_TRANSFER_PACK, nullptr, 0);
    // The job holds a reference of its own by now, so this one is dropped whether or not the
    // submission worked.
    cobj_instance_release(instance);
    return ok;
}

// Must be called after every successful begin, failed packs included, as it releases the mutex.
// The refresh is needed only when the pack may have moved the buffer to another instance.
void gles_buffer_end_pack_write(gles_buffer *buffer, bool success)
{
    if (success)
        gles_buffer_refresh(buffer);
    pthread_mutex_unlock(&gles_buffer_get_shared(buffer)->header.mutex);
}

// True with a null source->instance means that no unpack buffer is bound and the pixels come from
// client memory. Otherwise instance and tracker are borrowed from the buffer, not retained, and
// source->offset is read as input.
bool gles_buffer_check_unpack_source(gles_context *ctx, uint64_t format, uint32_t width, uint32_t height,
                                     uint32_t depth, gles_buffer_range_ref *source, cdeps_tracker **tracker)
{
    gles_buffer *buffer =
        ctx->api_kind == GLES_API_GLES2 ? ctx->buffer_state->generic[GLES_BUFFER_TARGET_PIXEL_UNPACK] : nullptr;
    source->instance = nullptr;
    *tracker = nullptr;
    if (buffer == nullptr)
        return true;
    gles_buffer_sync(buffer);
    if (buffer->backing == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INPUT_TOO_SMALL);
        return false;
    }
    if (gles_buffer_is_mapped_exclusively(buffer)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
        return false;
    }
    gles_pixel_store store;
    gles_get_unpack_state(ctx, &store, static_cast<int32_t>(width), static_cast<int32_t>(height));
    gles_transfer_layout layout;
    if (gles_transfer_layout_compute(&layout, gles_format_spf(format), width, height, depth, &store) != 0) {
        // An oversized pixel store is the caller's mistake: the execution
        // error without the status path's context loss.
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return false;
    }
    // offset + skip + size within the buffer, compared without sums.
    uint64_t size = buffer->size;
    // Each subtraction follows the test that keeps it from wrapping. With size 1000, a skip of 100
    // and 600 bytes of pixels, offsets up to 300 pass.
    bool fits = layout.skip_offset <= size && layout.total_size <= size - layout.skip_offset &&
                source->offset <= size - layout.skip_offset - layout.total_size;
    // The length was settled above, so 0 is passed and what remains to be tested is the offset's
    // alignment.
    uint32_t message = fits ? glesp_range_message(buffer, source->offset, format, 0, 0) : GLES_MESSAGE_INPUT_TOO_SMALL;
    if (message != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
        return false;
    }
    source->instance = buffer->backing;
    *tracker = &buffer->tracker;
    return true;
}

// Queues one transfer in either direction. The caller must hold its references on both instances
// until this returns; the job takes its own. On success *out_event, if asked for, receives a
// reference the caller has to release; on failure it is not written.
bool gles_pixel_transfer_job_submit(gles_context *ctx, gles_buffer_range_ref buffer, cdeps_tracker *buffer_tracker,
                                    const gles_transfer_store *store, const cobj_region *image,
                                    cdeps_tracker *image_tracker, uint32_t conversion, uint32_t direction,
                                    cmar_event **out_event, uint32_t flags)
{
    auto *job = reinterpret_cast<glesp_transfer_job *>(
        gles_cpu_job_create(ctx, sizeof(glesp_transfer_job), glesp_transfer_job_run, 0));
    if (job == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    bool pack = direction == GLES_TRANSFER_PACK;
    // The resource that is read goes first and the one that is written second: the image and then
    // the buffer for a pack, the reverse for an unpack.
    uint32_t status = pack ? gles_cpu_job_add_dependencies(ctx, image_tracker, buffer_tracker, &job->header)
                           : gles_cpu_job_add_dependencies(ctx, buffer_tracker, image_tracker, &job->header);
    if (status != 0) {
        gles_cpu_job_destroy(&job->header);
        gles_set_error_from_status(ctx, status);
        return false;
    }
    job->direction = direction;
    job->conversion = conversion;
    job->flags = flags;
    job->buffer = buffer.instance;
    job->offset = buffer.offset;
    job->store = *store;
    job->image = *image;
    cobj_instance_retain(job->buffer);
    cobj_instance_retain(job->image.instance);
    // Kept in a local and retained before the submission, because a queued job may finish and be
    // gone before its event could be read from it.
    cmar_event *event = job->header.event;
    cmar_event_retain(event);
    uint8_t submitted = 0;
    status = gles_cpu_job_submit(ctx, &job->header, &submitted);
    // A job that was not queued still holds its references, so they are undone here. A queued one
    // is left alone even when status reports a failure.
    if (submitted == 0) {
        cobj_instance_release(job->buffer);
        cobj_instance_release(job->image.instance);
        gles_cpu_job_destroy(&job->header);
    } else {
        // The destination's contents change once the job has run.
        cobj_instance_bump_version(pack ? buffer.instance : image->instance, nullptr, nullptr);
    }
    if (status == 0 && out_event != nullptr)
        *out_event = event;
    else
        cmar_event_release(event);
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    return status == 0;
}
