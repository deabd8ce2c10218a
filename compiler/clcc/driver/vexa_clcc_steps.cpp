// The build, compile and link steps of a compiler: their order, what each
// leaves in the compiler (module, kept source, program kind) and the
// status and message of each failure. They run with the clcc mutex held.

#include <llvm/IR/Attributes.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "compiler/clcc/bifl/vexa_clcc_program_link.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_recursion.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/frontend/vexa_clcc_frontend.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

// Numbers the dump files of the SPIR-V transit, across compilers; moves on
// after each transit that ends with a module. Read and written under the
// clcc mutex.
int32_t clccp_dump_counter = 0;

// The compiler owns its module, so the old one is deleted here and the replacement, which may be
// null, is taken over. The replacement must not be the module already held, and references into
// the old one end with this call.
void clccp_replace_module(compiler &c, llvm::Module *replacement)
{
    delete c.module;
    c.module = replacement;
}

// The SPIR triple of the module's address width.
const char *clccp_spir_triple(const llvm::Module &module)
{
    // Only the part before the first '-' is compared, so "drovane32-a-b" gives the 32-bit SPIR
    // triple and "sylmark-a-b" the 64-bit one. For another architecture the pointer size of
    // address space 0 decides.
    const llvm::StringRef arch = llvm::StringRef(module.getTargetTriple()).split('-').first;
    if (arch == "drovane32" || arch == "sylmark32")
        return "spir-unknown-unknown";
    if (arch == "drovane" || arch == "sylmark")
        return "spir64-unknown-unknown";
    return module.getDataLayout().getPointerSizeInBits(0) == 64 ? "spir64-unknown-unknown" : "spir-unknown-unknown";
}

// A developer dump of the module as LLVM assembly; a file that cannot be
// opened is skipped.
void clccp_dump_module(const llvm::Module &module, const std::string &path)
{
    std::error_code error;
    llvm::raw_fd_ostream out(path, error, llvm::sys::fs::OF_Text);
    if (!error)
        print_module(module, out);
}

// The module beside the source file as SPIR-V, with the writer's default
// options.
void clccp_write_spirv_output(compiler &c, const std::string &source_file)
{
    // The writer gets a clone because the triple has to change for it, while the compiler's own
    // module must keep its target triple for the steps that follow. A failed write is reported but
    // does not change the step's status.
    std::unique_ptr<llvm::Module> clone = llvm::CloneModule(*c.module);
    clone->setTargetTriple(clccp_spir_triple(*clone));
    std::string error;
    if (!write_spirv_file(*clone, replace_extension(source_file, ".spv"), error))
        file_error(c.config->diagnostics, error);
}

// The module through SPIR-V and back: 0 with the new module in place, else
// the mode's failure status with no module.
uint32_t clccp_spirv_transit(compiler &c)
{
    target_config &config = *c.config;
    llvm::Module &module = *c.module;
    // These are copies, taken before the triple is overwritten below. The module that comes back
    // is a different object and gets all three again at the end.
    const std::string identifier = module.getModuleIdentifier();
    const std::string triple = module.getTargetTriple();
    const std::string layout = module.getDataLayoutStr();
    const std::string counter = std::to_string(clccp_dump_counter);
    if (config.dump_llvm) {
        llvm::outs() << "COMPILING VIA SPIRV TRANSIT\n";
        llvm::outs().flush();
        clccp_dump_module(module, "LLVMDUMP" + counter + ".ll");
    }
    // This changes the compiler's module in place and is not undone, since that module is deleted
    // at the end whether or not the transit succeeds.
    module.setTargetTriple(clccp_spir_triple(module));
    std::unique_ptr<llvm::Module> back = spirv_transit(
        module, config.dump_llvm ? "SPIRVDUMP" + counter + ".spv" : std::string(), config.spirv_transit_validation);
    uint32_t status = CLCC_STATUS_SUCCESS;
    if (back == nullptr) {
        file_error(config.diagnostics, "SPIR-V transit failed");
        status = config.failure_status();
    } else {
        // These two nodes are removed before the final dump and the verification, so neither sees
        // them. A module without them is left as it is.
        for (const char *name : {"spirv.EntryPoint", "spirv.ExecutionMode"})
            if (llvm::NamedMDNode *node = back->getNamedMetadata(name))
                back->eraseNamedMetadata(node);
        if (config.dump_llvm)
            clccp_dump_module(*back, "LLVMDUMPFINAL" + counter + ".ll");
        // verifyModule returns true for a broken module. Resetting the pointer is what makes the
        // steps below skip it and leaves the compiler without a module.
        if (llvm::verifyModule(*back, &llvm::errs())) {
            file_error(config.diagnostics, "Invalid LLVM module after SPIR-V transit");
            status = config.failure_status();
            back.reset();
        }
    }
    if (back != nullptr && config.reinject_llvm) {
        // A reinjection file that is missing or does not parse leaves
        // nothing to finish with: it fails as the transit would.
        llvm::SMDiagnostic problem;
        // The file's number is the same as that of this transit's dumps, for example
        // "LLVMREINJ0.ll" beside "LLVMDUMP0.ll". The old module is still alive here, and its
        // context is used so that the new one can be linked with the others.
        back = llvm::parseIRFile("LLVMREINJ" + counter + ".ll", problem, module.getContext());
        if (back == nullptr) {
            file_error(config.diagnostics, "SPIR-V transit failed");
            status = config.failure_status();
        }
    }
    if (back != nullptr) {
        // The SPIR calling conventions do not survive the transit.
        for (llvm::Function &function : *back) {
            function.setCallingConv(llvm::CallingConv::C);
            // A function and its calls must change together, because LLVM treats a call whose
            // convention differs from its callee's as undefined behaviour. The operand test leaves
            // out calls that merely pass the function as an argument.
            for (llvm::User *user : function.users())
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(user))
                    if (call->getCalledOperand() == &function)
                        call->setCallingConv(llvm::CallingConv::C);
        }
        back->setModuleIdentifier(identifier);
        back->setTargetTriple(triple);
        back->setDataLayout(layout);
        clccp_dump_counter++;
    }
    // On each failure path the pointer is null by now, so the compiler ends up with no module and
    // compile_module skips the remaining stages.
    clccp_replace_module(c, back.release());
    return status;
}

} // namespace

