/*
 * Runs a program with standard input and standard error on /dev/null and standard output on a
 * pipe, appends everything it writes to output, then reaps it.
 */
#include "program_output.h"

#include "text_parts.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

int program_output(const char *const argv[], std::string &output)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading; otherwise read_to_end would never see end
    // of file.
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        return -1;
    }
    output += read_to_end(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    // Retries only on EINTR; any other failure returns -1, with the output already appended.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}
