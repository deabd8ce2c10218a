// The built-in library image table and the address-space cast table.

#include "compiler/clcc/binary/vexa_clcc_library.h"

// The library's bitcode, compiled at build time from compiler/clcc/bifl,
// and its size beside it.
extern const unsigned char clccp_bifl_image[];
extern const unsigned long long clccp_bifl_image_size;

namespace clcc {

const std::map<int32_t, builtin_library_image> builtin_library_images = {
    {1, {1, clccp_bifl_image, clccp_bifl_image_size}},
};

const builtin_library_image *find_builtin_library_image(int32_t index)
{
    auto found = builtin_library_images.find(index);
    return found != builtin_library_images.end() ? &found->second : nullptr;
}

const address_space_cast address_space_casts[3] = {
    {"__to_global", 1},
    {"__to_local", 3},
    {"__to_private", 0},
};

} // namespace clcc
