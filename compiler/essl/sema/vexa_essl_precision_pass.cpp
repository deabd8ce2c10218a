// The precision pass over a type-checked tree: block-scoped default tables,
// the declared precision of declarations and expressions, propagation into
// operands without one, the conversions between precisions, and the limit
// on shared variables.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_precision.h"
#include "compiler/essl/parser/vexa_essl_parser.h"
#include "compiler/essl/sema/vexa_essl_typecheck.h"
#include "compiler/essl/types/vexa_essl_layout.h"

namespace {

// Indexed by the decl_kind passed to essl_precision_resolve_type, so the order has to follow the
// ESSL_PRECISION_DECL constants.
const char *const essl_pdecl_kind_names[] = {"variable", "struct", "parameter", "member", "function"};

// These kinds index the table of default precisions in essl_precision_context_init. The shadow
// sampler gets its entry only when its extension is not disabled.
const uint32_t essl_pexternal_sampler_kind = 19;
const uint32_t essl_psampler_y2y_kind = 89;
const uint32_t essl_pshadow_sampler_kind = 8;
const uint32_t essl_psampler_cube_kind = 7;
const uint32_t essl_pshared_address_space = 2;

// ---- an explicit stack, so deep trees never grow the machine stack ----

struct essl_pframe {
    essl_node *node;
    // The pointer that holds the node: an entry in the parent's children, or the root pointer.
    // Storing through it replaces the node in the tree, and since it points into the tree it stays
    // valid when the stack grows.
    essl_node **slot;
    // Index of the child to visit next; the after visit comes once it reaches the node's child
    // count.
    uint32_t next;
    uint8_t entered;
    // Set by essl_pvisit_before when the node opened a scope, so that essl_pvisit_after knows to
    // drop exactly that table.
    uint8_t pushed_table;
};

struct essl_pstack {
    cmpbep_pool *pool;
    essl_pframe *frames;
    uint32_t count;
    uint32_t capacity;
};

// Grows by copying into a larger pool block: 64 frames first, then 128, 256 and so on. A push can
// therefore move all frames, and a frame pointer taken before it must not be used afterwards.
bool essl_pstack_push(essl_pstack *stack, essl_node *node, essl_node **slot)
{
    if (stack->count == stack->capacity) {
        const uint32_t capacity = stack->capacity == 0 ? 64 : stack->capacity * 2;
        essl_pframe *frames =
            static_cast<essl_pframe *>(cmpbep_pool_alloc(stack->pool, sizeof(essl_pframe) * capacity));
        if (frames == nullptr)
            return false;
        if (stack->count != 0)
            memcpy(frames, stack->frames, sizeof(essl_pframe) * stack->count);
        stack->frames = frames;
        stack->capacity = capacity;
    }
    stack->frames[stack->count++] = essl_pframe{node, slot, 0, 0, 0};
    return true;
}

// Visits before and after the children; after may replace the node in its
// slot.
struct essl_pwalker {
    bool (*before)(essl_precision_context *context, essl_pframe *frame, void *user);
    bool (*after)(essl_precision_context *context, essl_pframe *frame, void *user);
    void *user;
};

// Depth-first walk without recursion. A false from either visitor ends it at once, and the callers
// report that as lack of memory, so a visitor must return true after an ordinary error it has
// logged.
bool essl_pwalk(essl_precision_context *context, essl_node **root, const essl_pwalker &walker)
{
    essl_pstack stack{context->temporary, nullptr, 0, 0};
    if (*root == nullptr)
        return true;
    if (!essl_pstack_push(&stack, *root, root))
        return false;
    while (stack.count != 0) {
        // Fetched anew in each round, because the push at the end of the previous one may have
        // moved the frames.
        essl_pframe *frame = &stack.frames[stack.count - 1];
        if (!frame->entered) {
            frame->entered = 1;
            if (walker.before != nullptr && !walker.before(context, frame, walker.user))
                return false;
        }
        essl_node *node = frame->node;
        if (frame->next < node->child_count) {
            // Advanced before the push, while the frame pointer still holds. It also means that a
            // wrapper stored in the child's slot later is not visited itself, since the parent has
            // already moved past that index.
            const uint32_t index = frame->next++;
            essl_node *child = node->children[index];
            if (child != nullptr && !essl_pstack_push(&stack, child, &node->children[index]))
                return false;
            continue;
        }
        if (walker.after != nullptr && !walker.after(context, frame, walker.user))
            return false;
        // Popped only after the after visit, which still needs the frame's slot and its table
        // flag.
        stack.count--;
    }
    return true;
}

// ---- node precisions ----

bool essl_pis_expression(const essl_node *node)
{
    return (node->header & ESSL_NODE_CATEGORY_MASK) == ESSL_NODE_CATEGORY_EXPRESSION;
}

bool essl_ptakes_precision(const essl_node *node)
{
    return node->type != nullptr && essl_type_carries_precision(node->type);
}

// Records the declared precision and gives the node's type the matching
// effective one.
bool essl_pset(essl_precision_context *context, essl_node *node, uint32_t precision)
{
    // The number is stored in the pointer value itself, so nothing is allocated per entry. It is
    // recorded even for a type that carries no precision, so that a parent looking at its operands
    // can still find it.
    if (cutils_ptrdict_insert(&context->precisions, reinterpret_cast<uintptr_t>(node),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(precision))) != 0)
        return false;
    if (!essl_ptakes_precision(node))
        return true;
    // The hardware decides what the declared precision becomes in the type, so the recorded value
    // and the type's precision may differ. Both are kept because essl_pconvert compares either
    // one.
    essl_type *type = essl_type_with_effective_precision(context->hardware, context->types, node->type, precision);
    if (type == nullptr)
        return false;
    node->type = type;
    return true;
}

// Returns false so that callers can report and fail in one statement; in the functions returning
// int this becomes 0.
bool essl_pout_of_memory(essl_precision_context *context)
{
    _essl_error_set_out_of_memory(context->log);
    return false;
}

// Reads the table in effect at this point of the walk, so the same type can give different answers
// in different scopes. Zero means no default, also for a kind outside the table.
uint32_t essl_pdefault_of(const essl_precision_context *context, const essl_type *type)
{
    const uint32_t kind = essl_type_get_innermost_kind(type);
    return kind < ESSL_PRECISION_KIND_COUNT ? context->table->kinds[kind] : 0;
}

bool essl_pis_block_type(const essl_type *type)
{
    while (type != nullptr && (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY))
        type = type->element;
    return type != nullptr && type->kind == ESSL_TYPE_INTERFACE_BLOCK;
}

bool essl_pis_uniform_or_buffer(const essl_qualifiers *q)
{
    return (q->storage & (ESSL_STORAGE_UNIFORM | ESSL_STORAGE_BUFFER)) != 0;
}

