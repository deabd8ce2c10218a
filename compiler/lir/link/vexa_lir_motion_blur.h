#ifndef VEXA_LIR_MOTION_BLUR_H
#define VEXA_LIR_MOTION_BLUR_H

// motion_blur_opt (lir_pass_motion_blur_opt, compiler/lir/core/vexa_lir_pass.h):
// a four-tap blur along a velocity read from a texture gets a one-sample
// path for pixels that do not move, in a "<name>_nolod" variant of the
// function, beside the untouched function. false means memory ran out or an
// IR service failed.

#include "compiler/lir/vexa_lir.h"

// Rewrites at most one sum of the state's current function; *changed (when
// given) tells whether it did.
bool motion_blur_rewrite(lir_pass_state *state, uint8_t *changed);
// An untouched copy under the function's name leads the module's function
// list; the function itself becomes "<name>_nolod" with "gfx.is_no_lod".
bool lir_function_split_nolod_variant(lir_function *function);
// Texture operations 164 to 167 that were pinned for their implicit level
// of detail leave the side-effect order.
bool lir_function_unpin_derivative_samples(lir_function *function, cmpbep_pool *pool);

#endif
