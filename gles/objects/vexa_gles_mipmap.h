#ifndef VEXA_GLES_MIPMAP_H
#define VEXA_GLES_MIPMAP_H

// Mipmap generation of textures: the update around the GPU generation and
// the level chain it prepares.

#include <stdint.h>

struct gles_texture;

// Between the begin and end of an update: makes room for the levels above
// the base and gives the base size (width, height, depth), the layer count
// and the last level to generate. False: nothing to generate (an error
// may have been recorded).
bool gles_texture_prepare_mipmap_chain(gles_texture *texture, uint8_t *views_released, uint32_t size[3],
                                       uint32_t *layers, uint32_t *last);
void gles_texture_generate_mipmap(gles_texture *texture);

#endif
