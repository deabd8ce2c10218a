// The build, compile and link steps of a compiler: their order, what each
// leaves in the compiler (module, kept source, program kind) and the
// status and message of each failure. They run with the clcc mutex held.

#include <llvm/IR/Attributes.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "compiler/clcc/bifl/vexa_clcc_program_link.h"
#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_frontend.h"
#include "compiler/clcc/vexa_clcc_helpers.h"
#include "compiler/clcc/vexa_clcc_messages.h"
#include "compiler/clcc/vexa_clcc_recursion.h"
#include "compiler/clcc/vexa_clcc_registry.h"
#include "compiler/clcc/vexa_clcc_target_config.h"

namespace clcc {

namespace {

// Turns source text, or the modules of other compilers, into one linked module held by the
// compiler. A build parses its options first, because the later steps read config, then goes
// through compile_source, run_frontend and compile_module before link_bifl adds the built-in
// library. A link starts from a new empty module, merges each input into it and calls link_bifl
// once at the end. The steps share module, config with its diagnostics, source_text and
// program_kind, and a status other than success skips the work that depends on it.
void clccp_replace_module(compiler &c, llvm::Module *replacement)
{
    // The compiler owns its module, so pointers into the old one are invalid after this. Either
    // side may be null.
    delete c.module;
    c.module = replacement;
}

} // namespace

// A null source means the module already held is optimised and linked; otherwise the source is
// compiled into a new one. Null options count as an empty string.
uint32_t compiler::build_from_source(const char *source, const char *options)
{
    uint32_t status = parse_options(options != nullptr ? options : "", 2);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    llvm::Module *library = get_library_module(*step_lock, target);
    if (source != nullptr) {
        status = compile_source(source, strlen(source), current_shared_context(*step_lock).context, {}, {});
        if (status == CLCC_STATUS_SUCCESS) {
            // The module is read only after success: compile_module has turned a missing one into
            // CLCC_STATUS_INVALID_MODULE by then.
            diagnostics_to_log logged(module->getContext(), config->diagnostics);
            status = link_bifl(library);
        }
    } else {
        // Optimises here because no compile_module ran on this path. The marking follows the link
        // and runs whatever the status, which is why mark_always_inline accepts a null module.
        status = optimise_and_link(true, library);
        mark_always_inline();
    }
    if (status == CLCC_STATUS_SUCCESS)
        status = check_unresolved_symbols(*this);
    // Set on failure too, so the kind alone does not tell that a build succeeded.
    program_kind = PROGRAM_KIND_EXECUTABLE;
    // Callers of a build see one code for compile and link failures; others, such as
    // CLCC_STATUS_INVALID_BUILD_OPTIONS, pass unchanged.
    if (status == CLCC_STATUS_LINK_FAILURE || status == CLCC_STATUS_COMPILE_FAILURE)
        status = CLCC_STATUS_BUILD_FAILURE;
    return status;
}

uint32_t compiler::build_step(const char *source, const char *options)
{
    return build_from_source(source, options);
}

uint32_t compiler::compile_with_headers(const char *source, uint32_t header_count, const char *const *header_names,
                                        const char *const *header_sources)
{
    std::vector<std::string> names, sources;
    for (uint32_t i = 0; i < header_count; i++) {
        // A null name or source becomes an empty string, not a skipped entry, so both lists keep
        // matching indexes.
        names.emplace_back(header_names[i] != nullptr ? header_names[i] : "");
        sources.emplace_back(header_sources[i] != nullptr ? header_sources[i] : "");
    }
    // A null source compiles as empty text here, while build_from_source takes it as a request to
    // reuse the module.
    const char *text = source != nullptr ? source : "";
    return compile_source(text, strlen(text), current_shared_context(*step_lock).context, names, sources);
}

// Needs a header source for each header name, paired by index. The main buffer refers to the
// caller's text without copying it, so that text must outlive the front-end instance.
uint32_t compiler::compile_source(const char *source, size_t length, llvm::LLVMContext &context,
                                  const std::vector<std::string> &header_names,
                                  const std::vector<std::string> &header_sources)
{
    uint32_t status = CLCC_STATUS_SUCCESS;
    std::unique_ptr<frontend_instance> instance = frontend_instance::create(*config, &status);
    // A null instance with a success status must also fail, hence the substitute code in the
    // return below.
    if (status != CLCC_STATUS_SUCCESS || instance == nullptr) {
        file_error(config->diagnostics, "encountered invalid build options");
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
    // Replaces any text kept earlier, whereas link_programs appends.
    if (config->container_source)
        source_text = instance.main_text().str();
    // Sources handed over in memory have no file behind them.
    const std::string source_file;
    std::unique_ptr<llvm::Module> generated;
    uint32_t status = instance.parse(source_file.data(), source_file.size(), context, &generated);
    // Done before the status is tested: a failed parse also drops the previous module and leaves
    // what the parse produced, or null.
    clccp_replace_module(*this, generated.release());
    if (status != CLCC_STATUS_SUCCESS) {
        file_error(config->diagnostics, "Compiler frontend failed (error code " + std::to_string(status) + ")");
        return status;
    }
    return compile_module(source_file);
}

uint32_t compiler::compile_module(const std::string &source_file)
{
    // The SPIR-V output and transit are not built yet.
    (void)source_file;
    uint32_t status = CLCC_STATUS_SUCCESS;
    if (module == nullptr) {
        file_error(config->diagnostics, "Build called before compile.\n");
        status = CLCC_STATUS_INVALID_MODULE;
    } else {
        // Printed before the recursion check, so the front end's module can be seen even when that
        // check rejects it.
        if (config->emits(EMIT_FRONTEND))
            print_module(*module);
        status = check_recursion(*module, config->diagnostics);
        if (status == CLCC_STATUS_SUCCESS) {
            status = optimise();
            // Runs even if optimise failed, and before the print below, which therefore shows the
            // inline attributes.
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
        // NoInline survives only when allow_noinline is set or the name demangles as a built-in.
        // With allow_noinline off, a NoInline function whose name does not demangle becomes
        // AlwaysInline.
        if (function.hasFnAttribute(llvm::Attribute::NoInline) &&
            (config->allow_noinline || demangle_bif_name(function, &signature)))
            continue;
        // Must go first, since LLVM's verifier rejects a function carrying both attributes.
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
    // Written after a failed link as well, then holding the kind from before; a failure in the
    // options leaves it untouched.
    if (kind != nullptr)
        *kind = program_kind;
    return status;
}

uint32_t compiler::link_programs(compiler *const *inputs, uint32_t count)
{
    llvm::LLVMContext &context = current_shared_context(*step_lock).context;
    diagnostics_to_log logged(context, config->diagnostics);
    // The old module is gone from here on, even if a later input fails to link.
    clccp_replace_module(*this, new llvm::Module("Common module", context));
    if (count == 0)
        config->non_uniform_work_group_size = 1;
    for (uint32_t i = 0; i < count; i++) {
        const target_config &other = *inputs[i]->config;
        // The highest version among the inputs wins. With both versions starting at 0, inputs of
        // cl_version 200 and then cpp_version 100 end as 0 and 100.
        config->cl_version = std::max(config->cl_version, other.cl_version);
        config->cpp_version = std::max(config->cpp_version, other.cpp_version);
        // C++ for OpenCL wins over OpenCL C.
        if (config->cl_version != 0 && config->cpp_version != 0)
            config->cl_version = 0;
        // The first input overrides the option's own value and the rest are ANDed in, so 1, 1, 0
        // gives 0.
        if (i == 0)
            config->non_uniform_work_group_size = other.non_uniform_work_group_size;
        else
            config->non_uniform_work_group_size =
                config->non_uniform_work_group_size & other.non_uniform_work_group_size;
    }
    for (uint32_t i = 0; i < count; i++) {
        // A failure here returns with the earlier inputs already merged into module.
        uint32_t status = link_program_module(*this, *inputs[i]);
        if (status != CLCC_STATUS_SUCCESS)
            return status;
        if (config->container_source) {
            const std::string identifier =
                inputs[i]->module != nullptr ? inputs[i]->module->getModuleIdentifier() : std::string();
            source_text += "// Program: " + identifier + "\n\n" + inputs[i]->source_text + "\n\n";
        }
    }
    uint32_t status = link_bifl(get_library_module(*step_lock, target));
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    if (config->emits(EMIT_LINKER))
        print_module(*module);
    // Objects and libraries return before the symbol check, so they may keep unresolved symbols.
    // EMIT_BC takes precedence over create_library.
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
    file_error(config->diagnostics, "Linking failed (error code " + std::to_string(status) + ")");
    return status;
}

} // namespace clcc
