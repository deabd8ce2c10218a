// The hook registry: functions that contribute extension names, entries of
// eglGetProcAddress, or answers to image questions. The tables are built
// with the first thread state and freed with the last; built-in hooks and
// the window system's are registered then. Also eglQueryString and
// eglGetProcAddress, which read them.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_entry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Builds the extension strings and the function table by running registered callbacks, then
// answers queries from the results. Setup registers the built-in hooks and runs those for strings
// and entries twice, first with a null buffer to measure and then to fill memory of that size. A
// hook answers EGL_BAD_PARAMETER to pass; in these runs any other error ends the work. One global
// structure holds the hook list, the results and a count of users, and the last release frees and
// clears it so that a later setup starts afresh. Nothing here locks the list, so callers must
// serialise changes to it.
const char kVendor[] = "Qor";
const char kVersion[] = "1.4 Drovane-\"" VEXA_RELEASE_ID "\"";
const char kClientApis[] = "OpenGL_ES";
// Adjacent literals are joined as they stand, so each piece except the last must end in a blank. A
// missing one would fuse two names into one.
const char kDisplayExtensions[] =
    "EGL_KHR_config_attribs EGL_KHR_image EGL_KHR_image_base EGL_KHR_fence_sync EGL_KHR_wait_sync "
    "EGL_KHR_gl_colorspace EGL_KHR_get_all_proc_addresses EGL_IMG_context_priority EGL_KHR_no_config_context "
    "EGL_EXT_image_dma_buf_import EGL_EXT_image_dma_buf_import_modifiers EGL_EXT_yuv_surface "
    "EGL_EXT_pixel_format_float EGL_QOR_pixmap_multisample_discard EGL_QOR_implicit_external_sync "
    "EGL_KHR_gl_texture_2D_image EGL_KHR_gl_renderbuffer_image EGL_KHR_create_context "
    "EGL_KHR_surfaceless_context EGL_KHR_gl_texture_cubemap_image EGL_EXT_image_gl_colorspace "
    "EGL_EXT_create_context_robustness";

// The all-zero state means "not built": a failed setup and the final free both assign it whole.
struct eglp_hook_tables {
    cutils_list hooks; // newest first
    // Called when the count reaches zero; eglp_hooks_init points it at eglp_hooks_free.
    void (*release)(void);
    uint32_t refcount; // atomic
    char *client_string;
    uint32_t client_length; // terminator included
    eglp_proc_entry *entries;
    uint32_t entry_count;
    uint8_t initialised;
};

eglp_hook_tables g_tables;
// Negative means no limit and 0 refuses each registration. A value of 2 lets two through and fails
// the third.
int32_t g_fail_after = -1; // registration seam; under static mutex 7

// The list links sit inside the hooks, so stepping back by the member's offset gives the hook
// itself.
eglp_hook *eglp_hook_from_link(cutils_list_node *node)
{
    return reinterpret_cast<eglp_hook *>(reinterpret_cast<char *>(node) - offsetof(eglp_hook, link));
}

void eglp_hooks_free_all(void)
{
    // eglp_hook_free unlinks the hook, so the head is read anew each time; following next from a
    // freed hook would read released memory.
    while (g_tables.hooks.head != nullptr)
        eglp_hook_free(eglp_hook_from_link(g_tables.hooks.head));
}

// Adds `length` characters of `name` as one item of the string.
int32_t eglp_append_item(eglp_extension_request *request, const char *name, size_t length)
{
    // The first item takes no blank. With a null buffer only the length grows, by the same sum, so
    // measuring and filling agree: a 4-character name after 3 characters gives 3 + 1 + 4 = 8.
    uint32_t blank = *request->length != 0 ? 1 : 0;
    if (request->buffer != nullptr) {
        // The blank counts too: the item must fit whole below the capacity.
        if (length + blank + *request->length > request->capacity)
            return EGL_BAD_ALLOC;
        if (blank)
            request->buffer[*request->length] = ' ';
        memcpy(request->buffer + *request->length + blank, name, length);
    }
    *request->length += blank + static_cast<uint32_t>(length);
    return EGL_SUCCESS;
}

