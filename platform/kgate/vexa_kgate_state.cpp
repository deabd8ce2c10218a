// The stand-in's process-wide record, its device nodes and the test hooks
// that shape them.

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

// Holds the one process-wide record of devices, open files and counters, and lets tests reshape
// it. kgatep_state_get sets the record up on first use, and kgatep_lock goes through it, so taking
// the lock is enough to have an initialised state. The kgatep_ lookups leave locking to their
// caller, while the kgate_ hooks lock for themselves. Hooks that return a status give 0 for
// success and 3 for a bad index, an unknown descriptor or a full table. Faults set by a test wait
// in the device until kgatep_fault_take uses them up.
kgatep_state kgatep_the_state = {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0, {}, {}, {}, {}, {}, 0, {}, 0, false};
pthread_once_t kgatep_once = PTHREAD_ONCE_INIT;

// A fork while another thread is inside the model must not leave the child
// with a held mutex: the driver's own child handler closes descriptors here.
void kgatep_fork_prepare(void)
{
    // Taken by the forking thread and released on both sides of the fork, so the child's copy of
    // the state is never caught halfway through a change.
    pthread_mutex_lock(&kgatep_the_state.mutex);
}

void kgatep_fork_release(void)
{
    pthread_mutex_unlock(&kgatep_the_state.mutex);
}

void kgatep_fork_child(void)
{
    // Runs before the unlock, so the GPU side is put in order while no one else can enter. Only
    // the forking thread exists in the child; a GPU thread of the parent does not.
    kgatep_gpu_forked();
    pthread_mutex_unlock(&kgatep_the_state.mutex);
}

void kgatep_device_default(kgatep_device *dev)
{
    // Clears pending faults and other settings as well, so an existing device goes fully back to
    // its defaults.
    memset(dev, 0, sizeof *dev);
    dev->present = 1;
    kgatep_model_default(&dev->model);
    dev->page_budget = KGATE_DEFAULT_PAGE_BUDGET;
}

void kgatep_init_once(void)
{
    kgatep_the_state.next_context_id = 1;
    for (uint32_t i = 0; i < KGATE_DEVICE_MAX; i++) {
        // Descriptor 0 is valid, so an unused stream is marked with -1.
        kgatep_the_state.tlstream_rfd[i] = -1;
        kgatep_the_state.tlstream_wfd[i] = -1;
    }
    kgatep_device_default(&kgatep_the_state.devices[0]);
    // Delayed completion counts on the clock that never steps.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&kgatep_the_state.gpu.cond, &attr);
    pthread_condattr_destroy(&attr);
    // Registered inside the once routine, so the handlers are not installed twice and lock twice.
    pthread_atfork(kgatep_fork_prepare, kgatep_fork_release, kgatep_fork_child);
}

// With the mutex held: the device, or NULL when absent or out of range.
kgatep_device *kgatep_device_get(uint32_t index)
{
    if (index >= KGATE_DEVICE_MAX || !kgatep_the_state.devices[index].present)
        return nullptr;
    return &kgatep_the_state.devices[index];
}

kgatep_prop_entry *kgatep_prop_find(kgatep_model *model, uint32_t id)
{
    for (uint32_t i = 0; i < model->prop_count; i++) {
        if (model->props[i].id == id)
            return &model->props[i];
    }
    return nullptr;
}

} // namespace

void kgatep_tell_no_gpu_work(void)
{
    if (kgatep_the_state.no_gpu_work_told)
        return;
    // Set before the environment is read, so the first call decides: changing the variable later
    // has no effect until kgate_reset clears the flag.
    kgatep_the_state.no_gpu_work_told = true;
    // Every submission reports success, so untouched buffers could be taken
    // for results: say so once, where a person running a client looks.
    const char *quiet = getenv("VEXA_KGATE_STANDIN_QUIET");
    if (quiet != nullptr && strcmp(quiet, "1") == 0)
        return;
    fputs("vexa: the kernel driver stand-in (VEXA_KGATE_STANDIN=1) runs no GPU work: job chains complete "
          "without running, so what the GPU would write stays as it was (VEXA_KGATE_STANDIN_QUIET=1 "
          "silences this line)\n",
          stderr);
}

kgatep_state *kgatep_state_get(void)
{
    pthread_once(&kgatep_once, kgatep_init_once);
    return &kgatep_the_state;
}

void kgatep_lock(void)
{
    pthread_mutex_lock(&kgatep_state_get()->mutex);
}

void kgatep_unlock(void)
{
    pthread_mutex_unlock(&kgatep_the_state.mutex);
}

// Matches the descriptor a file was opened with; call with the mutex held.
kgatep_file *kgatep_file_find(int fd)
{
    if (fd < 0)
        return nullptr;
    for (kgatep_file *file : kgatep_the_state.files) {
        if (file != nullptr && file->rfd == fd)
            return file;
    }
    return nullptr;
}

