// Building, compiling and linking programs: the guard that keeps two builds
// of one device apart and refuses programs with kernels, the per-device
// step with its bookkeeping, and the three operations. All run on the
// calling thread; a callback runs before the operation returns.

#include <string.h>

#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

cmem_heap *vclp_heap(vcl_context *context)
{
    return &vclp_state(context->device_context)->memory.heap;
}

// Statuses of several devices: the last failure, except that running out
// of host memory, once met, stays.
void vclp_combine(uint32_t *running, uint32_t status)
{
    if (status != VCL_STATUS_SUCCESS && *running != VCL_STATUS_OUT_OF_HOST_MEMORY)
        *running = status;
}

bool vclp_listed(const vcl_device *const *devices, uint64_t count, const vcl_device *device)
{
    for (uint64_t i = 0; i < count; i++)
        if (devices[i] == device)
            return true;
    return false;
}

// The bookkeeping after a step: the state, the binary type, and the options
// and log of the step unless it ran out of memory. The log is the
// compiler's text, which its next operation may free: the program keeps a
// copy.
void vclp_record(vcl_clcc_program *per_device, uint32_t status, uint32_t binary_type, vcl_string *options,
                 const char *log)
{
    const bool kept = status != VCL_STATUS_OUT_OF_HOST_MEMORY && options != nullptr;
    vcl_clcc_program_keep_build_log(per_device, log);
    pthread_mutex_lock(&per_device->mutex);
    per_device->build_status.store(status == VCL_STATUS_SUCCESS ? VCL_BUILD_SUCCESS : VCL_BUILD_ERROR);
    per_device->binary_type = status == VCL_STATUS_SUCCESS ? binary_type : VCL_BINARY_NONE;
    if (per_device->options != nullptr)
        vcl_object_release(per_device->options);
    per_device->options = nullptr;
    vcl_string *dropped = nullptr;
    if (kept) {
        vcl_object_retain(options);
        per_device->options = options;
    } else {
        dropped = per_device->build_log;
        per_device->build_log = nullptr;
    }
    pthread_mutex_unlock(&per_device->mutex);
    if (dropped != nullptr)
        vcl_object_release(dropped);
}

} // namespace

uint32_t vcl_program_begin_build(vcl_program *program, const vcl_program_device_list *list)
{
    pthread_mutex_lock(&program->mutex);
    if (program->attached_kernel_count.load() != 0) {
        pthread_mutex_unlock(&program->mutex);
        vcl_context_notify(&program->context->notifier, VCL_NOTIFY_ERROR,
                           "Trying to build a program which has kernels attached");
        return VCL_STATUS_INVALID_OPERATION;
    }
    for (uint64_t i = 0; i < list->count; i++) {
        if (vclp_listed(program->building_devices, program->building_count, list->devices[i])) {
            pthread_mutex_unlock(&program->mutex);
            return VCL_STATUS_INVALID_OPERATION;
        }
    }
    for (uint64_t i = 0; i < list->count; i++) {
        if (!vclp_listed(program->building_devices, program->building_count, list->devices[i]) &&
            program->building_count < VCL_PROGRAM_MAX_DEVICES)
            program->building_devices[program->building_count++] = list->devices[i];
    }
    pthread_mutex_unlock(&program->mutex);
    return VCL_STATUS_SUCCESS;
}

void vcl_program_end_build(vcl_program *program, const vcl_program_device_list *list)
{
    pthread_mutex_lock(&program->mutex);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < program->building_count; i++) {
        vcl_device *device = program->building_devices[i];
        if (!vclp_listed(list->devices, list->count, device))
            program->building_devices[kept++] = device;
    }
    program->building_count = kept;
    pthread_mutex_unlock(&program->mutex);
}

