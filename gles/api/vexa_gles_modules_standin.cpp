// Stand-ins of the context modules whose state blocks are not written yet.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_standin.h"

GLES_STANDIN_MODULE(gles1_state_init, gles1_state_term)