// Returns the error to inject at this point, or 0 to carry on, and uses up one step of the
// matching fault. With skip 2 and count 1, two calls return 0, the third returns the error, and
// the fourth finds the slot free and returns 0.
int kgatep_fault_take(uint32_t device, kgate_fault_point point, uint32_t nr)
{
    if (device >= KGATE_DEVICE_MAX)
        return 0;
    for (kgatep_fault &f : kgatep_the_state.devices[device].faults) {
        // The ioctl number only matters at the ioctl point; kgate_fault_set stores 0 for the
        // others.
        if (f.count == 0 || f.point != point || (point == KGATE_FAULT_IOCTL && f.nr != nr))
            continue;
        if (f.skip > 0) {
            f.skip--;
            return 0;
        }
        f.count--;
        return f.err;
    }
    return 0;
}

// Puts devices, counters and the GPU thread back to the start, but leaves open files with their
// regions and jobs in place.
void kgate_reset(void)
{
    kgatep_lock();
    for (kgatep_device &dev : kgatep_the_state.devices)
        memset(&dev, 0, sizeof dev);
    kgatep_device_default(&kgatep_the_state.devices[0]);
    memset(kgatep_the_state.ioctl_counts, 0, sizeof kgatep_the_state.ioctl_counts);
    memset(kgatep_the_state.open_attempts, 0, sizeof kgatep_the_state.open_attempts);
    kgatep_the_state.no_gpu_work_told = false;
    pthread_t gpu;
    // Stopping only hands back the thread to wait for; the wait itself comes after the unlock.
    bool joined = kgatep_gpu_stop(&gpu);
    bool in_flight = false;
    for (kgatep_file *file : kgatep_the_state.files)
        in_flight = in_flight || (file != nullptr && file->jobs_in_flight > 0);
    // A failed restart leaves the atoms for the next submission's thread.
    if (in_flight)
        (void)kgatep_gpu_start();
    kgatep_unlock();
    // Joining with the mutex held would deadlock if the thread still needs it to finish.
    if (joined)
        pthread_join(gpu, nullptr);
}

uint32_t kgate_device_add(uint32_t index)
{
    if (index >= KGATE_DEVICE_MAX)
        return 3;
    kgatep_lock();
    kgatep_device_default(&kgatep_the_state.devices[index]);
    kgatep_unlock();
    return 0;
}

void kgate_device_remove(uint32_t index)
{
    if (index >= KGATE_DEVICE_MAX)
        return;
    kgatep_lock();
    // Files still open on the device keep their regions, but its budget now counts as 0, so they
    // cannot commit more pages.
    memset(&kgatep_the_state.devices[index], 0, sizeof kgatep_the_state.devices[index]);
    kgatep_unlock();
}

uint32_t kgate_device_set_version(uint32_t index, uint16_t major, uint16_t minor)
{
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr) {
        dev->model.major = major;
        dev->model.minor = minor;
    }
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

uint32_t kgate_device_set_prop(uint32_t index, uint32_t id, uint64_t value, uint32_t size_code)
{
    // Size codes 0 to 3 stand for 1, 2, 4 and 8 bytes, and an id has to fit in 30 bits.
    if (size_code > 3 || id > 0x3fffffffu)
        return 3;
    uint32_t status = 3;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr) {
        // A known id is overwritten in place, so ids stay unique and a full table refuses only new
        // ones.
        kgatep_prop_entry *e = kgatep_prop_find(&dev->model, id);
        if (e == nullptr && dev->model.prop_count < KGATE_PROP_ENTRY_MAX)
            e = &dev->model.props[dev->model.prop_count++];
        if (e != nullptr) {
            *e = {id, size_code, value};
            status = 0;
        }
    }
    kgatep_unlock();
    return status;
}

uint32_t kgate_device_remove_prop(uint32_t index, uint32_t id)
{
    uint32_t status = 3;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    kgatep_prop_entry *e = dev != nullptr ? kgatep_prop_find(&dev->model, id) : nullptr;
    if (e != nullptr) {
        kgatep_prop_entry *end = &dev->model.props[dev->model.prop_count];
        // Closes the gap and keeps the order: removing entry 4 of 82 moves the 77 entries after it
        // down by one. For the last entry nothing moves.
        memmove(e, e + 1, static_cast<size_t>(end - (e + 1)) * sizeof *e);
        dev->model.prop_count--;
        status = 0;
    }
    kgatep_unlock();
    return status;
}

// Returns 0 for an absent device or property too, which looks the same as a property whose value
// is 0.
uint64_t kgate_device_get_prop(uint32_t index, uint32_t id)
{
    uint64_t value = 0;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    kgatep_prop_entry *e = dev != nullptr ? kgatep_prop_find(&dev->model, id) : nullptr;
    if (e != nullptr)
        value = e->value;
    kgatep_unlock();
    return value;
}

// Lowering the budget takes nothing back from existing regions. With 50 pages in use and a new
// budget of 40, they stay, and allocations fail until enough is freed.
uint32_t kgate_device_set_page_budget(uint32_t index, uint64_t pages)
{
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr)
        dev->page_budget = pages;
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

uint32_t kgate_device_set_disjoint(uint32_t index, uint32_t count)
{
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr)
        dev->disjoint = count;
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

