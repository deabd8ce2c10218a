#ifndef VEXA_CDBG_H
#define VEXA_CDBG_H

// Debug library: the configuration store of the VEXA* settings, fatal-error
// output through the print channels, and the CDBG module entry.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct cctx_device_context;

#define CDBG_CHANNEL_COUNT 4
// The channel of every message this system prints.
#define CDBG_CHANNEL_ERROR 2
#define CDBG_MODULE_COUNT 32

// Brings the library up once per process: 0, 3 when called again by the
// thread that is running the initialisation, or the failing step's status.
uint32_t cdbg_init(void);
// 1 when initialised, else 0.
uint32_t cdbg_is_initialised(void);

// Prints a line with the header "==>[label] (thread) module: location function"
// on channel `channel`. Returns 0, 3 when a destination write failed, or
// cdbg_init's error.
uint32_t cdbg_print(uint32_t channel, const char *label, const char *module, const char *location, const char *function,
                    const char *format, ...) __attribute__((format(printf, 6, 7)));
// As cdbg_print on channel 2, without header line.
uint32_t cdbg_print_plain(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void cdbg_abort(void);
// Name of module id 0 to 31 ("UNKNOWN" for other ids).
const char *cdbg_module_get_name(uint32_t id);

// Prints an ERROR line for `module` with the caller's location and ends the
// process: the one reaction to a broken internal contract.
[[noreturn]] void cdbgp_fatal(const char *module, const char *file, int line, const char *function, const char *format,
                              ...) __attribute__((format(printf, 5, 6)));
#define CDBG_FATAL(module, ...) cdbgp_fatal((module), __FILE__, __LINE__, __func__, __VA_ARGS__)

// Configuration store: VEXA* settings by name, from the configuration file
// and the environment.
// The value's length, or -1 when unset; copies at most size-1 characters
// and a terminator when size > 0.
int32_t cdbg_env_get(const char *name, char *buffer, uint32_t size);
// 0 on success, 2 out of memory, 3 value too long or name invalid. NULL
// removes the variable.
uint32_t cdbg_env_set(const char *name, const char *value);
// Typed getters: 0 unset, 1 invalid, 2 valid.
uint32_t cdbg_env_get_bool(const char *name, uint8_t *value);
uint32_t cdbg_env_get_u64(const char *name, uint64_t *value);
uint32_t cdbg_env_get_u32(const char *name, uint32_t *value);

// Restricted file opener. Kinds 0 and 1 open "./" + name, for plain names
// below the current directory; kind 2 opens only the configuration file.
// Modes: 0 "rb", 1 "wb", 2 "ab". 0 opened, 1 refused or failed.
#define CDBG_FILE_KIND_LOCAL 0
#define CDBG_FILE_KIND_OUTPUT 1
#define CDBG_FILE_KIND_CONFIG 2
#define CDBG_FILE_MODE_READ 0
#define CDBG_FILE_MODE_WRITE 1
#define CDBG_FILE_MODE_APPEND 2
uint32_t cdbg_file_open(FILE **stream, uint32_t kind, const char *name, uint32_t mode);

// The program's base name from /proc/<pid>/cmdline, cut to size - 1
// characters; empty when it cannot be read.
void cdbg_process_name_get(char *buffer, size_t size);

// Module entry of the device context.
bool cdbg_module_init(cctx_device_context *ctx);
void cdbg_module_term(cctx_device_context *ctx);

#endif
