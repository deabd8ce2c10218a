#ifndef VEXA_VCL_DISPATCH_PAYLOAD_H
#define VEXA_VCL_DISPATCH_PAYLOAD_H

// The GPU-visible memory of one kernel dispatch: a chain of payload blocks
// laid out by the kernel's payload layout, the thread-storage and
// workgroup-storage reservations its local-storage descriptor names, and
// the pool of payloads each device kernel keeps. The pool's head is the
// template that receives every argument write; a dispatch takes the head
// out and the next payload becomes the head, carrying the same argument
// state, so argument changes after an enqueue never reach it.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_payload_layout.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "cl/src/vexa_vcl_storage_cache.h"

class vcl_device_kernel;
struct vcl_arg_image_storage;
struct vcl_command_resources;
struct vcl_device_context_data;
struct vcl_payload_pool;

// Where argument values go: the payload of the kernel's next dispatch. An
// entry is the argument's index; each value is written whole.
struct vcl_payload_target_ops {
    void (*write_value)(void *target, uint32_t entry, const void *bytes, uint32_t size);
    void (*write_sampler)(void *target, uint32_t entry, const uint8_t *descriptor);
    // With the writer of the argument's access (1 read-only, 2 write-only,
    // 3 read-write).
    void (*write_image)(void *target, uint32_t entry, const vcl_arg_image_storage *image, uint8_t access);
};

// One variant of a compiled kernel: its code as the kernel object gives it
// (the bytes stay the kernel object's), which also tells variants apart.
struct vcl_variant_key {
    const uint8_t *code;
    uint64_t size;
};

inline bool vcl_variant_key_equal(const vcl_variant_key &a, const vcl_variant_key &b)
{
    return a.code == b.code && a.size == b.size;
}

// The work sizes of one dispatch and the variant that runs it. Unused
// dimensions have global and local size 1 and offset 0.
struct vcl_dispatch_record {
    uint32_t dimensions;
    uint64_t global_offset[3];
    uint64_t global_size[3];
    uint64_t local_size[3];
    vcl_variant_key variant;
    // The kernel object's scheduling modifier for the jobs' workgroup split.
    int32_t scheduling_modifier;
};

// One hardware dispatch of an NDRange: work-group size, group counts and
// the offset in work-items from the NDRange's global offset.
struct vcl_hw_dispatch {
    uint64_t local_size[3];
    uint64_t groups[3];
    uint64_t offset[3];
};

// The uniform parts of `record`: each dimension's remainder split off into
// sub-ranges of their own (offsets relative to the NDRange), at most 8; the
// first keeps the uniform core. Their count.
uint32_t vcl_dispatch_split_uniform(const vcl_dispatch_record *record, vcl_dispatch_record out[8]);
// The most hardware dispatches one sub-range may be cut into.
#define VCL_PAYLOAD_MAX_HW_DISPATCHES 4096u
// The hardware dispatches of a uniform sub-range whose packed invocation
// fits 32 bits, in order, each handed to `visit` (which stops the walk with
// a non-zero status, returned). 0, or 1 for a range of more dispatches
// than a chain may hold (none visited).
uint32_t vcl_dispatch_split_hardware(const vcl_dispatch_record *range,
                                     uint32_t (*visit)(void *user, const vcl_hw_dispatch *dispatch), void *user);

// Job types and the job header flag of a chain's barrier.
enum : uint8_t {
    VCL_JOB_TYPE_BRACKET = 5,
    VCL_JOB_TYPE_EXTRA = 7,
    VCL_JOB_TYPE_COMPUTE = 9,
    VCL_JOB_FLAG_BARRIER = 0x1,
};
#define VCL_PAYLOAD_EXTRA_JOB_SIZE 40u
#define VCL_PAYLOAD_BRACKET_JOB_SIZE 56u
#define VCL_PAYLOAD_PROGRAM_DESCRIPTOR_SIZE 64u

