// Dynamic loading and memory file descriptors of the OS-support layer.

#include <dlfcn.h>
#include <unistd.h>

#include "osu/platform_dummy/vexa_osu.h"

int osup_dlopen(void **handle, const char *path)
{
    *handle = dlopen(path, RTLD_NOW);
    return *handle == nullptr ? 1 : 0;
}

int osup_dlsym(void **symbol, void **handle, const char *name)
{
    dlerror();
    *symbol = dlsym(*handle, name);
    // A symbol whose value is NULL is found all the same; only dlerror tells.
    return dlerror() != nullptr ? 1 : 0;
}

int osup_dlclose(void **handle)
{
    return dlclose(*handle);
}

int osupp_alloc_fd_get(void)
{
    return -1;
}

void osupp_fd_close(int fd)
{
    close(fd);
}
