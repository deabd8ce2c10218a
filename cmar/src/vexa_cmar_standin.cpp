// Stand-in module entry until the command runtime lands: it succeeds and keeps no state.

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"

#include <cstdlib>

struct cmar_executor {
    cctx_device_context *ctx;
    cmar_executor_process_fn process;
    void *owner;
};

bool cmar_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

// The terminator destroys the context's executors, the GL executor among them.
void cmar_module_term(cctx_device_context *ctx)
{
    free(ctx->gl_executor);
    ctx->gl_executor = nullptr;
}

void cmar_backend_stop(cctx_device_context *ctx)
{
    (void)ctx;
}

cmar_executor *cmar_gl_executor_create(cctx_device_context *ctx, cmar_executor_process_fn process, void *owner)
{
    auto *ex = static_cast<cmar_executor *>(calloc(1, sizeof(cmar_executor)));
    if (ex == nullptr)
        return nullptr;
    ex->ctx = ctx;
    ex->process = process;
    ex->owner = owner;
    return ex;
}

uint32_t cmar_gl_executor_process(cmar_executor *executor, void *command)
{
    (void)executor;
    (void)command;
    return 0;
}
