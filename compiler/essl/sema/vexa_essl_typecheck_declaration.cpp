// The rules of one variable declaration: array sizes, storage rules,
// bindings and atomic-counter offsets, invariance, and the component counts
// of the whole-shader limits.

#include <string.h>

#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

const uint32_t essl_pcode_p0001 = 3;
// Values of qualifiers.interpolation, where 0 means that none was written. The input and output
// rules replace 0 by essl_psmooth as their last step.
const uint32_t essl_psmooth = 1;
const uint32_t essl_pflat = 2;

// The constant 0 lets a bool or int function return this call directly, and lets "ok ||
// essl_pfail_oom(context)" mark the log and still come out false.
int essl_pfail_oom(essl_typecheck_context *context)
{
    _essl_error_set_out_of_memory(context->log);
    return 0;
}

// Looks at the kind alone, so vectors of float and int count as plain, while bool and matrices do
// not.
bool essl_pis_plain(const essl_type *type)
{
    return type->kind == ESSL_TYPE_FLOAT || type->kind == ESSL_TYPE_INT;
}

bool essl_pis_array(const essl_type *type)
{
    return type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY;
}

} // namespace

// A count of 0 in an ESSL_TYPE_ARRAY means "no size yet". That is why essl_psize_value must never
// let a written size of zero through: it would read as an unsized array again.
int essl_type_is_unsized_array(const essl_type *type)
{
    return type->kind == ESSL_TYPE_UNSIZED_ARRAY || (type->kind == ESSL_TYPE_ARRAY && type->size.count == 0);
}

// True for a literal constant or a constructor built from such trees down to its leaves. vec2(1.0,
// 2.0) qualifies; vec2(1.0, x) does not, since a variable reference is neither kind. Operators do
// not qualify either, so an expression has to be folded to a constant before it can pass.
int essl_is_constant_tree(const essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    if (kind == ESSL_NODE_CONSTANT)
        return 1;
    if (kind != ESSL_NODE_CONSTRUCTOR && kind != ESSL_NODE_STRUCT_CONSTRUCTOR)
        return 0;
    for (uint32_t i = 0; i < node->child_count; i++)
        if (node->children[i] == nullptr || !essl_is_constant_tree(node->children[i]))
            return 0;
    return 1;
}

namespace {

// The checked size expression as a count; 0 after a message.
int essl_psize_value(essl_typecheck_context *context, essl_type *copy, uint32_t at)
{
    essl_node *size = essl_typecheck_node(context, copy->size.expression, nullptr);
    if (size == nullptr)
        return 0;
    // The check may hand back another node than it was given, so the copy keeps the result and the
    // tests below look at that one.
    copy->size.expression = size;
    const bool integral = size->type != nullptr && size->type->kind == ESSL_TYPE_INT && size->type->vector_size == 1;
    if (!integral || essl_node_kind(size) != ESSL_NODE_CONSTANT || size->datum.constant.count == 0) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0015, at,
                           "Array size must be a constant integral expression.\n");
        return 0;
    }
    // Negative sizes, zero and oversized ones share one message. Cut to 32 bits, 4294967297 would
    // become an array of 1 element.
    const int64_t value = static_cast<int64_t>(size->datum.constant.values[0]);
    // Sizes past 32 bits are refused alike rather than cut to a small count.
    if (value <= 0 || value > int64_t(UINT32_MAX)) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0017, at, "Array size must be greater than zero.\n");
        return 0;
    }
    // Kind and count change together: size.expression is consulted just for
    // ESSL_TYPE_UNSIZED_ARRAY, size.count for ESSL_TYPE_ARRAY.
    copy->kind = ESSL_TYPE_ARRAY;
    copy->size.count = static_cast<uint32_t>(value);
    return 1;
}

} // namespace

// The two flags tell which containers have been entered on the way down; a caller starts with both
// at 0. Fragment outputs may be plain or one level of array of plain. Other stages add matrices,
// arrays of them, and one struct that stands outside an array.
int essl_type_allowed_for_output(uint32_t shader, const essl_type *type, int inside_array, int inside_struct)
{
    const bool fragment = shader == LIR_SHADER_FRAGMENT;
    if (essl_pis_plain(type))
        return 1;
    if (type->kind == ESSL_TYPE_MATRIX)
        return !fragment;
    if (type->kind == ESSL_TYPE_STRUCT) {
        if (fragment || inside_array || inside_struct)
            return 0;
        // Members are tested by kind instead of by recursion, so an array or a struct inside the
        // struct is refused.
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
            if (m->type == nullptr || (!essl_pis_plain(m->type) && m->type->kind != ESSL_TYPE_MATRIX))
                return 0;
        return 1;
    }
    // One level is the limit: for float[2][3] the outer array recurses with inside_array set, and
    // the inner one is refused by it.
    if (essl_pis_array(type))
        return !inside_array && !inside_struct && essl_type_allowed_for_output(shader, type->element, 1, inside_struct);
    return 0;
}

// Flags work as in essl_type_allowed_for_output. Vertex inputs stop at plain types and matrices.
// Fragment and tessellation evaluation inputs may be a struct or an array, but not an array of
// structs; the remaining stages accept one array level around a struct.
int essl_type_allowed_for_input(uint32_t shader, const essl_type *type, int inside_array, int inside_struct)
{
    if (essl_pis_plain(type) || type->kind == ESSL_TYPE_MATRIX)
        return 1;
    if (shader == LIR_SHADER_VERTEX)
        return 0;
    if (essl_pis_array(type))
        return !inside_array && !inside_struct && essl_type_allowed_for_input(shader, type->element, 1, inside_struct);
    if (type->kind != ESSL_TYPE_STRUCT)
        return 0;
    // Tessellation evaluation can be as strict as fragment here because essl_pinput_rules has
    // removed the per-vertex array level before it asks. In the control and geometry stages that
    // level is still on the type, so a struct inside an array has to pass.
    const bool array_or_struct_refused = shader == LIR_SHADER_FRAGMENT || shader == LIR_SHADER_TESS_EVALUATION;
    if ((array_or_struct_refused && (inside_array || inside_struct)) || inside_struct)
        return 0;
    // A nested struct of a compute input is entered with inside_struct at 0, since a 1 would make
    // the test above refuse it at once. Array members are refused in each stage that gets this
    // far.
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
        if (m->type == nullptr)
            return 0;
        if (essl_pis_plain(m->type) || m->type->kind == ESSL_TYPE_MATRIX)
            continue;
        // Only compute inputs look into member structs.
        if (m->type->kind != ESSL_TYPE_STRUCT || shader != LIR_SHADER_COMPUTE ||
            !essl_type_allowed_for_input(shader, m->type, inside_array, 0))
            return 0;
    }
    return 1;
}

