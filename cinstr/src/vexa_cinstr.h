#ifndef VEXA_CINSTR_H
#define VEXA_CINSTR_H

#include <stdint.h>

struct cctx_device_context;

bool cinstr_module_init(cctx_device_context *ctx);
void cinstr_module_term(cctx_device_context *ctx);
void cinstr_base_term_hook_term(cctx_device_context *ctx);
// Timeline flags word of the process-wide instrumentation settings: its six
// low bits say which timeline messages are written.
uint32_t cinstr_tl_flags_get(void);

#endif