// Tests by name alone. A parameter that happens to share a member's name would match too, which is
// why essl_precision_resolve_type asks only when it is not resolving a parameter.
bool essl_pis_block_member(const essl_precision_context *context, const char *name, int32_t length)
{
    return context->block_members != nullptr && name != nullptr &&
           cmpbep_dict_contains(context->block_members, name, length);
}

// Shared variables marked precise and local precise sources compute in highp.
bool essl_pforced_high(const essl_symbol *symbol)
{
    return ((symbol->qualifiers.storage & ESSL_STORAGE_SHARED) != 0 && symbol->qualifiers.precise) ||
           (symbol->precise_source && symbol->scope_class == ESSL_SCOPE_CLASS_LOCAL);
}

// ---- precise sources ----

// Variables that flow into a variable: an initialiser or assigned value,
// without the arguments of calls.
struct essl_pflow {
    essl_precision_context *context;
    // symbol -> cmpbep_ptr_array of the symbols it takes values from.
    cutils_ptrdict sources;
    // Symbols already flagged whose own sources still have to be followed.
    cmpbep_ptr_array marked;
};

bool essl_pcollect_sources(essl_pflow *flow, essl_symbol *target, essl_node *value)
{
    if (value == nullptr || target == nullptr)
        return true;
    essl_precision_context *context = flow->context;
    void *found = nullptr;
    // One list per target, extended at each assignment to it, so all values that ever reach a
    // variable are gathered whatever their order in the shader. A symbol may appear twice; the
    // flag test in essl_pmark_precise_sources makes the repeat harmless.
    cutils_ptrdict_get(&flow->sources, reinterpret_cast<uintptr_t>(target), &found);
    cmpbep_ptr_array *list = static_cast<cmpbep_ptr_array *>(found);
    if (list == nullptr) {
        list = static_cast<cmpbep_ptr_array *>(cmpbep_pool_alloc(context->temporary, sizeof(cmpbep_ptr_array)));
        if (list == nullptr || !cmpbep_ptr_array_init(list, context->temporary, 4) ||
            cutils_ptrdict_insert(&flow->sources, reinterpret_cast<uintptr_t>(target), list) != 0)
            return false;
    }
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, context->temporary, 16) || !cmpbep_ptr_array_push(&work, value))
        return false;
    while (work.count != 0) {
        essl_node *node = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_VARIABLE_REF && !cmpbep_ptr_array_push(list, node->datum.symbol))
            return false;
        // A call ends the descent, while operands of built-in calls are followed. For x = a + f(b)
        // the list of x gets a but not b.
        if (kind == ESSL_NODE_FUNCTION_CALL)
            continue;
        for (uint32_t i = 0; i < node->child_count; i++)
            if (node->children[i] != nullptr && !cmpbep_ptr_array_push(&work, node->children[i]))
                return false;
    }
    return true;
}

// Sees initialisers and assignments, the two ways a value is recorded as flowing into a variable.
// Other nodes pass through unchanged.
bool essl_pflow_after(essl_precision_context *, essl_pframe *frame, void *user)
{
    essl_pflow *flow = static_cast<essl_pflow *>(user);
    essl_node *node = frame->node;
    const uint32_t kind = essl_node_kind(node);
    essl_symbol *target = nullptr;
    essl_node *value = nullptr;
    if (kind == ESSL_NODE_VARIABLE_DECL) {
        target = node->op.symbol;
        value = node->child_count != 0 ? node->children[0] : nullptr;
    } else if (kind == ESSL_NODE_ASSIGN && node->child_count == 2) {
        target = essl_node_get_lvalue_symbol(node->children[0]);
        value = node->children[1];
    } else
        return true;
    if (target == nullptr)
        return true;
    // The starting points: variables declared precise or invariant. The flag is set together with
    // the push, so a variable with many assignments enters the work list once.
    if ((target->qualifiers.precise || target->qualifiers.invariant) && !target->precise_source) {
        target->precise_source = 1;
        if (!cmpbep_ptr_array_push(&flow->marked, target))
            return false;
    }
    // Recorded for every target, precise or not, because it may turn out to feed a precise
    // variable that is met later in the walk.
    return essl_pcollect_sources(flow, target, value);
}

// Collects all flows first and only then spreads the flag backwards along them. With a precise, a
// = b and b = c, popping a flags b, and popping b flags c.
bool essl_pmark_precise_sources(essl_precision_context *context, essl_node *unit)
{
    essl_pflow flow;
    flow.context = context;
    if (cutils_ptrdict_init(
            &flow.sources, context->temporary,
            [](void *pool, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size); },
            nullptr) == nullptr ||
        !cmpbep_ptr_array_init(&flow.marked, context->temporary, 16))
        return false;
    if (!essl_pwalk(context, &unit, essl_pwalker{nullptr, essl_pflow_after, &flow}))
        return false;
    while (flow.marked.count != 0) {
        essl_symbol *symbol = static_cast<essl_symbol *>(cmpbep_ptr_array_pop(&flow.marked));
        void *found = nullptr;
        cutils_ptrdict_get(&flow.sources, reinterpret_cast<uintptr_t>(symbol), &found);
        const cmpbep_ptr_array *list = static_cast<const cmpbep_ptr_array *>(found);
        for (uint32_t i = 0; list != nullptr && i < list->count; i++) {
            essl_symbol *source = static_cast<essl_symbol *>(list->items[i]);
            // Also ends cycles: with a = b and b = a, the second visit finds the flag set and
            // pushes nothing.
            if (source->precise_source)
                continue;
            source->precise_source = 1;
            if (!cmpbep_ptr_array_push(&flow.marked, source))
                return false;
        }
    }
    return true;
}

// ---- the built-in precision table ----

struct essl_pbuiltin_row {
    // Both ends of the range are included. No number falls into two rows, so the order of the rows
    // has no effect on the lookup.
    uint32_t first;
    uint32_t last;
    // Wanted precision of the first four arguments, 0 for none.
    uint8_t wanted[4];
    // 0: none recorded.
    uint8_t call;
    // The wanted precision is passed down although the call records none.
    uint8_t pass_down;
};

