#ifndef VEXA_PASSES_DROVANE_STAGE_H
#define VEXA_PASSES_DROVANE_STAGE_H

// What the Drovane target tells of a function's and a module's stage: the
// function kind (0-11) and the module's shader variant. They live beside
// the records they read so that the IR passes and the Drovane target share
// one body of the rules.
//
// Function kinds: 0 an OpenCL or other variant-3/5 program, 1 vertex, 2
// fragment, 3 geometry, 4 tessellation control, 5 tessellation evaluation,
// 6 any other compute program, 7 an "__entry" function of a module without
// stage, 8 and 9 blend shaders (9 when momd keeps the blend registers), 10 a
// vertex piece, 11 an ordinary subroutine. 0-7 and 10 are entry points.

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <optional>
#include <stdint.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace vexa {

// The kind of function an ordinary subroutine has.
constexpr uint32_t DrovaneSubroutineKind = 11;
constexpr uint32_t DrovaneFunctionKinds = 12;

// Without a module record only the name counts. Otherwise an fnmd with
// is_other_function gives 11, one with is_vertex_piece 10; a module without
// cble whose shader variant is 3 or 5 gives 0; else the first stage part of
// ccom, cfra, cver, ctsc, ctse, cgeo, cble gives 6, 2, 1, 4, 5, 3, and 8 or
// 9 (momd's ble_preserve_registers); a module without stage falls back to
// the name.
uint32_t drovane_function_kind(const llvm::Function &F);

// 7 when the name is at least "__entry" and begins with it, else 11.
uint32_t drovane_function_kind_by_name(const llvm::Function &F);

// 8 without a module record, 1 with a cble, else the lang of the first
// present stage part of the other six; no value when there is none.
std::optional<uint32_t> drovane_module_shader_variant(const VexaModuleMetadata *Record);
std::optional<uint32_t> drovane_module_shader_variant(const llvm::Module &M);

} // namespace vexa

#endif
