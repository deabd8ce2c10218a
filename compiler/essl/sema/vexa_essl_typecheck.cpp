// The type checker's walk and the checks that need the whole translation
// unit. The walk keeps its own stack: the parser accepts nesting far deeper
// than the thread's stack would survive by recursion.

#include <stdio.h>
#include <string.h>

#include <vector>

#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// Walks the syntax tree with an explicit stack, checks and folds nodes after their children, and
// then runs the checks that need the finished tree. essl_typecheck is the entry for a translation
// unit and needs a context set up by essl_typecheck_init; essl_typecheck_node does the walk, and
// essl_typecheck_single_node picks the rule for a node. The context carries the state between
// them: the switch stack, the return flag, the called functions and the declaration map. A null
// node means the check ended, but some errors are only logged and the walk goes on. The rest are
// helpers that compare, search, count and print types.
const uint32_t essl_psampler_external = 9;

// One node whose children are being visited. next is the index of the child to visit next, so next
// - 1 is the child now being checked.
struct essl_pframe {
    essl_node *node;
    essl_node *parent;
    uint32_t next;
};

struct essl_pstack {
    cmpbep_pool *pool;
    essl_pframe *frames;
    uint32_t count;
    uint32_t capacity;
};

// Grows by doubling from 64. Growth moves the frames, so a pointer to a frame must not be used
// after a push.
bool essl_pstack_push(essl_pstack *stack, essl_node *node, essl_node *parent)
{
    if (stack->count == stack->capacity) {
        const uint32_t capacity = stack->capacity != 0 ? stack->capacity * 2 : 64;
        essl_pframe *frames =
            static_cast<essl_pframe *>(cmpbep_pool_alloc(stack->pool, sizeof(essl_pframe) * uint64_t(capacity)));
        // Doubling a capacity of 2^31 wraps to 0, which the second test catches.
        if (frames == nullptr || capacity < stack->capacity)
            return false;
        // On the first growth there are no old frames and the pointer is null, which memcpy must
        // not be given.
        if (stack->count != 0)
            memcpy(frames, stack->frames, sizeof(essl_pframe) * stack->count);
        stack->frames = frames;
        stack->capacity = capacity;
    }
    stack->frames[stack->count++] = essl_pframe{node, parent, 0};
    return true;
}

// The result is always null. Functions that return bool compare it with nullptr to get false,
// which marks the log and fails in one statement.
essl_node *essl_pout_of_memory(essl_typecheck_context *context)
{
    _essl_error_set_out_of_memory(context->log);
    return nullptr;
}

void essl_pset_read(essl_node *node, bool read)
{
    node->header =
        static_cast<uint16_t>(read ? node->header | ESSL_NODE_READ_MARK : node->header & ~ESSL_NODE_READ_MARK);
}

bool essl_pis_selection(uint32_t op)
{
    return op == ESSL_OP_FIELD_SELECT || op == ESSL_OP_MEMBER_SELECT || op == ESSL_OP_SWIZZLE;
}

// The value-is-read mark a child gets before it is checked.
void essl_pmark_child(const essl_node *parent, uint32_t index, essl_node *child)
{
    const uint32_t kind = essl_node_kind(parent);
    const uint32_t op = parent->op.number;
    // The target of a plain assignment is written, not read, so its mark is left alone. A compound
    // assignment such as += has another op and falls through to the last line, because it reads
    // its target too.
    if (kind == ESSL_NODE_ASSIGN && op == ESSL_OP_ASSIGN && index == 0)
        return;
    // The call rules decide per parameter direction.
    if (kind == ESSL_NODE_FUNCTION_CALL)
        return;
    // length() asks for the size of its operand and not for its value.
    if (kind == ESSL_NODE_UNARY && op == ESSL_OP_LENGTH_METHOD)
        return;
    // Selecting from a value reads it only if the selection itself is read. In a.b[i].x = v the
    // parts a, a.b and a.b[i] take over the mark of the target, while i is child 1 of the index
    // and is marked read. This needs the parent to be marked before its children, as the walk
    // does.
    if ((kind == ESSL_NODE_UNARY && essl_pis_selection(op)) ||
        (kind == ESSL_NODE_BINARY && op == ESSL_OP_INDEX && index == 0)) {
        essl_pset_read(child, essl_node_is_read(parent));
        return;
    }
    essl_pset_read(child, true);
}

