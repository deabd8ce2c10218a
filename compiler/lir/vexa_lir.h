#ifndef VEXA_LIR_H
#define VEXA_LIR_H

// The core of LIR, the compiler's own IR: the module, its functions, their
// blocks, and the node graph of each function with its use edges.
//
// A function's nodes form a `cmpbep_graph` with two edge kinds: data edges
// (kind 0) from a value to the node that consumes it, and ordering edges
// (kind 1) from a node that must come first to one that must come after.
// Every node also sits in its block's node list, a total order kept in step
// with the edges by 64-bit order keys: phis lead the list with key 0, the
// keys of the other nodes strictly increase. Every operation below leaves a
// block in that state; the moves repair the nodes that fall out of place.
// A function lists the nodes that have no data use, so that dead nodes go
// in one sweep; the module recycles destroyed node records.
//
// Everything lives in the compile context's pool and is used by one thread
// at a time. Operations return NULL or false only when the pool is
// exhausted.

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_graph.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/core/vexa_lir_type.h"

struct cmpbe_v2_compile_request;
struct lir_block;
struct lir_cfg_edge;
struct lir_function;
struct lir_node;
struct lir_structured_buffer_info;

// Edge kinds of the node graph.
#define LIR_USE_DATA 0u
#define LIR_USE_ORDER 1u

// Node flags: bit 0 pinned (the node takes part in the side-effect order),
// bits 1 to 16 a lane mask, bit 1 + i for result lane i.
#define LIR_NODE_PINNED 1u
#define LIR_NODE_LANE_MASK 0x1fffeu

// Unused states.
#define LIR_UNUSED_HOLDER 0u
#define LIR_UNUSED_LISTED 2u
#define LIR_UNUSED_NOT_LISTED 3u

// Order keys of appended nodes are this far apart.
#define LIR_ORDER_KEY_STEP (1ull << 32)

// Sixteen lane selectors of a swizzle or combine, -1 for an unused lane.
struct lir_swizzle {
    int8_t sel[16];
};

// A {next, block} record of a phi's payload list.
struct lir_phi_block_ref {
    lir_phi_block_ref *next;
    lir_block *block;
};

// Per-opcode node payload. The texture words w0 to w5 and the immediate
// (w0, with its flags byte after it) share the start of the payload; h0 and
// h1 are the low and high halves of w4, h2 follows w5.
union lir_node_payload {
    uint32_t words[8];
    uint8_t bytes[32];
    // CMPBE_OP_PARAMETER; all ones until the node is given its index.
    uint32_t parameter_index;
    struct {
        uint32_t value;
        uint8_t flags;
    } imm;
    struct {
        lir_function *function;
        uint8_t flag;
    } call;
    // CMPBE_OP_CONSTANT: the type's size in bytes, lane 0 first.
    uint8_t *lanes;
    lir_symbol *symbol;
    struct {
        uint64_t size;
        uint32_t alignment;
    } alloca;
    lir_swizzle swizzle;
    // CMPBE_OP_PHI: blocks the phi names besides its incoming edges, which
    // the CFG operations re-point with the edges; NULL when there are none.
    lir_phi_block_ref *phi_blocks;
    struct {
        uint32_t w[6];
        uint16_t h2;
    } tex;
};

struct lir_node {
    // id, visit marks and the graph's list links (not used by nodes).
    cmpbep_graph_node header;
    // [LIR_USE_DATA]: heads[0] the operand edges, heads[1] the uses;
    // [LIR_USE_ORDER]: heads[0] the ordering predecessors, heads[1] the
    // successors. Lists run from the newest edge to the oldest.
    cmpbep_graph_edge_lists edges[2];
    uint32_t flags;
    lir_type type;
    uint32_t opcode;
    lir_block *block;
    // Neighbours in the block's node list; on the module free list, its
    // links.
    lir_node *prev;
    lir_node *next;
    lir_node *unused_next;
    lir_node *unused_prev;
    uint64_t order_key;
    uint32_t unused_state;
    // Per-node words of the passes; zero in a new node.
    uint64_t scratch[2];
    lir_node_payload payload;
};

