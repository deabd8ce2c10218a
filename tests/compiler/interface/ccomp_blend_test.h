/*
 * Builds a blend shader's nodes and works out on the host what any one of them yields. The packing
 * helpers make the two request words, Request wraps them with the constants, and Built turns that
 * into a generator whose pool owns the nodes its lists hand out. Eval starts at one node, for
 * instance what Written returns, and recurses through the operands down to the inputs held in its
 * public members. Those members must be set before the call, and the Built must outlive it. Lanes
 * travel as doubles, so an operation has to bring its result back to the type of its node.
 */
#ifndef TEST_CCOMP_BLEND_TEST_H
#define TEST_CCOMP_BLEND_TEST_H

// Blend shaders built up to their compile, with the nodes of "__start" for
// the tests to read, and an evaluator of those nodes: the source colour,
// the tile's samples, the coverage and the blend-colour uniform are given,
// every other value is computed the way the operations define it, 16-bit
// lanes rounded to binary16 after each operation.

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_blend_gen.h"
#include "compiler/lir/core/vexa_lir_const.h"

namespace blend_gen_test {

// Paired with Free in cmpbep_allocator_init: a block comes uninitialised, may be null when memory
// runs out, and has to go back through Free.
inline void *Alloc(uint32_t size)
{
    return malloc(size);
}

inline void Free(void *block)
{
    free(block);
}

// Word 0 and 1 fields.
inline uint32_t Equation(uint32_t format, bool blend, uint32_t eq, uint32_t sf, uint32_t sm, uint32_t df, uint32_t dm)
{
    // Nothing is masked, so a value wider than its gap spills into the next field: sf has bits 14
    // to 16, dm bit 17 and df bits 18 to 20. With format 0, blending on, eq 1, sf 2, sm 0, df 3
    // and dm 1 the word is 0xE8140.
    return format | (blend ? 1u << 6 : 0u) | eq << 8 | sm << 13 | sf << 14 | dm << 17 | df << 18;
}
inline uint32_t Alpha(uint32_t eq, uint32_t sf, uint32_t sm, uint32_t df, uint32_t dm)
{
    // Starts at bit 21, just above the three bits of the colour df, so the result can be ORed onto
    // Equation's. The eq has three bits here, 21 to 23, and df ends at bit 31.
    return eq << 21 | sm << 24 | sf << 25 | dm << 28 | df << 29;
}
// The same fields for colour and alpha.
inline uint32_t Both(uint32_t format, uint32_t eq, uint32_t sf, uint32_t sm, uint32_t df, uint32_t dm)
{
    // Blending is switched on here and the format enters once, through Equation; Alpha adds only
    // its own fields.
    return Equation(format, true, eq, sf, sm, df, dm) | Alpha(eq, sf, sm, df, dm);
}
inline uint32_t Control(uint32_t mode, uint32_t mask = 15, uint32_t extra = 0)
{
    // The default mask of 15 sets all four bits, 13 to 16. The extra bits are ORed in unshifted,
    // so a caller passes them already in place: mode 3 alone gives 0x1E300.
    return mode << 8 | mask << 13 | extra;
}

inline cmpbe_blend_request Request(uint32_t equation, uint32_t control, float r = 0, float g = 0, float b = 0,
                                   float a = 0)
{
    cmpbe_blend_request request;
    // Cleared as a whole first, so that fields not assigned below, and padding, are zero instead
    // of stack contents.
    memset(&request, 0, sizeof request);
    request.equation = equation;
    request.control = control;
    request.constants[0] = r;
    request.constants[1] = g;
    request.constants[2] = b;
    request.constants[3] = a;
    return request;
}

// A generator state up to the compile, released at the end of the scope.
class Built {
  public:
    // The request is copied into the object because the build gets its address. After a failed
    // pool initialisation no build is tried and gen() stays null, so a test should check it before
    // using the node lists.
    explicit Built(const cmpbe_blend_request &request, uint32_t gpu_id = 0, const char *override = nullptr)
        : request_(request)
    {
        // The allocator has to be filled in before the pool, which is given its address.
        cmpbep_allocator_init(&allocator_, Alloc, Free);
        if (cmpbep_pool_init(&pool_, 0, &allocator_))
            gen_ = cmpbep_blend_gen_build(&pool_, &request_, gpu_id, override);
    }
    ~Built()
    {
        // The generator was built on the pool, so it is released before the pool goes.
        cmpbep_blend_gen_release(gen_);
        cmpbep_pool_destroy(&pool_);
    }
    // A copy would release the same generator and pool a second time.
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;

