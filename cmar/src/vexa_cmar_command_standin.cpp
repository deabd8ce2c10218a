// The few command operations that events and the backend thread need,
// until queues, flush batches and heap dependency blocks land: commands
// carry only their inline dependency block, and no flush batch exists yet.

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

// Carries a command from creation to its final status. A command is created with one pending
// count, and each unfinished dependency adds another. Whoever brings the count to zero posts a
// ready message for the kinds that need one. Handling that message either queues work on its
// executor in sequence order or finishes the command at once. Finishing publishes the status on
// the command's event and returns the record to the slab, while the dependency references are
// dropped through a separate call.
cmar_command *cmarp_command_create(cctx_device_context *ctx, uint32_t kind)
{
    auto *command = static_cast<cmar_command *>(cmarp_slab_alloc(&cmarp_get(ctx)->command_pool));
    if (command == nullptr)
        return nullptr;
    memset(command, 0, sizeof *command);
    command->kind = static_cast<uint8_t>(kind);
    command->pending = 1;
    return command;
}

uint32_t cmarp_command_add_dependencies(cmar_command *command, uint32_t count, cmar_event *const *events,
                                        uint8_t type)
{
    cmarp_dependency_block *block = &command->inline_block;
    // Checked before anything is changed, so a refused call adds nothing: with 40 entries in
    // place, 8 more would make 48, and the call returns 2.
    if (block->count + count > CMARP_INLINE_DEPENDENCIES)
        return 2;
    if (block->count == 0 && count > 0) {
        block->next = command->blocks;
        command->blocks = block;
    }
    for (uint32_t i = 0; i < count; i++) {
        cmar_event *dep = events[i]->forward != nullptr ? events[i]->forward : events[i];
        cmarp_command_dependency *entry = &block->entries[block->count++];
        entry->block = block;
        entry->command = command;
        entry->event = dep;
        entry->type = type;
        cmar_event_retain(dep);
        pthread_mutex_lock(&dep->mutex);
        // Status is tested and the entry queued under one hold of the event's mutex, so a
        // completion that takes this mutex cannot slip in between. A positive status means
        // unfinished. With two such events, pending goes from 1 to 3.
        if (dep->status > 0) {
            cutils_list_push_back(&dep->waiting, &entry->node);
            __atomic_add_fetch(&command->pending, 1u, __ATOMIC_SEQ_CST);
        } else if ((type & CMAR_DEP_TYPE_MASK) == CMAR_DEP_TYPE_DATA && dep->status < 0) {
            // A dependency that has already failed does not block the command; the flag turns a
            // successful finish into CMAR_STATUS_DEPENDENCY_FAILED.
            command->failed = 1;
        }
        pthread_mutex_unlock(&dep->mutex);
    }
    return 0;
}

void cmarp_command_release_dependencies(cmar_command *command)
{
    for (cmarp_dependency_block *block = command->blocks; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; i++)
            cmar_event_release(block->entries[i].event);
        block->count = 0;
    }
    command->blocks = nullptr;
}

void cmarp_command_dependency_done(cmar_command *command, uint8_t wake)
{
    if (__atomic_sub_fetch(&command->pending, 1u, __ATOMIC_SEQ_CST) != 0)
        return;
    if (command->kind <= CMAR_COMMAND_BARRIER_WAIT_LIST) {
        uint64_t payload[6] = {reinterpret_cast<uint64_t>(command), 0, 0, 0, 0, 0};
        (void)cmarp_message_send(command->event->ctx, CMAR_MESSAGE_COMMAND_READY, payload, wake);
    }
}

void cmarp_command_ready(cctx_device_context *ctx, cmar_command *command)
{
    cmar_context *cm = cmarp_get(ctx);
    __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
    if (command->kind == CMAR_COMMAND_WORK) {
        cutils_list *ready = &command->executor->ready;
        cutils_list_node *after = ready->tail;
        // Walks back from the tail past higher sequences: with 3, 5 and 9 queued, 7 lands after 5.
        // An equal sequence goes behind the one already there.
        while (after != nullptr && reinterpret_cast<cmar_command *>(after)->sequence > command->sequence)
            after = after->prev;
        if (after == nullptr)
            cutils_list_push_front(ready, &command->node);
        else
            cutils_list_insert_after(ready, &command->node, after);
        return;
    }
    cmarp_command_finish(command, command->kind <= CMAR_COMMAND_MARKER ? 0 : CMAR_STATUS_BAD_COMMAND_KIND);
}

void cmarp_command_finish(cmar_command *command, int32_t status)
{
    // An error of the command's own takes precedence over a failed dependency.
    if (status == 0 && command->failed != 0)
        status = CMAR_STATUS_DEPENDENCY_FAILED;
    cmar_event *event = command->event;
    cctx_device_context *ctx = event->ctx;
    __atomic_sub_fetch(&cmarp_get(ctx)->in_flight, 1u, __ATOMIC_SEQ_CST);
    cmarp_event_update_status(event, status, 1, 0);
    cmarp_slab_free(&cmarp_get(ctx)->command_pool, command);
}

void cmarp_flush_batch_submit(cctx_device_context *ctx, cmarp_flush_batch *batch)
{
    (void)ctx;
    (void)batch;
}
