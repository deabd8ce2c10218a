// Interim rules of the node kinds whose own rules are still to come, and the
// checks after the type checker that are held to what the front-end driver
// needs: array constructors take their size.

#include <stdio.h>
#include <string.h>

#include "compiler/essl/vexa_essl_frontend.h"

namespace {

// 1 checked, 0 out of memory, -1 after a message.
int essl_pcheck_node(essl_typecheck_context *checker, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_CONSTRUCTOR: {
        // An array constructor without a size has as many elements as
        // arguments.
        if (node->type == nullptr || !essl_type_is_unsized_array(node->type))
            return 1;
        const essl_type *first =
            node->child_count != 0 && node->children[0] != nullptr ? node->children[0]->type : nullptr;
        if (node->type->kind == ESSL_TYPE_ARRAY && first != nullptr && first->kind == ESSL_TYPE_ARRAY) {
            node->type = essl_type_new_array(checker->pool, const_cast<essl_type *>(first), node->child_count);
            return node->type != nullptr;
        }
        return essl_resolve_array_size(checker, &node->type, node->child_count, nullptr, node->source_offset) ? 1 : -1;
    }
    default:
        return 1;
    }
}

} // namespace

essl_node *essl_typecheck_interim_rules(essl_typecheck_context *context, essl_node *node)
{
    const int checked = essl_pcheck_node(context, node);
    if (checked == 0)
        _essl_error_set_out_of_memory(context->log);
    return checked > 0 ? node : nullptr;
}

int essl_symbol_variants(cmpbep_pool *, essl_frontend_result *)
{
    return 1;
}
