// The program side of a draw or dispatch: which programs feed which
// stages, the checks that may refuse them in the current state, the
// executable a pipeline's stage combination runs (cached per pipeline and
// per context), and the buffers and samplers the programs use.

#include <string.h>

#include <GLES3/gl32.h>

#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Chooses the programs for a draw or dispatch and readies them. The get-stages functions fill a
// stage set from the current program or, without one, from the bound pipeline; the prepare
// functions then read the set inside the draw state, so it must be filled first. Preparing runs
// the state checks, records buffer use in the draw and finally stores the GPU program in it. A
// false result means the work must not go ahead, and not each such case raises a GL error.
// `program_prepared` lets a repeated prepare of the same draw skip part of the checks.
#define GLES_MESSAGE_PROGRAM_STATE_INVALID 160u
#define GLES_MESSAGE_ADVANCED_BLEND_UNSUPPORTED 176u
#define GLES_MESSAGE_PLS_DISABLED 184u

// Shader type code and CPOM slot of each stage slot 1-6.
const uint32_t glesp_stage_type[GLES_PIPELINE_SLOTS] = {
    GLES_SHADER_TYPE_COUNT, GLES_SHADER_VERTEX,   GLES_SHADER_TESS_CONTROL, GLES_SHADER_TESS_EVALUATION,
    GLES_SHADER_GEOMETRY,   GLES_SHADER_FRAGMENT, GLES_SHADER_COMPUTE,
};
// Indexed by pipeline slot like the table above, since link results and executables number their
// stages differently. Entry 0 belongs to no stage and holds the out-of-range count.
const uint32_t glesp_stage_cpom_slot[GLES_PIPELINE_SLOTS] = {
    CPOM_SLOT_COUNT,    CPOM_SLOT_VERTEX,   CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_TESS_EVALUATION,
    CPOM_SLOT_GEOMETRY, CPOM_SLOT_FRAGMENT, CPOM_SLOT_COMPUTE,
};

// The advanced equations in the order of the blend-support bits.
const uint32_t glesp_advanced_equations[15] = {
    GL_MULTIPLY_KHR,   GL_SCREEN_KHR,    GL_OVERLAY_KHR,        GL_DARKEN_KHR,    GL_LIGHTEN_KHR,
    GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR,      GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR,
    GL_EXCLUSION_KHR,  GL_HSL_HUE_KHR,   GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
};

// The mask is indexed by shader type code, not by pipeline slot, so slots go through
// glesp_stage_type first. A missing result has no stages.
bool glesp_has_stage(const gles_link_result *result, uint32_t type_code)
{
    return result != nullptr && (result->stage_mask & (1u << type_code)) != 0;
}

// Null at any link of the chain means the program has no tables, which callers treat as nothing to
// bind or record.
const cpom_resource_tables *glesp_tables(const gles_link_result *result)
{
    return result != nullptr && result->linked != nullptr ? result->linked->tables : nullptr;
}

// Returns 0 for an empty stage, and glesp_executable_key relies on that to encode absent
// tessellation stages.
uint32_t glesp_program_name(const gles_program_instance *instance)
{
    return instance != nullptr && instance->header.shared != nullptr ? instance->header.shared->name : 0;
}

// Tells whether a draw without a fragment stage still has an observable result: transform feedback
// that is active and not paused, or an active query of one of two kinds.
bool glesp_xfb_or_primitives_query(gles_context *ctx)
{
    bool xfb = gles_transform_feedback_is_active(ctx) != 0 && gles_transform_feedback_is_paused(ctx) == 0;
    return xfb || gles_query_get_active_name(ctx, 2) != 0 || gles_query_get_active_name(ctx, 3) != 0;
}

bool glesp_check_pls(gles_context *ctx, const gles_link_result *result)
{
    uint32_t pls = GLES_SHADER_PROPERTY_PLS_READ | GLES_SHADER_PROPERTY_PLS_WRITE;
    // A program that neither reads nor writes pixel local storage passes; one that does either
    // needs it active in the context. The result must not be null here.
    if ((result->shader_property_flags & pls) == 0 || (ctx->draw_flags & GLES_DRAW_PLS_ACTIVE) != 0)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PLS_DISABLED);
    return false;
}

