// geometry_static_vertex_count: when the counting function of the geometry
// emulation writes only constant counts, on every path and outside loops,
// the counts become module metadata, the output function takes precomputed
// offsets and the counting function leaves the module, so that the draw
// needs no counting run. Otherwise the count and index slots of both
// functions become addresses into the driver's output buffers.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/link/vexa_lir_geometry_count.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Decides whether a geometry shader's output counts are known at compile time and rewrites the
// shader to suit. The pass scans the writes of the counting function, using dominators and loops
// to keep only those that run once, and sums constant amounts per layer. The sums travel through
// the module metadata to the rewrite of the output function, which must follow their recording. If
// any count is not constant, both functions instead address words in the driver's buffers, laid
// out by invocation and layer.
const lir_type geom_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type geom_int64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
const lir_type geom_int32x3 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 3);
const lir_type geom_buffer_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);
const lir_type geom_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// Built-in uniform 8 and its elements; built-in uniform 17.
constexpr uint32_t geom_driver_uniform = 8;
constexpr uint32_t geom_primitives_generated = 17;
constexpr uint32_t geom_grid_element = 64;
constexpr uint32_t geom_layer_limit_element = 76;
constexpr uint32_t geom_count_buffer_element = 0;
constexpr uint32_t geom_index_buffer_element = 8;
// Layer numbers are capped here, so arrays indexed by layer need 256 entries.
constexpr uint32_t geom_max_layer = 255;

const char geom_key_primitives[] = "geometry_info.nof_primitives_generated";
const char geom_key_layers[] = "geometry_info.nof_layers";
const char geom_key_vertices[] = "geometry_info.nof_vertices";
const char geom_key_index_counts[] = "geometry_info.index_counts";
const char geom_key_present[] = "geometry_info.is_present";

uint32_t geom_invocations(const lir_pass_state *state)
{
    return static_cast<uint32_t>(lir_metadata_get_int(state->module->metadata, "gfx.geom.invocations"));
}

// A null node or symbol is simply no match, which lets callers pass a built-in uniform that the
// module has not created.
bool geom_is_symbol_node(const lir_node *node, uint32_t opcode, const lir_symbol *symbol)
{
    return node != nullptr && symbol != nullptr && node->opcode == opcode && node->payload.symbol == symbol;
}

const lir_symbol *geom_builtin(const lir_pass_state *state, uint32_t identifier)
{
    // Identifiers start at 1 and slots at 0. The slot is null until the uniform is created.
    return state->module->builtin_uniforms[identifier - 1];
}

// An element-76 read of built-in uniform 8.
bool geom_is_layer_limit_read(const lir_pass_state *state, const lir_node *node)
{
    if (node->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(node) != 2)
        return false;
    const lir_node *index = lir_node_get_operand(node, 1);
    return geom_is_symbol_node(lir_node_get_operand(node, 0), CMPBE_OP_SYMBOL_POINTER,
                               geom_builtin(state, geom_driver_uniform)) &&
           index->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_bits(index, 0) == geom_layer_limit_element;
}

// The write of built-in uniform 17 through its own integer reference.
bool geom_is_primitives_generated(const lir_pass_state *state, const lir_node *address)
{
    const lir_symbol *symbol = geom_builtin(state, geom_primitives_generated);
    return address->opcode == CMPBE_OP_MEM_194 && lir_node_num_operands(address) == 2 &&
           geom_is_symbol_node(lir_node_get_operand(address, 0), CMPBE_OP_SYMBOL_POINTER, symbol) &&
           geom_is_symbol_node(lir_node_get_operand(address, 1), CMPBE_OP_SYMBOL_INT_REF, symbol);
}

