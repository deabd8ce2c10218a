#ifndef VEXA_CLCC_VARIANT_H
#define VEXA_CLCC_VARIANT_H

// The layout of a kernel variant: the per-dimension factors by which each
// work-item does the work of several, and the interchange of two
// dimensions; and its key text, stored with the variant in program
// binaries ("" for the identity, else for example 2_1_1, i10 or 4_1_1_i01).

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace clcc {

struct variant_layout {
    uint64_t x = 1;
    uint64_t y = 1;
    uint64_t z = 1;
    bool interchange = false;
    uint32_t first = 0;
    uint32_t second = 0;

    std::string to_string() const;
    // Whether the key is well formed; the layout holds the identity before
    // the call. Factors read before a fault stay stored.
    bool parse(const char *key, size_t length);
    // All three factors 1; the interchange is not looked at.
    bool is_identity() const { return x == 1 && y == 1 && z == 1; }
};

} // namespace clcc

#endif
