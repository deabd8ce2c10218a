#ifndef VEXA_CCTX_MODULE_TABLE_H
#define VEXA_CCTX_MODULE_TABLE_H

// The module table of the device context. It names every module's entry, so
// it lives here, above all of them, where the deliverables are linked.

#include "device/vexa_cctx.h"

extern const cctx_module_desc cctx_module_table[CCTX_MODULE_COUNT];

// What cctx_device_context_create and cctx_get_global create with: the
// table, the GL executor, the unload quiescing of the command runtime and
// the kernel's memory-usage profile.
extern const cctxp_creation_ops cctxp_default_ops;

#endif
