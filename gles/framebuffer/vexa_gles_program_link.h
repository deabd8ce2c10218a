#ifndef VEXA_GLES_PROGRAM_LINK_H
#define VEXA_GLES_PROGRAM_LINK_H

// The back end of every link (glLinkProgram, program binaries, shader
// programs of pipelines): the CPOM link of the given stages and the new
// link result installed in the program.

#include <stdint.h>

#include "gles/framebuffer/vexa_gles_program.h"

#define GLES_LINK_LIMIT_COUNT 89u

// The limits record every link hands to CPOM.
const uint32_t *gles_link_limits(void);

// Called with the program's mutex held; stages by shader type code (NULL
// where absent). True when the program got a new link result; false with
// the info log set (and a GL error only when memory ran out).
bool gles_program_link_stages(gles_context *ctx, gles_program_instance *instance,
                              cpom_shader *const stages[GLES_SHADER_TYPE_COUNT], const cutils_strdict *bindings);

#endif
