// Statements and control flow: structured statements become blocks joined
// by jumps, conditions with && and || become chains of conditional jumps,
// and each switch becomes a chain of integer comparisons built once the
// whole function is lowered. Statements nest as deeply as the parser
// allows, so the walk keeps its own stack of frames instead of recursing.

#include <string.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

// Lowers one statement tree with a stack of frames: a step either asks for a child to be pushed or
// reports its frame done, and a frame resumes at its saved phase when the child has finished. The
// steps share the current block in the generator state; once it has a terminator, later statements
// are dropped until a label or join opens another block. A switch takes two passes. The walk
// gathers a record of its labels, and lir_gen_finish_switches later turns the records into compare
// blocks, so it must run after the statements are lowered, when case lists and default blocks are
// complete.
struct lir_gen_switch_case {
    lir_gen_switch_case *next;
    lir_node *value;
    lir_block *block;
};

// Outlives the walk: it is allocated from the node pool and kept in state->switches until
// lir_gen_finish_switches builds the dispatch.
struct lir_gen_switch {
    // NULL for an empty switch: nothing to dispatch.
    lir_node *selector;
    // 0 for a signed selector type.
    uint32_t selector_unsigned;
    // Cases in the order the walk met them, which is also the order they are compared in. NULL
    // when the switch has only a default label or no label at all.
    lir_gen_switch_case *first;
    // Ends with the selector; its pending jump is redirected to the
    // dispatch.
    lir_block *block;
    // NULL until a default label is met. A switch without one gets its exit block here when its
    // body ends, so the dispatch can rely on a target.
    lir_block *default_block;
};

// Needed only while the body of the switch is walked, hence allocated from the temporary pool,
// unlike the record it points to.
struct lir_gen_switch_context {
    // Nonzero when the code after the switch can be reached other than by running off the end of
    // the body: through a break, or because there is no default label.
    uint32_t break_seen;
    lir_gen_switch *record;
    essl_node *statement;
    // Tail of the record's case list, so a new case is appended without a walk; NULL until the
    // first case.
    lir_gen_switch_case *last;
};

namespace {

// One statement being lowered: its targets, how far it got and the blocks
// it made.
struct lir_gen_frame {
    essl_node *node;
    lir_block *continue_block;
    lir_block *break_block;
    lir_block *discard_target;
    // The innermost switch whose labels and breaks apply here. Loop bodies get NULL, so a break
    // inside a loop does not count as a break of the switch around it.
    lir_gen_switch_context *context;
    // Where the step function resumes. 0 means nothing has been lowered yet, the only phase in
    // which a statement may be skipped as unreachable.
    uint32_t phase;
    uint32_t next_child;
    lir_block *body;
    // Target of continue in for, guarded and do-while loops. It may be deleted by
    // lir_gen_enter_latch, after which this pointer must not be used.
    lir_block *latch;
    // The role depends on the statement: the else block of an if (or its exit when there is no
    // else), the top test of while and for loops, the bottom test of a guarded for.
    lir_block *header;
    lir_block *exit;
};

// PUSH means the child is described in walk->pending and the same frame will be stepped again
// after it; DONE pops the frame; FAIL ends the whole walk.
enum lir_gen_step : uint32_t { LIR_GEN_STEP_DONE, LIR_GEN_STEP_PUSH, LIR_GEN_STEP_FAIL };

// Step functions hold a pointer into frames, so they never grow the array themselves. They fill
// pending, and the main loop pushes it after the step has returned, when no such pointer is in use
// any more.
struct lir_gen_walk {
    lir_gen_frame *frames;
    uint32_t depth;
    uint32_t capacity;
    // The child the last step asks for.
    lir_gen_frame pending;
};

bool lir_gen_terminated(const lir_gen_state *state)
{
    // A block has its terminator as soon as term_kind leaves UNKNOWN; nothing more may be added to
    // it, and the walk treats what follows as unreachable.
    return state->block->term_kind != CMPBE_TERM_KIND_UNKNOWN;
}

bool lir_gen_has_predecessor(lir_block *block)
{
    // heads[0] lists incoming edges and heads[1] outgoing ones; lir_gen_redirect_switch_block
    // relies on the latter.
    return block->cfg_edges.heads[0] != nullptr;
}

lir_block *lir_gen_new_block(lir_gen_state *state)
{
    return lir_block_new(state->context, state->function);
}

bool lir_gen_jump_unless_terminated(lir_gen_state *state, lir_block *target)
{
    // A block already closed by a return, break, continue or discard keeps its own target; a
    // second jump would add an edge that control never takes.
    return lir_gen_terminated(state) || lir_gen_jump(state, target);
}

// The code after a construct is reachable only through its join or exit.
void lir_gen_continue_at(lir_gen_state *state, lir_block *join)
{
    // Without an incoming edge the current block stays the terminated one, and that makes the walk
    // drop the statements that follow. For example, after "for (;;) {}" with no break nothing
    // jumps to the exit, so the rest of the compound is skipped.
    if (lir_gen_has_predecessor(join))
        lir_gen_set_current_block(join, state);
}

lir_gen_step lir_gen_push(lir_gen_walk *walk, essl_node *child, lir_block *continue_block, lir_block *break_block,
                          lir_block *discard_target, lir_gen_switch_context *context)
{
    // Clearing gives the child phase 0, next_child 0 and no blocks, the state every step function
    // expects on its first call.
    memset(&walk->pending, 0, sizeof walk->pending);
    walk->pending.node = child;
    walk->pending.continue_block = continue_block;
    walk->pending.break_block = break_block;
    walk->pending.discard_target = discard_target;
    walk->pending.context = context;
    return LIR_GEN_STEP_PUSH;
}

bool lir_gen_store_into(lir_gen_state *state, lir_node *storage, lir_node *value)
{
    // The alignment is read from the alloca payload, so storage must be an alloca node.
    return lir_build_store(state->context, state->block, CMPBE_OP_STORE, value->type, storage->payload.alloca.alignment,
                           0, storage, value) != nullptr;
}

bool lir_gen_return(lir_gen_state *state, essl_node *node)
{
    // A return with a value writes it to output slot 0. One without a value writes every output
    // that is in use to its own storage. Both then jump to the shared exit block, so the function
    // is left in one place.
    essl_node *value_node = node->child_count != 0 ? node->children[0] : nullptr;
    if (value_node != nullptr) {
        lir_node *value = lir_gen_expr_in_mode(value_node, state, LIR_GEN_MODE_VALUE);
        lir_node *storage = state->output_storage[0];
        if (value == nullptr || storage == nullptr || !lir_gen_store_into(state, storage, value))
            return false;
    } else {
        for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++) {
            // Unused slots are NULL and are passed over; slots in use need not be contiguous.
            if (state->outputs[i] == nullptr)
                continue;
            lir_node *value = lir_gen_expr_in_mode(state->outputs[i], state, LIR_GEN_MODE_VALUE);
            if (value == nullptr || !lir_gen_store_into(state, state->output_storage[i], value))
                return false;
        }
    }
    return lir_gen_jump(state, state->exit_block);
}

