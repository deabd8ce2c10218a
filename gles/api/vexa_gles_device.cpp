// The OPENGLES module of the device context.

#include "gles/api/vexa_gles_device.h"
#include "memory/vexa_cmem.h"

#include <string.h>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Shapes of the placeholder templates: two-, three-dimensional, cube and
// one-dimensional, bit 4 set in all.
constexpr uint32_t glesp_placeholder_shapes[4] = {18, 19, 20, 17};
// Shape of each texture kind: kinds 1 and 7 cube, 3 three-dimensional, 8
// one-dimensional, the others two-dimensional.
constexpr uint32_t glesp_kind_shape[GLES_PLACEHOLDER_KINDS] = {0, 2, 0, 1, 0, 0, 0, 2, 3};
constexpr uint32_t glesp_backend_flags = 79;
// Indexed by placeholder row, so it needs one id for each of the GLES_PLACEHOLDER_ROWS rows.
constexpr uint16_t glesp_placeholder_format_ids[GLES_PLACEHOLDER_ROWS] = {26, 150};

// Copes with a partly filled table: empty slots are skipped and released ones set to null, so a
// second call releases nothing twice.
void glesp_release_placeholders(gles_device_state *state)
{
    for (auto &row : state->placeholders) {
        for (cobj_composite_instance *&instance : row) {
            if (instance != nullptr)
                cobj_instance_release(&instance->base);
            instance = nullptr;
        }
    }
    // With the mark cleared, a later glesp_device_make_placeholders builds the images again
    // instead of returning early.
    state->placeholders_made = 0;
}

// Creates one 1x1x1 template per shape, then takes one instance per kind through glesp_kind_shape,
// so kinds share templates: kinds 1 and 7 both map to index 2, shape 20. On failure the instances
// already taken stay in the row, and the caller has to release them.
uint32_t glesp_make_placeholder_row(gles_device_state *state, cctx_device_context *ctx, uint32_t row)
{
    // Starts as nulls because a failed creation ends the loop early, and the release loop below
    // still walks all four slots.
    cobj_image_view_template *templates[4] = {};
    const uint32_t size[3] = {1, 1, 1};
    cobj_format format =
        cobj_gpu_format_make_format(glesp_placeholder_format_ids[row], COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
    uint32_t status = 0;
    for (uint32_t shape = 0; shape < 4 && status == 0; shape++)
        status =
            cobj_image_template_create(&templates[shape], ctx, glesp_placeholder_shapes[shape], size, format, 1, 1);
    for (uint32_t kind = 0; kind < GLES_PLACEHOLDER_KINDS && status == 0; kind++) {
        state->placeholders[row][kind] = cobj_image_template_get_instance(templates[glesp_kind_shape[kind]]);
        // A missing instance has no status of its own, so it is turned into status 2, which also
        // ends the loop.
        if (state->placeholders[row][kind] == nullptr)
            status = 2;
    }
    // The instances keep what they need of their templates.
    for (cobj_image_view_template *tmpl : templates) {
        if (tmpl != nullptr)
            cobj_template_release(&tmpl->base);
    }
    return status;
}

} // namespace

gles_device_state *gles_device_get_state(cctx_device_context *ctx)
{
    return cctx_slot_get<gles_device_state>(ctx->gles);
}

uint32_t glesp_device_make_placeholders(gles_device_state *state, cctx_device_context *ctx)
{
    if (state->placeholders_made != 0)
        return 0;
    for (uint32_t row = 0; row < GLES_PLACEHOLDER_ROWS; row++) {
        uint32_t status = glesp_make_placeholder_row(state, ctx, row);
        if (status != 0) {
            // Drops the finished rows too: if row 1 fails, the nine instances of row 0 go as well,
            // so a retry does not overwrite references still held.
            glesp_release_placeholders(state);
            return status;
        }
    }
    // Set only once both rows are complete, so a nonzero mark means that no slot is null.
    state->placeholders_made = 1;
    return 0;
}

// Returns 1 for success, the reverse of backend_init, where 0 is success. The state's pointer is
// overwritten unchecked, so no back-end context may be in place.
uint32_t glesp_device_create_backend_context_with(cctx_device_context *ctx, glesp_backend_init_fn backend_init)
{
    auto *backend = static_cast<gfx_backend_context *>(
        cmem_heap_alloc(&cmemp_state(ctx)->default_heap, sizeof(gfx_backend_context)));
    if (backend == nullptr)
        return 0;
    // Clearing comes first because the failure path below runs the term function even when
    // initialisation stopped partway.
    gfx_backend_context_clear(backend);
    if (backend_init(backend, nullptr, ctx, glesp_backend_flags, 0) != 0) {
        gfx_backend_context_term(backend);
        cmem_heap_free(backend);
        return 0;
    }
    // Stored only after initialisation succeeded, so the state never points to a half-made
    // context.
    gles_device_get_state(ctx)->backend = backend;
    return 1;
}

uint32_t gles_device_create_backend_context(cctx_device_context *ctx)
{
    return glesp_device_create_backend_context_with(ctx, gfx_backend_context_init);
}

void gles_device_destroy_backend_context(cctx_device_context *ctx)
{
    gles_device_state *state = gles_device_get_state(ctx);
    if (state->backend == nullptr)
        return;
    gfx_backend_context_term(state->backend);
    cmem_heap_free(state->backend);
    // The null makes a repeated destroy return at the check above.
    state->backend = nullptr;
}

bool gles_device_state_init(cctx_device_context *ctx)
{
    return glesp_device_state_init_with(ctx, gfx_backend_context_init);
}

bool glesp_device_state_init_with(cctx_device_context *ctx, glesp_backend_init_fn backend_init)
{
    gles_device_state *state = gles_device_get_state(ctx);
    // Must precede the mutex initialisation, which it would otherwise wipe; it also gives the
    // teardown null pointers for whatever is never made.
    memset(state, 0, sizeof(*state));
    if (pthread_mutex_init(&state->mutex, nullptr) != 0)
        return false;
    if (glesp_device_create_backend_context_with(ctx, backend_init) == 0) {
        pthread_mutex_destroy(&state->mutex);
        return false;
    }
    return true;
}

// Takes no lock and destroys the mutex last, so no other thread may still be using the state.
void gles_device_state_term(cctx_device_context *ctx)
{
    gles_device_state *state = gles_device_get_state(ctx);
    glesp_release_placeholders(state);
    for (char *&text : state->extensions) {
        cmem_heap_free(text);
        text = nullptr;
    }
    // The executor stays on the command runtime's list, which frees it.
    state->cpu_executor = nullptr;
    gles_device_destroy_backend_context(ctx);
    pthread_mutex_destroy(&state->mutex);
}
