#ifndef VEXA_CLCC_FRONTEND_H
#define VEXA_CLCC_FRONTEND_H

// The front end of one OpenCL C compile: Clang's front-end objects set up
// from a compiler's target configuration, run once on the main source into
// the shared LLVM context, then destroyed. Clang's driver, its default
// header and its macro initialisation stay out: the predefined text below,
// the supported extensions and the built-in declarations are all the
// configuration a source sees.

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/frontend/vexa_clcc_extensions.h"

namespace clang {
class FileManager;
class SourceManager;
} // namespace clang

namespace clcc {

class target_config;
class clccp_clang_instance;

// The fixed OpenCL C prelude: the runtime/compiler interface header
// (compiler/clcc/vexa_clcc_shared.h) first, then the basic types, constants
// and codes, ending in the extension pragmas.
extern const char *const prelude_text;

class frontend_instance {
  public:
    // The parts of the header search list; a quoted include looks in the
    // includer's directory, then the quoted, angled and system parts, an
    // angled one in the angled and system parts.
    enum search_part : uint32_t { SEARCH_QUOTED = 0, SEARCH_ANGLED = 1, SEARCH_SYSTEM = 2 };

    // An instance with the configuration's warning controls, predefined
    // text and include directories, or null with the status (32 when an
    // include directory cannot be opened, both messages filed).
    static std::unique_ptr<frontend_instance> create(target_config &config, uint32_t *status);
    ~frontend_instance();
    frontend_instance(const frontend_instance &) = delete;
    frontend_instance &operator=(const frontend_instance &) = delete;

    // Registers an embedded header as the file "./<name>" (an absolute name
    // as itself) unless a file of that path exists, on disk or registered
    // before: 0, or 61 when its contents are not available.
    uint32_t add_header(const char *name, size_t name_length, const char *text, size_t text_length);
    // The compile step's part before the run: the main source, and
    // directories added at the end of a part (false when the directory
    // cannot be opened).
    void set_main_buffer(std::unique_ptr<llvm::MemoryBuffer> buffer);
    bool add_search_directory(llvm::StringRef directory, search_part part);
    // Runs the front end on the main source and generates its module into
    // `context`, named `main_name`: 0 with the module, or 61 with none (the
    // diagnostics are in the build log).
    uint32_t parse(const char *main_name, size_t name_length, llvm::LLVMContext &context,
                   std::unique_ptr<llvm::Module> *module);

    // Layers 1 and 2 of the predefined text, the define list and the
    // extension macros, as the whole text: 0.
    uint32_t add_defines();
    // Layers 3 and 4, the driver's lines and the prelude, appended to
    // `predefines`.
    static void append_predefines(std::string *predefines, const target_config &config);

    const std::string &predefines() const { return predefines_; }
    // The main source's text; empty before set_main_buffer.
    llvm::StringRef main_text() const;
    const extension_table &extensions() const { return extensions_; }
    const std::string &triple() const;
    clang::FileManager &file_manager();
    clang::SourceManager &source_manager();

  private:
    explicit frontend_instance(target_config &config);
    // 0, or 32 after filing the first directory that cannot be opened.
    uint32_t set_include_dirs();

    struct search_entry {
        std::string directory;
        search_part part;
    };

    target_config &config_;
    extension_table extensions_;
    std::unique_ptr<clccp_clang_instance> clang_;
    std::string predefines_;
    std::vector<search_entry> search_list_;
    std::unique_ptr<llvm::MemoryBuffer> main_buffer_;
};

} // namespace clcc

#endif
