// One compiled stage into its stage block: the binary's interfaces with
// transform-feedback capture, descriptor bindings, highest indices, the
// stage's program-wide words and one compiled record per variant key.

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "gfx/program/vexa_gfx_program.h"

namespace {

// Fills program->stages[stage] and the program-wide fields from one parsed stage binary.
// gfx_program_stage_build runs the steps in order: root and common chunk, descriptor bindings,
// interfaces, stage words, limits, then one compiled record per variant key. Interfaces are
// flattened recursively from symbol types into a temporary vector and copied to the state
// allocator, after which capture names select among the outputs. The arrays belong to
// build->state_allocator, while shader codes are released explicitly when building a record fails.
const uint16_t gfxp_no_binding = 0xFFFF;
const uint32_t gfxp_buffer_mode_separate = 1;
const uint32_t gfxp_language_any = 7;
// Offset of the language words in the reflection buffer: 6 * 96, right behind six root slots.
const uint32_t gfxp_reflection_languages = 576;
const uint32_t gfxp_root_size = 96;
// Uniform-buffer bindings below this get no uniform-buffer slot in the set; the others are
// renumbered from 0, so binding 15 becomes slot 1.
const uint32_t gfxp_first_set_uniform_buffer = 14;
// Bindings 0 to 7 can get a buffer-address slot, one bit each in address_mask.
const uint32_t gfxp_max_address_bindings = 8;

// Returns NULL for an unknown stage or one whose chunk the root lacks. The build stops on NULL,
// which is why gfxp_words may later dereference root->ccom, root->cgeo and the other stage chunks
// without a check.
const cmpbe_chunk_CMMN *gfxp_common(const cmpbe_chunk_VBS2 *root, uint32_t stage)
{
    switch (stage) {
    case CPOM_GPU_STAGE_VERTEX:
        return root->cver != nullptr ? &root->cver->cmmn : nullptr;
    case CPOM_GPU_STAGE_TESS_CONTROL:
        return root->ctsc != nullptr ? &root->ctsc->cmmn : nullptr;
    case CPOM_GPU_STAGE_TESS_EVALUATION:
        return root->ctse != nullptr ? &root->ctse->cmmn : nullptr;
    case CPOM_GPU_STAGE_GEOMETRY:
        return root->cgeo != nullptr ? &root->cgeo->cmmn : nullptr;
    case CPOM_GPU_STAGE_FRAGMENT:
        return root->cfra != nullptr ? &root->cfra->cmmn : nullptr;
    case CPOM_GPU_STAGE_COMPUTE:
        return root->ccom != nullptr ? &root->ccom->cmmn : nullptr;
    default:
        return nullptr;
    }
}

// Maps a semantics number to the kind that linking and capture compare: 70 gives 3, the position,
// and 71 gives 6, the point size. Semantics 0 is a user variable, of kind 1, or of kind 2 when bit
// 6 of the flags is set. Numbers the table does not list give 19.
uint8_t gfxp_semantics_kind(uint32_t semantics, uint32_t flags)
{
    static const uint8_t table[][2] = {{33, 13}, {36, 18}, {39, 9},  {41, 7},  {42, 8}, {55, 15}, {58, 16}, {59, 14},
                                       {60, 11}, {61, 12}, {62, 10}, {63, 17}, {64, 4}, {65, 5},  {70, 3},  {71, 6}};
    if (semantics == 0)
        return (flags >> 6 & 1u) != 0 ? 2 : 1;
    for (const auto &e : table)
        if (e[0] == semantics)
            return e[1];
    return 19;
}

// Interface records gathered for one list.
struct gfxp_list {
    std::vector<gfx_interface_record> records;
};

// What one symbol's records share.
struct gfxp_leaf_context {
    bool input;
    uint8_t kind;
    const char *name;
    const cmpbe_chunk_CXFE *capture; // the symbol's transform-feedback entry, or NULL
    // Holds the buffer strides; not NULL whenever capture is set.
    const cmpbe_chunk_CXFB *layout;
};

// Product of all nested array sizes: 1 for a type that is no array, 12 for [3][4], 0 if a
// dimension is unsized. The cap of 0xFFFF keeps binding + elements within int32_t in the callers.
uint32_t gfxp_array_elements(const cmpbe_chunk_TYPE *type)
{
    uint64_t n = 1;
    while (type != nullptr && type->tpar != nullptr) {
        n *= type->tpar->array_size;
        type = &type->tpar->element_type;
    }
    return n > 0xFFFF ? 0xFFFF : uint32_t(n);
}

// Appends one record for a single vector. The location goes into attribute for an input and into
// varying for an output, the other being -1; a negative location leaves both at -1. A NULL ge
// gives one component with type code 4 and log2_bits 0.
void gfxp_leaf(gfxp_list *list, const gfxp_leaf_context &c, const cmpbe_chunk_TPGE *ge, int32_t location,
               int32_t element, int32_t offset, const char *member, uint32_t *capture_offset)
{
    gfx_interface_record r;
    // Clears what is not assigned on every path, such as special_offset and special_size of a leaf
    // that is not captured.
    memset(&r, 0, sizeof r);
    r.varying = c.input || location < 0 ? -1 : location;
    r.attribute = c.input && location >= 0 ? location : -1;
    r.element = element;
    r.location = location;
    // The name is borrowed from the parsed chunk, not copied, so the chunk must outlive the
    // record.
    r.name = c.name;
    r.member_name = member;
    r.running_offset = offset;
    r.special_slot = -1;
    r.resource_kind = c.kind;
    uint32_t type = ge != nullptr ? ge->scalar_type : 0;
    uint32_t size = ge != nullptr ? ge->scalar_size : 3;
    // Scalar types 1 to 4 become codes 0 to 3 and the rest 4. Sizes 0, 1 and 2 become log2_bits 3,
    // 4 and 5, that is 8, 16 and 32 bits; larger ones become 0.
    r.type_code = type >= 1 && type <= 4 ? uint8_t(type - 1) : 4;
    r.log2_bits = size <= 2 ? uint8_t(3 + size) : 0;
    r.components = ge != nullptr ? ge->vector_size : 1;
    r.last_flag = ge != nullptr ? ge->component : 0;
    if (c.capture != nullptr && c.capture->buffer != gfxp_no_binding) {
        r.special_slot = c.capture->buffer;
        // The entry's offset plus the bytes taken by earlier leaves of the same symbol, at 4 bytes
        // a component. A structure of a 3- and a 2-component vector captured at 16 gets offsets 16
        // and 28, and the counter ends at 20.
        r.special_offset = c.capture->offset + *capture_offset;
        const uint16_t strides[4] = {c.layout->stride_0, c.layout->stride_1, c.layout->stride_2, c.layout->stride_3};
        // The chunk has four strides; a higher buffer number gets 0 instead of an index past the
        // array.
        r.special_size = c.capture->buffer < 4 ? strides[c.capture->buffer] : 0;
        r.log2_bits = 5;
        *capture_offset += 4u * r.components;
    }
    list->records.push_back(r);
}

// Records of one type: arrays per element, structures per member, a
// matrix per column and a vector once. Returns the records' location count.
uint32_t gfxp_add_type(gfxp_list *list, const gfxp_leaf_context &c, const cmpbe_chunk_TYPE *type, int32_t location,
                       int32_t element, int32_t offset, const char *member, uint32_t *capture_offset, uint32_t depth)
{
    // Bounds the recursion: a type nested deeper than level 16 adds no records and no locations.
    if (type == nullptr || depth > 16)
        return 0;
    if (type->tpar != nullptr) {
        // Locations per element. An array of 3 two-column matrices at location 4 has per = 2, so
        // its elements start at 4, 6 and 8 and the call returns 6. Without a location the records
        // stay at -1, but offset still advances, which lets the linker tell the elements apart by
        // running_offset.
        uint32_t per = gfx_type_location_count(&type->tpar->element_type, 0);
        uint32_t n = type->tpar->array_size;
        // Only the outermost array sets element; inner arrays pass it on, so the leaves of a[1][2]
        // carry element 1.
        for (uint32_t e = 0; e < n; e++)
            gfxp_add_type(list, c, &type->tpar->element_type, location < 0 ? -1 : location + int32_t(e * per),
                          element < 0 ? int32_t(e) : element, offset + int32_t(e * per), member, capture_offset,
                          depth + 1);
        return n * per;
    }
    const cmpbe_chunk_TPSE *members = nullptr;
    uint32_t member_count = 0;
    if (type->tpst != nullptr)
        members = type->tpst->tpse, member_count = type->tpst->nof_members;
    if (members != nullptr) {
        // Sum of the locations of the members so far, added to both location and offset. The
        // member's name replaces the one passed in, so a leaf ends up with the name of its
        // innermost member.
        uint32_t running = 0;
        for (uint32_t m = 0; m < member_count; m++) {
            const cmpbe_chunk_TPSE &t = members[m];
            running += gfxp_add_type(list, c, &t.type, location < 0 ? -1 : location + int32_t(running), element,
                                     offset + int32_t(running), reinterpret_cast<const char *>(t.name.data),
                                     capture_offset, depth + 1);
        }
        return running;
    }
    if (type->tpma != nullptr) {
        // One record per column at consecutive locations, all sharing element and member name.
        for (uint32_t col = 0; col < type->tpma->nof_columns; col++)
            gfxp_leaf(list, c, &type->tpma->column_type, location < 0 ? -1 : location + int32_t(col), element,
                      offset + int32_t(col), member, capture_offset);
        return type->tpma->nof_columns;
    }
    gfxp_leaf(list, c, type->tpge, location, element, offset, member, capture_offset);
    return 1;
}

// Turns the 0xFFFF marker into -1, so that callers can test for a missing location with < 0.
int32_t gfxp_location(uint16_t location)
{
    return location == gfxp_no_binding ? -1 : int32_t(location);
}

// Whether the capture name selects the record: the record's name up to the
// first "." or "[", then nothing, "[n]" with n its element (no leading
// zeros) or "." and its member name.
bool gfxp_capture_matches(const char *name, const gfx_interface_record &r)
{
    // The two built-ins are recognised by kind, so the record's own name does not matter for them.
    if (strcmp(name, "gl_Position") == 0)
        return r.resource_kind == 3;
    if (strcmp(name, "gl_PointSize") == 0)
        return r.resource_kind == 6;
    if (r.resource_kind != 1 || r.name == nullptr)
        return false;
    // The part before "." or "[" must equal the whole record name, so "color" does not select
    // "colors". For "light[2]" base is 5 and the digits that follow must equal the element.
    size_t base = strcspn(name, ".[");
    if (strlen(r.name) != base || strncmp(name, r.name, base) != 0)
        return false;
    const char *rest = name + base;
    if (*rest == '\0')
        return true;
    if (*rest == '.')
        return r.member_name != nullptr && strcmp(rest + 1, r.member_name) == 0;
    const char *digits = rest + 1;
    size_t n = strspn(digits, "0123456789");
    // Refuses "a[]", "a[02]" and trailing text, but accepts "a[0]". Nine digits at most keep the
    // value below 2^32, so the comparison with the element cannot be fooled by overflow.
    if (n == 0 || digits[n] != ']' || digits[n + 1] != '\0' || (n > 1 && digits[0] == '0') || n > 9)
        return false;
    return r.element >= 0 && strtoul(digits, nullptr, 10) == uint32_t(r.element);
}

// Assigns buffers and byte offsets to the records selected by the requested names, going through
// the names in request order. With a 4-component and then a 3-component output, a shared buffer 0
// gives offsets 0 and 16; in separate mode they go to buffers 0 and 1, both at offset 0. A name
// may select several records, which are then placed one after the other in record order.
void gfxp_capture(const gfx_capture_request *request, gfx_interface_record *records, uint64_t count)
{
    uint32_t running[GFX_STAGE_LINKS] = {};
    for (uint32_t j = 0; j < request->count; j++) {
        uint32_t buffer = request->buffer_mode == gfxp_buffer_mode_separate ? j : 0;
        for (uint64_t i = 0; i < count; i++) {
            gfx_interface_record &r = records[i];
            if (request->names[j] == nullptr || !gfxp_capture_matches(request->names[j], r))
                continue;
            r.log2_bits = 5;
            r.special_slot = int32_t(buffer);
            // In separate mode the buffer is the name's position, which can lie beyond running; no
            // offset is tracked for such a buffer and its records get 0.
            uint32_t *offset = buffer < GFX_STAGE_LINKS ? &running[buffer] : nullptr;
            r.special_offset = offset != nullptr ? *offset : 0;
            if (offset != nullptr)
                *offset += 4u * r.components;
        }
    }
}

// Highest binding + slots - 1 over the symbols, -1 for none.
int32_t gfxp_highest_binding(const cmpbe_chunk_SSYM &set)
{
    int32_t last = -1;
    for (uint32_t i = 0; i < set.count; i++) {
        const cmpbe_chunk_SYMB &s = set.symb[i];
        if (s.binding == gfxp_no_binding)
            continue;
        // Last slot the symbol covers: binding 3 with a [2][2] array ends at 6.
        int32_t end = int32_t(s.binding) + int32_t(gfxp_array_elements(&s.type)) - 1;
        if (end > last)
            last = end;
    }
    return last;
}

// Highest location that a symbol covers, -1 for none. Matrices and arrays count in full: a
// four-column matrix at location 2 ends at 5.
int32_t gfxp_highest_location(const cmpbe_chunk_SSYM &set)
{
    int32_t last = -1;
    for (uint32_t i = 0; i < set.count; i++) {
        const cmpbe_chunk_SYMB &s = set.symb[i];
        if (s.location == gfxp_no_binding)
            continue;
        int32_t end = int32_t(s.location) + int32_t(gfx_type_location_count(&s.type, 0)) - 1;
        if (end > last)
            last = end;
    }
    return last;
}

// The binary chosen for key k, NULL for none.
const cmpbe_chunk_EBIN *gfxp_find(const cmpbe_chunk_CMMN *common, uint32_t variant)
{
    for (uint32_t i = 0; i < common->nof_ebin; i++) {
        const cmpbe_chunk_EBIN &b = common->ebin[i];
        if ((b.fsha.flags & GFX_FSHA_SKIP) == 0 && b.fsha.variant == variant)
            return &b;
    }
    return nullptr;
}

// Tries the most specific variant first and takes the first one present. The first flag is true
// only for record 0: for a vertex stage with k = 0 that record tries 0x180, 0x100, 0x80, 0, while
// the second record of key 0 tries just 0x80 and 0 and can so end up with another binary.
const cmpbe_chunk_EBIN *gfxp_choose(const cmpbe_chunk_CMMN *common, uint32_t stage, uint32_t k, bool first,
                                    bool any_language)
{
    // The variants to try in order; each list falls back to exactly k.
    uint32_t order[4];
    // Reaches 4 at most, the size of order: three entries from the vertex or any-language fragment
    // case plus k itself. A further candidate in either case needs a larger array.
    uint32_t n = 0;
    switch (stage) {
    case CPOM_GPU_STAGE_VERTEX:
        if (first) {
            order[n++] = k | 0x180u;
            order[n++] = k | 0x100u;
        }
        order[n++] = k | 0x80u;
        break;
    case CPOM_GPU_STAGE_TESS_EVALUATION:
        if (first)
            order[n++] = k | 0x100u;
        break;
    case CPOM_GPU_STAGE_FRAGMENT:
        // These variants do not depend on k, which is 0 here because an any-language stage has no
        // other key.
        if (any_language) {
            order[n++] = 0x880u;
            order[n++] = 0x800u;
        }
        order[n++] = any_language ? 0x80u : k | 0x80u;
        break;
    default:
        order[n++] = k | 0x80u;
        break;
    }
    order[n++] = k;
    for (uint32_t i = 0; i < n; i++)
        if (const cmpbe_chunk_EBIN *b = gfxp_find(common, order[i]))
            return b;
    return nullptr;
}

// Releases the codes of the first count records. The record array itself stays with the allocator,
// and code_count goes to 0 so that no record still claims released codes.
void gfxp_release_records(gfx_compiled_stage *records, uint64_t count)
{
    for (uint64_t r = 0; r < count; r++) {
        for (uint32_t i = 0; i < records[r].code_count; i++)
            gfx_shader_code_release(records[r].codes[i]);
        records[r].code_count = 0;
    }
}

// Copies the stage's own settings into fields shared by the whole program; a fragment stage has
// none here. It relies on gfxp_common having found the stage's chunk.
uint32_t gfxp_words(gfx_build_context *build, uint32_t stage, const cmpbe_chunk_VBS2 *root,
                    const cmpbe_chunk_CMMN *common)
{
    gfx_program *p = build->program;
    switch (stage) {
    case CPOM_GPU_STAGE_COMPUTE: {
        const cmpbe_chunk_KERN &kern = root->ccom->kern;
        p->workgroup_local_size = kern.workgroup_local_size;
        const cmpbe_chunk_KWGS *size = kern.workgroup_size;
        p->workgroup_size[0] = size != nullptr ? size->x : 0;
        p->workgroup_size[1] = size != nullptr ? size->y : 0;
        p->workgroup_size[2] = size != nullptr ? size->z : 0;
        break;
    }
    case CPOM_GPU_STAGE_VERTEX: {
        p->vertex_flag = 0;
        p->vertex_input_kinds[0] = p->vertex_input_kinds[1] = 0;
        for (uint32_t i = 0; i < common->sinp.count; i++) {
            const cmpbe_chunk_SYMB &s = common->sinp.symb[i];
            if ((s.flags >> 8 & 1u) != 0)
                p->vertex_flag = 1;
            // One bit per location, so location 3 gives 0x8. Locations from 32 up, the 0xFFFF
            // marker among them, give no bit, since shifting a 32-bit value that far is undefined.
            uint32_t bit = s.location < 32 ? 1u << s.location : 0;
            if (s.semantics == 30 || s.semantics == 32)
                p->vertex_input_kinds[0] |= bit;
            else if (s.semantics == 31 || s.semantics == 34)
                p->vertex_input_kinds[1] |= bit;
        }
        p->views = root->cver->vmvw != nullptr ? root->cver->vmvw->num_views : 1;
        break;
    }
    case CPOM_GPU_STAGE_TESS_CONTROL:
    case CPOM_GPU_STAGE_TESS_EVALUATION: {
        const cmpbe_chunk_MTES &m = stage == CPOM_GPU_STAGE_TESS_CONTROL ? root->ctsc->mtes : root->ctse->mtes;
        // Index 0 means the stage does not state the property. The masks with 3 below keep the
        // index inside the four entries.
        static const uint8_t modes[4] = {GFX_TESS_MODE_UNSET, 0, 1, 2};
        static const uint8_t spacings[4] = {GFX_TESS_SPACING_UNSET, 0, 1, 2};
        // Scratch copy for this stage's values. Both tessellation stages write the same program
        // fields, so only the stated values are carried over and an unset one does not erase what
        // the other stage gave. Point mode is ORed for the same reason.
        gfx_program s;
        gfx_program_clear(&s);
        s.tess_word = m.n_vertices;
        s.tess_mode = modes[m.primitive_mode & 3u];
        s.tess_spacing = spacings[m.vertex_spacing & 3u];
        // Ordering 1 gives winding 1 and higher values give 0; winding_flip swaps the two, so
        // ordering 1 becomes 0.
        s.tess_winding = m.ordering == 0   ? GFX_TESS_WINDING_UNSET
                         : m.ordering == 1 ? uint8_t(build->winding_flip ? 0 : 1)
                                           : uint8_t(build->winding_flip ? 1 : 0);
        s.tess_point_mode = m.point_mode;
        if (s.tess_word != 0)
            p->tess_word = s.tess_word;
        if (s.tess_mode != GFX_TESS_MODE_UNSET)
            p->tess_mode = s.tess_mode;
        if (s.tess_spacing != GFX_TESS_SPACING_UNSET)
            p->tess_spacing = s.tess_spacing;
        if (s.tess_winding != GFX_TESS_WINDING_UNSET)
            p->tess_winding = s.tess_winding;
        p->tess_point_mode |= s.tess_point_mode;
        if (stage == CPOM_GPU_STAGE_TESS_CONTROL)
            p->tess_output_size = root->ctsc->workgroup_local_size;
        break;
    }
    case CPOM_GPU_STAGE_GEOMETRY: {
        const cmpbe_chunk_CGEO &g = *root->cgeo;
        static const uint8_t inputs[7] = {0, 0, 1, 2, 3, 0, 4};
        static const uint8_t outputs[4] = {0, 0, 1, 2};
        p->geometry_invocations = g.mgeo.n_invocations;
        p->geometry_max_vertices = g.mgeo.max_vertices;
        p->geometry_layered = g.mgeo.layered_rendering;
        // Modes beyond the table are read as entry 0, so an unexpected number cannot index past
        // its end.
        p->geometry_input = inputs[g.mgeo.input_primitive_mode <= 6 ? g.mgeo.input_primitive_mode : 0];
        p->geometry_output = outputs[g.mgeo.output_primitive_mode <= 3 ? g.mgeo.output_primitive_mode : 0];
        if (g.gsvc != nullptr) {
            p->geometry_has_counts = 1;
            p->geometry_vertex_count = g.gsvc->nof_vertices;
            p->geometry_primitives = g.gsvc->primitives_generated;
            uint32_t n = g.gsvc->nof_layers;
            if (n != 0) {
                auto *counts = static_cast<uint32_t *>(
                    gfx_linear_allocator_alloc_tracked(build->state_allocator, 4u * uint64_t(n), 8));
                if (counts == nullptr)
                    return GFX_STATUS_OUT_OF_CPU_MEMORY;
                // The program keeps its own copy of the counts in the state allocator instead of a
                // pointer into the chunk.
                memcpy(counts, g.gsvc->index_counts, 4u * uint64_t(n));
                p->geometry_layer_counts = counts;
            }
            p->geometry_layer_count = uint16_t(n);
        }
        break;
    }
    default:
        break;
    }
    return GFX_STATUS_OK;
}

// Storage-buffer slots of internal programs: block size and the element
// size of an unsized last member, per binding slot.
uint32_t gfxp_storage_slots(gfx_build_context *build, const cmpbe_chunk_CMMN *common)
{
    const cmpbe_chunk_SSYM &set = common->s3bo;
    // The slots are indexed directly by binding, so the highest one sets the array size; an empty
    // set gives -1 + 1 = 0 and leaves the program's fields alone.
    uint32_t n = uint32_t(gfxp_highest_binding(set) + 1);
    if (n == 0)
        return GFX_STATUS_OK;
    auto *slots = static_cast<gfx_storage_slot *>(
        gfx_linear_allocator_alloc_tracked(build->state_allocator, sizeof(gfx_storage_slot) * uint64_t(n), 8));
    if (slots == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Bindings that no symbol uses stay as zero entries.
    memset(slots, 0, sizeof(gfx_storage_slot) * uint64_t(n));
    for (uint32_t i = 0; i < set.count; i++) {
        const cmpbe_chunk_SYMB &s = set.symb[i];
        if (s.binding == gfxp_no_binding)
            continue;
        const cmpbe_chunk_TYPE *t = &s.type;
        // Strips all array levels to reach the block, as every element of a buffer array has the
        // same layout.
        while (t->tpar != nullptr)
            t = &t->tpar->element_type;
        uint32_t block = 0, element = 0;
        if (t->tpib != nullptr) {
            block = t->tpib->stride;
            if (t->tpib->nof_members != 0) {
                const cmpbe_chunk_TYPE &last = t->tpib->tpse[t->tpib->nof_members - 1].type;
                // A size of 0 marks an unsized array. Its element stride is known only for scalar
                // and vector elements, which have a tpge; others leave element at 0.
                if (last.tpar != nullptr && last.tpar->array_size == 0) {
                    const cmpbe_chunk_TYPE &e = last.tpar->element_type;
                    element = e.tpge != nullptr ? e.tpge->stride : 0;
                }
            }
        }
        uint32_t end = s.binding + gfxp_array_elements(&s.type);
        // An array of 3 buffers at binding 2 fills slots 2, 3 and 4 with the same sizes.
        for (uint32_t b = s.binding; b < end && b < n; b++)
            slots[b] = {block, element, 0};
    }
    build->program->storage_slot_count = n;
    build->program->storage_slots = slots;
    return GFX_STATUS_OK;
}

void gfxp_limits(gfx_stage_limits *l, const cmpbe_chunk_CMMN *common, uint32_t stage)
{
    // Textures and samplers come from the same symbol set and so share one limit. Limits are -1
    // where the stage uses nothing.
    l->last_texture = l->last_sampler = gfxp_highest_binding(common->ssmp);
    l->last_image = gfxp_highest_binding(common->simg);
    // Unlike its neighbours this goes by the number of symbols, not by their bindings.
    l->last_uniform_buffer = int32_t(common->ubuf.count) - 1;
    l->last_input = gfxp_highest_location(common->sinp);
    l->last_output = gfxp_highest_location(common->sout);
    // Default of just this stage's own bit, replaced by the bitmask of the first binary that
    // carries a vlkn chunk.
    l->set_mask = int16_t(1u << stage);
    for (uint32_t i = 0; i < common->nof_ebin; i++)
        if (common->ebin[i].vlkn != nullptr) {
            l->set_mask = int16_t(common->ebin[i].vlkn->used_set_bitmask);
            break;
        }
}

// Walks the symbols of one set and flattens them into list_out. Capture entries are looked up for
// outputs only, and only if the chunk has any.
void gfxp_gather(gfxp_list *list_out, const cmpbe_chunk_CMMN *common, const cmpbe_chunk_SSYM *set, bool input,
                 bool capture)
{
    gfxp_list &list = *list_out;
    const cmpbe_chunk_CXFB *xfb =
        !input && common->cxfb != nullptr && common->cxfb->count != 0 ? common->cxfb : nullptr;
    for (uint32_t i = 0; i < set->count; i++) {
        const cmpbe_chunk_SYMB &s = set->symb[i];
        int32_t location = gfxp_location(s.location);
        // Symbols without a location are normally left out. With capture they are kept, because a
        // capture name may select them and the linker keeps captured records.
        if (location < 0 && !capture)
            continue;
        // Capture entries run parallel to the symbols: entry i belongs to symbol i, and symbols
        // past the count have none.
        gfxp_leaf_context c = {input, gfxp_semantics_kind(s.semantics, s.flags),
                               reinterpret_cast<const char *>(s.name.data),
                               xfb != nullptr && i < xfb->count ? &xfb->cxfe[i] : nullptr, xfb};
        // Starts anew for each symbol and is shared by all its leaves, across block members too.
        uint32_t capture_offset = 0;
        const cmpbe_chunk_TYPE *t = &s.type;
        // A block is split into its members, each with a kind from its own semantics, so a
        // position inside a block still gets kind 3. Locations follow the running sum, but the
        // offset is the one stored with the member.
        if (t->tpib != nullptr && t->tpib->nof_members != 0) {
            uint32_t running = 0;
            for (uint32_t m = 0; m < t->tpib->nof_members; m++) {
                const cmpbe_chunk_TPSE &member = t->tpib->tpse[m];
                // Skipped members take no locations, so the next member moves up.
                if (member.semantics == 76 || member.semantics == 77)
                    continue;
                gfxp_leaf_context mc = c;
                mc.kind = gfxp_semantics_kind(member.semantics, member.flags);
                running += gfxp_add_type(&list, mc, &member.type, location < 0 ? -1 : location + int32_t(running), -1,
                                         int32_t(member.offset), reinterpret_cast<const char *>(member.name.data),
                                         &capture_offset, 0);
            }
        } else {
            gfxp_add_type(&list, c, t, location, -1, 0, nullptr, &capture_offset, 0);
        }
    }
}

// Variant keys of a stage: 0, 0x20, 0x800, 0x820 and a second 0.
struct gfxp_keys {
    // Five keys at most are stored, as repeats are dropped and the second 0 is added once, so
    // eight entries are enough.
    uint32_t k[8];
    uint32_t n;
};

// Ignores a key already present. The deliberate second 0 therefore has to be appended without this
// function.
void gfxp_add_key(gfxp_keys *keys, uint32_t key)
{
    for (uint32_t i = 0; i < keys->n; i++)
        if (keys->k[i] == key)
            return;
    keys->k[keys->n++] = key;
}

} // namespace

// Columns of a matrix; 1 for anything else, NULL included.
uint32_t gfx_type_vector_count(const cmpbe_chunk_TYPE *type)
{
    return type != nullptr && type->tpma != nullptr ? type->tpma->nof_columns : 1;
}

// Locations a type takes, counted recursively. With flag 0 a structure of a three-column matrix
// and a two-element vector array counts 3 + 2 = 5. A nonzero flag does not look into tpst members,
// so such a structure counts 1; blocks are summed in both cases. NULL counts 1 and an unsized
// array 0.
uint32_t gfx_type_location_count(const cmpbe_chunk_TYPE *type, uint32_t flag)
{
    if (type == nullptr)
        return 1;
    if (type->tpar != nullptr)
        return type->tpar->array_size * gfx_type_location_count(&type->tpar->element_type, flag);
    const cmpbe_chunk_TPSE *members = nullptr;
    uint32_t count = 0;
    if (type->tpst != nullptr && flag == 0)
        members = type->tpst->tpse, count = type->tpst->nof_members;
    else if (type->tpib != nullptr)
        members = type->tpib->tpse, count = type->tpib->nof_members;
    if (members != nullptr) {
        uint32_t total = 0;
        for (uint32_t m = 0; m < count; m++)
            total += gfx_type_location_count(&members[m].type, flag);
        return total;
    }
    return gfx_type_vector_count(type);
}

// Gathers one side of a stage's interface and stores it in the stage block. The records are
// collected in a vector first, because their number is known only after the types are flattened,
// and then copied into one allocation of exact size. An empty interface is stored as NULL with
// count 0.
uint32_t gfx_program_stage_interfaces(gfx_build_context *build, const cmpbe_chunk_CMMN *common,
                                      const cmpbe_chunk_SSYM *set, uint32_t stage, bool input, bool capture)
{
    gfxp_list list;
    try {
        gfxp_gather(&list, common, set, input, capture);
    } catch (const std::bad_alloc &) {
        // Turns the vector's exception into a status, so callers deal with status codes alone.
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    }
    uint64_t n = list.records.size();
    gfx_interface_record *records = nullptr;
    if (n != 0) {
        records = static_cast<gfx_interface_record *>(
            gfx_linear_allocator_alloc_tracked(build->state_allocator, n * sizeof(gfx_interface_record), 8));
        if (records == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        memcpy(records, list.records.data(), n * sizeof(gfx_interface_record));
    }
    gfx_stage_block &block = build->program->stages[stage];
    if (input) {
        block.inputs = records;
        block.input_count = n;
    } else {
        block.outputs = records;
        block.output_count = n;
        // Works on the copied array, since the buffers and offsets it writes must end up in the
        // records the block keeps.
        if (capture && build->capture != nullptr)
            gfxp_capture(build->capture, records, n);
    }
    return GFX_STATUS_OK;
}

uint32_t gfx_program_stage_bindings(gfx_build_context *build, const cmpbe_chunk_CMMN *common, uint32_t stage)
{
    auto *layout = static_cast<gfx_descriptor_set_layout *>(
        gfx_linear_allocator_alloc_tracked(build->state_allocator, sizeof(gfx_descriptor_set_layout), 8));
    if (layout == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    build->program->set_layouts[stage == CPOM_GPU_STAGE_COMPUTE ? 0 : stage] = layout;

    struct List {
        const cmpbe_chunk_SSYM *set;
        uint8_t kind;
        uint32_t count;
        uint32_t first;
    } lists[6] = {{&common->ssmp, GFX_DESC_TEXTURE, 0, 0},        {&common->ssmp, GFX_DESC_SAMPLER, 0, 0},
                  {&common->simg, GFX_DESC_STORAGE_IMAGE, 0, 0},  {&common->s3bo, GFX_DESC_STORAGE_BUFFER, 0, 0},
                  {&common->suni, GFX_DESC_UNIFORM_BUFFER, 0, 0}, {&common->suni, GFX_DESC_BUFFER_ADDRESS, 0, 0}};
    // The uniform bindings 0 to 7 in use. The 0xFFFF marker fails the same comparison and needs no
    // test of its own.
    uint32_t address_mask = 0;
    for (uint32_t i = 0; i < common->suni.count; i++) {
        uint16_t b = common->suni.symb[i].binding;
        if (b < gfxp_max_address_bindings)
            address_mask |= 1u << b;
    }
    uint32_t total = 0;
    for (List &l : lists) {
        l.first = total;
        if (l.kind == GFX_DESC_BUFFER_ADDRESS) {
            // Highest set bit plus one. Bindings 0 and 3 give mask 0x9, 28 leading zeros and a
            // count of 4, with slots 1 and 2 left unused. The zero test is needed because
            // __builtin_clz(0) is undefined.
            l.count = address_mask == 0 ? 0 : 32u - uint32_t(__builtin_clz(address_mask));
        } else {
            int32_t last = -1;
            for (uint32_t i = 0; i < l.set->count; i++) {
                const cmpbe_chunk_SYMB &s = l.set->symb[i];
                if (s.binding == gfxp_no_binding)
                    continue;
                int32_t binding = s.binding;
                // An array of 2 buffers at binding 16 becomes slots 2 and 3, giving a count of 4.
                // The filling pass below must apply the same skip and shift, or symbols would mark
                // the wrong slots.
                if (l.kind == GFX_DESC_UNIFORM_BUFFER) {
                    if (binding < int32_t(gfxp_first_set_uniform_buffer))
                        continue;
                    binding -= int32_t(gfxp_first_set_uniform_buffer);
                }
                int32_t end = binding + int32_t(gfxp_array_elements(&s.type)) - 1;
                if (end > last)
                    last = end;
            }
            l.count = uint32_t(last + 1);
        }
        total += l.count;
    }
    // A stage without descriptors still gets an initialised, empty layout.
    if (total == 0) {
        gfx_descriptor_set_layout_init(layout, nullptr, 0, false, 0);
        return GFX_STATUS_OK;
    }
    auto *bindings = static_cast<gfx_descriptor_binding *>(
        gfx_linear_allocator_alloc_tracked(build->state_allocator, sizeof(gfx_descriptor_binding) * total, 8));
    if (bindings == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    memset(bindings, 0, sizeof(gfx_descriptor_binding) * total);
    // Gaps between bindings keep these values, and a count of 0 marks them as unused.
    for (const List &l : lists)
        for (uint32_t j = 0; j < l.count; j++) {
            gfx_descriptor_binding &b = bindings[l.first + j];
            b.offset = GFX_DESC_NONE;
            b.count = 0;
            b.linked_binding = GFX_DESC_NONE;
            b.stage_mask = 1u << stage;
            b.kind = l.kind;
        }
    for (const List &l : lists) {
        // Address slots are marked from the mask; suni is also listed as uniform buffers, where
        // its bindings are numbered differently.
        if (l.kind == GFX_DESC_BUFFER_ADDRESS) {
            for (uint32_t j = 0; j < l.count; j++)
                if ((address_mask >> j & 1u) != 0)
                    bindings[l.first + j].count = 1;
            continue;
        }
        for (uint32_t i = 0; i < l.set->count; i++) {
            const cmpbe_chunk_SYMB &s = l.set->symb[i];
            if (s.binding == gfxp_no_binding)
                continue;
            int32_t binding = s.binding;
            if (l.kind == GFX_DESC_UNIFORM_BUFFER) {
                if (binding < int32_t(gfxp_first_set_uniform_buffer))
                    continue;
                binding -= int32_t(gfxp_first_set_uniform_buffer);
            }
            uint32_t end = uint32_t(binding) + gfxp_array_elements(&s.type);
            for (uint32_t slot = uint32_t(binding); slot < end && slot < l.count; slot++)
                bindings[l.first + slot].count = 1;
        }
    }
    // A texture binding samples with the sampler of its slot.
    for (uint32_t j = 0; j < lists[0].count; j++)
        if (bindings[lists[0].first + j].count != 0 && j < lists[1].count && bindings[lists[1].first + j].count != 0)
            bindings[lists[0].first + j].linked_binding = lists[1].first + j;
    // Slots no symbol fills take no part; the others get consecutive
    // descriptors per kind.
    gfx_descriptor_set_layout_init(layout, bindings, total, true, 0);
    return GFX_STATUS_OK;
}

// Builds one stage and returns the status of the first step that fails. The stage block is cleared
// first, so nothing from an earlier build of the stage remains in it. Memory taken before a
// failure stays with the state allocator; only shader codes are released here.
uint32_t gfx_program_stage_build(gfx_build_context *build, uint32_t stage, const cpom_stage_code *code)
{
    if (stage >= GFX_PROGRAM_STAGES)
        return GFX_STATUS_FAILED;
    // 1. Final binaries are parsed; a parsed root is taken as it is. Any
    // other form cannot be read as either.
    const cmpbe_chunk_VBS2 *root = nullptr;
    if (code->form == CPOM_FORM_BINARY) {
        cmpbe_chunk_VBS2 *parsed = nullptr;
        uint32_t status = gfx_read_vbs2(code->data, code->length, &parsed, build->state_allocator);
        if (status != 0)
            return status;
        root = parsed;
    } else if (code->form == GFX_FORM_PARSED) {
        // The caller's root is used in place without a copy, so it has to live as long as the
        // records that borrow its names.
        root = static_cast<const cmpbe_chunk_VBS2 *>(code->data);
    }
    if (root == nullptr)
        return GFX_STATUS_FAILED;
    const cmpbe_chunk_CMMN *common = gfxp_common(root, stage);
    if (common == nullptr)
        return GFX_STATUS_FAILED;
    gfx_program *program = build->program;
    gfx_stage_block &block = program->stages[stage];
    memset(&block, 0, sizeof block);
    uint32_t language = common->vela.lang;

    // 2.
    if (build->reflection != nullptr) {
        // Stage 2 has its root copy at byte 192 and its language word at 576 + 8 = 584. Taking the
        // smaller size keeps the copy inside both the slot and the root structure.
        memcpy(build->reflection + gfxp_root_size * stage, root,
               sizeof(cmpbe_chunk_VBS2) < gfxp_root_size ? sizeof(cmpbe_chunk_VBS2) : gfxp_root_size);
        memcpy(build->reflection + gfxp_reflection_languages + 4 * stage, &language, 4);
    }
    block.core = root->vehw.core;
    block.major = uint32_t(root->vehw.major);
    block.minor = uint32_t(root->vehw.minor);
    block.language = language;

    // 3.
    uint32_t status = GFX_STATUS_OK;
    if (build->build_bindings && (status = gfx_program_stage_bindings(build, common, stage)) != 0)
        return status;

    // 4.
    if (stage != CPOM_GPU_STAGE_COMPUTE && !build->internal) {
        // Vertex inputs and fragment outputs do not connect two stages, so neither is gathered.
        if (stage != CPOM_GPU_STAGE_VERTEX &&
            (status = gfx_program_stage_interfaces(build, common, &common->sinp, stage, true, false)) != 0)
            return status;
        // Capture applies to the outputs of the one stage the request names.
        bool capture = build->capture != nullptr && build->capture->stage == stage;
        if (stage != CPOM_GPU_STAGE_FRAGMENT &&
            (status = gfx_program_stage_interfaces(build, common, &common->sout, stage, false, capture)) != 0)
            return status;
    }

    // 5, 6.
    if ((status = gfxp_words(build, stage, root, common)) != 0)
        return status;
    if (build->internal && (status = gfxp_storage_slots(build, common)) != 0)
        return status;

    // 7.
    gfxp_limits(&block.limits, common, stage);

    // 8. Variant keys.
    bool any_language = stage == CPOM_GPU_STAGE_FRAGMENT && language == gfxp_language_any && !build->internal;
    // Key 0 is present from the start, so even a stage without binaries gets one record, which
    // then stays zeroed.
    gfxp_keys keys = {{0}, 1};
    if (!any_language) {
        // A stage with a plain binary and one with bit 0x100 keeps a second
        // record of key 0 for programs with later geometry stages.
        bool plain_seen = false, second_plain = false;
        for (uint32_t i = 0; i < common->nof_ebin; i++) {
            uint32_t v = common->ebin[i].fsha.variant;
            if ((v & GFX_VARIANT_CLASS1) != 0) {
                gfxp_add_key(&keys, (v & GFX_VARIANT_CLASS0) != 0 ? 0x820u : 0x800u);
            } else if ((v & GFX_VARIANT_CLASS0) != 0) {
                gfxp_add_key(&keys, 0x20u);
            } else if (plain_seen && v != GFX_VARIANT_AUX && (v & GFX_VARIANT_PLAIN) != 0 && !second_plain) {
                // Appended directly, as gfxp_add_key would drop the repeat. Not being record 0, it
                // is chosen from the shorter variant list.
                keys.k[keys.n++] = 0;
                second_plain = true;
            }
            // Tested after the branches above, so the second key 0 needs a plain binary earlier in
            // the array than the one that triggers it.
            if ((v & ~GFX_VARIANT_AUX) == 0)
                plain_seen = true;
        }
    }
    auto *records = static_cast<gfx_compiled_stage *>(
        gfx_linear_allocator_alloc_tracked(build->state_allocator, sizeof(gfx_compiled_stage) * keys.n, 8));
    if (records == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Zeroes code_count as well, which lets gfxp_release_records run over a record that was only
    // partly built.
    memset(records, 0, sizeof(gfx_compiled_stage) * keys.n);
    block.compiled = records;
    block.compiled_count = keys.n;
    program->stage_mask |= 1u << stage;

    // 9, 10. One record per key.
    if (common->nof_ebin == 0)
        return GFX_STATUS_OK;
    for (uint32_t r = 0; r < keys.n; r++) {
        uint32_t k = keys.k[r];
        const cmpbe_chunk_EBIN *binary = gfxp_choose(common, stage, k, r == 0, any_language);
        if (binary == nullptr) {
            // Record r has no codes yet, so only those before it are released. A failed add
            // further down releases r as well, since an earlier add may have succeeded.
            gfxp_release_records(records, r);
            return GFX_STATUS_FAILED;
        }
        gfx_compiled_stage &record = records[r];
        uint32_t v = binary->fsha.variant;
        record.fsha_flags = binary->fsha.flags;
        // Taken from the binary actually chosen, not from the key: bit 1 for CLASS1 and bit 0 for
        // CLASS0.
        record.class_bits = ((v & GFX_VARIANT_CLASS1) != 0 ? 2u : 0u) | ((v & GFX_VARIANT_CLASS0) != 0 ? 1u : 0u);
        const cmpbe_chunk_CFRA *fragment = stage == CPOM_GPU_STAGE_FRAGMENT ? root->cfra : nullptr;
        // Adds one program to the current record, made from a single binary or from a pair; count
        // tells how many entries of the pair are meant.
        auto add = [&](const cmpbe_chunk_EBIN *a, const cmpbe_chunk_EBIN *b, uint32_t count) {
            const cmpbe_chunk_EBIN *pair[2] = {a, b};
            return gfx_compiled_stage_add_program(build, &record, &block, stage, common, fragment, pair, count,
                                                  language);
        };
        // The auxiliary binary is added ahead of the main one. The index is checked against the
        // array, and a binary that names itself is not added twice.
        if ((v & GFX_VARIANT_AUX) != 0 && binary->aux_idx < common->nof_ebin &&
            &common->ebin[binary->aux_idx] != binary)
            status = add(&common->ebin[binary->aux_idx], nullptr, 1);
        const cmpbe_chunk_EBIN *companion = nullptr;
        bool pair = false;
        // A plain vertex or tessellation evaluation binary is joined with its companion into one
        // program of two. For k = 0x20 the companion is variant 0xA1, or else 0x21; without either
        // the binary is added alone.
        if (status == 0 && (stage == CPOM_GPU_STAGE_VERTEX || stage == CPOM_GPU_STAGE_TESS_EVALUATION) &&
            (v & GFX_VARIANT_PLAIN) != 0) {
            companion = gfxp_find(common, k | 0x81u);
            if (companion == nullptr)
                companion = gfxp_find(common, k | 1u);
            pair = companion != nullptr;
        } else if (status == 0 && stage == CPOM_GPU_STAGE_GEOMETRY) {
            // A geometry companion, variant 0x24 for k = 0x20, becomes a program of its own, added
            // before the main binary.
            companion = gfxp_find(common, k | 4u);
            if (companion != nullptr)
                status = add(companion, nullptr, 1);
        }
        // Skipped if an earlier add failed, so that first status is the one returned.
        if (status == 0)
            status = pair ? add(binary, companion, 2) : add(binary, nullptr, 1);
        if (status != 0) {
            gfxp_release_records(records, r + 1);
            return status;
        }
    }
    return GFX_STATUS_OK;
}