// Samplers of two classes on one unit refuse the draw; the check runs
// again only after a sampler's unit moved.
bool glesp_check_samplers(gles_context *ctx, gles_link_result *result)
{
    // An empty stage passes, which lets callers walk over the slots without testing each for null.
    if (result == nullptr || result->sampler_units_changed == 0)
        return true;
    if (!gles_link_result_units_disjoint(result)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_STATE_INVALID);
        return false;
    }
    // Cleared only on success. A conflicting program keeps the flag, so the next draw checks it
    // again and is refused again until the units are changed.
    result->sampler_units_changed = 0;
    return true;
}

// Mirrors the program's property into the context's draw flags. A null result clears the bit,
// which is how a dispatch switches it off.
void glesp_update_fragment_property(gles_context *ctx, const gles_link_result *result)
{
    bool on = result != nullptr && (result->shader_property_flags & GLES_SHADER_PROPERTY_FRAGMENT) != 0;
    ctx->draw_flags =
        on ? ctx->draw_flags | GLES_DRAW_FRAGMENT_PROPERTY : ctx->draw_flags & ~GLES_DRAW_FRAGMENT_PROPERTY;
}

// A program without an executable (a separable stage set that runs only
// inside a pipeline) never reaches the draw: the draw's GPU program would
// otherwise stay the one of an earlier program, which may be gone.
bool glesp_append_program(gles_context *ctx, gles_draw_call_state *draw, cpom_program_executable *executable)
{
    draw->program = executable != nullptr ? cpom_program_get_gpu_state(executable) : nullptr;
    if (executable != nullptr)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_STATE_INVALID);
    return false;
}

// Records `binding` once per draw in `done` -> false when it was.
bool glesp_first_use(uint32_t *done, uint32_t binding)
{
    // One bit per binding: 37 lands in word 37 / 32 = 1 at bit 5. The caller must have checked the
    // binding against the size of `done`.
    uint32_t bit = 1u << (binding % 32);
    if ((done[binding / 32] & bit) != 0)
        return false;
    done[binding / 32] |= bit;
    return true;
}

bool glesp_bind_storage(gles_context *ctx, gles_draw_call_state *draw, uint32_t kind, uint32_t binding, uint64_t size,
                        bool has_fragment)
{
    gles_buffer *buffer = gles_buffer_get_indexed_binding(ctx, kind, binding);
    // Unlike a uniform block, a storage or counter binding without a buffer refuses the draw. No
    // GL error is raised at this point.
    if (buffer == nullptr)
        return false;
    // The write is recorded in the fragment batch if the program has a fragment stage, otherwise
    // in the vertex batch. Dispatches pass false and so use the vertex batch too.
    int32_t batch = has_fragment ? GLES_DRAW_BATCH_FRAGMENT : GLES_DRAW_BATCH_VERTEX;
    return gles_buffer_use_for_write(draw, buffer, batch) &&
           gles_buffer_set_storage_descriptor(ctx, kind, binding, size);
}

// The key of a stage combination in the context's executable cache, 0 for
// a combination that is not cached there.
uint32_t glesp_executable_key(const gles_draw_stage_set *stages)
{
    const gles_program_instance *const *p = stages->programs;
    // Needs a vertex and a fragment program. Geometry and compute have no byte in the key, so two
    // combinations differing only there would collide; they are left uncached.
    if (p[GLES_PIPELINE_SLOT_ACTIVE] != nullptr || p[GLES_PIPELINE_SLOT_VERTEX] == nullptr ||
        p[GLES_PIPELINE_SLOT_FRAGMENT] == nullptr || p[GLES_PIPELINE_SLOT_GEOMETRY] != nullptr ||
        p[GLES_PIPELINE_SLOT_COMPUTE] != nullptr)
        return 0;
    const uint32_t order[4] = {GLES_PIPELINE_SLOT_VERTEX, GLES_PIPELINE_SLOT_FRAGMENT, GLES_PIPELINE_SLOT_TESS_CONTROL,
                               GLES_PIPELINE_SLOT_TESS_EVALUATION};
    uint32_t key = 0;
    for (uint32_t slot : order) {
        uint32_t name = glesp_program_name(p[slot]);
        // Each name gets 8 bits, so a larger one cannot be told apart in the key and turns caching
        // off.
        if (name >= 256)
            return 0;
        // Vertex program 3 with fragment program 7 and no tessellation gives 0x03070000.
        key = key << 8 | name;
    }
    return key;
}

