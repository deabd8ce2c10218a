// Program objects: creation from source, binaries, intermediate language
// and the built-in kernels, information, and destruction.

#include "cl/src/vexa_vcl_program.h"

#include <string.h>

#include <string>

#include "cl/src/vexa_vcl_device_enqueue_cache.h"
#include "cl/src/vexa_vcl_mem_kernel_cache.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_status.h"

// Makes programs from several kinds of input, answers queries about them and takes them apart.
// Each creator starts from vcl_program_create, which takes the context reference and makes the
// per-device objects, and then adds the device list and its own input. A creator that fails later
// releases the half-made program, so the destructor cleans up whatever stage was reached. Queries
// that read a binary, kernel names, options or a log hold the per-device mutex until the reply is
// copied. Source text and module bytes come from the context's heap, so the context reference is
// given back last.
const char VCL_BUILTIN_KERNEL_NAMES[] =
    "fill_buffer_1;fill_buffer_2;fill_buffer_4;fill_buffer_8;fill_buffer_16;fill_buffer_32;fill_buffer_64;"
    "fill_buffer_128;fill_image1d_int4;fill_image1d_uint4;fill_image1d_float4;fill_image1d_buffer_int4;"
    "fill_image1d_buffer_uint4;fill_image1d_buffer_float4;fill_image1d_array_int4;fill_image1d_array_uint4;"
    "fill_image1d_array_float4;fill_image2d_int4;fill_image2d_uint4;fill_image2d_float4;fill_image2d_array_int4;"
    "fill_image2d_array_uint4;fill_image2d_array_float4;fill_image3d_int4;fill_image3d_uint4;fill_image3d_float4";

namespace {

// Blocks from this heap are valid only while the context lives, which the program's reference on
// the context ensures for its source and il.
cmem_heap *vclp_heap(vcl_context *context)
{
    return &vclp_state(context->device_context)->memory.heap;
}

// vcl_program_create leaves the list empty. The source, intermediate-language and built-in
// creators fill it here with the context's devices, while the binary creator lists only the
// devices it was given.
void vclp_copy_device_list(vcl_program *program, const vcl_context *context)
{
    program->device_count = context->device_count;
    for (uint64_t i = 0; i < context->device_count && i < VCL_PROGRAM_MAX_DEVICES; i++)
        program->devices[i] = context->devices[i];
}

const char vclp_empty_text[] = "";

} // namespace

bool vcl_program::has_device(const vcl_device *device) const
{
    for (uint64_t i = 0; i < device_count; i++)
        if (devices[i] == device)
            return true;
    return false;
}

vcl_program *vcl_program_create(vcl_context *context)
{
    vcl_program *program = vcl_heap_new<vcl_program>(context->device_context);
    if (program == nullptr)
        return nullptr;
    // The reference is taken and stored before the first step that can fail after it, so releasing
    // the program on an error path gives back exactly this reference through on_last_release.
    vcl_object_retain(context);
    program->context = context;
    if (pthread_mutex_init(&program->mutex, nullptr) != 0) {
        // mutex_made is still false here, which keeps the destructor from destroying a mutex that
        // was never initialised.
        vcl_object_release(program);
        return nullptr;
    }
    program->mutex_made = true;
    for (uint64_t i = 0; i < context->device_count; i++) {
        vcl_device *device = context->devices[i];
        vcl_clcc_program *per_device = device->create_program_object(context->device_context);
        // Stored by device index, the way program_of looks it up, and not by position in the
        // context's list.
        program->device_programs[device->device_index] = per_device;
        if (per_device == nullptr) {
            vcl_object_release(program);
            return nullptr;
        }
    }
    return program;
}

