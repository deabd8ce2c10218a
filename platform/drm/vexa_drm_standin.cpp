// In-process model of a DRM device: device files, GEM handles over memfd
// objects, PRIME export and import, flink names, bus id, magic tokens, and
// faults a test asks for. One mutex guards the whole model. Names and
// magics are shared with other processes through the names directory.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "platform/drm/vexa_drm.h"

namespace {

// Answers the DRM calls from fixed tables of device files, objects, names and faults in one global
// model. An entry first asks whether the descriptor belongs to the model and otherwise forwards to
// libdrm; it then takes the lock, consumes a fault that is due, and does the work. Device files
// and buffers are memfds recognised by inode, so duplicated descriptors still find their entry.
// Internal helpers return 0 or a negative errno and expect the lock to be held, while the ioctl
// entry turns that into -1 with errno set.
constexpr uint32_t kFiles = 16;
constexpr uint32_t kObjects = 256;
constexpr uint32_t kNames = 64;
constexpr uint32_t kFaults = 8;
constexpr uint64_t kMaxObjectSize = 1ull << 32;
constexpr char kDefaultBusid[] = "pci:0000:00:02.0";
constexpr char kDriverName[] = "vexa";

// Identity of an open file, the same for all duplicates of a descriptor. An inode number is unique
// only within its device, so both parts are compared.
struct drmp_inode {
    dev_t dev;
    ino_t ino;
};

// A GEM object as one device file sees it: its handle and the memfd of its
// memory (owned).
struct drmp_object {
    uint32_t handle; // 0: slot free
    int memfd;
    drmp_inode inode;
    uint64_t size;
};

struct drmp_file {
    int fd; // the model's own descriptor of the file, -1: slot free
    drmp_inode inode;
    // Counts up from 1 and is not wound back when a handle closes, so a stale handle does not soon
    // name another object.
    uint32_t next_handle;
    // 0 until the first request for a token, then kept until the file closes.
    drm_magic_t magic;
    bool magic_shared; // its file in the names directory is this file's
    drmp_object objects[kObjects];
};

// A flink name: a descriptor of the object's memory (owned), alive until
// the handle that named it is closed.
struct drmp_name {
    uint32_t name; // 0: slot free
    int memfd;
    drmp_inode inode;
    uint64_t size;
    // Together with the handle below, this identifies the owner: it is the model's own descriptor
    // number of the owning file, compared when an object closes.
    int owner_fd;
    uint32_t owner_handle;
};

struct drmp_fault {
    vexa_drm_fault_point point;
    uint32_t nr;
    int err;
    // Matching calls still to let through before failures begin.
    uint32_t skip;
    uint32_t count; // 0: slot free
};

struct drmp_model {
    pthread_mutex_t mutex;
    bool initialised;
    drmp_file files[kFiles];
    drmp_name names[kNames];
    drmp_fault faults[kFaults];
    uint32_t next_name;
    drm_magic_t next_magic;
    uint64_t prime_caps;
    char busid[64];
    bool busid_set;
    uint32_t last_dumb[4];
    uint32_t dumb_count;
};

// The false flag makes the first lock fill in the defaults. Zeroed slots alone would not do, as
// descriptor 0 would read as an open file.
drmp_model g_model = {PTHREAD_MUTEX_INITIALIZER, false, {}, {}, {}, 0, 0, 0, {}, false, {}, 0};

// Needs the mutex held. It overwrites descriptors without closing them, so a reset must close them
// first.
void drmp_defaults(void)
{
    for (drmp_file &f : g_model.files)
        f.fd = -1;
    for (drmp_name &n : g_model.names)
        n = drmp_name{0, -1, {}, 0, -1, 0};
    memset(g_model.faults, 0, sizeof g_model.faults);
    g_model.next_name = 1;
    g_model.next_magic = 0x1000;
    g_model.prime_caps = DRM_PRIME_CAP_IMPORT | DRM_PRIME_CAP_EXPORT;
    strcpy(g_model.busid, kDefaultBusid);
    g_model.busid_set = true;
    memset(g_model.last_dumb, 0, sizeof g_model.last_dumb);
    g_model.dumb_count = 0;
    g_model.initialised = true;
}

// Holds the model's mutex for a scope and sets up the model on first use. The mutex is not
// recursive: a function holding this lock must not call one that takes it again.
struct drmp_lock {
    drmp_lock()
    {
        pthread_mutex_lock(&g_model.mutex);
        if (!g_model.initialised)
            drmp_defaults();
    }
    ~drmp_lock() { pthread_mutex_unlock(&g_model.mutex); }
};

bool drmp_inode_of(int fd, drmp_inode *out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *out = drmp_inode{st.st_dev, st.st_ino};
    return true;
}

bool drmp_same(const drmp_inode &a, const drmp_inode &b)
{
    return a.dev == b.dev && a.ino == b.ino;
}

// The file of a magic token in the names directory (decimal names are flink
// names); false without a directory.
bool drmp_magic_path(drm_magic_t magic, char *path, size_t size)
{
    char dir[PATH_MAX - 32];
    int32_t length = cdbg_env_get("VEXA_DRM_STANDIN_NAMES", dir, sizeof dir);
    // An unset value, or one too long for the buffer, counts as no directory. The 32 bytes held
    // back leave room for the slash, the prefix, up to ten digits and the terminator.
    if (length <= 0 || length >= static_cast<int32_t>(sizeof dir))
        return false;
    snprintf(path, size, "%s/magic-%u", dir, static_cast<unsigned>(magic));
    return true;
}

// With the mutex held: a token for the file. With a names directory the
// token is one no other process holds, and its file there lets another
// process's device authenticate it; the file goes with the device file.
drm_magic_t drmp_magic_take(drmp_file *f)
{
    char path[PATH_MAX];
    for (;;) {
        drm_magic_t magic = g_model.next_magic++;
        if (!drmp_magic_path(magic, path, sizeof path))
            return magic;
        // O_EXCL makes creating the file an atomic claim between processes. If magic-4096 exists
        // already, the loop goes on to try 4097.
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            f->magic_shared = true;
            return magic;
        }
        // Another process holds it: the next one. Any other failure leaves
        // the token this process's own.
        if (errno != EEXIST)
            return magic;
    }
}