// Gives each unsized level of *slot a count, working from the outermost level inwards by moving
// slot. A size expression wins over implicit_size, and a negative implicit_size means that none is
// offered. initializer_type supplies the counts of inner levels. On success *slot may point to a
// new type, so a caller must read it again; on failure 0 is returned after a message or with the
// log marked out of memory.
int essl_resolve_array_size(essl_typecheck_context *context, essl_type **slot, int64_t implicit_size,
                            const essl_type *initializer_type, uint32_t source_offset)
{
    for (;;) {
        essl_type *type = *slot;
        // Members are settled in place, each through its own slot and with no implicit size, so a
        // member array without a size expression is an error unless it is the run-time sized one.
        if (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK) {
            for (essl_var_decl *m = type->members; m != nullptr; m = m->next) {
                // The last member of a storage block may be sized at run
                // time: its outermost level stays without a count.
                const bool run_time_sized = type->kind == ESSL_TYPE_INTERFACE_BLOCK &&
                                            type->block_kind == ESSL_BLOCK_BUFFER && m->next == nullptr &&
                                            m->type != nullptr && m->type->kind == ESSL_TYPE_ARRAY &&
                                            m->type->size.count == 0;
                // Starting at the element steps over the level that has no count; inner levels and
                // structs below it are still settled.
                essl_type **member = run_time_sized ? &m->type->element : &m->type;
                if (*member != nullptr && !essl_resolve_array_size(context, member, -1, nullptr, m->source_offset))
                    return 0;
            }
            return 1;
        }
        if (!essl_pis_array(type))
            return 1;
        // Tested on each level the loop visits, before its size is looked at, so float[2][3] is
        // refused for these two language versions even when both sizes are written.
        if (essl_pis_array(type->element) &&
            (context->extensions->version & (ESSL_VERSION_100 | ESSL_VERSION_300)) != 0) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, source_offset,
                               "Arrays of arrays are prohibited.\n");
            return 0;
        }
        if (!essl_type_is_unsized_array(type)) {
            // A structure's member sizes are settled through sized arrays
            // of it as well: parameters and results of such a type have
            // no other place where they are.
            essl_type *inner = type;
            while (inner->kind == ESSL_TYPE_ARRAY && inner->element != nullptr)
                inner = inner->element;
            // With no struct at the bottom there is nothing left to settle under a sized array.
            if (inner->kind != ESSL_TYPE_STRUCT || inner == type)
                return 1;
            // Moves slot down to the struct itself, so that the next turn of the loop takes the
            // member branch. The implicit size and the initializer belong to the array levels just
            // passed and must not reach the members.
            slot = &type->element;
            while ((*slot)->kind == ESSL_TYPE_ARRAY)
                slot = &(*slot)->element;
            implicit_size = -1;
            initializer_type = nullptr;
            continue;
        }
        // The count goes into a clone, and just *slot is redirected to it. Another declaration
        // that holds the same unsized type object keeps it unsized and can take a different length
        // from its own initializer.
        essl_type *copy = essl_type_clone(context->pool, type);
        if (copy == nullptr)
            return essl_pfail_oom(context);
        if (copy->kind == ESSL_TYPE_UNSIZED_ARRAY && copy->size.expression != nullptr) {
            if (!essl_psize_value(context, copy, source_offset))
                return 0;
        } else if (implicit_size < 0) {
            // Reached for a declaration such as float a[]; with neither a size expression nor an
            // initializer of known length.
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0018, source_offset, "Array size must be defined.\n");
            return 0;
        } else {
            copy->kind = ESSL_TYPE_ARRAY;
            copy->size.count = static_cast<uint32_t>(implicit_size);
        }
        *slot = copy;
        // The next level is reached through the copy, so its new type is hung under the copy and
        // not under the type it was cloned from.
        slot = &copy->element;
        // Inner counts come from the initializer while both sides are still arrays. For float
        // a[][] initialized by a float[2][3], the caller passes 2 for the outer level; here
        // pass_on holds, implicit_size becomes 3 and initializer_type becomes float[3]. After the
        // inner level the element is a plain float, pass_on is false and the next turn returns 1.
        const bool pass_on = initializer_type != nullptr && essl_pis_array(initializer_type) &&
                             essl_type_is_unsized_array(copy->element) && essl_pis_array(initializer_type->element);
        implicit_size = pass_on && initializer_type->element->kind == ESSL_TYPE_ARRAY
                            ? int64_t(initializer_type->element->size.count)
                            : -1;
        initializer_type = pass_on ? initializer_type->element : nullptr;
    }
}

// Wider than essl_is_constant_tree: operators and other inner nodes pass when their operands do,
// and a variable passes when its symbol's constant_initializer is set. With float a = 1.0; at
// global scope, a + 2.0 is accepted. essl_pinitializer_rules uses this for ESSL_VERSION_100 and
// sets that flag itself, so the answer for one global depends on those declared before it.
int essl_expression_is_constant_initializer(const essl_node *node)
{
    // A worklist: initializers nest as deep as the parser allows.
    std::vector<const essl_node *> work{node};
    while (!work.empty()) {
        const essl_node *n = work.back();
        work.pop_back();
        if (essl_is_constant_tree(n))
            continue;
        if (essl_node_kind(n) == ESSL_NODE_VARIABLE_REF) {
            if (n->datum.symbol == nullptr || !n->datum.symbol->constant_initializer)
                return 0;
            continue;
        }
        // A leaf that is neither a constant nor a variable offers no operands to judge by, so it
        // counts as not constant.
        if (n->child_count == 0)
            return 0;
        for (uint32_t i = 0; i < n->child_count; i++)
            if (n->children[i] != nullptr)
                work.push_back(n->children[i]);
    }
    return 1;
}

