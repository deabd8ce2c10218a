// Draw emission: the requirements of a draw, and the descriptors, uniform
// blocks and jobs it writes in a fixed order.

#include "gfx/draw/vexa_gfx_draw_emit.h"

#include <string.h>

#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// The alignments passed to gfxp_take when a block is written also appear in
// gfx_draw_mem_requirements, so a change here reaches the reservation and the write together.
constexpr uint32_t gfxp_uniform_alignment = 16;
constexpr uint32_t gfxp_words_alignment = 4;
constexpr uint32_t gfxp_device_symmetric_depth = 0x02;
// These are the IEEE half-precision encodings of 1.0 and -1.0, used for the matrix entries of the
// system-value block.
constexpr uint16_t gfxp_half_one = 0x3C00;
constexpr uint16_t gfxp_half_minus_one = 0xBC00;
constexpr uint32_t gfxp_preload_slot = 9;
// A preload chain whose last block counts more than this is treated as having no room, and
// gfx_draw_mem_requirements then reserves memory for the preload again.
constexpr uint32_t gfxp_preload_full = 62;
constexpr uint8_t gfxp_exclusive_occlusion = 0x20;
constexpr uint8_t gfxp_feedback_plain_kind = 7;
constexpr uint32_t GFXP_VIEW_AUX_NODE_RESERVE = 56;

// A pipeline without a program has no slots at all, so callers need no null test of their own. The
// slot is a bit number in a 32-bit mask and has to stay below 32.
bool gfxp_slot(const gfx_pipeline *pipeline, uint32_t slot)
{
    return pipeline->program != nullptr && (pipeline->program->slot_mask & (1u << slot)) != 0;
}

// Whatever is taken here during a draw has to be covered by gfx_draw_mem_requirements. A new block
// or a larger size needs a matching entry there, with alignment - 1 bytes added for the worst
// starting offset.
uint8_t *gfxp_take(gfx_cmd_cursor *cursor, uint32_t size, uint32_t alignment)
{
    return gfxp_cursor_take_gpu(cursor, size, alignment);
}

// memcpy keeps the store valid at offsets that are not aligned for the type, and the value lands
// in the host's byte order. The other put helpers work the same way.
void gfxp_put32(uint8_t *p, uint32_t offset, uint32_t v)
{
    memcpy(p + offset, &v, 4);
}

void gfxp_put64(uint8_t *p, uint32_t offset, uint64_t v)
{
    memcpy(p + offset, &v, 8);
}

void gfxp_put_float(uint8_t *p, uint32_t offset, float v)
{
    memcpy(p + offset, &v, 4);
}

void gfxp_put16(uint8_t *p, uint32_t offset, uint16_t v)
{
    memcpy(p + offset, &v, 2);
}

// The host pointer's value is itself what goes into descriptors and records, so command memory has
// to be visible to the GPU at the address the CPU uses.
uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

// A layer count of 0 still means one view, and larger counts are cut to GFX_EMIT_MAX_VIEWS. The
// result bounds the loop over the per-view arrays of the state.
uint32_t gfxp_views(const gfx_draw_emit_state *state)
{
    uint32_t n = state->layer_count == 0 ? 1u : state->layer_count;
    return n > GFX_EMIT_MAX_VIEWS ? GFX_EMIT_MAX_VIEWS : n;
}

// The stage records a draw binds: one per selected program of a mask, or
// record 0. -> the count; `programs` and `records` as many.
uint32_t gfxp_stage_programs(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state,
                             const gfx_pipeline_program *programs[GFX_DRAW_STAGE_RECORDS],
                             gfx_stage_resources *records[GFX_DRAW_STAGE_RECORDS])
{
    uint32_t n = 0;
    if (pipeline->variant_mask != 0 && pipeline->variants != nullptr) {
        for (uint32_t i = 0; i < GFX_DRAW_STAGE_RECORDS; i++) {
            // The output is packed while the stage record keeps its variant's index. A mask of
            // 0b101 with both variants present gives variants 0 and 2 with stages[0] and
            // stages[2], and a count of 2.
            if ((pipeline->variant_mask & (1u << i)) == 0 || pipeline->variants[i] == nullptr)
                continue;
            programs[n] = pipeline->variants[i];
            records[n++] = state->stages[i];
        }
        return n;
    }
    // Entry 0 is filled even when the pipeline has no program. The count of 0 is then what keeps
    // callers from reading it.
    programs[0] = pipeline->program;
    records[0] = state->stages[0];
    return pipeline->program != nullptr ? 1u : 0u;
}

// A separate counting pass is needed only when a query is bound and the program does not count for
// itself. A program with the counting slot gets the counter address through the system values
// instead.
bool gfxp_counter_pass(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state)
{
    return state->query != nullptr && !gfxp_slot(pipeline, GFX_PIPELINE_SLOT_COUNTING);
}

bool gfxp_capture_pass(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state)
{
    return state->feedback_bound && pipeline->program != nullptr && pipeline->program->capture;
}

// Four 32-bit words for a plain draw, five for an indexed one. gfx_draw_emit_draw_words copies
// this many bytes from the start of gfx_draw_params, so the order of that structure's leading
// fields is part of the format.
uint32_t gfxp_param_bytes(const gfx_draw_params *params)
{
    return params->indexed ? 20u : 16u;
}

