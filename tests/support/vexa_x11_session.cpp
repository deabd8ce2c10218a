// Runs a program as an X11 client of the driver would be run on a machine
// with a DRI2 server: an Xvfb, the DRI2 stand-in in front of it, and the
// program with DISPLAY at the stand-in and the DRM stand-in sharing its
// buffers. With -no-dri2 the program gets the plain Xvfb instead, the X
// server a user tries first. Exits with the program's status; the servers
// end with it.
// usage: vexa_x11_session [-depth N] [-no-dri2] program [arguments...]

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/vexa_x11_server.h"

int main(int argc, char **argv)
{
    int first = 1, depth = 24;
    bool with_dri2 = true;
    for (;;) {
        if (first + 1 < argc && strcmp(argv[first], "-depth") == 0) {
            depth = atoi(argv[first + 1]);
            first += 2;
        } else if (first < argc && strcmp(argv[first], "-no-dri2") == 0) {
            with_dri2 = false;
            first++;
        } else {
            break;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: %s [-depth N] [-no-dri2] program [arguments...]\n", argv[0]);
        return 2;
    }
    vexa_test::xvfb x;
    if (!x.start(depth)) {
        fprintf(stderr, "vexa_x11_session: Xvfb did not start\n");
        return 1;
    }
    vexa_test::dri2_server dri2;
    if (with_dri2 && !dri2.start(x.display())) {
        fprintf(stderr, "vexa_x11_session: the DRI2 stand-in did not start\n");
        return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (with_dri2) {
            setenv("DISPLAY", dri2.display_name().c_str(), 1);
            setenv("VEXA_DRM_STANDIN", "1", 1);
            setenv("VEXA_DRM_STANDIN_NAMES", dri2.names_dir().c_str(), 1);
        } else {
            setenv("DISPLAY", (":" + std::to_string(x.display())).c_str(), 1);
        }
        execvp(argv[first], argv + first);
        perror(argv[first]);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    dri2.stop();
    x.stop();
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "vexa_x11_session: %s ended by signal %d\n", argv[first], WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