// Whether a token another process's device file holds is published.
bool drmp_magic_shared(drm_magic_t magic)
{
    char path[PATH_MAX];
    struct stat st;
    return drmp_magic_path(magic, path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// With the mutex held: the device file a descriptor reaches, or NULL.
drmp_file *drmp_file_of(int fd)
{
    drmp_inode inode;
    if (fd < 0 || !drmp_inode_of(fd, &inode))
        return nullptr;
    // Compares inodes rather than descriptor numbers, so a duplicate made by the caller reaches
    // the same file.
    for (drmp_file &f : g_model.files)
        if (f.fd >= 0 && drmp_same(f.inode, inode))
            return &f;
    return nullptr;
}

// With the mutex held: the errno of a fault due now, or 0.
int drmp_fault_take(vexa_drm_fault_point point, uint32_t nr)
{
    for (drmp_fault &f : g_model.faults) {
        if (f.count == 0 || f.point != point || (point == VEXA_DRM_FAULT_IOCTL && f.nr != nr))
            continue;
        // With skip 2 and count 1, the first two matching calls pass, the third fails, and the
        // slot is then free. A call that is skipped ends the search here.
        if (f.skip > 0) {
            f.skip--;
            return 0;
        }
        f.count--;
        return f.err;
    }
    return 0;
}

drmp_object *drmp_object_by_handle(drmp_file *f, uint32_t handle)
{
    // Free slots hold handle 0, so a search for 0 would return one of them as an object.
    if (handle == 0)
        return nullptr;
    for (drmp_object &o : f->objects)
        if (o.handle == handle)
            return &o;
    return nullptr;
}

drmp_object *drmp_object_by_inode(drmp_file *f, const drmp_inode &inode)
{
    for (drmp_object &o : f->objects)
        if (o.handle != 0 && drmp_same(o.inode, inode))
            return &o;
    return nullptr;
}

// A new handle over `memfd` (taken over), or -errno with it closed.
int drmp_object_add(drmp_file *f, int memfd, uint64_t size, uint32_t *handle)
{
    drmp_inode inode;
    if (!drmp_inode_of(memfd, &inode)) {
        close(memfd);
        return -EBADF;
    }
    for (drmp_object &o : f->objects) {
        if (o.handle != 0)
            continue;
        // The object now owns the memfd. On the failure paths it has been closed, so a caller must
        // not close it again in either case.
        o = drmp_object{f->next_handle++, memfd, inode, size};
        *handle = o.handle;
        return 0;
    }
    close(memfd);
    return -ENOMEM;
}

void drmp_object_close(drmp_file *f, drmp_object *o)
{
    // A name dies with the handle that created it, even if other files have opened the object
    // through it; their own descriptors keep the memory alive. The name's descriptor is a separate
    // duplicate and is closed separately.
    for (drmp_name &n : g_model.names) {
        if (n.name != 0 && n.owner_fd == f->fd && n.owner_handle == o->handle) {
            close(n.memfd);
            n = drmp_name{0, -1, {}, 0, -1, 0};
        }
    }
    close(o->memfd);
    *o = drmp_object{0, -1, {}, 0};
}

void drmp_file_close(drmp_file *f)
{
    // Objects go before the file's descriptor, because their names are matched by its number,
    // which is set to -1 at the end.
    for (drmp_object &o : f->objects)
        if (o.handle != 0)
            drmp_object_close(f, &o);
    if (f->magic_shared) {
        char path[PATH_MAX];
        // The path is built again from the configuration, so the names directory has to stay the
        // same while the file is open.
        if (drmp_magic_path(f->magic, path, sizeof path))
            unlink(path);
        f->magic_shared = false;
    }
    close(f->fd);
    f->fd = -1;
}

int drmp_create_dumb(drmp_file *f, drm_mode_create_dumb *req)
{
    // Recorded before the checks, so a test also sees requests that are refused.
    g_model.last_dumb[0] = req->height;
    g_model.last_dumb[1] = req->width;
    g_model.last_dumb[2] = req->bpp;
    g_model.last_dumb[3] = req->flags;
    g_model.dumb_count++;
    if (req->width == 0 || req->height == 0 || req->bpp == 0 || req->flags != 0)
        return -EINVAL;
    // Bits are rounded up to whole bytes, with no further row alignment: width 100 at 32 bpp gives
    // a pitch of 400, and height 50 a size of 20000. At 15 bpp a pixel takes 2 bytes.
    uint64_t pitch = static_cast<uint64_t>(req->width) * ((req->bpp + 7) / 8);
    uint64_t size = pitch * req->height;
    // The pitch must fit the request's 32-bit field. Once it does, its product with a 32-bit
    // height cannot wrap in 64 bits, so the size comparison is reliable. A size of exactly 4 GiB
    // passes.
    if (pitch > UINT32_MAX || size > kMaxObjectSize)
        return -EINVAL;
    int memfd = memfd_create("vexa-drm-dumb", MFD_CLOEXEC);
    if (memfd < 0)
        return -errno;
    if (ftruncate(memfd, static_cast<off_t>(size)) != 0) {
        // Saved first, as close may change errno.
        int err = errno;
        close(memfd);
        return -err;
    }
    int r = drmp_object_add(f, memfd, size, &req->handle);
    if (r != 0)
        return r;
    // The results are filled in only once the object has a slot, so a failed request leaves pitch
    // and size as they were.
    req->pitch = static_cast<uint32_t>(pitch);
    req->size = size;
    return 0;
}

int drmp_handle_to_fd(drmp_file *f, drm_prime_handle *req)
{
    // The capability answer is enforced as well as reported: clearing the export bit makes exports
    // fail.
    if ((g_model.prime_caps & DRM_PRIME_CAP_EXPORT) == 0)
        return -EOPNOTSUPP;
    if ((req->flags & ~static_cast<uint32_t>(DRM_CLOEXEC | DRM_RDWR)) != 0)
        return -EINVAL;
    drmp_object *o = drmp_object_by_handle(f, req->handle);
    if (o == nullptr)
        return -ENOENT;
    // A duplicate for the caller to close. It shares the object's inode, which is how a later
    // import finds the object again.
    int fd = fcntl(o->memfd, (req->flags & DRM_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (fd < 0)
        return -errno;
    req->fd = fd;
    return 0;
}

int drmp_fd_to_handle(drmp_file *f, drm_prime_handle *req)
{
    if ((g_model.prime_caps & DRM_PRIME_CAP_IMPORT) == 0)
        return -EOPNOTSUPP;
    drmp_inode inode;
    struct stat st;
    // Memfds report as regular files, so this lets them in and turns away pipes, sockets and
    // device nodes.
    if (req->fd < 0 || fstat(req->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -EBADF;
    inode = drmp_inode{st.st_dev, st.st_ino};
    // One object has one handle per file, however often it is imported.
    drmp_object *known = drmp_object_by_inode(f, inode);
    if (known != nullptr) {
        req->handle = known->handle;
        return 0;
    }
    // The object keeps its own duplicate; the caller's descriptor stays the caller's to close.
    int memfd = fcntl(req->fd, F_DUPFD_CLOEXEC, 0);
    if (memfd < 0)
        return -errno;
    return drmp_object_add(f, memfd, static_cast<uint64_t>(st.st_size), &req->handle);
}

int drmp_flink(drmp_file *f, drm_gem_flink *req)
{
    drmp_object *o = drmp_object_by_handle(f, req->handle);
    if (o == nullptr)
        return -ENOENT;
    // The search is by inode over all names, so naming an object again, even from another device
    // file, returns the existing name and leaves its owner unchanged.
    for (const drmp_name &n : g_model.names) {
        if (n.name != 0 && drmp_same(n.inode, o->inode)) {
            req->name = n.name;
            return 0;
        }
    }
    for (drmp_name &n : g_model.names) {
        if (n.name != 0)
            continue;
        // The name holds its own descriptor, so it does not depend on the one stored in the
        // object's slot.
        int memfd = fcntl(o->memfd, F_DUPFD_CLOEXEC, 0);
        if (memfd < 0)
            return -errno;
        n = drmp_name{g_model.next_name++, memfd, o->inode, o->size, f->fd, o->handle};
        req->name = n.name;
        return 0;
    }
    return -ENOSPC;
}

// A name another process shares through the names directory: a handle over
// the file of that name, or -ENOENT.
int drmp_gem_open_shared(drmp_file *f, drm_gem_open *req)
{
    char dir[PATH_MAX - 16];
    char path[PATH_MAX];
    int32_t length = cdbg_env_get("VEXA_DRM_STANDIN_NAMES", dir, sizeof dir);
    if (length <= 0 || length >= static_cast<int32_t>(sizeof dir))
        return -ENOENT;
    // Name 1073741824, the shared base, becomes the file "1073741824" in the directory.
    snprintf(path, sizeof path, "%s/%u", dir, req->name);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -ENOENT;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -ENOENT;
    }
    req->size = static_cast<uint64_t>(st.st_size);
    drmp_object *known = drmp_object_by_inode(f, drmp_inode{st.st_dev, st.st_ino});
    if (known != nullptr) {
        // The known object already holds a descriptor of this memory, so the one just opened is
        // surplus.
        close(fd);
        req->handle = known->handle;
        return 0;
    }
    return drmp_object_add(f, fd, req->size, &req->handle);
}

int drmp_gem_open(drmp_file *f, drm_gem_open *req)
{
    // This process's names win over files in the directory, which are tried when no local name
    // matches.
    for (const drmp_name &n : g_model.names) {
        if (n.name == 0 || n.name != req->name)
            continue;
        // A file that already has the object gets its existing handle back, so one close releases
        // it however often it was opened.
        drmp_object *known = drmp_object_by_inode(f, n.inode);
        if (known != nullptr) {
            req->handle = known->handle;
            req->size = known->size;
            return 0;
        }
        int memfd = fcntl(n.memfd, F_DUPFD_CLOEXEC, 0);
        if (memfd < 0)
            return -errno;
        req->size = n.size;
        return drmp_object_add(f, memfd, n.size, &req->handle);
    }
    return drmp_gem_open_shared(f, req);
}

// Needs the mutex held and returns 0 or a negative errno. The argument's type follows from the
// request code alone, so the caller must pass the structure that belongs to it.
int drmp_ioctl(drmp_file *f, unsigned long request, void *arg)
{
    if (arg == nullptr)
        return -EFAULT;
    switch (request) {
    case DRM_IOCTL_GET_CAP: {
        auto *cap = static_cast<drm_get_cap *>(arg);
        // PRIME is the one capability the model knows; others are refused rather than answered
        // with 0.
        if (cap->capability != DRM_CAP_PRIME)
            return -EINVAL;
        cap->value = g_model.prime_caps;
        return 0;
    }
    case DRM_IOCTL_MODE_CREATE_DUMB:
        return drmp_create_dumb(f, static_cast<drm_mode_create_dumb *>(arg));
    case DRM_IOCTL_PRIME_HANDLE_TO_FD:
        return drmp_handle_to_fd(f, static_cast<drm_prime_handle *>(arg));
    case DRM_IOCTL_PRIME_FD_TO_HANDLE:
        return drmp_fd_to_handle(f, static_cast<drm_prime_handle *>(arg));
    case DRM_IOCTL_GEM_CLOSE: {
        drmp_object *o = drmp_object_by_handle(f, static_cast<drm_gem_close *>(arg)->handle);
        if (o == nullptr)
            return -EINVAL;
        drmp_object_close(f, o);
        return 0;
    }
    case DRM_IOCTL_GEM_FLINK:
        return drmp_flink(f, static_cast<drm_gem_flink *>(arg));
    case DRM_IOCTL_GEM_OPEN:
        return drmp_gem_open(f, static_cast<drm_gem_open *>(arg));
    default:
        return -ENOTTY;
    }
}

// Lets a caller set errno and return -1 in one expression.
int drmp_fail(int err)
{
    errno = err;
    return -1;
}

// ---- The table's entries ----

// Whether the descriptor reaches one of the model's device files; others go
// to libdrm.
bool drmp_is_model_fd(int fd)
{
    // The lock is released on return, so forwarded libdrm calls run without it. For the same
    // reason the answer can be out of date by the time an entry locks again.
    drmp_lock lock;
    return drmp_file_of(fd) != nullptr;
}

int drmp_standin_ioctl(int fd, unsigned long request, void *arg)
{
    if (!drmp_is_model_fd(fd))
        return drmIoctl(fd, request, arg);
    int r;
    {
        drmp_lock lock;
        drmp_file *f = drmp_file_of(fd);
        // The file is looked up again because another thread may have closed it since the first
        // check; that gives EBADF. A due fault replaces the request, which then changes nothing in
        // the model.
        int err = f != nullptr ? drmp_fault_take(VEXA_DRM_FAULT_IOCTL, _IOC_NR(request)) : EBADF;
        r = err != 0 ? -err : drmp_ioctl(f, request, arg);
    }
    // errno is set after the lock is released, so unlocking cannot disturb it.
    return r == 0 ? 0 : drmp_fail(-r);
}

char *drmp_standin_get_busid(int fd)
{
    if (!drmp_is_model_fd(fd))
        return drmGetBusid(fd);
    drmp_lock lock;
    if (drmp_fault_take(VEXA_DRM_FAULT_GET_BUSID, 0) != 0 || !g_model.busid_set)
        return nullptr;
    // A copy for the caller, to be released with the table's free. It stays valid if the bus id is
    // changed afterwards.
    return strdup(g_model.busid);
}

void drmp_standin_free(void *pointer)
{
    free(pointer);
}

int drmp_standin_set_interface_version(int fd, drmSetVersion *version)
{
    if (!drmp_is_model_fd(fd))
        return drmSetInterfaceVersion(fd, version);
    drmp_lock lock;
    int err = drmp_fault_take(VEXA_DRM_FAULT_SET_VERSION, 0);
    if (err != 0)
        return -err;
    // Interface 1.1 and nothing newer; a driver version is not asked.
    if (version->drm_di_major > 1 || (version->drm_di_major == 1 && version->drm_di_minor > 1))
        return -EINVAL;
    // A major of -1 means the caller sets no interface version, so the fields stay untouched.
    // Otherwise the version in force is written back: a request for 1.0 returns as 1.1.
    if (version->drm_di_major != -1) {
        version->drm_di_major = 1;
        version->drm_di_minor = 1;
    }
    return 0;
}

int drmp_standin_get_magic(int fd, drm_magic_t *magic)
{
    if (!drmp_is_model_fd(fd))
        return drmGetMagic(fd, magic);
    drmp_lock lock;
    drmp_file *f = drmp_file_of(fd);
    int err = f != nullptr ? drmp_fault_take(VEXA_DRM_FAULT_GET_MAGIC, 0) : EBADF;
    if (err != 0)
        return -err;
    // The token is made on first request, so repeated calls on one file return the same value.
    if (f->magic == 0)
        f->magic = drmp_magic_take(f);
    *magic = f->magic;
    return 0;
}

int drmp_standin_auth_magic(int fd, drm_magic_t magic)
{
    if (!drmp_is_model_fd(fd))
        return drmAuthMagic(fd, magic);
    drmp_lock lock;
    int err = drmp_fault_take(VEXA_DRM_FAULT_AUTH_MAGIC, 0);
    if (err != 0)
        return -err;
    // Only a token one of the device's files was given is known, here or in
    // another process sharing the names directory.
    if (magic == 0)
        return -EINVAL;
    // Open files of this process are checked first, which works without a names directory. A
    // closed file's slot may still hold its old token, hence the test of the descriptor.
    for (const drmp_file &other : g_model.files)
        if (other.fd >= 0 && other.magic == magic)
            return 0;
    return drmp_magic_shared(magic) ? 0 : -EINVAL;
}

// Copes with a half-built version too, since free accepts NULL; the failure path of the version
// query relies on this.
void drmp_standin_free_version(drmVersionPtr version)
{
    if (version == nullptr)
        return;
    free(version->name);
    free(version->date);
    free(version->desc);
    free(version);
}

drmVersionPtr drmp_standin_get_version(int fd)
{
    if (!drmp_is_model_fd(fd))
        return drmGetVersion(fd);
    drmp_lock lock;
    if (drmp_fault_take(VEXA_DRM_FAULT_GET_VERSION, 0) != 0)
        return nullptr;
    // Zeroed memory leaves the minor version and patch level at 0, and the string pointers at NULL
    // until they are filled.
    auto *v = static_cast<drmVersionPtr>(calloc(1, sizeof(drmVersion)));
    if (v == nullptr)
        return nullptr;
    v->version_major = 1;
    v->name = strdup(kDriverName);
    v->date = strdup("20260101");
    v->desc = strdup("Vexa DRM stand-in");
    if (v->name == nullptr || v->date == nullptr || v->desc == nullptr) {
        drmp_standin_free_version(v);
        return nullptr;
    }
    v->name_len = static_cast<int>(strlen(v->name));
    v->date_len = static_cast<int>(strlen(v->date));
    v->desc_len = static_cast<int>(strlen(v->desc));
    return v;
}

int drmp_standin_close(int fd)
{
    if (!drmp_is_model_fd(fd))
        return drmClose(fd);
    drmp_lock lock;
    drmp_file *f = drmp_file_of(fd);
    // A duplicate of the model's descriptor closes alone; the model's own
    // one ends the file.
    if (f == nullptr || f->fd != fd)
        return close(fd);
    // Duplicates that are still open no longer match a device file after this, so later calls on
    // them are forwarded to libdrm.
    drmp_file_close(f);
    return 0;
}

// Every device node opens a new file of the one model device.
int drmp_standin_open_device(const char *)
{
    return vexa_drm_standin_open();
}

// Only the model's own bus id names its device; libdrm's search of the
// device nodes is not modelled.
int drmp_standin_open_busid(const char *busid)
{
    {
        // The inner scope ends the lock before the open below takes it again; holding it across
        // that call would deadlock.
        drmp_lock lock;
        int err = drmp_fault_take(VEXA_DRM_FAULT_OPEN_BUSID, 0);
        if (err != 0)
            return drmp_fail(err);
        if (busid == nullptr || !g_model.busid_set || strcmp(busid, g_model.busid) != 0)
            return drmp_fail(ENODEV);
    }
    return vexa_drm_standin_open();
}

} // namespace

// Filled by position, so the order must match the members of vexa_drm_ops.
const vexa_drm_ops vexa_drm_ops_standin = {
    drmp_standin_get_busid,    drmp_standin_free,      drmp_standin_set_interface_version,
    drmp_standin_auth_magic,   drmp_standin_get_magic, drmp_standin_get_version,
    drmp_standin_free_version, drmp_standin_close,     drmp_standin_ioctl,
    drmp_standin_open_device,  drmp_standin_open_busid};

void vexa_drm_standin_reset(void)
{
    drmp_lock lock;
    // Closing the files also removes the names their handles own and any published token files.
    // This has to come before the defaults, which would overwrite the descriptors.
    for (drmp_file &f : g_model.files)
        if (f.fd >= 0)
            drmp_file_close(&f);
    for (drmp_name &n : g_model.names)
        if (n.name != 0)
            close(n.memfd);
    drmp_defaults();
}

int vexa_drm_standin_open(void)
{
    drmp_lock lock;
    for (drmp_file &f : g_model.files) {
        if (f.fd >= 0)
            continue;
        // A fresh memfd serves purely as an identity: its inode is unlike that of any other open
        // file.
        int fd = memfd_create("vexa-drm-card", MFD_CLOEXEC);
        if (fd < 0)
            return -1;
        if (!drmp_inode_of(fd, &f.inode)) {
            close(fd);
            return -1;
        }
        // The model stores the same descriptor number it returns, not a duplicate. That is how the
        // table's close tells the model's own descriptor from a copy.
        f.fd = fd;
        f.next_handle = 1;
        f.magic = 0;
        f.magic_shared = false;
        // The slot may have been used before, so handles and objects start afresh with the new
        // file.
        for (drmp_object &o : f.objects)
            o = drmp_object{0, -1, {}, 0};
        return fd;
    }
    // The slots are all taken, reported like a process that has run out of descriptors.
    errno = EMFILE;
    return -1;
}

uint32_t vexa_drm_standin_handle_count(void)
{
    drmp_lock lock;
    uint32_t count = 0;
    // An object counts once per file that has a handle on it, and its name counts on top: a buffer
    // open in two files with one flink name gives 3.
    for (const drmp_file &f : g_model.files)
        for (const drmp_object &o : f.objects)
            count += f.fd >= 0 && o.handle != 0 ? 1 : 0;
    for (const drmp_name &n : g_model.names)
        count += n.name != 0 ? 1 : 0;
    return count;
}

uint32_t vexa_drm_standin_file_count(void)
{
    drmp_lock lock;
    uint32_t count = 0;
    for (const drmp_file &f : g_model.files)
        count += f.fd >= 0 ? 1 : 0;
    return count;
}

void vexa_drm_standin_set_prime_caps(uint64_t caps)
{
    drmp_lock lock;
    // Takes effect for later requests; handles and descriptors already handed out keep working.
    g_model.prime_caps = caps;
}

void vexa_drm_standin_set_busid(const char *busid)
{
    drmp_lock lock;
    // With NULL the old text remains but is marked unset, so both the query and opening by bus id
    // fail.
    g_model.busid_set = busid != nullptr;
    if (busid != nullptr) {
        strncpy(g_model.busid, busid, sizeof g_model.busid - 1);
        // strncpy adds no terminator when the text fills the space, so ids are cut at 63
        // characters and ended here.
        g_model.busid[sizeof g_model.busid - 1] = '\0';
    }
}

uint32_t vexa_drm_standin_last_dumb(uint32_t out[4])
{
    drmp_lock lock;
    memcpy(out, g_model.last_dumb, sizeof g_model.last_dumb);
    // The number of requests since the reset, refused ones included.
    return g_model.dumb_count;
}

void vexa_drm_standin_fault_set(vexa_drm_fault_point point, uint32_t nr, int err, uint32_t skip, uint32_t count)
{
    drmp_lock lock;
    // Only ioctl faults are told apart by number. Storing 0 for the other points lets a later call
    // find and replace the same fault, whatever number it passes.
    uint32_t match_nr = point == VEXA_DRM_FAULT_IOCTL ? nr : 0;
    for (drmp_fault &f : g_model.faults) {
        if (f.count != 0 && f.point == point && f.nr == match_nr) {
            // An active fault is replaced, not added to, so its skip count starts again. A count
            // of 0 written here frees the slot, which is how a fault is cleared.
            f = drmp_fault{point, match_nr, err, skip, count};
            return;
        }
    }
    if (count == 0)
        return;
    for (drmp_fault &f : g_model.faults) {
        if (f.count == 0) {
            f = drmp_fault{point, match_nr, err, skip, count};
            return;
        }
    }
}
