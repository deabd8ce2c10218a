// The GL executor's side of the kernel: submitting the staged atoms, the
// job events that complete them, and the timestamps they wrote.

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "cmar/src/vexa_cmar_kernel.h"
#include "device/vexa_cctx.h"

namespace {

// Without the event's mutex: the backend clears it while holding the
// message-allocation mutex, and a finishing event takes that one under its
// own. Readers see the atom or 0, both true of a job that has completed.
void cmarpp_clear_last_atom(cmar_event *event)
{
    __atomic_store_n(&event->last_atom, 0, __ATOMIC_RELAXED);
}

// No job event will come for a refused submission: its commands finish
// here and its numbers are free again, so that no waiter hangs.
void cmarpp_fail_staged(cctx_device_context *ctx, cmarp_gl_staging *st)
{
    for (uint32_t i = 0; i < st->atom_count; i++) {
        const base_jd_atom *atom = &st->atoms[i];
        cmarp_atom_number_release(ctx, atom->atom_number, atom->udata[1] == 0 ? 1 : 0);
    }
    for (uint32_t i = 0; i < st->atom_count; i++) {
        auto *cmd = reinterpret_cast<cmar_command *>(st->atoms[i].udata[1]);
        if (cmd == nullptr)
            continue;
        cmarpp_clear_last_atom(cmd->event);
        cmarp_gl_work_run_handlers(ctx, static_cast<cmar_gl_work_record *>(cmar_command_get_work_record(cmd)), 2);
        cmarp_command_finish(cmd, CMAR_STATUS_SUBMIT_REFUSED);
    }
}

} // namespace

void cmarp_gl_work_run_handlers(cctx_device_context *ctx, cmar_gl_work_record *work, uint32_t kind)
{
    if (work == nullptr)
        return;
    for (cmar_gl_metadata_node *node = &work->metadata; node != nullptr; node = node->next) {
        if (node->slots != nullptr)
            cmarp_run_metadata_handlers(ctx, node->slots, kind);
    }
}

void cmarp_gl_executor_submit(cctx_device_context *ctx, cmarp_gl_staging *st)
{
    if (st->atom_count != 0) {
        for (uint32_t i = 0; i < st->work_count; i++)
            cmarp_gl_work_run_handlers(ctx, st->works[i], 0);
        uint32_t status = cmarp_kernel_ops_current.jd_submit(ctx, st->atoms, st->atom_count);
        if (status == 0) {
            for (uint32_t i = 0; i < st->atom_count; i++) {
                auto *cmd = reinterpret_cast<cmar_command *>(st->atoms[i].udata[1]);
                if (cmd != nullptr)
                    cmarp_event_update_status(cmd->event, 1, 1, 0);
            }
        }
        // The works of refused commands stay valid until they finish below.
        for (uint32_t i = 0; i < st->work_count; i++)
            cmarp_gl_work_run_handlers(ctx, st->works[i], 1);
        if (status != 0)
            cmarpp_fail_staged(ctx, st);
    }
    st->atom_count = 0;
    st->work_count = 0;
}

bool cmarp_job_event_complete(cctx_device_context *ctx, const base_jd_event *event)
{
    auto *command = reinterpret_cast<cmar_command *>(event->udata[1]);
    if (command == nullptr) {
        cmarp_atom_number_release(ctx, event->atom_number, 1);
        return false;
    }
    cmarpp_clear_last_atom(command->event);
    uint64_t payload[6] = {event->udata[0], reinterpret_cast<uint64_t>(command->event), 0, 0, 0, 0};
    static_assert(sizeof(base_jd_event) == 3 * sizeof(uint64_t), "the event copy fills words four to six");
    memcpy(&payload[3], event, sizeof *event);
    payload[2] = reinterpret_cast<uint64_t>(&payload[3]);
    // The reserved message is taken even when waking the backend fails; the
    // message stays queued for the next wake-up.
    (void)cmarp_message_send_reserved(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 1);
    cmarp_atom_number_release(ctx, event->atom_number, 0);
    return true;
}

int32_t cmarp_gl_executor_complete(cmar_executor *executor, void *completion)
{
    const auto *event = static_cast<const base_jd_event *>(completion);
    auto *cmd = reinterpret_cast<cmar_command *>(event->udata[1]);
    if (event->event_code != BASE_JD_EVENT_DONE && cmd->error >= 0)
        cmd->error = static_cast<int32_t>(event->event_code | 0x80000000u);
    cmarp_gl_work_run_handlers(executor->ctx, static_cast<cmar_gl_work_record *>(cmar_command_get_work_record(cmd)), 2);
    return cmd->error < 0 ? cmd->error : 0;
}

void cmar_command_read_timestamps(cmar_command *command, void *start, void *end)
{
    void *out[2] = {start, end};
    for (uint32_t i = 0; i < 2; i++) {
        cmarp_timestamp *ts = &command->timestamps[i];
        if (ts->cpu == nullptr) {
            memset(out[i], 0, CMARP_TIMESTAMP_RECORD);
            continue;
        }
        cmarp_gpu_chunk_sync_to_cpu(ts->before, ts->after);
        memcpy(out[i], ts->cpu, CMARP_TIMESTAMP_RECORD);
    }
    cmarp_command_release_timestamps(command);
}

void cmarp_command_release_timestamps(cmar_command *command)
{
    for (cmarp_timestamp &ts : command->timestamps) {
        if (ts.before != nullptr)
            cmarp_gpu_chunk_release(ts.before);
        if (ts.after != nullptr)
            cmarp_gpu_chunk_release(ts.after);
        ts = cmarp_timestamp{};
    }
}
