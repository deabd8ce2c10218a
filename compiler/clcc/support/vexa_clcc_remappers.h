#ifndef VEXA_CLCC_REMAPPERS_H
#define VEXA_CLCC_REMAPPERS_H

// Type remappers of the built-in library link and of the generic
// address-space rewriting, and the pairwise vector join of the shuffle
// lowering.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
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
    // Structs through remap_struct, else rebuilt from their mapped elements;
    // pointers through their pointee (address space kept), arrays and
    // vectors through their hook, else their mapped element. Other types,
    // function types among them, map to themselves.
    llvm::Type *remapType(llvm::Type *type) override;
    // Return and parameter types mapped, the variadic flag kept.
    llvm::FunctionType *remap_function_type(llvm::FunctionType *type);
    virtual llvm::Type *remap_struct(llvm::StructType *type);
    virtual llvm::Type *hook_after_struct(llvm::Type *type);
    virtual llvm::Type *remap_array(llvm::ArrayType *type);
    virtual llvm::Type *remap_vector(llvm::VectorType *type);
    virtual llvm::Type *hook_after_vector(llvm::Type *type);

  private:
    // A struct no hook answers keeps one mapped type for the mapper's life
    // (itself when no element changes), so that every value of the source
    // type gets the same type.
    llvm::StructType *rebuild_struct(llvm::StructType *type);
    llvm::DenseMap<llvm::StructType *, llvm::StructType *> rebuilt_structs;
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

    // A struct whose elements map to other types becomes a new struct of
    // them; else a literal struct the first destination struct of its
    // layout, an identified one the first destination struct of its base
    // name (numeric suffixes cut) and of its layout. None when nothing fits.
    llvm::Type *remap_struct(llvm::StructType *type) override;
    // Structs as remap_struct (unchanged when it finds none), pointers,
    // arrays and vectors through their element types, the rest unchanged.
    llvm::Type *remap(llvm::Type *type);
    llvm::StructType *find_layout_match(llvm::StructType *type);

    llvm::Module &destination;
    llvm::DenseMap<llvm::StructType *, llvm::StructType *> struct_cache;
    std::vector<llvm::StructType *> identified_structs;

  private:
    // A struct reached again through its own elements is left as it is.
    llvm::SmallPtrSet<llvm::StructType *, 8> in_progress;
    // `candidate` has the layout of library struct `type`, element by
    // mapped element.
    bool same_layout(llvm::StructType *type, llvm::StructType *candidate);
};

// The folding of the constant address space into the global one: pointers
// in space 2 become pointers in space 1 (samplers' kept), structs and
// arrays and function types that contain them are rebuilt. Every answer is
// kept in the cache.
class address_space_type_remapper : public llvm::ValueMapTypeRemapper {
  public:
    ~address_space_type_remapper() override;
    llvm::Type *remapType(llvm::Type *type) override;
    // A constant rebuilt with the mapped types, globals taken from `map`.
    llvm::Constant *remap_constant(llvm::Constant *constant, llvm::Module &module, llvm::ValueToValueMapTy &map);
    void remap_operands(llvm::Constant *constant, llvm::Module &module, llvm::ValueToValueMapTy &map,
                        llvm::SmallVectorImpl<llvm::Constant *> &out);

    llvm::DenseMap<llvm::Type *, llvm::Type *> type_cache;
};

// Replaces the values (an even number of vectors of one type) by the
// shuffles that join them two by two, in order.
void join_vector_pairs(llvm::IRBuilder<> &builder, llvm::SmallVectorImpl<llvm::Value *> &values);

} // namespace clcc

#endif
