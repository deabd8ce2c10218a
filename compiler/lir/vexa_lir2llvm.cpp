// The lir2llvm pass: the compile's LLVM context (made once, on the
// compile's pool through a lent record arena), a new LLVM module per run
// with its name, triple and debug-info version, the builder's fast-math
// flags, and the module-wide content: records, symbols, globals, alias
// scopes, debug compile unit, the enabled hardware features and the
// functions, with what the stand-in translation of the declarations gives
// until IR generation lands.

#include "compiler/lir/vexa_lir2llvm.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Metadata.h>

#include <new>

#include "compiler/backend/passes/vexa_passes_module_metadata.h"
#include "compiler/interface/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_function.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir_pass.h"
#include "compiler/llvm-changes/vexa_llx_metadata.h"
#include "compiler/llvm-changes/vexa_llx_record_arena.h"

namespace {

const char lirp_triple[] = "drovane---vbs2";

llvm::LLVMContext *lirp_llvm_context(const lir_context *context)
{
    return static_cast<llvm::LLVMContext *>(context->codegen[1]);
}

} // namespace

llvm::FastMathFlags lir2llvm_fast_math_flags(const essl_compiler_options *options, const lir_metadata *module)
{
    llvm::FastMathFlags flags;
    flags.setAllowContract(!lir_metadata_get_flag(module, "disallow_contract"));
    if (options->unsafe_math != 0) {
        flags.setNoNaNs();
        if (options->signed_zeros == 0)
            flags.setNoSignedZeros();
    }
    return flags;
}

bool Lir2LlvmTranslator::makeModuleRecord()
{
    auto *record = lir2llvm_new<vexa::VexaModuleMetadata>(*context);
    if (record == nullptr)
        return false;
    record->version = VBS2_FORMAT_VERSION;
    vexa::VexaModuleMD node = vexa::VexaModuleMD::create(*context, record);
    if (!node)
        return false;
    vexa::setModuleMD(*module, node);
    moduleRecord = record;
    return true;
}

bool Lir2LlvmTranslator::translateModule()
{
    lir_context *k = passState->context;
    if (!makeModuleRecord())
        return false;
    cmpbe_chunk_VBS2 *record = moduleRecord;
    GfxMetadataWriter &writer = metadataWriter;
    writer.context = context;
    writer.record = record;
    if (!writer.writeModuleRecord(k))
        return false;

    const essl_compiler_options *options = k->target->options;
    const lir_metadata *m = k->module->metadata;
    cmpbe_chunk_MOMD *momd = record->momd;
    momd->gfx_hal = options->gfx_hal;
    momd->robustness = options->enable_robustness;
    momd->atest_wait_on_6_7 = lir_metadata_get_flag(m, "atest_wait_on_6_7") ? 1 : 0;
    momd->essl_on_spirv = options->essl_on_spirv;
    momd->unsafe_math = options->unsafe_math;
    momd->signed_zeros = options->signed_zeros;
    momd->per_sample_shading = lir_metadata_get_flag(m, "gfx.per_sample_shading") ? 1 : 0;

    // An unknown GPU leaves the hardware version zero; the back end
    // rejects it.
    vexa::vexa_decode_gpu_id(record->vehw, options->gpu.gpu_id);

    if (!emitSymbols())
        return false;
    if (!lir2llvm_emit_memory_globals(*module, k->module))
        return false;
    aliasScopes.build(*context, k->module);

    // Until IR generation lowers the shader, the stand-in adds the
    // declarations and their language, which the function records read.
    if (!cmpbep_standin_translate_declarations(k, passState->request, *module,
                                               writer.languageGiven ? nullptr : writer.stage))
        return false;

    llvm::DIBuilder debug(*module);
    llvm::DIFile *file = debug.createFile(lir_stage_short_name(k->target->kind), "-");
    debug.createCompileUnit(llvm::dwarf::DW_LANG_C, file, "vizavo", true, "", 0);
    mainSubprogram =
        debug.createFunction(file, "main", "main", file, 0, debug.createSubroutineType(debug.getOrCreateTypeArray({})),
                             0, llvm::DINode::FlagZero, llvm::DISubprogram::SPFlagDefinition);
    debug.finalize();

    llvm::NamedMDNode *features = module->getOrInsertNamedMetadata("drovane.features");
    const uint32_t *words = k->target->options->gpu.features;
    uint32_t index = 0;
    for (const char *name = hwfeat_next_feature_name(words, &index, 1, nullptr, 0); name != nullptr;
         name = hwfeat_next_feature_name(words, &index, 1, nullptr, 0))
        features->addOperand(llvm::MDNode::get(*context, llvm::MDString::get(*context, name)));

    for (const lir_function_entry *e = k->module->functions; e != nullptr; e = e->next)
        if (!translateFunction(e->function))
            return false;
    return addViewTransformGen();
}

void lir_context_release_llvm(lir_context *context)
{
    // The module first: it lives in the context.
    delete static_cast<llvm::Module *>(context->codegen[0]);
    delete static_cast<vexa::VexaContext *>(context->codegen[1]);
    context->codegen[0] = nullptr;
    context->codegen[1] = nullptr;
}

int lir2llvm_run(lir_pass_state *state)
{
    lir_context *k = state->context;
    if (lirp_llvm_context(k) == nullptr) {
        std::unique_ptr<vexa::RecordArenaBinding> binding = vexa::RecordArenaBinding::lend(k->pool);
        if (!binding)
            return 0;
        k->codegen[1] = new (std::nothrow) vexa::VexaContext(std::move(binding));
        if (k->codegen[1] == nullptr)
            return 0;
    }
    llvm::LLVMContext *context = lirp_llvm_context(k);
    llvm::IRBuilder<> builder(*context);
    builder.setFastMathFlags(lir2llvm_fast_math_flags(k->target->options, k->module->metadata));

    delete static_cast<llvm::Module *>(k->codegen[0]);
    k->codegen[0] = nullptr;
    auto *module =
        new (std::nothrow) llvm::Module(k->backend == LIR_BACKEND_SPIRV ? "SPIR-V shader" : "GLES shader", *context);
    if (module == nullptr)
        return 0;
    module->setTargetTriple(lirp_triple);
    module->addModuleFlag(llvm::Module::Warning, "Debug Info Version", 3);
    k->codegen[0] = module;

    Lir2LlvmTranslator translator;
    translator.context = context;
    translator.module = module;
    translator.passState = state;
    translator.builder = &builder;
    translator.initTypeTable();
    return translator.translateModule() ? 1 : 0;
}
