// Blend state of graphics pipelines: the targets' CBLEND states brought up
// to date from the create information, their descriptors, and the joins to
// the fragment program and its renderer state.

#include "gfx/draw/vexa_gfx_draw_blend.h"

#include <stdlib.h>
#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Mode field of a descriptor's second word.
constexpr uint64_t gfxp_mode_mask = 3;
// A descriptor in this mode sets its bit in shader_mask and later takes a return address and
// shader word from the program.
constexpr uint64_t gfxp_mode_shader = 0;
constexpr uint64_t gfxp_mode_off = 3;
// When set in a descriptor of mode 1 or 2, patching the program leaves the output code as it is.
constexpr uint64_t gfxp_format_flag = 1ull << 54;
constexpr uint32_t gfxp_output_code_shift = 56;
constexpr uint32_t gfxp_return_shift = 36;
constexpr uint32_t gfxp_control_bit22 = 1u << 22;
// Bit of the control word inside a deferred target's key, at bytes 4 to 7 of that key.
constexpr uint32_t gfxp_key_constants_bit = 1u << 23;
constexpr uint32_t gfxp_small_registers = 32;

// Going through memcpy allows descriptor bytes of any alignment and keeps clear of strict-aliasing
// trouble.
uint64_t gfxp_load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

void gfxp_store64(uint8_t *p, uint64_t v)
{
    memcpy(p, &v, 8);
}

bool gfxp_constant_factor(uint8_t api_factor)
{
    // Both ends of the range count as constant factors.
    return api_factor >= GFX_BLEND_API_FIRST_CONSTANT && api_factor <= GFX_BLEND_API_LAST_CONSTANT;
}

// The mapping is not the identity: 3 becomes 0 and 4 becomes 3, while 0 and unknown values also
// give 0.
uint32_t gfxp_dst_alpha_mode(uint8_t mode_byte)
{
    switch (mode_byte) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 0;
    case 4:
        return 3;
    default:
        return 0;
    }
}

// A state without colour targets still fills one slot, so loops over the result run at least once
// and slot 0 is present.
uint32_t gfxp_targets(const gfx_draw_blend_state *state)
{
    return state->target_count == 0 ? 1u : state->target_count;
}

// Extra descriptors sit behind the targets in the same array, so their number is cut to the room
// left. The subtraction relies on target_count having been clamped first, as the update does.
uint32_t gfxp_extras(const gfx_draw_blend_state *state)
{
    uint32_t n = uint32_t(state->extra_first) + state->extra_second;
    uint32_t room = GFX_DRAW_BLEND_DESCRIPTORS - gfxp_targets(state);
    return n < room ? n : room;
}

void gfxp_set_equations(cblend_target_state *t, const gfx_blend_target_desc &d)
{
    cblend_target_set_rgb_equation(t, gfx_blend_equation_code(d.rgb_equation));
    cblend_target_set_rgb_factors(t, gfx_blend_factor_code(d.rgb_src), gfx_blend_factor_code(d.rgb_dst));
    cblend_target_set_alpha_equation(t, gfx_blend_equation_code(d.alpha_equation));
    cblend_target_set_alpha_factors(t, gfx_blend_factor_code(d.alpha_src), gfx_blend_factor_code(d.alpha_dst));
}

