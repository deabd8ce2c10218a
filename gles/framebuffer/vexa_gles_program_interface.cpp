// What a linked program's interface looks like to the application: active
// attributes and uniforms, locations by name, transform-feedback varyings
// and the program resource queries of every interface. Every answer comes
// from the resource tables of the program's current link result, read
// under the program's mutex so that a relink cannot free them mid-query.

#include "gles/framebuffer/vexa_gles_program_interface.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <GLES3/gl32.h>
// The extension types after the core header: they build on its types.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_stage_code.h"

// Index messages of the interfaces.
#define GLES_MESSAGE_BAD_ACTIVE_ATTRIB 83u
#define GLES_MESSAGE_BAD_UNIFORM_INDEX 84u
// For a buffer variable index out of range in a linked program; gles_program_get_resource_iv
// reports 90 when the program is not linked.
#define GLES_MESSAGE_BAD_VARIABLE_INDEX 86u
#define GLES_MESSAGE_BAD_OUTPUT_INDEX 87u
#define GLES_MESSAGE_BAD_VARYING_INDEX 88u
#define GLES_MESSAGE_BAD_COUNTER_BUFFER_INDEX 89u
#define GLES_MESSAGE_BAD_BUFFER_VARIABLE_INDEX 90u
#define GLES_MESSAGE_BAD_STORAGE_INDEX 91u
// For a storage block index out of range in a linked program; gles_program_get_resource_iv reports
// 91 when the program is not linked.
#define GLES_MESSAGE_BAD_STORAGE_BLOCK_INDEX 213u
// Used by gles_program_get_resource_name alone, in place of 88, for a varying index past the end
// in a linked program.
#define GLES_MESSAGE_BAD_SEPARATE_INDEX 229u
#define GLES_MESSAGE_BAD_PROP_COUNT 42u
#define GLES_MESSAGE_BAD_INTERFACE 260u

