// Stand-in for IR generation until it lands: the checked translation unit's
// interface (attributes, varyings, fragment outputs, uniforms, uniform
// blocks, the work-group size) becomes the module's list of declarations,
// from which the back end's stand-in writes the stage binary. Function
// bodies are not lowered; globals of types the list cannot say (structs,
// storage buffers, atomic counters) are left out.

#include <stdio.h>
#include <string.h>

#include <new>
#include <set>
#include <string>

#include "compiler/essl/vexa_essl_node.h"
#include "compiler/essl/vexa_essl_symbol.h"
#include "compiler/interface/vexa_ccomp_error.h"
#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Address spaces of the globals.
constexpr uint32_t cmpbepp_space_uniform = 4;
constexpr uint32_t cmpbepp_space_vertex_in = 16;
constexpr uint32_t cmpbepp_space_vertex_out = 17;
constexpr uint32_t cmpbepp_space_fragment_in = 18;
constexpr uint32_t cmpbepp_space_fragment_out = 20;

// The declaration's name of a scalar, vector, matrix or opaque type; "" for
// one it cannot name.
std::string cmpbepp_type_name(const essl_type *type)
{
    if (type == nullptr)
        return "";
    if (type->kind == ESSL_TYPE_MATRIX) {
        uint32_t columns = type->size.count;
        uint32_t rows = type->element != nullptr ? type->element->vector_size : 0;
        if (columns < 2 || columns > 4 || rows < 2 || rows > 4)
            return "";
        std::string name = "mat" + std::to_string(columns);
        return rows == columns ? name : name + "x" + std::to_string(rows);
    }
    const char *scalar = nullptr;
    const char *vector = nullptr;
    switch (type->kind) {
    case ESSL_TYPE_FLOAT:
        scalar = "float", vector = "vec";
        break;
    case ESSL_TYPE_INT:
        scalar = type->is_unsigned ? "uint" : "int", vector = type->is_unsigned ? "uvec" : "ivec";
        break;
    case ESSL_TYPE_BOOL:
        scalar = "bool", vector = "bvec";
        break;
    default: {
        std::string opaque = essl_type_get_name(type->kind);
        return (essl_type_kind_is_sampler(type->kind) || essl_type_kind_is_image(type->kind)) &&
                       cmpbep_standin_type_known(opaque)
                   ? opaque
                   : "";
    }
    }
    if (type->vector_size == 1)
        return scalar;
    if (type->vector_size < 2 || type->vector_size > 4)
        return "";
    return vector + std::to_string(type->vector_size);
}

// "TYPE NAME" or "TYPE NAME[N]"; "" when the type cannot be said.
std::string cmpbepp_declarator(const essl_type *type, const char *name, int32_t length)
{
    std::string suffix;
    if (type != nullptr && type->kind == ESSL_TYPE_ARRAY) {
        if (type->size.count == 0)
            return "";
        suffix = "[" + std::to_string(type->size.count) + "]";
        type = type->element;
    }
    std::string base = cmpbepp_type_name(type);
    if (base.empty())
        return "";
    return base + " " + std::string(name, size_t(length)) + suffix;
}

std::string cmpbepp_at(uint64_t value)
{
    return value != ESSL_QUALIFIER_UNSET ? " @" + std::to_string(value) : "";
}

// "block NAME [@BINDING] TYPE MEMBER..." of a uniform block; "" when a
// member cannot be said.
std::string cmpbepp_block(const essl_symbol *symbol)
{
    const essl_type *type = symbol->type;
    std::string line =
        "block " + std::string(type->size.name, type->precision) + cmpbepp_at(symbol->qualifiers.binding);
    if (type->members == nullptr)
        return "";
    for (const essl_var_decl *member = type->members; member != nullptr; member = member->next) {
        std::string declarator = cmpbepp_declarator(member->type, member->name.ptr, member->name.len);
        if (declarator.empty() || essl_type_is_sampler(member->type) || essl_type_is_image(member->type))
            return "";
        line += " " + declarator;
    }
    return line;
}

