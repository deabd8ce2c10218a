#ifndef VEXA_CLCC_BIFL_FINISH_H
#define VEXA_CLCC_BIFL_FINISH_H

// The last stage of the library's build: the OpenCL C parts, compiled for
// SPIR by Clang, linked and turned into a module of the target: its triple
// and layout, queue_t, clk_event_t and reserve_id_t in the global space as
// the front end gives them, the interface symbols in the runtime's space, the
// target intrinsics declared as the intrinsic table gives them, the plain C
// calling convention, "convergent" only where lanes must stay together, and
// "alwaysinline" on every definition not kept out of line.
// Every name of the manifest must have a definition.

#include <llvm/ADT/StringRef.h>

#include <string>
#include <vector>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

// The manifest's names in order: one per line, blanks around it dropped;
// blank lines and lines starting with '#' are none.
std::vector<std::string> bifl_read_manifest(llvm::StringRef text);

// Whether a function of this name keeps "convergent" for itself: barriers,
// work-group and sub-group functions and the library's lane primitives.
bool bifl_is_collective_name(llvm::StringRef name);

// True when finished; false with the reason in `error` (the module may be
// partly changed then).
bool bifl_finish_library(llvm::Module &module, const std::vector<std::string> &manifest, std::string *error);

} // namespace clcc

#endif
