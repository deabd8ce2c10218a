#ifndef VEXA_LIR_TEXT_DUMP_H
#define VEXA_LIR_TEXT_DUMP_H

// A readable rendering of an LIR token stream for tests and expected files:
// token spellings, one section, symbol, function header, block label, node
// or terminator per line, and node ids and block labels renumbered in the
// order the stream first names them, so that the rendering does not change
// when unrelated code makes more nodes or blocks.

#include <stddef.h>

#include <string>

std::string vexa_lir_text_dump(const void *data, size_t size);

#endif