// The constant layer index of an index-count slot: a constant, or a constant
// combined with the layer limit; false when it is not known.
bool geom_constant_layer(const lir_pass_state *state, const lir_node *slot, uint32_t *layer)
{
    const lir_node *x = lir_node_get_operand(slot, 0);
    // The minimum may have its operands in either order, and the constant side is taken as the
    // layer. The limit's run-time value is not known here, so the layer is treated as within it.
    if (x->opcode == CMPBE_OP_UMIN) {
        const lir_node *a = lir_node_get_operand(x, 0);
        const lir_node *b = lir_node_get_operand(x, 1);
        if (a->opcode == CMPBE_OP_CONSTANT && geom_is_layer_limit_read(state, b))
            x = a;
        else if (b->opcode == CMPBE_OP_CONSTANT && geom_is_layer_limit_read(state, a))
            x = b;
        else
            return false;
    }
    if (x->opcode != CMPBE_OP_CONSTANT)
        return false;
    // Larger values are folded onto the last layer: a constant 300 is counted as layer 255.
    const uint64_t value = lir_const_get_lane_bits(x, 0);
    *layer = value > geom_max_layer ? geom_max_layer : static_cast<uint32_t>(value);
    return true;
}

struct geom_scan {
    lir_pass_state *state;
    // May be null, in which case no write is accepted as running once.
    lir_block *exit;
    // Slot address -> its layer index + 1.
    cutils_ptrdict *layers;
    // The index-count writes that run once, kept in scan order and added up after the scan.
    cmpbep_ptr_array recorded;
    lir_node *vertex_store;
    lir_node *primitives_store;
    // Raised whenever a slot is first entered, also for slots that are only loaded. The number of
    // layers recorded is this plus one.
    uint32_t highest_layer;
    // Set when some count is not known at compile time. It ends the scan but is not an error; the
    // buffers are used instead.
    bool dynamic;
    // Set when memory runs out, which makes the whole pass fail.
    bool failed;
};

// The write runs exactly once per invocation.
bool geom_runs_once(const geom_scan &scan, const lir_node *node)
{
    // A block outside loops runs at most once, and one that dominates the exit lies on every path
    // there. Both facts rest on analyses made just before the scan, and the loops are cleared
    // after it, so this is valid only during the scan.
    return !lir_block_in_loop(node->block) && scan.exit != nullptr && lir_block_dominates(node->block, scan.exit);
}

// The layer of a slot address, entering it in the dictionary on first
// sight; false when it is not a constant layer's slot.
bool geom_slot_layer(geom_scan &scan, lir_node *address, uint32_t *layer)
{
    // Layers are stored plus one, so that layer 0 does not look like a null pointer in the
    // dictionary.
    void *value = nullptr;
    if (cutils_ptrdict_get(scan.layers, reinterpret_cast<uintptr_t>(address), &value) == 0) {
        *layer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value) - 1);
        return true;
    }
    // A false result from here leaves the failure flag alone. Callers have to look at that flag to
    // tell an unknown layer from a failed insertion.
    if (address->opcode != CMPBE_OP_GEOM_226 || !geom_constant_layer(scan.state, address, layer))
        return false;
    if (cutils_ptrdict_insert(scan.layers, reinterpret_cast<uintptr_t>(address),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(*layer) + 1)) != 0) {
        scan.failed = true;
        return false;
    }
    // Checking on first sight is enough, because a later lookup of the same address returns the
    // same layer.
    if (*layer > scan.highest_layer)
        scan.highest_layer = *layer;
    return true;
}

void geom_record(geom_scan &scan, lir_node *node)
{
    // One write in a loop or on only some paths makes the whole shader dynamic, since its layer's
    // sum would depend on the run.
    if (!geom_runs_once(scan, node))
        scan.dynamic = true;
    else if (cmpbep_ptr_array_push(&scan.recorded, node) == 0)
        scan.failed = true;
}

