// The system-call seam between BASE and the device.

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "platform/kgate/vexa_kgate.h"

namespace {

int basep_libc_open(const char *path, int flags)
{
    return open(path, flags);
}

int basep_libc_ioctl(int fd, unsigned long request, void *arg)
{
    return ioctl(fd, request, arg);
}

const base_syscalls *basep_sys_table;
pthread_once_t basep_sys_once = PTHREAD_ONCE_INIT;

void basep_sys_choose(void)
{
    uint8_t standin = 0;
    bool use = cdbg_env_get_bool("VEXA_KGATE_STANDIN", &standin) == 2 && standin != 0;
    __atomic_store_n(&basep_sys_table, use ? &basep_syscalls_kgate : &basep_syscalls_libc, __ATOMIC_RELEASE);
}

} // namespace

const base_syscalls basep_syscalls_libc = {basep_libc_open, close, fstat, basep_libc_ioctl, mmap, munmap, read};
const base_syscalls basep_syscalls_kgate = {kgate_open, kgate_close,  kgate_fstat, kgate_ioctl,
                                            kgate_mmap, kgate_munmap, kgate_read};

const base_syscalls *basep_sys(void)
{
    const base_syscalls *table = __atomic_load_n(&basep_sys_table, __ATOMIC_ACQUIRE);
    if (table != nullptr)
        return table;
    pthread_once(&basep_sys_once, basep_sys_choose);
    return __atomic_load_n(&basep_sys_table, __ATOMIC_ACQUIRE);
}

void basep_syscalls_override(const base_syscalls *table)
{
    if (table == nullptr) {
        basep_sys_choose();
        return;
    }
    pthread_once(&basep_sys_once, basep_sys_choose);
    __atomic_store_n(&basep_sys_table, table, __ATOMIC_RELEASE);
}
