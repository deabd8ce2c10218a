#ifndef VEXA_CLCC_BUILTIN_NAMES_H
#define VEXA_CLCC_BUILTIN_NAMES_H

// The built-ins the built-in passes may treat, by base name (what
// demangle_bif_name reads from a mangled name, or a whole "__" name): the
// intrinsics that replace a built-in, the names that steer the expansion
// dispatchers, and the names the vectorizer may widen. Built by static
// initialisers before any compiler exists and never changed afterwards,
// so lookups need no lock. Keys point into constant strings; lookups are
// exact matches of the whole base name.

#include <llvm/ADT/StringRef.h>

#include <stdint.h>

#include <map>
#include <set>

namespace clcc {

// How the replacement pass chooses among the three identifiers.
enum bif_replacement_kind : uint8_t {
    bif_direct = 0,
    bif_special = 1,
    bif_by_signedness = 2,
    bif_float_only = 3,
    bif_by_math_mode = 4,
};

// The scalar floating-point types a replacement is allowed for.
enum : uint8_t {
    bif_fp_half = 1,
    bif_fp_float = 2,
    bif_fp_double = 4,
};

struct bif_replacement {
    // Intrinsic identifiers, 0 for none.
    uint32_t id0;
    uint32_t id1;
    uint32_t id2;
    uint8_t kind;
    uint8_t fp_mask;
    // Scalar arguments of a vector call are broadcast to the call's type.
    uint8_t splat_args;
    // Bit i set: id<i> is a Drovane intrinsic of the target's own table
    // (vexa::intrinsic), else one of LLVM's. The linked LLVM numbers its own
    // intrinsics over the Drovane range, so the number alone cannot say.
    uint8_t drovane_ids;

    bool is_drovane(unsigned which) const { return (drovane_ids >> which & 1) != 0; }
};

using bif_name_set = std::set<llvm::StringRef>;

// 110 base names.
extern const std::map<llvm::StringRef, bif_replacement> bif_replacement_map;

// The trivial built-in rewriting's dispatchers.
extern const bif_name_set mix_step_builtins;
extern const bif_name_set integer_expansion_builtins;
extern const bif_name_set shuffle_builtins;
extern const bif_name_set any_all_builtins;
extern const bif_name_set mem_fence_builtins;
extern const bif_name_set sub_group_size_builtins;
extern const bif_name_set address_space_cast_builtins;

// 130 base names whose calls the kernel vectorizer may widen.
extern const bif_name_set vectorizable_builtins;

} // namespace clcc

#endif
