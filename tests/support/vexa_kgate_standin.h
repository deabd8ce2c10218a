#ifndef VEXA_KGATE_STANDIN_H
#define VEXA_KGATE_STANDIN_H

// For fixtures whose tests bring up a device context over the kgate
// stand-in: CTest sets VEXA_KGATE_STANDIN, and a test binary started by hand
// gets the same device. The configuration store may have read the
// environment already, so the setting goes there too; a value the user gave
// is kept.

#include <stdlib.h>

#include "cdbg/src/vexa_cdbg.h"

inline void vexa_test_use_kgate_standin(void)
{
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    char value[8];
    if (cdbg_env_get("VEXA_KGATE_STANDIN", value, sizeof value) < 0)
        cdbg_env_set("VEXA_KGATE_STANDIN", "1");
}

#endif
