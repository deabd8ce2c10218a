#ifndef VEXA_VCL_OBJECT_H
#define VEXA_VCL_OBJECT_H

// The header every OpenCL object of the runtime starts with: how a public
// handle turns back into its object and is validated, reference counting
// and destruction.
//
// A handle (cl_platform_id, cl_context, ...) is the address of the object's
// dispatch field, so the first word a handle points at is the dispatch
// table, as the ICD loader requires.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <new>
#include <utility>

#include "cl/src/vexa_vcl_cl.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

// Type tags, and the tag a destroyed context or context-owned object keeps
// for as long as its memory is not reused.
enum : uint32_t {
    VCL_TAG_PLATFORM = 11,
    VCL_TAG_DEVICE = 22,
    VCL_TAG_CONTEXT = 33,
    VCL_TAG_COMMAND_QUEUE = 44,
    VCL_TAG_MEM_OBJECT = 55,
    VCL_TAG_PROGRAM = 66,
    VCL_TAG_KERNEL = 77,
    VCL_TAG_EVENT = 88,
    VCL_TAG_SAMPLER = 99,
    VCL_TAG_DESTROYED = 0x0DEAD0B7,
};

// The runtime's one dispatch table.
extern const cl_icd_dispatch vcl_icd_dispatch_table;

// What objects and shared strings have in common: the virtual table
// (destructor, deleting destructor, on-last-release) and the count.
class vcl_refcounted {
  public:
    vcl_refcounted() = default;
    vcl_refcounted(const vcl_refcounted &) = delete;
    vcl_refcounted &operator=(const vcl_refcounted &) = delete;
    virtual ~vcl_refcounted() = default;
    // Run by the release that takes the count to zero.
    virtual void on_last_release() = 0;

    std::atomic<int32_t> refcount{1};
};

class vcl_object : public vcl_refcounted {
  public:
    explicit vcl_object(uint32_t type_tag) : dispatch(&vcl_icd_dispatch_table), tag(type_tag) {}

    template <typename H> H handle() { return reinterpret_cast<H>(&dispatch); }

    // For the destructors of contexts and context-owned objects: a handle
    // used after its object went fails validation while the memory is not
    // reused. The store must outlive the destructor, which the compiler
    // would otherwise treat as dead.
    void poison() { *static_cast<volatile uint32_t *>(&tag) = VCL_TAG_DESTROYED; }

    const cl_icd_dispatch *dispatch;
    uint32_t tag;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// vcl_object has one base and no virtual bases: the offset is fixed.
constexpr uintptr_t vclp_dispatch_offset = offsetof(vcl_object, dispatch);
constexpr uintptr_t vclp_tag_offset = offsetof(vcl_object, tag);
#pragma GCC diagnostic pop
static_assert(vclp_dispatch_offset == 16, "the dispatch field follows the virtual table and the count");

// The object of a handle: NULL for a NULL handle and for an object that
// would lie at address zero.
inline vcl_object *vcl_object_from_handle(const void *handle)
{
    uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    if (h == 0 || h == vclp_dispatch_offset)
        return nullptr;
    return reinterpret_cast<vcl_object *>(h - vclp_dispatch_offset);
}

// The object of a handle when it is a valid handle of the type with `tag`,
// else NULL.
// The tag is read as plain memory: the handle may name an object destroyed
// already, whose tag is poisoned but which is no longer an object.
inline vcl_object *vcl_object_checked(const void *handle, uint32_t tag)
{
    vcl_object *object = vcl_object_from_handle(handle);
    if (object == nullptr)
        return nullptr;
    uint32_t found;
    memcpy(&found, reinterpret_cast<const unsigned char *>(object) + vclp_tag_offset, sizeof found);
    return found == tag ? object : nullptr;
}

inline uint32_t vcl_object_get_type_tag(const vcl_object *object)
{
    return object->tag;
}

inline void vcl_object_retain(vcl_refcounted *object)
{
    object->refcount.fetch_add(1, std::memory_order_seq_cst);
}

// The thread that takes the count from 1 to 0 sees, after the full barrier,
// every write other threads made before their own release.
inline void vcl_object_release(vcl_refcounted *object)
{
    if (object->refcount.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        object->on_last_release();
    }
}

// The retain and release entries of objects the application counts:
// `invalid` for a handle that is not a live object of `tag`, else
// `change` (vcl_object_retain or vcl_object_release) done and CL_SUCCESS.
inline cl_int vcl_object_count_entry(const void *handle, uint32_t tag, cl_int invalid, void (*change)(vcl_refcounted *))
{
    vcl_object *object = vcl_object_checked(handle, tag);
    if (object == nullptr)
        return invalid;
    change(object);
    return CL_SUCCESS;
}

// The info entries that hand a range of names to the object's query:
// `invalid` for a handle that is not a live T of `tag`, CL_INVALID_VALUE
// for a name outside [first, last], else the error of the query's status
// for the name's index from `first`.
template <typename T>
cl_int vcl_object_info_entry(const void *handle, uint32_t tag, cl_int invalid, cl_uint param_name, cl_uint first,
                             cl_uint last, uint32_t (*query)(T *, uint32_t, size_t, void *, size_t *),
                             size_t param_value_size, void *param_value, size_t *param_value_size_ret)
{
    vcl_object *object = vcl_object_checked(handle, tag);
    if (object == nullptr)
        return invalid;
    if (param_name < first || param_name > last)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(
        query(static_cast<T *>(object), param_name - first, param_value_size, param_value, param_value_size_ret));
}

// On-last-release of objects allocated from the OpenCL heap of a device
// context: the destructor, then the memory back to its heap. NULL is
// ignored.
void vcl_object_destroy_default(vcl_refcounted *object);

// A T constructed in a block of the OpenCL heap of `ctx`, or NULL when the
// heap is exhausted. Such objects end with vcl_object_destroy_default.
template <typename T, typename... Args> T *vcl_heap_new(cctx_device_context *ctx, Args &&...args)
{
    void *block = cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(T));
    if (block == nullptr)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

#endif