// The two halves of the surface transform's 2-by-2 matrix.
void gfxp_sysvals_matrices(uint8_t *b, uint32_t transform)
{
    const bool r = transform & GFX_TRANSFORM_ROTATE;
    const bool fx = transform & GFX_TRANSFORM_FLIP_X;
    const bool fy = transform & GFX_TRANSFORM_FLIP_Y;
    // A set flag selects -1.0, a clear one 1.0. With no transform both matrices are {1, 0, 0, 1},
    // and flipping X alone makes them {-1, 0, 0, 1}.
    auto sign = [](bool negative) { return negative ? gfxp_half_minus_one : gfxp_half_one; };
    uint16_t m[4] = {0, 0, 0, 0}, n[4] = {0, 0, 0, 0};
    if (!r) {
        m[0] = sign(fx);
        m[3] = sign(fy);
        memcpy(n, m, sizeof m);
    } else {
        // Rotation moves the entries off the diagonal, and the second matrix then differs from the
        // first: it takes the flips in the other order and with opposite signs. Rotation without
        // flips gives {0, 1, 1, 0} and {0, -1, -1, 0}.
        m[1] = sign(fy);
        m[2] = sign(fx);
        n[1] = sign(!fx);
        n[2] = sign(!fy);
    }
    // The first matrix is stored twice, then the second, 8 bytes each. Together they fill 0x38 to
    // 0x4F, right up to the floats that gfx_draw_sysvals_fill puts at 0x50.
    memcpy(b + 0x38, m, 8);
    memcpy(b + 0x40, m, 8);
    memcpy(b + 0x48, n, 8);
}

// The descriptor holds 16-bit corners: a box of an unbounded surface is cut
// to what they can say, and a box wholly beyond them is empty.
void gfxp_scissor_fit_16(uint32_t box[4])
{
    // Corners are inclusive, so empty is written as minimum 1 and maximum 0; gfx_draw_emit
    // recognises it by the X corners. {70000, 0, 80000, 10} becomes empty, while {10, 20, 70000,
    // 100} is only cut to {10, 20, 65535, 100}.
    if (box[0] > box[2] || box[0] > 0xFFFFu || box[1] > 0xFFFFu) {
        box[0] = 1;
        box[1] = 1;
        box[2] = 0;
        box[3] = 0;
        return;
    }
    box[2] = box[2] < 0xFFFFu ? box[2] : 0xFFFFu;
    box[3] = box[3] < 0xFFFFu ? box[3] : 0xFFFFu;
}

// The draw state's box {x, y, width, height} is signed (a pipeline may start
// it left of or above the surface); the rectangle code takes unsigned
// edges, so the part before 0 is cut off here. False when nothing is left.
bool gfxp_scissor_on_surface(const int32_t box[4], uint32_t out[4])
{
    for (uint32_t axis = 0; axis < 2; axis++) {
        // The sum is done in 64 bits so that a far negative start cannot overflow. A box {-20, 5,
        // 100, 50} comes out as {0, 5, 80, 50}: the 20 columns left of the surface are taken from
        // the width.
        const int64_t start = box[axis];
        int64_t size = box[axis + 2];
        if (start < 0)
            size += start;
        if (size <= 0)
            return false;
        out[axis] = start < 0 ? 0u : uint32_t(start);
        out[axis + 2] = uint32_t(size);
    }
    return true;
}

} // namespace

// The reservation and the emission both ask this first, so a discarded draw reserves nothing and
// writes nothing. A query or a bound capture keeps a discarding pipeline alive, because those
// results come from the work before rasterization.
bool gfx_draw_culled(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state)
{
    if (pipeline->discard == 0)
        return false;
    return state->query == nullptr && !gfxp_capture_pass(pipeline, state);
}

gfx_mem_requirements gfx_draw_mem_requirements(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state,
                                               const gfx_draw_params *params, const gfx_job_chain_list *)
{
    // This has to run on the same state that gfx_draw_emit will see. Several entries depend on
    // which blocks the state already holds, so clearing one between the two calls would make the
    // reservation too small.
    gfx_mem_requirements r = {};
    if (gfx_draw_culled(pipeline, state))
        return r;
    r = pipeline->requirements;

    const gfx_pipeline_program *programs[GFX_DRAW_STAGE_RECORDS];
    gfx_stage_resources *records[GFX_DRAW_STAGE_RECORDS];
    const uint32_t n = gfxp_stage_programs(pipeline, state, programs, records);
    for (uint32_t i = 0; i < n; i++)
        gfx_mem_requirements_merge(&r, &programs[i]->table_requirements);

    const gfx_draw_emit_context *jobs = state->jobs;
    // This mirrors how gfx_draw_emit gets its record: its own allocation without a sorter,
    // otherwise a place in the sorter's block. With a block already open nothing is added here.
    // The extra 7 bytes cover the worst misalignment of an 8-byte aligned start.
    if (jobs->sorter == nullptr)
        gfxp_pipeline_add(&r, GFX_DRAW_RECORD_SIZE + 7, 8); // a record of its own
    else if (jobs->sorter->block == nullptr)
        gfx_mem_requirements_merge(&r, &jobs->sorter->requirements.memory);

    const gfx_preload_record *preload = jobs->preload;
    if (preload != nullptr && gfxp_slot(pipeline, gfxp_preload_slot) && (preload->enabled[0] || preload->enabled[1]) &&
        (preload->last == nullptr || preload->last->count > gfxp_preload_full))
        gfx_preload_mem_requirements(preload, &r);

    // The viewport descriptor and the system values stay in the state and serve later draws, so
    // only a draw that finds the pointer null pays for them.
    if (state->viewport_desc == nullptr)
        gfxp_pipeline_add(&r, GFX_VIEWPORT_RESERVE, GFX_VIEWPORT_DESC_ALIGNMENT);
    if (state->sysvals == nullptr)
        gfxp_pipeline_add(&r, GFX_SYSVALS_RESERVE, gfxp_uniform_alignment);

    // The draw's own blocks: its parameter words and vertex parameters,
    // and the vertex attribute tables.
    if (!params->indirect)
        gfxp_pipeline_add(&r, gfxp_param_bytes(params) + gfxp_words_alignment - 1, gfxp_words_alignment);
    // Unlike the system values, the vertex parameters are taken anew for each draw that is
    // emitted, so this entry is unconditional. The indexed parameter words above need 20 + 3 = 23
    // bytes at most.
    gfxp_pipeline_add(&r, GFX_VERTEX_PARAMS_SIZE + gfxp_uniform_alignment - 1, gfxp_uniform_alignment);
    if (pipeline->vertex_input != nullptr)
        gfx_vertex_input_template_size(pipeline->vertex_input, &r);

    if (gfxp_counter_pass(pipeline, state) && state->counter_requirements != nullptr)
        gfx_mem_requirements_merge(&r, state->counter_requirements);

    if (pipeline->flags & GFX_PIPELINE_GEOMETRY) {
        const uint32_t layers = state->layer_count;
        if (!state->per_layer_table) {
            // The node joins the job chain list's host-side list of
            // per-view nodes, so it is host memory.
            gfx_mem_requirements_add_host(&r, GFXP_VIEW_AUX_NODE_RESERVE, 8);
        } else if (layers >= 2) {
            // That is 344 bytes for each layer after the first plus 8: 352 for two layers, 696 for
            // three. The test for two or more layers also keeps the unsigned subtraction from
            // wrapping at 0.
            gfxp_pipeline_add(&r, 344 * layers - 336, 8);
            // The sum above is made with an alignment of 8, so the stricter 64 is raised
            // separately. An alignment that is already larger is kept.
            if (r.gpu_alignment < 64)
                r.gpu_alignment = 64;
        }
    }
    return r;
}

