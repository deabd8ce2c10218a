#ifndef VEXA_GLES_QUERY_ANSWER_H
#define VEXA_GLES_QUERY_ANSWER_H

// Private to the state queries: an answer gathered in its source type by a
// query table, then converted to the type the query asks for.

#include <stdint.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"

// One answer in its source type: at most eight elements gathered here, or a
// longer list elsewhere.
struct glesp_answer {
    gles_value_type type;
    uint32_t count;
    // Colour-like floats: an integer query scales [-1, 1] onto its range.
    bool unit_scaled;
    // Enums, names and masks: a fixed-point query takes them unconverted.
    bool unconverted_fixed;
    const void *values;
    union {
        float f[8];
        int32_t i[8];
        uint32_t u[8];
        uint8_t b[8];
        uint64_t u64[4];
    } buf;
};

inline void glesp_floats(glesp_answer *a, uint32_t count)
{
    a->type = GLES_VALUE_FLOAT;
    a->count = count;
}

inline void glesp_float(glesp_answer *a, float v)
{
    glesp_floats(a, 1);
    a->buf.f[0] = v;
}

inline void glesp_unit_floats(glesp_answer *a, uint32_t count)
{
    glesp_floats(a, count);
    a->unit_scaled = true;
}

inline void glesp_uints(glesp_answer *a, uint32_t count)
{
    a->type = GLES_VALUE_UINT;
    a->count = count;
}

inline void glesp_uint(glesp_answer *a, uint32_t v)
{
    glesp_uints(a, 1);
    a->buf.u[0] = v;
}

inline void glesp_enum(glesp_answer *a, uint32_t v)
{
    glesp_uint(a, v);
    a->unconverted_fixed = true;
}

inline void glesp_bools(glesp_answer *a, uint32_t count)
{
    a->type = GLES_VALUE_BOOLEAN;
    a->count = count;
}

inline void glesp_bool(glesp_answer *a, bool v)
{
    glesp_bools(a, 1);
    a->buf.b[0] = v ? 1 : 0;
}

inline void glesp_enable(glesp_answer *a, const gles_context *ctx, uint32_t bit)
{
    glesp_bool(a, (ctx->enable_bits & bit) != 0);
}

inline void glesp_int(glesp_answer *a, int32_t v)
{
    a->type = GLES_VALUE_INT;
    a->count = 1;
    a->buf.i[0] = v;
}

inline void glesp_uint64(glesp_answer *a, uint64_t v)
{
    a->type = GLES_VALUE_UINT64;
    a->count = 1;
    a->buf.u64[0] = v;
}

// Every row sets the type, count and buffer it uses; only the flags and the
// list pointer need a start value.
inline void glesp_answer_start(glesp_answer *a)
{
    a->unit_scaled = false;
    a->unconverted_fixed = false;
    a->values = &a->buf;
}

// Writes the answer converted to `type`.
void glesp_answer_write(const glesp_answer *a, void *out, gles_value_type type);

#endif