namespace {

// The limit is exclusive, one above the highest binding, so the message prints limit - 1. The text
// in what is put into the message as a plural.
struct essl_pbinding_limit {
    uint32_t limit;
    const char *what;
};

const essl_pbinding_limit essl_pbinding_uniform_buffers = {216, "uniform buffer bindings"};
const essl_pbinding_limit essl_pbinding_storage_buffers = {70, "storage buffer bindings"};
const essl_pbinding_limit essl_pbinding_texture_units = {96, "texture image units"};
const essl_pbinding_limit essl_pbinding_image_units = {21, "image units"};
const essl_pbinding_limit essl_pbinding_atomic = {ESSL_ATOMIC_BINDINGS, "atomic counter bindings"};

// What the rules below need of one declaration, filled by essl_pdeclaration_of. It is passed as
// const, yet the rules do change what it points to: defaults are written into symbol->qualifiers,
// and the node joins lists of the context.
struct essl_pdeclaration {
    essl_typecheck_context *context;
    essl_node *node;
    essl_symbol *symbol;
    essl_node *initializer;
    const char *name;
    uint32_t at;
};

// The format gets d.name as its one argument, so it may hold a single %s or none. The result is
// false in each case, which lets a rule return the call directly.
bool essl_preport(const essl_pdeclaration &d, uint32_t code, const char *format)
{
    _essl_error_report(d.context->log, code, d.at, format, d.name);
    return false;
}

uint32_t essl_pshader(const essl_pdeclaration &d)
{
    return d.context->target->kind;
}

// Unsigned overflow shows as a sum below its operand: UINT64_MAX plus 2 wraps to 1. Holding the
// total at the maximum keeps a huge declaration from looking like a small one.
uint64_t essl_psaturating_add(uint64_t a, uint64_t b)
{
    return a + b < a ? UINT64_MAX : a + b;
}

// Judges by the innermost kind, so an array of samplers is held to the limit of samplers. A
// declaration without a binding passes; essl_pcheck_atomic_counter asks for one where it is
// required.
bool essl_pcheck_binding(const essl_pdeclaration &d, const essl_type *type)
{
    const essl_qualifiers &q = d.symbol->qualifiers;
    if (q.binding == ESSL_QUALIFIER_UNSET)
        return true;
    const uint32_t innermost = essl_type_get_innermost_kind(type);
    const essl_pbinding_limit *limit = nullptr;
    if (essl_type_kind_is_sampler(innermost))
        limit = &essl_pbinding_texture_units;
    else if (essl_type_kind_is_image(innermost))
        limit = &essl_pbinding_image_units;
    else if (innermost == ESSL_TYPE_INTERFACE_BLOCK)
        limit = q.storage == ESSL_STORAGE_UNIFORM ? &essl_pbinding_uniform_buffers : &essl_pbinding_storage_buffers;
    else if (innermost == ESSL_TYPE_ATOMIC_UINT)
        limit = &essl_pbinding_atomic;
    if (limit == nullptr)
        return essl_preport(d, ESSL_ERROR_CODE_L0001,
                            "'binding' qualifier can be used only for interface blocks, samplers, atomic_uint and "
                            "image variables, found for '%s'\n");
    // An array takes consecutive bindings from the written one: sampler2D s[4] at binding 92 ends
    // at 95 and fits below 96, at 93 it ends at 96 and fails. Atomic counter arrays are left out
    // because their elements share one binding at different offsets. A count of 0 is skipped,
    // since 0 - 1 would wrap, and the 64-bit sum cannot overflow.
    uint64_t last = q.binding;
    if (type->kind == ESSL_TYPE_ARRAY && innermost != ESSL_TYPE_ATOMIC_UINT && type->size.count != 0)
        last += type->size.count - 1;
    if (last < limit->limit)
        return true;
    _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0059, d.at,
                       "Binding point for variable '%s' (binding = %lld) exceeds the number of %s (maximum allowed "
                       "is %d).\n",
                       d.name, static_cast<long long>(q.binding), limit->what, static_cast<int>(limit->limit - 1));
    return false;
}

// Offsets and slots of one atomic counter at its binding.
bool essl_pcheck_atomic_counter(const essl_pdeclaration &d, const essl_type *type)
{
    essl_qualifiers &q = d.symbol->qualifiers;
    if (q.binding == ESSL_QUALIFIER_UNSET)
        return essl_preport(d, ESSL_ERROR_CODE_S0060,
                            "'binding' qualifier has to be specified for atomic_uint variable ('%s')\n");
    // q.binding is used as an index here, so essl_pcheck_binding has to run first;
    // essl_puniform_rules keeps that order, and the binding is then below ESSL_ATOMIC_BINDINGS.
    essl_atomic_binding &binding = d.context->atomic_bindings[q.binding];
    // A counter without an offset follows the last one placed at this binding. The first gets 0;
    // after an array of 3 at offset 0, last_offset is 8 and the next counter gets 12. The result
    // is stored in the symbol's qualifiers.
    if (q.offset == ESSL_QUALIFIER_UNSET)
        q.offset = binding.last_offset == ESSL_ATOMIC_NO_OFFSET ? 0 : binding.last_offset + 4;
    if (q.offset % 4 != 0) {
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0060, d.at,
                           "'offset' qualifier (%u) has to be a multiple of 4, found in variable '%s'\n", q.offset,
                           d.name);
        return false;
    }
    // Past the eight slots every count fails alike, so the product is held
    // there instead of overflowing.
    uint64_t slots = 1;
    // Array levels multiply: atomic_uint c[2][3] takes 2 and then 6 slots. The value 9 is enough
    // to mean too many, because end is then above 8 for whatever first is.
    for (const essl_type *t = type; t->kind == ESSL_TYPE_ARRAY; t = t->element)
        slots = slots * t->size.count > 8 ? 9 : slots * t->size.count;
    const uint64_t first = q.offset / 4;
    // Slots run from first up to but not including end. The scan goes from the top with slot one
    // past the bit it tests, so the unsigned counter stops at first without passing below zero.
    // The message names the highest clash: 3 counters from offset 4 cover slots 1 to 3, and with
    // slots 1 and 2 taken the offset reported is 8.
    const uint64_t end = first + slots;
    // Slots are tested within the buffer only: a wide shift past bit 31
    // would be undefined.
    for (uint64_t slot = end < 8 ? end : 8; slot > first; slot--)
        if ((binding.used_slots >> (slot - 1)) & 1u) {
            _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0060, d.at,
                               "'offset' qualifier (%u) has to be unique for a given binding (%ld), found in variable "
                               "'%s'\n",
                               static_cast<uint32_t>((slot - 1) * 4), static_cast<long>(q.binding), d.name);
            return false;
        }
    // Checked after the scan, so a counter that both overlaps and runs past the buffer is reported
    // as an overlap. The 32 in the message is eight slots of 4 bytes.
    if (end > 8) {
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0060, d.at,
                           "'offset' qualifier has to be less than the maximum allowed buffer size (%d) for a given "
                           "binding (%ld), found in variable '%s'\n",
                           32, static_cast<long>(q.binding), d.name);
        return false;
    }
    // Marked once the range is known to be free and within eight slots, so a refused range leaves
    // no bits behind and each shift stays below 8.
    for (uint64_t slot = first; slot < end; slot++)
        binding.used_slots |= 1u << slot;
    // The offset of the last slot taken, not the first: slots 1 and 2 give end 3 and an offset of
    // 8.
    binding.last_offset = static_cast<uint32_t>((end - 1) * 4);
    if (q.location != ESSL_QUALIFIER_UNSET) {
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0060, d.at,
                           "'location' qualifier is not allowed for atomic counters.\n");
        return false;
    }
    return true;
}

