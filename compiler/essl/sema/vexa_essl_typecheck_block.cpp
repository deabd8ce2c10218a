// The rules of interface blocks as a whole: member rules, pixel local
// storage blocks and their 16-byte limit, the checks over all declared
// blocks, the sizing of per-vertex arrays, and the scan of compute shaders
// for user inputs and outputs.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// Compared with the interpolation qualifier, while essl_ppatch below is compared with the
// auxiliary one. The two share the number 2 but belong to different fields.
const uint32_t essl_pflat = 2;
const uint32_t essl_ppatch = 2;
const uint64_t essl_plocal_storage_limit = 16;
// Every array element of a pixel local member counts as 4 bytes whatever its format, so the
// 16-byte limit leaves room for four elements in a block.
const uint64_t essl_plocal_storage_member_bytes = 4;
const uint64_t essl_pused_components_limit = 65536;
const uint32_t essl_ptessellation_inputs = 32;
const uint32_t essl_pstd430 = 3;

// Built-in numbers of the calls whose first argument may be a compute
// shader input or output.
const uint32_t essl_pexplicit_access_numbers[] = {233, 234, 255};
// The names serve calls that are still plain function call nodes and so carry no built-in number.
// The numbers 233 and 234 also stand in the call rules as essl_pload_explicit and
// essl_pstore_explicit, and the two files have to agree on them.
const char *const essl_pexplicit_access_names[] = {"loadExplicitQOR", "storeExplicitQOR", "jumpQOR"};

// A row pairs a storage format with the one shader type its members may have. The three numeric
// fields are compared with the member's type, and the two strings go into messages.
struct essl_plocal_format {
    const char *name;
    uint32_t kind;
    uint32_t is_unsigned;
    uint32_t vector_size;
    const char *type_text;
};

// Indexed directly by a member's pls_format, so the order of the rows is a contract with the code
// that sets that field. A row put in the middle would shift every format after it.
const essl_plocal_format essl_plocal_formats[] = {
    {"r32ui", ESSL_TYPE_INT, 1, 1, "uint"},      {"rg16ui", ESSL_TYPE_INT, 1, 2, "uvec2"},
    {"rgba8ui", ESSL_TYPE_INT, 1, 4, "uvec4"},   {"rgb10_a2ui", ESSL_TYPE_INT, 1, 4, "uvec4"},
    {"rg16i", ESSL_TYPE_INT, 0, 2, "ivec2"},     {"rgba8i", ESSL_TYPE_INT, 0, 4, "ivec4"},
    {"rg16", ESSL_TYPE_FLOAT, 0, 2, "vec2"},     {"rgba8", ESSL_TYPE_FLOAT, 0, 4, "vec4"},
    {"rgb10_a2", ESSL_TYPE_FLOAT, 0, 4, "vec4"}, {"rg16f", ESSL_TYPE_FLOAT, 0, 2, "vec2"},
    {"r32f", ESSL_TYPE_FLOAT, 0, 1, "float"},    {"r11f_g11f_b10f", ESSL_TYPE_FLOAT, 0, 3, "vec3"},
};

const char *essl_ptype_name(essl_typecheck_context *context, const essl_type *type)
{
    // For a named type the name is read from size.name and its length from precision. Pass a block
    // here and not an array around it, since an array uses size for its element count.
    return essl_message_name(context, type->size.name, static_cast<int32_t>(type->precision));
}

const char *essl_pmember_name(essl_typecheck_context *context, const essl_var_decl *member)
{
    return essl_message_name(context, member->name.ptr, member->name.len);
}

const char *essl_psymbol_name(essl_typecheck_context *context, const essl_symbol *symbol)
{
    return essl_message_name(context, symbol->name, symbol->name_length);
}

const essl_type *essl_pbelow_arrays(const essl_type *type)
{
    // Sized and unsized levels are stripped alike, in whatever order they nest. A null type, or an
    // array with a null element, ends as null, so the result has to be tested before use.
    while (type != nullptr && (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY))
        type = type->element;
    return type;
}

