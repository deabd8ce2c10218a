// GL_PALETTE* uploads: the expansion into the destination runs as a CPU
// job once the source's pending writes and the destination's pending
// accesses are done.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_image.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// The job record: the convert job the CPU executor runs, with the regions
// its pointers name.
struct glesp_paletted_job {
    // The pointer from gles_cpu_job_create is cast to this record, so the job has to stay the
    // first member.
    gles_convert_job job;
    // Copies, not the caller's originals: the job points at these two fields and may run after the
    // scheduling call has returned.
    gles_paletted_source source;
    cobj_region destination;
};

// Undoes the references taken while scheduling, for a job that will not run. The record goes last
// because it holds the pointers being released. A job that runs drops the same two references in
// gles_paletted_expand.
void glesp_drop_job(glesp_paletted_job *record)
{
    cobj_instance_release(record->destination.instance);
    gles_release_ref(&record->source.buffer->ref);
    gles_cpu_job_destroy(&record->job.header);
}

} // namespace

// Accepts null. The acquire-release order makes writes by earlier holders visible to the thread
// that takes the count to 0 and destroys the object.
void gles_release_ref(gles_ref *ref)
{
    if (ref != nullptr && __atomic_sub_fetch(&ref->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        ref->destroy(ref);
}

// Returns 1 once the job is enqueued and 0 after a failure, with the error recorded. On success a
// non-null `event` receives a reference that the caller must release.
uint32_t gles_paletted_upload_schedule(gles_context *ctx, cdeps_tracker *source_tracker,
                                       const gles_paletted_source *source, const cobj_region *destination,
                                       cdeps_tracker *destination_tracker, gles_spf format, cmar_event **event)
{
    auto *record = reinterpret_cast<glesp_paletted_job *>(
        gles_cpu_job_create(ctx, sizeof(glesp_paletted_job), gles_convert_job_run, 0));
    if (record == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return 0;
    }
    record->source = *source;
    // The buffer and the destination instance must outlive this call, so the record holds a
    // reference to each. Every later exit that does not enqueue the job has to go through
    // glesp_drop_job.
    __atomic_add_fetch(&source->buffer->ref.refcount, 1u, __ATOMIC_ACQ_REL);
    record->destination = *destination;
    cobj_instance_retain(destination->instance);
    record->job.converter_data = ctx;
    record->job.destination = &record->destination;
    record->job.source = &record->source;
    record->job.param0 = source->buffer->offset;
    record->job.param1 = format;
    gles_cpu_job *job = &record->job.header;
    uint32_t status = gles_cpu_job_add_dependencies(ctx, source_tracker, destination_tracker, job);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        glesp_drop_job(record);
        return 0;
    }
    // The destination counts as written from scheduling on, before the job has stored a texel.
    // Instances without their own hook get a plain version bump.
    cobj_instance *written = destination->instance;
    if (written->ops.mark_written != nullptr)
        written->ops.mark_written(written, nullptr, nullptr);
    else
        cobj_instance_bump_version(written, nullptr, nullptr);
    // The event is fetched and retained before submission, since an enqueued job may finish and be
    // gone by the time the submit call returns.
    cmar_event *own = job->event;
    if (event != nullptr) {
        cmar_event_retain(own);
        *event = own;
    }
    uint8_t submitted = 0;
    status = gles_cpu_job_submit(ctx, job, &submitted);
    if (status == 0)
        return 1;
    gles_set_error_from_status(ctx, status);
    // Once enqueued the job runs and lets go of its references itself.
    if (submitted != 0)
        return 1;
    // Takes back the caller's reference, so that a failed call leaves no event behind.
    if (event != nullptr) {
        cmar_event_release(own);
        *event = nullptr;
    }
    glesp_drop_job(record);
    return 0;
}

namespace {

// Expands the indices into `entry`-byte texels and writes them: 0, 2 out of
// CPU memory, 3 the write failed.
uint32_t glesp_expand(gles_context *ctx, const cobj_region *region, const gles_paletted_source *from, uint32_t offset,
                      uint32_t spf)
{
    const gles_format_desc *row = gles_format_desc_get(spf);
    cobj_format word = gles_format_to_pixel_format(gles_format_from_spf(static_cast<gles_spf>(spf)));
    uint32_t entry = 0;
    // Adds up the channel widths to get the bytes of a palette entry: 5+6+5 bits give 2, four
    // channels of 8 bits give 4.
    for (uint32_t c = GLES_CHANNEL_RED; c <= GLES_CHANNEL_ALPHA; ++c)
        entry += gles_format_get_channel_bits(word, c);
    entry /= 8;
    // A palette slot below holds 4 bytes, so a larger entry would overrun it.
    if (row == nullptr || entry == 0 || entry > 4)
        return 3;
    bool eight_bit = (row->flags & GLES_SPF_CAP_PALETTE8) != 0;
    uint32_t entries = eight_bit ? 256 : 16;
    uint64_t texels = static_cast<uint64_t>(from->width) * from->height * from->depth;
    if (texels == 0)
        return 0;
    auto *expanded = static_cast<uint8_t *>(cmem_heap_alloc(ctx->heap, texels * entry));
    if (expanded == nullptr)
        return 2;
    uint8_t palette[256][4] = {};
    const uint8_t *data = from->buffer->data;
    if (entry == 4) {
        memcpy(palette, data, entries * 4);
    } else {
        // Shorter entries are packed in the source but get 4-byte slots here: with 3-byte entries,
        // entry 5 is read from byte 15 into palette[5].
        for (uint32_t i = 0; i < entries; ++i)
            memcpy(palette[i], data + i * entry, entry);
    }
    // The indices follow the palette, which takes 32 bytes for 16 entries of 2 bytes; `offset` is
    // counted from there.
    const uint8_t *indices = data + entries * entry + offset;
    // Four-bit indices run on across rows without padding: at width 3, the second row starts at
    // texel 3, the low nibble of byte 1.
    for (uint64_t t = 0; t < texels; ++t) {
        // Two texels a byte, the high nibble first.
        uint32_t index = eight_bit ? indices[t] : (indices[t / 2] >> (t % 2 == 0 ? 4 : 0)) & 0xF;
        memcpy(expanded + t * entry, palette[index], entry);
    }
    // The texel and row sizes are given in bits but the slice size in bytes: 8x4 texels of 2 bytes
    // give 16, 128 and 64.
    cobj_host_image image = {reinterpret_cast<uint64_t>(expanded), static_cast<int32_t>(entry * 8),
                             static_cast<int32_t>(from->width * entry * 8),
                             static_cast<int32_t>(from->width * from->height * entry), word};
    int written = cobj_region_write(region, &image);
    cmem_heap_free(expanded);
    return written == 0 ? 0 : written == 1 ? 2 : 3;
}

} // namespace

// Releases both references taken at scheduling whatever the status, so neither the region's
// instance nor the source buffer may be used through them afterwards.
uint32_t gles_paletted_expand(gles_context *ctx, const void *destination, const void *source, uint32_t offset,
                              uint32_t spf)
{
    const auto *region = static_cast<const cobj_region *>(destination);
    const auto *from = static_cast<const gles_paletted_source *>(source);
    uint32_t status = glesp_expand(ctx, region, from, offset, spf);
    cobj_instance_release(region->instance);
    gles_release_ref(&from->buffer->ref);
    return status;
}