// The label's block, entered by falling through from what precedes it.
lir_block *lir_gen_open_label(lir_gen_state *state)
{
    lir_block *label = lir_gen_new_block(state);
    // The jump makes the previous label's statements fall through into this one. For the first
    // label of a switch it leaves the block holding the selector, and this is the edge the
    // dispatch later takes over.
    if (label == nullptr || !lir_gen_jump_unless_terminated(state, label))
        return nullptr;
    lir_gen_set_current_block(label, state);
    return label;
}

bool lir_gen_has_children(const essl_node *node)
{
    return node != nullptr && node->child_count != 0;
}

// The body of a loop: its own continue and break targets, no switch.
lir_gen_step lir_gen_push_body(lir_gen_walk *walk, lir_gen_frame *f, essl_node *body, lir_block *continue_block)
{
    // The exit serves as both break and discard target. The NULL context hides an enclosing
    // switch, so a case label directly in a loop body makes lir_gen_step_label fail.
    return lir_gen_push(walk, body, continue_block, f->exit, f->exit, nullptr);
}

// After the body of a loop with a continue block: the continue block is
// entered from the body's end when anything jumps to it.
bool lir_gen_enter_latch(lir_gen_state *state, lir_block *latch)
{
    // Nothing continues the loop: the latch is never entered, and a block
    // left empty would end without a terminator, which the token form
    // cannot hold.
    if (!lir_gen_has_predecessor(latch))
        return lir_block_delete(state->function->cfg, latch);
    // When a continue already jumped here the body's end may be terminated; the latch is then
    // entered through the continue alone.
    if (!lir_gen_jump_unless_terminated(state, latch))
        return false;
    lir_gen_set_current_block(latch, state);
    return true;
}

lir_gen_step lir_gen_fail_or(bool ok, lir_gen_step step)
{
    return ok ? step : LIR_GEN_STEP_FAIL;
}

lir_gen_step lir_gen_step_children(lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    // next_child is advanced before the push, so when the child is done the frame goes on with the
    // one after it. NULL children are skipped.
    while (f->next_child < node->child_count) {
        essl_node *child = node->children[f->next_child++];
        if (child != nullptr)
            return lir_gen_push(walk, child, f->continue_block, f->break_block, f->discard_target, f->context);
    }
    return LIR_GEN_STEP_DONE;
}

