// Dispatch payloads: their creation from a device kernel and from another
// payload, the refresh of the argument state, the storage reservations and
// the pool each device kernel keeps.

#include "cl/src/vexa_vcl_dispatch_payload.h"

#include <string.h>

#include <new>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_device_context_data.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Gives 0 when the device context has no GPU properties. Callers use the result as the upper limit
// of threads, so a workgroup reservation is then asked for with 0 threads.
uint32_t vclp_max_work_group_size(const vcl_dispatch_payload *payload)
{
    const base_gpu_props *props = base_get_gpu_props(payload->data->device_context);
    return props != nullptr ? vcl_gpu_max_work_group_size(props) : 0;
}

// A null shape is accepted because a payload that is cleared before its init or after a failed one
// may have none. fetch_sub returns the count before the decrement, so 1 marks the last holder; the
// acquire-release order makes the other holders' writes visible before the shape is torn down.
void vclp_shape_release(vcl_payload_shape *shape)
{
    if (shape == nullptr || shape->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    vcl_payload_interface_table_destroy(shape->table);
    // The shape was built with placement new in heap memory, so its destructor is run by hand
    // before the memory goes back.
    shape->~vcl_payload_shape();
    cmem_heap_free(shape);
}

// Relaxed order is enough here: the source payload already holds a reference, so the shape cannot
// disappear during the increment.
vcl_payload_shape *vclp_shape_retain(vcl_payload_shape *shape)
{
    shape->references.fetch_add(1, std::memory_order_relaxed);
    return shape;
}

// Back to an empty payload: no blocks, no reservations, no shape.
void vclp_clear(vcl_dispatch_payload *payload)
{
    // The blocks belong to this payload alone, while the shape may be shared with clones, so
    // clearing frees the former and gives up one reference to the latter. Each pointer is set to
    // null afterwards, which lets init, a failed init and the destructor clear the same payload in
    // turn.
    vcl_payload_chain_free(payload->first_block);
    payload->first_block = nullptr;
    payload->last_block = nullptr;
    vcl_storage_cache_drop(&payload->thread_storage);
    vcl_storage_cache_drop(&payload->workgroup_storage);
    vclp_shape_release(payload->shape);
    payload->shape = nullptr;
}

// The local-storage descriptor of every block from the reservations.
void vclp_write_storage(vcl_dispatch_payload *payload)
{
    // Needs a shape, whose one offset holds for every block. Each block has its own copy of the
    // descriptor, so a change of reservation must reach the whole chain, or some jobs would go on
    // naming the earlier storage.
    const uint32_t at = payload->shape->layout.local_storage_offset;
    for (uint8_t *block = payload->first_block; block != nullptr; block = vcl_payload_block_next(block))
        vcl_payload_write_local_storage(block + at, &payload->thread_storage, &payload->workgroup_storage);
}

// Called once the chain and the shape's table exist, and again after blocks or argument bytes were
// copied from another payload.
void vclp_write_tables(vcl_dispatch_payload *payload)
{
    vcl_payload_write_tables(payload->first_block, &payload->shape->layout, payload->shape->table,
                             payload->kernel->kernel_interface);
}

// The smallest code whose power of two covers `units`, at most 63: 0 and 1 give 0, 5 gives 3 (8
// units), 1000 and 1024 both give 10.
uint32_t vclp_size_code(uint64_t units)
{
    uint32_t code = 0;
    while (code < 63 && (uint64_t(1) << code) < units)
        code++;
    return code;
}

// Pool list operations; the caller holds the mutex.
vcl_dispatch_payload *vclp_pop(vcl_payload_pool *pool)
{
    vcl_dispatch_payload *p = pool->head;
    if (p == nullptr)
        return nullptr;
    pool->head = p->next;
    // vclp_append looks at the tail to tell an empty list; a stale tail would link the next
    // payload behind one that has left the pool, and the head would stay null.
    if (pool->head == nullptr)
        pool->tail = nullptr;
    p->next = nullptr;
    pool->count--;
    return p;
}

// Adds at the tail, away from the template at the head. A payload that comes back with older
// arguments therefore does not replace the current ones.
void vclp_append(vcl_payload_pool *pool, vcl_dispatch_payload *p)
{
    p->next = nullptr;
    if (pool->tail != nullptr)
        pool->tail->next = p;
    else
        pool->head = p;
    pool->tail = p;
    pool->count++;
}

// Makes `p` the template again; used when a payload was taken out but its argument state could not
// be handed on to another.
void vclp_push_front(vcl_payload_pool *pool, vcl_dispatch_payload *p)
{
    p->next = pool->head;
    pool->head = p;
    if (pool->tail == nullptr)
        pool->tail = p;
    pool->count++;
}

// The head's first block and table, or NULL while the pool has none.
uint8_t *vclp_head_block(vcl_payload_pool *pool, const vcl_payload_interface_table **table)
{
    // The caller holds the mutex for as long as it uses the block, since an acquire could
    // otherwise take the head away for a dispatch. `table` is left untouched when null is
    // returned, so callers test the block before they read the table.
    vcl_dispatch_payload *head = pool->head;
    if (head == nullptr || head->first_block == nullptr || head->shape == nullptr)
        return nullptr;
    *table = head->shape->table;
    return head->first_block;
}

void vclp_pool_target_value(void *target, uint32_t entry, const void *bytes, uint32_t size)
{
    vcl_payload_pool_write_value(static_cast<vcl_payload_pool *>(target), entry, bytes, size);
}

void vclp_pool_target_sampler(void *target, uint32_t entry, const uint8_t *descriptor)
{
    vcl_payload_pool_write_sampler(static_cast<vcl_payload_pool *>(target), entry, descriptor);
}

// Locks for itself, unlike its two neighbours, because vcl_payload_write_image_record works on a
// bare chain and takes no mutex.
void vclp_pool_target_image(void *target, uint32_t entry, const vcl_arg_image_storage *image, uint8_t access)
{
    auto *pool = static_cast<vcl_payload_pool *>(target);
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    if (uint8_t *first = vclp_head_block(pool, &table))
        vcl_payload_write_image_record(first, table, entry, image, access);
    pthread_mutex_unlock(&pool->mutex);
}

} // namespace

