// The table of operation codes, their classes and the comparison lanes.

#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Answers questions about an operation code from tables fixed at compile time, and evaluates
// single comparison lanes. One include file is expanded twice here: into the rows of names,
// operand counts, payload kinds and evaluation families, and into the bare codes that prove those
// rows stand in order. The class predicates test a node's opcode against constant bit sets, and
// the lanewise test reads an array built from such a set. The comparison functions first map any
// immediate to a valid condition code, then compare two lanes given as raw bits. Nothing here is
// modified at run time, so calls may come in any order.
const lir_opcode_info LIRP_OPCODES[LIR_OPCODE_COUNT] = {
#define LIR_OPCODE(code, name, operands, payload, e0, e1, e2, e3)                                                      \
    {"CMPBE_OP_" #name, operands, LIR_PAYLOAD_##payload, {LIR_EVAL_##e0, LIR_EVAL_##e1, LIR_EVAL_##e2, LIR_EVAL_##e3}},
#include "compiler/lir/core/vexa_lir_opcodes.inc"
#undef LIR_OPCODE
};

// The table's rows stand at their codes.
constexpr uint32_t lirp_row_codes[] = {
#define LIR_OPCODE(code, ...) code,
#include "compiler/lir/core/vexa_lir_opcodes.inc"
#undef LIR_OPCODE
};

// The row table keeps no code of its own and is indexed by position, so two swapped rows would
// compile and then return each other's name and families. This check turns that into a build
// error.
constexpr bool lirp_rows_in_order()
{
    for (uint32_t i = 0; i < sizeof lirp_row_codes / sizeof lirp_row_codes[0]; i++)
        if (lirp_row_codes[i] != i)
            return false;
    // The count needs its own test: an array initialised with too few rows still compiles, and its
    // tail would be zero-filled, with null names.
    return sizeof lirp_row_codes / sizeof lirp_row_codes[0] == LIR_OPCODE_COUNT;
}
static_assert(lirp_rows_in_order(), "one row per code, in code order");

constexpr lirp_opcode_set LIRP_COMPARISON = lirp_opcode_set_of({{18, 26}});
constexpr lirp_opcode_set LIRP_CONVERSION = lirp_opcode_set_of({{32, 50}});
constexpr lirp_opcode_set LIRP_CONVERSION_IMM = lirp_opcode_set_of({{34, 34}, {37, 40}, {48, 49}});
constexpr lirp_opcode_set LIRP_TEXTURE = lirp_opcode_set_of({{162, 167}});
constexpr lirp_opcode_set LIRP_MEMORY = lirp_opcode_set_of({{171, 194}, {197, 216}, {232, 235}});
// Codes 171 to 183, the atomics, stand here and in the write set, so both predicates hold for
// them.
constexpr lirp_opcode_set LIRP_READS =
    lirp_opcode_set_of({{171, 185}, {188, 189}, {194, 197}, {199, 202}, {208, 211}, {215, 215}, {232, 234}});
constexpr lirp_opcode_set LIRP_WRITES =
    lirp_opcode_set_of({{171, 183}, {190, 192}, {203, 205}, {207, 207}, {212, 214}, {216, 216}, {235, 235}});
constexpr lirp_opcode_set LIRP_REMOVABLE_READ =
    lirp_opcode_set_of({{188, 189}, {194, 194}, {197, 197}, {201, 202}, {210, 211}, {215, 215}});
constexpr lirp_opcode_set LIRP_SIMPLE_READ =
    lirp_opcode_set_of({{184, 185}, {188, 188}, {194, 194}, {197, 197}, {199, 201}, {208, 210}, {232, 234}});
constexpr lirp_opcode_set LIRP_MEM184_OR_MEM192 =
    lirp_opcode_set_of({{184, 184}, {192, 192}, {199, 199}, {205, 205}, {208, 208}, {214, 214}});
// A subset of the set above; together with the atomics it also makes up the side-effect set, so a
// code added here has to be considered in all three.
constexpr lirp_opcode_set LIRP_MEM192 = lirp_opcode_set_of({{192, 192}, {205, 205}, {214, 214}});
constexpr lirp_opcode_set LIRP_ATOMIC = lirp_opcode_set_of({{171, 183}});
constexpr lirp_opcode_set LIRP_ATOMIC_OR_U = lirp_opcode_set_of({{171, 183}, {215, 216}});
constexpr lirp_opcode_set LIRP_SIDE_EFFECT = lirp_opcode_set_of({{171, 183}, {192, 192}, {205, 205}, {214, 214}});
constexpr lirp_opcode_set LIRP_BASIC_ARITH = lirp_opcode_set_of({{0, 1}, {3, 5}, {7, 9}, {11, 15}});
// Read negated by two predicates, so a code added here becomes both non-removable and
// non-relocatable.
constexpr lirp_opcode_set LIRP_EFFECT_STAYS =
    lirp_opcode_set_of({{27, 29}, {53, 53}, {66, 70}, {168, 169}, {206, 206}});

// Indexed by code, so that rebuilding an operation lane by lane costs one
// load.
struct lirp_lanewise_table {
    bool lanewise[LIR_OPCODE_COUNT];
};

constexpr lirp_lanewise_table lirp_make_lanewise()
{
    // Of each group of three comparisons only the first code is in the set: 18, 21 and 24, but not
    // 19, 20, 22, 23, 25 or 26.
    constexpr lirp_opcode_set set = lirp_opcode_set_of({{0, 15},
                                                        {18, 18},
                                                        {21, 21},
                                                        {24, 24},
                                                        {32, 50},
                                                        {64, 65},
                                                        {83, 120},
                                                        {122, 130},
                                                        {132, 147},
                                                        {152, 152},
                                                        {154, 156},
                                                        {217, 219}});
    lirp_lanewise_table table{};
    for (uint32_t code = 0; code < LIR_OPCODE_COUNT; code++)
        table.lanewise[code] = set.has(code);
    return table;
}

constexpr lirp_lanewise_table LIRP_LANEWISE = lirp_make_lanewise();

uint64_t lirp_zero_extend(uint64_t value, uint32_t size_class)
{
    // A class c lane has 8 << c bits, so class 1 keeps the low 16 with mask 0xffff. Class 3 must
    // return early, because shifting a 64-bit value by 64 is undefined.
    return size_class >= LIR_SIZE_CLASS_64 ? value : value & ((1ull << (8u << size_class)) - 1);
}

} // namespace

