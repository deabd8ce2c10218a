// Contexts: the property list, creation, initialisation, destruction and
// information.

#include "cl/src/vexa_vcl_context.h"

#include <stdlib.h>

#include <new>

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_mem_kernel_cache.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "cmar/src/vexa_cmar.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// The extension bit of cl_khr_egl_image.
constexpr uint64_t vclp_egl_image_extension = 1ull << 11;

// Null until vcl_context_set_gl_sharing stores a table. The release store there pairs with the
// acquire loads here, so a reader that sees the pointer also sees the functions written into the
// table before it was published.
std::atomic<const vcl_gl_sharing_ops *> vclp_gl_sharing{nullptr};

// Gives NULL both when no table is set and when the table's function finds no context for the
// pair. vcl_context_check_gl_sharing turns either into an invalid share group status.
void *vclp_gles_context_of(const cl_context_properties *properties)
{
    const vcl_gl_sharing_ops *ops = vclp_gl_sharing.load(std::memory_order_acquire);
    if (ops == nullptr)
        return nullptr;
    auto display = reinterpret_cast<void *>(vcl_context_get_property(properties, CL_EGL_DISPLAY_KHR));
    auto context = reinterpret_cast<void *>(vcl_context_get_property(properties, CL_GL_CONTEXT_KHR));
    return ops->get_gles_context(display, context);
}

// Sharing needs both names. A list with just one of them counts as not sharing here;
// vcl_context_check_properties is what rejects it.
bool vclp_shares_with_egl(const cl_context_properties *properties)
{
    return vcl_context_has_property(properties, CL_GL_CONTEXT_KHR, nullptr) &&
           vcl_context_has_property(properties, CL_EGL_DISPLAY_KHR, nullptr);
}

// Run when the library is unloaded: the runtime never waits on or posts
// the semaphore, so the wait returns at once.
void vclp_unload_semaphore(void *data)
{
    auto *semaphore = static_cast<sem_t *>(data);
    osup_sem_wait(semaphore);
    osup_sem_term(semaphore);
    free(semaphore);
}

