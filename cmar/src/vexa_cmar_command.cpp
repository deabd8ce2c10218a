// Commands: creation, dependency entries and their resolution, readiness
// and finishing.

#include <cstddef>
#include <cstring>

#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Room for `count` more entries: the inline block while it has it, else a
// heap block sized for exactly this call, linked at the front. NULL when
// out of memory.
cmarp_dependency_block *cmarpp_block_for(cmar_command *cmd, uint32_t count)
{
    cmarp_dependency_block *inline_block = &cmd->inline_block;
    if (inline_block->count + count <= CMARP_INLINE_DEPENDENCIES) {
        // A count of 0 means the block is not linked yet. The caller then fills at least one
        // entry, so a later call does not link it twice, which would close the chain on itself.
        if (inline_block->count == 0) {
            inline_block->next = cmd->blocks;
            inline_block->heap = 0;
            cmd->blocks = inline_block;
        }
        return inline_block;
    }
    size_t bytes = CMARP_DEPENDENCY_BLOCK_HEADER + static_cast<size_t>(count) * sizeof(cmarp_command_dependency);
    auto *block = static_cast<cmarp_dependency_block *>(cmarp_heap_alloc(&cmarp_get(cmd->ctx)->heap, bytes));
    if (block == nullptr)
        return nullptr;
    block->heap = 1;
    block->count = 0;
    block->next = cmd->blocks;
    cmd->blocks = block;
    return block;
}

// The type the timeline gives commands that only order others; 0 for
// other kinds.
uint32_t cmarpp_tl_api_name(uint32_t kind)
{
    switch (kind) {
    case CMAR_COMMAND_MARKER:
        return 26; // "MARKER"
    case CMAR_COMMAND_BARRIER:
        return 27; // "BARRIER"
    case CMAR_COMMAND_BARRIER_WAIT_LIST:
        return 29; // "ENQUEUE_WAITFOREVENTS"
    default:
        return 0;
    }
}

// Records `count` dependencies, asking `get` for the event and type of each index in ascending
// order, which matters because one getter walks its list with a cursor. Returns 2 before any entry
// is made when there is no block to hold them.
template <typename Get> uint32_t cmarpp_add(cmar_command *cmd, uint32_t count, uint8_t implicit, Get get)
{
    if (count == 0)
        return 0;
    cmarp_dependency_block *block = cmarpp_block_for(cmd, count);
    if (block == nullptr)
        return 2;
    bool tl = cinstr_tl_objects_selected();
    for (uint32_t i = 0; i < count; i++) {
        cmar_event *event;
        uint8_t type;
        get(i, &event, &type);
        // The entry waits for the forward target, if there is one, and it is this event that is
        // retained here and released with the blocks.
        cmar_event *dep = event->forward != nullptr ? event->forward : event;
        cmarp_command_dependency *entry = &block->entries[block->count++];
        entry->block = block;
        entry->command = cmd;
        entry->event = dep;
        entry->type = type;
        entry->waiting = 0;
        cmar_event_retain(dep);
        // Testing the status and joining the waiting list happen under one hold of the mutex, so a
        // completion that takes it cannot slip in between and leave the entry waiting for good.
        pthread_mutex_lock(&dep->mutex);
        if (tl)
            (void)cinstr_tl_dep_event_command(dep, cmd, implicit);
        if (dep->status > 0) {
            cutils_list_push_back(&dep->waiting, &entry->node);
            entry->waiting = 1;
            __atomic_add_fetch(&cmd->pending, 1u, __ATOMIC_SEQ_CST);
        } else if ((type & CMAR_DEP_TYPE_MASK) == CMAR_DEP_TYPE_DATA && dep->status < 0) {
            // An event that has already failed holds nothing back, but through a data dependency
            // it marks the command, and cmarp_command_finish then turns a status of 0 into an
            // error. An order dependency ignores the failure.
            cmd->failed = 1;
        }
        pthread_mutex_unlock(&dep->mutex);
    }
    return 0;
}

