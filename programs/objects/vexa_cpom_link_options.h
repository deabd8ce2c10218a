#ifndef VEXA_CPOM_LINK_OPTIONS_H
#define VEXA_CPOM_LINK_OPTIONS_H

// What a compile or link asks of the program compiler beyond the stages:
// attribute bindings, transform-feedback varyings, the build digest that
// keys cached results to this driver build, and the separable flag. The
// GPU back end reads it, so this header includes nothing above the back end.

#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"

#define CPOM_BUILD_DIGEST_SIZE 20u

// Zero-filled by the caller, then set field by field.
struct cpom_link_options {
    cutils_strdict *attribute_bindings; // or NULL
    uint32_t varying_count;
    uint8_t buffer_mode;
    uint8_t xfb_stage;
    const char *const *varying_names;
    uint8_t build_digest[CPOM_BUILD_DIGEST_SIZE];
    uint8_t separable;
};

#endif
