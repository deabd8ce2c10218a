#ifndef VEXA_CLCC_LIBRARY_H
#define VEXA_CLCC_LIBRARY_H

// Two constant tables of the compiler: the embedded built-in library images
// by library index, and the address-space cast built-ins the kernel
// lowering rewrites.

#include <stdint.h>

#include <map>
#include <memory>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace clcc {

struct builtin_library_image {
    uint32_t module_slot; // of the shared context's library slots
    const uint8_t *image; // LLVM bitcode, read-only data of the driver
    uint64_t size;
};

// Index 1 (architecture 2, 64-bit addresses) only.
extern const std::map<int32_t, builtin_library_image> builtin_library_images;

// The image of a library index, found by the exact index; NULL when the
// index has none.
const builtin_library_image *find_builtin_library_image(int32_t index);

// The module of an image in `context`, read in place: function bodies stay
// in the image until they are first materialised. NULL when the image does
// not read (its error is dropped). The image is the build's own output, so
// LLVM's reader takes it without the guard that application bitcode needs.
std::unique_ptr<llvm::Module> parse_builtin_library_image(const builtin_library_image &image,
                                                          llvm::LLVMContext &context);

struct address_space_cast {
    const char *name;
    uint32_t address_space;
};
// "__to_global" 1, "__to_local" 3, "__to_private" 0.
extern const address_space_cast address_space_casts[3];

} // namespace clcc

#endif