// The lambda captures nothing, so it converts to a plain function pointer; the pool reaches it as
// the opaque first argument.
bool essl_pdict_init(cutils_ptrdict *dict, cmpbep_pool *pool)
{
    return cutils_ptrdict_init(
               dict, pool, [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); },
               nullptr) != nullptr;
}

// A pool copy of a symbol's name for messages.
const char *essl_pname(essl_typecheck_context *context, const essl_symbol *symbol)
{
    // The name is copied by its length and closed with a zero, so that it can be printed with %s.
    char *text = static_cast<char *>(cmpbep_pool_alloc(context->pool, uint64_t(symbol->name_length) + 1));
    if (text == nullptr)
        return nullptr;
    memcpy(text, symbol->name, static_cast<size_t>(symbol->name_length));
    text[symbol->name_length] = '\0';
    return text;
}

// Before the children of node are checked; false after a message or with
// the log marked out of memory.
bool essl_penter(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    if (kind == ESSL_NODE_FUNCTION_DECL) {
        // Only a declaration with a body clears the flag, which essl_pleave reads once that body
        // has been walked.
        if (node->child_count != 0 && node->children[0] != nullptr)
            context->return_seen = 0;
        // The function is declared before its children are visited, so the body is checked with
        // the declaration already handled.
        return essl_typecheck_function_declaration(context, node) != nullptr;
    }
    if (kind == ESSL_NODE_SWITCH) {
        essl_switch_context *s =
            static_cast<essl_switch_context *>(cmpbep_pool_alloc(context->temporary, sizeof(essl_switch_context)));
        if (s == nullptr || !essl_pdict_init(&s->case_labels, context->temporary))
            return essl_pout_of_memory(context) != nullptr;
        // Switches nest: the new context is linked to the outer one, and essl_pleave restores
        // that.
        s->previous = context->switch_stack;
        // This is still the unchecked condition; essl_typecheck_node replaces it once the checked
        // node is known.
        s->condition = node->child_count != 0 ? node->children[0] : nullptr;
        context->switch_stack = s;
    }
    return true;
}

// After the children: the node's own rules, then folding.
essl_node *essl_pleave(essl_typecheck_context *context, essl_node *node, essl_node *parent)
{
    const uint32_t kind = essl_node_kind(node);
    // The switch is popped before its own rule runs below, so while that rule runs switch_stack is
    // the enclosing switch or null.
    if (kind == ESSL_NODE_SWITCH)
        context->switch_stack = context->switch_stack->previous;
    if (kind == ESSL_NODE_FUNCTION_DECL) {
        const essl_symbol *function = node->op.symbol;
        const bool body = node->child_count != 0 && node->children[0] != nullptr;
        // Only a function with a body and a non-void type is tested. The flag tells that some
        // return was seen, not that each path has one.
        if (body && function != nullptr && function->type != nullptr && function->type->kind != ESSL_TYPE_VOID &&
            !context->return_seen) {
            const char *name = essl_pname(context, function);
            if (name == nullptr)
                return essl_pout_of_memory(context);
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0040, node->source_offset,
                               "Function '%s' has non-void return type but no return statement.\n", name);
        }
        // The missing return is only logged, and the walk goes on. The node skips the single-node
        // rules, since essl_penter has already handled the declaration.
        return node;
    }
    essl_node *checked = essl_typecheck_single_node(context, node);
    if (checked == nullptr)
        return nullptr;
    // Folding comes after the rule, on the node the rule returned, which may differ from the one
    // passed in. The walk stores the result in the parent.
    return essl_fold_expression(&context->folder, checked, parent);
}

