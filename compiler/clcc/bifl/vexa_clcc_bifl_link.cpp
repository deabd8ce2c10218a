// The call-driven link of the built-in library: starting from the
// program's calls, each library function reached is cloned into the
// program once, with the library globals it uses; calls the library cannot
// serve stay declarations for the unresolved-symbol check.

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>

#include <iterator>
#include <memory>
#include <string>

#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

namespace {

// Every global value a constant reaches: aggregates element by element, and
// every operand of a constant expression, so that a global inside a cast of
// an address computation is reached as well.
void clccp_collect_constant(const llvm::Constant *constant, llvm::SetVector<llvm::GlobalValue *> &out,
                            llvm::SmallPtrSetImpl<const llvm::Constant *> &seen)
{
    if (!seen.insert(constant).second)
        return;
    if (auto *global = llvm::dyn_cast<llvm::GlobalValue>(constant)) {
        out.insert(const_cast<llvm::GlobalValue *>(global));
        return;
    }
    for (const llvm::Use &operand : constant->operands())
        if (auto *inner = llvm::dyn_cast<llvm::Constant>(operand.get()))
            clccp_collect_constant(inner, out, seen);
}

void clccp_collect_metadata(const llvm::Metadata *metadata, llvm::SetVector<llvm::GlobalValue *> &out,
                            llvm::SmallPtrSetImpl<const llvm::Metadata *> &seen_nodes,
                            llvm::SmallPtrSetImpl<const llvm::Constant *> &seen_constants)
{
    if (metadata == nullptr || !seen_nodes.insert(metadata).second)
        return;
    if (auto *value = llvm::dyn_cast<llvm::ConstantAsMetadata>(metadata)) {
        clccp_collect_constant(value->getValue(), out, seen_constants);
        return;
    }
    if (auto *node = llvm::dyn_cast<llvm::MDNode>(metadata))
        for (const llvm::MDOperand &operand : node->operands())
            clccp_collect_metadata(operand.get(), out, seen_nodes, seen_constants);
}

// The global variables among `reached` that `map` does not hold yet.
void clccp_unmapped_variables(const llvm::SetVector<llvm::GlobalValue *> &reached, const llvm::ValueToValueMapTy &map,
                              llvm::SetVector<llvm::GlobalVariable *> &out)
{
    for (llvm::GlobalValue *global : reached)
        if (auto *variable = llvm::dyn_cast<llvm::GlobalVariable>(global))
            if (map.count(variable) == 0)
                out.insert(variable);
}

// The program function for library function `lib` (mapped types), or none
// when the program has that name for something of another type.
llvm::Function *clccp_program_copy(llvm::Module &program, llvm::Function &lib, bifl_struct_remapper &mapper)
{
    llvm::SmallVector<llvm::Type *, 8> params;
    for (llvm::Type *param : lib.getFunctionType()->params())
        params.push_back(mapper.remap(param));
    llvm::FunctionType *type =
        llvm::FunctionType::get(mapper.remap(lib.getReturnType()), params, lib.getFunctionType()->isVarArg());
    // A program name of another type would come back as a cast, which no
    // call can take: such calls stay unresolved.
    return llvm::dyn_cast<llvm::Function>(program.getOrInsertFunction(lib.getName(), type).getCallee());
}

// The link's entry for `value` when it names a program copy. LLVM's value
// mapper records what it finds nowhere (a library function an initial
// value points at) as mapping to itself, which is no copy to call.
llvm::ValueToValueMapTy::iterator clccp_program_entry(llvm::ValueToValueMapTy &map, const llvm::Value *value,
                                                      const llvm::Module &program)
{
    auto found = map.find(value);
    if (found == map.end())
        return found;
    auto *global = llvm::dyn_cast_or_null<llvm::GlobalValue>(static_cast<llvm::Value *>(found->second));
    return global != nullptr && global->getParent() == &program ? found : map.end();
}

// Points the call at `target` when the types agree; false otherwise.
bool clccp_redirect(llvm::CallBase &call, llvm::Value *target)
{
    auto *function = llvm::dyn_cast_or_null<llvm::Function>(target);
    if (function == nullptr || function->getFunctionType() != call.getFunctionType())
        return false;
    call.setCalledOperand(function);
    return true;
}

// A call of `function` that still names a function of another module.
bool clccp_calls_outside(const llvm::Function &function, const llvm::Module &program)
{
    for (const llvm::BasicBlock &block : function)
        for (const llvm::Instruction &instruction : block)
            if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
                if (auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand()))
                    if (callee->getParent() != &program)
                        return true;
    return false;
}