namespace {

// CPOM opaque kind codes and their GL types.
const struct {
    // Compared with the low seven bits of a symbol's sampler_type. The codes have gaps, and a code
    // without a row leaves the caller's type as it was.
    uint8_t kind;
    uint32_t type;
} kGlespOpaqueTypes[] = {
    {5, GL_SAMPLER_2D},
    {6, GL_SAMPLER_3D},
    {7, GL_SAMPLER_CUBE},
    {8, GL_SAMPLER_2D_SHADOW},
    {9, GL_SAMPLER_EXTERNAL_OES},
    {29, GL_SAMPLER_2D_ARRAY},
    {30, GL_SAMPLER_CUBE_MAP_ARRAY},
    {31, GL_SAMPLER_2D_MULTISAMPLE_ARRAY},
    {33, GL_SAMPLER_2D_ARRAY_SHADOW},
    {34, GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW},
    {35, GL_INT_SAMPLER_2D},
    {36, GL_UNSIGNED_INT_SAMPLER_2D},
    {37, GL_SAMPLER_2D_MULTISAMPLE},
    {38, GL_SAMPLER_CUBE_SHADOW},
    {39, GL_INT_SAMPLER_3D},
    {40, GL_INT_SAMPLER_CUBE},
    {41, GL_INT_SAMPLER_2D_ARRAY},
    {42, GL_UNSIGNED_INT_SAMPLER_3D},
    {43, GL_UNSIGNED_INT_SAMPLER_CUBE},
    {44, GL_UNSIGNED_INT_SAMPLER_2D_ARRAY},
    {46, GL_INT_SAMPLER_2D_MULTISAMPLE},
    {47, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE},
    {49, GL_IMAGE_2D},
    {50, GL_INT_IMAGE_2D},
    {51, GL_UNSIGNED_INT_IMAGE_2D},
    {52, GL_IMAGE_2D_ARRAY},
    {53, GL_INT_IMAGE_2D_ARRAY},
    {54, GL_UNSIGNED_INT_IMAGE_2D_ARRAY},
    {55, GL_IMAGE_3D},
    {56, GL_INT_IMAGE_3D},
    {57, GL_UNSIGNED_INT_IMAGE_3D},
    {58, GL_IMAGE_CUBE},
    {59, GL_INT_IMAGE_CUBE},
    {60, GL_UNSIGNED_INT_IMAGE_CUBE},
    {61, GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
    {62, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
    {78, GL_INT_SAMPLER_CUBE_MAP_ARRAY},
    {79, GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY},
    {80, GL_IMAGE_CUBE_MAP_ARRAY},
    {81, GL_INT_IMAGE_CUBE_MAP_ARRAY},
    {82, GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY},
    {83, GL_IMAGE_BUFFER},
    {84, GL_UNSIGNED_INT_IMAGE_BUFFER},
    {85, GL_INT_IMAGE_BUFFER},
    {86, GL_SAMPLER_BUFFER},
    {87, GL_INT_SAMPLER_BUFFER},
    {88, GL_UNSIGNED_INT_SAMPLER_BUFFER},
    {89, GL_SAMPLER_EXTERNAL_2D_Y2Y_EXT},
};

// Vectors of 1 to 4 components by scalar kind.
const uint32_t kGlespVectors[4][4] = {
    {GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4},
    {GL_INT, GL_INT_VEC2, GL_INT_VEC3, GL_INT_VEC4},
    {GL_BOOL, GL_BOOL_VEC2, GL_BOOL_VEC3, GL_BOOL_VEC4},
    {GL_UNSIGNED_INT, GL_UNSIGNED_INT_VEC2, GL_UNSIGNED_INT_VEC3, GL_UNSIGNED_INT_VEC4},
};

// Float matrices by columns (2 to 4), then rows (2 to 4).
const uint32_t kGlespMatrices[3][3] = {
    {GL_FLOAT_MAT2, GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4},
    {GL_FLOAT_MAT3x2, GL_FLOAT_MAT3, GL_FLOAT_MAT3x4},
    {GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4},
};

// Room for any name CPOM builds, with its terminator.
enum : size_t { GLESP_NAME_BYTES = CPOM_NAME_COMPARE_LIMIT + 257 };

// A program read under its mutex; tables NULL when it is not linked.
struct glesp_query {
    // The query holds a reference to the program and its mutex from glesp_open to glesp_close.
    // result and t are either both set or both NULL, so testing one is enough, and pointers taken
    // from them are good only until the close.
    gles_program_object *program;
    const gles_link_result *result;
    const cpom_resource_tables *t;
};

// True means that the program exists, not that it is linked: callers must test q->t themselves.
// Each true return has to be paired with one glesp_close. On false the lookup has reported the
// error and nothing is held.
bool glesp_open(gles_context *ctx, GLuint name, glesp_query *q)
{
    q->program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, true, false));
    if (q->program == nullptr)
        return false;
    pthread_mutex_lock(&q->program->header.mutex);
    q->result = q->program->link_result;
    q->t = q->result != nullptr && q->result->linked != nullptr ? q->result->linked->tables : nullptr;
    // A link result without tables is treated as no link at all, which keeps result and t in step.
    if (q->t == nullptr)
        q->result = nullptr;
    return true;
}

// The mutex lives inside the program, so it is unlocked before the reference goes; the release may
// be the last one and end the object.
void glesp_close(glesp_query *q)
{
    pthread_mutex_unlock(&q->program->header.mutex);
    gles_program_object_release(q->program);
}

// stage_mask has its bits by shader type code, unlike the used_mask of a symbol, which is read by
// CPOM slot. An unlinked program has no stage.
bool glesp_has_stage(const glesp_query *q, uint32_t type_code)
{
    return q->result != nullptr && (q->result->stage_mask & (1u << type_code)) != 0;
}

// One active resource of a symbol table with its full name.
struct glesp_entry {
    // The leaf belongs to the link's tables, not to the entry, and the name buffer sits inside the
    // struct. That makes an entry large, which is why the resource queries take one from the heap
    // and reuse it for every index.
    const cpom_symbol *leaf;
    int64_t address;
    uint32_t length;
    char name[GLESP_NAME_BYTES];
};

// Resolves the active index to its symbol, full name and address. The address is preset to 0 in
// case the lookup does not set it; false means that there is no such entry.
bool glesp_entry_of(const cpom_symbol_table *t, uint32_t index, glesp_entry *e)
{
    e->address = 0;
    e->leaf = cpom_symbol_table_get_active(t, index, e->name, sizeof e->name, &e->address);
    e->length = uint32_t(strlen(e->name));
    return e->leaf != nullptr;
}

// A block table read as the symbol table of its members.
cpom_symbol_table glesp_member_table(const cpom_block_table *b)
{
    // A view by value that shares the block table's symbol array, so it frees nothing and must not
    // outlive that table. The active count is that of the member variables, not of the blocks,
    // which lets the symbol lookups number members across all blocks.
    cpom_symbol_table members = {};
    members.kind = b->kind;
    members.count = b->count;
    members.symbols = b->symbols;
    members.active = b->active_variables;
    return members;
}

// The block holding member `within` of a block table's member list, and
// where that block's members start.
int32_t glesp_block_of_member(const cpom_block_table *b, uint32_t within, uint32_t *first)
{
    uint32_t start = 0;
    // Walks running totals of the members per block instance. With blocks of 3 and 4 members,
    // member 5 fails 5 < 3, then passes 5 < 7, giving block 1 with *first = 3. Past the last
    // member the result is -1 and *first is the total.
    for (uint32_t i = 0; i < b->instances; i++) {
        uint32_t n = cpom_block_table_get_active_variable_count(b, i);
        if (within < start + n) {
            *first = start;
            return int32_t(i);
        }
        start += n;
    }
    *first = start;
    return -1;
}

// Where the declaration holding block instance `index` starts: member
// addresses count from it.
int64_t glesp_block_base(const cpom_block_table *b, int32_t index)
{
    uint32_t first = 0;
    // The index counts instances while the symbols are declarations, and an array declaration
    // covers several instances. With declarations of 1 and 3 instances, index 2 fails 2 < 1 and
    // passes 2 < 4, so the second declaration's address is used.
    for (uint32_t i = 0; i < b->count && index >= 0; i++) {
        uint32_t n;
        cpom_symbol_strip_arrays_count(b->symbols[i], &n);
        if (uint32_t(index) < first + n)
            return b->symbols[i]->address != -1 ? b->symbols[i]->address : 0;
        first += n;
    }
    // An index of -1 (no block) or past the last instance gives base 0, so subtracting it leaves
    // an address unchanged.
    return 0;
}

// The position of a block's first member in the member list, the inverse of glesp_block_of_member:
// with counts 3, 4 and 2, block 2 starts at 7. The caller must have checked the index.
uint32_t glesp_members_before(const cpom_block_table *b, uint32_t index)
{
    uint32_t first = 0;
    for (uint32_t i = 0; i < index; i++)
        first += cpom_block_table_get_active_variable_count(b, i);
    return first;
}

// What the name copies of the queries do: at most bufSize - 1 characters
// and a terminator; the length output gets what was copied.
void glesp_copy_name(const char *text, GLsizei buffer_size, GLsizei *length, GLchar *out)
{
    // For the six-character name "colour" and a buffer of 4, "col" and its terminator are written
    // and the length output gets 3.
    int32_t n = gles_copy_log_text(text, strlen(text), buffer_size, out);
    if (length != nullptr)
        *length = n;
}

// Takes two steps because the search yields the table's own position for the name, array element
// included, and the remap turns that into the location the application sees. A name that is not
// found is -1.
int32_t glesp_mapped_location(const cpom_symbol_table *t, const char *name)
{
    int32_t index = -1;
    if (cpom_symbol_table_find_location(t, name, &index) == nullptr)
        return -1;
    return cpom_symbol_table_remap_location(t, index);
}

// glGetUniformLocation's search: samplers, images, then default-block
// uniforms outside any block.
int32_t glesp_uniform_location(const cpom_resource_tables *t, const char *name)
{
    // The first table that knows the name decides, even if its remap then gives no location; the
    // default-block uniforms are not tried after a match here.
    for (const cpom_symbol_table *table : {&t->samplers, &t->images}) {
        int32_t index = -1;
        if (cpom_symbol_table_find_location(table, name, &index) != nullptr)
            return cpom_symbol_table_remap_location(table, index);
    }
    int32_t index = -1;
    const cpom_symbol *s = cpom_symbol_table_find_location(&t->uniforms, name, &index);
    // A block_index of 0 or more marks a uniform that lives in a block, and those have no
    // location.
    if (s == nullptr || s->block_index >= 0)
        return -1;
    return cpom_symbol_table_remap_location(&t->uniforms, index);
}

// The interfaces of the resource queries.
enum glesp_interface : uint32_t {
    // The order of the values is used as an index into the message table of glesp_index_messages;
    // a new interface has to be added at the same place in both.
    GLESP_UNIFORM,
    GLESP_UNIFORM_BLOCK,
    GLESP_COUNTER_BUFFER,
    GLESP_INPUT,
    GLESP_OUTPUT,
    GLESP_BUFFER_VARIABLE,
    GLESP_STORAGE_BLOCK,
    GLESP_VARYING,
    GLESP_NO_INTERFACE,
};

// Anything unlisted becomes GLESP_NO_INTERFACE, which callers must filter out before using the
// value as an index or asking for a count.
glesp_interface glesp_interface_of(GLenum interface)
{
    switch (interface) {
    case GL_UNIFORM:
        return GLESP_UNIFORM;
    case GL_UNIFORM_BLOCK:
        return GLESP_UNIFORM_BLOCK;
    case GL_ATOMIC_COUNTER_BUFFER:
        return GLESP_COUNTER_BUFFER;
    case GL_PROGRAM_INPUT:
        return GLESP_INPUT;
    case GL_PROGRAM_OUTPUT:
        return GLESP_OUTPUT;
    case GL_BUFFER_VARIABLE:
        return GLESP_BUFFER_VARIABLE;
    case GL_SHADER_STORAGE_BLOCK:
        return GLESP_STORAGE_BLOCK;
    case GL_TRANSFORM_FEEDBACK_VARYING:
        return GLESP_VARYING;
    default:
        return GLESP_NO_INTERFACE;
    }
}

// The upper bound for the index of a resource query. Blocks are counted by instance, so an array
// of three blocks counts as three resources. The default branch is meant for varyings, and callers
// exclude GLESP_NO_INTERFACE beforehand.
uint32_t glesp_resource_count(const cpom_resource_tables *t, glesp_interface i)
{
    gles_uniform_space space;
    switch (i) {
    case GLESP_UNIFORM:
        gles_uniform_space_init(&space, t);
        return space.total;
    case GLESP_UNIFORM_BLOCK:
        return t->uniform_blocks.instances;
    case GLESP_COUNTER_BUFFER:
        return t->counter_buffers.count;
    case GLESP_INPUT:
        return t->inputs.active;
    case GLESP_OUTPUT:
        return t->outputs.active;
    case GLESP_BUFFER_VARIABLE:
        return t->storage_blocks.active_variables;
    case GLESP_STORAGE_BLOCK:
        return t->storage_blocks.instances;
    default:
        return t->xfb.count;
    }
}

// Keeps 0 as "there is no name" instead of turning it into 1; a longest name of 5 characters
// becomes 6.
uint32_t glesp_plus_terminator(uint32_t length)
{
    return length != 0 ? length + 1 : 0;
}

// GL_MAX_NAME_LENGTH of an interface; false when it has none.
bool glesp_max_name_length(const cpom_resource_tables *t, glesp_interface i, uint32_t *out)
{
    uint32_t n = 0;
    switch (i) {
    case GLESP_UNIFORM: {
        gles_uniform_space space;
        gles_uniform_space_init(&space, t);
        // All five parts form one interface, so the answer is the longest name found in any of
        // them.
        for (const cpom_symbol_table *table : space.tables) {
            uint32_t length = cpom_symbol_table_max_name_length(table);
            n = length > n ? length : n;
        }
        *out = glesp_plus_terminator(n);
        return true;
    }
    case GLESP_UNIFORM_BLOCK:
        *out = glesp_plus_terminator(cpom_block_table_max_name_length(&t->uniform_blocks));
        return true;
    case GLESP_STORAGE_BLOCK:
        *out = glesp_plus_terminator(cpom_block_table_max_name_length(&t->storage_blocks));
        return true;
    case GLESP_INPUT:
        *out = cpom_symbol_table_max_name_length(&t->inputs) + 1;
        return true;
    case GLESP_OUTPUT:
        *out = cpom_symbol_table_max_name_length(&t->outputs) + 1;
        return true;
    case GLESP_BUFFER_VARIABLE: {
        cpom_symbol_table variables = glesp_member_table(&t->storage_blocks);
        *out = cpom_symbol_table_max_name_length(&variables) + 1;
        return true;
    }
    case GLESP_VARYING:
        *out = glesp_plus_terminator(cpom_xfb_table_max_name_length(&t->xfb));
        return true;
    // Counter buffers have no names. *out keeps its value, and gles_program_get_interface_iv
    // refuses that combination before it gets here.
    default:
        return false;
    }
}

// Properties --------------------------------------------------------------

// What computing one property gives: values, or the error it raises.
enum glesp_outcome : uint32_t { GLESP_DONE, GLESP_NOT_HERE, GLESP_UNKNOWN, GLESP_NO_MEMORY };

// Separates a property that exists but does not suit the interface (GLESP_NOT_HERE, later
// GL_INVALID_OPERATION) from a value that is no property at all (GLESP_UNKNOWN, later
// GL_INVALID_ENUM). A newly supported property must be listed here as well.
bool glesp_known_property(GLenum prop)
{
    switch (prop) {
    case GL_NAME_LENGTH:
    case GL_TYPE:
    case GL_ARRAY_SIZE:
    case GL_OFFSET:
    case GL_BLOCK_INDEX:
    case GL_ARRAY_STRIDE:
    case GL_MATRIX_STRIDE:
    case GL_IS_ROW_MAJOR:
    case GL_ATOMIC_COUNTER_BUFFER_INDEX:
    case GL_BUFFER_BINDING:
    case GL_BUFFER_DATA_SIZE:
    case GL_NUM_ACTIVE_VARIABLES:
    case GL_ACTIVE_VARIABLES:
    case GL_REFERENCED_BY_VERTEX_SHADER:
    case GL_REFERENCED_BY_TESS_CONTROL_SHADER:
    case GL_REFERENCED_BY_TESS_EVALUATION_SHADER:
    case GL_REFERENCED_BY_GEOMETRY_SHADER:
    case GL_REFERENCED_BY_FRAGMENT_SHADER:
    case GL_REFERENCED_BY_COMPUTE_SHADER:
    case GL_TOP_LEVEL_ARRAY_SIZE:
    case GL_TOP_LEVEL_ARRAY_STRIDE:
    case GL_LOCATION:
    case GL_IS_PER_PATCH:
        return true;
    default:
        return false;
    }
}

// The stage slot a GL_REFERENCED_BY_* property asks about, or -1.
int32_t glesp_referenced_slot(GLenum prop)
{
    // The result is a CPOM slot, the bit position in used_mask, and not a GLES_SHADER_* code; the
    // two orders differ.
    switch (prop) {
    case GL_REFERENCED_BY_COMPUTE_SHADER:
        return CPOM_SLOT_COMPUTE;
    case GL_REFERENCED_BY_VERTEX_SHADER:
        return CPOM_SLOT_VERTEX;
    case GL_REFERENCED_BY_TESS_CONTROL_SHADER:
        return CPOM_SLOT_TESS_CONTROL;
    case GL_REFERENCED_BY_TESS_EVALUATION_SHADER:
        return CPOM_SLOT_TESS_EVALUATION;
    case GL_REFERENCED_BY_GEOMETRY_SHADER:
        return CPOM_SLOT_GEOMETRY;
    case GL_REFERENCED_BY_FRAGMENT_SHADER:
        return CPOM_SLOT_FRAGMENT;
    default:
        return -1;
    }
}

// Layout of a variable inside its block or buffer.
int32_t glesp_array_stride(const cpom_symbol *leaf, bool counter)
{
    // Only an array has a stride. Atomic counters are 32-bit words, hence the fixed 4; other
    // arrays carry their stride in the symbol.
    if (leaf->kind != CPOM_KIND_ARRAY)
        return 0;
    return counter ? 4 : leaf->e;
}

// Looks through all array levels, so an array of matrices reports the stride and majorness of its
// matrix. NULL for any other type.
const cpom_symbol *glesp_matrix_of(const cpom_symbol *leaf)
{
    const cpom_symbol *inner = cpom_symbol_strip_arrays(leaf);
    return inner->kind == CPOM_KIND_MATRIX ? inner : nullptr;
}

// Values of one property of a variable entry (uniform, input, output,
// buffer variable); `part` is the uniform part or -1 for other tables.
struct glesp_variable {
    // Everything glesp_variable_property needs for one variable, filled by glesp_resource_bind.
    // The entry is borrowed and is overwritten when the next index is bound.
    const glesp_entry *entry;
    glesp_interface interface;
    int32_t part;
    // -1 when the variable is in no block, which is also the value the application gets for
    // GL_BLOCK_INDEX.
    int32_t block_index;
    // Position inside the variable's uniform part; read for atomic counters only, whose offsets
    // are looked up by it.
    uint32_t counter_within;
    const cpom_resource_tables *t;
    bool classic; // glGetActiveUniformsiv: strides of plain uniforms are 0
};

// True for variables with a place in buffer memory: storage block members, uniform block members
// and atomic counters. Samplers, images and default-block uniforms have none, and their offset is
// reported as -1.
bool glesp_laid_out(const glesp_variable &v)
{
    return v.interface == GLESP_BUFFER_VARIABLE || v.part == int32_t(GLES_UNIFORM_PART_MEMBERS) ||
           v.part == int32_t(GLES_UNIFORM_PART_COUNTERS);
}

glesp_outcome glesp_variable_property(const glesp_variable &v, GLenum prop, int32_t *out)
{
    const cpom_symbol *leaf = v.entry->leaf;
    bool uniform = v.interface == GLESP_UNIFORM;
    bool io = v.interface == GLESP_INPUT || v.interface == GLESP_OUTPUT;
    bool counter = v.part == int32_t(GLES_UNIFORM_PART_COUNTERS);
    int32_t slot = glesp_referenced_slot(prop);
    // The referenced-by properties apply to all four variable interfaces, so they are answered
    // before the switch with one bit of the symbol's slot mask.
    if (slot >= 0) {
        *out = (leaf->used_mask >> slot) & 1u;
        return GLESP_DONE;
    }
    switch (prop) {
    // The length counts the terminator: "mvp" gives 4. An input or output with an empty name gives
    // 0 rather than 1.
    case GL_NAME_LENGTH:
        *out = io && v.entry->length == 0 ? 0 : int32_t(v.entry->length + 1);
        return GLESP_DONE;
    case GL_TYPE:
    case GL_ARRAY_SIZE: {
        uint32_t type = 0;
        int32_t size = 1;
        gles_variable_get_gl_type(leaf, &type, &size);
        // An input or output array without a declared size is sized by the vertices of a
        // primitive. gles_variable_get_gl_type has answered 1 for it, which is replaced by the
        // per-vertex count of the linked stages.
        if (io && leaf->kind == CPOM_KIND_ARRAY && leaf->c.array_size == 0)
            size = int32_t(v.interface == GLESP_INPUT ? v.t->inputs_per_vertex : v.t->outputs_per_vertex);
        *out = prop == GL_TYPE ? int32_t(type) : size;
        return GLESP_DONE;
    }
    case GL_OFFSET:
        if (io)
            return GLESP_NOT_HERE;
        // Counter offsets come from the counter table. For the other laid-out variables the
        // entry's address is already relative to its block, since glesp_resource_bind took the
        // base off.
        if (counter)
            *out = cpom_counter_table_get_offset(&v.t->atomic_counters, v.counter_within);
        else
            *out = glesp_laid_out(v) ? int32_t(v.entry->address) : -1;
        return GLESP_DONE;
    case GL_BLOCK_INDEX:
        if (io)
            return GLESP_NOT_HERE;
        *out = v.block_index;
        return GLESP_DONE;
    case GL_ARRAY_STRIDE:
    case GL_MATRIX_STRIDE:
    case GL_IS_ROW_MAJOR: {
        if (io)
            return GLESP_NOT_HERE;
        // Variables without a memory layout get fixed answers. Row-major is 0 in both kinds of
        // query, while a stride is 0 for the classic query and -1 for the resource query.
        if (!glesp_laid_out(v)) {
            *out = prop == GL_IS_ROW_MAJOR || v.classic ? 0 : -1;
            return GLESP_DONE;
        }
        const cpom_symbol *matrix = glesp_matrix_of(leaf);
        if (prop == GL_ARRAY_STRIDE)
            *out = glesp_array_stride(leaf, counter);
        else if (prop == GL_MATRIX_STRIDE)
            *out = matrix != nullptr ? matrix->d : 0;
        else
            *out = matrix != nullptr ? matrix->f.matrix.row_major : 0;
        return GLESP_DONE;
    }
    case GL_ATOMIC_COUNTER_BUFFER_INDEX: {
        if (!uniform)
            return GLESP_NOT_HERE;
        *out = -1;
        if (counter) {
            // The binding is taken from the counter itself, then from the enclosing array if the
            // counter has none (-1), and is 0 if neither states one. The buffer list turns that
            // binding point into a buffer index.
            int32_t binding = cpom_symbol_strip_arrays(leaf)->binding;
            if (binding == -1)
                binding = leaf->binding;
            *out = cpom_counter_buffer_list_index_of_binding(&v.t->counter_buffers,
                                                             binding == -1 ? 0u : uint32_t(binding));
        }
        return GLESP_DONE;
    }
    case GL_TOP_LEVEL_ARRAY_SIZE:
    case GL_TOP_LEVEL_ARRAY_STRIDE: {
        if (v.interface != GLESP_BUFFER_VARIABLE)
            return GLESP_NOT_HERE;
        // The variable counts as having a top-level array when it is an array whose elements are
        // arrays or structs. A plain array of scalars answers size 1 and stride 0, as a variable
        // that is no array does.
        bool nested = leaf->kind == CPOM_KIND_ARRAY &&
                      (leaf->a.element->kind == CPOM_KIND_ARRAY || leaf->a.element->kind == CPOM_KIND_STRUCT);
        if (prop == GL_TOP_LEVEL_ARRAY_SIZE)
            *out = nested ? int32_t(leaf->c.array_size) : 1;
        else
            *out = nested ? leaf->e : 0;
        return GLESP_DONE;
    }
    case GL_LOCATION:
        if (v.interface == GLESP_BUFFER_VARIABLE)
            return GLESP_NOT_HERE;
        *out = -1;
        // Built-in names have no location that the application can use, so -1 is the valid answer
        // and not an error.
        if (cpom_name_has_prefix(v.entry->name, "gl_"))
            return GLESP_DONE;
        // Inputs and outputs are searched by name in their own table. Block members and atomic
        // counters keep the -1 set above, and the remaining uniforms go through the same search as
        // glGetUniformLocation.
        if (io)
            *out = glesp_mapped_location(v.interface == GLESP_INPUT ? &v.t->inputs : &v.t->outputs, v.entry->name);
        else if (v.part != int32_t(GLES_UNIFORM_PART_MEMBERS) && !counter)
            *out = glesp_uniform_location(v.t, v.entry->name);
        return GLESP_DONE;
    case GL_IS_PER_PATCH:
        if (!io)
            return GLESP_NOT_HERE;
        *out = cpom_symbol_get_semantics(leaf) == CPOM_SEMANTICS_PER_PATCH ? 1 : 0;
        return GLESP_DONE;
    default:
        // Properties that no case handles end here; the known-property list decides which of the
        // two errors the caller raises.
        return glesp_known_property(prop) ? GLESP_NOT_HERE : GLESP_UNKNOWN;
    }
}

// A resource as the property queries see it.
struct glesp_resource {
    // The request (interface, index, open query) is filled in by the caller. The variable view
    // becomes valid through glesp_resource_bind, which has to run before glesp_property.
    glesp_interface interface;
    uint32_t index;
    const glesp_query *q;
    glesp_entry *entry; // variables only
    glesp_variable variable;
};

// Fills the variable view of a uniform, input, output or buffer variable.
bool glesp_resource_bind(glesp_resource *r)
{
    const cpom_resource_tables *t = r->q->t;
    glesp_variable &v = r->variable;
    // Resets the whole view, the classic flag included, in the order of the struct's fields: no
    // part, no block, counter position 0.
    v = {r->entry, r->interface, -1, -1, 0, t, false};
    switch (r->interface) {
    case GLESP_UNIFORM: {
        gles_uniform_space space;
        gles_uniform_space_init(&space, t);
        uint32_t part, within;
        // The space is located first because part and within are unset when it fails; the short
        // circuit keeps them from being used.
        if (!gles_uniform_space_locate(&space, r->index, &part, &within) ||
            !glesp_entry_of(space.tables[part], within, r->entry))
            return false;
        v.part = int32_t(part);
        v.counter_within = within;
        uint32_t first;
        if (part == GLES_UNIFORM_PART_MEMBERS) {
            v.block_index = glesp_block_of_member(&t->uniform_blocks, within, &first);
            // Turns the member's address into an offset inside its block: address 48 in a
            // declaration starting at 32 becomes 16.
            r->entry->address -= glesp_block_base(&t->uniform_blocks, v.block_index);
        }
        return true;
    }
    case GLESP_INPUT:
        return glesp_entry_of(&t->inputs, r->index, r->entry);
    case GLESP_OUTPUT:
        return glesp_entry_of(&t->outputs, r->index, r->entry);
    case GLESP_BUFFER_VARIABLE: {
        cpom_symbol_table variables = glesp_member_table(&t->storage_blocks);
        uint32_t first;
        v.block_index = glesp_block_of_member(&t->storage_blocks, r->index, &first);
        if (!glesp_entry_of(&variables, r->index, r->entry))
            return false;
        // The same rebasing as for uniform block members, so GL_OFFSET can hand out the address as
        // it is.
        r->entry->address -= glesp_block_base(&t->storage_blocks, v.block_index);
        return true;
    }
    // Blocks, counter buffers and varyings are read straight from their tables by index. Nothing
    // is checked for them here, so the caller must compare the index with glesp_resource_count
    // first.
    default:
        return true;
    }
}

// Values of `prop` for a resource into out[0..room), their number in
// *produced (which may exceed room only for GL_ACTIVE_VARIABLES).
glesp_outcome glesp_property(const glesp_resource &r, GLenum prop, int32_t *out, uint32_t room, uint32_t *produced)
{
    const cpom_resource_tables *t = r.q->t;
    *produced = 1;
    int32_t one = 0;
    // With no room left, a single value goes to a local instead of past the caller's buffer. The
    // property is still evaluated, so one that is not allowed raises its error even when the
    // buffer is full.
    int32_t *value = room != 0 ? out : &one;
    int32_t slot = glesp_referenced_slot(prop);
    switch (r.interface) {
    case GLESP_UNIFORM:
    case GLESP_INPUT:
    case GLESP_OUTPUT:
    case GLESP_BUFFER_VARIABLE:
        return glesp_variable_property(r.variable, prop, value);
    case GLESP_UNIFORM_BLOCK:
    case GLESP_STORAGE_BLOCK: {
        bool uniform = r.interface == GLESP_UNIFORM_BLOCK;
        const cpom_block_table *b = uniform ? &t->uniform_blocks : &t->storage_blocks;
        if (slot >= 0) {
            *value = cpom_block_table_is_referenced_by(b, r.index, uint32_t(slot)) ? 1 : 0;
            return GLESP_DONE;
        }
        switch (prop) {
        case GL_NAME_LENGTH:
            *value = int32_t(cpom_block_table_name_length(b, r.index));
            return GLESP_DONE;
        case GL_BUFFER_BINDING:
            // A uniform block's binding point is read from the link result's own array; a storage
            // block's is looked up in the symbols of the block table.
            if (uniform) {
                *value = int32_t(r.q->result->block_bindings[r.index]);
            } else {
                cpom_symbol_table blocks = glesp_member_table(b);
                int32_t binding = 0;
                cpom_symbol_table_binding_of_element(&blocks, r.index, &binding);
                *value = binding;
            }
            return GLESP_DONE;
        case GL_BUFFER_DATA_SIZE:
            *value = cpom_block_table_get_data_size(b, r.index);
            return GLESP_DONE;
        case GL_NUM_ACTIVE_VARIABLES:
            *value = int32_t(cpom_block_table_get_active_variable_count(b, r.index));
            return GLESP_DONE;
        case GL_ACTIVE_VARIABLES: {
            uint32_t n = cpom_block_table_get_active_variable_count(b, r.index);
            uint32_t first = glesp_members_before(b, r.index);
            // Members are numbered within the whole uniform interface, where samplers and
            // default-block uniforms come first. With 2 samplers, 5 uniforms and blocks of 3 and 4
            // members, the second block starts at 2 + 5 + 3 and lists 10 to 13. Storage block
            // members start at 0 in their own interface.
            if (uniform)
                first += t->samplers.active + t->uniforms.active;
            // Writes no more than fits but reports the full number, so the caller has to clamp
            // *produced to the room it gave.
            for (uint32_t k = 0; k < n && k < room; k++)
                out[k] = int32_t(first + k);
            *produced = n;
            return GLESP_DONE;
        }
        default:
            return glesp_known_property(prop) ? GLESP_NOT_HERE : GLESP_UNKNOWN;
        }
    }
    case GLESP_COUNTER_BUFFER: {
        const cpom_counter_buffer_list *l = &t->counter_buffers;
        if (slot >= 0) {
            *value = cpom_counter_buffer_list_is_referenced_by(l, r.index, uint32_t(slot)) ? 1 : 0;
            return GLESP_DONE;
        }
        switch (prop) {
        case GL_BUFFER_BINDING:
            *value = cpom_atomic_buffer_list_get_binding(l, r.index);
            return GLESP_DONE;
        case GL_BUFFER_DATA_SIZE:
            *value = int32_t(cpom_counter_buffer_list_get_data_size(l, r.index));
            return GLESP_DONE;
        case GL_NUM_ACTIVE_VARIABLES:
            *value = cpom_counter_buffer_list_get_active_count(l, r.index);
            return GLESP_DONE;
        case GL_ACTIVE_VARIABLES: {
            uint32_t largest = cpom_counter_buffer_list_max_active(l);
            // The counters are collected in a scratch array sized for the largest buffer, since
            // the collecting call is given no limit and the caller's room may be smaller. The
            // extra element keeps the size above zero, so NULL means that memory ran out.
            int32_t *all = static_cast<int32_t *>(calloc(largest + 1u, sizeof(int32_t)));
            if (all == nullptr)
                return GLESP_NO_MEMORY;
            uint32_t n = cpom_counter_buffer_get_active_counters(t, r.index, all);
            // Counters follow samplers, default-block uniforms and block members in the uniform
            // interface. With 2, 5 and 7 of those, counter 1 is reported as uniform 15. This sum
            // must match the part order that gles_uniform_space_locate walks.
            uint32_t before = t->samplers.active + t->uniforms.active + t->uniform_blocks.active_variables;
            for (uint32_t k = 0; k < n && k < room; k++)
                out[k] = int32_t(before) + all[k];
            free(all);
            *produced = n;
            return GLESP_DONE;
        }
        default:
            return glesp_known_property(prop) ? GLESP_NOT_HERE : GLESP_UNKNOWN;
        }
    }
    default: { // transform-feedback varyings
        // A varying may come without a symbol, either because the table has none or because its
        // entry is NULL; its type is then reported as 0 and its size as 1.
        const cpom_symbol *record = t->xfb.symbols != nullptr ? t->xfb.symbols[r.index] : nullptr;
        switch (prop) {
        case GL_NAME_LENGTH:
            *value = int32_t(strlen(t->xfb.names[r.index]) + 1);
            return GLESP_DONE;
        case GL_TYPE:
        case GL_ARRAY_SIZE: {
            uint32_t type = 0;
            int32_t size = 1;
            if (record != nullptr)
                gles_variable_get_gl_type(record, &type, &size);
            *value = prop == GL_TYPE ? int32_t(type) : size;
            return GLESP_DONE;
        }
        default:
            return glesp_known_property(prop) ? GLESP_NOT_HERE : GLESP_UNKNOWN;
        }
    }
    }
}

// Index messages of the resource queries: when unlinked, when out of range.
void glesp_index_messages(glesp_interface i, uint32_t *unlinked, uint32_t *range)
{
    // One row per glesp_interface value in the enum's order, the message for an unlinked program
    // first. There is no row for GLESP_NO_INTERFACE, so callers must refuse it before asking.
    static const uint32_t messages[][2] = {
        {GLES_MESSAGE_BAD_UNIFORM_INDEX, GLES_MESSAGE_BAD_UNIFORM_INDEX},
        {GLES_MESSAGE_BAD_BLOCK_INDEX, GLES_MESSAGE_BAD_BLOCK_INDEX},
        {GLES_MESSAGE_BAD_COUNTER_BUFFER_INDEX, GLES_MESSAGE_BAD_COUNTER_BUFFER_INDEX},
        {GLES_MESSAGE_BAD_ACTIVE_ATTRIB, GLES_MESSAGE_BAD_ACTIVE_ATTRIB},
        {GLES_MESSAGE_BAD_OUTPUT_INDEX, GLES_MESSAGE_BAD_OUTPUT_INDEX},
        {GLES_MESSAGE_BAD_BUFFER_VARIABLE_INDEX, GLES_MESSAGE_BAD_VARIABLE_INDEX},
        {GLES_MESSAGE_BAD_STORAGE_INDEX, GLES_MESSAGE_BAD_STORAGE_BLOCK_INDEX},
        {GLES_MESSAGE_BAD_VARYING_INDEX, GLES_MESSAGE_BAD_VARYING_INDEX},
    };
    *unlinked = messages[i][0];
    *range = messages[i][1];
}

// Used to refuse output queries, since a compute shader has no outputs for the application to see.
bool glesp_is_compute(const glesp_query *q)
{
    return glesp_has_stage(q, GLES_SHADER_COMPUTE);
}

// The classic active-attribute and active-uniform queries' argument checks.
bool glesp_name_output_ok(gles_context *ctx, GLsizei buffer_size, const GLchar *name)
{
    // A NULL name is accepted with a size of 0, which lets the application ask for type and size
    // alone.
    if (name == nullptr && buffer_size >= 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return false;
    }
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return false;
    }
    return true;
}

