// Stand-in until the blit engine builds the internal programs of a
// subpass: none are prepared.

#include "gfx/blit/vexa_blit_pass.h"

void gfx_blit_subpass_programs_setup(gfx_pass_begin_object *) {}
