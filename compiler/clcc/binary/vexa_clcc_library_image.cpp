// The built-in library image read into a module.

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include "compiler/clcc/binary/vexa_clcc_library.h"

namespace clcc {

std::unique_ptr<llvm::Module> parse_builtin_library_image(const builtin_library_image &image,
                                                          llvm::LLVMContext &context)
{
    // The bytes are read-only data of the driver and outlive every module
    // read from them, which keeps pointing at them for its lazy bodies.
    llvm::StringRef bytes(reinterpret_cast<const char *>(image.image), image.size);
    llvm::Expected<std::unique_ptr<llvm::Module>> module =
        llvm::getLazyBitcodeModule(llvm::MemoryBufferRef(bytes, ""), context);
    if (!module) {
        llvm::consumeError(module.takeError());
        return nullptr;
    }
    return std::move(*module);
}

} // namespace clcc
