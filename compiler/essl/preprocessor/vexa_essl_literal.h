#ifndef VEXA_ESSL_LITERAL_H
#define VEXA_ESSL_LITERAL_H

// Conversion of number literal texts to their values, exactly: integers
// through a big integer, floats through an exact decimal-to-binary64
// conversion rounded to nearest even and then narrowed to binary32, the same
// whatever rounding mode the application has set.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_bigint.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/vexa_ccomp.h"

// An integer literal above 0xFFFFFFFF after ESSL 1.00 ("L0005").
#define ESSL_ERROR_CODE_LITERAL_TOO_LONG 16u

// Significant decimal digits a float literal keeps; the digits after them
// count as one non-zero digit when any is non-zero. A binary64 halfway point
// has at most 767 significant digits, so the rounding stays exact.
#define ESSL_LITERAL_SIGNIFICANT_DIGITS 800

// The text is NUL-terminated; the length is only for the messages. The
// value (when given) is 0 unless the result is 1. 0 after a message with
// the caller's code (12 from the parser, 3 from the preprocessor), or when
// the scratch pool could not be made (the log is marked out of memory).
// Above 0xFFFFFFFF: "too long" after ESSL 1.00 (version mask above 1),
// 0xFFFFFFFF without a message in ESSL 1.00.
int essl_parse_integer_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t version,
                               uint32_t position, const char *text, int32_t length, uint32_t *value);
int essl_parse_float_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t position, const char *text,
                             int32_t length, float *value);

// The common scanner: sign, significand and decimal exponent of a number
// text. With hexadecimal and octal allowed (integer literals) the 0x and
// leading-0 forms are read and the significand stops growing past
// 0xFFFFFFFF; otherwise the significand keeps its first 800 significant
// digits, with a final 1 digit standing for any non-zero digit dropped.
int essl_scan_number(cmpbep_pool *pool, const char *text, int hex_octal_allowed, int *negative, essl_bigint *value,
                     int32_t *exponent);
// The binary64 pattern nearest to a decimal text, ties to even.
int essl_decimal_to_f64(cmpbep_pool *pool, const char *text, uint64_t *bits);
int essl_f64_store(double *out, uint64_t bits);

#endif
