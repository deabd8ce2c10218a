#ifndef VEXA_GLES_CPU_JOB_H
#define VEXA_GLES_CPU_JOB_H

// CPU jobs: work that buffer copies and pixel transfers run on the CPU, in
// order with the GPU work around it. A job record starts with this header;
// the creator's data follows it.

#include <stdint.h>

struct cmar_event;
struct cmar_executor;
struct cmar_dependency_list;
struct cmar_worker;
struct cdeps_tracker;
struct cutils_list;
struct gles_context;
struct gles_cpu_job;

// 0 success, 1 out of GPU memory, other statuses a failure.
typedef uint32_t (*gles_cpu_job_fn)(gles_cpu_job *job);

struct gles_cpu_job {
    cmar_event *event; // carries the job's result to dependent work
    gles_cpu_job_fn run;
    cmar_dependency_list *deps;
    cmar_worker *worker;
    uint8_t deferrable;
};

gles_cpu_job *gles_cpu_job_create(gles_context *ctx, uint64_t size, gles_cpu_job_fn run, uint8_t deferrable);
uint32_t gles_cpu_job_add_dependencies(gles_context *ctx, cdeps_tracker *source, cdeps_tracker *destination,
                                       gles_cpu_job *job);
uint32_t gles_cpu_job_submit(gles_context *ctx, gles_cpu_job *job, uint8_t *submitted);
void gles_cpu_job_destroy(gles_cpu_job *job);

// The device CPU executor's functions.
uint32_t gles_cpu_executor_process(cmar_executor *executor, cutils_list *ready);
int32_t gles_cpu_executor_complete(cmar_executor *executor, void *completion);
void *gles_cpu_job_run(void *job);

#endif