// The struct a type is, or holds as its array elements; NULL otherwise.
const essl_type *essl_pstruct_of(const essl_type *type)
{
    while (essl_pis_array(type))
        type = type->element;
    return type->kind == ESSL_TYPE_STRUCT ? type : nullptr;
}

// Member names carry a length, so a terminated copy is made for the messages. On nullptr the log
// is already marked, and callers just skip their report.
const char *essl_pmember_name(const essl_pdeclaration &d, const essl_var_decl *member)
{
    const char *text = cmpbep_string_to_cstr(d.context->pool, member->name.ptr, member->name.len);
    if (text == nullptr)
        essl_pfail_oom(d.context);
    return text;
}

// The member form of the interpolation-use message; false always.
bool essl_pmember_interpolation_use(const essl_pdeclaration &d, const essl_var_decl *member)
{
    const char *text = essl_pmember_name(d, member);
    if (text != nullptr)
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_L0001, d.at,
                           "Interpolation qualifiers can be used only for fragment inputs or vertex outputs, found for "
                           "member '%s' of '%s'\n",
                           text, d.name);
    return false;
}

// True when no interpolation qualifier is present, on the variable or on a direct member of its
// struct; array levels around the struct are looked through. It stops at the first one found, so a
// declaration gets a single message.
bool essl_pinterpolation_use(const essl_pdeclaration &d)
{
    if (d.symbol->qualifiers.interpolation != 0)
        return essl_preport(d, ESSL_ERROR_CODE_L0001,
                            "Interpolation qualifiers can be used only for fragment inputs or vertex outputs, found "
                            "for '%s'\n");
    const essl_type *s = essl_pstruct_of(d.symbol->type);
    for (const essl_var_decl *m = s != nullptr ? s->members : nullptr; m != nullptr; m = m->next)
        if (m->qualifiers.interpolation != 0)
            return essl_pmember_interpolation_use(d, m);
    return true;
}

// Member by member through nested structs, with a worklist: struct types
// may nest as deep as the source declares them.
bool essl_pstruct_interpolation(const essl_pdeclaration &d, const essl_type *type, uint32_t interpolation,
                                bool inside_block)
{
    // A member still to be judged, with the qualifier of what directly holds it: the variable at
    // the first level, a struct member further down.
    struct item {
        const essl_var_decl *member;
        uint32_t enclosing;
    };
    std::vector<item> work;
    auto push_members = [&work](const essl_type *t, uint32_t enclosing) {
        const essl_type *s = essl_pstruct_of(t);
        if (s == nullptr)
            return;
        // Each insertion goes to the same position, which stores the list reversed: members a, b,
        // c lie as c, b, a, and a is popped first. Nested members land above the remaining
        // siblings, so the walk follows source order and the first error reported is the first one
        // in the source.
        const size_t at = work.size();
        for (const essl_var_decl *m = s->members; m != nullptr; m = m->next)
            work.insert(work.begin() + static_cast<std::ptrdiff_t>(at), item{m, enclosing});
    };
    push_members(type, interpolation);
    while (!work.empty()) {
        const item it = work.back();
        work.pop_back();
        const essl_var_decl *m = it.member;
        const uint32_t own = m->qualifiers.interpolation;
        // Within a block a qualifier on a struct's member is refused outright, whatever it says.
        if (inside_block) {
            if (own != 0)
                return essl_pmember_interpolation_use(d, m);
        } else {
            // Both sides must have written a qualifier, and a different one, to count as mixed. A
            // smooth variable with a flat member is refused; an unqualified variable with a flat
            // member is fine.
            const bool mixed = own != 0 && it.enclosing != 0 && own != it.enclosing;
            // Applies to fragment shaders alone. Vertex outputs come through here too, and their
            // integer members are not held to flat. A flat on either the member or its direct
            // holder is enough.
            const bool integer_not_flat = d.context->target->kind == LIR_SHADER_FRAGMENT &&
                                          essl_type_get_innermost_kind(m->type) == ESSL_TYPE_INT &&
                                          it.enclosing != essl_pflat && own != essl_pflat;
            if (mixed || integer_not_flat) {
                const char *text = essl_pmember_name(d, m);
                if (text == nullptr)
                    return false;
                // A member that breaks both rules gets the message about mixed qualifiers.
                if (mixed)
                    _essl_error_report(d.context->log, ESSL_ERROR_CODE_L0001, d.at,
                                       "It is not allowed to use more than one interpolation qualifier (struct "
                                       "variable '%s', member '%s')\n",
                                       d.name, text);
                else
                    _essl_error_report(d.context->log, ESSL_ERROR_CODE_L0001, d.at,
                                       "Integer member '%s' of struct variable '%s' must be qualified with 'flat' "
                                       "qualifier\n",
                                       text, d.name);
                return false;
            }
        }
        push_members(m->type, own);
    }
    return true;
}

// The order matters: the binding is held to its limit before essl_pcheck_atomic_counter indexes
// the context's table with it.
bool essl_puniform_rules(const essl_pdeclaration &d, const essl_type *type)
{
    if (d.initializer != nullptr)
        return essl_preport(d, ESSL_ERROR_CODE_S0052, "Uniform or storage buffer variable '%s' with initializer\n");
    if (!essl_pinterpolation_use(d) || !essl_pcheck_binding(d, type))
        return false;
    if (essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT)
        return essl_pcheck_atomic_counter(d, type);
    return true;
}

bool essl_pbefore_310(const essl_pdeclaration &d)
{
    return (d.context->extensions->version & (ESSL_VERSION_100 | ESSL_VERSION_300)) != 0;
}

bool essl_pcompute_io_allowed(const essl_pdeclaration &d)
{
    return essl_extension_is_enabled(d.context->extensions, ESSL_EXT_QOR_EXPLICIT_ATTRIBUTE_ACCESS) != 0;
}

// Adds the declaration to one of the context's lists, and turns a failed push into the
// out-of-memory result.
bool essl_pjoin(essl_typecheck_context *context, cmpbep_ptr_array *set, essl_node *node)
{
    return cmpbep_ptr_array_push(set, node) != 0 || essl_pfail_oom(context);
}