// The storage a member of a block kind must have and its name; 0 for pixel
// local storage blocks, whose members have no storage rule.
uint32_t essl_pmember_storage(uint32_t block_kind, const char **name)
{
    // The zero of the default case switches off the storage check in essl_pmember_rules, which is
    // why the null name set beside it is not printed.
    switch (block_kind) {
    case ESSL_BLOCK_UNIFORM:
        *name = "uniform";
        return ESSL_STORAGE_UNIFORM;
    case ESSL_BLOCK_BUFFER:
        *name = "buffer";
        return ESSL_STORAGE_BUFFER;
    case ESSL_BLOCK_INPUT:
        *name = "in";
        return ESSL_STORAGE_IN;
    case ESSL_BLOCK_OUTPUT:
        *name = "out";
        return ESSL_STORAGE_OUT;
    default:
        *name = nullptr;
        return 0;
    }
}

// The kind named in the sampler and image messages; a size still to be
// resolved is an array all the same.
const char *essl_pkind_name(const essl_type *type)
{
    return essl_type_get_name(type->kind == ESSL_TYPE_UNSIZED_ARRAY ? ESSL_TYPE_ARRAY : type->kind);
}

// The rules do not exclude each other, so one member can be reported several times. Members of
// structs nested in the block come with block_level false: they skip the flat and storage rules,
// which concern the block's own members, but still go through the sampler, atomic counter and
// image rules.
void essl_pmember_rules(essl_typecheck_context *context, const essl_type *block, const char *block_name,
                        const essl_var_decl *m, bool block_level)
{
    essl_error_log *log = context->log;
    const uint32_t at = m->source_offset;
    const essl_type *type = m->type;
    // Looks through an unsized array, so that a fragment input declared as int v[] is judged by
    // its int element.
    const essl_type *unsized_aside = essl_type_is_unsized_array(type) ? type->element : type;
    if (block_level && context->target->kind == LIR_SHADER_FRAGMENT && block->block_kind == ESSL_BLOCK_INPUT &&
        unsized_aside != nullptr && unsized_aside->kind == ESSL_TYPE_INT &&
        (m->qualifiers.storage & ESSL_STORAGE_IN) != 0 && m->qualifiers.interpolation != essl_pflat)
        _essl_error_report(log, ESSL_ERROR_CODE_S0056, at,
                           "Integer fragment input variable '%s' inside interface block '%s' must be qualified with "
                           "'flat' qualifier.\n",
                           essl_pmember_name(context, m), block_name);
    if (essl_type_contains_sampler(type, nullptr))
        _essl_error_report(log, ESSL_ERROR_CODE_L0001, at, "Sampler type '%s' is used inside interface block '%s'\n",
                           essl_pkind_name(type), block_name);
    // The innermost kind is taken so that an array of counters is caught like a single counter.
    if (essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT)
        _essl_error_report(log, ESSL_ERROR_CODE_L0001, at, "Type 'atomic_uint' is used inside interface block '%s'\n",
                           block_name);
    if (essl_type_contains_image(type))
        _essl_error_report(log, ESSL_ERROR_CODE_L0001, at, "Image type '%s' is used inside interface block '%s'\n",
                           essl_pkind_name(type), block_name);
    const char *storage_name = nullptr;
    const uint32_t storage = essl_pmember_storage(block->block_kind, &storage_name);
    // The parser gives members without storage of their own none here.
    if (block_level && storage != 0 && m->qualifiers.storage != 0 && m->qualifiers.storage != storage)
        _essl_error_report(log, ESSL_ERROR_CODE_L0001, at,
                           "Incorrect qualifier is used on member inside interface block '%s' (only '%s' allowed)\n",
                           block_name, storage_name);
}

bool essl_pformat_matches(const essl_plocal_format &format, const essl_type *type)
{
    // All three properties must agree. For rgba8 the row holds float, not unsigned and 4, so a
    // vec4 passes, a uvec4 fails on its kind and a vec2 fails on its size.
    return type != nullptr && type->kind == format.kind && type->is_unsigned == format.is_unsigned &&
           type->vector_size == format.vector_size;
}

uint64_t essl_psaturating_add(uint64_t a, uint64_t b)
{
    // An unsigned sum that overflows wraps to less than either operand, which is how the overflow
    // is noticed. UINT64_MAX plus 1 would give 0 and is held at UINT64_MAX.
    return a + b < a ? UINT64_MAX : a + b;
}

