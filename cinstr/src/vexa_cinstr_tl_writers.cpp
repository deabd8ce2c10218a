// Timeline writers. Each writer reserves all its selected messages at once,
// so that a group is contiguous in one packet and shares one timestamp.

#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

pthread_once_t cinstrp_tid_once = PTHREAD_ONCE_INIT;
pthread_key_t cinstrp_tid_key;

void cinstrp_tid_key_create(void)
{
    // No destructor, since the stored value is a number and not memory to free.
    pthread_key_create(&cinstrp_tid_key, nullptr);
}

// One message: its id, its format, and an argument per letter after "@t".
struct cinstrp_msg {
    // A message that isn't selected is left out of both the length and the output, and its string
    // isn't read.
    bool selected;
    uint32_t id;
    const char *format;
    // Used up in order by the letters p, L and I, so a format can hold at most four of these.
    // Slots that an initializer leaves out are 0.
    uint64_t args[4];
    const char *string;
};

// Must count exactly what cinstrp_msg_put writes, since the reservation is made from this sum. The
// id takes 4 bytes and the letters follow: "@tpI" gives 4 + 8 + 4 + 8 + 4 = 28.
uint64_t cinstrp_msg_length(const cinstrp_msg &m)
{
    uint64_t length = 4;
    for (const char *f = m.format; *f != '\0'; f++) {
        switch (*f) {
        case '@':
        case 'p':
        case 'L':
            length += 8;
            break;
        case 't':
        case 'I':
            length += 4;
            break;
        case 's':
            // The characters, their terminator and 4 more bytes: "abc" takes 4 + 3 + 1 = 8, and a
            // null string takes 5.
            length += 4 + cinstrp_tl_string_length(m.string, CINSTR_TL_STRING_MAX) + 1;
            break;
        default:
            break;
        }
    }
    return length;
}

void cinstrp_msg_put(cinstrp_tl_cursor *c, const cinstrp_msg &m, uint64_t timestamp, uint32_t tid)
{
    cinstrp_tl_put(c, &m.id, 4);
    uint32_t arg = 0;
    for (const char *f = m.format; *f != '\0'; f++) {
        switch (*f) {
        case '@':
            cinstrp_tl_put(c, &timestamp, 8);
            break;
        case 't':
            cinstrp_tl_put(c, &tid, 4);
            break;
        case 'p':
        case 'L':
            cinstrp_tl_put(c, &m.args[arg++], 8);
            break;
        case 'I': {
            uint32_t v = static_cast<uint32_t>(m.args[arg++]);
            cinstrp_tl_put(c, &v, 4);
            break;
        }
        case 's':
            // The string is measured a second time here, so it must not change after the length
            // was reserved.
            cinstrp_tl_put_string(c, m.string, cinstrp_tl_string_length(m.string, CINSTR_TL_STRING_MAX) + 1);
            break;
        default:
            break;
        }
    }
}

// Works in two passes, first adding up the selected messages and then writing them into one
// reservation in array order. Returns 0, or 3 when the reservation fails, in which case nothing is
// written or committed.
uint32_t cinstrp_write(const cinstrp_msg *msgs, uint32_t count)
{
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (msgs[i].selected)
            length += cinstrp_msg_length(msgs[i]);
    }
    cinstrp_tl_cursor cursor;
    if (cinstrp_tl_reserve(&cursor, length) != 0)
        return 3;
    // Read after the reservation, so time spent waiting for space lies before the timestamp.
    uint64_t timestamp = cinstrp_tl_timestamp();
    uint32_t tid = cinstrp_tl_thread_id();
    for (uint32_t i = 0; i < count; i++) {
        if (msgs[i].selected)
            cinstrp_msg_put(&cursor, msgs[i], timestamp, tid);
    }
    cinstrp_tl_commit(&cursor);
    return 0;
}