// Whether the executable runs the programs of the stage set as they are
// linked now.
bool glesp_built_from(const cpom_program_executable *executable, const gles_draw_stage_set *stages)
{
    for (uint32_t slot = GLES_PIPELINE_SLOT_VERTEX; slot <= GLES_PIPELINE_SLOT_FRAGMENT; slot++) {
        const gles_link_result *result = stages->results[slot];
        const cpom_uniform_storage *storage = result != nullptr ? result->storage : nullptr;
        // Names alone do not prove a match, so the storages are compared by address. An empty slot
        // must also be empty in the executable, since its null equals only null.
        if (executable->storages[glesp_stage_cpom_slot[slot]] != storage)
            return false;
    }
    return true;
}

// A new executable of the given link results' programs, built -> 0, or the
// status of the failure.
uint32_t glesp_build_executable(gles_context *ctx, gles_link_result *const *results, const uint32_t *slots,
                                uint32_t slot_count, cpom_program_executable **out)
{
    *out = nullptr;
    gles_device_state *device = gles_device_get_state(ctx->device_context);
    gfx_backend_context *backend = device != nullptr ? device->backend : nullptr;
    cpom_program_executable *executable =
        backend != nullptr ? cpom_program_executable_create_with_gpu_data(ctx->device_context, backend) : nullptr;
    // Status 2 stands for a missing device, a missing backend and a failed creation alike.
    if (executable == nullptr)
        return 2;
    // The slot list sets the attach order. The executable's stage mask grows with attached
    // storages, so a later slot already covered by one is skipped.
    for (uint32_t i = 0; i < slot_count; i++) {
        const gles_link_result *result = results[slots[i]];
        // A program of several stages comes in with its first.
        if (result == nullptr || result->storage == nullptr ||
            (executable->stage_mask & (1u << glesp_stage_cpom_slot[slots[i]])) != 0)
            continue;
        cpom_program_executable_attach_storage(executable, result->storage);
    }
    uint32_t status = cpom_program_build_gpu_program(executable);
    // The half-built executable is released here and `out` remains null. On success the caller
    // owns the one reference.
    if (status != 0) {
        cpom_program_executable_release(executable);
        return status;
    }
    *out = executable;
    return 0;
}

// The draw checks of a pipeline's fragment program, then the sampler checks
// of the other stages.
bool glesp_check_pipeline_programs(gles_context *ctx, const gles_draw_stage_set *stages)
{
    gles_link_result *fragment = stages->results[GLES_PIPELINE_SLOT_FRAGMENT];
    if (fragment != nullptr) {
        if (!glesp_check_pls(ctx, fragment) || !glesp_check_samplers(ctx, fragment))
            return false;
        // Runs only after both checks passed, so a refused fragment program does not change the
        // draw flags.
        glesp_update_fragment_property(ctx, fragment);
    }
    // Starts at geometry because the fragment result was handled above. The slot is unsigned, but
    // vertex is slot 1, so counting down ends at 0 without wrapping. A program in several slots is
    // fully checked once; its flag is clear after that.
    for (uint32_t slot = GLES_PIPELINE_SLOT_GEOMETRY; slot >= GLES_PIPELINE_SLOT_VERTEX; slot--) {
        if (!glesp_check_samplers(ctx, stages->results[slot]))
            return false;
    }
    return true;
}

// Copies pointers only and takes no references. With fragment as the last slot, the compute stage
// stays out of a draw's set.
void glesp_take_pipeline_stages(gles_program_pipeline *pipeline, gles_draw_stage_set *out, uint32_t last_slot)
{
    out->programs[GLES_PIPELINE_SLOT_ACTIVE] = pipeline->instances[GLES_PIPELINE_SLOT_ACTIVE];
    out->program_result = pipeline->results[GLES_PIPELINE_SLOT_ACTIVE];
    for (uint32_t slot = GLES_PIPELINE_SLOT_VERTEX; slot <= last_slot; slot++) {
        out->programs[slot] = pipeline->instances[slot];
        out->results[slot] = pipeline->results[slot];
    }
}

} // namespace