uint64_t essl_psaturating_mul(uint64_t a, uint64_t b)
{
    // The overflow is tested by division before multiplying. A zero b has to be ruled out first,
    // and the plain product then gives 0.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

int essl_pprint_count(uint64_t value)
{
    // The messages print with %d, so a saturated total appears as 2147483647 and not as a negative
    // number.
    return value > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

// The size a per-vertex array of symbol must have; 0 when nothing fixes it.
uint32_t essl_pper_vertex_size(const essl_typecheck_context *context, const essl_symbol *symbol, bool *output)
{
    const uint32_t shader = context->target->kind;
    const uint32_t storage = symbol->qualifiers.storage;
    *output = false;
    // A patch variable exists once per patch and not once per vertex, so the stage gives it no
    // array size.
    if (symbol->qualifiers.auxiliary == essl_ppatch)
        return 0;
    if (storage == ESSL_STORAGE_IN) {
        // Both tessellation stages see 32 input entries, however many vertices the patch really
        // has.
        if (shader == LIR_SHADER_TESS_CONTROL || shader == LIR_SHADER_TESS_EVALUATION)
            return essl_ptessellation_inputs;
        // The input primitive's code is its vertex count.
        return context->layout->input_primitive;
    }
    // Among the three stages handled here, the control stage alone has one output entry per
    // vertex; outputs of the other two end at 0. The flag makes the caller word a mismatch around
    // the 'vertices' layout.
    if (storage == ESSL_STORAGE_OUT && shader == LIR_SHADER_TESS_CONTROL) {
        *output = true;
        return context->layout->output_patch_vertices;
    }
    return 0;
}

// False means that the size could not be resolved, and it stops the walk in
// essl_size_per_vertex_arrays. A written size that resolves but disagrees is reported and still
// returns true, so the remaining symbols are examined too.
bool essl_psize_per_vertex(essl_typecheck_context *context, essl_symbol *symbol)
{
    bool output = false;
    const uint32_t expected = essl_pper_vertex_size(context, symbol, &output);
    // A stage or layout that fixes no size leaves the array as it was declared, which is not an
    // error at this point.
    if (expected == 0)
        return true;
    essl_type *type = symbol->type;
    // Separates v[], which takes the expected size, from v[N] whose expression is still unresolved
    // and has to be evaluated and then compared.
    const bool written_size = type->kind == ESSL_TYPE_UNSIZED_ARRAY && type->size.expression != nullptr;
    if (!written_size) {
        // Redeclared built-ins such as gl_in do not count as a use of the extension; user arrays
        // do.
        if (symbol->name_length < 3 || strncmp(symbol->name, "gl_", 3) != 0) {
            // The caller lets three stages through, so anything other than geometry is one of the
            // two tessellation stages.
            const uint32_t extension = context->target->kind == LIR_SHADER_GEOMETRY ? ESSL_EXT_OES_GEOMETRY_SHADER
                                                                                    : ESSL_EXT_OES_TESSELLATION_SHADER;
            essl_extension_report_use(context->extensions, "Extension '%s' used, unsized array declared\n", extension,
                                      nullptr, nullptr, symbol->source_value);
        }
        return essl_resolve_array_size(context, &symbol->type, expected, nullptr, symbol->source_value) != 0;
    }
    // Read before the size is resolved, because the call below is handed symbol->type and may
    // change it, and the expression may then no longer be reachable.
    const uint32_t at = type->size.expression->source_offset;
    // The -1 stands for no imposed size, so the written expression decides. In a tessellation
    // evaluation shader an input v[16] resolves to 16, differs from the expected 32 and is
    // reported; v[32] passes quietly.
    if (!essl_resolve_array_size(context, &symbol->type, -1, nullptr, at))
        return false;
    // Read through symbol->type and not through the local type, which was taken before the
    // resolving.
    const uint32_t size = symbol->type->size.count;
    if (size == expected)
        return true;
    const char *name = essl_psymbol_name(context, symbol);
    if (output)
        _essl_error_report(context->log, ESSL_ERROR_CODE_ARRAY_SIZE_MISMATCH, at,
                           "'vertices' layout declaration %d has to match explicitly declared array size for '%s'.\n",
                           static_cast<int>(expected), name);
    else
        _essl_error_report(context->log, ESSL_ERROR_CODE_ARRAY_SIZE_MISMATCH, at,
                           "Explicitly declared array size for '%s' should be equal to %d.\n", name,
                           static_cast<int>(expected));
    return true;
}

bool essl_pis_explicit_access_call(const essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    // Calls that essl_typecheck_call has resolved carry the overload's number and are recognised
    // by it alone.
    if (kind == ESSL_NODE_BUILTIN_CALL || kind == ESSL_NODE_BUILTIN_CALL_CLASS4) {
        for (uint32_t number : essl_pexplicit_access_numbers)
            if (node->op.number == number)
                return true;
        return false;
    }
    if (kind != ESSL_NODE_FUNCTION_CALL)
        return false;
    // Calls left untyped still name the built-in they call.
    const essl_symbol *callee = static_cast<const essl_symbol *>(node->datum.call.callee);
    // A user function that happens to have one of these names gets no exemption.
    if (callee == nullptr || callee->category == ESSL_SYMBOL_FUNCTION)
        return false;
    for (const char *name : essl_pexplicit_access_names)
        if (cmpbep_string_equal(callee->name, callee->name_length, name, static_cast<int32_t>(strlen(name))))
            return true;
    return false;
}

bool essl_pis_user_in_out(const essl_node *node)
{
    if (essl_node_kind(node) != ESSL_NODE_VARIABLE_REF || node->datum.symbol == nullptr)
        return false;
    const essl_symbol *symbol = node->datum.symbol;
    // Built-in variables have a builtin_id and are left out, so a compute shader may read its
    // built-in inputs freely.
    return symbol->builtin_id == ESSL_BUILTIN_NONE &&
           (symbol->qualifiers.storage & (ESSL_STORAGE_IN | ESSL_STORAGE_OUT)) != 0;
}

bool essl_pis_local_storage_storage(uint32_t storage)
{
    // The plain pixel local storage is both read and written; the other two are one direction
    // each. essl_check_declared_blocks relies on this split when it counts.
    return storage == ESSL_STORAGE_PIXEL_LOCAL || storage == ESSL_STORAGE_PIXEL_LOCAL_IN ||
           storage == ESSL_STORAGE_PIXEL_LOCAL_OUT;
}

} // namespace

// The result is 1 on every path, even when memory runs out; errors reach the caller through the
// log.
int essl_check_block_members(essl_typecheck_context *context, const essl_type *type, essl_node *declaration)
{
    (void)declaration;
    const essl_type *block = essl_pbelow_arrays(type);
    if (block == nullptr || block->kind != ESSL_TYPE_INTERFACE_BLOCK)
        return 1;
    const char *block_name = essl_ptype_name(context, block);
    // The block, then the structs met inside it, each member by member.
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, context->temporary, 8) ||
        !cmpbep_ptr_array_push(&work, const_cast<essl_type *>(block))) {
        _essl_error_set_out_of_memory(context->log);
        return 1;
    }
    // The array serves as a stack, which avoids recursion over deep nesting. A struct type used by
    // two members is pushed, and its members checked, twice. The walk ends because an ESSL struct
    // cannot contain itself.
    while (work.count != 0) {
        const essl_type *aggregate = static_cast<const essl_type *>(cmpbep_ptr_array_pop(&work));
        for (const essl_var_decl *m = aggregate->members; m != nullptr; m = m->next) {
            if (m->type == nullptr)
                continue;
            // The outer block is passed along even for members of nested structs, so the messages
            // name the block and not the struct.
            essl_pmember_rules(context, block, block_name, m, aggregate == block);
            const essl_type *inner = essl_pbelow_arrays(m->type);
            if (inner != nullptr && inner->kind == ESSL_TYPE_STRUCT &&
                !cmpbep_ptr_array_push(&work, const_cast<essl_type *>(inner))) {
                _essl_error_set_out_of_memory(context->log);
                return 1;
            }
        }
    }
    return 1;
}

