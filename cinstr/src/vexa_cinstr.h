#ifndef VEXA_CINSTR_H
#define VEXA_CINSTR_H

// CINSTR: the driver's timeline instrumentation. While the roles word of the
// process-wide settings is not zero, the driver streams a timeline of its own
// objects (and the kernel's timeline stream) to one profiling tool connected
// over a local socket. Nothing is written to files.

#include <stdint.h>

#include "cutils/vexa_status.h"
#include "device/vexa_cctx.h"
struct cinstr_instrumentation;

// Role bit that switches on the OpenCL timeline.
#define CINSTR_ROLE_CL 0x8u

// Per device context.
struct cinstr_context {
    uint8_t initialised;
    // Whether this context holds a settings reference: a creation that fails
    // before CINSTR came up still runs the hook's terminator, which must not
    // drop another context's reference.
    uint8_t settings_held;
    cinstr_instrumentation *instrumentation; // a reference on the process's object, or null
};

inline cinstr_context *cinstrp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cinstr_context>(ctx->cinstr);
}

// Module-table entries "CINSTR" and the terminator of "CINSTR_BASE_TERM_HOOK".
bool cinstr_module_init(cctx_device_context *ctx);
void cinstr_module_term(cctx_device_context *ctx);
void cinstr_base_term_hook_term(cctx_device_context *ctx);
// The "TL" entry.
bool cctxp_tl_init(cctx_device_context *ctx);
void cctxp_tl_term(cctx_device_context *ctx);

// Process-wide settings, read when the first reference is taken.
struct cinstr_settings {
    // roles stays last: it is cleared on its own, atomically.
    char test_name[256];
    char output_dir[512];
    uint8_t lossless;
    uint32_t autoflush_ms;
    char file_prefix[1024];
    uint32_t roles;
};
void cinstr_settings_acquire(void);
void cinstr_settings_release(void);
// The settings as they stand; zeroed while nobody holds a reference.
const cinstr_settings *cinstr_settings_get(void);
// The roles word: callers test their bits before writing timeline messages.
uint32_t cinstr_tl_flags_get(void);
// Roles that select the announcements of the driver's own objects (contexts,
// workers, queues, commands, events, dependencies, atoms).
#define CINSTR_TL_OBJECT_ROLES 0x3fu
// One load and a test, so that hot paths pay nothing more while recording is off.
inline bool cinstr_tl_objects_selected(void)
{
    return (cinstr_tl_flags_get() & CINSTR_TL_OBJECT_ROLES) != 0;
}

// 0, or 3 when recording is on and the instrumentation could not be made.
VEXA_MUST_CHECK uint32_t cinstr_instrumentation_acquire(cctx_device_context *ctx, cinstr_instrumentation **out);
void cinstr_instrumentation_release(void);

// Timeline writers of the process stream: 0 written, 3 dropped (no stream,
// no tool connected, or the message cannot fit a packet). Objects are sent
// by address.
uint32_t cinstr_tl_new_ctx(const void *ctx);
uint32_t cinstr_tl_attrib_ctx_api_type(const void *ctx, uint32_t api_type);
uint32_t cinstr_tl_attrib_ctx_ctx_nr(const void *ctx, uint32_t ctx_nr);
uint32_t cinstr_tl_ret_ctx_ctx(const void *ctx1, const void *ctx2);
uint32_t cinstr_tl_new_queue(const void *queue);
uint32_t cinstr_tl_attrib_queue_device_name(const void *queue, const char *device_name);
uint32_t cinstr_tl_ret_queue_ctx(const void *queue, const void *ctx);
uint32_t cinstr_tl_new_command(const void *command);
uint32_t cinstr_tl_attrib_command_api_name(const void *command, uint32_t api_name);
uint32_t cinstr_tl_new_event(const void *event);
uint32_t cinstr_tl_ret_event_ctx(const void *event, const void *ctx);
uint32_t cinstr_tl_dep_event_command(const void *event, const void *command, uint32_t implicit_dependency);
uint32_t cinstr_tl_ret_closure_atom(const void *closure, const void *atom);
uint32_t cinstr_tl_ret_closure_lpu(const void *closure, const void *lpu);
uint32_t cinstr_tl_del_ctx(const void *ctx);
uint32_t cinstr_tl_del_queue(const void *queue);
uint32_t cinstr_tl_del_command(const void *command);
uint32_t cinstr_tl_del_event(const void *event);
uint32_t cinstr_tl_nret_closure_atom(const void *closure, const void *atom);
uint32_t cinstr_tl_nret_closure_lpu(const void *closure, const void *lpu);
uint32_t cinstr_tl_del_kernel(const void *kernel);
uint32_t cinstr_tl_attrib_thread_api_name(uint32_t api_name);
uint32_t cinstr_tl_emit_msg38(const void *queue);
uint32_t cinstr_tl_attrib_closure_timestamps(const void *closure, uint64_t start, uint64_t end);
// A finished command lets go of its work.
uint32_t cinstr_tl_nret_closure_command(const void *closure, const void *command);

// Combined writers: one reservation, one timestamp; each flag selects one
// message, in the order of the parameters.
uint32_t cinstr_tl_atom_created(bool sel_new, bool sel_ret, const void *atom, uint32_t atom_nr, uint32_t atom_type,
                                uint32_t atom_subtype, const void *ctx);
uint32_t cinstr_tl_atom_released(bool sel_nret, bool sel_del, const void *atom, const void *ctx);
uint32_t cinstr_tl_closure_created(bool sel_new, bool sel_ret, const void *closure, const void *command);
uint32_t cinstr_tl_lpu_created(bool sel_new, bool sel_link, bool sel_nr, const void *lpu, const void *ctx,
                               uint32_t lpu_nr);
uint32_t cinstr_tl_command_api_event(bool sel_api, bool sel_event, const void *command, uint32_t api_name,
                                     const void *event, const void *ctx);
uint32_t cinstr_tl_command_queued(bool sel_ret, bool sel_dep, const void *command, const void *queue,
                                  const void *event);
uint32_t cinstr_tl_closure_kernel_command_event(bool sel_kernel, bool sel_api, bool sel_event, const void *closure,
                                                const void *kernel, const void *command, uint32_t api_name,
                                                const void *event, const void *ctx);
uint32_t cinstr_tl_ctx_created(bool sel_new, bool sel_type, bool sel_version, bool sel_ret, const void *ctx,
                               uint32_t api_type, uint32_t api_version, const void *parent);
uint32_t cinstr_tl_ctx_deleted(bool sel_del, const void *ctx);
uint32_t cinstr_tl_kernel_created(bool sel_new, bool sel_name, const void *kernel, const char *name);
uint32_t cinstr_tl_emit_msg36_37(bool sel_api, bool sel_block, uint32_t api_name, const void *queue);

#endif
