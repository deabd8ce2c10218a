#ifndef TESTS_DROVANE_FAU_RECORDS_H
#define TESTS_DROVANE_FAU_RECORDS_H

// Module records the FAU tests hang on a parsed module: uniform slots the
// layout holds (a symbol filling each), the module record of an OpenCL
// program (the one whose numbers may move into FAU), and the layout's
// constant entries read back.

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/IR/Module.h>

#include <vector>

// A symbol filling each of the slots.
inline void drovane_test_fill_slots(llvm::Module &M, const std::vector<uint32_t> &Slots)
{
    for (uint32_t Slot : Slots) {
        vexa::VexaSymbolBuilder B(M);
        ASSERT_TRUE(B);
        vexa::VexaSymbol &S = *B.getSymbol();
        S.nof_rloc = 1;
        S.rloc = llxMake<cmpbe_chunk_RLOC>(M.getContext());
        S.rloc[0] = {0, static_cast<uint16_t>(Slot * 8), 0, 8};
    }
}

// A module record whose compute stage has source language Lang.
inline vexa::VexaModuleMetadata *drovane_test_module_record(llvm::Module &M, uint32_t Lang)
{
    auto *R = llxMake<vexa::VexaModuleMetadata>(M.getContext());
    R->ccom = llxMake<cmpbe_chunk_CCOM>(M.getContext());
    R->ccom->cmmn.vela.lang = Lang;
    vexa::setModuleMD(M, vexa::VexaModuleMD::create(M.getContext(), R));
    return R;
}

// The module's constant entries: {position, low 16 bits, high 16 bits}.
inline std::vector<std::vector<uint32_t>> drovane_test_fau_constants(const llvm::Module &M)
{
    std::vector<std::vector<uint32_t>> Out;
    const vexa::VexaModuleMetadata *R = vexa::vexa_module_record(M);
    const cmpbe_chunk_MOMD *O = R ? R->momd : nullptr;
    for (uint32_t I = 0; O && O->rloc && I < O->nof_rloc; I++)
        Out.push_back({O->rloc[I].reg_offset, O->rloc[I].uni_offset, O->rloc[I].size});
    return Out;
}

#endif