// One write of the counting function.
void geom_scan_write(geom_scan &scan, lir_node *node)
{
    // Operand 0 is the address written and operand 1 the value. A write to an address that matches
    // none of the cases below is not a count and is passed over.
    lir_node *address = lir_node_get_operand(node, 0);
    uint32_t layer = 0;
    // A slot seen before already has its layer, so the write is recorded without working the layer
    // out again.
    if (cutils_ptrdict_contains(scan.layers, reinterpret_cast<uintptr_t>(address))) {
        geom_record(scan, node);
    } else if (address->opcode == CMPBE_OP_GEOM_225) {
        // A second count write would leave the order of the two to decide
        // the count; only one is taken as static.
        if (scan.vertex_store != nullptr || !geom_runs_once(scan, node))
            scan.dynamic = true;
        scan.vertex_store = node;
    } else if (address->opcode == CMPBE_OP_GEOM_226) {
        if (!geom_slot_layer(scan, address, &layer))
            scan.dynamic = true;
        else
            geom_record(scan, node);
    } else if (geom_is_primitives_generated(scan.state, address)) {
        // As with the vertex count, a second write or one that may not run exactly once cannot be
        // taken as static.
        if (scan.primitives_store != nullptr || !geom_runs_once(scan, node))
            scan.dynamic = true;
        scan.primitives_store = node;
    }
}

bool geom_scan_function(geom_scan &scan, lir_function *function)
{
    lir_block_iter it;
    lir_function_blocks_list_begin(function, &it);
    for (lir_block *block = lir_block_iter_next(&it); block != nullptr; block = lir_block_iter_next(&it)) {
        lir_node_snapshot nodes{};
        if (!lir_block_collect_nodes(scan.state->scratch_pool, block, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count && !scan.dynamic; i++) {
            lir_node *n = nodes.nodes[i];
            // Plain stores and atomic additions are handled alike, as both have the address first
            // and the value second.
            if ((n->opcode == CMPBE_OP_STORE || n->opcode == CMPBE_OP_ATOMIC_ADD) && lir_node_num_operands(n) >= 2)
                geom_scan_write(scan, n);
            if (scan.failed)
                return false;
        }
        // True here means that the scan ended properly with the answer "dynamic". False is kept
        // for running out of memory.
        if (scan.dynamic)
            return true;
    }
    return true;
}

bool geom_constant_value(const lir_node *node, uint32_t *value)
{
    const lir_node *v = lir_node_get_operand(node, 1);
    if (v->opcode != CMPBE_OP_CONSTANT)
        return false;
    *value = static_cast<uint32_t>(lir_const_get_lane_bits(v, 0));
    return true;
}

// The amount a recorded write adds to its slot: a constant, or a load of a
// slot plus a constant.
bool geom_increment(geom_scan &scan, const lir_node *node, uint32_t *amount)
{
    // A constant operand counts in full, so a store that clears the slot adds 0 and an atomic
    // addition of 3 adds 3.
    if (geom_constant_value(node, amount))
        return true;
    const lir_node *sum = lir_node_get_operand(node, 1);
    if (sum->opcode != CMPBE_OP_ADD)
        return false;
    // The loaded value and the constant may stand on either side of the addition, so both
    // arrangements are tried.
    for (uint32_t side = 0; side < 2; side++) {
        lir_node *load = lir_node_get_operand(sum, side);
        const lir_node *k = lir_node_get_operand(sum, 1 - side);
        uint32_t layer = 0;
        if (load->opcode == CMPBE_OP_LOAD && k->opcode == CMPBE_OP_CONSTANT &&
            geom_slot_layer(scan, lir_node_get_operand(load, 0), &layer)) {
            *amount = static_cast<uint32_t>(lir_const_get_lane_bits(k, 0));
            return true;
        }
        // An insertion that failed must not be mistaken for a load that does not match, so the
        // second side is not tried after it.
        if (scan.failed)
            return false;
    }
    return false;
}

void geom_put_word(uint8_t *bytes, uint32_t word)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    // geom_get_word reverses it, so the metadata bytes are the same on every host.
    for (uint32_t b = 0; b < 4; b++)
        bytes[b] = static_cast<uint8_t>(word >> (8 * b));
}