const vcl_payload_target_ops vcl_payload_pool_target_ops = {vclp_pool_target_value, vclp_pool_target_sampler,
                                                            vclp_pool_target_image};

// Takes no lock; a caller writing to a pooled payload must hold the pool's mutex. An entry past
// the table or an access other than the three cases writes nothing.
void vcl_payload_write_image_record(uint8_t *first, const vcl_payload_interface_table *table, uint32_t entry,
                                    const vcl_arg_image_storage *image, uint8_t access)
{
    if (entry >= table->count)
        return;
    const vcl_payload_interface_entry *e = &table->entries[entry];
    switch (access) {
    case VCL_ARG_ACCESS_READ:
        vcl_payload_write_read_image(first, e, image->descriptors[0], image->properties);
        break;
    // A write-only image passes one buffer entry by value, while the read-write case below passes
    // the whole array of them.
    case VCL_ARG_ACCESS_WRITE:
        vcl_payload_write_writable_image(first, e, image->descriptors[0], image->buffer_entries[0], image->properties);
        break;
    case VCL_ARG_ACCESS_READ_WRITE:
        vcl_payload_write_read_write_image(first, e, image->descriptors[0], image->buffer_entries, image->properties);
        break;
    default:
        break;
    }
}

vcl_dispatch_payload::~vcl_dispatch_payload()
{
    vclp_clear(this);
}

// The result has no blocks, reservations or shape until it is initialised from a kernel or from
// another payload.
vcl_dispatch_payload *vcl_payload_create(vcl_device_context_data *data, vcl_device_kernel *kernel)
{
    vcl_dispatch_payload *payload = vcl_heap_new<vcl_dispatch_payload>(data->device_context);
    if (payload == nullptr)
        return nullptr;
    payload->data = data;
    payload->kernel = kernel;
    return payload;
}