void glesp_report_variable(const glesp_entry &e, GLsizei buffer_size, GLsizei *length, GLint *size, GLenum *type,
                           GLchar *name)
{
    glesp_copy_name(e.name, buffer_size, length, name);
    // Starts from the caller's own value because a symbol kind without a GL type leaves the
    // variable alone; *type then keeps what it held. NULL outputs are skipped one by one.
    uint32_t gl_type = type != nullptr ? *type : 0;
    int32_t count = 1;
    gles_variable_get_gl_type(e.leaf, &gl_type, &count);
    if (type != nullptr)
        *type = gl_type;
    if (size != nullptr)
        *size = count;
}

} // namespace

// Removes one array level, whose length becomes the size (1 when the array is unsized), and maps
// the element to a GL type. *size is written in every case but *type only when a mapping exists,
// so callers must initialise it. A struct or an inner array as element leaves the type untouched.
void gles_variable_get_gl_type(const cpom_symbol *entry, uint32_t *type, int32_t *size)
{
    *size = 1;
    if (entry->kind == CPOM_KIND_ARRAY) {
        *size = int32_t(entry->c.array_size != 0 ? entry->c.array_size : 1);
        entry = entry->a.element;
    }
    switch (entry->kind) {
    case CPOM_KIND_FLOAT:
    case CPOM_KIND_INT:
    case CPOM_KIND_BOOL:
    case CPOM_KIND_UINT:
        // The row is the distance from CPOM_KIND_FLOAT, so the four scalar kinds must stay
        // consecutive in the order of kGlespVectors. The column is the component count less one: a
        // float with 3 components gives GL_FLOAT_VEC3.
        if (entry->b >= 1 && entry->b <= 4)
            *type = kGlespVectors[entry->kind - CPOM_KIND_FLOAT][entry->b - 1];
        return;
    case CPOM_KIND_MATRIX: {
        uint32_t columns = uint32_t(entry->b), rows = entry->c.rows;
        // A single column is reported as a float vector of its rows. Otherwise both indices start
        // at 2: 3 columns and 4 rows read kGlespMatrices[1][2], GL_FLOAT_MAT3x4.
        if (columns == 1 && rows >= 1 && rows <= 4)
            *type = kGlespVectors[0][rows - 1];
        else if (columns >= 2 && columns <= 4 && rows >= 2 && rows <= 4)
            *type = kGlespMatrices[columns - 2][rows - 2];
        return;
    }
    case CPOM_KIND_ATOMIC_COUNTER:
        *type = GL_UNSIGNED_INT_ATOMIC_COUNTER;
        return;
    case CPOM_KIND_SAMPLER:
        for (const auto &opaque : kGlespOpaqueTypes)
            if (opaque.kind == (entry->sampler_type & 0x7Fu))
                *type = opaque.type;
        return;
    default:
        return;
    }
}

