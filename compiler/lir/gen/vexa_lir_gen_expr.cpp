// Expression lowering: one walk over an expression tree on the state's own
// work stack, each child lowered once (value and address memos, and the
// block value cache of the variables read or written in the current
// block), with the forms whose meaning depends on control flow or storage
// lowered before the generic path hands a node to the operation lowering.

#include <string.h>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// Front-end storage kind of uniforms: their block values survive calls.
const uint32_t lir_gen_uniform_storage = 4;
// Interface blocks of this kind are lowered one element at a time.
const uint32_t lir_gen_element_block_kind = 2;
// Above this size an assignment between two variables is a memory copy.
const uint64_t lir_gen_copy_threshold = 16;

// Keys are compared by pointer identity, not by content. A missing key and a stored null both come
// back as null, so callers can read null as "not lowered yet" and need no second flag.
void *lir_gen_find(const cutils_ptrdict *dict, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(dict, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

// False means the insertion failed. Callers pass that on as a failure of the whole lowering, since
// a result that is not recorded could not be found again by the node or declaration that needs it.
bool lir_gen_enter(cutils_ptrdict *dict, const void *key, void *value)
{
    return cutils_ptrdict_insert(dict, reinterpret_cast<uintptr_t>(key), value) == 0;
}

// The outcome of the removal is ignored on purpose: forgetting a key that was never entered is not
// an error.
void lir_gen_forget(cutils_ptrdict *dict, const void *key)
{
    void *value = nullptr;
    cutils_ptrdict_remove(dict, reinterpret_cast<uintptr_t>(key), &value);
}

bool lir_gen_is_storage(const essl_node *node)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_STORAGE_REF;
}

// The declaration a storage node or a variable reference stands for.
essl_symbol *lir_gen_node_declaration(const essl_node *node)
{
    // Both kinds give the bare symbol, so a storage node and a variable reference to the same
    // symbol share one entry in the block value cache.
    const uint32_t kind = essl_node_kind(node);
    if (kind == ESSL_NODE_STORAGE_REF)
        return node->datum.storage_ref.symbol;
    if (kind == ESSL_NODE_VARIABLE_REF)
        return node->datum.symbol;
    return nullptr;
}

// One undefined node is made on first use and then handed out again. Its pointer also serves as a
// marker: lir_gen_record_result compares against it to recognise a result that nobody asked for.
// It is tied to the entry block when there is one, because the same node is returned whatever
// block is current later.
lir_node *lir_gen_undef(lir_gen_state *state)
{
    lir_block *block = state->entry_block != nullptr ? state->entry_block : state->block;
    if (state->cached_undef == nullptr)
        state->cached_undef = lir_node_new_unchained(state->context, block, CMPBE_OP_UNDEF, 0);
    return state->cached_undef;
}

// Work items carry their mode in the low bit of the node pointer.
void *lir_gen_item(essl_node *node, uint32_t mode)
{
    // This needs nodes aligned to at least two bytes and modes of 0 or 1 only. A node at 0x1000
    // with mode 1 is carried as 0x1001, and lir_gen_item_node and lir_gen_item_mode take the two
    // parts apart again.
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(node) | mode);
}

essl_node *lir_gen_item_node(void *item)
{
    return reinterpret_cast<essl_node *>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(1));
}

uint32_t lir_gen_item_mode(void *item)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item) & 1u);
}

// The mode lir_gen_operands gives child i.
uint32_t lir_gen_child_mode(const essl_node *node, uint32_t i, uint32_t mode)
{
    // A constructor passes the mode on to all its children; any other node passes it to child 0
    // alone. For a[i] in address mode, the array is lowered as a place and i as a value.
    // lir_gen_expr uses the same rule when it pushes children, so the memo entries it leaves are
    // the ones lir_gen_operands looks up.
    return essl_node_kind(node) == ESSL_NODE_CONSTRUCTOR || i == 0 ? mode : LIR_GEN_MODE_VALUE;
}

// Address mode consults the address memo alone. Value mode tries the declaration's current value
// in this block first, and only then the value recorded for this very node.
lir_node *lir_gen_memo_hit(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    if (mode == LIR_GEN_MODE_ADDRESS)
        return static_cast<lir_node *>(lir_gen_find(&state->address_memo, node));
    const essl_symbol *declaration = lir_gen_node_declaration(node);
    if (declaration != nullptr) {
        lir_node *cached = static_cast<lir_node *>(lir_gen_find(&state->block_values, declaration));
        if (cached != nullptr)
            return cached;
    }
    // A storage node can be read again after its variable was written, so a value recorded under
    // the node may be stale. Only the block value cache may answer for it; otherwise the caller
    // has to load again.
    if (lir_gen_is_storage(node))
        return nullptr;
    return static_cast<lir_node *>(lir_gen_find(&state->value_memo, node));
}

// Called once per lowered node by the walk in lir_gen_expr. The entry must exist before the parent
// is lowered, because the parent finds its operands through the memos.
bool lir_gen_record_result(lir_gen_state *state, essl_node *node, uint32_t mode, lir_node *result)
{
    lir_node *undef = lir_gen_undef(state);
    if (undef == nullptr)
        return false;
    // The shared undefined node stands for an unused result. Recording it would let a later lookup
    // take it for the real value of the node.
    if (result == undef)
        return true;
    if (!lir_gen_enter(mode == LIR_GEN_MODE_ADDRESS ? &state->address_memo : &state->value_memo, node, result))
        return false;
    const essl_symbol *declaration = lir_gen_node_declaration(node);
    if (mode != LIR_GEN_MODE_VALUE || declaration == nullptr)
        return true;
    // The cache key is the declaration alone and does not say which array element was loaded. A
    // block value loaded while a non-zero element is selected is therefore kept out of the cache,
    // or a read of another element could pick it up.
    const essl_type *type = declaration->type;
    if (type != nullptr && type->kind == ESSL_TYPE_INTERFACE_BLOCK && type->block_kind == lir_gen_element_block_kind &&
        state->block_element_index != 0)
        return true;
    return lir_gen_enter(&state->block_values, declaration, result);
}

