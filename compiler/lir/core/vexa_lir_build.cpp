// Node builders with the side-effect chain, the side-effect predicate, the
// descriptor-set operand and the target and compile-state predicates.

#include "compiler/lir/core/vexa_lir_build.h"

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_guard.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_nodep.h"

namespace {

// Builds LIR nodes, keeps those with side effects in program order, and answers questions about
// the target and the compile state. A builder passes the node from its constructor to lirp_chain,
// which asks lir_node_has_side_effects, pins a node with effects to the end of its block and links
// it behind the block's previous one. The builders share the module's last_side_effect dictionary,
// keyed by block, so nodes must be built in the order in which their effects should happen. The
// predicates further down combine the shader stage, back end, GPU options and module metadata.
constexpr lirp_opcode_set LIRP_ALWAYS =
    lirp_opcode_set_of({{27, 29}, {53, 53}, {66, 70}, {80, 80}, {82, 82}, {168, 169}});
// The memory operations: effects unless a row below says otherwise.
constexpr lirp_opcode_set LIRP_MEMORY = lirp_opcode_set_of({{171, 194}, {197, 216}, {232, 235}});
// These lie inside the LIRP_MEMORY ranges, 185 in 171 to 194 for example, but have no effect
// whatever their pointer is.
constexpr lirp_opcode_set LIRP_PURE_READS = lirp_opcode_set_of({{185, 185}, {194, 194}, {200, 200}, {209, 209}});
// Also inside the LIRP_MEMORY ranges; for these the address space of operand 0 decides.
constexpr lirp_opcode_set LIRP_INPUT_LOADS = lirp_opcode_set_of({{188, 188}, {201, 201}, {210, 210}});
// Also inside the LIRP_MEMORY ranges; for these the shader stage decides, and the address space
// counts only in tessellation control.
constexpr lirp_opcode_set LIRP_INDEXED_INPUT_LOADS = lirp_opcode_set_of({{189, 189}, {202, 202}, {211, 211}});

// The address space of the node's pointer, its operand 0.
uint32_t lirp_pointer_space(const lir_node *node)
{
    // A node without an operand 0 counts as address space 0, so callers can ask without checking
    // the operand first.
    const lir_use *use = lir_node_get_operand_edge(node, 0);
    return use != nullptr ? lir_type_get_address_space(lir_use_source(use)->type) : 0;
}

// Only the latest effect of each block is remembered: building A, B and C in one block adds the
// edges A to B and B to C, and A before C follows from them. The result is the node itself, or
// NULL when the node, the edge or the dictionary entry could not be made.
lir_node *lirp_chain(lir_context *context, lir_block *block, lir_node *node)
{
    // The question comes after construction because the answer may depend on operand 0 or the
    // payload, so the constructor must have set both by now. A node without effects leaves here
    // unpinned and does not become the block's last effect.
    if (node == nullptr || !lir_node_has_side_effects(context, node))
        return node;
    lir_node_pin_to_block_end(node, block);
    cutils_ptrdict *last = context->module->last_side_effect;
    void *previous = nullptr;
    // The edge is added only when the lookup finds an entry; the first effect in a block has
    // nothing to follow.
    if (cutils_ptrdict_get(last, reinterpret_cast<uintptr_t>(block), &previous) == 0 &&
        lir_node_add_order_edge(block->function, static_cast<lir_node *>(previous), node) == nullptr)
        return nullptr;
    // Makes this node the one that the next effect in the block follows. Without this step the
    // next effect would be tied to an older node and have no order against this one.
    return cutils_ptrdict_insert(last, reinterpret_cast<uintptr_t>(block), node) == 0 ? node : nullptr;
}

const essl_compiler_options *lirp_options(const lir_context *context)
{
    return context->target->options;
}

bool lirp_module_flag(const lir_context *context, const char *key)
{
    return lir_metadata_get_flag(context->module->metadata, key);
}

// Gives 1 for modes 0 and 2. Read with lirp_barrier_flag_b, mode 0 makes the pair 1, 0, mode 1
// makes 0, 1, mode 2 makes 1, 1, and a higher mode makes 0, 0.
uint32_t lirp_barrier_flag_a(uint32_t mode)
{
    return mode == 0 || mode == 2;
}

uint32_t lirp_barrier_flag_b(uint32_t mode)
{
    return mode == 1 || mode == 2;
}

} // namespace

