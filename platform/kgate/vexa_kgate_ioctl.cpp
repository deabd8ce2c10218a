// Decoding of the device's ioctls and the commands of the connection's
// start-up: version handshake, context flags, properties, termination
// notice, counters, version text, memory profile and the executable and
// just-in-time regions.

#include <errno.h>
#include <linux/ioctl.h>

#include <cstdlib>
#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

// Handlers run only after kgatep_ioctl_dispatch has matched direction and size, so each may read
// its whole argument record at fixed offsets without checking its length.
typedef long (*kgatep_cmd_fn)(kgatep_file *file, void *arg);

// One accepted command. dir and size must equal those encoded in the request, so size is also the
// exact byte length of the record its handler reads.
struct kgatep_cmd {
    uint32_t nr;
    uint32_t dir;
    uint32_t size;
    kgatep_cmd_fn handler;
};

// Driver-only bit 0 never reaches the device; it refuses what it does not know.
constexpr uint32_t kgatep_context_flags_known = 0x7a;
// A memory-profile text is a report, not a transfer channel.
constexpr uint32_t kgatep_profile_max = 1u << 20;
constexpr char kgatep_version_text[] = "K:kgate-standin r11p29";

// Answers from the model copied at open, and sets the flag without which dispatch refuses every
// other command.
long kgatep_cmd_version(kgatep_file *file, void *arg)
{
    kgatep_put<uint16_t>(arg, 0, file->model.major);
    kgatep_put<uint16_t>(arg, 2, file->model.minor);
    file->version_checked = 1;
    return 0;
}

// Accepted once per open. The mask 0x7a admits bits 1, 3, 4, 5 and 6, so 0x0a passes while 0x04
// gets -EINVAL. A refused call leaves flags_set clear, so the driver may try again.
long kgatep_cmd_set_flags(kgatep_file *file, void *arg)
{
    uint32_t flags = kgatep_get<uint32_t>(arg, 0);
    if (file->flags_set || (flags & ~kgatep_context_flags_known) != 0)
        return -EINVAL;
    file->context_flags = flags;
    file->flags_set = 1;
    return 0;
}

// The driver calls twice: size 0 returns the bytes needed, then a buffer of that size receives the
// stream. Each entry is a 4-byte key followed by a value of 1 << size_code bytes, so size codes 2
// and 3 take 8 and 12 bytes, 20 in all.
long kgatep_cmd_props(kgatep_file *file, void *arg)
{
    uint64_t buffer = kgatep_get<uint64_t>(arg, 0);
    uint32_t size = kgatep_get<uint32_t>(arg, 8);
    if (!kgatep_zero(arg, 12, 4))
        return -EINVAL;
    uint32_t needed = 0;
    for (uint32_t i = 0; i < file->model.prop_count; i++)
        needed += 4 + (1u << file->model.props[i].size_code);
    if (size == 0)
        return needed;
    if (buffer == 0)
        return -EFAULT;
    // Whole entries only: a short buffer gets the stream's first part.
    unsigned char *out = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(buffer));
    uint32_t written = 0;
    for (uint32_t i = 0; i < file->model.prop_count; i++) {
        const kgatep_prop_entry &e = file->model.props[i];
        uint32_t width = 1u << e.size_code;
        // written never exceeds size, so the subtraction cannot wrap. With 16 bytes for entries of
        // 8 and 12, the second finds 8 left, the loop ends and the answer is 8.
        if (size - written < 4 + width)
            break;
        // The low two bits carry the size code and the rest the id: id 5 with size code 3 gives 5
        // << 2 | 3 = 23.
        uint32_t key = e.id << 2 | e.size_code;
        memcpy(out + written, &key, 4);
        memcpy(out + written + 4, &e.value, width);
        written += 4 + width;
    }
    return written;
}

// Takes no argument record, so arg may be null here. The flag is set before the event is written
// and stays set whatever the write answers.
long kgatep_cmd_terminate(kgatep_file *file, void *)
{
    file->terminated = 1;
    return kgatep_event_write(file, KGATE_EVENT_TERMINATED);
}

// Reads the live device record, not the model copied at open, so a change made after the open is
// seen. A node no longer present reads as 0.
long kgatep_cmd_disjoint(kgatep_file *file, void *arg)
{
    const kgatep_device &dev = kgatep_state_get()->devices[file->device];
    kgatep_put<uint32_t>(arg, 0, dev.present ? dev.disjoint : 0);
    return 0;
}

// Returns the full length, 23 with the terminator, even when less was copied: a size of 10 gets 10
// bytes and the answer 23, which tells the caller the text was cut.
long kgatep_cmd_version_text(kgatep_file *, void *arg)
{
    uint64_t buffer = kgatep_get<uint64_t>(arg, 0);
    uint32_t size = kgatep_get<uint32_t>(arg, 8);
    if (!kgatep_zero(arg, 12, 4))
        return -EINVAL;
    // The length counts the terminator, so that a text that fits is a string.
    uint32_t length = sizeof kgatep_version_text;
    if (size == 0)
        return length;
    if (buffer == 0)
        return -EFAULT;
    memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(buffer)), kgatep_version_text,
           size < length ? size : length);
    return length;
}

