/*
 * Starts a program in a forked child with standard output and error sent to a numbered file in its
 * working folder, and lets a test wait for its exit or for text in that file. output() reopens and
 * reads the whole file on each call, so polling sees whatever the child has written so far.
 * reaped_ records that a waitpid has collected the child, and the destructor kills and collects it
 * only when no wait has.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workdir, const std::map<std::string, std::string>& env_overrides) {
    // A file of its own, made before the fork: a process started again in the
    // same folder must not be read from its predecessor's output, nor a second
    // process there truncate the first one's.
    static std::atomic<int> started{0};
    // The counter is shared by every child_process in the test binary, whatever its folder: the
    // first gets process-output-1.log, the second process-output-2.log.
    output_path_ = workdir + "/process-output-" + std::to_string(++started) + ".log";
    // O_CLOEXEC keeps this descriptor out of the started program; the dup2 copies onto 1 and 2 do
    // not carry the flag, so they survive the exec.
    const int out = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot create " + output_path_);
    pid_ = fork();
    if (pid_ < 0) {
        close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // In the child, exit code 126 means the working folder could not be entered.
        if (chdir(workdir.c_str()) != 0) _exit(126);
        for (const auto& [key, value] : env_overrides) {
            // An empty value removes the variable rather than setting it to empty.
            if (value.empty())
                unsetenv(key.c_str());
            else
                setenv(key.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // execv returns only when it fails, so 127 means the program could not be started.
        _exit(127);
    }
    // The parent closes its copy; the child writes through its own descriptors.
    close(out);
}

child_process::~child_process() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int child_process::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by a signal reports 128 plus the signal number, as a shell does:
            // SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        // On timeout the child is killed and collected, so it is not left as a zombie.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool child_process::wait_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos) return true;
        // Once the child has ended its output is complete, so one last search decides.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            reaped_ = true;
            return output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void child_process::send_signal(int sig) { kill(pid_, sig); }

std::string child_process::output() const {
    std::ifstream in(output_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
