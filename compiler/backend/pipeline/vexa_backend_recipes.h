#ifndef VEXA_BACKEND_RECIPES_H
#define VEXA_BACKEND_RECIPES_H

// The fourteen back-end pipelines as data. The fragment pipeline of the
// GLSL ES front end is the reference, written out in full; every other
// recipe is derived from it by a fixed set of edits by reference position
// (leaving entries out, inserting entries behind one, fusing the function
// groups a removed module pass separated, editing release pairs), so the
// recipes cannot drift apart.

#include "compiler/backend/pipeline/vexa_backend_pipeline_builder.h"

enum class VexaPipelineId : unsigned char {
    Fragment,
    FragmentGx01,
    SpirvFragment,
    SpirvFragmentGx01,
    FixedFunction,
    FixedFunctionGx01,
    Geometry,
    GeometryGx01,
    Blend,
    BlendGx01,
    Vertex,
    VertexGx01,
    Compute,
    Kind15,
};

enum : unsigned { VexaPipelineCount = 14 };

// The recipe of a pipeline; built on first use, constant from then on.
const VexaRecipe &vexa_backend_recipe(VexaPipelineId Id);

#endif