// Every called user function has a definition, reached from the called
// prototype through the declaration map; calls are pointed at it.
bool essl_pcheck_called_functions(essl_typecheck_context *context)
{
    for (uint32_t i = 0; i < context->called_functions.count; i++) {
        essl_node *call = static_cast<essl_node *>(context->called_functions.items[i]);
        essl_symbol *function = static_cast<essl_symbol *>(call->datum.call.callee);
        // Follows the map from one declaration to the next until one has a definition. A prototype
        // without a body leads to the entry stored under it; if there is none, the function is
        // reported as not defined.
        while (function->definition == nullptr) {
            void *next = nullptr;
            if (cutils_ptrdict_get(&context->declaration_map, reinterpret_cast<uintptr_t>(function), &next) != 0 ||
                next == nullptr) {
                const char *name = essl_pname(context, function);
                if (name == nullptr)
                    return essl_pout_of_memory(context) != nullptr;
                _essl_error_report(context->log, ESSL_ERROR_CODE_L0002, call->source_offset,
                                   "Function '%s' not defined\n", name);
                // The first undefined function ends the check, so later ones are not reported.
                return false;
            }
            function = static_cast<essl_symbol *>(next);
        }
        // Later passes find the defining symbol in the call instead of the prototype.
        call->datum.call.callee = function;
    }
    return true;
}

// A redeclaration that writes no precision keeps the built-in's highp.
bool essl_plowered(uint32_t precision)
{
    // The low two bits hold the level and 3 stands for highp: 0 and 3 pass, 2 counts as lowered.
    return precision != 0 && (precision & 3u) != 3u;
}

bool essl_preport_precision(essl_typecheck_context *context, const char *name, int32_t length, uint32_t at)
{
    const char *text = cmpbep_string_to_cstr(context->pool, name, length);
    if (text == nullptr)
        return essl_pout_of_memory(context) != nullptr;
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0024, at, "Symbol '%s' redeclared with different precision\n",
                       text);
    // True although an error was logged: false means only that memory ran out, so the callers go
    // on to the next symbol.
    return true;
}

// The built-ins an io-block shader may redeclare keep highp.
bool essl_pcheck_builtin_precisions(essl_typecheck_context *context)
{
    static const char *const variables[] = {"gl_FragCoord", "gl_FragDepth", "gl_Position", "gl_PointSize"};
    for (const char *variable : variables) {
        const int32_t length = static_cast<int32_t>(strlen(variable));
        // Only the global scope itself is searched; a built-in not found there is skipped.
        const essl_symbol *symbol = essl_scope_lookup_local(context->global_scope, variable, length);
        if (symbol != nullptr && essl_plowered(symbol->qualifiers.precision) &&
            !essl_preport_precision(context, variable, length, symbol->source_value))
            return false;
    }
    static const char *const blocks[] = {"gl_in", "gl_out"};
    for (const char *block : blocks) {
        const essl_symbol *symbol =
            essl_scope_lookup_local(context->global_scope, block, static_cast<int32_t>(strlen(block)));
        if (symbol == nullptr || symbol->type == nullptr)
            continue;
        // gl_in and gl_out may be arrays of blocks, so the arrays are peeled off to reach the
        // members.
        const essl_type *type = symbol->type;
        while (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY)
            type = type->element;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
            if (essl_plowered(m->qualifiers.precision) &&
                !essl_preport_precision(context, m->name.ptr, m->name.len, symbol->source_value))
                return false;
    }
    return true;
}

// The declarations of a function that was declared before its definition
// agree on the precision of what they return. 0 after a failure that ends
// the check.
bool essl_pcheck_return_precisions(essl_typecheck_context *context)
{
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &context->declaration_map);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        const essl_symbol *prototype = reinterpret_cast<const essl_symbol *>(key);
        const essl_symbol *first =
            essl_scope_lookup_local(context->global_scope, prototype->name, prototype->name_length);
        if (first == nullptr)
            return false;
        // Compares the symbol found in the global scope with the others of its name. Overloads
        // with other parameters are passed over, so float f(int) and float f(vec2) may differ in
        // precision.
        for (const essl_symbol *later = first->next; later != nullptr; later = later->next) {
            if (!essl_function_parameters_match(first, later, 1) ||
                later->qualifiers.precision == first->qualifiers.precision)
                continue;
            const char *name = essl_pname(context, first);
            if (name == nullptr)
                return essl_pout_of_memory(context) != nullptr;
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0023, first->source_value,
                               "Function '%s' redeclared with a different precision qualifier on the return type\n",
                               name);
        }
    }
    return true;
}

} // namespace