// Whether the blank-separated `list` holds the `length` characters of `name`
// as one whole item.
bool eglp_list_has_name(const char *list, const char *name, size_t length)
{
    for (const char *item = list; *item != '\0';) {
        const size_t n = strcspn(item, " ");
        // Comparing the lengths first keeps EGL_KHR_image from matching inside EGL_KHR_image_base.
        if (n == length && memcmp(item, name, length) == 0)
            return true;
        item += n;
        item += strspn(item, " ");
    }
    return false;
}

int32_t eglp_base_extensions_hook(void *request)
{
    auto *r = static_cast<eglp_extension_request *>(request);
    // Without a display the request is for the client string, which has its own list.
    return eglp_extension_string_append(r, r->display != nullptr ? kDisplayExtensions : eglp_client_extension_list());
}

int32_t eglp_winsys_extensions_hook(void *request)
{
    auto *r = static_cast<eglp_extension_request *>(request);
    // The client string gets no window-system names, so the hook passes.
    if (r->display == nullptr)
        return EGL_BAD_PARAMETER;
    eglp_winsys_extension_string_fn get = eglp_winsys_get_extension_string(r->display->winsys);
    const char *names = get != nullptr ? get(request) : nullptr;
    if (names == nullptr)
        return EGL_BAD_PARAMETER;
    // A back end may name an extension every display has: list it once.
    for (const char *name = names; *name != '\0';) {
        const size_t length = strcspn(name, " ");
        // The check is against kDisplayExtensions only; names added by other hooks, or repeated by
        // the back end itself, are not looked for.
        if (length != 0 && !eglp_list_has_name(kDisplayExtensions, name, length)) {
            int32_t status = eglp_append_item(r, name, length);
            if (status != EGL_SUCCESS)
                return status;
        }
        name += length;
        name += strspn(name, " ");
    }
    return EGL_SUCCESS;
}

int32_t eglp_proc_entries_hook(void *request)
{
    auto *r = static_cast<eglp_entries_request *>(request);
    // The measuring run only adds the table's size to the count. The filling run starts again from
    // the count so far and appends there, so several entry hooks can share one array.
    if (r->entries == nullptr) {
        *r->count += EGLP_PROC_TABLE_SIZE;
        return EGL_SUCCESS;
    }
    if (*r->count + EGLP_PROC_TABLE_SIZE > r->capacity)
        return EGL_BAD_ALLOC;
    for (const eglp_proc_entry &e : eglp_proc_table)
        r->entries[(*r->count)++] = e;
    return EGL_SUCCESS;
}

int32_t eglp_hooks_run_image(uint32_t kind, uint32_t bits, void *question)
{
    for (cutils_list_node *n = g_tables.hooks.head; n != nullptr; n = n->next) {
        eglp_hook *h = eglp_hook_from_link(n);
        if (h->kind != kind || (h->mask & bits) == 0)
            continue;
        *static_cast<void **>(question) = h->data;
        // The line above has put the hook's own data in the question's first field, so a question
        // type must begin with a pointer. Hooks run newest first, and the first answer other than
        // EGL_BAD_PARAMETER, error or not, is final; a later registration can therefore override a
        // built-in one.
        int32_t answer = h->fn(question);
        if (answer != EGL_BAD_PARAMETER)
            return answer;
    }
    return EGL_BAD_PARAMETER;
}

template <typename F> void (*eglp_proc(F *fn))(void)
{
    return reinterpret_cast<void (*)(void)>(fn);
}

} // namespace

// The published name is spelled out from the first argument, so it can differ from the function,
// as for eglGetPlatformDisplayEXT. The length leaves out the terminator.
#define EGLP_ENTRY(name, fn)                                                                                           \
    {                                                                                                                  \
#name, sizeof(#name) - 1, eglp_proc(fn)                                                                        \
    }

