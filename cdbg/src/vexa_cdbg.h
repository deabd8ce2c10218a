#ifndef VEXA_CDBG_H
#define VEXA_CDBG_H

// Debug library: fatal-error output and the CDBG module entry.

#include <stdint.h>

struct cctx_device_context;

// Prints a line with the header "==>[label] (thread) module: location function"
// on channel `channel`. Returns 0, or 3 when a destination write failed.
uint32_t cdbg_print(uint32_t channel, const char *label, const char *module, const char *location,
                    const char *function, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
// As cdbg_print on channel 2, without header line.
uint32_t cdbg_print_plain(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void cdbg_abort(void);

// Prints an ERROR line for `module` with the caller's location and ends the
// process: the one reaction to a broken internal contract.
[[noreturn]] void cdbgp_fatal(const char *module, const char *file, int line, const char *function,
                              const char *format, ...) __attribute__((format(printf, 5, 6)));
#define CDBG_FATAL(module, ...) cdbgp_fatal((module), __FILE__, __LINE__, __func__, __VA_ARGS__)

// Configuration store: VEXA* settings by name.
// The value's length, or -1 when unset; copies at most size-1 characters.
int32_t cdbg_env_get(const char *name, char *buffer, uint32_t size);
// 0 on success, 2 out of memory, 3 value too long or name invalid. NULL
// removes the variable.
uint32_t cdbg_env_set(const char *name, const char *value);
// Typed getters: 0 unset, 1 invalid, 2 valid.
uint32_t cdbg_env_get_bool(const char *name, uint8_t *value);
uint32_t cdbg_env_get_u64(const char *name, uint64_t *value);
uint32_t cdbg_env_get_u32(const char *name, uint32_t *value);

// Module entry of the device context.
bool cdbg_module_init(cctx_device_context *ctx);
void cdbg_module_term(cctx_device_context *ctx);

#endif
