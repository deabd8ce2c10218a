#ifndef VEXA_TESTS_CMAR_QUEUE_FIXTURE_H
#define VEXA_TESTS_CMAR_QUEUE_FIXTURE_H

// A plain executor for queue tests: it logs the commands it is given, and
// either finishes them at once with the status their job names or holds
// them until the test completes them through a completion message, as an
// asynchronous executor would.

#include <atomic>
#include <mutex>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "tests/cmar/cmar_fixture.h"

namespace cmartest {

struct Job {
    int tag;
    int32_t status;
};

struct TestExecutor {
    cmar_executor *executor = nullptr;
    std::mutex mutex;
    std::vector<int> order;         // tags, in the order given
    std::vector<void *> records;    // cmar_command_get_work_record
    std::vector<cmar_event *> held; // commands waiting for the test
    std::atomic<bool> hold{false};
    Gate given; // posted per command given

    static uint32_t process(cmar_executor *executor, cutils_list *ready)
    {
        auto *self = static_cast<TestExecutor *>(executor->owner);
        while (ready->head != nullptr) {
            auto *cmd = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
            auto *job = cmd->work_from_metadata != 0 || cmd->inline_work != 0 ? nullptr : static_cast<Job *>(cmd->work);
            bool hold;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->order.push_back(job != nullptr ? job->tag : -1);
                self->records.push_back(cmar_command_get_work_record(cmd));
                hold = self->hold;
                if (hold)
                    self->held.push_back(cmd->event);
            }
            if (!hold)
                cmarp_command_finish(cmd, job != nullptr ? job->status : 0);
            self->given.post();
        }
        return 0;
    }
    static int32_t complete(cmar_executor *, void *completion)
    {
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(completion));
    }

    void create(cctx_device_context *ctx, uint32_t type = CMAR_EXECUTOR_PLAIN)
    {
        executor = cmar_executor_create(ctx, nullptr, nullptr, process, complete, nullptr, nullptr, type, this);
    }
    std::vector<int> tags()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    // Completes a held command on the backend thread with `status`.
    void complete_held(cctx_device_context *ctx, cmar_event *event, int32_t status)
    {
        uint64_t payload[6] = {reinterpret_cast<uint64_t>(executor),
                               reinterpret_cast<uint64_t>(event),
                               static_cast<uint64_t>(static_cast<intptr_t>(status)),
                               0,
                               0,
                               0};
        ASSERT_EQ(cmarp_message_send_blocking(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 1), 0u);
    }
};

// True when the event has not reached a final status yet.
inline bool still_pending(cmar_event *event)
{
    int32_t status = 0;
    return cmar_event_timed_wait(event, &status, 0) == 3;
}

} // namespace cmartest

#endif