// Affects only cached regions allocated from now on, since each region stores its flag at
// allocation.
uint32_t kgate_device_set_kernel_sync(uint32_t index, bool kernel_sync)
{
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr)
        dev->kernel_sync = kernel_sync ? 1 : 0;
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

uint32_t kgate_device_set_char_device(uint32_t index, bool char_device)
{
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr)
        dev->model.char_device = char_device ? 1 : 0;
    kgatep_unlock();
    return dev != nullptr ? 0 : 3;
}

uint32_t kgate_fault_set(uint32_t index, kgate_fault_point point, uint32_t nr, int err, uint32_t skip, uint32_t count)
{
    // Clears a number that has no meaning at this point, so that setting the same fault again
    // finds its old slot.
    if (point != KGATE_FAULT_IOCTL)
        nr = 0;
    uint32_t status = 3;
    kgatep_lock();
    kgatep_device *dev = kgatep_device_get(index);
    if (dev != nullptr) {
        kgatep_fault *slot = nullptr;
        // An active fault with the same point and number is replaced, even if a free slot came
        // earlier in the array; otherwise the first free slot is used. A count of 0 therefore
        // cancels a fault, as it marks the slot free.
        for (kgatep_fault &f : dev->faults) {
            if (f.count != 0 && f.point == point && f.nr == nr)
                slot = &f;
            else if (slot == nullptr && f.count == 0)
                slot = &f;
        }
        if (slot != nullptr) {
            *slot = {point, nr, err, skip, count};
            status = 0;
        }
    }
    kgatep_unlock();
    return status;
}

uint32_t kgate_file_info_get(int fd, kgate_file_info *info)
{
    kgatep_lock();
    kgatep_file *f = kgatep_file_find(fd);
    if (f != nullptr) {
        // Copies just the context-setup base that both types share. For an unknown descriptor,
        // info is left untouched.
        static_cast<kgate_context_setup &>(*info) = *f;
        info->profile_length = f->profile_length;
        info->allocations = f->alloc_count;
        info->committed_pages = f->committed_pages;
        info->syncs_to_gpu = f->syncs_to_gpu;
        info->syncs_to_cpu = f->syncs_to_cpu;
        info->atoms_submitted = f->atoms_submitted;
        info->atoms_completed = f->atoms_completed;
        info->atoms_in_flight = f->jobs_in_flight;
    }
    kgatep_unlock();
    return f != nullptr ? 0 : 3;
}

// Returns the full count, which can exceed what was copied, or -1 for an unknown descriptor. With
// 5 resources and max 3, at most 3 are written and 5 is returned.
int32_t kgate_file_external_resources_get(int fd, uint64_t *out, uint32_t max)
{
    int32_t count = -1;
    kgatep_lock();
    kgatep_file *f = kgatep_file_find(fd);
    if (f != nullptr) {
        count = static_cast<int32_t>(f->external_resource_count);
        uint32_t n = f->external_resource_count < max ? f->external_resource_count : max;
        // The file stores only this many entries, however high its count goes.
        n = n < KGATE_EXTERNAL_RESOURCES_KEPT ? n : KGATE_EXTERNAL_RESOURCES_KEPT;
        if (n != 0)
            memcpy(out, f->external_resources, n * sizeof(uint64_t));
    }
    kgatep_unlock();
    return count;
}

int32_t kgate_file_profile_get(int fd, char *buffer, uint32_t size)
{
    int32_t length = -1;
    kgatep_lock();
    kgatep_file *f = kgatep_file_find(fd);
    if (f != nullptr) {
        length = static_cast<int32_t>(f->profile_length);
        if (size > 0) {
            // One byte is kept for the terminator: a profile of 10 characters and a size of 4 give
            // 3 characters and a NUL, and 10 is returned. A size of 0 writes nothing and just asks
            // for the length.
            uint32_t n = f->profile_length < size - 1 ? f->profile_length : size - 1;
            if (n > 0)
                memcpy(buffer, f->profile, n);
            buffer[n] = 0;
        }
    }
    kgatep_unlock();
    return length;
}

uint32_t kgate_open_count(void)
{
    uint32_t n = 0;
    kgatep_lock();
    for (kgatep_file *file : kgatep_the_state.files)
        n += file != nullptr ? 1 : 0;
    kgatep_unlock();
    return n;
}

uint64_t kgate_alloc_count(void)
{
    uint64_t n = 0;
    kgatep_lock();
    for (kgatep_file *file : kgatep_the_state.files)
        n += file != nullptr ? file->alloc_count : 0;
    kgatep_unlock();
    return n;
}

uint64_t kgate_ioctl_count(uint32_t nr)
{
    if (nr >= KGATEP_IOCTL_NR_MAX)
        return 0;
    kgatep_lock();
    uint64_t n = kgatep_the_state.ioctl_counts[nr];
    kgatep_unlock();
    return n;
}

uint64_t kgate_open_attempts(uint32_t index)
{
    // Only the range is checked, not whether the device is present, so attempts to open an absent
    // device can be read as well.
    if (index >= KGATE_DEVICE_MAX)
        return 0;
    kgatep_lock();
    uint64_t n = kgatep_the_state.open_attempts[index];
    kgatep_unlock();
    return n;
}
