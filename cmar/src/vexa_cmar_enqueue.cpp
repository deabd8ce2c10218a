// The enqueue operations: work, wait lists, markers, barriers, event jobs
// and just-in-time memory jobs.

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Commits under an external reference of the queue; 3 when the queue is
// already being destroyed (the command is cancelled then).
uint32_t cmarpp_commit_held(cmar_queue *queue, cmar_command *cmd, cmar_executor *executor, void *work,
                            cmar_callback_list *callbacks, cmar_event **out)
{
    if (!cmarp_queue_acquire(queue)) {
        cmarp_command_cancel(cmd);
        return 3;
    }
    uint32_t status = cmarp_queue_commit(queue, cmd, executor, work, callbacks, out);
    cmar_queue_release(queue);
    return status;
}

uint32_t cmarpp_enqueue_sync(cmar_queue *queue, uint32_t count, cmar_event *const *events,
                             cmar_callback_list *callbacks, cmar_event **out, uint32_t alone_kind, uint32_t listed_kind)
{
    cmar_command *cmd = cmarp_command_create(queue->ctx, count == 0 ? alone_kind : listed_kind);
    if (cmd == nullptr)
        return 2;
    uint32_t status = cmarp_command_add_dependencies(cmd, count, events, CMAR_DEP_TYPE_DATA, 0);
    if (status != 0) {
        cmarp_command_cancel(cmd);
        return status;
    }
    return cmarpp_commit_held(queue, cmd, nullptr, nullptr, callbacks, out);
}

uint32_t cmarpp_enqueue_event_job(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                  cmar_callback_list *callbacks, uint64_t address, uint16_t code, cmar_event **out)
{
    cmar_context *cm = cmarp_get(queue->ctx);
    auto *request = static_cast<cmar_event_job_request *>(cmarp_slab_alloc(&cm->event_operation_pool));
    if (request == nullptr)
        return 2;
    memset(request, 0, sizeof *request);
    request->address = address;
    request->job_code = code;
    cmar_metadata_list *metadata = cmar_metadata_list_create(queue->ctx);
    if (metadata == nullptr) {
        cmarp_slab_free(&cm->event_operation_pool, request);
        return 2;
    }
    (void)cmar_metadata_list_set(metadata, CMAR_SLOT_EVENT_JOB, request);
    uint32_t status = cmar_enqueue_work(queue, executor, nullptr, deps, callbacks, metadata, out);
    cmar_metadata_list_free(metadata);
    if (status != 0)
        cmarp_slab_free(&cm->event_operation_pool, request);
    return status;
}

uint32_t cmarpp_enqueue_jit(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps, const void *bytes,
                            uint32_t count, uint32_t entry_size, uint32_t slot, cmarp_slab *pool, cmar_event **out)
{
    // The count travels in 8 bits; more would make the kernel read a
    // shorter array than the one given.
    if (count > 0xffu)
        return 3;
    cmar_context *cm = cmarp_get(queue->ctx);
    auto *request = static_cast<cmar_jit_request *>(cmarp_slab_alloc(pool));
    if (request == nullptr)
        return 2;
    memset(request, 0, sizeof *request);
    size_t size = static_cast<size_t>(count) * entry_size;
    request->array = cmarp_heap_alloc(&cm->heap, size);
    if (request->array == nullptr) {
        cmarp_slab_free(pool, request);
        return 2;
    }
    if (size != 0)
        memcpy(request->array, bytes, size);
    request->count = static_cast<uint8_t>(count);
    cmar_metadata_list *metadata = cmar_metadata_list_create(queue->ctx);
    uint32_t status = 2;
    if (metadata != nullptr) {
        (void)cmar_metadata_list_set(metadata, slot, request);
        status = cmar_enqueue_work(queue, executor, nullptr, deps, nullptr, metadata, out);
        cmar_metadata_list_free(metadata);
    }
    if (status != 0) {
        cmarp_heap_free(request->array);
        cmarp_slab_free(pool, request);
    }
    return status;
}

} // namespace