// Phase 0 branches and lowers the then part, phase 1 closes it and lowers the else part, phase 2
// closes that and moves to the join. If both branches end in a return, the join has no incoming
// edge and the code after the if is dropped.
lir_gen_step lir_gen_step_if(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    essl_node *else_branch = node->child_count > 2 ? node->children[2] : nullptr;
    switch (f->phase++) {
    case 0:
        f->body = lir_gen_new_block(state);
        f->exit = lir_gen_new_block(state);
        // Without an else the false edge goes straight to the exit, which also keeps the join
        // reachable when the then part returns.
        f->header = else_branch != nullptr ? lir_gen_new_block(state) : f->exit;
        if (f->body == nullptr || f->exit == nullptr || f->header == nullptr ||
            !lir_gen_branch_on_condition(node->children[0], state, f->body, f->header))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->body, state);
        if (node->children[1] != nullptr)
            return lir_gen_push(walk, node->children[1], f->continue_block, f->break_block, f->exit, f->context);
        [[fallthrough]];
    case 1:
        // Arriving by fallthrough from phase 0 the counter is still 1. Left so, the frame would
        // come back here after the else part and lower it a second time.
        f->phase = 2;
        // Each branch that runs to its end goes on at the join.
        if (!lir_gen_jump_unless_terminated(state, f->exit))
            return LIR_GEN_STEP_FAIL;
        if (else_branch != nullptr) {
            lir_gen_set_current_block(f->header, state);
            return lir_gen_push(walk, else_branch, f->continue_block, f->break_block, f->exit, f->context);
        }
        [[fallthrough]];
    default:
        if (!lir_gen_jump_unless_terminated(state, f->exit))
            return LIR_GEN_STEP_FAIL;
        lir_gen_continue_at(state, f->exit);
        return LIR_GEN_STEP_DONE;
    }
}

// The test sits in its own header block, entered both from before the loop and from the end of the
// body, and continue jumps to it directly, so no latch is needed.
lir_gen_step lir_gen_step_while(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    if (f->phase++ == 0) {
        f->body = lir_gen_new_block(state);
        f->header = lir_gen_new_block(state);
        f->exit = lir_gen_new_block(state);
        if (f->body == nullptr || f->header == nullptr || f->exit == nullptr || !lir_gen_jump(state, f->header))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->header, state);
        if (!lir_gen_branch_on_condition(node->children[0], state, f->body, f->exit))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->body, state);
        if (node->children[1] != nullptr)
            return lir_gen_push_body(walk, f, node->children[1], f->header);
    }
    // Reached after the body was lowered, or at once when there is none; the back edge is left out
    // if the body already ended in a jump.
    if (!lir_gen_jump_unless_terminated(state, f->header))
        return LIR_GEN_STEP_FAIL;
    lir_gen_continue_at(state, f->exit);
    return LIR_GEN_STEP_DONE;
}

// Guarded loops (71) and do-while loops (72): the body, then the continue
// block, then the loop condition at the bottom.
lir_gen_step lir_gen_step_bottom_tested(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    // The guarded form has the children guard, body, bottom condition; do-while has body,
    // condition. Only the guarded form can skip the body altogether.
    const bool guarded = essl_node_kind(node) == ESSL_NODE_WHILE_ROTATED;
    essl_node *body = node->children[guarded ? 1 : 0];
    essl_node *condition = node->children[guarded ? 2 : 1];
    if (f->phase++ == 0) {
        f->body = lir_gen_new_block(state);
        f->latch = lir_gen_new_block(state);
        f->exit = lir_gen_new_block(state);
        if (f->body == nullptr || f->latch == nullptr || f->exit == nullptr)
            return LIR_GEN_STEP_FAIL;
        if (!(guarded ? lir_gen_branch_on_condition(node->children[0], state, f->body, f->exit)
                      : lir_gen_jump(state, f->body)))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->body, state);
        if (body != nullptr)
            return lir_gen_push_body(walk, f, body, f->latch);
    }
    // If nothing continues the loop, the latch is gone and the condition is lowered at the end of
    // the body itself. If that end is terminated as well, as in "do { return; } while (c);", the
    // condition is not lowered at all.
    if (!lir_gen_enter_latch(state, f->latch) ||
        (!lir_gen_terminated(state) && !lir_gen_branch_on_condition(condition, state, f->body, f->exit)))
        return LIR_GEN_STEP_FAIL;
    lir_gen_continue_at(state, f->exit);
    return LIR_GEN_STEP_DONE;
}

// A for loop without a condition runs until it is left.
bool lir_gen_branch_or_jump(lir_gen_state *state, essl_node *condition, lir_block *true_block, lir_block *false_block)
{
    // The jump leaves false_block without an edge from here, so a loop's exit then depends on a
    // break, a discard or another test to be reachable.
    return condition != nullptr ? lir_gen_branch_on_condition(condition, state, true_block, false_block)
                                : lir_gen_jump(state, true_block);
}

