#include "cdbg/src/vexa_cdbg.h"

namespace {

// One 32-byte slot per module id, as the permission parser matches them.
const char cdbgp_module_names[CDBG_MODULE_COUNT][32] = {
    "UNKNOWN", "BASE",       "CCTX",     "CDBG",   "CDEPS",   "CDSB",
    "CFRAME",  "CINSTR",     "CMAR",     "CMATH",  "CMEM",    "COBJ",
    "CPOM",    "CSTATE",     "CUTILS",   "EGL",    "GLES",    "CL",
    "COMP",    "GPU",        "OSU",      "STDLIB", "VG",      "CMEMBASEALLOC",
    "VK",      "VKPPLCACHE", "VKDRMMOD", "GFX",    "GFXPROG", "GFXSHADERBINCACHE",
    "HAL",     "CLPOM",
};

} // namespace

const char *cdbg_module_get_name(uint32_t id)
{
    return id < CDBG_MODULE_COUNT ? cdbgp_module_names[id] : cdbgp_module_names[0];
}