// Read by field, {170, 170, {2, 0, 0, 0}, 3, 0} records 3 for the call and wants its first
// argument in 2. The row for 205 and 206 records nothing for the call but hands 3 to the arguments
// that have no precision, and the row for 253 only converts its first two arguments.
const essl_pbuiltin_row essl_pbuiltin_rows[] = {
    {170, 170, {2, 0, 0, 0}, 3, 0}, {171, 171, {3, 0, 0, 0}, 2, 0}, {162, 165, {3, 0, 0, 0}, 3, 0},
    {167, 167, {3, 0, 0, 0}, 3, 0}, {169, 169, {3, 0, 0, 0}, 3, 0}, {173, 173, {3, 0, 0, 0}, 3, 0},
    {175, 175, {3, 0, 0, 0}, 3, 0}, {197, 197, {3, 0, 0, 0}, 3, 0}, {245, 246, {3, 0, 0, 0}, 3, 0},
    {248, 250, {3, 0, 0, 0}, 3, 0}, {252, 252, {3, 0, 0, 0}, 3, 0}, {201, 202, {3, 3, 0, 0}, 3, 0},
    {244, 244, {3, 3, 0, 0}, 3, 0}, {247, 247, {3, 3, 0, 0}, 3, 0}, {231, 231, {3, 3, 3, 0}, 3, 0},
    {203, 204, {3, 3, 1, 0}, 3, 0}, {205, 206, {3, 3, 3, 3}, 0, 3}, {200, 200, {3, 0, 0, 0}, 1, 0},
    {198, 199, {0, 0, 0, 0}, 1, 0}, {235, 235, {0, 0, 0, 0}, 2, 0}, {237, 238, {0, 0, 0, 0}, 2, 0},
    {166, 166, {0, 0, 0, 0}, 3, 0}, {168, 168, {0, 0, 0, 0}, 3, 0}, {172, 172, {0, 0, 0, 0}, 3, 0},
    {174, 174, {0, 0, 0, 0}, 3, 0}, {209, 221, {0, 0, 0, 0}, 3, 0}, {223, 230, {0, 0, 0, 0}, 3, 0},
    {236, 236, {0, 0, 0, 0}, 3, 0}, {253, 253, {3, 3, 0, 0}, 0, 0},
};

const essl_pbuiltin_row *essl_pbuiltin_row_of(uint32_t number)
{
    for (const essl_pbuiltin_row &row : essl_pbuiltin_rows)
        if (number >= row.first && number <= row.last)
            return &row;
    return nullptr;
}

// Wraps the operand in its slot in a conversion to the precision when it
// has another: its declared precision when it has one (lowp and mediump
// share a type but not their range), else its type's; by_type compares the
// types only.
bool essl_pconvert(essl_precision_context *context, essl_node **slot, uint32_t precision, bool by_type = false)
{
    // A precision of 0 asks for nothing, so callers can pass an unset qualifier without testing
    // it. The slot is written last, so a failed allocation leaves the operand where it was.
    essl_node *operand = *slot;
    if (operand == nullptr || precision == 0 || !essl_ptakes_precision(operand))
        return true;
    const uint32_t declared = by_type ? 0 : essl_precision_of(context, operand);
    // An operand declared 1 is wrapped when 2 is wanted even if both map to the same type. An
    // operand without a record is wrapped only when its type would really change.
    if (declared != 0
            ? declared == precision
            : essl_type_get_precision(operand->type) == essl_type_effective_precision(operand->type, precision))
        return true;
    essl_type *type = essl_type_with_effective_precision(context->hardware, context->types, operand->type, precision);
    if (type == nullptr)
        return false;
    essl_node *wrapper;
    // Matrices change precision through a constructor of their own type.
    if (operand->type->kind != essl_type_get_innermost_kind(operand->type)) {
        // Taken when the type's own kind differs from its innermost kind; the others get a single
        // conversion node.
        wrapper = essl_node_new_constructor(context->pool, 1);
        if (wrapper != nullptr)
            wrapper->children[0] = operand;
    } else
        wrapper = essl_node_new_type_convert(context->pool, ESSL_OP_PRECISION_CONVERT, operand, operand->type);
    if (wrapper == nullptr)
        return false;
    // Copies the operand's type as well, so the converted type has to be stored after it.
    essl_node_copy_type_and_position(wrapper, operand);
    wrapper->type = type;
    // Lets the wrapper answer for its precision like any other operand, so a later request for the
    // same one adds no second wrapper.
    if (cutils_ptrdict_insert(&context->precisions, reinterpret_cast<uintptr_t>(wrapper),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(precision))) != 0)
        return false;
    *slot = wrapper;
    return true;
}

// 1 handled, 0 not in the table, -1 out of memory.
int essl_pbuiltin_call(essl_precision_context *context, essl_node *node)
{
    // First settles the precision of the call, then passes it to arguments without one, and
    // converts the arguments last, when their types are final.
    const uint32_t number = node->op.number;
    const essl_pbuiltin_row *row = essl_pbuiltin_row_of(number);
    uint32_t call = row != nullptr ? row->call : 0;
    // The number alone does not decide here: for this node kind the row's call value is replaced,
    // and only 137 records a precision.
    if (essl_node_kind(node) == ESSL_NODE_BUILTIN_CALL_CLASS4)
        call = number == 137 ? 3 : 0;
    if (row == nullptr && call == 0)
        return 0;
    if (call != 0 && essl_ptakes_precision(node) && !essl_pset(context, node, call))
        return -1;
    // A result that cannot carry a precision still gets the record, because
    // essl_precision_propagate_down does nothing for a node without one.
    if (call != 0 && !essl_ptakes_precision(node) &&
        cutils_ptrdict_insert(&context->precisions, reinterpret_cast<uintptr_t>(node),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(call))) != 0)
        return -1;
    if (row != nullptr && row->pass_down != 0) {
        for (uint32_t i = 0; i < node->child_count; i++) {
            essl_node *argument = node->children[i];
            // Arguments with a precision of their own keep it. The others take the passed value
            // and hand it on to their own operands.
            if (argument != nullptr && essl_precision_of(context, argument) == 0 &&
                !(essl_pset(context, argument, row->pass_down) && essl_precision_propagate_down(context, argument)))
                return -1;
        }
    } else if (call != 0 && !essl_precision_propagate_down(context, node))
        return -1;
    for (uint32_t i = 0; row != nullptr && i < node->child_count && i < 4; i++) {
        const uint32_t wanted = row->wanted[i];
        // A wanted 1 is requested as 2. Comparing types only means that an argument already
        // computing in the right type is left unwrapped, whatever precision it was declared with.
        if (wanted != 0 && !essl_pconvert(context, &node->children[i], wanted == 3 ? 3 : 2, true))
            return -1;
    }
    return 1;
}

// ---- visiting ----