// EGLP_PROC_TABLE_SIZE must match the number of rows: extra rows do not compile, and missing ones
// would be filled with null names that the lookup then compares.
const eglp_proc_entry eglp_proc_table[EGLP_PROC_TABLE_SIZE] = {
    EGLP_ENTRY(eglCreateImageKHR, eglCreateImageKHR),
    EGLP_ENTRY(eglDestroyImageKHR, eglDestroyImageKHR),
    EGLP_ENTRY(eglCreateSyncKHR, eglCreateSyncKHR),
    EGLP_ENTRY(eglDestroySyncKHR, eglDestroySyncKHR),
    EGLP_ENTRY(eglClientWaitSyncKHR, eglClientWaitSyncKHR),
    EGLP_ENTRY(eglGetSyncAttribKHR, eglGetSyncAttribKHR),
    EGLP_ENTRY(eglWaitSyncKHR, eglWaitSyncKHR),
    EGLP_ENTRY(eglSwapBuffersWithDamageEXT, eglSwapBuffersWithDamageEXT),
    EGLP_ENTRY(eglSwapBuffersWithDamageKHR, eglSwapBuffersWithDamageKHR),
    EGLP_ENTRY(eglSetDamageRegionKHR, eglSetDamageRegionKHR),
    EGLP_ENTRY(eglDupNativeFenceFDANDROID, eglDupNativeFenceFDANDROID),
    EGLP_ENTRY(eglChooseConfig, eglChooseConfig),
    EGLP_ENTRY(eglCopyBuffers, eglCopyBuffers),
    EGLP_ENTRY(eglCreateContext, eglCreateContext),
    EGLP_ENTRY(eglCreatePbufferSurface, eglCreatePbufferSurface),
    EGLP_ENTRY(eglCreatePixmapSurface, eglCreatePixmapSurface),
    EGLP_ENTRY(eglCreateWindowSurface, eglCreateWindowSurface),
    EGLP_ENTRY(eglDestroyContext, eglDestroyContext),
    EGLP_ENTRY(eglDestroySurface, eglDestroySurface),
    EGLP_ENTRY(eglGetConfigAttrib, eglGetConfigAttrib),
    EGLP_ENTRY(eglGetConfigs, eglGetConfigs),
    EGLP_ENTRY(eglGetCurrentDisplay, eglGetCurrentDisplay),
    EGLP_ENTRY(eglGetCurrentSurface, eglGetCurrentSurface),
    EGLP_ENTRY(eglGetDisplay, eglGetDisplay),
    EGLP_ENTRY(eglGetError, eglGetError),
    EGLP_ENTRY(eglGetProcAddress, eglGetProcAddress),
    EGLP_ENTRY(eglInitialize, eglInitialize),
    EGLP_ENTRY(eglMakeCurrent, eglMakeCurrent),
    EGLP_ENTRY(eglQueryContext, eglQueryContext),
    EGLP_ENTRY(eglQueryString, eglQueryString),
    EGLP_ENTRY(eglQuerySurface, eglQuerySurface),
    EGLP_ENTRY(eglSwapBuffers, eglSwapBuffers),
    EGLP_ENTRY(eglTerminate, eglTerminate),
    EGLP_ENTRY(eglWaitGL, eglWaitGL),
    EGLP_ENTRY(eglWaitNative, eglWaitNative),
    EGLP_ENTRY(eglBindTexImage, eglBindTexImage),
    EGLP_ENTRY(eglReleaseTexImage, eglReleaseTexImage),
    EGLP_ENTRY(eglSurfaceAttrib, eglSurfaceAttrib),
    EGLP_ENTRY(eglSwapInterval, eglSwapInterval),
    EGLP_ENTRY(eglBindAPI, eglBindAPI),
    EGLP_ENTRY(eglQueryAPI, eglQueryAPI),
    EGLP_ENTRY(eglCreatePbufferFromClientBuffer, eglCreatePbufferFromClientBuffer),
    EGLP_ENTRY(eglReleaseThread, eglReleaseThread),
    EGLP_ENTRY(eglWaitClient, eglWaitClient),
    EGLP_ENTRY(eglGetCurrentContext, eglGetCurrentContext),
    EGLP_ENTRY(eglGetPlatformDisplayEXT, eglp_get_platform_display),
    EGLP_ENTRY(eglCreatePlatformWindowSurfaceEXT, eglCreatePlatformWindowSurfaceEXT),
    EGLP_ENTRY(eglCreatePlatformPixmapSurfaceEXT, eglCreatePlatformPixmapSurfaceEXT),
    EGLP_ENTRY(eglQueryDmaBufFormatsEXT, eglQueryDmaBufFormatsEXT),
    EGLP_ENTRY(eglQueryDmaBufModifiersEXT, eglQueryDmaBufModifiersEXT),
};

