#ifndef VEXA_ESSL_LAYOUT_STATE_H
#define VEXA_ESSL_LAYOUT_STATE_H

// What layout declarations fix for the whole shader: the tessellation and
// geometry settings, the number of views, and the names of the members of
// interface blocks declared without an instance name.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"

struct essl_node;

// Input primitives of geometry shaders.
#define ESSL_PRIMITIVE_NONE 0u
#define ESSL_PRIMITIVE_POINTS 1u
#define ESSL_PRIMITIVE_LINES 2u
#define ESSL_PRIMITIVE_TRIANGLES 3u
#define ESSL_PRIMITIVE_LINES_ADJACENCY 4u
#define ESSL_PRIMITIVE_TRIANGLES_ADJACENCY 6u
// Output primitives.
#define ESSL_OUTPUT_POINTS 1u
#define ESSL_OUTPUT_LINE_STRIP 2u
#define ESSL_OUTPUT_TRIANGLE_STRIP 3u

struct essl_shader_layout_state {
    // Block member name -> block symbol.
    cmpbep_dict *block_member_names;
    // The most recent standalone "in" layout declaration; later local sizes
    // must agree with it.
    essl_node *input_layout;
    uint32_t early_fragment_tests;
    uint32_t blend_support;
    // 1 triangles, 2 quads, 3 isolines; 0 undeclared.
    uint32_t tess_mode;
    uint32_t point_mode;
    uint32_t output_patch_vertices;
    uint32_t num_views;
    // 0xffff while undeclared.
    uint32_t invocations;
    uint32_t max_vertices;
    // 1 equal_spacing; 0 undeclared.
    uint32_t vertex_spacing;
    // 2 ccw; 0 undeclared.
    uint32_t ordering;
    uint32_t input_primitive;
    uint32_t output_primitive;
    // Copied into the front-end result as they stand.
    uint8_t result_flag;
    // Read by the compile entry points.
    uint8_t disallow_contract;
    // An output is declared with the yuv layout.
    uint8_t yuv_output;
};

#endif
