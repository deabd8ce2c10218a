// Programs from binaries and back: plain LLVM bitcode and the program
// binary container read into a compiler (kernels with their compiled
// variants, the program module, the source, a compiled object's or
// library's module), the driver's built-in fill kernels taken from the
// container it carries, and the container a compiler writes out. The steps
// run with the clcc mutex held, inside the entry points' handlers.

#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_program_link.h"
#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace clcc {

namespace {

void *clccp_heap_alloc(uint32_t size)
{
    return malloc(size);
}

void clccp_heap_free(void *block)
{
    free(block);
}

void *clccp_pool_alloc(void *pool, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size);
}

// A binary copy the container made, released when the holder goes.
struct clccp_released_copy {
    binary_record &code;
    ~clccp_released_copy()
    {
        if (code.release != nullptr)
            code.release(code.owner);
    }
};

// The size in bytes that the details of the symbol holding the
// program-scope variables record, when the VBS2 binary reads and has it.
// Bytes, as the kernel lowering records it (the allocation size of the
// symbol's type) and every other reader of the details takes it: the size
// of the program the code was built from.
bool clccp_program_scope_bytes(cmpbep_pool *pool, const binary_record &code, uint64_t *bytes)
{
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = pool;
    vbs2_stream_init_reader(&stream, clccp_pool_alloc, nullptr, print_error_line, code.bytes, code.size);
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
            if (symbol.name.size != sizeof name - 1 || memcmp(symbol.name.data, name, sizeof name - 1) != 0)
                continue;
            // Code written without the details: nothing to size.
            if (symbol.symd == nullptr)
                return false;
            *bytes = symbol.symd->size;
            return true;
        }
    }
    return false;
}

// Whether the code reads as a VBS2 binary: 0, 31 when it does not, or 2
// when no pool can be made for the reading.
uint32_t clccp_check_code(const binary_record &code)
{
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, clccp_heap_alloc, clccp_heap_free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = &pool;
    vbs2_stream_init_reader(&stream, clccp_pool_alloc, nullptr, print_error_line, code.bytes, code.size);
    cmpbe_chunk_VBS2 *root = nullptr;
    const bool reads = vbs2_read_binary(&stream, &root) == VBS2_STATUS_OK && root != nullptr;
    cmpbep_pool_destroy(&pool);
    return reads ? CLCC_STATUS_SUCCESS : CLCC_STATUS_INVALID_BINARY;
}

// The program-scope size from the default code of the container's first
// kernel (by name): 0, the copy's status, or 2 when no pool can be made. A
// binary that does not read leaves the size as it was.
uint32_t clccp_read_program_scope_size(compiler &c, program_binary &container)
{
    binary_target_view *view = container.find_target_view(c.target.arch, c.target.address_bits, "*");
    if (view == nullptr)
        return CLCC_STATUS_SUCCESS;
    std::vector<std::string> names = view->kernel_names();
    binary_kernel_entry *entry = names.empty() ? nullptr : view->kernel_entry(names.front(), 0);
    if (entry == nullptr || !entry->has_chunk(0))
        return CLCC_STATUS_SUCCESS;
    binary_record code;
    uint32_t status = entry->get_binary(&code);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    clccp_released_copy copy{code};
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, clccp_heap_alloc, clccp_heap_free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    uint64_t bytes = 0;
    if (clccp_program_scope_bytes(&pool, code, &bytes))
        c.global_variable_total_size = bytes;
    cmpbep_pool_destroy(&pool);
    return CLCC_STATUS_SUCCESS;
}

// The option text that bitcode records: the string that starts the first
// node of "opencl.build_options", else "".
std::string clccp_recorded_options(const llvm::Module &module)
{
    const llvm::NamedMDNode *options = module.getNamedMetadata("opencl.build_options");
    const llvm::MDNode *first = options != nullptr && options->getNumOperands() > 0 ? options->getOperand(0) : nullptr;
    const auto *text = first != nullptr && first->getNumOperands() > 0
                           ? llvm::dyn_cast_or_null<llvm::MDString>(first->getOperand(0).get())
                           : nullptr;
    return text != nullptr ? text->getString().str() : std::string();
}

// A build's link and compile failures are build failures.
uint32_t clccp_build_status(uint32_t status)
{
    return status == CLCC_STATUS_LINK_FAILURE || status == CLCC_STATUS_COMPILE_FAILURE ? CLCC_STATUS_BUILD_FAILURE
                                                                                       : status;
}

void clccp_replace_module(compiler &c, llvm::Module *replacement)
{
    if (replacement == c.module)
        return;
    delete c.module;
    c.module = replacement;
}

