#ifndef VEXA_CLCC_PROGRAM_BINARY_H
#define VEXA_CLCC_PROGRAM_BINARY_H

// The program binary container: the chunk stream that clGetProgramInfo
// hands out as CL_PROGRAM_BINARIES and clCreateProgramWithBinary takes
// back. Little-endian 32-bit fields; chunks "CLCC" (count, version, string
// table index), "STRT" (string table), "KRNL" (one kernel variant),
// "VBSX" (a VBS2 binary in a code chain), "LLVM" (bitcode in a code chain),
// "LIBR" (the record of a compiled object or library), "CLCS" (source) and
// "TERM", each starting on a 4-byte boundary.
//
// One object serves for writing and for reading. A read container reads the
// caller's bytes in place: they must outlive it. Throws std::bad_alloc when
// memory runs out; the compiler's entry points catch it.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_variant.h"

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace clcc {

enum : uint32_t {
    BINARY_ARCH_DROVANE = 2,
    BINARY_FORMAT_VERSION = 4,
};

// Bytes a kernel variant hands over, or the reader returns: the release
// function is applied to the owner.
struct binary_record {
    uint32_t size = 0;
    const uint8_t *bytes = nullptr;
    void *owner = nullptr;
    void (*release)(void *owner) = nullptr;
};

class program_binary;

class binary_kernel_entry {
  public:
    binary_kernel_entry(program_binary *container, uint32_t chunk) : container_(container), chunk_(chunk) {}
    // Kind 0: the first "VBSX" chunk of the chain (or an "LLVM" chunk of
    // kind 0); another kind: the first "LLVM" chunk of that kind. The chunk
    // index, 0 for none.
    uint32_t find_chunk(uint32_t kind) const;
    bool has_chunk(uint32_t kind) const { return find_chunk(kind) != 0; }
    std::string variant_key() const;
    // The module of the first "LLVM" chunk of that kind in the chain,
    // parsed once into the container's context; NULL when there is none,
    // the container has no context or the bitcode does not parse. The
    // caller that takes it owns it.
    llvm::Module *get_module(uint32_t kind) const;
    // A copy of the VBS2 bytes of the head "VBSX" chunk, freed through the
    // record's release: 0, or 31 for another architecture or a head that
    // is not "VBSX".
    uint32_t get_binary(binary_record *out) const;

  private:
    program_binary *container_;
    uint32_t chunk_;
};

class binary_target_view {
  public:
    binary_target_view(program_binary *container, uint32_t arch, uint32_t address_bits, std::string options)
        : container_(container), arch_(arch), address_bits_(address_bits), options_(std::move(options))
    {
    }
    const std::string &options() const { return options_; }

    // Writing: a new "KRNL" record for `name` with its variant key, its code
    // chain made of `binary` when given, and its attribute text; NULL when
    // the view holds that name and key already.
    binary_kernel_entry *add_kernel(const std::string &name, const std::string &variant_key,
                                    const binary_record *binary, const std::string &attributes);
    // The same with the chain's modules (kind 4, then 3, then 2 towards the
    // head, each NULL for none) behind the binary.
    binary_kernel_entry *add_kernel(const std::string &name, const std::string &variant_key, const llvm::Module *kind4,
                                    const llvm::Module *kind3, const llvm::Module *kind2, const binary_record *binary,
                                    const std::string &attributes);
    // One entry per variant, in order, sharing the modules, each under the
    // key of its layout: 0, or 3 when an entry cannot be made.
    struct variant_binary {
        variant_layout layout;
        binary_record binary;
    };
    uint32_t add_kernel_variants(const std::string &name, const llvm::Module *kind4, const llvm::Module *kind3,
                                 const llvm::Module *kind2, const std::vector<variant_binary> &variants,
                                 const std::string &attributes);

    // Reading: the names of the records with the view's options, sorted by
    // byte comparison, duplicates merged.
    std::vector<std::string> kernel_names() const;
    uint32_t count_kernel_entries(const std::string &name) const;
    // The attribute text of the first record with the name, whatever its
    // options; "" when there is none.
    std::string kernel_attributes(const std::string &name) const;
    // The n-th record (from 0) with the view's options and the name, or NULL.
    binary_kernel_entry *kernel_entry(const std::string &name, uint32_t n);

  private:
    // The record with its chain: the binary's "VBSX" chunk (when given) in
    // front of `next`.
    binary_kernel_entry *add_chain(const std::string &name, const std::string &variant_key, uint32_t next,
                                   const binary_record *binary, const std::string &attributes);
    // The "KRNL" chunks of the view's architecture and address width, in
    // file order, with their options and name.
    template <typename F> void each_record(F &&visit) const;

    program_binary *container_;
    uint32_t arch_;
    uint32_t address_bits_;
    std::string options_;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<binary_kernel_entry>> entries_;
};

struct binary_library_view {
    uint32_t arch;
    uint32_t address_bits;
    std::string options;
    uint32_t chunk; // the "LIBR" chunk
};

class program_binary {
  public:
    struct chunk {
        char tag[4];
        const uint8_t *payload;
        uint32_t size;
    };

    ~program_binary();
    // Writing; an empty source gives no "CLCS" chunk.
    static std::unique_ptr<program_binary> create_for_writing(const char *source, size_t length);
    binary_target_view *get_target_view(uint32_t arch, uint32_t address_bits, const std::string &options);
    // NULL when the container has a "LIBR" chunk already. Without LLVM
    // modules the record points at no module (index 0).
    binary_library_view *add_library(uint32_t arch, uint32_t address_bits, const std::string &options);
    // With the library's module in a kind 4 "LLVM" chunk (NULL: none).
    binary_library_view *add_library(uint32_t arch, uint32_t address_bits, const std::string &options,
                                     const llvm::Module *module);
    // The chunk of a module already written, else a new "LLVM" chunk of its
    // bitcode (no use-list order, no hash).
    uint32_t add_llvm(uint32_t kind, const llvm::Module *module, uint32_t next);
    // The chunk of a binary already written from the same address, else a
    // new "VBSX" chunk.
    uint32_t add_vbsx(const binary_record &binary, uint32_t next);
    uint32_t intern_string(const std::string &text);
    // Appends "CLCS", "STRT" and "TERM", fills in "CLCC" and writes the
    // file to `out`.
    void finish(std::vector<uint8_t> *out);

    // Reading: NULL when the bytes are not a valid container. Records
    // whose payloads are short, whose texts do not lie in the string table,
    // or whose chains leave the code chunks or loop make it invalid.
    // Modules are parsed into `context` (NULL: none are).
    static std::unique_ptr<program_binary> open(const void *bytes, size_t size);
    static std::unique_ptr<program_binary> open(const void *bytes, size_t size, llvm::LLVMContext *context);
    // Options "*": the options of the first "KRNL" record of the
    // architecture and address width; NULL when there is none.
    binary_target_view *find_target_view(uint32_t arch, uint32_t address_bits, const std::string &options);
    binary_library_view *find_library(uint32_t arch, uint32_t address_bits);
    const std::string &source_text() const { return source_; }
    // The module of the library record, parsed once; NULL when it has none.
    llvm::Module *library_module(const binary_library_view *view);
    // The module of an "LLVM" chunk, parsed once (cached per chunk).
    llvm::Module *module_at(uint32_t index);
    // Deletes a module parsed here that its asker refused, and forgets it:
    // a later request parses its chunk again.
    void discard_module(llvm::Module *module);

    // Lookups of record fields: chunk by 1-based index (NULL for 0 or
    // beyond the list), a 32-bit field of a payload (false when outside),
    // and a text of the string table (false when it does not lie inside).
    const chunk *chunk_at(uint32_t index) const;
    static bool field(const chunk &c, uint32_t offset, uint32_t *value);
    bool string_at(uint32_t offset, std::string *out) const;
    uint32_t chunk_count() const { return static_cast<uint32_t>(chunks_.size()); }

  private:
    friend class binary_target_view;
    program_binary() = default;
    uint32_t append(const char *tag, std::vector<uint8_t> payload);
    binary_library_view *add_library_record(uint32_t arch, uint32_t address_bits, const std::string &options,
                                            uint32_t module_chunk);
    bool records_valid() const;

    std::vector<chunk> chunks_;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> storage_; // payloads of a written container
    uint32_t string_table_ = 0;                                  // chunk index, read containers
    std::map<std::string, uint32_t> strings_;                    // text -> offset, written containers
    uint32_t next_string_ = 0;
    std::string source_;
    std::map<const uint8_t *, uint32_t> written_binaries_;
    std::map<std::tuple<uint32_t, uint32_t, std::string>, std::unique_ptr<binary_target_view>> views_;
    std::unique_ptr<binary_library_view> library_;
    llvm::LLVMContext *context_ = nullptr; // read containers
    std::map<const llvm::Module *, uint32_t> written_modules_;
    std::map<uint32_t, llvm::Module *> parsed_modules_; // not owned: the takers own them
};

} // namespace clcc

#endif