int32_t eglp_hook_register(eglp_hook_fn fn, uint32_t kind, uint32_t tag, uint32_t mask, eglp_hook **out)
{
    // Entries are collected once per build of the tables.
    if (kind == 2 && g_tables.initialised)
        return EGL_BAD_ALLOC;
    if (g_fail_after == 0)
        return EGL_BAD_ALLOC;
    if (g_fail_after > 0)
        g_fail_after--;
    // Zeroed memory leaves data and cleanup null, so a hook that never gets a cleanup frees
    // nothing extra.
    auto *h = static_cast<eglp_hook *>(calloc(1, sizeof(eglp_hook)));
    if (h == nullptr)
        return EGL_BAD_ALLOC;
    h->kind = kind;
    h->tag = tag;
    h->mask = mask;
    h->fn = fn;
    cutils_list_push_front(&g_tables.hooks, &h->link);
    if (out != nullptr)
        *out = h;
    return EGL_SUCCESS;
}

void eglp_hook_set_cleanup(eglp_hook *hook, void *data, eglp_hook_cleanup_fn cleanup)
{
    // The old data is cleaned up before the new is stored. Passing the same pointer again would
    // keep data that has just been cleaned up.
    if (hook->cleanup != nullptr)
        hook->cleanup(hook->data);
    hook->data = data;
    hook->cleanup = cleanup;
}

void eglp_hook_free(eglp_hook *hook)
{
    // Unlinked before its cleanup runs, so the cleanup no longer finds the hook in the list.
    cutils_list_remove(&g_tables.hooks, &hook->link);
    if (hook->cleanup != nullptr)
        hook->cleanup(hook->data);
    free(hook);
}

int32_t eglp_hooks_init(void)
{
    // Once the tables exist, a further user only adds to the count and owes one
    // eglp_hooks_release.
    if (g_tables.initialised) {
        __atomic_add_fetch(&g_tables.refcount, 1, __ATOMIC_ACQ_REL);
        return EGL_SUCCESS;
    }
    struct builtin {
        eglp_hook_fn fn;
        uint32_t kind;
    };
    // The order matters. Hooks run newest first, so the base hook, registered first, runs last,
    // and its EGL_SUCCESS is what the string builder ends on. With the first two swapped, the
    // window-system hook would run last, answer EGL_BAD_PARAMETER for the client string and make
    // the whole setup fail.
    const builtin builtins[] = {
        {eglp_base_extensions_hook, 1},
        {eglp_winsys_extensions_hook, 1},
        {eglp_proc_entries_hook, 2},
        {eglp_image_attribute_hook, 3},
    };
    int32_t result = EGL_SUCCESS;
    for (const builtin &b : builtins)
        if (result == EGL_SUCCESS)
            result = eglp_hook_register(b.fn, b.kind, 1, 1, nullptr);
    if (result == EGL_SUCCESS)
        result = eglp_hooks_register_build();
    // The tables are not yet marked initialised, so eglp_hooks_release would do nothing; the hooks
    // are freed directly.
    if (result != EGL_SUCCESS) {
        eglp_hooks_free_all();
        g_tables = eglp_hook_tables{};
        return result;
    }

    // From this point a failure can go through eglp_hooks_release, which takes the count from 1 to
    // 0 and frees whatever was allocated.
    __atomic_store_n(&g_tables.refcount, 1, __ATOMIC_RELEASE);
    g_tables.release = eglp_hooks_free;
    g_tables.client_length = 0;
    g_tables.entry_count = 0;
    g_tables.initialised = 1;

    // The measuring run leaves its total in g_tables.entry_count, which sizes the array below and
    // serves as the capacity of the filling run.
    result = eglp_hooks_collect_entries(nullptr);
    uint32_t length = 0;
    if (result == EGL_SUCCESS)
        result = eglp_hooks_build_extension_string(nullptr, &length, nullptr);
    if (result == EGL_SUCCESS) {
        g_tables.entries = static_cast<eglp_proc_entry *>(calloc(g_tables.entry_count, sizeof(eglp_proc_entry)));
        // The measured length already includes the terminator.
        g_tables.client_string = static_cast<char *>(malloc(length));
        if (g_tables.entries == nullptr || g_tables.client_string == nullptr)
            result = EGL_BAD_ALLOC;
    }
    if (result == EGL_SUCCESS)
        result = eglp_hooks_collect_entries(g_tables.entries);
    // length goes in as the capacity and comes back as the length used.
    if (result == EGL_SUCCESS)
        result = eglp_hooks_build_extension_string(g_tables.client_string, &length, nullptr);
    if (result != EGL_SUCCESS) {
        eglp_hooks_release();
        return result;
    }
    g_tables.client_length = length;
    return EGL_SUCCESS;
}