uint32_t geom_get_word(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// 1 static and recorded, 0 dynamic, -1 failure.
int geom_try_static(geom_scan &scan)
{
    lir_pass_state *state = scan.state;
    uint32_t primitives = 0;
    uint32_t vertices = 0;
    const bool gles = state->context->backend == LIR_BACKEND_GLES;
    // Only the GLES backend needs the number of primitives to be constant. Others go on without it
    // and do not record the key.
    if (gles && (scan.primitives_store == nullptr || !geom_constant_value(scan.primitives_store, &primitives)))
        return 0;
    // A counting function without a vertex-count write, or with a value that is not constant, has
    // no static answer.
    if (scan.vertex_store == nullptr || !geom_constant_value(scan.vertex_store, &vertices))
        return 0;
    uint32_t counts[geom_max_layer + 1] = {};
    for (uint32_t i = 0; i < scan.recorded.count; i++) {
        lir_node *node = static_cast<lir_node *>(scan.recorded.items[i]);
        uint32_t layer = 0;
        uint32_t amount = 0;
        if (!geom_increment(scan, node, &amount))
            return scan.failed ? -1 : 0;
        if (!geom_slot_layer(scan, lir_node_get_operand(node, 0), &layer))
            return scan.failed ? -1 : 0;
        // Writes to the same layer add up. Amounts of 3 and 3 for layer 0 and 4 for layer 2 give
        // the counts 6, 0 and 4.
        counts[layer] += amount;
    }
    // Taken after the loop, because geom_increment can enter further slots and raise the highest
    // layer. Layers in between that were never written are recorded as 0; the counts 6, 0, 4 make
    // three layers and 12 bytes.
    const uint32_t layers = scan.highest_layer + 1;
    uint8_t bytes[4 * (geom_max_layer + 1)];
    for (uint32_t i = 0; i < layers; i++)
        geom_put_word(bytes + 4 * i, counts[i]);
    lir_metadata *md = state->module->metadata;
    // The presence flag is set last, so it is there only when the values it vouches for have been
    // stored. Every return of 0 comes before this point, so a dynamic shader leaves no count
    // metadata behind.
    if ((gles && !lir_metadata_set_int(md, geom_key_primitives, primitives)) ||
        !lir_metadata_set_int(md, geom_key_layers, layers) || !lir_metadata_set_int(md, geom_key_vertices, vertices) ||
        !lir_metadata_set_bytes(md, geom_key_index_counts, bytes, 4 * layers) ||
        !lir_metadata_set_flag(md, geom_key_present, true))
        return -1;
    return 1;
}

// Null operands carry through as null, so a sequence of builds needs one check at the end.
lir_node *geom_binary(lir_pass_state *state, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(state->context, block, opcode, type, a, b) : nullptr;
}

lir_node *geom_lane(lir_pass_state *state, lir_block *block, lir_node *vector, uint32_t lane)
{
    lir_swizzle row;
    lir_swizzle_single_lane(&row, lane);
    return vector != nullptr ? lir_node_new_swizzle(state->context, block, geom_int32, lir_swizzle_low(&row),
                                                    lir_swizzle_high(&row), vector)
                             : nullptr;
}

lir_node *geom_int(lir_pass_state *state, lir_block *block, uint64_t value, uint32_t size_class)
{
    return lir_build_int_const(state->context, block, value, 1, size_class);
}

// pointer + 4 * (64-bit) slot.
lir_node *geom_word_address(lir_pass_state *state, lir_block *block, lir_node *base, lir_node *slot)
{
    // The slot number is unsigned, hence the zero extension before it is scaled to bytes and added
    // to the 64-bit pointer.
    lir_node *wide =
        slot != nullptr ? lir_node_new_unary(state->context, block, CMPBE_OP_ZEXT, geom_int64, slot) : nullptr;
    lir_node *bytes = geom_binary(state, block, CMPBE_OP_MUL, geom_int64, wide,
                                  wide != nullptr ? geom_int(state, block, 4, LIR_SIZE_CLASS_64) : nullptr);
    return base != nullptr ? geom_binary(state, block, CMPBE_OP_ADD, base->type, base, bytes) : nullptr;
}

bool geom_selector(const lir_node *slot, uint32_t index, uint64_t *selector)
{
    const lir_node *s = lir_node_get_operand(slot, index);
    if (s->opcode != CMPBE_OP_CONSTANT)
        return false;
    *selector = lir_const_get_lane_bits(s, 0);
    return true;
}

// A count or index slot lowered to its word in the output buffers.
bool geom_lower_slot(lir_pass_state *state, lir_node *slot)
{
    // The new nodes join the slot's own block, where its address was computed.
    lir_block *block = slot->block;
    uint64_t selector = 0;
    lir_node *index = nullptr;
    if (slot->opcode == CMPBE_OP_GEOM_225) {
        // The selector is operand 0 of a count slot but operand 1 of an index slot, whose operand
        // 0 is the layer. A slot whose selector is not constant is left unchanged, and that is not
        // a failure.
        if (!geom_selector(slot, 0, &selector))
            return true;
        index = geom_invocation_index(state, block);
    } else {
        if (!geom_selector(slot, 1, &selector))
            return true;
        lir_node *layer = lir_node_get_operand(slot, 0);
        // The first run of words, one per invocation, belongs to the count slots, so layer n
        // starts after n + 1 such runs. With 100 invocations in total, invocation 7 has its count
        // in word 7 and its layer 2 index word at 3 x 100 + 7 = 307.
        lir_node *next =
            geom_binary(state, block, CMPBE_OP_ADD, geom_int32, layer, geom_int(state, block, 1, LIR_SIZE_CLASS_32));
        lir_node *skip = geom_binary(state, block, CMPBE_OP_MUL, geom_int32, next,
                                     next != nullptr ? geom_total_invocations(state, block) : nullptr);
        index = geom_binary(state, block, CMPBE_OP_ADD, geom_int32, skip,
                            skip != nullptr ? geom_invocation_index(state, block) : nullptr);
    }
    // Selector 0 takes the pointer from one element of the driver uniform, and any other value
    // takes it from the other.
    lir_node *base = index != nullptr ? lir_gen_builtin_uniform_element(state->context, block, geom_buffer_pointer,
                                                                        selector == 0 ? geom_index_buffer_element
                                                                                      : geom_count_buffer_element)
                                      : nullptr;
    lir_node *address = geom_word_address(state, block, base, index);
    if (address == nullptr)
        return false;
    lir_node_replace_uses(slot, address);
    return true;
}

struct geom_counts {
    uint32_t layers;
    uint32_t vertices;
    uint32_t index[geom_max_layer + 1];
};

bool geom_read_counts(const lir_pass_state *state, geom_counts *counts)
{
    const lir_metadata *md = state->module->metadata;
    counts->layers = static_cast<uint32_t>(lir_metadata_get_int(md, geom_key_layers));
    counts->vertices = static_cast<uint32_t>(lir_metadata_get_int(md, geom_key_vertices));
    // Only 1 to 256 layers fit the fixed arrays here. Anything else is refused before a byte is
    // read.
    if (counts->layers == 0 || counts->layers > geom_max_layer + 1)
        return false;
    uint8_t bytes[4 * (geom_max_layer + 1)] = {};
    if (lir_metadata_get_bytes(md, geom_key_index_counts, bytes, 4 * counts->layers) == nullptr)
        return false;
    for (uint32_t i = 0; i < counts->layers; i++)
        counts->index[i] = geom_get_word(bytes + 4 * i);
    return true;
}

// The starts of the invocation's index ranges, one word per layer, stored
// in the entry block.
struct geom_starts {
    // Private memory of the output function with one 32-bit word for each recorded layer.
    lir_node *table;
    lir_node *index;
    // The tail of the chain of stores into the table, or null when every layer's count is 0.
    lir_node *last_store;
};

bool geom_store_starts(lir_pass_state *state, lir_function *function, const geom_counts &counts, geom_starts *out)
{
    lir_context *context = state->context;
    lir_block *entry = function->cfg->entry;
    // The table and its stores sit in the entry block, which runs before every other block, so
    // slots anywhere in the function can use them.
    out->table = lir_node_new_alloca(context, entry, geom_private_pointer, 4ull * counts.layers, 4);
    lir_node *total = out->table != nullptr ? geom_total_invocations(state, entry) : nullptr;
    out->index = total != nullptr ? geom_invocation_index(state, entry) : nullptr;
    if (out->index == nullptr)
        return false;
    // Running sum of the counts of the layers already passed. Multiplied by the total number of
    // invocations, it is the number of indices those layers take up.
    uint32_t before = 0;
    for (uint32_t i = 0; i < counts.layers; i++) {
        const uint32_t count = counts.index[i];
        const uint32_t start = before;
        before += count;
        // A layer without indices gets no store, and its word in the table stays unwritten.
        if (count == 0)
            continue;
        lir_node *first = geom_binary(state, entry, CMPBE_OP_MUL, geom_int32,
                                      geom_int(state, entry, start, LIR_SIZE_CLASS_32), total);
        // Within a layer each invocation has a fixed range of count indices. With counts 6, 0, 4,
        // ten invocations and invocation 3, layer 0 starts at 0 + 3 x 6 = 18 and layer 2 at 6 x 10
        // + 3 x 4 = 72.
        lir_node *own = geom_binary(state, entry, CMPBE_OP_MUL, geom_int32, out->index,
                                    first != nullptr ? geom_int(state, entry, count, LIR_SIZE_CLASS_32) : nullptr);
        lir_node *value = geom_binary(state, entry, CMPBE_OP_ADD, geom_int32, first, own);
        lir_node *offset = value != nullptr ? geom_int(state, entry, 4ull * i, LIR_SIZE_CLASS_64) : nullptr;
        lir_node *address = geom_binary(state, entry, CMPBE_OP_ADD, geom_private_pointer, out->table, offset);
        lir_node *store = address != nullptr
                              ? lir_node_new_binary_imm(context, entry, CMPBE_OP_STORE, geom_int32, 4, address, value)
                              : nullptr;
        if (store == nullptr)
            return false;
        lir_node_pin_to_block_end(store, entry);
        // Each store is ordered after the one before it, so anything ordered after last_store
        // comes after the whole table.
        if (out->last_store != nullptr && lir_node_add_order_edge(function, out->last_store, store) == nullptr)
            return false;
        out->last_store = store;
    }
    return true;
}

bool geom_rewrite_output_node(lir_pass_state *state, const geom_counts &counts, const geom_starts &starts,
                              lir_node *node)
{
    lir_context *context = state->context;
    lir_block *block = node->block;
    lir_function *function = block->function;
    // The load of the first vertex slot becomes a product: every invocation emits the same number
    // of vertices, so with 12 each invocation 3 starts at 36.
    if (node->opcode == CMPBE_OP_LOAD && lir_node_get_operand(node, 0)->opcode == CMPBE_OP_GEOM_225) {
        lir_node *first = geom_binary(state, block, CMPBE_OP_MUL, geom_int32, starts.index,
                                      geom_int(state, block, counts.vertices, LIR_SIZE_CLASS_32));
        // The ordering around the load is dealt with first, because the node is made undefined
        // right after its uses move to the product.
        if (first == nullptr || !lir_node_bridge_ordering(node))
            return false;
        lir_node_replace_uses(node, first);
        lir_node_make_undef(node);
        return true;
    }
    // The limit becomes the constant 255, the same cap that geom_constant_layer used when the
    // counts were collected.
    if (geom_is_layer_limit_read(state, node)) {
        lir_node *limit = geom_int(state, block, geom_max_layer, LIR_SIZE_CLASS_32);
        if (limit == nullptr)
            return false;
        lir_node_replace_uses(node, limit);
        return true;
    }
    if (node->opcode != CMPBE_OP_GEOM_226)
        return true;
    // Users in the entry block share it with the stores that fill the table and need an explicit
    // edge to come after them. Users in other blocks run after the entry block anyway. This must
    // precede the replacement below, which takes the users away from the node.
    if (starts.last_store != nullptr)
        for (uint32_t u = 0; u < lir_node_num_uses(node); u++) {
            lir_node *user = lir_node_get_user(node, u);
            if (user->block == starts.last_store->block && user != starts.last_store &&
                lir_node_add_order_edge(function, starts.last_store, user) == nullptr)
                return false;
        }
    // The address is the table plus 4 x layer, so layer 2 uses the word at byte 8. Loads and
    // stores through the slot both move to this private word.
    lir_node *bytes = geom_binary(state, block, CMPBE_OP_MUL, geom_int32, lir_node_get_operand(node, 0),
                                  geom_int(state, block, 4, LIR_SIZE_CLASS_32));
    lir_node *wide = bytes != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, geom_int64, bytes) : nullptr;
    lir_node *address = geom_binary(state, block, CMPBE_OP_ADD, geom_private_pointer, starts.table, wide);
    if (address == nullptr)
        return false;
    lir_node_replace_uses(node, address);
    return true;
}

