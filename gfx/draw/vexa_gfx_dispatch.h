#ifndef VEXA_GFX_DISPATCH_H
#define VEXA_GFX_DISPATCH_H

// Compute dispatches: the size check, workgroup-local storage, the memory a
// dispatch needs, and its recording as one compute job in the command
// buffer's current chain, preceded by the auxiliary jobs of an indirect
// dispatch or of the program's pilot part. The same auxiliary jobs run the
// driver's own compute programs.

#include <stdint.h>

#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_device;

// Parameter block shaders read as reserved uniform buffer 7.
#define GFX_DISPATCH_PARAMS_SIZE 112u
#define GFX_DISPATCH_PARAMS_ALIGNMENT 16u
#define GFX_DISPATCH_PARAMS_UBO 7u
#define GFX_DISPATCH_COUNTS_OFFSET 32u
#define GFX_DISPATCH_EXTRA_OFFSET 100u
// Driver uniform data of a dispatch: reserved uniform buffer 10.
#define GFX_DRIVER_UNIFORMS_UBO 10u
#define GFX_DRIVER_UNIFORMS_SIZE 256u
#define GFX_SHADER_TYPE_COMPUTE 12u
#define GFX_WLS_BLOCK_ALIGNMENT 4096u

// Program flags.
#define GFX_COMPUTE_FLAG_PILOT (1u << 11)

// Built-in programs of the auxiliary jobs.
#define GFX_BUILTIN_COMPUTE_PILOTS 33u
#define GFX_BUILTIN_DISPATCH_INDIRECT 50u

// Bits of the program's extra tables, and what each adds beyond its size
// (also its alignment).
#define GFX_COMPUTE_TABLES 7u

struct gfx_dispatch_params {
    uint32_t groups[3];
    uint32_t extra[3]; // copied to the parameter block (workgroup base or offset)
    uint8_t indirect;
    uint64_t indirect_address;
    uint64_t indirect_offset;
};

struct gfx_dispatch_wls {
    uint64_t bytes;
    uint32_t log2_instances;
};

struct gfx_compute_program;

// What the pilot part adds to an auxiliary job.
struct gfx_pilot_data {
    uint32_t tls_bytes;
    uint32_t registers;
};

struct gfx_aux_job {
    const gfx_compute_program *program;
    uint8_t with_thread_storage;
    uint8_t secondary_storage;
    uint8_t private_state; // the job takes its own copy of the renderer state
    uint32_t pilot_tls_bytes;
    uint32_t registers; // the demand that decides the register allocation
};

struct gfx_compute_program {
    uint32_t local_size[3];
    uint32_t tls_bytes; // per thread
    uint32_t wls_bytes; // per workgroup
    uint8_t wls_shared; // uses the device's shared workgroup buffer
    uint32_t wls_instances;
    uint8_t wls_fields[2]; // encoded workgroup-storage fields: 2 bits, 5 bits
    uint32_t flags;        // GFX_COMPUTE_FLAG_*
    uint8_t reads_driver_data;
    uint32_t registers;
    uint8_t *renderer_state; // 64 bytes in GPU memory
    gfx_draw_program draw;   // push uniforms
    gfx_stage_program ubo;   // uniform-buffer table
    uint32_t per_view_records;
    // What the program's resources take (the merged kinds among them).
    gfx_mem_requirements fixed;
    uint32_t table_flags;
    uint32_t table_sizes[GFX_COMPUTE_TABLES];
    const gfx_resource_layout *resource_layout; // NULL: no sets
    // Internal programs of the indirect and pilot auxiliary jobs, and the
    // pilot's state.
    const gfx_compute_program *indirect_program;
    const gfx_compute_program *pilot_program;
    gfx_pilot_data pilot;
    uint64_t pilot_state;
};

// What a dispatch reads of the command buffer's binding state.
struct gfx_dispatch_binding {
    const gfx_binding_table *table;
    gfx_stage_resources *compute[2]; // chosen by `slot`
    uint8_t slot;
    uint8_t secondary_storage;
    uint8_t data_used; // set when the program read the driver uniform data
    void *driver_uniforms;
};

// A dispatch's memory: host and command memory, and both thread-storage
// areas.
struct gfx_dispatch_requirements {
    gfx_mem_requirements memory;
    gfx_tls_requirement storage[2]; // primary, secondary
};

struct gfx_dispatch_memory {
    gfx_cmd_cursor *cursor;
    uint8_t *default_sampler;
    uint64_t storage[2];
};

// Adds `other`: command memory as gfx_mem_requirements_merge, each
// storage area's sizes summed, alignments maximised and masks ORed.
void gfx_dispatch_requirements_merge(gfx_dispatch_requirements *requirements, const gfx_dispatch_requirements *other);

