#ifndef VEXA_GLES_BACKEND_STANDIN_H
#define VEXA_GLES_BACKEND_STANDIN_H

// The GPU back end's static table set-up that the GLES layer runs at load
// time, until the back end provides it.

void gfx_static_table_init(void);

#endif