void gfxp_update_equations(cblend_target_state *t, uint32_t i, uint16_t format_id,
                           const gfx_blend_description_info *info)
{
    // A slot without a format gets fixed state: blending off, all four channels written and the
    // equations of a zeroed description. info->targets is not read here, which matters when there
    // are no targets at all. Logic operation, sRGB and constants keep their earlier values.
    if (format_id == 0) {
        cblend_target_set_blend_enable(t, false);
        cblend_target_set_write_mask(t, 15);
        gfxp_set_equations(t, gfx_blend_target_desc{});
        cblend_target_set_force_class37(t, false);
        cblend_target_set_force_shader(t, false);
        return;
    }
    const gfx_blend_target_desc &d = info->targets[i];
    cblend_target_set_blend_enable(t, d.enable != 0);
    // A channel the application masked off is not written either.
    const uint8_t kept = uint8_t(d.flags >> GFX_BLEND_TARGET_KEEP_SHIFT);
    // The kept bits are removed from the full mask: kept 8 gives 15 & ~8 = 7, and kept 0 gives 15.
    // Without the write flag the mask is 0, whatever the kept bits say.
    cblend_target_set_write_mask(t, (d.flags & GFX_BLEND_TARGET_WRITE) ? uint8_t(15u & ~kept) : 0);
    gfxp_set_equations(t, d);
    cblend_target_set_logic_op_enable(t, (info->flags & GFX_BLEND_DESC_LOGIC_OP) != 0);
    cblend_target_set_logic_op(t, gfx_blend_logic_op_code(info->logic_op));
    cblend_target_set_srgb_write(t, (info->flags & GFX_BLEND_DESC_NO_SRGB_WRITE) == 0);
    bool force = false;
    if (info->dynamic_constants) {
        // The constants are known only at draw time: a blend shader reads
        // them from its uniforms.
        force = gfxp_constant_factor(d.rgb_src) || gfxp_constant_factor(d.rgb_dst) ||
                gfxp_constant_factor(d.alpha_src) || gfxp_constant_factor(d.alpha_dst);
    } else {
        // Static constants go into the target state itself. With dynamic ones this call is skipped
        // and the state holds whatever constants it had before.
        cblend_target_set_constants(t, info->constants[0], info->constants[1], info->constants[2], info->constants[3]);
    }
    // The special format id forces both the class and the shader, even when no factor uses a
    // constant.
    bool forced_format = format_id == GFX_BLEND_FORMAT_FORCED_SHADER;
    cblend_target_set_force_class37(t, forced_format);
    cblend_target_set_force_shader(t, force || forced_format);
}

void gfxp_update_outputs(const gfx_draw_blend_state *state, cblend_target_state *t, uint32_t i,
                         const gfx_blend_program *program)
{
    // A deferred state takes fixed values here and does not look at the program, so one may be
    // passed or not.
    if (state->deferred) {
        cblend_target_set_control_bit22(t, false);
        cblend_target_set_dst_alpha_mode(t, 1);
        return;
    }
    // Without output information the target keeps the output settings of an earlier update.
    if (program == nullptr || program->outputs == nullptr)
        return;
    const gfx_blend_output &out = program->outputs[i];
    int32_t m = out.output_mode;
    cblend_target_set_dst_alpha_mode(t, gfxp_dst_alpha_mode(out.mode));
    cblend_target_set_sample_field(t, uint32_t(m));
    // The bit is set for output modes 0, 4 and 5 and cleared for the others, so a change of
    // program cannot leave a stale value.
    cblend_target_set_control_bit22(t, m == 0 || m == 4 || m == 5);
    cblend_target_set_shader_word(t, out.shader_word);
}

// Appends the record and takes one reference on it. Room is secured before the count goes up, so a
// failed allocation changes neither the list nor the record. A record used by two targets is
// listed twice and counted twice, which the release undoes entry by entry.
uint32_t gfxp_depend(gfx_blend_dependency_list *list, gfx_blend_format_record *record)
{
    if (list->count == list->capacity) {
        uint32_t capacity = list->capacity == 0 ? 8 : list->capacity * 2;
        // The result goes to a separate pointer because a failed realloc leaves the old array
        // valid and still owned by the list. Capacity runs 8, 16, 32 and so on.
        void *grown = realloc(list->records, capacity * sizeof *list->records);
        if (grown == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        list->records = static_cast<gfx_blend_format_record **>(grown);
        list->capacity = capacity;
    }
    __atomic_add_fetch(&record->references, 1, __ATOMIC_RELAXED);
    list->records[list->count++] = record;
    return VEXA_STATUS_SUCCESS;
}

} // namespace

uint8_t gfx_blend_factor_code(uint32_t api_factor)
{
    static const uint8_t codes[15] = {0x00, 0x01, 0x06, 0x07, 0x0A, 0x0B, 0x0E, 0x0F,
                                      0x12, 0x13, 0x1A, 0x1B, 0x16, 0x17, 0x1E};
    // Factors index the table directly, so 2 gives 0x06. From 15 upwards the result is 0x24, which
    // is not in the table.
    return api_factor < 15 ? codes[api_factor] : 0x24;
}

