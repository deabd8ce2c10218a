#ifndef VEXA_GLES_QUERY_ROWS_H
#define VEXA_GLES_QUERY_ROWS_H

// Shared by the state-query tests: rows of a query table with their source
// type and count, output buffers whose written elements can be counted, and
// the check of one row through the four getters of OpenGL ES 2.0-3.2.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gles/api/vexa_gles_bodies.h"

// The source type of a row: boolean, float, unit-scaled float, int, uint,
// enum (a uint that fixed-point queries take unconverted), unsigned 64-bit.
enum Kind { B, F, U, I, N, E, L };

struct Row {
    GLenum pname;
    Kind kind;
    uint32_t count;
};

// Output buffers prefilled with a pattern no answer has, so that the
// elements written can be counted.
const uint8_t kFill = 0xA5;
const uint32_t kRoom = 80;

template <typename T> struct Out {
    std::vector<T> v = std::vector<T>(kRoom);
    Out() { memset(v.data(), kFill, v.size() * sizeof(T)); }
    bool untouched(uint32_t i) const
    {
        T fill;
        memset(&fill, kFill, sizeof(fill));
        return memcmp(&v[i], &fill, sizeof(T)) == 0;
    }
    // Elements written: a prefix of the buffer.
    uint32_t written() const
    {
        uint32_t n = 0;
        while (n < kRoom && !untouched(n))
            n++;
        return n;
    }
};

inline int64_t scale_unit(float f)
{
    if (f <= -1.0f)
        return -2147483647;
    if (f >= 1.0f)
        return 2147483647;
    return static_cast<int32_t>(static_cast<double>(f) * 2147483647.0);
}

// The row through glGetBooleanv, glGetFloatv, glGetIntegerv and
// glGetInteger64v: no error, `count` elements from each, and the answers
// agree by the conversion rules of the row's type.
inline void expect_row_answers(const Row &row)
{
    SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << row.pname);
    Out<GLboolean> b;
    Out<GLfloat> f;
    Out<GLint> i;
    Out<GLint64> l;
    glGetBooleanv(row.pname, b.v.data());
    glGetFloatv(row.pname, f.v.data());
    glGetIntegerv(row.pname, i.v.data());
    glGetInteger64v(row.pname, l.v.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(b.written(), row.count);
    EXPECT_EQ(f.written(), row.count);
    EXPECT_EQ(i.written(), row.count);
    EXPECT_EQ(l.written(), row.count);
    for (uint32_t k = 0; k < row.count; k++) {
        SCOPED_TRACE(k);
        float x = f.v[k];
        EXPECT_EQ(b.v[k], x != 0.0f ? GL_TRUE : GL_FALSE);
        switch (row.kind) {
        case B:
            EXPECT_TRUE(x == 0.0f || x == 1.0f) << x;
            EXPECT_EQ(i.v[k], static_cast<GLint>(x));
            EXPECT_EQ(l.v[k], static_cast<GLint64>(x));
            break;
        case F:
            EXPECT_EQ(i.v[k], static_cast<GLint>(std::nearbyint(x)));
            EXPECT_EQ(l.v[k], static_cast<GLint64>(std::nearbyint(x)));
            break;
        case U:
            EXPECT_EQ(i.v[k], scale_unit(x));
            EXPECT_EQ(l.v[k], scale_unit(x));
            break;
        case I:
            EXPECT_EQ(x, static_cast<float>(i.v[k]));
            EXPECT_EQ(l.v[k], i.v[k]);
            break;
        case N:
        case E:
            EXPECT_EQ(x, static_cast<float>(static_cast<uint32_t>(i.v[k])));
            EXPECT_EQ(l.v[k], static_cast<GLint64>(static_cast<uint32_t>(i.v[k])));
            break;
        case L: {
            // Integer queries saturate what does not fit 32 bits.
            uint64_t u = static_cast<uint64_t>(l.v[k]);
            EXPECT_EQ(x, static_cast<float>(u));
            EXPECT_EQ(static_cast<uint32_t>(i.v[k]), u > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(u));
            break;
        }
        }
    }
}

#endif