struct lir_use {
    // ends[0] the value or the node that comes first, ends[1] the user or
    // the node that comes after.
    cmpbep_graph_edge header;
    // 1 on a phi's incoming edge.
    uint32_t incoming;
    union {
        uint32_t index;
        lir_cfg_edge *cfg_edge;
    };
    // Private to the order repairs: the edge the repair walked before this
    // one, so that a repair needs no stack however long the chain it moves.
    lir_use *repair_link;
};

// A {next, node} entry of a block's phi and control-dependence lists.
struct lir_node_entry {
    lir_node_entry *next;
    lir_node *node;
};

// An edge of a function's control-flow graph. A block with two successors
// lists the edge with taken 0 first and the one with taken 1 second.
struct lir_cfg_edge {
    cmpbep_graph_edge header;
    uint32_t taken;
};

// How a block ends. BRD and BRND branch on their value to the taken edge;
// a jump with a value does the same, without one it follows its only edge;
// an exit ends the function with its optional return-values node. Calls and
// returns are made by passes, never through lir_block_set_terminator.
enum lir_term_kind : uint32_t {
    CMPBE_TERM_KIND_UNKNOWN = 0,
    CMPBE_TERM_KIND_BRD = 1,
    CMPBE_TERM_KIND_BRND = 2,
    CMPBE_TERM_KIND_JUMP = 3,
    CMPBE_TERM_KIND_EXIT = 4,
    CMPBE_TERM_KIND_CALL = 5,
    CMPBE_TERM_KIND_RETURN = 6,
};

struct lir_cfg {
    // Blocks and CFG edges, one edge kind; first_node is the newest block.
    cmpbep_graph *graph;
    lir_block *entry;
    lir_block *exit;
    // The last post-order numbering: slot i holds the block numbered i,
    // slots behind the last reachable block are NULL.
    uint32_t po_count;
    lir_block **po_blocks;
    // Blocks in the block list.
    uint32_t block_count;
};

struct lir_dom_tree_record;
struct lir_loop;

struct lir_block {
    // header.prev is the newer block of the block list, header.next the
    // older one.
    cmpbep_graph_node header;
    // heads[0] the predecessor edges, heads[1] the successor edges.
    cmpbep_graph_edge_lists cfg_edges;
    lir_function *function;
    // The innermost loop holding the block.
    lir_loop *loop;
    lir_node *first_node;
    lir_node *last_node;
    lir_node_entry *phis;
    lir_node_entry *cdeps;
    uint32_t term_kind;
    // The terminator-value holder, in no list.
    lir_node *term_value;
    lir_block *idom;
    cmpbep_ptr_set dom_frontier;
    // Finishing order of the last depth-first walk from the entry; -1 for
    // a block that walk did not reach.
    int32_t po_number;
    uint32_t node_count;
    lir_dom_tree_record *dom_tree;
    // One value per block for the pass that runs.
    void *scratch;
    // Set by passes, re-pointed to their copies when a function is cloned.
    void *refs[2];
    // Where the block is entered from besides its edges; nothing sets it
    // yet. A block with one cannot continue a chain of fused blocks, and a
    // join that absorbs a jump block takes over the jump block's.
    void *entry_link;
};

