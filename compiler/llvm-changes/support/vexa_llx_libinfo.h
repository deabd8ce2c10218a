#ifndef VEXA_LLX_LIBINFO_H
#define VEXA_LLX_LIBINFO_H

// The library functions LLVM may assume for a target. Shader code has no C
// library: for the Drovane and Sylmark architectures no library function is
// available, so that no pass recognises a call as one or introduces one.
// Other triples get LLVM's answers unchanged.

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/PassManager.h>

namespace llvm {
class Triple;
} // namespace llvm

// LLVM's library information for T (the vector-library functions of the
// "vector-library" option included), with every library function made
// unavailable for the four own architectures.
llvm::TargetLibraryInfoImpl vexa_target_library_info(const llvm::Triple &T);

// Makes FAM's TargetLibraryAnalysis answer for T. Register before
// PassBuilder::registerFunctionAnalyses, which keeps an analysis already
// there; false when FAM had one already.
bool vexa_register_target_library_info(llvm::FunctionAnalysisManager &FAM, const llvm::Triple &T);

#endif