// Releases the event of each entry and frees the heap blocks. The inline block is part of the
// command, so it only has its count reset. Nothing is unlinked from waiting lists here, so entries
// must be off them before this call.
void cmarpp_free_blocks(cmar_command *cmd)
{
    cmarp_dependency_block *block = cmd->blocks;
    while (block != nullptr) {
        cmarp_dependency_block *next = block->next;
        for (uint32_t i = 0; i < block->count; i++)
            cmar_event_release(block->entries[i].event);
        block->count = 0;
        if (block->heap != 0)
            cmarp_heap_free(block);
        block = next;
    }
    cmd->blocks = nullptr;
}

} // namespace

cmar_command *cmarp_command_create(cctx_device_context *ctx, uint32_t kind)
{
    auto *command = static_cast<cmar_command *>(cmarp_slab_alloc(&cmarp_get(ctx)->command_pool));
    if (command == nullptr)
        return nullptr;
    // Clears only what lies before inline_record; from there on the memory is as the slab returned
    // it.
    memset(command, 0, offsetof(cmar_command, inline_record));
    command->ctx = ctx;
    command->kind = static_cast<uint8_t>(kind);
    // The extra count keeps dependencies that complete during set-up from making the command
    // ready. With two waiting entries pending is 3, so it takes three decrements to reach 0.
    command->pending = 1;
    if (cinstr_tl_objects_selected()) {
        (void)cinstr_tl_new_command(command);
        uint32_t api_name = cmarpp_tl_api_name(kind);
        if (api_name != 0)
            (void)cinstr_tl_attrib_command_api_name(command, api_name);
    }
    return command;
}

uint32_t cmarp_command_add_dependencies(cmar_command *command, uint32_t count, cmar_event *const *events, uint8_t type,
                                        uint8_t timeline)
{
    return cmarpp_add(command, count, timeline, [&](uint32_t i, cmar_event **event, uint8_t *t) {
        *event = events[i];
        *t = type;
    });
}

uint32_t cmarp_command_add_dependency_list(cmar_command *command, const cmar_dependency_list *deps)
{
    // Entries without an event stand for nothing to wait for.
    uint32_t count = 0;
    // Counted ahead because a heap block gets room for exactly this many entries.
    for (uint32_t i = 0; i < deps->entries.count; i++)
        count += static_cast<const cmar_dependency_entry *>(cmarp_array_at(&deps->entries, i))->event != nullptr;
    // The cursor lives outside the getter and skips empty entries. For a list of A, empty, B the
    // count is 2, and the second call steps over the gap to B.
    uint32_t next = 0;
    return cmarpp_add(command, count, 0, [&](uint32_t, cmar_event **event, uint8_t *t) {
        const cmar_dependency_entry *entry;
        do
            entry = static_cast<const cmar_dependency_entry *>(cmarp_array_at(&deps->entries, next++));
        while (entry->event == nullptr);
        *event = entry->event;
        *t = entry->type;
    });
}

// Withdraws a command and returns it to its pool, so the pointer is dead afterwards. Entries leave
// the waiting lists first, because their nodes lie inside the blocks freed next.
void cmarp_command_cancel(cmar_command *command)
{
    for (cmarp_dependency_block *block = command->blocks; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; i++) {
            cmarp_command_dependency *entry = &block->entries[i];
            cmar_event *event = entry->event;
            pthread_mutex_lock(&event->mutex);
            if (event->status > 0 && entry->waiting != 0) {
                cutils_list_remove(&event->waiting, &entry->node);
                entry->waiting = 0;
                __atomic_sub_fetch(&command->pending, 1u, __ATOMIC_SEQ_CST);
            }
            pthread_mutex_unlock(&event->mutex);
        }
    }
    cmarpp_free_blocks(command);
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_del_command(command);
    cmarp_slab_free(&cmarp_get(command->ctx)->command_pool, command);
}

// Frees the dependency records and ends the command's timeline object, while the command itself
// lives on. cmarp_command_drop_dependencies leaves the timeline object alone.
void cmarp_command_release_dependencies(cmar_command *command)
{
    cmarpp_free_blocks(command);
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_del_command(command);
}

