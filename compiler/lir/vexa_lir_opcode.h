#ifndef VEXA_LIR_OPCODE_H
#define VEXA_LIR_OPCODE_H

// LIR operation codes. A node's opcode field holds one of the 236 codes
// CMPBE_OP_ADD (0) to CMPBE_OP_STORE_235 (235).

#include <stdint.h>

enum lir_opcode : uint32_t {
#define LIR_OPCODE(code, name, ...) CMPBE_OP_##name = code,
#include "compiler/lir/vexa_lir_opcodes.inc"
#undef LIR_OPCODE
};

#define LIR_OPCODE_COUNT 236u

#endif