// Works from the broad rules to the narrow ones, and each failure returns after one message. The
// parameter type is local: removing an array level from it leaves the symbol's type alone.
// Interface blocks leave early, so the rules on initializers, types and qualifiers below apply to
// ordinary variables.
bool essl_pinput_rules(const essl_pdeclaration &d, const essl_type *type)
{
    essl_qualifiers &q = d.symbol->qualifiers;
    const uint32_t shader = essl_pshader(d);
    const bool per_vertex_stage =
        shader == LIR_SHADER_TESS_CONTROL || shader == LIR_SHADER_TESS_EVALUATION || shader == LIR_SHADER_GEOMETRY;
    if (per_vertex_stage && d.symbol->storage_kind == ESSL_ADDRESS_SPACE_PER_VERTEX_IN) {
        if (!essl_pis_array(type))
            return essl_preport(d, ESSL_ERROR_CODE_L0001, "Per-vertex input '%s' should be declared as an array.\n");
        // Without this the per-vertex level would use up the one array level allowed, and
        // essl_type_allowed_for_input would refuse a per-vertex struct in this stage.
        if (shader == LIR_SHADER_TESS_EVALUATION)
            type = type->element;
    }
    if (shader == LIR_SHADER_COMPUTE && !essl_pcompute_io_allowed(d))
        return essl_preport(d, ESSL_ERROR_CODE_L0001,
                            "User-defined input variables are not allowed in compute shaders, found '%s' \n");
    if (essl_type_get_innermost_kind(type) == ESSL_TYPE_INTERFACE_BLOCK) {
        if (shader == LIR_SHADER_VERTEX)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "Input blocks are forbidden in vertex shaders, found '%s' \n");
        return essl_pjoin(d.context, &d.context->inputs, d.node);
    }
    if (d.initializer != nullptr)
        return essl_preport(d, ESSL_ERROR_CODE_S0050, "Input variable '%s' with initializer\n");
    if (!essl_type_allowed_for_input(shader, type, 0, 0))
        return essl_preport(d, shader == LIR_SHADER_FRAGMENT ? ESSL_ERROR_CODE_S0048 : ESSL_ERROR_CODE_S0049,
                            "Illegal type for input variable '%s'\n");
    if (shader == LIR_SHADER_VERTEX) {
        // Indexed by q.auxiliary, whose values are 1 for centroid, 2 for patch and 3 for sample.
        // Entry 0 is never used as a format because the test below excludes it. A new auxiliary
        // value needs an entry here and in the table of essl_poutput_rules.
        static const char *const auxiliary[] = {
            nullptr, "'centroid in' qualifier can't be used in vertex shaders (variable %s)\n",
            "'patch in' only allowed in tessellation evaluation shaders (variable %s)\n.",
            "'sample in' qualifier can't be used in vertex shaders (variable %s)\n"};
        if (q.auxiliary != 0)
            return essl_preport(d, ESSL_ERROR_CODE_L0001, auxiliary[q.auxiliary]);
        if (q.interpolation != 0)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "Interpolation qualifiers can't be used for vertex shader input variable '%s'\n");
    } else {
        if (q.auxiliary == 2 && shader != LIR_SHADER_TESS_EVALUATION)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "'patch in' only allowed in tessellation evaluation shaders (variable %s)\n.");
        // The innermost kind is asked, so integer vectors and arrays need flat as well. Members of
        // structs are covered later by essl_pstruct_interpolation.
        if (shader == LIR_SHADER_FRAGMENT && essl_type_get_innermost_kind(type) == ESSL_TYPE_INT &&
            q.interpolation != essl_pflat)
            return essl_preport(d, ESSL_ERROR_CODE_S0056,
                                "Integer fragment input variable '%s' must be qualified with 'flat' qualifier.\n");
        if (shader == LIR_SHADER_FRAGMENT && q.location != ESSL_QUALIFIER_UNSET && essl_pbefore_310(d))
            return essl_preport(d, ESSL_ERROR_CODE_S0060,
                                "Qualifier 'location' is not allowed on fragment input variable '%s'.\n");
    }
    if (!essl_pjoin(d.context, &d.context->inputs, d.node))
        return false;
    // Receives the qualifier as written, with 0 still meaning none.
    if (shader == LIR_SHADER_FRAGMENT && type->kind == ESSL_TYPE_STRUCT &&
        !essl_pstruct_interpolation(d, type, q.interpolation, false))
        return false;
    // Has to come after the struct check: with smooth filled in earlier, a flat member of an
    // unqualified struct would count as mixed and be refused.
    if (q.interpolation == 0)
        q.interpolation = essl_psmooth;
    return true;
}

// Mirrors essl_pinput_rules for outputs, and is reached both from essl_pstorage_rules and from
// essl_typecheck_output. A success puts the declaration into context->outputs.
bool essl_poutput_rules(const essl_pdeclaration &d, const essl_type *type)
{
    essl_qualifiers &q = d.symbol->qualifiers;
    const uint32_t shader = essl_pshader(d);
    // Reported, and the checks go on.
    if (shader == LIR_SHADER_COMPUTE && !essl_pcompute_io_allowed(d))
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_L0001, d.at,
                           "User-defined output variables are not allowed in compute shaders, found '%s' \n", d.name);
    if (shader == LIR_SHADER_TESS_CONTROL && d.symbol->storage_kind == ESSL_ADDRESS_SPACE_PER_VERTEX_OUT) {
        if (!essl_pis_array(type))
            return essl_preport(d, ESSL_ERROR_CODE_L0001, "Per-vertex output '%s' should be declared as an array.\n");
        // The per-vertex level is dropped for the rules that follow, so the type of a single
        // vertex's output is what gets judged.
        type = type->element;
    }
    if (essl_type_get_innermost_kind(type) == ESSL_TYPE_INTERFACE_BLOCK) {
        if (shader == LIR_SHADER_FRAGMENT)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "Output blocks are forbidden in fragment shaders, found '%s' \n");
        // The location rules visit output blocks with the outputs.
        return essl_pjoin(d.context, &d.context->outputs, d.node);
    }
    if (d.initializer != nullptr)
        return essl_preport(d, ESSL_ERROR_CODE_S0051, "Output variable '%s' with initializer\n");
    if (!essl_type_allowed_for_output(shader, type, 0, 0)) {
        switch (shader) {
        case LIR_SHADER_VERTEX:
            return essl_preport(d, ESSL_ERROR_CODE_S0048, "Illegal type for vertex output variable '%s'\n");
        case LIR_SHADER_TESS_CONTROL:
        case LIR_SHADER_TESS_EVALUATION:
            return essl_preport(d, ESSL_ERROR_CODE_S0048, "Illegal type for tessellation output variable '%s'\n");
        case LIR_SHADER_GEOMETRY:
            return essl_preport(d, ESSL_ERROR_CODE_S0048, "Illegal type for geometry output variable '%s'\n");
        default:
            return essl_preport(d, ESSL_ERROR_CODE_S0058, "Illegal type for fragment output variable '%s'\n");
        }
    }
    static const char *const patch_out = "'patch out' only allowed in tessellation control shaders (variable '%s').\n";
    // Three groups of stages: fragment refuses auxiliary and interpolation qualifiers altogether,
    // tessellation control is skipped because it is where patch is allowed, and the others refuse
    // patch.
    if (shader == LIR_SHADER_FRAGMENT) {
        static const char *const auxiliary[] = {
            nullptr, "'centroid out' qualifier can't be used in fragment shaders (variable '%s').\n", patch_out,
            "'sample out' qualifier can't be used in fragment shaders (variable '%s').\n"};
        if (q.auxiliary != 0)
            return essl_preport(d, ESSL_ERROR_CODE_L0001, auxiliary[q.auxiliary]);
        if (q.interpolation != 0)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "Interpolation qualifiers can't be used for fragment shader output variable '%s'.\n");
    } else if (shader != LIR_SHADER_TESS_CONTROL) {
        if (q.auxiliary == 2)
            return essl_preport(d, ESSL_ERROR_CODE_L0001, patch_out);
        if (shader == LIR_SHADER_VERTEX && q.location != ESSL_QUALIFIER_UNSET && essl_pbefore_310(d))
            return essl_preport(d, ESSL_ERROR_CODE_S0060,
                                "Qualifier 'location' is not allowed on vertex output variable '%s'.\n");
    }
    if (!essl_pjoin(d.context, &d.context->outputs, d.node))
        return false;
    // Vertex outputs alone are walked here; the default is again filled in afterwards so that the
    // walk sees what was written.
    if (shader == LIR_SHADER_VERTEX && type->kind == ESSL_TYPE_STRUCT &&
        !essl_pstruct_interpolation(d, type, q.interpolation, false))
        return false;
    if (q.interpolation == 0)
        q.interpolation = essl_psmooth;
    return true;
}

