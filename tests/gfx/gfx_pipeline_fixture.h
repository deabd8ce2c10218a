#ifndef TEST_GFX_PIPELINE_FIXTURE_H
#define TEST_GFX_PIPELINE_FIXTURE_H

// The smallest pipeline a draw can be emitted with.

#include <string.h>

#include "gfx/draw/vexa_gfx_pipeline.h"

namespace gfx_test {

// A triangle pipeline of a vertex and fragment program: a vertex and a
// tiler job for one view, and the render state block.
inline void PlainPipeline(gfx_pipeline *pipeline, gfx_pipeline_program *program)
{
    memset(pipeline, 0, sizeof *pipeline);
    program->slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
    pipeline->program = program;
    pipeline->input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
    pipeline->needs_vertex_job = 1;
    gfxp_pipeline_add(&pipeline->requirements, 576 + 64, 64);
    gfxp_pipeline_add(&pipeline->requirements, 16 + 128, 64);
}

} // namespace gfx_test

#endif
