#ifndef VEXA_CPOM_LINK_DRIVER_H
#define VEXA_CPOM_LINK_DRIVER_H

// The GLSL ES linker: the compiled stages of one program, as parsed stage
// binaries, become its linked program (resource lists, location tables,
// query tables, varying tables and the stage values the back end needs).
// Every problem is a line of the link log.

#include <stdint.h>

#include "programs/link/vexa_cpom_link.h"

struct cctx_device_context;
struct cpom_linked_program;
struct cpom_log;
struct cpom_xfb_request;
struct cutils_strdict;

// Takes the stage chunks of the six roots (one per slot) into the input
// and checks that the stages agree in language and hardware -> 0 or 3.
uint32_t cpom_link_collect_stages(const cmpbe_chunk_VBS2 *const roots[CPOM_SLOT_COUNT], cpom_link_input *input,
                                  cpom_log *log);
// -> 0 linked, 2 out of memory, 3 link failed (with the reasons in the log).
// On failure the caller releases the linked program.
uint32_t cpom_link_stages(cctx_device_context *ctx, cpom_linked_program *linked, cpom_link_input *input,
                          const cutils_strdict *bindings, const cpom_xfb_request *xfb, const uint32_t *limits,
                          cpom_log *log, uint8_t view_flag, uint8_t validate);

#endif