const lir_opcode_info *lir_opcode_get_info(uint32_t code)
{
    // The pointer leads into the static table, so it stays valid for the whole run and is not the
    // caller's to free.
    return code < LIR_OPCODE_COUNT ? &LIRP_OPCODES[code] : nullptr;
}

const char *lir_opcode_name(uint32_t code)
{
    return code < LIR_OPCODE_COUNT ? LIRP_OPCODES[code].name : nullptr;
}

lir_eval_family lir_opcode_eval_family(uint32_t code, uint32_t node_size_class, uint32_t operand_size_class)
{
    // The size class indexes a four-entry array below, so anything above 3 has to stop here.
    if (code >= LIR_OPCODE_COUNT || node_size_class > LIR_SIZE_CLASS_64)
        return LIR_EVAL_NONE;
    // Widening binary16 to anything but binary32 is one of the float
    // conversions.
    if (code == CMPBE_OP_FEXT && operand_size_class == LIR_SIZE_CLASS_16 && node_size_class != LIR_SIZE_CLASS_32)
        return LIR_EVAL_FLOAT_CONVERT;
    return LIRP_OPCODES[code].eval[node_size_class];
}

bool lir_compare_int_lanes(uint32_t immediate, uint64_t a, uint64_t b, uint32_t size_class)
{
    // Both readings drop the bits above the lane, so stray high bits do not matter: in class 0,
    // 0x1ff equals 0xff. For a = 0xff and b = 0x01 the signed values are -1 and 1 and the unsigned
    // ones 255 and 1, so SLT holds and ULT does not.
    int64_t sa = lirp_sign_extend(a, size_class), sb = lirp_sign_extend(b, size_class);
    uint64_t ua = lirp_zero_extend(a, size_class), ub = lirp_zero_extend(b, size_class);
    switch (lir_compare_int_code(immediate)) {
    case LIR_CMP_EQ:
        return ua == ub;
    case LIR_CMP_NE:
        return ua != ub;
    case LIR_CMP_SGE:
        return sa >= sb;
    case LIR_CMP_SGT:
        return sa > sb;
    case LIR_CMP_SLE:
        return sa <= sb;
    case LIR_CMP_SLT:
        return sa < sb;
    case LIR_CMP_UGE:
        return ua >= ub;
    case LIR_CMP_UGT:
        return ua > ub;
    case LIR_CMP_ULE:
        return ua <= ub;
    // Reached for ULT alone, since larger immediates were already mapped to it; 12 compares as 9.
    default:
        return ua < ub;
    }
}

