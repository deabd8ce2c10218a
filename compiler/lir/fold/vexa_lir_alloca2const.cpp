// The alloca2const pass: a stack allocation that is only ever filled with
// constants at constant offsets, every store running before every load,
// becomes a table of constant data. Its stores go, its bytes become the
// chunk constants of a "cnst_alloca_<id>" symbol, and its loads read the
// symbol without taking part in the side-effect order. Allocations with the
// same bytes in one function share the first one's symbol.

#include <stdio.h>
#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_alloca.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"

namespace {

// Storage kind and address space of constant data.
constexpr uint32_t lirp_constant_data_kind = 8;
constexpr uint32_t lirp_chunk_bytes = 16;

// A table made by this call; later allocations with the same bytes take
// its symbol.
struct lirp_converted_array {
    uint32_t size;
    const uint8_t *image;
    lir_symbol *symbol;
};

// Every store must run before every load: within one block no store may
// follow a load, across blocks the store's block must dominate the load's.
void lirp_check_store_before_load(lir_alloca_use_info *info)
{
    cmpbep_ptr_set_iter si;
    cmpbep_ptr_set_iter_init(&si, &info->store_blocks);
    for (void *s = cmpbep_ptr_set_iter_next(&si); s != nullptr && info->escaped == 0;
         s = cmpbep_ptr_set_iter_next(&si)) {
        auto *store_block = static_cast<lir_block *>(s);
        cmpbep_ptr_set_iter li;
        cmpbep_ptr_set_iter_init(&li, &info->load_blocks);
        for (void *l = cmpbep_ptr_set_iter_next(&li); l != nullptr && info->escaped == 0;
             l = cmpbep_ptr_set_iter_next(&li)) {
            auto *load_block = static_cast<lir_block *>(l);
            if (store_block != load_block) {
                if (!lir_block_dominates(store_block, load_block))
                    info->escaped = 1;
                continue;
            }
            bool loaded = false;
            for (lir_node *n = store_block->first_node; n != nullptr; n = n->next) {
                if (cmpbep_ptr_set_contains(&info->loads, n)) {
                    loaded = true;
                } else if (loaded && cmpbep_ptr_set_contains(&info->stores, n)) {
                    info->escaped = 1;
                    break;
                }
            }
        }
    }
}

// The byte offset of a store's address, or false when the address is not
// the allocation or the allocation plus a constant.
bool lirp_store_offset(const lir_node *store, uint32_t *offset)
{
    const lir_node *address = lir_node_get_operand(store, 0);
    if (address->opcode == CMPBE_OP_ALLOCA) {
        *offset = 0;
        return true;
    }
    if (address->opcode != CMPBE_OP_ADD || lir_node_num_operands(address) != 2)
        return false;
    const lir_node *base = lir_node_get_operand(address, 0), *step = lir_node_get_operand(address, 1);
    if (base->opcode != CMPBE_OP_ALLOCA || step->opcode != CMPBE_OP_CONSTANT)
        return false;
    *offset = static_cast<uint32_t>(lir_const_get_lane_bits(step, 0));
    return true;
}

// Every store writes a constant at a constant offset; the bytes it writes
// must lie inside the allocation, or the image would be written past its
// end.
void lirp_check_store_shapes(lir_alloca_use_info *info, uint64_t size)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &info->stores);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr && info->escaped == 0;
         p = cmpbep_ptr_set_iter_next(&it)) {
        auto *store = static_cast<lir_node *>(p);
        uint32_t offset = 0;
        if (lir_node_num_operands(store) != 2 || lir_node_get_operand(store, 1)->opcode != CMPBE_OP_CONSTANT ||
            !lirp_store_offset(store, &offset)) {
            info->escaped = 1;
            break;
        }
        uint64_t bytes = lir_type_get_size_bytes(lir_node_get_operand(store, 1)->type);
        if (uint64_t(offset) + bytes > size)
            info->escaped = 1;
    }
}

