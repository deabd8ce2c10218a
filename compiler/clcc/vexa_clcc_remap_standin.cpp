// Stand-in of the type mappings of the built-in library link until that
// link is written: the hooks answer for structs, arrays and vectors, and
// every other type (and a type no hook answers) maps to itself.

#include "compiler/clcc/vexa_clcc_remappers.h"

namespace clcc {

llvm::Type *bifl_type_remapper::remapType(llvm::Type *type)
{
    llvm::Type *answer = nullptr;
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
        answer = remap_struct(structure);
    else if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
        answer = remap_array(array);
    else if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type))
        answer = remap_vector(vector);
    return answer != nullptr ? answer : type;
}

llvm::FunctionType *bifl_type_remapper::remap_function_type(llvm::FunctionType *type)
{
    llvm::SmallVector<llvm::Type *, 8> params;
    for (llvm::Type *param : type->params())
        params.push_back(remapType(param));
    return llvm::FunctionType::get(remapType(type->getReturnType()), params, type->isVarArg());
}

llvm::Type *address_space_type_remapper::remapType(llvm::Type *type)
{
    auto found = type_cache.find(type);
    return found != type_cache.end() ? found->second : type;
}

} // namespace clcc
