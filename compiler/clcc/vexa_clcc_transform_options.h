#ifndef VEXA_CLCC_TRANSFORM_OPTIONS_H
#define VEXA_CLCC_TRANSFORM_OPTIONS_H

// What the options asked of the three kernel transformations: the dimension
// interchange, the kernel unroller and the kernel vectorizer. `implicit` is
// 1 while a transformation is on only by default, 0 once an option asked
// for it.

#include <stdint.h>

namespace clcc {

struct kernel_unroller_options {
    uint8_t enabled = 1;
    uint8_t dimension_given = 0;
    uint32_t dimension = 0; // 0, 1 or 2 (x, y, z)
    uint8_t factor_given = 0;
    uint32_t factor = 0;
    uint8_t strided = 0;
    uint32_t implicit = 1;
};

struct kernel_vectorizer_options {
    uint8_t enabled = 1;
    uint8_t dimension_given = 0;
    uint32_t dimension = 0;
    uint8_t width_given = 0;
    uint32_t width = 0;
    uint32_t implicit = 1;
};

struct kernel_transformation_options {
    uint8_t dim_interchange = 1;
    kernel_unroller_options unroller;
    kernel_vectorizer_options vectorizer;

    // All three off; what the options asked stays.
    void disable_all()
    {
        dim_interchange = 0;
        unroller.enabled = 0;
        vectorizer.enabled = 0;
    }
};

} // namespace clcc

#endif