// The allocation's address must be operand 0 of every addition on the way
// to its accesses: the retyping widens operand 1 as the offset, so an
// address in that place would leave a 32-bit offset beside a 64-bit
// pointer. false only when memory runs out.
bool lirp_check_address_chains(cmpbep_pool *pool, lir_alloca_use_info *info, lir_node *alloca)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 16) || !cmpbep_ptr_array_push(&work, alloca))
        return false;
    while (work.count > 0 && info->escaped == 0) {
        auto *n = static_cast<lir_node *>(cmpbep_ptr_array_pop(&work));
        for (lir_use *u = lir_node_first_use(n); u != nullptr; u = lir_use_next_out(u)) {
            lir_node *user = lir_use_target(u);
            if (user->opcode != CMPBE_OP_ADD)
                continue;
            if (u->incoming != 0 || u->index != 0) {
                info->escaped = 1;
                break;
            }
            if (!cmpbep_ptr_array_push(&work, user))
                return false;
        }
    }
    return true;
}

// Drops a store of the allocation, keeping the order between the accesses
// around it.
bool lirp_drop_access(lir_node *node)
{
    if (!lir_node_bridge_ordering(node))
        return false;
    lir_node_make_undef(node);
    return true;
}

// The stores in reverse post-order and block order write the image, later
// ones over earlier ones, and go. Stores in blocks the walk does not reach
// never run: they go without writing.
bool lirp_fill_image(cmpbep_pool *pool, lir_function *function, lir_alloca_use_info *info, uint8_t *image)
{
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(pool, function, &iter))
        return false;
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            if (n->opcode != CMPBE_OP_STORE || !cmpbep_ptr_set_contains(&info->stores, n))
                continue;
            uint32_t offset = 0;
            lirp_store_offset(n, &offset);
            const lir_node *value = lir_node_get_operand(n, 1);
            memcpy(image + offset, value->payload.lanes, lir_type_get_size_bytes(value->type));
            if (!lirp_drop_access(n))
                return false;
        }
    }
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &info->stores);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr; p = cmpbep_ptr_set_iter_next(&it)) {
        auto *store = static_cast<lir_node *>(p);
        if (store->opcode == CMPBE_OP_STORE && !lirp_drop_access(store))
            return false;
    }
    return true;
}

// The symbol of an earlier table of this call with the same bytes, or a new
// one whose members are the chunks.
lir_symbol *lirp_table_symbol(lir_context *context, cmpbep_pool *pool, cmpbep_ptr_set *converted,
                              const lir_node *alloca, const uint8_t *image, uint32_t size, uint32_t count,
                              lir_node *const *chunks)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, converted);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr; p = cmpbep_ptr_set_iter_next(&it)) {
        auto *earlier = static_cast<lirp_converted_array *>(p);
        if (earlier->size == size && memcmp(earlier->image, image, size) == 0)
            return earlier->symbol;
    }
    char name[32];
    snprintf(name, sizeof name, "cnst_alloca_%d", static_cast<int>(alloca->header.id));
    lir_symbol *symbol =
        lir_module_new_symbol_with_members(context, name, lirp_constant_data_kind, size, 1, count, chunks);
    if (symbol == nullptr)
        return nullptr;
    auto *record = static_cast<lirp_converted_array *>(cmpbep_pool_alloc(pool, sizeof(lirp_converted_array)));
    if (record == nullptr)
        return nullptr;
    record->size = size;
    record->image = image;
    record->symbol = symbol;
    return cmpbep_ptr_set_insert(converted, record) ? symbol : nullptr;
}

// The loads become plain loads of the same address that no longer take part
// in the side-effect order.
bool lirp_unorder_loads(lir_context *context, lir_alloca_use_info *info)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &info->loads);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr; p = cmpbep_ptr_set_iter_next(&it)) {
        auto *load = static_cast<lir_node *>(p);
        lir_node *plain = lir_node_new_unary_imm(context, load->block, load->opcode, load->type,
                                                 load->payload.imm.value, lir_node_get_operand(load, 0));
        if (plain == nullptr)
            return false;
        lir_node_set_flags_byte(plain, load->payload.imm.flags);
        lir_node_replace_uses(load, plain);
        if (!lirp_drop_access(load))
            return false;
    }
    return true;
}