// Stores a value straight into a temporary's storage.
bool lir_gen_store_temporary(lir_gen_state *state, essl_node *storage, lir_node *value)
{
    // The address comes first, then the store, and the cache entry last, so a later read in the
    // same block can take the value without a load. The storage argument must be a storage node,
    // as its symbol is read directly.
    lir_node *address = lir_gen_expr_in_mode(storage, state, LIR_GEN_MODE_ADDRESS);
    return address != nullptr && lir_gen_store_to_address(state, storage, storage->type, address, value) &&
           lir_gen_enter(&state->block_values, storage->datum.storage_ref.symbol, value);
}

// Turns a logical operator used as a value into control flow. The node itself is handed to the
// branch lowering, each of the two target blocks writes its constant to a temporary, and the join
// block reads it back. For a && b with a false, control reaches on_false, 0 is stored, and the
// join reads 0.
lir_node *lir_gen_logical_value(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    lir_block *on_true = lir_block_new(state->context, state->function);
    lir_block *on_false = lir_block_new(state->context, state->function);
    lir_block *join = lir_block_new(state->context, state->function);
    essl_node *temporary = lir_gen_temporary(state, "%and_or_tmp", node->type);
    if (on_true == nullptr || on_false == nullptr || join == nullptr || temporary == nullptr ||
        !lir_gen_branch_on_condition(node, state, on_true, on_false))
        return nullptr;
    const uint32_t size_class = lir_gen_precision_size_class(node->type->precision);
    lir_block *const blocks[2] = {on_true, on_false};
    for (uint32_t i = 0; i < 2; i++) {
        // The block must be made current before the constant is built, since both the constant and
        // the store go to state->block.
        lir_gen_set_current_block(blocks[i], state);
        lir_node *value = lir_build_bool_const(state->context, state->block, i == 0 ? 1 : 0, 1, size_class);
        if (value == nullptr || !lir_gen_store_temporary(state, temporary, value) || !lir_gen_jump(state, join))
            return nullptr;
    }
    // The result is read through the temporary in the caller's mode, so address mode yields the
    // temporary's address rather than a value.
    lir_gen_set_current_block(join, state);
    return lir_gen_expr_in_mode(temporary, state, mode);
}

// Each operand is lowered inside its own block, so only the chosen one runs. The two results meet
// in a temporary that the join block reads; a void conditional has no temporary and is lowered for
// its effects alone.
lir_node *lir_gen_conditional(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    lir_block *on_true = lir_block_new(state->context, state->function);
    lir_block *on_false = lir_block_new(state->context, state->function);
    lir_block *join = lir_block_new(state->context, state->function);
    if (on_true == nullptr || on_false == nullptr || join == nullptr)
        return nullptr;
    const bool is_void = node->type == nullptr || node->type->kind == ESSL_TYPE_VOID;
    essl_node *temporary = is_void ? nullptr : lir_gen_temporary(state, "%ternary_tmp", node->type);
    if ((!is_void && temporary == nullptr) || !lir_gen_branch_on_condition(node->children[0], state, on_true, on_false))
        return nullptr;
    lir_block *const blocks[2] = {on_true, on_false};
    for (uint32_t i = 0; i < 2; i++) {
        lir_gen_set_current_block(blocks[i], state);
        // Child 0 is the condition, child 1 the operand for true and child 2 the operand for
        // false, matching the order of the blocks array.
        essl_node *operand = node->children[1 + i];
        const bool ok = is_void ? lir_gen_expr(operand, state, LIR_GEN_MODE_VALUE, true) != nullptr
                                : lir_gen_assign(state, temporary, operand);
        if (!ok || !lir_gen_jump(state, join))
            return nullptr;
    }
    lir_gen_set_current_block(join, state);
    // This is a fresh undefined node, not the shared one, so lir_gen_record_result does enter it
    // in the value memo and a second visit finds the conditional already lowered.
    if (is_void)
        return lir_node_new_unchained(state->context, state->block, CMPBE_OP_UNDEF, 0);
    return lir_gen_expr_in_mode(temporary, state, mode);
}

// The constant 1 of the type, in every component.
essl_node *lir_gen_one(lir_gen_state *state, essl_type *type)
{
    // A vector size of zero counts as one component. A three-component float type gives {1.0, 1.0,
    // 1.0}; every kind other than float gets the integer 1.
    const uint32_t count = type->vector_size != 0 ? type->vector_size : 1;
    essl_node *one = essl_node_new_constant(state->node_pool, count);
    if (one == nullptr)
        return nullptr;
    one->type = type;
    for (uint32_t i = 0; i < count; i++)
        one->datum.constant.values[i] =
            type->kind == ESSL_TYPE_FLOAT ? essl_scalar_from_float(1.0) : essl_scalar_from_int(1);
    return one;
}

// Rewrites the operator as an assignment of read + 1 or read - 1 to the operand, then picks the
// old or the new value out of the lowered sum.
lir_node *lir_gen_increment(lir_gen_state *state, essl_node *node, bool unused)
{
    const uint32_t op = node->op.number;
    essl_node *target = nullptr;
    essl_node *read = nullptr;
    if (!lir_gen_split_lvalue(node->children[0], &target, &read, state->node_pool))
        return nullptr;
    essl_node *one = lir_gen_one(state, node->children[0]->type);
    const bool increments = op == ESSL_OP_PRE_INCREMENT || op == ESSL_OP_POST_INCREMENT;
    essl_node *sum =
        one != nullptr ? essl_node_new_binary(state->node_pool, increments ? ESSL_OP_ADD : ESSL_OP_SUBTRACT, read, one)
                       : nullptr;
    if (sum == nullptr)
        return nullptr;
    sum->type = node->children[0]->type;
    // The l-value itself takes the sum: its swizzles and subscripts are
    // stored by their own rules.
    if (!lir_gen_assign(state, node->children[0], sum))
        return nullptr;
    // With no user for the result, the store is all that matters, and the lookup of the sum below
    // is skipped.
    if (unused)
        return lir_gen_undef(state);
    // The assignment lowers the sum as its source, which is why its value is expected in the memo
    // under the sum node. If it is not there, the lowering fails.
    lir_node *value = static_cast<lir_node *>(lir_gen_find(&state->value_memo, sum));
    if (value == nullptr)
        return nullptr;
    // The prefix forms yield the sum, the postfix forms its first operand, which is the value read
    // before the change. With x holding 5, the sum is 5 + 1: ++x gives 6 and x++ gives operand 0,
    // the 5. This relies on the read being the left operand of the sum built above.
    if (op == ESSL_OP_PRE_INCREMENT || op == ESSL_OP_PRE_DECREMENT)
        return value;
    return lir_node_num_operands(value) != 0 ? lir_node_get_operand(value, 0) : nullptr;
}

