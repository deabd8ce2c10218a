#include "compiler/llvm-changes/vexa_llx_vbs2_writer.h"

#include <llvm/MC/MCValue.h>

// Stand-in: the symbols, relocations and bytes of a vbs2 object are the code
// emission's, which replaces these. Until then the writer binds nothing,
// records no relocation and writes no byte.

namespace vexa {

void VBS2ObjectWriter::executePostLayoutBinding(llvm::MCAssembler &, const llvm::MCAsmLayout &) {}

void VBS2ObjectWriter::recordRelocation(llvm::MCAssembler &, const llvm::MCAsmLayout &, const llvm::MCFragment *,
                                        const llvm::MCFixup &, llvm::MCValue, uint64_t &)
{
}

uint64_t VBS2ObjectWriter::writeObject(llvm::MCAssembler &, const llvm::MCAsmLayout &)
{
    return 0;
}

} // namespace vexa
