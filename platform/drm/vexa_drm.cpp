// The seam between the window-system back ends and the DRM device: libdrm's
// calls, or the in-process model's, chosen once from the configuration.

#include "platform/drm/vexa_drm.h"

#include <fcntl.h>
#include <pthread.h>

#include "cdbg/src/vexa_cdbg.h"

namespace {

// Holds the pointer to the table of DRM calls in use and hands it out to callers. The first
// request picks libdrm or the in-process model from the configuration; later ones take the fast
// path of a single atomic load. An override replaces the pointer at any time, so a caller that
// kept an earlier table goes on using that one.
const vexa_drm_ops *drmp_table;
pthread_once_t drmp_once = PTHREAD_ONCE_INIT;

void drmp_choose(void)
{
    uint8_t standin = 0;
    bool use = cdbg_env_get_bool("VEXA_DRM_STANDIN", &standin) == 2 && standin != 0;
    __atomic_store_n(&drmp_table, use ? &vexa_drm_ops_standin : &vexa_drm_ops_libdrm, __ATOMIC_RELEASE);
}

int drmp_open_device(const char *path)
{
    return open(path, O_RDWR | O_CLOEXEC);
}

int drmp_open_busid(const char *busid)
{
    return drmOpen(nullptr, busid);
}

} // namespace

// Filled by position, so the entries must follow the member order of vexa_drm_ops.
const vexa_drm_ops vexa_drm_ops_libdrm = {drmGetBusid, drmFree,          drmSetInterfaceVersion, drmAuthMagic,
                                          drmGetMagic, drmGetVersion,    drmFreeVersion,         drmClose,
                                          drmIoctl,    drmp_open_device, drmp_open_busid};

const vexa_drm_ops *vexa_drm(void)
{
    const vexa_drm_ops *table = __atomic_load_n(&drmp_table, __ATOMIC_ACQUIRE);
    if (table != nullptr)
        return table;
    pthread_once(&drmp_once, drmp_choose);
    return __atomic_load_n(&drmp_table, __ATOMIC_ACQUIRE);
}

void vexa_drm_override(const vexa_drm_ops *table)
{
    // Uses up the once first: otherwise a thread already past the null check in vexa_drm could run
    // the choice later and overwrite the override.
    pthread_once(&drmp_once, drmp_choose);
    if (table == nullptr)
        drmp_choose();
    else
        __atomic_store_n(&drmp_table, table, __ATOMIC_RELEASE);
}
