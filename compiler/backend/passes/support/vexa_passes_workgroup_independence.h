#ifndef VEXA_PASSES_WORKGROUP_INDEPENDENCE_H
#define VEXA_PASSES_WORKGROUP_INDEPENDENCE_H

// Whether an entry function behaves the same however its invocations are
// grouped into workgroups: no barrier (llvm.drovane.1391), no
// workgroup-local memory (globals of address space 3), and every cluster
// operation (1399, 1660) spans exactly one workgroup.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <stdint.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace vexa {

// x * y * z of the compute part's workgroup size; 1 without a module
// record, a compute part or a workgroup size, or when the product is 0.
uint32_t vexa_module_workgroup_size(const llvm::Module &M);

// Whether a call of the first of Ids in F has a cluster size (1399's rule:
// operand 1 bits 3 to 5 give 2, 4, 8, then 16) other than W. A cluster size
// that is no constant counts as a mismatch.
bool vexa_cluster_size_mismatch(const llvm::Module &M, const intrinsic::ID *Ids, unsigned Count,
                                const llvm::Function &F, uint32_t W);

// The test for workgroup size W: false for a declaration, a module without
// record, a function that is not an entry of a stage that may merge
// workgroups (compute, OpenCL-style languages, geometry stages; not
// fragment or blend shaders), and a body that synchronises, uses local
// memory or clusters over other than W.
bool vexa_check_workgroup_independence(const llvm::Module &M, const llvm::Function &F, uint32_t W);

// The body part of the test alone (barrier, cluster sizes, local memory),
// which the callees of an entry must pass too.
bool vexa_body_is_workgroup_independent(const llvm::Module &M, const llvm::Function &F, uint32_t W);

// True at once when F's bfre already allows merging workgroups; otherwise
// the test for the module's workgroup size.
bool vexa_is_workgroup_independent(const llvm::Module &M, const llvm::Function &F);

} // namespace vexa

#endif
