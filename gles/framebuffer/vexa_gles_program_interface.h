#ifndef VEXA_GLES_PROGRAM_INTERFACE_H
#define VEXA_GLES_PROGRAM_INTERFACE_H

// The interface of a linked program as the application queries it: the GL
// type of a variable and the combined uniform index space (samplers, active
// default-block uniforms, uniform-block members, atomic counters, images).

#include <stdint.h>

#include "programs/link/vexa_cpom_query.h"

struct cpom_symbol;

// The GL type of a variable and, for arrays, the element count as the size
// (1 otherwise). An opaque kind without a GL type leaves *type untouched.
void gles_variable_get_gl_type(const cpom_symbol *entry, uint32_t *type, int32_t *size);

// Parts of the combined uniform index space, in its order.
#define GLES_UNIFORM_PART_SAMPLERS 0u
#define GLES_UNIFORM_PART_DEFAULT 1u
#define GLES_UNIFORM_PART_MEMBERS 2u
#define GLES_UNIFORM_PART_COUNTERS 3u
#define GLES_UNIFORM_PART_IMAGES 4u
#define GLES_UNIFORM_PARTS 5u

struct gles_uniform_space {
    cpom_symbol_table members; // the uniform blocks read as one table
    const cpom_symbol_table *tables[GLES_UNIFORM_PARTS];
    uint32_t counts[GLES_UNIFORM_PARTS];
    uint32_t total;
};

void gles_uniform_space_init(gles_uniform_space *space, const cpom_resource_tables *tables);
// The part and position within it of a combined index; false past the end.
bool gles_uniform_space_locate(const gles_uniform_space *space, uint32_t index, uint32_t *part, uint32_t *within);
// The combined index of a name ("a" also finds "a[0]"), or -1.
int32_t gles_uniform_space_index_of_name(const gles_uniform_space *space, const char *name);

#endif