// The program of the container's compiled object or library record for
// this target: 0, the options' status, or 31 when there is no record or no
// module in it.
uint32_t clccp_load_library(compiler &c, program_binary &container)
{
    binary_library_view *library = container.find_library(c.target.arch, c.target.address_bits);
    if (library == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    uint32_t status = c.parse_options(library->options.c_str(), 2);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    c.program_kind = c.config->create_library ? PROGRAM_KIND_LIBRARY : PROGRAM_KIND_COMPILED_OBJECT;
    clccp_replace_module(c, container.library_module(library));
    return c.module != nullptr ? CLCC_STATUS_SUCCESS : CLCC_STATUS_INVALID_BINARY;
}

// The kernel object of `name` with the variants of its records: 0 with the
// object (none when no record carries code for it), else the failing
// status. A record of the program module gives the compiler its module.
uint32_t clccp_restore_kernel(compiler &c, program_binary &container, binary_target_view &view, const std::string &name,
                              std::unique_ptr<kernel> *out)
{
    const uint32_t count = view.count_kernel_entries(name);
    std::unique_ptr<kernel> made = c.make_kernel(name, view.kernel_attributes(name));
    if (made == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    for (uint32_t i = 0; i < count; i++) {
        binary_kernel_entry *entry = view.kernel_entry(name, i);
        if (entry == nullptr)
            continue;
        if (entry->has_chunk(0)) {
            binary_record code;
            uint32_t status = entry->get_binary(&code);
            if (status != CLCC_STATUS_SUCCESS)
                return status;
            // The variant keeps a copy of its own.
            clccp_released_copy copy{code};
            // Code that does not read would make a program whose kernels
            // cannot be made: the binary is refused as a whole.
            status = clccp_check_code(code);
            if (status != CLCC_STATUS_SUCCESS)
                return status;
            const std::string key = entry->variant_key();
            if (!made->load_variant(name + key, code, key))
                return CLCC_STATUS_INVALID_BINARY;
        } else if (entry->has_chunk(3)) {
            llvm::Module *program = entry->get_module(3);
            if (program == nullptr || program == c.module)
                continue;
            if (c.module != nullptr) {
                // One executable has one module.
                container.discard_module(program);
                return CLCC_STATUS_INVALID_BINARY;
            }
            c.module = program;
        }
    }
    if (made->get_variants().empty())
        return CLCC_STATUS_SUCCESS;
    // Without its identity variant a kernel has nothing to launch when no
    // other variant fits.
    if (made->get_current_variant() == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    *out = std::move(made);
    return CLCC_STATUS_SUCCESS;
}

} // namespace

void print_error_line(vbs2_stream *, uint32_t, const char *message)
{
    fprintf(stderr, "%s\n", message != nullptr ? message : "");
}

uint32_t compiler::load_bitcode(const clcc_lock &lock, const void *data, size_t size)
{
    // The runtime hands over the application's bytes, exactly `size` of
    // them: the parse gets a copy that ends in a zero byte.
    std::vector<char> bytes(size + 1, '\0');
    if (size != 0)
        memcpy(bytes.data(), data, size);
    // The bytes come from the application: bitcode that makes LLVM's reader
    // fault or gives a broken module does not parse.
    clccp_replace_module(*this, vexa::vexa_parse_untrusted_bitcode(llvm::StringRef(bytes.data(), size), "<binary>",
                                                                   current_shared_context(lock).context)
                                    .release());
    if (module == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    if (!check_triple_and_datalayout(module->getTargetTriple(), module->getDataLayout()))
        return CLCC_STATUS_INVALID_BINARY;
    const std::string options = clccp_recorded_options(*module);
    attach_kernel_metadata(*module);
    uint32_t status = parse_options(options.c_str(), 2);
    if (status != CLCC_STATUS_SUCCESS) {
        program_kind = PROGRAM_KIND_EXECUTABLE;
        return status;
    }
    status = clccp_build_status(optimise_and_link(true, get_library_module(lock, target)));
    mark_always_inline();
    program_kind = PROGRAM_KIND_EXECUTABLE;
    return status;
}

uint32_t compiler::restore_from_container(const clcc_lock &lock, program_binary *container,
                                          const std::set<std::string> *names)
{
    binary_target_view *view = container->find_target_view(target.arch, target.address_bits, "*");
    if (view == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    program_kind = PROGRAM_KIND_EXECUTABLE;
    source_text = container->source_text();
    const std::string options = view->options();
    const std::vector<std::string> wanted =
        names != nullptr ? std::vector<std::string>(names->begin(), names->end()) : view->kernel_names();
    for (const std::string &name : wanted) {
        std::unique_ptr<kernel> made;
        uint32_t status = clccp_restore_kernel(*this, *container, *view, name, &made);
        if (status != CLCC_STATUS_SUCCESS)
            return status;
        // Names the container does not hold code for are skipped.
        if (made != nullptr)
            kernels[name] = std::move(made);
    }
    uint32_t status = parse_options(options.c_str(), 2);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    if (module != nullptr)
        return clccp_build_status(optimise_and_link(false, get_library_module(lock, target)));
    if (!source_text.empty()) {
        // The compile keeps its main text in `source_text`: it reads a copy.
        const std::string source = source_text;
        status = compile_with_headers(source.c_str(), 0, nullptr, nullptr);
        if (status == CLCC_STATUS_SUCCESS)
            status = link_bifl(nullptr);
        if (status == CLCC_STATUS_SUCCESS)
            status = check_unresolved_symbols(*this);
        return status;
    }
    if (kernels.empty())
        return CLCC_STATUS_INVALID_BINARY;
    for (const auto &entry : kernels)
        register_kernel(entry.first.data(), entry.first.size(), kernel_attributes());
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::load_binary_step(const void *data, size_t size, uint32_t *kind)
{
    llvm::LLVMContext &context = current_shared_context(*step_lock).context;
    std::unique_ptr<program_binary> container = program_binary::open(data, size, &context);
    if (container == nullptr) {
        uint32_t status = load_bitcode(*step_lock, data, size);
        if (kind != nullptr)
            *kind = program_kind;
        return status == CLCC_STATUS_SUCCESS || status == CLCC_STATUS_OUT_OF_HOST_MEMORY ? status
                                                                                         : CLCC_STATUS_INVALID_BINARY;
    }
    uint32_t status = restore_from_container(*step_lock, container.get(), nullptr);
    if (status == CLCC_STATUS_INVALID_BINARY) {
        // No kernels for this target: a compiled object or library serves.
        // Whatever the outcome, the caller learns the kind left behind.
        status = clccp_load_library(*this, *container);
        if (kind != nullptr)
            *kind = program_kind;
        if (status != CLCC_STATUS_SUCCESS)
            return status;
    } else if (status != CLCC_STATUS_SUCCESS) {
        return status;
    }
    status = clccp_read_program_scope_size(*this, *container);
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    if (kind != nullptr)
        *kind = program_kind;
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::write_binary_step(binary_data *out)
{
    out->size = 0;
    out->pointer = nullptr;
    std::unique_ptr<program_binary> container =
        config->container_source ? program_binary::create_for_writing(source_text.data(), source_text.size())
                                 : program_binary::create_for_writing("", 0);
    if (program_kind == PROGRAM_KIND_EXECUTABLE) {
        std::vector<std::string> names(kernel_name_list.begin(), kernel_name_list.end());
        // A binary that misses kernels is not handed out.
        const uint32_t status = write_kernel_entries(container.get(), names);
        if (status == CLCC_STATUS_OUT_OF_HOST_MEMORY) {
            file_error(config->diagnostics, "Out of memory");
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
        if (status != CLCC_STATUS_SUCCESS)
            return CLCC_STATUS_INVALID_BINARY;
    } else if (program_kind == PROGRAM_KIND_COMPILED_OBJECT || program_kind == PROGRAM_KIND_LIBRARY) {
        container->add_library(target.arch, target.address_bits, config->joined_options(), module);
    }
    // The buffer keeps its storage from one write to the next.
    container->finish(&binary_bytes);
    out->pointer = binary_bytes.data();
    out->size = binary_bytes.size();
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::create_builtin_kernels_step(const char *names)
{
    // Empty pieces stay: they name no kernel and are skipped as such.
    std::set<std::string> wanted;
    const std::string text = names != nullptr ? names : "";
    for (size_t start = 0;;) {
        const size_t end = text.find(';', start);
        wanted.insert(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The driver carries the fill kernels for 64-bit Drovane only, compiled
    // for each GPU model it serves.
    std::unique_ptr<program_binary> container;
    if (target.arch == BINARY_ARCH_DROVANE && target.address_bits == 64) {
        const clccp_builtin_model &model = clccp_builtin_program_for_gpu(target.gpu_id);
        container = program_binary::open(model.bytes, model.size, &current_shared_context(*step_lock).context);
    }
    if (container == nullptr)
        return CLCC_STATUS_INVALID_BINARY;
    return restore_from_container(*step_lock, container.get(), &wanted);
}

} // namespace clcc

const clccp_builtin_model &clccp_builtin_program_for_gpu(uint32_t gpu_id)
{
    const clccp_builtin_model *same_product = nullptr;
    for (uint32_t m = 0; m < clccp_builtin_model_count; m++) {
        const clccp_builtin_model &model = *clccp_builtin_models[m];
        if (model.gpu_id == gpu_id)
            return model;
        if (same_product == nullptr && gpu_id != 0 && model.gpu_id >> 16 == gpu_id >> 16)
            same_product = &model;
    }
    return same_product != nullptr ? *same_product : *clccp_builtin_models[clccp_builtin_model_count - 1];
}