// The kind is a set of flags that gfx_draw_emit hands to gfx_draw_block_alloc, so it has to be
// known before the draw's record exists.
uint32_t gfx_draw_kind(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state, const gfx_draw_params *params)
{
    uint32_t kind = GFX_DRAW_KIND_DRAW;
    if (pipeline->flags & (GFX_PIPELINE_TESSELLATION | GFX_PIPELINE_GEOMETRY))
        kind |= GFX_DRAW_KIND_STAGES;
    const gfx_vertex_input_template *input = pipeline->vertex_input;
    // An indirect draw counts as instanced because its instance count is not known while
    // recording. A direct draw with 0 instances does too, since only exactly 1 is exempt.
    if (params->indirect || params->instance_count != 1 ||
        (input != nullptr && (input->has_divisor || input->has_special)) || gfxp_counter_pass(pipeline, state))
        kind |= GFX_DRAW_KIND_INSTANCED;
    if (params->indirect)
        kind |= GFX_DRAW_KIND_INDIRECT;
    // A draw with a query or capture description needs the larger
    // draw-call program, which completes those passes.
    if (gfxp_counter_pass(pipeline, state) || gfxp_capture_pass(pipeline, state))
        kind |= GFX_DRAW_KIND_CAPTURE;
    return kind;
}

uint8_t *gfx_draw_emit_viewport(gfx_cmd_cursor *cursor, gfx_draw_emit_state *state, const uint32_t scissor[4])
{
    uint8_t *desc = gfxp_take(cursor, GFX_VIEWPORT_DESC_SIZE, GFX_VIEWPORT_DESC_ALIGNMENT);
    gfx_viewport_desc_init(desc, scissor);
    // The near depth may be larger than the far one, but the bounds want the smaller first: near 1
    // and far 0 are passed as 0 and 1.
    const float n = state->viewport.near_depth, f = state->viewport.far_depth;
    const float unbounded[4] = {-__builtin_inff(), -__builtin_inff(), __builtin_inff(), __builtin_inff()};
    gfx_viewport_desc_set_bounds(desc, unbounded, n < f ? n : f, n < f ? f : n);
    // Without a surface width the descriptor goes on the patch list. Its link has to take the old
    // head before the head moves to it, so the list runs from the newest descriptor to the oldest.
    if (state->width == 0) {
        // The narrowing loses nothing for a box that went through gfxp_scissor_fit_16, as the one
        // from gfx_draw_emit did. Another caller has to keep the corners within 16 bits itself.
        const uint16_t rect[4] = {uint16_t(scissor[0]), uint16_t(scissor[1]), uint16_t(scissor[2]),
                                  uint16_t(scissor[3])};
        gfx_viewport_desc_set_scissor(desc, rect, true);
        gfx_desc_set(desc, GFX_VIEWPORT_PATCH_LINK, gfxp_address(state->patches.head));
        state->patches.head = desc;
    }
    state->viewport_desc = desc;
    return desc;
}

// This only ever raises the mark. One draw whose program reads the driver uniforms is enough, and
// later draws that do not read them leave it set.
void gfx_draw_note_extra_block(const gfx_pipeline *pipeline, gfx_draw_emit_state *state)
{
    if (state->driver_uniforms != nullptr && pipeline->program != nullptr && pipeline->program->driver_uniforms)
        state->driver_uniforms_used = 1;
}