void cmarp_command_drop_dependencies(cmar_command *command)
{
    cmarpp_free_blocks(command);
}

// Takes one count off pending; the call that reaches 0 sends a ready message instead of touching
// the ready list. The atomic result ensures that just one of several concurrent callers does so.
void cmarp_command_dependency_done(cmar_command *command, uint8_t wake)
{
    if (__atomic_sub_fetch(&command->pending, 1u, __ATOMIC_SEQ_CST) != 0)
        return;
    if (command->kind <= CMAR_COMMAND_BARRIER_WAIT_LIST) {
        uint64_t payload[6] = {reinterpret_cast<uint64_t>(command), 0, 0, 0, 0, 0};
        (void)cmarp_message_send(command->ctx, CMAR_MESSAGE_COMMAND_READY, payload, wake);
    }
}

// Keeps the ready list in ascending sequence. from_front only picks the end where the search
// starts, not the resulting place: with 3, 5 and 9 queued, 7 lands between 5 and 9 either way, and
// an equal sequence goes behind those already there.
void cmarp_ready_insert(cmar_command *command, uint8_t from_front)
{
    cutils_list *ready = &command->executor->ready;
    if (from_front != 0) {
        cutils_list_node *before = ready->head;
        // The cast relies on the list node being at the very start of the command.
        while (before != nullptr && reinterpret_cast<cmar_command *>(before)->sequence <= command->sequence)
            before = before->next;
        if (before == nullptr)
            cutils_list_push_back(ready, &command->node);
        else
            cutils_list_insert_before(ready, &command->node, before);
        return;
    }
    cutils_list_node *after = ready->tail;
    while (after != nullptr && reinterpret_cast<cmar_command *>(after)->sequence > command->sequence)
        after = after->prev;
    if (after == nullptr)
        cutils_list_push_front(ready, &command->node);
    else
        cutils_list_insert_after(ready, &command->node, after);
}

// Acts at once where cmarp_command_dependency_done sends a message: at 0, work joins the ready
// list, and a command that only orders others finishes on the spot.
void cmarp_command_dependency_done_direct(cmar_command *command, uint8_t from_front)
{
    if (__atomic_sub_fetch(&command->pending, 1u, __ATOMIC_SEQ_CST) != 0)
        return;
    cmar_context *cm = cmarp_get(command->ctx);
    if (command->kind == CMAR_COMMAND_WORK) {
        __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
        cmarp_ready_insert(command, from_front);
    } else if (command->kind <= CMAR_COMMAND_BARRIER_WAIT_LIST) {
        // Raised first because cmarp_command_finish lowers it again.
        __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
        cmarp_command_finish(command, 0);
    }
}

// On a job atom executor, stops waiting for events whose commands are already running on that same
// executor; user events and other executors' events are still waited for. The entries stay in
// their blocks with their events retained, so the dependencies can still be read there.
void cmarp_command_skip_running_dependencies(cmar_command *command)
{
    cmar_executor *executor = command->executor;
    if (executor == nullptr || executor->type != CMAR_EXECUTOR_JOB_ATOM)
        return;
    for (cmarp_dependency_block *block = command->blocks; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; i++) {
            cmarp_command_dependency *entry = &block->entries[i];
            cmar_event *event = entry->event;
            pthread_mutex_lock(&event->mutex);
            // The executor orders these itself through atom pre-dependencies.
            if (event->status == 1 && event->user == 0 && event->command != nullptr &&
                event->command->executor == executor && entry->waiting != 0) {
                cutils_list_remove(&event->waiting, &entry->node);
                entry->waiting = 0;
                cmarp_command_dependency_done_direct(command, 0);
            }
            pthread_mutex_unlock(&event->mutex);
        }
    }
}

void cmarp_command_ready(cctx_device_context *ctx, cmar_command *command)
{
    cmar_context *cm = cmarp_get(ctx);
    // Counted on both paths, since each command gives this back in cmarp_command_finish.
    __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
    if (command->kind == CMAR_COMMAND_WORK) {
        cmarp_ready_insert(command, 0);
        return;
    }
    cmarp_command_finish(command, command->kind <= CMAR_COMMAND_MARKER ? 0 : CMAR_STATUS_BAD_COMMAND_KIND);
}

