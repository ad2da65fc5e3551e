// Runs a test body in a forked child process (another engine instance).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process and answers its exit status (-1 when the
// child did not exit normally).
template <typename Body> int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