    cmpbep_blend_gen *gen() const { return gen_; }
    // Every node of the block of that operation, in block order.
    std::vector<lir_node *> Nodes(uint32_t opcode) const
    {
        // The pointers belong to this object's pool and are dead once it is destroyed. Just the
        // generator's one block is walked, and gen_ must not be null.
        std::vector<lir_node *> out;
        for (lir_node *n = gen_->block->first_node; n != nullptr; n = n->next)
            if (n->opcode == opcode)
                out.push_back(n);
        return out;
    }
    // The tile writes of either kind, in block order.
    std::vector<lir_node *> Writes() const
    {
        // Both kinds go into one list, so a test sees their relative order; Written and WriteWord
        // then hide that their operands are laid out differently.
        std::vector<lir_node *> out;
        for (lir_node *n = gen_->block->first_node; n != nullptr; n = n->next)
            if (n->opcode == CMPBE_OP_EFFECT_68 || n->opcode == CMPBE_OP_TILE_WRITE)
                out.push_back(n);
        return out;
    }
    // The value a write stores.
    static lir_node *Written(const lir_node *write)
    {
        // Any node that is not a CMPBE_OP_TILE_WRITE is read with the layout of
        // CMPBE_OP_EFFECT_68, so pass only nodes that Writes returned.
        return lir_node_get_operand(write, write->opcode == CMPBE_OP_TILE_WRITE ? 4 : 0);
    }
    static lir_node *WriteWord(const lir_node *write)
    {
        return lir_node_get_operand(write, write->opcode == CMPBE_OP_TILE_WRITE ? 3 : 2);
    }

