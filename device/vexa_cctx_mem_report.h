#ifndef VEXA_CCTX_MEM_REPORT_H
#define VEXA_CCTX_MEM_REPORT_H

// Private parts of the memory-usage report.

#include <stdint.h>

// Drops every device context's reference at once and so stops the report
// thread: at library unload nothing of the library may keep running.
void cctxp_mem_report_shutdown(void);

// Views for tests.

bool cctxp_mem_report_running(void);
uint64_t cctxp_mem_report_interval(void);
// Waits until the report thread has served a batch since the last call.
bool cctxp_mem_report_wait_served(uint64_t timeout_ns);
// Requests queued and not yet served.
uint64_t cctxp_mem_report_outstanding(void);

#endif
