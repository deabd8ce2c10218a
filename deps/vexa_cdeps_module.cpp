// The CDEPS entry of the device context: slot-block pool, heap, the count
// of copies in flight, and the copy executor with its queue.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "deps/vexa_cdeps_internal.h"
#include "device/vexa_cctx.h"

namespace {

constexpr uint64_t cdepspp_flags = CMEM_CHANNEL_FLAGS(CDEPS_CHANNEL_HOST);
constexpr uint32_t cdepspp_heap_log2 = 10;

bool cdepspp_pool_init(cctx_device_context *ctx)
{
    return cmem_slab_init(&cdepsp_get(ctx)->block_pool, ctx, sizeof(cdeps_slot_block), cdepspp_flags) == 0;
}

void cdepspp_pool_term(cctx_device_context *ctx)
{
    cmem_slab_term(&cdepsp_get(ctx)->block_pool);
}

bool cdepspp_heap_init(cctx_device_context *ctx)
{
    return cmem_heap_init(&cdepsp_get(ctx)->heap, ctx, cdepspp_heap_log2, cdepspp_flags) == 0;
}

void cdepspp_heap_term(cctx_device_context *ctx)
{
    cmem_heap_term(&cdepsp_get(ctx)->heap);
}

bool cdepspp_sync_init(cctx_device_context *ctx)
{
    cdeps_context *cd = cdepsp_get(ctx);
    // The count starts at 1, a share held by the module itself. A single copy takes it to 2 and
    // back to 1, so copies finishing during normal use never reach 0 and never set copies_done;
    // that can happen only once the terminator gives up this share.
    __atomic_store_n(&cd->copies_in_flight, 1u, __ATOMIC_SEQ_CST);
    return osup_sync_object_init(&cd->copies_done) == 0;
}

void cdepspp_sync_term(cctx_device_context *ctx)
{
    osup_sync_object_term(&cdepsp_get(ctx)->copies_done);
}

bool cdepspp_copy_init(cctx_device_context *ctx)
{
    cdeps_context *cd = cdepsp_get(ctx);
    // The last argument becomes the executor's owner, which cdepsp_copy_executor_process casts
    // back to cdeps_context.
    cd->copy_executor = cmar_executor_create(ctx, nullptr, nullptr, cdepsp_copy_executor_process,
                                             cdepsp_copy_executor_complete, nullptr, nullptr, CMAR_EXECUTOR_PLAIN, cd);
    if (cd->copy_executor == nullptr)
        return false;
    cd->copy_queue = cd->queue_ops->create(ctx, 0, nullptr);
    return cd->copy_queue != nullptr;
}

void cdepspp_copy_term(cctx_device_context *ctx)
{
    cdeps_context *cd = cdepsp_get(ctx);
    // Gives up the module's own share. With two copies in flight the count goes from 3 to 2 and
    // the last copy to complete sets the object; with none it goes from 1 to 0 and the object is
    // set right here, before the wait.
    if (__atomic_sub_fetch(&cd->copies_in_flight, 1u, __ATOMIC_SEQ_CST) == 0)
        osup_sync_object_set_and_broadcast(&cd->copies_done);
    // Has to come before the queue is released and the heap is torn down, because unfinished jobs
    // are still allocated from that heap.
    osup_sync_object_wait(&cd->copies_done);
    cd->queue_ops->release(cd->copy_queue);
    cd->copy_queue = nullptr;
    // The executor goes with CMAR's other executors.
}

// Listed with the needed parts first: the copy entry relies on the in-flight count, and its jobs
// come from the heap.
const cctx_module_pair cdepspp_sub_modules[] = {
    {cdepspp_pool_init, cdepspp_pool_term},
    {cdepspp_heap_init, cdepspp_heap_term},
    {cdepspp_sync_init, cdepspp_sync_term},
    {cdepspp_copy_init, cdepspp_copy_term},
};
constexpr uint32_t cdepspp_sub_module_count = sizeof cdepspp_sub_modules / sizeof cdepspp_sub_modules[0];

} // namespace

// Filled by position, so the order has to follow the struct's fields. Two entries with the same
// signature could trade places without a compile error; the same goes for the table below.
const cdeps_queue_ops cdepsp_cmar_queue_ops = {cmar_queue_create, cmar_queue_release, cmar_enqueue_work,
                                               cmar_queue_flush};

const cdeps_cobj_ops cdepsp_cobj_ops = {cobj_template_can_renew,        cobj_template_get_instance,
                                        cobj_template_refresh_instance, cobj_template_new_instance,
                                        cobj_template_add_memory_flags, cobj_instance_retain,
                                        cobj_instance_release,          cobj_instance_copy_to};

// The operation tables come in as arguments, so the module can run on other implementations than
// the two above. They are stored after the memset, which would wipe them, and before the
// sub-modules start, because cdepspp_copy_init already calls queue_ops->create.
bool cdepsp_module_init_with(cctx_device_context *ctx, const cdepsp_module_ops *ops)
{
    cdeps_context *cd = cdepsp_get(ctx);
    memset(cd, 0, sizeof *cd);
    cd->queue_ops = ops->queue;
    cd->cobj_ops = ops->cobj;
    if (!cctx_module_array_init(ctx, cdepspp_sub_modules, cdepspp_sub_module_count))
        return false;
    // Set only after every sub-module came up; a failed start leaves the 0 from the memset, which
    // cdeps_module_term takes as nothing to do.
    cd->stage = cdepspp_sub_module_count;
    return true;
}

bool cdeps_module_init(cctx_device_context *ctx)
{
    // This may live on the stack because only its two pointers are kept, and the tables they name
    // have static storage.
    const cdepsp_module_ops ops = {&cdepsp_cmar_queue_ops, &cdepsp_cobj_ops};
    return cdepsp_module_init_with(ctx, &ops);
}

void cdeps_module_term(cctx_device_context *ctx)
{
    cdeps_context *cd = cdepsp_get(ctx);
    if (cd->stage == 0)
        return;
    cctx_module_array_term(ctx, cdepspp_sub_modules, cdepspp_sub_module_count);
    // Makes a second call return early instead of tearing the sub-modules down twice.
    cd->stage = 0;
}