bool lir_compare_float_lanes(uint32_t immediate, uint64_t a, uint64_t b, uint32_t size_class)
{
    // The size class picks the three primitives and the condition then combines them, so each
    // condition is written once for all formats.
    int (*eq)(uint64_t, uint64_t);
    int (*lt)(uint64_t, uint64_t);
    int (*le)(uint64_t, uint64_t);
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        // The narrow formats go through captureless lambdas, which convert to plain function
        // pointers and cut the lane to its low 32 bits.
        eq = [](uint64_t x, uint64_t y) {
            return softfloat_f16_eq(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        lt = [](uint64_t x, uint64_t y) {
            return softfloat_f16_lt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        le = [](uint64_t x, uint64_t y) {
            return softfloat_f16_le(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        break;
    case LIR_SIZE_CLASS_32:
        eq = [](uint64_t x, uint64_t y) {
            return softfloat_f32_eq(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        lt = [](uint64_t x, uint64_t y) {
            return softfloat_f32_lt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        le = [](uint64_t x, uint64_t y) {
            return softfloat_f32_le(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        };
        break;
    case LIR_SIZE_CLASS_64:
        eq = softfloat_f64_eq;
        lt = softfloat_f64_lt;
        le = softfloat_f64_le;
        break;
    default:
        // Leaves before the unset pointers could be called; even FNE is false for such a class.
        return false;
    }
    switch (lir_compare_float_code(immediate)) {
    case LIR_CMP_FEQ:
        return eq(a, b) != 0;
    case LIR_CMP_FNE:
        // With a NaN operand eq gives 0, so FNE is true.
        return eq(a, b) == 0;
    case LIR_CMP_FGE:
        // a >= b is asked as b <= a, not as the negation of a < b, which would be true with a NaN
        // operand.
        return le(b, a) != 0;
    case LIR_CMP_FGT:
        return lt(b, a) != 0;
    case LIR_CMP_FLE:
        return le(a, b) != 0;
    // Takes FLT and every immediate outside 10 to 15, so 3 compares as less-than.
    default:
        return lt(a, b) != 0;
    }
}

bool lir_op_is_comparison(const lir_node *node)
{
    return LIRP_COMPARISON.has(node->opcode);
}

bool lir_op_is_conversion(const lir_node *node)
{
    return LIRP_CONVERSION.has(node->opcode);
}

bool lir_op_conversion_uses_imm(uint32_t opcode)
{
    return LIRP_CONVERSION_IMM.has(opcode);
}

bool lir_op_is_texture(const lir_node *node)
{
    return LIRP_TEXTURE.has(node->opcode);
}

bool lir_op_is_memory_access(const lir_node *node)
{
    // Wider than reads and writes together: code 206, for one, is in this set but in neither of
    // those.
    return LIRP_MEMORY.has(node->opcode);
}

bool lir_op_reads_memory(const lir_node *node)
{
    return LIRP_READS.has(node->opcode);
}

bool lir_op_writes_memory(const lir_node *node)
{
    return LIRP_WRITES.has(node->opcode);
}

bool lir_op_is_removable_read(const lir_node *node)
{
    return LIRP_REMOVABLE_READ.has(node->opcode);
}

bool lir_op_is_tile_read(const lir_node *node)
{
    return node->opcode == CMPBE_OP_TILE_READ;
}

bool lir_op_is_tile_write(const lir_node *node)
{
    return node->opcode == CMPBE_OP_TILE_WRITE;
}

bool lir_op_is_simple_read(const lir_node *node)
{
    return LIRP_SIMPLE_READ.has(node->opcode);
}

bool lir_op_is_mem184_or_mem192_family(const lir_node *node)
{
    return LIRP_MEM184_OR_MEM192.has(node->opcode);
}

bool lir_op_is_mem192_family(const lir_node *node)
{
    return LIRP_MEM192.has(node->opcode);
}

bool lir_op_is_atomic_or_load_store_u(const lir_node *node, bool *is_atomic)
{
    // Written whatever the result is: code 215 returns true with *is_atomic false, and code 0 sets
    // both to false.
    if (is_atomic != nullptr)
        *is_atomic = LIRP_ATOMIC.has(node->opcode);
    return LIRP_ATOMIC_OR_U.has(node->opcode);
}

bool lir_node_has_memory_side_effect(const lir_node *node)
{
    // These codes count whatever they point to; only the two stores below depend on the address
    // space.
    if (LIRP_SIDE_EFFECT.has(node->opcode))
        return true;
    if (node->opcode != CMPBE_OP_STORE && node->opcode != CMPBE_OP_STORE_U)
        return false;
    const lir_use *pointer = lir_node_get_operand_edge(node, 0);
    // A store without an operand 0 edge has no pointer type to inspect and counts as having no
    // side effect.
    if (pointer == nullptr)
        return false;
    uint32_t space = lir_type_get_address_space(lir_use_source(pointer)->type);
    return space == 6 || space == 7;
}

bool lir_op_is_basic_arith(const lir_node *node)
{
    return LIRP_BASIC_ARITH.has(node->opcode);
}

bool lir_op_effect_is_removable(const lir_node *node)
{
    return !LIRP_EFFECT_STAYS.has(node->opcode);
}

bool lir_op_is_relocatable(const lir_node *node)
{
    return !LIRP_EFFECT_STAYS.has(node->opcode);
}

bool lir_op_is_lanewise(const lir_node *node)
{
    // The bound is tested first because the array ends at code 235, unlike the bit sets, which
    // check their own range.
    return node->opcode < LIR_OPCODE_COUNT && LIRP_LANEWISE.lanewise[node->opcode];
}
