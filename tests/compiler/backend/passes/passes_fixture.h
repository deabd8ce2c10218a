/*
 * Builds the inputs a pass test needs without parsing IR: small functions, a module record and
 * type descriptors. The type helpers return descriptors by value, and array() and structure() take
 * others as elements, so nested types are composed from the inside out. Each helper starts from an
 * empty descriptor and sets a single pointer in it.
 */
#ifndef PASSES_FIXTURE_H
#define PASSES_FIXTURE_H

// A module in a context of its own, with helpers that make records and
// types in the context's arena.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>

// Member order matters: C refers to *Owner and M is created in C, so Owner comes first.
// Destruction runs the other way, module before context.
struct PassesFixture {
    std::unique_ptr<vexa::VexaContext> Owner;
    vexa::VexaContext &C;
    llvm::Module M;

    explicit PassesFixture(std::unique_ptr<vexa::RecordArenaBinding> Binding = nullptr)
        : Owner(std::make_unique<vexa::VexaContext>(std::move(Binding))), C(*Owner), M("passes", C)
    {
    }

    template <typename T> T *make(uint32_t Count = 1) { return llxMake<T>(C, Count); }
    cmpbe_chunk_STRI name(const char *Text) { return llxName(C, Text); }

    llvm::Function *function(const char *Name)
    {
        // Passing &M inserts the function into the module, which then owns it.
        llvm::Function *F = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(C), false),
                                                   llvm::GlobalValue::ExternalLinkage, Name, &M);
        // The lone return makes this a definition with a terminated block, not a declaration.
        llvm::IRBuilder<>(llvm::BasicBlock::Create(C, "entry", F)).CreateRetVoid();
        return F;
    }

    // A module record on "module_metadata".
    vexa::VexaModuleMetadata *moduleRecord()
    {
        // Attached before it is filled in: callers set its fields through the returned pointer.
        auto *R = make<vexa::VexaModuleMetadata>();
        vexa::setModuleMD(M, vexa::VexaModuleMD::create(C, R));
        return R;
    }

    // Types.
    vexa::VexaTypeDesc sampler(uint32_t Kind)
    {
        vexa::VexaTypeDesc T{};
        T.tpsa = make<cmpbe_chunk_TPSA>();
        T.tpsa->kind = Kind;
        return T;
    }
    vexa::VexaTypeDesc vector(uint8_t Size)
    {
        vexa::VexaTypeDesc T{};
        T.tpge = make<cmpbe_chunk_TPGE>();
        // The scalar type is fixed; only the size varies between tests.
        T.tpge->scalar_type = 2;
        T.tpge->vector_size = Size;
        return T;
    }
    vexa::VexaTypeDesc array(uint32_t Size, const vexa::VexaTypeDesc &Element)
    {
        vexa::VexaTypeDesc T{};
        T.tpar = make<cmpbe_chunk_TPAR>();
        T.tpar->array_size = Size;
        // For example, array(4, vector(3)) describes four three-element vectors.
        T.tpar->element_type = Element;
        return T;
    }
    vexa::VexaTypeDesc matrix(uint8_t Columns)
    {
        vexa::VexaTypeDesc T{};
        T.tpma = make<cmpbe_chunk_TPMA>();
        T.tpma->nof_columns = Columns;
        return T;
    }
    // Block selects a tpib record instead of a tpst; the member array is built the same way for
    // both.
    vexa::VexaTypeDesc structure(std::initializer_list<vexa::VexaTypeDesc> Members, bool Block = false)
    {
        vexa::VexaTypeDesc T{};
        // An empty list makes no array: tpse stays null and nof_members is 0.
        cmpbe_chunk_TPSE *Array =
            Members.size() ? make<cmpbe_chunk_TPSE>(static_cast<uint32_t>(Members.size())) : nullptr;
        uint32_t I = 0;
        for (const vexa::VexaTypeDesc &Member : Members)
            Array[I++].type = Member;
        if (Block) {
            T.tpib = make<cmpbe_chunk_TPIB>();
            T.tpib->nof_members = I;
            T.tpib->tpse = Array;
        } else {
            T.tpst = make<cmpbe_chunk_TPST>();
            T.tpst->nof_members = I;
            T.tpst->tpse = Array;
        }
        return T;
    }
};

#endif
