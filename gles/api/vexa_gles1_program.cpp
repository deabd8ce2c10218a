// The OpenGL ES 1.1 fixed-function programs' link to the program object
// model: the resource layout the generated programs run on, built from the
// back end's two binding tables, and the executable of a generated vertex
// and fragment binary pair on it.

#include <new>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_pipeline_layout.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "programs/objects/vexa_cpom_objects.h"

// One host allocation holds all parts of the resource layout, so they are created and freed
// together. backend is kept because the destroy call gets no context and needs it to find the host
// allocator.
struct gles1_resource_layout {
    gfx_backend_context *backend;
    gfx_linear_allocator allocator;
    gfx_descriptor_binding bindings[2][8];
    gfx_descriptor_set_layout sets[2];
    gfx_resource_layout layout;
};

namespace {

// Null when the device has no state yet; both callers turn that into status 3.
gfx_backend_context *glesp_backend(gles_context *ctx)
{
    gles_device_state *device = gles_device_get_state(ctx->device_context);
    return device != nullptr ? device->backend : nullptr;
}

} // namespace

uint32_t gles1p_backend_layouts_create(gles_context *ctx, gles1_backend *backend)
{
    gfx_backend_context *bc = glesp_backend(ctx);
    if (bc == nullptr)
        return 3;
    gfx_host_allocator *host = &bc->host_allocator;
    void *block = host->alloc(host->user_data, sizeof(gles1_resource_layout), 8, host->scope);
    if (block == nullptr)
        return 2;
    // Placement new only constructs in the host's block. The block is later freed without a
    // destructor call, so a member that owns memory needs its own teardown, as the linear
    // allocator has.
    auto *layout = new (block) gles1_resource_layout();
    layout->backend = bc;
    uint32_t status = gfx_linear_allocator_init(&layout->allocator, bc, host, host, 0);
    if (status != 0) {
        host->free(host->user_data, layout);
        return status;
    }
    // Each record of a table is one binding of its kind: one descriptor,
    // placed by the layout, linked to nothing, seen by every stage. The
    // kind past the descriptor kinds takes no part.
    const gfx_descriptor_set_layout *sets[2];
    const uint32_t indices[2] = {0, 1};
    for (uint32_t t = 0; t < 2; t++) {
        for (uint32_t k = 0; k < 8; k++) {
            const gles1_resource_binding &record = backend->tables[t][k];
            gfx_descriptor_binding &b = layout->bindings[t][k];
            // The cast to unsigned turns a record value of -1 into 0xFFFFFFFF.
            b.offset = static_cast<uint32_t>(record.minus_one);
            b.count = static_cast<uint32_t>(record.one);
            b.linked_binding = GFX_DESC_NONE;
            b.stage_mask = GFX_DESC_ALL_STAGES;
            b.kind = static_cast<uint8_t>(record.kind);
        }
        gfx_descriptor_set_layout_init(&layout->sets[t], layout->bindings[t], 8, true, backend->tables[t][0].flag);
        sets[t] = &layout->sets[t];
    }
    gfx_resource_layout_init(&layout->layout, 0);
    // The hook is asked before the real call, so a non-zero answer skips the add and takes the
    // same cleanup path as a real failure.
    status = gles_step_hook_call("gfx_resource_layout_add");
    if (status == 0)
        status = gfx_resource_layout_add(&layout->layout, &layout->allocator, sets, indices, 2, 0, 0, 0);
    if (status != 0) {
        // The allocator is a member of the block, so it has to be shut down before the block goes
        // back to the host.
        gfx_linear_allocator_term(&layout->allocator);
        host->free(host->user_data, layout);
        return status;
    }
    // Stored only once everything has succeeded: a failed create leaves the backend's pointers
    // untouched.
    backend->layout = layout;
    // Set 0 is the vertex stage's.
    backend->vertex_set_layout = &layout->sets[0];
    return 0;
}

void gles1p_backend_layouts_destroy(gles1_backend *backend)
{
    gles1_resource_layout *layout = backend->layout;
    // Makes the call harmless on a backend whose layouts were never created or are already
    // destroyed.
    if (layout == nullptr)
        return;
    // Fetched while the layout is still alive. The allocator itself belongs to the backend
    // context, so the pointer stays valid when the block is freed.
    gfx_host_allocator *host = &layout->backend->host_allocator;
    gfx_linear_allocator_term(&layout->allocator);
    host->free(host->user_data, layout);
    backend->layout = nullptr;
    // This pointed into the freed block, at sets[0], so it must be cleared together with layout.
    backend->vertex_set_layout = nullptr;
}

uint32_t gles1p_program_executable_from_binaries(gles_context *ctx, const gles1_shader_entry *vertex_shader,
                                                 const gles1_shader_entry *fragment_shader, uint8_t point_size_off,
                                                 void **executable)
{
    *executable = nullptr;
    // Asked before any state is looked at, so a non-zero answer is returned whatever the arguments
    // are; *executable is already null by then.
    uint32_t status = gles_step_hook_call("cpom_program_executable_from_binaries");
    if (status != 0)
        return status;
    gfx_backend_context *bc = glesp_backend(ctx);
    const gles1_backend *backend = gles1_get_state(ctx)->backend;
    // The layout and both binaries must exist before a program can be built; a missing one gives
    // the same status 3 as a missing backend.
    if (bc == nullptr || backend == nullptr || backend->layout == nullptr || vertex_shader == nullptr ||
        fragment_shader == nullptr || vertex_shader->binary == nullptr || fragment_shader->binary == nullptr)
        return 3;
    gles1_resource_layout *layout = backend->layout;
    // The fixed-function layout has two sets; any further entries of the array are null through
    // the initialiser.
    gfx_descriptor_set_layout *sets[GFX_PROGRAM_SET_LAYOUTS] = {&layout->sets[0], &layout->sets[1]};
    // Starts as null, so a failing call that doesn't write it still hands a null executable to the
    // caller.
    cpom_program_executable *made = nullptr;
    status = cpom_program_executable_from_binaries(
        ctx->device_context, bc, vertex_shader->binary, vertex_shader->binary_size, fragment_shader->binary,
        fragment_shader->binary_size, &layout->layout, sets, point_size_off, &made);
    *executable = made;
    return status;
}

void gles1p_executable_release(void *executable)
{
    // Null is accepted, so a caller can pass on whatever a failed build left in its executable
    // pointer.
    if (executable != nullptr)
        cpom_program_executable_release(static_cast<cpom_program_executable *>(executable));
}
