// GL_PALETTE* uploads: the expansion into the destination runs as a CPU
// job once the source's pending writes and the destination's pending
// accesses are done.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/objects/vexa_gles_image.h"

namespace {

// The job record: the convert job the CPU executor runs, with the regions
// its pointers name.
struct glesp_paletted_job {
    gles_convert_job job;
    gles_paletted_source source;
    cobj_region destination;
};

void glesp_drop_job(glesp_paletted_job *record)
{
    cobj_instance_release(record->destination.instance);
    gles_release_ref(&record->source.buffer->ref);
    gles_cpu_job_destroy(&record->job.header);
}

} // namespace

void gles_release_ref(gles_ref *ref)
{
    if (ref != nullptr && __atomic_sub_fetch(&ref->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        ref->destroy(ref);
}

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
    cobj_instance *written = destination->instance;
    if (written->ops.mark_written != nullptr)
        written->ops.mark_written(written, nullptr, nullptr);
    else
        cobj_instance_bump_version(written, nullptr, nullptr);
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
    if (event != nullptr) {
        cmar_event_release(own);
        *event = nullptr;
    }
    glesp_drop_job(record);
    return 0;
}
