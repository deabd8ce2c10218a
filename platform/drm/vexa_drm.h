#ifndef VEXA_DRM_H
#define VEXA_DRM_H

// The DRM calls of the window-system back ends, as one table: libdrm's by
// default, or an in-process model of a DRM device for machines without one
// (the configuration value VEXA_DRM_STANDIN set to 1 chooses it, as
// VEXA_KGATE_STANDIN chooses the GPU stand-in).
//
// The model's device descriptors are memfds: a descriptor duplicated by the
// caller reaches the same device file, as on a device node. Dumb buffers are
// memfds of pitch x height bytes and PRIME descriptors duplicates of them;
// a dma-buf is known again by its inode. Descriptors the model did not make
// pass through to libdrm.
//
// Flink names can be shared between processes: with the configuration value
// VEXA_DRM_STANDIN_NAMES naming a directory, GEM_OPEN of a name this process
// does not know opens the file of that name (decimal) there, whose contents
// are the object's memory. A stand-in display server in another process
// hands out its buffers that way, with names from
// VEXA_DRM_STANDIN_SHARED_NAME_BASE up. Magic tokens are shared the same
// way: a device file's token is one no other process holds, published as
// the file "magic-<token>" (decimal) there while the device file is open,
// so that a display server in another process authenticates it.

#include <stdint.h>

#include <xf86drm.h>

struct vexa_drm_ops {
    char *(*get_busid)(int fd);
    void (*free)(void *pointer);
    int (*set_interface_version)(int fd, drmSetVersion *version);
    int (*auth_magic)(int fd, drm_magic_t magic);
    int (*get_magic)(int fd, drm_magic_t *magic);
    drmVersionPtr (*get_version)(int fd);
    void (*free_version)(drmVersionPtr version);
    int (*close)(int fd);
    // 0, or -1 with errno set (drmIoctl's convention).
    int (*ioctl)(int fd, unsigned long request, void *arg);
    // A device node opened read-write and close-on-exec, or -1 with errno.
    int (*open_device)(const char *path);
    // The device of a bus id (drmOpen with no driver name): its descriptor,
    // closed with `close`, or a negative value.
    int (*open_busid)(const char *busid);
};

// The table in use: chosen once from the configuration, unless a test put
// another one in its place.
const vexa_drm_ops *vexa_drm(void);
// NULL chooses from the configuration again.
void vexa_drm_override(const vexa_drm_ops *table);

extern const vexa_drm_ops vexa_drm_ops_libdrm;
extern const vexa_drm_ops vexa_drm_ops_standin;

constexpr uint32_t VEXA_DRM_STANDIN_SHARED_NAME_BASE = 0x40000000;

// ---- Test hooks of the model ----

// Back to no devices, no faults, no objects, default answers. Descriptors
// the model made are closed.
void vexa_drm_standin_reset(void);
// A new device file (its descriptor, owned by the caller, who closes it with
// the table's close), or -1.
int vexa_drm_standin_open(void);
// GEM handles open over all device files, and flink names alive.
uint32_t vexa_drm_standin_handle_count(void);
// Device files open.
uint32_t vexa_drm_standin_file_count(void);
// The DRM_CAP_PRIME answer of GET_CAP (default import | export).
void vexa_drm_standin_set_prime_caps(uint64_t caps);
// The bus id drmGetBusid answers (NULL: it fails). The text is copied.
void vexa_drm_standin_set_busid(const char *busid);
// The last MODE_CREATE_DUMB request as the model received it: {height,
// width, bpp, flags}; 0 when none came since the reset.
uint32_t vexa_drm_standin_last_dumb(uint32_t out[4]);

enum vexa_drm_fault_point {
    VEXA_DRM_FAULT_IOCTL, // `nr` is the ioctl number (_IOC_NR)
    VEXA_DRM_FAULT_GET_BUSID,
    VEXA_DRM_FAULT_SET_VERSION,
    VEXA_DRM_FAULT_AUTH_MAGIC,
    VEXA_DRM_FAULT_GET_MAGIC,
    VEXA_DRM_FAULT_GET_VERSION,
    VEXA_DRM_FAULT_OPEN_BUSID,
};
// After `skip` matching calls the next `count` fail with `err`; count 0
// clears the fault of that point and number.
void vexa_drm_standin_fault_set(vexa_drm_fault_point point, uint32_t nr, int err, uint32_t skip, uint32_t count);

#endif