// 1 converted or left alone, 0 out of memory.
int lirp_convert_alloca(lir_context *context, cmpbep_pool *pool, lir_function *function, cmpbep_ptr_set *converted,
                        lir_node *alloca)
{
    lir_alloca_use_info info;
    lir_alloca_use_info_init(&info, pool, alloca);
    for (lir_use *u = lir_node_first_use(alloca); u != nullptr && info.escaped == 0; u = lir_use_next_out(u))
        if (!lir_alloca_classify_use(&info, nullptr, lir_use_target(u), u->incoming != 0 ? UINT32_MAX : u->index))
            return 0;
    uint64_t size = alloca->payload.alloca.size;
    // The symbol's size is a 32-bit word.
    if (size > UINT32_MAX)
        info.escaped = 1;
    if (info.escaped == 0 && !lirp_check_address_chains(pool, &info, alloca))
        return 0;
    if (info.escaped == 0)
        lirp_check_store_before_load(&info);
    if (info.escaped == 0)
        lirp_check_store_shapes(&info, size);
    if (info.escaped != 0)
        return 1;

    const uint32_t bytes = static_cast<uint32_t>(size);
    const uint32_t count = static_cast<uint32_t>((uint64_t(bytes) + lirp_chunk_bytes - 1) / lirp_chunk_bytes);
    // Room for whole chunks, so that the last one reads no further than the
    // buffer.
    auto *image = static_cast<uint8_t *>(cmpbep_pool_alloc(pool, uint64_t(count) * lirp_chunk_bytes + 1));
    if (image == nullptr || !lirp_fill_image(pool, function, &info, image))
        return 0;
    auto **chunks = static_cast<lir_node **>(cmpbep_pool_alloc(pool, (count + 1ull) * sizeof(lir_node *)));
    if (chunks == nullptr)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t lanes =
            bytes - i * lirp_chunk_bytes < lirp_chunk_bytes ? bytes - i * lirp_chunk_bytes : lirp_chunk_bytes;
        chunks[i] = lir_build_const_from_bytes(context, context->init_block,
                                               lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, lanes),
                                               image + i * lirp_chunk_bytes);
        if (chunks[i] == nullptr)
            return 0;
    }
    lir_symbol *symbol = lirp_table_symbol(context, pool, converted, alloca, image, bytes, count, chunks);
    if (symbol == nullptr)
        return 0;
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, lirp_constant_data_kind);
    lir_node *address = lir_node_new_symbol_address(context, alloca->block, pointer, symbol);
    if (address == nullptr)
        return 0;
    lir_node_replace_uses(alloca, address);
    if (!lir_pointer_chain_retype(context, address, pointer))
        return 0;
    return lirp_unorder_loads(context, &info) ? 1 : 0;
}

} // namespace

int lir_pass_alloca2const(lir_pass_state *state)
{
    lir_context *context = state->context;
    lir_function *function = state->function;
    cmpbep_pool *pool = state->scratch_pool;
    // The tables' contents live in the symbol initialisers' block; a context
    // without one has nowhere to keep them.
    if (context->init_block == nullptr || function == nullptr)
        return 1;
    // The runner leaves dominators current; this only recomputes them when
    // a caller did not.
    if (!lir_function_compute_dominators(pool, function))
        return 0;
    // The allocations as they stand: conversions must not change what is
    // walked.
    const uint32_t total = cmpbep_ptr_set_count(&function->allocas);
    if (total == 0)
        return 1;
    auto **allocas = static_cast<lir_node **>(cmpbep_pool_alloc(pool, total * sizeof(lir_node *)));
    if (allocas == nullptr)
        return 0;
    uint32_t n = 0;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &function->allocas);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr && n < total; p = cmpbep_ptr_set_iter_next(&it))
        allocas[n++] = static_cast<lir_node *>(p);
    cmpbep_ptr_set converted;
    cmpbep_ptr_set_init(&converted, pool);
    for (uint32_t i = 0; i < n; i++)
        if (allocas[i]->opcode == CMPBE_OP_ALLOCA &&
            lirp_convert_alloca(context, pool, function, &converted, allocas[i]) == 0)
            return 0;
    return 1;
}
