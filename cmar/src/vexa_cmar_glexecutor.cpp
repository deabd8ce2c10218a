// The GL executor: ready commands become job atoms with at most two
// pre-dependencies each, staged up to 50 at a time and handed to the kernel
// with one job-submit command.

#include <cstdlib>
#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "cmar/src/vexa_cmar_kernel.h"
#include "device/vexa_cctx.h"

namespace {

// Each ready command is turned into a chain of atoms in the staging area of the device context,
// which the whole run shares. The command's pending_pair carries the chain: dependencies fill it,
// and each atom consumes it and puts itself in its place. The last atom's number goes into the
// command's event, where later commands find it as their own dependency. When staging fills up or
// an allocation fails, the staged atoms are submitted and the command is built again from the
// start. When atom numbers run out, the command goes back to the front of the ready list and the
// run ends early.
constexpr uint32_t cmarpp_timestamp_chunk_log2 = 11;
constexpr uint64_t cmarpp_timestamp_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_CMAR_PROFILING_DUMPING) |
                                            CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE | CMEM_FLAG_GPU_READ |
                                            CMEM_FLAG_GPU_WRITE;

constexpr uint32_t cmarpp_core_no_job = 0x20u;
constexpr uint32_t cmarpp_core_external_resources = 0x100u;
constexpr uint32_t cmarpp_core_timestamp = 0x221u;
constexpr uint32_t cmarpp_core_chain_kind1 = 0x222u;
constexpr uint32_t cmarpp_core_chain_kind2 = 0x223u;
constexpr uint32_t cmarpp_core_jit_alloc = 0x229u;
constexpr uint32_t cmarpp_core_jit_free = 0x22au;
constexpr uint32_t cmarpp_core_soft_job = 0x200u;

// An atom is known to the kernel by its number while it runs; the number's
// slot in the allocator stands for the atom on the timeline. `job` is the
// work the atom carries, or NULL.
void cmarpp_tl_atom(cctx_device_context *ctx, const base_jd_atom *atom, const void *job)
{
    const void *object = &cmarp_get(ctx)->atoms.sequence[atom->atom_number];
    uint32_t type = (atom->core_requirements & cmarpp_core_soft_job) != 0 ? 0u : 1u;
    (void)cinstr_tl_atom_created(true, true, object, atom->atom_number, type, atom->core_requirements, ctx);
    if (job != nullptr)
        (void)cinstr_tl_ret_closure_atom(job, object);
}

// Retry means submit what is staged and build the same command again. Out of numbers ends the run,
// with the command back on the ready list.
enum cmarpp_build_result { cmarpp_built, cmarpp_retry, cmarpp_out_of_numbers };

uint8_t cmarpp_queue_priority(const cmar_command *cmd)
{
    return cmd->batch != nullptr ? cmd->batch->queue->priority : 0;
}

// One data dependency makes the folded one a data dependency, so joining it with an order
// dependency does not weaken it.
uint8_t cmarpp_chain_type(const base_jd_dependency *pair)
{
    return pair[0].type == BASE_JD_DEP_TYPE_DATA || pair[1].type == BASE_JD_DEP_TYPE_DATA ? BASE_JD_DEP_TYPE_DATA
                                                                                          : BASE_JD_DEP_TYPE_ORDER;
}

// The atom takes the pair as its pre-dependencies and becomes the one the
// next atom of the command waits for.
void cmarpp_chain(base_jd_atom *atom, base_jd_dependency *pair)
{
    atom->pre_deps[0] = pair[0];
    atom->pre_deps[1] = pair[1];
    // The type is computed from the old pair before the assignment replaces slot 0, so slot 1 may
    // only be cleared afterwards.
    pair[0] = {atom->atom_number, cmarpp_chain_type(pair)};
    pair[1] = {0, 0};
}

