#ifndef VEXA_GLES_ENTRY_H
#define VEXA_GLES_ENTRY_H

// The entry-point layer: the prologue every gl* entry runs before its body,
// and the tables of entry names and proc addresses.

#include <stdint.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"

#define GLES_ENTRY_POINT_COUNT 644u

#define GLESP_ENTRY __attribute__((visibility("default")))

typedef void (*gles_proc_fn)(void);

struct gles_proc_entry {
    const char *name;
    uint64_t length;
    gles_proc_fn function;
};

// Slot 0 holds no name; slot i the name of entry i.
extern const char *const gles_entry_point_names[GLES_ENTRY_POINT_COUNT + 1];
// Record k belongs to entry k + 1, in strcmp order of the names.
extern const gles_proc_entry gles_proc_table[GLES_ENTRY_POINT_COUNT];

gles_proc_fn gles_get_proc_address(const void *reserved, const char *name);
const gles_proc_entry *gles_get_proc_table(void);
uint32_t gles_get_proc_table_size(void);
const char *gles_entry_point_get_name(uint32_t id);
const gles_ops_table *gles_get_ops_table_gles1(void);
const gles_ops_table *gles_get_ops_table_gles2(void);
void gles_report_api_mismatch(gles_context *ctx);
void gles_report_context_lost(gles_context *ctx);
uint32_t gles_api_context_init(gles_context *ctx);
void gles_api_context_term(gles_context *ctx);

// The two operations tables, defined with the entries.
extern const gles_ops_table glesp_ops_gles1;
extern const gles_ops_table glesp_ops_gles2;

#define GLESP_UNLIKELY(x) __builtin_expect(!!(x), 0)
// The prologue is part of every entry, never a call of its own.
#define GLESP_INLINE inline __attribute__((always_inline))

// Prologues: the current context with the entry's identifier stored, or NULL
// when the entry must give its failure value (the error is then recorded).
GLESP_INLINE gles_context *glesp_enter_always(uint32_t id)
{
    gles_context *ctx = gles_current_context;
    if (GLESP_UNLIKELY(ctx == nullptr))
        return nullptr;
    ctx->entry_point_id = id;
    return ctx;
}

// The context's and its share group's lost marks, set on other threads.
GLESP_INLINE uint8_t glesp_is_lost(const gles_context *ctx)
{
    return __atomic_load_n(&ctx->context_lost, __ATOMIC_RELAXED) |
           __atomic_load_n(&ctx->share_group->group_context_lost, __ATOMIC_RELAXED);
}

GLESP_INLINE bool glesp_refuse_lost(gles_context *ctx)
{
    if (GLESP_UNLIKELY(ctx->robust_access != 0 && glesp_is_lost(ctx) != 0)) {
        gles_report_context_lost(ctx);
        return true;
    }
    return false;
}

GLESP_INLINE gles_context *glesp_enter_both(uint32_t id)
{
    gles_context *ctx = glesp_enter_always(id);
    if (ctx == nullptr || glesp_refuse_lost(ctx))
        return nullptr;
    return ctx;
}

GLESP_INLINE gles_context *glesp_enter_gles1(uint32_t id)
{
    gles_context *ctx = glesp_enter_always(id);
    if (ctx == nullptr)
        return nullptr;
    if (GLESP_UNLIKELY(ctx->api_kind != GLES_API_GLES1)) {
        gles_report_api_mismatch(ctx);
        return nullptr;
    }
    return ctx;
}

GLESP_INLINE gles_context *glesp_enter_gles2(uint32_t id)
{
    gles_context *ctx = glesp_enter_both(id);
    if (ctx == nullptr)
        return nullptr;
    if (GLESP_UNLIKELY(ctx->api_kind != GLES_API_GLES2)) {
        gles_report_api_mismatch(ctx);
        return nullptr;
    }
    return ctx;
}

#endif