void clccp_clone_body(llvm::Function &lib, llvm::Function &copy, llvm::Module &program, llvm::Module &library,
                      llvm::ValueToValueMapTy &map, bifl_struct_remapper &mapper)
{
    llvm::SetVector<llvm::GlobalValue *> reached;
    llvm::SmallPtrSet<const llvm::Constant *, 32> seen;
    for (llvm::BasicBlock &block : lib)
        for (llvm::Instruction &instruction : block)
            for (llvm::Value *operand : instruction.operand_values())
                if (auto *constant = llvm::dyn_cast<llvm::Constant>(operand))
                    clccp_collect_constant(constant, reached, seen);
    llvm::SetVector<llvm::GlobalVariable *> globals;
    clccp_unmapped_variables(reached, map, globals);
    for (llvm::GlobalVariable *global : globals)
        if (map.count(global) == 0)
            bifl_link_global(program, map, mapper, *global);

    // The clone's own map holds what the link has made of the globals and
    // functions the body names; LLVM's mapper adds the rest there (and
    // maps what it does not find to itself, which must not reach the
    // link's map).
    llvm::ValueToValueMapTy local;
    for (llvm::GlobalValue *global : reached) {
        auto found = map.find(global);
        if (found != map.end() && found->second != nullptr)
            local[global] = found->second;
    }
    bifl_clone_body(copy, lib, local, llvm::CloneFunctionChangeType::DifferentModule, mapper);
    noop_value_hook(&copy);
    bifl_resolve_calls(copy, program, library, map, mapper, true);
    // A call left pointing into the library (its name is the program's
    // with another type, or a body did not read) cannot stay: the function
    // is not linked then and remains a declaration, unresolved like a call
    // the library cannot serve.
    if (clccp_calls_outside(copy, program))
        copy.deleteBody();
}

} // namespace

int32_t bifl_library_key(const compiler_create_record &record)
{
    return record.api_kind == 2 && record.address_bits == 64 ? 1 : 2;
}

llvm::Module *bifl_load_library(shared_context &cache, int32_t key)
{
    const builtin_library_image *image = find_builtin_library_image(key);
    if (image == nullptr || image->module_slot >= std::size(cache.library_modules))
        return nullptr;
    llvm::Module *&slot = cache.library_modules[image->module_slot];
    if (slot != nullptr)
        return slot;
    std::unique_ptr<llvm::Module> module = parse_builtin_library_image(*image, cache.context);
    if (module != nullptr) {
        delete slot;
        slot = module.release();
    }
    return slot;
}

llvm::Module *get_bifl_module(shared_context &context, uint32_t index)
{
    return index <= static_cast<uint32_t>(INT32_MAX) ? bifl_load_library(context, static_cast<int32_t>(index))
                                                     : nullptr;
}

void bifl_collect_constant_globals(const llvm::Constant *constant, const llvm::ValueToValueMapTy &map,
                                   llvm::SetVector<llvm::GlobalVariable *> &out)
{
    llvm::SetVector<llvm::GlobalValue *> reached;
    llvm::SmallPtrSet<const llvm::Constant *, 16> seen;
    clccp_collect_constant(constant, reached, seen);
    clccp_unmapped_variables(reached, map, out);
}

void bifl_collect_metadata_globals(const llvm::MDNode *node, const llvm::ValueToValueMapTy &map,
                                   llvm::SetVector<llvm::GlobalVariable *> &out)
{
    llvm::SetVector<llvm::GlobalValue *> reached;
    llvm::SmallPtrSet<const llvm::Metadata *, 16> seen_nodes;
    llvm::SmallPtrSet<const llvm::Constant *, 16> seen_constants;
    clccp_collect_metadata(node, reached, seen_nodes, seen_constants);
    clccp_unmapped_variables(reached, map, out);
}

llvm::GlobalVariable *bifl_link_global(llvm::Module &program, llvm::ValueToValueMapTy &map,
                                       bifl_struct_remapper &mapper, llvm::GlobalVariable &global)
{
    auto known = map.find(&global);
    if (known != map.end() && known->second != nullptr)
        return llvm::dyn_cast<llvm::GlobalVariable>(known->second);
    llvm::Type *type = mapper.remap(global.getValueType());
    // A second link into the same module (the relink after the kernel
    // transformations) meets the globals of the first under their names.
    llvm::GlobalVariable *copy = program.getGlobalVariable(global.getName(), true);
    if (copy != nullptr &&
        (copy->getValueType() != type || copy->getAddressSpace() != global.getAddressSpace() ||
         copy->isConstant() != global.isConstant() || copy->hasLocalLinkage() != global.hasLocalLinkage()))
        copy = nullptr;
    if (copy == nullptr) {
        copy =
            new llvm::GlobalVariable(program, type, global.isConstant(), global.getLinkage(), nullptr, global.getName(),
                                     nullptr, global.getThreadLocalMode(), global.getAddressSpace(), false);
        copy->setAlignment(global.getAlign());
    } else if (copy->isDeclaration() && !global.isDeclaration()) {
        copy->setLinkage(global.getLinkage());
    }
    map[&global] = copy;
    if (global.isDeclaration() || !copy->isDeclaration())
        return copy;
    llvm::SetVector<llvm::GlobalVariable *> reached;
    bifl_collect_constant_globals(global.getInitializer(), map, reached);
    for (llvm::GlobalVariable *other : reached)
        if (map.count(other) == 0)
            bifl_link_global(program, map, mapper, *other);
    llvm::Constant *initializer = llvm::MapValue(global.getInitializer(), map, llvm::RF_None, &mapper);
    if (initializer != nullptr && initializer->getType() == copy->getValueType())
        copy->setInitializer(initializer);
    return copy;
}