// The function list holds only the output function.
void geom_keep_only(lir_module *module, lir_function *function)
{
    // The entry of the kept function becomes the head and is cut from its successors, which drops
    // the others from the list. If the function is not found, the list stays as it is.
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        if (e->function == function) {
            e->next = nullptr;
            module->functions = e;
            return;
        }
}

void geom_forget_loops(lir_function *function)
{
    // The loop data was built in the scratch pool, so neither the function nor its blocks may keep
    // pointers to it once the scan is over.
    function->loops = nullptr;
    // The cast relies on each graph node lying at the start of its block.
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next)
        reinterpret_cast<lir_block *>(g)->loop = nullptr;
}

lir_function *geom_output_function(const lir_module *module, bool counting)
{
    lir_function *found = nullptr;
    // Serves for either function, chosen by the flag. The list is walked to its end, so the last
    // match wins, and null means there is none.
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        if (lir_metadata_get_flag(e->function->metadata, "gfx.geometry_count") == counting)
            found = e->function;
    return found;
}

} // namespace

lir_node *geom_total_invocations(lir_pass_state *state, lir_block *block)
{
    lir_node *grid = lir_gen_builtin_uniform_element(
        state->context, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2), geom_grid_element);
    lir_node *x = geom_lane(state, block, grid, 0);
    lir_node *y = geom_lane(state, block, grid, 1);
    lir_node *xy = geom_binary(state, block, CMPBE_OP_MUL, geom_int32, x, y);
    // The number of invocations in the whole draw: a grid of 8 by 4 with 2 invocations for each
    // primitive gives 64.
    return geom_binary(state, block, CMPBE_OP_MUL, geom_int32, xy,
                       xy != nullptr ? geom_int(state, block, geom_invocations(state), LIR_SIZE_CLASS_32) : nullptr);
}

