// Stand-in for the built-in uniform creators until IR generation defines
// each one: the cache is real, each symbol a plain uniform of four bytes
// whose semantics is its identifier, without a type descriptor.

#include "compiler/lir/gen/vexa_lir_gen_uniform.h"

#include "cutils/cstr/vexa_cutils_cstr.h"

lir_symbol *lir_get_builtin_uniform(lir_context *context, uint32_t identifier)
{
    if (identifier == 0 || identifier > LIR_BUILTIN_UNIFORM_SLOTS)
        return nullptr;
    lir_symbol **slot = &context->module->builtin_uniforms[identifier - 1];
    if (*slot != nullptr)
        return *slot;
    char name[32];
    cutils_snprintf(name, sizeof name, "gl_vexa_builtin_%u", identifier);
    lir_symbol *symbol = lir_module_new_symbol(context, name, 9, 4, 4);
    if (symbol == nullptr)
        return nullptr;
    symbol->semantics = identifier;
    *slot = symbol;
    return symbol;
}
