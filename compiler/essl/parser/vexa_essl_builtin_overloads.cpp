// The built-in functions of one shader: the table's rows of its version and
// extensions, each name declared lazily and expanded into the overloads of
// the shader's stage on first use.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/parser/vexa_essl_parser.h"

namespace {

// Turns the built-in rows into symbols in two steps. essl_builtin_table_init gathers the rows that
// apply into one pool array kept on the parser and puts a placeholder symbol into a scope for each
// distinct name. When a placeholder is needed, essl_parser_resolve_builtin scans that array again
// by name and stage, builds typed overloads from the rows' codes and writes the first one over the
// placeholder. The table must therefore be set up before a name is resolved, and its array must
// stay in place as long as names can still be resolved.
const uint32_t essl_proom_es310 = 723;
const uint32_t essl_proom_es300 = 595;
const uint32_t essl_proom_es100 = 320;

// Copies one set behind the rows already gathered and moves count on. Only the extension set is
// filtered, and there a row with extension 0 passes without a test. False means the room ran out;
// the rows copied up to then stay counted.
bool essl_pappend_set(essl_builtin_entry *rows, uint32_t *count, uint32_t room, uint32_t set,
                      const essl_extension_state *extensions)
{
    uint32_t set_count = 0;
    const essl_builtin_entry *set_rows = essl_builtin_set_rows(set, &set_count);
    for (uint32_t i = 0; i < set_count; i++) {
        const essl_builtin_entry &row = set_rows[i];
        if (set == ESSL_BUILTIN_SET_EXTENSION && row.extension != 0 &&
            !essl_extension_is_enabled(extensions, row.extension))
            continue;
        if (*count == room)
            return false;
        rows[(*count)++] = row;
    }
    return true;
}

uint32_t essl_pstage_bit(uint32_t shader_kind)
{
    switch (shader_kind) {
    case LIR_SHADER_VERTEX:
        return ESSL_BUILTIN_STAGE_VERTEX;
    case LIR_SHADER_FRAGMENT:
        return ESSL_BUILTIN_STAGE_FRAGMENT;
    case LIR_SHADER_COMPUTE:
        return ESSL_BUILTIN_STAGE_COMPUTE;
    case LIR_SHADER_TESS_CONTROL:
        return ESSL_BUILTIN_STAGE_TESS_CONTROL;
    case LIR_SHADER_TESS_EVALUATION:
        return ESSL_BUILTIN_STAGE_TESS_EVALUATION;
    case LIR_SHADER_GEOMETRY:
        return ESSL_BUILTIN_STAGE_GEOMETRY;
    default:
        // Other kinds take every row.
        return 0xffu;
    }
}

// The generic sizes a row spans.
void essl_psize_range(const essl_builtin_entry &row, uint32_t *low, uint32_t *high)
{
    // The result code counts as well as the parameters. A row with only scalar-or-vector codes
    // runs from 1 to 4, one with a vector or matrix code from 2 to 4, and one without generic
    // codes gives the single size 1. Where both kinds meet, the vector code wins, so no overload
    // pairs a scalar with a one-component vector.
    bool vector = false;
    bool any = false;
    for (int8_t code : row.codes) {
        vector = vector || code == ESSL_BUILTIN_GEN_VEC || code == ESSL_BUILTIN_GEN_BVEC ||
                 code == ESSL_BUILTIN_GEN_IVEC || code == ESSL_BUILTIN_GEN_MAT || code == ESSL_BUILTIN_GEN_UVEC;
        any = any || (code <= ESSL_BUILTIN_GEN_FLOAT && code >= ESSL_BUILTIN_GEN_BOOL);
    }
    *low = vector ? 2 : 1;
    *high = vector || any ? 4 : 1;
}

essl_type *essl_pvector(essl_type_store *types, uint32_t kind, uint32_t size, uint32_t is_unsigned)
{
    return essl_type_store_get(types, kind, size, 0, is_unsigned);
}

essl_type *essl_pmatrix(essl_type_store *types, uint32_t columns, uint32_t rows)
{
    // A matrix is an array of float columns, so rows is the length of the column vector and
    // columns is how many of them there are.
    essl_type *column = essl_pvector(types, ESSL_TYPE_FLOAT, rows, 0);
    return column != nullptr ? essl_type_new_matrix(types->pool, column, columns) : nullptr;
}

// The type of a code at generic size s; NULL when memory ran out.
essl_type *essl_pcode_type(essl_type_store *types, int32_t code, uint32_t s)
{
    // Zero means void only as a result. In a parameter slot it marks an unused place, which
    // essl_poverload_of skips before it gets here.
    if (code == 0)
        return essl_type_store_get(types, ESSL_TYPE_VOID, 1, 0, 0);
    if (code == ESSL_TYPE_FLOAT || code == ESSL_TYPE_INT || code == ESSL_TYPE_BOOL)
        return essl_pvector(types, static_cast<uint32_t>(code), 1, 0);
    // Positive codes are type kinds themselves. The three scalar kinds were taken above, so what
    // is left becomes an opaque type.
    if (code > 0)
        return essl_type_new_opaque(types, static_cast<uint32_t>(code), 0);
    switch (code) {
    case -1:
    case -5:
        return essl_pvector(types, ESSL_TYPE_FLOAT, s, 0);
    case -2:
    case -10:
        return essl_pvector(types, ESSL_TYPE_INT, s, 0);
    case -3:
    case -15:
        return essl_pvector(types, ESSL_TYPE_INT, s, 1);
    case -4:
    case -9:
        return essl_pvector(types, ESSL_TYPE_BOOL, s, 0);
    case -6:
    case -7:
    case -8:
        // These codes have a fixed size and ignore s: -6 gives 2 components, -7 gives 3 and -8
        // gives 4. The integer and boolean groups below work the same way with their own offsets,
        // and the unsigned group starts at one component with -16.
        return essl_pvector(types, ESSL_TYPE_FLOAT, static_cast<uint32_t>(-code - 4), 0);
    case -11:
        return essl_pmatrix(types, s, s);
    case -12:
    case -13:
    case -14:
        return essl_pvector(types, ESSL_TYPE_INT, static_cast<uint32_t>(-code - 10), 0);
    case -16:
    case -17:
    case -18:
    case -19:
        return essl_pvector(types, ESSL_TYPE_INT, static_cast<uint32_t>(-code - 15), 1);
    case -20:
    case -21:
    case -22:
        return essl_pvector(types, ESSL_TYPE_BOOL, static_cast<uint32_t>(-code - 18), 0);
    case ESSL_BUILTIN_IVEC2_ARRAY4: {
        essl_type *element = essl_pvector(types, ESSL_TYPE_INT, 2, 0);
        return element != nullptr ? essl_type_new_array(types->pool, element, 4) : nullptr;
    }
    default:
        // -23 to -31: mat2, mat2x3, ... mat4, columns first.
        if (code >= -31 && code <= -23) {
            // The index counts rows fastest. Code -24 gives index 1, so 2 columns of 3 rows,
            // mat2x3; code -26 gives index 3, so 3 columns of 2 rows, mat3x2.
            const uint32_t index = static_cast<uint32_t>(-code - 23);
            return essl_pmatrix(types, 2 + index / 3, 2 + index % 3);
        }
        // An unknown code also ends as NULL, which the callers report as out of memory.
        return nullptr;
    }
}

// Direction of parameter index (from 1) of the function op: 1 in, 2 out,
// 3 inout.
uint32_t essl_pdirection(uint32_t op, uint32_t index)
{
    switch (op) {
    case 159: // modf
    case 201: // frexp
        return index == 2 ? 2 : 1;
    case 203: // uaddCarry
    case 204: // usubBorrow
        return index == 3 ? 2 : 1;
    case 205: // umulExtended
    case 206: // imulExtended
        return index >= 3 ? 2 : 1;
    default:
        return op >= 209 && op <= 216 && index == 1 ? 3 : 1;
    }
}

// Memory bits of the image parameter of imageSize, imageLoad, imageStore.
uint32_t essl_pimage_bits(uint32_t op)
{
    switch (op) {
    case 220:
        return ESSL_MEMORY_READONLY | ESSL_MEMORY_WRITEONLY;
    case 221:
        return ESSL_MEMORY_READONLY;
    case 222:
        return ESSL_MEMORY_WRITEONLY;
    default:
        return 0;
    }
}

// One overload of a row at generic size s.
essl_symbol *essl_poverload_of(essl_parser *parser, const essl_builtin_entry &row, uint32_t s)
{
    essl_type_store *types = parser->types;
    cmpbep_pool *pool = parser->tree_pool;
    essl_type *result = essl_pcode_type(types, row.codes[0], s);
    if (result == nullptr)
        return nullptr;
    const bool texture = row.node_kind == ESSL_NODE_BUILTIN_CALL_CLASS4;
    essl_symbol *symbol =
        texture
            ? essl_symbol_new_texture_overload(pool, row.name, row.name_length, result, row.padded_argument_count, 0)
            : essl_symbol_new_builtin_overload(pool, row.name, row.name_length, result, row.padded_argument_count, 0);
    if (symbol == nullptr)
        return nullptr;
    symbol->op = row.op;
    // Each parameter is put in front of the list, so walking the slots from 5 down to 1 leaves the
    // list in the order of the call. Slot 0 is the result and is not visited.
    for (uint32_t index = 5; index >= 1; index--) {
        if (row.codes[index] == 0)
            continue;
        essl_type *type = essl_pcode_type(types, row.codes[index], s);
        if (type == nullptr)
            return nullptr;
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        q.param_direction = essl_pdirection(row.op, index) & 3u;
        // Only a first parameter of an image kind gets memory bits; the image functions take their
        // image there.
        if (index == 1 && essl_type_kind_is_image(type->kind))
            q.memory = essl_pimage_bits(row.op) & 0x3fu;
        essl_var_decl *parameter = essl_var_decl_new(pool, type, &q, nullptr, nullptr, 0);
        if (parameter == nullptr)
            return nullptr;
        parameter->next = symbol->parameters;
        symbol->parameters = parameter;
    }
    return symbol;
}

} // namespace

