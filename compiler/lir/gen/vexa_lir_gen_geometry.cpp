// Geometry shaders run twice per input primitive as compute-like jobs: a
// counting pass that only counts what each invocation emits, and an output
// pass that writes the vertices and an index buffer of restart-terminated
// strips from the starting points the driver derives from the counts.
// EmitVertex and EndPrimitive call dispatchers that pick the counting or the
// output variant from an accumulator flag; every runtime function takes the
// accumulators by pointer, in the list's order.

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen_stage.h"

// Generates the geometry runtime as LIR functions and hooks it into the entry function.
// lir_gen_geometry_runtime must run first, because it creates the accumulator symbols and the
// functions that later steps look up by name. lir_gen_geometry_main_setup then adds a prologue
// that chooses the pass and sets the starting values, and a finalize call at the exit. In between,
// the shader's EmitVertex and EndPrimitive calls advance the accumulators. Both passes must
// advance the vertex and index positions in step, or the output would not fit the space counted
// for it.
const char *const lir_gen_geometry_accumulator_names[LIR_GEN_GEOMETRY_ACCUMULATORS] = {
    "alloca_Lock",
    "alloca_Layer",
    "alloca_PrimitiveID",
    "alloca_GeometryIsCount",
    "alloca_GeometryVertexAcc",
    "alloca_GeometryIndexAcc",
    "alloca_VerticesGenerated",
    "alloca_PrimitivesGenerated",
};

namespace {

// Storage number of the accumulators and of the shader's own copies of built-in outputs. The
// pointer type lir_pgeo_accumulator uses the same number, so the two must change together.
const uint32_t lir_pgeo_private = 5;
const uint32_t lir_pgeo_stage_output = 1;
const uint32_t lir_pgeo_points = 1;
const uint32_t lir_pgeo_line_strip = 2;
const uint32_t lir_pgeo_builtin_layer = 58;
const uint32_t lir_pgeo_builtin_primitive_id = 33;
const uint32_t lir_pgeo_index_buffer_offset = 16;
const uint32_t lir_pgeo_max_layer_offset = 76;
const uint32_t lir_pgeo_primitives_generated_uniform = 17;
// Accumulators of the capture and release functions: the list's first ones.
const uint32_t lir_pgeo_capture_params = 3;
// Passing a prefix of the list works only while Lock is its first entry, followed by Layer and
// PrimitiveID. Reordering the list would hand the capture and release functions the wrong
// pointers.
const uint32_t lir_pgeo_release_params = 1;
const lir_type lir_pgeo_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pgeo_int64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
const lir_type lir_pgeo_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pgeo_accumulator = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
const lir_type lir_pgeo_global = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);
const lir_type lir_pgeo_output = lir_type_make_pointer(LIR_SIZE_CLASS_32, 1);

// What the shader's layout makes of the runtime.
struct lir_pgeo_shape {
    // Compared with points and line strip only; each other value is counted as a triangle strip.
    uint32_t mode;
    // When set, index positions live in one memory word per layer instead of the private index
    // accumulator.
    bool layered;
    // The SPIR-V backend keeps no count of generated primitives, so the code for the last two
    // accumulators is skipped.
    bool spirv;
    // How many leading accumulators exist and are passed to the runtime functions.
    uint32_t count;
};

// Read again from the module by each public entry point, so the metadata and the backend must stay
// the same from building the runtime to setting up main. Otherwise the parameter counts would no
// longer match.
lir_pgeo_shape lir_pgeo_shape_of(const lir_context *context)
{
    lir_pgeo_shape shape;
    shape.mode = static_cast<uint32_t>(lir_metadata_get_int(context->module->metadata, "gfx.geom.out_primitive_mode"));
    shape.layered = lir_metadata_get_flag(context->module->metadata, "gfx.geom.layered_rendering");
    shape.spirv = context->backend == LIR_BACKEND_SPIRV;
    shape.count = shape.spirv ? LIR_GEN_GEOMETRY_ACCUMULATORS_SPIRV : LIR_GEN_GEOMETRY_ACCUMULATORS;
    return shape;
}

// A null pointer gives a null result, which lets callers nest the address computation in the call
// and check once at the end.
lir_node *lir_pgeo_load(lir_context *context, lir_block *block, lir_type type, lir_node *pointer)
{
    return pointer != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, type, 1, pointer) : nullptr;
}

// Accepts a null pointer or value and reports it as a failure, so a failed load or constant can be
// passed straight in.
bool lir_pgeo_store(lir_context *context, lir_block *block, lir_type type, uint32_t alignment, lir_node *pointer,
                    lir_node *value)
{
    return pointer != nullptr && value != nullptr &&
           lir_build_store(context, block, CMPBE_OP_STORE, type, alignment, 0, pointer, value) != nullptr;
}