// Picks the rules by storage qualifier. Members of a block without an instance name are global
// symbols of their own; for in and out they pass here, because the rules of variables are not
// meant for them.
bool essl_pstorage_rules(const essl_pdeclaration &d, const essl_type *type, bool block_member)
{
    const uint32_t storage = d.symbol->qualifiers.storage;
    switch (storage) {
    case ESSL_STORAGE_OUT:
    case ESSL_STORAGE_INOUT:
        return block_member || essl_poutput_rules(d, type);
    case ESSL_STORAGE_IN:
        return block_member || essl_pinput_rules(d, type);
    case ESSL_STORAGE_ATTRIBUTE:
        if (d.initializer != nullptr)
            return essl_preport(d, ESSL_ERROR_CODE_S0050, "Attribute variable '%s' with initializer\n");
        // Arrays and structs are refused by kind first; what remains must be float at its
        // innermost level, which shuts out integers and bools.
        if (essl_pis_array(type) || type->kind == ESSL_TYPE_STRUCT ||
            essl_type_get_innermost_kind(type) != ESSL_TYPE_FLOAT)
            return essl_preport(d, ESSL_ERROR_CODE_S0049, "Illegal type for attribute variable '%s'\n");
        if (essl_pshader(d) != LIR_SHADER_VERTEX)
            return essl_preport(d, ESSL_ERROR_CODE_S0044, "Attribute qualifier only allowed in vertex shaders\n");
        return true;
    case ESSL_STORAGE_VARYING:
        if (d.initializer != nullptr)
            return essl_preport(d, ESSL_ERROR_CODE_S0051, "Varying variable '%s' with initializer\n");
        if (essl_type_get_innermost_kind(type) != ESSL_TYPE_FLOAT)
            return essl_preport(d, ESSL_ERROR_CODE_S0048, "Illegal type for varying variable '%s'\n");
        return true;
    case ESSL_STORAGE_CONST:
        if (d.initializer == nullptr)
            return essl_preport(d, ESSL_ERROR_CODE_S0031, "const variable '%s' does not have an initializer\n");
        // Relies on the initializer having been folded by now: a constant or constructors of
        // constants pass, a remaining operator, call or variable reference does not.
        if (!essl_is_constant_tree(d.initializer))
            return essl_preport(d, ESSL_ERROR_CODE_S0013,
                                "Initializer for const variable '%s' must be a constant expression.\n");
        return true;
    case 0:
        return essl_pinterpolation_use(d);
    case ESSL_STORAGE_UNIFORM:
    case ESSL_STORAGE_BUFFER:
        return essl_puniform_rules(d, type);
    case ESSL_STORAGE_PIXEL_LOCAL:
    case ESSL_STORAGE_PIXEL_LOCAL_OUT:
        // Writable local storage blocks share the output locations; the
        // globals a block without instance name declares do not.
        return essl_check_local_storage_block(d.context, d.node) &&
               (essl_type_get_innermost_kind(type) != ESSL_TYPE_INTERFACE_BLOCK ||
                essl_pjoin(d.context, &d.context->outputs, d.node));
    case ESSL_STORAGE_PIXEL_LOCAL_IN:
        return essl_check_local_storage_block(d.context, d.node) != 0;
    case 256:
        return true;
    // Each storage value not named above is held to the rules of shared variables, so a new
    // qualifier needs a case of its own to avoid their messages.
    default:
        if (essl_pshader(d) != LIR_SHADER_COMPUTE)
            return essl_preport(d, ESSL_ERROR_CODE_L0001,
                                "Shared variables can be used only in compute shaders ('%s').\n");
        if (d.symbol->scope_class != ESSL_SCOPE_CLASS_GLOBAL)
            return essl_preport(d, ESSL_ERROR_CODE_L0001, "Shared variables must be global ('%s').\n");
        if (d.initializer != nullptr)
            return essl_preport(d, ESSL_ERROR_CODE_L0001, "Shared variable %s can't have initializer.\n");
        return true;
    }
}

bool essl_pinvariance(const essl_pdeclaration &d)
{
    if (!d.symbol->qualifiers.invariant)
        return true;
    // The permitted storage kinds depend on the language version: 17, 20 and 25 are in both lists,
    // 18 belongs to ESSL_VERSION_100 alone, and 6 and 8 to the others.
    const uint32_t c = d.symbol->storage_kind;
    const bool allowed = (d.context->extensions->version & ESSL_VERSION_100) != 0
                             ? c == 17 || c == 18 || c == 20 || c == 25
                             : c == 6 || c == 8 || c == 17 || c == 20 || c == 25;
    if (allowed)
        return true;
    _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0034, d.at,
                       "Variables of this kind cannot be declared invariant\n");
    return false;
}

