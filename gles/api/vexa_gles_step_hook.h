#ifndef VEXA_GLES_STEP_HOOK_H
#define VEXA_GLES_STEP_HOOK_H

// The seam through which tests watch and fail named steps of the GLES
// modules (frame set-up, flushes, pool growth, surface lists): each such
// step asks the hook first, and a status other than 0 fails the step as
// its own failure would. Without a hook every step goes ahead.

#include <stdint.h>

// Called with the step's function name; its result is the status the step
// returns (steps that cannot fail ignore it). NULL: every step succeeds.
typedef uint32_t (*gles_step_hook_fn)(const char *function);
void gles_step_hook_set(gles_step_hook_fn hook);
uint32_t gles_step_hook_call(const char *function);

#endif