uint32_t gfx_blend_equation_code(uint32_t api_equation)
{
    // Codes 0 to 19 pass through unchanged, and larger values all collapse to 20.
    return api_equation <= 19 ? api_equation : 20;
}

uint32_t gfx_blend_logic_op_code(uint32_t api_op)
{
    return api_op <= 15 ? api_op : 16;
}

void gfx_draw_blend_state_init(gfx_draw_blend_state *state, gfx_device *device, bool deferred)
{
    // Zeroing comes first because the storage and register maxima, the summary and the descriptors
    // are expected to start at 0.
    memset(state, 0, sizeof *state);
    state->deferred = deferred;
    cblend_default_descriptor(state->extra_description);
    for (uint32_t i = 0; i < GFX_DRAW_BLEND_TARGETS; i++) {
        cblend_target_init(&state->target_states[i], device->ctx);
        // These pointers refer to the state's own array, so a byte copy of the structure would
        // still point into the original.
        state->targets[i] = &state->target_states[i];
    }
}

void gfx_draw_blend_state_term(gfx_draw_blend_state *state)
{
    for (cblend_target_state *t : state->targets)
        if (t != nullptr && cblend_target_is_initialised(t) != nullptr)
            cblend_target_release(t);
}

// Works in passes: the flagged setters change the target states, the extra descriptors are filled,
// each target is prepared and its descriptor written, and then the mask and summary are derived
// from the results. The setters must precede the preparation, which works on the state they leave.
// An error returns early with shader_mask still 0, and dependencies already added stay in the list
// for its owner to release.
uint32_t gfx_draw_blend_state_update(gfx_draw_blend_state *state, const gfx_blend_description_info *info,
                                     const gfx_blend_program *program, uint32_t flags,
                                     gfx_blend_format_record *const *format_records,
                                     gfx_blend_dependency_list *dependencies)
{
    state->target_count = info->target_count > GFX_DRAW_BLEND_TARGETS ? GFX_DRAW_BLEND_TARGETS : info->target_count;
    state->extra_first = info->extra_first;
    state->extra_second = info->extra_second;
    state->shader_mask = 0;
    // Single sampling is passed on as 0; other counts go through unchanged, so 4 stays 4.
    uint32_t samples = info->multisample.samples == 1 ? 0 : info->multisample.samples;
    uint32_t per_sample = program != nullptr && program->per_sample ? program->per_sample_bits & 3u : 0;

    const uint32_t count = gfxp_targets(state);
    // Format and sample count are set by one call, so a change of either sends both again.
    const bool formats_changed = (flags & (GFX_BLEND_UPDATE_FORMATS | GFX_BLEND_UPDATE_SAMPLES)) != 0;
    for (uint32_t i = 0; i < count; i++) {
        cblend_target_state *t = state->targets[i];
        // With no targets the formats array is not read, and the one remaining slot gets id 0.
        uint16_t id = state->target_count == 0 ? 0 : info->formats[i];
        if (formats_changed || (flags & GFX_BLEND_UPDATE_OUTPUTS) != 0)
            cblend_target_set_target_index(t, i, count, state->extra_second != 0, (per_sample & 1u) != 0);
        if (formats_changed) {
            cblend_target_set_control_bit17(t, (info->multisample.flags & 2u) != 0);
            cobj_format format = id != 0 ? cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0) : 0;
            cblend_target_set_format(t, id != 0 ? &format : nullptr, samples, false);
        }
        if (flags & GFX_BLEND_UPDATE_EQUATIONS)
            gfxp_update_equations(t, i, id, info);
        if (flags & GFX_BLEND_UPDATE_OUTPUTS)
            gfxp_update_outputs(state, t, i, program);
    }

    const uint32_t extras = gfxp_extras(state);
    for (uint32_t k = 0; k < extras; k++) {
        // Extras follow the targets: with two targets, the first extra is descriptor 2.
        uint8_t *d = state->descriptors[count + k];
        // A nonzero extra_second turns off all the extras, those counted by extra_first included.
        // Otherwise each is made from the default description, retargeted to its own slot.
        if (state->extra_second != 0) {
            gfxp_store64(d, 0);
            gfxp_store64(d + 8, gfxp_mode_off);
        } else {
            cblend_descriptor_retarget(state->extra_description, (info->flags & GFX_BLEND_DESC_EXTRA_OUTPUTS) != 0,
                                       count + k, d);
        }
    }

    bool any_format = false;
    for (uint32_t i = 0; i < count; i++) {
        cblend_target_state *t = state->targets[i];
        cblend_cache_entry *entry = nullptr;
        bool changed = false;
        uint32_t status = cblend_target_prepare(t, &entry, &changed);
        if (status != VEXA_STATUS_SUCCESS)
            return status;
        bool has_format = t->format != 0;
        any_format |= has_format;
        if (!state->deferred) {
            gfx_blend_format_record *record = format_records != nullptr ? format_records[i] : nullptr;
            if (record != nullptr && dependencies != nullptr) {
                status = gfxp_depend(dependencies, record);
                if (status != VEXA_STATUS_SUCCESS)
                    return status;
            }
            if (t->entry != nullptr) {
                // Storage and register needs are maxima over the targets. They are not reset at
                // the start of an update, so they can grow from one update to the next but not
                // shrink.
                if (t->entry->tls_size > state->extra_storage)
                    state->extra_storage = t->entry->tls_size;
                if (t->entry->register_count > state->register_need)
                    state->register_need = t->entry->register_count;
            }
        }
        // Written after the preparation has succeeded, so a failing target keeps its previous
        // descriptor.
        cblend_target_write_descriptor(t, has_format, false, state->descriptors[i]);
        if (has_format && state->deferred)
            state->conversion_words[i] = t->conversion_word;
        if (state->deferred && cblend_target_get_key(t, state->keys[i]) != 0) {
            uint32_t control;
            memcpy(&control, state->keys[i] + 4, 4);
            // Records in the key whether the constants are dynamic, so otherwise equal keys differ
            // between the two cases. The bit is also cleared explicitly, because the key's own
            // value for it is not relied on.
            control = info->dynamic_constants ? control | gfxp_key_constants_bit : control & ~gfxp_key_constants_bit;
            memcpy(state->keys[i] + 4, &control, 4);
        }
    }

    // Reads the modes back from the finished descriptors, extras included. Descriptors 0 and 2 in
    // shader mode give 1 | 4 = 5; an extra that was turned off has mode 3 and adds nothing.
    for (uint32_t j = 0; j < count + extras; j++)
        if ((gfxp_load64(state->descriptors[j] + 8) & gfxp_mode_mask) == gfxp_mode_shader)
            state->shader_mask = uint8_t(state->shader_mask | 1u << (j & 7u));

    // When no target has a format, the fragment flags and summary keep their earlier values. The
    // flags come from target 0 alone, without bit 22.
    if (!state->deferred && any_format) {
        state->fragment_flags = state->targets[0]->control_word & ~gfxp_control_bit22;
        cblend_targets_summarise(count, state->target_states, state->summary);
    }
    return VEXA_STATUS_SUCCESS;
}