// A stack allocation carries its own alignment. For any other address the storage node's alignment
// is used, and an unset alignment of 0 becomes 1, which promises nothing.
uint32_t lir_gen_pointer_alignment(const lir_node *address, const essl_node *storage)
{
    if (address->opcode == CMPBE_OP_ALLOCA)
        return address->payload.alloca.alignment;
    return storage->datum.storage_ref.alignment != 0 ? storage->datum.storage_ref.alignment : 1;
}

// Large copies between two storage nodes go through memory; everything else goes through
// lir_gen_assign. What is returned depends on the caller: the target's address, the shared
// undefined node when unused, or the assigned value.
lir_node *lir_gen_assignment(lir_gen_state *state, essl_node *node, uint32_t mode, bool unused)
{
    essl_node *target = node->children[0];
    essl_node *source = node->children[1];
    // The test is strict: a 16-byte variable is still assigned as a value, and a 17-byte one is
    // copied. The size is that of the target.
    if (lir_gen_is_storage(target) && lir_gen_is_storage(source) &&
        target->datum.storage_ref.size > lir_gen_copy_threshold) {
        lir_node *to = lir_gen_expr_in_mode(target, state, LIR_GEN_MODE_ADDRESS);
        lir_node *from = to != nullptr ? lir_gen_expr_in_mode(source, state, LIR_GEN_MODE_ADDRESS) : nullptr;
        lir_node *size = from != nullptr ? lir_build_int_const(state->context, state->block,
                                                               target->datum.storage_ref.size, 1, LIR_SIZE_CLASS_64)
                                         : nullptr;
        if (size == nullptr)
            return nullptr;
        // The copy may claim only what holds for both sides, so the smaller alignment is passed:
        // 16 and 4 give 4.
        const uint32_t to_alignment = lir_gen_pointer_alignment(to, target);
        const uint32_t from_alignment = lir_gen_pointer_alignment(from, source);
        if (lir_build_mem198(state->context, state->block,
                             to_alignment < from_alignment ? to_alignment : from_alignment, to, from, size, 0,
                             0) == nullptr)
            return nullptr;
        lir_gen_forget(&state->value_memo, source);
        // The copy changed the target's memory without producing a value, so a value cached for it
        // in this block is now out of date. The next read has to load.
        lir_gen_forget(&state->block_values, target->datum.storage_ref.symbol);
    } else if (!lir_gen_assign(state, target, source)) {
        return nullptr;
    }
    if (mode == LIR_GEN_MODE_ADDRESS)
        return lir_gen_expr_in_mode(target, state, LIR_GEN_MODE_ADDRESS);
    if (unused)
        return lir_gen_undef(state);
    // A source that is not a storage node left its value in the memo, and that is returned without
    // a load. For a storage source the memo is not trusted to be current, so the value is loaded
    // from the target instead.
    lir_node *value =
        lir_gen_is_storage(source) ? nullptr : static_cast<lir_node *>(lir_gen_find(&state->value_memo, source));
    return value != nullptr ? value : lir_gen_load_lvalue(state, target);
}

} // namespace

// Each call makes a new local symbol, so temporaries that share a name such as "%ternary_tmp" are
// still separate variables. The symbol comes from the node pool. Null means that the symbol or its
// storage node could not be made.
essl_node *lir_gen_temporary(lir_gen_state *state, const char *name, essl_type *type)
{
    essl_symbol *symbol = essl_symbol_new_variable(state->node_pool, name, static_cast<int32_t>(strlen(name)), type, 1,
                                                   ESSL_SCOPE_CLASS_LOCAL);
    return symbol != nullptr ? lir_gen_storage_node(state, symbol) : nullptr;
}

// After a call or a built-in that may write memory, only uniforms keep
// their block values.
bool lir_gen_drop_block_values(lir_gen_state *state)
{
    // The survivors are gathered before the clear, as the dictionary cannot be emptied and
    // refilled while it is being iterated. They are stored flat as key, value, key, value.
    cmpbep_ptr_array kept;
    if (!cmpbep_ptr_array_init(&kept, state->temporary_pool, 8))
        return false;
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &state->block_values);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        // Keys of this dictionary are declarations, as entered by lir_gen_record_result and
        // lir_gen_store_temporary, which makes this cast valid.
        const essl_symbol *declaration = reinterpret_cast<const essl_symbol *>(key);
        if (declaration->storage_kind == lir_gen_uniform_storage &&
            (!cmpbep_ptr_array_push(&kept, const_cast<essl_symbol *>(declaration)) ||
             !cmpbep_ptr_array_push(&kept, value)))
            return false;
    }
    cutils_ptrdict_clear(&state->block_values);
    // The step of two walks the key and value pairs: two kept uniforms make four items, entered
    // again at i = 0 and i = 2.
    for (uint32_t i = 0; i + 1 < kept.count; i += 2)
        if (!lir_gen_enter(&state->block_values, kept.items[i], kept.items[i + 1]))
            return false;
    return true;
}

