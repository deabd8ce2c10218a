#ifndef VEXA_ESSL_CALL_GRAPH_H
#define VEXA_ESSL_CALL_GRAPH_H

// The call graph of a shader's functions: the order in which IR generation
// takes them (every function after the functions it calls) and whether a
// function reaches itself. Walks keep their own stacks: call chains and
// bodies nest as deep as the parser allows.

#include <stdint.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"

// One call of a function from one caller, newest first.
struct essl_call_site {
    essl_call_site *next;
    essl_node *call;
};

// A caller of a function and its calls of it; the list on the called
// function holds every distinct caller once.
struct essl_caller {
    essl_caller *next;
    essl_symbol *function;
    essl_call_site *calls;
};

// A function a caller calls, each once, the most recently found first.
struct essl_callee {
    essl_callee *next;
    essl_symbol *function;
};

struct essl_call_graph_collector {
    cmpbep_pool *pool;
    // Caller -> its essl_callee list.
    cutils_ptrdict edges;
    // Where a call of a prototype finds the overload with the body.
    const essl_scope *global;
};

struct essl_call_graph_order_state {
    cmpbep_pool *pool;
    // Function -> 1 in progress, 2 finished.
    cutils_ptrdict states;
    // Finished functions, in the order they finished.
    cmpbep_ptr_array *order;
    int recursive;
};

// Fills result->functions from the root slots: the functions reachable
// from the first root among slots 0 to 8, callees first, then the further
// slots up to 8, then extra when given. *recursive (when given) is set when
// a call cycle was found. 0 when no root exists or memory ran out.
int essl_call_graph_order(cmpbep_pool *pool, essl_frontend_result *result, essl_symbol *extra, int *recursive);
// Walks the body of function and of every function it reaches that the
// visited set does not hold yet; 0 when memory ran out.
int essl_call_graph_collect(essl_call_graph_collector *collector, essl_symbol *function, cmpbep_ptr_set *visited);
// Records the calls below node as calls from current: the callee lists of
// the edge map and the caller lists of the called functions.
int essl_call_graph_collect_calls(essl_call_graph_collector *collector, essl_symbol *current, essl_node *node);
// Depth-first from function; finished functions join state->order.
int essl_call_graph_postorder(essl_call_graph_order_state *state, const cutils_ptrdict *edges, essl_symbol *function);

#endif
