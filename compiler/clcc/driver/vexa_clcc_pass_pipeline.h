#ifndef VEXA_CLCC_PASS_PIPELINE_H
#define VEXA_CLCC_PASS_PIPELINE_H

// The optimisation pipeline of a program build: a pass-pipeline text chosen
// from the options (an "-O" level's default sequence, "-pass-sequence=" or a
// sequence file), the built-in call rewriting before it and the statistics
// and Drovane built-in replacement passes after it.

#include <llvm/IR/PassManager.h>
#include <llvm/Pass.h>

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace llvm {
class Module;
class PassInfo;
} // namespace llvm

namespace clcc {

class pass_manager_bundle;
class target_config;

// The default sequences, one element of a pipeline text with its flag word
// (bit 0: included): table 0 for level 0, table 1 for every higher level.
using default_pass_entry = std::pair<const char *, uint32_t>;
extern const std::vector<default_pass_entry> default_pass_sequences[2];

// One run's assembly of the pipeline; it lists the legacy registry's pass
// names as the registry's listener.
class pass_pipeline_builder : public llvm::PassRegistrationListener {
  public:
    explicit pass_pipeline_builder(target_config *config) : config(config) {}
    ~pass_pipeline_builder() override = default;

    void passRegistered(const llvm::PassInfo *) override {}
    void passEnumerate(const llvm::PassInfo *info) override;

    // Chooses the text, fills the pass manager and writes what the options
    // ask into the build log: 0, or 3 when the text does not parse.
    uint32_t build(llvm::Module &module, llvm::ModulePassManager &passes, pass_manager_bundle &context);
    // The fixed passes around the parsed text: 0, or 3 with the parse
    // message on standard output.
    uint32_t populate(llvm::ModulePassManager &passes, pass_manager_bundle &context);
    // False for a level below 0, the text untouched.
    bool use_default_sequence(int32_t level);
    // "-pass-sequence=": "none" is an empty text; false when not given.
    bool use_option_sequence();
    // The file's pieces between white space, joined: false for no name or
    // an unreadable file (with a warning).
    bool read_sequence_file(const std::string &name);
    void list_registered_passes();

    bool registry_listed = false;
    target_config *config;
    std::string pipeline_text;
    std::map<std::string, const llvm::PassInfo *> available_passes;
};

} // namespace clcc

#endif
