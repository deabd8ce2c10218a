#ifndef VEXA_BLIT_HOOK_H
#define VEXA_BLIT_HOOK_H

// A test hook of the blit engine: the function (NULL: none) and what it
// is called with.

template <class Fn> struct gfx_blit_hook {
    Fn fn;
    void *data;
};

#endif
