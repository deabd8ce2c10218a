// The job-submit command and the job engine's test hooks: atoms are checked
// as a whole submission, then queued for the GPU thread in submission order.

#include <errno.h>

#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

// Offsets in the 64-byte atom the device reads; the rest is the driver's.
constexpr size_t kgatep_atom_job_chain = 8;
// Two 8-byte words, at 16 and 24, kept unchanged with the job.
constexpr size_t kgatep_atom_udata = 16;
constexpr size_t kgatep_atom_external_resources = 32;
constexpr size_t kgatep_atom_external_resource_count = 40;
// Two pairs of bytes, number then type: 44 and 45 for the first dependency, 46 and 47 for the
// second.
constexpr size_t kgatep_atom_deps = 44;
constexpr size_t kgatep_atom_number = 48;
constexpr size_t kgatep_atom_core_requirements = 52;
constexpr size_t kgatep_atom_padding = 57;
// As many as there are usable atom numbers, 1 to 255; a larger submission would have to repeat
// one.
constexpr uint32_t kgatep_atoms_per_submit_max = 255;

// Mirrors the 16-byte argument record of the submit command, so its field order and widths must
// not change.
struct kgatep_submit_record {
    uint64_t atoms;
    uint32_t count;
    uint32_t stride;
};

// Copies instead of casting, because the driver's atom array need not be aligned for 8-byte reads.
uint64_t kgatep_word(const unsigned char *atom, size_t offset)
{
    uint64_t v;
    memcpy(&v, atom + offset, sizeof v);
    return v;
}

bool kgatep_padding_clear(const unsigned char *atom)
{
    for (size_t i = kgatep_atom_padding; i < KGATEP_ATOM_SIZE; i++) {
        if (atom[i] != 0)
            return false;
    }
    return true;
}

// The checks one atom must pass, given the numbers taken by the atoms in
// flight and by those before it in the submission.
bool kgatep_atom_valid(const unsigned char *atom, const bool taken[KGATEP_ATOM_NUMBERS])
{
    uint8_t number = atom[kgatep_atom_number];
    if (number == 0 || taken[number] || !kgatep_padding_clear(atom))
        return false;
    for (int d = 0; d < 2; d++) {
        uint8_t dep = atom[kgatep_atom_deps + 2 * d];
        uint8_t type = atom[kgatep_atom_deps + 2 * d + 1];
        // Number and type must be both zero or both set: (0, 0) and (5, 1) pass, (5, 0) and (0, 2)
        // do not. An atom naming itself is refused, as it could never become ready.
        if (type > 2 || (dep == 0) != (type == 0) || dep == number)
            return false;
    }
    return true;
}

// Appends to the submission-order list. With 3 as the tail, linking 7 sets 7's prev to 3, 3's next
// to 7 and the tail to 7. It writes into the job's slot, so the job must be stored there first.
void kgatep_job_link(kgatep_file *file, uint8_t number)
{
    kgatep_job &job = file->jobs[number];
    job.prev = file->job_tail;
    job.next = 0;
    if (file->job_tail != 0)
        file->jobs[file->job_tail].next = number;
    else
        file->job_head = number;
    file->job_tail = number;
}

// What a test reads back of the resources the atom names.
void kgatep_job_keep_external_resources(kgatep_file *file, const unsigned char *atom)
{
    uint16_t count;
    memcpy(&count, atom + kgatep_atom_external_resource_count, sizeof count);
    const uint64_t list = kgatep_word(atom, kgatep_atom_external_resources);
    // A null list counts as empty whatever the count field says. The full length is recorded even
    // when fewer entries are kept, so a reader can tell that the list was cut.
    file->external_resource_count = list != 0 ? count : 0;
    const uint32_t kept = file->external_resource_count < KGATE_EXTERNAL_RESOURCES_KEPT ? file->external_resource_count
                                                                                        : KGATE_EXTERNAL_RESOURCES_KEPT;
    if (kept != 0)
        memcpy(file->external_resources, reinterpret_cast<const void *>(static_cast<uintptr_t>(list)),
               kept * sizeof(uint64_t));
}