void gles_program_get_draw_stages(gles_context *ctx, gles_draw_stage_set *out)
{
    memset(out, 0, sizeof(*out));
    gles_program_state *state = ctx->program_state;
    // GLES 1 contexts and those without program state get the zeroed set, which means no stages.
    if (ctx->api_kind == GLES_API_GLES1 || state == nullptr)
        return;
    // The current program wins over a bound pipeline, as OpenGL ES requires.
    if (state->current != nullptr) {
        out->programs[GLES_PIPELINE_SLOT_ACTIVE] = state->current;
        out->program_result = state->current_result;
        for (uint32_t slot = GLES_PIPELINE_SLOT_VERTEX; slot <= GLES_PIPELINE_SLOT_FRAGMENT; slot++) {
            if (!glesp_has_stage(state->current_result, glesp_stage_type[slot]))
                continue;
            out->programs[slot] = state->current;
            // One program can fill several slots with the same result pointer.
            // gles_draw_collect_samplers compares these pointers to avoid counting its samplers
            // twice.
            out->results[slot] = state->current_result;
        }
        // Tells gles_program_prepare_draw to take the program's own executable instead of the
        // pipeline's.
        out->from_current_program = 1;
    } else if (state->bound_pipeline != nullptr) {
        // Must precede the copy, so the set receives the instances and results the pipeline holds
        // after the refresh.
        gles_pipeline_refresh_programs(state->bound_pipeline);
        glesp_take_pipeline_stages(state->bound_pipeline, out, GLES_PIPELINE_SLOT_FRAGMENT);
    }
    out->uses_tess_control = out->results[GLES_PIPELINE_SLOT_TESS_CONTROL] != nullptr ? 1 : 0;
    out->uses_tess_evaluation = out->results[GLES_PIPELINE_SLOT_TESS_EVALUATION] != nullptr ? 1 : 0;
}

// Counterpart for compute: only the active and compute slots are filled. A current program without
// a compute stage leaves the compute result null, and gles_program_prepare_dispatch then refuses.
void gles_program_get_dispatch_stages(gles_context *ctx, gles_draw_stage_set *out)
{
    memset(out, 0, sizeof(*out));
    gles_program_state *state = ctx->program_state;
    if (ctx->api_kind == GLES_API_GLES1 || state == nullptr)
        return;
    out->from_current_program = 1;
    if (state->current != nullptr) {
        out->programs[GLES_PIPELINE_SLOT_ACTIVE] = state->current;
        out->program_result = state->current_result;
        if (glesp_has_stage(state->current_result, GLES_SHADER_COMPUTE)) {
            out->programs[GLES_PIPELINE_SLOT_COMPUTE] = state->current;
            out->results[GLES_PIPELINE_SLOT_COMPUTE] = state->current_result;
        }
    } else if (state->bound_pipeline != nullptr) {
        gles_program_pipeline *pipeline = state->bound_pipeline;
        gles_pipeline_refresh_programs(pipeline);
        out->programs[GLES_PIPELINE_SLOT_ACTIVE] = pipeline->instances[GLES_PIPELINE_SLOT_ACTIVE];
        out->program_result = pipeline->results[GLES_PIPELINE_SLOT_ACTIVE];
        out->programs[GLES_PIPELINE_SLOT_COMPUTE] = pipeline->instances[GLES_PIPELINE_SLOT_COMPUTE];
        out->results[GLES_PIPELINE_SLOT_COMPUTE] = pipeline->results[GLES_PIPELINE_SLOT_COMPUTE];
    }
}

// Run with the stage set already filled and with program state present, since it is read without a
// null test. False means the draw has no usable vertex stage.
bool gles_program_check_draw_vertex_stage(gles_context *ctx, const gles_draw_stage_set *stages)
{
    gles_program_state *state = ctx->program_state;
    if (state->current == nullptr) {
        // Validation applies only to pipelines, and only when no current program overrides them.
        if (state->bound_pipeline == nullptr || !gles_pipeline_validate(ctx, state->bound_pipeline, true))
            return false;
    }
    if (stages->results[GLES_PIPELINE_SLOT_VERTEX] != nullptr)
        return true;
    // Without a vertex stage the draw is refused either way, but this function raises an error
    // only if geometry or tessellation is present. Otherwise it is dropped quietly.
    if (stages->results[GLES_PIPELINE_SLOT_GEOMETRY] != nullptr || stages->uses_tess_control != 0 ||
        stages->uses_tess_evaluation != 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PIPELINE_NO_VERTEX);
    return false;
}

