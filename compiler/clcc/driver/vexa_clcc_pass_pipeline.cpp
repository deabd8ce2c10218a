// The optimisation pipeline: the text's choice, the passes placed around it
// and the compiler's entry points that run it.

#include "compiler/clcc/driver/vexa_clcc_pass_pipeline.h"

#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"
#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"
#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/builtins/vexa_clcc_replace_bifs.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "compiler/clcc/transforms/vexa_clcc_trunc_reorder.h"

namespace clcc {

namespace {

// Bit 0 of an entry's word is the one that use_default_sequence tests, so with all bits set the
// entry goes into the text.
constexpr uint32_t clccp_all_flags = 0xffffffffu;
constexpr uint32_t clccp_arch_drovane = 2;

// An exact match: a name that still carries its options, such as "licm<x>", does not count, so
// callers cut the text at '<' first.
bool clccp_is_licm(llvm::StringRef name)
{
    return name == "licm" || name == "lnicm";
}

// LLVM 14 ends the process when licm (or lnicm) runs in a loop pipeline
// without MemorySSA; such a text is refused like one that does not parse.
// The parser's own tokens: names end at ',', '(' and ')'. A top-level
// sequence that starts with licm is wrapped into loop-mssa(...) by the
// parser itself.
bool clccp_licm_outside_memory_ssa(llvm::StringRef text)
{
    // This token decides the bottom of the stack. For "licm,loop-rotate" it is "licm", so the top
    // level starts as true and the scan accepts the text; for "function(loop(licm))" it is
    // "function" and the top level starts as false.
    llvm::StringRef first = text.take_until([](char k) { return k == ',' || k == '(' || k == ')'; }).trim();
    std::vector<bool> with_memory_ssa{clccp_is_licm(first.take_until([](char k) { return k == '<'; }))};
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        // A comma is imagined after the last character, so that a text ending in a name, such as
        // "function(sroa),licm", has that last name checked too.
        const char c = i < text.size() ? text[i] : ',';
        if (c != ',' && c != '(' && c != ')')
            continue;
        llvm::StringRef name = text.slice(start, i).trim();
        name = name.take_until([](char k) { return k == '<'; });
        start = i + 1;
        // The name is judged against the level it stands in, before its own delimiter opens or
        // closes one. In "function(loop(licm))" the ')' after licm finds false on top and the text
        // is refused; in "function(loop-mssa(licm))" it finds true.
        if (clccp_is_licm(name) && !with_memory_ssa.back())
            return true;
        // A level inherits MemorySSA from the one around it, so nesting below loop-mssa keeps it.
        // The bottom element is not popped, even on a surplus ')', because back() needs a
        // non-empty stack; unbalanced brackets are left for the parser to refuse.
        if (c == '(')
            with_memory_ssa.push_back(with_memory_ssa.back() || name == "loop-mssa");
        else if (c == ')' && with_memory_ssa.size() > 1)
            with_memory_ssa.pop_back();
    }
    return false;
}

void clccp_register_legacy_passes()
{
    // The initialiser of a function-local static runs once per process, even when several threads
    // arrive together. Later builders therefore find the passes already registered in LLVM's
    // process-wide registry.
    static const bool registered = [] {
        llvm::PassRegistry &registry = *llvm::PassRegistry::getPassRegistry();
        llvm::initializeCore(registry);
        llvm::initializeScalarOpts(registry);
        llvm::initializeIPO(registry);
        llvm::initializeVectorization(registry);
        llvm::initializeAnalysis(registry);
        llvm::initializeTransformUtils(registry);
        llvm::initializeTarget(registry);
        llvm::initializeInstCombine(registry);
        // The compiler's own legacy passes join LLVM's in the same registry, which is what makes
        // them appear among the available passes.
        initializekernel_stats_legacyPass(registry);
        initializeUniformVariableAnalysisLegacyPass(registry);
        initializeContainsThreadDependentLegacyPass(registry);
        initializekernel_transformation_analysis_legacyPass(registry);
        initializereorder_truncPass(registry);
        initializeeliminate_loads_legacyPass(registry);
        llvm::initializeStraightLineStrengthReduceLegacyPassPass(registry);
        llvm::initializeNaryReassociateLegacyPassPass(registry);
        return true;
    }();
    (void)registered;
}

} // namespace

