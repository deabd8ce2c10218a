#ifndef VEXA_CLIENT_H
#define VEXA_CLIENT_H

// What the client programs share: reading an entry point out of a loaded
// library, and the loop that loads each library named on the command line
// and checks it, as an application would.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

template <typename T> T vexa_client_symbol(void *handle, const char *name)
{
    void *address = dlsym(handle, name);
    T fn;
    static_assert(sizeof(fn) == sizeof(address), "function and data pointers of one size");
    memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// Loads every library of argv[1..], runs check on it and, unless
// keep_loaded, closes it again; exits non-zero when one fails.
inline int vexa_client_run(int argc, char **argv, bool (*check)(void *handle, const char *path), bool keep_loaded)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <library>...\n", argv[0]);
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        void *handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            printf("%s: FAILED to load: %s\n", argv[i], dlerror());
            failed++;
            continue;
        }
        if (!check(handle, argv[i]))
            failed++;
        if (!keep_loaded)
            dlclose(handle);
    }
    return failed == 0 ? 0 : 1;
}

#endif