int essl_builtin_table_init(essl_parser *parser)
{
    const uint32_t version = parser->extensions->version;
    essl_scope *scope = parser->global_scope;
    if (version == ESSL_VERSION_100) {
        // Outside the global scope, so that user declarations hide them.
        essl_scope *outer = static_cast<essl_scope *>(cmpbep_pool_alloc(parser->tree_pool, sizeof(essl_scope)));
        if (outer == nullptr || !essl_scope_init(outer, parser->tree_pool))
            return essl_parser_out_of_memory(parser);
        // Lookups that start at the global scope reach the built-ins through this link, after the
        // user's own names.
        parser->global_scope->parent = outer;
        scope = outer;
    }
    const bool es310 = (version & (ESSL_VERSION_310 | ESSL_VERSION_320)) != 0;
    const bool es300 = version == ESSL_VERSION_300;
    // The array is allocated once at its full size and does not grow, so a row added to a set that
    // a version uses may need a larger constant for that version.
    const uint32_t room = es310 ? essl_proom_es310 : es300 ? essl_proom_es300 : essl_proom_es100;
    essl_builtin_entry *rows =
        static_cast<essl_builtin_entry *>(cmpbep_pool_alloc(parser->tree_pool, sizeof(essl_builtin_entry) * room));
    if (rows == nullptr)
        return essl_parser_out_of_memory(parser);
    uint32_t count = 0;
    // The order of the sets fixes the order of the rows, and with it the order of the overloads in
    // a chain. A 3.10 or 3.20 shader takes the ES310 set and then the ES300 set as well.
    bool fits = essl_pappend_set(rows, &count, room, ESSL_BUILTIN_SET_COMMON, parser->extensions) &&
                essl_pappend_set(rows, &count, room, ESSL_BUILTIN_SET_EXTENSION, parser->extensions);
    if (es310)
        fits = fits && essl_pappend_set(rows, &count, room, ESSL_BUILTIN_SET_ES310, parser->extensions);
    if (es310 || es300)
        fits = fits && essl_pappend_set(rows, &count, room, ESSL_BUILTIN_SET_ES300, parser->extensions);
    else
        fits = fits && essl_pappend_set(rows, &count, room, ESSL_BUILTIN_SET_ES100, parser->extensions);
    // The room is every row the version can have; more is a table fault.
    if (!fits)
        return essl_parser_out_of_memory(parser);
    parser->builtin_rows = rows;
    parser->builtin_row_count = count;
    for (uint32_t i = 0; i < count; i++) {
        const essl_builtin_entry &row = rows[i];
        // A name usually has several rows. The first one makes the placeholder and the later ones
        // are passed over here; they are found again by name when it is resolved.
        if (essl_scope_lookup_local(scope, row.name, row.name_length) != nullptr)
            continue;
        essl_symbol *symbol = row.node_kind == ESSL_NODE_BUILTIN_CALL_CLASS4
                                  ? essl_symbol_new_texture_name(parser->tree_pool, row.name, row.name_length, i)
                                  : essl_symbol_new_builtin_name(parser->tree_pool, row.name, row.name_length, i);
        if (symbol == nullptr || !essl_scope_insert_symbol(scope, row.name, row.name_length, symbol))
            return essl_parser_out_of_memory(parser);
    }
    return 1;
}

