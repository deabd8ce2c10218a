// The default back end of GLES compiles: the LLVM module that the IR
// emission left in the compile context goes through a cached target
// machine and pipeline of its pipeline kind, which write the shader binary
// into the compile's word buffer; afterwards the pass timings and the
// static cycle counts the pipeline left in the module become results.

#include <string.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/CodeGen.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/interface/support/vexa_ccomp_word_stream.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace {

// The message code of a pipeline's failure ("L0005").
const uint32_t cmpbepp_code_pipeline_failed = 81;

std::atomic<cmpbep_backend_run_hook_fn> cmpbepp_run_hook{nullptr};

struct cmpbepp_kind_row {
    uint32_t shader;
    uint32_t gles;
    uint32_t spirv;
};

const cmpbepp_kind_row cmpbepp_kinds[] = {
    {LIR_SHADER_VERTEX, 1, 9},       {LIR_SHADER_FRAGMENT, 2, 10},       {LIR_SHADER_COMPUTE, 3, 11},
    {LIR_SHADER_TESS_CONTROL, 5, 5}, {LIR_SHADER_TESS_EVALUATION, 6, 6}, {LIR_SHADER_GEOMETRY, 4, 4},
};
const uint32_t cmpbepp_kind_no_addr_alloc = 7;
const uint32_t cmpbepp_kind_other = 8;

// What a pipeline holder must have been made for to serve this compile.
struct cmpbepp_machine_key {
    llvm::Triple triple;
    std::string cpu;
    std::string features;
};

bool cmpbepp_holder_fits(const cmpbep_pipeline_holder *holder, const cmpbepp_machine_key &key)
{
    const llvm::TargetMachine *machine = holder->target_machine;
    return machine->getTargetTriple() == key.triple && machine->getTargetCPU() == key.cpu &&
           machine->getTargetFeatureString() == key.features;
}

const llvm::Target *cmpbepp_find_target(llvm::Triple &triple)
{
    std::string error;
    vexa::triple::ArchType arch = vexa::triple::getArch(triple);
    // The own targets are registered by architecture name only.
    if (vexa::triple::isOwnArch(arch))
        return llvm::TargetRegistry::lookupTarget(vexa::triple::getArchTypeName(arch).str(), triple, error);
    return llvm::TargetRegistry::lookupTarget(triple.str(), error);
}

// A pipeline's failure as a report of its own, ended by the line end every
// report of the log has: the program's link log takes each shader log less
// its last character, which must be that line end and not the message's
// last letter.
void cmpbepp_report_pipeline_failure(lir_context *context, llvm::StringRef message)
{
    const std::string text = message.rtrim('\n').str();
    _essl_error_report(context->error_log, cmpbepp_code_pipeline_failed, 0, "%s\n", text.c_str());
}

// A guarded step that ended abruptly: LLVM's fatal error as the pipeline's
// failure, a fault as an internal error.
void cmpbepp_report_abrupt_end(lir_context *context, const std::string &fatal_error, const char *fault)
{
    if (!fatal_error.empty())
        cmpbepp_report_pipeline_failure(context, fatal_error);
    else
        lir_report_internal(context, "%s", fault);
}