bool lir_pgeo_store_word(lir_context *context, lir_block *block, lir_node *pointer, uint64_t value, uint32_t alignment)
{
    return lir_pgeo_store(context, block, lir_pgeo_int32, alignment, pointer,
                          lir_gen_stage_word(context, block, value));
}

bool lir_pgeo_store_flag(lir_context *context, lir_block *block, lir_node *pointer, bool value, uint32_t alignment)
{
    return lir_pgeo_store(context, block, lir_pgeo_bool32, alignment, pointer,
                          lir_build_bool_const(context, block, value ? 1 : 0, 1, LIR_SIZE_CLASS_32));
}

// The pass operand of 225 and 226: true in the counting pass.
lir_node *lir_pgeo_pass(lir_context *context, lir_block *block, bool counting)
{
    return lir_build_bool_const(context, block, counting ? 1 : 0, 1, LIR_SIZE_CLASS_64);
}

// The invocation's vertex-count word.
lir_node *lir_pgeo_vertex_word(lir_context *context, lir_block *block, bool counting)
{
    lir_node *pass = lir_pgeo_pass(context, block, counting);
    return pass != nullptr ? lir_build_unary(context, block, CMPBE_OP_GEOM_225, lir_pgeo_global, pass) : nullptr;
}

// The invocation's index-count word of the layer the accumulator holds.
lir_node *lir_pgeo_index_word(lir_context *context, lir_block *block, lir_node *layer_accumulator, bool counting)
{
    // The layer is loaded where the word is needed, so the word follows the accumulator's current
    // value. In the emit functions the capture call has to come first, or the index would go to
    // the previous primitive's layer.
    lir_node *layer = lir_pgeo_load(context, block, lir_pgeo_int32, layer_accumulator);
    lir_node *pass = layer != nullptr ? lir_pgeo_pass(context, block, counting) : nullptr;
    return pass != nullptr ? lir_build_binary(context, block, CMPBE_OP_GEOM_226, lir_pgeo_global, layer, pass)
                           : nullptr;
}

// The next index-buffer position: the invocation's own counter, or with
// layered rendering the count word of the captured layer.
lir_node *lir_pgeo_index_step(lir_context *context, lir_block *block, const lir_pgeo_shape &shape,
                              lir_node *const *list, bool counting)
{
    // Returns the position before the increment, which is where the output pass writes its entry.
    // The counting pass uses the same step and ignores the position.
    lir_node *counter = shape.layered ? lir_pgeo_index_word(context, block, list[LIR_GEN_GEOMETRY_LAYER], counting)
                                      : list[LIR_GEN_GEOMETRY_INDEX_ACC];
    return counter != nullptr ? lir_gen_post_increment(context, block, counter) : nullptr;
}

// The 32-bit word at entry position of the driver's index buffer.
bool lir_pgeo_write_index(lir_context *context, lir_block *block, lir_node *position, lir_node *value)
{
    lir_node *base = lir_gen_builtin_uniform_element(context, block, lir_pgeo_global, lir_pgeo_index_buffer_offset);
    // Zero extension keeps positions from 2^31 up positive in the 64-bit address. Entries are four
    // bytes wide, so position 6 lands at base + 24.
    lir_node *wide = base != nullptr && position != nullptr
                         ? lir_build_unary(context, block, CMPBE_OP_ZEXT, lir_pgeo_int64, position)
                         : nullptr;
    lir_node *four = wide != nullptr ? lir_build_int_const(context, block, 4, 1, LIR_SIZE_CLASS_64) : nullptr;
    lir_node *bytes = lir_gen_stage_binary(context, block, CMPBE_OP_MUL, lir_pgeo_int64, wide, four);
    lir_node *address = lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pgeo_global, base, bytes);
    return lir_pgeo_store(context, block, lir_pgeo_int32, 1, address, value);
}

