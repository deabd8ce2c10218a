#ifndef VEXA_LIR_GEOMETRY_COUNT_H
#define VEXA_LIR_GEOMETRY_COUNT_H

// The steps of geometry_static_vertex_count (lir_pass_geometry_static_vertex_count,
// compiler/lir/core/vexa_lir_pass.h): the invocation arithmetic over built-in
// uniform 8, the lowering of the count and index slots (opcodes 225, 226)
// to output-buffer addresses, and the use of the recorded static counts in
// the output function. NULL and false mean a node could not be made.

#include "compiler/lir/vexa_lir.h"

// x * y * "gfx.geom.invocations", (x, y) the two words of element 64.
lir_node *geom_total_invocations(lir_pass_state *state, lir_block *block);
// a.y * w + a.x of the work-group id a and element 64's first word w; with
// two invocations or more, that times the invocation count plus the local
// invocation id.
lir_node *geom_invocation_index(lir_pass_state *state, lir_block *block);
bool geom_lower_output_addresses(lir_pass_state *state, lir_function *function);
// Reads the "geometry_info.*" entries back and rewrites the module's last
// function without "gfx.geometry_count".
bool geom_apply_static_counts(lir_pass_state *state);

#endif
