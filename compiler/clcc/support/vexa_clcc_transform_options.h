#ifndef VEXA_CLCC_TRANSFORM_OPTIONS_H
#define VEXA_CLCC_TRANSFORM_OPTIONS_H

// What the options asked of the three kernel transformations: the dimension
// interchange, the kernel unroller and the kernel vectorizer. `implicit` is
// 1 while a transformation is on only by default, 0 once an option asked
// for it. The setters return 0 or 32.

#include <stdint.h>

#include <string>

namespace clcc {

struct kernel_unroller_options {
    uint8_t enabled = 1;
    uint8_t dimension_given = 0;
    uint32_t dimension = 0; // 0, 1 or 2 (x, y, z)
    uint8_t factor_given = 0;
    uint32_t factor = 0;
    uint8_t strided = 0;
    uint32_t implicit = 1;

    // 32 when an option already asked for the unroller.
    uint32_t enable(uint8_t strided_copies);
    uint32_t set(const std::string &value, uint8_t strided_copies);
    uint32_t disable();
};

struct kernel_vectorizer_options {
    uint8_t enabled = 1;
    uint8_t dimension_given = 0;
    uint32_t dimension = 0;
    uint8_t width_given = 0;
    uint32_t width = 0;
    uint32_t implicit = 1;

    uint32_t enable();
    // Also 32 for a width other than 2, 4, 8 or 16.
    uint32_t set(const std::string &value);
    uint32_t disable();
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

uint32_t set_dim_interchange(kernel_transformation_options *options);
uint32_t clear_dim_interchange(kernel_transformation_options *options);

// An optional dimension letter x, y or z, then an optional unsigned
// decimal count with nothing after it: 0, or 32.
uint32_t parse_transformation_value(const std::string &value, uint8_t *dimension_given, uint32_t *dimension,
                                    uint8_t *count_given, uint32_t *count);

} // namespace clcc

#endif
