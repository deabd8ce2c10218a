#ifndef VEXA_TESTS_CONFIG_OVERRIDE_H
#define VEXA_TESTS_CONFIG_OVERRIDE_H

// A configuration value for a test: into the process environment, which a
// device context creation reloads, and into the configuration store as it
// stands. NULL removes the setting.

#include <stdlib.h>

#include "cdbg/src/vexa_cdbg.h"

namespace vexa_test {

inline void set_setting(const char *name, const char *value)
{
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
    cdbg_env_set(name, value);
}

} // namespace vexa_test

#endif
