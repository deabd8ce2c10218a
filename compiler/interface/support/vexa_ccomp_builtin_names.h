#ifndef VEXA_CCOMP_BUILTIN_NAMES_H
#define VEXA_CCOMP_BUILTIN_NAMES_H

// Names of the stage-dependent built-in uniforms: the base name followed by
// the stage kind's suffix. Static strings.

#include <stdint.h>

const char *cmpbep_builtin_name_ssbo(uint32_t stage_kind);
// NULL for a stage kind without one (blend and unknown kinds).
const char *cmpbep_builtin_name_image_sizes(uint32_t stage_kind);
const char *cmpbep_builtin_name_texture_sizes(uint32_t stage_kind);
const char *cmpbep_builtin_name_color_space_coeff(uint32_t stage_kind);

#endif