// The largest operand precision; a lowp int in a float result is mediump.
bool essl_pcompute_expression(essl_precision_context *context, essl_node *node)
{
    if (!essl_ptakes_precision(node))
        return true;
    uint32_t highest = 0;
    bool lowp_int = false;
    // The condition of a conditional only selects a value, so its precision does not count towards
    // the result.
    const uint32_t from = essl_node_kind(node) == ESSL_NODE_CONDITIONAL ? 1 : 0;
    for (uint32_t i = from; i < node->child_count; i++) {
        const essl_node *operand = node->children[i];
        if (operand == nullptr)
            continue;
        const uint32_t p = essl_precision_of(context, operand);
        if (p > highest)
            highest = p;
        if (p == 1 && operand->type != nullptr && essl_type_get_innermost_kind(operand->type) == ESSL_TYPE_INT)
            lowp_int = true;
    }
    // Happens when the operands are constants only, for example. The node stays without precision,
    // and essl_papply_defaults decides next.
    if (highest == 0)
        return true;
    if (highest == 1 && lowp_int && essl_type_get_innermost_kind(node->type) == ESSL_TYPE_FLOAT)
        highest = 2;
    // With a mediump variable times a constant the highest is 2: the product gets 2, and the
    // constant, which had none, receives 2 from it.
    return essl_pset(context, node, highest) && essl_precision_propagate_down(context, node);
}

// Constants wait for the precision of what they meet, which passes it down
// (or takes the default itself).
bool essl_papply_defaults(essl_precision_context *context, essl_node *node)
{
    if (!essl_pis_expression(node) || !essl_ptakes_precision(node) || essl_precision_of(context, node) != 0 ||
        essl_node_kind(node) == ESSL_NODE_CONSTANT)
        return true;
    // Calls and operators that found no precision in their operands end here, and the default then
    // flows down to the constants below them.
    const uint32_t precision = essl_pdefault_of(context, node->type);
    if (precision != 0)
        return essl_pset(context, node, precision) && essl_precision_propagate_down(context, node);
    _essl_error_report(context->log, ESSL_ERROR_CODE_PRECISION_S0032, node->source_offset,
                       "no default precision defined for expression\n");
    // The error is logged and the walk continues; false would be taken for lack of memory.
    return true;
}

// A function without a body has no parameter symbols to update, so null is a normal answer and not
// a failure.
essl_symbol *essl_pparameter_symbol(const essl_symbol *function, const essl_var_decl *parameter)
{
    const essl_node *body = function->definition;
    if (body == nullptr || body->op.scope == nullptr || parameter->name.ptr == nullptr)
        return nullptr;
    const essl_scope *scope = body->op.scope;
    essl_symbol *symbol = essl_scope_lookup_local(scope, parameter->name.ptr, parameter->name.len);
    // A local in the body's scope may carry the parameter's name and hide it. The search then
    // moves to the enclosing scope, and the final class test keeps a global of that name from
    // being returned.
    if (symbol == nullptr || symbol->scope_class != ESSL_SCOPE_CLASS_PARAMETER)
        symbol = essl_scope_lookup_local(scope->parent, parameter->name.ptr, parameter->name.len);
    return symbol != nullptr && symbol->scope_class == ESSL_SCOPE_CLASS_PARAMETER ? symbol : nullptr;
}

bool essl_pfunction(essl_precision_context *context, essl_symbol *function)
{
    essl_type *type =
        essl_precision_resolve_type(context, function->type, &function->qualifiers, ESSL_PRECISION_DECL_FUNCTION,
                                    function->name, function->name_length, 0, function->source_value);
    // A null result is a failure only when there was a type to resolve.
    if (type == nullptr && function->type != nullptr)
        return false;
    function->type = type;
    // Left in the context for the return statements of the body, which are visited after this
    // function runs on the way down.
    context->return_precision = function->qualifiers.precision;
    context->return_type = type;
    for (essl_var_decl *parameter = function->parameters; parameter != nullptr; parameter = parameter->next) {
        essl_type *resolved =
            essl_precision_resolve_type(context, parameter->type, &parameter->qualifiers, ESSL_PRECISION_DECL_PARAMETER,
                                        parameter->name.ptr, parameter->name.len, 1, parameter->source_offset);
        if (resolved == nullptr)
            return false;
        parameter->type = resolved;
        essl_symbol *symbol = essl_pparameter_symbol(function, parameter);
        if (symbol != nullptr) {
            // The declaration list and the symbol hold the type separately. References copy the
            // symbol's type, so without this the body would compute in the unresolved one.
            symbol->type = resolved;
            symbol->qualifiers.precision = parameter->qualifiers.precision;
        }
    }
    return true;
}

// Runs on the way up, when the initialiser has already been visited. It resolves the type, applies
// the cases forced to highp, records the result for the node and then gives it to an initialiser
// that still has none.
bool essl_pvariable_declaration(essl_precision_context *context, essl_node *node)
{
    essl_symbol *symbol = node->op.symbol;
    if (symbol == nullptr || symbol->type == nullptr)
        return true;
    const bool uniform_or_buffer = essl_pis_uniform_or_buffer(&symbol->qualifiers);
    // Read inside essl_precision_resolve_type, where it also reaches nested members. It must be
    // cleared right after the call, before the failure test, or later declarations would become
    // highp too.
    context->force_highp = uniform_or_buffer && (essl_pis_block_type(symbol->type) ||
                                                 essl_pis_block_member(context, symbol->name, symbol->name_length));
    // Anonymous variables cannot be used: no default is asked of them.
    const bool internal = essl_symbol_name_is_internal(symbol);
    essl_type *type =
        essl_precision_resolve_type(context, symbol->type, &symbol->qualifiers, ESSL_PRECISION_DECL_VARIABLE,
                                    internal ? nullptr : symbol->name, symbol->name_length, 0, symbol->source_value);
    context->force_highp = 0;
    if (type == nullptr)
        return false;
    symbol->type = type;
    // Overrides a declared lower precision, and comes after the type is resolved because it works
    // on that result. The qualifier is raised along with the type so that references and
    // conversions agree with it.
    if (essl_pforced_high(symbol)) {
        symbol->qualifiers.precision = ESSL_PRECISION_HIGH;
        if ((symbol->type = essl_type_with_effective_precision(context->hardware, context->types, type,
                                                               ESSL_PRECISION_HIGH)) == nullptr)
            return false;
    }
    const uint32_t precision = symbol->qualifiers.precision;
    if (precision != 0 && cutils_ptrdict_insert(&context->precisions, reinterpret_cast<uintptr_t>(node),
                                                reinterpret_cast<void *>(static_cast<uintptr_t>(precision))) != 0)
        return false;
    essl_node *value = node->child_count != 0 ? node->children[0] : nullptr;
    // In a mediump declaration initialised with 1.0 the constant is still open and takes 2 here.
    // An initialiser with its own precision is kept and converted by the later walk.
    if (value != nullptr && precision != 0 && essl_precision_of(context, value) == 0 &&
        !(essl_pset(context, value, precision) && essl_precision_propagate_down(context, value)))
        return false;
    // The node is stored rather than the symbol, and essl_pshared_within_limit reads it back as a
    // node. The set keeps one entry however often a node is inserted.
    if ((symbol->qualifiers.storage & ESSL_STORAGE_SHARED) != 0 && !cmpbep_ptr_set_insert(&context->shared, node))
        return false;
    return true;
}

