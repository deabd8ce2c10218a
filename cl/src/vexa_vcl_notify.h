#ifndef VEXA_VCL_NOTIFY_H
#define VEXA_VCL_NOTIFY_H

// Messages to the application through a context's notification callback.
// A context keeps a notifier: the callback, its user data and the
// notification level; a message reaches the callback only when its channel
// is no higher than the level, which is 1 for every context, so Error and
// Warning messages are delivered and Performance and Info messages are not.

#include <stdarg.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_cl.h"

enum vcl_notify_channel : uint32_t {
    VCL_NOTIFY_ERROR = 0,
    VCL_NOTIFY_WARNING = 1,
    VCL_NOTIFY_PERFORMANCE = 2,
    VCL_NOTIFY_INFO = 3,
};

typedef void(CL_CALLBACK *vcl_notify_fn)(const char *errinfo, const void *private_info, size_t cb, void *user_data);

struct vcl_context_notifier {
    vcl_notify_fn callback; // NULL: nothing is ever sent
    void *user_data;
    std::atomic<int32_t> level;
};

// The notifier of a context being initialised: level 1.
void vcl_context_notifier_init(vcl_context_notifier *notifier, vcl_notify_fn callback, void *user_data);

// "<channel>::<text>", cut to 1023 characters.
void vcl_context_notify(const vcl_context_notifier *notifier, uint32_t channel, const char *text);
// "<channel>:<identifier>:" followed by the formatted text: the fixed part
// becomes the format first (cut to 767 characters), then the whole to 1023.
void vcl_context_notify_formatted(const vcl_context_notifier *notifier, uint32_t channel, const char *identifier,
                                  const char *format, ...);
void vcl_context_vnotify_formatted(const vcl_context_notifier *notifier, uint32_t channel, const char *identifier,
                                   const char *format, va_list args);

// Test hook: sees each message that a notifier with a callback held back
// because of its level, as it would have been delivered. NULL removes it.
typedef void (*vclp_notify_filtered_fn)(void *data, uint32_t channel, const char *message);
void vclp_notify_set_filtered_hook(vclp_notify_filtered_fn hook, void *data);

#endif