// Answers for structs alone. A bare array yields false and is caught by its caller through the
// type of the initializer.
bool essl_pstruct_holds_array(const essl_type *type)
{
    if (type->kind != ESSL_TYPE_STRUCT)
        return false;
    return essl_type_contains_kind(type, ESSL_TYPE_ARRAY) || essl_type_contains_kind(type, ESSL_TYPE_UNSIZED_ARRAY);
}

// Runs after the storage rules, which have already turned away initializers on inputs, outputs,
// uniforms and shared variables. Types are compared first, then the language version's limits, and
// for globals whether the value is constant.
bool essl_pinitializer_rules(const essl_pdeclaration &d, const essl_type *type)
{
    essl_symbol *symbol = d.symbol;
    if (symbol->storage_kind == ESSL_ADDRESS_SPACE_BUILTIN_IN)
        return essl_preport(d, ESSL_ERROR_CODE_S0027, "Built-in variable '%s' can't have initializer\n");
    if (symbol->qualifiers.precise || symbol->qualifiers.invariant)
        d.context->precise_or_invariant_written = 1;
    const essl_type *given = d.initializer->type;
    // The interim operator rules leave some expressions untyped; those are
    // judged once their own rules are in.
    if (given != nullptr && !essl_type_equal(given, type, ESSL_TYPE_EQUAL_SIGNEDNESS)) {
        const char *from = essl_type_to_string(d.context->pool, given);
        const char *to = essl_type_to_string(d.context->pool, type);
        if (from == nullptr || to == nullptr)
            return essl_pfail_oom(d.context);
        _essl_error_report(d.context->log, ESSL_ERROR_CODE_S0001, d.at,
                           "Type mismatch, cannot convert from '%s' to '%s'\n", from, to);
        return false;
    }
    if ((d.context->extensions->version & ESSL_VERSION_100) != 0 &&
        ((given != nullptr && essl_pis_array(given)) || essl_pstruct_holds_array(type)))
        return essl_preport(d, ESSL_ERROR_CODE_S0027, "Cannot assign to arrays or structs with arrays\n");
    // Constness matters for globals alone; a local may be initialized by an expression computed at
    // run time.
    if (symbol->scope_class != ESSL_SCOPE_CLASS_GLOBAL)
        return true;
    // ESSL_VERSION_100 takes the wider test, the others demand a folded constant tree. The result
    // is kept on the symbol because essl_expression_is_constant_initializer reads it when a later
    // global refers to this one: after float a = 1.0; the flag of a makes float b = a; pass.
    symbol->constant_initializer = (d.context->extensions->version & ESSL_VERSION_100) != 0
                                       ? essl_expression_is_constant_initializer(d.initializer)
                                       : essl_is_constant_tree(d.initializer);
    if (symbol->constant_initializer)
        return true;
    if (!essl_extension_is_enabled(d.context->extensions, ESSL_EXT_EXT_SHADER_NON_CONSTANT_GLOBAL_INITIALIZERS))
        return essl_preport(d, ESSL_ERROR_CODE_S0012, "Global variable initializer must be a constant expression\n");
    essl_extension_report_use(d.context->extensions, "Extension '%s' used, non-constant global variable initializer\n",
                              ESSL_EXT_EXT_SHADER_NON_CONSTANT_GLOBAL_INITIALIZERS, nullptr, nullptr, d.at);
    return true;
}

// Adds the declaration's scalars to the running totals of the context. Vertex outputs and fragment
// inputs share one total, and storage kinds not listed add nothing.
void essl_pcount_components(const essl_pdeclaration &d, const essl_type *type)
{
    essl_typecheck_context *context = d.context;
    const uint64_t scalars = essl_type_get_scalar_count(type);
    switch (d.symbol->storage_kind) {
    case ESSL_ADDRESS_SPACE_VERTEX_IN:
        context->input_components = essl_psaturating_add(context->input_components, scalars);
        break;
    case ESSL_ADDRESS_SPACE_VERTEX_OUT:
    case ESSL_ADDRESS_SPACE_FRAGMENT_IN:
        context->varying_components = essl_psaturating_add(context->varying_components, scalars);
        break;
    case ESSL_ADDRESS_SPACE_UNIFORM: {
        // Samplers, and images in 310 and 320, are taken off, as they are not held to the
        // component total. The comparison below keeps the unsigned difference from wrapping when
        // opaque is the larger.
        uint64_t opaque = essl_type_count_samplers(type, 0);
        if ((context->extensions->version & (ESSL_VERSION_310 | ESSL_VERSION_320)) != 0)
            opaque = essl_psaturating_add(opaque, essl_type_count_images(type));
        context->uniform_components =
            essl_psaturating_add(context->uniform_components, scalars > opaque ? scalars - opaque : 0);
        break;
    }
    default:
        break;
    }
}

} // namespace

namespace {

// The record of a declaration node of a typed symbol; false when memory ran
// out.
bool essl_pdeclaration_of(essl_typecheck_context *context, essl_node *node, essl_pdeclaration *d)
{
    // The symbol must be set, as it is read without a check. The first child, if there is one, is
    // the initializer.
    essl_symbol *symbol = node->op.symbol;
    *d = {context, node, symbol, node->child_count != 0 ? node->children[0] : nullptr, nullptr, node->source_offset};
    d->name = cmpbep_string_to_cstr(context->pool, symbol->name, symbol->name_length);
    return d->name != nullptr || essl_pfail_oom(context);
}

} // namespace

int essl_typecheck_output(essl_typecheck_context *context, essl_node *declaration)
{
    // Runs the output rules by themselves on the symbol's type as it stands, without settling
    // array sizes first.
    essl_pdeclaration d;
    return essl_pdeclaration_of(context, declaration, &d) && essl_poutput_rules(d, d.symbol->type);
}

int essl_check_interpolation_use(essl_typecheck_context *context, essl_node *declaration)
{
    // The result is turned round against the rule functions: 1 means that a qualifier was found
    // and reported, 0 that there was none.
    essl_pdeclaration d;
    // Out of memory is no report: the marked log fails the compile.
    return essl_pdeclaration_of(context, declaration, &d) && !essl_pinterpolation_use(d);
}

int essl_check_struct_interpolation(essl_typecheck_context *context, essl_node *declaration, const essl_type *type,
                                    uint32_t interpolation, int inside_block)
{
    // Here the caller supplies the type and the qualifier, so they may differ from those of the
    // declared symbol, which serves for the name and position in messages.
    essl_pdeclaration d;
    return essl_pdeclaration_of(context, declaration, &d) &&
           essl_pstruct_interpolation(d, type, interpolation, inside_block != 0);
}