namespace {

// lir_gen_operands fills state->operands and lir_gen_lower_node reads them from there. Nothing
// else may be lowered between the two calls, since it could overwrite the array.
lir_node *lir_gen_generic(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    return lir_gen_operands(node, state, mode) ? lir_gen_lower_node(state, node) : nullptr;
}

// Built-in operators by what their lowering needs of the walk.
bool lir_gen_is_derivative(uint32_t op)
{
    return op == 181 || op == 182;
}

bool lir_gen_is_atomic(uint32_t op)
{
    return op >= 209 && op <= 216;
}

// Explicit memory, tile-buffer reads and interpolation at a point: their
// first operand is a place, and they write no variable.
bool lir_gen_reads_place(uint32_t op)
{
    return (op >= 233 && op <= 237) || (op >= 239 && op <= 241);
}

// Sorts the built-ins by how their first operand is lowered and by which cached values stay valid
// afterwards. Calls that fall through to the end are taken to write memory, so they cost the most
// cached values.
lir_node *lir_gen_builtin_call(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    const uint32_t op = node->op.number;
    if (lir_gen_is_derivative(op))
        return lir_gen_generic(state, node, mode);
    // Address mode is forced whatever the caller asked for. By lir_gen_child_mode it reaches
    // operand 0 only; the others are still lowered as values. The block values are kept.
    if (lir_gen_reads_place(op))
        return lir_gen_generic(state, node, LIR_GEN_MODE_ADDRESS);
    if (op >= 201 && op <= 206)
        return lir_gen_out_parameter_call(state, node, mode);
    if (lir_gen_is_atomic(op)) {
        // The memory operand's address is that of its one component; what
        // that lowers may reuse the operand array.
        if (!lir_gen_operands(node, state, LIR_GEN_MODE_ADDRESS) || node->child_count == 0 || node->child_count > 4)
            return nullptr;
        // The count was checked to be 1 to 4, so four slots are enough. For operands {place, v},
        // lir_gen_component_address leaves the component's address in slot 0 and may disturb v;
        // the copy back restores {component address, v}.
        lir_node *saved[4] = {nullptr, nullptr, nullptr, nullptr};
        memcpy(saved, state->operands, node->child_count * sizeof(lir_node *));
        if (!lir_gen_component_address(node->children[0], state))
            return nullptr;
        saved[0] = state->operands[0];
        memcpy(state->operands, saved, node->child_count * sizeof(lir_node *));
        lir_node *result = lir_gen_lower_node(state, node);
        // An atomic changes the memory of one variable, so only that variable's block value is
        // dropped and those of the others stay usable. If no base variable is found, nothing is
        // dropped.
        const essl_node *base = node->child_count != 0 ? lir_gen_find_variable_base(node->children[0]) : nullptr;
        const essl_symbol *declaration = base != nullptr ? lir_gen_node_declaration(base) : nullptr;
        if (declaration != nullptr)
            lir_gen_forget(&state->block_values, declaration);
        return result;
    }
    // The values are dropped only after the call is lowered, so its operands can still use them
    // while reads after the call load afresh.
    lir_node *result = lir_gen_generic(state, node, mode);
    return result != nullptr && lir_gen_drop_block_values(state) ? result : nullptr;
}

const essl_node *lir_gen_chain_variable(const essl_node *node);

// The member of a structure value: the operand numbered by the member's
// index (nested selections through the same rule).
lir_node *lir_gen_member_of(lir_gen_state *state, essl_node *node)
{
    essl_node *operand = node->children[0];
    // When the operand can be read member by member and ends in a variable, only the selected
    // member is loaded, not the whole structure.
    if (lir_gen_member_read_alone(operand) && lir_gen_chain_variable(operand) != nullptr)
        return lir_gen_load_lvalue(state, node);
    lir_node *structure =
        lir_gen_is_storage(operand) ? nullptr : static_cast<lir_node *>(lir_gen_find(&state->value_memo, operand));
    if (structure == nullptr)
        structure = lir_gen_expr_in_mode(operand, state, LIR_GEN_MODE_VALUE);
    // A structure value has to be a list with one operand per member. Anything else, or an index
    // past the end, fails: with 3 operands, the indices 0 to 2 are accepted and 3 is not.
    const essl_var_decl *member = node->datum.member;
    if (structure == nullptr || member == nullptr || structure->opcode != CMPBE_OP_VALUE_LIST_228 ||
        member->index >= lir_node_num_operands(structure))
        return nullptr;
    // The member of a whole-struct read has its declared width; the
    // selection's precision may give it another.
    lir_node *value = lir_node_get_operand(structure, member->index);
    return node->type != nullptr ? lir_gen_to_element_width(state, node->type, value) : value;
}

bool lir_gen_is_per_vertex_base(const lir_gen_state *state, const essl_node *base)
{
    return essl_node_kind(base) == ESSL_NODE_VARIABLE_REF && base->datum.symbol != nullptr &&
           lir_gen_is_per_vertex_array(state, base->datum.symbol);
}

// The variable an l-value chain of subscripts, member selections and
// swizzles ends in, or NULL.
const essl_node *lir_gen_chain_variable(const essl_node *node)
{
    // For s.m[2].x the walk goes from the swizzle through the subscript and the member selection
    // to s, and returns the node for s. A call, constructor or conversion on the way ends it with
    // null, meaning that the expression has no variable to address.
    while (node != nullptr) {
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_STORAGE_REF || kind == ESSL_NODE_VARIABLE_REF)
            return lir_gen_node_declaration(node) != nullptr ? node : nullptr;
        const bool link = (kind == ESSL_NODE_BINARY &&
                           (node->op.number == ESSL_OP_INDEX || node->op.number == ESSL_OP_VECTOR_INDEX)) ||
                          (kind == ESSL_NODE_UNARY &&
                           (node->op.number == ESSL_OP_MEMBER_SELECT || node->op.number == ESSL_OP_SWIZZLE));
        if (!link || node->child_count == 0)
            return nullptr;
        node = node->children[0];
    }
    return nullptr;
}

bool lir_gen_is_constant_index(const lir_node *index)
{
    return index != nullptr && index->opcode == CMPBE_OP_CONSTANT;
}

// A column of a matrix: from its place when the matrix is a variable, else
// from its value.
lir_node *lir_gen_matrix_column(lir_gen_state *state, essl_node *node, bool address_only)
{
    // The base is lowered before the index. A constant index is passed as a number with a null
    // node, a run-time index as a node with the number 0: m[2] passes (null, 2) and m[i] passes
    // (i, 0).
    essl_node *base = node->children[0];
    const bool in_place = lir_gen_chain_variable(base) != nullptr;
    lir_node *lowered = lir_gen_expr_in_mode(base, state, in_place ? LIR_GEN_MODE_ADDRESS : LIR_GEN_MODE_VALUE);
    lir_node *index = lowered != nullptr ? lir_gen_expr_in_mode(node->children[1], state, LIR_GEN_MODE_VALUE) : nullptr;
    if (index == nullptr)
        return nullptr;
    return lir_gen_memory_element_access(
        state, base, lowered, lir_gen_is_constant_index(index) ? nullptr : index,
        lir_gen_is_constant_index(index) ? static_cast<uint64_t>(lir_const_get_lane_int(index, 0)) : 0, address_only);
}

