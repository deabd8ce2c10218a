// Stamps the math body named by VEXA_M_BODY (the including family's own
// file) once per type: float, float5, double, double5.

#include "vexa_bifl_math.h"

#define VEXA_M_TYPE 1
#include VEXA_M_BODY
#undef VEXA_M_TYPE
#define VEXA_M_TYPE 2
#include VEXA_M_BODY
#undef VEXA_M_TYPE
#define VEXA_M_TYPE 3
#include VEXA_M_BODY
#undef VEXA_M_TYPE
#define VEXA_M_TYPE 4
#include VEXA_M_BODY
#undef VEXA_M_TYPE
