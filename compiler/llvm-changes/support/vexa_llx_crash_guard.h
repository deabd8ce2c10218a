#ifndef VEXA_LLX_CRASH_GUARD_H
#define VEXA_LLX_CRASH_GUARD_H

// Running LLVM over bytes from outside the driver without letting it end
// the process. LLVM 14's readers are not hardened: corrupted bitcode makes
// its reader fault or report a fatal error. Such work runs under LLVM's
// crash recovery on a context of its own, which is abandoned (never
// touched again) when the work faults; the caller's context only ever sees
// input that passed that trial.

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>

namespace vexa {

// Runs Work on this thread; false when it faulted or reported a fatal
// error, after which nothing Work touched may be used again (its
// allocations stay allocated). Several threads may run guarded work at
// once; the recovery's signal handlers are installed only while some work
// runs.
bool vexa_run_crash_guarded(llvm::function_ref<void()> Work);
// The same; when Work reported a fatal error, its reason goes to
// *FatalError (left as it was after a fault, which has none).
bool vexa_run_crash_guarded(llvm::function_ref<void()> Work, std::string *FatalError);

// Keeps a block that faulted work touched allocated for good: it is never
// freed, and a leak checker does not report it.
void vexa_crash_guard_abandon(const void *Block);

// Whether LLVM's reader can take Bytes without allocating beyond what their
// length accounts for: bitcode of a bounded size whose every record's
// array and blob lengths fit in the bits left, whose counts of things the
// reader makes at once (types, blocks, switch cases, clauses) do not exceed
// its bits, whose blocks end where their lengths say, and whose function
// and symbol table offsets lead to blocks of the stream.
bool vexa_bitcode_is_bounded(llvm::StringRef Bytes);

// The module of Bytes parsed into Context, or null when the bytes are not
// bitcode, are not bounded as above, do not parse, give a module the
// verifier rejects, or make the reader fault (tried first on a context of
// its own).
std::unique_ptr<llvm::Module> vexa_parse_untrusted_bitcode(llvm::StringRef Bytes, llvm::StringRef Name,
                                                           llvm::LLVMContext &Context);

} // namespace vexa

#endif
