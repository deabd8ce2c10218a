// Functions and the module: creation, the function list, call graph and
// recursion search, parameter, call and exit nodes, and the compile
// context's SPIR-V creation and destruction.

#include "compiler/lir/core/vexa_lir_function.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// A 4-lane 32-bit integer: the type word of return-values nodes.
constexpr lir_type LIRP_RETURN_VALUES_TYPE = 0x40202u;

// Valid only while header is the first member of lir_function, so that a call-graph node and its
// function share one address.
lir_function *lirp_function(cmpbep_graph_node *node)
{
    return reinterpret_cast<lir_function *>(node);
}

// Makes a new entry instead of moving one, so a function can stand in the old and the new list at
// once while lir_module_find_recursion rebuilds the order.
bool lirp_list_push_front(cmpbep_pool *pool, lir_function_entry **head, lir_function *function)
{
    auto *entry = reinterpret_cast<lir_function_entry *>(cmpbep_list_new_node(pool, sizeof(lir_function_entry)));
    if (entry == nullptr)
        return false;
    entry->function = function;
    cmpbep_list_push_front(reinterpret_cast<cmpbep_list_node **>(head), reinterpret_cast<cmpbep_list_node *>(entry));
    return true;
}

// One edge per caller and callee pair, the most recent call's callee first.
bool lirp_add_call_edges(cmpbep_graph *graph, lir_function *caller)
{
    // Each caller needs a fresh mark: with a shared one, a callee already seen from one caller
    // would get no edge from the next.
    uint32_t mark = cmpbep_graph_new_visit_mark(graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    bool ok = true;
    for (cmpbep_graph_node *b = caller->cfg->graph->first_node; b != nullptr && ok; b = b->next)
        for (lir_node *n = reinterpret_cast<lir_block *>(b)->first_node; n != nullptr && ok; n = n->next) {
            // A call without a callee is passed over like any other node. A function that calls g
            // twice and h once gets one edge to g and one to h; a function that calls itself gets
            // an edge to itself, which the search reports as a cycle.
            lir_function *callee = n->opcode == CMPBE_OP_CALL ? n->payload.call.function : nullptr;
            if (callee == nullptr || cmpbep_graph_node_is_marked(&callee->header, mark))
                continue;
            ok = cmpbep_graph_add_edge(graph, &caller->header, &callee->header, 0) != nullptr;
            cmpbep_graph_node_set_mark(&callee->header, mark);
        }
    cmpbep_graph_release_visit_mark(graph, mark);
    return ok;
}

// One function on the path being searched, with the first of its call edges not yet followed.
// parent leads to the caller or, once the frame is finished, to the next spare frame.
struct lirp_search_frame {
    lirp_search_frame *parent;
    lir_function *function;
    cmpbep_graph_edge *next;
};

struct lirp_search {
    cmpbep_pool *pool;
    cmpbep_pool frames;
    lirp_search_frame *spare;
    uint32_t in_progress;
    uint32_t done;
    lir_function_entry **list;
    int *found;
};

// Reuses a finished frame before allocating, so the number of frames grows with the deepest path
// and not with the number of functions. The mark is set before any edge is followed, so a direct
// self-call is noticed.
lirp_search_frame *lirp_search_push(lirp_search *s, lirp_search_frame *parent, lir_function *function)
{
    lirp_search_frame *frame = s->spare;
    if (frame != nullptr)
        s->spare = frame->parent;
    else if ((frame = static_cast<lirp_search_frame *>(cmpbep_pool_alloc(&s->frames, sizeof(*frame)))) == nullptr)
        return nullptr;
    frame->parent = parent;
    frame->function = function;
    frame->next = function->calls.heads[1];
    cmpbep_graph_node_set_mark(&function->header, s->in_progress);
    return frame;
}

// Depth first through the callees in call-graph order. A callee still in
// progress closes a cycle; a finished function goes to the front of the new
// list, so that after the final reversal callees stand before callers.
bool lirp_search_calls(lirp_search *s, lir_function *root)
{
    if (cmpbep_graph_node_is_marked(&root->header, s->done))
        return true;
    lirp_search_frame *top = lirp_search_push(s, nullptr, root);
    if (top == nullptr)
        return false;
    while (top != nullptr) {
        if (cmpbep_graph_edge *e = top->next) {
            // The edge is advanced before the descent, so the frame resumes at its next call when
            // the child has finished.
            top->next = e->next[1];
            lir_function *callee = lirp_function(e->ends[1]);
            // Tested before in_progress, because a finished function was in progress earlier and
            // must not count as a cycle. When main calls f and g, and f calls g, the second
            // meeting with g ends here.
            if (cmpbep_graph_node_is_marked(&callee->header, s->done))
                continue;
            // With a calling b and b calling a, b's edge finds a still on the path. The edge is
            // not followed, which keeps the search finite, but the search goes on so that the
            // order is completed.
            if (cmpbep_graph_node_is_marked(&callee->header, s->in_progress)) {
                if (s->found != nullptr)
                    *s->found = 1;
                continue;
            }
            lirp_search_frame *child = lirp_search_push(s, top, callee);
            if (child == nullptr)
                return false;
            top = child;
            continue;
        }
        // No edges are left, so callees outside a cycle are already listed. For main calling f and
        // f calling g, the pushes are g, f, main, and the list reads main, f, g until it is
        // reversed.
        cmpbep_graph_node_set_mark(&top->function->header, s->done);
        if (!lirp_list_push_front(s->pool, s->list, top->function))
            return false;
        lirp_search_frame *finished = top;
        top = top->parent;
        finished->parent = s->spare;
        s->spare = finished;
    }
    return true;
}

} // namespace