// A runtime function without results over the first count accumulators,
// whose parameter nodes fill list; its entry block, NULL on failure.
lir_block *lir_pgeo_function(lir_context *context, const char *name, uint32_t count, lir_node **list)
{
    // The array is sized for the full list, so count must not exceed
    // LIR_GEN_GEOMETRY_ACCUMULATORS.
    lir_type params[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    for (uint32_t i = 0; i < count; i++)
        params[i] = lir_pgeo_accumulator;
    lir_function *function = lir_module_add_function(context, 0, nullptr, name, 0, count, params);
    lir_block *entry = function != nullptr ? lir_block_new(context, function) : nullptr;
    // Parameter i becomes list[i], so the bodies can index their parameters with the same
    // constants as the accumulator list.
    for (uint32_t i = 0; i < count && entry != nullptr; i++)
        if ((list[i] = lir_node_new_parameter(context, entry, lir_pgeo_accumulator, i)) == nullptr)
            return nullptr;
    return entry;
}

// The callee is looked up by name and must already have been generated; if it is missing the call
// fails. Only the first count entries of list are passed.
bool lir_pgeo_call(lir_context *context, lir_block *block, const char *name, uint32_t count, lir_node *const *list)
{
    lir_function *callee = lir_module_find_function(context, name);
    return callee != nullptr && lir_build_call(context, block, callee, count, list) != nullptr;
}

bool lir_pgeo_finish(lir_context *context, lir_block *block)
{
    return block != nullptr && lir_block_make_exit(context, block, 0, nullptr) != nullptr;
}

// Clears the lock so that the next EmitVertex captures a fresh layer and primitive id. The
// captured values themselves stay in place.
bool lir_pgeo_release_layer(lir_context *context, const lir_pgeo_shape &shape)
{
    lir_node *lock = nullptr;
    lir_block *entry = lir_pgeo_function(context, "__release_layer", lir_pgeo_release_params, &lock);
    if (entry == nullptr)
        return false;
    // Points never open a primitive, so nothing is ever locked.
    if (shape.mode != lir_pgeo_points && !lir_pgeo_store_flag(context, entry, lock, false, 4))
        return false;
    return lir_pgeo_finish(context, entry);
}

// The captured value of the shader's own copy of a built-in output, when it
// has one.
bool lir_pgeo_capture_builtin(lir_context *context, lir_block *block, const char *name, lir_node *accumulator,
                              bool clamp_layer)
{
    // A shader that never declares the built-in has no copy to read. That is a success, and the
    // accumulator keeps the zero set in main's prologue.
    lir_symbol *variable = lir_module_find_symbol(context, name, lir_pgeo_private);
    if (variable == nullptr)
        return true;
    lir_node *address = lir_node_new_symbol_address(context, block, lir_pgeo_accumulator, variable);
    lir_node *value = lir_pgeo_load(context, block, lir_pgeo_int32, address);
    // The minimum is unsigned, so a negative layer is limited as well: with a largest layer of 7,
    // both 9 and -1 become 7. This keeps the layer within the range of the per-layer index words.
    if (value != nullptr && clamp_layer)
        value = lir_gen_stage_binary(context, block, CMPBE_OP_UMIN, lir_pgeo_int32, value,
                                     lir_gen_stage_driver_word(context, block, lir_pgeo_max_layer_offset));
    return lir_pgeo_store(context, block, lir_pgeo_int32, 1, accumulator, value);
}

// Layer and primitive id are taken at the first vertex of a primitive.
bool lir_pgeo_capture_layer(lir_context *context, const lir_pgeo_shape &shape)
{
    // The function has three blocks: the entry tests the lock, the second captures the values and
    // the third returns. In a strip of three vertices the first call captures and the next two go
    // straight to the exit.
    lir_node *params[lir_pgeo_capture_params] = {};
    lir_block *entry = lir_pgeo_function(context, "__capture_layer", lir_pgeo_capture_params, params);
    lir_function *function = entry != nullptr ? entry->function : nullptr;
    lir_block *capture = function != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *exit = capture != nullptr ? lir_block_new(context, function) : nullptr;
    if (exit == nullptr)
        return false;
    // Each point is a primitive of its own, so for points the test is a constant false and each
    // vertex captures again.
    lir_node *locked = shape.mode == lir_pgeo_points
                           ? lir_build_bool_const(context, entry, 0, 1, LIR_SIZE_CLASS_32)
                           : lir_pgeo_load(context, entry, lir_pgeo_bool32, params[LIR_GEN_GEOMETRY_LOCK]);
    // A true condition goes to exit and a false one to capture. Swapping the two targets would
    // keep the first capture from ever happening.
    if (locked == nullptr ||
        lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_JUMP, locked, exit, capture) == nullptr ||
        !lir_pgeo_capture_builtin(context, capture, "gl_Layer", params[LIR_GEN_GEOMETRY_LAYER], true) ||
        !lir_pgeo_capture_builtin(context, capture, "gl_PrimitiveID", params[LIR_GEN_GEOMETRY_PRIMITIVE_ID], false))
        return false;
    // The lock stays set until EndPrimitive, so a layer the shader changes in mid-strip does not
    // split the strip. The finalize functions also read it to tell whether a strip is open.
    if (shape.mode != lir_pgeo_points && !lir_pgeo_store_flag(context, capture, params[LIR_GEN_GEOMETRY_LOCK], true, 1))
        return false;
    return lir_block_set_terminator(context, capture, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) != nullptr &&
           lir_pgeo_finish(context, exit);
}