// Returns 0 after the first member whose type does not fit its format, or when the total exceeds
// the limit. A float with r32f and a vec4[2] with rgba8 take 4 + 8 = 12 bytes and pass; a vec4[5]
// alone takes 20 and is refused.
int essl_check_local_storage_block(essl_typecheck_context *context, essl_node *declaration)
{
    const essl_symbol *symbol = declaration->op.symbol;
    const essl_type *block = essl_pbelow_arrays(symbol->type);
    if (block == nullptr || block->kind != ESSL_TYPE_INTERFACE_BLOCK)
        return 1;
    // Summed in 64 bits: a huge array member must not wrap below the limit.
    uint64_t bytes = 0;
    for (const essl_var_decl *m = block->members; m != nullptr; m = m->next) {
        const essl_type *type = m->type;
        uint64_t elements = 1;
        // The sizes of nested arrays multiply, so [2][2] gives 4 elements. An unsized level is not
        // stripped, and since its kind equals that of no row, the member is reported as a
        // mismatch.
        while (type != nullptr && type->kind == ESSL_TYPE_ARRAY) {
            elements = essl_psaturating_mul(elements, type->size.count);
            type = type->element;
        }
        bytes = essl_psaturating_add(bytes, essl_psaturating_mul(elements, essl_plocal_storage_member_bytes));
        const uint32_t index = m->qualifiers.pls_format;
        if (index < sizeof(essl_plocal_formats) / sizeof(essl_plocal_formats[0]) &&
            essl_pformat_matches(essl_plocal_formats[index], type))
            continue;
        // An index outside the table falls back to the first row, so that the message has a format
        // to print.
        const essl_plocal_format &format =
            essl_plocal_formats[index < sizeof(essl_plocal_formats) / sizeof(essl_plocal_formats[0]) ? index : 0];
        const char *member = essl_pmember_name(context, m);
        if (block->has_instance_name)
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, m->source_offset,
                               "The type of the local storage block member '%s.%s' doesn't match the type of its "
                               "format '%s' (type: '%s').\n",
                               essl_psymbol_name(context, symbol), member, format.name, format.type_text);
        else
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, m->source_offset,
                               "The type of the local storage block member '%s' doesn't match the type of its format "
                               "'%s' (type: '%s').\n",
                               member, format.name, format.type_text);
        return 0;
    }
    if (bytes > essl_plocal_storage_limit) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, declaration->source_offset,
                           "Local storage block '%s' uses %d bytes of storage, maximum allowed size is %d bytes.\n",
                           essl_psymbol_name(context, symbol), essl_pprint_count(bytes),
                           static_cast<int>(essl_plocal_storage_limit));
        return 0;
    }
    // Keeps the largest size over all blocks checked so far. The total is at most 16 here, so the
    // narrowing cast loses nothing.
    if (bytes > context->largest_local_storage)
        context->largest_local_storage = static_cast<uint32_t>(bytes);
    return 1;
}

