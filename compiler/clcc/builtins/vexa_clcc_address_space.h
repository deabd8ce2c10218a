#ifndef VEXA_CLCC_ADDRESS_SPACE_H
#define VEXA_CLCC_ADDRESS_SPACE_H

// The conversions of a generic pointer back to a named address space
// (__to_local, __to_private, __to_global) as inline tests of the pointer
// against the work-group's local segment and the work-item's private
// segment. `expand_address_space_conversion` is declared with the other
// expansion families (vexa_clcc_bif_expansions.h).

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Instructions.h>

#include <stddef.h>

namespace clcc {

// The space of the variables whose value the runtime supplies at dispatch.
constexpr unsigned interface_variable_space = 999;

// Whether the call's first argument lies in [base, base + size): base from
// the argument-less target intrinsic `base_intrinsic`, size loaded from the
// interface variable `symbol` (an external, externally initialised i32 of
// space 999 is declared when the module has no global of that name). An i1
// built before the call, with the call's debug location. Null, touching
// no instruction, when the module holds the intrinsic's name with another
// type, or the symbol's name as anything but a variable of an integer type
// no wider than the pointer-sized integer.
llvm::Value *segment_membership_test(llvm::CallInst *call, const llvm::DataLayout &layout, unsigned base_intrinsic,
                                     const char *symbol, size_t length);

} // namespace clcc

#endif