// Only the fields that apply are written, so the caller has to hand over a zeroed block. The
// fields skipped for a missing slot or a clear dynamic bit then read as 0.
void gfx_draw_sysvals_fill(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state, uint8_t *b)
{
    const gfx_draw_viewport &v = state->viewport;
    const float W = float(state->width), H = float(state->height);
    const bool r = state->transform & GFX_TRANSFORM_ROTATE;
    const bool fx = state->transform & GFX_TRANSFORM_FLIP_X;
    const bool fy = state->transform & GFX_TRANSFORM_FLIP_Y;
    auto flip = [](bool negate, float value) { return negate ? -value : value; };
    const float hw = v.width / 2, hh = v.height / 2;
    // Half the size is the scale and the viewport's centre is the offset. With W = 1000, x = 100
    // and width = 200, the unflipped scale is 100 and the offset 200; flipped in X they become
    // -100 and 100 + 1000 - 100 - 200 = 800, the mirrored centre.
    if (!r) {
        gfxp_put_float(b, 0x00, flip(fx, hw));
        gfxp_put_float(b, 0x04, flip(fy, hh));
        gfxp_put_float(b, 0x0C, flip(fx, 0.0f));
        gfxp_put_float(b, 0x1C, flip(fy, 0.0f));
        gfxp_put_float(b, 0x10, hw + (fx ? W - v.x - v.width : v.x));
        gfxp_put_float(b, 0x14, hh + (fy ? H - v.y - v.height : v.y));
    } else {
        // With rotation the scales move to the off-axis places and X is built from the viewport's
        // y and height. A viewport at (100, 50) of 200 by 400, without flips, gives scales 200 and
        // 100 and offsets 250 and 200. W and H are therefore measured in the rotated surface's
        // directions.
        gfxp_put_float(b, 0x0C, flip(fx, hh));
        gfxp_put_float(b, 0x1C, flip(fy, hw));
        gfxp_put_float(b, 0x00, flip(fx, 0.0f));
        gfxp_put_float(b, 0x04, flip(fy, 0.0f));
        gfxp_put_float(b, 0x10, hh + (fx ? W - v.y - v.height : v.y));
        gfxp_put_float(b, 0x14, hw + (fy ? H - v.x - v.width : v.x));
    }
    const float n = v.near_depth, f = v.far_depth;
    // The depth scale and offset depend on the clip range: -1 to 1 for the symmetric case, 0 to 1
    // otherwise. For a range of 0.2 to 0.8 that is 0.3 and 0.5, or 0.6 and 0.2; both reach 0.2 and
    // 0.8 at the ends.
    if (state->device_word & gfxp_device_symmetric_depth) {
        gfxp_put_float(b, 0x08, (f - n) / 2);
        gfxp_put_float(b, 0x18, (f + n) / 2);
    } else {
        gfxp_put_float(b, 0x08, f - n);
        gfxp_put_float(b, 0x18, n);
    }
    // The copy has to end by 0x30, where the counter address begins.
    if (pipeline->dynamic & GFX_DYNAMIC_CONSTANT_BLOCK)
        memcpy(b + 0x20, state->constants, sizeof state->constants);
    // A program that counts for itself does so whether or not a query is bound, so without one it
    // gets the GFX_COUNTER_NONE marker rather than the zero left by the clear.
    if (gfxp_slot(pipeline, GFX_PIPELINE_SLOT_COUNTING))
        gfxp_put64(b, 0x30, state->query != nullptr ? state->counter_address : GFX_COUNTER_NONE);
    gfxp_sysvals_matrices(b, state->transform);
    gfxp_put_float(b, 0x50, fx ? -W : 0.0f);
    gfxp_put_float(b, 0x54, fy ? -H : 0.0f);
    gfxp_put16(b, 0x58, uint16_t(stdlibp_neon_soft_f32_to_f16(pipeline->line_words[0])));
    gfxp_put16(b, 0x5A, uint16_t(stdlibp_neon_soft_f32_to_f16(pipeline->line_words[1])));
    gfxp_put32(b, 0x5C, pipeline->blend_fragment_flags);
    // A draw without a pass context has no patch size to give, so 0 is stored.
    if (gfxp_slot(pipeline, GFX_PIPELINE_SLOT_TESS_CONTROL)) {
        gfxp_put32(b, 0x60, pipeline->topology);
        gfxp_put32(b, 0x64, state->passes != nullptr ? state->passes->patch_size : 0u);
    }
    const bool s1 = gfxp_slot(pipeline, GFX_PIPELINE_SLOT_VERTEX),
               s5 = gfxp_slot(pipeline, GFX_PIPELINE_SLOT_TESS_EVAL);
    const bool s8 = gfxp_slot(pipeline, GFX_PIPELINE_SLOT_GEOMETRY),
               s10 = gfxp_slot(pipeline, GFX_PIPELINE_SLOT_FRAGMENT);
    // These three marks tell which stage feeds the next: vertex to fragment directly, tessellation
    // evaluation to geometry, or tessellation evaluation to fragment. Their conditions exclude one
    // another, so at most one is set; vertex, geometry and fragment without tessellation sets
    // none.
    if (s1 && s10 && !s5 && !s8)
        gfxp_put16(b, 0x68, 0xFFFF);
    if (s5 && s8)
        b[0x6A] = 0xFF;
    if (s5 && s10 && !s8)
        b[0x6B] = 0xFF;
    // The depth range is stored again unscaled, whatever the clip range is. The difference is
    // negative when near lies beyond far.
    gfxp_put_float(b, 0x6C, n);
    gfxp_put_float(b, 0x70, f);
    gfxp_put_float(b, 0x74, f - n);
    const bool ms = pipeline->multisample.enabled != 0;
    // Multisampling is given as a full 16-bit mask, and a pipeline without it reports one sample
    // whatever its sample field holds.
    gfxp_put16(b, 0x80, ms ? 0xFFFF : 0);
    gfxp_put16(b, 0x82, ms ? pipeline->multisample.samples : 1);
    gfxp_put16(b, 0x84, pipeline->input_assembly.topology != GFX_TOPOLOGY_POINTS ? 1 : 0);
}

