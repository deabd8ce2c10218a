// The setters the option parser calls for the kernel transformations.

#include "compiler/clcc/support/vexa_clcc_transform_options.h"

namespace clcc {

namespace {

constexpr uint32_t clccp_refused = 32;

} // namespace

uint32_t parse_transformation_value(const std::string &value, uint8_t *dimension_given, uint32_t *dimension,
                                    uint8_t *count_given, uint32_t *count)
{
    size_t at = 0;
    if (!value.empty() && value[0] >= 'x' && value[0] <= 'z') {
        *dimension_given = 1;
        *dimension = static_cast<uint32_t>(value[0] - 'x');
        at = 1;
    } else {
        *dimension_given = 0;
    }
    if (at == value.size()) {
        *count_given = 0;
        *count = 0;
        return 0;
    }
    *count_given = 1;
    uint64_t read = 0;
    size_t digits = 0;
    bool fits = true;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
        read = read * 10 + static_cast<uint32_t>(value[at] - '0');
        // A count past 32 bits would otherwise wrap to a small one.
        if (read > UINT32_MAX) {
            fits = false;
            read = UINT32_MAX;
        }
        at++;
        digits++;
    }
    *count = static_cast<uint32_t>(read);
    return digits != 0 && fits && at == value.size() ? 0 : clccp_refused;
}

uint32_t kernel_unroller_options::enable(uint8_t strided_copies)
{
    if (enabled && implicit == 0)
        return clccp_refused;
    enabled = 1;
    dimension_given = 0;
    dimension = 0;
    factor_given = 0;
    factor = 0;
    strided = strided_copies;
    implicit = 0;
    return 0;
}

uint32_t kernel_unroller_options::set(const std::string &value, uint8_t strided_copies)
{
    if (enabled && implicit == 0)
        return clccp_refused;
    strided = strided_copies;
    enabled = 1;
    implicit = 0;
    return parse_transformation_value(value, &dimension_given, &dimension, &factor_given, &factor);
}

uint32_t kernel_unroller_options::disable()
{
    enabled = 0;
    return 0;
}

uint32_t kernel_vectorizer_options::enable()
{
    if (enabled && implicit == 0)
        return clccp_refused;
    enabled = 1;
    dimension_given = 0;
    dimension = 0;
    width_given = 0;
    width = 0;
    implicit = 0;
    return 0;
}

uint32_t kernel_vectorizer_options::set(const std::string &value)
{
    if (enabled && implicit == 0)
        return clccp_refused;
    enabled = 1;
    implicit = 0;
    uint32_t status = parse_transformation_value(value, &dimension_given, &dimension, &width_given, &width);
    if (status != 0)
        return status;
    if (width_given && width != 2 && width != 4 && width != 8 && width != 16)
        return clccp_refused;
    return 0;
}

uint32_t kernel_vectorizer_options::disable()
{
    enabled = 0;
    return 0;
}

uint32_t set_dim_interchange(kernel_transformation_options *options)
{
    options->dim_interchange = 1;
    return 0;
}

uint32_t clear_dim_interchange(kernel_transformation_options *options)
{
    options->dim_interchange = 0;
    return 0;
}

} // namespace clcc
