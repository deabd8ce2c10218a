// The call graph: edges from the function bodies, the callers of every
// called function, the depth-first order and the cycle flag.

#include "compiler/essl/sema/vexa_essl_call_graph.h"

namespace {

// Walk states are stored as pointer values in the states dictionary. Both must differ from 0,
// which essl_pstate returns for a function not reached yet.
const uintptr_t essl_pin_progress = 1;
const uintptr_t essl_pfinished = 2;

// The lambda adapts the pool to the dictionary's allocator signature. No release function is
// given, since the memory belongs to the pool.
bool essl_pdict_init(cutils_ptrdict *dict, cmpbep_pool *pool)
{
    return cutils_ptrdict_init(
               dict, pool, [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); },
               nullptr) != nullptr;
}

template <typename T> T *essl_pnew(cmpbep_pool *pool)
{
    return static_cast<T *>(cmpbep_pool_alloc(pool, sizeof(T)));
}

// Head of the function's callee list, or null when no call has been recorded for it. The list is
// complete only after the function's body has been through essl_call_graph_collect_calls.
essl_callee *essl_pcallees(const cutils_ptrdict *edges, const essl_symbol *function)
{
    void *head = nullptr;
    return cutils_ptrdict_get(edges, reinterpret_cast<uintptr_t>(function), &head) == 0
               ? static_cast<essl_callee *>(head)
               : nullptr;
}

// The function with a body that a call node reaches; NULL for a call of
// anything else (the parser links built-in names too) or of a function
// without a definition, which the checker has refused before.
essl_symbol *essl_pcalled(const essl_call_graph_collector *collector, const essl_node *call)
{
    essl_symbol *callee = static_cast<essl_symbol *>(call->datum.call.callee);
    if (callee == nullptr || callee->category != ESSL_SYMBOL_FUNCTION)
        return nullptr;
    // A prototype and its definition are one function of the graph.
    if (callee->definition == nullptr && collector->global != nullptr)
        callee = essl_function_definition_of(collector->global, callee);
    // Without a global scope a prototype cannot be resolved, so it still has no definition here
    // and its call is left out of the graph.
    return callee != nullptr && callee->definition != nullptr ? callee : nullptr;
}

// Records a call in both directions: callee lists in the collector's dictionary, caller lists on
// the callee's symbol. Each pair of functions is linked once, but every call adds a site. If f
// calls g twice, there is one callee entry, one caller record and two call sites.
bool essl_padd_call(essl_call_graph_collector *collector, essl_symbol *caller, essl_symbol *callee, essl_node *call)
{
    essl_callee *head = essl_pcallees(&collector->edges, caller);
    bool known = false;
    for (const essl_callee *c = head; c != nullptr && !known; c = c->next)
        known = c->function == callee;
    if (!known) {
        essl_callee *entry = essl_pnew<essl_callee>(collector->pool);
        if (entry == nullptr)
            return false;
        // New callees go to the front, so the stored head has to be replaced under the same key.
        // When f calls a and then b, the list reads b, a, and the walks below take b first.
        entry->next = head;
        entry->function = callee;
        if (cutils_ptrdict_insert(&collector->edges, reinterpret_cast<uintptr_t>(caller), entry) != 0)
            return false;
    }
    essl_caller *record = callee->callers;
    while (record != nullptr && record->function != caller)
        record = record->next;
    if (record == nullptr) {
        record = essl_pnew<essl_caller>(collector->pool);
        if (record == nullptr)
            return false;
        record->function = caller;
        record->next = callee->callers;
        callee->callers = record;
    }
    essl_call_site *site = essl_pnew<essl_call_site>(collector->pool);
    if (site == nullptr)
        return false;
    site->call = call;
    site->next = record->calls;
    record->calls = site;
    return true;
}

// A function on a walk's stack and the next of its callees to visit.
struct essl_pframe {
    essl_symbol *function;
    const essl_callee *next;
};

// A growable stack in pool memory that replaces recursion, so deep call chains do not use up the
// native stack. Growing moves the items, so a reference to a frame must not be used after a push.
struct essl_pframes {
    cmpbep_pool *pool;
    essl_pframe *items;
    uint32_t count;
    uint32_t capacity;
};

