#ifndef VEXA_CDEPS_INTERNAL_H
#define VEXA_CDEPS_INTERNAL_H

// Slot lists, count bookkeeping and the family walks shared by the
// tracker's operations.

#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "deps/vexa_cdeps.h"

cdeps_context *cdepsp_get(cctx_device_context *ctx);

// True when the event's requested final status or its status is 0 or below.
bool cdepsp_event_finished(cmar_event *event);

void cdepsp_list_init(cdeps_slot_list *list);
// 0, or 2 when no block could be had (nothing changed).
VEXA_MUST_CHECK uint32_t cdepsp_slot_add(cdeps_tracker *tracker, cdeps_slot_list *list, cmar_event *event, void *data);
void cdepsp_slot_free(cdeps_tracker *tracker, cdeps_slot_list *list, cdeps_slot *slot);
// Releases every finished slot; the count of them.
uint32_t cdepsp_prune(cdeps_tracker *tracker, cdeps_slot_list *list);
// Releases every slot, pending or not.
void cdepsp_release_all(cdeps_tracker *tracker, cdeps_slot_list *list);

// Own counts and every ancestor's subtree counts.
void cdepsp_counts_add(cdeps_tracker *tracker, uint32_t reads, uint32_t writes);
void cdepsp_counts_sub(cdeps_tracker *tracker, uint32_t reads, uint32_t writes);
// Only the ancestors' subtree counts.
void cdepsp_ancestors_sub(cdeps_tracker *tracker, uint32_t reads, uint32_t writes);
// Room for one more slot in the tracker and in every ancestor's count.
bool cdepsp_counts_room(const cdeps_tracker *tracker, bool read);

cdeps_tracker *cdepsp_from_link(cdeps_tracker_link *link);

// One list of one tracker: finished slots released and accounted, the
// function called for pending ones. `failed`, when given, is set to 1 when
// a released slot's event had failed.
uint32_t cdepsp_for_each_read_in(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data, uint32_t *failed);
uint32_t cdepsp_for_each_write_in(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data, uint32_t *failed);
// Reads of the family: ancestors, the tracker, descendants.
uint32_t cdepsp_for_each_read(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data);

// Walk function: 1 for a pending slot, which stops the walk.
uint32_t cdepsp_is_pending(cdeps_slot *slot, void *data);

// The tracker and everything below it lose every slot; ancestors' counts
// are the caller's.
void cdepsp_release_subtree(cdeps_tracker *tracker);

// Copy executor.
uint32_t cdepsp_copy_executor_process(cmar_executor *executor, cutils_list *ready);
int32_t cdepsp_copy_executor_complete(cmar_executor *executor, void *completion);
void *cdepsp_copy_job_run(void *job);

#endif
