// Sizes of the build identification texts; the texts themselves are
// generated for each deliverable at build time.

#include "device/vexa_buildinfo.h"

uint32_t buildinfo_get_date_string_size(void)
{
    return 20;
}

uint32_t buildinfo_get_version_string_size(void)
{
    return 48;
}