// An element of an array or matrix value: a constant index takes the
// aggregate's operand; any other goes through a copy in memory.
bool lir_gen_element_of_value(lir_gen_state *state, essl_node *node, lir_node **result)
{
    // Tries the cheapest source first: an aggregate value already in the memo, then a direct read
    // of the element from its variable, then the aggregate lowered as a value, and a copy in
    // memory last.
    essl_node *base = node->children[0];
    lir_node *aggregate =
        lir_gen_is_storage(base) ? nullptr : static_cast<lir_node *>(lir_gen_find(&state->value_memo, base));
    if (aggregate == nullptr && lir_gen_chain_variable(node) != nullptr) {
        *result = base->type->kind == ESSL_TYPE_MATRIX ? lir_gen_matrix_column(state, node, false)
                                                       : lir_gen_load_lvalue(state, node);
        return *result != nullptr;
    }
    if (aggregate == nullptr)
        aggregate = lir_gen_expr_in_mode(base, state, LIR_GEN_MODE_VALUE);
    lir_node *index =
        aggregate != nullptr ? lir_gen_expr_in_mode(node->children[1], state, LIR_GEN_MODE_VALUE) : nullptr;
    if (index == nullptr)
        return false;
    const bool listed = aggregate->opcode == CMPBE_OP_VALUE_LIST_227 || aggregate->opcode == CMPBE_OP_VALUE_LIST_228;
    // Both conditions are needed. A constant index into an aggregate that is not a value list has
    // no operand to pick, so it takes the spill below too.
    if (lir_gen_is_constant_index(index) && listed) {
        *result = lir_gen_list_element(aggregate, lir_const_get_lane_int(index, 0));
        return *result != nullptr;
    }
    // Spilled: the value into a temporary, then the element of that.
    essl_node *temporary = lir_gen_temporary(state, "%matrix_spill_temp", base->type);
    essl_node *spill =
        temporary != nullptr ? essl_node_new_assign(state->node_pool, temporary, ESSL_OP_ASSIGN, base) : nullptr;
    if (spill == nullptr)
        return false;
    spill->type = base->type;
    // The spill is lowered as unused, as only its store matters. The new subscript has the
    // temporary as its base, so when it comes back to this method it takes the variable path above
    // and the recursion ends there.
    essl_node *element = lir_gen_expr(spill, state, LIR_GEN_MODE_VALUE, true) != nullptr
                             ? essl_node_new_index(state->node_pool, temporary, node->children[1], node->type)
                             : nullptr;
    *result = element != nullptr ? lir_gen_expr_in_mode(element, state, LIR_GEN_MODE_VALUE) : nullptr;
    return *result != nullptr;
}

// m[c][r] with a row index chosen at run time in a row-major matrix: the
// element's own address, a row's stride per row and a scalar per column.
bool lir_gen_row_major_element(lir_gen_state *state, essl_node *node, lir_node **result)
{
    // There are three outcomes: false is a failure, true with a result means the address was
    // built, and true with *result still null means this form does not apply and the caller goes
    // on.
    essl_node *column = node->children[0];
    if (essl_node_kind(column) != ESSL_NODE_BINARY || column->op.number != ESSL_OP_INDEX ||
        column->children[0] == nullptr || column->children[0]->type == nullptr ||
        column->children[0]->type->kind != ESSL_TYPE_MATRIX || essl_node_kind(node->children[1]) == ESSL_NODE_CONSTANT)
        return true;
    essl_node *matrix = column->children[0];
    const essl_qualifiers *qualifiers = lir_gen_lvalue_qualifiers(matrix);
    const uint32_t storage = lir_gen_lvalue_storage_kind(matrix);
    if (qualifiers == nullptr || qualifiers->row_major == 0 || storage == 0)
        return true;
    // The address is lowered first, then the column index, then the row index; each step runs only
    // if the one before it succeeded.
    lir_node *address = lir_gen_expr_in_mode(matrix, state, LIR_GEN_MODE_ADDRESS);
    lir_node *c = address != nullptr ? lir_gen_expr_in_mode(column->children[1], state, LIR_GEN_MODE_VALUE) : nullptr;
    lir_node *r = c != nullptr ? lir_gen_expr_in_mode(node->children[1], state, LIR_GEN_MODE_VALUE) : nullptr;
    if (r == nullptr)
        return false;
    lir_context *context = state->context;
    // The block is taken only now because lowering an index can change the current block, for
    // example when it holds a conditional. A block captured earlier would put the arithmetic in
    // the wrong place.
    lir_block *block = state->block;
    const uint32_t size_class = lir_type_get_element_size(address->type);
    const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
    // Indices narrower than the address are zero-extended to its width, so that the
    // multiplications and additions below work on operands of one size.
    if (lir_type_get_element_size(c->type) < size_class)
        c = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, word, c);
    if (r != nullptr && lir_type_get_element_size(r->type) < size_class)
        r = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, word, r);
    const essl_type *column_type = matrix->type->element;
    // A row holds one scalar per column: its stride is that of a vector of
    // the column count, not of a column (they differ unless the matrix is
    // square).
    const essl_type *row_type =
        column_type != nullptr ? essl_type_store_get(state->type_store, column_type->kind, matrix->type->size.count,
                                                     column_type->precision, column_type->is_unsigned)
                               : nullptr;
    // This check covers a missing column type as well, since row_type is null in that case. The
    // later use of column_type->precision depends on it.
    if (row_type == nullptr)
        return false;
    const essl_symbol *declaration = essl_node_get_referenced_declaration(matrix);
    const uint64_t row_stride = essl_type_get_aligned_size(
        row_type, storage, 0, declaration != nullptr ? declaration->qualifiers.block_layout : 0);
    lir_node *stride =
        c != nullptr && r != nullptr ? lir_build_int_const(context, block, row_stride, 1, size_class) : nullptr;
    // The address is base + r * row stride + c * scalar size. With a stride of 16 and a 4-byte
    // scalar, column 2 of row 1 lies at 1 * 16 + 2 * 4 = 24 bytes from the base.
    lir_node *rows = stride != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, word, r, stride) : nullptr;
    lir_node *at =
        rows != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, address->type, address, rows) : nullptr;
    lir_node *scalar =
        at != nullptr
            ? lir_build_int_const(context, block, essl_precision_scalar_size(column_type->precision), 1, size_class)
            : nullptr;
    lir_node *columns =
        scalar != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, word, c, scalar) : nullptr;
    *result =
        columns != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, address->type, at, columns) : nullptr;
    return *result != nullptr;
}

