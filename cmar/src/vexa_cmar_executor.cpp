// Executors: the consumers of ready commands, on the context's list until
// the module terminates.

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "device/vexa_cctx.h"

namespace {

// Builds executors, links them into the context's list and tears them down. Creation fills in the
// callbacks, allocates the scratch array and runs the optional init hook before the executor
// becomes visible on the list, so a failure at any step only has to free private memory.
// Destruction runs the terminate hook first, then frees the scratch array and the executor.
constexpr uint32_t cmarpp_scratch_capacity = 48;

void *cmarpp_identity(void *work)
{
    return work;
}

} // namespace

cmar_executor *cmar_executor_create(cctx_device_context *ctx, cmar_executor_init_fn init,
                                    cmar_executor_terminate_fn terminate, cmar_executor_process_fn process,
                                    cmar_executor_complete_fn complete, cmar_executor_accessor_fn accessor_a,
                                    cmar_executor_accessor_fn accessor_b, uint32_t type, void *owner)
{
    cmar_context *cm = cmarp_get(ctx);
    auto *executor = static_cast<cmar_executor *>(cmarp_heap_alloc(&cm->heap, sizeof(cmar_executor)));
    if (executor == nullptr)
        return nullptr;
    memset(executor, 0, sizeof *executor);
    executor->ctx = ctx;
    executor->process = process;
    executor->complete = complete;
    executor->terminate = terminate;
    // With a default in place, callers can use either accessor without a null check; it hands the
    // work pointer back unchanged.
    executor->accessor_a = accessor_a != nullptr ? accessor_a : cmarpp_identity;
    executor->accessor_b = accessor_b != nullptr ? accessor_b : cmarpp_identity;
    executor->type = type;
    executor->owner = owner;
    if (cmarp_array_init(&executor->scratch, ctx, sizeof(void *), cmarpp_scratch_capacity) != 0) {
        cmarp_heap_free(executor);
        return nullptr;
    }
    // A failing init must clean up after itself, since terminate is not called on this path.
    if (init != nullptr && init(ctx, &executor->user_data, executor) != 0) {
        cmarp_array_term(&executor->scratch);
        cmarp_heap_free(executor);
        return nullptr;
    }
    // The mutex guards the list head; new executors go to the front.
    pthread_mutex_lock(&cm->handler_mutex);
    executor->next = cm->executors;
    cm->executors = executor;
    pthread_mutex_unlock(&cm->handler_mutex);
    return executor;
}

void cmarp_executor_destroy(cmar_executor *executor)
{
    // The hook still sees a complete executor. The list link is left untouched, so the list is the
    // caller's concern.
    if (executor->terminate != nullptr)
        executor->terminate(executor->user_data, executor);
    cmarp_array_term(&executor->scratch);
    cmarp_heap_free(executor);
}

void *cmar_executor_get_owner(cmar_executor *executor)
{
    return executor->owner;
}

cctx_device_context *cmar_executor_get_device_context(cmar_executor *executor)
{
    return executor->ctx;
}