// The order of the tests matters: LIRP_MEMORY also contains the opcodes of the three load sets, so
// it has to come last, or those loads would be pinned and ordered for nothing. An opcode that no
// test picks out has no effects.
bool lir_node_has_side_effects(const lir_context *context, const lir_node *node)
{
    uint32_t op = node->opcode;
    if (LIRP_ALWAYS.has(op))
        return true;
    // For these texture opcodes the payload decides, not the opcode: only a first word of 1 makes
    // the node an effect.
    if (op >= CMPBE_OP_TEX_162 && op <= CMPBE_OP_TEX_167)
        return node->payload.tex.w[0] == 1;
    if (LIRP_PURE_READS.has(op))
        return false;
    // A plain load keeps its place among the effects unless it reads through address space 8 or 9.
    // With no operand 0 the space reads as 0, so the load is ordered.
    if (op == CMPBE_OP_LOAD) {
        uint32_t space = lirp_pointer_space(node);
        return space != 8 && space != 9;
    }
    // Through address spaces 0 and 1 these float freely; from 2 up they are ordered.
    if (LIRP_INPUT_LOADS.has(op))
        return lirp_pointer_space(node) > 1;
    // In a compute shader these are ordered whatever the pointer; in tessellation control only
    // through address space 1; in the other stages they float.
    if (LIRP_INDEXED_INPUT_LOADS.has(op)) {
        uint32_t kind = context->target->kind;
        return kind == LIR_SHADER_COMPUTE || (kind == LIR_SHADER_TESS_CONTROL && lirp_pointer_space(node) == 1);
    }
    return LIRP_MEMORY.has(op);
}

lir_node *lir_build_nullary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type)
{
    return lirp_chain(context, block, lir_node_new_unchained(context, block, opcode, type));
}

lir_node *lir_build_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a)
{
    return lirp_chain(context, block, lir_node_new_unary(context, block, opcode, type, a));
}

lir_node *lir_build_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b)
{
    return lirp_chain(context, block, lir_node_new_binary(context, block, opcode, type, a, b));
}

lir_node *lir_build_ternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c)
{
    return lirp_chain(context, block, lir_node_new_ternary(context, block, opcode, type, a, b, c));
}

lir_node *lir_build_quaternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c, lir_node *d)
{
    return lirp_chain(context, block, lir_node_new_quaternary(context, block, opcode, type, a, b, c, d));
}

lir_node *lir_build_quinary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    return lirp_chain(context, block, lir_node_new_quinary(context, block, opcode, type, a, b, c, d, e));
}

lir_node *lir_build_nullary_memop(lir_context *context, lir_block *block, uint32_t opcode, lir_type type)
{
    return lirp_chain(context, block, lir_node_new_ivec3(context, block, opcode, type));
}

lir_node *lir_build_load(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, uint32_t alignment,
                         lir_node *pointer)
{
    // The override has to come before construction, since the alignment goes into the node as its
    // immediate. The pointer's type is read here, so pointer must not be NULL on the SPIR-V back
    // end.
    if (context->backend == LIR_BACKEND_SPIRV && lir_type_get_address_space(pointer->type) == 9)
        alignment = 1;
    return lirp_chain(context, block, lir_node_new_unary_imm(context, block, opcode, type, alignment, pointer));
}

lir_node *lir_build_memop2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b)
{
    return lir_build_binary(context, block, opcode, type, a, b);
}

// Works in three steps: make the store, chain it, then wrap it if its address space asks for that.
// Callers should go on with the returned node, which need not be the store itself.
lir_node *lir_build_store(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, uint32_t alignment,
                          uint8_t flags, lir_node *pointer, lir_node *value)
{
    lir_node *node = lir_node_new_binary_imm(context, block, opcode, type, alignment, pointer, value);
    if (node == nullptr)
        return nullptr;
    // Set before chaining and guarding, so that the guard receives a store that already carries
    // its flags.
    lir_node_set_flags_byte(node, flags);
    if (lirp_chain(context, block, node) == nullptr)
        return nullptr;
    uint32_t space = lir_type_get_address_space(pointer->type);
    // The guard gets a store that is already pinned and ordered in its block. A nonzero
    // no_store_wrap leaves the store bare in these two spaces as well.
    if ((space == 7 || space == 10) && context->no_store_wrap == 0)
        return lir_gen_side_effect_guard(context, node);
    return node;
}

