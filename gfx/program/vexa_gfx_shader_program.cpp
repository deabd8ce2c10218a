// Shader program records: the 64-byte shader descriptor of one binary, its
// constant block and, for fragment stages, the blend-shader words.

#include <string.h>

#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// The five counts take 16 bits each and lie back to back from byte 8, in the order
// gfxp_stage_counts fills its array, so the two orders must change together.
constexpr gfx_desc_field gfxp_counts[5] = {{8, 0, 16}, {10, 0, 16}, {12, 0, 16}, {14, 0, 16}, {16, 0, 16}};
constexpr gfx_desc_field gfxp_properties = {18, 0, 8};
constexpr gfx_desc_field gfxp_flag_word = {20, 0, 16};
constexpr gfx_desc_field gfxp_byte35_bits = {35, 4, 2};
const uint32_t gfxp_no_return = 0xFFFFFFFFu;
const uint8_t gfxp_kind_fragment = 10;

// Turns a last index into a count: 3 gives 4, and a negative index, meaning none is used, gives 0.
uint16_t gfxp_count(int32_t last)
{
    return last < 0 ? 0 : uint16_t(last + 1);
}

bool gfxp_bit(uint32_t word, uint32_t bit)
{
    return (word >> bit & 1u) != 0;
}

// Inputs, outputs, resources, textures and samplers the stage kind declares.
void gfxp_stage_counts(uint8_t kind, const gfx_stage_limits &l, uint16_t counts[5])
{
    // Cleared first because the cases fill only part of the array: fragment programs leave
    // outputs, textures and samplers at 0, kind 12 sets the resource count alone, and an unlisted
    // kind declares nothing.
    memset(counts, 0, 5 * sizeof counts[0]);
    switch (kind) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
        // A stage that reads no input but writes an output still declares one input; it declares 0
        // only when it has neither.
        counts[0] = l.last_input >= 0 ? gfxp_count(l.last_input) : (l.last_output >= 0 ? 1 : 0);
        counts[1] = gfxp_count(l.last_output);
        counts[2] = gfxp_count(l.last_uniform_buffer);
        counts[3] = gfxp_count(l.last_texture);
        counts[4] = gfxp_count(l.last_sampler);
        break;
    case gfxp_kind_fragment:
        counts[0] = gfxp_count(l.last_input);
        counts[2] = gfxp_count(l.last_uniform_buffer);
        break;
    case 12:
        // Uniform buffers and images share the one resource count here, so the higher last index
        // decides: last buffer 2 and last image 4 give 5.
        counts[2] = gfxp_count(l.last_uniform_buffer > l.last_image ? l.last_uniform_buffer : l.last_image);
        break;
    default:
        break;
    }
}

// Rounds bytes up to 16-byte units: 0 gives 0, 1 gives 1 and 17 gives 2. The sum is widened to 64
// bits so that sizes close to the 32-bit limit don't wrap to a small count.
uint32_t gfxp_units(uint32_t bytes)
{
    return uint32_t((uint64_t(bytes) + 15u) / 16u);
}

} // namespace

uint8_t *gfx_shader_descriptor_alloc(uint8_t kind, gfx_linear_allocator *allocator)
{
    // Fragment descriptors come from the tracked allocation, those of other kinds from the GPU
    // one. gfx_shader_descriptor_build relies on this split when it chooses which out-of-memory
    // status to return.
    void *p = kind == gfxp_kind_fragment ? gfx_linear_allocator_alloc_tracked(allocator, GFX_SHADER_DESC_SIZE, 64)
                                         : gfx_linear_allocator_alloc_gpu(allocator, GFX_SHADER_DESC_SIZE, 64);
    if (p != nullptr)
        memset(p, 0, GFX_SHADER_DESC_SIZE);
    return static_cast<uint8_t *>(p);
}

