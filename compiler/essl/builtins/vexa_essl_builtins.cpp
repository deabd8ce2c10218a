/*
 * Declares the built-in variables a shader can see, chosen by its version, stage and extensions.
 * essl_builtins_declare enters the constants first, then goes through the version and stage
 * functions, whose tables of rows pass through essl_pdeclare_row to become symbols in the global
 * scope. Two dictionaries are filled alongside: state->builtin_names ties a name to its extension
 * group, and member_names ties a block member such as gl_Position to its block. The global scope
 * has to exist beforehand. The first failure stops the run, and what was declared up to then
 * stays.
 */
#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtinsp.h"
#include "compiler/essl/builtins/vexa_essl_precision.h"

namespace {

// A scalar or vector type, built at highp and then given the precision of
// the declaration.
struct essl_pbasic {
    uint8_t kind;
    uint8_t vector_size;
    uint8_t is_unsigned;
};

const essl_pbasic essl_pfloat = {ESSL_TYPE_FLOAT, 1, 0};
const essl_pbasic essl_pvec2 = {ESSL_TYPE_FLOAT, 2, 0};
const essl_pbasic essl_pvec3 = {ESSL_TYPE_FLOAT, 3, 0};
const essl_pbasic essl_pvec4 = {ESSL_TYPE_FLOAT, 4, 0};
const essl_pbasic essl_pint = {ESSL_TYPE_INT, 1, 0};
const essl_pbasic essl_pivec2 = {ESSL_TYPE_INT, 2, 0};
const essl_pbasic essl_puint = {ESSL_TYPE_INT, 1, 1};
const essl_pbasic essl_puvec3 = {ESSL_TYPE_INT, 3, 1};
const essl_pbasic essl_puvec4 = {ESSL_TYPE_INT, 4, 1};
const essl_pbasic essl_pbool = {ESSL_TYPE_BOOL, 1, 0};

#define ESSL_PLOW 1u
#define ESSL_PMEDIUM ESSL_PRECISION_MEDIUM
#define ESSL_PHIGH ESSL_PRECISION_HIGH
// The same value as ESSL_PPATCH, but the two go into different qualifier fields: this one is for
// interpolation, the other for auxiliary. In a row, the order of the initializers is all that
// tells them apart.
#define ESSL_PFLAT 2u
#define ESSL_PPATCH 2u

// One built-in variable. The precision is the declared one; where only the
// type names a precision, that is the declared one too.
struct essl_pvariable {
    // NULL: the name of the number.
    const char *name;
    essl_pbasic basic;
    // 0: not an array.
    uint8_t array_size;
    uint8_t unique;
    uint16_t storage;
    uint8_t precision;
    uint8_t interpolation;
    uint8_t auxiliary;
    uint8_t address_space;
    // Eight bits, so a built-in number above 255 would not fit; the name table ends at 98.
    uint8_t number;
};

// One run of essl_builtins_declare.
struct essl_pdeclaration {
    essl_extension_state *state;
    cmpbep_dict *member_names;
    uint32_t version;
    uint32_t stage;
};

bool essl_penabled(const essl_pdeclaration &d, uint32_t extension)
{
    return essl_extension_is_enabled(d.state, extension) != 0;
}

// Directive-enabled, whatever the version implies.
bool essl_pdirected(const essl_pdeclaration &d, uint32_t extension)
{
    return essl_extension_get_behaviour(d.state, extension) != ESSL_BEHAVIOUR_DISABLED;
}

// The mark goes on a pool copy, because the type passed in comes from the type store and may be in
// use by other declarations.
essl_type *essl_punique(cmpbep_pool *pool, essl_type *type)
{
    essl_type *copy = essl_type_clone(pool, type);
    if (copy != nullptr)
        copy->unique = 1;
    return copy;
}

// The unique mark is put on the element before the array is wrapped around it: gl_LastFragData,
// with size 4 and unique set, is an array of four marked vec4. A null from one step skips the rest
// and reaches the caller, which marks the log.
essl_type *essl_ptype_of(essl_extension_state *state, const essl_pvariable &v)
{
    essl_type *type =
        essl_type_store_get(state->type_store, v.basic.kind, v.basic.vector_size, ESSL_PHIGH, v.basic.is_unsigned);
    if (type != nullptr && v.unique)
        type = essl_punique(state->pool, type);
    if (type != nullptr && v.array_size != 0)
        type = essl_type_new_array(state->pool, type, v.array_size);
    return type;
}

// Starts from the initialised defaults and overwrites four fields. The masks keep 13 bits of
// storage and 2 bits of each of the others, so a value that is too large silently loses its high
// bits: a precision of 4 would become 0.
essl_qualifiers essl_pqualifiers(uint32_t storage, uint32_t precision, uint32_t interpolation = 0,
                                 uint32_t auxiliary = 0)
{
    essl_qualifiers q;
    essl_qualifiers_init(&q);
    q.storage = storage & 0x1fffu;
    q.precision = precision & 3u;
    q.interpolation = interpolation & 3u;
    q.auxiliary = auxiliary & 3u;
    return q;
}

int32_t essl_plength(const char *name)
{
    return static_cast<int32_t>(strlen(name));
}

// Turns one row into a symbol: type, then name, then qualifiers. Null means failure, with the log
// already marked. The scope class is global except for members of an unnamed block, which are
// passed as local.
essl_symbol *essl_pdeclare_row(const essl_pdeclaration &d, const essl_pvariable &v, uint32_t group,
                               uint32_t scope_class = ESSL_SCOPE_CLASS_GLOBAL)
{
    essl_type *type = essl_ptype_of(d.state, v);
    if (type == nullptr) {
        essl_builtinp_out_of_memory(d.state);
        return nullptr;
    }
    // Rows with a null name use the table, so number 42 becomes gl_FragCoord. A row gives its own
    // name where the number's name is not what the shader should see, as with gl_PrimitiveIDIn,
    // whose number 33 would yield gl_PrimitiveID.
    const char *name = v.name != nullptr ? v.name : essl_builtin_name(v.number);
    const essl_qualifiers q = essl_pqualifiers(v.storage, v.precision, v.interpolation, v.auxiliary);
    return essl_builtin_declare_variable_named(d.state, name, essl_plength(name), type, &q, scope_class,
                                               v.address_space, v.number, group);
}

template <size_t N> bool essl_pdeclare_rows(const essl_pdeclaration &d, const essl_pvariable (&rows)[N], uint32_t group)
{
    for (const essl_pvariable &v : rows)
        if (essl_pdeclare_row(d, v, group) == nullptr)
            return false;
    return true;
}

// Lets a member name be traced to the block that holds it. On failure it marks the log itself, so
// callers only pass the failure on.
bool essl_pmap_member(const essl_pdeclaration &d, const char *member, essl_symbol *block)
{
    if (cmpbep_dict_insert(d.member_names, member, essl_plength(member), block))
        return true;
    essl_builtinp_out_of_memory(d.state);
    return false;
}

// A block type of built-in members; each member's own precision is highp.
struct essl_pmember {
    const char *name;
    const essl_pbasic *basic;
    uint32_t number;
};

// Builds a gl_PerVertex block type with its members in the order given. Null means an allocation
// failed; nothing is marked here, and the callers do it.
essl_type *essl_pblock_type(essl_extension_state *state, uint32_t block_kind, const essl_pmember *members,
                            uint32_t count)
{
    static const char block_name[] = "gl_PerVertex";
    essl_type *block = essl_type_alloc(state->pool);
    if (block == nullptr)
        return nullptr;
    block->kind = ESSL_TYPE_INTERFACE_BLOCK;
    block->block_kind = block_kind;
    // The type keeps only the pointer, which is why the name is a static array.
    block->size.name = block_name;
    // For a named type this field carries the length of the name, 12 for gl_PerVertex, and not a
    // precision.
    block->precision = sizeof(block_name) - 1;
    block->scope = state->global_scope;
    // tail points at the link to fill next, first the block's own member pointer and then each
    // member's next, so members are appended in order without a special case for the first.
    essl_var_decl **tail = &block->members;
    for (uint32_t i = 0; i < count; i++) {
        const essl_pbasic &b = *members[i].basic;
        const cmpbep_string name = cmpbep_string_from_cstr(members[i].name);
        const essl_qualifiers q =
            essl_pqualifiers(block_kind == ESSL_BLOCK_INPUT ? ESSL_STORAGE_IN : ESSL_STORAGE_OUT, ESSL_PHIGH);
        essl_type *type = essl_type_store_get(state->type_store, b.kind, b.vector_size, ESSL_PHIGH, b.is_unsigned);
        essl_var_decl *member = type != nullptr ? essl_var_decl_new(state->pool, type, &q, &name, block, 0) : nullptr;
        if (member == nullptr)
            return nullptr;
        // Position in the block: with the vertex output members, gl_PointSize is 0 and gl_Position
        // is 1.
        member->index = i;
        member->builtin_id = members[i].number;
        *tail = member;
        tail = &member->next;
    }
    return block;
}

// ---- groups ----

bool essl_pdeclare_vertex_inputs(const essl_pdeclaration &d)
{
    static const essl_pvariable inputs[] = {
        {nullptr, essl_pint, 0, 0, ESSL_STORAGE_ATTRIBUTE, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_VERTEX_IN, 32},
        {nullptr, essl_pint, 0, 0, ESSL_STORAGE_ATTRIBUTE, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_VERTEX_IN, 34},
    };
    static const essl_pvariable fifo = {nullptr, essl_puvec4, 0, 0, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_VERTEX_OUT,
                                        36};
    if (!essl_pdeclare_rows(d, inputs, 0))
        return false;
    const uint32_t *features = d.state->target->options->gpu.features;
    // The third variable needs both the extension and the LayeredRendering hardware feature. With
    // either missing, the first half is true and the function succeeds without declaring it.
    return !(essl_penabled(d, ESSL_EXT_QOR_INTERNAL) &&
             hwfeat_has_feature(features, hwfeat_feature_index("LayeredRendering"))) ||
           essl_pdeclare_row(d, fifo, 0) != nullptr;
}

bool essl_pdeclare_vertex_outputs(const essl_pdeclaration &d)
{
    // gl_PointSize is mediump in ESSL 1.00 and highp afterwards. As this depends on the shader,
    // the rows below are built on each call and are not static.
    const uint32_t point_size_precision = d.version == ESSL_VERSION_100 ? ESSL_PMEDIUM : ESSL_PHIGH;
    const essl_pvariable outputs[] = {
        {nullptr, essl_pvec4, 0, 0, ESSL_STORAGE_OUT, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_VERTEX_OUT,
         ESSL_BUILTIN_POSITION},
        {nullptr, essl_pfloat, 0, 0, ESSL_STORAGE_OUT, static_cast<uint8_t>(point_size_precision), 0, 0,
         ESSL_ADDRESS_SPACE_VERTEX_OUT, ESSL_BUILTIN_POINT_SIZE},
    };
    uint32_t scope_class = ESSL_SCOPE_CLASS_GLOBAL;
    essl_symbol *block = nullptr;
    // Under this condition the outputs also exist as members of an output block gl_PerVertex. The
    // plain names are still declared afterwards, but with local scope class, the same way
    // essl_builtin_declare_per_vertex_block treats the member of a block without an instance name.
    if (essl_penabled(d, ESSL_EXT_OES_SHADER_IO_BLOCKS) || d.version == ESSL_VERSION_320) {
        static const essl_pmember members[] = {{"gl_PointSize", &essl_pfloat, ESSL_BUILTIN_POINT_SIZE},
                                               {"gl_Position", &essl_pvec4, ESSL_BUILTIN_POSITION}};
        essl_type *type = essl_pblock_type(d.state, ESSL_BLOCK_OUTPUT, members, 2);
        const essl_qualifiers q = essl_pqualifiers(ESSL_STORAGE_OUT, ESSL_PHIGH);
        block = type != nullptr
                    ? essl_builtin_declare_variable_named(d.state, "gl_PerVertex", 12, type, &q,
                                                          ESSL_SCOPE_CLASS_GLOBAL, ESSL_ADDRESS_SPACE_VERTEX_OUT,
                                                          ESSL_BUILTIN_PER_VERTEX, ESSL_EXT_OES_SHADER_IO_BLOCKS)
                    : nullptr;
        if (block == nullptr)
            return essl_builtinp_out_of_memory(d.state);
        for (const essl_pmember &m : members)
            if (!essl_pmap_member(d, m.name, block))
                return false;
        scope_class = ESSL_SCOPE_CLASS_LOCAL;
    }
    for (const essl_pvariable &v : outputs)
        if (essl_pdeclare_row(d, v, 0, scope_class) == nullptr)
            return false;
    return true;
}

// Framebuffer fetch, sample variables and the vendor fragment outputs.
bool essl_pdeclare_fragment_extras(const essl_pdeclaration &d)
{
    struct gated {
        uint32_t extension;
        uint32_t second_extension;
        essl_pvariable variable;
    };
    // The rows leave the group out, as the loop finds it: whichever extension is in force is
    // recorded for the name. The place of the first row matters, because the loop picks it out by
    // its index.
    static const gated table[] = {
        {ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH,
         0,
         {nullptr, essl_pvec4, 4, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 80}},
        {ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH,
         0,
         {nullptr, essl_pvec4, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 43}},
        {ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL,
         0,
         {nullptr, essl_pfloat, 0, 1, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 44}},
        {ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL,
         0,
         {nullptr, essl_pint, 0, 1, 0, ESSL_PLOW, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 45}},
        {ESSL_EXT_OES_SAMPLE_VARIABLES,
         0,
         {"gl_SampleMask", essl_pint, 1, 0, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_PRIVATE, 0}},
        {ESSL_EXT_OES_SAMPLE_VARIABLES,
         0,
         {nullptr, essl_pint, 1, 1, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 57}},
        {ESSL_EXT_OES_SAMPLE_VARIABLES,
         0,
         {nullptr, essl_pint, 0, 1, 0, ESSL_PLOW, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 35}},
        {ESSL_EXT_OES_SAMPLE_VARIABLES,
         0,
         {nullptr, essl_pvec2, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 56}},
        {ESSL_EXT_QOR_FRAMEBUFFER_WRITE_100,
         0,
         {nullptr, essl_pfloat, 0, 0, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 68}},
        {ESSL_EXT_QOR_FRAMEBUFFER_WRITE_100,
         ESSL_EXT_QOR_FRAMEBUFFER_WRITE,
         {nullptr, essl_pint, 0, 0, 0, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 69}},
        {ESSL_EXT_QOR_INTEGER_FRAGMENT_POSITION,
         0,
         {nullptr, essl_pivec2, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 75}},
    };
    for (size_t i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
        const gated &g = table[i];
        // The first entry is the ESSL 1.00 spelling of framebuffer fetch.
        if (i == 0 && d.version != ESSL_VERSION_100)
            continue;
        // The first extension wins when both are enabled. gl_FragStencil, for instance, is
        // recorded under ESSL_EXT_QOR_FRAMEBUFFER_WRITE only if ESSL_EXT_QOR_FRAMEBUFFER_WRITE_100
        // is off. If neither is enabled, in_force stays 0 and the row is passed over without an
        // error.
        uint32_t in_force = 0;
        if (essl_penabled(d, g.extension))
            in_force = g.extension;
        else if (g.second_extension != 0 && essl_penabled(d, g.second_extension))
            in_force = g.second_extension;
        if (in_force != 0 && essl_pdeclare_row(d, g.variable, in_force) == nullptr)
            return false;
    }
    return true;
}

bool essl_pdeclare_fragment_100(const essl_pdeclaration &d)
{
    // The language declares these mediump; shaders without a default float
    // precision rely on it to write gl_FragColor or read gl_FragCoord.
    static const essl_pvariable rows[] = {
        {nullptr, essl_pvec4, 0, 0, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 66},
        {nullptr, essl_pvec4, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 42},
        {nullptr, essl_pbool, 0, 1, 0, 0, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 39},
        {nullptr, essl_pvec2, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 41},
        {nullptr, essl_pvec4, 4, 0, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 67},
    };
    return essl_pdeclare_rows(d, rows, 0) && essl_pdeclare_fragment_extras(d);
}

// Differs from the 1.00 set in more than precision: gl_FragColor and gl_FragData are gone, as
// shaders of this version declare their own outputs, and gl_FragDepth is there without an
// extension.
bool essl_pdeclare_fragment_300(const essl_pdeclaration &d)
{
    static const essl_pvariable rows[] = {
        {nullptr, essl_pvec4, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 42},
        {nullptr, essl_pbool, 0, 1, 0, ESSL_PLOW, ESSL_PFLAT, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 39},
        {nullptr, essl_pfloat, 0, 1, ESSL_STORAGE_OUT, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 68},
        {nullptr, essl_pvec2, 0, 1, 0, ESSL_PMEDIUM, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 41},
    };
    return essl_pdeclare_rows(d, rows, 0) && essl_pdeclare_fragment_extras(d);
}

// The control stage writes the levels and the evaluation stage reads them, so storage and address
// space switch together. Outer levels are an array of 4 (number 60), inner levels an array of 2
// (number 61).
bool essl_pdeclare_tessellation_levels(const essl_pdeclaration &d, bool output)
{
    const uint8_t storage = output ? ESSL_STORAGE_OUT : ESSL_STORAGE_IN;
    const uint8_t space = output ? ESSL_ADDRESS_SPACE_PATCH_OUT : ESSL_ADDRESS_SPACE_PATCH_IN;
    const essl_pvariable rows[] = {
        {nullptr, essl_pfloat, 4, 0, storage, ESSL_PHIGH, 0, ESSL_PPATCH, space, 60},
        {nullptr, essl_pfloat, 2, 0, storage, ESSL_PHIGH, 0, ESSL_PPATCH, space, 61},
    };
    return essl_pdeclare_rows(d, rows, ESSL_EXT_OES_TESSELLATION_SHADER);
}

// Common to both tessellation stages: gl_PatchVerticesIn, gl_PrimitiveID and the input block array
// gl_in. Its length of 32 matches gl_MaxPatchVertices in the constant tables, so a change to one
// calls for a change to the other.
bool essl_pdeclare_tessellation_inputs(const essl_pdeclaration &d)
{
    static const essl_pvariable rows[] = {
        {nullptr, essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 54},
        {nullptr, essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 33},
    };
    return essl_pdeclare_rows(d, rows, ESSL_EXT_OES_TESSELLATION_SHADER) &&
           essl_builtin_declare_per_vertex_block(d.state, d.member_names, 1, 1, 32, ESSL_EXT_OES_TESSELLATION_SHADER) !=
               nullptr;
}

// Asks essl_pdirected and not essl_penabled, so that a suffixed spelling appears only if the
// shader named its extension. In ESSL 3.20 the box itself is declared regardless.
bool essl_pdeclare_bounding_box(const essl_pdeclaration &d)
{
    const bool ext = essl_pdirected(d, ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX);
    const bool oes = essl_pdirected(d, ESSL_EXT_OES_PRIMITIVE_BOUNDING_BOX);
    if (d.version != ESSL_VERSION_320 && !ext && !oes)
        return true;
    static const essl_pvariable box = {nullptr,
                                       essl_pvec4,
                                       2,
                                       0,
                                       ESSL_STORAGE_OUT,
                                       ESSL_PHIGH,
                                       0,
                                       ESSL_PPATCH,
                                       ESSL_ADDRESS_SPACE_PATCH_OUT,
                                       ESSL_BUILTIN_BOUNDING_BOX};
    static const char oes_name[] = "gl_BoundingBoxOES";
    static const char ext_name[] = "gl_BoundingBoxEXT";
    if (d.version == ESSL_VERSION_320) {
        // One variable; the extension spellings are other names of it.
        essl_symbol *symbol = essl_pdeclare_row(d, box, 0);
        if (symbol == nullptr)
            return false;
        // The spellings are entered straight into the scope, so they get no entry in
        // builtin_names, unlike the suffixed variables of earlier versions.
        if ((oes && !essl_scope_insert_symbol(d.state->global_scope, oes_name, sizeof(oes_name) - 1, symbol)) ||
            (ext && !essl_scope_insert_symbol(d.state->global_scope, ext_name, sizeof(ext_name) - 1, symbol)))
            return essl_builtinp_out_of_memory(d.state);
        return true;
    }
    // Before ESSL 3.20 the box has no unsuffixed name, and each spelling asked for becomes a
    // variable of its own with its extension as the group. Working on a copy keeps the static row
    // unchanged.
    essl_pvariable named = box;
    if (oes) {
        named.name = oes_name;
        if (essl_pdeclare_row(d, named, ESSL_EXT_OES_PRIMITIVE_BOUNDING_BOX) == nullptr)
            return false;
    }
    named.name = ext_name;
    return !ext || essl_pdeclare_row(d, named, ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX) != nullptr;
}

// gl_out is passed a length of 0; in the language the number of output vertices comes from the
// layout qualifier in the shader.
bool essl_pdeclare_tess_control(const essl_pdeclaration &d)
{
    static const essl_pvariable invocation = {
        nullptr, essl_pint, 0, 0, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 53};
    return essl_pdeclare_tessellation_inputs(d) &&
           essl_builtin_declare_per_vertex_block(d.state, d.member_names, 0, 1, 0, ESSL_EXT_OES_TESSELLATION_SHADER) !=
               nullptr &&
           essl_pdeclare_tessellation_levels(d, true) &&
           essl_pdeclare_row(d, invocation, ESSL_EXT_OES_TESSELLATION_SHADER) != nullptr &&
           essl_pdeclare_bounding_box(d);
}

bool essl_pdeclare_tess_evaluation(const essl_pdeclaration &d)
{
    // The name is spelled out because number 55 stands for gl_vexa_TessCoord in the name table.
    static const essl_pvariable coord = {
        "gl_TessCoord", essl_pvec3, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 55};
    // The output block has no array here, so its gl_Position is written as a plain global; the
    // control stage writes through gl_out instead.
    return essl_pdeclare_tessellation_inputs(d) && essl_pdeclare_tessellation_levels(d, false) &&
           essl_pdeclare_row(d, coord, ESSL_EXT_OES_TESSELLATION_SHADER) != nullptr &&
           essl_builtin_declare_per_vertex_block(d.state, d.member_names, 0, 0, 0, ESSL_EXT_OES_TESSELLATION_SHADER) !=
               nullptr;
}

bool essl_pdeclare_geometry(const essl_pdeclaration &d)
{
    // Two primitive numbers meet in this stage: the incoming one, number 33, and the one passed
    // on, number 59. The table names both gl_PrimitiveID, so the input row has to carry
    // gl_PrimitiveIDIn itself or the two would share one name in the global scope.
    static const essl_pvariable rows[] = {
        {nullptr, essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 53},
        {"gl_PrimitiveIDIn", essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 33},
        {nullptr, essl_pint, 0, 0, ESSL_STORAGE_OUT, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_PER_VERTEX_OUT, 59},
        {nullptr, essl_pint, 0, 0, ESSL_STORAGE_OUT, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_PER_VERTEX_OUT, 58},
    };
    return essl_pdeclare_rows(d, rows, ESSL_EXT_OES_GEOMETRY_SHADER) &&
           essl_builtin_declare_per_vertex_block(d.state, d.member_names, 1, 1, 0, ESSL_EXT_OES_GEOMETRY_SHADER) !=
               nullptr &&
           essl_builtin_declare_per_vertex_block(d.state, d.member_names, 0, 0, 0, ESSL_EXT_OES_GEOMETRY_SHADER) !=
               nullptr;
}

bool essl_pdeclare_compute(const essl_pdeclaration &d)
{
    // gl_WorkGroupSize (47) is the one row with const storage, as the language makes it a constant
    // fixed by the shader's layout; the others are inputs.
    static const essl_pvariable rows[] = {
        {nullptr, essl_puvec3, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 46},
        {nullptr, essl_puvec3, 0, 1, ESSL_STORAGE_CONST, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 47},
        {nullptr, essl_puvec3, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 48},
        {nullptr, essl_puvec3, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 49},
        {nullptr, essl_puvec3, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 50},
        {nullptr, essl_puint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, 0, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 51},
    };
    return essl_pdeclare_rows(d, rows, 0);
}

// Takes the whole 3.00 set and adds gl_HelperInvocation. gl_PrimitiveID and gl_Layer come only
// with the geometry extension, and as integers they are flat, since they can't be interpolated.
bool essl_pdeclare_fragment_310(const essl_pdeclaration &d)
{
    static const essl_pvariable helper = {
        nullptr, essl_pbool, 0, 1, ESSL_STORAGE_IN, ESSL_PLOW, ESSL_PFLAT, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 52};
    static const essl_pvariable from_geometry[] = {
        {nullptr, essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, ESSL_PFLAT, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 59},
        {nullptr, essl_pint, 0, 1, ESSL_STORAGE_IN, ESSL_PHIGH, ESSL_PFLAT, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 58},
    };
    return essl_pdeclare_fragment_300(d) && essl_pdeclare_row(d, helper, 0) != nullptr &&
           (!essl_penabled(d, ESSL_EXT_OES_GEOMETRY_SHADER) || essl_pdeclare_rows(d, from_geometry, 0));
}

// Serves ESSL 3.10 and 3.20. A stage not listed gets no variables here and still succeeds.
bool essl_pdeclare_310_stage(const essl_pdeclaration &d)
{
    switch (d.stage) {
    case LIR_SHADER_VERTEX:
        return essl_pdeclare_vertex_inputs(d) && essl_pdeclare_vertex_outputs(d);
    case LIR_SHADER_FRAGMENT:
        return essl_pdeclare_fragment_310(d);
    case LIR_SHADER_COMPUTE:
        return essl_pdeclare_compute(d);
    case LIR_SHADER_TESS_CONTROL:
        return essl_pdeclare_tess_control(d);
    case LIR_SHADER_TESS_EVALUATION:
        return essl_pdeclare_tess_evaluation(d);
    case LIR_SHADER_GEOMETRY:
        return essl_pdeclare_geometry(d);
    default:
        return true;
    }
}

// Builds struct gl_DepthRangeParameters with highp floats near, far and diff, enters it as a type
// name and then declares the uniform gl_DepthRange of that type. It does not look at the stage or
// version; only gl_NumSamples at the end depends on an extension.
bool essl_pdeclare_common_uniforms(const essl_pdeclaration &d)
{
    static const char struct_name[] = "gl_DepthRangeParameters";
    static const char *const member_names[] = {"near", "far", "diff"};
    essl_extension_state *state = d.state;
    essl_type *type = essl_type_alloc(state->pool);
    if (type == nullptr)
        return essl_builtinp_out_of_memory(state);
    type->kind = ESSL_TYPE_STRUCT;
    type->size.name = struct_name;
    type->precision = sizeof(struct_name) - 1;
    type->scope = state->global_scope;
    essl_var_decl **tail = &type->members;
    const essl_qualifiers high = essl_pqualifiers(0, ESSL_PHIGH);
    for (uint32_t i = 0; i < 3; i++) {
        const cmpbep_string name = cmpbep_string_from_cstr(member_names[i]);
        essl_type *member_type = essl_type_get_basic_high(state->type_store, ESSL_TYPE_FLOAT, 1);
        essl_var_decl *member =
            member_type != nullptr ? essl_var_decl_new(state->pool, member_type, &high, &name, type, 0) : nullptr;
        if (member == nullptr)
            return essl_builtinp_out_of_memory(state);
        member->index = i;
        *tail = member;
        tail = &member->next;
    }
    essl_symbol *type_symbol = essl_symbol_new_struct(state->pool, struct_name, sizeof(struct_name) - 1, type, 0);
    // The type itself gets an entry in the scope, so a shader can use gl_DepthRangeParameters for
    // its own variables or parameters.
    if (type_symbol == nullptr ||
        !essl_scope_insert_symbol(state->global_scope, struct_name, sizeof(struct_name) - 1, type_symbol))
        return essl_builtinp_out_of_memory(state);
    const essl_qualifiers uniform = essl_pqualifiers(ESSL_STORAGE_UNIFORM, 0);
    if (essl_builtin_declare_variable(state, "gl_DepthRange", 13, type, &uniform, ESSL_SCOPE_CLASS_GLOBAL,
                                      ESSL_ADDRESS_SPACE_UNIFORM, ESSL_BUILTIN_DEPTH_RANGE) == nullptr)
        return false;
    static const essl_pvariable samples = {nullptr,
                                           essl_pint,
                                           0,
                                           0,
                                           ESSL_STORAGE_UNIFORM,
                                           ESSL_PLOW,
                                           0,
                                           0,
                                           ESSL_ADDRESS_SPACE_UNIFORM,
                                           ESSL_BUILTIN_NUM_SAMPLES};
    return !essl_penabled(d, ESSL_EXT_OES_SAMPLE_VARIABLES) ||
           essl_pdeclare_row(d, samples, ESSL_EXT_OES_SAMPLE_VARIABLES) != nullptr;
}

bool essl_pdeclare_multiview(const essl_pdeclaration &d)
{
    if (!essl_penabled(d, ESSL_EXT_OVR_MULTIVIEW2))
        return true;
    essl_pvariable view = {nullptr,
                           essl_puint,
                           0,
                           1,
                           ESSL_STORAGE_IN,
                           ESSL_PMEDIUM,
                           0,
                           0,
                           ESSL_ADDRESS_SPACE_FRAGMENT_IN,
                           ESSL_BUILTIN_VEXA_VIEW_ID};
    // Vertex shaders and the hardware-abstraction build get the view from
    // elsewhere.
    if (d.stage != LIR_SHADER_VERTEX && !d.state->target->options->gfx_hal && essl_pdeclare_row(d, view, 0) == nullptr)
        return false;
    // The same row again for gl_ViewID_OVR: unsigned, mediump and unique stay, while name, address
    // space and number are replaced. All three must change together, or the symbol would keep part
    // of the first variable's identity.
    view.name = "gl_ViewID_OVR";
    view.address_space = ESSL_ADDRESS_SPACE_BUILTIN_IN;
    view.number = ESSL_BUILTIN_VIEW_ID_OVR;
    return essl_pdeclare_row(d, view, 0) != nullptr;
}

// Vertex shaders of ESSL 1.00 get outputs only, those of 3.00 inputs as well. In both versions a
// stage other than vertex or fragment gets nothing here; the remaining stages are handled from
// 3.10 on.
bool essl_pdeclare_version(const essl_pdeclaration &d)
{
    switch (d.version) {
    case ESSL_VERSION_100:
        if (d.stage == LIR_SHADER_VERTEX && !essl_pdeclare_vertex_outputs(d))
            return false;
        return d.stage != LIR_SHADER_FRAGMENT || essl_pdeclare_fragment_100(d);
    case ESSL_VERSION_300:
        if (d.stage == LIR_SHADER_VERTEX && !(essl_pdeclare_vertex_inputs(d) && essl_pdeclare_vertex_outputs(d)))
            return false;
        return d.stage != LIR_SHADER_FRAGMENT || essl_pdeclare_fragment_300(d);
    case ESSL_VERSION_310:
    case ESSL_VERSION_320:
        return essl_pdeclare_310_stage(d);
    default:
        return true;
    }
}

} // namespace