int essl_function_parameters_match(const essl_symbol *a, const essl_symbol *b, int compare_qualifiers)
{
    const essl_var_decl *p = a->parameters;
    const essl_var_decl *q = b->parameters;
    // Walks both lists in step and stops when either ends. For (float, int) against (float), one
    // list still has a parameter left after the first pair, so the final test gives 0.
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
        if (!essl_type_equal(p->type, q->type, ESSL_TYPE_EQUAL_SIGNEDNESS))
            return 0;
        // With compare_qualifiers set, the memory qualifiers and the direction must agree as well:
        // f(in float) and f(out float) then differ. Precision is not compared.
        if (compare_qualifiers && (p->qualifiers.memory != q->qualifiers.memory ||
                                   p->qualifiers.param_direction != q->qualifiers.param_direction))
            return 0;
    }
    return p == nullptr && q == nullptr;
}

// The defined function a call reaches: the overload of the callee's
// parameters that has a body; the global scope holds the newest declaration
// of the name, and a prototype may come before its definition.
essl_symbol *essl_function_definition_of(const essl_scope *global, essl_symbol *callee)
{
    essl_symbol *newest = essl_scope_lookup_local(global, callee->name, callee->name_length);
    // Starts at the newest declaration so that a definition following the callee's prototype is
    // found too. If the name is not in the global scope, the search starts at the callee itself.
    for (essl_symbol *s = newest != nullptr ? newest : callee; s != nullptr; s = s->next)
        if (s->category == ESSL_SYMBOL_FUNCTION && s->definition != nullptr &&
            essl_function_parameters_match(s, callee, 0))
            return s;
    return nullptr;
}

int essl_typecheck_init(essl_typecheck_context *context, cmpbep_pool *pool, cmpbep_pool *temporary, essl_error_log *log,
                        essl_type_store *types, const lir_target *target, essl_extension_state *extensions,
                        essl_preprocessor *lexer, essl_shader_layout_state *layout)
{
    // Must come first: the fields set below would be lost, and the rest, such as switch_stack and
    // global_scope, start as zero.
    memset(context, 0, sizeof(*context));
    context->pool = pool;
    context->temporary = temporary;
    context->log = log;
    context->types = types;
    context->target = target;
    context->extensions = extensions;
    context->lexer = lexer;
    context->layout = layout;
    // The short circuit stops at the first failure, so after a return of 0 the context is only
    // partly set up and must not be used.
    if (!cmpbep_ptr_array_init(&context->called_functions, temporary, 16) ||
        !essl_pdict_init(&context->declaration_map, temporary) ||
        !essl_constant_folder_init(&context->folder, pool, const_cast<lir_target *>(target), extensions, log))
        return 0;
    // Done after the memset, which would wipe the marker for a binding that has no offset yet.
    for (essl_atomic_binding &binding : context->atomic_bindings)
        binding.last_offset = ESSL_ATOMIC_NO_OFFSET;
    return cmpbep_ptr_array_init(&context->blocks, temporary, 8) &&
           cmpbep_ptr_array_init(&context->inputs, temporary, 8) &&
           cmpbep_ptr_array_init(&context->outputs, temporary, 8);
}

