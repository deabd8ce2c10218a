#ifndef VEXA_PASSES_DROVANE_STAGE_H
#define VEXA_PASSES_DROVANE_STAGE_H

// What the Drovane target tells of a function's and a module's stage: the
// function kind (11 an ordinary subroutine, any other an entry function)
// and the module's shader variant.

#include <optional>
#include <stdint.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace vexa {

// The kind of function an ordinary subroutine has.
constexpr uint32_t DrovaneSubroutineKind = 11;

// 11 for an fnmd with is_other_function, 10 for one with is_vertex_piece;
// otherwise the kind of the module's stage, or, without a module record or
// a stage, 7 for a name beginning with "__entry" and 11 for any other.
uint32_t drovane_function_kind(const llvm::Function &F);

// 8 without a module record, 1 with a blend part, else the lang of the
// first present stage part; no value when there is none.
std::optional<uint32_t> drovane_module_shader_variant(const llvm::Module &M);

} // namespace vexa

#endif
