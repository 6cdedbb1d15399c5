#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

// A child process with its standard output and error captured to a file.
class child_process {
public:
    child_process(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                  const std::map<std::string, std::string>& env_overrides = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Waits up to `limit` for the exit; the exit code, or -1 on timeout (the child is then killed).
    int wait_exit(std::chrono::milliseconds limit);
    // Waits until the output contains `text`; false on timeout or when the child ended first.
    bool wait_output(const std::string& text, std::chrono::milliseconds limit);
    void send_signal(int sig);
    std::string output() const;
    // The file that receives the process's standard output and error.
    const std::string& output_file() const { return output_path_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string output_path_;
};
