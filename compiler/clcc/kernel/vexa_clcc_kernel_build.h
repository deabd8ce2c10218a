#ifndef VEXA_CLCC_KERNEL_BUILD_H
#define VEXA_CLCC_KERNEL_BUILD_H

// The variant build of a kernel: every variant function of the kernel's
// private program copy is extracted into a per-kernel module of its own,
// with images and samplers as 32-bit handles, given its interface and
// compiled to a code object (clcc::kernel::build_variants and
// clcc::kernel::compile_variant, in vexa_clcc_kernel_build.cpp).

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

#include <string>

#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"

namespace llvm {
class Module;
class StructType;
class Type;
namespace legacy {
class PassManagerBase;
} // namespace legacy
} // namespace llvm

namespace clcc {

class target_config;

// The dump requests of a variant compile, bits of the configuration's emit
// mask: the per-kernel module printed as IR, its assembly written to a
// file beside the dump path.
enum : uint32_t {
    VARIANT_DUMP_MODULE = 128,
    VARIANT_DUMP_ASSEMBLY = 256,
};

// Images and samplers become i32 handles, pointers to them pointers to
// i32 in the same address space, and structures holding them structures of
// the remapped members; every other type stays.
class opencl_type_remapper : public llvm::ValueMapTypeRemapper {
  public:
    llvm::Type *remapType(llvm::Type *type) override;

  private:
    llvm::DenseMap<llvm::StructType *, llvm::StructType *> structures_;
};

// The pruned program copy into the per-kernel module `target`: its data
// layout and triple, every global without its initializer and every
// function with remapped types (mapped in `map`), then the initializers,
// the named metadata and the function bodies; an image or sampler
// parameter loses the attributes it had as a pointer. Each body's inline
// samplers are lowered, numbered across the module. 0, or 2 when a sampler
// cannot be lowered (the copying stops there).
uint32_t extract_kernel_module(llvm::Module &clone, llvm::Module &target, llvm::ValueToValueMapTy &map,
                               interface_allocator &allocator);

// The assembly dump file of `function`: the dump path's directory and
// file name without its last extension, then "." `function` ".s". The dump
// path is the first input file, else the output file.
std::string variant_dump_path(const target_config &config, llvm::StringRef function);

// The library information of the configuration's target (no library
// function for the own architectures) as the manager's first pass.
void add_target_library_info(llvm::legacy::PassManagerBase &manager, const target_config &config);

} // namespace clcc

#endif