// Cannot fail, which the all-or-nothing submission relies on: the atom has passed
// kgatep_atom_valid and its slot is free. The job is built in a local and stored whole.
void kgatep_job_queue(kgatep_file *file, const unsigned char *atom)
{
    uint8_t number = atom[kgatep_atom_number];
    kgatep_job job = {};
    job.in_flight = 1;
    // Numbers are reused but serials are not, so a dependency can tell its target from a later
    // atom with the same number. Counting starts at 1 when next_serial is 0.
    job.serial = ++file->next_serial;
    job.job_chain = kgatep_word(atom, kgatep_atom_job_chain);
    memcpy(&job.core_requirements, atom + kgatep_atom_core_requirements, sizeof job.core_requirements);
    job.udata[0] = kgatep_word(atom, kgatep_atom_udata);
    job.udata[1] = kgatep_word(atom, kgatep_atom_udata + 8);
    for (int d = 0; d < 2; d++) {
        // Earlier atoms of the same submission are already in their slots, so they can be depended
        // on. Naming an atom that comes later in the submission binds nothing and does not wait.
        uint8_t dep = atom[kgatep_atom_deps + 2 * d];
        // Bound to the atom the number names now; a dependency on a number
        // that is not in flight is met already.
        if (dep != 0 && file->jobs[dep].in_flight)
            job.deps[d] = {dep, atom[kgatep_atom_deps + 2 * d + 1], file->jobs[dep].serial};
    }
    // Zero is a valid descriptor, so the zeroed job needs an explicit -1 for "no fence".
    job.fence_fd = -1;
    job.wait_fd = -1;
    // For the two fence kinds the job-chain field holds the address of a fence record, not of GPU
    // work.
    const bool soft = (job.core_requirements & KGATE_CORE_REQ_SOFT_JOB) != 0;
    const uint32_t kind = job.core_requirements & KGATE_SOFT_JOB_KIND_MASK;
    if (soft && kind == KGATE_SOFT_JOB_FENCE)
        kgatep_job_fence_make(&job, job.job_chain);
    else if (soft && kind == KGATE_SOFT_JOB_FENCE_WAIT)
        kgatep_job_fence_wait_take(&job, job.job_chain);
    if ((job.core_requirements & KGATE_CORE_REQ_EXTERNAL_RESOURCES) != 0)
        kgatep_job_keep_external_resources(file, atom);
    file->jobs[number] = job;
    kgatep_job_link(file, number);
    file->jobs_in_flight++;
    file->atoms_submitted++;
}

// Null for an index out of range or a node not present. Call it with the mutex held and use the
// result before unlocking.
kgatep_device *kgatep_device_of(uint32_t index)
{
    kgatep_state *state = kgatep_state_get();
    if (index >= KGATE_DEVICE_MAX || !state->devices[index].present)
        return nullptr;
    return &state->devices[index];
}

} // namespace

// Works in two passes: the first only checks, the second queues. Stride and count are checked
// before the empty case, so an empty submission with a wrong stride is still refused.
long kgatep_cmd_job_submit(kgatep_file *file, void *arg)
{
    kgatep_submit_record rec;
    memcpy(&rec, arg, sizeof rec);
    if (rec.stride != KGATEP_ATOM_SIZE || rec.count > kgatep_atoms_per_submit_max)
        return -EINVAL;
    if (rec.count == 0)
        return 0;
    if (rec.atoms == 0)
        return -EFAULT;
    const unsigned char *atoms = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(rec.atoms));
    bool taken[KGATEP_ATOM_NUMBERS];
    for (uint32_t n = 0; n < KGATEP_ATOM_NUMBERS; n++)
        taken[n] = file->jobs[n].in_flight != 0;
    // All or nothing: a refused submission leaves no atom behind that the
    // driver would wait for.
    for (uint32_t i = 0; i < rec.count; i++) {
        const unsigned char *atom = atoms + size_t{i} * KGATEP_ATOM_SIZE;
        if (!kgatep_atom_valid(atom, taken))
            return -EINVAL;
        // Marks the number for the rest of the pass, so two atoms numbered 4 in one submission are
        // refused just as if 4 were already in flight.
        taken[atom[kgatep_atom_number]] = true;
    }
    // The last step that can refuse the submission, placed before the first atom is queued so that
    // an error leaves the file's jobs untouched.
    int err = kgatep_gpu_start();
    if (err != 0)
        return err;
    kgatep_tell_no_gpu_work();
    for (uint32_t i = 0; i < rec.count; i++)
        kgatep_job_queue(file, atoms + size_t{i} * KGATEP_ATOM_SIZE);
    kgatep_gpu_wake();
    return 0;
}

