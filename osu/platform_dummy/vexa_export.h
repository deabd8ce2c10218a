#ifndef VEXA_EXPORT_H
#define VEXA_EXPORT_H

// Marks a function of the library's public interface: C linkage and default
// visibility. Everything else is built with hidden visibility.
#ifdef __cplusplus
#define VEXA_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VEXA_EXPORT __attribute__((visibility("default")))
#endif

#endif