// The one place where a built-in variable's symbol is created and entered in the global scope. The
// type is first adjusted to the declared precision and the GPU options, so the symbol's type may
// not be the one passed in. Null means failure with the log marked, and callers only have to pass
// it on.
essl_symbol *essl_builtin_declare_variable(essl_extension_state *state, const char *name, int32_t name_length,
                                           essl_type *type, const essl_qualifiers *qualifiers, uint32_t scope_class,
                                           uint32_t address_space, uint32_t number)
{
    essl_type *effective = essl_type_with_effective_precision(&state->target->options->gpu, state->type_store, type,
                                                              qualifiers->precision);
    essl_symbol *symbol = effective != nullptr ? essl_symbol_new(state->pool, name, name_length, effective, qualifiers,
                                                                 scope_class, address_space, number, 0)
                                               : nullptr;
    if (symbol == nullptr || !essl_scope_insert_symbol(state->global_scope, name, name_length, symbol)) {
        essl_builtinp_out_of_memory(state);
        return nullptr;
    }
    return symbol;
}

// Also records the extension the name belongs to; with group 0 it does no more than
// essl_builtin_declare_variable.
essl_symbol *essl_builtin_declare_variable_named(essl_extension_state *state, const char *name, int32_t name_length,
                                                 essl_type *type, const essl_qualifiers *qualifiers,
                                                 uint32_t scope_class, uint32_t address_space, uint32_t number,
                                                 uint32_t group)
{
    essl_symbol *symbol =
        essl_builtin_declare_variable(state, name, name_length, type, qualifiers, scope_class, address_space, number);
    if (symbol != nullptr && group != 0 &&
        !cmpbep_dict_insert(&state->builtin_names, name, name_length,
                            reinterpret_cast<void *>(static_cast<uintptr_t>(group)))) {
        essl_builtinp_out_of_memory(state);
        return nullptr;
    }
    return symbol;
}

