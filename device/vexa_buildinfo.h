#ifndef VEXA_BUILDINFO_H
#define VEXA_BUILDINFO_H

#include <stdint.h>

// "YYYY-MM-DD_hh:mm:ss" of the build.
const char *buildinfo_get_date_string(void);
uint32_t buildinfo_get_date_string_size(void);
// "v1.<release>.<32 hex digits of the source revision>".
const char *buildinfo_get_version_string(void);
uint32_t buildinfo_get_version_string_size(void);

#endif