void vcl_payload_destroy(vcl_dispatch_payload *payload)
{
    if (payload == nullptr)
        return;
    // The destructor is virtual and called explicitly because the object lives in heap memory: it
    // clears the payload first, then the memory is freed.
    payload->~vcl_dispatch_payload();
    cmem_heap_free(payload);
}

uint32_t vcl_payload_init(vcl_dispatch_payload *payload, vcl_device_kernel *kernel)
{
    return payload->init(kernel);
}

void vcl_payload_release(vcl_dispatch_payload *payload)
{
    payload->release();
}

uint32_t vcl_payload_block_count(const vcl_dispatch_payload *payload)
{
    uint32_t n = 0;
    for (const uint8_t *block = payload->first_block; block != nullptr; block = vcl_payload_block_next(block))
        n++;
    return n;
}

// Each step runs only while the status is still success, and the order matters: the table is built
// from the layout computed before it, and the table addresses are written last, when both block
// and table exist.
uint32_t vcl_dispatch_payload::init(vcl_device_kernel *device_kernel)
{
    vclp_clear(this);
    kernel = device_kernel;
    uint32_t status = VCL_STATUS_SUCCESS;
    const uint32_t static_local = kernel->kernel_interface->workgroup_local_size;
    if (static_local != 0) {
        // The size is rounded up to a multiple of 128: 100 becomes 128 and 129 becomes 256.
        // 0xFFFFFF80 is the largest multiple that fits 32 bits; one byte more would round to
        // 0x100000000, so it is refused.
        if (static_local > 0xFFFFFF80u)
            return VCL_STATUS_OUT_OF_RESOURCES;
        status = vcl_storage_reserve_workgroup(data->workgroup_storage, &workgroup_storage,
                                               (uint64_t(static_local) + 127) & ~uint64_t(127), 128,
                                               vclp_max_work_group_size(this), false);
    }
    // Private memory is reserved by size code, not by bytes, so the request is rounded up to a
    // power of two. A kernel without private memory keeps an empty reservation.
    if (status == VCL_STATUS_SUCCESS && kernel->private_memory_size != 0)
        status = vcl_storage_reserve_thread(data->thread_storage, &thread_storage,
                                            vclp_size_code(kernel->private_memory_size), false);
    if (status == VCL_STATUS_SUCCESS) {
        void *block = cmem_heap_alloc(kernel->heap, sizeof(vcl_payload_shape));
        if (block == nullptr) {
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        } else {
            // The shape is attached to the payload with one reference before its layout is
            // computed, so the clearing at the end also frees it when a later step fails.
            shape = new (block) vcl_payload_shape();
            shape->references.store(1, std::memory_order_relaxed);
            shape->heap = kernel->heap;
            shape->table = nullptr;
            status = vcl_payload_layout_compute(&shape->layout, kernel->kernel_interface);
        }
    }
    if (status == VCL_STATUS_SUCCESS)
        status = make_first_block();
    if (status == VCL_STATUS_SUCCESS)
        status =
            vcl_payload_interface_table_build(kernel->heap, kernel->kernel_interface, &shape->layout, &shape->table);
    if (status != VCL_STATUS_SUCCESS) {
        vclp_clear(this);
        return status;
    }
    vclp_write_tables(this);
    return VCL_STATUS_SUCCESS;
}

void vcl_dispatch_payload::release()
{
    // The jobs of the next command may have been linked after the last
    // block; they are not this payload's.
    if (last_block != nullptr)
        vcl_payload_block_set_next(last_block, nullptr);
    // `pool` is set while the payload is checked out. Putting it back takes the pool's mutex, so
    // release must not be called with that mutex held.
    if (pool != nullptr) {
        vcl_payload_pool_put_back(pool, this);
        return;
    }
    vcl_payload_destroy(this);
}

