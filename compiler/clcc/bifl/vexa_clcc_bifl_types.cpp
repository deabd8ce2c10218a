// The type mapping of the built-in library link: library struct types onto
// the program's, and the generic rebuild the width specialisation and the
// struct mapping fall back on.

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/TypeFinder.h>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/support/vexa_clcc_remappers.h"

namespace clcc {

llvm::Type *bifl_type_remapper::remapType(llvm::Type *type)
{
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
        if (llvm::Type *answer = remap_struct(structure))
            return answer;
        return rebuild_struct(structure);
    }
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
        if (pointer->isOpaque())
            return type;
        return llvm::PointerType::get(remapType(pointer->getNonOpaquePointerElementType()), pointer->getAddressSpace());
    }
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type)) {
        if (llvm::Type *answer = remap_array(array))
            return answer;
        return llvm::ArrayType::get(remapType(array->getElementType()), array->getNumElements());
    }
    if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type)) {
        if (llvm::Type *answer = remap_vector(vector))
            return answer;
        return llvm::VectorType::get(remapType(vector->getElementType()), vector->getElementCount());
    }
    return type;
}

llvm::StructType *bifl_type_remapper::rebuild_struct(llvm::StructType *type)
{
    auto found = rebuilt_structs.find(type);
    if (found != rebuilt_structs.end())
        return found->second;
    // Until its elements are mapped the struct stands for itself, which
    // ends the walk of a struct that points at itself.
    rebuilt_structs[type] = type;
    llvm::SmallVector<llvm::Type *, 8> elements;
    bool changed = false;
    for (llvm::Type *element : type->elements()) {
        elements.push_back(remapType(element));
        changed |= elements.back() != element;
    }
    if (!changed)
        return type;
    // A literal struct stays literal: intrinsics and instructions that give
    // one (overflow arithmetic, cmpxchg) expect exactly that.
    llvm::StructType *rebuilt =
        type->isLiteral() ? llvm::StructType::get(type->getContext(), elements, type->isPacked())
                          : llvm::StructType::create(type->getContext(), elements, type->getName(), type->isPacked());
    rebuilt_structs[type] = rebuilt;
    return rebuilt;
}

llvm::FunctionType *bifl_type_remapper::remap_function_type(llvm::FunctionType *type)
{
    llvm::SmallVector<llvm::Type *, 8> params;
    for (llvm::Type *param : type->params())
        params.push_back(remapType(param));
    return llvm::FunctionType::get(remapType(type->getReturnType()), params, type->isVarArg());
}

llvm::StringRef bifl_struct_base_name(llvm::StringRef name)
{
    llvm::StringRef base = name;
    size_t dot = base.rfind('.');
    while (dot != llvm::StringRef::npos && dot > 0 && !base.endswith(".") && llvm::isDigit(base[dot + 1])) {
        base = base.take_front(dot);
        dot = base.rfind('.');
    }
    return base;
}

llvm::Type *bifl_struct_remapper::remap(llvm::Type *type)
{
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
        llvm::Type *answer = remap_struct(structure);
        return answer != nullptr ? answer : type;
    }
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
        if (pointer->isOpaque())
            return type;
        return llvm::PointerType::get(remap(pointer->getNonOpaquePointerElementType()), pointer->getAddressSpace());
    }
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
        return llvm::ArrayType::get(remap(array->getElementType()), array->getNumElements());
    if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type))
        return llvm::VectorType::get(remap(vector->getElementType()), vector->getElementCount());
    return type;
}

llvm::StructType *bifl_struct_remapper::find_layout_match(llvm::StructType *type)
{
    llvm::TypeFinder structs;
    structs.run(destination, false);
    for (llvm::StructType *candidate : structs)
        if (candidate->isLayoutIdentical(type))
            return candidate;
    return nullptr;
}

bool bifl_struct_remapper::same_layout(llvm::StructType *type, llvm::StructType *candidate)
{
    // A library struct used only through pointers fits any of its name.
    if (type->isOpaque())
        return true;
    if (candidate->isOpaque() || candidate->isPacked() != type->isPacked() ||
        candidate->getNumElements() != type->getNumElements())
        return false;
    // Elements are compared as mapped with `type` taken for `candidate`, so
    // that a struct pointing at itself meets the program's; what that
    // mapping cached goes again when the candidate does not fit.
    llvm::DenseMap<llvm::StructType *, llvm::StructType *> saved = struct_cache;
    struct_cache[type] = candidate;
    for (unsigned i = 0; i < type->getNumElements(); i++)
        if (remap(type->getElementType(i)) != candidate->getElementType(i)) {
            struct_cache = std::move(saved);
            return false;
        }
    return true;
}

llvm::Type *bifl_struct_remapper::remap_struct(llvm::StructType *type)
{
    auto found = struct_cache.find(type);
    if (found != struct_cache.end())
        return found->second;
    if (!in_progress.insert(type).second)
        return nullptr;
    llvm::StructType *answer = nullptr;
    if (!type->isOpaque()) {
        llvm::SmallVector<llvm::Type *, 8> elements;
        bool changed = false;
        for (llvm::Type *element : type->elements()) {
            elements.push_back(remap(element));
            changed |= elements.back() != element;
        }
        if (changed)
            answer = type->isLiteral()
                         ? llvm::StructType::get(type->getContext(), elements, type->isPacked())
                         : llvm::StructType::create(type->getContext(), elements, type->getName(), type->isPacked());
    }
    if (answer == nullptr && type->isLiteral()) {
        answer = find_layout_match(type);
    } else if (answer == nullptr && type->hasName()) {
        // An unnamed identified struct has no name to be matched by.
        llvm::StringRef base = bifl_struct_base_name(type->getName());
        auto fits = [&](llvm::StructType *candidate) {
            return bifl_struct_base_name(candidate->getName()) == base && same_layout(type, candidate);
        };
        for (llvm::StructType *candidate : identified_structs)
            if (fits(candidate)) {
                answer = candidate;
                break;
            }
        // The program may have gained structs since the snapshot (globals and
        // clones of this link).
        if (answer == nullptr)
            for (llvm::StructType *candidate : destination.getIdentifiedStructTypes())
                if (fits(candidate)) {
                    answer = candidate;
                    break;
                }
    }
    in_progress.erase(type);
    if (answer != nullptr)
        struct_cache[type] = answer;
    return answer;
}

} // namespace clcc