// Once registration succeeds, the unload callback owns the semaphore and frees it. Until then each
// failure undoes the steps already taken, in reverse.
uint32_t vclp_make_unload_semaphore(sem_t **out)
{
    auto *semaphore = static_cast<sem_t *>(malloc(sizeof(sem_t)));
    if (semaphore == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // The initial count of 1 is what lets the wait in vclp_unload_semaphore return at once; with 0
    // the unload would block.
    if (osup_sem_init(semaphore, 1) != 0) {
        free(semaphore);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (osup_register_unload_callback(vclp_unload_semaphore, semaphore) != 0) {
        osup_sem_term(semaphore);
        free(semaphore);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    *out = semaphore;
    return VCL_STATUS_SUCCESS;
}

// Retains the new platform before releasing the old one, so replacing a platform by itself cannot
// drop its last reference on the way. Either side may be NULL.
void vclp_hold_platform(vcl_context *context, vcl_platform *platform)
{
    if (platform != nullptr)
        vcl_object_retain(platform);
    if (context->platform != nullptr)
        vcl_object_release(context->platform);
    context->platform = platform;
}

// Clearing the lowest set bit leaves 0 for a power of two: 256 & 255 is 0, while 300 & 299 is 296.
// A value of 0 also gives true, so the caller deals with small sizes first.
bool vclp_is_power_of_two(uint64_t value)
{
    return (value & (value - 1)) == 0;
}

uint64_t vclp_next_power_of_two(uint64_t value)
{
    // A request above 2^63 has no larger power of two in 64 bits: it keeps
    // the largest.
    if (value > (1ull << 63))
        return 1ull << 63;
    // For 300, 299 has 55 leading zeros, so the shift is 9 and the result 512. Subtracting 1 first
    // keeps an exact power as it is. The value must exceed 1, because __builtin_clzll is undefined
    // for 0.
    return 1ull << (64 - __builtin_clzll(value - 1));
}

// Settles on a default size, or on the requested one raised to the minimum or rounded up: 100
// becomes 256, 300 becomes 512, 4096 stays. Adjustments are reported as warnings rather than
// errors, so the notifier has to be filled in before this runs.
void vclp_printf_settings(vcl_context *context, const cl_context_properties *properties)
{
    context->printf_callback = reinterpret_cast<void *>(vcl_context_get_property(properties, CL_PRINTF_CALLBACK_QOR));
    intptr_t requested;
    if (!vcl_context_has_property(properties, CL_PRINTF_BUFFERSIZE_QOR, &requested)) {
        context->printf_buffer_size = VCL_PRINTF_BUFFER_DEFAULT_SIZE;
        return;
    }
    size_t size = static_cast<size_t>(requested);
    if (size < VCL_PRINTF_BUFFER_MIN_SIZE) {
        vcl_context_notify_formatted(&context->notifier, VCL_NOTIFY_WARNING, "printf-buffer-small-size",
                                     "Requested printf buffer of %zu is too small, using %zu", size,
                                     static_cast<size_t>(VCL_PRINTF_BUFFER_MIN_SIZE));
        size = VCL_PRINTF_BUFFER_MIN_SIZE;
    } else if (!vclp_is_power_of_two(size)) {
        size_t rounded = vclp_next_power_of_two(size);
        vcl_context_notify_formatted(&context->notifier, VCL_NOTIFY_WARNING, "printf-buffer-size-not-power-2",
                                     "Requested printf buffer of %zu is not a power of 2, using %zu", size, rounded);
        size = rounded;
    }
    context->printf_buffer_size = size;
}

} // namespace

intptr_t vcl_context_get_property(const cl_context_properties *properties, cl_context_properties name)
{
    intptr_t value = 0;
    // A missing name and a stored 0 both come back as 0 from here; a caller that must tell them
    // apart asks vcl_context_has_property.
    if (!vcl_context_has_property(properties, name, &value))
        return 0;
    if (name == CL_CONTEXT_PLATFORM)
        return reinterpret_cast<intptr_t>(vcl_object_from_handle(reinterpret_cast<const void *>(value)));
    return value;
}

bool vcl_context_has_property(const cl_context_properties *properties, cl_context_properties name, intptr_t *value)
{
    if (properties == nullptr)
        return false;
    // Steps by whole pairs and tests names alone, so a value that happens to equal `name` or 0
    // does not match or end the walk. The first match wins, and `*value` stays unwritten when
    // there is none.
    for (size_t i = 0; properties[i] != 0; i += 2) {
        if (properties[i] == name) {
            if (value != nullptr)
                *value = properties[i + 1];
            return true;
        }
    }
    return false;
}

// Walks the list once and stops at the first bad pair. Checks that need the whole list, the
// platform handle and the pairing of GL context and EGL display, wait until the walk is over.
cl_int vcl_context_check_properties(const cl_context_properties *properties)
{
    if (properties == nullptr)
        return CL_SUCCESS;
    bool platform = false, gl_context = false, egl_display = false, printf_callback = false, printf_size = false;
    cl_context_properties platform_value = 0;
    for (size_t i = 0; properties[i] != 0; i += 2) {
        cl_context_properties value = properties[i + 1];
        switch (properties[i]) {
        case CL_CONTEXT_PLATFORM:
            // The flag catches a second platform pair, even one with the same value.
            if (value == 0 || platform)
                return CL_INVALID_PROPERTY;
            platform = true;
            platform_value = value;
            break;
        case CL_CONTEXT_INTEROP_USER_SYNC:
            // The unsigned cast folds two tests into one: -1 becomes the largest 64-bit value and
            // fails like 2 does, leaving CL_FALSE and CL_TRUE. Repeating this name is accepted,
            // unlike the others.
            if (static_cast<uint64_t>(value) > 1)
                return CL_INVALID_PROPERTY;
            break;
        case CL_GL_CONTEXT_KHR:
        case CL_EGL_DISPLAY_KHR: {
            // The reference selects the flag of the name at hand, so one arm serves both names
            // while each still tracks its own duplicates. A zero value is tested first and has its
            // own share group error.
            bool &seen = properties[i] == CL_GL_CONTEXT_KHR ? gl_context : egl_display;
            if (value == 0)
                return CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
            if (seen)
                return CL_INVALID_PROPERTY;
            seen = true;
            break;
        }
        // Known names of window systems that are not supported here: they get
        // CL_INVALID_OPERATION, whereas an unknown name gets CL_INVALID_PROPERTY.
        case CL_GLX_DISPLAY_KHR:
        case CL_WGL_HDC_KHR:
        case CL_CGL_SHAREGROUP_KHR:
            return CL_INVALID_OPERATION;
        case CL_PRINTF_CALLBACK_QOR:
        case CL_PRINTF_BUFFERSIZE_QOR: {
            bool &seen = properties[i] == CL_PRINTF_CALLBACK_QOR ? printf_callback : printf_size;
            if (value == 0 || seen)
                return CL_INVALID_PROPERTY;
            seen = true;
            break;
        }
        default:
            return CL_INVALID_PROPERTY;
        }
    }
    if (platform && vcl_platform::from_handle(reinterpret_cast<cl_platform_id>(platform_value)) == nullptr)
        return CL_INVALID_PLATFORM;
    // True when exactly one of the two was given; both or neither pass.
    if (gl_context != egl_display)
        return CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
    return CL_SUCCESS;
}

uint32_t vcl_context_check_gl_sharing(vcl_device *device, const cl_context_properties *properties)
{
    if (!vclp_shares_with_egl(properties))
        return VCL_STATUS_SUCCESS;
    // The mere presence of the name is refused alongside EGL sharing, even with a value of
    // CL_FALSE.
    if (vcl_context_has_property(properties, CL_CONTEXT_INTEROP_USER_SYNC, nullptr))
        return VCL_STATUS_INVALID_PROPERTY;
    if (vclp_gles_context_of(properties) == nullptr)
        return VCL_STATUS_INVALID_GL_SHAREGROUP_REFERENCE;
    if ((device->extension_mask & vclp_egl_image_extension) == 0)
        return VCL_STATUS_INVALID_OPERATION;
    return VCL_STATUS_SUCCESS;
}

vcl_context *vcl_context_create(const cl_context_properties *properties, vcl_device *const *devices, uint32_t count,
                                vcl_notify_fn pfn_notify, void *user_data, uint32_t *status)
{
    if (!vcl_context_has_property(properties, CL_CONTEXT_PLATFORM, nullptr) && vcl_platform_get() == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    // Runs before anything is acquired, so a refusal here has nothing to undo.
    for (uint32_t i = 0; i < count; i++) {
        *status = vcl_context_check_gl_sharing(devices[i], properties);
        if (*status != VCL_STATUS_SUCCESS)
            return nullptr;
    }
    // From here `ctx` carries one reference, taken from the GLES context when sharing and
    // otherwise from the platform. If the sharing side yields nothing, the platform's device
    // context is the fallback.
    cctx_device_context *ctx = nullptr;
    if (vclp_shares_with_egl(properties)) {
        void *gles = vclp_gles_context_of(properties);
        const vcl_gl_sharing_ops *ops = vclp_gl_sharing.load(std::memory_order_acquire);
        if (gles != nullptr && ops != nullptr)
            ctx = ops->retain_device_context(gles);
    }
    if (ctx == nullptr)
        ctx = vcl_platform_device_context(nullptr);
    if (ctx == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    sem_t *semaphore = nullptr;
    *status = vclp_make_unload_semaphore(&semaphore);
    if (*status != VCL_STATUS_SUCCESS) {
        // Until the context object holds `ctx`, each failure has to release it by hand.
        cctx_release(ctx);
        return nullptr;
    }
    vcl_context *context = vcl_heap_new<vcl_context>(ctx);
    if (context == nullptr) {
        // The semaphore is not freed here: its unload callback is already registered and will do
        // so.
        cctx_release(ctx);
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    // The reference on `ctx` passes to the context. After this line, releasing the context is
    // enough to give it back, through on_last_release.
    context->device_context = ctx;
    context->device_count = count;
    for (uint32_t i = 0; i < count && i < VCL_CONTEXT_MAX_DEVICES; i++)
        context->devices[i] = devices[i];
    context->notifier.callback = pfn_notify;
    context->notifier.user_data = user_data;
    context->notifier.level.store(0, std::memory_order_seq_cst);
    context->unload_semaphore = semaphore;
    *status = vcl_context_init(context, properties);
    if (*status != VCL_STATUS_SUCCESS) {
        // Drops the sole reference, so the destructor runs on a context that init may have left
        // half made. That is why it tests flags and pointers before undoing steps.
        vcl_object_release(context);
        return nullptr;
    }
    return context;
}

// Fills in a context whose device context, devices and notifier are already set. It returns at the
// first failure without cleaning up; the caller's release does that.
uint32_t vcl_context_init(vcl_context *context, const cl_context_properties *properties)
{
    // The default platform is held first and replaced below if the list names another, so a
    // context without a list still has one.
    vclp_hold_platform(context, vcl_platform_get());
    if (properties != nullptr) {
        uint32_t pairs = 0;
        // The bound keeps the copy inside its 13 words: six pairs and the terminator. Since a
        // repeated CL_CONTEXT_INTEROP_USER_SYNC passes the check, a longer list can arrive and is
        // cut off at six pairs.
        for (; pairs < VCL_CONTEXT_MAX_PROPERTY_PAIRS && properties[2 * pairs] != 0; pairs++) {
            cl_context_properties name = properties[2 * pairs];
            cl_context_properties value = properties[2 * pairs + 1];
            context->properties[2 * pairs] = static_cast<uint64_t>(name);
            context->properties[2 * pairs + 1] = static_cast<uint64_t>(value);
            if (name == CL_CONTEXT_PLATFORM)
                vclp_hold_platform(context, vcl_platform::from_handle(reinterpret_cast<cl_platform_id>(value)));
        }
        context->properties[2 * pairs] = 0;
        // Two pairs give 5 words. The count stays 0 when no list was passed, which keeps that case
        // distinct from an empty list with its count of 1.
        context->property_word_count = pairs * 2 + 1;
    }
    context->notifier.level.store(1, std::memory_order_seq_cst);
    vclp_printf_settings(context, properties);

    vcl_device_state *cl = vclp_state(context->device_context);
    // The compiler is brought up inside the lock, so a second context on the same device context
    // cannot go on while the first is still initialising it.
    pthread_mutex_lock(&cl->mutex);
    // Set before the outcome is known, because the count goes up even when initialize fails; the
    // destructor then takes it down again.
    context->counted = true;
    uint32_t status = cl->context_count++ == 0 ? clcc::initialize() : VCL_STATUS_SUCCESS;
    pthread_mutex_unlock(&cl->mutex);
    if (status != VCL_STATUS_SUCCESS)
        return status;

    status = vcl_gpu_heap_set_create(context->device_context, &context->heaps);
    if (status != VCL_STATUS_SUCCESS)
        return status;

    // Ends up as the largest granule among the devices, and at least 1.
    context->allocation_granule = 1;
    for (uint64_t i = 0; i < context->device_count; i++) {
        vcl_device *device = context->devices[i];
        vcl_device_context_data *data = device->attach_context(context);
        context->device_data[device->device_index] = data;
        if (data == nullptr)
            return VCL_STATUS_OUT_OF_RESOURCES;
        if (device->allocation_granule > context->allocation_granule)
            context->allocation_granule = device->allocation_granule;
    }

    status = vcl_svm_registry_init(&context->svm, context->device_context);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // The flag after this records that the mutex exists, since a pthread_mutex_t cannot show by
    // itself whether it may be destroyed.
    if (pthread_mutex_init(&context->builtin_program_mutex, nullptr) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    context->builtin_program_mutex_made = true;
    return vcl_user_event_tracker_init(&context->tracker);
}

vcl_context::~vcl_context()
{
    // The built-in program's kernels waiting in the memory commands' cache
    // hold the program but not this context: they go first, while the
    // devices' data they were made with is still here.
    if (builtin_program != nullptr)
        vcl_mem_kernel_cache_remove_program(static_cast<vcl_program *>(builtin_program));
    vcl_user_event_tracker_term(&tracker);
    if (builtin_program_mutex_made)
        pthread_mutex_destroy(&builtin_program_mutex);
    if (builtin_program != nullptr)
        vcl_object_release(builtin_program);
    // Hands back the per-device data that attach_context made, after the built-in program has been
    // released.
    for (uint64_t i = 0; i < device_count; i++)
        devices[i]->detach_context(device_data[devices[i]->device_index]);
    // Leaks are reported while the registry is still intact; it is torn down further below.
    if (svm.ready)
        vcl_svm_registry_report_leaks(&svm, this);
    vcl_gpu_heap_set_destroy(heaps);
    if (cinstr_tl_objects_selected())
        cinstr_tl_ctx_deleted(true, this);
    if (counted) {
        vcl_device_state *cl = vclp_state(device_context);
        pthread_mutex_lock(&cl->mutex);
        // The old value 1 means this was the last counted context, so the compiler is unloaded.
        // The same mutex as in init keeps a new context from initialising it at the same moment.
        if (cl->context_count-- == 1)
            clcc::unload_platform_compiler();
        pthread_mutex_unlock(&cl->mutex);
    }
    // The device context goes in on_last_release, once the block is back in
    // its heap.
    vcl_svm_registry_term(&svm);
    if (platform != nullptr)
        vcl_object_release(platform);
    poison();
}

namespace {

void vclp_context_teardown(vcl_context *context)
{
    // Copied out first, because the context's memory is gone by the time the reference is
    // released. That release comes last, as the device context may own the heap the block returns
    // to.
    cctx_device_context *ctx = context->device_context;
    context->~vcl_context();
    cmem_heap_free(context);
    cctx_release(ctx);
}

void *vclp_context_teardown_thread(void *context)
{
    (void)osup_thread_setname("vexa-cl-release");
    vclp_context_teardown(static_cast<vcl_context *>(context));
    return nullptr;
}

} // namespace

void vcl_context::on_last_release()
{
    // The last reference can go on the CMAR backend thread: with the last
    // command of the context, or from a callback the thread runs. That
    // thread completes the context's commands, and the end of the device
    // context the context may hold last stops and joins it, so the
    // teardown runs on a thread of its own there. Should no thread start,
    // it runs here as it would anywhere else.
    if (cmar_on_backend_thread()) {
        pthread_t thread;
        // Success hands the context over to the new thread, which may free it at any moment. So
        // the thread is detached, as nobody joins it, and the function returns without touching a
        // member again.
        if (osup_thread_create(&thread, vclp_context_teardown_thread, this) == 0) {
            (void)pthread_detach(thread);
            return;
        }
    }
    vclp_context_teardown(this);
}

// Picks a source and a byte count, then leaves size checks and copying to vcl_info_copy. Name
// 0x1081 arrives as index 1, and index 3 takes the default arm.
uint32_t vcl_context_get_info(vcl_context *context, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        cl_uint u32;
        cl_device_id device;
    } reply;
    const void *data = &reply;
    size_t data_size;
    switch (index) {
    case 0:
        reply.u32 = static_cast<cl_uint>(context->refcount.load(std::memory_order_seq_cst));
        data_size = sizeof reply.u32;
        break;
    case 1:
        reply.device = context->device_count != 0 ? context->devices[0]->handle() : nullptr;
        // A context without devices reports an empty list of 0 bytes rather than one null handle.
        data_size = context->device_count != 0 ? sizeof reply.device : 0;
        break;
    case 2:
        data = context->properties;
        // Includes the terminator: two pairs are 5 words, or 40 bytes. Without a list it is 0
        // bytes.
        data_size = context->property_word_count * sizeof context->properties[0];
        break;
    default:
        reply.u32 = static_cast<cl_uint>(context->device_count);
        data_size = sizeof reply.u32;
        break;
    }
    return vcl_info_copy(data, data_size, size, value, size_ret);
}

// Keeps the pointer and does not copy the table, so the table must stay valid for as long as
// contexts may be created with sharing.
void vcl_context_set_gl_sharing(const vcl_gl_sharing_ops *ops)
{
    vclp_gl_sharing.store(ops, std::memory_order_release);
}
