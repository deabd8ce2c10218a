#ifndef VEXA_GLES_STANDIN_H
#define VEXA_GLES_STANDIN_H

// What stands in for GLES code not written yet: the bodies of the entries
// (which warn once per entry and do nothing) and the module functions of the
// object and framebuffer subsystems and of the GPU back end (which succeed).
// A test hook sees every call of a module stand-in and can fail it.

#include <stdint.h>

struct gles_context;

// Warns once per entry (the context's entry_point_id) that `body` is missing;
// the hook sees the call.
void gles_standin_body(gles_context *ctx, const char *body);

// Called with the stand-in's function name; its result is the status an
// init stand-in returns (terms ignore it). NULL: every call succeeds.
typedef uint32_t (*gles_standin_hook_fn)(const char *function);
void gles_standin_set_hook(gles_standin_hook_fn hook);
uint32_t gles_standin_call(const char *function);

// A context module not written yet: its init returns what the hook says.
#define GLES_STANDIN_MODULE(init, term)                                                                                \
    uint32_t init(gles_context *ctx)                                                                                   \
    {                                                                                                                  \
        (void)ctx;                                                                                                     \
        return gles_standin_call(#init);                                                                               \
    }                                                                                                                  \
    void term(gles_context *ctx)                                                                                       \
    {                                                                                                                  \
        (void)ctx;                                                                                                     \
        gles_standin_call(#term);                                                                                      \
    }

// The label functions of an object kind not written yet: no name has an
// object, so the callback gets no slot.
#define GLES_STANDIN_LABELS(set, get)                                                                                  \
    void set(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)                            \
    {                                                                                                                  \
        (void)name;                                                                                                    \
        setter(ctx, nullptr, label);                                                                                   \
    }                                                                                                                  \
    void get(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,                      \
             gles_label_get_fn getter)                                                                                 \
    {                                                                                                                  \
        (void)name;                                                                                                    \
        getter(ctx, nullptr, buffer_size, length, label);                                                              \
    }

#endif
