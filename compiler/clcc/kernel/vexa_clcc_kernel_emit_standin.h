#ifndef VEXA_CLCC_KERNEL_EMIT_STANDIN_H
#define VEXA_CLCC_KERNEL_EMIT_STANDIN_H

// Stand-in for the object emission of the Drovane target machine: its
// addPassesToEmitFile writes object files through the ELF streamer, which
// refuses, until it writes them through its VBS2 streamer.

#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

namespace clcc {

// The passes that write the module's object file into `out`, verification
// off; true when they cannot be added (as addPassesToEmitFile answers).
bool add_object_emission_passes(llvm::TargetMachine &machine, llvm::legacy::PassManagerBase &passes,
                                llvm::raw_pwrite_stream &out);

} // namespace clcc

#endif