// A number just handed out cannot still be the atom a pre-dependency was
// read for: that atom completed and its number came free meanwhile (job
// events are read while real-time producers build), so waiting for it is
// done, and naming it would make the new atom wait for itself.
void cmarpp_forget_reused(base_jd_dependency *pair, const uint8_t *numbers, uint32_t count)
{
    for (uint32_t i = 0; i < 2; i++) {
        for (uint32_t k = 0; k < count; k++) {
            if (pair[i].atom_number == numbers[k])
                pair[i] = {0, 0};
        }
    }
    // Slot 0 must be filled before slot 1, since cmarpp_attempt uses the number of held slots as
    // the next index. With {5, 7} and number 5 handed out again, the pair becomes {0, 7} and then
    // {7, 0}.
    if (pair[0].atom_number == 0) {
        pair[0] = pair[1];
        pair[1] = {0, 0};
    }
}

// Sorts in descending order of sequence. The values are compared, not subtracted, because the
// difference of two 32-bit unsigned values need not fit an int.
int cmarpp_by_newest_atom(const void *a, const void *b)
{
    const auto *ea = *static_cast<cmarp_command_dependency *const *>(a);
    const auto *eb = *static_cast<cmarp_command_dependency *const *>(b);
    uint32_t sa = __atomic_load_n(&ea->event->last_atom_sequence, __ATOMIC_RELAXED);
    uint32_t sb = __atomic_load_n(&eb->event->last_atom_sequence, __ATOMIC_RELAXED);
    return sa > sb ? -1 : sa < sb ? 1 : 0;
}

// The first metadata slot found set decides the work, in the order job chain, event job, soft job,
// JIT; the work record's own job chain is used only when none of them is set. The caller has
// already zeroed the atom and set its number.
void cmarpp_fill_main(cmar_executor *executor, cmar_command *cmd, cmar_gl_work_record *w, base_jd_atom *atom)
{
    void *const *md = cmd->metadata;
    if (md[CMAR_SLOT_JOB_CHAIN] != nullptr) {
        auto *request = static_cast<const cmar_job_chain_request *>(md[CMAR_SLOT_JOB_CHAIN]);
        if (request->kind == 1 || request->kind == 2) {
            atom->core_requirements = request->kind == 1 ? cmarpp_core_chain_kind1 : cmarpp_core_chain_kind2;
            atom->job_chain = request->address;
        } else {
            // For any other kind job_chain keeps the zero from the caller's memset.
            atom->core_requirements = cmarpp_core_no_job;
        }
    } else if (md[CMAR_SLOT_EVENT_JOB] != nullptr) {
        auto *request = static_cast<const cmar_event_job_request *>(md[CMAR_SLOT_EVENT_JOB]);
        atom->core_requirements = request->job_code | cmarpp_core_no_job;
        atom->job_chain = request->address;
    } else if (md[CMAR_SLOT_SOFT_JOB] != nullptr) {
        auto *request = static_cast<cmar_soft_job_request *>(md[CMAR_SLOT_SOFT_JOB]);
        atom->core_requirements = request->job_code | cmarpp_core_no_job;
        atom->job_chain = reinterpret_cast<uint64_t>(request->payload);
    } else if (md[CMAR_SLOT_JIT_ALLOC] != nullptr || md[CMAR_SLOT_JIT_FREE] != nullptr) {
        bool alloc = md[CMAR_SLOT_JIT_ALLOC] != nullptr;
        auto *request = static_cast<const cmar_jit_request *>(md[alloc ? CMAR_SLOT_JIT_ALLOC : CMAR_SLOT_JIT_FREE]);
        atom->core_requirements = alloc ? cmarpp_core_jit_alloc : cmarpp_core_jit_free;
        atom->job_chain = reinterpret_cast<uint64_t>(request->array);
        atom->external_resource_count = request->count;
    } else {
        atom->core_requirements = w->core_requirements | cmarpp_core_no_job;
        atom->job_chain = w->job_chain;
        atom->job_slot = w->job_slot;
    }
    atom->device_number = w->device_number;
    void *resources = w->metadata.slots[CMAR_SLOT_EXTERNAL_RESOURCES];
    if (resources != nullptr) {
        // Resources swap the 0x20 bit for 0x100: requirements of 0x22 become 0x102.
        atom->core_requirements = (atom->core_requirements & ~cmarpp_core_no_job) | cmarpp_core_external_resources;
        // The list starts with a 64-bit count and the entries follow, so the address handed over
        // lies 8 bytes into it.
        atom->external_resources = reinterpret_cast<uint64_t>(static_cast<uint64_t *>(resources) + 1);
        atom->external_resource_count = static_cast<uint16_t>(*static_cast<const uint64_t *>(resources));
    }
    atom->udata[0] = reinterpret_cast<uint64_t>(executor);
    // Stays zero unless this turns out to be the command's last atom, where cmarpp_attempt stores
    // the command.
    atom->udata[1] = 0;
    atom->priority = cmarpp_queue_priority(cmd);
    atom->sequence_number = w->sequence;
}