// Fills the program record and its descriptor side by side. size_units is only ever raised, and
// the secondary and blend fields are written only in their own cases, so the record must arrive
// with these already initialised.
uint32_t gfx_shader_descriptor_build(gfx_shader_program *program, const gfx_shader_program_desc *desc,
                                     gfx_linear_allocator *allocator)
{
    const uint8_t kind = desc->kind;
    const bool fragment = kind == gfxp_kind_fragment;
    const gfx_shader_program_info &main = desc->main;
    uint8_t *d = gfx_shader_descriptor_alloc(kind, allocator);
    if (d == nullptr)
        return fragment ? GFX_STATUS_OUT_OF_CPU_MEMORY : GFX_STATUS_OUT_OF_GPU_MEMORY;
    program->descriptor = d;
    program->kind = kind;
    program->stage = desc->stage;
    program->flags = main.program_flags;
    program->tls_size = main.tls_size;
    program->registers = main.registers;
    program->preload = main.preload;
    program->primary_shader_wait = main.primary_shader_wait;
    program->copies = desc->copies;
    // The address is read through the cell at this moment; a later change to the cell reaches
    // neither the record nor the descriptor.
    program->code_address = main.code_cell != nullptr ? *main.code_cell : 0;
    gfx_desc_set(d, GFX_SHADER_CODE, program->code_address);

    uint32_t flags = main.program_flags;
    uint32_t properties = 0, flag_word = 0;
    if (main.registers <= 32)
        properties |= 2u << 4;
    if (gfxp_bit(flags, 2))
        flag_word |= 1u << 11;
    gfx_desc_set(d, GFX_SHADER_PROGRAM, gfx_shader_program_word(main.registers, main.preload, fragment));
    if (gfxp_units(main.data_size) > program->size_units)
        program->size_units = gfxp_units(main.data_size);
    // With two binaries, size_units ends as the larger of the two data sizes, so one value covers
    // both.
    if (desc->binary_count == 2) {
        const gfx_shader_program_info &second = desc->companion;
        program->secondary_code_address = second.code_cell != nullptr ? *second.code_cell : 0;
        if (second.registers <= 32)
            properties |= 1u << 7;
        gfx_desc_set(d, GFX_SHADER_SECONDARY_PROGRAM,
                     gfx_shader_program_word(second.registers, second.preload, fragment));
        // A fragment descriptor does not receive the secondary address; for that kind it is kept
        // in the program record alone.
        if (!fragment)
            gfx_desc_set(d, GFX_SHADER_SECONDARY_CODE, program->secondary_code_address);
        if (gfxp_units(second.data_size) > program->size_units)
            program->size_units = gfxp_units(second.data_size);
    }

    uint16_t counts[5];
    gfxp_stage_counts(kind, desc->limits, counts);
    for (uint32_t i = 0; i < 5; i++)
        gfx_desc_set(d, gfxp_counts[i], counts[i]);
    program->input_count = counts[0];
    program->output_count = counts[1];
    program->resource_count = counts[2];

    bool wide_flag = gfxp_bit(flags, 7);
    // Kind 1 is left out on purpose of this list: flag 7 has no effect on its properties.
    if (wide_flag && (kind == 3 || kind == 5 || kind == 7 || kind == 8 || kind == 12 || fragment))
        properties |= 1u << 3;
    // The low two bits end as 0 for other kinds, 2 for a fragment program and 3 for one with flag
    // 4.
    properties &= ~3u;
    if (fragment) {
        properties |= 2u;
        if (gfxp_bit(flags, 4))
            properties |= 3u;
        if (gfxp_bit(flags, 9))
            flag_word |= 1u;
        if (gfxp_bit(flags, 5))
            flag_word |= 1u << 12;
        if (gfxp_bit(flags, 10))
            flag_word |= 1u << 14;
        if (gfxp_bit(flags, 6))
            flag_word |= 1u << 15;
        gfx_desc_set(d, GFX_SHADER_FRAGMENT_WORD0, desc->output_words[0]);
        gfx_desc_set(d, GFX_SHADER_FRAGMENT_WORD1, desc->output_words[1]);
        gfx_desc_set(d, gfxp_byte35_bits, 0);
        program->blend_code = uint8_t(gfx_blend_output_code(desc->output_count));
        for (uint32_t t = 0; t < GFX_BLEND_TARGETS; t++) {
            const gfx_blend_target_record &r = desc->targets[t];
            uint64_t base = r.code_cell != nullptr ? *r.code_cell : 0;
            // A return address of all ones marks a target without one and is stored as 0.
            // Otherwise it is an offset from the code base: base 0x1000 and return 0x40 give
            // 0x1040.
            program->blend_addresses[t] = r.return_address == gfxp_no_return ? 0 : base + r.return_address;
            program->blend_formats[t] = r.format;
        }
    }
    // Written last, since the binary, companion and fragment steps above all add bits to these two
    // words.
    gfx_desc_set(d, gfxp_properties, properties);
    gfx_desc_set(d, gfxp_flag_word, flag_word);
    return gfx_stage_constant_block_build(&program->constants, &desc->copies, allocator);
}

// The result doubles as the slot number in a variant: each stage owns the range that
// gfxp_stage_kind searches, with the skip form first. Geometry has three, 6 for skip, then 7 or 8
// by bit 2 of the variant; 13 means no stage.
uint8_t gfx_shader_kind(uint32_t stage, uint32_t fsha_flags, uint32_t variant)
{
    bool skip = (fsha_flags & GFX_FSHA_SKIP) != 0;
    switch (stage) {
    case CPOM_GPU_STAGE_VERTEX:
        return skip ? 0 : 1;
    case CPOM_GPU_STAGE_TESS_CONTROL:
        return skip ? 2 : 3;
    case CPOM_GPU_STAGE_TESS_EVALUATION:
        return skip ? 4 : 5;
    case CPOM_GPU_STAGE_GEOMETRY:
        return skip ? 6 : ((variant & 4u) != 0 ? 7 : 8);
    case CPOM_GPU_STAGE_FRAGMENT:
        return skip ? 9 : 10;
    case CPOM_GPU_STAGE_COMPUTE:
        return skip ? 11 : 12;
    default:
        return 13;
    }
}

uint32_t gfx_program_flags(uint32_t f, uint32_t variant, uint32_t language, const cmpbe_chunk_BFRE *bfre,
                           bool pdsc_required, uint32_t rt_num)
{
    // Program flag bit <- FSHA flags bit.
    static const uint8_t from_flags[][2] = {{0, 18}, {1, 2}, {2, 4},   {3, 0},   {4, 3},  {5, 5}, {6, 20},
                                            {7, 16}, {9, 1}, {10, 21}, {13, 10}, {19, 8}, {20, 9}};
    // Source bits move to new places, so the two words can't be compared directly: f with bits 2
    // and 4 set (0x14) yields bits 1 and 2 (0x6).
    uint32_t out = 0;
    for (const auto &m : from_flags)
        if (gfxp_bit(f, m[1]))
            out |= 1u << m[0];
    if (gfxp_bit(variant, 8))
        out |= 1u << 11;
    if (gfxp_bit(variant, 0))
        out |= 1u << 12;
    if (language == 1)
        out |= 1u << 15;
    if (bfre != nullptr && bfre->allow_merging_workgroups != 0)
        out |= 1u << 16;
    // Set when there is no chunk at all, or when the chunk lacks a pdsc that the caller requires;
    // a missing pdsc that isn't required leaves the bit clear.
    if (bfre == nullptr || (bfre->pdsc == nullptr && pdsc_required))
        out |= 1u << 17;
    if (gfxp_bit(f, 23) && rt_num > 1)
        out |= 1u << 18;
    return out;
}