// The 64-byte program descriptor of a kernel's code.
void vcl_payload_write_program_descriptor(uint8_t *descriptor, const cpom_cl_kernel *kernel);

// The layout and interface table of a device kernel, shared by all its
// payloads; they are made together and live as long as the last payload.
struct vcl_payload_shape {
    std::atomic<uint32_t> references;
    cmem_heap *heap;
    vcl_payload_layout layout;
    vcl_payload_interface_table *table;
};

class vcl_dispatch_payload {
  public:
    vcl_dispatch_payload() = default;
    vcl_dispatch_payload(const vcl_dispatch_payload &) = delete;
    vcl_dispatch_payload &operator=(const vcl_dispatch_payload &) = delete;
    // Frees the blocks, drops both reservations and lets go of the shape.
    virtual ~vcl_dispatch_payload();

    // The payload goes back to its pool, or is destroyed when it has none.
    virtual void release();
    // The first payload of `kernel`'s pool: reservations of its static
    // local and private memory, the layout, the first block, the interface
    // table and the table addresses. 0, 1, 2 or 34; a failure leaves no
    // block or reservation behind.
    virtual uint32_t init(vcl_device_kernel *kernel);
    virtual void reset_jobs();
    // Splits the dispatch into the jobs of the chain: 0, or 1 when a block
    // cannot be had.
    virtual uint32_t prepare(const vcl_dispatch_record *record);
    // The first block of the kernel in a new chain: 0 or 1.
    virtual uint32_t make_first_block();
    // The first block as a copy of `source`'s first block: 0 or 1.
    virtual uint32_t copy_first_block(const vcl_dispatch_payload *source);
    // A copy of `source` (a block of this kernel) after `previous`: 0 or 1.
    virtual uint32_t copy_block(const uint8_t *source, uint8_t *previous, uint8_t **out);
    // The packed invocation, its split fields and the interface values of
    // one hardware dispatch of `record` into `block`'s job.
    virtual void write_invocation(uint8_t *block, const vcl_hw_dispatch *dispatch, const vcl_dispatch_record *record);

    // The job chain as the submission back end links and submits it.
    // GPU address of the chain's first job.
    virtual uint64_t first_job();
    // The chain's last job goes on to the job at `next` (0: the end).
    virtual void link_next(uint64_t next);
    // The chain between the two timestamp jobs of the payload, which become
    // its first and last job.
    virtual void bracket();
    // The GPU counter values the chain's job wrote at its start and end.
    virtual void counters(uint64_t *start, uint64_t *end);
    // True when every job of the chain, first to last, has its status word
    // at 1 (completed by the GPU); a fault leaves one behind.
    virtual bool is_complete();
    // Makes every block visible to the GPU: 0 or 1.
    virtual uint32_t flush();
    // Appends the external handles of the workgroup and thread storage
    // blocks of the dispatch (for commands on protected memory): 0 or 2.
    virtual uint32_t add_storage_resources(vcl_command_resources *resources);

    vcl_dispatch_payload *next = nullptr;
    vcl_payload_pool *pool = nullptr; // while checked out
    vcl_device_context_data *data = nullptr;
    vcl_device_kernel *kernel = nullptr;
    vcl_storage_reservation thread_storage = {};
    vcl_storage_reservation workgroup_storage = {};
    uint8_t *first_block = nullptr;
    uint8_t *last_block = nullptr;
    vcl_payload_shape *shape = nullptr;
    uint64_t first_job_address = 0;
    uint64_t last_job_address = 0;
};

// An empty payload of `kernel` from the OpenCL heap of the data's device
// context, or NULL.
vcl_dispatch_payload *vcl_payload_create(vcl_device_context_data *data, vcl_device_kernel *kernel);
// The object and all it holds; NULL is ignored.
void vcl_payload_destroy(vcl_dispatch_payload *payload);
uint32_t vcl_payload_init(vcl_dispatch_payload *payload, vcl_device_kernel *kernel);
void vcl_payload_release(vcl_dispatch_payload *payload);

