#ifndef VEXA_LLX_METADATAP_H
#define VEXA_LLX_METADATAP_H

// What the carriers share with the text form and the deep copy of records.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <stddef.h>

namespace vexa {

// The record size of a carrier kind; 0 for any other number.
size_t recordSize(unsigned Kind);
// The YAML document of a record of Kind.
std::string recordToYaml(unsigned Kind, void *Record, RecordArenaBinding *Binding);
// A record of Kind read from Text into the binding's arena; null when the
// text holds no document or the record cannot be allocated.
void *recordFromYaml(unsigned Kind, llvm::StringRef Text, RecordArenaBinding &Binding);
// The deep copy of a record of Kind.
bool copyRecord(unsigned Kind, void *Dst, const void *Src, cmpbep_pool *Arena);

} // namespace vexa

#endif