// Swizzles and conversions in address mode are the address of the whole
// vector below them; the memory built-ins add the component's offset.
lir_node *lir_gen_vector_place(lir_gen_state *state, essl_node *node)
{
    // For v.zy[i] the walk passes the subscript and the swizzle and returns the address of v. It
    // stops at the first node that is not a swizzle, a conversion or a subscript of a vector;
    // subscripts of arrays and matrices are left for the address lowering of that node.
    essl_node *at = node;
    while (at != nullptr) {
        const uint32_t kind = essl_node_kind(at);
        const bool swizzle = kind == ESSL_NODE_UNARY && at->op.number == ESSL_OP_SWIZZLE;
        const bool vector_index =
            kind == ESSL_NODE_BINARY && (at->op.number == ESSL_OP_INDEX || at->op.number == ESSL_OP_VECTOR_INDEX) &&
            at->children[0] != nullptr && at->children[0]->type != nullptr &&
            at->children[0]->type->element == nullptr && at->children[0]->type->kind != ESSL_TYPE_MATRIX;
        if (!swizzle && kind != ESSL_NODE_TYPE_CONVERT && !vector_index)
            break;
        // The index value is not used here, but lowering it catches a failure and carries out any
        // effects it has.
        if (vector_index && lir_gen_expr_in_mode(at->children[1], state, LIR_GEN_MODE_VALUE) == nullptr)
            return nullptr;
        at = at->children[0];
    }
    return at != nullptr ? lir_gen_expr_in_mode(at, state, LIR_GEN_MODE_ADDRESS) : nullptr;
}

bool lir_gen_is_swizzle_of_vector(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_UNARY && node->op.number == ESSL_OP_SWIZZLE;
}

bool lir_gen_is_element_block_array(const essl_type *type)
{
    return type != nullptr && type->kind == ESSL_TYPE_ARRAY && type->element != nullptr &&
           type->element->kind == ESSL_TYPE_INTERFACE_BLOCK && type->element->block_kind == lir_gen_element_block_kind;
}

// Elements of arrays of buffer blocks are lowered one block at a time.
bool lir_gen_block_element(lir_gen_state *state, essl_node *node, uint32_t mode, lir_node **result)
{
    // Only a constant index is handled here. For any other, true with a null result sends the node
    // back to the generic path.
    const essl_node *index = node->children[1];
    if (index == nullptr || essl_node_kind(index) != ESSL_NODE_CONSTANT || index->datum.constant.count == 0)
        return true;
    // The element number is passed through the state, so it must be set before the block is
    // lowered and put back to 0 afterwards. The reset comes before the result is tested, so a
    // failed lowering does not leave the element selected.
    state->block_element_index =
        static_cast<int32_t>(essl_constant_as_int(index->type, index->datum.constant.values[0]));
    *result = mode == LIR_GEN_MODE_VALUE ? lir_gen_load_lvalue(state, node) : lir_gen_generic(state, node, mode);
    state->block_element_index = 0;
    return *result != nullptr;
}

// A subscript of a vector value by a constant: the one lane.
bool lir_gen_vector_lane(lir_gen_state *state, essl_node *node, lir_node **result)
{
    essl_node *base = node->children[0];
    essl_node *index = node->children[1];
    if (base->type == nullptr)
        return true;
    // Arrays and matrices have elements rather than lanes, so their subscripts go to the aggregate
    // path.
    if (base->type->element != nullptr || base->type->kind == ESSL_TYPE_MATRIX)
        return lir_gen_element_of_value(state, node, result);
    // The node is changed in place: from here on its operator is the vector index, so a later
    // visit no longer enters the cases for plain subscripts.
    if (essl_node_kind(index) != ESSL_NODE_CONSTANT || index->datum.constant.count == 0) {
        // A lane chosen at run time: the dynamic component selection.
        node->op.number = ESSL_OP_VECTOR_INDEX;
        *result = lir_gen_generic(state, node, LIR_GEN_MODE_VALUE);
        return *result != nullptr;
    }
    lir_node *vector = lir_gen_expr_in_mode(base, state, LIR_GEN_MODE_VALUE);
    if (vector == nullptr)
        return false;
    const uint32_t lane = static_cast<uint32_t>(essl_constant_as_int(index->type, index->datum.constant.values[0]));
    lir_swizzle selection;
    // Filling with -1 marks every lane as unselected, and then only the first one is set: v[2]
    // gives {2, -1, -1, ...}. The bytewise fill works because each selector is a signed byte.
    memset(selection.sel, -1, sizeof selection.sel);
    selection.sel[0] = static_cast<int8_t>(lane);
    *result = lir_node_new_swizzle(state->context, state->block, lir_gen_type_of(node->type),
                                   lir_swizzle_low(&selection), lir_swizzle_high(&selection), vector);
    return *result != nullptr;
}

// Only subscripts and member selections count. A plain reference to a sampler or image variable is
// lowered like any other variable.
bool lir_gen_is_opaque_selection(const essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    const bool selection = (kind == ESSL_NODE_BINARY && node->op.number == ESSL_OP_INDEX) ||
                           (kind == ESSL_NODE_UNARY && node->op.number == ESSL_OP_MEMBER_SELECT);
    return selection && node->type != nullptr && (essl_type_is_sampler(node->type) || essl_type_is_image(node->type));
}

} // namespace

// Samplers and images of arrays and structures are numbered units of their
// opaque parent's symbol: its address plus the unit offset.
lir_node *lir_gen_opaque_address(lir_gen_state *state, essl_node *node, essl_symbol *declaration)
{
    const bool image = essl_type_is_image(node->type) != 0;
    // Images and samplers have separate parents among the declaration's parts. Without such a
    // parent, the declaration's own symbol is the base.
    essl_symbol *parent = declaration->parts[image ? 2 : 1];
    if (parent == nullptr)
        parent = declaration;
    lir_symbol *symbol = lir_gen_global_symbol(state, parent);
    if (symbol == nullptr)
        return nullptr;
    const lir_type pointer = lir_gen_storage_pointer_type(parent->storage_kind);
    lir_node *address = lir_node_new_symbol_address(state->context, state->block, pointer, symbol);
    lir_node *offset = nullptr;
    if (address == nullptr || !lir_gen_opaque_offset(state, node, &offset, pointer))
        return nullptr;
    // A null offset after a successful call means there is nothing to add, so the symbol's address
    // is returned as it is.
    return offset == nullptr
               ? address
               : lir_node_new_binary(state->context, state->block, CMPBE_OP_ADD, pointer, address, offset);
}

