/*
 * Declares two constant lookup tables, one describing message kinds and one giving names to
 * argument values, as plain records of numbers and strings with fixed lengths.
 */
#ifndef VEXA_CINSTR_TL_TABLES_H
#define VEXA_CINSTR_TL_TABLES_H

#include <stdint.h>

#include "cinstr/src/vexa_cinstr_internal.h"

struct cinstrp_tl_kind {
    uint32_t id;
    const char *name;
    const char *description;
    const char *format;
    const char *arguments;
};

struct cinstrp_tl_value {
    const char *argument;
    uint32_t value;
    const char *name;
};

extern const cinstrp_tl_kind cinstrp_tl_kinds[CINSTR_TL_MESSAGE_KIND_COUNT];
extern const cinstrp_tl_value cinstrp_tl_values[CINSTR_TL_VALUE_RECORD_COUNT];

#endif
