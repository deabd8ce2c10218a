#ifndef VEXA_GLES_DEVICE_H
#define VEXA_GLES_DEVICE_H

// The OPENGLES module of the device context: the device-level state that
// every GLES context of the device shares.

#include <pthread.h>
#include <stdint.h>

struct cctx_device_context;
struct cmar_executor;
struct cobj_composite_instance;
struct gfx_backend_context;
struct gfx_host_allocator;

// Texture kinds with a placeholder image, and the two placeholder formats.
#define GLES_PLACEHOLDER_KINDS 9u
#define GLES_PLACEHOLDER_ROWS 2u

struct gles_device_state {
    // Serialises the device-level set-up of context creation, the CPU
    // executor's creation and the building of the extension strings.
    pthread_mutex_t mutex;
    char *extensions[2]; // per API generation, built on first use
    cobj_composite_instance *placeholders[GLES_PLACEHOLDER_ROWS][GLES_PLACEHOLDER_KINDS];
    uint8_t placeholders_made;
    cmar_executor *cpu_executor;
    gfx_backend_context *backend;
};

bool gles_device_state_init(cctx_device_context *ctx);
void gles_device_state_term(cctx_device_context *ctx);

// Private: the module's initialisation with the back end's context
// initialisation chosen, so that tests can fail it.
typedef uint32_t (*glesp_backend_init_fn)(gfx_backend_context *backend, const gfx_host_allocator *settings,
                                          cctx_device_context *ctx, uint32_t flags, uint8_t option);
bool glesp_device_state_init_with(cctx_device_context *ctx, glesp_backend_init_fn backend_init);
// 1 with the device's back-end context made, or 0.
uint32_t glesp_device_create_backend_context_with(cctx_device_context *ctx, glesp_backend_init_fn backend_init);

// Makes the placeholder images once per device; call with the mutex held.
// 0, or the status of the step that failed with nothing left made.
gles_device_state *gles_device_get_state(cctx_device_context *ctx);

uint32_t glesp_device_make_placeholders(gles_device_state *state, cctx_device_context *ctx);

#endif