// With a source, compile_source already optimises, so only the library link is left. Without one,
// the module already held is optimised and linked here. Both ways end in the check for unresolved
// symbols, and the caller must hold the clcc mutex through step_lock.
uint32_t compiler::build_from_source(const char *source, const char *options)
{
    uint32_t status = parse_options(options != nullptr ? options : "", 2);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    llvm::Module *library = get_library_module(*step_lock, target);
    if (source != nullptr) {
        status = compile_source(source, strlen(source), current_shared_context(*step_lock).context, {}, {});
        if (status == CLCC_STATUS_SUCCESS) {
            // The module exists here because compile_source succeeded. The object lives to the end
            // of this block and so covers the link.
            diagnostics_to_log logged(module->getContext(), config->diagnostics);
            status = link_bifl(library);
        }
    } else {
        status = optimise_and_link(true, library);
        // Runs after the link on this path, so functions that the link brought into the module are
        // marked as well. It does nothing when there is no module.
        mark_always_inline();
    }
    if (status == CLCC_STATUS_SUCCESS)
        status = check_unresolved_symbols(*this);
    program_kind = PROGRAM_KIND_EXECUTABLE;
    // A build reports compile and link failures under its own status; others, such as an invalid
    // module, pass through unchanged.
    if (status == CLCC_STATUS_LINK_FAILURE || status == CLCC_STATUS_COMPILE_FAILURE)
        status = CLCC_STATUS_BUILD_FAILURE;
    return status;
}

uint32_t compiler::build_step(const char *source, const char *options)
{
    return build_from_source(source, options);
}

uint32_t compiler::build_loaded_step(const char *options)
{
    // Without a source the build takes the module the compiler holds.
    return build_from_source(nullptr, options);
}

// The step runs the front end and the optimiser but does not link the built-in library or look for
// unresolved symbols; those belong to link_step.
uint32_t compiler::compile_step(const char *source, const char *options, uint32_t header_count,
                                const char *const *header_names, const char *const *header_sources)
{
    uint32_t status = parse_options(options != nullptr ? options : "", 0);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    // Without a source: the module load_il imported.
    status = source != nullptr ? compile_with_headers(source, header_count, header_names, header_sources)
                               : compile_module("");
    program_kind = PROGRAM_KIND_COMPILED_OBJECT;
    return status;
}

uint32_t compiler::compile_with_headers(const char *source, uint32_t header_count, const char *const *header_names,
                                        const char *const *header_sources)
{
    std::vector<std::string> names, sources;
    // Null entries become empty strings, and both lists grow together, because compile_source uses
    // one index for the two. The arrays themselves must have header_count elements.
    for (uint32_t i = 0; i < header_count; i++) {
        names.emplace_back(header_names[i] != nullptr ? header_names[i] : "");
        sources.emplace_back(header_sources[i] != nullptr ? header_sources[i] : "");
    }
    const char *text = source != nullptr ? source : "";
    return compile_source(text, strlen(text), current_shared_context(*step_lock).context, names, sources);
}