bool essl_pvariable_reference(essl_precision_context *context, essl_node *node)
{
    essl_symbol *symbol = node->datum.symbol;
    if (symbol == nullptr)
        return true;
    // The reference computes in the type its declaration resolved to.
    if (symbol->type != nullptr)
        node->type = symbol->type;
    uint32_t precision = symbol->qualifiers.precision;
    // A whole block counts as highp whatever its qualifier says, and a symbol forced high gets the
    // same answer here as at its declaration.
    if (essl_pforced_high(symbol) || essl_pis_block_type(symbol->type))
        precision = ESSL_PRECISION_HIGH;
    return precision == 0 || essl_pset(context, node, precision);
}

// Arguments without precision take their parameters' (or members').
bool essl_parguments_from(essl_precision_context *context, essl_node *node, const essl_var_decl *declarations)
{
    // Pairs arguments and declarations by position and stops at the shorter of the two. Arguments
    // that already have a precision are left for essl_pconvert_declared.
    for (uint32_t i = 0; i < node->child_count && declarations != nullptr; i++, declarations = declarations->next) {
        essl_node *argument = node->children[i];
        const uint32_t wanted = declarations->qualifiers.precision;
        if (argument == nullptr || wanted == 0 || essl_precision_of(context, argument) != 0)
            continue;
        if (!essl_pset(context, argument, wanted) || !essl_precision_propagate_down(context, argument))
            return false;
    }
    return true;
}

// Null for any other callee category; such calls are then given a precision from their operands
// and are skipped when arguments are converted.
const essl_symbol *essl_puser_callee(const essl_node *node)
{
    const essl_symbol *callee = static_cast<const essl_symbol *>(node->datum.call.callee);
    return callee != nullptr && callee->category == ESSL_SYMBOL_FUNCTION ? callee : nullptr;
}

bool essl_pfunction_call(essl_precision_context *context, essl_node *node)
{
    const essl_symbol *callee = essl_puser_callee(node);
    if (callee == nullptr)
        return essl_pcompute_expression(context, node);
    // A function without a recorded precision falls back to the default in effect where it is
    // called. The result's precision is not passed into the arguments, which follow the parameters
    // instead.
    uint32_t precision = callee->qualifiers.precision;
    if (precision == 0 && callee->type != nullptr)
        precision = essl_pdefault_of(context, callee->type);
    if (precision != 0 && !essl_pset(context, node, precision))
        return false;
    return essl_parguments_from(context, node, callee->parameters);
}

bool essl_pconstructor(essl_precision_context *context, essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    const bool array = node->type->kind == ESSL_TYPE_ARRAY || node->type->kind == ESSL_TYPE_UNSIZED_ARRAY;
    if (kind == ESSL_NODE_CONSTRUCTOR && !array)
        return essl_pcompute_expression(context, node);
    // Empty qualifiers for the resolution to fill in; the precision found for an array is read
    // back from them below.
    essl_qualifiers q;
    essl_qualifiers_init(&q);
    const char *name = nullptr;
    int32_t length = 0;
    if (array) {
        name = essl_type_to_string(context->pool, node->type);
        if (name == nullptr)
            return false;
        length = static_cast<int32_t>(strlen(name));
    } else {
        // For a struct type these two fields are read as its name and the length of that name, not
        // as a size and a precision.
        name = node->type->size.name;
        length = static_cast<int32_t>(node->type->precision);
    }
    essl_type *type = essl_precision_resolve_type(context, node->type, &q,
                                                  array ? ESSL_PRECISION_DECL_VARIABLE : ESSL_PRECISION_DECL_STRUCT,
                                                  name, length, 0, node->source_offset);
    if (type == nullptr)
        return false;
    node->type = type;
    // An array only records its precision. Its elements are not touched here, and
    // essl_precision_propagate_down stops at array constructors as well.
    if (array)
        return q.precision == 0 ||
               cutils_ptrdict_insert(&context->precisions, reinterpret_cast<uintptr_t>(node),
                                     reinterpret_cast<void *>(static_cast<uintptr_t>(q.precision))) == 0;
    // Uses the members of the resolved copy, whose qualifiers now contain the defaults; the
    // members of the type passed in may still be without one.
    return essl_parguments_from(context, node, type->members);
}

// Selections from uniform and buffer blocks are highp; other members have
// their declared precision.
bool essl_pselection(essl_precision_context *context, essl_node *node)
{
    const essl_node *base = node->child_count != 0 ? node->children[0] : nullptr;
    const essl_symbol *symbol = base != nullptr ? essl_node_get_lvalue_symbol(base) : nullptr;
    // Decided by the variable at the root of the expression, so any depth of selection or indexing
    // inside such a block gives highp.
    if (symbol != nullptr && essl_pis_uniform_or_buffer(&symbol->qualifiers) && essl_pis_block_type(symbol->type))
        return essl_pset(context, node, ESSL_PRECISION_HIGH);
    // A member without a declared precision falls through and takes the highest precision among
    // the operands.
    if (essl_node_kind(node) == ESSL_NODE_UNARY && node->op.number == ESSL_OP_MEMBER_SELECT &&
        node->datum.member != nullptr && node->datum.member->qualifiers.precision != 0)
        return essl_pset(context, node, node->datum.member->qualifiers.precision);
    return essl_pcompute_expression(context, node);
}

bool essl_pvisit_expression(essl_precision_context *context, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_REF:
        return essl_pvariable_reference(context, node);
    case ESSL_NODE_CONSTANT:
        // A constant whose type carries a precision stays open until something it is combined with
        // hands one down. The others are recorded as highp at once.
        return essl_ptakes_precision(node) || essl_pset(context, node, ESSL_PRECISION_HIGH);
    case ESSL_NODE_FUNCTION_CALL:
        return essl_pfunction_call(context, node);
    case ESSL_NODE_CONSTRUCTOR:
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        return essl_pconstructor(context, node);
    case ESSL_NODE_BUILTIN_CALL:
    case ESSL_NODE_BUILTIN_CALL_CLASS4:
        switch (essl_pbuiltin_call(context, node)) {
        case 1:
            return true;
        case 0:
            return essl_pcompute_expression(context, node);
        default:
            return false;
        }
    case ESSL_NODE_UNARY:
        if (node->op.number == ESSL_OP_MEMBER_SELECT || node->op.number == ESSL_OP_FIELD_SELECT)
            return essl_pselection(context, node);
        return essl_pcompute_expression(context, node);
    case ESSL_NODE_BINARY:
        if (node->op.number == ESSL_OP_INDEX)
            return essl_pselection(context, node);
        return essl_pcompute_expression(context, node);
    default:
        return essl_pcompute_expression(context, node);
    }
}

