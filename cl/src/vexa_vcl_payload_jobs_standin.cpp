// Stand-in for the compute jobs of a dispatch payload, until they are laid
// into its blocks: a payload carries no job yet, so there is nothing to
// reset, split, link or bracket, no counters are written and a chain
// without jobs has nothing left to complete.

#include "cl/src/vexa_vcl_dispatch_payload.h"
#include "cl/src/vexa_vcl_status.h"

void vcl_dispatch_payload::reset_jobs() {}

uint32_t vcl_dispatch_payload::prepare(const vcl_dispatch_record *record)
{
    (void)record;
    return VCL_STATUS_SUCCESS;
}

uint64_t vcl_dispatch_payload::first_job()
{
    return first_job_address;
}

void vcl_dispatch_payload::link_next(uint64_t next)
{
    (void)next;
}

void vcl_dispatch_payload::bracket() {}

void vcl_dispatch_payload::counters(uint64_t *start, uint64_t *end)
{
    *start = 0;
    *end = 0;
}

bool vcl_dispatch_payload::is_complete()
{
    return first_job_address == 0;
}
