/*
 * Hands set_setting a null value for each listed timeline and output setting, and removes
 * TEST_NAME from the environment directly through unsetenv.
 */
#ifndef VEXA_CINSTR_TEST_ENV_H
#define VEXA_CINSTR_TEST_ENV_H

#include <stdlib.h>

#include "tests/support/vexa_config_override.h"

namespace cinstr_test {

using vexa_test::set_setting;

inline void clear_timeline_settings()
{
    for (const char *name : {"VEXA_TIMELINE_ROLES", "VEXA_TIMELINE_AUTOFLUSH_TIME", "VEXA_TIMELINE_UDS_LOSSLESS_MODE",
                             "VEXA_TIMELINE_OUTFILE_PREFIX", "VEXA_INSTR_OUTPUT_DIR"})
        set_setting(name, nullptr);
    unsetenv("TEST_NAME");
}

} // namespace cinstr_test

#endif