bool essl_pframes_push(essl_pframes *frames, essl_symbol *function, const essl_callee *next)
{
    if (frames->count == frames->capacity) {
        const uint32_t capacity = frames->capacity != 0 ? frames->capacity * 2 : 32;
        essl_pframe *items =
            static_cast<essl_pframe *>(cmpbep_pool_alloc(frames->pool, sizeof(essl_pframe) * uint64_t(capacity)));
        // The second test catches a doubled capacity that wrapped around in 32 bits. The old array
        // stays in use until both tests have passed.
        if (items == nullptr || capacity < frames->capacity)
            return false;
        for (uint32_t i = 0; i < frames->count; i++)
            items[i] = frames->items[i];
        frames->items = items;
        frames->capacity = capacity;
    }
    frames->items[frames->count++] = essl_pframe{function, next};
    return true;
}

uintptr_t essl_pstate(const essl_call_graph_order_state *state, const essl_symbol *function)
{
    void *value = nullptr;
    return cutils_ptrdict_get(&state->states, reinterpret_cast<uintptr_t>(function), &value) == 0
               ? reinterpret_cast<uintptr_t>(value)
               : 0;
}

bool essl_pset_state(essl_call_graph_order_state *state, const essl_symbol *function, uintptr_t value)
{
    return cutils_ptrdict_insert(&state->states, reinterpret_cast<uintptr_t>(function),
                                 reinterpret_cast<void *>(value)) == 0;
}

} // namespace

int essl_call_graph_collect_calls(essl_call_graph_collector *collector, essl_symbol *current, essl_node *node)
{
    // Pairs of node and the caller its calls belong to; children pushed
    // last first so that they are visited in order, parents first.
    cmpbep_ptr_array work;
    // A null tree is a success with no calls.
    if (node == nullptr)
        return 1;
    // Each node is pushed before its caller, so the pops below must take the caller first. The
    // caller may be null, which is why the loop tests the count and not the popped value.
    if (!cmpbep_ptr_array_init(&work, collector->pool, 64) || !cmpbep_ptr_array_push(&work, node) ||
        !cmpbep_ptr_array_push(&work, current))
        return 0;
    while (work.count != 0) {
        essl_symbol *caller = static_cast<essl_symbol *>(cmpbep_ptr_array_pop(&work));
        essl_node *n = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        const uint32_t kind = essl_node_kind(n);
        if (kind == ESSL_NODE_FUNCTION_CALL && caller != nullptr) {
            essl_symbol *callee = essl_pcalled(collector, n);
            if (callee != nullptr && !essl_padd_call(collector, caller, callee, n))
                return 0;
        } else if (kind == ESSL_NODE_FUNCTION_DECL && n->op.symbol != nullptr && n->op.symbol->definition != nullptr) {
            // Calls below a function definition belong to that function. The new caller is handed
            // down only with this node's children, so its siblings keep the caller they were
            // pushed with.
            caller = n->op.symbol;
        }
        // The children of a call are walked too, so in f(g()) the call of f is recorded first and
        // then the one of g.
        for (uint32_t i = n->child_count; i > 0; i--) {
            essl_node *child = n->children[i - 1];
            if (child != nullptr && (!cmpbep_ptr_array_push(&work, child) || !cmpbep_ptr_array_push(&work, caller)))
                return 0;
        }
    }
    return 1;
}

// Walks depth first from one function and collects each reachable body once. A non-null enter is a
// function to open next; null means carry on with the frame on top of the stack.
int essl_call_graph_collect(essl_call_graph_collector *collector, essl_symbol *function, cmpbep_ptr_set *visited)
{
    essl_pframes frames = {collector->pool, nullptr, 0, 0};
    essl_symbol *enter = function;
    for (;;) {
        if (enter != nullptr && !cmpbep_ptr_set_contains(visited, enter)) {
            // Marking the function before its callees are followed is what ends the walk on
            // recursive code. The body must be collected before essl_pcallees is called, because
            // collecting is what creates the list.
            if (!cmpbep_ptr_set_insert(visited, enter) ||
                !essl_call_graph_collect_calls(collector, enter, enter->definition) ||
                !essl_pframes_push(&frames, enter, essl_pcallees(&collector->edges, enter)))
                return 0;
        }
        enter = nullptr;
        if (frames.count == 0)
            return 1;
        essl_pframe &top = frames.items[frames.count - 1];
        if (top.next == nullptr) {
            frames.count--;
            continue;
        }
        enter = top.next->function;
        // The frame moves on to its next callee before the current one is entered, since that push
        // may relocate the frames.
        top.next = top.next->next;
    }
}