uint32_t cmar_enqueue_work(cmar_queue *queue, cmar_executor *executor, void *work, cmar_dependency_list *deps,
                           cmar_callback_list *callbacks, cmar_metadata_list *metadata, cmar_event **out)
{
    cmar_command *cmd =
        cmarp_command_create(queue->ctx, executor != nullptr ? CMAR_COMMAND_WORK : CMAR_COMMAND_DEPENDENCIES);
    if (cmd == nullptr)
        return 2;
    // Known before the entries are on their events' waiting lists, where
    // the GL executor looks for its own commands.
    cmd->executor = executor;
    if (deps != nullptr) {
        uint32_t status = cmarp_command_add_dependency_list(cmd, deps);
        if (status != 0) {
            cmarp_command_cancel(cmd);
            return status;
        }
    }
    if (metadata != nullptr) {
        for (uint32_t i = 0; i < CMAR_METADATA_SLOTS; i++) {
            if (metadata->slots[i] != nullptr)
                cmd->metadata[i] = metadata->slots[i];
        }
        if (cmd->metadata[CMAR_SLOT_EVENT_JOB] != nullptr)
            cmd->inline_work = 1;
    }
    return cmarpp_commit_held(queue, cmd, executor, work, callbacks, out);
}

uint32_t cmar_enqueue_work_with_wait_list(cmar_queue *queue, cmar_executor *executor, uint32_t count,
                                          cmar_event *const *events, cmar_callback_list *callbacks, cmar_event **out,
                                          uint8_t type)
{
    bool atoms = executor != nullptr && executor->type == CMAR_EXECUTOR_JOB_ATOM;
    cmar_command *cmd = cmarp_command_create(queue->ctx, atoms ? CMAR_COMMAND_WORK : CMAR_COMMAND_DEPENDENCIES);
    if (cmd == nullptr)
        return 2;
    cmd->executor = atoms ? executor : nullptr;
    void *work = nullptr;
    if (atoms) {
        // An empty atom that only carries the dependencies.
        memset(&cmd->inline_record, 0, sizeof cmd->inline_record);
        work = &cmd->inline_record;
        cmd->inline_work = 1;
    }
    uint32_t status = cmarp_command_add_dependencies(cmd, count, events, type, 0);
    if (status != 0) {
        cmarp_command_cancel(cmd);
        return status;
    }
    return cmarpp_commit_held(queue, cmd, atoms ? executor : nullptr, work, callbacks, out);
}

uint32_t cmar_enqueue_marker(cmar_queue *queue, uint32_t count, cmar_event *const *events,
                             cmar_callback_list *callbacks, cmar_event **out)
{
    return cmarpp_enqueue_sync(queue, count, events, callbacks, out, CMAR_COMMAND_MARKER, CMAR_COMMAND_DEPENDENCIES);
}

uint32_t cmar_enqueue_barrier(cmar_queue *queue, uint32_t count, cmar_event *const *events,
                              cmar_callback_list *callbacks, cmar_event **out)
{
    return cmarpp_enqueue_sync(queue, count, events, callbacks, out, CMAR_COMMAND_BARRIER,
                               CMAR_COMMAND_BARRIER_WAIT_LIST);
}

uint32_t cmar_enqueue_event_job_205(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                    cmar_callback_list *callbacks, uint64_t address, cmar_event **out)
{
    return cmarpp_enqueue_event_job(queue, executor, deps, callbacks, address, CMAR_JOB_EVENT_205, out);
}

uint32_t cmar_enqueue_event_job_206(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                    cmar_callback_list *callbacks, uint64_t address, cmar_event **out)
{
    return cmarpp_enqueue_event_job(queue, executor, deps, callbacks, address, CMAR_JOB_EVENT_206, out);
}

uint32_t cmar_enqueue_event_job_207(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                    cmar_callback_list *callbacks, uint64_t address, cmar_event **out)
{
    return cmarpp_enqueue_event_job(queue, executor, deps, callbacks, address, CMAR_JOB_EVENT_207, out);
}

uint32_t cmar_enqueue_jit_alloc(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                const void *entries, uint32_t count, cmar_event **out)
{
    return cmarpp_enqueue_jit(queue, executor, deps, entries, count, CMAR_JIT_ALLOC_ENTRY_SIZE, CMAR_SLOT_JIT_ALLOC,
                              &cmarp_get(queue->ctx)->jit_alloc_pool, out);
}

uint32_t cmar_enqueue_jit_free(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                               const uint8_t *ids, uint32_t count, cmar_event **out)
{
    return cmarpp_enqueue_jit(queue, executor, deps, ids, count, 1, CMAR_SLOT_JIT_FREE,
                              &cmarp_get(queue->ctx)->jit_free_pool, out);
}
