#ifndef VEXA_CUTILS_CSTR_H
#define VEXA_CUTILS_CSTR_H

// The driver's own formatter and bounded string functions. Nothing in the
// driver formats text through the C library's printf family: the formatter
// here is self-contained, never writes past the caller's buffer and always
// reports the length the complete output would have had.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Returns the length of the complete output, or a negative value on a format
// error. With size > 0 the buffer is always terminated (also after an
// error); with size 0 nothing is stored and buffer may be NULL.
int32_t cutils_vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int32_t cutils_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

size_t cutils_cstr_strnlen(const char *string, size_t maxlen);
// -1, 0 or 1, comparing characters as signed 8-bit values.
int32_t cutils_cstr_strncmp(const char *a, const char *b, size_t n);
// Finds the low 8 bits of c; c == 0 finds the terminator.
const char *cutils_cstr_strchr(const char *string, int32_t c);
// Copies min(strlen(src) + 1, src_len) bytes: the terminator only when it
// lies within src_len. Ends the process when that exceeds dst_size.
char *cutils_cstr_strncpy(char *dst, size_t dst_size, const char *src, size_t src_len);
// Appends at most src_len characters and terminates. Ends the process when
// dst is not a terminated string within dst_size or the result does not fit.
char *cutils_cstr_strncat(char *dst, size_t dst_size, const char *src, size_t src_len);

// Number parsers in the C locale, whatever locale the application set.
// 0 success, 1 error; end (when not NULL) receives the parse end.
uint32_t cutils_cstr_strtou32(uint32_t *value, const char *string, char **end, int32_t base);
uint32_t cutils_cstr_strtos32(int32_t *value, const char *string, char **end, int32_t base);

#endif