// The holder of the slot, made for this compile when the slot is empty or
// holds one made for another triple, GPU or feature set. NULL when no
// target machine can be made for the triple, or no pipeline for the GPU
// and kind (reported to the context's log).
cmpbep_pipeline_holder *cmpbepp_holder(lir_context *context, cmpbep_backend_object *object, uint32_t slot,
                                       uint32_t kind, int module_flag, const essl_compiler_options *options,
                                       const llvm::Module &module)
{
    cmpbepp_machine_key key = {cmpbep_target_triple(module, options), hwfeat_get_revision_name(options->gpu.gpu_id),
                               cmpbep_target_features(module_flag, options)};
    cmpbep_pipeline_holder *&holder = object->holders[slot];
    if (holder != nullptr && cmpbepp_holder_fits(holder, key))
        return holder;
    cmpbep_pipeline_holder_destroy(holder);
    holder = nullptr;

    const llvm::Target *target = cmpbepp_find_target(key.triple);
    if (target == nullptr)
        return nullptr;
    llvm::TargetMachine *machine = nullptr;
    std::string fatal_error;
    if (!cmpbep_make_target_machine(*target, key.triple, key.cpu, key.features, &machine, &fatal_error)) {
        cmpbepp_report_abrupt_end(context, fatal_error, "making the back end's target machine crashed");
        return nullptr;
    }
    if (machine == nullptr)
        return nullptr;
    // The Drovane machine's pass configuration and cost model read the
    // kind; a back-end object serves one kind, so its machines keep it.
    drovane_set_shader_kind(machine, kind);
    auto *made = new (std::nothrow) cmpbep_pipeline_holder();
    VexaPassManager *pipeline = made != nullptr ? new (std::nothrow) VexaPassManager() : nullptr;
    if (pipeline == nullptr) {
        delete made;
        delete machine;
        return nullptr;
    }
    made->target_machine = machine;
    made->pass_manager = pipeline;
    // Only the Drovane architectures have pipelines. An empty pipeline for
    // another one would write nothing and pass for a success, and so would
    // a pipeline missing a pass: such a compile fails instead. Building a
    // pipeline makes LLVM's pass configuration, which reports what it
    // cannot build as fatal errors: guarded like the run.
    bool built = false;
    if (vexa::triple::isDrovaneArch(key.triple) &&
        !vexa::vexa_run_crash_guarded(
            [&] {
                built = vexa_add_backend_pipeline(*pipeline, kind, options->optimization_level, module_flag != 0,
                                                  *machine, llvm::CGFT_ObjectFile, *object->stream, nullptr);
            },
            &fatal_error)) {
        // What the failed build touched is never used again.
        vexa::vexa_crash_guard_abandon(made);
        cmpbepp_report_abrupt_end(context, fatal_error, "building the back end's pipeline crashed");
        return nullptr;
    }
    if (!built) {
        cmpbepp_report_pipeline_failure(context, "no back-end pipeline could be built for GPU '" + key.cpu +
                                                     "' and pipeline kind " + std::to_string(kind));
        cmpbep_pipeline_holder_destroy(made);
        return nullptr;
    }
    holder = made;
    return holder;
}

// What a run that ended in a fatal error or a crash touched is left as it
// was, allocated for good and never used again: the pipeline and its target
// machine, the compile's module and LLVM context, and the object's stream.
// The object's other pipelines write to that stream, so they go too, and
// the object with them; its cache entry becomes empty, and the next compile
// builds a new object.
void cmpbepp_abandon_run(lir_context *context, cmpbep_backend_object *object, uint32_t slot)
{
    vexa::vexa_crash_guard_abandon(object->holders[slot]);
    object->holders[slot] = nullptr;
    vexa::vexa_crash_guard_abandon(object->stream);
    for (uint32_t other = CMPBEP_PIPELINE_SLOTS; other-- > 0;)
        cmpbep_pipeline_holder_destroy(object->holders[other]);
    delete object;
    // The module lives in the context; the compile's release finds neither.
    vexa::vexa_crash_guard_abandon(context->codegen[0]);
    vexa::vexa_crash_guard_abandon(context->codegen[1]);
    context->codegen[0] = nullptr;
    context->codegen[1] = nullptr;
}