// Both for shapes open with their four blocks and the initialiser: DONE when
// there is no initialiser to lower first.
lir_gen_step lir_gen_for_open(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    f->body = lir_gen_new_block(state);
    f->latch = lir_gen_new_block(state);
    f->header = lir_gen_new_block(state);
    f->exit = lir_gen_new_block(state);
    if (f->body == nullptr || f->latch == nullptr || f->header == nullptr || f->exit == nullptr)
        return LIR_GEN_STEP_FAIL;
    // The caller's phase is already 1 at this point, so it goes on with the test when the
    // initialiser is done. The initialiser gets no continue or break target.
    if (f->node->children[0] != nullptr)
        return lir_gen_push(walk, f->node->children[0], nullptr, nullptr, f->exit, f->context);
    return LIR_GEN_STEP_DONE;
}

// The initialiser runs into the header, which tests before each iteration; the body runs into the
// latch, which holds the step and jumps back to the header. Children are initialiser, condition,
// step, body, not the order of the guarded form.
lir_gen_step lir_gen_step_for(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    essl_node *body = node->children[3];
    essl_node *step = node->children[2];
    switch (f->phase++) {
    case 0: {
        const lir_gen_step opened = lir_gen_for_open(state, walk, f);
        if (opened != LIR_GEN_STEP_DONE)
            return opened;
    }
        [[fallthrough]];
    case 1:
        // As in the if, fallthrough leaves the counter at 1; without this the frame would return
        // here after the body and open the loop twice.
        f->phase = 2;
        if (!lir_gen_jump(state, f->header))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->header, state);
        if (!lir_gen_branch_or_jump(state, node->children[1], f->body, f->exit))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->body, state);
        if (body != nullptr)
            return lir_gen_push_body(walk, f, body, f->latch);
        [[fallthrough]];
    case 2:
        f->phase = 3;
        if (!lir_gen_enter_latch(state, f->latch))
            return LIR_GEN_STEP_FAIL;
        // The step is pushed as a statement of its own. If the body always leaves the loop and has
        // no continue, the current block is terminated and the walk skips the step.
        if (step != nullptr)
            return lir_gen_push(walk, step, nullptr, nullptr, f->exit, nullptr);
        [[fallthrough]];
    default:
        if (!lir_gen_jump_unless_terminated(state, f->header))
            return LIR_GEN_STEP_FAIL;
        lir_gen_continue_at(state, f->exit);
        return LIR_GEN_STEP_DONE;
    }
}

// The guard in front of the loop decides whether the body runs at all, and a second condition at
// the bottom decides whether it repeats. Children are initialiser, guard, body, step, bottom
// condition. Continue goes to the latch, so the step still runs before the bottom test.
lir_gen_step lir_gen_step_guarded_for(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    essl_node *body = node->children[2];
    essl_node *step = node->children[3];
    switch (f->phase++) {
    case 0: {
        const lir_gen_step opened = lir_gen_for_open(state, walk, f);
        if (opened != LIR_GEN_STEP_DONE)
            return opened;
    }
        [[fallthrough]];
    case 1:
        f->phase = 2;
        if (!lir_gen_branch_or_jump(state, node->children[1], f->body, f->exit))
            return LIR_GEN_STEP_FAIL;
        lir_gen_set_current_block(f->body, state);
        if (body != nullptr)
            return lir_gen_push_body(walk, f, body, f->latch);
        [[fallthrough]];
    case 2:
        f->phase = 3;
        if (!lir_gen_enter_latch(state, f->latch))
            return LIR_GEN_STEP_FAIL;
        if (step != nullptr)
            return lir_gen_push(walk, step, nullptr, nullptr, f->exit, nullptr);
        [[fallthrough]];
    default:
        // header is the bottom test here.
        if (!lir_gen_jump_unless_terminated(state, f->header))
            return LIR_GEN_STEP_FAIL;
        // A body that always leaves the loop never gets to the bottom test, so no condition is
        // lowered for it.
        if (lir_gen_has_predecessor(f->header)) {
            lir_gen_set_current_block(f->header, state);
            if (!lir_gen_branch_or_jump(state, node->children[4], f->body, f->exit))
                return LIR_GEN_STEP_FAIL;
        }
        lir_gen_continue_at(state, f->exit);
        return LIR_GEN_STEP_DONE;
    }
}

