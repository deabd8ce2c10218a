// Build-time tool: links the library's compiled parts and finishes the
// module for the target (see vexa_clcc_bifl_finish.h).
//
//   clcc_bifl_library_tool <output.bc> <manifest> <part.bc>...
//
// Exit status 0 when the output is written, 1 with a message otherwise.

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/bifl/tool/vexa_clcc_bifl_finish.h"

namespace {

// Reads the manifest, parses the parts into one LLVM context, merges them into the module of the
// first part, finishes that and writes it as bitcode. Failures go through one helper that prints
// the message and yields 1, so main stops at the first error. The output path is opened only once
// finishing has succeeded, so a failure before that leaves an existing output file as it was.
int clccp_fail(const std::string &text)
{
    llvm::errs() << "clcc_bifl_library_tool: error: " << text << "\n";
    return 1;
}

void clccp_print_diagnostic(const llvm::DiagnosticInfo &info, void *)
{
    llvm::DiagnosticPrinterRawOStream printer(llvm::errs());
    llvm::errs() << "clcc_bifl_library_tool: " << llvm::LLVMContext::getDiagnosticMessagePrefix(info.getSeverity())
                 << ": ";
    info.print(printer);
    llvm::errs() << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    // The program name, the output, the manifest and one part make 4, so `library` is set once the
    // loop below ends.
    if (argc < 4)
        return clccp_fail("usage: clcc_bifl_library_tool <output.bc> <manifest> <part>...");
    // Declared before the modules so that it is destroyed after them: a module must not outlive
    // its context.
    llvm::LLVMContext context;
    // The linker reports its reasons through this callback; the message main adds only names the
    // part.
    context.setDiagnosticHandlerCallBack(clccp_print_diagnostic, nullptr, true);

    llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> manifest = llvm::MemoryBuffer::getFile(argv[2]);
    if (!manifest)
        return clccp_fail(std::string("cannot read ") + argv[2] + ": " + manifest.getError().message());
    const std::vector<std::string> names = clcc::bifl_read_manifest((*manifest)->getBuffer());

    std::unique_ptr<llvm::Module> library;
    for (int i = 3; i < argc; i++) {
        llvm::SMDiagnostic diagnostic;
        std::unique_ptr<llvm::Module> part = llvm::parseIRFile(argv[i], diagnostic, context);
        if (part == nullptr)
            return clccp_fail(std::string("cannot read ") + argv[i] + ": " + diagnostic.getMessage().str());
        if (library == nullptr) {
            library = std::move(part);
            continue;
        }
        // Every part is Clang's SPIR output, so they agree already.
        part->setTargetTriple(library->getTargetTriple());
        part->setDataLayout(library->getDataLayout());
        // linkModules takes the part over and returns true on failure.
        if (llvm::Linker::linkModules(*library, std::move(part)))
            return clccp_fail(std::string("linking ") + argv[i] + " failed");
    }
    std::string error;
    if (!clcc::bifl_finish_library(*library, names, &error))
        return clccp_fail(error);

    std::error_code code;
    llvm::raw_fd_ostream out(argv[1], code, llvm::sys::fs::OF_None);
    if (code)
        return clccp_fail(std::string("cannot write ") + argv[1] + ": " + code.message());
    llvm::WriteBitcodeToFile(*library, out);
    // Closing flushes the buffered bytes, so a write error that shows up late is seen by the check
    // below.
    out.close();
    if (out.has_error())
        return clccp_fail(std::string("cannot write ") + argv[1]);
    return 0;
}
