// The kernel operations of the backend thread.

#include "cmar/src/vexa_cmar_kernel.h"

cmarp_kernel_ops cmarp_kernel_ops_current = {base_get_event_fd, base_jd_event_read, base_jd_event_term, base_jd_submit};