// Appends a function once all its callees are done, so callees come before callers. If main calls
// a and then b, and a calls b, the order is b, a, main. The edges must have been collected
// beforehand.
int essl_call_graph_postorder(essl_call_graph_order_state *state, const cutils_ptrdict *edges, essl_symbol *function)
{
    essl_pframes frames = {state->pool, nullptr, 0, 0};
    if (!essl_pset_state(state, function, essl_pin_progress) ||
        !essl_pframes_push(&frames, function, essl_pcallees(edges, function)))
        return 0;
    while (frames.count != 0) {
        essl_pframe &top = frames.items[frames.count - 1];
        if (top.next == nullptr) {
            essl_symbol *done = top.function;
            frames.count--;
            if (!essl_pset_state(state, done, essl_pfinished) || !cmpbep_ptr_array_push(state->order, done))
                return 0;
            continue;
        }
        essl_symbol *callee = top.next->function;
        top.next = top.next->next;
        const uintptr_t seen = essl_pstate(state, callee);
        // A callee still in progress is on the current stack, so this edge closes a cycle, as when
        // a function calls itself. The edge is skipped and the walk goes on, so each function
        // still appears once in the order.
        if (seen == essl_pin_progress) {
            state->recursive = 1;
            continue;
        }
        if (seen == essl_pfinished)
            continue;
        // top may move with the frames; it is not used past here.
        if (!essl_pset_state(state, callee, essl_pin_progress) ||
            !essl_pframes_push(&frames, callee, essl_pcallees(edges, callee)))
            return 0;
    }
    return 1;
}

// Collects the edges from the first filled slot, then writes the order to result->functions. It
// returns 0 when no root slot is filled as well as when memory runs out, so 0 alone does not tell
// which.
int essl_call_graph_order(cmpbep_pool *pool, essl_frontend_result *result, essl_symbol *extra, int *recursive)
{
    essl_symbol **slots = result->root_functions;
    uint32_t first = 0;
    while (first < ESSL_ROOT_FUNCTION_SLOTS && slots[first] == nullptr)
        first++;
    essl_call_graph_collector collector;
    collector.pool = pool;
    collector.global = result->unit != nullptr && essl_node_kind(result->unit) == ESSL_NODE_TRANSLATION_UNIT
                           ? result->unit->op.scope
                           : nullptr;
    cmpbep_ptr_set visited;
    cmpbep_ptr_set_init(&visited, pool);
    // The test for no filled slot comes first so that slots[first] is not read past the end of the
    // array.
    if (first == ESSL_ROOT_FUNCTION_SLOTS || !essl_pdict_init(&collector.edges, pool) ||
        !essl_call_graph_collect(&collector, slots[first], &visited))
        return 0;
    essl_call_graph_order_state state;
    state.pool = pool;
    state.order = &result->functions;
    state.recursive = 0;
    if (!essl_pdict_init(&state.states, pool))
        return 0;
    // The old order survives a failure up to this point; a later failure leaves the list empty or
    // partly filled.
    cmpbep_ptr_array_clear(&result->functions);
    // The slots after the first nine are no roots: they only join the graph.
    const uint32_t roots = ESSL_ROOT_FUNCTION_ROOTS;
    uint32_t root = 0;
    while (root < roots && slots[root] == nullptr)
        root++;
    if (root == roots || !essl_call_graph_postorder(&state, &collector.edges, slots[root]))
        return 0;
    // The remaining roots follow in slot order without a walk of their own, and extra comes last.
    for (uint32_t i = root + 1; i < roots; i++)
        if (slots[i] != nullptr && !cmpbep_ptr_array_push(&result->functions, slots[i]))
            return 0;
    if (extra != nullptr && !cmpbep_ptr_array_push(&result->functions, extra))
        return 0;
    // Written only on success. The flag covers the functions reached from the first root.
    if (recursive != nullptr)
        *recursive = state.recursive;
    return 1;
}