// The main buffer refers to the source without copying it, so the text must stay valid until this
// call returns. The headers are added before parsing starts, since the includes are resolved
// during it.
uint32_t compiler::compile_source(const char *source, size_t length, llvm::LLVMContext &context,
                                  const std::vector<std::string> &header_names,
                                  const std::vector<std::string> &header_sources)
{
    uint32_t status = CLCC_STATUS_SUCCESS;
    std::unique_ptr<frontend_instance> instance = frontend_instance::create(*config, &status);
    if (status != CLCC_STATUS_SUCCESS || instance == nullptr) {
        file_error(config->diagnostics, "encountered invalid build options");
        // A missing instance counts as a failure even when the status says success; it is then
        // reported as invalid build options.
        return status != CLCC_STATUS_SUCCESS ? status : CLCC_STATUS_INVALID_BUILD_OPTIONS;
    }
    for (size_t i = 0; i < header_names.size(); i++)
        (void)instance->add_header(header_names[i].data(), header_names[i].size(), header_sources[i].data(),
                                   header_sources[i].size());
    // The caller's text ends in a zero byte, which Clang's lexer needs.
    instance->set_main_buffer(llvm::MemoryBuffer::getMemBuffer(llvm::StringRef(source, length), "<source>", true));
    // "./" is searched before the -I directories, for both kinds of
    // include.
    if (!instance->add_search_directory("./", frontend_instance::SEARCH_ANGLED)) {
        file_error(config->diagnostics, "Failed to open directory: ./");
        return CLCC_STATUS_INVALID_BUILD_OPTIONS;
    }
    instance->add_search_directory("./", frontend_instance::SEARCH_QUOTED);
    return run_frontend(*instance, context);
}

uint32_t compiler::run_frontend(frontend_instance &instance, llvm::LLVMContext &context)
{
    // Kept before parsing, so the text is there even when the front end fails.
    if (config->container_source)
        source_text = instance.main_text().str();
    // Sources handed over in memory have no file behind them.
    const std::string source_file;
    std::unique_ptr<llvm::Module> generated;
    uint32_t status = instance.parse(source_file.data(), source_file.size(), context, &generated);
    // The module is replaced before the status is looked at, so a failed parse does not leave the
    // module of an earlier compile behind.
    clccp_replace_module(*this, generated.release());
    if (status != CLCC_STATUS_SUCCESS) {
        file_error(config->diagnostics, "Compiler frontend failed (error code " + std::to_string(status) + ")");
        return status;
    }
    return compile_module(source_file);
}

// The stages run in a fixed order: SPIR-V output, transit, recursion check, optimisation, inline
// marking. A failure skips the later stages and ends in the common message at the bottom. An empty
// source_file means there is no place to write SPIR-V beside.
uint32_t compiler::compile_module(const std::string &source_file)
{
    uint32_t status = CLCC_STATUS_SUCCESS;
    if (module == nullptr) {
        file_error(config->diagnostics, "Build called before compile.\n");
        status = CLCC_STATUS_INVALID_MODULE;
    } else {
        if (config->emits(EMIT_SPIR_V) && !source_file.empty())
            clccp_write_spirv_output(*this, source_file);
        // Comes before the recursion check and the optimiser, so both work on the module that came
        // back from SPIR-V.
        if (config->spirv_transit)
            status = clccp_spirv_transit(*this);
    }
    if (status == CLCC_STATUS_SUCCESS && module != nullptr) {
        if (config->emits(EMIT_FRONTEND))
            print_module(*module);
        // A recursion is the program's fault, not a lack of resources:
        // the step's own failure (a build failure in a build).
        status = check_recursion(*module, config->diagnostics);
        // For example, check_recursion returns the invalid-module status for a function that calls
        // itself, and the caller sees the failure status of the current mode instead.
        if (status != CLCC_STATUS_SUCCESS)
            status = config->failure_status();
        if (status == CLCC_STATUS_SUCCESS) {
            // The marking and the dump below do not depend on the optimiser's status; that status
            // is returned after them.
            status = optimise();
            mark_always_inline();
            if (config->emits(EMIT_OPTS))
                print_module(*module);
        }
    }
    if (status == CLCC_STATUS_SUCCESS)
        return status;
    file_error(config->diagnostics, "Compiler middle failed (error code " + std::to_string(status) + ")");
    return status;
}

void compiler::mark_always_inline()
{
    if (module == nullptr)
        return;
    for (llvm::Function &function : *module) {
        bif_signature signature;
        // A noinline function keeps its attribute when the options allow it or when its name
        // demangles as a built-in's. The signature is only an output the call needs and is not
        // used.
        if (function.hasFnAttribute(llvm::Attribute::NoInline) &&
            (config->allow_noinline || demangle_bif_name(function, &signature)))
            continue;
        // The old attribute has to go first: LLVM's verifier rejects a function that is both
        // noinline and alwaysinline.
        function.removeFnAttr(llvm::Attribute::NoInline);
        function.addFnAttr(llvm::Attribute::AlwaysInline);
    }
}