// Takes both records or neither: if the second allocation fails, the first is released too.
bool cmarpp_take_timestamps(cmar_executor *executor, cmar_command *cmd)
{
    auto *state = static_cast<cmarp_gl_executor_state *>(executor->user_data);
    for (cmarp_timestamp &ts : cmd->timestamps) {
        if (cmarp_gpu_chunk_pool_alloc(&state->timestamps, CMARP_TIMESTAMP_RECORD, CMARP_TIMESTAMP_RECORD, &ts.address,
                                       &ts.cpu, &ts.before, &ts.after) != 0) {
            cmarp_command_release_timestamps(cmd);
            return false;
        }
    }
    return true;
}

// Gathers the command's dependency entries in the executor's scratch array.
bool cmarpp_gather(cmar_executor *executor, cmar_command *cmd, uint32_t *count)
{
    cmarp_array *scratch = &executor->scratch;
    scratch->count = 0;
    for (cmarp_dependency_block *block = cmd->blocks; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; i++) {
            // A failure here leads to a retry, which gathers from the beginning.
            if (cmarp_array_reserve_one(scratch, 1024) != 0)
                return false;
            *static_cast<cmarp_command_dependency **>(cmarp_array_at(scratch, scratch->count++)) = &block->entries[i];
        }
    }
    *count = scratch->count;
    return true;
}