void eglp_hooks_release(void)
{
    if (!g_tables.initialised)
        return;
    // Only the caller that takes the count to zero frees the tables; the others leave them in
    // place.
    if (__atomic_sub_fetch(&g_tables.refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        g_tables.release();
    }
}

void eglp_hooks_free(void)
{
    // The hooks go first, while g_tables still holds the list head; the assignment at the end
    // would lose it.
    eglp_hooks_free_all();
    free(g_tables.client_string);
    free(g_tables.entries);
    g_tables = eglp_hook_tables{};
}

int32_t eglp_hooks_collect_entries(eglp_proc_entry *entries)
{
    // The capacity is taken from entry_count before the next line clears it. Swapping the two
    // lines would give the filling run a capacity of zero.
    eglp_entries_request request = {nullptr, &g_tables.entry_count, g_tables.entry_count, entries};
    g_tables.entry_count = 0;
    int32_t answer = EGL_BAD_PARAMETER;
    for (cutils_list_node *n = g_tables.hooks.head; n != nullptr; n = n->next) {
        eglp_hook *h = eglp_hook_from_link(n);
        if (h->kind != 2 || (h->mask & 1) == 0)
            continue;
        request.data = h->data;
        answer = h->fn(&request);
        if (answer != EGL_SUCCESS && answer != EGL_BAD_PARAMETER)
            return answer;
    }
    // This is the answer of the last hook run, or EGL_BAD_PARAMETER when there was no entry hook.
    return answer;
}

int32_t eglp_hooks_build_extension_string(char *buffer, uint32_t *length, egl_display *display)
{
    // Here too *length is read as the capacity before it is cleared to count the characters
    // written.
    eglp_extension_request request = {nullptr, buffer, length, *length, display};
    *length = 0;
    if (g_tables.hooks.head == nullptr)
        return EGL_BAD_PARAMETER;
    int32_t answer = EGL_BAD_PARAMETER;
    for (cutils_list_node *n = g_tables.hooks.head; n != nullptr; n = n->next) {
        eglp_hook *h = eglp_hook_from_link(n);
        if (h->kind != 1 || (h->mask & 1) == 0)
            continue;
        request.data = h->data;
        answer = h->fn(&request);
        if (answer != EGL_SUCCESS && answer != EGL_BAD_PARAMETER)
            return answer;
    }
    // The last hook decides: if it passed, the build fails even when earlier hooks added names.
    if (answer != EGL_SUCCESS)
        return answer;
    // Names of 5 and 7 characters give 5 + 1 + 7 = 13, and the terminator makes 14. Measuring
    // reports 14, and filling with capacity 14 succeeds because 13 is below it.
    if (buffer != nullptr) {
        // The terminator needs its byte below the capacity as well.
        if (*length >= request.capacity)
            return EGL_BAD_ALLOC;
        buffer[*length] = '\0';
    }
    *length += 1;
    return EGL_SUCCESS;
}

int32_t eglp_extension_string_append(eglp_extension_request *request, const char *name)
{
    // The scan goes one past the capacity so that an overlong name still counts as too long and is
    // refused, not cut to fit.
    size_t n = request->buffer != nullptr ? cutils_cstr_strnlen(name, static_cast<size_t>(request->capacity) + 1)
                                          : strlen(name);
    return eglp_append_item(request, name, n);
}

int32_t eglp_hooks_run_kind0(uint32_t bits, void *question)
{
    return eglp_hooks_run_image(0, bits, question);
}

int32_t eglp_hooks_run_kind3(uint32_t bits, void *question)
{
    return eglp_hooks_run_image(3, bits, question);
}

const char *eglp_get_extension_string(egl_display *display)
{
    // The string is not copied; it belongs to the display or to the tables and lasts no longer
    // than they do.
    return display != nullptr ? display->extension_string : g_tables.client_string;
}

// Hands out the table itself, not a copy, so the pointer ends with eglp_hooks_free.
void eglp_get_proc_entries(uint32_t *count, const eglp_proc_entry **entries)
{
    *count = g_tables.entry_count;
    *entries = g_tables.entries;
}

uint32_t eglp_hooks_count(void)
{
    uint32_t n = 0;
    for (cutils_list_node *node = g_tables.hooks.head; node != nullptr; node = node->next)
        n++;
    return n;
}

void eglp_hooks_fail_registration_after(int32_t allowed)
{
    g_fail_after = allowed;
}

const char *eglQueryString(EGLDisplay dpy, EGLint name)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return nullptr;
    auto *display = static_cast<egl_display *>(dpy);
    // Only the extension query works without a display. Any other name with a null display goes on
    // to the display check.
    if (display == nullptr && name == EGL_EXTENSIONS) {
        state->error = EGL_SUCCESS;
        return eglp_get_extension_string(nullptr);
    }
    int32_t result = egl_check_display_valid_and_retain(display);
    state->error = static_cast<uint32_t>(result);
    if (result != EGL_SUCCESS)
        return nullptr;
    const char *answer = nullptr;
    switch (name) {
    case EGL_VENDOR:
        answer = kVendor;
        break;
    case EGL_VERSION:
        answer = kVersion;
        break;
    case EGL_CLIENT_APIS:
        answer = kClientApis;
        break;
    case EGL_EXTENSIONS:
        answer = eglp_get_extension_string(display);
        break;
    default:
        // Replaces the success stored above; the answer stays null, and the display is still
        // released below.
        state->error = EGL_BAD_PARAMETER;
        break;
    }
    egl_display_release(display);
    return answer;
}

