// Reads of symbol-backed values through the target's symbol address, the
// default buffer and the typed read.

#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace vi = vexa::intrinsic;

// Emits the IR that reads a symbol's storage, at the point where the caller left the builder. Both
// public load overloads meet in one, which sends scalars, vectors and pointers straight to
// load_element and aggregates through load_member. That method recurses through load_struct and
// load_array until it reaches leaves, each a separate typed read at its own byte offset.
// Declarations of the target functions are fetched on first use and kept for later reads, while
// the mode operand is fixed here from the feature words.
symbol_load_builder::symbol_load_builder(llvm::Module &module, const uint32_t features[HWFEAT_FEATURE_WORDS])
    : builder(module.getContext()), module_(module), layout_(module.getDataLayout()),
      resource_mode_(llvm::ConstantInt::get(llvm::Type::getInt32Ty(module.getContext()),
                                            hwfeat_has_feature(features, HWFEAT_SHADER_RESOURCE_TABLES) ? 0 : -1, true))
{
}

llvm::Function *symbol_load_builder::read_declaration(llvm::Type *type)
{
    // The reference points into the map, so the result must be stored before anything else is
    // inserted into reads_; getDeclaration leaves this map alone.
    llvm::Function *&found = reads_[type];
    if (found == nullptr)
        found = vi::getDeclaration(&module_, vi::drovane_ld_uniform_fau, {type});
    return found;
}

llvm::Value *symbol_load_builder::offset_by(llvm::Value *offset, uint64_t bytes)
{
    // A zero step emits no add, so a member at the start reuses the incoming offset value.
    if (bytes == 0)
        return offset;
    return builder.CreateAdd(offset, builder.getInt32(static_cast<uint32_t>(bytes)));
}

llvm::Value *symbol_load_builder::load_element(llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                                               llvm::ArrayRef<llvm::Value *> offsets)
{
    // address_ stands for both declarations: they are fetched together, so buffer_ is set whenever
    // address_ is.
    if (address_ == nullptr) {
        address_ = vi::getDeclaration(&module_, vi::drovane_get_uniform_buffer_offset, {builder.getInt32Ty()});
        buffer_ = vi::getDeclaration(&module_, vi::drovane_default_uniform_buffer);
    }
    llvm::Value *sym = llvm::MetadataAsValue::get(module_.getContext(), symbol);
    if (size == 0)
        size = static_cast<uint32_t>(layout_.getTypeAllocSize(type));
    llvm::Value *address = builder.CreateCall(address_, {sym, builder.getInt32(size)});
    for (llvm::Value *offset : offsets) {
        auto *constant = llvm::dyn_cast<llvm::Constant>(offset);
        // Only a constant zero can be dropped; an offset known only at run time must be added even
        // if it may turn out to be zero.
        if (constant == nullptr || !constant->isNullValue())
            address = builder.CreateAdd(address, offset);
    }
    // A pointer is read as the integer of its own width in its address space and converted back
    // below, so the typed read is not overloaded on a pointer type here.
    llvm::Type *read_type = type->isPointerTy() ? layout_.getIntPtrType(type) : type;
    llvm::Value *buffer = builder.CreateCall(buffer_, {sym});
    llvm::Value *value = builder.CreateCall(read_declaration(read_type), {buffer, address, resource_mode_, sym});
    if (type->isPointerTy())
        value = builder.CreateIntToPtr(value, type);
    return value;
}

llvm::Value *symbol_load_builder::load_member(const char *name, size_t length, llvm::Type *type, uint32_t size,
                                              llvm::MDNode *symbol, llvm::Value *offset)
{
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
        return load_struct(name, length, structure, size, symbol, offset);
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
        return load_array(name, length, array, size, symbol, offset);
    return load_element(type, size, symbol, {offset});
}

llvm::Value *symbol_load_builder::load(const char *name, size_t length, llvm::Type *type, uint32_t size,
                                       llvm::MDNode *symbol, const llvm::Value *const *offsets, size_t count)
{
    llvm::SmallVector<llvm::Value *, 4> list;
    for (size_t i = 0; i < count; i++)
        list.push_back(const_cast<llvm::Value *>(offsets[i]));
    // Anything else is one read, and load_element adds the offsets to the address one at a time; a
    // vector counts as a single element and is not split.
    if (!type->isStructTy() && !type->isArrayTy())
        return load_element(type, size, symbol, list);
    // An aggregate is read at the sum of all offsets, so that a member
    // reached through a chain of address computations is read where it is.
    llvm::Value *offset = builder.getInt32(0);
    for (llvm::Value *next : list) {
        auto *constant = llvm::dyn_cast<llvm::Constant>(next);
        if (constant == nullptr || !constant->isNullValue())
            offset = builder.CreateAdd(offset, next);
    }
    return load_member(name, length, type, size, symbol, offset);
}

llvm::Value *symbol_load_builder::load(llvm::StringRef name, llvm::Type *type, uint32_t size, llvm::MDNode *symbol,
                                       llvm::ArrayRef<llvm::Value *> offsets)
{
    return load(name.data(), name.size(), type, size, symbol, offsets.data(), offsets.size());
}

llvm::Value *symbol_load_builder::load_struct(const char *name, size_t length, llvm::StructType *type, uint32_t size,
                                              llvm::MDNode *symbol, llvm::Value *offset)
{
    llvm::Value *value = llvm::UndefValue::get(type);
    const llvm::StructLayout *layout = layout_.getStructLayout(type);
    for (unsigned i = 0; i < type->getNumElements(); i++) {
        // The offset comes from the struct layout, so padding is skipped: with i32 aligned to 4,
        // an unpacked {i8, i32} is read at offset + 0 and offset + 4.
        llvm::Value *at = offset_by(offset, layout->getElementOffset(i));
        llvm::Value *element = load_member(name, length, type->getElementType(i), size, symbol, at);
        value = builder.CreateInsertValue(value, element, {i});
    }
    return value;
}

llvm::Value *symbol_load_builder::load_array(const char *name, size_t length, llvm::ArrayType *type, uint32_t size,
                                             llvm::MDNode *symbol, llvm::Value *offset)
{
    llvm::Value *value = llvm::UndefValue::get(type);
    // The allocation size includes tail padding, so it is the distance between elements: [3 x i32]
    // is read at offset + 0, + 4 and + 8. An array of length zero emits no read and stays
    // undefined.
    const uint64_t stride = layout_.getTypeAllocSize(type->getElementType());
    for (uint64_t i = 0; i < type->getNumElements(); i++) {
        llvm::Value *at = offset_by(offset, i * stride);
        llvm::Value *element = load_member(name, length, type->getElementType(), size, symbol, at);
        value = builder.CreateInsertValue(value, element, {static_cast<unsigned>(i)});
    }
    return value;
}

} // namespace clcc
