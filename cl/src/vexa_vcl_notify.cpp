// Context notifications.

#include "cl/src/vexa_vcl_notify.h"

#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// Indexed by the channel number, so the order has to match vcl_notify_channel: 0 gives "Error", 3
// gives "Info".
constexpr const char *vclp_channel_names[] = {"Error", "Warning", "Performance", "Info"};
constexpr size_t vclp_message_size = 1024;
constexpr size_t vclp_format_size = 768;

struct vclp_filtered_hook {
    vclp_notify_filtered_fn fn;
    void *data;
};
// Null while no hook is installed. The record it points at is filled before the release store, so
// a thread that loads the pointer with acquire sees both fn and data.
std::atomic<vclp_filtered_hook *> vclp_hook{nullptr};
vclp_filtered_hook vclp_hook_record;

const char *vclp_channel_name(uint32_t channel)
{
    // A channel of 4 or more gets an empty name, so its message starts with the colons.
    return channel < sizeof vclp_channel_names / sizeof vclp_channel_names[0] ? vclp_channel_names[channel] : "";
}

// False when the message goes nowhere; otherwise *deliver says whether it
// goes to the callback, and *hook is the hook that sees a message the level
// holds back.
bool vclp_should_format(const vcl_context_notifier *notifier, uint32_t channel, bool *deliver,
                        vclp_filtered_hook **hook)
{
    // Without a callback the outputs stay unset, so callers read them only after a true result.
    // The level test widens both sides to 64 bits, which keeps a channel above INT32_MAX from
    // turning negative. At level 1, channel 1 is delivered and channel 2 goes to the hook, if
    // there is one.
    if (notifier->callback == nullptr)
        return false;
    *deliver = static_cast<int64_t>(channel) <= notifier->level.load(std::memory_order_seq_cst);
    *hook = *deliver ? nullptr : vclp_hook.load(std::memory_order_acquire);
    return *deliver || *hook != nullptr;
}

void vclp_send(const vcl_context_notifier *notifier, uint32_t channel, bool deliver, vclp_filtered_hook *hook,
               const char *message)
{
    // When deliver is false, hook is not null: vclp_should_format returned true for one of the
    // two.
    if (deliver)
        notifier->callback(message, nullptr, 0, notifier->user_data);
    else
        hook->fn(hook->data, channel, message);
}

} // namespace

void vcl_context_notifier_init(vcl_context_notifier *notifier, vcl_notify_fn callback, void *user_data)
{
    notifier->callback = callback;
    notifier->user_data = user_data;
    notifier->level.store(1, std::memory_order_seq_cst);
}

void vcl_context_notify(const vcl_context_notifier *notifier, uint32_t channel, const char *text)
{
    bool deliver;
    vclp_filtered_hook *hook;
    if (!vclp_should_format(notifier, channel, &deliver, &hook))
        return;
    char message[vclp_message_size];
    if (cutils_snprintf(message, sizeof message, "%s::%s", vclp_channel_name(channel), text) < 0)
        return;
    vclp_send(notifier, channel, deliver, hook, message);
}

void vcl_context_vnotify_formatted(const vcl_context_notifier *notifier, uint32_t channel, const char *identifier,
                                   const char *format, va_list args)
{
    bool deliver;
    vclp_filtered_hook *hook;
    if (!vclp_should_format(notifier, channel, &deliver, &hook))
        return;
    char full_format[vclp_format_size];
    // The identifier becomes part of the format, so a percent sign in it would consume an
    // argument. Channel 1, "build" and "%d left" give "Warning:build:%d left", which the next step
    // expands with args.
    if (cutils_snprintf(full_format, sizeof full_format, "%s:%s:%s", vclp_channel_name(channel), identifier, format) <
        0)
        return;
    char message[vclp_message_size];
    if (cutils_vsnprintf(message, sizeof message, full_format, args) < 0)
        return;
    vclp_send(notifier, channel, deliver, hook, message);
}

void vcl_context_notify_formatted(const vcl_context_notifier *notifier, uint32_t channel, const char *identifier,
                                  const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vcl_context_vnotify_formatted(notifier, channel, identifier, format, args);
    va_end(args);
}

void vclp_notify_set_filtered_hook(vclp_notify_filtered_fn hook, void *data)
{
    if (hook == nullptr) {
        // The record keeps its contents, so a thread that loaded the pointer just before can still
        // call through it.
        vclp_hook.store(nullptr, std::memory_order_release);
        return;
    }
    vclp_hook_record = {hook, data};
    vclp_hook.store(&vclp_hook_record, std::memory_order_release);
}
