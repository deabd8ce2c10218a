// The stage binary of a module's symbol records, written in place of the
// back end's pipeline (see the header).

#include "tests/support/vexa_records_stage_hook.h"

#include <vector>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/EndianStream.h>
#include <llvm/Support/raw_ostream.h>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

// Rebuilds the stage from what the module's metadata holds: the program text and kind from the
// first entry of the named node, then the symbol records and the module record. The output stream
// is written only after the whole binary has been made, so a failure adds nothing to it.
cmpbep_backend_run_action vexa_test_write_records_stage(const cmpbep_backend_run &run, std::string *failure)
{
    const llvm::Module &module = *run.module;
    const llvm::NamedMDNode *program = module.getNamedMetadata(CMPBEP_STANDIN_PROGRAM_MD);
    const llvm::MDNode *entry = program != nullptr && program->getNumOperands() != 0 ? program->getOperand(0) : nullptr;
    const llvm::MDString *text = nullptr;
    const llvm::ConstantInt *kind = nullptr;
    // The entry must hold exactly a string and an integer constant. A null operand or one of
    // another type leaves its pointer null and ends in the same failure as a missing entry.
    if (entry != nullptr && entry->getNumOperands() == 2) {
        text = llvm::dyn_cast_or_null<llvm::MDString>(entry->getOperand(0));
        kind = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(entry->getOperand(1));
    }
    if (text == nullptr || kind == nullptr) {
        *failure = "the module carries no stage description";
        return CMPBEP_BACKEND_RUN_FAIL;
    }
    std::vector<const cmpbe_chunk_SYMB *> records;
    // Symbols without a record are skipped, so the list may be shorter than the symbol metadata,
    // or empty.
    for (const vexa::VexaSymbolMD &symbol : vexa::getSymbolMDs(module))
        if (const vexa::VexaSymbol *record = symbol.getRecord())
            records.push_back(record);
    // Stays null when the module has no module record.
    const cmpbe_chunk_VBS2 *root = nullptr;
    if (vexa::VexaModuleMD made = vexa::getModuleMD(module))
        root = made.getRecord();
    std::vector<uint32_t> words;
    std::string log;
    llvm::StringRef source = text->getString();
    uint32_t outcome = cmpbep_standin_stage_words(source.data(), source.size(), uint32_t(kind->getZExtValue()), &words,
                                                  &log, &records, root);
    if (outcome != CMPBEP_STANDIN_COMPILED) {
        *failure = outcome == 0 ? "out of memory while writing the binary" : llvm::StringRef(log).rtrim('\n').str();
        return CMPBEP_BACKEND_RUN_FAIL;
    }
    // The byte order is fixed whatever the host: 0x01020304 is written as 04 03 02 01.
    for (uint32_t word : words)
        llvm::support::endian::write<uint32_t>(*run.out, word, llvm::support::little);
    return CMPBEP_BACKEND_RUN_NOTHING;
}