lir_node *geom_invocation_index(lir_pass_state *state, lir_block *block)
{
    lir_node *a = lir_node_new_ivec3(state->context, block, CMPBE_OP_WORKGROUP_ID, geom_int32x3);
    lir_node *w =
        a != nullptr ? lir_gen_builtin_uniform_element(state->context, block, geom_int32, geom_grid_element) : nullptr;
    // Work groups are numbered row by row, y x width + x. The scalar read of the grid element
    // gives the width, so with a width of 8, y = 2 and x = 3 make 19.
    lir_node *row =
        geom_binary(state, block, CMPBE_OP_MUL, geom_int32, w != nullptr ? geom_lane(state, block, a, 1) : nullptr, w);
    lir_node *index = geom_binary(state, block, CMPBE_OP_ADD, geom_int32, row,
                                  row != nullptr ? geom_lane(state, block, a, 0) : nullptr);
    const uint32_t invocations = geom_invocations(state);
    // With fewer than two invocations the work-group number is already unique, so no local
    // identifier is read. A null index leaves here too.
    if (index == nullptr || invocations < 2)
        return index;
    // Invocations of one work group are numbered next to each other: group 19 with 2 invocations
    // and local identifier 1 gives 39, which stays below the total of 64 above.
    lir_node *scaled = geom_binary(state, block, CMPBE_OP_MUL, geom_int32, index,
                                   geom_int(state, block, invocations, LIR_SIZE_CLASS_32));
    return geom_binary(state, block, CMPBE_OP_ADD, geom_int32, scaled,
                       scaled != nullptr
                           ? lir_node_new_ivec3(state->context, block, CMPBE_OP_LOCAL_INVOCATION_ID, geom_int32)
                           : nullptr);
}