// Phase 0 lowers the selector and creates the record; phase 1 settles the default target and
// whether anything after the switch is reachable. The comparisons are not built here, so at this
// point the labels lack their edges from the dispatch.
lir_gen_step lir_gen_step_switch(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    essl_node *body = node->children[1];
    if (f->phase++ == 0) {
        lir_gen_switch *record =
            static_cast<lir_gen_switch *>(cmpbep_pool_alloc(state->node_pool, sizeof(lir_gen_switch)));
        if (record == nullptr)
            return LIR_GEN_STEP_FAIL;
        memset(record, 0, sizeof *record);
        const essl_type *type = node->children[0]->type;
        record->selector = lir_gen_expr_in_mode(node->children[0], state, LIR_GEN_MODE_VALUE);
        // A selector node without a type counts as signed, which picks sign extension if it has to
        // be widened.
        record->selector_unsigned = type != nullptr ? type->is_unsigned : 0;
        if (record->selector == nullptr || cmpbep_ptr_set_insert(&state->switches, record) == 0)
            return LIR_GEN_STEP_FAIL;
        if (!lir_gen_has_children(body)) {
            // The record is already in the set, and a NULL selector is the mark that makes
            // lir_gen_finish_switches pass over it. The selector expression itself has been
            // lowered all the same.
            record->selector = nullptr;
            record->first = nullptr;
            return LIR_GEN_STEP_DONE;
        }
        f->exit = lir_gen_new_block(state);
        lir_gen_switch_context *context = static_cast<lir_gen_switch_context *>(
            cmpbep_pool_alloc(state->temporary_pool, sizeof(lir_gen_switch_context)));
        if (f->exit == nullptr || context == nullptr)
            return LIR_GEN_STEP_FAIL;
        // Read only after the selector was lowered, so it names the block that is current at that
        // point and from which the dispatch must start.
        record->block = state->block;
        context->break_seen = 0;
        context->record = record;
        context->statement = node;
        context->last = nullptr;
        // Replaces the context inherited from an outer switch, so phase 1 finds this switch's own
        // record. The continue target stays that of the enclosing loop.
        f->context = context;
        return lir_gen_push(walk, body, f->continue_block, f->exit, f->discard_target, context);
    }
    lir_gen_switch_context *context = f->context;
    lir_gen_switch *record = context->record;
    const bool had_default = record->default_block != nullptr;
    if (!had_default) {
        // A selector that matches no case goes to the exit, so the code after the switch is
        // reachable even if every case returns.
        record->default_block = f->exit;
        context->break_seen = 1;
    }
    // Every label ran into a jump and nothing breaks out: the end stays
    // unreachable.
    if (lir_gen_terminated(state) && context->break_seen == 0 && had_default)
        return LIR_GEN_STEP_DONE;
    if (!lir_gen_jump_unless_terminated(state, f->exit))
        return LIR_GEN_STEP_FAIL;
    // Set without asking for a predecessor, unlike the loops: the edge from the dispatch to the
    // exit may not exist until lir_gen_finish_switches has run.
    lir_gen_set_current_block(f->exit, state);
    return LIR_GEN_STEP_DONE;
}

// Opens a block for the label and notes it in the record, then lowers the statements held as
// children of the label node. "case 1: case 2:" as siblings gives two blocks, the first falling
// through into the second.
lir_gen_step lir_gen_step_label(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    const bool is_case = essl_node_kind(node) == ESSL_NODE_CASE;
    if (f->phase++ == 0) {
        lir_gen_switch_context *context = f->context;
        if (context == nullptr)
            return LIR_GEN_STEP_FAIL;
        lir_block *label = lir_gen_open_label(state);
        if (label == nullptr)
            return LIR_GEN_STEP_FAIL;
        if (is_case) {
            lir_gen_switch_case *entry =
                static_cast<lir_gen_switch_case *>(cmpbep_pool_alloc(state->node_pool, sizeof(lir_gen_switch_case)));
            if (entry == nullptr)
                return LIR_GEN_STEP_FAIL;
            // Taken from the node pool like the record, since the dispatch reads it after the walk
            // is over.
            entry->next = nullptr;
            entry->block = label;
            // The value is lowered into the label's own block, because that is current now;
            // lir_gen_case_compare moves it to where the comparison needs it.
            entry->value = lir_gen_expr_in_mode(node->children[0], state, LIR_GEN_MODE_VALUE);
            if (entry->value == nullptr)
                return LIR_GEN_STEP_FAIL;
            if (context->last != nullptr)
                context->last->next = entry;
            else
                context->record->first = entry;
            context->last = entry;
        } else {
            context->record->default_block = label;
        }
        // Child 0 of a case is its value and has just been lowered; a default has only statements.
        f->next_child = is_case ? 1 : 0;
    }
    return lir_gen_step_children(walk, f);
}

lir_gen_step lir_gen_step_declaration(lir_gen_state *state, lir_gen_frame *f)
{
    essl_node *node = f->node;
    // Looked up even when there is no initialiser, so a variable without storage fails at its
    // declaration.
    essl_node *storage = lir_gen_storage_node(state, node->op.symbol);
    if (storage == nullptr)
        return LIR_GEN_STEP_FAIL;
    essl_node *initialiser = node->child_count != 0 ? node->children[0] : nullptr;
    return lir_gen_fail_or(initialiser == nullptr || lir_gen_assign(state, storage, initialiser), LIR_GEN_STEP_DONE);
}

