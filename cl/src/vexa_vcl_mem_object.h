#ifndef VEXA_VCL_MEM_OBJECT_H
#define VEXA_VCL_MEM_OBJECT_H

// Memory objects: every cl_mem (buffer, sub-buffer, image, pipe), the rule
// every creation path applies to the memory flags, buffers and sub-buffers,
// information and destructor callbacks. Objects come from the memory-object
// slab pool of the OpenCL state.

#include <pthread.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_image_descriptor.h"
#include "cl/src/vexa_vcl_image_format_table.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_object.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_context;

// The CL memory-object type less 0x10F0.
enum vcl_mem_kind : uint32_t {
    VCL_MEM_KIND_BUFFER = 0,
    VCL_MEM_KIND_IMAGE2D = 1,
    VCL_MEM_KIND_IMAGE3D = 2,
    VCL_MEM_KIND_IMAGE2D_ARRAY = 3,
    VCL_MEM_KIND_IMAGE1D = 4,
    VCL_MEM_KIND_IMAGE1D_ARRAY = 5,
    VCL_MEM_KIND_IMAGE1D_BUFFER = 6,
    VCL_MEM_KIND_PIPE = 7,
};

// The flags the application may give: bits 0-9, 12, 13 and the memory
// group in bits 32-35.
#define VCL_MEM_FLAGS_ACCEPTED 0xF000033FFull
#define VCL_MEM_ACCESS_BITS 0x7ull        // READ_WRITE, WRITE_ONLY, READ_ONLY
#define VCL_MEM_HOST_PTR_BITS 0x38ull     // USE, ALLOC, COPY_HOST_PTR
#define VCL_MEM_HOST_ACCESS_BITS 0x380ull // HOST_WRITE_ONLY, HOST_READ_ONLY, HOST_NO_ACCESS
#define VCL_MEM_GROUP_BITS 0xF00000000ull
// Accepted from the application, and set by image creation for the YUV
// channel orders.
#define VCL_MEM_YUV 0x2000ull
// Internal bits, never accepted from the application and masked off by
// CL_MEM_FLAGS.
#define VCL_MEM_IMAGE_ALIAS (1ull << 59)
#define VCL_MEM_USES_SVM_POINTER (1ull << 60)
#define VCL_MEM_INTERNAL (1ull << 61)  // holds no context reference
#define VCL_MEM_PROTECTED (1ull << 62) // storage without CPU mapping
#define VCL_MEM_ACQUIRED (1ull << 63)  // interop object acquired by the queue

#define VCL_MEM_PROPERTY_WORDS 8

typedef void(CL_CALLBACK *vcl_mem_destructor_fn)(cl_mem memobj, void *user_data);

struct vcl_mem_destructor_callback {
    vcl_mem_destructor_fn callback;
    vcl_mem_object *object;
    void *user_data;
};

class vcl_mem_object final : public vcl_object {
  public:
    vcl_mem_object() : vcl_object(VCL_TAG_MEM_OBJECT) {}
    // The destruction order of memory objects; see the source.
    ~vcl_mem_object() override;
    // The destructor, then the object back to its slab pool.
    void on_last_release() override;

    cl_mem handle() { return vcl_object::handle<cl_mem>(); }
    static vcl_mem_object *from_handle(cl_mem handle)
    {
        return static_cast<vcl_mem_object *>(vcl_object_checked(handle, VCL_TAG_MEM_OBJECT));
    }

    bool is_image() const { return kind != VCL_MEM_KIND_BUFFER && kind != VCL_MEM_KIND_PIPE; }
    // A sub-buffer, or an object sharing the memory of another.
    bool has_foreign_root() const { return root != nullptr && root != this; }

