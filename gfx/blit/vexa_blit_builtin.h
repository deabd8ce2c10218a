#ifndef VEXA_BLIT_BUILTIN_H
#define VEXA_BLIT_BUILTIN_H

// The driver's precompiled built-in programs: identifier (0 to 132), the
// program's binary record, its stage kind and its name.

#include <stdint.h>

struct gfx_builtin_program_entry {
    uint32_t id;
    const void *binary;
    uint8_t kind;
    const char *name;
};

extern const gfx_builtin_program_entry *const gfx_builtin_program_table;
extern const uint32_t gfx_builtin_program_count;

#endif