bool geom_lower_output_addresses(lir_pass_state *state, lir_function *function)
{
    lir_block_iter it;
    lir_function_blocks_list_begin(function, &it);
    for (lir_block *block = lir_block_iter_next(&it); block != nullptr; block = lir_block_iter_next(&it)) {
        lir_node_snapshot nodes{};
        // The nodes are collected before any is lowered, because lowering adds new nodes to the
        // same block.
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            if ((n->opcode == CMPBE_OP_GEOM_225 || n->opcode == CMPBE_OP_GEOM_226) && !geom_lower_slot(state, n))
                return false;
        }
    }
    return true;
}

bool geom_apply_static_counts(lir_pass_state *state)
{
    lir_function *output = geom_output_function(state->module, false);
    // The counts are read back from the metadata, so this works only after geom_try_static has
    // stored them.
    geom_counts counts{};
    if (output == nullptr || output->cfg == nullptr || output->cfg->entry == nullptr ||
        !geom_read_counts(state, &counts))
        return false;
    geom_starts starts{};
    // The table has to exist before the walk, since each rewritten slot points into it and is
    // ordered after its last store.
    if (!geom_store_starts(state, output, counts, &starts))
        return false;
    lir_block_iter it;
    lir_function_blocks_list_begin(output, &it);
    for (lir_block *block = lir_block_iter_next(&it); block != nullptr; block = lir_block_iter_next(&it)) {
        lir_node_snapshot nodes{};
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count; i++)
            if (!geom_rewrite_output_node(state, counts, starts, nodes.nodes[i]))
                return false;
    }
    return true;
}