// Goes down to the children first and lets nodes be replaced on the way up. A node is entered when
// pushed and left when its last child is done, so declarations and switches are prepared before
// what lies inside them. For a + b * c the order of leaving is a, b, c, b * c, then the sum.
essl_node *essl_typecheck_node(essl_typecheck_context *context, essl_node *node, essl_node *parent)
{
    essl_pstack stack = {context->temporary, nullptr, 0, 0};
    if (!essl_pstack_push(&stack, node, parent))
        return essl_pout_of_memory(context);
    if (!essl_penter(context, node))
        return nullptr;
    for (;;) {
        essl_pframe *top = &stack.frames[stack.count - 1];
        // child_count is read anew on each round, and next moves on before the child is pushed, so
        // a null child is skipped without looping on it.
        if (top->next < top->node->child_count) {
            const uint32_t index = top->next++;
            essl_node *child = top->node->children[index];
            if (child == nullptr)
                continue;
            essl_pmark_child(top->node, index, child);
            // Taken out of the frame before the push, which may move the frames; top is fetched
            // again on the next round.
            essl_node *owner = top->node;
            if (!essl_pstack_push(&stack, child, owner))
                return essl_pout_of_memory(context);
            if (!essl_penter(context, child))
                return nullptr;
            continue;
        }
        essl_node *checked = essl_pleave(context, top->node, top->parent);
        stack.count--;
        // With the last frame gone, checked is the result for the root. The caller has to use it
        // in place of the node passed in, because there is no frame left to store it.
        if (checked == nullptr || stack.count == 0)
            return checked;
        essl_pframe *owner = &stack.frames[stack.count - 1];
        // The owner's next already points past this child, so its slot is next - 1. The rule for
        // the owner thus sees the checked and folded children.
        owner->node->children[owner->next - 1] = checked;
        // next == 1 means child 0, the condition, has just been finished. Inner switches have been
        // popped by now, so the top of the switch stack belongs to the owner.
        if (essl_node_kind(owner->node) == ESSL_NODE_SWITCH && owner->next == 1)
            context->switch_stack->condition = checked;
    }
}

essl_node *essl_typecheck_single_node(essl_typecheck_context *context, essl_node *node)
{
    // Runs after the children were checked. Function declarations do not get here from the walk,
    // as essl_pleave returns them first.
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_DECL:
        return essl_typecheck_declaration(context, node);
    case ESSL_NODE_DISCARD:
    case ESSL_NODE_RETURN:
    case ESSL_NODE_IF:
    case ESSL_NODE_WHILE:
    case ESSL_NODE_DO_WHILE:
    case ESSL_NODE_FOR:
    case ESSL_NODE_SWITCH:
    case ESSL_NODE_CASE:
    case ESSL_NODE_INPUT_LAYOUT_DECL:
    case ESSL_NODE_OUTPUT_LAYOUT_DECL:
        return essl_typecheck_statement(context, node);
    case ESSL_NODE_FUNCTION_CALL:
        return essl_typecheck_call(context, node);
    case ESSL_NODE_PRECISION_DECL:
        return essl_typecheck_default_precision(context, node);
    case ESSL_NODE_VARIABLE_REF:
        return essl_typecheck_selection(context, node);
    case ESSL_NODE_UNARY:
        // Relies on the numbering of the ops: those up to ESSL_OP_SWIZZLE are selections, the
        // higher unary ones are operators.
        if (node->op.number <= ESSL_OP_SWIZZLE)
            return essl_typecheck_selection(context, node);
        return essl_typecheck_operator(context, node);
    case ESSL_NODE_BINARY:
    case ESSL_NODE_CONDITIONAL:
    case ESSL_NODE_ASSIGN:
        return essl_typecheck_operator(context, node);
    case ESSL_NODE_CONSTRUCTOR:
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        return essl_typecheck_constructor(context, node);
    default:
        // Constants, type and storage references, jumps, labels, compound
        // statements and the other layout declarations have no rule of
        // their own: their children were checked by the walk.
        return node;
    }
}

