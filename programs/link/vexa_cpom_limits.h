#ifndef VEXA_CPOM_LIMITS_H
#define VEXA_CPOM_LIMITS_H

// A linked program against the implementation limits of the resource-limit
// table: every exceeded limit is one log line.

#include <stdint.h>

#include "programs/objects/vexa_cpom_objects.h"

// The limit table's entries read by name here; per-stage groups start at
// these entries and are indexed by stage slot.
enum : uint32_t {
    CPOM_LIMIT_UNIFORM_COMPONENTS = 0,
    CPOM_LIMIT_UNIFORM_VECTORS = 6,
    CPOM_LIMIT_UNIFORM_BLOCKS = 12,
    CPOM_LIMIT_COMBINED_UNIFORM_COMPONENTS = 18,
    CPOM_LIMIT_SAMPLERS = 24,
    CPOM_LIMIT_IMAGES = 30,
    CPOM_LIMIT_STORAGE_BLOCKS = 36,
    CPOM_LIMIT_COUNTER_BUFFERS = 42,
    CPOM_LIMIT_COUNTERS = 48,
    CPOM_LIMIT_OUTPUT_COMPONENTS = 54,
    CPOM_LIMIT_INPUT_COMPONENTS = 60,
    CPOM_LIMIT_TOTAL_UNIFORM_BLOCKS = 66,
    CPOM_LIMIT_TOTAL_SAMPLERS = 67,
    CPOM_LIMIT_TOTAL_IMAGES = 68,
    CPOM_LIMIT_TOTAL_STORAGE_BLOCKS = 69,
    CPOM_LIMIT_TOTAL_COUNTER_BUFFERS = 70,
    CPOM_LIMIT_TOTAL_COUNTERS = 71,
    CPOM_LIMIT_OUTPUT_RESOURCES = 72,
    CPOM_LIMIT_VARYING_COMPONENTS = 73,
    CPOM_LIMIT_UNIFORM_LOCATIONS = 75,
    CPOM_LIMIT_UNIFORM_BLOCK_SIZE = 76,
    CPOM_LIMIT_STORAGE_BLOCK_SIZE = 77,
    CPOM_LIMIT_WORK_GROUP_SIZE = 78, // x, y, z
    CPOM_LIMIT_WORK_GROUP_INVOCATIONS = 81,
    CPOM_LIMIT_PATCH_COMPONENTS = 82,
    CPOM_LIMIT_TESS_CONTROL_TOTAL_OUTPUTS = 83,
    CPOM_LIMIT_GEOMETRY_VERTICES = 84,
    CPOM_LIMIT_GEOMETRY_TOTAL_OUTPUTS = 85,
    CPOM_LIMIT_TABLE_SIZE = 89,
};

// -> 0 or 3. The pipeline flag is kept for callers that would check the
// query tables instead of the lists; no caller sets it.
uint32_t cpom_link_check_limits(const cpom_linked_program *linked, const uint32_t *limits, cpom_log *log,
                                uint8_t pipeline, uint32_t language);
uint32_t cpom_link_check_uniform_locations(const cpom_linked_program *linked, const cpom_resource_list *list,
                                           const cpom_location_entry *entries, const uint32_t *limits, cpom_log *log);
uint32_t cpom_link_check_interface_components(const cpom_linked_program *linked, const cpom_interface_record *pair,
                                              uint32_t producer, uint32_t consumer, const uint32_t *limits,
                                              cpom_log *log, uint32_t language);

#endif
