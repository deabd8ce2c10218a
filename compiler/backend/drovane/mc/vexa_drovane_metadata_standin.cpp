// Stand-in of the metadata emission's build entry: the module's own VBS2
// root, as the front end left it under "module_metadata", with no record
// filled and no completion registered.

#include "compiler/backend/drovane/mc/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/passes/vexa_passes_module_metadata.h"

cmpbe_chunk_VBS2 *drovane_emit_module_records(MCVBS2AssemblyState &, const llvm::Module &M, void *, cmpbep_pool *,
                                              void *)
{
    return vexa::vexa_module_record(M);
}
