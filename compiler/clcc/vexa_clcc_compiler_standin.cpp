// Stand-in of the OpenCL C compiler's intermediate-language roads until
// the SPIR-V import is written, on the real compiler object (whose entry
// points lock and catch around them): a SPIR-V module is checked and kept,
// and its build or compile fails with an error in the build log. Without a
// loaded module the build and the compile take the real steps.

#include <string.h>

#include <new>
#include <string>

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_target_config.h"

namespace {

constexpr uint32_t CLCCP_OK = clcc::CLCC_STATUS_SUCCESS;
constexpr uint32_t CLCCP_OUT_OF_MEMORY = clcc::CLCC_STATUS_OUT_OF_HOST_MEMORY;
constexpr uint32_t CLCCP_BUILD_FAILURE = clcc::CLCC_STATUS_BUILD_FAILURE;
constexpr uint32_t CLCCP_COMPILE_FAILURE = clcc::CLCC_STATUS_COMPILE_FAILURE;

constexpr uint32_t clccp_spirv_magic = 0x07230203u;

} // namespace

namespace clcc {

struct il_module {
    std::string bytes;
};

struct standin_state {
    std::string il; // the module of the last load_il
};

namespace {

standin_state &clccp_standin(compiler *c)
{
    if (c->standin == nullptr)
        c->standin = new standin_state();
    return *c->standin;
}

void clccp_reset_program(compiler *c)
{
    c->kernels.clear();
    c->clear_kernel_infos();
    c->program_kind = PROGRAM_KIND_NONE;
    c->source_text.clear();
}

// Intermediate language is not imported yet: its build or compile fails
// with the reason in the log.
uint32_t clccp_il_not_imported(compiler *c, uint32_t failure)
{
    clccp_reset_program(c);
    file_error(c->config->diagnostics, "intermediate language cannot be compiled by this compiler yet");
    return failure;
}

} // namespace

void compiler::release_standin()
{
    delete standin;
    standin = nullptr;
}

uint32_t compiler::load_il_step(const il_module *module_in)
{
    clccp_standin(this).il = module_in != nullptr ? module_in->bytes : std::string();
    return CLCCP_OK;
}

uint32_t compiler::build_loaded_step(const char *options)
{
    // Intermediate language is not imported yet: a loaded module fails;
    // the module the compiler holds takes the real steps, which are the
    // source build's without a source.
    if (!clccp_standin(this).il.empty())
        return clccp_il_not_imported(this, CLCCP_BUILD_FAILURE);
    return build_from_source(nullptr, options);
}

uint32_t compiler::compile_step(const char *source, const char *options, uint32_t header_count,
                                const char *const *header_names, const char *const *header_sources)
{
    // Intermediate language is not imported yet: only a compile without
    // source and without a loaded module takes the real step, which
    // reports the missing module.
    if (source != nullptr || clccp_standin(this).il.empty()) {
        uint32_t status = parse_options(options != nullptr ? options : "", 0);
        if (status != CLCCP_OK)
            return status;
        status = source != nullptr ? compile_with_headers(source, header_count, header_names, header_sources)
                                   : compile_module("");
        program_kind = PROGRAM_KIND_COMPILED_OBJECT;
        return status;
    }
    return clccp_il_not_imported(this, CLCCP_COMPILE_FAILURE);
}

uint32_t validate_il(il_module **out, const void *bytes, size_t length)
{
    *out = nullptr;
    // A SPIR-V module is a whole number of words behind a five-word header
    // whose first word is the magic number, in either byte order.
    if (bytes == nullptr || length < 20 || length % 4 != 0)
        return 18;
    uint32_t magic;
    memcpy(&magic, bytes, sizeof magic);
    if (magic != clccp_spirv_magic && magic != __builtin_bswap32(clccp_spirv_magic))
        return 18;
    il_module *module = new (std::nothrow) il_module();
    if (module == nullptr)
        return CLCCP_OUT_OF_MEMORY;
    try {
        module->bytes.assign(static_cast<const char *>(bytes), length);
    } catch (const std::bad_alloc &) {
        delete module;
        return CLCCP_OUT_OF_MEMORY;
    }
    *out = module;
    return CLCCP_OK;
}

void il_module_destroy(il_module *module)
{
    delete module;
}

} // namespace clcc
