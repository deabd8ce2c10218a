#ifndef VEXA_EGL_DISPLAY_H
#define VEXA_EGL_DISPLAY_H

// EGL displays, the per-thread EGL state, the hook registry behind the
// extension strings and eglGetProcAddress, and the attribute-list helpers
// every EGL object uses. Internal functions answer with EGL error codes.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"
#include "osu/platform_dummy/vexa_export.h"

// Static mutexes of the OS-support layer that EGL uses.
enum {
    EGLP_MUTEX_THREADS = 7, // thread-state list and hook tables
    EGLP_MUTEX_STARTUP = 8,
    EGLP_MUTEX_DISPLAYS = 9,
    EGLP_MUTEX_BINDINGS = 10, // current bindings of all threads, EGL object state
};

// ---- Thread state ----

struct eglp_thread_state {
    void *context;
    void *read_surface;
    void *draw_surface;
    uint32_t error;
    uint32_t reserved;
    cutils_list_node link;
    uint8_t listed;
    // The display whose eglInitialize this thread runs, with its display
    // mutex held: an exit inside the window system's set-up runs the unload
    // hook on this thread, which must not wait for that mutex.
    egl_display *initialising;
};

// The calling thread's state, made on first use; NULL when it cannot be.
eglp_thread_state *eglp_thread_state_get(void);
void eglp_thread_state_free(eglp_thread_state *state);
void eglp_thread_exit_callback(void *state);
void eglp_release_all_thread_states(void);
// Ends the thread's bindings (library unload: without flushing, the
// surfaces only taken off the default framebuffers) and answers the
// display of the context it had, whose deferred termination
// eglp_thread_complete_termination then completes.
egl_display *eglp_thread_release_bindings(eglp_thread_state *state, uint32_t unload);
void eglp_thread_complete_termination(egl_display *display);

// ---- Displays ----

uint32_t eglp_display_is_valid(egl_display *display);
VEXA_EXPORT int32_t egl_check_display_valid_and_retain(egl_display *display);
VEXA_EXPORT void egl_display_release(egl_display *display);
VEXA_EXPORT void *egl_get_winsys_display(egl_display *display);
VEXA_EXPORT uint32_t eglp_has_display_terminated(egl_display *display);
VEXA_EXPORT uint32_t eglp_find_unterminated_state(egl_display *display);
egl_display *eglp_display_get_or_create(void *native_display, const egl_winsys_implementation *winsys,
                                        const int32_t *attributes);
egl_display *eglp_get_platform_display(uint32_t platform, void *native_display, const int32_t *attributes);
// 1 when the display was torn down, 0 when deferred or nothing was to do.
uint32_t eglp_display_terminate(egl_display *display, uint32_t drop_use);
void eglp_display_use_released(egl_display *display);
// Walks the display list without holding its lock between steps: the first
// display for NULL, then the one after; NULL at the end.
egl_display *eglp_display_next(egl_display *display);
void eglp_library_unload(void *unused);
void eglp_metadata_signal_sync_object(void *sync_object);

// Test seam: called by the final termination just before it waits for the
// entry points still using the display.
typedef void (*eglp_terminate_wait_hook)(egl_display *display);
void eglp_display_terminate_wait_hook_set(eglp_terminate_wait_hook hook);

// Slots of a display's window-system table (NULL when the table lacks them).
typedef int32_t (*eglp_winsys_probe_fn)(void *native_display, const int32_t *attributes, int32_t *valid);
typedef void *(*eglp_winsys_display_init_fn)(void *native_display, egl_display *display, const int32_t *attributes);
typedef void (*eglp_winsys_display_term_fn)(void *handle);
typedef const char *(*eglp_winsys_extension_string_fn)(void *request);
eglp_winsys_probe_fn eglp_winsys_get_probe(const egl_winsys_implementation *table);
eglp_winsys_display_init_fn eglp_winsys_get_display_init(const egl_winsys_implementation *table);
eglp_winsys_display_term_fn eglp_winsys_get_display_term(const egl_winsys_implementation *table);
eglp_winsys_extension_string_fn eglp_winsys_get_extension_string(const egl_winsys_implementation *table);