// Joins program data to descriptors that an update has already written, choosing the fields by
// each one's mode. The outputs array needs an entry for each descriptor visited, which can include
// extras up to the target limit.
void gfx_draw_blend_state_patch_program(gfx_draw_blend_state *state, const gfx_blend_output *outputs)
{
    if (outputs == nullptr)
        return;
    const uint32_t n = gfxp_targets(state) + gfxp_extras(state);
    for (uint32_t j = 0; j < n && j < GFX_DRAW_BLEND_TARGETS; j++) {
        const gfx_blend_output &out = outputs[j];
        uint8_t *d = state->descriptors[j];
        uint64_t word = gfxp_load64(d + 8);
        uint64_t mode = word & gfxp_mode_mask;
        if ((mode == 1 || mode == 2) && (word & gfxp_format_flag) == 0) {
            // Replaces the three bits 56 to 58 alone; output mode 5 becomes 5 << 56.
            word = (word & ~(7ull << gfxp_output_code_shift)) |
                   (uint64_t(uint32_t(out.output_mode) & 7u) << gfxp_output_code_shift);
        } else if (mode == gfxp_mode_shader) {
            // The address loses its low four bits and lands in bits 36 to 63. For example,
            // 0x12345670 >> 4 is 0x1234567, which shifted by 36 gives 0x1234567000000000. Address
            // bits from 32 upwards are shifted out.
            word = (word & ((1ull << gfxp_return_shift) - 1)) | (out.return_address >> 4) << gfxp_return_shift;
            // Replaces bits 3 to 31 alone, so the mode in the low bits and the return address just
            // written both survive.
            word = (word & ~uint64_t(0xFFFFFFF8u)) | (out.shader_word & 0xFFFFFFF8u);
        }
        gfxp_store64(d + 8, word);
    }
}