uint32_t vcl_program_build_device(vcl_program *program, vcl_device *device, vcl_string *options, uint32_t operation,
                                  const vcl_program_build_extra *extra)
{
    vcl_clcc_program *per_device = program->program_of(device);
    vcl_context *context = program->context;
    vcl_device_context_data *data = context->device_data[device->device_index];
    uint32_t status = per_device->reset_compiler(context->device_context);
    per_device->build_status.store(VCL_BUILD_IN_PROGRESS);
    if (status != VCL_STATUS_SUCCESS || options == nullptr) {
        vclp_record(per_device, VCL_STATUS_OUT_OF_HOST_MEMORY, VCL_BINARY_NONE, nullptr, nullptr);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    const char *log = nullptr;
    uint32_t binary_type = VCL_BINARY_NONE;
    switch (operation) {
    case VCL_PROGRAM_OPERATION_BUILD:
        binary_type = VCL_BINARY_EXECUTABLE;
        if (program->il_module != nullptr)
            status = per_device->build_from_il(program->il_module, program->il_length, nullptr, options->text(), &log);
        else
            status = per_device->build_from_source(program->source, program->source_length, options->text(), &log);
        break;
    case VCL_PROGRAM_OPERATION_COMPILE:
        binary_type = VCL_BINARY_COMPILED_OBJECT;
        if (program->il_module != nullptr)
            status = per_device->compile_from_il(program->il_module, options->text(), &log);
        else
            status = per_device->compile_from_source(program->source, program->source_length, options->text(),
                                                     &extra->headers, &log);
        break;
    default: {
        auto **inputs = static_cast<vcl_clcc_program **>(
            cmem_heap_alloc(vclp_heap(context), sizeof(vcl_clcc_program *) * (extra->input_count + 1)));
        if (inputs == nullptr) {
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            break;
        }
        for (uint32_t i = 0; i < extra->input_count; i++)
            inputs[i] = extra->inputs[i]->program_of(device);
        status = per_device->link(data, options->text(), extra->input_count, inputs, &log, &binary_type);
        cmem_heap_free(inputs);
        break;
    }
    }
    vclp_record(per_device, status, binary_type, options, log);
    return status;
}

uint32_t vcl_program_build(vcl_program *program, const vcl_program_device_list *list, const char *options,
                           vcl_program_notify_fn callback, void *user_data)
{
    vcl_string *record = vcl_string_create(program->context->device_context, options != nullptr ? options : "");
    uint32_t status = vcl_program_begin_build(program, list);
    if (status != VCL_STATUS_SUCCESS) {
        if (record != nullptr)
            vcl_object_release(record);
        return status;
    }
    if (program->source != nullptr || program->il_module != nullptr) {
        for (uint64_t i = 0; i < list->count; i++)
            vclp_combine(&status, vcl_program_build_device(program, list->devices[i], record,
                                                           VCL_PROGRAM_OPERATION_BUILD, nullptr));
    } else {
        // A binary is what it is: there is nothing to build.
        if (record != nullptr && record->length != 0)
            vcl_context_notify(&program->context->notifier, VCL_NOTIFY_WARNING,
                               "Passing options to a program created with binary will have no effect");
        for (uint64_t i = 0; i < list->count; i++)
            program->program_of(list->devices[i])->build_status.store(VCL_BUILD_SUCCESS);
    }
    vcl_program_end_build(program, list);
    if (callback != nullptr)
        callback(program->handle(), user_data);
    if (record != nullptr)
        vcl_object_release(record);
    return status;
}

uint32_t vcl_program_compile(vcl_program *program, const vcl_program_device_list *list, const char *options,
                             uint32_t header_count, vcl_program *const *headers, const char *const *include_names,
                             vcl_program_notify_fn callback, void *user_data)
{
    const char **sources = nullptr;
    if (header_count != 0) {
        sources = static_cast<const char **>(
            cmem_heap_alloc(vclp_heap(program->context), sizeof(const char *) * header_count));
        if (sources == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        for (uint32_t i = 0; i < header_count; i++)
            sources[i] = headers[i]->source;
    }
    vcl_program_build_extra extra{{header_count, include_names, sources}, 0, nullptr};
    vcl_string *record = vcl_string_create(program->context->device_context, options != nullptr ? options : "");
    uint32_t status = vcl_program_begin_build(program, list);
    if (status == VCL_STATUS_SUCCESS) {
        for (uint64_t i = 0; i < list->count; i++)
            vclp_combine(&status, vcl_program_build_device(program, list->devices[i], record,
                                                           VCL_PROGRAM_OPERATION_COMPILE, &extra));
        vcl_program_end_build(program, list);
        if (callback != nullptr)
            callback(program->handle(), user_data);
    }
    if (record != nullptr)
        vcl_object_release(record);
    cmem_heap_free(sources);
    return status;
}

vcl_program *vcl_program_create_linked(vcl_context *context, const vcl_program_device_list *list, vcl_string *options,
                                       uint32_t input_count, vcl_program *const *inputs, uint32_t *status)
{
    vcl_program *program = vcl_program_create(context);
    if (program == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    program->device_count = list->count;
    for (uint64_t i = 0; i < list->count; i++)
        program->devices[i] = list->devices[i];
    vcl_program_build_extra extra{{0, nullptr, nullptr}, input_count, inputs};
    *status = VCL_STATUS_SUCCESS;
    for (uint64_t i = 0; i < list->count; i++)
        vclp_combine(status,
                     vcl_program_build_device(program, list->devices[i], options, VCL_PROGRAM_OPERATION_LINK, &extra));
    return program;
}

vcl_program *vcl_program_link(vcl_context *context, const vcl_program_device_list *list, const char *options,
                              uint32_t input_count, vcl_program *const *inputs, vcl_program_notify_fn callback,
                              void *user_data, uint32_t *status)
{
    vcl_string *record = vcl_string_create(context->device_context, options != nullptr ? options : "");
    auto **unique = static_cast<vcl_program **>(
        record != nullptr ? cmem_heap_alloc(vclp_heap(context), sizeof(vcl_program *) * input_count) : nullptr);
    if (unique == nullptr) {
        if (record != nullptr)
            vcl_object_release(record);
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < input_count; i++) {
        bool seen = false;
        for (uint32_t j = 0; j < count && !seen; j++)
            seen = unique[j] == inputs[i];
        if (!seen)
            unique[count++] = inputs[i];
    }

    vcl_program *program = nullptr;
    uint32_t marked = 0;
    *status = VCL_STATUS_SUCCESS;
    for (; marked < count && *status == VCL_STATUS_SUCCESS; marked++) {
        *status = vcl_program_begin_build(unique[marked], list);
        if (*status != VCL_STATUS_SUCCESS)
            break;
    }
    if (*status == VCL_STATUS_SUCCESS) {
        vcl_program_device_list linkable{0, {}};
        bool mixed = false;
        for (uint64_t d = 0; d < list->count; d++) {
            vcl_device *device = list->devices[d];
            bool compiled = false, missing = false;
            for (uint32_t i = 0; i < count; i++) {
                uint32_t type = unique[i]->program_of(device)->binary_type;
                if (type == VCL_BINARY_COMPILED_OBJECT || type == VCL_BINARY_LIBRARY)
                    compiled = true;
                else
                    missing = true;
            }
            mixed = mixed || (compiled && missing);
            if (compiled)
                linkable.devices[linkable.count++] = device;
        }
        if (linkable.count == 0 || mixed)
            *status = VCL_STATUS_INVALID_OPERATION;
        else
            program = vcl_program_create_linked(context, &linkable, record, count, unique, status);
    }
    for (uint32_t i = 0; i < marked; i++)
        vcl_program_end_build(unique[i], list);
    if (program != nullptr && callback != nullptr)
        callback(program->handle(), user_data);
    cmem_heap_free(unique);
    vcl_object_release(record);
    return program;
}