// The block is built once and reused until state->sysvals is cleared. Whatever changes an input of
// gfx_draw_sysvals_fill, the pipeline's own values included, has to clear that pointer or later
// draws keep the old values.
uint8_t *gfx_draw_emit_sysvals(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state)
{
    if (state->sysvals != nullptr)
        return state->sysvals;
    uint8_t *b = gfxp_take(cursor, GFX_SYSVALS_SIZE, gfxp_uniform_alignment);
    memset(b, 0, GFX_SYSVALS_SIZE);
    gfx_draw_sysvals_fill(pipeline, state, b);
    state->sysvals = b;
    return b;
}

void gfx_draw_emit_draw_words(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state,
                              const gfx_draw_params *params)
{
    uint8_t *record = state->record;
    uint64_t address;
    // An indirect draw's words are already in the application's buffer, so the record points there
    // and nothing is taken. gfx_draw_mem_requirements leaves them out on the same condition.
    if (params->indirect) {
        address = params->indirect_address + params->indirect_offset;
    } else {
        uint8_t *words = gfxp_take(cursor, gfxp_param_bytes(params), gfxp_words_alignment);
        memcpy(words, params, gfxp_param_bytes(params));
        address = gfxp_address(words);
    }
    gfxp_put64(record, GFX_DRAW_RECORD_PARAMETERS, address);
    const bool stages = (pipeline->flags & (GFX_PIPELINE_TESSELLATION | GFX_PIPELINE_GEOMETRY)) != 0;
    uint64_t index_address = 0;
    uint32_t index_size = 0;
    // Tessellation and geometry pipelines leave the index buffer fields at 0 even for an indexed
    // draw, so a zero size here does not prove that the draw has no indices.
    if (params->indexed && !stages) {
        index_address = state->index_buffer.address + state->index_buffer.misalignment;
        index_size = state->index_buffer.index_size;
    }
    gfxp_put64(record, GFX_DRAW_RECORD_INDEX_BUFFER, index_address);
    gfxp_put32(record, GFX_DRAW_RECORD_INDEX_SIZE, index_size);
}

uint8_t *gfx_draw_emit_vertex_params(gfx_cmd_cursor *cursor, gfx_draw_emit_state *state, const gfx_draw_params *params)
{
    uint8_t *b = gfxp_take(cursor, GFX_VERTEX_PARAMS_SIZE, gfxp_uniform_alignment);
    memset(b, 0, GFX_VERTEX_PARAMS_SIZE);
    if (params->indirect) {
        // The draw-time compute pass fills the offsets from the indirect record.
        gfxp_put32(b, GFX_VERTEX_PARAMS_INDIRECT, params->indirect_word);
    } else {
        // The field `base` has two meanings. An indexed draw uses it as the vertex offset and has
        // its own base_instance; a plain draw starts at `first` and keeps its base instance in
        // `base`, the last of its four words.
        gfxp_put32(b, GFX_VERTEX_PARAMS_FIRST, params->indexed ? params->base : params->first);
        gfxp_put32(b, GFX_VERTEX_PARAMS_BASE_INSTANCE, params->indexed ? params->base_instance : params->base);
    }
    gfxp_put64(state->record, GFX_DRAW_RECORD_VERTEX_PARAMS, gfxp_address(b));
    return b;
}

void gfx_draw_emit_attribute_tables(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state)
{
    // Per-draw copies of the stage tables come with the program's stage
    // tables; until then draws share the tables the program built.
    (void)pipeline;
    (void)cursor;
    (void)state;
}

void gfx_draw_emit_stage_buffers(const gfx_pipeline *pipeline, gfx_draw_emit_state *state, const uint8_t *vertex_params)
{
    const gfx_pipeline_program *programs[GFX_DRAW_STAGE_RECORDS];
    gfx_stage_resources *records[GFX_DRAW_STAGE_RECORDS];
    const uint32_t n = gfxp_stage_programs(pipeline, state, programs, records);
    for (uint32_t i = 0; i < n; i++) {
        gfx_stage_resources *s = records[i];
        // gfxp_stage_programs pairs a program with whatever the state holds for its stage, which
        // may be nothing.
        if (s == nullptr)
            continue;
        // Sizes of uniform blocks are given in units of 16 bytes. The system values are bound
        // through state->sysvals further down, so gfx_draw_emit_sysvals has to have run before
        // this.
        s->reserved_uniform_buffers[GFX_RESERVED_UBO_VERTEX_PARAMS] =
            gfx_uniform_buffer_word(gfxp_address(vertex_params), GFX_VERTEX_PARAMS_SIZE / 16);
        if (pipeline->view_record != nullptr)
            s->reserved_uniform_buffers[GFX_RESERVED_UBO_VIEW_BLOCK] =
                gfx_uniform_buffer_word(gfxp_address(pipeline->view_record), 1);
        s->reserved_uniform_buffers[GFX_RESERVED_UBO_SYSVALS] =
            gfx_uniform_buffer_word(gfxp_address(state->sysvals), GFX_SYSVALS_SIZE / 16);
        if (state->driver_uniforms != nullptr)
            s->reserved_uniform_buffers[GFX_RESERVED_UBO_DRIVER] =
                gfx_uniform_buffer_word(gfxp_address(state->driver_uniforms), GFX_DRIVER_UNIFORM_WINDOW / 16);
        // The uniform-buffer table is rebuilt with the new blocks.
        s->emitted = 0;
    }
}