struct lir_function {
    // A node of the module's call graph: callers in, callees out.
    cmpbep_graph_node header;
    cmpbep_graph_edge_lists calls;
    char *name;
    lir_module *module;
    uint32_t param_count;
    uint32_t ret_count;
    lir_type *param_types;
    lir_type *ret_types;
    lir_node **param_nodes;
    cmpbep_ptr_set allocas;
    // Live nodes as the passes last counted them.
    uint32_t live_count;
    // The root of the loop tree, NULL until computed.
    lir_loop *loops;
    lir_cfg *cfg;
    cmpbep_graph *node_graph;
    // Call nodes whose callee this function is.
    uint32_t call_count;
    uint8_t dominators_valid;
    lir_node *unused_tail;
    lir_node *unused_head;
    // Entry points of the shader; the recursion search starts from them.
    uint8_t is_entry;
    // Set by the text reader only; clones do not copy it. It is also the
    // function's no-inline flag: inline_functions leaves its calls alone.
    uint8_t read_from_text;
    lir_metadata *metadata;
    // Advisory: only the users of the tree records reset them.
    uint8_t dom_tree_valid;
    uint8_t post_dom_tree_valid;
};

// A {next, function} entry of the module's function list.
struct lir_function_entry {
    lir_function_entry *next;
    lir_function *function;
};

// Built-in uniform identifiers 1 to 29; slot = identifier - 1.
#define LIR_BUILTIN_UNIFORM_SLOTS 29u
// Symbol lists, one per storage kind.
#define LIR_SYMBOL_LIST_COUNT 10u

struct lir_structured_buffer_element {
    uint32_t buffer_index;
    uint32_t structure_offset;
    uint32_t pixel_format_specifier;
};

// The module's structured-buffer description, as the compile options give it.
struct lir_structured_buffer_info {
    lir_structured_buffer_element *elements;
    // One byte per input buffer.
    uint8_t *per_instance;
    uint32_t element_count;
    uint32_t input_buffer_count;
    // 16 entries: attribute location -> buffer element.
    uint32_t *attribute_locations;
    // Whether the vertex, tessellation control, tessellation evaluation and
    // geometry stages write their outputs to a structured buffer.
    uint8_t use_output[4];
};

struct lir_named_resource {
    const char *name;
    uint8_t used;
};

// The LIR program of one compile, made and owned by its compile context.
struct lir_module {
    lir_symbol *builtin_uniforms[LIR_BUILTIN_UNIFORM_SLOTS];
    // Functions are its nodes; an edge F -> G when F calls G.
    cmpbep_graph *call_graph;
    lir_function_entry *functions;
    lir_target *target;
    // Shared by the node graphs of every function and by every CFG, so that
    // ids are unique in the module.
    uint32_t node_id_counter;
    uint32_t block_id_counter;
    // Destroyed node records, most recently destroyed first.
    lir_node *free_head;
    lir_node *free_tail;
    uint64_t nodes_requested;
    uint64_t nodes_allocated;
    uint64_t nodes_free;
    lir_metadata *metadata;
    // Block -> the last side-effecting node a builder made in it. Every
    // compile run starts without one, and its builders make their own.
    cutils_ptrdict *last_side_effect;
    // Per storage kind 0 to 9, in creation order, with the last entry of
    // each so that creation appends in constant time.
    lir_symbol_entry *symbols[LIR_SYMBOL_LIST_COUNT];
    lir_symbol_entry *symbol_tails[LIR_SYMBOL_LIST_COUNT];
    uint32_t named_resource_count;
    lir_named_resource *named_resources;
    // NULL when no settings were given.
    lir_structured_buffer_info *structured_buffer_settings;
    uint32_t storage_sizes[2];
    lir_context *context;
    // Set for SPIR-V programs and for intermediate text that the back end
    // finishes; IR generation reads the caller's tables through it.
    const cmpbe_v2_compile_request *request;
    // The request's five words, when the target has StructuredBuffers.
    void *const *structured_buffer_layout;
};

// A copy of a block's node list that passes walk while they rewrite the
// block. direction 0 runs first to last, 1 last to first.
struct lir_node_snapshot {
    lir_node **nodes;
    uint32_t count;
    uint32_t position;
    uint32_t direction;
};

// ---- edges ----

inline lir_node *lir_use_source(const lir_use *use)
{
    return reinterpret_cast<lir_node *>(use->header.ends[0]);
}

