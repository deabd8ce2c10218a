// The lir2llvm pass: the compile's LLVM context (made once, on the
// compile's pool through a lent record arena), a new LLVM module per run
// with its name, triple and debug-info version, the builder's fast-math
// flags, and the module-wide content: debug compile unit, the enabled
// hardware features, and what the stand-in translation of the
// declarations gives until the emitters land.

#include "compiler/lir/vexa_lir2llvm.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Metadata.h>

#include <new>

#include "compiler/interface/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_function.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir_pass.h"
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

const char *lir2llvm_stage_file_name(uint32_t kind)
{
    switch (kind) {
    case LIR_SHADER_VERTEX:
        return "vert";
    case LIR_SHADER_FRAGMENT:
        return "frag";
    case LIR_SHADER_BLEND:
        return "blend";
    case LIR_SHADER_TESS_CONTROL:
        return "tesc";
    case LIR_SHADER_TESS_EVALUATION:
        return "tese";
    case LIR_SHADER_GEOMETRY:
        return "geom";
    default:
        return "compute";
    }
}

bool Lir2LlvmTranslator::translateModule()
{
    lir_context *k = passState->context;
    // The module record, the symbols and the functions.
    if (!cmpbep_standin_translate_declarations(k, passState->request, *module))
        return false;

    llvm::DIBuilder debug(*module);
    llvm::DIFile *file = debug.createFile(lir2llvm_stage_file_name(k->target->kind), "-");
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
    return true;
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
    return translator.translateModule() ? 1 : 0;
}