// The run of the pipeline of the slot over the module into the compile's
// word buffer; a failure goes into the shader's log. Nothing of a failed
// run stays in the stream for the next compile. LLVM reports what its code
// generator cannot do as fatal errors, and a back-end fault must not end
// the application either: the run is guarded, and after such an end the
// object is abandoned (*object is then NULL).
bool cmpbepp_run(lir_context *context, cmpbep_backend_object **object, uint32_t slot, llvm::Module &module,
                 const cmpbep_backend_run &about, cmpbep_word_buffer *output)
{
    cmpbep_pipeline_holder *holder = (*object)->holders[slot];
    cmpbep_word_stream *stream = (*object)->stream;
    module.setDataLayout(holder->target_machine->createDataLayout());
    stream->set_word_buffer(output);
    VexaPassManager &pipeline = *holder->pass_manager;
    // The compile's own request decides, not the first compile's options.
    pipeline.setGatherTimings(context->time_passes != 0);
    std::string fatal_error;
    std::string hook_failure;
    bool hook_failed = false;
    auto run = [&] {
        cmpbep_backend_run_action action = CMPBEP_BACKEND_RUN_PIPELINE;
        if (cmpbep_backend_run_hook_fn hook = cmpbepp_run_hook.load())
            action = hook(about, &hook_failure);
        hook_failed = action == CMPBEP_BACKEND_RUN_FAIL;
        if (action == CMPBEP_BACKEND_RUN_PIPELINE)
            pipeline.run(module);
    };
    bool finished = false;
    {
        // Outside the guard: a run that ends abruptly skips what it holds.
        cmpbep_llvm_language_scope language(CMPBEP_LLVM_LANGUAGE_GLSL_ES);
        finished = vexa::vexa_run_crash_guarded(run, &fatal_error);
    }
    if (!finished) {
        cmpbepp_report_abrupt_end(context, fatal_error, "the back end crashed");
        cmpbepp_abandon_run(context, *object, slot);
        *object = nullptr;
        return false;
    }
    const llvm::Optional<std::string> &failure = pipeline.getFailureMessage();
    if (hook_failed || failure) {
        cmpbepp_report_pipeline_failure(context, hook_failed ? hook_failure : *failure);
        stream->discard_pending();
        // A pipeline stopped by a failing pass skipped its finalization:
        // its printer and streamer keep this compile's state, which would
        // reach the next object. The pipeline goes while the module it
        // read is alive, and the next compile of the slot builds a new one.
        if (failure) {
            cmpbep_pipeline_holder_destroy(holder);
            (*object)->holders[slot] = nullptr;
        }
        return false;
    }
    stream->set_word_buffer(nullptr);
    return true;
}

// A pass name: a string constant or a metadata string.
bool cmpbepp_pass_name(const llvm::Metadata *operand, llvm::StringRef *name)
{
    if (const auto *text = llvm::dyn_cast_or_null<llvm::MDString>(operand)) {
        *name = text->getString();
        return true;
    }
    const auto *array = llvm::mdconst::dyn_extract_or_null<llvm::ConstantDataSequential>(operand);
    if (array == nullptr || !array->isString())
        return false;
    *name = array->getAsString();
    return true;
}

double cmpbepp_seconds(const llvm::Metadata *operand)
{
    if (const auto *fp = llvm::mdconst::dyn_extract_or_null<llvm::ConstantFP>(operand))
        return fp->getValueAPF().convertToDouble();
    if (const auto *integer = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(operand))
        return double(integer->getSExtValue());
    return 0.0;
}

const llvm::Metadata *cmpbepp_element(const llvm::MDNode *tuple, unsigned i)
{
    return tuple != nullptr && i < tuple->getNumOperands() ? tuple->getOperand(i).get() : nullptr;
}