essl_node *essl_typecheck(essl_typecheck_context *context, essl_node *root)
{
    const uint32_t at = root->source_offset;
    // Set before the walk and the later checks, which look names up in it. For any other root the
    // scope stays as it was.
    if (essl_node_kind(root) == ESSL_NODE_TRANSLATION_UNIT)
        context->global_scope = root->op.scope;
    // The version is tested as a bit, so one mask covers both language versions that have no
    // compute shaders.
    if (context->target->kind == LIR_SHADER_COMPUTE &&
        (context->extensions->version & (ESSL_VERSION_100 | ESSL_VERSION_300)) != 0) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, at,
                           "Compute shaders are supported starting from language version '%s %s'.\n", "310", "es");
        return nullptr;
    }
    if (!essl_size_per_vertex_arrays(context))
        return nullptr;
    essl_node *checked = essl_typecheck_node(context, root, nullptr);
    if (checked == nullptr)
        return nullptr;
    if (context->target->kind == LIR_SHADER_COMPUTE &&
        essl_extension_is_enabled(context->extensions, ESSL_EXT_QOR_EXPLICIT_ATTRIBUTE_ACCESS))
        essl_check_compute_inout(context, root);
    // Waits for the end of the walk, since a function may be called after its prototype and
    // defined further down.
    if (essl_node_kind(checked) == ESSL_NODE_TRANSLATION_UNIT && !essl_pcheck_called_functions(context))
        return nullptr;
    essl_check_declared_blocks(context);
    // The precise sources are always marked: the l-value rules that would
    // record a precise or invariant write are still interim.
    if (!essl_precision_context_init(&context->precision, context->pool, context->temporary, context->target,
                                     context->extensions, context->types, context->log,
                                     context->layout->block_member_names))
        return essl_pout_of_memory(context);
    // Works on the checked tree, after the calls have been pointed at their definitions.
    if (!essl_precision_run(&context->precision, checked, 1))
        return nullptr;
    if (essl_extension_is_enabled(context->extensions, ESSL_EXT_OES_SHADER_IO_BLOCKS) &&
        context->global_scope != nullptr && !essl_pcheck_builtin_precisions(context))
        return nullptr;
    // Version 100 is exempt from this check.
    if ((context->extensions->version & ESSL_VERSION_100) == 0 && context->global_scope != nullptr &&
        !essl_pcheck_return_precisions(context))
        return nullptr;
    // Too many uniforms is only logged and the tree is still returned, so a non-null result does
    // not prove that there were no errors.
    if (context->uniform_components > ESSL_MAX_UNIFORM_COMPONENTS)
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0005, at, "Too many uniforms\n");
    return checked;
}

namespace {

// Type kinds whose keyword an extension may bring; each keyword is the
// kind's name. Some kinds are listed twice and so can warn twice.
const uint32_t essl_pextension_kinds[] = {5,  6,  7,  30, 8,  38, 34, 29, 33, 39, 40, 78, 41, 42, 43, 79, 44, 9,
                                          31, 61, 62, 86, 87, 88, 83, 85, 84, 30, 34, 78, 79, 80, 81, 82, 89};

} // namespace

void essl_report_type_extension_use(essl_typecheck_context *context, uint32_t kind, const char *format,
                                    const char *text, const char *text_2, uint32_t source_offset)
{
    for (uint32_t row : essl_pextension_kinds) {
        if (row != kind)
            continue;
        const char *keyword = essl_type_get_name(kind);
        // The scanner finds the extension by its own number for the keyword, so the kind's name is
        // first turned into that number.
        const uint32_t word =
            essl_scanner_word_kind(context->lexer->scanner, keyword, static_cast<int32_t>(strlen(keyword)));
        const uint32_t extension = essl_scanner_keyword_extension(context->lexer->scanner, word);
        // 0 means that no extension brings the keyword, and nothing is reported.
        if (extension != 0)
            essl_extension_report_use(context->extensions, format, extension, text, text_2, source_offset);
    }
}

essl_node *essl_typecheck_fail(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *message)
{
    // The message is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    _essl_error_report(context->log, code, at, "%s", message);
    return nullptr;
}

essl_node *essl_typecheck_out_of_memory(essl_typecheck_context *context)
{
    return essl_pout_of_memory(context);
}

int essl_types_match(const essl_type *a, const essl_type *b)
{
    return essl_type_equal(a, b, ESSL_TYPE_EQUAL_SIGNEDNESS);
}

// Counts the shifts until 1 is left: 10 goes 5, 2, 1 and gives 3. Both 0 and 1 give 0.
uint32_t essl_log2_floor(uint32_t value)
{
    uint32_t bit = 0;
    while (value > 1) {
        value >>= 1;
        bit++;
    }
    return bit;
}