// The part of a statement that may run before or between its children.
lir_gen_step lir_gen_step_statement(lir_gen_state *state, lir_gen_walk *walk, lir_gen_frame *f)
{
    essl_node *node = f->node;
    const uint32_t kind = essl_node_kind(node);
    // Unreachable statements are dropped before they produce anything. Inside a switch, labels
    // must still be opened after a terminated block because the dispatch will jump to them, and
    // compounds are entered because they may hold such labels. A frame past phase 0 always
    // continues, since it has blocks to close.
    if (f->phase == 0 && lir_gen_terminated(state) &&
        (f->context == nullptr || (kind != ESSL_NODE_CASE && kind != ESSL_NODE_DEFAULT && kind != ESSL_NODE_COMPOUND)))
        return LIR_GEN_STEP_DONE;
    // An expression statement is lowered for its effects; the resulting node is only checked for
    // failure.
    if ((kind & ESSL_NODE_CATEGORY_MASK) == ESSL_NODE_CATEGORY_EXPRESSION)
        return lir_gen_fail_or(lir_gen_expr(node, state, LIR_GEN_MODE_VALUE, true) != nullptr, LIR_GEN_STEP_DONE);
    switch (kind) {
    case ESSL_NODE_CONTINUE:
        return lir_gen_fail_or(lir_gen_jump(state, f->continue_block), LIR_GEN_STEP_DONE);
    case ESSL_NODE_BREAK:
        // Recorded even though the jump already gives the exit an edge, because phase 1 of the
        // switch decides by this flag and not by the edges.
        if (f->context != nullptr)
            f->context->break_seen = 1;
        return lir_gen_fail_or(lir_gen_jump(state, f->break_block), LIR_GEN_STEP_DONE);
    case ESSL_NODE_DISCARD:
        // The target is the exit of the innermost enclosing if or loop, as these pass their own
        // exit down. A switch, label or compound hands on the target it was given.
        return lir_gen_fail_or(lir_gen_discard_and_jump(state, f->discard_target), LIR_GEN_STEP_DONE);
    case ESSL_NODE_RETURN:
        return lir_gen_fail_or(lir_gen_return(state, node), LIR_GEN_STEP_DONE);
    case ESSL_NODE_IF:
        return lir_gen_step_if(state, walk, f);
    case ESSL_NODE_WHILE:
        return lir_gen_step_while(state, walk, f);
    case ESSL_NODE_WHILE_ROTATED:
    case ESSL_NODE_DO_WHILE:
        return lir_gen_step_bottom_tested(state, walk, f);
    case ESSL_NODE_FOR:
        return lir_gen_step_for(state, walk, f);
    case ESSL_NODE_FOR_ROTATED:
        return lir_gen_step_guarded_for(state, walk, f);
    case ESSL_NODE_SWITCH:
        return lir_gen_step_switch(state, walk, f);
    case ESSL_NODE_CASE:
    case ESSL_NODE_DEFAULT:
        return lir_gen_step_label(state, walk, f);
    case ESSL_NODE_COMPOUND:
        // Marks the compound as started, so that it is not taken for an unreachable statement when
        // a child leaves the block terminated.
        f->phase = 1;
        return lir_gen_step_children(walk, f);
    case ESSL_NODE_VARIABLE_DECL:
        return lir_gen_step_declaration(state, f);
    default:
        return LIR_GEN_STEP_DONE;
    }
}

bool lir_gen_walk_push(lir_gen_state *state, lir_gen_walk *walk)
{
    // Doubles from 16, so the 17th nested frame moves the stack to an array of 32. The old array
    // is simply left in the temporary pool.
    if (walk->depth == walk->capacity) {
        const uint32_t capacity = walk->capacity * 2;
        lir_gen_frame *grown =
            static_cast<lir_gen_frame *>(cmpbep_pool_alloc(state->temporary_pool, capacity * sizeof(lir_gen_frame)));
        if (grown == nullptr)
            return false;
        memcpy(grown, walk->frames, walk->depth * sizeof(lir_gen_frame));
        walk->frames = grown;
        walk->capacity = capacity;
    }
    walk->frames[walk->depth++] = walk->pending;
    return true;
}

// A condition still to branch on, and the block to make current first.
struct lir_gen_condition {
    essl_node *condition;
    lir_block *true_block;
    lir_block *false_block;
    // NULL when the operand is tested in the block that is current already, as the left operand of
    // && and || is.
    lir_block *start;
};

bool lir_gen_is_binary(const essl_node *node, uint32_t op)
{
    return essl_node_kind(node) == ESSL_NODE_BINARY && node->op.number == op && node->child_count == 2;
}

// Widens the selector in its own block; the widened value serves every
// later case.
lir_node *lir_gen_widen_selector(lir_gen_state *state, lir_gen_switch *record, uint32_t size_class)
{
    lir_node *selector = record->selector;
    // The extension follows the signedness of the selector, so that its value is unchanged at the
    // wider size.
    const uint32_t opcode = record->selector_unsigned == 0 ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT;
    const lir_type type = lir_type_make(LIR_TYPE_KIND_INT, size_class, lir_type_get_vector_width(selector->type));
    record->selector = lir_node_new_unary(state->context, selector->block, opcode, type, selector);
    return record->selector;
}

