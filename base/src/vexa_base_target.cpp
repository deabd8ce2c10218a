// Build settings: the GPU this build is for and the identifiers it reports.

#include "base/src/vexa_base_internal.h"

#ifndef VEXA_RELEASE_ID
#define VEXA_RELEASE_ID "r1p0-00rel0"
#endif
#ifndef VEXA_INTEGRATOR_KEY
#define VEXA_INTEGRATOR_KEY "00000000"
#endif
#ifndef VEXA_GPU_MODEL_KEY
#define VEXA_GPU_MODEL_KEY 0x90030000u
#endif

const basep_build_target basep_target = {VEXA_GPU_MODEL_KEY, 1, 0, 0, 15};
const char basep_release_id[] = VEXA_RELEASE_ID;
const char basep_integrator_key[] = VEXA_INTEGRATOR_KEY;

static_assert(sizeof basep_release_id == 12, "the version-text prefix is 14 characters");