// Accumulator += 1, the old value dropped.
bool lir_pgeo_count(lir_context *context, lir_block *block, lir_node *accumulator)
{
    // Only a null result is a failure here; the old value is not needed.
    return lir_gen_post_increment(context, block, accumulator) != nullptr;
}

bool lir_pgeo_emit_vertex_count(lir_context *context, const lir_pgeo_shape &shape)
{
    // Counts one vertex and one index entry. The capture call comes first because with layered
    // rendering the index step picks its word by the captured layer.
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    lir_block *entry = lir_pgeo_function(context, "__emit_vertex_count", shape.count, list);
    if (entry == nullptr || !lir_pgeo_call(context, entry, "__capture_layer", lir_pgeo_capture_params, list) ||
        !lir_pgeo_count(context, entry, list[LIR_GEN_GEOMETRY_VERTEX_ACC]) ||
        lir_pgeo_index_step(context, entry, shape, list, true) == nullptr)
        return false;
    // A point is a complete primitive at once. For strips only the vertices are counted here, and
    // lir_pgeo_count_strip turns them into primitives when the strip ends.
    if (!shape.spirv && !lir_pgeo_count(context, entry,
                                        list[shape.mode == lir_pgeo_points ? LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED
                                                                           : LIR_GEN_GEOMETRY_VERTICES_GENERATED]))
        return false;
    return lir_pgeo_finish(context, entry);
}

// The primitives a strip of v vertices makes: v - m when v > m, else 0.
bool lir_pgeo_count_strip(lir_context *context, lir_block *block, const lir_pgeo_shape &shape, lir_node *const *list)
{
    // Vertices that do not yet complete a primitive: one for lines, two for triangles. Five
    // vertices make 4 lines or 3 triangles, while two vertices make no triangle.
    const uint32_t first_primitive = shape.mode == lir_pgeo_line_strip ? 1 : 2;
    lir_node *vertices = lir_pgeo_load(context, block, lir_pgeo_int32, list[LIR_GEN_GEOMETRY_VERTICES_GENERATED]);
    lir_node *m = vertices != nullptr ? lir_gen_stage_word(context, block, first_primitive) : nullptr;
    lir_node *more =
        vertices != nullptr && m != nullptr
            ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP, lir_pgeo_bool32, LIR_CMP_UGT, vertices, m)
            : nullptr;
    // For a strip that is too short this subtraction wraps around, for example 1 - 2. The select
    // below then takes zero, so the wrapped value is never added.
    lir_node *made = lir_gen_stage_binary(context, block, CMPBE_OP_SUB, lir_pgeo_int32, vertices, m);
    lir_node *zero = made != nullptr ? lir_gen_stage_word(context, block, 0) : nullptr;
    lir_node *added = zero != nullptr && more != nullptr
                          ? lir_build_ternary(context, block, CMPBE_OP_SELECT, lir_pgeo_int32, made, zero, more)
                          : nullptr;
    lir_node *before = added != nullptr
                           ? lir_pgeo_load(context, block, lir_pgeo_int32, list[LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED])
                           : nullptr;
    lir_node *sum = lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pgeo_int32, before, added);
    // The vertex count goes back to zero once the strip is added. Without that, the next strip
    // would count these vertices again.
    return lir_pgeo_store(context, block, lir_pgeo_int32, 1, list[LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED], sum) &&
           lir_pgeo_store_word(context, block, list[LIR_GEN_GEOMETRY_VERTICES_GENERATED], 0, 1);
}

bool lir_pgeo_end_primitive_count(lir_context *context, const lir_pgeo_shape &shape)
{
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    lir_block *entry = lir_pgeo_function(context, "__end_primitive_count", shape.count, list);
    if (entry == nullptr)
        return false;
    // Points are not strung into strips and need no restart entry, so EndPrimitive is an empty
    // function for them.
    if (shape.mode == lir_pgeo_points)
        return lir_pgeo_finish(context, entry);
    // Counts the restart entry that the output variant writes in its place. Neither variant checks
    // whether a strip is open, so a call without vertices takes an entry in both passes and the
    // counts still agree.
    if (lir_pgeo_index_step(context, entry, shape, list, true) == nullptr ||
        !lir_pgeo_call(context, entry, "__release_layer", lir_pgeo_release_params, list) ||
        (!shape.spirv && !lir_pgeo_count_strip(context, entry, shape, list)))
        return false;
    return lir_pgeo_finish(context, entry);
}