// Joins five tables into one index range. One entry of tables points at the members field of the
// same struct, so a space must be initialised where it is used and not copied: the copy would
// still point into the original. It is good while the link's tables are.
void gles_uniform_space_init(gles_uniform_space *space, const cpom_resource_tables *t)
{
    space->members = glesp_member_table(&t->uniform_blocks);
    space->tables[GLES_UNIFORM_PART_SAMPLERS] = &t->samplers;
    space->tables[GLES_UNIFORM_PART_DEFAULT] = &t->uniforms;
    space->tables[GLES_UNIFORM_PART_MEMBERS] = &space->members;
    space->tables[GLES_UNIFORM_PART_COUNTERS] = &t->atomic_counters;
    space->tables[GLES_UNIFORM_PART_IMAGES] = &t->images;
    space->total = 0;
    for (uint32_t i = 0; i < GLES_UNIFORM_PARTS; i++) {
        space->counts[i] = space->tables[i]->active;
        space->total += space->counts[i];
    }
}

// Takes each part's count off the index until the rest fits. With counts 2, 5, 7, 1 and 0, index 9
// becomes 7, then 2, which is below 7: part 2, position 2. Empty parts are passed over, and on
// false the outputs are not written.
bool gles_uniform_space_locate(const gles_uniform_space *space, uint32_t index, uint32_t *part, uint32_t *within)
{
    for (uint32_t i = 0; i < GLES_UNIFORM_PARTS; i++) {
        if (index < space->counts[i]) {
            *part = i;
            *within = index;
            return true;
        }
        index -= space->counts[i];
    }
    return false;
}

