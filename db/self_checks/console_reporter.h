#pragma once
#include "app/logging/module_log.h"
#include "db/self_checks/self_check_reporter.h"

// Verdicts to the log under the given module's name; the data to standard
// output, a failure to reach the server to standard error, each flushed at once
// so that it lands beside the log lines it belongs to.
class console_reporter : public self_check_reporter {
public:
    explicit console_reporter(module_log log) : log_(log) {}
    void info(const std::string& line) override;
    void error(const std::string& line) override;
    void print(const std::string& text) override;
    void print_error(const std::string& text) override;

private:
    module_log log_;
};
