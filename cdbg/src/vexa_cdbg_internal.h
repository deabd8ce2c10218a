#ifndef VEXA_CDBG_INTERNAL_H
#define VEXA_CDBG_INTERNAL_H

// Internals of the debug library shared by its files, and reachable by its
// tests.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cdbg/src/vexa_cdbg.h"

#define CDBGP_STRINGIFY2(x) #x
#define CDBGP_STRINGIFY(x) CDBGP_STRINGIFY2(x)
// The location field of a message from this file and line.
#define CDBGP_LOCATION "In file: " __FILE__ "  line: " CDBGP_STRINGIFY(__LINE__)

// Start-up messages: straight to standard error, before (or without) the
// channels.
#define CDBGP_INIT_PRINT(function, ...) cdbgp_print_direct("INIT", "CDBG", CDBGP_LOCATION, (function), __VA_ARGS__)
void cdbgp_print_direct(const char *label, const char *module, const char *location, const char *function,
                        const char *format, ...) __attribute__((format(printf, 5, 6)));

// The calling thread's name (empty when it cannot be read).
void cdbgp_thread_name_get(char (&name)[16]);

// Formats a message into a fixed buffer, keeping the full length so that an
// overflow or a format error can be marked at the end of the text.
struct cdbgp_builder {
    char *buffer;
    size_t size;
    char *pos;
    size_t remaining;
    // The full formatted length; negative after a formatting error.
    int64_t total;
};

#define CDBGP_MARKER_FORMAT_ERROR "\n***FORMATTING ERROR***\n"
#define CDBGP_MARKER_TRUNCATED "\n***MESSAGE TRUNCATED***\n"

void cdbgp_builder_init(cdbgp_builder *b, char *buffer, size_t size);
void cdbgp_builder_vappend(cdbgp_builder *b, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
void cdbgp_builder_append(cdbgp_builder *b, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends the header line of a message.
void cdbgp_builder_header(cdbgp_builder *b, const char *label, const char *module, const char *location,
                          const char *function);
// Marks truncation or a format error, then makes the text end with a
// newline. Returns the text length.
size_t cdbgp_builder_finish(cdbgp_builder *b);

// Configuration store.
#define CDBGP_NAME_MAX 1023
#define CDBGP_VALUE_MAX 1023
#define CDBGP_LINE_MAX 3071
#define CDBGP_PROCESS_NAME_MAX 1023
// Flag bit 0 of a value: set by a line for this process, which a generic
// line does not override.
#define CDBGP_VALUE_PROCESS_SPECIFIC 1u
#define CDBGP_DEFAULT_CONFIG "./.vexa_config"
// What one read of the configuration file takes at most: bytes, and errors
// reported before the rest of the file is left.
#define CDBGP_CONFIG_BYTES_MAX (1u << 20)
#define CDBGP_CONFIG_ERRORS_MAX 16u

uint32_t cdbgp_env_init(void);
void cdbgp_env_term(void);
void cdbgp_env_reload(void);
// Without cdbg_init and without the lock (the caller holds it or runs the
// start-up).
uint32_t cdbgp_env_set(const char *name, const char *value);
// Under the store mutex, without cdbg_init.
int32_t cdbgp_env_get(const char *name, char *buffer, uint32_t size);
// Flags of a variable (no lock), 0 when unset.
uint32_t cdbgp_env_flags_get(const char *name);
uint32_t cdbgp_env_flags_set(const char *name, uint32_t flags);

// Chooses the configuration file name ("VEXA_CONFIG" unless the process
// runs in secure execution, else the default) and remembers it.
const char *cdbgp_config_path_get(void);
// The name remembered at the last choice (empty when it was too long).
const char *cdbgp_config_path_remembered(void);
// Reads the configuration file and the environment into the store (the
// caller holds the store mutex).
void cdbgp_env_read_in_default_environment(void);
// The parts of the read: the lines of one file for a process, and the
// VEXA* entries of an environment block.
void cdbgp_env_read_stream(FILE *stream, const char *file_name, const char *process_name);
void cdbgp_populate_from_system_environment(char **environment);
// Remembers a configuration file name (an empty one when it is too long).
void cdbgp_config_path_set(const char *path);

// Permissions.
#define CDBGP_FEATURE_INFO 1u
#define CDBGP_FEATURE_WARN 2u
#define CDBGP_FEATURE_ERROR 4u
#define CDBGP_FEATURE_FAIL 8u
uint32_t cdbgp_control_init(void);
void cdbgp_control_term(void);
void cdbgp_process_permissions(const char *permissions);
uint32_t cdbgp_permission_get(uint32_t module_id);
void cdbgp_permissions_clear(void);

// Print channels.
uint32_t cdbgp_print_init(void);
void cdbgp_print_term(void);
uint32_t cdbgp_vprint(uint32_t channel, const char *label, const char *module, const char *location,
                      const char *function, const char *format, va_list args) __attribute__((format(printf, 6, 0)));

// Failure state.
uint32_t cdbgp_failure_init(void);
void cdbgp_failure_term(void);

#endif
