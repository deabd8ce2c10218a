#ifndef VEXA_GLES_PROGRAM_BINARY_H
#define VEXA_GLES_PROGRAM_BINARY_H

// Program binaries: the VPB2 container every successful link leaves in its
// link result, glGetProgramBinary handing it out and glProgramBinary
// linking a program from one.

#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "gles/framebuffer/vexa_gles_program.h"

// Writes the container of a link into its new result, from the stage
// binaries the link state kept. False when memory ran out.
bool gles_program_binary_produce(gles_context *ctx, gles_link_result *result, const cpom_program *link_state,
                                 const cutils_strdict *bindings, uint8_t separable);

// When the container's separable word is found, it becomes the program's
// GL_PROGRAM_SEPARABLE parameter and the flag in effect.
bool vpb2_read_separable(gles_program_object *program, const void *binary, uint64_t length);
// Enters a BATT payload's bindings; false with the GL error reported.
bool vpb2_read_attrib_bindings(gles_context *ctx, const void *payload, uint32_t size, cutils_strdict *bindings);

#endif
