#ifndef VEXA_PASSES_EMIT_H
#define VEXA_PASSES_EMIT_H

// The small emitters of Drovane intrinsic calls that the translator to
// LLVM IR shares with the Vexa IR passes. Each declares its intrinsic in
// the module on first use and returns the call the builder inserted, or
// NULL when the operands do not fit the intrinsic's signature.

#include <stdint.h>

#include <llvm/IR/IRBuilder.h>

namespace llvm {
class Module;
class Type;
class Value;
} // namespace llvm

namespace vexa {

// A varying load: intrinsic 1520 overloaded on the result type with the
// control word (b << 16) | (a & 0xFFFF) as an i64, the sample value and
// the address.
llvm::CallInst *vexa_emit_intrinsic_1520(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t A, uint32_t B, llvm::Value *Sample, llvm::Value *Address);

} // namespace vexa

#endif
