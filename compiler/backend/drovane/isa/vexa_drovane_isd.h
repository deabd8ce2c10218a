#ifndef VEXA_DROVANE_ISD_H
#define VEXA_DROVANE_ISD_H

// The Drovane selection-DAG node kinds. Kinds are known by their number:
// kind n (286 on) is ISD::BUILTIN_OP_END + n - 286, and the memory kinds
// (687 on) start at ISD::FIRST_TARGET_MEMORY_OPCODE, so LLVM treats them as
// memory nodes.

#include <llvm/CodeGen/ISDOpcodes.h>

namespace DrovaneISD {

constexpr unsigned FirstKind = 286;
constexpr unsigned FirstMemoryKind = 687;

// The DAG opcode of kind n.
constexpr unsigned node(unsigned n)
{
    return n >= FirstMemoryKind ? llvm::ISD::FIRST_TARGET_MEMORY_OPCODE + (n - FirstMemoryKind)
                                : llvm::ISD::BUILTIN_OP_END + (n - FirstKind);
}

// The kind of a target DAG opcode; 0 for one of LLVM's.
constexpr unsigned kindOf(unsigned opcode)
{
    return opcode >= llvm::ISD::FIRST_TARGET_MEMORY_OPCODE
               ? opcode - llvm::ISD::FIRST_TARGET_MEMORY_OPCODE + FirstMemoryKind
           : opcode >= llvm::ISD::BUILTIN_OP_END ? opcode - llvm::ISD::BUILTIN_OP_END + FirstKind
                                                 : 0;
}

// The kinds the lowering builds by name.
enum : unsigned {
    NOT = node(287),
    UNIFORM_READ = node(288),
    EXTRACT_SUBREG = node(289),
    INSERT_SUBREG32 = node(290),
    REINTERPRET = node(291),
    // Sine and cosine of one f32 as a v2f32 {sin, cos}: the accurate pair
    // ("llvm.drovane.1626" and 1403) and the fast pair (1625 and 1402).
    SIN_COS_GLES = node(292),
    SIN_COS_FAST = node(293),
    ABS = node(299),
    NEG = node(300),
    // The fourteen modifier wrappers the modifier folds read (299 to 312):
    // abs, neg, byte lanes 1-3, h00, h10, h11, h1 and h0 to f32, the three
    // clamps and the one-bit sign extension.
    FIRST_MODIFIER_WRAPPER = ABS,
    MOD_ABS = ABS,
    MOD_NEG = NEG,
    MOD_B1 = node(301),
    MOD_B2 = node(302),
    MOD_B3 = node(303),
    MOD_H00 = node(304),
    MOD_H10 = node(305),
    MOD_H11 = node(306),
    MOD_H1 = node(307),
    MOD_H0 = node(308),
    MOD_CLAMP_0_INF = node(309),
    MOD_CLAMP_M1_1 = node(310),
    MOD_CLAMP_0_1 = node(311),
    MOD_M1 = node(312),
    LAST_MODIFIER_WRAPPER = MOD_M1,
    // The call (chain, callee, the operand registers[, glue]) and the call
    // that also forwards preloaded registers R48-R63.
    CALL = node(314),
    CALL_FORWARDED = node(315),
    // The returns (chain, the returned registers[, glue]): of the kinds 9
    // and 11, and of every other kind.
    RETURN = node(317),
    RETURN_PLAIN = node(318),
    // The 32 x 32 -> 64-bit widening multiply of two i32 values.
    WIDE_MUL = node(321),
    // Pointer conversions out of and into an address space (operands: the
    // pointer, the space's number), and the memory fence over a chain.
    ADDRSPACE_FROM = node(319),
    ADDRSPACE_TO = node(320),
    FENCE = node(322),
    LANE_READ = node(339),
    LANE_READ_CODES = node(340),
    // The viewport transforms (chain, vector, two preloaded registers):
    // "llvm.drovane.1658" (341) and 1659 (343); the position store of 1641
    // (342).
    VIEWPORT_TRANSFORM = node(341),
    STORE_POSITION = node(342),
    VIEWPORT_TRANSFORM_POSITION = node(343),
    // The uniform-addressed memory operation of "llvm.drovane.1396" and
    // 1648 (chain, operand 2, the slot's low and high word, slot, operand 4).
    UNIFORM_MEMORY = node(687),
    // "llvm.drovane.1390" and "llvm.drovane.1414".
    STORE_1390 = node(688),
    STORE_1414 = node(689),
};

static_assert(node(686) < llvm::ISD::FIRST_TARGET_MEMORY_OPCODE, "kinds before 687 are not memory nodes");

} // namespace DrovaneISD

#endif
