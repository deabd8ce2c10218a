#ifndef LIR_GEN_EVAL_RUN_H
#define LIR_GEN_EVAL_RUN_H

// Runs what an IR-generation builder made in the evaluator. The operations
// the evaluator leaves to its caller are computed here: fused multiply-add
// and fract on binary16 and binary32 lanes (through the soft-float), symbol
// pointers and offsets (0), and the reads of built-in uniforms (CMPBE_OP_MEM_194)
// from the bytes a test gives each symbol; loads of constant tables
// (CMPBE_OP_LOAD) read the same bytes by a symbol address plus offset.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <map>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace lir_gen_eval {

inline uint32_t f32_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float bits_f32(uint64_t bits)
{
    const uint32_t word = static_cast<uint32_t>(bits);
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

inline uint16_t f16_bits(float value)
{
    return static_cast<uint16_t>(softfloat_f32_to_f16(f32_bits(value), 3));
}

inline float bits_f16(uint64_t bits)
{
    return bits_f32(softfloat_f16_to_f32(static_cast<uint32_t>(bits & 0xffffu)));
}

// Bytes of the data a symbol's reads see.
using Memory = std::map<const lir_symbol *, std::vector<uint8_t>>;

struct Callback {
    const Memory *memory;
    // Values of nodes the test stands in for (by node), as raw lanes.
    std::map<const lir_node *, std::vector<uint64_t>> given;
};

inline bool store(lir_node *node, const std::vector<uint64_t> &lanes)
{
    lir_node *current = node;
    uint64_t wide[16] = {};
    uint32_t narrow32[16] = {};
    uint16_t narrow16[16] = {};
    uint8_t narrow8[16] = {};
    for (size_t i = 0; i < lanes.size() && i < 16; i++) {
        wide[i] = lanes[i];
        narrow32[i] = static_cast<uint32_t>(lanes[i]);
        narrow16[i] = static_cast<uint16_t>(lanes[i]);
        narrow8[i] = static_cast<uint8_t>(lanes[i]);
    }
    switch (lir_type_get_element_size(node->type)) {
    case LIR_SIZE_CLASS_8:
        return lir_eval_store_lanes_8(&current, node->type, narrow8) != nullptr;
    case LIR_SIZE_CLASS_16:
        return lir_eval_store_lanes_16(&current, node->type, narrow16) != nullptr;
    case LIR_SIZE_CLASS_32:
        return lir_eval_store_lanes_32(&current, node->type, narrow32) != nullptr;
    default:
        return lir_eval_store_lanes_64(&current, node->type, wide) != nullptr;
    }
}

// lanes of the memory at byte offset for the node's type.
inline bool read_memory(const Callback &cb, lir_node *node, const lir_symbol *symbol, uint64_t offset)
{
    auto found = cb.memory != nullptr ? cb.memory->find(symbol) : Memory::const_iterator();
    if (cb.memory == nullptr || found == cb.memory->end())
        return false;
    const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(node->type));
    const uint32_t count = lir_type_get_vector_width(node->type);
    if (offset + uint64_t(size) * count > found->second.size())
        return false;
    std::vector<uint64_t> lanes(count, 0);
    for (uint32_t i = 0; i < count; i++)
        memcpy(&lanes[i], found->second.data() + offset + i * size, size);
    return store(node, lanes);
}

// The symbol a chain of additions over a symbol address starts from.
inline const lir_symbol *address_base(lir_node *node)
{
    while (node != nullptr && node->opcode == CMPBE_OP_ADD)
        node = lir_node_get_operand(node, 0);
    return node != nullptr && node->opcode == CMPBE_OP_SYMBOL_ADDRESS ? node->payload.symbol : nullptr;
}

inline bool callback(lir_node *node, void *data)
{
    Callback &cb = *static_cast<Callback *>(data);
    auto given = cb.given.find(node);
    if (given != cb.given.end())
        return store(node, given->second);
    const uint32_t size = lir_type_get_element_size(node->type);
    const uint32_t count = lir_type_get_vector_width(node->type);
    switch (node->opcode) {
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
    case CMPBE_OP_SYMBOL_ADDRESS:
        return store(node, std::vector<uint64_t>(count, 0));
    case CMPBE_OP_MEM_194: {
        lir_node *pointer = lir_node_get_operand(node, 0);
        lir_node *offset = lir_eval_operand_view(node, 1);
        if (pointer == nullptr || pointer->opcode != CMPBE_OP_SYMBOL_POINTER || offset == nullptr)
            return false;
        return read_memory(cb, node, pointer->payload.symbol, lir_const_get_lane_bits(offset, 0));
    }
    case CMPBE_OP_LOAD: {
        // Symbol addresses run as 0, so the address's value is the offset.
        lir_node *address = lir_eval_operand_view(node, 0);
        const lir_symbol *symbol = address_base(lir_node_get_operand(node, 0));
        return address != nullptr && symbol != nullptr &&
               read_memory(cb, node, symbol, lir_const_get_lane_bits(address, 0));
    }
    case CMPBE_OP_FMA:
    case CMPBE_OP_FRACT: {
        if (size != LIR_SIZE_CLASS_16 && size != LIR_SIZE_CLASS_32)
            return false;
        const uint32_t operands = node->opcode == CMPBE_OP_FMA ? 3 : 1;
        lir_node *views[3] = {};
        for (uint32_t k = 0; k < operands; k++)
            if ((views[k] = lir_eval_operand_view(node, k)) == nullptr)
                return false;
        std::vector<uint64_t> lanes(count, 0);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t a = static_cast<uint32_t>(lir_const_get_lane_bits(views[0], i));
            if (node->opcode == CMPBE_OP_FRACT) {
                float x = size == LIR_SIZE_CLASS_16 ? bits_f16(a) : bits_f32(a);
                float f = x - floorf(x);
                lanes[i] = size == LIR_SIZE_CLASS_16 ? f16_bits(f) : f32_bits(f);
                continue;
            }
            uint32_t b = static_cast<uint32_t>(lir_const_get_lane_bits(views[1], i));
            uint32_t c = static_cast<uint32_t>(lir_const_get_lane_bits(views[2], i));
            lanes[i] =
                size == LIR_SIZE_CLASS_16 ? softfloat_f16_fma(a, b, c, 3, 0, 0) : softfloat_f32_fma(a, b, c, 3, 0, 0);
        }
        return store(node, lanes);
    }
    default:
        return false;
    }
}

// A function of one block returning what build makes there; the lanes of
// the result as run, or empty when the run did not complete.
inline std::vector<uint64_t> run(lir_context *context, cmpbep_pool *pool, lir_type result, Callback &cb,
                                 const std::function<lir_node *(lir_block *)> &build)
{
    lir_function *f = lir_function_new(context, 1, &result, "run", 1, 0, nullptr);
    EXPECT_NE(f, nullptr);
    lir_block *b = lir_block_new(context, f);
    lir_node *last = build(b);
    if (last == nullptr) {
        ADD_FAILURE() << "nothing built";
        return {};
    }
    EXPECT_EQ(last->type, result);
    EXPECT_NE(lir_block_make_exit(context, b, 1, &last), nullptr);
    lir_node *out = nullptr;
    bool incomplete = false;
    EXPECT_TRUE(lir_eval_function(context, pool, f, 1, &out, 1000, &incomplete, callback, &cb, nullptr, nullptr));
    EXPECT_FALSE(incomplete);
    std::vector<uint64_t> lanes;
    if (incomplete || out == nullptr)
        return lanes;
    for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
        lanes.push_back(lir_const_get_lane_bits(out, i));
    return lanes;
}

} // namespace lir_gen_eval

#endif
