// Stand-in of the built-in library loader until the library's linker
// brings its own: the image of the index, read on first request into the
// slot the image table names and kept there; none for an index without an
// image.

#include "compiler/clcc/vexa_clcc_library.h"
#include "compiler/clcc/vexa_clcc_registry.h"

namespace clcc {

llvm::Module *get_bifl_module(shared_context &context, uint32_t index)
{
    const builtin_library_image *image = find_builtin_library_image(static_cast<int32_t>(index));
    if (image == nullptr || image->module_slot >= 2)
        return nullptr;
    llvm::Module *&slot = context.library_modules[image->module_slot];
    if (slot == nullptr)
        slot = parse_builtin_library_image(*image, context.context).release();
    return slot;
}

} // namespace clcc