bool essl_pscoped(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_COMPOUND && node->op.scope != nullptr;
}

// Starts as a copy of the enclosing table, so outer defaults remain visible while changes inside
// the scope reach only the copy. Dropping it is just a step back along up, since the memory
// belongs to the temporary pool.
bool essl_ppush_table(essl_precision_context *context)
{
    essl_precision_table *table =
        static_cast<essl_precision_table *>(cmpbep_pool_alloc(context->temporary, sizeof(essl_precision_table)));
    if (table == nullptr)
        return false;
    memcpy(table->kinds, context->table->kinds, sizeof(table->kinds));
    table->up = context->table;
    context->table = table;
    return true;
}

bool essl_pvisit_before(essl_precision_context *context, essl_pframe *frame, void *)
{
    essl_node *node = frame->node;
    if (essl_pscoped(node)) {
        // Set before the allocation is tried; on failure the whole walk ends, so a table that was
        // never pushed is not popped.
        frame->pushed_table = 1;
        return essl_ppush_table(context);
    }
    // Done on the way down because the body needs the resolved parameter types and the return
    // precision.
    if (essl_node_kind(node) == ESSL_NODE_FUNCTION_DECL && node->op.symbol != nullptr)
        return essl_pfunction(context, node->op.symbol);
    return true;
}

bool essl_pvisit_after(essl_precision_context *context, essl_pframe *frame, void *)
{
    essl_node *node = frame->node;
    if (frame->pushed_table)
        context->table = context->table->up;
    switch (essl_node_kind(node)) {
    case ESSL_NODE_PRECISION_DECL: {
        // Changes the current table directly. Children are visited in order, so the new default
        // holds for the statements that follow in the same scope and ends with it. A kind outside
        // the table is ignored.
        const uint32_t kind = node->datum.precision_decl.type_kind;
        if (kind != ESSL_TYPE_UNKNOWN && kind < ESSL_PRECISION_KIND_COUNT)
            context->table->kinds[kind] = static_cast<uint8_t>(node->datum.precision_decl.precision);
        return true;
    }
    case ESSL_NODE_VARIABLE_DECL:
        return essl_pvariable_declaration(context, node);
    case ESSL_NODE_RETURN: {
        essl_node *value = node->child_count != 0 ? node->children[0] : nullptr;
        // Gives the function's precision only to a value that has none. One with a different
        // precision is wrapped in the conversion walk.
        if (value == nullptr || context->return_precision == 0 || essl_precision_of(context, value) != 0)
            return true;
        return essl_pset(context, value, context->return_precision) && essl_precision_propagate_down(context, value);
    }
    default:
        break;
    }
    // Untyped nodes are left to the checker that types them.
    if (!essl_pis_expression(node) || node->type == nullptr)
        return true;
    // The default comes second, as it may only fill what the operands left open.
    return essl_pvisit_expression(context, node) && essl_papply_defaults(context, node);
}

// ---- conversions ----

bool essl_pconvert_all(essl_precision_context *context, essl_node *node, uint32_t from, uint32_t precision)
{
    for (uint32_t i = from; i < node->child_count; i++)
        if (!essl_pconvert(context, &node->children[i], precision))
            return false;
    return true;
}

// The ranges 162 to 175 and 197 to 206 all have rows in essl_pbuiltin_rows, so essl_pbuiltin_call
// has already treated their arguments. Converting them again by declared precision would undo the
// choice of comparing types only.
bool essl_pleft_alone(uint32_t op)
{
    return op == ESSL_OP_MEMBER_SELECT || (op >= 43 && op <= 48) || (op >= 162 && op <= 175) ||
           (op >= 197 && op <= 206);
}

bool essl_pcompares(uint32_t op)
{
    return (op >= 23 && op <= 42) || op == 160 || op == 161;
}

// A comparison converts its operands to the first one's precision; its
// own result converts back to the type it had.
bool essl_pcomparison(essl_precision_context *context, essl_pframe *frame)
{
    essl_node *node = frame->node;
    const essl_node *first = node->children[0];
    // The target is the precision recorded for the comparison node; the first operand contributes
    // its type, from which the effective precision is worked out.
    const uint32_t precision = essl_precision_of(context, node);
    if (precision == 0)
        return true;
    const uint32_t effective = essl_type_effective_precision(first->type, precision);
    if (!essl_pconvert_all(context, node, 0, precision))
        return false;
    // Nothing to wrap when the result carries no precision or already has the effective one.
    if (!essl_ptakes_precision(node) || essl_type_get_precision(node->type) == effective)
        return true;
    // The comparison itself takes the precision it computes in, and the wrapper around it takes
    // the former type, so the parent still sees the type it was checked with. The wrapper has no
    // recorded precision, so a parent converting it compares types.
    essl_type *former = node->type;
    essl_type *type = essl_type_with_precision(context->types, former, effective);
    if (type == nullptr)
        return false;
    node->type = type;
    essl_node *wrapper = essl_node_new_type_convert(context->pool, ESSL_OP_PRECISION_CONVERT, node, type);
    if (wrapper == nullptr)
        return false;
    essl_node_copy_type_and_position(wrapper, node);
    wrapper->type = former;
    *frame->slot = wrapper;
    return true;
}

// Selects which operands must match the node. When the node has no recorded precision nothing is
// converted, since essl_pconvert ignores 0.
bool essl_poperator(essl_precision_context *context, essl_pframe *frame)
{
    essl_node *node = frame->node;
    const uint32_t op = node->op.number;
    if (essl_pleft_alone(op) || node->child_count == 0)
        return true;
    const essl_node *first = node->children[0];
    if (essl_pcompares(op) && first != nullptr && essl_ptakes_precision(first) && first->type->kind != ESSL_TYPE_MATRIX)
        return essl_pcomparison(context, frame);
    const uint32_t precision = essl_precision_of(context, node);
    // Only the indexed value has to match the result; the index keeps its own precision.
    if (op == ESSL_OP_INDEX)
        return essl_pconvert(context, &node->children[0], precision);
    // The second operand is the value of the expression, so the first keeps its precision.
    if (op == ESSL_OP_COMMA)
        return node->child_count < 2 || essl_pconvert(context, &node->children[1], precision);
    return essl_pconvert_all(context, node, 0, precision);
}

