// Phase timing of compiles: records of the process's user and system time
// and of wall-clock time around a phase, kept in the compile context's
// timing list until they go into the result.

#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"

namespace {

// Readings of the three clocks at one moment. The record built from them holds these nanoseconds
// until it is finished, and seconds afterwards.
struct cmpbepp_times {
    double user;
    double system;
    double wall;
};

// In nanoseconds.
cmpbepp_times cmpbepp_now()
{
    // A clock that cannot be read leaves its field at 0, and the others are still filled.
    cmpbepp_times t = {0, 0, 0};
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        t.user = double(usage.ru_utime.tv_sec) * 1e9 + double(usage.ru_utime.tv_usec) * 1e3;
        t.system = double(usage.ru_stime.tv_sec) * 1e9 + double(usage.ru_stime.tv_usec) * 1e3;
    }
    struct timespec now;
    // The monotonic clock is not set back when the system time is changed, so wall spans stay
    // meaningful.
    if (clock_gettime(CLOCK_MONOTONIC, &now) == 0)
        t.wall = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
    return t;
}

// A clock that failed to read gives a zero span, never a negative one.
double cmpbepp_seconds_since(double start, double now)
{
    // Readings of 1e9 and 3.5e9 give 2.5 seconds.
    return now > start ? (now - start) / 1e9 : 0.0;
}

} // namespace

cmpbep_timing_record *cmpbep_timing_record_start(lir_context *context, const char *name)
{
    auto *record = static_cast<cmpbep_timing_record *>(context->alloc(sizeof(cmpbep_timing_record)));
    if (record == nullptr)
        return nullptr;
    record->name = cmpbep_timing_copy_name(context, name, strlen(name));
    if (record->name == nullptr) {
        context->free(record);
        return nullptr;
    }
    // The clocks are read last, so the allocations above are not counted in the phase.
    cmpbepp_times start = cmpbepp_now();
    record->user = start.user;
    record->system = start.system;
    record->wall = start.wall;
    return record;
}

void cmpbep_timing_record_discard(lir_context *context, cmpbep_timing_record *record)
{
    if (record == nullptr)
        return;
    context->free(record->name);
    context->free(record);
}

// Takes over the record: it ends up in the context's timing list or is discarded, so the caller
// must not touch it afterwards.
void cmpbep_timing_record_finish(lir_context *context, cmpbep_timing_record *record, const char *phase)
{
    if (record == nullptr)
        return;
    cmpbepp_times now = cmpbepp_now();
    // The start readings are overwritten by the spans, so a record can be finished only once.
    record->user = cmpbepp_seconds_since(record->user, now.user);
    record->system = cmpbepp_seconds_since(record->system, now.system);
    record->wall = cmpbepp_seconds_since(record->wall, now.wall);
    if (!cmpbep_timing_phase_append(context, phase, record, 1))
        cmpbep_timing_record_discard(context, record);
}

char *cmpbep_timing_copy_name(lir_context *context, const char *name, size_t length)
{
    // Keeps length + 1 within the allocator's 32-bit size; UINT32_MAX itself would wrap to 0.
    if (length >= UINT32_MAX)
        return nullptr;
    char *copy = static_cast<char *>(context->alloc(uint32_t(length + 1)));
    if (copy != nullptr) {
        memcpy(copy, name, length);
        copy[length] = '\0';
    }
    return copy;
}

// The list owns the records only when this returns 1; on 0 they still belong to the caller.
int cmpbep_timing_phase_append(lir_context *context, const char *name, cmpbep_timing_record *records, uint32_t count)
{
    auto *entry = static_cast<cmpbep_timing_phase *>(context->alloc(sizeof(cmpbep_timing_phase)));
    char *copy = entry != nullptr ? cmpbep_timing_copy_name(context, name, strlen(name)) : nullptr;
    if (copy == nullptr) {
        if (entry != nullptr)
            context->free(entry);
        return 0;
    }
    entry->name = copy;
    entry->record_count = count;
    entry->records = records;
    entry->next = nullptr;
    // Walking the links rather than the entries makes an empty list no special case and keeps
    // phases in the order they were appended.
    cmpbep_timing_phase **tail = &context->timings;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    return 1;
}

void cmpbep_timing_list_free(cmpbep_timing_phase *list, cmpbep_free_fn free)
{
    while (list != nullptr) {
        // Read before the entry is freed. The records are one block, but each name in it is an
        // allocation of its own.
        cmpbep_timing_phase *next = list->next;
        for (uint32_t i = 0; i < list->record_count; i++)
            free(list->records[i].name);
        free(list->records);
        free(list->name);
        free(list);
        list = next;
    }
}