int essl_declare_builtin_functions(essl_parser *parser)
{
    return essl_builtin_table_init(parser);
}

// Chains the overloads in row order, and within a row by rising size, then hangs chain behind the
// last. If no row fits the name and stage, first is simply chain. On failure first is left
// untouched.
int essl_builtin_declare_overloads(essl_parser *parser, const char *name, int32_t name_length, essl_symbol **first,
                                   essl_symbol *chain)
{
    const uint32_t stage = essl_pstage_bit(parser->shader->kind);
    essl_symbol *head = nullptr;
    essl_symbol **tail = &head;
    for (uint32_t i = 0; i < parser->builtin_row_count; i++) {
        const essl_builtin_entry &row = parser->builtin_rows[i];
        if ((row.stages & stage) == 0 || !cmpbep_string_equal(row.name, row.name_length, name, name_length))
            continue;
        uint32_t low = 1;
        uint32_t high = 1;
        essl_psize_range(row, &low, &high);
        // For example, a row of scalar-or-vector codes makes four overloads here, and a row of
        // fixed types makes one with s at 1, which its codes do not use.
        for (uint32_t s = low; s <= high; s++) {
            essl_symbol *overload = essl_poverload_of(parser, row, s);
            if (overload == nullptr)
                return essl_parser_out_of_memory(parser);
            *tail = overload;
            tail = &overload->next;
        }
    }
    *tail = chain;
    *first = head != nullptr ? head : chain;
    return 1;
}

// Symbols that are not placeholders pass through unchanged with 1, so callers can hand over
// whatever a lookup found. Zero means memory ran out.
int essl_parser_resolve_builtin(essl_parser *parser, essl_symbol *symbol)
{
    if (symbol == nullptr ||
        (symbol->category != ESSL_SYMBOL_BUILTIN_NAME && symbol->category != ESSL_SYMBOL_BUILTIN_TEXTURE_NAME))
        return 1;
    essl_symbol *first = nullptr;
    if (!essl_builtin_declare_overloads(parser, symbol->name, symbol->name_length, &first, symbol->next))
        return 0;
    // The overload is copied over the placeholder rather than put in its place, so the scope and
    // others holding the pointer see the resolved symbol. The copied next leads to the other
    // overloads and then to the old chain. Without a row for this stage the two pointers are equal
    // and the symbol stays a placeholder.
    if (first != symbol->next)
        *symbol = *first;
    return 1;
}
