#ifndef VEXA_CLCC_SPIRV_IMPORT_H
#define VEXA_CLCC_SPIRV_IMPORT_H

// SPIR-V modules turned into LLVM modules the compiler builds like the
// front end's: the capability check, the translator's conversion, the
// driver's own adaptation pass (kernels, calling conventions, built-in names,
// remainders) and the verifier.

#include <llvm/Pass.h>

#include <LLVMSPIRVLib/LLVMSPIRVOpts.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
class PassRegistry;
} // namespace llvm

namespace clcc {

// A SPIR-V module the translator's reader accepted: its words, and the
// capabilities it declares in ascending order. The translator keeps its
// own in-memory module behind its library interface, so the words are what
// travels between reading, dumping, validation and conversion.
struct spirv_module {
    std::string words;
    std::set<uint32_t> capabilities;
};

// The options of every conversion in either direction: SPIR-V 1.1 (the
// import of an application's module: up to `most`), only
// SPV_KHR_no_integer_wrap_decoration, kernel argument names on, OpenCL C
// 2.0 built-in calls when reading.
SPIRV::TranslatorOpts spirv_converter_options(SPIRV::VersionNumber most = SPIRV::VersionNumber::SPIRV_1_1);
// The capabilities an imported module may declare.
const std::set<uint32_t> &supported_spirv_capabilities();
// The translator's built-in names mapped to those of the driver's library.
const std::map<std::string, std::string> &spirv_builtin_renames();
// The capability's name, or "#" and its value when it has none.
std::string spirv_capability_name(uint32_t capability);
// The capabilities the instruction stream declares (OpCapability), and the
// names of its extensions (OpExtension) when `extensions` is given, read
// from words in the module's own byte order; false when the stream is not a
// sequence of whole instructions behind a five-word header.
bool read_spirv_capabilities(const std::string &words, std::set<uint32_t> *capabilities,
                             std::vector<std::string> *extensions = nullptr);
// Whether the translator's reader takes a module declaring the extension:
// one it knows that the converter options enable.
bool spirv_extension_allowed(const std::string &name);

// The translator reads and writes the word encoding of SPIR-V, never its
// text form (a process-wide switch of the translator).
void spirv_use_word_encoding();

// The module in `context`, or none with the reason in `error`; `faulted`,
// when given, tells whether the translator faulted on the module. The
// caller holds the clcc mutex.
std::unique_ptr<llvm::Module> import_spirv(llvm::LLVMContext &context, const spirv_module &module, std::string &error,
                                           bool *faulted = nullptr);

// Adapts a converted module to the driver's built-in library and kernel
// conventions.
class VexaSpirvImportPass : public llvm::ModulePass {
  public:
    static char ID;
    VexaSpirvImportPass();
    llvm::StringRef getPassName() const override;
    bool doInitialization(llvm::Module &) override { return false; }
    bool doFinalization(llvm::Module &) override { return false; }
    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnModule(llvm::Module &module) override;
};

void initializeVexaSpirvImportPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
