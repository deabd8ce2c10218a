// The lir2llvm pass: the compile's LLVM context (made once, on the
// compile's pool through a lent record arena), a new LLVM module per run
// with its name, triple and debug-info version, the builder's fast-math
// flags, and the module-wide content: records, symbols, globals, alias
// scopes, debug compile unit, the enabled hardware features and the
// functions, then the stage's declarations the back end's stand-in writes
// the binary from.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Metadata.h>

#include <atomic>
#include <new>

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace {

const char lirp_triple[] = "drovane---vbs2";

std::atomic<lir2llvm_test_hook_fn> lirp_test_hook{nullptr};

llvm::LLVMContext *lirp_llvm_context(const lir_context *context)
{
    return static_cast<llvm::LLVMContext *>(context->codegen[1]);
}

// The log line of a failed translation: the function and the operation
// it stopped at, when it got that far.
void lirp_report_failure(const Lir2LlvmTranslator &t)
{
    lir_context *k = t.passState->context;
    const char *function = t.failedFunction != nullptr ? t.failedFunction->name : nullptr;
    if (function == nullptr) {
        lir_report_internal(k, "The LLVM IR emission of the module failed");
        return;
    }
    if (t.missingNode == nullptr) {
        lir_report_internal(k, "The LLVM IR emission of function '%s' failed", function);
        return;
    }
    const char *operation = lir_opcode_name(t.missingNode->opcode);
    lir_report_internal(k, "The LLVM IR emission of function '%s' %s operation '%s'", function,
                        t.missingEmitter ? "has no translation of" : "failed at",
                        operation != nullptr ? operation : "?");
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

    // What the back end's stand-in writes the stage binary from: the
    // module's "//!" declarations (none for a generated module, whose
    // symbol records stand for them), with their language when the module
    // metadata gave none.
    lir2llvm_standin_describe_stage(k, *module, writer.languageGiven ? nullptr : writer.stage);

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
    const bool translated = translator.translateModule();
    if (!translated)
        lirp_report_failure(translator);
    lir2llvm_test_hook_fn hook = lirp_test_hook.load();
    if (hook != nullptr && !hook(k, state->request, translated ? module : nullptr))
        return 0;
    return translated ? 1 : 0;
}

void lir2llvm_set_test_hook(lir2llvm_test_hook_fn hook)
{
    lirp_test_hook.store(hook);
}