// Works on the whole list in context->blocks, because the limit of one input and one output block
// cannot be judged from a single declaration.
void essl_check_declared_blocks(essl_typecheck_context *context)
{
    uint64_t inputs = 0;
    uint64_t outputs = 0;
    for (uint32_t i = 0; i < context->blocks.count; i++) {
        const essl_node *declaration = static_cast<const essl_node *>(context->blocks.items[i]);
        const essl_symbol *symbol = declaration->op.symbol;
        const essl_type *type = symbol->type;
        const uint32_t at = declaration->source_offset;
        const bool array = type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY;
        if (array && (type->element->kind == ESSL_TYPE_ARRAY || type->element->kind == ESSL_TYPE_UNSIZED_ARRAY)) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, at,
                               "It is not allowed to declare array of arrays of interface blocks.\n");
            // Such a block is left out of the later rules and does not enter the local storage
            // counts.
            continue;
        }
        const uint32_t storage = symbol->qualifiers.storage;
        if (symbol->qualifiers.block_layout == essl_pstd430 && storage != ESSL_STORAGE_BUFFER)
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, at,
                               "std430 layout is allowed for storage blocks only.\n");
        const essl_type *block = essl_pbelow_arrays(type);
        // The components are counted for the block below its arrays, so the length of a block
        // array does not multiply them.
        if (storage == ESSL_STORAGE_UNIFORM && block != nullptr &&
            essl_type_count_used_components(block) > essl_pused_components_limit)
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0005, at,
                               "Too many used members in the uniform block '%s'\n", essl_ptype_name(context, block));
        if (!essl_pis_local_storage_storage(storage))
            continue;
        // A sized block array counts once per element, so an array of two exceeds the limit by
        // itself; an unsized one counts as 1.
        const uint64_t count = type->kind == ESSL_TYPE_ARRAY ? type->size.count : 1;
        if (storage != ESSL_STORAGE_PIXEL_LOCAL_OUT) {
            inputs = essl_psaturating_add(inputs, count);
            // A plain pixel local block counts on both sides. With one such block followed by a
            // local input block, inputs becomes 2 and is reported, while outputs stays at 1.
            if (inputs != 1)
                _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, at,
                                   "It is not allowed to declare more than one local input block.\n");
        }
        if (storage != ESSL_STORAGE_PIXEL_LOCAL_IN) {
            outputs = essl_psaturating_add(outputs, count);
            if (outputs != 1)
                _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, at,
                                   "It is not allowed to declare more than one local output block.\n");
        }
    }
}