// The reverse direction: a name found at position 3 of the third part, after parts of 2 and 5
// entries, is uniform 10. The first part that knows the name wins, and -1 means that none does.
int32_t gles_uniform_space_index_of_name(const gles_uniform_space *space, const char *name)
{
    uint32_t before = 0;
    for (uint32_t i = 0; i < GLES_UNIFORM_PARTS; i++) {
        int32_t found = cpom_symbol_table_index_of_name(space->tables[i], name);
        if (found >= 0)
            return int32_t(before) + found;
        before += space->counts[i];
    }
    return -1;
}

// Classic queries -------------------------------------------------------

void gles_program_get_active_attrib(gles_context *ctx, GLuint program, GLuint index, GLsizei bufSize, GLsizei *length,
                                    GLint *size, GLenum *type, GLchar *name)
{
    if (!glesp_name_output_ok(ctx, bufSize, name))
        return;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    glesp_entry e;
    // Inputs count as attributes only when the program has a vertex stage; in a separable program
    // without one they belong to another stage. An unlinked program, a missing stage and a bad
    // index share one error.
    if (q.t == nullptr || !glesp_has_stage(&q, GLES_SHADER_VERTEX) || index >= q.t->inputs.active ||
        !glesp_entry_of(&q.t->inputs, index, &e))
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_ACTIVE_ATTRIB);
    else
        glesp_report_variable(e, bufSize, length, size, type, name);
    glesp_close(&q);
}