bool gles_program_check_advanced_blend(gles_context *ctx, const gles_link_result *result)
{
    // Nothing to check unless blending is enabled, this result contains the fragment stage and the
    // equation is an advanced one. A pipeline's other stages therefore pass here.
    if (gles_is_blend_enabled(ctx, 0) == 0 || !glesp_has_stage(result, GLES_SHADER_FRAGMENT) ||
        !gles_blend_equation_is_advanced(ctx, 0, 1))
        return true;
    uint32_t support = result->blend_support & GLES_BLEND_SUPPORT_ALL;
    if (support == GLES_BLEND_SUPPORT_ALL)
        return true;
    uint32_t equation = gles_get_blend_equation(ctx, 0, 1);
    // Falls back to requiring full support: an equation missing from the table is refused, since
    // full support has already returned above.
    uint32_t needed = GLES_BLEND_SUPPORT_ALL;
    for (uint32_t bit = 0; bit < 15; bit++) {
        // The table position is the bit number: GL_SCREEN_KHR is entry 1, so it needs mask 2. A
        // shader whose support mask is 5 declares entries 0 and 2 and is refused.
        if (glesp_advanced_equations[bit] == equation)
            needed = 1u << bit;
    }
    if ((support & needed) == needed)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ADVANCED_BLEND_UNSUPPORTED);
    return false;
}

// `stage` is 0 for a whole program, or the one slot a pipeline is preparing. Without that limit, a
// program used for one stage would record reads by stages the pipeline does not run from it.
bool gles_program_record_uniform_buffer_reads(gles_context *ctx, gles_draw_call_state *draw,
                                              const gles_link_result *result, uint32_t stage)
{
    const cpom_resource_tables *t = glesp_tables(result);
    if (t == nullptr)
        return true;
    for (uint32_t i = 0; i < result->block_count; i++) {
        gles_buffer *buffer =
            gles_buffer_get_indexed_binding(ctx, GLES_BUFFER_TARGET_UNIFORM, result->block_bindings[i]);
        // An unbound uniform block is passed over and does not refuse the draw.
        if (buffer == nullptr)
            continue;
        bool fragment = false;
        bool other = false;
        for (uint32_t slot = GLES_PIPELINE_SLOT_VERTEX; slot <= GLES_PIPELINE_SLOT_FRAGMENT; slot++) {
            // The whole program's stages, or the one a pipeline prepares.
            if (stage != 0 && slot != stage)
                continue;
            if (!cpom_block_table_is_referenced_by(&t->uniform_blocks, i, glesp_stage_cpom_slot[slot]))
                continue;
            // The two flags are independent. A block read by both the vertex and the fragment
            // stage is recorded twice, once for each batch, because each batch has to know about
            // the buffer.
            fragment = fragment || slot == GLES_PIPELINE_SLOT_FRAGMENT;
            other = other || slot != GLES_PIPELINE_SLOT_FRAGMENT;
        }
        if (fragment && !gles_buffer_use_for_read(buffer, draw, GLES_DRAW_BATCH_FRAGMENT, GLES_DRAW_LIST_READ))
            return false;
        if (other && !gles_buffer_use_for_read(buffer, draw, GLES_DRAW_BATCH_VERTEX, GLES_DRAW_LIST_READ))
            return false;
    }
    return true;
}

// Compute reads go to the vertex batch, the same one that storage writes of a dispatch use.
bool gles_program_record_compute_uniform_buffer_reads(gles_context *ctx, gles_draw_call_state *dispatch,
                                                      const gles_link_result *result)
{
    const cpom_resource_tables *t = glesp_tables(result);
    if (t == nullptr)
        return true;
    for (uint32_t i = 0; i < result->block_count; i++) {
        gles_buffer *buffer =
            gles_buffer_get_indexed_binding(ctx, GLES_BUFFER_TARGET_UNIFORM, result->block_bindings[i]);
        if (buffer != nullptr && cpom_block_table_is_referenced_by(&t->uniform_blocks, i, CPOM_SLOT_COMPUTE) &&
            !gles_buffer_use_for_read(buffer, dispatch, GLES_DRAW_BATCH_VERTEX, GLES_DRAW_LIST_READ))
            return false;
    }
    return true;
}

