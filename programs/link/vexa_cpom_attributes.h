#ifndef VEXA_CPOM_ATTRIBUTES_H
#define VEXA_CPOM_ATTRIBUTES_H

// Vertex attributes of a link: whether the bound and explicit locations
// can all be satisfied below the attribute limit, and the masks the link
// derives from the interface lists (input locations, inputs copied to
// varyings, fragment output words).

#include <stdint.h>

#include "programs/link/vexa_cpom_link.h"

struct cctx_device_context;
struct cpom_log;
struct cpom_linked_program;
struct cutils_strdict;

// The limit table's entry of vertex attribute locations.
enum : uint32_t { CPOM_LIMIT_VERTEX_ATTRIBS = 74 };

// -> 0, 2 out of memory, 3 with the failures in the log. The dictionary
// maps attribute names to bound locations (the value is the location).
uint32_t cpom_attribute_check_bindings(cctx_device_context *ctx, const cpom_symbol_list *attributes,
                                       const cutils_strdict *bindings, cpom_log *log, uint32_t language,
                                       const uint32_t *limits);
// The same, handing out the API-to-binary map (2M entries of the chunk
// pool) so that tests can see where attributes were fitted.
uint32_t cpomp_attribute_check_bindings_map(cctx_device_context *ctx, const cpom_symbol_list *attributes,
                                            const cutils_strdict *bindings, cpom_log *log, uint32_t language,
                                            const uint32_t *limits, const int32_t **api_to_binary);
void cpom_attribute_log_initial_offset(cpom_log *log, const char *name, uint32_t language);
void cpom_attribute_log_exceeded(cpom_log *log, const char *name, uint32_t language);

// Bits of the addresses of the entries with storage (a matrix one per
// column), modulo 32.
uint32_t cpom_symbol_list_location_mask(const cpom_symbol_list *list);
// Resolves the varyings' pass-through tables against the vertex inputs
// -> 0, 2, or 3 for a name no input has.
uint32_t cpom_link_resolve_name_references(cpom_link_arena *arena, cpom_symbol_list *inputs,
                                           cpom_symbol_list *varyings);
void cpom_link_reference_masks(cpom_linked_program *linked, const cpom_symbol_list *inputs,
                               const cpom_symbol_list *varyings);
void cpom_fragment_output_masks(const cmpbe_chunk_CFRA *fragment, uint32_t *output_word, uint32_t *component_mask,
                                uint32_t *render_target_bits, uint32_t *render_target_count);

#endif