// Works in two passes: the first measures the strings, the second joins them into one block. The
// program's old source is replaced only once the new text is complete, so a failed allocation
// leaves the program as it was.
uint32_t vcl_program_set_source(vcl_program *program, uint32_t count, const char *const *strings, const size_t *lengths)
{
    cmem_heap *heap = vclp_heap(program->context);
    uint64_t *pieces = nullptr;
    if (count != 0) {
        pieces = static_cast<uint64_t *>(cmem_heap_alloc(heap, sizeof(uint64_t) * count));
        if (pieces == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        // A missing lengths array or a length of 0 means that the string ends at its NUL. Strings
        // "ab" and "cd" with lengths 0 and 1 give pieces of 2 and 1, a total of 3 and the text
        // "abc".
        pieces[i] = lengths != nullptr && lengths[i] != 0 ? lengths[i] : strlen(strings[i]);
        total += pieces[i];
    }
    // The comparison keeps total + 1, the size with the closing NUL, from wrapping to 0.
    char *text = total < UINT64_MAX ? static_cast<char *>(cmem_heap_alloc(heap, total + 1)) : nullptr;
    if (text == nullptr) {
        cmem_heap_free(pieces);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        memcpy(text + at, strings[i], pieces[i]);
        at += pieces[i];
    }
    text[total] = '\0';
    cmem_heap_free(pieces);
    cmem_heap_free(program->source);
    program->source = text;
    program->source_length = total;
    return VCL_STATUS_SUCCESS;
}

vcl_program *vcl_program_create_with_source(vcl_context *context, uint32_t count, const char *const *strings,
                                            const size_t *lengths, uint32_t *status)
{
    vcl_program *program = vcl_program_create(context);
    if (program == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    vclp_copy_device_list(program, context);
    *status = vcl_program_set_source(program, count, strings, lengths);
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(program);
        return nullptr;
    }
    return program;
}

// Loads one binary per entry and keeps two results: entry is the status of this position alone,
// overall decides whether a program is returned. Once overall holds a failure no later success
// clears it, though a later failure can replace it. Unless the loop stops early, the remaining
// entries are still tried, so that each position gets its own status.
vcl_program *vcl_program_create_with_binary(vcl_context *context, uint32_t count, vcl_device *const *devices,
                                            const size_t *lengths, const unsigned char *const *binaries,
                                            uint32_t *binary_status, uint32_t *status)
{
    vcl_program *program = vcl_program_create(context);
    if (program == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    if (binary_status != nullptr)
        memset(binary_status, 0, sizeof(uint32_t) * count);
    uint32_t overall = VCL_STATUS_SUCCESS;
    vcl_program_device_list collected{0, {}};
    for (uint32_t k = 0; k < count; k++) {
        uint32_t entry = VCL_STATUS_SUCCESS;
        bool duplicate = false;
        // Only devices that reached load_binary are in collected, so a device whose first entry
        // had an empty binary does not count as a duplicate later.
        for (uint64_t i = 0; i < collected.count; i++)
            duplicate = duplicate || collected.devices[i] == devices[k];
        if (lengths[k] == 0 || binaries[k] == nullptr) {
            overall = entry = VCL_STATUS_INVALID_VALUE;
        } else if (duplicate) {
            vcl_context_notify(&context->notifier, VCL_NOTIFY_WARNING, "Duplicate entries in device list");
            // A repeat spoils its own entry but not overall. For the list d, d with a loadable
            // first binary, the statuses are success and invalid value, and the program is still
            // returned with d listed once.
            entry = VCL_STATUS_INVALID_VALUE;
        } else if (collected.count < VCL_PROGRAM_MAX_DEVICES) {
            collected.devices[collected.count++] = devices[k];
            vcl_clcc_program *per_device = program->program_of(devices[k]);
            uint32_t kind = VCL_BINARY_NONE;
            uint32_t loaded = per_device->load_binary(binaries[k], lengths[k], &kind);
            if (loaded == VCL_STATUS_SUCCESS) {
                per_device->binary_type = kind;
            } else if (loaded == VCL_STATUS_INVALID_BINARY) {
                // A rejected binary is the fault of this entry alone, so the loop goes on to the
                // next one.
                overall = entry = loaded;
            } else {
                overall = loaded;
                // Any other failure ends the loading. This entry and those after it are marked
                // here, because the break skips the write at the end of the loop body; with count
                // 3 and k 1, entries 1 and 2 are marked and entry 0 keeps its result.
                for (uint32_t i = k; binary_status != nullptr && i < count; i++)
                    binary_status[i] = VCL_STATUS_INVALID_VALUE;
                break;
            }
        }
        if (binary_status != nullptr)
            binary_status[k] = entry;
    }
    program->device_count = collected.count;
    for (uint64_t i = 0; i < collected.count; i++)
        program->devices[i] = collected.devices[i];
    *status = overall;
    if (overall != VCL_STATUS_SUCCESS) {
        vcl_object_release(program);
        return nullptr;
    }
    return program;
}

// Keeps its own copy of the module, so the caller may free il afterwards; the copy is also what
// the CL_PROGRAM_IL query returns. Validation runs on the copy and fills il_module, which
// clCompileProgram accepts in place of source.
vcl_program *vcl_program_create_with_il(vcl_context *context, const void *il, size_t length, uint32_t *status)
{
    vcl_program *program = vcl_program_create(context);
    if (program == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    vclp_copy_device_list(program, context);
    program->il = static_cast<uint8_t *>(cmem_heap_alloc(vclp_heap(context), length));
    if (program->il == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        vcl_object_release(program);
        return nullptr;
    }
    memcpy(program->il, il, length);
    program->il_length = length;
    std::string reason;
    *status = clcc::validate_il(&program->il_module, program->il, length, &reason);
    if (*status != VCL_STATUS_SUCCESS) {
        // No program is made to carry a log: the reason goes to the
        // context's callback.
        if (!reason.empty())
            vcl_context_notify(&context->notifier, VCL_NOTIFY_ERROR, reason.c_str());
        vcl_object_release(program);
        return nullptr;
    }
    // Records the kind for each listed device, so that a binary type query has its answer before
    // any build.
    for (uint64_t i = 0; i < program->device_count; i++)
        program->program_of(program->devices[i])->binary_type = VCL_BINARY_INTERMEDIATE;
    return program;
}

vcl_program *vcl_program_create_builtin(vcl_context *context, uint32_t *status)
{
    vcl_program *program = vcl_program_create(context);
    if (program == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    // The context keeps this program to its own end: a reference on the
    // context would keep both alive for ever.
    program->is_internal = 1;
    // Gives back the reference that vcl_program_create took. is_internal is set first, because
    // on_last_release reads it and must not release the context a second time if a later step
    // fails.
    vcl_object_release(context);
    vclp_copy_device_list(program, context);
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_clcc_program *per_device = program->program_of(program->devices[i]);
        *status = per_device->create_builtin_kernels(VCL_BUILTIN_KERNEL_NAMES);
        if (*status != VCL_STATUS_SUCCESS) {
            vcl_object_release(program);
            return nullptr;
        }
        // No build runs for this program. The status is set by hand because the queries, and
        // whatever else tests for VCL_BUILD_SUCCESS, would otherwise treat its kernels as not
        // built.
        per_device->build_status.store(VCL_BUILD_SUCCESS);
        per_device->binary_type = VCL_BINARY_EXECUTABLE;
    }
    *status = VCL_STATUS_SUCCESS;
    return program;
}

vcl_program::~vcl_program()
{
    cmem_heap_free(source);
    clcc::il_module_destroy(il_module);
    cmem_heap_free(il);
    // Cached kernels hold their program, so entries of it are normally
    // gone already; the cache holds no reference to give back.
    vcl_device_enqueue_cache_remove_program(this);
    // The memory commands' cache holds its kernels: its slots of this
    // program go with their references.
    vcl_mem_kernel_cache_remove_program(this);
    // False when vcl_program_create failed at the mutex itself.
    if (mutex_made)
        pthread_mutex_destroy(&mutex);
    for (vcl_clcc_program *per_device : device_programs)
        vcl_clcc_program_destroy(per_device);
    poison();
}

void vcl_program::on_last_release()
{
    // Read before the destructor runs, since the object's fields cannot be used after it. The
    // block is freed next, and the context goes last because its heap may hold that block. An
    // internal program has no reference to give back.
    vcl_context *owner = is_internal ? nullptr : context;
    this->~vcl_program();
    cmem_heap_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

namespace {

// The size passed on includes the closing NUL. A NULL text, as when no options or log were kept,
// is answered with a one-byte reply instead of an error.
uint32_t vclp_copy_text(const char *text, size_t size, void *value, size_t *size_ret)
{
    if (text == nullptr)
        return vcl_info_copy(vclp_empty_text, 1, size, value, size_ret);
    return vcl_info_copy(text, strlen(text) + 1, size, value, size_ret);
}

// The first device whose build succeeded, or NULL.
vcl_clcc_program *vclp_first_built(vcl_program *program)
{
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_clcc_program *per_device = program->program_of(program->devices[i]);
        if (per_device->build_status.load() == VCL_BUILD_SUCCESS)
            return per_device;
    }
    return nullptr;
}

// Fills one size per listed device, in list order. A device without a successful build keeps the 0
// from the initialiser, so the positions still match the device list.
uint32_t vclp_binary_sizes(vcl_program *program, size_t size, void *value, size_t *size_ret)
{
    size_t sizes[VCL_PROGRAM_MAX_DEVICES] = {};
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_clcc_program *per_device = program->program_of(program->devices[i]);
        pthread_mutex_lock(&per_device->mutex);
        uint32_t status = VCL_STATUS_SUCCESS;
        if (per_device->build_status.load() == VCL_BUILD_SUCCESS) {
            const uint8_t *pointer = nullptr;
            status = per_device->get_binary(&sizes[i], &pointer);
        }
        pthread_mutex_unlock(&per_device->mutex);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    return vcl_info_copy(sizes, sizeof(size_t) * program->device_count, size, value, size_ret);
}

// The value is an array of destination pointers supplied by the caller, one per listed device. The
// needed size therefore counts pointers and not binary bytes; the caller learns how large each
// destination must be from the sizes query.
uint32_t vclp_binaries(vcl_program *program, size_t size, void *value, size_t *size_ret)
{
    const size_t needed = sizeof(unsigned char *) * program->device_count;
    if (value == nullptr) {
        if (size_ret != nullptr)
            *size_ret = needed;
        return VCL_STATUS_SUCCESS;
    }
    if (size < needed) {
        vcl_context_notify(&program->context->notifier, VCL_NOTIFY_ERROR,
                           "Too few pointers to return all CL_PROGRAM_BINARIES");
        return VCL_STATUS_INVALID_VALUE;
    }
    auto **targets = static_cast<unsigned char **>(value);
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_clcc_program *per_device = program->program_of(program->devices[i]);
        pthread_mutex_lock(&per_device->mutex);
        uint32_t status = VCL_STATUS_SUCCESS;
        if (per_device->build_status.load() == VCL_BUILD_SUCCESS) {
            size_t length = 0;
            const uint8_t *pointer = nullptr;
            status = per_device->get_binary(&length, &pointer);
            // A NULL destination skips that device. The copy is made under the lock because
            // pointer refers to bytes that the per-device object handed out, and the caller's
            // buffer must hold length bytes, which cannot be checked here.
            if (status == VCL_STATUS_SUCCESS && targets[i] != nullptr && length != 0)
                memcpy(targets[i], pointer, length);
        }
        pthread_mutex_unlock(&per_device->mutex);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    if (size_ret != nullptr)
        *size_ret = needed;
    return VCL_STATUS_SUCCESS;
}

// Answers both kernel queries from the first built device: the count as a size_t, or the names
// joined by semicolons. From the lock on, failures go into status instead of returning, so the
// single unlock at the end serves all paths.
uint32_t vclp_kernel_info(vcl_program *program, bool names, size_t size, void *value, size_t *size_ret)
{
    vcl_clcc_program *per_device = vclp_first_built(program);
    if (per_device == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    pthread_mutex_lock(&per_device->mutex);
    const char *const *kernels = nullptr;
    uint32_t count = 0;
    uint32_t status = per_device->get_kernels(&kernels, &count);
    if (status == VCL_STATUS_SUCCESS && !names) {
        size_t reply = count;
        status = vcl_info_copy(&reply, sizeof reply, size, value, size_ret);
    } else if (status == VCL_STATUS_SUCCESS) {
        size_t length = 0;
        for (uint32_t i = 0; i < count; i++)
            length += strlen(kernels[i]) + 1;
        // Handled apart because length is 0 here and text[length - 1] would lie outside the block.
        if (count == 0) {
            status = vcl_info_copy(vclp_empty_text, 1, size, value, size_ret);
        } else {
            char *text = static_cast<char *>(cmem_heap_alloc(vclp_heap(program->context), length));
            if (text == nullptr) {
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            } else {
                size_t at = 0;
                for (uint32_t i = 0; i < count; i++) {
                    const size_t name_length = strlen(kernels[i]);
                    memcpy(text + at, kernels[i], name_length);
                    at += name_length;
                    text[at++] = ';';
                }
                // Each name was written with a semicolon after it, and the last one becomes the
                // NUL. Kernels "a" and "bc" give length 5, first "a;bc;" and then "a;bc" with its
                // NUL.
                text[length - 1] = '\0';
                status = vcl_info_copy(text, length, size, value, size_ret);
                cmem_heap_free(text);
            }
        }
    }
    pthread_mutex_unlock(&per_device->mutex);
    return status;
}

} // namespace

// The index counts from CL_PROGRAM_REFERENCE_COUNT, so CL_PROGRAM_SOURCE is 4. The default case
// answers any index above 8 with the intermediate language, so the range has to be checked by the
// caller.
uint32_t vcl_program_get_info(vcl_program *program, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        cl_uint u32;
        cl_context context;
        cl_device_id device;
    } reply;
    switch (index) {
    case 0:
        reply.u32 = static_cast<cl_uint>(program->refcount.load());
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 1:
        reply.context = program->context->handle();
        return vcl_info_copy(&reply, sizeof reply.context, size, value, size_ret);
    case 2:
        reply.u32 = static_cast<cl_uint>(program->device_count);
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 3:
        reply.device = program->device_count != 0 ? program->devices[0]->handle() : nullptr;
        // An empty device list gives a reply of size 0, not one NULL device.
        return vcl_info_copy(&reply, program->device_count != 0 ? sizeof reply.device : 0, size, value, size_ret);
    case 4:
        if (program->source == nullptr)
            return vcl_info_copy(vclp_empty_text, 1, size, value, size_ret);
        // source_length leaves out the NUL, and the reply includes it.
        return vcl_info_copy(program->source, program->source_length + 1, size, value, size_ret);
    case 5:
        return vclp_binary_sizes(program, size, value, size_ret);
    case 6:
        return vclp_binaries(program, size, value, size_ret);
    case 7:
        return vclp_kernel_info(program, false, size, value, size_ret);
    case 8:
        return vclp_kernel_info(program, true, size, value, size_ret);
    default:
        // A program made from other input has no il and gets a reply of size 0.
        return vcl_info_copy(program->il, program->il != nullptr ? program->il_length : 0, size, value, size_ret);
    }
}

// The device must be one of the program's, as program_of indexes its array without a check;
// clGetProgramBuildInfo tests this with has_device. The index counts from CL_PROGRAM_BUILD_STATUS
// and must be 0 to 4, since larger values fall into the default case.
uint32_t vcl_program_get_build_info(vcl_program *program, vcl_device *device, uint32_t index, size_t size, void *value,
                                    size_t *size_ret)
{
    vcl_clcc_program *per_device = program->program_of(device);
    switch (index) {
    case 0: {
        // Build states are kept as the negated CL values, so a stored 2 is answered as -2,
        // CL_BUILD_ERROR.
        cl_build_status status = -per_device->build_status.load();
        return vcl_info_copy(&status, sizeof status, size, value, size_ret);
    }
    case 1:
    case 2: {
        // text points into the kept string, so the lock is held until the copy is done.
        pthread_mutex_lock(&per_device->mutex);
        const vcl_string *kept = index == 1 ? per_device->options : per_device->build_log;
        const char *text = kept != nullptr ? kept->text() : nullptr;
        uint32_t status = vclp_copy_text(text, size, value, size_ret);
        pthread_mutex_unlock(&per_device->mutex);
        return status;
    }
    case 3: {
        // Indexed by the internal binary kind, so the order here has to follow those values. A
        // kind past the end is answered with 0, which is CL_PROGRAM_BINARY_TYPE_NONE.
        static const cl_program_binary_type types[] = {
            CL_PROGRAM_BINARY_TYPE_NONE, CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT, CL_PROGRAM_BINARY_TYPE_LIBRARY,
            CL_PROGRAM_BINARY_TYPE_EXECUTABLE, CL_PROGRAM_BINARY_TYPE_INTERMEDIATE};
        uint32_t kind = per_device->binary_type;
        cl_program_binary_type type = kind < sizeof types / sizeof types[0] ? types[kind] : 0;
        return vcl_info_copy(&type, sizeof type, size, value, size_ret);
    }
    default: {
        // The total is known only for a built program; any other state is an error and not a size
        // of 0.
        if (per_device->build_status.load() != VCL_BUILD_SUCCESS)
            return VCL_STATUS_INVALID_PROGRAM;
        size_t total = per_device->get_global_variable_total_size();
        return vcl_info_copy(&total, sizeof total, size, value, size_ret);
    }
    }
}