// In LLVM 14's spelling of the pass names.
const std::vector<default_pass_entry> default_pass_sequences[2] = {
    {
        {"function(mem2reg)", clccp_all_flags},
        {"function(adce)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"function(instsimplify)", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
    },
    {
        {"function(require<aa>)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"function(sroa)", clccp_all_flags},
        {"function(early-cse)", clccp_all_flags},
        {"function(lower-expect)", clccp_all_flags},
        {"function(require<targetlibinfo>)", clccp_all_flags},
        {"globalopt", clccp_all_flags},
        {"ipsccp", clccp_all_flags},
        {"deadargelim", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"require<callgraph>", clccp_all_flags},
        {"always-inline", clccp_all_flags},
        {"cgscc(function-attrs)", clccp_all_flags},
        {"function(sroa)", clccp_all_flags},
        {"function(early-cse)", clccp_all_flags},
        {"function(require<lazy-value-info>)", clccp_all_flags},
        {"function(jump-threading)", clccp_all_flags},
        {"function(correlated-propagation)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
        {"function(tailcallelim)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"function(reassociate)", clccp_all_flags},
        {"function(require<loops>)", clccp_all_flags},
        {"function(loop-simplify)", clccp_all_flags},
        {"function(lcssa)", clccp_all_flags},
        {"function(loop(loop-rotate))", clccp_all_flags},
        {"function(loop-vectorize)", clccp_all_flags},
        {"function(loop-mssa(licm))", clccp_all_flags},
        {"function(lcssa)", clccp_all_flags},
        {"function(loop(simple-loop-unswitch<nontrivial>))", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
        {"function(require<scalar-evolution>)", clccp_all_flags},
        {"function(slp-vectorizer)", clccp_all_flags},
        {"function(loop-simplify)", clccp_all_flags},
        {"function(lcssa)", clccp_all_flags},
        {"function(loop(indvars))", clccp_all_flags},
        {"function(loop(loop-idiom))", clccp_all_flags},
        {"function(loop(loop-deletion))", clccp_all_flags},
        {"function(loop-unroll)", clccp_all_flags},
        {"function(slsr)", clccp_all_flags},
        {"function(require<memdep>)", clccp_all_flags},
        {"function(memcpyopt)", clccp_all_flags},
        {"function(sccp)", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
        {"function(require<lazy-value-info>)", clccp_all_flags},
        {"function(jump-threading)", clccp_all_flags},
        {"function(correlated-propagation)", clccp_all_flags},
        {"function(require<memdep>)", clccp_all_flags},
        {"function(dse)", clccp_all_flags},
        {"function(adce)", clccp_all_flags},
        {"function(simplifycfg)", clccp_all_flags},
        {"function(instcombine)", clccp_all_flags},
        {"strip-dead-prototypes", clccp_all_flags},
        {"function(nary-reassociate)", clccp_all_flags},
    },
};

// Called back by enumeratePasses for each registered pass. A pass without a command-line argument
// has no name to list and is left out; the map holds the registry's pointer and does not own it.
void pass_pipeline_builder::passEnumerate(const llvm::PassInfo *info)
{
    llvm::StringRef argument = info->getPassArgument();
    if (!argument.empty())
        available_passes[argument.str()] = info;
}

// The order matters: the pass names are listed first, then the text is chosen, then the manager is
// filled. The log is written last, so a text that does not parse leaves neither listing in it.
uint32_t pass_pipeline_builder::build(llvm::Module &module, llvm::ModulePassManager &passes,
                                      pass_manager_bundle &context)
{
    if (!registry_listed)
        list_registered_passes();
    // The first source that yields a text wins: a level of 0 or more, then the option, then the
    // file, then the level 1 sequence. With optimisation disabled none is asked, the text of a
    // fresh builder stays empty, and only the fixed passes of populate run.
    if (!config->opt_disable && !use_default_sequence(config->opt_level) && !use_option_sequence() &&
        !read_sequence_file(config->pass_sequence_file))
        use_default_sequence(1);
    uint32_t status = populate(passes, context);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    llvm::raw_ostream &log = config->log_stream;
    if (config->print_pass_sequence) {
        log << "LLVM passes used for " << module.getModuleIdentifier() << ":\n";
        // An empty text is a valid outcome, from disabled optimisation, "none" or a blank sequence
        // file, and is shown as "None". The fixed passes are not part of the text and so are not
        // printed.
        log << (pipeline_text.empty() ? std::string("\tNone") : pipeline_text) << "\n";
    }
    if (config->print_available_passes) {
        log << "Available LLVM passes:\n";
        // The map is ordered by name, so the list comes out sorted, whatever order the registry
        // reported.
        for (const auto &entry : available_passes)
            log << entry.first << "\n";
    }
    return CLCC_STATUS_SUCCESS;
}

uint32_t pass_pipeline_builder::populate(llvm::ModulePassManager &passes, pass_manager_bundle &context)
{
    // Added before the text is parsed, so the passes of the text see the calls already rewritten.
    // It runs even when the text is empty.
    passes.addPass(clcc_rewrite_trivial_bifs_pass(config, false));
    if (!pipeline_text.empty()) {
        // Both refusals become one llvm::Error, so an misplaced licm and a syntax error share the
        // reporting below. The scan has to come before the parser, since a text it refuses must
        // not reach the pass manager.
        llvm::Error error =
            clccp_licm_outside_memory_ssa(pipeline_text)
                ? llvm::createStringError(llvm::inconvertibleErrorCode(), "LICM requires MemorySSA (loop-mssa)")
                : context.builder.parsePassPipeline(passes, pipeline_text);
        if (error) {
            std::string messages;
            // handleAllErrors consumes the error, which LLVM requires before an Error is
            // destroyed. A joined error calls the handler once per part, and the parts are
            // separated by line breaks.
            llvm::handleAllErrors(std::move(error), [&messages](const llvm::ErrorInfoBase &info) {
                if (!messages.empty())
                    messages += "\n";
                messages += info.message();
            });
            printf("Failed to parse pass-pipeline: %s\n", messages.c_str());
            fflush(stdout);
            // The manager may already hold passes at this point, so after a failure the caller
            // must drop it and not run it; run_pass_pipeline does so by returning.
            return CLCC_STATUS_INVALID_MODULE;
        }
    }
    // Placed after the text's passes, so the statistics describe the optimised kernels, but before
    // the Drovane replacement, so they do not see its result.
    if (config->kernel_stats_enabled) {
        llvm::FunctionPassManager statistics;
        statistics.addPass(KernelStatsPass(&config->diagnostics, config->kernel_stats_file));
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(statistics)));
    }
    if (config->arch == clccp_arch_drovane)
        passes.addPass(clcc_replace_bifs_drovane_pass(config));
    return CLCC_STATUS_SUCCESS;
}

bool pass_pipeline_builder::use_default_sequence(int32_t level)
{
    // A negative level means that no default is wanted here, which lets build go on to the option
    // and the file.
    if (level < 0)
        return false;
    pipeline_text = "module(";
    // Level 0 gives "module(function(mem2reg),function(adce),...,function(instcombine))"; level 3
    // takes the same table as level 1.
    for (const default_pass_entry &entry : default_pass_sequences[level == 0 ? 0 : 1])
        if ((entry.second & 1u) != 0)
            pipeline_text += std::string(entry.first) + ",";
    // Removes the comma after the last element. This relies on each table having at least one
    // entry with bit 0 set; without one it would take away the opening bracket.
    pipeline_text.pop_back();
    pipeline_text += ")";
    return true;
}

bool pass_pipeline_builder::use_option_sequence()
{
    // Returning true with the text untouched stops build from trying the file or the default. The
    // text is still empty then, because use_default_sequence writes nothing when it returns false.
    if (config->pass_sequence == "none")
        return true;
    pipeline_text = config->pass_sequence;
    return !pipeline_text.empty();
}

bool pass_pipeline_builder::read_sequence_file(const std::string &name)
{
    if (name.empty())
        return false;
    llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> file = llvm::MemoryBuffer::getFile(name, true, false);
    if (!file) {
        message_handle warning = make_warning_message(config->diagnostics);
        *warning << "Failed to open file '" << name << "' - using default pass sequence";
        release_message(warning);
        return false;
    }
    // The buffer is asked for without a terminating zero, so it is only read through its length.
    llvm::StringRef rest = (*file)->getBuffer();
    pipeline_text.clear();
    // White space separates nothing: "function(sroa),\n function(adce)" becomes one valid text,
    // but "sroa adce" becomes "sroaadce", so the file must carry its own commas. The last piece
    // has no white space after it; find_first_of then gives npos and the whole rest is taken.
    while (!rest.empty()) {
        rest = rest.ltrim(" \t\n\v\f\r");
        const size_t end = rest.find_first_of(" \t\n\v\f\r");
        pipeline_text += rest.take_front(end).str();
        rest = rest.drop_front(end == llvm::StringRef::npos ? rest.size() : end);
    }
    return true;
}

void pass_pipeline_builder::list_registered_passes()
{
    // Registration has to precede the enumeration, which reports only what the registry holds at
    // that moment through passEnumerate.
    registry_listed = true;
    clccp_register_legacy_passes();
    enumeratePasses();
}

uint32_t compiler::optimise()
{
    if (module == nullptr) {
        file_error(config->diagnostics, "invalid source module.");
        return CLCC_STATUS_INVALID_MODULE;
    }
    // A failed pipeline gets this general message in addition to whatever the failing part
    // reported, and its status is passed on unchanged.
    const uint32_t status = run_pass_pipeline();
    if (status != CLCC_STATUS_SUCCESS)
        file_error(config->diagnostics, "Optimizations failed.");
    return status;
}

uint32_t compiler::run_pass_pipeline()
{
    pass_pipeline_builder builder(config);
    const target_machine_result machine = get_target_machine();
    if (machine.status != CLCC_STATUS_SUCCESS)
        return machine.status;
    // The analyses are registered before build, which parses the text with this bundle's builder,
    // and the bundle must outlive the run, which takes its module analyses.
    pass_manager_bundle context(machine.machine, llvm::None, true);
    context.register_analyses();
    llvm::ModulePassManager passes;
    const uint32_t status = builder.build(*module, passes, context);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    // The kernels are marked only once the pipeline has been built, so the early returns above
    // leave no "kernel" metadata behind. A name without a function in the module is skipped.
    for (const std::string &name : config->kernel_names) {
        llvm::Function *function = module->getFunction(name);
        if (function != nullptr)
            add_to_named_metadata(*module, function, "kernel");
    }
    passes.run(*module, context.module_analyses);
    // The marking serves the passes of this run alone; left in place, it would stay in the module
    // and a later run would add to it.
    erase_named_metadata(*module, "kernel");
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
