#ifndef VEXA_GFX_CORE_RENDER_PASS_H
#define VEXA_GFX_CORE_RENDER_PASS_H

// Render pass descriptions live with the pass jobs in gfx/draw; the
// framebuffer code reaches them through this path.

#include "gfx/draw/vexa_gfx_render_pass.h"

#endif