void gles_program_get_active_uniform(gles_context *ctx, GLuint program, GLuint index, GLsizei bufSize, GLsizei *length,
                                     GLint *size, GLenum *type, GLchar *name)
{
    if (!glesp_name_output_ok(ctx, bufSize, name))
        return;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    if (q.t == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    } else {
        gles_uniform_space space;
        gles_uniform_space_init(&space, q.t);
        uint32_t part, within;
        glesp_entry e;
        // The index covers all five uniform parts, so it is first split into a table and a
        // position there; either step may fail and gives the same error.
        if (!gles_uniform_space_locate(&space, index, &part, &within) ||
            !glesp_entry_of(space.tables[part], within, &e))
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_UNIFORM_INDEX);
        else
            glesp_report_variable(e, bufSize, length, size, type, name);
    }
    glesp_close(&q);
}

namespace {

// The frame of the three by-name location queries: a linked program, a name,
// and -1 for anything `find` does not place.
GLint glesp_location_by_name(gles_context *ctx, GLuint program, const GLchar *name,
                             int32_t (*find)(glesp_query *q, const GLchar *name))
{
    // Every path past the open leads to the one close at the end, and the name is searched while
    // the mutex is held, because find reads the link's tables.
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return -1;
    int32_t location = -1;
    if (q.t == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    else if (name != nullptr)
        location = find(&q, name);
    glesp_close(&q);
    return location;
}

} // namespace

GLint gles_program_get_attrib_location(gles_context *ctx, GLuint program, const GLchar *name)
{
    // The lambda captures nothing, which is what lets it be passed as a plain function pointer;
    // program and name arrive through its parameters.
    return glesp_location_by_name(ctx, program, name, [](glesp_query *q, const GLchar *n) -> int32_t {
        return glesp_has_stage(q, GLES_SHADER_VERTEX) ? glesp_mapped_location(&q->t->inputs, n) : -1;
    });
}

GLint gles_program_get_uniform_location(gles_context *ctx, GLuint program, const GLchar *name)
{
    return glesp_location_by_name(
        ctx, program, name, [](glesp_query *q, const GLchar *n) -> int32_t { return glesp_uniform_location(q->t, n); });
}

GLint gles_program_get_frag_data_location(gles_context *ctx, GLuint program, const GLchar *name)
{
    return glesp_location_by_name(ctx, program, name, [](glesp_query *q, const GLchar *n) -> int32_t {
        // An empty name is answered with -1 before any table is searched, and a program without a
        // fragment stage has no fragment outputs to locate.
        return n[0] != 0 && glesp_has_stage(q, GLES_SHADER_FRAGMENT) ? glesp_mapped_location(&q->t->outputs, n) : -1;
    });
}

void gles_program_get_transform_feedback_varying(gles_context *ctx, GLuint program, GLuint index, GLsizei bufSize,
                                                 GLsizei *length, GLsizei *size, GLenum *type, GLchar *name)
{
    if (!glesp_name_output_ok(ctx, bufSize, name))
        return;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    const cpom_symbol *record = nullptr;
    // An index past the end, a missing symbol array and a NULL entry all leave the record NULL and
    // end in the same invalid-index error below.
    if (q.t != nullptr && index < q.t->xfb.count && q.t->xfb.symbols != nullptr)
        record = q.t->xfb.symbols[index];
    if (q.t == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    } else if (record == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
    } else {
        glesp_copy_name(q.t->xfb.names[index], bufSize, length, name);
        // Seeded from the caller's value, as in glesp_report_variable, so a record without a GL
        // type leaves *type unchanged.
        uint32_t gl_type = type != nullptr ? *type : 0;
        int32_t count = 1;
        gles_variable_get_gl_type(record, &gl_type, &count);
        if (type != nullptr)
            *type = gl_type;
        if (size != nullptr)
            *size = count;
    }
    glesp_close(&q);
}

void gles_program_get_active_uniforms_iv(gles_context *ctx, GLuint program, GLsizei uniformCount,
                                         const GLuint *uniformIndices, GLenum pname, GLint *params)
{
    if (uniformCount < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    if (uniformIndices == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    // Translates the classic names into resource properties so that both queries share
    // glesp_variable_property. A pname that is not in the table leaves prop at 0, which the loop
    // turns into GL_INVALID_ENUM.
    static const struct {
        GLenum pname;
        GLenum prop;
    } kProps[] = {
        {GL_UNIFORM_TYPE, GL_TYPE},
        {GL_UNIFORM_SIZE, GL_ARRAY_SIZE},
        {GL_UNIFORM_NAME_LENGTH, GL_NAME_LENGTH},
        {GL_UNIFORM_BLOCK_INDEX, GL_BLOCK_INDEX},
        {GL_UNIFORM_OFFSET, GL_OFFSET},
        {GL_UNIFORM_ARRAY_STRIDE, GL_ARRAY_STRIDE},
        {GL_UNIFORM_MATRIX_STRIDE, GL_MATRIX_STRIDE},
        {GL_UNIFORM_IS_ROW_MAJOR, GL_IS_ROW_MAJOR},
    };
    GLenum prop = 0;
    for (const auto &p : kProps)
        if (p.pname == pname)
            prop = p.prop;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    if (q.t == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_UNIFORM_INDEX);
        glesp_close(&q);
        return;
    }
    // Values are collected here and copied out at the end, so an error at any index leaves params
    // untouched. The extra element avoids a request for zero bytes when the count is 0.
    int32_t *values = static_cast<int32_t *>(malloc(sizeof(int32_t) * (size_t(uniformCount) + 1)));
    auto *entry = static_cast<glesp_entry *>(malloc(sizeof(glesp_entry)));
    uint32_t error = GLES_ERROR_NONE, message = 0;
    if (values == nullptr || entry == nullptr) {
        error = GLES_ERROR_OUT_OF_MEMORY;
        message = GLES_MESSAGE_CPU_MEMORY;
    }
    for (GLsizei i = 0; i < uniformCount && error == GLES_ERROR_NONE; i++) {
        glesp_resource r = {GLESP_UNIFORM, uniformIndices[i], &q, entry, {}};
        if (!glesp_resource_bind(&r)) {
            error = GLES_ERROR_INVALID_VALUE;
            message = GLES_MESSAGE_BAD_UNIFORM_INDEX;
            break;
        }
        // Has to follow the bind, which resets the flag. It makes the strides of uniforms outside
        // blocks 0 instead of -1.
        r.variable.classic = true;
        if (prop == 0 || glesp_variable_property(r.variable, prop, &values[i]) != GLESP_DONE) {
            error = GLES_ERROR_INVALID_ENUM;
            message = GLES_MESSAGE_BAD_PNAME;
        }
    }
    // The error raised is that of the first failing index, since the loop stops there; otherwise
    // all values are copied together.
    if (error != GLES_ERROR_NONE)
        gles_set_error(ctx, error, message);
    else if (uniformCount > 0)
        memcpy(params, values, sizeof(int32_t) * size_t(uniformCount));
    free(entry);
    free(values);
    glesp_close(&q);
}

// Program interface queries ----------------------------------------------

void gles_program_get_interface_iv(gles_context *ctx, GLuint program, GLenum programInterface, GLenum pname,
                                   GLint *params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    if (pname != GL_ACTIVE_RESOURCES && pname != GL_MAX_NAME_LENGTH && pname != GL_MAX_NUM_ACTIVE_VARIABLES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    glesp_interface i = glesp_interface_of(programInterface);
    if (i == GLESP_NO_INTERFACE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERFACE);
        return;
    }
    // The count suits every interface. Name lengths exclude counter buffers, which have no names,
    // and the largest number of active variables suits only the three kinds of buffers that
    // contain variables. A valid pname on the wrong interface is GL_INVALID_OPERATION, unlike the
    // GL_INVALID_ENUM of the checks above.
    bool accepted = pname == GL_ACTIVE_RESOURCES || (pname == GL_MAX_NAME_LENGTH && i != GLESP_COUNTER_BUFFER) ||
                    (pname == GL_MAX_NUM_ACTIVE_VARIABLES &&
                     (i == GLESP_UNIFORM_BLOCK || i == GLESP_STORAGE_BLOCK || i == GLESP_COUNTER_BUFFER));
    if (!accepted) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_INTERFACE);
        return;
    }
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    // Stays 0 for a program that is not linked, which is answered without an error.
    uint32_t value = 0;
    if (q.t != nullptr) {
        if (pname == GL_ACTIVE_RESOURCES)
            value = glesp_resource_count(q.t, i);
        else if (pname == GL_MAX_NAME_LENGTH)
            glesp_max_name_length(q.t, i, &value);
        else if (i == GLESP_COUNTER_BUFFER)
            value = cpom_counter_buffer_list_max_active(&q.t->counter_buffers);
        else
            value = cpom_block_table_max_active_variables(i == GLESP_UNIFORM_BLOCK ? &q.t->uniform_blocks
                                                                                   : &q.t->storage_blocks);
    }
    *params = GLint(value);
    glesp_close(&q);
}