inline lir_node *lir_use_target(const lir_use *use)
{
    return reinterpret_cast<lir_node *>(use->header.ends[1]);
}

// The next edge of the target's in-list of the edge's kind.
inline lir_use *lir_use_next_in(const lir_use *use)
{
    return reinterpret_cast<lir_use *>(use->header.next[0]);
}

// The next edge of the source's out-list of the edge's kind.
inline lir_use *lir_use_next_out(const lir_use *use)
{
    return reinterpret_cast<lir_use *>(use->header.next[1]);
}

inline lir_use *lir_node_first_operand_edge(const lir_node *node)
{
    return reinterpret_cast<lir_use *>(node->edges[LIR_USE_DATA].heads[0]);
}

inline lir_use *lir_node_first_use(const lir_node *node)
{
    return reinterpret_cast<lir_use *>(node->edges[LIR_USE_DATA].heads[1]);
}

inline lir_use *lir_node_first_order_pred(const lir_node *node)
{
    return reinterpret_cast<lir_use *>(node->edges[LIR_USE_ORDER].heads[0]);
}

inline lir_use *lir_node_first_order_succ(const lir_node *node)
{
    return reinterpret_cast<lir_use *>(node->edges[LIR_USE_ORDER].heads[1]);
}

inline bool lir_node_is_pinned(const lir_node *node)
{
    return (node->flags & LIR_NODE_PINNED) != 0;
}

inline lir_block *lir_block_older(const lir_block *block)
{
    return reinterpret_cast<lir_block *>(block->header.next);
}

inline lir_block *lir_block_newer(const lir_block *block)
{
    return reinterpret_cast<lir_block *>(block->header.prev);
}

// ---- compile context IR state ----

// Flag 4: late expansion has run. Flag 16: control dependencies have been
// computed.
#define LIR_IR_STATE_LATE_EXPANDED 4u
#define LIR_IR_STATE_CONTROL_DEPS 16u

// Non-zero when any flag of the mask is set.
uint32_t lir_context_has_ir_state(const lir_context *context, uint32_t mask);
// Sets the mask's flags when flag is non-zero, else clears them.
void lir_context_set_ir_state(lir_context *context, uint32_t mask, uint32_t flag);

// ---- creation and access ----

// The one creation path: no operands, an empty payload (a parameter's index
// all ones), in the block's list (a phi at the head with key 0, any other
// node appended) and on the function's unused list. Records of the module
// free list are reused first.
lir_node *lir_node_new(lir_block *block, uint32_t opcode, lir_type type);
// lir_node_new with CMPBE_OP_PHI, listed in the block's phi list. NULL when
// the list entry cannot be allocated; the phi then stays in the block.
lir_node *lir_node_new_phi(lir_context *context, lir_block *block, lir_type type);

// Operand edges; 0 for a phi, whose edges are incoming values.
uint32_t lir_node_num_operands(const lir_node *node);
// The index must name an operand (asserted in debug builds; NULL otherwise).
lir_node *lir_node_get_operand(const lir_node *node, uint32_t index);
// The edge of an operand index, or NULL. Inline: every evaluation and
// rewrite of a node asks for its operands this way.
inline lir_use *lir_node_get_operand_edge(const lir_node *node, uint32_t index)
{
    for (lir_use *e = lir_node_first_operand_edge(node); e != nullptr; e = lir_use_next_in(e))
        if (e->incoming == 0 && e->index == index)
            return e;
    return nullptr;
}
// Data out-edges of every kind: operand, phi incoming and holder uses.
uint32_t lir_node_num_uses(const lir_node *node);
// The target of the i-th data out-edge, newest first; i below the use count.
lir_node *lir_node_get_user(const lir_node *node, uint32_t i);

// The block's nodes, first to last or last to first; an empty block gives
// count 0 and no array. false when the pool is exhausted.
bool lir_block_collect_nodes(cmpbep_pool *pool, lir_block *block, lir_node_snapshot *snapshot);
bool lir_block_collect_nodes_reverse(cmpbep_pool *pool, lir_block *block, lir_node_snapshot *snapshot);

