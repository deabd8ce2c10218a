/*
 * Turns a node and what it is computed from into one string by recursion, so a test can compare a
 * whole tree with a single expected line. A test first registers its leaves with name and then
 * calls render, which stops at a registered node and descends through the operands of the others.
 * The name map is the state the two share; render does not change it.
 */
#ifndef LIR_TREE_H
#define LIR_TREE_H

// A one-line rendering of a node's operand tree for the tests of the passes
// that rewrite trees: named leaves by their names, constants by their lane
// values, swizzles and combines with their selectors, immediates after a
// '#', every other node as its opcode name over its operands.

#include <stdio.h>

#include <map>
#include <string>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/vexa_lir.h"

namespace lir_test {

// No visited set is kept: a value used twice is written out twice, and a cycle through a phi has
// to be cut by naming a node on it.
class TreeNames {
  public:
    // Naming a node again replaces its text. The node is held by address and not owned.
    void name(const lir_node *node, const std::string &text) { names_[node] = text; }

    std::string render(const lir_node *node) const
    {
        // The lookup comes first, so a named constant shows its name, and nothing below a named
        // node is visited.
        auto it = names_.find(node);
        if (it != names_.end())
            return it->second;
        uint32_t lanes = lir_type_get_vector_width(node->type);
        if (node->opcode == CMPBE_OP_CONSTANT)
            return constant(node, lanes);
        std::string out = lir_opcode_name(node->opcode);
        // Drops the nine characters of the prefix, so CMPBE_OP_ADD becomes ADD.
        if (out.compare(0, 9, "CMPBE_OP_") == 0)
            out.erase(0, 9);
        if (node->opcode == CMPBE_OP_SWIZZLE || node->opcode == CMPBE_OP_COMBINE) {
            out += "<";
            for (uint32_t i = 0; i < lanes && i < 16; i++) {
                if (i != 0)
                    out += ",";
                // A negative selector picks no lane and shows as a dash.
                int32_t s = node->payload.swizzle.sel[i];
                out += s < 0 ? std::string("-") : std::to_string(s);
            }
            out += ">";
        } else if (carries_immediate(node->opcode)) {
            out += "#" + std::to_string(node->payload.imm.value);
        }
        out += "(";
        uint32_t count = lir_node_num_operands(node);
        for (uint32_t i = 0; i < count; i++) {
            if (i != 0)
                out += ",";
            out += render(lir_node_get_operand(node, i));
        }
        return out + ")";
    }

  private:
    // An opcode outside this list renders without its immediate, so two nodes that differ just
    // there look the same.
    static bool carries_immediate(uint32_t opcode)
    {
        switch (opcode) {
        case CMPBE_OP_BITCMP:
        case CMPBE_OP_BITCMP_ALL:
        case CMPBE_OP_BITCMP_ANY:
        case CMPBE_OP_FCMP:
        case CMPBE_OP_FCMP_ALL:
        case CMPBE_OP_FCMP_ANY:
        case CMPBE_OP_ICMP:
        case CMPBE_OP_ICMP_ALL:
        case CMPBE_OP_ICMP_ANY:
        case CMPBE_OP_BOOL_TO_FLOAT:
        case CMPBE_OP_FLOAT_TO_SINT:
        case CMPBE_OP_FLOAT_TO_UINT:
        case CMPBE_OP_LOAD:
        case CMPBE_OP_STORE:
        case CMPBE_OP_FTRUNC:
            return true;
        default:
            return false;
        }
    }

    // Lane values joined by '/', a splat as value*lanes.
    static std::string constant(const lir_node *node, uint32_t lanes)
    {
        std::string lane_text[16];
        bool splat = true;
        for (uint32_t i = 0; i < lanes && i < 16; i++) {
            char buffer[64];
            switch (lir_type_get_kind(node->type)) {
            case LIR_TYPE_KIND_FLOAT:
                // Seventeen digits tell any two doubles apart: 0.1 shows as 0.10000000000000001.
                snprintf(buffer, sizeof(buffer), "%.17g", lir_const_get_lane_float(node, i));
                break;
            case LIR_TYPE_KIND_BOOL:
                snprintf(buffer, sizeof(buffer), "%s", lir_const_get_lane_bits(node, i) != 0 ? "T" : "F");
                break;
            default:
                snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(lir_const_get_lane_int(node, i)));
                break;
            }
            lane_text[i] = buffer;
            // Lanes are compared as text, so 0 and -0 do not make a splat.
            splat = splat && lane_text[i] == lane_text[0];
        }
        if (lanes == 1)
            return lane_text[0];
        // Four lanes of 1 give 1*4, while the lanes 1 and 2 give 1/2.
        if (splat)
            return lane_text[0] + "*" + std::to_string(lanes);
        std::string out;
        for (uint32_t i = 0; i < lanes && i < 16; i++)
            out += (i != 0 ? "/" : "") + lane_text[i];
        return out;
    }

    std::map<const lir_node *, std::string> names_;
};

} // namespace lir_test

#endif
