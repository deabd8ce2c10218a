#ifndef VEXA_VCL_PROGRAM_H
#define VEXA_VCL_PROGRAM_H

// Program objects: what the application hands in to make kernels from
// (OpenCL C source, an intermediate-language module, or one binary per
// device), with one per-device program object for every device of the
// program's list; creation, information, building, compiling and linking.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_object.h"

#define VCL_PROGRAM_MAX_DEVICES 1

// The kernels of a context's internal program, which the memory commands
// use by name.
extern const char VCL_BUILTIN_KERNEL_NAMES[];

class vcl_program final : public vcl_object {
  public:
    vcl_program() : vcl_object(VCL_TAG_PROGRAM) {}
    // Everything but the context reference, which goes last (see
    // on_last_release).
    ~vcl_program() override;
    // The destructor and the block back to its heap, then the context
    // reference, which may own that heap.
    void on_last_release() override;

    cl_program handle() { return vcl_object::handle<cl_program>(); }
    static vcl_program *from_handle(cl_program handle)
    {
        return static_cast<vcl_program *>(vcl_object_checked(handle, VCL_TAG_PROGRAM));
    }

    // The per-device program object of `device`.
    vcl_clcc_program *program_of(const vcl_device *device) { return device_programs[device->device_index]; }
    bool has_device(const vcl_device *device) const;

    vcl_context *context = nullptr; // retained unless is_internal
    char *source = nullptr;         // joined source text with its NUL
    uint64_t source_length = 0;
    uint8_t *il = nullptr;
    uint64_t il_length = 0;
    clcc::il_module *il_module = nullptr;
    uint64_t device_count = 0;
    vcl_device *devices[VCL_PROGRAM_MAX_DEVICES] = {};
    vcl_clcc_program *device_programs[VCL_PROGRAM_MAX_DEVICES] = {}; // by device index
    pthread_mutex_t mutex;
    bool mutex_made = false;
    uint64_t building_count = 0;
    vcl_device *building_devices[VCL_PROGRAM_MAX_DEVICES] = {};
    std::atomic<int32_t> attached_kernel_count{0};
    uint8_t is_internal = 0;
};

// A device list of a request: at most one distinct device.
struct vcl_program_device_list {
    uint64_t count;
    vcl_device *devices[VCL_PROGRAM_MAX_DEVICES];
};

// A program with the per-device objects of every device of the context
// and an empty device list, or NULL.
vcl_program *vcl_program_create(vcl_context *context);
uint32_t vcl_program_set_source(vcl_program *program, uint32_t count, const char *const *strings,
                                const size_t *lengths);
vcl_program *vcl_program_create_with_source(vcl_context *context, uint32_t count, const char *const *strings,
                                            const size_t *lengths, uint32_t *status);
// binary_status, when given, receives internal statuses.
vcl_program *vcl_program_create_with_binary(vcl_context *context, uint32_t count, vcl_device *const *devices,
                                            const size_t *lengths, const unsigned char *const *binaries,
                                            uint32_t *binary_status, uint32_t *status);
vcl_program *vcl_program_create_with_il(vcl_context *context, const void *il, size_t length, uint32_t *status);
// The context's internal program of its fill kernels; it holds no
// reference on the context.
vcl_program *vcl_program_create_builtin(vcl_context *context, uint32_t *status);

// Index = CL name - 0x1160 (0-9).
uint32_t vcl_program_get_info(vcl_program *program, uint32_t index, size_t size, void *value, size_t *size_ret);
// Index = CL name - 0x1181 (0-4).
uint32_t vcl_program_get_build_info(vcl_program *program, vcl_device *device, uint32_t index, size_t size, void *value,
                                    size_t *size_ret);

// Builds, compiles and links.
typedef void(CL_CALLBACK *vcl_program_notify_fn)(cl_program program, void *user_data);

enum vcl_program_operation : uint32_t {
    VCL_PROGRAM_OPERATION_BUILD = 0,
    VCL_PROGRAM_OPERATION_COMPILE = 1,
    VCL_PROGRAM_OPERATION_LINK = 2,
};

// What a compile or link step needs beside the options: the headers, or
// the per-device objects of the link's inputs.
struct vcl_program_build_extra {
    vcl_program_headers headers;
    uint32_t input_count;
    vcl_program *const *inputs;
};

// 0, or 49 when kernels are attached or a listed device is being built.
uint32_t vcl_program_begin_build(vcl_program *program, const vcl_program_device_list *list);
void vcl_program_end_build(vcl_program *program, const vcl_program_device_list *list);
uint32_t vcl_program_build_device(vcl_program *program, vcl_device *device, vcl_string *options, uint32_t operation,
                                  const vcl_program_build_extra *extra);
uint32_t vcl_program_build(vcl_program *program, const vcl_program_device_list *list, const char *options,
                           vcl_program_notify_fn callback, void *user_data);
uint32_t vcl_program_compile(vcl_program *program, const vcl_program_device_list *list, const char *options,
                             uint32_t header_count, vcl_program *const *headers, const char *const *include_names,
                             vcl_program_notify_fn callback, void *user_data);
// The new program, also when its link failed (see *status); NULL when the
// link was refused.
vcl_program *vcl_program_link(vcl_context *context, const vcl_program_device_list *list, const char *options,
                              uint32_t input_count, vcl_program *const *inputs, vcl_program_notify_fn callback,
                              void *user_data, uint32_t *status);
vcl_program *vcl_program_create_linked(vcl_context *context, const vcl_program_device_list *list, vcl_string *options,
                                       uint32_t input_count, vcl_program *const *inputs, uint32_t *status);

#endif