bool lir_pgeo_emit_vertex_output(lir_context *context, const lir_pgeo_shape &shape)
{
    // Writes one vertex and its index entry. With first vertex 10 and first index 20, a strip of
    // three writes 10, 11 and 12 to entries 20 to 22, and ending it puts the restart value in
    // entry 23.
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    lir_block *entry = lir_pgeo_function(context, "__emit_vertex_output", shape.count, list);
    // The attribute function must exist before this one is built. It is called before the vertex
    // accumulator advances, so the accumulator still holds the number of the vertex being emitted.
    if (entry == nullptr || !lir_pgeo_call(context, entry, "__capture_layer", lir_pgeo_capture_params, list) ||
        !lir_pgeo_call(context, entry, "__global_to_attribute", 0, nullptr))
        return false;
    // The old value is this vertex's number. It indexes the built-in outputs and is also the value
    // put in the index buffer.
    lir_node *vertex = lir_gen_post_increment(context, entry, list[LIR_GEN_GEOMETRY_VERTEX_ACC]);
    // The values come from the accumulators captured at the strip's first vertex, not from the
    // shader's variables, so all vertices of a strip carry the same layer and primitive id.
    if (vertex == nullptr ||
        !lir_gen_geometry_builtin_output(context, entry, lir_pgeo_builtin_layer, list[LIR_GEN_GEOMETRY_LAYER],
                                         vertex) ||
        !lir_gen_geometry_builtin_output(context, entry, lir_pgeo_builtin_primitive_id,
                                         list[LIR_GEN_GEOMETRY_PRIMITIVE_ID], vertex))
        return false;
    lir_node *position = lir_pgeo_index_step(context, entry, shape, list, false);
    return lir_pgeo_write_index(context, entry, position, vertex) && lir_pgeo_finish(context, entry);
}

bool lir_pgeo_end_primitive_output(lir_context *context, const lir_pgeo_shape &shape)
{
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    lir_block *entry = lir_pgeo_function(context, "__end_primitive_output", shape.count, list);
    if (entry == nullptr)
        return false;
    // Has to match the counting variant, which reserves no entry for points either.
    if (shape.mode == lir_pgeo_points)
        return lir_pgeo_finish(context, entry);
    // The restart value takes one entry of its own, just as the counting variant reserved. With
    // layered rendering it goes to the layer the strip was captured for.
    lir_node *position = lir_pgeo_index_step(context, entry, shape, list, false);
    lir_node *restart =
        position != nullptr ? lir_gen_stage_word(context, entry, LIR_GEN_GEOMETRY_RESTART_INDEX) : nullptr;
    return lir_pgeo_write_index(context, entry, position, restart) &&
           lir_pgeo_call(context, entry, "__release_layer", lir_pgeo_release_params, list) &&
           lir_pgeo_finish(context, entry);
}

bool lir_pgeo_new_accumulators(lir_context *context, const lir_pgeo_shape &shape)
{
    // Each accumulator is a private word of four bytes, including the two flags. Later code finds
    // them by these names.
    for (uint32_t i = 0; i < shape.count; i++)
        if (lir_module_new_symbol(context, lir_gen_geometry_accumulator_names[i], lir_pgeo_private, 4, 4) == nullptr)
            return false;
    return true;
}

// Entry block P of the entry function, in front of its old entry.
lir_block *lir_pgeo_prologue_block(lir_context *context, lir_function *entry)
{
    // The old entry is saved before the new block is added, and the new block becomes the entry
    // only once its jump is in place. A failure therefore leaves the function starting where it
    // did.
    lir_block *old_entry = entry->cfg->entry;
    lir_block *prologue = lir_block_new(context, entry);
    if (prologue == nullptr ||
        lir_block_set_terminator(context, prologue, CMPBE_TERM_KIND_JUMP, nullptr, old_entry, nullptr) == nullptr)
        return nullptr;
    entry->cfg->entry = prologue;
    return prologue;
}

// The prologue's part for the output pass: the positions start at values read from memory, not at
// zero, so that each invocation writes to its own range.
bool lir_pgeo_output_setup(lir_context *context, const lir_pgeo_shape &shape, lir_block *prologue,
                           lir_node *const *list, lir_block *exit)
{
    if (!lir_pgeo_store_flag(context, prologue, list[LIR_GEN_GEOMETRY_IS_COUNT], false, 4))
        return false;
    // The vertex accumulator starts at the invocation's first vertex. If the word holds 10, the
    // first EmitVertex writes vertex 10.
    lir_node *first_vertex =
        lir_pgeo_load(context, prologue, lir_pgeo_int32, lir_pgeo_vertex_word(context, prologue, false));
    if (!lir_pgeo_store(context, prologue, lir_pgeo_int32, 4, list[LIR_GEN_GEOMETRY_VERTEX_ACC], first_vertex))
        return false;
    // Without layers the start position is copied into the private accumulator. With layers the
    // index step works on the memory word itself, so there is nothing to load.
    if (!shape.layered) {
        lir_node *word = lir_pgeo_index_word(context, prologue, list[LIR_GEN_GEOMETRY_LAYER], false);
        if (!lir_pgeo_store(context, prologue, lir_pgeo_int32, 4, list[LIR_GEN_GEOMETRY_INDEX_ACC],
                            lir_pgeo_load(context, prologue, lir_pgeo_int32, word)))
            return false;
    }
    // The finalize call ends a strip the shader left open, so its restart entry is written as
    // well.
    return lir_pgeo_call(context, exit, "__finalize_dispatch", 0, nullptr);
}

