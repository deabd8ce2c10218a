// The helper-invocation guard. Helper invocations of a fragment shader exist
// only for derivatives, but on GPUs with hardware issue 8 they would also
// perform memory writes. Each writing node moves into a small function that
// runs it only outside helper invocations; one function per operation shape
// (opcode and operand types), shared by every node of that shape.

#include "compiler/lir/core/vexa_lir_gen_guard.h"

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

const uint32_t lir_pguard_issue = 8;
const uint32_t lir_pguard_helper_invocation = 52;
const uint32_t lir_pguard_name_bytes = 128;
// "_" and up to eight hexadecimal digits per operand type.
const uint32_t lir_pguard_bytes_per_operand = 9;
const lir_type lir_pguard_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

bool lir_pguard_applies(const lir_context *context, const lir_node *node)
{
    return context->target->kind == LIR_SHADER_FRAGMENT && lir_op_writes_memory(node) &&
           hwfeat_gpu_has_issue(context->target->options->gpu.gpu_id, lir_pguard_issue) != 0;
}

// "gl_vexa_se_<opcode>" and the type word of each operand: of the first
// three, or of every operand when there are more, so that nodes differing
// in a later operand type never share a wrapper. NULL when the pool is
// exhausted.
char *lir_pguard_name(lir_context *context, const lir_node *node, uint32_t count, char *buffer)
{
    size_t size = lir_pguard_name_bytes;
    if (count > 3) {
        size = sizeof "gl_vexa_se_ffffffff" + size_t(count) * lir_pguard_bytes_per_operand;
        buffer = static_cast<char *>(cmpbep_pool_alloc(context->pool, size));
        if (buffer == nullptr)
            return nullptr;
    }
    int32_t at = cutils_snprintf(buffer, size, "gl_vexa_se_%x", node->opcode);
    for (uint32_t i = 0; i < count && at >= 0 && size_t(at) < size; i++) {
        const int32_t added = cutils_snprintf(buffer + at, size - size_t(at), "_%x",
                                              lir_type_get_encoding(lir_node_get_operand(node, i)->type));
        at = added < 0 ? added : at + added;
    }
    return at >= 0 && size_t(at) < size ? buffer : nullptr;
}

// The wrapper: E tests gl_HelperInvocation and skips to X, D runs a copy of
// the node over the parameters, X returns the copy's value (undefined for a
// helper invocation) when the node has one.
lir_function *lir_pguard_wrapper(lir_context *context, const lir_node *node, uint32_t count, const char *name,
                                 bool result)
{
    lir_type params[LIR_GEN_GUARD_MAX_OPERANDS];
    for (uint32_t i = 0; i < count; i++)
        params[i] = lir_node_get_operand(node, i)->type;
    lir_function *function =
        lir_module_add_function(context, result ? 1 : 0, result ? &node->type : nullptr, name, 0, count, params);
    lir_block *entry = function != nullptr ? lir_block_new(context, function) : nullptr;
    lir_node *helper =
        entry != nullptr ? lir_gen_stage_builtin_input(context, entry, lir_pguard_helper_invocation, lir_pguard_bool32)
                         : nullptr;
    lir_block *run = helper != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *exit = run != nullptr ? lir_block_new(context, function) : nullptr;
    if (exit == nullptr || lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_JUMP, helper, exit, run) == nullptr)
        return nullptr;
    lir_node *copy = lir_node_new(run, node->opcode, node->type);
    if (copy == nullptr)
        return nullptr;
    lir_node_pin_to_block_end(copy, run);
    memcpy(&copy->payload, &node->payload, sizeof copy->payload);
    for (uint32_t i = 0; i < count; i++) {
        lir_node *parameter = lir_node_new_parameter(context, entry, params[i], i);
        if (parameter == nullptr || !lir_node_add_operand(copy, i, parameter))
            return nullptr;
    }
    if (lir_block_set_terminator(context, run, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr)
        return nullptr;
    if (!result)
        return lir_block_make_exit(context, exit, 0, nullptr);
    lir_node *undef = lir_build_nullary(context, entry, CMPBE_OP_UNDEF, node->type);
    lir_node *phi = undef != nullptr ? lir_node_new_phi(context, exit, node->type) : nullptr;
    if (phi == nullptr || lir_phi_add_incoming(context, exit, phi, copy, run) == nullptr ||
        lir_phi_add_incoming(context, exit, phi, undef, entry) == nullptr)
        return nullptr;
    return lir_block_make_exit(context, exit, 1, &phi);
}

} // namespace

lir_node *lir_gen_side_effect_guard(lir_context *context, lir_node *node)
{
    if (!lir_pguard_applies(context, node))
        return node;
    if (context->backend == LIR_BACKEND_SPIRV &&
        !lir_metadata_set_flag(context->module->metadata, "gfx.needs_side_effect_guard", true))
        return nullptr;
    const uint32_t count = lir_node_num_operands(node);
    if (count > LIR_GEN_GUARD_MAX_OPERANDS)
        return nullptr;
    char buffer[lir_pguard_name_bytes];
    const char *name = lir_pguard_name(context, node, count, buffer);
    if (name == nullptr)
        return nullptr;
    const bool result = lir_op_reads_memory(node);
    lir_function *wrapper = lir_module_find_function(context, name);
    if (wrapper == nullptr)
        wrapper = lir_pguard_wrapper(context, node, count, name, result);
    if (wrapper == nullptr)
        return nullptr;
    lir_node *arguments[LIR_GEN_GUARD_MAX_OPERANDS];
    for (uint32_t i = 0; i < count; i++)
        arguments[i] = lir_node_get_operand(node, i);
    lir_block *block = node->block;
    lir_node *call = lir_build_call(context, block, wrapper, count, arguments);
    if (call == nullptr)
        return nullptr;
    lir_node_copy_order_predecessors(node, call);
    lir_node *value = call;
    if (result && (value = lir_node_new_call_result(context, block, node->type, call, 0)) == nullptr)
        return nullptr;
    lir_node_make_undef(node);
    return value;
}
