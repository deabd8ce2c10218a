// The program binary container's LLVM modules: bitcode chunks written once
// per module, and parsed once per chunk into the reader's context.

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <string.h>

#include <iterator>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"

namespace clcc {

namespace {

void clccp_put_word(std::vector<uint8_t> *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

uint32_t program_binary::add_llvm(uint32_t kind, const llvm::Module *module, uint32_t next)
{
    auto found = written_modules_.find(module);
    if (found != written_modules_.end())
        return found->second;
    llvm::SmallVector<char, 0> bitcode;
    {
        llvm::raw_svector_ostream out(bitcode);
        llvm::WriteBitcodeToFile(*module, out, false, nullptr, false);
    }
    std::vector<uint8_t> payload;
    payload.reserve(8 + bitcode.size());
    clccp_put_word(&payload, kind);
    clccp_put_word(&payload, next);
    payload.insert(payload.end(), bitcode.begin(), bitcode.end());
    uint32_t index = append("LLVM", std::move(payload));
    written_modules_.emplace(module, index);
    return index;
}

binary_library_view *program_binary::add_library(uint32_t arch, uint32_t address_bits, const std::string &options,
                                                 const llvm::Module *module)
{
    for (const chunk &c : chunks_)
        if (memcmp(c.tag, "LIBR", 4) == 0)
            return nullptr;
    uint32_t index = module != nullptr ? add_llvm(4, module, 0) : 0;
    return add_library_record(arch, address_bits, options, index);
}

llvm::Module *program_binary::module_at(uint32_t index)
{
    auto cached = parsed_modules_.find(index);
    if (cached != parsed_modules_.end())
        return cached->second;
    const chunk *c = chunk_at(index);
    if (context_ == nullptr || c == nullptr || memcmp(c->tag, "LLVM", 4) != 0 || c->size < 8)
        return nullptr;
    llvm::StringRef bytes(reinterpret_cast<const char *>(c->payload + 8), c->size - 8);
    // The bytes come from the application: a chunk that does not parse,
    // does not verify or makes LLVM's reader fault is an absent module.
    llvm::Module *module = vexa::vexa_parse_untrusted_bitcode(bytes, "<binary>", *context_).release();
    parsed_modules_.emplace(index, module);
    return module;
}

void program_binary::discard_module(llvm::Module *module)
{
    if (module == nullptr)
        return;
    for (auto at = parsed_modules_.begin(); at != parsed_modules_.end();)
        at = at->second == module ? parsed_modules_.erase(at) : std::next(at);
    delete module;
}

llvm::Module *program_binary::library_module(const binary_library_view *view)
{
    const chunk *record = view != nullptr ? chunk_at(view->chunk) : nullptr;
    uint32_t index;
    if (record == nullptr || memcmp(record->tag, "LIBR", 4) != 0 || !field(*record, 12, &index))
        return nullptr;
    return module_at(index);
}

llvm::Module *binary_kernel_entry::get_module(uint32_t kind) const
{
    uint32_t index = find_chunk(kind);
    const program_binary::chunk *c = container_->chunk_at(index);
    if (c == nullptr || memcmp(c->tag, "LLVM", 4) != 0)
        return nullptr;
    return container_->module_at(index);
}

binary_kernel_entry *binary_target_view::add_kernel(const std::string &name, const std::string &variant_key,
                                                    const llvm::Module *kind4, const llvm::Module *kind3,
                                                    const llvm::Module *kind2, const binary_record *binary,
                                                    const std::string &attributes)
{
    if (entries_.count(std::make_pair(name, variant_key)) != 0)
        return nullptr;
    uint32_t next = 0;
    const llvm::Module *modules[] = {kind4, kind3, kind2};
    for (uint32_t i = 0; i < 3; i++)
        if (modules[i] != nullptr)
            next = container_->add_llvm(4 - i, modules[i], next);
    return add_chain(name, variant_key, next, binary, attributes);
}

uint32_t binary_target_view::add_kernel_variants(const std::string &name, const llvm::Module *kind4,
                                                 const llvm::Module *kind3, const llvm::Module *kind2,
                                                 const std::vector<variant_binary> &variants,
                                                 const std::string &attributes)
{
    for (const variant_binary &v : variants)
        if (add_kernel(name, v.layout.to_string(), kind4, kind3, kind2, &v.binary, attributes) == nullptr)
            return 3;
    return 0;
}

} // namespace clcc
