#ifndef VEXA_CDEPS_H
#define VEXA_CDEPS_H

// CDEPS, the dependency tracker of GPU resources. Every resource embeds a
// tracker that remembers which CMAR events still read it and which still
// write it; trackers of sub-resources are children of their resource's
// tracker, so that work on the whole and work on a part order against
// each other. The tracker also decides when overwriting a busy resource
// takes a fresh instance instead of waiting, and copies the old contents
// into it on a utility worker when they are wanted.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj.h"

struct cctx_device_context;
struct cmar_event;
struct cmar_queue;
struct cmar_executor;
struct cmar_worker;
struct cmar_dependency_list;
struct cmar_callback_list;
struct cmar_metadata_list;

#define CDEPS_BLOCK_SLOTS 16u
#define CDEPS_BLOCK_EMPTY 0xFFFFu
#define CDEPS_PRUNE_STEP 100u

// Memory channel of the heap and the slot-block pool.
#define CDEPS_CHANNEL_HOST 26u

// Tracker states.
#define CDEPS_STATE_NORMAL 0u
#define CDEPS_STATE_RENEW 1u   // take a new instance at the next acquisition
#define CDEPS_STATE_RENEWED 2u // an acquisition took one

// Template memory flag a preserving acquisition may ask the new instance for.
#define CDEPS_TEMPLATE_FLAG_PRESERVED 0x1000ull

struct cdeps_slot {
    cmar_event *event; // retained while the slot is in use
    void *data;        // the caller's tag, compared only
    uint8_t index;     // finds the slot's block
};

struct cdeps_slot_block {
    cdeps_slot_block *next;
    uint16_t free_mask; // bit 15 - i set: slot i free
    uint8_t embedded;   // the two blocks inside a tracker are never freed
    cdeps_slot slots[CDEPS_BLOCK_SLOTS];
};

struct cdeps_slot_list {
    cdeps_slot_block *head;
    cdeps_slot_block embedded;
};

// Siblings are chained through this field of each tracker.
struct cdeps_tracker_link {
    cdeps_tracker_link *next;
};

struct cdeps_tracker {
    cmar_event *filter_event; // last read recorded, not a reference
    void *filter_data;
    uint32_t state;
    cdeps_tracker *parent;
    uint16_t own_reads;
    uint16_t own_writes;
    uint16_t subtree_reads; // slots in use in all trackers below
    uint16_t subtree_writes;
    uint16_t prune_threshold;
    cdeps_slot_list reads;
    cdeps_slot_list writes;
    cdeps_tracker_link sibling;
    cdeps_tracker_link *first_child;
    cctx_device_context *ctx;
};

// The first non-zero result of a walk's function stops the walk.
typedef uint32_t (*cdeps_slot_fn)(cdeps_slot *slot, void *data);

// The queue operations the copies go through: CMAR's queue API, or a
// test's wrapper around it.
struct cdeps_queue_ops {
    cmar_queue *(*create)(cctx_device_context *ctx, uint32_t flags, void *owner);
    void (*release)(cmar_queue *queue);
    uint32_t (*enqueue_work)(cmar_queue *queue, cmar_executor *executor, void *work, cmar_dependency_list *deps,
                             cmar_callback_list *callbacks, cmar_metadata_list *metadata, cmar_event **out);
    uint32_t (*flush)(cmar_queue *queue);
};

// The COBJ operations acquisitions and copies use. Instances handed out by
// get_instance, refresh_instance and new_instance carry a reference the
// caller owns.
struct cdeps_cobj_ops {
    uint8_t (*template_can_renew)(cobj_template *tmpl); // has a new-instance function
    cobj_instance *(*template_get_instance)(cobj_template *tmpl);
    cobj_instance *(*template_refresh_instance)(cobj_template *tmpl, cobj_instance *held);
    uint32_t (*template_new_instance)(cobj_template *tmpl, cobj_instance **out);
    // ORs bits into the template's memory flags, under its lock when on.
    void (*template_add_memory_flags)(cobj_template *tmpl, uint64_t flags);
    void (*instance_retain)(cobj_instance *instance);
    void (*instance_release)(cobj_instance *instance);
    // The region is the kept range of a buffer; images copy whole.
    uint32_t (*instance_copy_to)(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *region);
};

// The CDEPS state in the device context.
struct cdeps_context {
    cmem_heap heap;            // channel 26, copy jobs
    cmem_slab_pool block_pool; // channel 26, slot blocks beyond the embedded ones
    cmar_queue *copy_queue;
    cmar_executor *copy_executor;
    uint32_t copies_in_flight; // atomic; 1 while the module runs
    osup_sync_object copies_done;
    const cdeps_queue_ops *queue_ops;
    const cdeps_cobj_ops *cobj_ops;
    uint8_t stage; // completed sub-modules
};

