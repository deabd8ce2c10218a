/*
 * Turns the text that a kind's generator writes, and the front end's answer to a text, into plain
 * strings that tests can compare. The verdict is built on a pool over malloc that lives for one
 * call: options, target, front end and run follow in that order, and names and offsets are copied
 * out before the pool is destroyed. An empty verdict means acceptance, so every failure path has
 * to return some text.
 */
#include "tests/gfx/blit/blit_glsl_frontend.h"

#include <stdlib.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/interface/vexa_ccomp.h"

namespace blit_test {

namespace {

void *FrontEndAlloc(uint32_t size)
{
    return malloc(size);
}

void FrontEndFree(void *block)
{
    free(block);
}

} // namespace

std::string Generate(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,
                     uint64_t *length)
{
    // The empty text and zero length are set before the lookup, so a kind without a generator
    // yields "" and a length of 0.
    gfx_glsl_source_buffer buffer;
    buffer.length = 0;
    buffer.text[0] = '\0';
    if (gfx_glsl_generator generate = gfx_glsl_generator_of(kind))
        generate(kind, targets, pattern, &buffer);
    if (length != nullptr)
        *length = buffer.length;
    // The returned string ends at the first NUL, while `length` is the buffer's own count, so a
    // test can compare the two.
    return buffer.text;
}

std::string FrontEndVerdict(const std::string &text, std::map<std::string, int64_t> *offsets, uint32_t stage)
{
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, FrontEndAlloc, FrontEndFree);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 64 * 1024, &allocator))
        return "no pool";
    // The options of the internal compile.
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0, nullptr);
    cmpbe_v2_set_option_value(&options, ESSL_OPTION_ESSL_ON_SPIRV, 1);
    cmpbe_v2_set_option_value(&options, ESSL_OPTION_GFX_HAL, 1);
    std::string verdict;
    lir_target *target = lir_target_new(&pool, stage, &options);
    essl_error_log log;
    const char *strings[1] = {text.data()};
    const int32_t lengths[1] = {int32_t(text.size())};
    // A null target skips the creation, so both failures end in "no front end".
    essl_frontend *frontend =
        target != nullptr ? essl_frontend_create(&pool, target, &log, strings, lengths, 1, nullptr, 0) : nullptr;
    if (frontend == nullptr) {
        verdict = "no front end";
    } else {
        const essl_frontend_result *result = essl_frontend_run(frontend);
        if (result == nullptr || _essl_error_get_error_count(&log) != 0) {
            // One byte more than the log size leaves room for a terminator; the resize then cuts
            // the string to the count the copy returned. An empty log gets a fixed message, since
            // "" would read as acceptance.
            verdict.assign(_essl_error_get_log_size(&log) + 1, '\0');
            verdict.resize(_essl_error_copy_log(&log, &verdict[0], verdict.size()));
            if (verdict.empty())
                verdict = "rejected without a message";
        } else if (offsets != nullptr) {
            for (const essl_symbol_list *u = result->uniforms.first; u != nullptr; u = u->next) {
                const essl_type *type = u->symbol->type;
                // The map is keyed by the member's name alone, so a name found in two blocks keeps
                // the later offset. Members of nested structures are not visited.
                for (const essl_var_decl *m = type != nullptr ? type->members : nullptr; m != nullptr; m = m->next)
                    (*offsets)[std::string(m->name.ptr, size_t(m->name.len))] =
                        essl_member_get_offset(m, ESSL_ADDRESS_SPACE_UNIFORM, 0, ESSL_LAYOUT_STD140);
            }
        }
        essl_frontend_destroy(frontend);
    }
    cmpbep_pool_destroy(&pool);
    return verdict;
}

} // namespace blit_test
