// The folding of constant space into global space, for programs whose
// variables keep pointers to constant space (or constant variables generic
// pointers): every global and function of the module is made again with
// the folded types, so that the objects such pointers reach can join the
// program-scope block.

#include <llvm/ADT/DenseMap.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Operator.h>

#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_psv.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/support/vexa_clcc_remappers.h"

namespace clcc {

namespace {

// Works in three layers: a caching type remapper turns constant-space pointers into global-space
// ones, a constant remapper rebuilds initial values in those types, and the driver copies
// variables and functions with both. The driver first makes the copies empty and records old to
// new in `map`, and only then fills in initial values and bodies, so that these can refer to one
// another in any order. One remapper serves the entire run, because its cache is what keeps a
// rebuilt struct the same type everywhere. The old variables and the emptied old functions are
// still in the module at the end.
const unsigned clccp_global_space = 1;
const unsigned clccp_constant_space = 2;
const unsigned clccp_local_space = 3;

// Samplers are exempt from the folding: their pointer type maps to itself, and a variable holding
// one is not copied.
bool clccp_is_sampler_pointer(const llvm::Type *type)
{
    return classify_opencl_type(type) == opencl_type_sampler;
}

// The caller has computed `to` in full before the store. The recursion inserts into the same map
// and may rehash it, so no reference into the map may be held across a remapType call.
llvm::Type *clccp_cache(llvm::DenseMap<llvm::Type *, llvm::Type *> &cache, llvm::Type *from, llvm::Type *to)
{
    cache[from] = to;
    return to;
}

} // namespace

// Maps a type by recursion, remembering results. With typed pointers, `float addrspace(2)*
// addrspace(1)*` becomes `float addrspace(1)* addrspace(1)*`: the inner pointer moves from 2 to 1
// and the outer one keeps its 1. Spaces other than constant are left alone, so a local pointer
// changes only through what it points at.
llvm::Type *address_space_type_remapper::remapType(llvm::Type *type)
{
    auto found = type_cache.find(type);
    if (found != type_cache.end())
        return found->second;
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
        if (clccp_is_sampler_pointer(pointer))
            return clccp_cache(type_cache, type, type);
        unsigned space =
            pointer->getAddressSpace() == clccp_constant_space ? clccp_global_space : pointer->getAddressSpace();
        if (pointer->isOpaque())
            return clccp_cache(type_cache, type, llvm::PointerType::get(type->getContext(), space));
        llvm::Type *pointee = remapType(pointer->getNonOpaquePointerElementType());
        return clccp_cache(type_cache, type, llvm::PointerType::get(pointee, space));
    }
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
        // Until its members are mapped a struct stands for itself, which
        // ends the walk of one that points at itself.
        type_cache[type] = type;
        if (structure->isOpaque())
            return type;
        llvm::SmallVector<llvm::Type *, 8> members;
        bool changed = false;
        for (llvm::Type *member : structure->elements()) {
            members.push_back(remapType(member));
            changed |= members.back() != member;
        }
        // A struct without folded members keeps its identity; a needless rebuild would give a
        // named struct a second, incompatible type.
        if (!changed)
            return type;
        llvm::StructType *rebuilt = nullptr;
        if (structure->isLiteral()) {
            rebuilt = llvm::StructType::get(type->getContext(), members, structure->isPacked());
        } else {
            // The new struct takes the name over.
            std::string name = structure->getName().str();
            // Struct names are unique within a context: while the old struct still held the name,
            // the new one would get a suffixed one, such as `struct.node.0` for `struct.node`.
            structure->setName("");
            rebuilt = llvm::StructType::create(type->getContext(), members, name, structure->isPacked());
        }
        // The result counts as mapped already, so meeting it again returns at once and cannot
        // rebuild and rename it a second time.
        type_cache[rebuilt] = rebuilt;
        return clccp_cache(type_cache, type, rebuilt);
    }
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
        return clccp_cache(type_cache, type,
                           llvm::ArrayType::get(remapType(array->getElementType()), array->getNumElements()));
    if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
        llvm::SmallVector<llvm::Type *, 8> params;
        for (llvm::Type *param : function->params())
            params.push_back(remapType(param));
        return clccp_cache(type_cache, type,
                           llvm::FunctionType::get(remapType(function->getReturnType()), params, function->isVarArg()));
    }
    return type;
}

