// The module table, and the creation entry points that run it.

#include "lib/vexa_cctx_module_table.h"
#include "base/src/vexa_base.h"
#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_module.h"
#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gfx/blend/vexa_cblend.h"
#include "gles/api/vexa_gles_device.h"
#include "memory/vexa_cmem.h"
#include "programs/vexa_cpom.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Describes the modules of a device context as rows of set-up entry, tear-down entry, name and API
// mask, and joins that table with an executor factory, a stop function and a memory-profile
// function in one default record. Creating a context and fetching the global one both pass this
// record on, so both work from the same table. Rows that have nothing to do at one end use the two
// stubs here in place of a null pointer.
bool cctxp_init_success(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cctxp_term_nothing(cctx_device_context *ctx)
{
    (void)ctx;
}

// Fixes the executor kind and the null last argument, which leaves the one-parameter form that the
// operations record takes.
cmar_executor *cctxp_gl_executor_create(cctx_device_context *ctx)
{
    return cmar_gl_executor_create(ctx, cmar_gl_executor, nullptr);
}

// Graphics for OpenGL ES and OpenCL; CPOM for OpenGL ES alone; CBLEND for
// OpenGL ES and the graphics modules.
constexpr uint32_t cctxp_gles_cl = CCTX_API_GLES | CCTX_API_OPENCL;
constexpr uint32_t cctxp_cblend = CCTX_API_GLES | CCTX_API_GRAPHICS;

} // namespace

// The array length comes from CCTX_MODULE_COUNT: a surplus row does not compile, but a forgotten
// one leaves a zeroed row with null entries at the end.
const cctx_module_desc cctx_module_table[CCTX_MODULE_COUNT] = {
    {cdbg_module_init, cdbg_module_term, "CDBG", CCTX_API_ANY},
    {cctxp_init_success, cinstr_base_term_hook_term, "CINSTR_BASE_TERM_HOOK", CCTX_API_ANY},
    {cctxp_base_init, base_context_term, "BASE", CCTX_API_ANY},
    {cinstr_module_init, cinstr_module_term, "CINSTR", CCTX_API_ANY},
    {cctxp_tl_init, cctxp_tl_term, "TL", CCTX_API_ANY},
    {cctxp_init_success, cctxp_term_nothing, "CINSTR_PLUG", CCTX_API_ANY},
    {base_cmem_module_init, cmem_module_term, "CMEM", CCTX_API_ANY},
    {cmar_module_init, cmar_module_term, "CMAR", CCTX_API_ANY},
    {cobj_module_init, cobj_module_term, "COBJ", cctxp_gles_cl},
    {cpom_module_init, cpom_module_term, "CPOM", CCTX_API_GLES},
    {cdeps_module_init, cdeps_module_term, "CDEPS", cctxp_gles_cl},
    {cblend_init, cblend_term, "CBLEND", cctxp_cblend},
    {vcl_module_init, vcl_module_term, "OPENCL", cctxp_gles_cl},
    {gles_device_state_init, gles_device_state_term, "OPENGLES", cctxp_gles_cl},
    {cctxp_init_success, cctxp_term_nothing, "CINSTR_PLUG_FRAMELESS", CCTX_API_ANY},
};

const cctxp_creation_ops cctxp_default_ops = {
    cctx_module_table, CCTX_MODULE_COUNT, cctxp_gl_executor_create, cmar_backend_stop, base_mem_profile_add,
};

cctx_device_context *cctx_device_context_create(uint32_t api_mask)
{
    return cctxp_device_context_create_with(api_mask, &cctxp_default_ops);
}

cctx_device_context *cctx_device_context_create_default(void)
{
    // Apart from CCTX_API_ANY, each mask in the table contains the OpenGL ES bit.
    return cctx_device_context_create(CCTX_API_GLES | CCTX_API_OPENCL);
}

cctx_device_context *cctx_get_global(void)
{
    return cctxp_global_get_with(&cctxp_default_ops);
}
