#ifndef VEXA_ESSL_LITERAL_H
#define VEXA_ESSL_LITERAL_H

// Conversion of number literal texts to their 32-bit values.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/interface/vexa_ccomp_error.h"

// The text may carry the u suffix. 0 after reporting a literal out of range
// (under the caller's message code) or when memory ran out.
int essl_parse_integer_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t version,
                               uint32_t position, const char *text, int32_t length, uint32_t *value);
// The text may carry the f suffix.
int essl_parse_float_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t position, const char *text,
                             int32_t length, float *value);

#endif
