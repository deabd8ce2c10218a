#ifndef VEXA_DROVANE_LOWERING_ROUTINES_H
#define VEXA_DROVANE_LOWERING_ROUTINES_H

// Small answers the lowering, the custom inserter and the message passes
// share: lanes per 32-bit word, the blend descriptor a symbol names, and
// which of a texture pseudo's two opcodes a texture word asks for.

#include <llvm/CodeGen/ValueTypes.h>

#include <cstdint>

// 2 for v2i8 and for vectors of 16-bit elements, 3 for v3i8, 4 for other
// vectors of 8-bit elements, 1 for every other type.
unsigned drovane_lanes_per_word(llvm::EVT VT);

// 0 to 7 when `name` is the text of the special uniform-source table's
// "blend_descriptor_0" to "blend_descriptor_7" (the same address, as the
// lowering hands the table's names on), -1 for any other pointer.
int drovane_blend_descriptor_index(const char *name);

// Whether texture word `word` selects the second opcode of a texture
// pseudo's pair; `flag` answers for the words whose bits 2-3 are 01 and
// bit 11 is clear.
bool drovane_texture_word_selects_variant(uint32_t word, bool flag);

#endif