GLuint gles_program_get_resource_index(gles_context *ctx, GLuint program, GLenum programInterface, const GLchar *name)
{
    if (name == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return GL_INVALID_INDEX;
    }
    // Names of the driver's own hidden uniforms are never found.
    if (strncmp(name, "gl_vexa", 7) == 0)
        return GL_INVALID_INDEX;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return GL_INVALID_INDEX;
    int32_t index = -1;
    glesp_interface i = glesp_interface_of(programInterface);
    // An unlinked program yields GL_INVALID_INDEX without an error, and this test comes first
    // because every branch after it reads the tables.
    if (q.t == nullptr) {
        index = -1;
    } else if (i == GLESP_UNIFORM) {
        gles_uniform_space space;
        gles_uniform_space_init(&space, q.t);
        index = gles_uniform_space_index_of_name(&space, name);
    } else if (i == GLESP_UNIFORM_BLOCK || i == GLESP_STORAGE_BLOCK) {
        index = cpom_block_table_index_of_name(i == GLESP_UNIFORM_BLOCK ? &q.t->uniform_blocks : &q.t->storage_blocks,
                                               name);
    } else if (i == GLESP_INPUT || i == GLESP_OUTPUT) {
        index = cpom_symbol_table_index_of_name(i == GLESP_INPUT ? &q.t->inputs : &q.t->outputs, name);
    } else if (i == GLESP_BUFFER_VARIABLE) {
        cpom_symbol_table variables = glesp_member_table(&q.t->storage_blocks);
        index = cpom_symbol_table_index_of_name(&variables, name);
    } else if (i == GLESP_VARYING) {
        size_t length = strlen(name);
        for (uint32_t k = 0; k < q.t->xfb.count && index < 0; k++) {
            const char *v = q.t->xfb.names[k];
            // A varying also answers to its name without the "[0]" suffix: "pos" finds "pos[0]"
            // but not "pos[1]" or "position". Comparing the first characters beforehand guarantees
            // that v + length is still inside the string.
            if (strcmp(v, name) == 0 || (strncmp(v, name, length) == 0 && strcmp(v + length, "[0]") == 0))
                index = int32_t(k);
        }
    } else {
        // Reached for unknown interfaces and for counter buffers, which have no names to search.
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERFACE);
    }
    glesp_close(&q);
    return index >= 0 ? GLuint(index) : GL_INVALID_INDEX;
}