bool gfx_draw_record_pass_fields(uint8_t *record, const gfx_pass_context *passes,
                                 const gfx_vertex_input_tables *vertex_input)
{
    // The vertex tables are recorded before the test of the pass context, because a draw without
    // any passes still needs them. When they are null the record's fields are left alone.
    if (vertex_input != nullptr) {
        gfxp_put64(record, GFX_DRAW_RECORD_VERTEX_IN_AD, vertex_input->attributes);
        gfxp_put64(record, GFX_DRAW_RECORD_VERTEX_IN_ABD, vertex_input->buffers);
        gfxp_put32(record, GFX_DRAW_RECORD_VERTEX_IN_AD_COUNT, vertex_input->attribute_count);
        gfxp_put32(record, GFX_DRAW_RECORD_VERTEX_IN_ABD_COUNT, vertex_input->slot_count);
        gfxp_put64(record, GFX_DRAW_RECORD_DIVISORS, vertex_input->divisors);
    }
    if (passes == nullptr)
        return false;
    // What the vertex stage writes, which the draw-call job hands on.
    gfxp_put64(record, GFX_DRAW_RECORD_VERTEX_OUT_ABD, passes->vertex_output_abd);
    gfxp_put64(record, GFX_DRAW_RECORD_VERTEX_OUT_SEMANTICS, passes->vertex_output_semantics);
    gfxp_put32(record, GFX_DRAW_RECORD_VERTEX_OUT_ABD_COUNT, passes->vertex_output_abd_count);
    gfxp_put64(record, GFX_DRAW_RECORD_XFB, gfxp_address(passes->capture_record));
    gfxp_put64(record, GFX_DRAW_RECORD_PG_QUERY, gfxp_address(passes->counter_record));
    // One record is enough: either tessellation or geometry makes the draw emulated, and both
    // words are then written, the absent one as 0. gfx_draw_emit passes the result on to the
    // sorter.
    const bool emulated = passes->tess_record != nullptr || passes->geometry_record != nullptr;
    // Both words are the descriptions' whenever either chain runs: the
    // vertex data noted in their place does not serve such a draw.
    if (emulated) {
        gfxp_put64(record, GFX_DRAW_RECORD_TESS, gfxp_address(passes->tess_record));
        gfxp_put64(record, GFX_DRAW_RECORD_GEOM, gfxp_address(passes->geometry_record));
    }
    return emulated;
}

void gfx_draw_file_pass_jobs(const gfx_pass_context *passes, gfx_draw_jobs *filed)
{
    if (passes == nullptr)
        return;
    // The jobs are visited in the order the passes added them. The sequence and trailing arrays
    // keep that order, whereas a single place keeps the last job with its tag.
    for (uint32_t k = 0; k < passes->job_count && k < GFX_PASS_MAX_JOBS; k++) {
        uint8_t *job = passes->jobs[k].job;
        const uint32_t tag = passes->jobs[k].tag;
        switch (tag) {
        case GFX_TAG_ADJACENCY:
            filed->single = job;
            break;
        case GFX_TAG_STAGE + GFX_STAGE_KIND_COUNTING:
        case GFX_TAG_GEOMETRY_SETUP:
        case GFX_TAG_GEOMETRY_COUNT:
        case GFX_TAG_GEOMETRY_SCAN:
        case GFX_TAG_GEOMETRY_FINAL:
        case GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY:
            // The stage jobs of counting and geometry share this array with the geometry chain, so
            // its capacity has to cover both. The bound keeps the write inside it.
            if (filed->trailing_count < GFX_SORTER_TRAILING)
                filed->trailing[filed->trailing_count++] = job;
            break;
        case GFX_TAG_CAPTURE_SETUP:
            filed->pair[0] = job;
            break;
        case GFX_TAG_CAPTURE_PLAIN:
        case GFX_TAG_CAPTURE_INDEXED:
            filed->pair[1] = job;
            break;
        case GFX_TAG_COUNTER:
            filed->second_pair[0] = job;
            break;
        case GFX_TAG_COUNTER_QUERY:
            filed->second_pair[1] = job;
            break;
        default: // the tessellation chain, in its link order
            if (filed->sequence_count < GFX_SORTER_SEQUENCE)
                filed->sequence[filed->sequence_count++] = job;
            break;
        }
    }
    // The reorder pass is recorded apart from the geometry chain.
    if (passes->index_job != nullptr)
        filed->second_single = passes->index_job;
}

// -1 stands for no scan: the draw has no indices, the caller supplied the range, or the shader
// selection offers no variant.
int32_t gfx_draw_index_scan_variant(uint32_t index_size, uint32_t restart_mask, const gfx_draw_params *params)
{
    if (!params->indexed || params->index_range)
        return -1;
    const uint32_t variant =
        gfx_index_shader_variant(index_size, restart_mask, params->indirect != 0, int32_t(params->base));
    return variant == GFX_INDEX_SCAN_NONE ? -1 : int32_t(variant);
}