// The return value and *result are read together. False is a failure; true with a result means the
// node is done; true with a null result leaves the node to the generic path in lir_gen_expr. The
// cases that test the operator and mode depend on their order.
bool lir_gen_special_form(essl_node *node, lir_gen_state *state, uint32_t mode, bool unused, lir_node **result)
{
    *result = nullptr;
    const uint32_t kind = essl_node_kind(node);
    const uint32_t op = node->op.number;
    // This comes before all other cases so that the array operand is not lowered: the length
    // method needs no load of the array.
    if ((kind == ESSL_NODE_UNARY || kind == ESSL_NODE_BINARY) && op == ESSL_OP_LENGTH_METHOD) {
        // The array's size in its buffer, not its value.
        *result = lir_gen_array_length(state->context, state->block, node);
        return *result != nullptr;
    }
    // This must come before the switch, whose subscript and member cases would otherwise try to
    // load the sampler or image as a value.
    if (lir_gen_is_opaque_selection(node)) {
        essl_symbol *declaration = essl_node_get_referenced_declaration(node);
        if (declaration != nullptr) {
            *result = lir_gen_opaque_address(state, node, declaration);
            return *result != nullptr;
        }
    }
    switch (kind) {
    case ESSL_NODE_UNARY:
        // Unary plus changes nothing, so the operand's result is passed on in the same mode.
        if (op == ESSL_OP_UNARY_PLUS) {
            *result = lir_gen_expr_in_mode(node->children[0], state, mode);
            return *result != nullptr;
        }
        if (op == ESSL_OP_MEMBER_SELECT && mode == LIR_GEN_MODE_VALUE) {
            *result = lir_gen_member_of(state, node);
            return *result != nullptr;
        }
        if (op == ESSL_OP_SWIZZLE && mode == LIR_GEN_MODE_ADDRESS) {
            *result = lir_gen_vector_place(state, node);
            return *result != nullptr;
        }
        // The range test relies on the four increment and decrement operators being numbered
        // consecutively, from the first prefix form to the last postfix one.
        if (op >= ESSL_OP_PRE_INCREMENT && op <= ESSL_OP_POST_DECREMENT) {
            *result = lir_gen_increment(state, node, unused);
            return *result != nullptr;
        }
        return true;
    case ESSL_NODE_BINARY:
        if (op == ESSL_OP_COMMA) {
            // The left side is lowered first and for its effects only; the right side gives the
            // result in the caller's mode. A loop on the left is a statement without a value, so
            // it goes through the statement lowering.
            essl_node *left = node->children[0];
            const bool ok = essl_node_kind(left) == ESSL_NODE_FOR
                                ? lir_gen_statement(left, state, nullptr, nullptr, state->exit_block, nullptr)
                                : lir_gen_expr_in_mode(left, state, LIR_GEN_MODE_VALUE) != nullptr;
            *result = ok ? lir_gen_expr_in_mode(node->children[1], state, mode) : nullptr;
            return *result != nullptr;
        }
        if (op == ESSL_OP_LOGICAL_AND || op == ESSL_OP_LOGICAL_OR) {
            *result = lir_gen_logical_value(state, node, mode);
            return *result != nullptr;
        }
        // Arrays of blocks are tested before the general value case below, which would otherwise
        // treat the subscript as one of an ordinary array.
        if (op == ESSL_OP_INDEX && lir_gen_is_element_block_array(node->children[0]->type))
            return lir_gen_block_element(state, node, mode, result);
        if (op == ESSL_OP_INDEX && mode == LIR_GEN_MODE_VALUE)
            return lir_gen_vector_lane(state, node, result);
        // All value-mode subscripts have returned by now, so the remaining subscript cases deal
        // with addresses only. A constructor is excluded because it has no place in memory to take
        // a column from.
        if (op == ESSL_OP_INDEX && node->children[0]->type != nullptr &&
            node->children[0]->type->kind == ESSL_TYPE_MATRIX &&
            essl_node_kind(node->children[0]) != ESSL_NODE_CONSTRUCTOR) {
            *result = lir_gen_matrix_column(state, node, true);
            return *result != nullptr;
        }
        if (op == ESSL_OP_INDEX && (lir_gen_is_swizzle_of_vector(node->children[0]) ||
                                    essl_node_kind(node->children[0]) == ESSL_NODE_TYPE_CONVERT)) {
            *result = lir_gen_vector_place(state, node);
            return *result != nullptr;
        }
        if (op == ESSL_OP_INDEX) {
            if (!lir_gen_row_major_element(state, node, result))
                return false;
            // A null result here means that the row-major form does not apply, and the checks go
            // on with the next case.
            if (*result != nullptr)
                return true;
        }
        if (op == ESSL_OP_INDEX && lir_gen_is_per_vertex_base(state, node->children[0])) {
            // The vertex index is applied by the reads and writes of the
            // slot; the place is the array's own.
            *result = lir_gen_expr_in_mode(node->children[1], state, LIR_GEN_MODE_VALUE) != nullptr
                          ? lir_gen_expr_in_mode(node->children[0], state, LIR_GEN_MODE_ADDRESS)
                          : nullptr;
            return *result != nullptr;
        }
        return true;
    case ESSL_NODE_ASSIGN:
        *result = lir_gen_assignment(state, node, mode, unused);
        return *result != nullptr;
    case ESSL_NODE_CONDITIONAL:
        *result = lir_gen_conditional(state, node, mode);
        return *result != nullptr;
    case ESSL_NODE_TYPE_CONVERT:
        // A conversion in value mode is an ordinary operation and takes the generic path; only a
        // request for its place is special.
        if (mode != LIR_GEN_MODE_ADDRESS)
            return true;
        *result = lir_gen_vector_place(state, node);
        return *result != nullptr;
    case ESSL_NODE_FUNCTION_CALL:
        *result = lir_gen_function_call(state, node);
        return *result != nullptr;
    case ESSL_NODE_CONSTRUCTOR:
        *result = lir_gen_constructor(state, node, mode);
        return *result != nullptr;
    case ESSL_NODE_STORAGE_REF:
    case ESSL_NODE_VARIABLE_REF:
        // A value is loaded through the l-value rules. An address reuses the storage already
        // allocated for this node, so that the variable is not allocated twice.
        if (mode == LIR_GEN_MODE_VALUE) {
            *result = lir_gen_load_lvalue(state, node);
        } else {
            *result = static_cast<lir_node *>(lir_gen_find(&state->storage_map, node));
            if (*result == nullptr)
                *result = lir_gen_lower_node(state, node);
        }
        return *result != nullptr;
    case ESSL_NODE_CONSTANT:
    case ESSL_NODE_CONSTANT_OTHER:
        *result = lir_gen_generic(state, node, LIR_GEN_MODE_ADDRESS);
        return *result != nullptr;
    case ESSL_NODE_BUILTIN_CALL:
        *result = lir_gen_builtin_call(state, node, mode);
        return *result != nullptr;
    default:
        return true;
    }
}

