#ifndef LLX_BITCODE_FAULTS_H
#define LLX_BITCODE_FAULTS_H

// Corrupted bitcode that makes LLVM 14's reader fault: seeded bit flips of
// a valid module's bitcode, tried under the crash guard until one faults.
// The tests that fault on purpose are left out of the ThreadSanitizer
// build, which does not follow the crash recovery's jump back (it takes the
// thread to be in a signal handler from then on).

#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <random>
#include <string>

inline std::string llxBitcodeOf(const llvm::Module &M)
{
    std::string Bytes;
    llvm::raw_string_ostream Out(Bytes);
    llvm::WriteBitcodeToFile(M, Out);
    Out.flush();
    return Bytes;
}

// One to four flipped bits of Bytes, chosen by Rng.
inline std::string llxFlipBits(const std::string &Bytes, std::mt19937 &Rng)
{
    std::string Copy = Bytes;
    unsigned Flips = 1 + Rng() % 4;
    for (unsigned I = 0; I < Flips; ++I)
        Copy[Rng() % Copy.size()] ^= static_cast<char>(1u << (Rng() % 8));
    return Copy;
}

// True when LLVM's reader faults on Bytes (the plain reader, guarded).
inline bool llxReaderFaults(const std::string &Bytes)
{
    return !vexa::vexa_run_crash_guarded([&] {
        auto *Trial = new llvm::LLVMContext;
        llvm::Expected<std::unique_ptr<llvm::Module>> M =
            llvm::parseBitcodeFile(llvm::MemoryBufferRef(Bytes, "fault"), *Trial);
        if (!M)
            llvm::consumeError(M.takeError());
        M = nullptr;
        delete Trial;
    });
}

// The first of up to Tries seeded corruptions of Bytes on which the reader
// faults; empty when none does.
inline std::string llxFaultingBitcode(const std::string &Bytes, unsigned Tries = 400)
{
    std::mt19937 Rng(1);
    for (unsigned I = 0; I < Tries; ++I) {
        std::string Copy = llxFlipBits(Bytes, Rng);
        if (llxReaderFaults(Copy))
            return Copy;
    }
    return std::string();
}

#endif