// Checks one declaration and returns the node, or nullptr after a failure. Array sizes are settled
// before the rules that look at the type, and the storage rules come before the initializer rules.
// Component counting is last, so a refused declaration adds nothing to the totals. A declaration
// whose symbol has no type is returned unjudged.
essl_node *essl_typecheck_declaration(essl_typecheck_context *context, essl_node *node)
{
    essl_symbol *symbol = node->op.symbol;
    if (symbol == nullptr || symbol->type == nullptr)
        return node;
    essl_pdeclaration d;
    if (!essl_pdeclaration_of(context, node, &d))
        return nullptr;
    const char *name = d.name;
    // True for a global whose name belongs to a block without an instance name. Such a symbol
    // skips the in and out rules, may be the run-time sized last member, and is not counted as a
    // variable.
    const bool block_member =
        symbol->scope_class == ESSL_SCOPE_CLASS_GLOBAL && context->layout->block_member_names != nullptr &&
        cmpbep_dict_lookup(context->layout->block_member_names, symbol->name, symbol->name_length) != nullptr;
    node->type = symbol->type;
    symbol->definition = d.initializer;
    const essl_type *initializer_type = d.initializer != nullptr ? d.initializer->type : nullptr;
    // An initializer helps with sizes just when its own outermost count is known; otherwise -1 and
    // nullptr are passed on and an unsized variable is an error.
    const bool sized_initializer =
        initializer_type != nullptr && initializer_type->kind == ESSL_TYPE_ARRAY && initializer_type->size.count != 0;
    if (essl_type_get_innermost_kind(symbol->type) == ESSL_TYPE_INTERFACE_BLOCK) {
        const uint32_t storage = symbol->qualifiers.storage;
        const bool local_storage = storage == ESSL_STORAGE_PIXEL_LOCAL || storage == ESSL_STORAGE_PIXEL_LOCAL_IN ||
                                   storage == ESSL_STORAGE_PIXEL_LOCAL_OUT;
        if (local_storage && essl_pshader(d) != LIR_SHADER_FRAGMENT) {
            const essl_type *block = essl_type_get_innermost(symbol->type);
            // For an interface block, size.name holds the name and precision its length.
            const char *block_name =
                cmpbep_string_to_cstr(context->pool, block->size.name, static_cast<int32_t>(block->precision));
            // essl_pfail_oom returns 0, so the result is nullptr here and at the push below.
            if (block_name == nullptr)
                return essl_pfail_oom(context) ? node : nullptr;
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, d.at,
                               "Local storage blocks can be declared only in fragment shaders (block '%s').\n",
                               block_name);
            return nullptr;
        }
        essl_check_block_members(context, symbol->type, node);
        // The list keeps the node and not its type, so the type settled further down is what a
        // later reader finds through it.
        if (!cmpbep_ptr_array_push(&context->blocks, node))
            return essl_pfail_oom(context) ? node : nullptr;
    }
    if (symbol->qualifiers.memory != 0 && !essl_type_contains_image(symbol->type) &&
        symbol->qualifiers.storage != ESSL_STORAGE_BUFFER) {
        essl_preport(d, ESSL_ERROR_CODE_L0001,
                     "Memory access qualifiers are allowed only for image variables and buffer variables.\n");
        return nullptr;
    }
    // Per-vertex arrays the primitive or the patch could not size stay
    // without a count here; so does the run-time sized last member of an
    // unnamed storage block.
    const bool per_vertex = (symbol->storage_kind == ESSL_ADDRESS_SPACE_PER_VERTEX_IN ||
                             symbol->storage_kind == ESSL_ADDRESS_SPACE_PER_VERTEX_OUT ||
                             (block_member && symbol->qualifiers.storage == ESSL_STORAGE_BUFFER)) &&
                            symbol->type->kind == ESSL_TYPE_ARRAY && symbol->type->size.count == 0;
    // Starting at the element leaves the outermost count at 0 where that is permitted; for in vec4
    // v[]; the call sees a plain vec4 and succeeds, where the full type would end in "Array size
    // must be defined."
    if (!essl_resolve_array_size(context, per_vertex ? &symbol->type->element : &symbol->type,
                                 sized_initializer ? int64_t(initializer_type->size.count) : -1,
                                 sized_initializer ? initializer_type : nullptr, d.at))
        return nullptr;
    const essl_type *type = symbol->type;
    // Taken a second time because settling the sizes may have put a new type into the symbol; the
    // pointer stored above would still show the unsized one.
    node->type = symbol->type;
    if (type->kind == ESSL_TYPE_VOID) {
        essl_preport(d, ESSL_ERROR_CODE_L0001, "Cannot declare a variable of type void\n");
        return nullptr;
    }
    essl_report_type_extension_use(context, type->kind, "Extension '%s' used, variable '%s' with type '%s' referred\n",
                                   name, essl_type_get_name(type->kind), d.at);
    if (type->kind == ESSL_TYPE_STRUCT && essl_type_contains_kind(type, ESSL_TYPE_ATOMIC_UINT)) {
        essl_preport(d, ESSL_ERROR_CODE_L0001, "Cannot declare a variable of type atomic_uint inside structure\n");
        return nullptr;
    }
    if (!essl_pstorage_rules(d, type, block_member))
        return nullptr;
    // essl_preport returns false, so each of the three tests ends the declaration with nullptr
    // after its message.
    if (symbol->qualifiers.storage != ESSL_STORAGE_UNIFORM) {
        if (essl_type_contains_sampler(type, nullptr) &&
            !essl_preport(d, essl_pcode_p0001, "Sampler variable '%s' declared without uniform qualifier\n"))
            return nullptr;
        if (essl_type_contains_image(type) &&
            !essl_preport(d, essl_pcode_p0001, "Image variable '%s' declared without uniform qualifier\n"))
            return nullptr;
        if (essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT &&
            !essl_preport(d, essl_pcode_p0001, "atomic_uint variable '%s' declared without uniform qualifier\n"))
            return nullptr;
    }
    if (!essl_pinvariance(d))
        return nullptr;
    if (d.initializer != nullptr && !essl_pinitializer_rules(d, type))
        return nullptr;
    // Unused variables take no share of the limits. Blocks and the globals that stand for their
    // members are left out of these totals too.
    if (symbol->used && !block_member && essl_type_get_innermost_kind(type) != ESSL_TYPE_INTERFACE_BLOCK)
        essl_pcount_components(d, type);
    return node;
}
