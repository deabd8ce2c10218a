#ifndef VEXA_LLX_SYLMARK_LISTING_H
#define VEXA_LLX_SYLMARK_LISTING_H

// The reader of Sylmark listings, in front of LLVM's assembler parser.
//
// A Sylmark listing line may begin with an address label made of
// hexadecimal digits ("0000001c:"), then the eight bytes of the encoded
// 64-bit instruction word as two-digit hexadecimal tokens, then the
// instruction in assembly syntax. LLVM 14's lexer and parser cannot be
// changed from outside, so this reader checks the byte columns, removes
// them and quotes digit-initial labels (which LLVM's parser then takes as
// ordinary symbol names); the text it writes goes on to LLVM's parser.
// Every other triple's text passes unchanged.

#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class MCAsmInfo;
class Triple;
} // namespace llvm

namespace vexa {

enum SylmarkListingStatus {
    VEXA_SYLMARK_LISTING_OK = 0,
    // At least one statement failed; its diagnostics say where.
    VEXA_SYLMARK_LISTING_INVALID = 1,
};

struct SylmarkListingDiag {
    // One-based, of the offending token's first character.
    unsigned Line;
    unsigned Column;
    std::string Message;
};

// Reads `Text` for the triple; the comment string and the statement
// separator are the asm info's. `Out` receives the text for LLVM's parser
// (with the failed statements left as they stand), `Diags` one entry per
// failed statement.
SylmarkListingStatus vexa_read_sylmark_listing(const llvm::Triple &T, const llvm::MCAsmInfo &MAI, llvm::StringRef Text,
                                               std::string &Out, std::vector<SylmarkListingDiag> &Diags);

// A number token in byte-pair mode at the start of `Text` (whose first
// character is a decimal digit): "0x" or "0X" begins an ordinary
// hexadecimal literal; otherwise the token is the digit and the character
// after it, read in base 16 up to the first character that is not a
// hexadecimal digit; a digit with nothing after it on its line stands alone.
struct SylmarkPairToken {
    size_t Length;
    uint64_t Value;
};
SylmarkPairToken vexa_lex_sylmark_pair(llvm::StringRef Text);

} // namespace vexa

#endif