// Reads the summary and register need that an update left in the state, so it belongs after one. A
// deferred state leaves the renderer state untouched.
void gfx_draw_blend_state_patch_rsd(const gfx_draw_blend_state *state, uint8_t render_state[GFX_RENDER_STATE_SIZE],
                                    uint32_t program_registers)
{
    if (state->deferred)
        return;
    gfx_desc_set(render_state, {34, 6, 1}, state->summary[2]);
    gfx_desc_set(render_state, {34, 7, 1}, state->summary[3]);
    // The flag is set when summary[1] is zero but not cleared otherwise, so a value already in the
    // renderer state stays.
    if (!state->summary[1])
        gfx_desc_set(render_state, GFX_RS_MULTISAMPLE_FLAG, 1);
    // Both the program and the blend shaders must fit in 32 registers: 32 and 20 select 2, while
    // 33 on either side selects 0.
    bool small = program_registers <= gfxp_small_registers && state->register_need <= gfxp_small_registers;
    gfx_desc_set(render_state, GFX_RS_REGISTER_ALLOCATION, small ? 2 : 0);
}

uint32_t gfx_draw_blend_state_descriptor_count(const gfx_draw_blend_state *state)
{
    return gfxp_targets(state) + gfxp_extras(state);
}

void gfx_draw_blend_state_copy_descriptors(const gfx_draw_blend_state *state, uint8_t *destination)
{
    // The destination must have room for the descriptor count times the descriptor size. Targets
    // and extras are contiguous, so one copy takes both.
    memcpy(destination, state->descriptors, size_t(gfx_draw_blend_state_descriptor_count(state)) * GFX_BLEND_DESC_SIZE);
}

// Drops one reference for each entry but does not destroy a record whose count reaches zero.
// Clearing the list afterwards lets it be filled again, and a second release does nothing.
void gfx_blend_dependency_list_release(gfx_blend_dependency_list *list)
{
    for (uint32_t i = 0; i < list->count; i++)
        __atomic_sub_fetch(&list->records[i]->references, 1, __ATOMIC_ACQ_REL);
    free(list->records);
    memset(list, 0, sizeof *list);
}

// ---- Internal pipelines ---------------------------------------------------

void gfx_internal_blend_set_device(gfx_internal_blend_record *record, gfx_device *device)
{
    // The setup passes this device to the program lookup and builds with the blend context, so
    // both must be set before it runs.
    record->device = device;
    record->blend.ctx = device->ctx;
}

// Finds the program for the enabled targets, builds the blend state from its outputs, then fills
// the fragment state. The order matters, since the last step reads the mask and program stored
// here. A missing program or a failed build returns before the fragment state is touched.
uint32_t gfx_internal_blend_setup(gfx_internal_blend_record *record, const gfx_internal_create_record *create,
                                  const gfx_internal_program_table *table)
{
    uint32_t mask = 0;
    for (uint32_t i = 0; i < GFX_DRAW_BLEND_TARGETS; i++)
        if (create->target_enables[i])
            mask |= 1u << i;
    record->target_mask = mask;
    record->program = table != nullptr && table->get_target_program != nullptr
                          ? table->get_target_program(table->user, record->device, mask)
                          : nullptr;
    if (record->program == nullptr)
        return GFX_INTERNAL_STATUS_NO_PROGRAM;
    gfx_blend_description d = {};
    // The count reaches up to the highest enabled target, gaps included: mask 5 has 29 leading
    // zeros, giving 3. Zero is handled apart because __builtin_clz(0) is undefined.
    d.target_count = mask == 0 ? 1 : 32u - uint32_t(__builtin_clz(mask));
    d.enabled_mask = mask;
    d.formats = create->formats;
    d.sample_count = create->samples;
    d.control_bit17 = create->control_bit17;
    d.outputs = record->program->outputs;
    d.write_mask = create->write_mask;
    uint32_t status = gfx_blend_state_build(&record->blend, &d);
    if (status != VEXA_STATUS_SUCCESS)
        return status;
    gfx_internal_fragment_state(record, create);
    return VEXA_STATUS_SUCCESS;
}

