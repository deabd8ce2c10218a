#ifndef VEXA_COBJ_CLEAR_H
#define VEXA_COBJ_CLEAR_H

#include <stdint.h>

// The clear colours of a render pass, one per render target: floats for
// normalised and floating-point formats, integers (unsigned for UINT ids,
// signed for SINT ids) for integer formats, as raw 32-bit channel values.
struct cobj_clear_colour_block {
    uint32_t colour[8][4];
};

// The 128-bit tile-buffer pattern of clear colour `index` for format `id`;
// all zero for ids without a clear layout.
void cobj_gpu_format_pack_clear_colour(uint16_t id, const cobj_clear_colour_block *block, uint32_t index,
                                       uint32_t out[4]);

#endif