// The counterpart of essl_parguments_from: that one fills arguments without a precision, this one
// wraps those whose precision differs from the declaration.
bool essl_pconvert_declared(essl_precision_context *context, essl_node *node, const essl_var_decl *declarations)
{
    for (uint32_t i = 0; i < node->child_count && declarations != nullptr; i++, declarations = declarations->next)
        if (!essl_pconvert(context, &node->children[i], declarations->qualifiers.precision))
            return false;
    return true;
}

bool essl_pconversions_before(essl_precision_context *context, essl_pframe *frame, void *)
{
    const essl_node *node = frame->node;
    // Set again because this is a new walk: the context still holds the precision of the last
    // function from the previous one.
    if (essl_node_kind(node) == ESSL_NODE_FUNCTION_DECL && node->op.symbol != nullptr)
        context->return_precision = node->op.symbol->qualifiers.precision;
    return true;
}

// Runs after the children, so an operand already has its final form, wrapper included, when its
// parent compares it. Nodes without a type are left as they are.
bool essl_pconversions_after(essl_precision_context *context, essl_pframe *frame, void *)
{
    essl_node *node = frame->node;
    switch (essl_node_kind(node)) {
    case ESSL_NODE_UNARY:
    case ESSL_NODE_BINARY:
    case ESSL_NODE_ASSIGN:
    case ESSL_NODE_BUILTIN_CALL:
        return node->type == nullptr || essl_poperator(context, frame);
    case ESSL_NODE_VECTOR_COMBINE:
        return node->type == nullptr || essl_pconvert_all(context, node, 0, essl_precision_of(context, node));
    case ESSL_NODE_CONDITIONAL:
        return node->type == nullptr || essl_pconvert_all(context, node, 1, essl_precision_of(context, node));
    case ESSL_NODE_FUNCTION_CALL: {
        const essl_symbol *callee = essl_puser_callee(node);
        return callee == nullptr || essl_pconvert_declared(context, node, callee->parameters);
    }
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        return node->type == nullptr || essl_pconvert_declared(context, node, node->type->members);
    // A return without a value has no child to convert, and a function without a return precision
    // converts nothing.
    case ESSL_NODE_RETURN:
        return node->child_count == 0 || essl_pconvert(context, &node->children[0], context->return_precision);
    case ESSL_NODE_VARIABLE_DECL:
        return node->op.symbol == nullptr || node->child_count == 0 ||
               essl_pconvert(context, &node->children[0], node->op.symbol->qualifiers.precision);
    default:
        return true;
    }
}

// ---- the shared limit ----

bool essl_pshared_within_limit(essl_precision_context *context)
{
    // Summed in 64 bits, and each size saturates: no total wraps to a
    // small number.
    uint64_t total = 0;
    cmpbep_ptr_set_iter iter;
    cmpbep_ptr_set_iter_init(&iter, &context->shared);
    for (void *item = cmpbep_ptr_set_iter_next(&iter); item != nullptr; item = cmpbep_ptr_set_iter_next(&iter)) {
        const essl_symbol *symbol = static_cast<const essl_node *>(item)->op.symbol;
        // The size depends on the address space and on the matrix and block layout of the
        // variable, so all of them are passed along.
        const uint64_t size = essl_type_get_size(symbol->type, essl_pshared_address_space, symbol->qualifiers.row_major,
                                                 symbol->qualifiers.block_layout);
        // With a total 10 below the maximum and a size of 20, the comparison catches the overflow
        // before the addition and the total stays at the maximum.
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
    if (total <= ESSL_SHARED_LIMIT)
        return true;
    // Reported at offset 0 because the sum of all variables is at fault, not one declaration. A
    // total equal to the limit is accepted.
    _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, 0, "Too many shared variables declared\n");
    return false;
}

} // namespace

uint32_t essl_precision_default_int(const lir_target *target)
{
    return target->kind == LIR_SHADER_FRAGMENT ? ESSL_PRECISION_MEDIUM : ESSL_PRECISION_HIGH;
}

int essl_precision_context_init(essl_precision_context *context, cmpbep_pool *pool, cmpbep_pool *temporary,
                                const lir_target *target, essl_extension_state *extensions, essl_type_store *types,
                                essl_error_log *log, cmpbep_dict *block_members)
{
    // Clears all state first, including the forced highp flag, the return precision and the block
    // member dictionary that may be null.
    memset(context, 0, sizeof(*context));
    context->pool = pool;
    context->temporary = temporary;
    context->target = target;
    context->extensions = extensions;
    context->types = types;
    context->log = log;
    // Points into the target's options, so the target has to outlive the context.
    context->hardware = &target->options->gpu;
    context->block_members = block_members;
    // No function for freeing is given: the entries live in the pool and go away with it.
    if (cutils_ptrdict_init(
            &context->precisions, pool,
            [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); },
            nullptr) == nullptr)
        return 0;
    cmpbep_ptr_set_init(&context->shared, pool);
    context->table = static_cast<essl_precision_table *>(cmpbep_pool_alloc(pool, sizeof(essl_precision_table)));
    if (context->table == nullptr)
        return 0;
    // Zero means that a kind has no default, so the entries set below are the complete list. This
    // outermost table also has no table above it.
    memset(context->table, 0, sizeof(*context->table));
    uint8_t *kinds = context->table->kinds;
    const bool fragment = target->kind == LIR_SHADER_FRAGMENT;
    // A fragment shader has no default for float. Until a precision statement sets one, a float
    // declared without a qualifier is reported by essl_precision_resolve_type.
    kinds[ESSL_TYPE_FLOAT] = fragment ? 0 : 3;
    kinds[ESSL_TYPE_INT] = static_cast<uint8_t>(essl_precision_default_int(target));
    kinds[ESSL_TYPE_BOOL] = 2;
    kinds[ESSL_TYPE_SAMPLER_2D] = 1;
    kinds[essl_psampler_cube_kind] = 1;
    kinds[essl_pexternal_sampler_kind] = 1;
    kinds[essl_psampler_y2y_kind] = 1;
    kinds[ESSL_TYPE_YUV_CSC_STANDARD] = 1;
    kinds[ESSL_TYPE_ATOMIC_UINT] = 3;
    if (essl_extension_get_behaviour(extensions, ESSL_EXT_EXT_SHADOW_SAMPLERS) != ESSL_BEHAVIOUR_DISABLED)
        kinds[essl_pshadow_sampler_kind] = 1;
    return 1;
}