int essl_node_is_compound_assignment(const essl_node *node)
{
    // Relies on the compound ops being numbered in one run from ADD_ASSIGN to XOR_ASSIGN; a new
    // one has to go between them.
    return essl_node_kind(node) == ESSL_NODE_ASSIGN && node->op.number >= ESSL_OP_ADD_ASSIGN &&
           node->op.number <= ESSL_OP_XOR_ASSIGN;
}

namespace {

// Through arrays and struct members at any depth, with a worklist.
bool essl_pcontains(const essl_type *type, int (*match)(const essl_type *, void *), void *data)
{
    const essl_type *work[64];
    uint32_t count = 0;
    work[count++] = type;
    while (count != 0) {
        const essl_type *t = work[--count];
        // Arrays are peeled off before the match, so match is never called with an array type,
        // only with what the array holds.
        while (t->kind == ESSL_TYPE_ARRAY || t->kind == ESSL_TYPE_UNSIZED_ARRAY)
            t = t->element;
        if (match(t, data))
            return true;
        // Structs and blocks are matched themselves first and then opened. A matrix is not opened,
        // so a search for its element's kind does not find it.
        if (t->kind != ESSL_TYPE_STRUCT && t->kind != ESSL_TYPE_INTERFACE_BLOCK)
            continue;
        for (const essl_var_decl *m = t->members; m != nullptr; m = m->next) {
            // Nesting is bounded by the parser; a deeper struct is judged on
            // what fits.
            if (count < sizeof(work) / sizeof(work[0]) && m->type != nullptr)
                work[count++] = m->type;
        }
    }
    return false;
}

int essl_pis_kind(const essl_type *type, void *kind)
{
    return type->kind == *static_cast<const uint32_t *>(kind);
}

// Records rather than stops, so that samplerExternalOES is seen anywhere.
struct essl_psamplers {
    int found;
    int external;
};

int essl_pis_sampler(const essl_type *type, void *data)
{
    essl_psamplers *seen = static_cast<essl_psamplers *>(data);
    if (essl_type_is_sampler(type)) {
        seen->found = 1;
        seen->external |= type->kind == essl_psampler_external;
    }
    // Returning 0 keeps essl_pcontains going through the remaining types, so its own result says
    // nothing here; the answer is in seen.
    return 0;
}

int essl_pis_image(const essl_type *type, void *)
{
    return essl_type_is_image(type);
}

} // namespace

int essl_type_contains_kind(const essl_type *type, uint32_t kind)
{
    return essl_pcontains(type, essl_pis_kind, &kind);
}

int essl_type_contains_sampler(const essl_type *type, int *external)
{
    essl_psamplers seen = {0, 0};
    essl_pcontains(type, essl_pis_sampler, &seen);
    // external is only ever set, never cleared. The caller has to start it at 0 and can then
    // gather the answer over several types.
    if (external != nullptr && seen.external)
        *external = 1;
    return seen.found;
}

int essl_type_contains_image(const essl_type *type)
{
    return essl_pcontains(type, essl_pis_image, nullptr);
}

uint64_t essl_type_count_used_components(const essl_type *type)
{
    // A worklist of types, each with the product of the array sizes and
    // column counts above it; the total saturates.
    struct item {
        const essl_type *type;
        uint64_t factor;
    };
    // Compares with UINT64_MAX / b before multiplying, so the product itself cannot wrap; b of 0
    // is kept out of the division and gives 0.
    const auto times = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
    std::vector<item> work{{type, 1}};
    uint64_t total = 0;
    while (!work.empty()) {
        // Copied before the pop, because the pushes below may move the vector's storage.
        const item it = work.back();
        work.pop_back();
        const essl_type *t = it.type;
        switch (t->kind) {
        case ESSL_TYPE_STRUCT:
        case ESSL_TYPE_INTERFACE_BLOCK:
            // Members not marked used add nothing. The factor is passed on as it is, since a
            // struct does not multiply its members.
            for (const essl_var_decl *m = t->members; m != nullptr; m = m->next)
                if (m->used && m->type != nullptr)
                    work.push_back({m->type, it.factor});
            continue;
        case ESSL_TYPE_ARRAY:
        case ESSL_TYPE_MATRIX:
            // A vec3[4] is pushed as vec3 with factor 4 and adds 4 * 3 = 12 below; nested arrays
            // multiply their sizes on the way down.
            work.push_back({t->element, times(it.factor, t->size.count)});
            continue;
        case ESSL_TYPE_UNSIZED_ARRAY:
            // No elements yet.
            continue;
        default: {
            const uint64_t add = times(it.factor, t->vector_size);
            // An unsigned sum that wraps is smaller than total, and the result then stays at the
            // maximum.
            total = total + add < total ? UINT64_MAX : total + add;
        }
        }
    }
    return total;
}

