#ifndef VEXA_EGL_CONTEXT_H
#define VEXA_EGL_CONTEXT_H

// EGL contexts: the EGL record of a GLES rendering context, with the kernel
// stream and export queue of its native fences, and the reference counting
// that lets a context be deleted while a thread still has it current.

#include <semaphore.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"

struct cmar_queue;
struct gles_context;

struct egl_context {
    egl_display *display;
    int32_t config_id; // 0 for EGL_NO_CONFIG_KHR
    int32_t major_version;
    int32_t minor_version;
    gles_context *gles;
    sem_t released; // posted when the count reaches 0
    void (*release)(egl_context *context);
    uint32_t refcount; // atomic: the list's, the binding's and every user's
    cutils_list_node link;
    cmar_queue *export_queue;
    int32_t stream_fd;
    uint8_t stream_valid;
    uint8_t robust_access;
    uint8_t lose_on_reset;
    uint8_t current;            // under static mutex 10
    uint8_t first_bind_pending; // the first binding sets viewport and scissor
};

// EGL_SUCCESS with one more reference when the context is on the display's
// list, else EGL_BAD_CONTEXT.
int32_t eglp_context_validate_and_retain(egl_display *display, const void *context);
void eglp_context_retain(egl_context *context);
void eglp_context_release(egl_context *context);
// Static mutex 10 held: the context stops being current on the calling
// thread; a context deleted meanwhile is destroyed.
void eglp_context_unbind_current(egl_context *context, uint32_t unload);
// Display termination: drops the list's reference of every context of a
// detached list and destroys those not current.
void eglp_context_list_destroy_all(cutils_list_node *first);
gles_context *eglp_context_get_gles_context(egl_display *display, const void *context);

cmar_queue *eglp_context_create_export_queue(egl_display *display);
void eglp_context_release_export_queue(cmar_queue *queue);

#endif
