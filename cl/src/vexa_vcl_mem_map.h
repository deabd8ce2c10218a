#ifndef VEXA_VCL_MEM_MAP_H
#define VEXA_VCL_MEM_MAP_H

// The bookkeeping of mappings: each pointer handed to the application is
// remembered on the owner of the object's storage (the root-most object)
// until as many unmaps as maps returned it, and write mappings of buffers
// may not overlap.

#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"
#include "cl/src/vexa_vcl_mem_backing.h"

class vcl_mem_object;

// Keyed in the owner's map dictionary by the pointer handed out.
struct vcl_map_record {
    uint8_t write;
    uint32_t use_count;
    uint64_t offset; // from the owner's storage base
    uint64_t size;
    // From the pointer (source, at 0 with the mapping's pitches) to the
    // mapped origin in the object (destination).
    vcl_copy_desc desc;
};

// The region a map asks for: its origin in the object and its extent.
struct vcl_map_request {
    uint64_t origin[3];
    uint64_t region[3];
};

// A pointer into the owner's storage (the application's memory for
// CL_MEM_USE_HOST_PTR) at `start`, recorded; NULL with *status 1 without a
// map record, 9 without storage, 15 without a CPU mapping or 49 for a write
// mapping over another. `request` NULL maps `size` bytes as one row.
void *vcl_mem_object_map(vcl_mem_object *object, uint64_t map_flags, const vcl_map_request *request, uint64_t start,
                         uint64_t size, uint64_t row_pitch, uint64_t slice_pitch, uint32_t *status);
// Undoes one map that returned `pointer`, handing out what it recorded: 0,
// or 18 when `pointer` is not mapped (nothing changes then).
uint32_t vcl_mem_object_unmap(vcl_mem_object *object, void *pointer, bool *write, uint64_t *offset, uint64_t *size,
                              vcl_copy_desc *desc);
// The map flags of the map entry points against the object's host access:
// CL_SUCCESS or the error, with the flags as they count in *out.
cl_int vcl_map_flags_check(cl_map_flags map_flags, uint64_t object_flags, cl_map_flags *out);
// Whether maps and unmaps keep the application's memory of a
// CL_MEM_USE_HOST_PTR object in step with its storage.
bool vcl_map_copies_host_memory(const vcl_mem_object *object);
// Under the owner's write-map mutex: 0, or 49 when [start, end) overlaps a
// write mapping.
uint32_t vcl_mem_object_check_write_map_overlap(vcl_mem_object *owner, uintptr_t start, uintptr_t end);

#endif