// ---- operands and uses ----

// Adds the data edge value -> node and moves the node after its latest
// dependency when needed. A NULL value adds nothing and only restores order.
bool lir_node_add_operand(lir_node *node, uint32_t index, lir_node *value);
// Redirects the operand edge of that index (it keeps its id, index and
// place at the user); the value moves before its earliest dependent and
// the node after its latest dependency when needed.
void lir_node_set_operand(lir_node *node, uint32_t index, lir_node *value);
void lir_use_set_value(lir_use *use, lir_node *value);
void lir_use_remove(lir_use *use);
// Every data use of old goes to new, in front of new's own; old's ordering
// edges stay. Once control dependencies exist, old is replaced by new in
// every block's control-dependence list. Nothing when old is new.
void lir_node_replace_uses(lir_node *old_node, lir_node *new_node);
// An incoming value over the CFG edge pred -> block; no order is restored.
lir_node *lir_phi_add_incoming(lir_context *context, lir_block *block, lir_node *phi, lir_node *value, lir_block *pred);
lir_use *lir_phi_add_operand_on_edge(lir_function *function, lir_node *value, lir_node *phi, lir_cfg_edge *edge);
// The unused-list rule, for passes that rewire edges themselves.
void lir_node_update_unused_state(lir_node *node);

// ---- ordering ----

lir_use *lir_node_add_order_edge(lir_function *function, lir_node *before, lir_node *after);
// Allocation failures of the copies are not reported.
bool lir_node_copy_order_predecessors(lir_node *from, lir_node *to);
bool lir_node_copy_order_successors(lir_node *from, lir_node *to);
// Every ordering predecessor of the node gets an edge to every ordering
// successor it lacks one to; called before a pinned node leaves the order.
// false when an edge cannot be allocated (those added so far stay).
bool lir_node_bridge_ordering(lir_node *node);
void lir_node_pin_to_block_end(lir_node *node, lir_block *block);
// b takes a's place in the side-effect order.
bool lir_node_inherit_ordering(lir_node *a, lir_node *b);
void lir_node_move_to_block_end(lir_node *node, lir_block *block);
// The moves inside one block; they carry along the dependents (after) or
// dependencies (before) that would otherwise be out of place.
void lir_node_move_after(lir_node *anchor, lir_node *node);
void lir_node_move_before(lir_node *anchor, lir_node *node);

// ---- rewriting and removal ----

// The node becomes CMPBE_OP_UNDEF in place, keeping type, payload and uses.
void lir_node_make_undef(lir_node *node);
lir_node *lir_node_clone(lir_node *node);
// Ends the node: every edge goes (the former operands' unused states are
// not updated) and the record waits on the module free list.
void lir_node_destroy(lir_node *node);
// Destroys the unused nodes until none is left; false only when a bridging
// edge cannot be allocated.
bool lir_function_remove_unused_nodes(lir_function *function);

// ---- terminator values ----

lir_node *lir_block_get_terminator_value(const lir_block *block);
// Releases the old holder's value and, for a non-NULL value, makes a new
// holder in no list that keeps the value alive.
bool lir_block_set_terminator_value(lir_block *block, lir_node *value);

// ---- blocks and functions ----

lir_cfg *lir_cfg_new(cmpbep_pool *pool, lir_module *module);
lir_block *lir_block_new(lir_context *context, lir_function *function);
lir_cfg_edge *lir_cfg_add_edge(lir_cfg *cfg, lir_block *from, lir_block *to, uint32_t taken);
lir_cfg_edge *lir_block_find_edge(const lir_block *from, const lir_block *to);
lir_function *lir_function_new(lir_context *context, uint32_t ret_count, const lir_type *ret_types, const char *name,
                               uint32_t is_entry, uint32_t param_count, const lir_type *param_types);

#endif
