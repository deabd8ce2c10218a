#ifndef LIR_BYTE_MEMORY_H
#define LIR_BYTE_MEMORY_H

// Address arithmetic, loads, stores and copies on a byte memory, for the
// evaluator callbacks of the tests that run functions with allocas before
// and after mem2reg. Bytes never written read as zero.

#include <stdint.h>

#include <map>
#include <vector>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"

namespace lir_byte_memory {

inline bool handles(uint32_t opcode)
{
    return opcode == CMPBE_OP_ADD || opcode == CMPBE_OP_LOAD || opcode == CMPBE_OP_STORE || opcode == CMPBE_OP_MEM_198;
}

inline uint64_t lane(lir_node *view, uint32_t i)
{
    return lir_const_get_lane_bits(view, i);
}

// Runs one node of an opcode handles() accepts; false when an operand has
// no value yet or the opcode is another.
inline bool step(lir_node *node, std::map<uint64_t, uint8_t> &bytes)
{
    switch (node->opcode) {
    case CMPBE_OP_ADD: {
        lir_node *a = lir_eval_operand_view(node, 0);
        lir_node *b = lir_eval_operand_view(node, 1);
        return a != nullptr && b != nullptr && lir_gen_eval::store(node, {lane(a, 0) + lane(b, 0)});
    }
    case CMPBE_OP_LOAD: {
        lir_node *p = lir_eval_operand_view(node, 0);
        if (p == nullptr)
            return false;
        const uint64_t base = lane(p, 0);
        const uint32_t size = lir_type_get_size_bytes(node->type);
        const uint32_t eb = lir_size_class_bytes(lir_type_get_element_size(node->type));
        std::vector<uint64_t> lanes(lir_type_get_vector_width(node->type), 0);
        for (uint32_t i = 0; i < size; i++)
            lanes[i / eb] |= static_cast<uint64_t>(bytes[base + i]) << (8 * (i % eb));
        return lir_gen_eval::store(node, lanes);
    }
    case CMPBE_OP_STORE: {
        lir_node *p = lir_eval_operand_view(node, 0);
        lir_node *v = lir_eval_operand_view(node, 1);
        if (p == nullptr || v == nullptr)
            return false;
        const uint64_t base = lane(p, 0);
        const uint32_t size = lir_type_get_size_bytes(v->type);
        const uint32_t eb = lir_size_class_bytes(lir_type_get_element_size(v->type));
        for (uint32_t i = 0; i < size; i++)
            bytes[base + i] = static_cast<uint8_t>(lane(v, i / eb) >> (8 * (i % eb)));
        return true;
    }
    case CMPBE_OP_MEM_198: {
        lir_node *to = lir_eval_operand_view(node, 0);
        lir_node *from = lir_eval_operand_view(node, 1);
        lir_node *n = lir_eval_operand_view(node, 2);
        if (to == nullptr || from == nullptr || n == nullptr)
            return false;
        std::vector<uint8_t> moved;
        for (uint64_t i = 0; i < lane(n, 0); i++)
            moved.push_back(bytes[lane(from, 0) + i]);
        for (uint64_t i = 0; i < moved.size(); i++)
            bytes[lane(to, 0) + i] = moved[i];
        return true;
    }
    default:
        return false;
    }
}

} // namespace lir_byte_memory

#endif
