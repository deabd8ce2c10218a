#ifndef VEXA_CPOM_XFB_H
#define VEXA_CPOM_XFB_H

// Transform-feedback varyings: the names the application asked to capture,
// resolved against the outputs of the last pre-rasterisation stage and
// checked against the GL rules and limits.

#include <stdint.h>

#include "programs/link/vexa_cpom_symbol.h"

struct cctx_device_context;
struct cpom_log;
struct cpom_xfb_request;

struct cpom_xfb_table {
    uint32_t count;
    char **names;             // copies, cut to the name compare limit
    int32_t *first_locations; // -1 when unresolved
    int32_t *last_locations;
    cpom_symbol **symbols; // NULL when unresolved
    uint32_t buffer_mode;  // 0 interleaved, 1 separate
    uint32_t stage;        // slot of the capturing stage
};

// Entries of the resource-limit table read here.
enum : uint32_t {
    CPOM_LIMIT_XFB_INTERLEAVED_COMPONENTS = 86,
    CPOM_LIMIT_XFB_SEPARATE_ATTRIBS = 87,
    CPOM_LIMIT_XFB_SEPARATE_COMPONENTS = 88,
};

// Without a limit table the request is resolved but not checked.
// -> 0, 2 or 3; on failure the table is left empty.
uint32_t cpom_link_transform_feedback(cctx_device_context *ctx, cpom_xfb_table *table, const cpom_symbol_list *outputs,
                                      uint32_t slot, const cpom_xfb_request *request, const uint32_t *limits,
                                      cpom_log *log);
// Frees the arrays and empties the table.
void cpom_xfb_table_term(cpom_xfb_table *table);

#endif