// The order of the steps is fixed by what each one reads. The record comes first because later
// blocks store their addresses in it, the system values precede the stage buffers that bind them,
// the passes need the draw's jobs, and filing comes last because it gathers what all of them left.
void gfx_draw_emit(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state,
                   gfx_job_chain_list *list, const gfx_draw_params *params)
{
    if (gfx_draw_culled(pipeline, state))
        return;
    gfx_draw_emit_context *jobs = state->jobs;
    jobs->cursor = cursor;
    jobs->list = list;
    jobs->indexed = params->indexed;
    jobs->index_type = params->indexed ? state->index_buffer.index_type : uint8_t(GFX_INDEX_NONE);
    jobs->index_size = params->indexed ? state->index_buffer.index_size : 0;
    jobs->vertex_count = params->count;
    // Both are cleared so that a job this draw does not emit cannot leave an earlier draw's
    // address for the record and the filing.
    jobs->vertex_job = nullptr;
    jobs->tiler_job = nullptr;

    // 1 and 2: the stage records are bound by the table emission below; the
    // draw record carries the draw's kind.
    const uint32_t kind = gfx_draw_kind(pipeline, state, params);
    uint8_t *record = jobs->sorter != nullptr ? gfx_draw_block_alloc(jobs->sorter, cursor, kind)
                                              : gfxp_take(cursor, GFX_DRAW_RECORD_SIZE, 8);
    state->record = record;
    jobs->draw_record = record;
    gfx_cmd_cursor_check(cursor);

    // 3: the viewport descriptor.
    uint8_t *viewport = state->viewport_desc;
    // A kept descriptor is reused without looking at the scissor again, so a changed scissor or
    // viewport takes effect only once state->viewport_desc has been cleared. The box starts out as
    // the empty one and stays so when nothing lies on the surface.
    if (viewport == nullptr) {
        uint32_t scissor[4] = {1, 1, 0, 0};
        uint32_t box[4];
        if (!state->scissor_empty && gfxp_scissor_on_surface(state->scissor, box)) {
            gfx_scissor_source source = {
                state->viewport, {box[0], box[1], box[2], box[3]}, state->transform, state->width, state->height};
            gfx_draw_scissor_rect(&source, scissor);
            gfxp_scissor_fit_16(scissor);
        }
        viewport = gfx_draw_emit_viewport(cursor, state, scissor);
        gfx_cmd_cursor_check(cursor);
    }
    // Emptiness is read back from the descriptor so that a reused one is judged in the same way as
    // one just written.
    const bool empty =
        gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MIN_X) > gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MAX_X);
    // The record names the viewport only when the surface has no width yet or the scissor is
    // empty, and holds 0 otherwise. The jobs get the address in either case.
    gfxp_put64(record, GFX_DRAW_RECORD_VIEWPORT, (state->width == 0 || empty) ? gfxp_address(viewport) : 0);
    jobs->viewport = gfxp_address(viewport);

    // 4: per-view totals.
    const bool stages = (pipeline->flags & (GFX_PIPELINE_TESSELLATION | GFX_PIPELINE_GEOMETRY)) != 0;
    for (uint32_t v = 0; v < gfxp_views(state); v++) {
        // The product is widened first: 100000 vertices times 100000 instances is 10^10, beyond 32
        // bits. An indirect draw adds nothing, as its counts are unknown here.
        if (!params->indirect)
            state->view_vertices[v] += uint64_t(params->count) * params->instance_count;
        // For these draws the vertex total does not tell what the view will hold, so the view is
        // marked as used separately.
        if (params->indirect || stages)
            state->view_used[v] = 1;
    }

    // 5 to 8.
    gfx_draw_note_extra_block(pipeline, state);
    gfx_draw_emit_sysvals(pipeline, cursor, state);
    gfx_cmd_cursor_check(cursor);
    gfx_draw_emit_draw_words(pipeline, cursor, state, params);
    gfx_cmd_cursor_check(cursor);
    uint8_t *vertex_params = gfx_draw_emit_vertex_params(cursor, state, params);
    gfx_cmd_cursor_check(cursor);

    // 9 to 11: attributes, the draw's tables and the stages' uniform blocks.
    const bool vertex_input = pipeline->vertex_input != nullptr && state->vertex != nullptr;
    // Both the pipeline's template and the state's vertex data are needed. The result is kept
    // because the record may take vertex_tables only if this draw has filled them.
    if (vertex_input) {
        gfx_vertex_input_emit(pipeline->vertex_input, cursor, state->vertex, &state->vertex_tables);
        gfx_cmd_cursor_check(cursor);
    }
    gfx_draw_emit_attribute_tables(pipeline, cursor, state);
    gfx_draw_emit_stage_buffers(pipeline, state, vertex_params);

    // 12: the jobs.
    jobs->restart_mask = gfx_draw_restart_mask(pipeline, jobs);
    if (pipeline->needs_vertex_job)
        gfx_draw_emit_vertex_job(pipeline, jobs);
    // The index-driven job is told whether a vertex job was emitted on its own. The vertex job has
    // to be decided first for that reason.
    if (pipeline->uses_index_driven_job)
        gfx_draw_emit_idvs_job(pipeline, jobs, !pipeline->needs_vertex_job, pipeline->secondary_variant != 0);
    else
        gfx_draw_emit_tiler_job(pipeline, jobs);
    gfx_cmd_cursor_check(cursor);
    // The addresses can be recorded only now that the jobs exist. A job that was not emitted is
    // recorded as 0.
    gfxp_put64(record, GFX_DRAW_RECORD_TILER_JOB, gfxp_address(jobs->tiler_job));
    gfxp_put64(record, GFX_DRAW_RECORD_VERTEX_JOB, gfxp_address(jobs->vertex_job));
    gfxp_put32(record, GFX_DRAW_RECORD_RESTART_MASK, jobs->restart_mask);
    // The preset stands for no scan. A draw without indices skips step 15 and keeps it.
    gfxp_put32(record, GFX_DRAW_RECORD_SCAN_VARIANT, uint32_t(-1));

    // 13 and 14: the passes ahead of the vertex work.
    gfx_pass_context *passes = state->passes;
    if (passes != nullptr) {
        passes->draw = jobs;
        // The address is read back from the record, so the passes find the parameter words in the
        // same way whether they were written here or lie in an indirect buffer.
        passes->draw_parameters = gfx_desc_get(record, {GFX_DRAW_RECORD_PARAMETERS, 0, 64});
        passes->vertex_params = vertex_params;
        // Without this reset gfx_draw_file_pass_jobs would file the previous draw's jobs a second
        // time.
        passes->job_count = 0;
        // What an earlier draw's passes left is not this draw's.
        passes->geometry_record = nullptr;
        passes->tess_record = nullptr;
        passes->counter_record = nullptr;
        passes->capture_record = nullptr;
        passes->index_job = nullptr;
        // Adjacency topologies get their own pass only when there is no geometry stage; the two
        // are alternatives. Tessellation is tested separately and can run along with either.
        if (pipeline->flags & GFX_PIPELINE_GEOMETRY)
            gfx_geometry_pass_emit(pipeline, passes);
        else if (pipeline->input_assembly.topology >= GFX_TOPOLOGY_LINES_ADJACENCY &&
                 pipeline->input_assembly.topology <= GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY)
            gfx_adjacency_pass_emit(pipeline, passes);
        if (pipeline->flags & GFX_PIPELINE_TESSELLATION)
            gfx_tessellation_pass_emit(pipeline, passes);
        // The per-layer copies record their table in the geometry record.
        jobs->geometry_record = passes->geometry_record;
        gfx_cmd_cursor_check(cursor);
    }

    // 15: the index range, or the program that scans for it.
    int32_t variant = -1;
    if (params->indexed) {
        const uint32_t size = state->index_buffer.index_size;
        // The count is whole indices in the buffer: 10 bytes of 4-byte indices hold 2. A size of 0
        // gives 0 instead of a division by zero.
        gfxp_put32(record, GFX_DRAW_RECORD_INDEX_COUNT, size != 0 ? uint32_t(state->index_buffer.size / size) : 0u);
        if (params->index_range) {
            gfxp_put32(record, GFX_DRAW_RECORD_MIN_INDEX, params->min_index);
            gfxp_put32(record, GFX_DRAW_RECORD_MAX_INDEX, params->max_index);
        } else {
            // This is the starting point for a search: a minimum at the largest value and a
            // maximum at 0, so the first index seen replaces either one.
            gfxp_put32(record, GFX_DRAW_RECORD_MIN_INDEX, 0xFFFFFFFFu);
            gfxp_put32(record, GFX_DRAW_RECORD_MAX_INDEX, 0);
            variant = gfx_draw_index_scan_variant(size, jobs->restart_mask, params);
        }
        gfxp_put32(record, GFX_DRAW_RECORD_SCAN_VARIANT, uint32_t(variant));
    }

    // 16: counting and capture after it.
    if (passes != nullptr) {
        if (gfxp_counter_pass(pipeline, state))
            gfx_counter_pass_emit(pipeline, passes);
        if (gfxp_capture_pass(pipeline, state))
            gfx_capture_pass_emit(pipeline, passes);
        gfx_cmd_cursor_check(cursor);
    }

    // This has to follow the passes, whose records it copies. The vertex tables are passed only if
    // this draw emitted them, since the state may still hold those of an earlier one.
    const bool emulated = gfx_draw_record_pass_fields(record, passes, vertex_input ? &state->vertex_tables : nullptr);

    // 17: per-layer and per-view copies.
    if (pipeline->flags & GFX_PIPELINE_GEOMETRY)
        gfx_draw_copy_view_tiler_jobs(pipeline, jobs);
    else if (__builtin_popcount(pipeline->view_mask) >= 2)
        gfx_draw_copy_view_jobs(pipeline, jobs);
    gfx_cmd_cursor_check(cursor);

    // 18: filing.
    if (jobs->sorter != nullptr) {
        // Starting from zero leaves every place without a job null and the two array counts at 0,
        // as gfx_draw_file_pass_jobs expects.
        gfx_draw_jobs filed = {};
        filed.leading = jobs->vertex_job;
        filed.final = jobs->tiler_job;
        gfx_draw_file_pass_jobs(passes, &filed);
        // Every draw of the block is counted: the block's draw-call job
        // completes each one, the index scan only those without a range.
        filed.record = record;
        filed.index_scan = variant >= 0 ? 1 : 0;
        filed.emulated = emulated ? 1 : 0;
        // The per-view copies lie at their strides from view 0's jobs, which
        // alone the record names.
        filed.in_place = __builtin_popcount(pipeline->view_mask) >= 2 ? 1 : 0;
        // Filing comes after the per-layer and per-view copies, so the jobs are complete when the
        // sorter gets them.
        gfx_job_sorter_add_draw(jobs->sorter, list, state->memory, &filed, params->indirect != 0);
        gfx_cmd_cursor_check(cursor);
    }

    // 19 and 20: what the pass keeps.
    if (pipeline->program != nullptr && state->max_tls < pipeline->program->tls_bytes)
        state->max_tls = pipeline->program->tls_bytes;
    // The occlusion mark goes to the fragment chain if there is one and to the whole list
    // otherwise. It is only ever added here, so one draw with occlusion marks everything that
    // follows in that chain or list.
    if (state->occlusion_slots != 0) {
        if (state->fragment_chain != nullptr)
            state->fragment_chain->exclusive_mask |= gfxp_exclusive_occlusion;
        else
            list->flag |= gfxp_exclusive_occlusion;
    }
    if (state->feedback_bound && state->feedback_kind != gfxp_feedback_plain_kind && list->current != nullptr) {
        list->current->stream_mask |= gfxp_exclusive_occlusion;
        list->current->exclusive_mask |= gfxp_exclusive_occlusion;
    }
    // Instances are not multiplied in here, unlike in the per-view totals: 3 vertices drawn 10
    // times add 3 here and 30 there.
    if (!params->indirect)
        state->pass_vertices += params->count;
    state->first_draw = 0;
    jobs->first_draw = 0;
    state->scissor_dirty = 0;
    // Only the states this pipeline takes dynamically are settled. With dirty bits 0b0110 and
    // dynamic bits 0b0010, 0b0100 stays set for a later pipeline. A culled draw returns before
    // this point and leaves everything dirty.
    state->dirty_mask &= ~uint32_t(pipeline->dynamic);
}