lir_node *lir_build_memop3(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b, lir_node *c)
{
    return lir_build_ternary(context, block, opcode, type, a, b, c);
}

lir_node *lir_build_mem198(lir_context *context, lir_block *block, uint32_t immediate, lir_node *a, lir_node *b,
                           lir_node *c, uint32_t flag1, uint32_t flag2)
{
    // Slot 0 holds the false constant and slot 1 the true one; a slot stays NULL until a flag
    // first needs it.
    lir_node *constants[2] = {nullptr, nullptr};
    auto flag_const = [&](uint32_t flag) {
        // Any nonzero flag picks slot 1: with flag1 = 4 and flag2 = 1 both operands are the same
        // node, while 0 and 1 make two nodes.
        lir_node *&slot = constants[flag != 0];
        if (slot == nullptr)
            slot = lir_build_bool_const(context, block, flag != 0 ? 1 : 0, 1, LIR_SIZE_CLASS_8);
        return slot;
    };
    lir_node *d = flag_const(flag1);
    lir_node *e = flag_const(flag2);
    if (d == nullptr || e == nullptr)
        return nullptr;
    return lirp_chain(context, block, lir_node_new_mem198(context, block, immediate, a, b, c, d, e));
}

lir_node *lir_build_tex162(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w3, uint32_t w4, lir_node *a)
{
    return lirp_chain(context, block, lir_node_new_tex162(context, block, type, w0, w1, w2, w3, w4, a));
}

lir_node *lir_build_tex164(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w4, uint32_t w5, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    return lirp_chain(context, block, lir_node_new_tex164(context, block, type, w0, w1, w2, w4, w5, a, b, c, d, e));
}

lir_node *lir_build_texture_sample(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                                   uint32_t w2, uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c,
                                   lir_node *d, lir_node *e, lir_node *f)
{
    return lirp_chain(context, block, lir_node_new_tex165(context, block, type, w0, w1, w2, h1, w3, a, b, c, d, e, f));
}

lir_node *lir_build_tex166(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e,
                           lir_node *f)
{
    return lirp_chain(context, block, lir_node_new_tex166(context, block, type, w0, w1, w2, h1, w3, a, b, c, d, e, f));
}

lir_node *lir_build_tex167(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    return lirp_chain(context, block, lir_node_new_tex167(context, block, type, w0, w1, w2, w3, a, b, c, d, e));
}

lir_node *lir_build_call(lir_context *context, lir_block *block, lir_function *callee, uint32_t count,
                         lir_node *const *arguments)
{
    return lirp_chain(context, block, lir_node_new_call(context, block, callee, count, arguments));
}

lir_node *lir_build_barrier(lir_context *context, lir_block *block, uint32_t mode, uint32_t immediate)
{
    uint32_t opcode = CMPBE_OP_BARRIER;
    if (context->target->kind == LIR_SHADER_TESS_CONTROL) {
        // Compares patch vertices with the lanes of a warp: at a warp width of 32, a patch of 32
        // vertices still takes the patch barrier and one of 33 the full barrier. Only the opcode
        // changes; the immediate and both flags are the same either way.
        uint64_t vertices = lir_metadata_get_int(context->module->metadata, "gfx.tess.n_vertices");
        // The whole patch in one warp needs only the cheaper patch barrier.
        if (vertices <= hwfeat_get_warp_width(lirp_options(context)->gpu.features))
            opcode = CMPBE_OP_BARRIER_PATCH;
    }
    return lirp_chain(
        context, block,
        lir_node_new_void_imm(block, opcode, immediate, lirp_barrier_flag_a(mode), lirp_barrier_flag_b(mode)));
}

lir_node *lir_build_barrier169(lir_context *context, lir_block *block, uint32_t mode, uint32_t immediate)
{
    return lirp_chain(context, block,
                      lir_node_new_void_imm(block, CMPBE_OP_BARRIER_PATCH, immediate, lirp_barrier_flag_a(mode),
                                            lirp_barrier_flag_b(mode)));
}