// The serial separates reuse from waiting: a dependency bound to atom 5 with serial 9 is met once
// slot 5 holds serial 12. A target that is done but still waits for room in the event pipe no
// longer holds its dependants back.
bool kgatep_job_dep_pending(const kgatep_file *file, const kgatep_job_dep *dep)
{
    if (dep->number == 0)
        return false;
    const kgatep_job &target = file->jobs[dep->number];
    return target.in_flight && target.serial == dep->serial && !target.done;
}

void kgatep_jobs_drop(kgatep_file *file)
{
    // The waiting fence copies are closed before the memset, which would wipe the descriptor
    // numbers and leak them.
    for (kgatep_job &job : file->jobs)
        if (job.in_flight)
            kgatep_job_fence_wait_close(&job);
    memset(file->jobs, 0, sizeof file->jobs);
    file->job_head = 0;
    file->job_tail = 0;
    file->jobs_in_flight = 0;
}

uint32_t kgate_device_set_completion(uint32_t index, kgate_completion_mode mode, uint64_t delay_ns)
{
    if (mode != KGATE_COMPLETION_IMMEDIATE && mode != KGATE_COMPLETION_DELAYED && mode != KGATE_COMPLETION_MANUAL)
        return 3;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_of(index);
    if (dev != nullptr) {
        dev->completion = mode;
        dev->delay_ns = delay_ns;
        // Atoms may already be queued under the old mode; the wake makes the GPU thread look at
        // them again.
        kgatep_gpu_wake();
    }
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

// Sets the code a job chain completes with. KGATE_EVENT_JOB_DONE removes the entry and succeeds
// even if there was none; code 0 is refused because it marks an unused entry. With the table full,
// a new chain gets 3 while a chain already listed can still be changed.
uint32_t kgate_device_set_job_result(uint32_t index, uint64_t job_chain, uint32_t code)
{
    uint32_t status = 3;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_of(index);
    if (dev != nullptr) {
        kgatep_job_result *slot = nullptr;
        // Removal leaves holes, so the scan cannot stop at the first free entry. With entry 0 free
        // and the chain in entry 2, slot first points to 0 and then moves to 2, which avoids a
        // duplicate.
        for (kgatep_job_result &r : dev->results) {
            if (r.code != 0 && r.job_chain == job_chain)
                slot = &r;
            else if (slot == nullptr && r.code == 0)
                slot = &r;
        }
        if (code == KGATE_EVENT_JOB_DONE) {
            if (slot != nullptr && slot->code != 0 && slot->job_chain == job_chain)
                *slot = {};
            status = 0;
        } else if (slot != nullptr && code != 0) {
            *slot = {job_chain, code};
            status = 0;
        }
    }
    kgatep_unlock();
    return status;
}

// Each atom can be released once; a second call, an atom not in flight or one already done gets 3.
// Dependencies are not checked, so a blocked atom can be released ahead of time. Any uint8_t is a
// valid index, as the table has 256 slots.
uint32_t kgate_job_release(int fd, uint8_t number, uint32_t code)
{
    uint32_t status = 3;
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    if (file != nullptr && number != 0) {
        kgatep_job &job = file->jobs[number];
        if (job.in_flight && !job.released && !job.done) {
            job.released = 1;
            job.code = code;
            status = 0;
            kgatep_gpu_wake();
        }
    }
    kgatep_unlock();
    return status;
}

// The order of the tests matters, since several can hold at once: a released atom whose dependency
// is still pending reports KGATE_JOB_BLOCKED, and KGATE_JOB_RELEASED only after that dependency is
// met. A bad descriptor, number 0 and an empty slot all give KGATE_JOB_NONE.
kgate_job_state kgate_job_state_get(int fd, uint8_t number)
{
    kgate_job_state state = KGATE_JOB_NONE;
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    if (file != nullptr && number != 0 && file->jobs[number].in_flight) {
        const kgatep_job &job = file->jobs[number];
        if (job.done)
            state = KGATE_JOB_EVENT_FULL;
        else if (kgatep_job_dep_pending(file, &job.deps[0]) || kgatep_job_dep_pending(file, &job.deps[1]))
            state = KGATE_JOB_BLOCKED;
        else if (job.released)
            state = KGATE_JOB_RELEASED;
        else
            state = KGATE_JOB_WAITING;
    }
    kgatep_unlock();
    return state;
}