// The text lives in the pool and is not freed on its own. Null means that memory ran out.
const char *essl_type_to_string(cmpbep_pool *pool, const essl_type *type)
{
    const uint32_t limit = 28;
    if (type->kind == ESSL_TYPE_STRUCT) {
        // For structs and interface blocks the precision field holds the length of the name, which
        // is why the name is printed with %.*s. Without a name that field is not read.
        const uint32_t length = type->size.name != nullptr ? type->precision : 0;
        // The 16 extra bytes hold the word struct, a space and the closing zero, or the 14
        // characters of the unnamed text.
        char *text = static_cast<char *>(cmpbep_pool_alloc(pool, uint64_t(length) + 16));
        if (text == nullptr)
            return nullptr;
        if (length == 0)
            snprintf(text, 16, "unnamed struct");
        else
            snprintf(text, uint64_t(length) + 16, "struct %.*s", static_cast<int>(length), type->size.name);
        return text;
    }
    char *text = static_cast<char *>(cmpbep_pool_alloc(pool, limit));
    if (text == nullptr)
        return nullptr;
    // A size of 1 prints the scalar name, others the vector name: an unsigned int of size 3 gives
    // uvec3.
    const uint32_t size = type->vector_size;
    switch (type->kind) {
    case ESSL_TYPE_FLOAT:
        size == 1 ? snprintf(text, limit, "float") : snprintf(text, limit, "vec%u", size);
        break;
    case ESSL_TYPE_INT:
        if (type->is_unsigned)
            size == 1 ? snprintf(text, limit, "uint") : snprintf(text, limit, "uvec%u", size);
        else
            size == 1 ? snprintf(text, limit, "int") : snprintf(text, limit, "ivec%u", size);
        break;
    case ESSL_TYPE_BOOL:
        size == 1 ? snprintf(text, limit, "bool") : snprintf(text, limit, "bvec%u", size);
        break;
    case ESSL_TYPE_MATRIX: {
        // Columns come first: 2 columns of 3 rows print as mat2x3, and a square matrix of 3 as
        // mat3.
        const uint32_t columns = essl_type_get_column_count(type);
        const uint32_t rows = essl_type_get_row_count(type);
        columns == rows ? snprintf(text, limit, "mat%u", columns) : snprintf(text, limit, "mat%ux%u", columns, rows);
        break;
    }
    case ESSL_TYPE_INTERFACE_BLOCK:
        snprintf(text, limit, "%.*s", type->size.name != nullptr ? static_cast<int>(type->precision) : 0,
                 type->size.name != nullptr ? type->size.name : "");
        break;
    case ESSL_TYPE_ARRAY:
    case ESSL_TYPE_UNSIZED_ARRAY: {
        // The element is printed first into its own pool text and the size is put behind it, so a
        // vec4 array of 8 gives vec4[8]. snprintf cuts the result to the 28 bytes of the buffer,
        // closing zero included.
        const char *element = essl_type_to_string(pool, type->element);
        if (element == nullptr)
            return nullptr;
        if (type->kind == ESSL_TYPE_ARRAY)
            snprintf(text, limit, "%s[%u]", element, type->size.count);
        else
            snprintf(text, limit, "%s[]", element);
        break;
    }
    default:
        // Samplers, images and the other kinds not named above use the name from the type table.
        snprintf(text, limit, "%s", essl_type_get_name(type->kind));
        break;
    }
    return text;
}
