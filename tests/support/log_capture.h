#pragma once
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Captures what the default logger writes while it lives (the console sink stays).
class log_capture {
public:
    struct entry {
        spdlog::level::level_enum level;
        std::string text;
    };

    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<entry> entries() const;
    // True when some message at `level` equals `text`.
    bool contains(spdlog::level::level_enum level, const std::string& text) const;
    // Number of messages equal to `text`, at any level.
    int count(const std::string& text) const;
    void clear();

private:
    class sink;
    std::shared_ptr<sink> sink_;
    spdlog::level::level_enum previous_level_;
};