bool lir_pgeo_counting_setup(lir_context *context, const lir_pgeo_shape &shape, lir_block *prologue,
                             lir_node *const *list, lir_block *exit)
{
    // The counting pass starts at zero, since it measures how much one invocation produces. With
    // layers the private index accumulator is not used and is left alone.
    if (!lir_pgeo_store_flag(context, prologue, list[LIR_GEN_GEOMETRY_IS_COUNT], true, 4) ||
        !lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_VERTEX_ACC], 0, 4) ||
        (!shape.layered && !lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_INDEX_ACC], 0, 4)))
        return false;
    // The addresses are built again for the exit block, so the code there does not use the
    // prologue's nodes.
    lir_node *at_exit[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    uint32_t count = 0;
    // Finalizing has to come before the totals are read. It may add a restart entry and the
    // primitives of an open strip, which would otherwise be missing from the stored counts.
    if (!lir_pgeo_call(context, exit, "__finalize_dispatch", 0, nullptr) ||
        !lir_gen_geometry_accumulators(context, exit, at_exit, &count))
        return false;
    lir_node *vertices = lir_pgeo_load(context, exit, lir_pgeo_int32, at_exit[LIR_GEN_GEOMETRY_VERTEX_ACC]);
    if (!lir_pgeo_store(context, exit, lir_pgeo_int32, 4, lir_pgeo_vertex_word(context, exit, true), vertices))
        return false;
    // Invocations share this counter, hence the atomic add. The other totals go to words of the
    // invocation itself and need only plain stores.
    if (!shape.spirv) {
        lir_node *primitives =
            lir_pgeo_load(context, exit, lir_pgeo_int32, at_exit[LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED]);
        lir_node *counter = primitives != nullptr
                                ? lir_gen_builtin_uniform_load(context, exit, lir_pgeo_primitives_generated_uniform,
                                                               nullptr, lir_pgeo_global)
                                : nullptr;
        if (lir_gen_stage_binary(context, exit, CMPBE_OP_ATOMIC_ADD, lir_pgeo_int32, counter, primitives) == nullptr)
            return false;
    }
    // With layers each index step has already updated the memory word, so no private total is left
    // to store.
    if (shape.layered)
        return true;
    lir_node *indices = lir_pgeo_load(context, exit, lir_pgeo_int32, at_exit[LIR_GEN_GEOMETRY_INDEX_ACC]);
    lir_node *word =
        indices != nullptr ? lir_pgeo_index_word(context, exit, at_exit[LIR_GEN_GEOMETRY_LAYER], true) : nullptr;
    return lir_pgeo_store(context, exit, lir_pgeo_int32, 4, word, indices);
}

} // namespace

// Fills list with addresses valid in the given block and sets count to the number in use. The list
// needs room for the full set. Fails when a symbol is missing, as it is before
// lir_gen_geometry_runtime has created them.
bool lir_gen_geometry_accumulators(lir_context *context, lir_block *block, lir_node **list, uint32_t *count)
{
    *count = lir_pgeo_shape_of(context).count;
    for (uint32_t i = 0; i < *count; i++) {
        lir_symbol *symbol = lir_module_find_symbol(context, lir_gen_geometry_accumulator_names[i], lir_pgeo_private);
        if (symbol == nullptr ||
            (list[i] = lir_node_new_symbol_address(context, block, lir_pgeo_accumulator, symbol)) == nullptr)
            return false;
    }
    return true;
}

// A word holding 7 becomes 8 and the result is 7. This is a plain load, add and store rather than
// an atomic operation, so it suits only words that a single invocation changes.
lir_node *lir_gen_post_increment(lir_context *context, lir_block *block, lir_node *pointer)
{
    lir_node *old = lir_pgeo_load(context, block, lir_pgeo_int32, pointer);
    lir_node *one = old != nullptr ? lir_gen_stage_word(context, block, 1) : nullptr;
    lir_node *next = lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pgeo_int32, old, one);
    // The old value is returned only if the store was built, so a null result covers a failure in
    // any of the steps.
    return lir_pgeo_store(context, block, lir_pgeo_int32, 1, pointer, next) ? old : nullptr;
}

