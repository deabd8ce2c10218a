// Stand-in of the OpenCL C compiler's steps until they are written, on the
// real compiler object (whose entry points lock and catch around them).
// Binaries are real: programs are restored from and written to the program
// binary container, and the built-in kernels come from the container the
// driver carries. A link of inputs without modules joins their kernels.
// These roads parse no options.

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_program_binary.h"
#include "compiler/clcc/vexa_clcc_target_config.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace {

constexpr uint32_t CLCCP_OK = clcc::CLCC_STATUS_SUCCESS;
constexpr uint32_t CLCCP_INVALID_BINARY = clcc::CLCC_STATUS_INVALID_BINARY;
constexpr uint32_t CLCCP_LINK_FAILURE = clcc::CLCC_STATUS_LINK_FAILURE;

bool clccp_has_option(const std::string &options, const char *option)
{
    size_t at = 0;
    const size_t length = strlen(option);
    while ((at = options.find(option, at)) != std::string::npos) {
        bool starts = at == 0 || options[at - 1] == ' ';
        bool ends = at + length == options.size() || options[at + length] == ' ';
        if (starts && ends)
            return true;
        at += length;
    }
    return false;
}

// Allocations of one VBS2 read, all freed together.
struct clccp_read_pool {
    std::vector<void *> blocks;
    ~clccp_read_pool()
    {
        for (void *block : blocks)
            free(block);
    }
};

void *clccp_pool_alloc(void *user_data, size_t size)
{
    auto *pool = static_cast<clccp_read_pool *>(user_data);
    void *block = malloc(size != 0 ? size : 1);
    if (block != nullptr)
        pool->blocks.push_back(block);
    return block;
}

void clccp_pool_free(void *, void *) {}

// The size in 32-bit words of the symbol that holds the program-scope
// variables, when the VBS2 binary has it.
bool clccp_program_scope_words(const uint8_t *bytes, uint32_t size, uint64_t *words)
{
    clccp_read_pool pool;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = &pool;
    vbs2_stream_init_reader(&stream, clccp_pool_alloc, clccp_pool_free, nullptr, bytes, size);
    cmpbe_chunk_VBS2 *root = nullptr;
    if (vbs2_read_binary(&stream, &root) != VBS2_STATUS_OK || root == nullptr || root->ccom == nullptr)
        return false;
    const cmpbe_chunk_CMMN &common = root->ccom->cmmn;
    const cmpbe_chunk_SSYM *tables[] = {&common.suni, &common.s3bo, &common.sinp,
                                        &common.sout, &common.simg, &common.ssmp};
    static const char name[] = "__bifl_psv_const_init";
    for (const cmpbe_chunk_SSYM *table : tables) {
        for (u32 i = 0; i < table->count; i++) {
            const cmpbe_chunk_SYMB &symbol = table->symb[i];
            if (symbol.symd == nullptr || symbol.name.size != sizeof name - 1 ||
                memcmp(symbol.name.data, name, sizeof name - 1) != 0)
                continue;
            *words = symbol.symd->size;
            return true;
        }
    }
    return false;
}

} // namespace