// The "llvm" phase from the pipeline's pass times. Without memory for all
// of it the phase goes untimed.
void cmpbepp_add_llvm_timing(lir_context *context, const llvm::Module &module)
{
    const llvm::NamedMDNode *timing = module.getNamedMetadata("vexa.pass.timing");
    if (timing == nullptr)
        return;
    uint32_t count = timing->getNumOperands();
    if (count == 0 || count > UINT32_MAX / sizeof(cmpbep_timing_record))
        return;
    auto *records = static_cast<cmpbep_timing_record *>(context->alloc(uint32_t(sizeof(cmpbep_timing_record) * count)));
    if (records == nullptr)
        return;
    uint32_t named = 0;
    for (; named < count; named++) {
        const llvm::MDNode *tuple = timing->getOperand(named);
        llvm::StringRef pass;
        if (!cmpbepp_pass_name(cmpbepp_element(tuple, 0), &pass))
            pass = "no-name";
        cmpbep_timing_record &record = records[named];
        record.name = cmpbep_timing_copy_name(context, pass.data(), pass.size());
        if (record.name == nullptr)
            break;
        record.user = cmpbepp_seconds(cmpbepp_element(tuple, 1));
        record.system = cmpbepp_seconds(cmpbepp_element(tuple, 2));
        record.wall = cmpbepp_seconds(cmpbepp_element(tuple, 3));
    }
    if (named == count && cmpbep_timing_phase_append(context, "llvm", records, count))
        return;
    for (uint32_t i = 0; i < named; i++)
        context->free(records[i].name);
    context->free(records);
}

// A shader that declared its interface in "//!" lines has no code to
// generate: its stage binary is written from the declarations alone.
int cmpbepp_write_declared(lir_context *context, const char *program, cmpbep_word_buffer *output)
{
    std::vector<uint32_t> words;
    std::string log;
    uint32_t outcome = cmpbep_standin_stage_words(program, strlen(program), context->target->kind, &words, &log);
    if (outcome == CMPBEP_STANDIN_COMPILED) {
        for (uint32_t word : words)
            if (!cmpbep_word_buffer_append_bits(output, 32, word))
                return 0;
        return 1;
    }
    cmpbepp_report_pipeline_failure(context, outcome == 0 ? "Out of memory while writing the binary" : log);
    return 0;
}

} // namespace

void cmpbep_backend_set_run_hook(cmpbep_backend_run_hook_fn hook)
{
    cmpbepp_run_hook.store(hook);
}

uint32_t cmpbep_pipeline_kind(const lir_target *target, uint32_t backend)
{
    if (target->skip_addr_alloc)
        return cmpbepp_kind_no_addr_alloc;
    for (const cmpbepp_kind_row &row : cmpbepp_kinds)
        if (row.shader == target->kind)
            return backend == LIR_BACKEND_SPIRV ? row.spirv : row.gles;
    return cmpbepp_kind_other;
}

int cmpbep_module_pipeline_flag(const llvm::Module &module)
{
    const vexa::VexaModuleMetadata *record = vexa::getModuleMD(module).getRecord();
    if (record == nullptr)
        return 0;
    // The blend sub-record comes first; the others start with their
    // language, and the first present one decides.
    if (record->cble != nullptr)
        return 1;
    const cmpbe_chunk_CMMN *common[] = {
        record->ccom != nullptr ? &record->ccom->cmmn : nullptr,
        record->cfra != nullptr ? &record->cfra->cmmn : nullptr,
        record->cver != nullptr ? &record->cver->cmmn : nullptr,
        record->ctsc != nullptr ? &record->ctsc->cmmn : nullptr,
        record->ctse != nullptr ? &record->ctse->cmmn : nullptr,
        record->cgeo != nullptr ? &record->cgeo->cmmn : nullptr,
    };
    for (const cmpbe_chunk_CMMN *stage : common)
        if (stage != nullptr)
            return stage->vela.lang == 1;
    return 0;
}

uint32_t cmpbep_pipeline_slot(int module_flag, uint32_t optimization_level)
{
    uint32_t level_class = optimization_level < 2 ? optimization_level : 2;
    return (module_flag ? 0 : 3) + level_class;
}

llvm::Triple cmpbep_target_triple(const llvm::Module &module, const essl_compiler_options *options)
{
    llvm::Triple triple(module.getTargetTriple());
    if (hwfeat_has_feature(options->gpu.features, HWFEAT_FAMILY_SYLMARK)) {
        vexa::triple::ArchType sylmark =
            vexa::triple::isArch32Bit(triple) ? vexa::triple::sylmark32 : vexa::triple::sylmark;
        triple.setArchName(vexa::triple::getArchTypeName(sylmark));
    }
    return triple;
}