void gfx_internal_fragment_state(gfx_internal_blend_record *record, const gfx_internal_create_record *create)
{
    const gfx_internal_fragment_program *program = record->program;
    // The program's renderer state is the base and the fields below are laid over it; without one
    // the base is all zeros.
    if (program != nullptr && program->render_state != nullptr)
        memcpy(record->render_state, program->render_state, GFX_RENDER_STATE_SIZE);
    else
        memset(record->render_state, 0, GFX_RENDER_STATE_SIZE);
    record->pixel_kill = 0xFFFFFFFFu;
    const bool depth_write = (create->flags & GFX_INTERNAL_DEPTH_WRITE) != 0;
    if (create->flags & GFX_INTERNAL_STENCIL_WRITE) {
        record->flags &= ~(1u << 12);
        gfx_stencil_face face = {};
        face.reference = create->stencil_reference;
        face.compare_mask = 0xFF;
        face.compare_func = GFX_COMPARE_ALWAYS;
        face.pass_op = 1;
        // The shift binds tighter than the mask, so this takes three bits of the flags starting at
        // the given position.
        face.fail_op = uint8_t(create->flags >> GFX_INTERNAL_STENCIL_FAIL_SHIFT & 7u);
        face.depth_fail_op = uint8_t(create->flags >> GFX_INTERNAL_DEPTH_FAIL_SHIFT & 7u);
        if (record->target_mask == 0 && !depth_write) {
            // Nothing else is written: the test only marks where stencil
            // is not yet the reference.
            face.compare_func = 5;
            face.fail_op = 0;
        }
        for (uint32_t s = 0; s < 2; s++) {
            const gfx_desc_field field = s == 0 ? GFX_RS_STENCIL_FRONT : GFX_RS_STENCIL_BACK;
            // The top four bits of each stencil word come from the program's state and are
            // preserved; the rest is replaced by the face built above, the same for front and
            // back.
            uint32_t kept = uint32_t(gfx_desc_get(record->render_state, field)) & 0xF0000000u;
            record->stencil[s] = kept | gfx_stencil_word(&face);
            gfx_desc_set(record->render_state, field, record->stencil[s]);
        }
        gfx_desc_set(record->render_state, GFX_RS_STENCIL_ENABLE, 1);
    }
    // The depth test passes for all fragments, whether or not depth is written.
    gfx_desc_set(record->render_state, GFX_RS_DEPTH_FUNC, GFX_COMPARE_ALWAYS);
    gfx_desc_set(record->render_state, GFX_RS_DEPTH_WRITE, depth_write);
    uint32_t properties = program != nullptr ? program->properties : 0;
    // Bit 0 is set in any case and target n moves to bit n + 1, so target mask 5 is passed as 11.
    gfx_state_update_fragment_flags(record->render_state, record->attachments, properties,
                                    (record->target_mask << 1) | 1u, false);
}

void gfx_internal_blend_uniforms(const gfx_internal_blend_record *record, const gfx_internal_create_record *create,
                                 gfx_internal_resources *resources, gfx_stage_memory *memory,
                                 const gfx_stage_program *program)
{
    // The target mask is the one stored by the setup, so this must run after it.
    gfx_internal_resources_constant_colours(resources, memory, 1, record->target_mask, create->constant_colours,
                                            program);
}

void gfx_internal_blend_release(gfx_internal_blend_record *record)
{
    // Releases the blend state alone; the device and program pointers stay in the record.
    gfx_blend_state_release(&record->blend);
}