// 0, or 2 when the work-item counts of a direct dispatch need more than 32
// bits.
uint32_t gfx_dispatch_check_size(const gfx_compute_program *program, const gfx_dispatch_params *params);
void gfx_dispatch_wls_size(const gfx_compute_program *program, const gfx_device *device,
                           const gfx_dispatch_params *params, gfx_dispatch_wls *out);
void gfx_dispatch_memory_size(gfx_dispatch_requirements *out, const gfx_compute_program *program,
                              const gfx_dispatch_binding *binding, const gfx_device *device,
                              const gfx_dispatch_params *params, const gfx_dispatch_wls *wls);
// Also a new chain record unless the current chain takes compute jobs
// (then it is marked so).
void gfx_dispatch_memory_size_with_chain(gfx_dispatch_requirements *out, const gfx_compute_program *program,
                                         const gfx_dispatch_binding *binding, const gfx_device *device,
                                         gfx_job_chain_list *list, const gfx_dispatch_params *params,
                                         const gfx_dispatch_wls *wls);
// Writes everything into what was reserved -> the job's index in its chain.
uint16_t gfx_dispatch_record(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                             gfx_dispatch_binding *binding, const gfx_device *device, gfx_job_chain_list *list,
                             const gfx_dispatch_params *params, const gfx_dispatch_wls *wls);

// Steps of gfx_dispatch_record.
uint16_t gfx_dispatch_write_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                gfx_stage_resources *stage, const gfx_device *device, gfx_job_chain *chain,
                                const gfx_dispatch_params *params, uint8_t *thread_storage, bool secondary);
uint16_t gfx_dispatch_add_indirect_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                       const gfx_device *device, gfx_job_chain *chain,
                                       const gfx_dispatch_params *params, const uint8_t *job,
                                       const uint8_t *parameter_block, bool secondary);
uint16_t gfx_dispatch_add_pilot_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                    const gfx_device *device, gfx_job_chain *chain, const uint8_t *job, bool secondary);

// A chain record for compute jobs: empty, first job index 2.
void gfx_compute_chain_init(gfx_job_chain *chain);
// The chain a dispatch records into: the current one when open and either
// compute-capable or empty, else NULL.
gfx_job_chain *gfx_dispatch_reusable_chain(gfx_job_chain_list *list);

// A note that compute job `referrer`, written with `stage`'s uniform-buffer
// table for `program`, reads the address of `target` (a job, or memory of
// the list the job belongs to) at byte `word` of `block`, which entry `slot`
// of that table names; from the cursor's host memory. NULL, nothing taken,
// when the table cannot be re-pointed (no host memory, a table per view, or
// no such entry).
gfx_job_reference *gfx_job_reference_take(gfx_cmd_cursor *cursor, uint8_t *referrer, const uint8_t *target,
                                          uint8_t *block, uint32_t block_bytes, uint32_t word,
                                          const gfx_stage_resources *stage, const gfx_stage_program *program,
                                          uint32_t slot);

void gfx_aux_job_init(gfx_aux_job *job, const gfx_compute_program *program, bool with_thread_storage,
                      bool secondary_storage, const gfx_pilot_data *pilot);
void gfx_aux_job_size(const gfx_aux_job *job, gfx_dispatch_requirements *accumulator, const gfx_device *device);
// Writes the job with the program's renderer state and the record's
// resources, not linked: its header is the caller's.
uint8_t *gfx_aux_job_write_unlinked(const gfx_aux_job *job, const gfx_device *device, gfx_dispatch_memory *memory,
                                    const uint32_t groups[3], gfx_stage_resources *stage);
// The same, linked at the chain's end -> its index. `barrier`: the job
// waits for everything before it; `depends_on_first`: first dependency 1.
uint16_t gfx_aux_job_write(const gfx_aux_job *job, gfx_job_chain *chain, bool barrier, bool depends_on_first,
                           const gfx_device *device, gfx_dispatch_memory *memory, const uint32_t groups[3],
                           gfx_stage_resources *stage);

// The dispatch view of the device's built-in program `id`: false, with
// the record zeroed, when the device has none.
bool gfx_compute_program_from_builtin(gfx_compute_program *out, const gfx_device *device, uint32_t id);
// The dispatch view of a built variant: its workgroup size and its first
// program's storage, registers and renderer state -> false when it has no
// program.
struct gfx_program_variant;
bool gfx_compute_program_from_variant(gfx_compute_program *out, const gfx_program_variant *variant);

// Sizes the storage-buffer records and auxiliary jobs of the dispatch's
// indirect and pilot parts.
void gfx_internal_dispatch_resources(gfx_dispatch_requirements *record, const gfx_compute_program *program,
                                     const gfx_device *device, const gfx_dispatch_params *params, bool secondary);

#endif