// Steps from the timestamps to the last atom of one command.
cmarpp_build_result cmarpp_attempt(cmar_executor *executor, cmar_command *cmd, cmar_gl_work_record *w)
{
    cctx_device_context *ctx = executor->ctx;
    cmarp_gl_staging *st = &cmarp_get(ctx)->staging;
    bool timestamps = cmar_command_wants_timestamps(cmd);
    if (timestamps && !cmarpp_take_timestamps(executor, cmd))
        return cmarpp_retry;

    // The covered set belongs to one attempt: it collects the atoms this command already waits
    // for, directly or through another atom.
    cmarp_atom_deps_clear_covered(ctx);
    uint32_t count = 0;
    if (!cmarpp_gather(executor, cmd, &count))
        return cmarpp_retry;
    auto **entries = static_cast<cmarp_command_dependency **>(executor->scratch.data);
    // Newest first, so that one slot can stand for several dependencies. If atom 6 already waits
    // for atom 4, taking 6 first covers 4; the other way round both would need a slot.
    if (count >= 2)
        qsort(entries, count, sizeof *entries, cmarpp_by_newest_atom);
    for (uint32_t i = 0; i < count; i++) {
        cmarp_command_dependency *entry = entries[i];
        cmar_event *event = entry->event;
        pthread_mutex_lock(&event->mutex);
        // A requested status of zero or below wins over the current one: requested 0 with status 1
        // counts as finished.
        int32_t status = event->requested_status <= 0 ? event->requested_status : event->status;
        uint8_t a = __atomic_load_n(&event->last_atom, __ATOMIC_RELAXED);
        pthread_mutex_unlock(&event->mutex);
        uint8_t type = entry->type & CMAR_DEP_TYPE_MASK;
        // A failed event is never waited for. It marks this command as failed only through a data
        // dependency; an order dependency ignores the failure.
        if (status < 0) {
            if (type == CMAR_DEP_TYPE_DATA)
                cmd->failed = 1;
            continue;
        }
        // Nothing to wait for in the kernel: the event is finished, the entry asks for no atom,
        // the atom has completed and was cleared, or a newer atom covers it.
        if (status == 0 || (entry->type & CMAR_DEP_TYPE_NO_ATOM) != 0 || a == 0 || cmarp_atom_covered(ctx, a))
            continue;
        base_jd_dependency *pair = cmd->pending_pair;
        uint32_t held = (pair[0].atom_number != 0) + (pair[1].atom_number != 0);
        if (held < 2) {
            pair[held] = {a, type};
        } else if (st->atom_count < st->atom_capacity) {
            // Both slots are taken, so a merge atom waits for them and frees one. With atoms 9, 8,
            // 7 and 5, the pair {9, 8} folds into m1, giving {m1, 7}, which folds into m2, giving
            // {m2, 5}: four dependencies cost two merge atoms.
            uint8_t number = 0;
            uint32_t free_count = 0;
            if (cmarp_atom_numbers_alloc(ctx, &number, 1, &free_count) != 0)
                return cmarpp_out_of_numbers;
            cmarpp_forget_reused(pair, &number, 1);
            // The dependency at hand was read before the allocation too, so its number may also
            // have been reused.
            if (a == number) {
                a = 0;
            }
            if (a == 0 || pair[1].atom_number == 0) {
                // Room again in the pair: no merge atom after all.
                cmarp_atom_number_release(ctx, number, 1);
                if (a != 0) {
                    pair[1] = {a, type};
                    cmarp_atom_deps_add(ctx, 0, a);
                }
                continue;
            }
            // An atom enters staging only once its number is settled, because the rollback in
            // cmarpp_build releases the number of each atom it drops.
            base_jd_atom *merge = &st->atoms[st->atom_count++];
            memset(merge, 0, sizeof *merge);
            merge->core_requirements = cmarpp_core_no_job;
            merge->atom_number = number;
            merge->udata[0] = reinterpret_cast<uint64_t>(cmd->executor);
            merge->priority = cmarpp_queue_priority(cmd);
            cmarpp_chain(merge, pair);
            pair[1] = {a, type};
        } else {
            return cmarpp_retry;
        }
        cmarp_atom_deps_add(ctx, 0, a);
    }

    // One atom for the work, plus one timestamp atom on each side. Room is checked before numbers
    // are taken, so a retry from here has none to give back; with 48 of 50 places used, a
    // timestamped command has to wait for the next submission.
    uint32_t needed = timestamps ? 3 : 1;
    if (static_cast<uint32_t>(st->atom_capacity - st->atom_count) < needed)
        return cmarpp_retry;
    uint8_t numbers[3] = {};
    uint32_t free_count = 0;
    if (cmarp_atom_numbers_alloc(ctx, numbers, needed, &free_count) != 0)
        return cmarpp_out_of_numbers;
    // Has to come before the first atom is chained: from then on slot 0 holds one of these very
    // numbers and would be wiped.
    cmarpp_forget_reused(cmd->pending_pair, numbers, needed);
    if (timestamps)
        cmarp_glexecutor_setup_atom(executor, 0, st->atoms, &st->atom_count, numbers, cmd->pending_pair,
                                    cmd->timestamps[0].address);
    base_jd_atom *main = &st->atoms[st->atom_count++];
    memset(main, 0, sizeof *main);
    main->atom_number = numbers[timestamps ? 1 : 0];
    cmarpp_fill_main(executor, cmd, w, main);
    // Behind a start timestamp the pair names that atom, so the work waits for it; the end
    // timestamp then waits for the work in the same way.
    cmarpp_chain(main, cmd->pending_pair);
    if (cinstr_tl_objects_selected())
        cmarpp_tl_atom(ctx, main, w);
    if (timestamps)
        cmarp_glexecutor_setup_atom(executor, 2, st->atoms, &st->atom_count, numbers, cmd->pending_pair,
                                    cmd->timestamps[1].address);

    base_jd_atom *last = &st->atoms[st->atom_count - 1];
    // The last atom, whether work or timestamp, keeps the 0x20 bit only if the work record asks
    // for it and the allocation reported more than two free numbers. Otherwise the bit is cleared,
    // so a closing timestamp goes from 0x221 to 0x201.
    if (free_count > 2 && (w->core_requirements & cmarpp_core_no_job) != 0)
        last->core_requirements |= cmarpp_core_no_job;
    else
        last->core_requirements &= ~cmarpp_core_no_job;
    // Only the last atom carries the command. Submission and completion find the command through
    // it, while an atom with zero here merely gives its number back.
    last->udata[1] = reinterpret_cast<uint64_t>(cmd);
    uint32_t sequence = cmarp_atom_sequence(ctx, last->atom_number);
    // Number and sequence change under the mutex that dependents hold when they read the number.
    // The sort reads the sequence without it, hence the atomic stores.
    pthread_mutex_lock(&cmd->event->mutex);
    __atomic_store_n(&cmd->event->last_atom, last->atom_number, __ATOMIC_RELAXED);
    __atomic_store_n(&cmd->event->last_atom_sequence, sequence, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&cmd->event->mutex);
    // Kept for later commands: one that waits for this atom then need not wait for what it already
    // covers.
    cmarp_atom_deps_set_from_covered(ctx, last->atom_number);
    return cmarpp_built;
}