void bifl_resolve_calls(llvm::Function &function, llvm::Module &program, llvm::Module &library,
                        llvm::ValueToValueMapTy &map, bifl_struct_remapper &mapper, bool recursed)
{
    if (llvm::Error error = function.materialize()) {
        llvm::consumeError(std::move(error));
        return;
    }
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
            auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction);
            auto *callee = call != nullptr ? llvm::dyn_cast<llvm::Function>(call->getCalledOperand()) : nullptr;
            if (callee == nullptr || (!callee->isDeclaration() && callee->getParent() == &program))
                continue;
            const std::string name = callee->getName().str();
            llvm::Function *lib = library.getFunction(name);
            auto mapped = clccp_program_entry(map, callee, program);
            if (mapped == map.end() && lib != nullptr)
                mapped = clccp_program_entry(map, lib, program);
            if (mapped != map.end()) {
                clccp_redirect(*call, mapped->second);
                // An internal function the program called first has only a
                // declaration; library code reaching it brings its body.
                auto *copy = llvm::dyn_cast<llvm::Function>(mapped->second);
                if (recursed && lib != nullptr && lib->hasLocalLinkage() && !lib->isDeclaration() && copy != nullptr &&
                    copy->isDeclaration() && call->getCalledOperand() == copy) {
                    if (llvm::Error error = lib->materialize()) {
                        llvm::consumeError(std::move(error));
                        return;
                    }
                    clccp_clone_body(*lib, *copy, program, library, map, mapper);
                }
                continue;
            }
            if ((lib == nullptr || lib->isDeclaration()) &&
                (llvm::StringRef(name).contains("Dv") || llvm::StringRef(name).contains(".v"))) {
                std::string generic_name;
                uint32_t width = bifl_width_generic_name(name, generic_name);
                llvm::Function *generic = width != 0 ? library.getFunction(generic_name) : nullptr;
                if (generic != nullptr && library.getFunction(name) == nullptr) {
                    bifl_width_remapper widths(width);
                    llvm::Function *made =
                        llvm::Function::Create(widths.remap_function_type(generic->getFunctionType()),
                                               llvm::GlobalValue::ExternalLinkage, name, &library);
                    made->copyAttributesFrom(callee);
                }
                llvm::Function *specialised = bifl_specialise_width(name, library);
                lib = specialised != nullptr ? specialised : library.getFunction(name);
            }
            if (lib == nullptr)
                continue;
            if (llvm::Error error = lib->materialize()) {
                llvm::consumeError(std::move(error));
                return;
            }
            llvm::Function *copy = clccp_program_copy(program, *lib, mapper);
            if (copy == nullptr || copy->getFunctionType() != call->getFunctionType())
                continue;
            // A function the program defines itself keeps its body and its
            // attributes.
            const bool fill = copy->isDeclaration();
            if (fill)
                copy->setAttributes(lib->getAttributes());
            map[lib] = copy;
            call->setCalledOperand(copy);
            if (fill && !lib->isDeclaration() && (recursed || !lib->hasLocalLinkage()))
                clccp_clone_body(*lib, *copy, program, library, map, mapper);
        }
}

uint32_t bifl_link(llvm::Module &program, llvm::Module &library)
{
    llvm::ValueToValueMapTy map(128);
    bifl_struct_remapper mapper(program);
    // Functions made while the loop runs are visited too.
    for (auto function = program.begin(); function != program.end(); ++function)
        bifl_resolve_calls(*function, program, library, map, mapper, false);
    for (llvm::NamedMDNode &node : library.named_metadata()) {
        if (node.getName() == "llvm.module.flags")
            continue;
        llvm::NamedMDNode *target = program.getOrInsertNamedMetadata(node.getName());
        for (llvm::MDNode *operand : node.operands()) {
            llvm::SetVector<llvm::GlobalVariable *> globals;
            bifl_collect_metadata_globals(operand, map, globals);
            for (llvm::GlobalVariable *global : globals)
                if (map.count(global) == 0)
                    bifl_link_global(program, map, mapper, *global);
            target->addOperand(llvm::MapMetadata(operand, map, llvm::RF_None, &mapper));
        }
    }
    return 0;
}

} // namespace clcc