// Everything is checked before the first store, so a refused call changes nothing and can be
// repeated; a successful one is final for this open. Bytes 11 to 15 of the record are padding and
// must be zero, and group ranges from 0 to 15.
long kgatep_cmd_jit_init(kgatep_file *file, void *arg)
{
    uint64_t va_pages = kgatep_get<uint64_t>(arg, 0);
    uint8_t group = kgatep_get<uint8_t>(arg, 10);
    if (file->jit_set || va_pages == 0 || group > 15 || !kgatep_zero(arg, 11, 5))
        return -EINVAL;
    file->jit_virtual_pages = va_pages;
    file->jit_limit = kgatep_get<uint8_t>(arg, 8);
    file->jit_level = kgatep_get<uint8_t>(arg, 9);
    file->jit_group = group;
    file->jit_physical_pages = kgatep_get<uint64_t>(arg, 16);
    file->jit_set = 1;
    return 0;
}

long kgatep_cmd_exec_init(kgatep_file *file, void *arg)
{
    uint64_t pages = kgatep_get<uint64_t>(arg, 0);
    if (file->exec_set || pages == 0)
        return -EINVAL;
    file->exec_pages = pages;
    file->exec_set = 1;
    return 0;
}

long kgatep_cmd_context_id(kgatep_file *file, void *arg)
{
    kgatep_put<uint32_t>(arg, 0, file->context_id);
    return 0;
}

// Keeps a private, terminated copy, since the caller's text need not end in a zero byte. Length 0
// is valid, even with a null pointer, and stores an empty string.
long kgatep_cmd_profile_add(kgatep_file *file, void *arg)
{
    uint64_t text = kgatep_get<uint64_t>(arg, 0);
    uint32_t length = kgatep_get<uint32_t>(arg, 8);
    if (!kgatep_zero(arg, 12, 4) || length > kgatep_profile_max)
        return -EINVAL;
    if (text == 0 && length > 0)
        return -EFAULT;
    // The bound on length above keeps length + 1 from wrapping. The old text is freed only once
    // the new copy exists, so -ENOMEM leaves the earlier profile in place.
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy == nullptr)
        return -ENOMEM;
    if (length > 0)
        memcpy(copy, reinterpret_cast<const void *>(static_cast<uintptr_t>(text)), length);
    copy[length] = 0;
    free(file->profile);
    file->profile = copy;
    file->profile_length = length;
    return 0;
}

// Directions are seen from the caller: W means the driver passes data in, R that it gets data
// back.
constexpr uint32_t W = _IOC_WRITE, R = _IOC_READ, RW = _IOC_READ | _IOC_WRITE, N = _IOC_NONE;

// clang-format off
const kgatep_cmd kgatep_cmds[] = {
    {0, RW, 4, kgatep_cmd_version},
    {1, W, 4, kgatep_cmd_set_flags},
    {2, W, 16, kgatep_cmd_job_submit},
    {3, W, 16, kgatep_cmd_props},
    {4, N, 0, kgatep_cmd_terminate},
    {5, RW, 32, kgatep_cmd_mem_alloc},
    {6, RW, 16, kgatep_cmd_mem_query},
    {7, W, 8, kgatep_cmd_mem_free},
    {12, R, 4, kgatep_cmd_disjoint},
    {13, W, 16, kgatep_cmd_version_text},
    {14, W, 24, kgatep_cmd_jit_init},
    {15, W, 32, kgatep_cmd_mem_sync},
    {17, R, 4, kgatep_cmd_context_id},
    {18, W, 4, kgatep_cmd_tlstream_acquire},
    {20, W, 16, kgatep_cmd_mem_commit},
    {21, RW, 32, kgatep_cmd_mem_alias},
    {22, RW, 24, kgatep_cmd_mem_import},
    {23, W, 24, kgatep_cmd_mem_flags_change},
    {24, W, 32, kgatep_cmd_stream_create},
    {25, W, 4, kgatep_cmd_fence_validate},
    {27, W, 16, kgatep_cmd_profile_add},
    {29, W, 16, kgatep_cmd_sticky},
    {30, W, 16, kgatep_cmd_sticky},
    {38, W, 8, kgatep_cmd_exec_init},
};
// clang-format on

} // namespace

// The order of the checks decides which error the driver sees: foreign type or unknown number,
// wrong shape, missing handshake, injected fault, null argument, then the handler's own answer.
long kgatep_ioctl_dispatch(kgatep_file *file, unsigned long request, void *arg)
{
    if (_IOC_TYPE(request) != KGATE_IOCTL_TYPE)
        return -ENOTTY;
    uint32_t nr = _IOC_NR(request);
    kgatep_state *state = kgatep_state_get();
    // Counted before the number is looked up, so refused and unknown commands count too. The
    // number can reach 255, hence the bound on the array.
    if (nr < KGATEP_IOCTL_NR_MAX)
        state->ioctl_counts[nr]++;
    const kgatep_cmd *cmd = nullptr;
    for (const kgatep_cmd &c : kgatep_cmds) {
        if (c.nr == nr)
            cmd = &c;
    }
    if (cmd == nullptr)
        return -ENOTTY;
    if (_IOC_DIR(request) != cmd->dir || _IOC_SIZE(request) != cmd->size)
        return -EINVAL;
    // Command 0 is the handshake itself and must pass before the flag is set.
    if (nr != 0 && !file->version_checked)
        return -EINVAL;
    // Taken only after the request proved well formed, so a malformed call does not use up a fault
    // meant for a valid one. The errno comes back positive and is negated here.
    int err = kgatep_fault_take(file->device, KGATE_FAULT_IOCTL, nr);
    if (err != 0)
        return -err;
    if (cmd->size > 0 && arg == nullptr)
        return -EFAULT;
    return cmd->handler(file, arg);
}
