#ifndef BIFL_CALL_PROGRAM_H
#define BIFL_CALL_PROGRAM_H

// Programs that call the built-in library's exported names: the names of
// the library's manifest by family, each width-generic one at every OpenCL
// width, and the calls themselves.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The names `manifest` lists under the headers of `families`; every name
// it lists when `families` is empty.
inline std::vector<std::string> bifl_manifest_names(const char *manifest, const std::set<std::string> &families)
{
    std::ifstream in(manifest);
    std::vector<std::string> names;
    bool ours = families.empty();
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0)
            ours = families.empty() || families.count(line.substr(2)) != 0;
        else if (ours && !line.empty() && line[0] != '#')
            names.push_back(line);
    }
    return names;
}

// A type with its 5-lane vectors (also behind pointers) given `width` lanes.
inline llvm::Type *bifl_at_width(llvm::Type *type, unsigned width)
{
    if (auto *v = llvm::dyn_cast<llvm::FixedVectorType>(type))
        return v->getNumElements() == 5 ? llvm::FixedVectorType::get(v->getElementType(), width) : type;
    if (auto *p = llvm::dyn_cast<llvm::PointerType>(type))
        return llvm::PointerType::get(bifl_at_width(p->getPointerElementType(), width), p->getAddressSpace());
    return type;
}

// A mangled name with its 5-lane vectors given `width` lanes.
inline std::string bifl_at_width_name(std::string name, unsigned width)
{
    const std::string lanes = "Dv" + std::to_string(width) + "_";
    for (size_t at = name.find("Dv5_"); at != std::string::npos; at = name.find("Dv5_", at + lanes.size()))
        name.replace(at, 4, lanes);
    return name;
}

using bifl_call_list = std::vector<std::pair<std::string, llvm::FunctionType *>>;

// Each of `names` with the library's type, and each width-generic one also
// at widths 2, 3, 4, 8 and 16 (width 1 is the scalar names' own). A name
// the library does not define fails the test and is left out.
inline bifl_call_list bifl_calls_at_every_width(const llvm::Module &library, const std::vector<std::string> &names)
{
    bifl_call_list calls;
    for (const std::string &name : names) {
        const llvm::Function *f = library.getFunction(name);
        if (f == nullptr || f->isDeclaration()) {
            ADD_FAILURE() << name << " is not defined by the library";
            continue;
        }
        calls.emplace_back(name, f->getFunctionType());
        if (name.find("Dv5_") == std::string::npos)
            continue;
        // A family with bodies of its own per width (the geometric ones)
        // is not width-generic: its 5-lane body serves width 5 only.
        const unsigned widths[] = {2, 3, 4, 8, 16};
        std::vector<std::string> specialised;
        for (unsigned width : widths)
            specialised.push_back(bifl_at_width_name(name, width));
        // (Widths the linker made earlier are linkonce_odr, not the library's own.)
        bool fixed = false;
        for (const std::string &other : specialised) {
            const llvm::Function *g = library.getFunction(other);
            fixed = fixed || (g != nullptr && !g->isDeclaration() && g->hasExternalLinkage());
        }
        if (fixed)
            continue;
        llvm::FunctionType *type = f->getFunctionType();
        for (size_t i = 0; i < specialised.size(); i++) {
            std::vector<llvm::Type *> params;
            for (llvm::Type *param : type->params())
                params.push_back(bifl_at_width(param, widths[i]));
            calls.emplace_back(specialised[i], llvm::FunctionType::get(bifl_at_width(type->getReturnType(), widths[i]),
                                                                       params, type->isVarArg()));
        }
    }
    return calls;
}

// The value a call passes for a parameter of `type` to the built-in `name`.
using bifl_argument_maker = std::function<llvm::Value *(const std::string &name, llvm::Type *type)>;

// A call of `name`, declared with `type`, at the builder; its arguments are
// undefined unless `argument` gives them.
inline void bifl_add_call(llvm::Module &program, llvm::IRBuilder<> &builder, const std::string &name,
                          llvm::FunctionType *type, const bifl_argument_maker &argument = bifl_argument_maker())
{
    llvm::FunctionCallee callee = program.getOrInsertFunction(name, type);
    std::vector<llvm::Value *> args;
    for (llvm::Type *param : type->params())
        args.push_back(argument ? argument(name, param) : llvm::UndefValue::get(param));
    builder.CreateCall(callee, args);
}

#endif