// Declares gl_in, gl_out or gl_PerVertex, each with the single member gl_Position, and files the
// member under the block. array_size matters only when array is set. Returns the block symbol, or
// null after marking the log.
essl_symbol *essl_builtin_declare_per_vertex_block(essl_extension_state *state, cmpbep_dict *member_names, int input,
                                                   int array, uint32_t array_size, uint32_t group)
{
    const essl_pdeclaration d = {state, member_names, state->version, state->target->kind};
    // Positions a tessellation control shader writes go on to the
    // evaluation shader; only the last stage before rasterisation writes
    // the real one.
    const uint32_t number =
        input || d.stage == LIR_SHADER_TESS_CONTROL ? ESSL_BUILTIN_XFB_POSITION : ESSL_BUILTIN_POSITION;
    const essl_pmember member = {"gl_Position", &essl_pvec4, number};
    essl_type *type = essl_pblock_type(state, input ? ESSL_BLOCK_INPUT : ESSL_BLOCK_OUTPUT, &member, 1);
    // The instance name belongs to the block type, so the mark is set before the type is wrapped
    // in the array. Below this point type is the array.
    if (type != nullptr && array) {
        type->has_instance_name = 1;
        type = essl_type_new_array(state->pool, type, array_size);
    }
    if (type == nullptr) {
        essl_builtinp_out_of_memory(state);
        return nullptr;
    }
    // With array set, input chooses between gl_in and gl_out; without it the name is gl_PerVertex
    // for either direction.
    const char *name = !array ? "gl_PerVertex" : input ? "gl_in" : "gl_out";
    const uint32_t space = input ? ESSL_ADDRESS_SPACE_PER_VERTEX_IN : ESSL_ADDRESS_SPACE_PER_VERTEX_OUT;
    const essl_qualifiers q = essl_pqualifiers(input ? ESSL_STORAGE_IN : ESSL_STORAGE_OUT, ESSL_PHIGH);
    essl_symbol *block = essl_builtin_declare_variable_named(
        state, name, essl_plength(name), type, &q, ESSL_SCOPE_CLASS_GLOBAL, space, ESSL_BUILTIN_PER_VERTEX, group);
    if (block == nullptr || !essl_pmap_member(d, member.name, block))
        return nullptr;
    if (!array) {
        // Without an instance name the member is reached as a global.
        const essl_pvariable alias = {member.name,
                                      essl_pvec4,
                                      0,
                                      0,
                                      static_cast<uint16_t>(input ? ESSL_STORAGE_IN : ESSL_STORAGE_OUT),
                                      ESSL_PHIGH,
                                      0,
                                      0,
                                      static_cast<uint8_t>(space),
                                      static_cast<uint8_t>(number)};
        // Group 0 leaves the alias out of builtin_names, and the local class sets it apart from
        // the block symbol, which is global.
        if (essl_pdeclare_row(d, alias, 0, ESSL_SCOPE_CLASS_LOCAL) == nullptr)
            return nullptr;
    }
    return block;
}

int essl_builtins_declare(essl_extension_state *state, cmpbep_dict *member_names)
{
    // Fails without marking the log: this is a missing precondition and not a lack of memory.
    if (state->global_scope == nullptr)
        return 0;
    const essl_pdeclaration d = {state, member_names, state->version, state->target->kind};
    return essl_builtinp_declare_constants(state) && essl_pdeclare_version(d) && essl_pdeclare_common_uniforms(d) &&
           essl_pdeclare_multiview(d);
}

// Gives the extension number entered for a built-in name, whether by a variable or by a row of the
// constant tables. For example, gl_in gives ESSL_EXT_OES_TESSELLATION_SHADER in a tessellation
// stage and ESSL_EXT_OES_GEOMETRY_SHADER in a geometry shader.
uint32_t essl_builtin_name_group(const essl_extension_state *state, const char *name, int32_t name_length)
{
    return static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(cmpbep_dict_lookup(&state->builtin_names, name, name_length)));
}
