// LLVM's diagnostics as the compiler's logs show them.

#include "compiler/llvm-changes/support/vexa_llx_diagnostic_text.h"

#include <llvm/Demangle/Demangle.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Function.h>
#include <llvm/Support/raw_ostream.h>

#include <stdlib.h>

namespace vexa {

// Overloads come out alike, since the base name has neither scope nor parameters:
// "_ZN2ns4blurEi.entry" loses its suffix and gives "blur". A name that is not mangled, or does not
// demangle to a function, comes back without the suffix.
std::string vexa_source_function_name(llvm::StringRef IRName)
{
    // The shading-language entry wrappers, into which the shader's main is
    // inlined.
    if (IRName == "__start" || IRName == "__startMRT")
        return "main";
    llvm::StringRef Name = IRName;
    Name.consume_back(".entry");
    if (!Name.startswith("_Z"))
        return Name.str();
    llvm::ItaniumPartialDemangler Demangler;
    // The demangler needs a terminated string, which a StringRef need not be, and its parsed tree
    // points into this copy, so the copy must outlive the calls below.
    const std::string Mangled = Name.str();
    // partialDemangle returns true on failure. A vtable symbol such as "_ZTV3Foo" parses but is no
    // function.
    if (Demangler.partialDemangle(Mangled.c_str()) || !Demangler.isFunction())
        return Mangled;
    size_t Size = 0;
    char *Base = Demangler.getFunctionBaseName(nullptr, &Size);
    if (Base == nullptr)
        return Mangled;
    std::string Result(Base);
    // Given a null buffer, the demangler allocates the name with malloc, hence free and not
    // delete.
    free(Base);
    return Result;
}

std::string vexa_diagnostic_text(const llvm::DiagnosticInfo &DI)
{
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    if (const auto *Unsupported = llvm::dyn_cast<llvm::DiagnosticInfoUnsupported>(&DI)) {
        if (Unsupported->isLocationAvailable())
            OS << Unsupported->getLocationStr() << ": ";
        OS << "in function " << vexa_source_function_name(Unsupported->getFunction().getName()) << ": "
           << Unsupported->getMessage();
        return OS.str();
    }
    llvm::DiagnosticPrinterRawOStream Printer(OS);
    DI.print(Printer);
    return OS.str();
}

} // namespace vexa