bool lir_gen_operands(essl_node *node, lir_gen_state *state, uint32_t mode)
{
    const uint32_t count = node->child_count;
    // The array only grows. Its old contents need not be copied, because the operands of the
    // current node are kept apart until the end.
    if (count > state->operand_capacity) {
        lir_node **grown =
            static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, count * sizeof(lir_node *)));
        if (grown == nullptr)
            return false;
        state->operands = grown;
        state->operand_capacity = count;
    }
    // Each child's lowering may use the array itself: the values are set
    // once every child is lowered.
    lir_node *values[4] = {nullptr, nullptr, nullptr, nullptr};
    // Up to four operands use the local array; more take a separate allocation from the temporary
    // pool.
    lir_node **slots =
        count <= 4 ? values
                   : static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, count * sizeof(lir_node *)));
    if (slots == nullptr)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        essl_node *child = node->children[i];
        // A missing child keeps its slot with a null operand, so the operands after it stay at the
        // positions of their children.
        if (child == nullptr) {
            slots[i] = nullptr;
            continue;
        }
        slots[i] = lir_gen_expr_in_mode(child, state, lir_gen_child_mode(node, i, mode));
        if (slots[i] == nullptr)
            return false;
    }
    // The slots past the count are cleared too, or the operation lowering could see operands of an
    // earlier node. With a capacity of 8 and two children, slots 2 to 7 become null.
    // state->operands is read only here, as a nested lowering may have replaced the array with a
    // larger one.
    for (uint32_t i = 0; i < state->operand_capacity; i++)
        state->operands[i] = i < count ? slots[i] : nullptr;
    return true;
}

// Expects state->operands to hold this node's operands already, unless the node is in the storage
// map or takes none.
lir_node *lir_gen_lower_node(lir_gen_state *state, essl_node *node)
{
    lir_node *known = static_cast<lir_node *>(lir_gen_find(&state->storage_map, node));
    if (known != nullptr)
        return known;
    lir_node *result = lir_gen_operation(state, node, state->operands);
    // Only stack allocations are kept in the storage map. Lowering the same node again must return
    // the same memory, or writes and reads of the variable would go to different places.
    if (result != nullptr && result->opcode == CMPBE_OP_ALLOCA && !lir_gen_enter(&state->storage_map, node, result))
        return nullptr;
    return result;
}

// A post-order walk without recursion for plain operators. A node is met once to push its children
// and again when they are done, and by then the memos answer for them. Special forms call back
// into this method, so walks can nest on the same stack.
lir_node *lir_gen_expr(essl_node *root, lir_gen_state *state, uint32_t mode, bool unused)
{
    cmpbep_ptr_array *stack = &state->work_stack;
    // Each walk handles only the items above its own floor. A nested walk therefore cannot consume
    // the pending items of the walk that started it.
    const uint32_t floor = stack->count;
    if (!cmpbep_ptr_array_push(stack, lir_gen_item(root, mode)))
        return nullptr;
    lir_node *result = nullptr;
    while (stack->count > floor) {
        void *item = cmpbep_ptr_array_pop_above(stack, floor);
        essl_node *node = lir_gen_item_node(item);
        const uint32_t node_mode = lir_gen_item_mode(item);
        // A subtree reached twice, or a child already lowered, ends here. If it was the last item,
        // this result is the one returned.
        result = lir_gen_memo_hit(state, node, node_mode);
        if (result != nullptr)
            continue;
        // The unused flag applies to the root alone. Operands inside the tree feed their parent,
        // so their results are needed whatever the caller does with the whole.
        const bool is_root = node == root && stack->count == floor;
        if (!lir_gen_special_form(node, state, node_mode, is_root && unused, &result)) {
            lir_gen_note_failure(state, node);
            return nullptr;
        }
        if (result == nullptr) {
            bool storage_child = false;
            // The value memo never answers for a storage node, so its value may have to be loaded
            // when the parent is lowered. A node with such a child is not expanded on the stack;
            // lir_gen_operands lowers its children directly.
            for (uint32_t i = 0; i < node->child_count; i++)
                storage_child = storage_child || lir_gen_is_storage(node->children[i]);
            // A node is expanded at most once. On the second visit it is in the set and falls
            // through to the generic lowering, which stops the walk from pushing the same children
            // again.
            if (!storage_child && cmpbep_ptr_set_contains(&state->expanded, node) == 0) {
                if (!cmpbep_ptr_array_push(stack, item) || cmpbep_ptr_set_insert(&state->expanded, node) == 0)
                    return nullptr;
                // The node goes back on the stack below its children, and the children are pushed
                // last to first so that child 0 is popped first. For a + b the stack receives +,
                // b, a, and the order of lowering is a, b, +.
                for (uint32_t i = node->child_count; i-- != 0;) {
                    essl_node *child = node->children[i];
                    if (child != nullptr &&
                        !cmpbep_ptr_array_push(stack, lir_gen_item(child, lir_gen_child_mode(node, i, node_mode))))
                        return nullptr;
                }
                continue;
            }
            result = lir_gen_generic(state, node, node_mode);
            if (result == nullptr) {
                lir_gen_note_failure(state, node);
                return nullptr;
            }
        }
        // Recorded before the next item is popped, because that item may be the parent that looks
        // this result up.
        if (!lir_gen_record_result(state, node, node_mode, result))
            return nullptr;
    }
    // The root was pushed first and is finished last, so the last result is the root's.
    return result;
}

// Used wherever the result is needed: with unused false, an assignment or increment returns its
// real value and not the shared undefined node.
lir_node *lir_gen_expr_in_mode(essl_node *node, lir_gen_state *state, uint32_t mode)
{
    return lir_gen_expr(node, state, mode, false);
}