bool gles_program_bind_storage_buffers(gles_context *ctx, const gles_link_result *result, gles_draw_call_state *draw,
                                       bool has_fragment)
{
    const cpom_resource_tables *t = glesp_tables(result);
    const gles_resource_binding_table *bindings = result != nullptr ? result->bindings : nullptr;
    if (t == nullptr || bindings == nullptr)
        return true;
    for (uint32_t i = 0; i < bindings->counts[GLES_BINDING_STORAGE_BLOCKS]; i++) {
        uint32_t binding = bindings->entries[GLES_BINDING_STORAGE_BLOCKS][i].value;
        // Checked before glesp_first_use, which would otherwise index past the bit array.
        if (binding >= GLES_BUFFER_STORAGE_BINDINGS)
            return false;
        // The bits live in the draw, so they also span the separate calls made for a pipeline's
        // stages. A later block or stage using the same binding is skipped.
        if (!glesp_first_use(draw->storage_bindings_done, binding))
            continue;
        // A block beyond the table, or one without a positive size, is passed on with size 0.
        int32_t size = i < t->storage_blocks.count ? cpom_block_table_get_data_size(&t->storage_blocks, i) : 0;
        if (!glesp_bind_storage(ctx, draw, GLES_BUFFER_TARGET_SHADER_STORAGE, binding, size > 0 ? uint64_t(size) : 0,
                                has_fragment))
            return false;
    }
    for (uint32_t i = 0; i < t->counter_buffers.count; i++) {
        const cpom_counter_buffer &buffer = t->counter_buffers.buffers[i];
        if (buffer.binding >= GLES_BUFFER_ATOMIC_BINDINGS)
            return false;
        // The counter mask is a single word, so this relies on GLES_BUFFER_ATOMIC_BINDINGS being
        // no larger than 32.
        if (!glesp_first_use(&draw->counter_bindings_done, buffer.binding))
            continue;
        if (!glesp_bind_storage(ctx, draw, GLES_BUFFER_TARGET_ATOMIC_COUNTER, buffer.binding, buffer.data_size,
                                has_fragment))
            return false;
    }
    return true;
}

bool gles_pipeline_prepare_executable(gles_context *ctx, gles_draw_call_state *draw, gles_link_result *vertex,
                                      gles_program_pipeline *pipeline)
{
    const gles_draw_stage_set *stages = &draw->stages;
    cutils_ptrdict *cache = &ctx->program_state->pipeline_executables;
    bool built = false;
    // Looks in three places: the executable the pipeline already has, then the context's cache,
    // then a fresh build. The cache lets pipelines with the same programs share one executable.
    if (pipeline->graphics_executable == nullptr) {
        uint32_t key = glesp_executable_key(stages);
        void *cached = nullptr;
        // Key 0 marks a combination that is not cached, so it is not looked up; it is not inserted
        // below either.
        if (key == 0 || cutils_ptrdict_get(cache, key, &cached) != 0)
            cached = nullptr;
        if (cached != nullptr && !glesp_built_from(static_cast<cpom_program_executable *>(cached), stages)) {
            // Built before another context relinked one of the programs,
            // or for an earlier program of the name.
            cutils_ptrdict_remove(cache, key, &cached);
            // Drops the cache's own reference. Another pipeline that retained the executable keeps
            // it alive.
            cpom_program_executable_release(static_cast<cpom_program_executable *>(cached));
            cached = nullptr;
        }
        if (cached != nullptr) {
            auto *executable = static_cast<cpom_program_executable *>(cached);
            // The cache keeps its reference and the pipeline takes a second one, so either can let
            // go without affecting the other.
            cpom_program_executable_retain(executable);
            pipeline->graphics_executable = executable;
        } else {
            const uint32_t order[5] = {GLES_PIPELINE_SLOT_FRAGMENT, GLES_PIPELINE_SLOT_GEOMETRY,
                                       GLES_PIPELINE_SLOT_TESS_EVALUATION, GLES_PIPELINE_SLOT_TESS_CONTROL,
                                       GLES_PIPELINE_SLOT_VERTEX};
            cpom_program_executable *executable = nullptr;
            if (glesp_build_executable(ctx, stages->results, order, 5, &executable) != 0) {
                // Any build failure is reported as out of memory, whatever status it returned.
                gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
                return false;
            }
            // Without its cache entry the pipeline still has its own copy.
            if (key != 0 && cutils_ptrdict_insert(cache, key, executable) == 0)
                cpom_program_executable_retain(executable);
            // The reference from creation goes to the pipeline; the retain above is the cache's.
            pipeline->graphics_executable = executable;
            built = true;
        }
    }
    gles_context_bind_program_executable(ctx, pipeline->graphics_executable);
    gles_state_update_sample_shading(ctx, pipeline->graphics_executable);
    if (!glesp_check_pipeline_programs(ctx, stages)) {
        // Only an executable built in this call is taken off the pipeline again. If it was also
        // cached, the cache's reference keeps it and the next attempt finds it there.
        if (built) {
            cpom_program_executable_release(pipeline->graphics_executable);
            pipeline->graphics_executable = nullptr;
        }
        return false;
    }
    // The vertex stage's program decides which attributes are fetched.
    gles_program_apply_vertex_inputs(ctx, vertex);
    return glesp_append_program(ctx, draw, pipeline->graphics_executable);
}