// Brings selector and case value to the same size class before comparing them. A narrower value is
// rebuilt as a constant of the selector's class; a narrower selector is widened in the record, so
// later cases see the wide one.
lir_node *lir_gen_case_compare(lir_gen_state *state, lir_gen_switch *record, lir_gen_switch_case *entry,
                               lir_block *compare)
{
    lir_node *value = entry->value;
    const uint32_t selector_class = lir_type_get_element_size(record->selector->type);
    const uint32_t value_class = lir_type_get_element_size(value->type);
    if (value_class < selector_class) {
        const uint64_t lane = lir_const_get_lane_bits(value, 0);
        value = lir_build_int_const(state->context, value->block, lane, 1, selector_class);
        if (value == nullptr)
            return nullptr;
    } else if (selector_class < value_class && lir_gen_widen_selector(state, record, value_class) == nullptr) {
        return nullptr;
    }
    // The value was made in the label's block, which runs only after this comparison; it has to be
    // in the compare block before it is used there.
    lir_node_move_to_block_end(value, compare);
    const lir_type boolean = lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(value->type), 1);
    return lir_node_new_binary_imm2(state->context, compare, CMPBE_OP_ICMP, boolean, LIR_CMP_EQ, record->selector,
                                    value);
}

// The switch block's fall-through into the first label goes to target.
bool lir_gen_redirect_switch_block(lir_gen_state *state, lir_gen_switch *record, lir_block *target)
{
    // First outgoing edge of the switch block, normally the jump made when the first label was
    // opened. Until now it led into that label without any test.
    cmpbep_graph_edge *edge = record->block->cfg_edges.heads[1];
    if (edge == nullptr) {
        // A body that starts with no label never jumped out of the block.
        return lir_block_set_terminator(state->context, record->block, CMPBE_TERM_KIND_JUMP, nullptr, target,
                                        nullptr) != nullptr;
    }
    // Only the target end of the edge moves; the block keeps its jump terminator.
    return cmpbep_graph_edge_set_end(edge, 1, &target->header) != nullptr;
}

// Builds one compare block per case: a match goes to the label, anything else to the next compare
// block, and the last one to the default block. With cases 1 and 2 and a default, the switch block
// leads to C1, C1 to label 1 or C2, and C2 to label 2 or the default label.
bool lir_gen_dispatch_switch(lir_gen_state *state, lir_gen_switch *record)
{
    // With no case there is nothing to compare, so control goes straight to the default label, or
    // to the exit if there is none.
    if (record->first == nullptr)
        return lir_gen_redirect_switch_block(state, record, record->default_block);
    lir_cfg *cfg = state->function->cfg;
    lir_block *first = nullptr;
    lir_block *previous = nullptr;
    for (lir_gen_switch_case *entry = record->first; entry != nullptr; entry = entry->next) {
        lir_block *compare = lir_gen_new_block(state);
        // The no-match edge of the previous block can be added only now that its target exists;
        // the final one is added after the loop.
        if (compare == nullptr || (previous != nullptr && lir_cfg_add_edge(cfg, previous, compare, 0) == nullptr))
            return false;
        if (first == nullptr)
            first = compare;
        lir_node *test = lir_gen_case_compare(state, record, entry, compare);
        if (test == nullptr || !lir_block_set_terminator_value(compare, test))
            return false;
        compare->term_kind = CMPBE_TERM_KIND_JUMP;
        if (lir_cfg_add_edge(cfg, compare, entry->block, 1) == nullptr)
            return false;
        previous = compare;
    }
    return lir_cfg_add_edge(cfg, previous, record->default_block, 0) != nullptr &&
           lir_gen_redirect_switch_block(state, record, first);
}

} // namespace

bool lir_gen_statement(essl_node *statement, lir_gen_state *state, lir_block *continue_block, lir_block *break_block,
                       lir_block *discard_target, lir_gen_switch_context *switch_context)
{
    if (statement == nullptr)
        return true;
    lir_gen_walk walk;
    walk.depth = 0;
    walk.capacity = 16;
    walk.frames =
        static_cast<lir_gen_frame *>(cmpbep_pool_alloc(state->temporary_pool, walk.capacity * sizeof(lir_gen_frame)));
    if (walk.frames == nullptr)
        return false;
    // The root statement goes through pending like any child, with the targets and the switch
    // context of the caller.
    lir_gen_push(&walk, statement, continue_block, break_block, discard_target, switch_context);
    if (!lir_gen_walk_push(state, &walk))
        return false;
    while (walk.depth != 0) {
        // The frame address is taken afresh on each round because the last push may have moved the
        // array.
        switch (lir_gen_step_statement(state, &walk, &walk.frames[walk.depth - 1])) {
        case LIR_GEN_STEP_PUSH:
            if (!lir_gen_walk_push(state, &walk))
                return false;
            break;
        case LIR_GEN_STEP_DONE:
            walk.depth--;
            break;
        default:
            // Notes the innermost statement that failed. Running out of memory while growing the
            // stack returns without a note.
            lir_gen_note_failure(state, walk.frames[walk.depth - 1].node);
            return false;
        }
    }
    return true;
}