    vcl_context *context = nullptr; // retained unless VCL_MEM_INTERNAL
    uint64_t flags = 0;
    void *host_ptr = nullptr;
    cctx_device_context *device_context = nullptr;
    uint64_t callback_count = 0;
    vcl_mem_destructor_callback **callbacks = nullptr; // growable array
    uint32_t kind = VCL_MEM_KIND_BUFFER;
    // Host pointer of an outstanding mapping -> its map record (a block of
    // the OpenCL heap); start -> end of each outstanding write mapping.
    cutils_ptrdict maps;
    cutils_ptrdict write_maps;
    uint64_t size = 0;
    void *mapped_base = nullptr;
    int32_t map_count = 0;
    pthread_mutex_t map_mutex;
    pthread_mutex_t write_map_mutex;
    pthread_mutex_t storage_mutex;  // storage creation and the callback list
    uint8_t mutexes_made = 0;       // of storage, write-map, map, in that order
    void *interop_source = nullptr; // the storage of an object made from an EGL image
    uint64_t host_page_offset = 0;
    vcl_mem_alloc_record *record = nullptr; // a sub-buffer shares its parent's
    vcl_mem_backing *host_backing = nullptr;
    vcl_mem_backing *image_backing = nullptr;
    union kind_part {
        struct {
            uint64_t offset;
            vcl_mem_object *parent;
            uint64_t properties[VCL_MEM_PROPERTY_WORDS];
        } buffer;
        struct {
            vcl_image_descriptor descriptor;
            vcl_image_format format;
            uint64_t properties[VCL_MEM_PROPERTY_WORDS + 1];
            // The EGL display and image of an object made from one.
            void *egl_display;
            void *egl_image;
        } image;
        struct {
            uint32_t packet_size;
            uint32_t max_packets;
            uint64_t properties[VCL_MEM_PROPERTY_WORDS];
        } pipe;
    } u{};
    uint64_t external_handle_count = 0;
    uint64_t external_handle_capacity = 0;
    uint64_t *external_handles = nullptr;
    vcl_mem_object *root = nullptr; // retained
};

// The flags of an object others may hold. A queue's worker flips
// VCL_MEM_ACQUIRED in the same word while application threads read it; the
// other bits are set before the object is handed out, so an atomic load
// with no ordering of its own reads them. Plain access is for an object
// still private to its creator, or in its destructor.
inline uint64_t vcl_mem_object_flags(const vcl_mem_object *object)
{
    return __atomic_load_n(&object->flags, __ATOMIC_RELAXED);
}

// A fresh object of `kind` with a reference on `context`: 0, or 2 when the
// pool is empty or a mutex cannot be made (the object is then gone).
vcl_mem_object *vcl_mem_object_create(vcl_context *context, uint32_t kind, uint64_t size, uint64_t flags,
                                      void *host_ptr, uint32_t *status);
// A read-write buffer of the runtime that holds no context reference.
vcl_mem_object *vcl_mem_object_create_internal(vcl_context *context, uint64_t size, uint32_t *status);

// 0 when `flags` are valid for an object with `descriptor` (NULL for no
// image), with the defaults and inherited bits in *out; else 1.
uint32_t vcl_mem_flags_check(const vcl_image_descriptor *descriptor, uint64_t flags, uint64_t *out);

// A buffer of `size` bytes, with the property list given (NULL or
// zero-terminated), its storage made and its contents set from `host_ptr`.
// NULL with the status on failure.
vcl_mem_object *vcl_buffer_create(vcl_context *context, const uint64_t *properties, uint64_t flags, uint64_t size,
                                  void *host_ptr, uint32_t *status);
// A sub-buffer of `parent` over [origin, origin + size); no memory is
// allocated.
vcl_mem_object *vcl_sub_buffer_create(vcl_mem_object *parent, uint64_t flags, uint64_t origin, uint64_t size,
                                      uint32_t *status);

// Parameter index = CL name - 0x1100 (0-9): 0 or 18.
uint32_t vcl_mem_object_get_info(vcl_mem_object *object, uint32_t index, size_t size, void *value, size_t *size_ret);

// 0, or 2 when the record or the grown list cannot be allocated.
uint32_t vcl_mem_object_add_destructor_callback(vcl_mem_object *object, vcl_mem_destructor_fn callback,
                                                void *user_data);

#endif