bool gles_program_prepare_draw(gles_context *ctx, gles_draw_call_state *draw)
{
    gles_draw_stage_set *stages = &draw->stages;
    // Cleared on each prepare, including repeated ones, so the storage and counter descriptors are
    // set again for this draw.
    memset(draw->storage_bindings_done, 0, sizeof draw->storage_bindings_done);
    draw->counter_bindings_done = 0;
    bool prepared = draw->program_prepared != 0;
    bool has_fragment = stages->results[GLES_PIPELINE_SLOT_FRAGMENT] != nullptr;
    // Without a fragment stage nothing is drawn, so the work is skipped unless transform feedback
    // or a query can observe it. No error is raised.
    if (!prepared && !has_fragment && !glesp_xfb_or_primitives_query(ctx))
        return false;
    if (stages->from_current_program != 0) {
        gles_link_result *result = stages->program_result;
        if (result == nullptr)
            return false;
        // An already prepared draw skips the pixel local storage and sampler checks; the blend
        // check and the buffer recording below still run.
        if (!prepared) {
            if (!glesp_check_pls(ctx, result) || !glesp_check_samplers(ctx, result))
                return false;
            glesp_update_fragment_property(ctx, result);
        }
        bool storage = result->bindings != nullptr && (result->bindings->counts[GLES_BINDING_STORAGE_BLOCKS] != 0 ||
                                                       result->bindings->counts[GLES_BINDING_COUNTER_BUFFERS] != 0);
        // The order matters: the blend check can refuse before buffers are recorded, and the GPU
        // program is stored in the draw only after the recording has succeeded. Stage 0 covers the
        // program's graphics stages in one call.
        if (!gles_program_check_advanced_blend(ctx, result) ||
            (storage && !gles_program_bind_storage_buffers(ctx, result, draw, has_fragment)) ||
            !gles_program_record_uniform_buffer_reads(ctx, draw, result, 0) ||
            !glesp_append_program(ctx, draw, result->executable))
            return false;
    } else {
        gles_program_pipeline *pipeline = ctx->program_state->bound_pipeline;
        if (pipeline == nullptr)
            return false;
        // A prepared draw reuses the pipeline's executable directly. If the pipeline has lost it
        // since, the full path runs again.
        bool ready =
            prepared && pipeline->graphics_executable != nullptr
                ? glesp_append_program(ctx, draw, pipeline->graphics_executable)
                : gles_pipeline_prepare_executable(ctx, draw, stages->results[GLES_PIPELINE_SLOT_VERTEX], pipeline);
        if (!ready)
            return false;
        // Fragment goes first, and that decides where shared storage lands: a binding used by both
        // the fragment and the vertex stage is claimed by the fragment pass, so its write is
        // recorded in the fragment batch and the vertex pass skips it.
        for (uint32_t slot = GLES_PIPELINE_SLOT_FRAGMENT; slot >= GLES_PIPELINE_SLOT_VERTEX; slot--) {
            const gles_link_result *result = stages->results[slot];
            if (result == nullptr)
                continue;
            // A program in two slots comes by twice. Its storage bindings are already marked then,
            // while uniform reads are limited to the slot at hand.
            if (!gles_program_check_advanced_blend(ctx, result) ||
                !gles_program_bind_storage_buffers(ctx, result, draw, glesp_has_stage(result, GLES_SHADER_FRAGMENT)) ||
                !gles_program_record_uniform_buffer_reads(ctx, draw, result, slot))
                return false;
        }
    }
    // Reached only when each step has succeeded, so a refused draw that was not prepared before
    // goes through the full checks next time.
    draw->program_prepared = 1;
    return true;
}