// The blocks of the chain.
uint32_t vcl_payload_block_count(const vcl_dispatch_payload *payload);

// `payload` (empty) as a copy of `source`: its kernel, shape, data, both
// reservations and every block. 0, 1 or 2; on failure it holds nothing.
uint32_t vcl_payload_init_from(vcl_dispatch_payload *payload, const vcl_dispatch_payload *source);
// A new payload initialised from `source`: 0 and *out, or 1 or 2.
uint32_t vcl_payload_clone(const vcl_dispatch_payload *source, vcl_dispatch_payload **out);
// The argument state, descriptors and workgroup storage of `source` into
// `payload`: 0, 3 for a payload of another kernel (nothing changes), or the
// status of a new initialisation when the chains differ in length.
uint32_t vcl_payload_sync_from(vcl_dispatch_payload *payload, const vcl_dispatch_payload *source);

// Workgroup storage of `local_size` bytes per work-group for the dispatch,
// kept when the reservation already suits it; the descriptor of every
// block follows. 0 or 1.
uint32_t vcl_payload_reserve_workgroup_storage(vcl_dispatch_payload *payload, const vcl_dispatch_record *record,
                                               uint64_t local_size, bool is_protected);
// Thread storage of the same size code from the protected heap. 0 or 1.
uint32_t vcl_payload_reserve_protected_thread_storage(vcl_dispatch_payload *payload);

// The payloads of one device kernel, a FIFO whose head is the template.
struct vcl_payload_pool {
    pthread_mutex_t mutex;
    bool initialised;
    vcl_dispatch_payload *head;
    vcl_dispatch_payload *tail;
    uint32_t count;
};

// One initialised payload: 0, or its status (2 when the mutex or the
// payload cannot be made).
uint32_t vcl_payload_pool_init(vcl_payload_pool *pool, vcl_device_kernel *kernel, vcl_device_context_data *data);
// Destroys every pooled payload; checked-out payloads must be back.
void vcl_payload_pool_term(vcl_payload_pool *pool);
// Drops from the head while more than `n` (never the last) and adds clones
// of the head while fewer: 0, 1 or 2.
uint32_t vcl_payload_pool_grow(vcl_payload_pool *pool, uint32_t n);
void vcl_payload_pool_put_back(vcl_payload_pool *pool, vcl_dispatch_payload *payload);
// The head, prepared for `record`, with its workgroup storage; the next
// payload becomes the head with the same argument state. 0 and *out, or a
// status with the pool as it was.
uint32_t vcl_payload_pool_acquire(vcl_payload_pool *pool, const vcl_dispatch_record *record, vcl_device_kernel *kernel,
                                  vcl_dispatch_payload **out);
vcl_dispatch_payload *vcl_payload_pool_head(vcl_payload_pool *pool);

// The device kernel's payload target over its pool (the target is the
// pool): writes go through the locked writers.
extern const vcl_payload_target_ops vcl_payload_pool_target_ops;

// The locked writers: each takes the pool mutex and writes the head.
void vcl_payload_pool_write_value(vcl_payload_pool *pool, uint32_t entry, const void *bytes, uint32_t size);
void vcl_payload_pool_write_sampler(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor);
void vcl_payload_pool_write_read_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *texture,
                                       const uint8_t *properties);
void vcl_payload_pool_write_writable_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor,
                                           uint64_t buffer_entry, const uint8_t *properties);
void vcl_payload_pool_write_image_views(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor,
                                        uint64_t first_view, uint64_t second_view, const uint8_t *properties);
void vcl_payload_pool_write_read_write_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptors,
                                             const uint64_t *buffer_entries, const uint8_t *properties);
// The descriptor record of an image argument with the writer of `access`,
// in the chain from `first`.
void vcl_payload_write_image_record(uint8_t *first, const vcl_payload_interface_table *table, uint32_t entry,
                                    const vcl_arg_image_storage *image, uint8_t access);

#endif
