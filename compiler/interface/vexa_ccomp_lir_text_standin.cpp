// Stand-in for the IR core's text form: until modules hold IR, the text of a
// context is a short header (its shader kind, GPU and whether the early
// passes ran) followed by the module's declarations.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_metadata.h"

namespace {

const char cmpbepp_magic[] = "lir-standin 1\n";
const char cmpbepp_program_line[] = "program\n";

const char *cmpbepp_kind_name(uint32_t kind)
{
    static const char *const names[8] = {
        "unknown",  "vertex", "fragment", "blend", "compute", "tessellation control", "tessellation evaluation",
        "geometry",
    };
    return names[kind < 8 ? kind : 0];
}

// "name value\n" at *at; the value in any base strtoul takes.
bool cmpbepp_header_value(const char *text, uint64_t length, uint64_t *at, const char *name, uint64_t *value)
{
    size_t n = strlen(name);
    if (length - *at < n + 2 || memcmp(text + *at, name, n) != 0 || text[*at + n] != ' ')
        return false;
    const char *start = text + *at + n + 1;
    const void *newline = memchr(start, '\n', size_t(text + length - start));
    if (newline == nullptr)
        return false;
    std::string digits(start, static_cast<const char *>(newline));
    char *end = nullptr;
    *value = strtoull(digits.c_str(), &end, 0);
    if (digits.empty() || *end != '\0')
        return false;
    *at = uint64_t(static_cast<const char *>(newline) - text) + 1;
    return true;
}

} // namespace

char *lir_context_write_text(lir_context *context, uint64_t *size, uint32_t flags, cmpbep_alloc_fn alloc,
                             cmpbep_free_fn)
{
    const lir_target *target = context->target;
    char header[160];
    int n = snprintf(header, sizeof header, "%skind %u\ngpu 0x%x\nearly %d\n", cmpbepp_magic, target->kind,
                     target->options->gpu.gpu_id,
                     lir_metadata_get_flag(context->module->metadata, CMPBEP_STANDIN_EARLY_KEY));
    if ((flags & LIR_TEXT_VERBOSE) != 0 && n > 0)
        n += snprintf(header + n, sizeof header - size_t(n), "// %s shader; its declarations follow\n",
                      cmpbepp_kind_name(target->kind));
    const char *program = cmpbep_standin_program(context->module);
    uint64_t total = uint64_t(n) + sizeof cmpbepp_program_line - 1 + strlen(program);
    char *text = total < UINT32_MAX ? static_cast<char *>(alloc(uint32_t(total + 1))) : nullptr;
    if (text == nullptr)
        return nullptr;
    snprintf(text, total + 1, "%s%s%s", header, cmpbepp_program_line, program);
    *size = total;
    return text;
}

lir_context *lir_context_read_text(const char *text, uint64_t length, cmpbep_alloc_fn alloc, cmpbep_free_fn free,
                                   essl_error_log *log)
{
    const uint64_t magic = sizeof cmpbepp_magic - 1;
    if (text == nullptr || length < magic || memcmp(text, cmpbepp_magic, magic) != 0)
        return nullptr;
    uint64_t at = magic;
    uint64_t kind = 0, gpu = 0, early = 0;
    if (!cmpbepp_header_value(text, length, &at, "kind", &kind) ||
        !cmpbepp_header_value(text, length, &at, "gpu", &gpu) ||
        !cmpbepp_header_value(text, length, &at, "early", &early) || kind == 0 || kind > LIR_SHADER_GEOMETRY ||
        gpu > UINT32_MAX)
        return nullptr;
    // Comment lines up to the program.
    const uint64_t line = sizeof cmpbepp_program_line - 1;
    while (at < length && text[at] == '/') {
        const void *newline = memchr(text + at, '\n', size_t(length - at));
        if (newline == nullptr)
            return nullptr;
        at = uint64_t(static_cast<const char *>(newline) - text) + 1;
    }
    if (length - at < line || memcmp(text + at, cmpbepp_program_line, line) != 0)
        return nullptr;
    at += line;

    essl_compiler_options options;
    cmpbe_v2_init_options(&options, uint32_t(gpu), nullptr);
    lir_context_params params;
    memset(&params, 0, sizeof params);
    params.alloc = alloc;
    params.free = free;
    params.options = &options;
    params.gpu_id = uint32_t(gpu);
    params.kind = uint32_t(kind);
    params.error_log = log;
    lir_context *context = lir_context_create(&params);
    if (context == nullptr)
        return nullptr;
    // The context outlives the caller's stack: its options go with its pool.
    auto *kept = static_cast<essl_compiler_options *>(cmpbep_pool_alloc(context->pool, sizeof options));
    const size_t program_length = size_t(length - at);
    char *program = static_cast<char *>(cmpbep_pool_alloc(context->pool, program_length + 1));
    bool ok = kept != nullptr && program != nullptr && memchr(text + at, '\0', program_length) == nullptr;
    if (ok) {
        *kept = options;
        context->target->options = kept;
        memcpy(program, text + at, program_length);
        ok = cmpbep_standin_set_program(context->module, program) &&
             lir_metadata_set_flag(context->module->metadata, CMPBEP_STANDIN_EARLY_KEY, early != 0);
    }
    if (!ok) {
        lir_context_destroy(context);
        return nullptr;
    }
    return context;
}