// Turns the address into a plain number without following it, so null becomes 0 and an object
// being deleted can still be named.
uint64_t cinstrp_ptr(const void *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Writes one message unconditionally. The arguments passed must match the letters of the format,
// as a missing one goes out as 0.
uint32_t cinstrp_one(uint32_t id, const char *format, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                     uint64_t a3 = 0, const char *string = nullptr)
{
    cinstrp_msg m = {true, id, format, {a0, a1, a2, a3}, string};
    return cinstrp_write(&m, 1);
}

uint32_t cinstrp_obj(uint32_t id, const void *object)
{
    return cinstrp_one(id, "@tp", cinstrp_ptr(object));
}

uint32_t cinstrp_obj_u32(uint32_t id, const void *object, uint32_t value)
{
    return cinstrp_one(id, "@tpI", cinstrp_ptr(object), value);
}

uint32_t cinstrp_obj_obj(uint32_t id, const void *a, const void *b)
{
    return cinstrp_one(id, "@tpp", cinstrp_ptr(a), cinstrp_ptr(b));
}

} // namespace

// A null string counts as empty and a long one is cut at max, so the result can be less than the
// real length.
uint32_t cinstrp_tl_string_length(const char *s, uint32_t max)
{
    return s != nullptr ? static_cast<uint32_t>(strnlen(s, max)) : 0;
}