// Other stages have no per-vertex arrays and return at once. Returns 0 at the first array whose
// size cannot be resolved, leaving the symbols after it untouched.
int essl_size_per_vertex_arrays(essl_typecheck_context *context)
{
    const uint32_t shader = context->target->kind;
    if ((shader != LIR_SHADER_TESS_CONTROL && shader != LIR_SHADER_TESS_EVALUATION && shader != LIR_SHADER_GEOMETRY) ||
        context->global_scope == nullptr)
        return 1;
    essl_scope_iter iter;
    essl_scope_iter_begin(&iter, context->global_scope);
    for (essl_symbol *s = essl_scope_iter_next(&iter); s != nullptr; s = essl_scope_iter_next(&iter))
        if (s->category == ESSL_SYMBOL_VARIABLE && s->type != nullptr && essl_type_is_unsized_array(s->type) &&
            !essl_psize_per_vertex(context, s))
            return 0;
    return 1;
}

// Walks the tree with a stack of its own instead of recursion. It relies on call nodes as
// essl_typecheck_call leaves them: numbered when resolved, still named by their callee when an
// argument had no type.
void essl_check_compute_inout(essl_typecheck_context *context, essl_node *node)
{
    static const char *const unlocated =
        "User declared in/out variables in compute shaders are only allowed together with an explicit location\n";
    static const char *const outside =
        "User declared in/out variables in compute shaders only allowed with functions 'loadExplicitQOR' and "
        "'storeExplicitQOR'\n";
    cmpbep_ptr_array work;
    if (node == nullptr)
        return;
    if (!cmpbep_ptr_array_init(&work, context->temporary, 64) || !cmpbep_ptr_array_push(&work, node)) {
        _essl_error_set_out_of_memory(context->log);
        return;
    }
    while (work.count != 0) {
        essl_node *n = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        if (essl_node_kind(n) == ESSL_NODE_VARIABLE_DECL && n->op.symbol != nullptr &&
            n->op.symbol->storage_kind == ESSL_ADDRESS_SPACE_VERTEX_IN &&
            n->op.symbol->qualifiers.location == ESSL_QUALIFIER_UNSET)
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, n->source_offset, "%s", unlocated);
        // The first argument of an explicit access is neither reported nor
        // walked.
        const uint32_t first = essl_pis_explicit_access_call(n) ? 1 : 0;
        // The parent looks at its children, because only the parent shows whether a reference is
        // the permitted first argument. The report therefore points at the parent's position.
        for (uint32_t i = first; i < n->child_count; i++)
            if (n->children[i] != nullptr && essl_pis_user_in_out(n->children[i]))
                _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, n->source_offset, "%s", outside);
        // Pushed from last to first so that they are popped, and reported, in source order.
        // Counting with i - 1 keeps the unsigned index from wrapping below zero.
        for (uint32_t i = n->child_count; i > first; i--) {
            essl_node *child = n->children[i - 1];
            // These references were reported by the loop above.
            if (child == nullptr || essl_pis_user_in_out(child))
                continue;
            if (!cmpbep_ptr_array_push(&work, child)) {
                _essl_error_set_out_of_memory(context->log);
                return;
            }
        }
    }
}