std::string cmpbep_target_features(int module_flag, const essl_compiler_options *options)
{
    std::string features;
    auto add = [&features](const char *sign, const char *name) {
        if (!features.empty())
            features += ',';
        features += sign;
        features += name;
    };
    if (module_flag)
        add("+", "suppress-inf-and-nan");
    if (options->full_register_mode)
        add("-", "numregsvsnumthreads");
    uint32_t index = 0;
    int8_t diff = 0;
    while (const char *name = hwfeat_next_feature_name(options->gpu.features, &index, 0, &diff, options->gpu.gpu_id)) {
        if (diff != 0)
            add(diff > 0 ? "+" : "-", name);
    }
    return llvm::StringRef(features).lower();
}

bool cmpbep_make_target_machine(const llvm::Target &target, const llvm::Triple &triple, const std::string &cpu,
                                const std::string &features, llvm::TargetMachine **out, std::string *fatal_error)
{
    *out = nullptr;
    // A subtarget that does not know its GPU ends the process; the GPU is
    // looked up in the target's processor table first. The table is read
    // through a subtarget of no GPU, so that LLVM warns about nothing.
    std::unique_ptr<llvm::MCSubtargetInfo> processors;
    if (!cpu.empty() && !vexa::vexa_run_crash_guarded(
                            [&] { processors.reset(target.createMCSubtargetInfo(triple.str(), "", "")); }, fatal_error))
        return false;
    if (processors != nullptr && !processors->isCPUStringValid(cpu)) {
        *fatal_error = cpu + ": invalid GPU";
        return false;
    }
    // What a making that ended abruptly allocated is never reached again.
    llvm::TargetMachine *made = nullptr;
    if (!vexa::vexa_run_crash_guarded(
            [&] {
                made = target.createTargetMachine(triple.str(), cpu, features, llvm::TargetOptions(), llvm::None,
                                                  llvm::None, llvm::CodeGenOpt::Default);
            },
            fatal_error))
        return false;
    *out = made;
    return true;
}

int cmpbep_default_backend(cmpbep_pool *, void *, void *, lir_target *target, lir_module *module,
                           cmpbep_word_buffer *output, essl_compiler_options *options)
{
    // The compile context is the module's (no pass state is built yet).
    lir_context *context = module != nullptr ? module->context : nullptr;
    llvm::Module *llvm_module = context != nullptr ? static_cast<llvm::Module *>(context->codegen[0]) : nullptr;
    if (llvm_module == nullptr || output == nullptr)
        return 0;
    if (options == nullptr)
        options = target->options;
    const char *program = cmpbep_standin_program(module);
    if (cmpbep_standin_declares(program, strlen(program)))
        return cmpbepp_write_declared(context, program, output);

    int module_flag = cmpbep_module_pipeline_flag(*llvm_module);
    cmpbep_set_llvm_options_once(context);
    uint32_t kind = cmpbep_pipeline_kind(target, context->backend);
    cmpbep_backend_object *object = cmpbep_backend_cache_take(kind);
    if (object == nullptr)
        return 0;
    cmpbep_llvm_initialize();
    uint32_t slot = cmpbep_pipeline_slot(module_flag, options->optimization_level);
    cmpbep_pipeline_holder *holder = cmpbepp_holder(context, object, slot, kind, module_flag, options, *llvm_module);
    bool ok = false;
    if (holder != nullptr) {
        cmpbep_backend_run about = {
            llvm_module,      holder->target_machine, object->stream, kind, options->optimization_level,
            module_flag != 0, holder->pass_manager};
        ok = cmpbepp_run(context, &object, slot, *llvm_module, about, output);
    }
    // An abandoned object comes back as an empty entry.
    cmpbep_backend_cache_return(kind, object);
    if (!ok)
        return 0;
    if (context->time_passes)
        cmpbepp_add_llvm_timing(context, *llvm_module);
    if (context->collect_statistics)
        cmpbep_collect_statistics(context, llvm_module);
    return 1;
}