// The function is not listed in the module here. Its nodes are numbered from the module's counter,
// so the module's functions share one sequence of ids. The name and the type arrays are copied.
lir_function *lir_function_new(lir_context *context, uint32_t ret_count, const lir_type *ret_types, const char *name,
                               uint32_t is_entry, uint32_t param_count, const lir_type *param_types)
{
    cmpbep_pool *pool = context->pool;
    lir_module *module = context->module;
    lir_cfg *cfg = lir_cfg_new(pool, module);
    if (cfg == nullptr)
        return nullptr;
    lir_function *function = lirp_function(cmpbep_graph_alloc_node(module->call_graph, sizeof(lir_function)));
    if (function == nullptr)
        return nullptr;
    size_t name_length = strlen(name);
    function->name = static_cast<char *>(cmpbep_pool_alloc(pool, name_length + 1));
    if (function->name == nullptr)
        return nullptr;
    memcpy(function->name, name, name_length + 1);
    function->module = module;
    function->live_count = 1;
    cmpbep_ptr_set_init(&function->allocas, pool);
    function->node_graph =
        cmpbep_graph_new(pool, &module->node_id_counter, nullptr, sizeof(lir_node), sizeof(lir_use), 2);
    if (function->node_graph == nullptr)
        return nullptr;
    function->cfg = cfg;
    function->metadata = lir_metadata_new(pool);
    if (function->metadata == nullptr)
        return nullptr;
    function->param_count = param_count;
    // The extra element keeps the request above zero bytes for a function without parameters.
    function->param_types = static_cast<lir_type *>(cmpbep_pool_alloc(pool, (param_count + 1) * sizeof(lir_type)));
    function->param_nodes = static_cast<lir_node **>(cmpbep_pool_alloc(pool, (param_count + 1) * sizeof(lir_node *)));
    if (function->param_types == nullptr || function->param_nodes == nullptr)
        return nullptr;
    if (param_count != 0)
        memcpy(function->param_types, param_types, param_count * sizeof(lir_type));
    function->ret_count = ret_count;
    if (ret_count != 0) {
        function->ret_types = static_cast<lir_type *>(cmpbep_pool_alloc(pool, ret_count * sizeof(lir_type)));
        if (function->ret_types == nullptr)
            return nullptr;
        memcpy(function->ret_types, ret_types, ret_count * sizeof(lir_type));
    }
    function->is_entry = static_cast<uint8_t>(is_entry);
    return function;
}

lir_function *lir_module_add_function(lir_context *context, uint32_t ret_count, const lir_type *ret_types,
                                      const char *name, uint32_t is_entry, uint32_t param_count,
                                      const lir_type *param_types)
{
    // Reduced to 0 or 1 first, because lir_function_new narrows the flag to eight bits, where 256
    // would become 0.
    lir_function *function =
        lir_function_new(context, ret_count, ret_types, name, is_entry != 0 ? 1 : 0, param_count, param_types);
    if (function == nullptr)
        return nullptr;
    auto *entry =
        reinterpret_cast<lir_function_entry *>(cmpbep_list_new_node(context->pool, sizeof(lir_function_entry)));
    if (entry == nullptr)
        return nullptr;
    entry->function = function;
    cmpbep_list_push_back(reinterpret_cast<cmpbep_list_node **>(&context->module->functions),
                          reinterpret_cast<cmpbep_list_node *>(entry));
    return function;
}

lir_function *lir_module_find_function(lir_context *context, const char *name)
{
    // The count takes in the terminator, so a longer name does not match its own beginning: for
    // main, five characters are compared, and main2 differs at the fifth.
    size_t length = strlen(name) + 1;
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        if (cutils_cstr_strncmp(e->function->name, name, length) == 0)
            return e->function;
    return nullptr;
}

lir_node *lir_node_new_parameter(lir_context *, lir_block *block, lir_type type, uint32_t index)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_PARAMETER, type);
    if (node == nullptr)
        return nullptr;
    node->payload.parameter_index = index;
    block->function->param_nodes[index] = node;
    return node;
}

