#ifndef VEXA_EGL_SYNC_H
#define VEXA_EGL_SYNC_H

// EGL sync objects: what display termination needs of them.

#include "egl/src/vexa_egl.h"

// Sync mutex held: drops the list's reference of every sync of the display and empties the
// list; waits still in progress keep their records until they return.
void eglp_sync_list_release_all(egl_display *display);

// Test seam: called by eglClientWaitSyncKHR and eglDupNativeFenceFDANDROID
// once they hold their sync without the display's use, before they wait.
typedef void (*eglp_sync_wait_hook)(void);
void eglp_sync_wait_hook_set(eglp_sync_wait_hook hook);

#endif