// Nanoseconds on a clock that isn't the time of day and isn't slewed by time synchronization: 2 s
// and 5 ns give 2000000005.
uint64_t cinstrp_tl_timestamp(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Caches the kernel thread id per thread to save a system call per message. The id is stored in
// the pointer value itself; 0 can mean "not cached yet" because a new key reads as null and a
// thread id is never 0.
uint32_t cinstrp_tl_thread_id(void)
{
    pthread_once(&cinstrp_tid_once, cinstrp_tid_key_create);
    uintptr_t cached = reinterpret_cast<uintptr_t>(pthread_getspecific(cinstrp_tid_key));
    if (cached == 0) {
        cached = static_cast<uintptr_t>(syscall(SYS_gettid));
        pthread_setspecific(cinstrp_tid_key, reinterpret_cast<void *>(cached));
    }
    return static_cast<uint32_t>(cached);
}

// Id 0 is also written by cinstr_tl_ctx_created, and ids 1, 4, 12, 17, 24 and 36 likewise appear
// both in a single writer and in a grouped one below. A change to the format of such an id has to
// be made in every place.
uint32_t cinstr_tl_new_ctx(const void *ctx)
{
    return cinstrp_obj(0, ctx);
}
uint32_t cinstr_tl_attrib_ctx_api_type(const void *ctx, uint32_t api_type)
{
    return cinstrp_obj_u32(1, ctx, api_type);
}
uint32_t cinstr_tl_attrib_ctx_ctx_nr(const void *ctx, uint32_t ctx_nr)
{
    return cinstrp_obj_u32(3, ctx, ctx_nr);
}
uint32_t cinstr_tl_ret_ctx_ctx(const void *ctx1, const void *ctx2)
{
    return cinstrp_obj_obj(4, ctx1, ctx2);
}
uint32_t cinstr_tl_new_queue(const void *queue)
{
    return cinstrp_obj(8, queue);
}
uint32_t cinstr_tl_attrib_queue_device_name(const void *queue, const char *device_name)
{
    // The zeros fill the unused slots so that the name reaches the string parameter; "@tps" reads
    // args[0] alone.
    return cinstrp_one(9, "@tps", cinstrp_ptr(queue), 0, 0, 0, device_name);
}
uint32_t cinstr_tl_ret_queue_ctx(const void *queue, const void *ctx)
{
    return cinstrp_obj_obj(10, queue, ctx);
}
uint32_t cinstr_tl_new_command(const void *command)
{
    return cinstrp_obj(11, command);
}
uint32_t cinstr_tl_attrib_command_api_name(const void *command, uint32_t api_name)
{
    return cinstrp_obj_u32(12, command, api_name);
}
uint32_t cinstr_tl_new_event(const void *event)
{
    return cinstrp_obj(15, event);
}
uint32_t cinstr_tl_ret_event_ctx(const void *event, const void *ctx)
{
    return cinstrp_obj_obj(17, event, ctx);
}
uint32_t cinstr_tl_dep_event_command(const void *event, const void *command, uint32_t implicit_dependency)
{
    return cinstrp_one(18, "@tppI", cinstrp_ptr(event), cinstrp_ptr(command), implicit_dependency);
}
uint32_t cinstr_tl_ret_closure_atom(const void *closure, const void *atom)
{
    return cinstrp_obj_obj(21, closure, atom);
}
uint32_t cinstr_tl_ret_closure_lpu(const void *closure, const void *lpu)
{
    return cinstrp_obj_obj(23, closure, lpu);
}
uint32_t cinstr_tl_del_ctx(const void *ctx)
{
    return cinstrp_obj(24, ctx);
}
uint32_t cinstr_tl_del_queue(const void *queue)
{
    return cinstrp_obj(25, queue);
}
uint32_t cinstr_tl_del_command(const void *command)
{
    return cinstrp_obj(26, command);
}
uint32_t cinstr_tl_del_event(const void *event)
{
    return cinstrp_obj(27, event);
}
uint32_t cinstr_tl_nret_closure_atom(const void *closure, const void *atom)
{
    return cinstrp_obj_obj(28, closure, atom);
}
uint32_t cinstr_tl_nret_closure_lpu(const void *closure, const void *lpu)
{
    return cinstrp_obj_obj(31, closure, lpu);
}
uint32_t cinstr_tl_del_kernel(const void *kernel)
{
    return cinstrp_obj(35, kernel);
}
uint32_t cinstr_tl_attrib_thread_api_name(uint32_t api_name)
{
    // There is no object argument: the thread id written for 't' ties the name to the calling
    // thread.
    return cinstrp_one(36, "@tI", api_name);
}
uint32_t cinstr_tl_emit_msg38(const void *queue)
{
    return cinstrp_obj(38, queue);
}
uint32_t cinstr_tl_attrib_closure_timestamps(const void *closure, uint64_t start, uint64_t end)
{
    return cinstrp_one(39, "@tpLL", cinstrp_ptr(closure), start, end);
}
uint32_t cinstr_tl_nret_closure_command(const void *closure, const void *command)
{
    return cinstrp_obj_obj(32, closure, command);
}

// When both are selected, the atom is introduced before the message that relates it to ctx.
// Together they take 36 + 32 = 68 bytes.
uint32_t cinstr_tl_atom_created(bool sel_new, bool sel_ret, const void *atom, uint32_t atom_nr, uint32_t atom_type,
                                uint32_t atom_subtype, const void *ctx)
{
    const cinstrp_msg m[] = {
        {sel_new, 20, "@tpIII", {cinstrp_ptr(atom), atom_nr, atom_type, atom_subtype}, nullptr},
        {sel_ret, 22, "@tpp", {cinstrp_ptr(atom), cinstrp_ptr(ctx)}, nullptr},
    };
    return cinstrp_write(m, 2);
}

// The reverse of creation: the message about the link to ctx goes out before the one that deletes
// the atom. The array order decides this, not the ids.
uint32_t cinstr_tl_atom_released(bool sel_nret, bool sel_del, const void *atom, const void *ctx)
{
    const cinstrp_msg m[] = {
        {sel_nret, 30, "@tpp", {cinstrp_ptr(atom), cinstrp_ptr(ctx)}, nullptr},
        {sel_del, 29, "@tp", {cinstrp_ptr(atom)}, nullptr},
    };
    return cinstrp_write(m, 2);
}

uint32_t cinstr_tl_closure_created(bool sel_new, bool sel_ret, const void *closure, const void *command)
{
    const cinstrp_msg m[] = {
        {sel_new, 14, "@tp", {cinstrp_ptr(closure)}, nullptr},
        {sel_ret, 19, "@tpp", {cinstrp_ptr(closure), cinstrp_ptr(command)}, nullptr},
    };
    return cinstrp_write(m, 2);
}

// Output follows the array, so the ids appear in the order 5, 7, 6.
uint32_t cinstr_tl_lpu_created(bool sel_new, bool sel_link, bool sel_nr, const void *lpu, const void *ctx,
                               uint32_t lpu_nr)
{
    const cinstrp_msg m[] = {
        {sel_new, 5, "@tp", {cinstrp_ptr(lpu)}, nullptr},
        {sel_link, 7, "@tpp", {cinstrp_ptr(lpu), cinstrp_ptr(ctx)}, nullptr},
        {sel_nr, 6, "@tpI", {cinstrp_ptr(lpu), lpu_nr}, nullptr},
    };
    return cinstrp_write(m, 3);
}

uint32_t cinstr_tl_command_api_event(bool sel_api, bool sel_event, const void *command, uint32_t api_name,
                                     const void *event, const void *ctx)
{
    const cinstrp_msg m[] = {
        {sel_api, 12, "@tpI", {cinstrp_ptr(command), api_name}, nullptr},
        {sel_event, 17, "@tpp", {cinstrp_ptr(event), cinstrp_ptr(ctx)}, nullptr},
    };
    return cinstrp_write(m, 2);
}

uint32_t cinstr_tl_command_queued(bool sel_ret, bool sel_dep, const void *command, const void *queue, const void *event)
{
    const cinstrp_msg m[] = {
        {sel_ret, 13, "@tpp", {cinstrp_ptr(command), cinstrp_ptr(queue)}, nullptr},
        {sel_dep, 16, "@tpp", {cinstrp_ptr(command), cinstrp_ptr(event)}, nullptr},
    };
    return cinstrp_write(m, 2);
}

// The messages describe different objects, and the arguments of an unselected one don't affect the
// output. All three together take 32 + 28 + 32 = 92 bytes.
uint32_t cinstr_tl_closure_kernel_command_event(bool sel_kernel, bool sel_api, bool sel_event, const void *closure,
                                                const void *kernel, const void *command, uint32_t api_name,
                                                const void *event, const void *ctx)
{
    const cinstrp_msg m[] = {
        {sel_kernel, 40, "@tpp", {cinstrp_ptr(closure), cinstrp_ptr(kernel)}, nullptr},
        {sel_api, 12, "@tpI", {cinstrp_ptr(command), api_name}, nullptr},
        {sel_event, 17, "@tpp", {cinstrp_ptr(event), cinstrp_ptr(ctx)}, nullptr},
    };
    return cinstrp_write(m, 3);
}

uint32_t cinstr_tl_ctx_created(bool sel_new, bool sel_type, bool sel_version, bool sel_ret, const void *ctx,
                               uint32_t api_type, uint32_t api_version, const void *parent)
{
    const cinstrp_msg m[] = {
        {sel_new, 0, "@tp", {cinstrp_ptr(ctx)}, nullptr},
        {sel_type, 1, "@tpI", {cinstrp_ptr(ctx), api_type}, nullptr},
        {sel_version, 2, "@tpI", {cinstrp_ptr(ctx), api_version}, nullptr},
        {sel_ret, 4, "@tpp", {cinstrp_ptr(ctx), cinstrp_ptr(parent)}, nullptr},
    };
    return cinstrp_write(m, 4);
}

// Unlike cinstr_tl_del_ctx this takes a flag; when it is false, cinstrp_write still reserves and
// commits, with a length of 0.
uint32_t cinstr_tl_ctx_deleted(bool sel_del, const void *ctx)
{
    const cinstrp_msg m = {sel_del, 24, "@tp", {cinstrp_ptr(ctx)}, nullptr};
    return cinstrp_write(&m, 1);
}

// name is read only if sel_name is set, and may be null. For "copy" the group takes 24 + 33 = 57
// bytes.
uint32_t cinstr_tl_kernel_created(bool sel_new, bool sel_name, const void *kernel, const char *name)
{
    const cinstrp_msg m[] = {
        {sel_new, 33, "@tp", {cinstrp_ptr(kernel)}, nullptr},
        {sel_name, 34, "@tps", {cinstrp_ptr(kernel)}, name},
    };
    return cinstrp_write(m, 2);
}

uint32_t cinstr_tl_emit_msg36_37(bool sel_api, bool sel_block, uint32_t api_name, const void *queue)
{
    const cinstrp_msg m[] = {
        {sel_api, 36, "@tI", {api_name}, nullptr},
        {sel_block, 37, "@tp", {cinstrp_ptr(queue)}, nullptr},
    };
    return cinstrp_write(m, 2);
}