// Appends one result for each operand, in operand order, so that callers can use operands[0] as
// the base or source and pass the rest on by position.
void address_space_type_remapper::remap_operands(llvm::Constant *constant, llvm::Module &module,
                                                 llvm::ValueToValueMapTy &map,
                                                 llvm::SmallVectorImpl<llvm::Constant *> &out)
{
    for (llvm::Value *operand : constant->operand_values()) {
        auto *inner = llvm::cast<llvm::Constant>(operand);
        auto found = llvm::isa<llvm::GlobalVariable>(inner) ? map.find(inner) : map.end();
        if (found != map.end() && found->second != nullptr)
            out.push_back(llvm::cast<llvm::Constant>(found->second));
        else
            out.push_back(remap_constant(inner, module, map));
    }
}

// Rebuilds a constant in the folded types, working from its operands upwards. Globals are replaced
// by their entry in `map`, or stay as they are without one, so the copies must be in `map` before
// the first call. The result normally has the remapped type, but an address computation takes its
// type from its rebuilt base, so a caller that needs an exact type has to compare.
llvm::Constant *address_space_type_remapper::remap_constant(llvm::Constant *constant, llvm::Module &module,
                                                            llvm::ValueToValueMapTy &map)
{
    if (llvm::isa<llvm::GlobalValue>(constant)) {
        auto found = map.find(constant);
        return found != map.end() && found->second != nullptr ? llvm::cast<llvm::Constant>(found->second) : constant;
    }
    llvm::Type *type = remapType(constant->getType());
    if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(constant)) {
        llvm::SmallVector<llvm::Constant *, 8> operands;
        remap_operands(constant, module, map, operands);
        // The source type has to agree with what the new base points at, so with typed pointers it
        // is read from the base. A base of `[4 x i32] addrspace(1)*` with indices 0 and 2 gives an
        // `i32 addrspace(1)*`; the base itself is operand 0 and is dropped from the index list.
        if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(expression)) {
            llvm::Constant *base = operands[0];
            auto *base_type = llvm::dyn_cast<llvm::PointerType>(base->getType()->getScalarType());
            llvm::Type *source = base_type != nullptr && !base_type->isOpaque()
                                     ? base_type->getNonOpaquePointerElementType()
                                     : remapType(gep->getSourceElementType());
            return llvm::ConstantExpr::getGetElementPtr(source, base, llvm::makeArrayRef(operands).drop_front(),
                                                        gep->isInBounds());
        }
        // The old opcode may no longer fit once the operand has moved. A cast from space 2 to 1
        // disappears if both sides are now the same type, and becomes a plain bitcast if only the
        // pointee differs; one from 2 to 4 is still an address space cast, now from 1.
        if (expression->getOpcode() == llvm::Instruction::BitCast ||
            expression->getOpcode() == llvm::Instruction::AddrSpaceCast) {
            llvm::Constant *operand = operands[0];
            if (operand->getType() == type)
                return operand;
            if (operand->getType()->isPtrOrPtrVectorTy() && type->isPtrOrPtrVectorTy())
                return llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(operand, type);
            return llvm::ConstantExpr::getBitCast(operand, type);
        }
        return expression->getWithOperands(operands, type);
    }
    if (llvm::isa<llvm::ConstantArray>(constant) || llvm::isa<llvm::ConstantStruct>(constant)) {
        llvm::SmallVector<llvm::Constant *, 8> operands;
        remap_operands(constant, module, map, operands);
        if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
            return llvm::ConstantArray::get(array, operands);
        return llvm::ConstantStruct::get(llvm::cast<llvm::StructType>(type), operands);
    }
    // Zero has no operands to rebuild, so the null value of the new type is enough for aggregates
    // and pointers alike.
    if (llvm::isa<llvm::ConstantAggregateZero>(constant) || llvm::isa<llvm::ConstantPointerNull>(constant))
        return llvm::Constant::getNullValue(type);
    // These hold only integers and floating-point numbers, never a pointer, so folding cannot
    // change their type.
    if (llvm::isa<llvm::ConstantInt>(constant) || llvm::isa<llvm::ConstantFP>(constant) ||
        llvm::isa<llvm::ConstantDataSequential>(constant))
        return constant;
    // Poison is a kind of UndefValue in LLVM and comes out as plain undef as well.
    if (llvm::isa<llvm::UndefValue>(constant))
        return llvm::UndefValue::get(type);
    if (llvm::isa<llvm::ConstantVector>(constant)) {
        // Kept element by element while the elements keep their types.
        llvm::SmallVector<llvm::Constant *, 8> operands;
        remap_operands(constant, module, map, operands);
        bool same = true;
        for (unsigned i = 0; i < operands.size(); i++)
            same &= operands[i]->getType() == constant->getOperand(i)->getType();
        if (same)
            return llvm::ConstantVector::get(operands);
    }
    return llvm::UndefValue::get(type);
}