int lir_pass_geometry_static_vertex_count(lir_pass_state *state)
{
    lir_module *module = state->module;
    lir_function *count = geom_output_function(module, true);
    lir_function *output = geom_output_function(module, false);
    // A function without a control-flow graph cannot be scanned or lowered, so it is treated as
    // absent.
    if (count != nullptr && count->cfg == nullptr)
        count = nullptr;
    if (output != nullptr && output->cfg == nullptr)
        output = nullptr;
    // Without both functions no count can be static: the one there is
    // addresses the buffers.
    if (count == nullptr || output == nullptr)
        return (count == nullptr || geom_lower_output_addresses(state, count)) &&
                       (output == nullptr || geom_lower_output_addresses(state, output))
                   ? 1
                   : 0;
    // geom_runs_once needs both analyses, and only the counting function is scanned, so only it
    // gets them.
    if (!lir_function_compute_dominators(state->context->pool, count) ||
        lir_function_compute_loops(state->scratch_pool, state->scratch_pool, count) == nullptr)
        return 0;
    geom_scan scan{};
    scan.state = state;
    scan.exit = count->cfg->exit;
    scan.layers = cmpbep_ptrdict_new(state->scratch_pool);
    // From here on every way out clears the loops first, including the one taken when the lists
    // cannot be allocated.
    if (scan.layers == nullptr || cmpbep_ptr_array_init(&scan.recorded, state->scratch_pool, 8) == 0) {
        geom_forget_loops(count);
        return 0;
    }
    const bool scanned = geom_scan_function(scan, count);
    // The scan was the last user of the loops; adding up the recorded writes does not look at
    // blocks.
    geom_forget_loops(count);
    if (!scanned)
        return 0;
    if (!scan.dynamic) {
        const int outcome = geom_try_static(scan);
        if (outcome < 0)
            return 0;
        // Zero falls through to the buffer path. The counting function has only been read up to
        // here, so it can still be lowered as it stands.
        if (outcome > 0) {
            if (!geom_apply_static_counts(state))
                return 0;
            // The counting function is dropped only once the output function no longer depends on
            // its results.
            geom_keep_only(module, output);
            state->changed = 1;
            return 1;
        }
    }
    // Reached both when the scan met a dynamic write and when the values turned out not to be
    // constant. Both functions must be lowered, as one writes the words that the other reads.
    return geom_lower_output_addresses(state, count) && geom_lower_output_addresses(state, output) ? 1 : 0;
}