// Ends a command: settles its status, completes its event, frees the records in its metadata slots
// and returns it to the pool. The caller must not touch the command afterwards.
void cmarp_command_finish(cmar_command *command, int32_t status)
{
    // Only a success is overridden by a failed dependency; an error of the command's own is kept.
    if (status == 0 && command->failed != 0)
        status = CMAR_STATUS_DEPENDENCY_FAILED;
    cctx_device_context *ctx = command->ctx;
    cmar_context *cm = cmarp_get(ctx);
    cmar_queue *queue = command->batch != nullptr ? command->batch->queue : nullptr;
    // The queue is marked before the event completes, so that a waiter who
    // saw the failure also finds its queue failed.
    auto *soft = static_cast<cmar_soft_job_request *>(command->metadata[CMAR_SLOT_SOFT_JOB]);
    // A soft job with the unfailing code can end in error without marking its queue; other errors
    // mark it.
    bool fails_queue = status < 0 && !(soft != nullptr && soft->job_code == CMAR_JOB_SOFT_UNFAILING);
    if (fails_queue && queue != nullptr)
        __atomic_store_n(&queue->failed, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
    // Work of a metadata request is the request's own record, not a job of
    // the caller's: only the caller's work is let go of on the timeline.
    if (command->executor != nullptr && command->work_from_metadata == 0 && cinstr_tl_objects_selected())
        (void)cinstr_tl_nret_closure_command(command->work, command);
    // Lowered before the event changes, so whoever the event wakes finds this command no longer
    // counted.
    __atomic_sub_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
    cmarp_event_update_status(command->event, status, 1, 0);

    if (command->metadata[CMAR_SLOT_EVENT_JOB] != nullptr)
        cmarp_slab_free(&cm->event_operation_pool, command->metadata[CMAR_SLOT_EVENT_JOB]);
    if (soft != nullptr)
        cmarp_slab_free(&cm->event_operation_pool, soft);
    const uint32_t jit_slots[2] = {CMAR_SLOT_JIT_ALLOC, CMAR_SLOT_JIT_FREE};
    cmarp_slab *jit_pools[2] = {&cm->jit_alloc_pool, &cm->jit_free_pool};
    for (uint32_t i = 0; i < 2; i++) {
        auto *jit = static_cast<cmar_jit_request *>(command->metadata[jit_slots[i]]);
        if (jit != nullptr) {
            // The array is a heap allocation of its own and is reached through the request, so it
            // goes first.
            cmarp_heap_free(jit->array);
            cmarp_slab_free(jit_pools[i], jit);
        }
    }
    // Records nobody read go back with the command.
    cmarp_command_release_timestamps(command);
    cmarp_slab_free(&cm->command_pool, command);
    // The command is already back in its pool, hence the queue pointer read at the top. A queue
    // still submitting is not retired here.
    if (queue != nullptr && queue->submitting == 0)
        cmarp_queue_retire(queue);
}

// Finishes the command attached to an event, or does nothing when there is none. The mutex covers
// only the read of the pointer and is dropped first, so that the status update made by finishing
// does not run under it.
void cmar_event_finish_command(cmar_event *event, int32_t status)
{
    pthread_mutex_lock(&event->mutex);
    cmar_command *command = event->command;
    pthread_mutex_unlock(&event->mutex);
    if (command != nullptr)
        cmarp_command_finish(command, status);
}

// Inline work, or a command without an executor, has its record directly in `work`; otherwise the
// executor's accessor finds the record from it.
void *cmar_command_get_work_record(cmar_command *command)
{
    if (command->inline_work != 0 || command->executor == nullptr)
        return command->work;
    return command->executor->accessor_a(command->work);
}

// Follows the same rule through accessor_b, so for inline work both getters return the same
// pointer.
void *cmar_command_get_trace_record(cmar_command *command)
{
    if (command->inline_work != 0 || command->executor == nullptr)
        return command->work;
    return command->executor->accessor_b(command->work);
}