namespace clcc {

struct standin_state {};

namespace {

// What the option parse would leave for the binary writer, until the steps
// parse their options: the options recorded word by word, and bitcode and
// binaries in the container (the driver's compilers know no "-container=").
void clccp_take_options(compiler *c, const std::string &text)
{
    target_config &config = *c->config;
    config.recorded_options.clear();
    std::istringstream words(text);
    for (std::string word; words >> word;)
        config.recorded_options.push_back(word);
    config.container_none = 0;
    config.container_source = 0;
    config.container_bitcode = 1;
    config.container_binary = 1;
}

void clccp_reset_program(compiler *c)
{
    c->kernels.clear();
    c->clear_kernel_infos();
    c->program_kind = PROGRAM_KIND_NONE;
    c->source_text.clear();
}

// Registers the restored kernels in name order, each with its attribute
// text.
void clccp_relist(compiler *c)
{
    c->clear_kernel_infos();
    for (auto &entry : c->kernels) {
        kernel_attributes record;
        record.attribute_text = entry.second->attributes();
        c->register_kernel(entry.first.data(), entry.first.size(), record);
    }
}

// A kernel of another compiler joined into this one, its variants in order.
uint32_t clccp_copy_kernel(compiler *c, const kernel &from)
{
    std::unique_ptr<kernel> made = c->make_kernel(from.name(), from.attributes());
    if (made == nullptr)
        return CLCCP_INVALID_BINARY;
    for (const std::unique_ptr<kernel_variant> &v : from.get_variants()) {
        variant_code code = v->get_code();
        binary_record record;
        record.size = static_cast<uint32_t>(code.size);
        record.bytes = code.data;
        if (!made->load_variant(v->name(), record, v->get_layout()->to_string()))
            return CLCCP_INVALID_BINARY;
    }
    c->kernels[from.name()] = std::move(made);
    return CLCCP_OK;
}

uint32_t clccp_restore(compiler *c, program_binary *container, const std::set<std::string> *names)
{
    binary_target_view *view = container->find_target_view(BINARY_ARCH_DROVANE, c->target.address_bits, "*");
    if (view == nullptr)
        return CLCCP_INVALID_BINARY;
    c->program_kind = PROGRAM_KIND_EXECUTABLE;
    c->source_text = container->source_text();
    clccp_take_options(c, view->options());
    std::vector<std::string> wanted =
        names != nullptr ? std::vector<std::string>(names->begin(), names->end()) : view->kernel_names();
    for (const std::string &name : wanted) {
        uint32_t n = view->count_kernel_entries(name);
        std::unique_ptr<kernel> made = c->make_kernel(name, view->kernel_attributes(name));
        if (made == nullptr)
            return CLCCP_INVALID_BINARY;
        for (uint32_t i = 0; i < n; i++) {
            binary_kernel_entry *entry = view->kernel_entry(name, i);
            if (entry == nullptr || !entry->has_chunk(0))
                continue;
            binary_record code;
            uint32_t status = entry->get_binary(&code);
            if (status != CLCCP_OK)
                return status;
            std::string key = entry->variant_key();
            bool loaded = made->load_variant(name + key, code, key);
            if (code.release != nullptr)
                code.release(code.owner);
            if (!loaded)
                return CLCCP_INVALID_BINARY;
        }
        // Without its identity variant a kernel has nothing to launch when
        // no other variant fits.
        if (!made->get_variants().empty() && made->get_current_variant() == nullptr)
            return CLCCP_INVALID_BINARY;
        if (!made->get_variants().empty())
            c->kernels[name] = std::move(made);
    }
    clccp_relist(c);
    return c->kernels.empty() ? CLCCP_INVALID_BINARY : CLCCP_OK;
}

// The program-scope size from the first kernel's default code.
uint32_t clccp_read_program_scope_size(compiler *c, program_binary *container)
{
    binary_target_view *view = container->find_target_view(BINARY_ARCH_DROVANE, c->target.address_bits, "*");
    std::vector<std::string> names = view != nullptr ? view->kernel_names() : std::vector<std::string>();
    binary_kernel_entry *entry = names.empty() ? nullptr : view->kernel_entry(names.front(), 0);
    if (entry == nullptr || !entry->has_chunk(0))
        return CLCCP_OK;
    binary_record code;
    uint32_t status = entry->get_binary(&code);
    if (status != CLCCP_OK)
        return status;
    uint64_t words = 0;
    if (clccp_program_scope_words(code.bytes, code.size, &words))
        c->global_variable_total_size = 4 * words;
    code.release(code.owner);
    return CLCCP_OK;
}

} // namespace

void compiler::release_standin()
{
    delete standin;
    standin = nullptr;
}

uint32_t compiler::build_step(const char *source, const char *options)
{
    return build_from_source(source, options);
}

uint32_t compiler::link_step(const char *options, uint32_t count, compiler *const *inputs, uint32_t *kind)
{
    // Inputs the front end compiled (and an empty input list) are linked
    // for real; restored binaries have kernels but no module, and are
    // joined.
    bool modules = true;
    for (uint32_t i = 0; i < count; i++)
        modules = modules && inputs[i]->module != nullptr;
    if (modules) {
        uint32_t status = parse_options(options != nullptr ? options : "", 1);
        if (status != CLCCP_OK)
            return status;
        status = link_programs(inputs, count);
        if (kind != nullptr)
            *kind = program_kind;
        return status;
    }
    clccp_reset_program(this);
    std::string text = options != nullptr ? options : "";
    for (uint32_t i = 0; i < count; i++) {
        for (const auto &entry : inputs[i]->kernels) {
            if (kernels.count(entry.first) != 0) {
                clccp_reset_program(this);
                file_error(config->diagnostics, "kernel \"" + entry.first + "\" is defined by more than one input");
                return CLCCP_LINK_FAILURE;
            }
            uint32_t status = clccp_copy_kernel(this, *entry.second);
            if (status != CLCCP_OK) {
                clccp_reset_program(this);
                return status;
            }
        }
    }
    clccp_relist(this);
    clccp_take_options(this, text);
    program_kind = clccp_has_option(text, "-create-library") ? PROGRAM_KIND_LIBRARY : PROGRAM_KIND_EXECUTABLE;
    if (kind != nullptr)
        *kind = program_kind;
    return CLCCP_OK;
}

uint32_t compiler::load_binary_step(const void *data, size_t size, uint32_t *kind)
{
    clccp_reset_program(this);
    std::unique_ptr<program_binary> container = program_binary::open(data, size);
    // Plain bitcode needs the compiler proper.
    if (container == nullptr)
        return CLCCP_INVALID_BINARY;
    // A compiled object or library carries its program as a module in its
    // library record, which only the compiler proper reads: without kernel
    // records the binary stays invalid here.
    uint32_t status = clccp_restore(this, container.get(), nullptr);
    if (status == CLCCP_OK)
        status = clccp_read_program_scope_size(this, container.get());
    if (status != CLCCP_OK) {
        clccp_reset_program(this);
        return status;
    }
    if (kind != nullptr)
        *kind = program_kind;
    return CLCCP_OK;
}

uint32_t compiler::create_builtin_kernels_step(const char *names)
{
    clccp_reset_program(this);
    std::set<std::string> wanted;
    std::string text = names != nullptr ? names : "";
    size_t start = 0;
    while (true) {
        size_t end = text.find(';', start);
        wanted.insert(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (target.address_bits != 64)
        return CLCCP_INVALID_BINARY;
    std::unique_ptr<program_binary> container = program_binary::open(clccp_builtin_program, clccp_builtin_program_size);
    if (container == nullptr)
        return CLCCP_INVALID_BINARY;
    uint32_t status = clccp_restore(this, container.get(), &wanted);
    if (status != CLCCP_OK)
        clccp_reset_program(this);
    return status;
}

} // namespace clcc