// The first two cases ignore value and make a new scalar 32-bit constant in the block, so they can
// return NULL; the last hands value back without making a node.
lir_node *lir_select_resource_set_index(lir_context *context, lir_block *block, uint32_t fill, lir_node *value)
{
    if (context->backend == LIR_BACKEND_GLES)
        return lir_build_int_const(context, block, fill, 1, LIR_SIZE_CLASS_32);
    if (context->backend == LIR_BACKEND_SPIRV && lirp_options(context)->essl_on_spirv)
        return lir_build_int_const(context, block, 2, 1, LIR_SIZE_CLASS_32);
    return value;
}

bool lir_target_has_shader_resource_tables(const lir_context *context)
{
    return hwfeat_has_feature(lirp_options(context)->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES) != 0;
}

bool lir_target_has_layered_rendering(const lir_target *target)
{
    return hwfeat_has_feature(target->options->gpu.features, HWFEAT_LAYERED_RENDERING) != 0;
}

// Not the opposite of lirp_is_single_view_interpolated_vertex: that test does not look at
// force_one_view, so a vertex shader with two views and force_one_view set fails both.
int lir_context_is_multiview_vertex(const lir_context *context)
{
    return context->target->kind == LIR_SHADER_VERTEX &&
           lir_metadata_get_int(context->module->metadata, "gfx.vert.num_views") != 0 &&
           lirp_options(context)->force_one_view == 0;
}

// The checks run by precedence: missing target support or transform feedback variables rule the
// buffer out, then the module flag forces it on, and only then do the disabling flag and the
// per-stage settings count.
bool lir_context_uses_output_structured_buffer(const lir_context *context)
{
    if (!lir_target_has_structured_buffers(context->target) || lirp_module_flag(context, "gfx.has_xfb_variables"))
        return false;
    // Stands before the disabling flag and the settings, so it wins over
    // "gfx.structured_buffers_disabled" and works without any settings.
    if (lirp_module_flag(context, "use_output_structured_buffer"))
        return true;
    // The settings may be NULL; the test below must stay ahead of the switch, which reads them.
    const lir_structured_buffer_info *settings = context->module->structured_buffer_settings;
    if (lirp_module_flag(context, "gfx.structured_buffers_disabled") || settings == nullptr)
        return false;
    // Each stage has its own entry in use_output; stages without one, such as compute, answer
    // false.
    switch (context->target->kind) {
    case LIR_SHADER_VERTEX:
        return settings->use_output[0] != 0;
    case LIR_SHADER_TESS_CONTROL:
        return settings->use_output[1] != 0;
    case LIR_SHADER_TESS_EVALUATION:
        return settings->use_output[2] != 0;
    case LIR_SHADER_GEOMETRY:
        return settings->use_output[3] != 0;
    default:
        return false;
    }
}

// What both vertex queries below ask first: a single-view vertex shader
// without screen-space interpolation and no line primitives on a GPU with the
// line issue.
static bool lirp_is_single_view_interpolated_vertex(const lir_context *context)
{
    if (context->target->kind != LIR_SHADER_VERTEX ||
        lir_metadata_get_int(context->module->metadata, "gfx.vert.num_views") != 0)
        return false;
    // Lines rule the shader out only on a GPU with issue 16; on other GPUs the primitive type does
    // not matter.
    if (hwfeat_gpu_has_issue(lirp_options(context)->gpu.gpu_id, 16) &&
        lirp_module_flag(context, "gfx.primitive_type.lines"))
        return false;
    if (lirp_module_flag(context, "gfx.uses_noperspective"))
        return false;
    return true;
}

// On the GLES back end the shared test is enough; on any other, the shader must also use the
// output structured buffer.
bool lir_context_is_plain_vertex_shader(const lir_context *context)
{
    if (!lirp_is_single_view_interpolated_vertex(context))
        return false;
    return context->backend == LIR_BACKEND_GLES || lir_context_uses_output_structured_buffer(context);
}

// Differs from lir_context_is_plain_vertex_shader only off the GLES back end, where a GPU feature
// decides in place of the structured buffer.
bool lir_context_keeps_viewport_transform(const lir_context *context)
{
    if (!lirp_is_single_view_interpolated_vertex(context))
        return false;
    return context->backend == LIR_BACKEND_GLES ||
           hwfeat_has_feature(lirp_options(context)->gpu.features, HWFEAT_MULTIVIEW_IDVS) != 0;
}