// Commands waiting for this one on the same executor are ordered by the
// kernel through the last atom: they are ready now.
void cmarpp_release_same_executor_waiters(cmar_executor *executor, cmar_command *cmd)
{
    cmar_event *event = cmd->event;
    pthread_mutex_lock(&event->mutex);
    cutils_list_node *node = event->waiting.head;
    while (node != nullptr) {
        auto *entry = reinterpret_cast<cmarp_command_dependency *>(node);
        // Waiters on other executors stay in the list.
        if (entry->command->executor != executor) {
            node = node->next;
            continue;
        }
        // The next node is fetched as part of the removal, since the entry is no longer linked
        // afterwards.
        node = cutils_list_remove_get_next(&event->waiting, node);
        entry->waiting = 0;
        cmarp_command_dependency_done_direct(entry->command, 1);
    }
    pthread_mutex_unlock(&event->mutex);
}

cmarpp_build_result cmarpp_build(cmar_executor *executor, cmar_command *cmd, cutils_list *ready)
{
    cctx_device_context *ctx = executor->ctx;
    cmarp_gl_staging *st = &cmarp_get(ctx)->staging;
    auto *w = static_cast<cmar_gl_work_record *>(cmar_command_get_work_record(cmd));
    // A record without slots of its own borrows the command's, so that the resource lookup and the
    // metadata handlers have something to read.
    if (w->metadata.slots == nullptr) {
        w->metadata.slots = cmd->metadata;
        w->last_metadata = &w->metadata;
    }
    // Remembers where this command's atoms begin, so a rollback leaves those of earlier commands
    // alone.
    st->mark = st->atom_count;
    for (;;) {
        cmarpp_build_result result = cmarpp_attempt(executor, cmd, w);
        if (result == cmarpp_built)
            break;
        // An attempt takes its timestamps and fills the pair from scratch, so leftovers of the
        // failed one must go first.
        cmarp_command_release_timestamps(cmd);
        cmd->pending_pair[0] = cmd->pending_pair[1] = {0, 0};
        if (result == cmarpp_out_of_numbers) {
            for (uint32_t i = st->mark; i < st->atom_count; i++)
                cmarp_atom_number_release(ctx, st->atoms[i].atom_number, 1);
            st->atom_count = st->mark;
            // Back to the front, so the command keeps its turn, and the earlier commands' atoms
            // are still submitted below.
            cutils_list_push_front(ready, &cmd->node);
            cmarp_gl_executor_submit(ctx, st);
            return cmarpp_out_of_numbers;
        }
        // With staging empty there is nothing to submit, so another attempt would start from the
        // same state. Atoms of earlier commands count here as well.
        if (st->atom_count == 0) {
            cdbg_print(2, "ERROR", "CMAR", "In file: ../cmar/src/vexa_cmar_glexecutor_gpu  line: 1787",
                       "cmar_gl_executor",
                       "ERROR: This will not progress, setup_atoms() failed without creating any atom, retrying "
                       "won't help.");
            cdbg_abort();
        }
        // This may send merge atoms of the abandoned attempt. They carry no command, so their
        // completion only frees their numbers.
        cmarp_gl_executor_submit(ctx, st);
        st->mark = st->atom_count;
    }
    // Not before the build has succeeded, because a retry walks the same dependency entries again.
    cmarp_command_drop_dependencies(cmd);
    st->works[st->work_count++] = w;
    // Needs the last atom already stored in the event, as the released commands will look for it
    // there.
    cmarpp_release_same_executor_waiters(executor, cmd);
    return cmarpp_built;
}

} // namespace