uint32_t vcl_dispatch_payload::flush()
{
    return vcl_payload_flush(first_block);
}

uint32_t vcl_dispatch_payload::add_storage_resources(vcl_command_resources *resources)
{
    const vcl_storage_reservation *held[2] = {&workgroup_storage, &thread_storage};
    for (const vcl_storage_reservation *r : held) {
        uint64_t handle = 0;
        // A reservation without a block, or whose memory has no external handle, is passed over
        // and does not count as a failure.
        if (r->block == nullptr || !cmem_gpu_mem_get_external_resource(&r->block->memory, &handle))
            continue;
        uint32_t status = vcl_command_resources_append(resources, handle);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    return VCL_STATUS_SUCCESS;
}

// `source` must have a shape, which is shared by reference, while the blocks are copied one by
// one. The clearing at the start means `payload` may still hold an older chain, as it does when
// vcl_payload_sync_from falls back to this function.
uint32_t vcl_payload_init_from(vcl_dispatch_payload *payload, const vcl_dispatch_payload *source)
{
    vclp_clear(payload);
    payload->kernel = source->kernel;
    payload->data = source->data;
    payload->shape = vclp_shape_retain(source->shape);
    vcl_storage_cache_copy(&payload->thread_storage, &source->thread_storage);
    vcl_storage_cache_copy(&payload->workgroup_storage, &source->workgroup_storage);
    uint32_t status = payload->copy_first_block(source);
    // The first block has its own copy routine, so the loop starts at the second. A source of
    // three blocks makes one copy_first_block call and two copy_block calls.
    const uint8_t *from = source->first_block != nullptr ? vcl_payload_block_next(source->first_block) : nullptr;
    for (; status == VCL_STATUS_SUCCESS && from != nullptr; from = vcl_payload_block_next(from)) {
        uint8_t *block = nullptr;
        status = payload->copy_block(from, payload->last_block, &block);
    }
    if (status != VCL_STATUS_SUCCESS) {
        vclp_clear(payload);
        return status;
    }
    // The copied blocks carry bytes from the source's chain, so the storage descriptors and tables
    // are written again for this payload's own blocks and reservations.
    vclp_write_storage(payload);
    vclp_write_tables(payload);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_clone(const vcl_dispatch_payload *source, vcl_dispatch_payload **out)
{
    *out = nullptr;
    vcl_dispatch_payload *payload = vcl_payload_create(source->data, source->kernel);
    if (payload == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    uint32_t status = vcl_payload_init_from(payload, source);
    if (status != VCL_STATUS_SUCCESS) {
        // A failed copy has already cleared the payload; this frees the object itself, and `out`
        // stays null.
        vcl_payload_destroy(payload);
        return status;
    }
    *out = payload;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_sync_from(vcl_dispatch_payload *payload, const vcl_dispatch_payload *source)
{
    if (payload == source)
        return VCL_STATUS_SUCCESS;
    // Clones hold the same shape pointer, so comparing pointers tells payloads of one kernel from
    // others without looking at the layout. Two payloads without a shape would compare equal,
    // hence the separate null test before the layout is read.
    if (payload->data != source->data || payload->shape != source->shape || source->shape == nullptr)
        return VCL_STATUS_UNREPRESENTABLE;
    // The cheap path below copies block by block and needs chains of equal length. If the source
    // was split into three blocks and this payload has one, the whole chain is rebuilt.
    if (vcl_payload_block_count(payload) != vcl_payload_block_count(source))
        return vcl_payload_init_from(payload, source);
    const vcl_payload_layout &l = payload->shape->layout;
    // Only the workgroup reservation is taken over on this path; the thread storage stays the
    // payload's own.
    vcl_storage_cache_copy(&payload->workgroup_storage, &source->workgroup_storage);
    uint8_t *to = payload->first_block;
    const uint8_t *from = source->first_block;
    // Descriptors are copied for the first block alone, whereas the argument region is repeated in
    // every block and is copied in the loop.
    if (l.descriptor_region_size != 0)
        memcpy(to + l.uniform_end, from + l.uniform_end, l.descriptor_region_size);
    for (; to != nullptr && from != nullptr; to = vcl_payload_block_next(to), from = vcl_payload_block_next(from)) {
        if (l.argument_region_size != 0)
            memcpy(to + l.ubo_data_offset, from + l.ubo_data_offset, l.argument_region_size);
    }
    vclp_write_storage(payload);
    vclp_write_tables(payload);
    return VCL_STATUS_SUCCESS;
}

// Sizes the storage by the work-items that can run at once. With 2 dimensions, global size 64 by 4
// and local size 8 by 8, there are 256 items and groups of 64; a device limit of 384 gives 256
// threads, a limit of 128 gives 128.
uint32_t vcl_payload_reserve_workgroup_storage(vcl_dispatch_payload *payload, const vcl_dispatch_record *record,
                                               uint64_t local_size, bool is_protected)
{
    const uint32_t most = vclp_max_work_group_size(payload);
    uint64_t items = 1;
    uint64_t group = 1;
    bool overflow = false;
    // The record's arrays hold three sizes, so a larger dimension count is cut to 3 to keep the
    // loop inside them.
    const uint32_t dims = record->dimensions < 3 ? record->dimensions : 3;
    for (uint32_t i = 0; i < dims; i++) {
        overflow = overflow || vcl_size_mul(&items, items, record->global_size[i]) != VCL_STATUS_SUCCESS;
        group *= record->local_size[i];
    }
    // An overflowed product counts as more items than the device limit, so the limit is used in
    // its place.
    const uint32_t threads = overflow || items > most ? most : static_cast<uint32_t>(items);
    const uint32_t work_group = group > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(group);
    vcl_storage_reservation &r = payload->workgroup_storage;
    // A reservation of zero bytes may have no block, so a set cache with 0 bytes also counts as
    // held. Without that case, a kernel without local memory would reserve again on every
    // dispatch.
    const bool held = r.block != nullptr || (r.cache != nullptr && r.bytes == 0);
    if (!(held && r.bytes == local_size && r.work_group_size == work_group && r.threads == threads &&
          r.is_protected == is_protected)) {
        uint32_t status = vcl_storage_reserve_workgroup(payload->data->workgroup_storage, &r, local_size, work_group,
                                                        threads, is_protected);
        if (status != VCL_STATUS_SUCCESS) {
            // After a failure the reservation is dropped and the descriptors are rewritten, so the
            // blocks do not go on naming storage the payload has given up.
            vcl_storage_cache_drop(&r);
            vclp_write_storage(payload);
            return status;
        }
    }
    vclp_write_storage(payload);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_payload_reserve_protected_thread_storage(vcl_dispatch_payload *payload)
{
    // The size code is read before the drop, because the reservation that holds it is given up by
    // the next line.
    const uint32_t code = payload->thread_storage.size_code;
    vcl_storage_cache_drop(&payload->thread_storage);
    uint32_t status = vcl_storage_reserve_thread(payload->data->thread_storage, &payload->thread_storage, code, true);
    if (status != VCL_STATUS_SUCCESS)
        vcl_storage_cache_drop(&payload->thread_storage);
    // Runs on success and on failure alike, so the descriptors follow whatever the reservation has
    // become.
    vclp_write_storage(payload);
    return status;
}

// The zeroing leaves `initialised` false until the last step. After any failure
// vcl_payload_pool_term therefore returns at once and does not destroy the mutex a second time.
uint32_t vcl_payload_pool_init(vcl_payload_pool *pool, vcl_device_kernel *kernel, vcl_device_context_data *data)
{
    memset(static_cast<void *>(pool), 0, sizeof(*pool));
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_dispatch_payload *payload = vcl_payload_create(data, kernel);
    uint32_t status = payload != nullptr ? vcl_payload_init(payload, kernel) : VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (status != VCL_STATUS_SUCCESS) {
        vcl_payload_destroy(payload);
        pthread_mutex_destroy(&pool->mutex);
        return status;
    }
    vclp_append(pool, payload);
    pool->initialised = true;
    return VCL_STATUS_SUCCESS;
}

void vcl_payload_pool_term(vcl_payload_pool *pool)
{
    if (!pool->initialised)
        return;
    // Pops without taking the mutex, so no other thread may be using the pool at this point. A
    // second call finds `initialised` false and does nothing.
    while (vcl_dispatch_payload *p = vclp_pop(pool))
        vcl_payload_destroy(p);
    pthread_mutex_destroy(&pool->mutex);
    pool->initialised = false;
}

uint32_t vcl_payload_pool_grow(vcl_payload_pool *pool, uint32_t n)
{
    // The head is the template of the argument state: it always stays.
    if (n == 0)
        n = 1;
    pthread_mutex_lock(&pool->mutex);
    uint32_t status = VCL_STATUS_SUCCESS;
    while (pool->count > n)
        vcl_payload_destroy(vclp_pop(pool));
    // Clones are made from the current head under the mutex, so an argument write cannot land
    // halfway through a copy. With one payload and `n` of 4, three clones are appended; if one
    // fails, those before it stay.
    while (pool->count < n && pool->head != nullptr) {
        vcl_dispatch_payload *clone = nullptr;
        status = vcl_payload_clone(pool->head, &clone);
        if (status != VCL_STATUS_SUCCESS)
            break;
        vclp_append(pool, clone);
    }
    pthread_mutex_unlock(&pool->mutex);
    return status;
}

// The payload may carry arguments older than the template's. It joins at the tail, and acquire
// brings it up to date when it becomes the next head.
void vcl_payload_pool_put_back(vcl_payload_pool *pool, vcl_dispatch_payload *payload)
{
    pthread_mutex_lock(&pool->mutex);
    payload->reset_jobs();
    payload->pool = nullptr;
    vclp_append(pool, payload);
    pthread_mutex_unlock(&pool->mutex);
}

// Everything up to the handover of the argument state happens under one hold of the mutex, so a
// concurrent argument write lands either before this dispatch or in the next template, not in
// between.
uint32_t vcl_payload_pool_acquire(vcl_payload_pool *pool, const vcl_dispatch_record *record, vcl_device_kernel *kernel,
                                  vcl_dispatch_payload **out)
{
    *out = nullptr;
    pthread_mutex_lock(&pool->mutex);
    vcl_dispatch_payload *p = vclp_pop(pool);
    if (p == nullptr) {
        pthread_mutex_unlock(&pool->mutex);
        return VCL_STATUS_OUT_OF_RESOURCES;
    }
    uint32_t status = p->prepare(record);
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_payload_reserve_workgroup_storage(p, record, kernel->total_local_memory, kernel->uses_protected);
    if (status == VCL_STATUS_SUCCESS && kernel->uses_protected)
        status = vcl_payload_reserve_protected_thread_storage(p);
    if (status != VCL_STATUS_SUCCESS) {
        p->reset_jobs();
        vclp_append(pool, p);
        pthread_mutex_unlock(&pool->mutex);
        return status;
    }
    // The pool must not be left without a template. With one payload, `p` leaves and its clone
    // takes its place; once `p` is put back the count is 2, so the pool grows with the number of
    // dispatches in flight. With more payloads, the new head takes the state from `p`.
    if (pool->head == nullptr) {
        vcl_dispatch_payload *clone = nullptr;
        status = vcl_payload_clone(p, &clone);
        if (status == VCL_STATUS_SUCCESS)
            vclp_append(pool, clone);
    } else {
        status = vcl_payload_sync_from(pool->head, p);
    }
    if (status != VCL_STATUS_SUCCESS) {
        // P goes back as the head, so the argument state stays with the
        // template even when the next payload could not take it.
        p->reset_jobs();
        vclp_push_front(pool, p);
        pthread_mutex_unlock(&pool->mutex);
        return status;
    }
    // Set only now, when the payload really leaves; from here release() brings it back to this
    // pool.
    p->pool = pool;
    pthread_mutex_unlock(&pool->mutex);
    // Flushing comes after the unlock: on failure release() goes through
    // vcl_payload_pool_put_back, which locks the same mutex and would deadlock if it were still
    // held.
    status = p->flush();
    if (status != VCL_STATUS_SUCCESS) {
        p->release();
        return status;
    }
    *out = p;
    return VCL_STATUS_SUCCESS;
}

// The mutex covers the read of the pointer, not its later use: an acquire may take this payload
// out, or a shrinking pool destroy it, right after the return.
vcl_dispatch_payload *vcl_payload_pool_head(vcl_payload_pool *pool)
{
    pthread_mutex_lock(&pool->mutex);
    vcl_dispatch_payload *head = pool->head;
    pthread_mutex_unlock(&pool->mutex);
    return head;
}

// A pool without a usable head drops the value silently. The table and the index go on together to
// vcl_payload_write_entry, whereas the sampler and image writers take a pointer into the table and
// so check the index here first.
void vcl_payload_pool_write_value(vcl_payload_pool *pool, uint32_t entry, const void *bytes, uint32_t size)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    if (uint8_t *first = vclp_head_block(pool, &table))
        vcl_payload_write_entry(first, table, entry, bytes, size);
    pthread_mutex_unlock(&pool->mutex);
}

void vcl_payload_pool_write_sampler(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    uint8_t *first = vclp_head_block(pool, &table);
    if (first != nullptr && entry < table->count)
        vcl_payload_write_sampler(first, &table->entries[entry], descriptor);
    pthread_mutex_unlock(&pool->mutex);
}

// Changes the template alone: payloads already checked out keep the image they were given when
// they were acquired.
void vcl_payload_pool_write_read_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *texture,
                                       const uint8_t *properties)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    uint8_t *first = vclp_head_block(pool, &table);
    if (first != nullptr && entry < table->count)
        vcl_payload_write_read_image(first, &table->entries[entry], texture, properties);
    pthread_mutex_unlock(&pool->mutex);
}

// Same locking and index check as for a read image, with one buffer entry in addition to the
// descriptor.
void vcl_payload_pool_write_writable_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor,
                                           uint64_t buffer_entry, const uint8_t *properties)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    uint8_t *first = vclp_head_block(pool, &table);
    if (first != nullptr && entry < table->count)
        vcl_payload_write_writable_image(first, &table->entries[entry], descriptor, buffer_entry, properties);
    pthread_mutex_unlock(&pool->mutex);
}

// For an image reached through two views: both values are written under one hold of the mutex, so
// no dispatch can pick up one new view and one old.
void vcl_payload_pool_write_image_views(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptor,
                                        uint64_t first_view, uint64_t second_view, const uint8_t *properties)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    uint8_t *first = vclp_head_block(pool, &table);
    if (first != nullptr && entry < table->count)
        vcl_payload_write_image_views(first, &table->entries[entry], descriptor, first_view, second_view, properties);
    pthread_mutex_unlock(&pool->mutex);
}

// `descriptors` and `buffer_entries` are arrays passed on by pointer while the mutex is held, so
// they must stay valid for the length of the call.
void vcl_payload_pool_write_read_write_image(vcl_payload_pool *pool, uint32_t entry, const uint8_t *descriptors,
                                             const uint64_t *buffer_entries, const uint8_t *properties)
{
    pthread_mutex_lock(&pool->mutex);
    const vcl_payload_interface_table *table = nullptr;
    uint8_t *first = vclp_head_block(pool, &table);
    if (first != nullptr && entry < table->count)
        vcl_payload_write_read_write_image(first, &table->entries[entry], descriptors, buffer_entries, properties);
    pthread_mutex_unlock(&pool->mutex);
}
