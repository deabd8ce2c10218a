#ifndef VEXA_BLIT_PRECOMPILED_H
#define VEXA_BLIT_PRECOMPILED_H

// The compact tables the built-in program trees are made from: one row per
// shader with the words that differ between shaders, grouped by family, and
// each family's code storage. The table builder turns every row into a
// complete record tree once, when the library is loaded.
//
// Machine code: every shader carries the code the build compiled from its
// GLSL ES source for each GPU model (vexa_blit_precompiled_code.h); a
// shader a model's compiler refused would keep a code object zero-filled
// but for its identifier in the first word, at the size the family gives
// for its code (constant data included). None is executed: the device
// stand-in runs no GPU code.

#include <stddef.h>
#include <stdint.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

// An identifier and the name it stands for.
#define GFXP_SHADER(name) GFX_SHADER_##name, #name

#define GFXP_NO_DATA_SECTION 0xffffffffu

struct gfxp_compute_row {
    uint32_t id;
    const char *name;
    uint32_t workgroup[3];
    uint32_t workgroup_local_size; // bytes of workgroup-shared memory
    uint32_t tls_size;             // bytes of thread storage per thread
    uint32_t registers;
    uint32_t rmu; // preloaded uniform registers
    uint16_t preload;
    uint32_t flags; // FSHA flags
    uint16_t used_sets;
    uint32_t code_size;
    uint32_t data_offset; // of the constant data in the code object
};

// A fragment shader's render-target and varying words.
struct gfxp_pdsc_words {
    uint8_t present;
    uint16_t varying0;
    uint16_t varying1;
    uint8_t primary_shader_wait;
};

struct gfxp_fragment_row {
    uint32_t id;
    const char *name;
    uint8_t rt_type; // scalar type written to render target 0, 0 for none
    uint8_t rt_size; // its scalar size
    uint16_t preload;
    uint32_t flags; // FSHA flags
    uint32_t rmu;
    gfxp_pdsc_words pdsc;
    const char *alpha_sampler; // the sampler alpha comes from, or NULL
    uint32_t code_size;
};

// Scalar types and sizes of render-target outputs.
#define GFXP_RT_NONE 0, 0
#define GFXP_RT_FLOAT 1, 2
#define GFXP_RT_SINT 2, 2
#define GFXP_RT_UINT 3, 2
#define GFXP_RT_HALF 1, 1
#define GFXP_NO_PDSC                                                                                                   \
    {                                                                                                                  \
        0, 0, 0, 0                                                                                                     \
    }
#define GFXP_PDSC(v0, v1, wait)                                                                                        \
    {                                                                                                                  \
        1, v0, v1, wait                                                                                                \
    }

struct gfxp_compute_family {
    const gfxp_compute_row *rows;
    uint32_t count;
    uint8_t *code; // every row's code object in row order
};

struct gfxp_fragment_family {
    const gfxp_fragment_row *rows;
    uint32_t count;
    uint8_t *code;
};

template <typename Row, size_t N> constexpr uint32_t gfxp_code_bytes(const Row (&rows)[N])
{
    uint32_t sum = 0;
    for (size_t i = 0; i < N; i++)
        sum += rows[i].code_size;
    return sum;
}

template <typename Row, size_t N> constexpr uint32_t gfxp_row_count(const Row (&)[N])
{
    return uint32_t(N);
}

// The symbols of a fragment shader: its samplers, its interpolated input
// and its uniform block with the registers that block is preloaded into.
struct gfxp_sampler_row {
    const char *name;
    uint32_t kind; // TPSA kind
    uint16_t unit; // texture unit, also its address and binding
};

// Layouts of the two-vector "constants" block: the components each kind
// of shader reads.
#define GFXP_COEF_NONE 0u
#define GFXP_COEF_2D 1u
#define GFXP_COEF_3D 2u
#define GFXP_COEF_DEPTH_STENCIL_3D 3u
// The mipmap shaders: a four-component input and, for odd source sizes,
// the one-vector "offset" block of which they read x, y or both.
#define GFXP_COEF_MIPMAP 4u
#define GFXP_COEF_MIPMAP_X 5u
#define GFXP_COEF_MIPMAP_Y 6u
#define GFXP_COEF_MIPMAP_XY 7u

struct gfxp_interface_row {
    uint32_t id;
    uint8_t coef; // GFXP_COEF_*
    uint8_t sampler_count;
    gfxp_sampler_row samplers[2]; // in symbol order
    const char *input;            // two-component float input, or NULL
};

struct gfxp_interface_family {
    const gfxp_interface_row *rows;
    uint32_t count;
};

// Gives the tree's common block and binary the row's symbols, uniform
// buffer sizes and register preloads. At most GFXP_INTERFACE_MAX rows.
#define GFXP_INTERFACE_MAX 64u
struct cmpbe_chunk_CMMN;
struct cmpbe_chunk_EBIN;
void gfxp_interface_attach(cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary, const gfxp_interface_row &row);

// The symbols of a copy or fill shader (identifiers 34 to 44 and 58); other
// identifiers are left alone.
void gfxp_copy_interface_attach(cmpbe_chunk_CMMN *common, uint32_t id);

// The storage buffers, address table, "default_uniform" block and preloads
// of the command-stream, draw-call, index-scan and pilot shaders; nothing
// for other identifiers.
void gfxp_pass_interface_attach(uint32_t id, cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary);

// The GLSL ES source of a command-stream shader that has one (the
// secondary execution), with its length; 0 for the others or when `size`
// bytes do not hold it with its terminator.
uint32_t gfxp_stream_source(uint32_t id, char *out, uint32_t size);

extern const gfxp_interface_family gfxp_blit_interfaces;
extern const gfxp_interface_family gfxp_readback_interfaces;
extern const gfxp_interface_family gfxp_mipmap_interfaces;

// Render-pass and command-stream shaders.
extern const gfxp_compute_family gfxp_stream_family;
// Buffer and image copies and fills.
extern const gfxp_compute_family gfxp_copy_family;
// The draw-time compute passes: tessellation, geometry, transform feedback,
// queries, draw-call jobs and adjacency removal.
extern const gfxp_compute_family gfxp_pass_family;
// Image blits.
extern const gfxp_fragment_family gfxp_blit_family;
// Tile readbacks.
extern const gfxp_fragment_family gfxp_readback_family;
// Mipmap generation.
extern const gfxp_fragment_family gfxp_mipmap_family;
// Pilot and state fragment shaders.
extern const gfxp_fragment_family gfxp_pilot_family;

#endif
