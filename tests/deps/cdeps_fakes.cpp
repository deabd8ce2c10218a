/*
 * Builds device contexts whose CDEPS and CMEM modules start with substitute operation tables, so
 * that a test can refuse, hold back or count what they ask for. context_create() patches a copy of
 * the module table, and the patched init entries install the substitutes. Queue operations consult
 * the switches in fakes() and otherwise forward to CMAR's own. Surface operations work on
 * FakeTemplate and FakeInstance objects cast to the cobj types, and keep plain reference counts
 * that a test can read afterwards.
 */
#include "tests/deps/cdeps_fakes.h"

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "lib/vexa_cctx_module_table.h"

namespace cdepstest {

Fakes &fakes()
{
    static Fakes f;
    return f;
}

namespace {

// CMAR's queue, whose creation a test can refuse and whose enqueues and
// flushes it counts.
cmar_queue *queue_create(cctx_device_context *ctx, uint32_t flags, void *owner)
{
    if (fakes().fail_queue_create)
        return nullptr;
    return cdepsp_cmar_queue_ops.create(ctx, flags, owner);
}

uint32_t queue_enqueue(cmar_queue *queue, cmar_executor *executor, void *work, cmar_dependency_list *deps,
                       cmar_callback_list *callbacks, cmar_metadata_list *metadata, cmar_event **out)
{
    // A refusal returns the chosen code before CMAR sees the work. Only successful enqueues are
    // counted, so a count of zero means nothing was queued.
    if (fakes().fail_enqueue != 0)
        return fakes().fail_enqueue;
    uint32_t r = cdepsp_cmar_queue_ops.enqueue_work(queue, executor, work, deps, callbacks, metadata, out);
    if (r == 0)
        fakes().enqueued++;
    return r;
}

uint32_t queue_flush(cmar_queue *queue)
{
    fakes().flushes++;
    return cdepsp_cmar_queue_ops.flush(queue);
}

void queue_release(cmar_queue *queue)
{
    cdepsp_cmar_queue_ops.release(queue);
}

uint8_t can_renew(cobj_template *t)
{
    return as_fake(t)->can_renew ? 1 : 0;
}

void retain(cobj_instance *i)
{
    as_fake(i)->refs++;
}

void release(cobj_instance *i)
{
    as_fake(i)->refs--;
}

cobj_instance *get_instance(cobj_template *t)
{
    FakeInstance *i = as_fake(t)->current;
    i->refs++;
    return as_cobj(i);
}

// Trades the caller's reference for one on the current instance. If it already holds the current
// one, no count changes; a null held simply gains a reference.
cobj_instance *refresh_instance(cobj_template *t, cobj_instance *held)
{
    FakeInstance *current = as_fake(t)->current;
    if (as_fake(held) == current)
        return held;
    if (held != nullptr)
        release(held);
    current->refs++;
    return as_cobj(current);
}

uint32_t make_instance(cobj_template *t, cobj_instance **out)
{
    FakeTemplate *ft = as_fake(t);
    // Failing here leaves the template's instance and counts as they were, and *out unwritten.
    if (ft->new_result != 0)
        return ft->new_result;
    // One reference for the template, one for the caller.
    FakeInstance *fresh = new_instance(2);
    // Drops the template's reference to the old instance. Reaching zero frees nothing, because
    // fakes().instances owns the objects, so tests can still check the count.
    ft->current->refs--;
    ft->current = fresh;
    ft->news++;
    *out = as_cobj(fresh);
    return 0;
}

void add_memory_flags(cobj_template *t, uint64_t flags)
{
    as_fake(t)->memory_flags |= flags;
}

uint32_t copy_to(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *region)
{
    Fakes &f = fakes();
    // Wait before taking the mutex: a copy held at the gate would otherwise block new_instance()
    // in other threads.
    if (f.copy_gate != nullptr)
        f.copy_gate->wait();
    CopyRecord record{as_fake(src)->id, as_fake(dst)->id, region != nullptr, {}};
    // The range is copied by value, so the record stays valid after the caller's range is gone.
    if (region != nullptr)
        record.region = *region;
    std::lock_guard<std::mutex> lock(f.mutex);
    f.copies.push_back(record);
    // The copy is recorded even when it is told to fail, so tests can count attempts.
    return f.copy_result;
}

bool fake_cdeps_init(cctx_device_context *ctx);

// The init entry receives only the context, so context_create() leaves the test's table here; it
// must be set before fake_cdeps_init() runs.
const cdepsp_module_ops *g_context_ops;

bool fake_cdeps_init(cctx_device_context *ctx)
{
    return cdepsp_module_init_with(ctx, g_context_ops);
}

// CMEM over the kernel's memory, with CPU regions a test can refuse.
uint32_t cpu_alloc(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *committed, uint64_t flags)
{
    if (fakes().fail_cpu_memory)
        return 2;
    return cmemp_mem_ops_cpu.alloc(ctx, region, committed, flags);
}

cmem_mem_ops make_cpu_ops()
{
    // Starting from the real CPU table keeps every operation but alloc unchanged.
    cmem_mem_ops ops = cmemp_mem_ops_cpu;
    ops.alloc = cpu_alloc;
    return ops;
}

const cmem_mem_ops g_cpu_ops = make_cpu_ops();

bool fake_cmem_init(cctx_device_context *ctx)
{
    const cmem_mem_ops *tables[CMEM_MEM_KIND_COUNT];
    for (uint32_t k = 0; k < CMEM_MEM_KIND_COUNT; k++)
        tables[k] = base_mem_ops_for_kind(k);
    // Imports get their own table only where the default would be the kernel one; another choice
    // is kept.
    if (tables[CMEM_MEM_KIND_IMPORT] == &base_mem_ops_kernel)
        tables[CMEM_MEM_KIND_IMPORT] = &base_mem_ops_import;
    tables[CMEM_MEM_KIND_CPU] = &g_cpu_ops;
    const cmemp_module_ops ops = {osup_thread_create, tables};
    return cmemp_module_init_with(ctx, &ops);
}

cmar_executor *gl_executor(cctx_device_context *ctx)
{
    return cmar_gl_executor_create(ctx, cmar_gl_executor_process, nullptr);
}

} // namespace

const cdeps_queue_ops kTestQueueOps = {queue_create, queue_release, queue_enqueue, queue_flush};
const cdeps_cobj_ops kFakeCobjOps = {can_renew,        get_instance, refresh_instance, make_instance,
                                     add_memory_flags, retain,       release,          copy_to};

FakeInstance *new_instance(int refs)
{
    // The mutex is not recursive, so callers must not hold it. The vector stores pointers, so
    // instances stay put when it grows; ids start at 1, being the size after the push.
    std::lock_guard<std::mutex> lock(fakes().mutex);
    auto &all = fakes().instances;
    all.push_back(std::make_unique<FakeInstance>());
    all.back()->id = static_cast<int>(all.size());
    all.back()->refs = refs;
    return all.back().get();
}

FakeTemplate *as_fake(cobj_template *t)
{
    return reinterpret_cast<FakeTemplate *>(t);
}

cctx_device_context *context_create(const cdepsp_module_ops *ops)
{
    // Static, so the table outlives this call. It is refilled from cctx_module_table each time,
    // before the two entries are replaced by name.
    static cctx_module_desc table[CCTX_MODULE_COUNT];
    memcpy(table, cctx_module_table, sizeof table);
    for (cctx_module_desc &m : table) {
        if (strcmp(m.name, "CDEPS") == 0)
            m.init = fake_cdeps_init;
        if (strcmp(m.name, "CMEM") == 0)
            m.init = fake_cmem_init;
    }
    g_context_ops = ops;
    const cctxp_creation_ops creation = {table, CCTX_MODULE_COUNT, gl_executor, nullptr, nullptr};
    return cctxp_device_context_create_with(CCTX_API_GLES | CCTX_API_OPENCL, &creation);
}

uint32_t used_slots(const cdeps_slot_list &list)
{
    uint32_t n = 0;
    // Set bits in free_mask are free slots, so a block with three bits clear among its slots adds
    // three.
    for (const cdeps_slot_block *b = list.head; b != nullptr; b = b->next)
        n += CDEPS_BLOCK_SLOTS - static_cast<uint32_t>(__builtin_popcount(b->free_mask));
    return n;
}

uint32_t blocks(const cdeps_slot_list &list)
{
    uint32_t n = 0;
    for (const cdeps_slot_block *b = list.head; b != nullptr; b = b->next)
        n++;
    return n;
}

// The events are returned without taking references, so they are valid only while something else
// holds them.
std::vector<cmar_event *> entries(cmar_dependency_list *list)
{
    std::vector<cmar_event *> out;
    for (uint32_t i = 0; i < list->entries.count; i++)
        out.push_back(static_cast<cmar_dependency_entry *>(cmarp_array_at(&list->entries, i))->event);
    return out;
}

} // namespace cdepstest
