#ifndef VEXA_COBJ_FORMAT_INTERNAL_H
#define VEXA_COBJ_FORMAT_INTERNAL_H

#include "surfaces/vexa_cobj_format.h"

// Physical QFBC plane -> logical plane, and whether it is a header plane.
uint32_t cobjp_qfbc_logical_plane(cobj_format f, uint32_t plane);
int cobjp_qfbc_is_header(cobj_format f, uint32_t plane);

#endif
