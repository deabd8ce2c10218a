#ifndef VEXA_CINSTR_TEST_ENV_H
#define VEXA_CINSTR_TEST_ENV_H

#include <stdlib.h>

#include "cdbg/src/vexa_cdbg.h"

namespace cinstr_test {

// Into the process environment and into the configuration store as it
// stands; NULL removes the setting.
inline void set_setting(const char *name, const char *value)
{
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
    cdbg_env_set(name, value);
}

inline void clear_timeline_settings()
{
    for (const char *name : {"VEXA_TIMELINE_ROLES", "VEXA_TIMELINE_AUTOFLUSH_TIME", "VEXA_TIMELINE_UDS_LOSSLESS_MODE",
                             "VEXA_TIMELINE_OUTFILE_PREFIX", "VEXA_INSTR_OUTPUT_DIR"})
        set_setting(name, nullptr);
    unsetenv("TEST_NAME");
}

} // namespace cinstr_test

#endif
