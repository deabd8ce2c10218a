#ifndef VEXA_VBS2_READER_H
#define VEXA_VBS2_READER_H

// Internal entry of the reader: any block kind by its catalogue id, header
// included.

#include "compiler/vbs2/vexa_vbs2_catalogue.h"

u32 vbs2p_read_block(vbs2_stream *stream, u32 id, void *record);

#endif