// ---- Exports for companion components ----

// 1 once the window surface's frames are shown (0 for a lost window or an
// invalid display or surface); pbuffers and pixmaps answer 1.
VEXA_EXPORT uint32_t eglp_wait_buffer_displayed(egl_display *display, void *surface);
// XOR of every pixel of a mapped colour buffer's first plane, each then set
// to all ones; 0 for pixels of other than 1, 2 or 4 bytes.
VEXA_EXPORT uint32_t eglp_read_write_buffer(egl_color_buffer *buffer);
VEXA_EXPORT uint32_t egl_env_set(const char *name, const char *value);

// ---- Hooks ----

typedef int32_t (*eglp_hook_fn)(void *request);
typedef void (*eglp_hook_cleanup_fn)(void *data);

struct eglp_hook {
    uint32_t kind; // 0, 3 image questions; 1 extension names; 2 proc entries
    uint32_t tag;
    uint32_t mask;
    eglp_hook_fn fn;
    void *data;
    eglp_hook_cleanup_fn cleanup;
    cutils_list_node link;
};

struct eglp_extension_request {
    void *data;
    char *buffer; // NULL while measuring
    uint32_t *length;
    uint32_t capacity;
    egl_display *display; // NULL for the client string
};

struct eglp_proc_entry {
    const char *name;
    uint64_t length;
    void (*fn)(void);
};

struct eglp_entries_request {
    void *data;
    uint32_t *count;
    uint32_t capacity;
    eglp_proc_entry *entries; // NULL while counting
};

constexpr uint32_t EGLP_PROC_TABLE_SIZE = 50;
extern const eglp_proc_entry eglp_proc_table[EGLP_PROC_TABLE_SIZE];

// Callers hold static mutex 7.
int32_t eglp_hook_register(eglp_hook_fn fn, uint32_t kind, uint32_t tag, uint32_t mask, eglp_hook **out);
void eglp_hook_set_cleanup(eglp_hook *hook, void *data, eglp_hook_cleanup_fn cleanup);
void eglp_hook_free(eglp_hook *hook);
int32_t eglp_hooks_init(void);
void eglp_hooks_release(void);
void eglp_hooks_free(void);
int32_t eglp_hooks_collect_entries(eglp_proc_entry *entries);
int32_t eglp_hooks_build_extension_string(char *buffer, uint32_t *length, egl_display *display);
int32_t eglp_extension_string_append(eglp_extension_request *request, const char *name);
// `question` begins with a data pointer, which each hook gets its own in.
int32_t eglp_hooks_run_kind0(uint32_t bits, void *question);
int32_t eglp_hooks_run_kind3(uint32_t bits, void *question);
const char *eglp_get_extension_string(egl_display *display);
void eglp_get_proc_entries(uint32_t *count, const eglp_proc_entry **entries);
// Number of registered hooks, and a seam failing the registration after
// `allowed` more have succeeded (-1: none fails).
uint32_t eglp_hooks_count(void);
void eglp_hooks_fail_registration_after(int32_t allowed);

// What differs between builds.
const char *eglp_client_extension_list(void);
int32_t eglp_hooks_register_build(void);
uint32_t eglp_build_has_surface_compression(void);

// ---- Attribute lists ----

uint32_t eglp_attrib_list_find(const int32_t *list, int32_t attribute, int32_t *value);
VEXA_EXPORT int32_t eglp_get_attribute_value(const int32_t *list, int32_t attribute);
VEXA_EXPORT uint32_t eglp_check_attribute_present(const int32_t *list, int32_t attribute);
int32_t eglp_attrib_list_merge(const int32_t *user, int32_t *selection);
int32_t eglp_surface_check_attributes(const eglp_config *config, const int32_t *attributes);

#endif