// Gives the recorded precision, not the one in the node's type. Zero means nothing was recorded,
// which the pass takes as permission to fill one in.
uint32_t essl_precision_of(const essl_precision_context *context, const essl_node *node)
{
    void *value = nullptr;
    if (cutils_ptrdict_get(&context->precisions, reinterpret_cast<uintptr_t>(node), &value) != 0)
        return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

essl_type *essl_precision_resolve_type(essl_precision_context *context, essl_type *type, essl_qualifiers *qualifiers,
                                       uint32_t decl_kind, const char *name, int32_t name_length, int parameter,
                                       uint32_t at)
{
    // Null stands both for a missing type and for lack of memory, so callers that accept a missing
    // type have to test for it themselves.
    if (type == nullptr)
        return nullptr;
    cmpbep_pool *pool = context->pool;
    if (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY) {
        // The element shares the array's qualifiers, so the precision found at the innermost type
        // ends up in the qualifiers of the declaration. The array type is cloned and the one
        // passed in keeps its old element.
        essl_type *element = essl_precision_resolve_type(context, type->element, qualifiers, decl_kind, name,
                                                         name_length, parameter, at);
        essl_type *copy = element != nullptr ? essl_type_clone(pool, type) : nullptr;
        if (copy != nullptr)
            copy->element = element;
        return copy;
    }
    if (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK) {
        // Members are copied one by one because their precision is written into their qualifiers.
        // Doing that in place would change every other user of the struct, which may stand under
        // different defaults.
        essl_type *copy = essl_type_clone(pool, type);
        if (copy == nullptr)
            return nullptr;
        essl_var_decl **tail = &copy->members;
        for (const essl_var_decl *member = type->members; member != nullptr; member = member->next) {
            essl_var_decl *own = static_cast<essl_var_decl *>(cmpbep_pool_alloc(pool, sizeof(essl_var_decl)));
            if (own == nullptr)
                return nullptr;
            *own = *member;
            // The copied member still names the original struct as its owner and the original next
            // member, so both are replaced before it is linked into the new list.
            own->owner = copy;
            own->next = nullptr;
            own->type =
                essl_precision_resolve_type(context, member->type, &own->qualifiers, ESSL_PRECISION_DECL_MEMBER,
                                            member->name.ptr, member->name.len, parameter, member->source_offset);
            if (own->type == nullptr)
                return nullptr;
            *tail = own;
            tail = &own->next;
        }
        return copy;
    }
    if (!essl_type_carries_precision(type))
        return type;
    uint32_t declared = qualifiers != nullptr ? qualifiers->precision : 0;
    // An explicit qualifier wins, and the default of the current scope fills in only when there is
    // none.
    if (declared == 0)
        declared = essl_pdefault_of(context, type);
    const uint32_t kind = essl_type_get_innermost_kind(type);
    // Reported only when a name is given, which is how anonymous variables avoid the error. Work
    // then goes on with precision 0 and a type is still returned.
    if (declared == 0 && essl_type_kind_precision_qualifiable(kind) && name != nullptr) {
        const char *text = cmpbep_string_to_cstr(pool, name, name_length);
        if (text == nullptr)
            return nullptr;
        _essl_error_report(context->log,
                           decl_kind == ESSL_PRECISION_DECL_FUNCTION ? ESSL_ERROR_CODE_PRECISION_S0033
                                                                     : ESSL_ERROR_CODE_PRECISION_S0032,
                           at, "no default precision defined for %s '%s'\n", essl_pdecl_kind_names[decl_kind], text);
    }
    if (qualifiers != nullptr)
        qualifiers->precision = declared & 3u;
    // Raises the type alone: the qualifiers written just above keep the declared value. A mediump
    // uniform block member therefore has 2 in its qualifiers and a highp type.
    const bool high = context->force_highp || (qualifiers != nullptr && essl_pis_uniform_or_buffer(qualifiers) &&
                                               !parameter && essl_pis_block_member(context, name, name_length));
    return essl_type_with_effective_precision(context->hardware, context->types, type,
                                              high ? ESSL_PRECISION_HIGH : declared);
}

// Hands a node's precision to the operands that have none, and from those to theirs. An operand
// with its own precision stops the descent on its side, so nothing already decided is overwritten.
// Returns 0 only when memory runs out.
int essl_precision_propagate_down(essl_precision_context *context, essl_node *node)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, context->temporary, 8) || !cmpbep_ptr_array_push(&work, node))
        return 0;
    while (work.count != 0) {
        essl_node *n = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        const uint32_t kind = essl_node_kind(n);
        const bool array_constructor = kind == ESSL_NODE_CONSTRUCTOR && n->type != nullptr &&
                                       (n->type->kind == ESSL_TYPE_ARRAY || n->type->kind == ESSL_TYPE_UNSIZED_ARRAY);
        // Their arguments follow parameters, members or the element type. The node itself may have
        // received a precision, but it goes no further.
        if (kind == ESSL_NODE_FUNCTION_CALL || kind == ESSL_NODE_STRUCT_CONSTRUCTOR || array_constructor)
            continue;
        const uint32_t precision = essl_precision_of(context, n);
        if (precision == 0)
            continue;
        // The condition is left out here just as in essl_pcompute_expression, where it does not
        // count towards the result.
        const uint32_t from = kind == ESSL_NODE_CONDITIONAL ? 1 : 0;
        for (uint32_t i = from; i < n->child_count; i++) {
            essl_node *operand = n->children[i];
            if (operand == nullptr || operand->type == nullptr || !essl_pis_expression(operand) ||
                essl_precision_of(context, operand) != 0)
                continue;
            // Recorded before the push, because a popped node without a precision is skipped.
            if (!essl_pset(context, operand, precision) || !cmpbep_ptr_array_push(&work, operand))
                return 0;
        }
    }
    return 1;
}

// A walk of its own, since wrapping needs the final precision on both sides, and a declaration or
// operator met later may still have passed one down. The root is taken by address because its node
// can be replaced as well.
int essl_precision_insert_conversions(essl_precision_context *context, essl_node **root)
{
    if (!essl_pwalk(context, root, essl_pwalker{essl_pconversions_before, essl_pconversions_after, nullptr}))
        return essl_pout_of_memory(context);
    return 1;
}

// The order is fixed: marking sets the flags that essl_pforced_high reads during the visit, the
// visit collects the shared variables for the limit, and conversions need every precision in
// place. A missing default is only logged, so a result of 1 does not prove that no error was
// reported.
int essl_precision_run(essl_precision_context *context, essl_node *unit, int mark)
{
    if (mark && !essl_pmark_precise_sources(context, unit))
        return essl_pout_of_memory(context);
    if (!essl_pwalk(context, &unit, essl_pwalker{essl_pvisit_before, essl_pvisit_after, nullptr}))
        return essl_pout_of_memory(context);
    // Returns 0 directly, since the limit has reported its own error and memory is not the cause.
    if (!essl_pshared_within_limit(context))
        return 0;
    return essl_precision_insert_conversions(context, &unit);
}