bool lir_gen_geometry_builtin_output(lir_context *context, lir_block *block, uint32_t builtin_id, lir_node *accumulator,
                                     lir_node *vertex)
{
    // Returns true without writing when the shader has no copy of the built-in; only a failed
    // build counts as an error.
    const char *name = essl_builtin_name(builtin_id);
    if (name == nullptr || lir_module_find_symbol(context, name, lir_pgeo_private) == nullptr)
        return true;
    // The shader's copy exists only beside the stage output it stands for;
    // without that output there is nothing to write.
    lir_symbol *output = lir_module_find_symbol(context, name, lir_pgeo_stage_output);
    if (output == nullptr)
        return true;
    lir_node *address = lir_node_new_symbol_address(context, block, lir_pgeo_output, output);
    lir_node *value = address != nullptr ? lir_pgeo_load(context, block, lir_pgeo_int32, accumulator) : nullptr;
    // The vertex number is the index of the store, so each vertex gets its own element of the
    // output.
    return value != nullptr && lir_build_memop3(context, block, CMPBE_OP_OUTPUT_STORE_INDEXED_S, lir_pgeo_int32,
                                                address, vertex, value) != nullptr;
}

// Reads the accumulator without changing it. The result is the number the next emitted vertex will
// get, which in the output pass includes the starting point.
lir_node *lir_gen_geometry_vertex_count(lir_context *context, lir_block *block)
{
    lir_symbol *symbol = lir_module_find_symbol(
        context, lir_gen_geometry_accumulator_names[LIR_GEN_GEOMETRY_VERTEX_ACC], lir_pgeo_private);
    lir_node *address =
        symbol != nullptr ? lir_node_new_symbol_address(context, block, lir_pgeo_accumulator, symbol) : nullptr;
    return lir_pgeo_load(context, block, lir_pgeo_int32, address);
}

lir_node *lir_gen_emit_vertex_call(lir_context *context, lir_block *block)
{
    // The call takes no arguments because the dispatcher finds the accumulators itself. The result
    // is null if the runtime has not been built yet.
    lir_function *callee = lir_module_find_function(context, "__emit_vertex_dispatch");
    return callee != nullptr ? lir_build_call(context, block, callee, 0, nullptr) : nullptr;
}

lir_node *lir_gen_end_primitive_call(lir_context *context, lir_block *block)
{
    // Works like the EmitVertex call and has the same need for the runtime to exist first.
    lir_function *callee = lir_module_find_function(context, "__end_primitive_dispatch");
    return callee != nullptr ? lir_build_call(context, block, callee, 0, nullptr) : nullptr;
}

// Ends the last strip in either pass. The matching end-primitive function must already exist,
// since it is called by name. For points the function is empty.
lir_function *lir_gen_geometry_finalize_function(lir_context *context, bool counting)
{
    const lir_pgeo_shape shape = lir_pgeo_shape_of(context);
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    lir_block *entry =
        lir_pgeo_function(context, counting ? "__finalize_count" : "__finalize_output", shape.count, list);
    if (entry == nullptr)
        return nullptr;
    lir_function *function = entry->function;
    if (shape.mode == lir_pgeo_points)
        return lir_pgeo_finish(context, entry) ? function : nullptr;
    // A strip still open at the end of the shader ends as by EndPrimitive.
    lir_block *close = lir_block_new(context, function);
    lir_block *exit = close != nullptr ? lir_block_new(context, function) : nullptr;
    // The lock is set from the first vertex of a strip until it is ended, so it tells whether one
    // is still open. A shader that already called EndPrimitive skips the close block and gets no
    // second restart entry.
    lir_node *open =
        exit != nullptr ? lir_pgeo_load(context, entry, lir_pgeo_bool32, list[LIR_GEN_GEOMETRY_LOCK]) : nullptr;
    if (open == nullptr ||
        lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_JUMP, open, close, exit) == nullptr ||
        !lir_pgeo_call(context, close, counting ? "__end_primitive_count" : "__end_primitive_output", shape.count,
                       list) ||
        lir_block_set_terminator(context, close, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr)
        return nullptr;
    return lir_pgeo_finish(context, exit) ? function : nullptr;
}