// Ends the current block with a branch and may leave another block current, so callers must choose
// the block to continue in. For "a && b && c" a branches to M2 or false, b in M2 to M1 or false,
// and c in M1 to true or false, so a later operand is evaluated only when the earlier ones did not
// settle the result.
bool lir_gen_branch_on_condition(essl_node *condition, lir_gen_state *state, lir_block *true_block,
                                 lir_block *false_block)
{
    // Chains of && and || nest on the left: the walk keeps the right
    // operands still to test on its own stack.
    uint32_t capacity = 8;
    uint32_t depth = 0;
    lir_gen_condition *stack = static_cast<lir_gen_condition *>(
        cmpbep_pool_alloc(state->temporary_pool, capacity * sizeof(lir_gen_condition)));
    if (stack == nullptr)
        return false;
    stack[depth++] = {condition, true_block, false_block, nullptr};
    while (depth != 0) {
        lir_gen_condition item = stack[--depth];
        // This is a right operand: by now the left one has been lowered completely, and its
        // branches lead to this block.
        if (item.start != nullptr)
            lir_gen_set_current_block(item.start, state);
        essl_node *c = item.condition;
        for (;;) {
            if (essl_node_kind(c) == ESSL_NODE_UNARY && c->op.number == ESSL_OP_LOGICAL_NOT && c->child_count == 1) {
                // Negation emits no code, it swaps the targets. "!(a || b)" becomes a || b with
                // the targets exchanged: a true goes to the false block, a false goes on to test
                // b.
                lir_block *swap = item.true_block;
                item.true_block = item.false_block;
                item.false_block = swap;
                c = c->children[0];
                continue;
            }
            // A variable declared in the condition is assigned first, in the current block, and
            // then its storage is tested in place of the declaration.
            if (essl_node_kind(c) == ESSL_NODE_VARIABLE_DECL) {
                essl_node *storage = lir_gen_storage_node(state, c->op.symbol);
                if (storage == nullptr || (c->child_count != 0 && c->children[0] != nullptr &&
                                           !lir_gen_assign(state, storage, c->children[0])))
                    return false;
                c = storage;
                continue;
            }
            break;
        }
        const bool is_and = lir_gen_is_binary(c, ESSL_OP_LOGICAL_AND);
        if (!is_and && !lir_gen_is_binary(c, ESSL_OP_LOGICAL_OR)) {
            lir_node *value = lir_gen_expr_in_mode(c, state, LIR_GEN_MODE_VALUE);
            if (value == nullptr || !lir_gen_branch(state, value, item.true_block, item.false_block))
                return false;
            continue;
        }
        lir_block *middle = lir_gen_new_block(state);
        if (middle == nullptr)
            return false;
        // The current item was popped, so each operator adds one entry net. The item is a copy, so
        // moving the stack does not disturb it.
        if (depth + 2 > capacity) {
            lir_gen_condition *grown = static_cast<lir_gen_condition *>(
                cmpbep_pool_alloc(state->temporary_pool, 2 * capacity * sizeof(lir_gen_condition)));
            if (grown == nullptr)
                return false;
            memcpy(grown, stack, depth * sizeof(lir_gen_condition));
            stack = grown;
            capacity *= 2;
        }
        // The right operand is tested in the middle block once the left
        // one has branched there.
        stack[depth++] = {c->children[1], item.true_block, item.false_block, middle};
        // Pushed last so that it is popped next and lowered into the block that is current now.
        // For && a true left operand goes on to the middle block and a false one leaves; for || it
        // is the other way round.
        stack[depth++] = {c->children[0], is_and ? middle : item.true_block, is_and ? item.false_block : middle,
                          nullptr};
    }
    return true;
}

// Call it once the whole function is lowered: it redirects edges of finished blocks and needs each
// switch's labels and default target to be known.
bool lir_gen_finish_switches(lir_gen_state *state)
{
    cmpbep_ptr_set_iter iter;
    cmpbep_ptr_set_iter_init(&iter, &state->switches);
    for (void *item = cmpbep_ptr_set_iter_next(&iter); item != nullptr; item = cmpbep_ptr_set_iter_next(&iter)) {
        lir_gen_switch *record = static_cast<lir_gen_switch *>(item);
        if (record->selector != nullptr && !lir_gen_dispatch_switch(state, record))
            return false;
    }
    // Emptied so that the same records are not dispatched again by a later call.
    cmpbep_ptr_set_clear(&state->switches);
    return true;
}
