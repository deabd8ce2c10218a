#ifndef VEXA_CMAR_H
#define VEXA_CMAR_H

#include <stdint.h>

struct cctx_device_context;

struct cmar_executor;
typedef uint32_t (*cmar_executor_process_fn)(cmar_executor *executor, void *command);

bool cmar_module_init(cctx_device_context *ctx);
void cmar_module_term(cctx_device_context *ctx);
// Stops the backend thread before the context is torn down.
void cmar_backend_stop(cctx_device_context *ctx);
cmar_executor *cmar_gl_executor_create(cctx_device_context *ctx, cmar_executor_process_fn process, void *owner);
uint32_t cmar_gl_executor_process(cmar_executor *executor, void *command);

#endif
