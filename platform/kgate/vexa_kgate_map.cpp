// Mappings of the device: the tracking page at its fixed offset.

#include <errno.h>
#include <sys/mman.h>

#include "platform/kgate/vexa_kgate_internal.h"

void *kgatep_mmap_device(kgatep_file *file, void *addr, size_t length, int prot, int flags, off_t offset)
{
    (void)file;
    if ((flags & MAP_SHARED) == 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    if (static_cast<uint64_t>(offset) == KGATE_TRACKING_PAGE_OFFSET) {
        // The page is the device's; user space may map it but never touch it.
        if (length != KGATE_PAGE_SIZE || prot != PROT_NONE) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        return mmap(addr, length, PROT_NONE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int kgatep_munmap(void *addr, size_t length)
{
    return munmap(addr, length) == 0 ? 0 : -errno;
}

void kgatep_file_free_allocs(kgatep_file *file)
{
    (void)file;
}
