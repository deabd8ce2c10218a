// The entry-point layer's own operations: name lookup, the tables, and the
// two refusals every entry may make.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"

__thread gles_context *gles_current_context __attribute__((tls_model("initial-exec"))) = nullptr;

gles_proc_fn gles_get_proc_address(const void *reserved, const char *name)
{
    (void)reserved;
    if (name == nullptr)
        return nullptr;
    int64_t low = 0;
    int64_t high = GLES_ENTRY_POINT_COUNT - 1;
    while (low <= high) {
        int64_t middle = low + (high - low) / 2;
        const gles_proc_entry &record = gles_proc_table[middle];
        // Over the record's length plus one, so that the terminator takes
        // part and only an exact match compares equal.
        int cmp = 0;
        for (uint64_t i = 0; i <= record.length; i++) {
            signed char a = static_cast<signed char>(name[i]);
            signed char b = static_cast<signed char>(record.name[i]);
            if (a != b) {
                cmp = a < b ? -1 : 1;
                break;
            }
            if (a == 0)
                break;
        }
        if (cmp == 0)
            return record.function;
        if (cmp > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

const gles_proc_entry *gles_get_proc_table(void)
{
    return gles_proc_table;
}

uint32_t gles_get_proc_table_size(void)
{
    return GLES_ENTRY_POINT_COUNT;
}

const char *gles_entry_point_get_name(uint32_t id)
{
    return gles_entry_point_names[id];
}

const gles_ops_table *gles_get_ops_table_gles1(void)
{
    return &glesp_ops_gles1;
}

const gles_ops_table *gles_get_ops_table_gles2(void)
{
    return &glesp_ops_gles2;
}

// Out of line: the prologue stays a leaf sequence on the common path.
__attribute__((noinline, cold)) void gles_report_api_mismatch(gles_context *ctx)
{
    if (ctx != nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_API_MISMATCH);
}

__attribute__((noinline, cold)) void gles_report_context_lost(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST);
}

uint32_t gles_api_context_init(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

void gles_api_context_term(gles_context *ctx)
{
    (void)ctx;
}
