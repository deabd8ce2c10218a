#ifndef PASSES_SHADER_H
#define PASSES_SHADER_H

// A module parsed from IR text in a context with a record arena, with the
// module, function and symbol records a test hangs on it.

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Metadata.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

struct PassesShader : PassesFixture {
    std::unique_ptr<llvm::Module> Mod;

    explicit PassesShader(const std::string &IR) : Mod(parseIR(C, IR)) {}

    vexa::VexaModuleMetadata *record()
    {
        auto *R = make<vexa::VexaModuleMetadata>();
        vexa::setModuleMD(*Mod, vexa::VexaModuleMD::create(C, R));
        return R;
    }
    // A record of a fragment stage, or of a compute stage of language Lang.
    vexa::VexaModuleMetadata *fragment(uint32_t Lang = 0)
    {
        vexa::VexaModuleMetadata *R = record();
        R->cfra = make<cmpbe_chunk_CFRA>();
        R->cfra->cmmn.vela.lang = Lang;
        return R;
    }
    vexa::VexaModuleMetadata *compute(uint32_t Lang = 3)
    {
        vexa::VexaModuleMetadata *R = record();
        R->ccom = make<cmpbe_chunk_CCOM>();
        R->ccom->cmmn.vela.lang = Lang;
        return R;
    }
    vexa::VexaFunctionMetadata *functionRecord(const char *Name, bool Fnmd = false)
    {
        auto *R = make<vexa::VexaFunctionMetadata>();
        if (Fnmd)
            R->fnmd = make<cmpbe_chunk_FNMD>();
        vexa::setFunctionMD(*Mod->getFunction(Name), vexa::VexaFunctionMD::create(C, R));
        return R;
    }
    // A record of Name with an fnmd whose request list holds Words.
    vexa::VexaFunctionMetadata *requestVariants(const char *Name, std::initializer_list<uint32_t> Words)
    {
        vexa::VexaFunctionMetadata *R = functionRecord(Name, true);
        R->fnmd->nof_tvar = static_cast<uint32_t>(Words.size());
        R->fnmd->tvar = make<uint32_t>(R->fnmd->nof_tvar);
        std::copy(Words.begin(), Words.end(), R->fnmd->tvar);
        return R;
    }
    // Name made an ordinary subroutine.
    void subroutine(const char *Name) { functionRecord(Name, true)->fnmd->is_other_function = 1; }
    vexa::VexaFunctionMetadata *recordOf(const char *Name)
    {
        return vexa::getFunctionMD(*Mod->getFunction(Name)).getRecord();
    }
    // A "symbols" entry; its name must outlive the context.
    vexa::VexaSymbolBuilder symbol(const char *Name)
    {
        vexa::VexaSymbolBuilder B(*Mod);
        B.setName(Name, static_cast<uint32_t>(strlen(Name)));
        return B;
    }
    // Operand 0 of the call named Value in Function becomes Entry.
    void bindSymbol(const char *Function, const char *Value, llvm::MDNode *Entry)
    {
        auto *Call = llvm::cast<llvm::CallInst>(findInst(*Mod->getFunction(Function), Value));
        Call->setArgOperand(0, llvm::MetadataAsValue::get(C, Entry));
    }
};

// The calls of intrinsic Id in F.
inline unsigned intrinsicCallCount(llvm::Function &F, vexa::intrinsic::ID Id)
{
    return countInsts(F, [Id](llvm::Instruction &I) { return vexa::vexa_intrinsic_id(&I) == Id; });
}

#endif
