#ifndef VEXA_GLES_GPU_COPY_H
#define VEXA_GLES_GPU_COPY_H

// GPU copies on the frame's transfer batch, and the per-context converter
// built on them: CPU writes into compressed layouts go through a linear
// staging surface, CPU reads of QFBC surfaces through a linear copy, raw
// compressed blocks through integer aliases, and a level's surface can be
// remade in another layout with its contents.

#include <stdint.h>

#include "gles/api/vexa_gles_resources.h"
#include "surfaces/vexa_cobj.h"

struct cctx_device_context;
struct cdeps_tracker;
struct cmar_event;
struct gfx_image_desc;
struct gfx_surface_desc;
struct gles_cmd_batch;
struct gles_context;
struct gles_level_storage;

typedef gles_surface_converter gles_converter;

// Copies the whole source instance into the destination at (x, y) on the
// transfer batch, which keeps both instances and orders the copy after the
// trackers' earlier work. With `event` the batch's event (retained) comes
// back, NULL when the batch could not be submitted. 0, 2 when no transfer
// batch can be had, or the first failure.
uint32_t gles_gpu_copy_instance(gles_context *ctx, int32_t x, int32_t y, cobj_instance *source,
                                cdeps_tracker *source_tracker, cobj_instance *destination,
                                cdeps_tracker *destination_tracker, cmar_event **event);

// The batch holds the instance (a reference of its own) until its work is
// done, and its external memory, if any, stays resident: 0 or the status.
uint32_t gles_gpu_copy_keep_instance(gles_cmd_batch *batch, cobj_instance *instance);
// The batch reads the instance after the tracker's writes (none with a NULL
// tracker) and keeps it: 0 or the status.
uint32_t gles_gpu_copy_keep_source(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *instance,
                                   cdeps_tracker *tracker);
// The batch keeps the instance and writes it after the tracker's accesses
// (none with a NULL tracker): 0 or the status.
uint32_t gles_gpu_copy_keep_destination(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *instance,
                                        cdeps_tracker *tracker);
// The instance of the surface the batch is about to write whole, renewed
// when the old one is still in use, marked written and kept as a
// destination (retained); NULL after a failure (*status).
cobj_instance *gles_gpu_copy_acquire_destination(gles_context *ctx, gles_cmd_batch *batch, cobj_template *surface,
                                                 cdeps_tracker *tracker, uint32_t *status);
// What a copy over a whole instance leaves: every channel written.
extern const cobj_write_info gles_gpu_copy_written_whole;
// The aspects a copy of the word takes: 1 colour, 2 depth, 4 stencil, 6
// both.
uint8_t gles_gpu_copy_aspects(cobj_format word);

// The transfer batch goes to the GPU, or is dropped when it cannot: the
// frame state forgets it either way. 0 or the submission's status.
uint32_t gles_gpu_copy_submit_transfer(gles_context *ctx);
// Drops the transfer batch unsubmitted (its events complete).
void gles_gpu_copy_drop_transfer(gles_context *ctx);

// The GPU back end's view of an image instance: its size and planes. 0, or
// 3 for an instance that is not an image.
uint32_t gles_fill_surface_desc(cobj_instance *instance, gfx_surface_desc *out);

// The context's converter, retained for the caller (release it with
// gles_surface_converter_release).
gles_converter *gles_context_get_converter(gles_context *ctx);
// Whole-instance copy: on the CPU when neither side is QFBC (after the
// source tracker's writes), else on the GPU, waited for. 0 or 1.
uint32_t gles_converter_copy(gles_context *ctx, gles_converter *converter, cobj_instance *source,
                             cdeps_tracker *source_tracker, cobj_instance *destination);
uint32_t gles_converter_gpu_copy(gles_converter *converter, cobj_instance *source, cdeps_tracker *source_tracker,
                                 cobj_instance *destination, cdeps_tracker *destination_tracker);
// A surface over a linear block-compressed instance's memory whose texels
// are its blocks (64-bit blocks as RGBA16UI, 128-bit as RGBA32UI); it keeps
// the instance. NULL for any other instance.
cobj_template *gles_converter_make_block_alias(cctx_device_context *device, cobj_instance *instance);
// Writes `source` into the destination region: directly on the CPU for a
// CPU-addressable layout, else through a linear staging surface copied by
// the GPU (block aliases with `raw_blocks`). 0 or 1.
uint32_t gles_converter_write_region(gles_converter *converter, const cobj_host_image *source,
                                     const cobj_region *destination, uint8_t raw_blocks, cmar_event **event);
uint32_t gles_converter_write_region_wait(gles_converter *converter, const cobj_host_image *source,
                                          const cobj_region *destination, uint8_t raw_blocks);

// Remakes the level's surface in layout `layout_code` with `memory_flags`,
// its contents copied on the GPU; the level takes the new surface only when
// the copy succeeded. 0 or the status.
uint32_t gles_level_spec_convert_layout(gles_context *ctx, gles_level_storage *level, uint64_t memory_flags,
                                        uint32_t layout_code, cdeps_tracker *tracker, cmar_event *pending);

#endif
