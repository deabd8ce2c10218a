#ifndef VEXA_COBJ_REGION_H
#define VEXA_COBJ_REGION_H

// Region read, write and copy on plane 0 of image instances: the entry the
// OpenCL runtime, EGL and GLES use for uploads, read-backs and CPU copies.
// Results: 0, 5 region outside its instance, 9 row stride too large for a
// CPU view, 1 the CPU mapping failed, 4 (copy) sizes differ, 3 not an image
// instance, or the texel copy's own code.

#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_host_image.h"

int cobj_region_read(const cobj_host_image *dst, const cobj_region *src);
int cobj_region_write(const cobj_region *dst, const cobj_host_image *src);
int cobj_region_copy(const cobj_region *dst, const cobj_region *src);

#endif