lir_node *lir_node_new_call(lir_context *, lir_block *block, lir_function *callee, uint32_t count,
                            lir_node *const *arguments)
{
    // The call itself has type 0; its return values are read through call-result nodes, which
    // carry their own types.
    lir_node *node = lir_node_new(block, CMPBE_OP_CALL, 0);
    if (node == nullptr)
        return nullptr;
    callee->call_count++;
    node->payload.call.function = callee;
    for (uint32_t i = 0; i < count; i++)
        if (!lir_node_add_operand(node, i, arguments[i]))
            return nullptr;
    return node;
}

lir_node *lir_node_new_call_result(lir_context *, lir_block *block, lir_type type, lir_node *call, uint32_t index)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_CALL_RESULT, type);
    if (node == nullptr)
        return nullptr;
    node->payload.imm.value = index;
    return lir_node_add_operand(node, 0, call) ? node : nullptr;
}

// Returning the function only signals success. Two values become operands 0 and 1 of one node,
// which is then the block's terminator value; with count 0 that value is null.
lir_function *lir_block_make_exit(lir_context *, lir_block *block, uint32_t count, lir_node *const *values)
{
    lir_function *function = block->function;
    function->cfg->exit = block;
    lir_node *returned = nullptr;
    if (count > 0) {
        returned = lir_node_new(block, CMPBE_OP_RETURN_VALUES, LIRP_RETURN_VALUES_TYPE);
        if (returned == nullptr)
            return nullptr;
        for (uint32_t i = 0; i < count; i++)
            if (!lir_node_add_operand(returned, i, values[i]))
                return nullptr;
    }
    block->term_kind = CMPBE_TERM_KIND_EXIT;
    return lir_block_set_terminator_value(block, returned) ? function : nullptr;
}

void lir_function_destroy_nodes(lir_function *function)
{
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next) {
        lir_node *n = reinterpret_cast<lir_block *>(b)->first_node;
        while (n != nullptr) {
            lir_node *next = n->next;
            lir_node_destroy(n);
            n = next;
        }
    }
}

// The return value is 1 for success and 0 for failure; recursion is reported through found alone,
// which may be null. With the check switched off, found is not written, so the caller must give it
// a starting value.
int lir_module_find_recursion(lir_context *context, int *found)
{
    lir_module *module = context->module;
    // The target's entry-point word doubles as the switch of this check.
    if (context->target->entry_point == 0)
        return 1;
    if (found != nullptr)
        *found = 0;
    cmpbep_graph *graph = module->call_graph;
    // Edges of an earlier run must go, or calls since removed would still count. The loop ends
    // before any edge is added, because clearing a later function would also drop new edges that
    // lead to it.
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next) {
        cmpbep_graph_remove_node_edges(graph, &e->function->header, 0, 1);
        cmpbep_graph_remove_node_edges(graph, &e->function->header, 1, 1);
    }
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        if (!lirp_add_call_edges(graph, e->function))
            return 0;

    lirp_search s{};
    s.pool = context->pool;
    s.found = found;
    s.list = &module->functions;
    s.in_progress = cmpbep_graph_new_visit_mark(graph);
    s.done = cmpbep_graph_new_visit_mark(graph);
    bool ok = s.in_progress != CMPBEP_GRAPH_NO_MARK && s.done != CMPBEP_GRAPH_NO_MARK &&
              cmpbep_pool_init(&s.frames, 0, cmpbep_pool_get_allocator(context->pool));
    if (ok) {
        // The old list is walked while the new one grows from empty through s.list. Functions that
        // no entry function reaches are not visited and so drop out of the module.
        lir_function_entry *old = module->functions;
        module->functions = nullptr;
        for (lir_function_entry *e = old; e != nullptr && ok; e = e->next)
            if (e->function->is_entry)
                ok = lirp_search_calls(&s, e->function);
        cmpbep_pool_destroy(&s.frames);
    }
    cmpbep_graph_release_visit_mark(graph, s.done);
    cmpbep_graph_release_visit_mark(graph, s.in_progress);
    if (!ok)
        return 0;
    module->functions = reinterpret_cast<lir_function_entry *>(
        cmpbep_list_reverse(reinterpret_cast<cmpbep_list_node *>(module->functions)));
    return 1;
}

lir_context *lir_context_create_for_spirv(const lir_context_params *params)
{
    lir_context *context = lir_context_create(params);
    if (context == nullptr)
        return nullptr;
    context->backend = LIR_BACKEND_SPIRV;
    // These are the options of the created target, so the changes must follow lir_context_create.
    // signed_zeros is cleared in both cases, while finite_math keeps its value when essl_on_spirv
    // is set.
    essl_compiler_options *options = context->target->options;
    options->signed_zeros = 0;
    if (!params->options->essl_on_spirv)
        options->finite_math = 0;
    return context;
}

// The context goes last, because the two steps before it and the free call itself still read its
// members.
void lir_context_destroy(lir_context *context)
{
    lir_context_release_llvm(context);
    cmpbep_pool_destroy(&context->compile_pool);
    context->free(context);
}
