#ifndef VEXA_PASSES_MODULE_METADATA_H
#define VEXA_PASSES_MODULE_METADATA_H

// The module record as the passes read it: which stage a module is, the
// preload record its functions get, its texture-size symbol, the register
// extent of its locations, and the hardware version from a GPU id.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/StringRef.h>

#include <stdint.h>

namespace llvm {
class MDNode;
class Module;
} // namespace llvm

namespace vexa {

// The preload record of a stage's functions, one of the BFRE alternatives.
enum class VexaPreloadKind { Blend, Compute, Fragment, Vertex };

// The module record of "module_metadata"; null when there is none.
VexaModuleMetadata *vexa_module_record(const llvm::Module &M);

// The stage of a module record is the first of ccom, cfra, cver, ctsc, ctse
// and cgeo that is set; cble counts only when none is. A module without a
// record or without a stage has the compute preload and no texture-size
// symbol.
VexaPreloadKind vexa_module_preload_kind(const VexaModuleMetadata *Record);
// The common record (language and the like) of that stage part; null
// without a record or a stage.
const cmpbe_chunk_CMMN *vexa_module_stage_common(const VexaModuleMetadata *Record);
llvm::StringRef vexa_module_texture_sizes_name(const VexaModuleMetadata *Record);
// The language code (lang) of the stage; false, with 0, without a stage.
bool vexa_module_stage_language(const VexaModuleMetadata *Record, uint32_t &Language);

// The "symbols" entry of the module's texture-size symbol: the first whose
// record bears exactly the stage's name; null when there is none.
llvm::MDNode *vexa_find_texture_sizes_symbol(const llvm::Module &M);

// The end of the highest register location of the module (the symbols'
// locations, then the module options' register and preload locations), in
// groups of eight register units rounded up; 0 when nothing is located.
uint32_t vexa_symbols_register_extent(const llvm::Module &M);

// The hardware version of a GPU id: minor in bits 0 to 7, major in bits 8 to
// 15, and the core from the byte above them. False, with vehw all zero, for
// a core byte of no supported GPU.
bool vexa_decode_gpu_id(cmpbe_chunk_VEHW &Vehw, uint32_t GpuId);

} // namespace vexa

#endif