bool gles_program_prepare_dispatch(gles_context *ctx, gles_draw_call_state *dispatch)
{
    gles_program_state *state = ctx->program_state;
    gles_draw_stage_set *stages = &dispatch->stages;
    memset(dispatch->storage_bindings_done, 0, sizeof dispatch->storage_bindings_done);
    dispatch->counter_bindings_done = 0;
    gles_link_result *result = stages->results[GLES_PIPELINE_SLOT_COMPUTE];
    // Right for a current program; the pipeline branch below replaces it, because a pipeline runs
    // an executable of its own.
    cpom_program_executable *executable = result != nullptr ? result->executable : nullptr;
    // The current program, not the stage set's from_current_program, decides here:
    // gles_program_get_dispatch_stages sets that flag for pipelines as well.
    if (state->current == nullptr) {
        gles_program_pipeline *pipeline = state->bound_pipeline;
        if (pipeline == nullptr || !gles_pipeline_validate(ctx, pipeline, true) || result == nullptr)
            return false;
        // Built on first use and kept on the pipeline. There is no context-wide cache for compute,
        // unlike for the graphics stages.
        if (pipeline->compute_executable == nullptr) {
            const uint32_t slot = GLES_PIPELINE_SLOT_COMPUTE;
            // A failed build writes null to the field, so the next dispatch tries again.
            if (glesp_build_executable(ctx, stages->results, &slot, 1, &pipeline->compute_executable) != 0) {
                gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
                return false;
            }
        }
        executable = pipeline->compute_executable;
        gles_context_bind_program_executable(ctx, executable);
    }
    if (result == nullptr || !glesp_check_samplers(ctx, result))
        return false;
    // A dispatch has no fragment stage, so a flag left by an earlier draw is cleared.
    glesp_update_fragment_property(ctx, nullptr);
    if (!gles_program_bind_storage_buffers(ctx, result, dispatch, false) ||
        !gles_program_record_compute_uniform_buffer_reads(ctx, dispatch, result) ||
        !glesp_append_program(ctx, dispatch, executable))
        return false;
    dispatch->program_prepared = 1;
    return true;
}

// Gathers the sampler cells of the graphics stages; the compute slot is not visited. `cells` needs
// room for GLES_TEXTURE_UNITS entries.
void gles_draw_collect_samplers(gles_context *ctx, uint32_t *cells, uint32_t *count, uint32_t *image_unit_mask,
                                const gles_draw_stage_set *stages)
{
    (void)ctx;
    *count = 0;
    const gles_link_result *vertex = stages->results[GLES_PIPELINE_SLOT_VERTEX];
    for (uint32_t slot = GLES_PIPELINE_SLOT_VERTEX; slot <= GLES_PIPELINE_SLOT_FRAGMENT; slot++) {
        const gles_link_result *result = stages->results[slot];
        // Quick skip for the common case of one program filling both the vertex and a later slot.
        if (result == nullptr || (slot != GLES_PIPELINE_SLOT_VERTEX && result == vertex))
            continue;
        // A program in several slots brings its samplers once.
        bool seen = false;
        // Finds repeats that do not involve the vertex slot, such as one program serving geometry
        // and fragment under a different vertex program.
        for (uint32_t earlier = GLES_PIPELINE_SLOT_VERTEX; earlier < slot && !seen; earlier++)
            seen = stages->results[earlier] == result;
        // Stops when the array is full; samplers beyond GLES_TEXTURE_UNITS are left out without
        // notice to the caller.
        for (uint32_t i = 0; !seen && i < result->sampler_count && *count < GLES_TEXTURE_UNITS; i++)
            cells[(*count)++] = result->sampler_cells[i];
    }
    // Only the fragment stage contributes image units; without a linked fragment program the mask
    // is 0.
    const gles_link_result *fragment = stages->results[GLES_PIPELINE_SLOT_FRAGMENT];
    *image_unit_mask =
        fragment != nullptr && fragment->linked != nullptr ? fragment->linked->values.image_unit_mask : 0;
}
