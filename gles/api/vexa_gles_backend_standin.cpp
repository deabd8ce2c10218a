// Stand-in of the GPU back end's static table set-up: there is no table yet.

#include "gles/api/vexa_gles_backend_standin.h"

void gfx_static_table_init(void) {}
