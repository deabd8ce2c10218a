// Internal pipelines of the backend context and the device: their
// built-in programs and the descriptor memory their dispatches take.

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_pipeline_set.h"
#include "gfx/draw/vexa_gfx_barrier.h"

// Builds the records of internal pipelines, each pairing a built-in program with the descriptor
// memory its dispatch needs. The order is fixed: setup clears the record and looks up the program,
// accounting and requirements add to it, and finalising marks it ready if a program was found.
// Requirements sum sizes without padding and keep the largest alignment, so 232 bytes at 8
// followed by 88 at 32 would give 320 at 32.
void gfx_desc_requirement_add(gfx_desc_requirement *requirement, uint32_t size, uint32_t alignment)
{
    requirement->size += size;
    if (alignment > requirement->alignment)
        requirement->alignment = alignment;
}

void gfx_builtin_pipeline_setup(gfx_builtin_pipeline *pipeline, gfx_device *device, uint32_t builtin_id,
                                uint8_t protected_mode)
{
    memset(pipeline, 0, sizeof *pipeline);
    pipeline->builtin_id = builtin_id;
    pipeline->protected_mode = protected_mode;
    // An id beyond the table gives a null program instead of reading past its end, and the
    // pipeline then never becomes ready.
    pipeline->program = builtin_id < GFX_BUILTIN_PROGRAM_COUNT ? device->builtin_programs[builtin_id] : nullptr;
}

void gfx_builtin_pipeline_finalise(gfx_builtin_pipeline *pipeline, gfx_device *device)
{
    (void)device;
    // Decided from the pointer copied at setup, so a program the device gains later is not picked
    // up until the pipeline is initialised again.
    pipeline->ready = pipeline->program != nullptr ? 1 : 0;
}

namespace {

constexpr uint32_t gfxp_builtin_copy_buffer = 34;
constexpr uint32_t gfxp_builtin_fill_buffer = 58;

} // namespace

void gfx_fill_buffer_pipeline_init(gfx_builtin_pipeline *pipeline, gfx_device *device, uint8_t protected_mode)
{
    gfx_builtin_pipeline_setup(pipeline, device, gfxp_builtin_fill_buffer, protected_mode);
    // Comes after setup because it works from the program stored there, and setup would wipe the
    // counts.
    gfx_builtin_pipeline_account(pipeline, device, 8);
    gfx_desc_requirement_add(&pipeline->requirements[0], 232, 8);
    gfx_desc_requirement_add(&pipeline->requirements[1], 88, 32);
    gfx_builtin_pipeline_finalise(pipeline, device);
}

void gfx_copy_buffer_pipeline_init(gfx_builtin_pipeline *pipeline, gfx_device *device, uint8_t protected_mode)
{
    gfx_builtin_pipeline_setup(pipeline, device, gfxp_builtin_copy_buffer, protected_mode);
    // Follows the fill pipeline's steps with 12 bytes of uniform data where the fill has 8, and a
    // second requirement of 136 bytes where it has 88.
    gfx_builtin_pipeline_account(pipeline, device, 12);
    gfx_desc_requirement_add(&pipeline->requirements[0], 232, 8);
    gfx_desc_requirement_add(&pipeline->requirements[1], 136, 32);
    gfx_builtin_pipeline_finalise(pipeline, device);
}

void gfx_internal_pipeline_set_clear(gfx_internal_pipeline_set *set)
{
    memset(set, 0, sizeof *set);
}

void gfx_internal_pipeline_set_init(gfx_internal_pipeline_set *set, gfx_backend_context *context,
                                    uint8_t protected_mode)
{
    gfx_device *device = context->device;
    gfx_fill_buffer_pipeline_init(&set->fill, device, protected_mode);
    gfx_copy_buffer_pipeline_init(&set->copy, device, protected_mode);
    gfx_fill_buffer_pipeline_init(&set->fill_normal, device, 0);
    gfx_barrier_object_init(&set->barrier, device);
    gfx_query_write_setup(&set->query_write);
    gfx_query_availability_setup(&set->query_step);
    // Cleared separately because this function does not clear the set as a whole.
    memset(&set->dwb, 0, sizeof set->dwb);
    gfx_dwb_setup(&set->dwb, device);
    // Says that setup has run, not that the programs exist; each pipeline's own ready field tells
    // that.
    set->initialised = 1;
}