// Fills `map` with old to new and appends the old functions to `replaced` in module order. The
// later loops walk all of `replaced`, so anything the caller left in it is treated as an old
// function that has an entry in `map`.
void fold_constant_address_space(llvm::Module &module, llvm::ValueToValueMapTy &map,
                                 llvm::SmallVectorImpl<llvm::Function *> &replaced)
{
    address_space_type_remapper remapper;
    std::vector<std::pair<llvm::GlobalVariable *, llvm::GlobalVariable *>> globals; // old, new
    // A snapshot, because the copies are added to the module's own list of globals and would
    // otherwise be visited too.
    std::vector<llvm::GlobalVariable *> old_globals;
    for (llvm::GlobalVariable &global : module.globals())
        old_globals.push_back(&global);
    for (llvm::GlobalVariable *global : old_globals) {
        unsigned space = global->getAddressSpace();
        // Only spaces 1 to 3 are copied. Private variables (0) and the interface symbols in the
        // runtime's space (999) get no entry in `map`, so references to them stay as they are.
        if (clccp_is_sampler_pointer(global->getValueType()) || space < clccp_global_space || space > clccp_local_space)
            continue;
        // Spaces 1 and 2 both give 1, while 3 stays 3. The copy is internal and has no initial
        // value yet, a state the module may not keep: the loop over `globals` below gives it
        // either a value or external linkage.
        auto *copy = new llvm::GlobalVariable(module, remapper.remapType(global->getValueType()), false,
                                              llvm::GlobalValue::InternalLinkage, nullptr, "", nullptr,
                                              llvm::GlobalValue::NotThreadLocal,
                                              space == clccp_local_space ? clccp_local_space : clccp_global_space);
        copy->takeName(global);
        map[global] = copy;
        globals.emplace_back(global, copy);
    }

    // Every old function gives its name up first, so that the copies get
    // the same names.
    std::vector<llvm::Function *> old_functions;
    // Runs parallel to `old_functions`: names[i] is what old_functions[i] was called before its
    // name was cleared.
    std::vector<std::string> names;
    for (llvm::Function &function : module) {
        old_functions.push_back(&function);
        names.push_back(function.getName().str());
    }
    for (llvm::Function *function : old_functions)
        function->setName("");
    const unsigned program_space = module.getDataLayout().getProgramAddressSpace();
    for (size_t i = 0; i < old_functions.size(); i++) {
        llvm::Function *function = old_functions[i];
        auto *type = llvm::cast<llvm::FunctionType>(remapper.remapType(function->getFunctionType()));
        // The old names are gone, so a hit here is a function this loop has put in place, such as
        // a renamed intrinsic. If `llvm.memcpy.p0i8.p2i8.i64` came first and became
        // `llvm.memcpy.p0i8.p1i8.i64`, the old function of that second name reuses the
        // declaration.
        llvm::Function *copy = module.getFunction(names[i]);
        if (copy == nullptr || !copy->isDeclaration() || copy->getFunctionType() != type) {
            copy = llvm::Function::Create(type, function->getLinkage(), program_space, names[i], &module);
            copy->copyAttributesFrom(function);
            // An intrinsic's name spells its pointer spaces: a constant-space
            // one is renamed for global space, and becomes the global-space
            // declaration where the module has that already.
            if (copy->isIntrinsic())
                if (llvm::Optional<llvm::Function *> named = llvm::Intrinsic::remangleIntrinsicFunction(copy)) {
                    // Nothing refers to the copy yet, so it can be erased before `map` learns of
                    // it. Two old intrinsics may thus share one new declaration.
                    copy->eraseFromParent();
                    copy = *named;
                }
        }
        map[function] = copy;
        replaced.push_back(function);
    }

    // Runs after the functions are in `map`, since an initial value may hold the address of a
    // function or of another variable, including a later one.
    for (auto &[old_global, copy] : globals) {
        if (!old_global->hasInitializer()) {
            // Still a declaration, which only external linkage allows.
            copy->setLinkage(llvm::GlobalValue::ExternalLinkage);
            continue;
        }
        llvm::Constant *initializer = remapper.remap_constant(old_global->getInitializer(), module, map);
        // setInitializer demands exactly the variable's value type; a value that came out in
        // another type gives way to zeros.
        if (initializer->getType() == copy->getValueType())
            copy->setInitializer(initializer);
        else
            copy->setInitializer(llvm::Constant::getNullValue(copy->getValueType()));
    }

    // With `map` complete, a call to a function further down the list already finds its copy.
    // Declarations have nothing to clone, and a copy that has a body is not filled twice.
    for (llvm::Function *function : replaced) {
        auto *copy = llvm::cast<llvm::Function>(map[function]);
        if (function->isDeclaration() || !copy->isDeclaration())
            continue;
        bifl_clone_body(*copy, *function, map, llvm::CloneFunctionChangeType::GlobalChanges, remapper);
    }
    // A pass of its own, because cloning reads the old bodies. Dropping them also ends the uses
    // the old functions make of each other, and leaves declarations, which may not keep internal
    // linkage.
    for (llvm::Function *function : replaced) {
        function->dropAllReferences();
        function->setLinkage(llvm::GlobalValue::ExternalLinkage);
    }

    llvm::NamedMDNode *kernels = module.getNamedMetadata("opencl.kernels");
    if (kernels == nullptr)
        return;
    // Read once before the loop, which may append nodes that must not be visited.
    const unsigned count = kernels->getNumOperands();
    for (unsigned i = 0; i < count; i++) {
        llvm::MDNode *node = kernels->getOperand(i);
        if (node == nullptr || node->getNumOperands() == 0)
            continue;
        auto *value = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(node->getOperand(0).get());
        auto *kernel = value != nullptr ? llvm::dyn_cast<llvm::Function>(value->getValue()) : nullptr;
        auto found = kernel != nullptr ? map.find(kernel) : map.end();
        if (found == map.end() || found->second == nullptr)
            continue;
        llvm::Value *copy = found->second;
        // replaceAllUsesWith needs equal types and then updates the node in place, its other
        // operands untouched. A kernel with a `constant float *` parameter has changed its type,
        // so a new node naming the copy is appended and the old node stays.
        if (copy->getType() == kernel->getType())
            kernel->replaceAllUsesWith(copy);
        else
            kernels->addOperand(llvm::MDNode::get(module.getContext(), {llvm::ValueAsMetadata::get(copy)}));
    }
}

} // namespace clcc
