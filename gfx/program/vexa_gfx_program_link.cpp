// Linking the interfaces of two consecutive stages: the producer's outputs
// matched with the consumer's inputs into one list of records that carry
// both indices.

#include <string.h>

#include "gfx/program/vexa_gfx_program.h"

namespace {

// Builds one entry of the link list in a fresh record array. Producer outputs are copied to the
// front of the array; a consumer input then either writes its attribute into a matching record of
// that front part or is appended as a record of its own. A matched record therefore carries the
// output's varying together with the input's attribute. The records come from the caller's linear
// allocator, and the link count grows only when the call succeeds with a free slot.
enum : uint8_t {
    GFXP_KIND_NONE = 0,
    GFXP_KIND_USER = 1,
    GFXP_KIND_USER_FLAT = 2,
    GFXP_KIND_POSITION = 3,
    GFXP_KIND_POINT_SIZE = 6,
    GFXP_KIND_PRIMITIVE = 13,
    GFXP_KIND_GEOMETRY_PRIMITIVE = 14,
};

bool gfxp_system_kind(uint8_t kind)
{
    return kind == GFXP_KIND_POSITION || (kind >= 4 && kind <= 6) || kind == GFXP_KIND_PRIMITIVE;
}

// What the consumer reads of the producer's built-in outputs: position
// only when a fragment stage follows the vertex stage directly.
bool gfxp_keeps_kind(uint8_t kind, uint32_t consumer, uint32_t producer)
{
    return kind == GFXP_KIND_POSITION && consumer == CPOM_GPU_STAGE_FRAGMENT && producer == CPOM_GPU_STAGE_VERTEX;
}

// A record with a member name never matches one without: both must lack it or both must have the
// same one.
bool gfxp_same_name(const gfx_interface_record &a, const gfx_interface_record &b)
{
    if (a.name == nullptr || b.name == nullptr)
        return false;
    if (strcmp(a.name, b.name) != 0)
        return false;
    if ((a.member_name == nullptr) != (b.member_name == nullptr))
        return false;
    return a.member_name == nullptr || strcmp(a.member_name, b.member_name) == 0;
}

} // namespace

uint32_t gfx_program_link_stages(gfx_stage_link *links, uint32_t *link_count, gfx_linear_allocator *allocator,
                                 uint32_t consumer, uint32_t producer, const gfx_stage_block *inputs,
                                 const gfx_stage_block *outputs)
{
    // A full list is not an error: the call returns OK and leaves the list and its count as they
    // are.
    if (*link_count >= GFX_STAGE_LINKS)
        return GFX_STATUS_OK;
    gfx_stage_link &link = links[*link_count];
    link = {uint8_t(producer), uint8_t(consumer), 0, nullptr};
    // Upper bound, since an output or input adds at most one record. With 3 outputs and 2 inputs,
    // 5 records are allocated; if one input matches, count ends at 4.
    uint64_t n = inputs->input_count + outputs->output_count;
    if (n == 0) {
        (*link_count)++;
        return GFX_STATUS_OK;
    }
    auto *records = static_cast<gfx_interface_record *>(
        gfx_linear_allocator_alloc_tracked(allocator, n * sizeof(gfx_interface_record), 8));
    if (records == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    uint32_t count = 0;
    for (uint64_t i = 0; i < outputs->output_count; i++) {
        gfx_interface_record r = outputs->outputs[i];
        if (r.varying < 0 && r.special_slot < 0)
            continue;
        // A captured output has special_slot >= 0 and keeps its system kind even if the consumer
        // does not read it.
        if (r.special_slot < 0 && gfxp_system_kind(r.resource_kind) &&
            !gfxp_keeps_kind(r.resource_kind, consumer, producer))
            r.resource_kind = GFXP_KIND_NONE;
        // -1 marks the output as free; the search below skips records whose attribute is already
        // set, so an output serves one input at most.
        r.attribute = -1;
        records[count++] = r;
    }
    // Fixes the end of the outputs, so inputs appended later are not taken for candidates.
    uint32_t produced = count;
    for (uint64_t i = 0; i < inputs->input_count; i++) {
        gfx_interface_record in = inputs->inputs[i];
        if (in.attribute < 0)
            continue;
        uint8_t kind = in.resource_kind;
        bool unmatched = (kind >= 4 && kind <= 6) ||
                         (kind == GFXP_KIND_POSITION && consumer == CPOM_GPU_STAGE_FRAGMENT) ||
                         (kind == GFXP_KIND_PRIMITIVE &&
                          (consumer == CPOM_GPU_STAGE_TESS_CONTROL || consumer == CPOM_GPU_STAGE_GEOMETRY) &&
                          producer == CPOM_GPU_STAGE_VERTEX);
        if (unmatched) {
            in.resource_kind = GFXP_KIND_NONE;
            in.varying = -1;
            records[count++] = in;
            continue;
        }
        // Renamed before the search, so the input is compared with outputs of kind 14.
        if (kind == GFXP_KIND_PRIMITIVE && producer == CPOM_GPU_STAGE_GEOMETRY)
            in.resource_kind = kind = GFXP_KIND_GEOMETRY_PRIMITIVE;
        gfx_interface_record *match = nullptr;
        for (uint32_t o = 0; o < produced && match == nullptr; o++) {
            gfx_interface_record &out = records[o];
            if (out.resource_kind != kind || out.attribute >= 0)
                continue;
            // User kinds must also agree on place; other kinds take the first free output of the
            // same kind.
            if (kind == GFXP_KIND_USER || kind == GFXP_KIND_USER_FLAT) {
                bool same = in.location >= 0 ? out.location == in.location && out.last_flag == in.last_flag
                                             : gfxp_same_name(out, in) && out.running_offset == in.running_offset;
                if (!same)
                    continue;
            }
            match = &out;
        }
        if (match == nullptr) {
            in.varying = -1;
            records[count++] = in;
            continue;
        }
        // An output may be wider than the input: 4 components feed 3, but 3 cannot feed 4. On this
        // failure the link count has not moved.
        if (match->type_code != in.type_code || match->components < in.components)
            return GFX_STATUS_FAILED;
        // The narrower precision wins: an output with log2_bits 5 read by an input with 4 becomes
        // 4. Captured outputs keep theirs.
        if (match->special_slot < 0 && in.log2_bits < match->log2_bits)
            match->log2_bits = in.log2_bits;
        match->attribute = in.attribute;
    }
    link.count = count;
    link.records = records;
    (*link_count)++;
    return GFX_STATUS_OK;
}