// Returns 0 on success. On failure the state is freed again and user_data is left untouched.
uint32_t cmarp_gl_executor_state_init(cctx_device_context *ctx, void **user_data, cmar_executor *executor)
{
    (void)executor;
    auto *state = static_cast<cmarp_gl_executor_state *>(
        cmarp_heap_alloc(&cmarp_get(ctx)->heap, sizeof(cmarp_gl_executor_state)));
    if (state == nullptr)
        return 2;
    uint32_t status =
        cmarp_gpu_chunk_pool_init(&state->timestamps, ctx, cmarpp_timestamp_chunk_log2, cmarpp_timestamp_flags);
    if (status != 0) {
        cmarp_heap_free(state);
        return status;
    }
    *user_data = state;
    return 0;
}

void cmarp_gl_executor_state_term(void *user_data, cmar_executor *executor)
{
    (void)executor;
    auto *state = static_cast<cmarp_gl_executor_state *>(user_data);
    // The pool lives inside the state, so it is torn down before the block is freed.
    cmarp_gpu_chunk_pool_term(&state->timestamps);
    cmarp_heap_free(state);
}

// The process function picks the executor type, but state and completion callbacks are the same
// for either type.
cmar_executor *cmar_gl_executor_create(cctx_device_context *ctx, cmar_executor_process_fn process, void *owner)
{
    uint32_t type = process == cmar_gl_executor ? CMAR_EXECUTOR_JOB_ATOM : CMAR_EXECUTOR_PLAIN;
    return cmar_executor_create(ctx, cmarp_gl_executor_state_init, cmarp_gl_executor_state_term, process,
                                cmarp_gl_executor_complete, nullptr, nullptr, type, owner);
}

bool cmar_command_wants_timestamps(cmar_command *cmd)
{
    if (cmd->batch == nullptr || (cmd->batch->queue->flags & CMAR_QUEUE_TIMESTAMPS) == 0)
        return false;
    auto *w = static_cast<const cmar_gl_work_record *>(cmar_command_get_work_record(cmd));
    // Looks at the record's own requirements, not at those cmarpp_fill_main may choose from the
    // metadata. A record with zero there gets no timestamps.
    return w->core_requirements != 0;
}

// Appends a timestamp atom, with index 0 before the work and 2 after it. The caller must have
// checked that staging has room and must pass numbers already allocated.
void cmarp_glexecutor_setup_atom(cmar_executor *executor, uint32_t index, base_jd_atom *atoms, uint8_t *count,
                                 const uint8_t *numbers, base_jd_dependency *pair, uint64_t job_chain)
{
    base_jd_atom *atom = &atoms[(*count)++];
    memset(atom, 0, sizeof *atom);
    atom->atom_number = numbers[index];
    cmarpp_chain(atom, pair);
    atom->core_requirements = cmarpp_core_timestamp;
    atom->job_chain = job_chain;
    atom->udata[0] = reinterpret_cast<uint64_t>(executor);
    atom->udata[1] = 0;
    if (cinstr_tl_objects_selected())
        cmarpp_tl_atom(executor->ctx, atom, nullptr);
}

// Returns 0 once the ready list is drained and everything is submitted, or 1 when atom numbers ran
// out, with the unbuilt commands still in the list.
uint32_t cmar_gl_executor(cmar_executor *executor, cutils_list *ready)
{
    cmarp_gl_staging *st = &cmarp_get(executor->ctx)->staging;
    st->atom_count = 0;
    st->work_count = 0;
    while (ready->head != nullptr) {
        auto *cmd = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
        if (cmarpp_build(executor, cmd, ready) == cmarpp_out_of_numbers)
            return 1;
    }
    cmarp_gl_executor_submit(executor->ctx, st);
    return 0;
}