struct cdeps_copy_job {
    cobj_instance *src; // retained
    cobj_instance *dst; // retained
    cmar_dependency_list *deps;
    cmar_event *event; // user event carrying the copy's result
    cobj_kept_range region_copy;
    const cobj_kept_range *region; // NULL or &region_copy
    cmar_worker *worker;
    cdeps_context *cd;
};

// Trackers. A tracker has no lock; its owner serialises the calls on it
// and on every tracker of its tree.
void cdeps_tracker_init(cdeps_tracker *tracker, cctx_device_context *ctx);
void cdeps_tracker_attach(cdeps_tracker *parent, cdeps_tracker *child);
void cdeps_tracker_term(cdeps_tracker *tracker);

// 0, or 2 with nothing recorded.
VEXA_MUST_CHECK uint32_t cdeps_tracker_add_read(cdeps_tracker *tracker, cmar_event *event, void *data);
VEXA_MUST_CHECK uint32_t cdeps_tracker_add_write(cdeps_tracker *tracker, cmar_event *event, void *data);
VEXA_MUST_CHECK uint32_t cdeps_tracker_add_read_after(cdeps_tracker *tracker, cmar_dependency_list *list,
                                                      cmar_event *event, void *data);
VEXA_MUST_CHECK uint32_t cdeps_tracker_add_write_after(cdeps_tracker *tracker, cmar_dependency_list *list,
                                                       cmar_event *event, void *data);
uint32_t cdeps_tracker_collect_writes(cdeps_tracker *tracker, cmar_dependency_list *list, cmar_event *leave_out);

uint32_t cdeps_tracker_for_each_dependency(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data);
uint32_t cdeps_tracker_for_each_write(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data);

// 0, or 3 when a dependency ended with an error.
uint32_t cdeps_tracker_wait_writes(cdeps_tracker *tracker);
uint32_t cdeps_tracker_wait_all(cdeps_tracker *tracker);
uint32_t cdeps_tracker_writes_idle(cdeps_tracker *tracker, uint8_t *out);
uint32_t cdeps_tracker_has_queued_reads(cdeps_tracker *tracker, uint8_t *out);

void cdeps_tracker_clear(cdeps_tracker *tracker);
VEXA_MUST_CHECK uint32_t cdeps_tracker_isolate_and_clear(cdeps_tracker *tracker);
VEXA_MUST_CHECK uint32_t cdeps_tracker_replace_with_write(cdeps_tracker *tracker, cmar_event *event);
cdeps_tracker *cdeps_tracker_set_state(cdeps_tracker *tracker, uint32_t state);

VEXA_MUST_CHECK uint32_t cdeps_tracker_acquire_instance_fresh(cdeps_tracker *tracker, cobj_template *tmpl,
                                                              cobj_instance **out);
// The region is what the copy of the old contents takes: for a buffer the
// range the caller is about to overwrite, which is not copied.
VEXA_MUST_CHECK uint32_t cdeps_tracker_acquire_instance_preserving(cdeps_tracker *tracker, cobj_template *tmpl,
                                                                   cobj_instance **out, const cobj_kept_range *region,
                                                                   uint8_t flag);
VEXA_MUST_CHECK uint32_t cdeps_tracker_acquire_instance_discarding(cdeps_tracker *tracker, cobj_template *tmpl,
                                                                   cobj_instance **held, uint8_t *reallocated);

// Copies the source into the destination after the tracker's pending
// writes; the tracker then waits for the copy only.
VEXA_MUST_CHECK uint32_t cdeps_schedule_copy(cctx_device_context *ctx, cobj_instance *src, cobj_instance *dst,
                                             cmar_queue **queue_slot, cdeps_tracker *tracker,
                                             const cobj_kept_range *region);
cmar_queue **cdeps_get_copy_queue_slot(cctx_device_context *ctx);

// Module entry of the device context.
bool cdeps_module_init(cctx_device_context *ctx);
void cdeps_module_term(cctx_device_context *ctx);

// Private: the entry with the queue and COBJ operations chosen, so that
// tests can stand their own surfaces and a failing queue behind it. The
// queue table is required; without COBJ operations acquisitions and copies
// return 3.
struct cdepsp_module_ops {
    const cdeps_queue_ops *queue;
    const cdeps_cobj_ops *cobj;
};
bool cdepsp_module_init_with(cctx_device_context *ctx, const cdepsp_module_ops *ops);
// CMAR's own queue and COBJ's own operations, the entry's default.
extern const cdeps_queue_ops cdepsp_cmar_queue_ops;
extern const cdeps_cobj_ops cdepsp_cobj_ops;

#endif