namespace {

// Exact: the comparison runs one character past the entry's length so that
// the terminator takes part; a longer name that only begins like an entry
// would otherwise hand out a function of another signature. Hook entries
// whose length counts the terminator compare the same way.
bool eglp_proc_entry_matches(const eglp_proc_entry &entry, const char *name)
{
    return cutils_cstr_strncmp(entry.name, name, entry.length + 1) == 0;
}

} // namespace

__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char *name)
{
    // Fetched before the name is tested, but a null name returns without touching the error.
    eglp_thread_state *state = eglp_thread_state_get();
    if (name == nullptr)
        return nullptr;
    __eglMustCastToProperFunctionPointerType fn = nullptr;
    // The tables live while a thread state holds them.
    if (state != nullptr) {
        for (uint32_t i = 0; i < g_tables.entry_count && fn == nullptr; i++) {
            const eglp_proc_entry &e = g_tables.entries[i];
            if (eglp_proc_entry_matches(e, name))
                fn = e.fn;
        }
    } else {
        // Without a thread state nothing holds the built tables, so the constant table is searched
        // instead; entries added by other hooks are not found this way.
        for (const eglp_proc_entry &e : eglp_proc_table)
            if (fn == nullptr && eglp_proc_entry_matches(e, name))
                fn = e.fn;
    }
    // The client API is asked last, so an EGL entry wins over one of the same name there.
    if (fn == nullptr)
        fn = gles_get_proc_address(nullptr, name);
    // An unknown name is not an error: the result is null and the error still becomes EGL_SUCCESS.
    if (state != nullptr)
        state->error = EGL_SUCCESS;
    return fn;
}
