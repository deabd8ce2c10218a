#ifndef VEXA_CMAR_KERNEL_H
#define VEXA_CMAR_KERNEL_H

// The backend thread's view of the kernel connection: the event
// descriptor, the 24-byte job events and the termination notice. The
// operations sit in a table so that tests can stand a device of their own
// behind the backend thread.

#include <stdint.h>

#include "base/src/vexa_base.h"

struct cctx_device_context;

// Code bits 11-12 of a job event.
#define CMARP_JD_EVENT_CLASS_MASK 0x1800u

struct cmarp_kernel_ops {
    int (*event_fd)(cctx_device_context *ctx);
    uint64_t (*event_read)(cctx_device_context *ctx, base_jd_event *events, uint64_t capacity);
    void (*event_term)(cctx_device_context *ctx);
    uint32_t (*jd_submit)(cctx_device_context *ctx, const base_jd_atom *atoms, uint32_t count);
};
// BASE's operations unless a test installed others.
extern cmarp_kernel_ops cmarp_kernel_ops_current;

#endif
