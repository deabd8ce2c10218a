#ifndef VEXA_CLCC_CODE_RELOCATION_H
#define VEXA_CLCC_CODE_RELOCATION_H

// The target a compiler's configuration names, and the patching of
// run-time addresses into compiled Drovane code: the fields are encoded by
// the target's own assembler back end, one relocation entry at a time.

#include <llvm/ADT/Triple.h>

#include <stdint.h>

namespace clcc {

class target_config;

// One relocatable field of a code buffer, as the code object lists it.
struct code_relocation {
    uint32_t fixup_kind; // the target's fixup kind number
    uint32_t offset;     // byte offset of the field in the code
    uint32_t addend;     // unsigned, added to the base address
    uint8_t high_half;   // non-zero: the upper 32 bits of the sum
};

// "drovane" or "sylmark" for 64-bit addresses, "drovane32" or "sylmark32"
// for 32-bit ones, by the family features (Drovane wins when both are
// set); the empty triple for any other configuration.
llvm::Triple target_triple_for_config(const target_config &config);

// The processor name of a GPU revision ("Gx06.r1p0"); "" for a GPU id no
// revision row names.
const char *gpu_revision_cpu_name(uint32_t gpu_id);

// Writes base + addend (or its upper half) into every entry's field of the
// Drovane code: 0 when done or when there is nothing to do (no code, code
// of another family), 2 when no target machine or assembler back end can
// be made, or when an entry names a kind the back end lacks or a field
// that reaches past `code_size`; nothing is written then.
uint32_t apply_code_relocations(const target_config &config, const code_relocation *entries, uint32_t count,
                                uint64_t base, uint8_t *code, uint64_t code_size);

} // namespace clcc

#endif