// Builds a function without parameters that loads the pass flag and calls one of two variants. The
// same shader body thus works in both passes, and only the flag set in main's prologue decides
// which path runs.
lir_function *lir_gen_geometry_dispatch_function(lir_context *context, const char *name, const char *counting,
                                                 const char *output)
{
    lir_function *function = lir_module_add_function(context, 0, nullptr, name, 0, 0, nullptr);
    lir_block *entry = function != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *count_block = entry != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *output_block = count_block != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *exit = output_block != nullptr ? lir_block_new(context, function) : nullptr;
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    uint32_t count = 0;
    // The addresses are built in the entry block, which runs before both branches, so either call
    // can use them.
    if (exit == nullptr || !lir_gen_geometry_accumulators(context, entry, list, &count))
        return nullptr;
    lir_node *is_count = lir_pgeo_load(context, entry, lir_pgeo_bool32, list[LIR_GEN_GEOMETRY_IS_COUNT]);
    // A true flag selects the counting variant. Both variants must exist whichever pass is being
    // compiled, because both calls are built.
    if (is_count == nullptr ||
        lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_JUMP, is_count, count_block, output_block) ==
            nullptr ||
        !lir_pgeo_call(context, count_block, counting, count, list) ||
        !lir_pgeo_call(context, output_block, output, count, list) ||
        lir_block_set_terminator(context, count_block, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr ||
        lir_block_set_terminator(context, output_block, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr)
        return nullptr;
    return lir_pgeo_finish(context, exit) ? function : nullptr;
}

// The order matters, since calls are resolved by name: release and capture come before the emit
// and end functions, these before the finalize functions, and the dispatchers last. The first
// failure stops the chain and leaves what was added so far in the module.
bool lir_gen_geometry_runtime(lir_context *context)
{
    const lir_pgeo_shape shape = lir_pgeo_shape_of(context);
    return lir_pgeo_new_accumulators(context, shape) && lir_pgeo_release_layer(context, shape) &&
           lir_pgeo_capture_layer(context, shape) && lir_pgeo_emit_vertex_count(context, shape) &&
           lir_pgeo_end_primitive_count(context, shape) && lir_gen_geometry_finalize_function(context, true) &&
           lir_pgeo_emit_vertex_output(context, shape) && lir_pgeo_end_primitive_output(context, shape) &&
           lir_gen_geometry_finalize_function(context, false) &&
           lir_gen_geometry_dispatch_function(context, "__emit_vertex_dispatch", "__emit_vertex_count",
                                              "__emit_vertex_output") &&
           lir_gen_geometry_dispatch_function(context, "__end_primitive_dispatch", "__end_primitive_count",
                                              "__end_primitive_output") &&
           lir_gen_geometry_dispatch_function(context, "__finalize_dispatch", "__finalize_count", "__finalize_output");
}

// Prepares the entry function for one pass. The runtime must already be in the module, as the
// accumulators and __finalize_dispatch are looked up here.
bool lir_gen_geometry_main_setup(lir_context *context, lir_function *entry, bool counting)
{
    const lir_pgeo_shape shape = lir_pgeo_shape_of(context);
    if (counting && !lir_metadata_set_flag(entry->metadata, "gfx.geometry_count", true))
        return false;
    // The pass totals and the finalize call go into the exit block, so an entry function without
    // one is refused before the prologue is added.
    lir_block *exit = entry->cfg->exit;
    lir_block *prologue = exit != nullptr ? lir_pgeo_prologue_block(context, entry) : nullptr;
    lir_node *list[LIR_GEN_GEOMETRY_ACCUMULATORS] = {};
    uint32_t count = 0;
    // These zeros matter for shaders that never set a layer or primitive id, because nothing else
    // stores to those accumulators. Layer must also be set before the output setup, which uses it
    // to find the index word.
    if (prologue == nullptr || !lir_gen_geometry_accumulators(context, prologue, list, &count) ||
        !lir_pgeo_store_flag(context, prologue, list[LIR_GEN_GEOMETRY_LOCK], false, 4) ||
        !lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_PRIMITIVE_ID], 0, 4) ||
        !lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_LAYER], 0, 4))
        return false;
    // Strips of this invocation add to these two counters, so they need a zero start; for SPIR-V
    // they are not used.
    if (!shape.spirv && (!lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_VERTICES_GENERATED], 0, 4) ||
                         !lir_pgeo_store_word(context, prologue, list[LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED], 0, 4)))
        return false;
    return counting ? lir_pgeo_counting_setup(context, shape, prologue, list, exit)
                    : lir_pgeo_output_setup(context, shape, prologue, list, exit);
}

// Tests only for the EmitVertex number and treats each other one as EndPrimitive, so callers may
// send just these two built-ins here. The operands are ignored, since neither takes arguments.
lir_node *lir_gen_other_builtin(lir_gen_state *state, essl_node *node, lir_node *const *)
{
    const uint32_t emit_vertex = 242;
    return node->op.number == emit_vertex ? lir_gen_emit_vertex_call(state->context, state->block)
                                          : lir_gen_end_primitive_call(state->context, state->block);
}
