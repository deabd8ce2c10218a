/*
 * Puts one fuzz input through the intermediate-language check twice, first as edits to a module
 * translated from LLVM assembly, then as raw bytes. seed() makes that module on first use and
 * keeps it, il_fuzz_one() edits its own copy, and check() judges the status and the module pointer
 * together. Both checks have to pass for a true result.
 */
#include "tests/compiler/clcc/il_fuzz_one.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <LLVMSPIRVLib/LLVMSPIRVLib.h>

#include <memory>
#include <sstream>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"

namespace clcctest {

namespace {

const std::string &seed()
{
    static const std::string words = [] {
        llvm::LLVMContext context;
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> module =
            llvm::parseAssemblyString("target triple = \"spir64-unknown-unknown\"\n"
                                      "define spir_kernel void @scale(float addrspace(1)* %out, float %x) {\n"
                                      "  %r = frem float %x, 2.0\n"
                                      "  store float %r, float addrspace(1)* %out\n"
                                      "  ret void\n"
                                      "}\n"
                                      "define spir_kernel void @copy(i32 addrspace(1)* %out, i32 %v) {\n"
                                      "  store i32 %v, i32 addrspace(1)* %out\n"
                                      "  ret void\n"
                                      "}\n",
                                      error, context);
        std::ostringstream out;
        std::string message;
        // A parse failure leaves the stream empty, which the length test in il_fuzz_one turns into
        // a false result.
        if (module != nullptr)
            llvm::writeSpirv(module.get(), out, message);
        return out.str();
    }();
    return words;
}

bool check(const std::string &bytes)
{
    clcc::il_module *module = nullptr;
    const uint32_t status = clcc::validate_il(&module, bytes.data(), bytes.size());
    const bool expected = status == 0 ? module != nullptr : status == 18 && module == nullptr;
    clcc::il_module_destroy(module);
    return expected;
}

} // namespace

bool il_fuzz_one(const uint8_t *data, size_t size)
{
    std::string words = seed();
    // Twenty bytes are the five words of a SPIR-V header, so a shorter seed was not translated.
    if (words.size() < 20)
        return false;
    size_t at = 0;
    if (size % 3 == 1) {
        // A first byte of 128 keeps half the module; 255 still drops its end.
        words.resize(data[0] * words.size() / 256);
        at = 1;
    }
    for (; at + 3 <= size; at += 3) {
        // The added one keeps the divisor above zero after a cut to nothing; the test below drops
        // an index past the end.
        const size_t word = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % (words.size() / 4 + 1);
        if (4 * word < words.size())
            words[4 * word] = static_cast<char>(words[4 * word] ^ data[at + 2]);
    }
    bool ok = check(words);
    // The call stands left of && so that the raw bytes are checked even after a failure.
    ok = check(std::string(reinterpret_cast<const char *>(data), size)) && ok;
    return ok;
}

} // namespace clcctest
