#ifndef VEXA_CLCC_REMAPPERS_H
#define VEXA_CLCC_REMAPPERS_H

// Type remappers of the built-in library link and of the generic
// address-space rewriting, and the pairwise vector join of the shuffle
// lowering.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

#include <vector>

namespace clcc {

// Maps types for value mapping and cloning; the hooks answer a type to use
// unchanged, or none to let the mapping build the mapped type itself.
class bifl_type_remapper : public llvm::ValueMapTypeRemapper {
  public:
    ~bifl_type_remapper() override = default;
    llvm::Type *remapType(llvm::Type *type) override;
    llvm::FunctionType *remap_function_type(llvm::FunctionType *type);
    virtual llvm::Type *remap_struct(llvm::StructType *type);
    virtual llvm::Type *hook_after_struct(llvm::Type *type);
    virtual llvm::Type *remap_array(llvm::ArrayType *type);
    virtual llvm::Type *remap_vector(llvm::VectorType *type);
    virtual llvm::Type *hook_after_vector(llvm::Type *type);
};

// Puts `width` lanes or elements in place of 5 (the width found in a
// built-in's mangled name), without mapping the element type.
class bifl_width_remapper : public bifl_type_remapper {
  public:
    explicit bifl_width_remapper(uint32_t width_in) : width(width_in) {}
    ~bifl_width_remapper() override {}
    llvm::Type *remap_array(llvm::ArrayType *type) override;
    llvm::Type *remap_vector(llvm::VectorType *type) override;

    uint32_t width;
};

// Maps the library's struct types onto those of the destination module.
class bifl_struct_remapper : public bifl_type_remapper {
  public:
    explicit bifl_struct_remapper(llvm::Module &destination_module);
    ~bifl_struct_remapper() override;

    llvm::Module &destination;
    llvm::DenseMap<llvm::StructType *, llvm::StructType *> struct_cache;
    std::vector<llvm::StructType *> identified_structs;
};

// The types of the generic address-space rewriting.
class address_space_type_remapper : public llvm::ValueMapTypeRemapper {
  public:
    ~address_space_type_remapper() override;
    llvm::Type *remapType(llvm::Type *type) override;

    llvm::DenseMap<llvm::Type *, llvm::Type *> type_cache;
};

// Replaces the values (an even number of vectors of one type) by the
// shuffles that join them two by two, in order.
void join_vector_pairs(llvm::IRBuilder<> &builder, llvm::SmallVectorImpl<llvm::Value *> &values);

} // namespace clcc

#endif