void gles_program_get_resource_name(gles_context *ctx, GLuint program, GLenum programInterface, GLuint index,
                                    GLsizei bufSize, GLsizei *length, GLchar *name)
{
    if (bufSize < 0 || (name == nullptr && bufSize != 0)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    glesp_interface i = glesp_interface_of(programInterface);
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    uint32_t unlinked = 0, range = 0;
    // Refused before glesp_index_messages is called, whose table has no row for an unknown
    // interface. Since the program is already open, this exit has to close it.
    if (i == GLESP_NO_INTERFACE || i == GLESP_COUNTER_BUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERFACE);
        glesp_close(&q);
        return;
    }
    // The name query reports one message per interface, except that a
    // varying index out of range names the separate-attribute limit.
    glesp_index_messages(i, &unlinked, &range);
    // Copied before range is changed, so an unlinked program still gets the ordinary varying
    // message and only a bad index gets the separate-attribute one.
    unlinked = range;
    if (i == GLESP_VARYING)
        range = GLES_MESSAGE_BAD_SEPARATE_INDEX;
    glesp_entry *entry = static_cast<glesp_entry *>(malloc(sizeof(glesp_entry)));
    glesp_resource r = {i, index, &q, entry, {}};
    if (entry == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    } else if (q.t == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, unlinked);
    } else if (i == GLESP_OUTPUT && glesp_is_compute(&q)) {
        // A compute program is refused before the count is looked at, with a message of its own.
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_ACTIVE_ATTRIB);
    } else if (index >= glesp_resource_count(q.t, i) || !glesp_resource_bind(&r)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, range);
    } else if (i == GLESP_UNIFORM_BLOCK || i == GLESP_STORAGE_BLOCK) {
        const cpom_block_table *b = i == GLESP_UNIFORM_BLOCK ? &q.t->uniform_blocks : &q.t->storage_blocks;
        // A block's name is built into the entry's buffer, which serves as scratch space here
        // because the bind leaves it unused for blocks.
        cpom_block_table_get_name(b, index, entry->name, sizeof entry->name);
        glesp_copy_name(entry->name, bufSize, length, name);
    } else {
        glesp_copy_name(i == GLESP_VARYING ? q.t->xfb.names[index] : entry->name, bufSize, length, name);
    }
    free(entry);
    glesp_close(&q);
}

GLint gles_program_get_resource_location(gles_context *ctx, GLuint program, GLenum programInterface, const GLchar *name)
{
    if (name == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return -1;
    }
    // Built-in variables have no location, so they are answered before the program is looked up.
    if (strncmp(name, "gl_", 3) == 0)
        return -1;
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return -1;
    int32_t location = -1;
    glesp_interface i = glesp_interface_of(programInterface);
    if (q.t == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    else if (i == GLESP_INPUT)
        location = glesp_mapped_location(&q.t->inputs, name);
    else if (i == GLESP_OUTPUT && glesp_is_compute(&q))
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_OUTPUT_INDEX);
    else if (i == GLESP_OUTPUT)
        location = glesp_mapped_location(&q.t->outputs, name);
    else if (i == GLESP_UNIFORM)
        location = glesp_uniform_location(q.t, name);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERFACE);
    glesp_close(&q);
    return location;
}

void gles_program_get_resource_iv(gles_context *ctx, GLuint program, GLenum programInterface, GLuint index,
                                  GLsizei propCount, const GLenum *props, GLsizei bufSize, GLsizei *length,
                                  GLint *params)
{
    if (bufSize < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return;
    }
    if (propCount < 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PROP_COUNT);
        return;
    }
    if (props == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    if (bufSize >= 1 && params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    glesp_query q;
    if (!glesp_open(ctx, program, &q))
        return;
    glesp_interface i = glesp_interface_of(programInterface);
    // Must precede the message lookup, whose table has no row for this value.
    if (i == GLESP_NO_INTERFACE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERFACE);
        glesp_close(&q);
        return;
    }
    uint32_t unlinked = 0, range = 0;
    glesp_index_messages(i, &unlinked, &range);
    glesp_entry *entry = static_cast<glesp_entry *>(malloc(sizeof(glesp_entry)));
    // Room for what is written: the first bufSize values.
    int32_t *values = static_cast<int32_t *>(malloc(sizeof(int32_t) * (size_t(bufSize) + 1)));
    // The variable view is left empty at this point; the bind in the condition chain below fills
    // it in before any property is read.
    glesp_resource r = {i, index, &q, entry, {}};
    uint32_t error = GLES_ERROR_NONE, message = 0;
    if (entry == nullptr || values == nullptr) {
        error = GLES_ERROR_OUT_OF_MEMORY;
        message = GLES_MESSAGE_CPU_MEMORY;
    } else if (q.t == nullptr) {
        error = GLES_ERROR_INVALID_VALUE;
        message = unlinked;
    } else if ((i == GLESP_OUTPUT && glesp_is_compute(&q)) || index >= glesp_resource_count(q.t, i) ||
               !glesp_resource_bind(&r)) {
        error = GLES_ERROR_INVALID_VALUE;
        message = range;
    }
    uint32_t written = 0;
    for (GLsizei p = 0; p < propCount && error == GLES_ERROR_NONE; p++) {
        // With a bufSize of 4, a first property of 3 values leaves room for 1. If the next one has
        // 5 values, one is stored and written becomes 4; properties after that get room 0 and are
        // still checked for errors.
        uint32_t room = written < uint32_t(bufSize) ? uint32_t(bufSize) - written : 0;
        uint32_t produced = 0;
        glesp_outcome outcome = glesp_property(r, props[p], values + written, room, &produced);
        if (outcome == GLESP_NO_MEMORY) {
            error = GLES_ERROR_OUT_OF_MEMORY;
            message = GLES_MESSAGE_CPU_MEMORY;
        } else if (outcome != GLESP_DONE) {
            // A property that exists but does not belong to this interface is
            // GL_INVALID_OPERATION, an unknown one GL_INVALID_ENUM.
            error = outcome == GLESP_NOT_HERE ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM;
            message = GLES_MESSAGE_BAD_PNAME;
        }
        // Clamped to the room, because a list of active variables reports its full length even
        // when only part of it was stored.
        written += produced < room ? produced : room;
    }
    if (error != GLES_ERROR_NONE) {
        // On any error neither params nor length is written, even if earlier properties succeeded.
        gles_set_error(ctx, error, message);
    } else {
        if (written != 0)
            memcpy(params, values, sizeof(int32_t) * written);
        // The number of values actually stored, not the number the properties had to offer.
        if (length != nullptr)
            *length = GLsizei(written);
    }
    free(values);
    free(entry);
    glesp_close(&q);
}