  private:
    cmpbe_blend_request request_;
    cmpbep_allocator allocator_;
    cmpbep_pool pool_;
    // Null until the build succeeds, which is how a failure shows.
    cmpbep_blend_gen *gen_ = nullptr;
};

inline uint64_t WidthMask(uint32_t size_class)
{
    // The size class is the base-two logarithm of the byte count: class 1 is 16 bits and gives
    // 0xFFFF. The 64-bit case stands apart because shifting a 64-bit value by 64 is undefined.
    uint32_t bits = 8u << size_class;
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Lanes as doubles: floats by value, integers and booleans (0 or 1) by
// their unsigned bits.
typedef std::vector<double> Lanes;

// A recursive, memoising interpreter of a node graph without cycles. Compute holds the meaning of
// each operation, and Get makes sure a node is computed once per call.
class Eval {
  public:
    // Returned as it stands for a parameter node. Users of the value index it by their own lane
    // count, so it needs at least as many lanes as the shader reads.
    Lanes source;
    // By sample index, in the read's lane type.
    std::map<uint32_t, Lanes> tile;
    uint32_t coverage = 0xFFFF;
    uint32_t sample_info = 0;
    // Empty by default; it has to be filled before a shader that reads CMPBE_OP_MEM_194 is
    // evaluated, as the lanes are indexed without a check.
    Lanes uniform;

    // A value of the shader's nodes; what an earlier call computed is not
    // kept, so one evaluator serves several shaders.
    Lanes operator()(const lir_node *node)
    {
        // The inputs may have changed since the last call, and a new shader's node may sit at an
        // address an old one had, so stale entries would give wrong values.
        memo_.clear();
        return Get(node);
    }

  private:
    std::map<const lir_node *, Lanes> memo_;

    Lanes Get(const lir_node *node)
    {
        // Without the memo a node used by several others would be computed again for each of them,
        // and the work could double at every level of the graph.
        auto found = memo_.find(node);
        if (found != memo_.end())
            return found->second;
        Lanes value = Compute(node);
        memo_[node] = value;
        return value;
    }

    static uint32_t LaneCount(const lir_node *n) { return lir_type_get_vector_width(n->type); }

    static double Round(double v, lir_type type)
    {
        // Operations are computed in double and rounded once here. In a 16-bit lane 1 + 2^-12
        // comes back as 1, since the next value above 1 is 1 + 2^-10. Integers and booleans pass
        // unchanged.
        if (lir_type_get_kind(type) != LIR_TYPE_KIND_FLOAT)
            return v;
        if (lir_type_get_element_size(type) == LIR_SIZE_CLASS_16)
            return lir_half_bits_to_double(nullptr, lir_double_to_half_bits(v));
        if (lir_type_get_element_size(type) == LIR_SIZE_CLASS_32)
            return double(float(v));
        return v;
    }

    static uint64_t Bits(double v, lir_type type)
    {
        // The step through a signed integer makes a negative number wrap: -1 in a 16-bit lane
        // becomes 0xFFFF.
        return static_cast<uint64_t>(static_cast<int64_t>(v)) & WidthMask(lir_type_get_element_size(type));
    }

    static int64_t Signed(double v, uint32_t size_class)
    {
        // Reads an unsigned lane as two's complement by filling the bits above the width when the
        // top bit is set: 200 in an 8-bit lane is 0xC8 and becomes -56. At 64 bits there is
        // nothing to fill.
        uint64_t bits = static_cast<uint64_t>(v) & WidthMask(size_class);
        uint32_t width = 8u << size_class;
        if (width < 64 && (bits >> (width - 1)) != 0)
            return static_cast<int64_t>(bits | ~WidthMask(size_class));
        return static_cast<int64_t>(bits);
    }

    Lanes Op(const lir_node *n, uint32_t i) { return Get(lir_node_get_operand(n, i)); }

    Lanes Compute(const lir_node *n)
    {
        const uint32_t lanes = LaneCount(n);
        const lir_type type = n->type;
        const bool is_float = lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT;
        // The zeros are also what a failed evaluation returns, so the callers still get the lane
        // count they index.
        Lanes out(lanes, 0.0);
        // Both operands must have at least as many lanes as the result; each lane is rounded to
        // the result's type.
        auto binary = [&](auto fn) {
            Lanes a = Op(n, 0), b = Op(n, 1);
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = Round(fn(a[i], b[i]), type);
            return out;
        };
        auto unary = [&](auto fn) {
            Lanes a = Op(n, 0);
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = Round(fn(a[i]), type);
            return out;
        };
        // Operands are cut to the result's width and the outcome is masked again, which drops
        // carries and shifted-out bits: 0xFFFF + 1 in 16 bits is 0.
        auto bits = [&](auto fn) {
            Lanes a = Op(n, 0), b = Op(n, 1);
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = double(fn(Bits(a[i], type), Bits(b[i], type)) & WidthMask(lir_type_get_element_size(type)));
            return out;
        };
        switch (n->opcode) {
        case CMPBE_OP_CONSTANT:
            // A boolean constant is brought to 0 or 1 whatever its bits are, because the other
            // cases count on those two values.
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = is_float ? lir_const_get_lane_float(n, i)
                         : lir_type_get_kind(type) == LIR_TYPE_KIND_BOOL
                             ? (lir_const_get_lane_bits(n, i) != 0 ? 1.0 : 0.0)
                             : double(lir_const_get_lane_bits(n, i) & WidthMask(lir_type_get_element_size(type)));
            return out;
        case CMPBE_OP_PARAMETER:
            return source;
        case CMPBE_OP_SYSVAL_76:
            return Lanes(1, coverage);
        case CMPBE_OP_SAMPLE_INFO:
            return Lanes(1, sample_info);
        case CMPBE_OP_MEM_194:
            return uniform;
        case CMPBE_OP_TILE_READ: {
            // The sample index is itself evaluated, so a computed index works as well as a
            // constant one. A sample the test gave no value for fails the test, and evaluation
            // goes on with zeros.
            uint32_t sample = uint32_t(Op(n, 1)[0]);
            auto it = tile.find(sample);
            if (it == tile.end()) {
                ADD_FAILURE() << "no tile value of sample " << sample;
                return out;
            }
            return it->second;
        }
        case CMPBE_OP_FADD:
            return binary([](double a, double b) { return a + b; });
        case CMPBE_OP_FSUB:
            return binary([](double a, double b) { return a - b; });
        case CMPBE_OP_FMUL:
            return binary([](double a, double b) { return a * b; });
        case CMPBE_OP_FDIV:
            return binary([](double a, double b) { return a / b; });
        case CMPBE_OP_FMIN:
            // A NaN gives way to the other operand, so the result is NaN only when both are.
            return binary([](double a, double b) { return isnan(a) ? b : isnan(b) ? a : fmin(a, b); });
        case CMPBE_OP_FMAX:
            return binary([](double a, double b) { return isnan(a) ? b : isnan(b) ? a : fmax(a, b); });
        case CMPBE_OP_FABS:
            return unary([](double a) { return fabs(a); });
        case CMPBE_OP_SQRT:
            return unary([](double a) { return sqrt(a); });
        case CMPBE_OP_FSAT:
            return unary([](double a) { return isnan(a) ? 0.0 : fmin(fmax(a, 0.0), 1.0); });
        case CMPBE_OP_FEXT:
        case CMPBE_OP_FTRUNC:
        case CMPBE_OP_UINT_TO_FLOAT:
            // The value stays the same; the rounding to the result's type in unary does the whole
            // conversion.
            return unary([](double a) { return a; });
        case CMPBE_OP_SINT_TO_FLOAT: {
            // The sign bit sits at the width of the operand, not of the result: an 8-bit 255
            // converts to -1.0.
            uint32_t from = lir_type_get_element_size(lir_node_get_operand(n, 0)->type);
            return unary([from](double a) { return double(Signed(a, from)); });
        }
        case CMPBE_OP_FLOAT_TO_UINT: {
            // Rounds ties to even in the default rounding mode, then saturates: for 8 bits 254.5
            // gives 254, 300 gives 255 and -3 gives 0.
            double top = double(WidthMask(lir_type_get_element_size(type)));
            return unary([top](double a) { return isnan(a) ? 0.0 : fmin(fmax(nearbyint(a), 0.0), top); });
        }
        case CMPBE_OP_FLOAT_TO_SINT: {
            uint32_t size = lir_type_get_element_size(type);
            // For 8 bits the range is -128 to 127. The result is stored as unsigned bits like any
            // integer lane, so -1.0 becomes 255.
            double top = double(WidthMask(size) >> 1);
            Lanes a = Op(n, 0);
            for (uint32_t i = 0; i < lanes; i++)
                out[i] =
                    double(static_cast<uint64_t>(static_cast<int64_t>(fmin(fmax(nearbyint(a[i]), -top - 1), top))) &
                           WidthMask(size));
            return out;
        }
        case CMPBE_OP_FCLAMP: {
            Lanes a = Op(n, 0), lo = Op(n, 1), hi = Op(n, 2);
            // The upper bound is applied last, so it wins if the bounds cross.
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = Round(fmin(fmax(a[i], lo[i]), hi[i]), type);
            return out;
        }
        case CMPBE_OP_FCMP: {
            Lanes a = Op(n, 0), b = Op(n, 1);
            for (uint32_t i = 0; i < lanes; i++) {
                bool r;
                // The kind of comparison is in the node's payload, and the default case takes
                // less-than. With a NaN operand every comparison here is false except FNE.
                switch (n->payload.imm.value) {
                case LIR_CMP_FEQ:
                    r = a[i] == b[i];
                    break;
                case LIR_CMP_FNE:
                    r = a[i] != b[i];
                    break;
                case LIR_CMP_FGE:
                    r = a[i] >= b[i];
                    break;
                case LIR_CMP_FGT:
                    r = a[i] > b[i];
                    break;
                case LIR_CMP_FLE:
                    r = a[i] <= b[i];
                    break;
                default:
                    r = a[i] < b[i];
                    break;
                }
                out[i] = r ? 1.0 : 0.0;
            }
            return out;
        }
        case CMPBE_OP_AND:
            return bits([](uint64_t a, uint64_t b) { return a & b; });
        case CMPBE_OP_OR:
            return bits([](uint64_t a, uint64_t b) { return a | b; });
        case CMPBE_OP_XOR:
            return bits([](uint64_t a, uint64_t b) { return a ^ b; });
        case CMPBE_OP_ADD:
            return bits([](uint64_t a, uint64_t b) { return a + b; });
        case CMPBE_OP_SHL:
            return bits([](uint64_t a, uint64_t b) { return a << b; });
        case CMPBE_OP_LSHR:
            return bits([](uint64_t a, uint64_t b) { return a >> b; });
        case CMPBE_OP_NOT: {
            Lanes a = Op(n, 0);
            // A boolean lane flips between 0 and 1; the complement used for integers would turn an
            // 8-bit 1 into 254.
            bool boolean = lir_type_get_kind(type) == LIR_TYPE_KIND_BOOL;
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = boolean ? (a[i] != 0 ? 0.0 : 1.0)
                                 : double(~Bits(a[i], type) & WidthMask(lir_type_get_element_size(type)));
            return out;
        }
        case CMPBE_OP_ZEXT:
        case CMPBE_OP_TRUNC:
            // Lanes are unsigned already, so widening changes nothing and narrowing is the mask:
            // 0x1234 cut to 8 bits is 0x34.
            return unary([&](double a) { return double(Bits(a, type)); });
        case CMPBE_OP_SEXT: {
            // Extends from the operand's width and then cuts to the result's: 0x80 from 8 to 16
            // bits is 0xFF80.
            uint32_t from = lir_type_get_element_size(lir_node_get_operand(n, 0)->type);
            return unary([&](double a) {
                return double(static_cast<uint64_t>(Signed(a, from)) & WidthMask(lir_type_get_element_size(type)));
            });
        }
        case CMPBE_OP_SELECT: {
            Lanes a = Op(n, 0), b = Op(n, 1), c = Op(n, 2);
            // A boolean condition picks whole lanes. Any other condition is a bit mask: set bits
            // take the first operand, clear bits the second.
            bool bitwise = lir_type_get_kind(lir_node_get_operand(n, 2)->type) != LIR_TYPE_KIND_BOOL;
            for (uint32_t i = 0; i < lanes; i++)
                out[i] = bitwise
                             ? double((Bits(a[i], type) & Bits(c[i], type)) | (Bits(b[i], type) & ~Bits(c[i], type)))
                             : (c[i] != 0 ? a[i] : b[i]);
            return out;
        }
        case CMPBE_OP_SWIZZLE: {
            Lanes a = Op(n, 0);
            for (uint32_t i = 0; i < lanes; i++) {
                // The selector is signed, so a negative one is caught too; it fails the test and
                // reads as 0.
                int8_t s = n->payload.swizzle.sel[i];
                EXPECT_TRUE(s >= 0 && uint32_t(s) < a.size()) << "swizzle lane " << i;
                out[i] = s >= 0 && uint32_t(s) < a.size() ? a[s] : 0.0;
            }
            return out;
        }
        case CMPBE_OP_COMBINE: {
            for (uint32_t i = 0; i < lanes; i++) {
                // The selector names the operand, while the lane keeps its position: selectors 0,
                // 1, 0, 1 over (1, 2, 3, 4) and (5, 6, 7, 8) give (1, 6, 3, 8).
                int8_t s = n->payload.swizzle.sel[i];
                Lanes a = Op(n, uint32_t(s));
                out[i] = i < a.size() ? a[i] : 0.0;
            }
            return out;
        }
        case CMPBE_OP_PROJECT_W: {
            Lanes a = Op(n, 0);
            // Each group of four is divided by its last lane, which becomes 1: (2, 4, 6, 2) gives
            // (1, 2, 3, 1). Lanes beyond the last full group stay 0.
            for (uint32_t g = 0; g + 3 < lanes; g += 4)
                for (uint32_t k = 0; k < 4; k++)
                    out[g + k] = k == 3 ? 1.0 : Round(a[g + k] / a[g + 3], type);
            return out;
        }
        case CMPBE_OP_DOT: {
            Lanes a = Op(n, 0), b = Op(n, 1);
            // The sum is kept in double and rounded once at the end, not after each product; both
            // operands need four lanes.
            double sum = 0;
            for (uint32_t k = 0; k < 4; k++)
                sum += a[k] * b[k];
            return Lanes(1, Round(sum, type));
        }
        case CMPBE_OP_BITCAST: {
            const lir_node *from = lir_node_get_operand(n, 0);
            Lanes a = Op(n, 0);
            std::vector<uint8_t> bytes;
            // Goes through a little-endian byte string, so lane counts may differ on the two
            // sides: 16-bit lanes 0x1234 and 0x5678 join into 0x56781234.
            uint32_t width = lir_type_class_bytes[lir_type_get_element_size(from->type)];
            for (double v : a)
                for (uint32_t k = 0; k < width; k++)
                    bytes.push_back(uint8_t(Bits(v, from->type) >> (8 * k)));
            uint32_t to = lir_type_class_bytes[lir_type_get_element_size(type)];
            EXPECT_EQ(bytes.size(), size_t(to) * lanes) << "bitcast sizes";
            // The second condition stops the loop before it reads past the bytes when the sizes
            // checked above disagree.
            for (uint32_t i = 0; i < lanes && (i + 1) * to <= bytes.size(); i++) {
                uint64_t v = 0;
                for (uint32_t k = 0; k < to; k++)
                    v |= uint64_t(bytes[i * to + k]) << (8 * k);
                out[i] = double(v);
            }
            return out;
        }
        default:
            // An operation without a case fails the test by name instead of passing a made-up
            // value on silently.
            ADD_FAILURE() << "no evaluation of " << lir_opcode_name(n->opcode);
            return out;
        }
    }
};

} // namespace blend_gen_test

#endif