std::string cmpbepp_variable(const essl_symbol *symbol, uint32_t shader)
{
    const char *what = nullptr;
    // The entry preparation made a fragment shader's outputs plain globals
    // that its wrapper returns; they are still the stage's outputs.
    const bool fragment_output = shader == LIR_SHADER_FRAGMENT && symbol->storage_kind == 0 &&
                                 (symbol->qualifiers.storage & ESSL_STORAGE_OUT) != 0;
    switch (fragment_output ? cmpbepp_space_fragment_out : symbol->storage_kind) {
    case cmpbepp_space_vertex_in:
    case cmpbepp_space_fragment_in:
        what = "in";
        break;
    case cmpbepp_space_vertex_out:
    case cmpbepp_space_fragment_out:
        what = "out";
        break;
    case cmpbepp_space_uniform:
        what = symbol->used ? "uniform" : "unused uniform";
        break;
    default:
        return "";
    }
    std::string declarator = cmpbepp_declarator(symbol->type, symbol->name, symbol->name_length);
    if (declarator.empty())
        return "";
    const bool opaque = essl_type_is_sampler(symbol->type) || essl_type_is_image(symbol->type);
    const uint64_t at = opaque ? symbol->qualifiers.binding : symbol->qualifiers.location;
    return std::string(what) + " " + declarator + cmpbepp_at(at);
}

// The language of the source the front end read: its "#version" line.
std::string cmpbepp_version_line(const essl_error_log *log)
{
    if (log == nullptr || log->source == nullptr)
        return "";
    std::string source(log->source, log->source_length);
    size_t at = source.find("#version");
    if (at == std::string::npos)
        return "";
    size_t end = source.find('\n', at);
    return source.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
}

std::string cmpbepp_program(essl_error_log *log, const lir_target *target, const essl_node *unit)
{
    std::string program = cmpbepp_version_line(log);
    // Members of blocks without an instance name are declared as globals
    // too; the block declares them.
    std::set<std::string> members;
    for (uint32_t i = 0; i < unit->child_count; i++) {
        const essl_node *node = unit->children[i];
        if (node == nullptr)
            continue;
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_INPUT_LAYOUT_DECL && target->kind == LIR_SHADER_COMPUTE) {
            const int64_t sizes[3] = {node->decl_data.local_size_x, node->decl_data.local_size_y,
                                      node->decl_data.local_size_z};
            if (sizes[0] < 0 && sizes[1] < 0 && sizes[2] < 0)
                continue;
            program += "//! local_size";
            for (int64_t size : sizes)
                program += " " + std::to_string(size < 0 ? 1 : size);
            program += "\n";
            continue;
        }
        const essl_symbol *symbol = node->op.symbol;
        if (kind != ESSL_NODE_VARIABLE_DECL || symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE ||
            symbol->builtin_id != 0)
            continue;
        std::string line;
        const essl_type *type = symbol->type;
        if (type != nullptr && type->kind == ESSL_TYPE_INTERFACE_BLOCK) {
            if (type->block_kind != ESSL_BLOCK_UNIFORM)
                continue;
            if (!type->has_instance_name)
                for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
                    members.insert(std::string(m->name.ptr, size_t(m->name.len)));
            line = cmpbepp_block(symbol);
        } else if (members.count(std::string(symbol->name, size_t(symbol->name_length))) == 0) {
            line = cmpbepp_variable(symbol, target->kind);
        }
        if (!line.empty())
            program += "//! " + line + "\n";
    }
    return program;
}

} // namespace

int lir_generate_from_ast(cmpbep_pool *, essl_error_log *log, essl_type_store *, lir_target *target, essl_node *unit,
                          lir_context *context)
{
    try {
        std::string program = cmpbepp_program(log, target, unit);
        return cmpbep_standin_set_program(context->module, program.c_str());
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