uint32_t compiler::optimise_and_link(bool optimisation, llvm::Module *library)
{
    if (optimisation) {
        const uint32_t status = optimise();
        if (status != CLCC_STATUS_SUCCESS)
            return status;
    }
    // optimise has its own check for a missing module, so this one matters when optimisation is
    // false. It must stand before the next line, which takes the context from the module.
    if (module == nullptr) {
        file_error(config->diagnostics, "invalid source module.");
        return CLCC_STATUS_INVALID_MODULE;
    }
    diagnostics_to_log logged(module->getContext(), config->diagnostics);
    return link_bifl(library);
}

uint32_t compiler::link_step(const char *options, uint32_t count, compiler *const *inputs, uint32_t *kind)
{
    uint32_t status = parse_options(options != nullptr ? options : "", 1);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    status = link_programs(inputs, count);
    // The kind is handed out after a failed link too, and is then the one the compiler had before.
    // When the options do not parse, the caller's variable is not written.
    if (kind != nullptr)
        *kind = program_kind;
    return status;
}

uint32_t compiler::link_programs(compiler *const *inputs, uint32_t count)
{
    llvm::LLVMContext &context = current_shared_context(*step_lock).context;
    diagnostics_to_log logged(context, config->diagnostics);
    // The programs are linked into an empty module in the shared context, because LLVM can link
    // only modules of the same context. The previous module is deleted here, so this compiler must
    // not be one of its own inputs.
    clccp_replace_module(*this, new llvm::Module("Common module", context));
    if (count == 0)
        config->non_uniform_work_group_size = 1;
    for (uint32_t i = 0; i < count; i++) {
        const target_config &other = *inputs[i]->config;
        // With example versions, an input of 200 for OpenCL C followed by one of 100 for C++ gives
        // 200 and 0, then 200 and 100, and the rule below turns the first into 0. A later OpenCL C
        // input is cleared the same way.
        config->cl_version = std::max(config->cl_version, other.cl_version);
        config->cpp_version = std::max(config->cpp_version, other.cpp_version);
        // C++ for OpenCL wins over OpenCL C.
        if (config->cl_version != 0 && config->cpp_version != 0)
            config->cl_version = 0;
        // The first input replaces the compiler's own value and the others are combined with it by
        // AND, so inputs 1, 1, 0 give 0. Without inputs the loop does not run, and the value set
        // above stays.
        if (i == 0)
            config->non_uniform_work_group_size = other.non_uniform_work_group_size;
        else
            config->non_uniform_work_group_size =
                config->non_uniform_work_group_size & other.non_uniform_work_group_size;
    }
    // The versions of all inputs are merged before the first module is linked. A failure returns
    // at once, with the programs linked so far left in the common module.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = link_program_module(*this, *inputs[i]);
        if (status != CLCC_STATUS_SUCCESS)
            return status;
        if (config->container_source) {
            // An input may have no module; its identifier is then empty, but its kept source is
            // still added under a "// Program: " line.
            const std::string identifier =
                inputs[i]->module != nullptr ? inputs[i]->module->getModuleIdentifier() : std::string();
            source_text += "// Program: " + identifier + "\n\n" + inputs[i]->source_text + "\n\n";
        }
    }
    // The library comes after all programs, so their calls to built-ins are already in the common
    // module when it is linked.
    uint32_t status = link_bifl(get_library_module(*step_lock, target));
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    if (config->emits(EMIT_LINKER))
        print_module(*module);
    // Bitcode output is tested before the library option and wins when both are set. Both return
    // before the symbol check, so such a result may still have unresolved symbols, which a later
    // link can supply.
    if (config->emits(EMIT_BC)) {
        program_kind = PROGRAM_KIND_COMPILED_OBJECT;
        return CLCC_STATUS_SUCCESS;
    }
    if (config->create_library) {
        program_kind = PROGRAM_KIND_LIBRARY;
        return CLCC_STATUS_SUCCESS;
    }
    status = check_unresolved_symbols(*this);
    if (status == CLCC_STATUS_SUCCESS) {
        program_kind = PROGRAM_KIND_EXECUTABLE;
        return CLCC_STATUS_SUCCESS;
    }
    // Reached only when the symbol check fails; the program kind is then left as it was.
    file_error(config->diagnostics, "Linking failed (error code " + std::to_string(status) + ")");
    return status;
}

} // namespace clcc
