// Runs a program as a Wayland client of the driver would be run under a
// compositor that renders with it: weston, headless, on a private
// XDG_RUNTIME_DIR, with the weston module that serves the buffer-sharing
// protocol over the DRM stand-in; the program gets WAYLAND_DISPLAY and the
// stand-in's variables, its device files and magics shared with weston's
// through a names directory. Exits with the program's status (77 when
// weston is not installed); weston ends with it, and the directory goes.
// usage: vexa_wayland_session program [arguments...]

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <wayland-client.h>

#ifndef VEXA_WESTON_MODULE
#error "the build names the weston module"
#endif

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr char kSocket[] = "wayland-vexa";

bool on_path(const char *program)
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

int64_t now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The directory and what weston and the stand-ins left in it.
void remove_tree(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(path);
            else
                unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

void print_log(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return;
    fprintf(stderr, "---- weston's log ----\n");
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr)
        fputs(line, stderr);
    fclose(f);
}

void note_global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (strcmp(interface, "vexa_buffer_sharing") == 0)
        *static_cast<bool *>(data) = true;
}

void ignore_remove(void *, wl_registry *, uint32_t) {}

// Whether weston answers on the socket with the module's global (1), not
// yet (0: the socket takes no connection yet) or not at all (-1). Weston
// takes connections only once its modules are loaded.
int serving()
{
    wl_display *d = wl_display_connect(kSocket);
    if (d == nullptr)
        return 0;
    static const wl_registry_listener listener = {note_global, ignore_remove};
    bool found = false;
    wl_registry *r = wl_display_get_registry(d);
    wl_registry_add_listener(r, &listener, &found);
    const bool answered = wl_display_roundtrip(d) >= 0;
    wl_registry_destroy(r);
    wl_display_disconnect(d);
    return answered && found ? 1 : -1;
}

struct weston {
    pid_t pid = -1;
    std::string log;

    bool start(const std::string &dir)
    {
        log = dir + "/weston.log";
        const std::string socket = std::string("--socket=") + kSocket;
        const std::string modules = std::string("--modules=") + VEXA_WESTON_MODULE;
        const std::string log_arg = "--log=" + log;
        int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) {
            if (watch >= 0)
                close(watch);
            return false;
        }
        pid = fork();
        if (pid == 0) {
            // Weston ends with the session, even one that crashed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("WAYLAND_SOCKET");
            unsetenv("DISPLAY");
            setenv("VEXA_KGATE_STANDIN", "1", 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("weston", "weston", "--backend=headless-backend.so", socket.c_str(), "--idle-time=0", "--no-config",
                   modules.c_str(), log_arg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            close(watch);
            return false;
        }
        // Each entry made in the directory is a moment to look again.
        const int64_t until = now_ms() + kStartTimeoutMs;
        const std::string socket_path = dir + "/" + kSocket;
        bool ready = false;
        while (!ready && now_ms() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            if (access(socket_path.c_str(), F_OK) == 0) {
                const int answer = serving();
                if (answer != 0) {
                    ready = answer == 1;
                    break;
                }
            }
            pollfd p = {watch, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char events[4096];
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        }
        close(watch);
        if (!ready)
            stop();
        return ready;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s program [arguments...]\n", argv[0]);
        return 2;
    }
    if (!on_path("weston")) {
        fprintf(stderr, "vexa_wayland_session: weston is not installed (scripts/setup installs it)\n");
        return 77;
    }
    if (access(VEXA_WESTON_MODULE, R_OK) != 0) {
        fprintf(stderr, "vexa_wayland_session: no weston module at %s\n", VEXA_WESTON_MODULE);
        return 1;
    }
    // mkdtemp makes it 0700, as weston wants its runtime directory.
    char dir_template[] = "/tmp/vexa-wayland-session-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        perror("vexa_wayland_session: mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    const std::string names = dir + "/drm-names";
    if (mkdir(names.c_str(), 0700) != 0) {
        perror("vexa_wayland_session: mkdir");
        remove_tree(dir);
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("VEXA_DRM_STANDIN", "1", 1);
    setenv("VEXA_DRM_STANDIN_NAMES", names.c_str(), 1);

    weston w;
    if (!w.start(dir)) {
        fprintf(stderr, "vexa_wayland_session: weston did not start serving vexa_buffer_sharing\n");
        print_log(w.log);
        remove_tree(dir);
        return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        unsetenv("WAYLAND_SOCKET");
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    int weston_status = 0;
    const bool weston_alive = waitpid(w.pid, &weston_status, WNOHANG) == 0;
    if (!weston_alive) {
        fprintf(stderr, "vexa_wayland_session: weston ended before the program\n");
        w.pid = -1;
    }
    w.stop();
    const bool failed = !waited || !weston_alive || WIFSIGNALED(status) || WEXITSTATUS(status) != 0;
    if (failed)
        print_log(w.log);
    remove_tree(dir);
    if (!waited || !weston_alive)
        return 1;
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "vexa_wayland_session: %s ended by signal %d\n", argv[1], WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
