#pragma once
#include <spdlog/spdlog.h>

#include <utility>

// Writes a module's log lines through the default logger, each beginning with
// the module's name and " - ": module_log{"keyboard.cpp"}.info("Started") logs
// "keyboard.cpp - Started". The format strings are checked at compile time,
// a line below the logger's level is not formatted at all, and logging never
// throws at its caller.
class module_log {
public:
    explicit constexpr module_log(const char* module_name) : name(module_name) {}

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(spdlog::level::debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(spdlog::level::info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const {
        write(spdlog::level::warn, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(spdlog::level::err, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(fmt::format_string<Args...> format, Args&&... args) const {
        write(spdlog::level::critical, format, std::forward<Args>(args)...);
    }
    // At a level chosen at run time.
    template <typename... Args>
    void write(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
        spdlog::logger* logger = spdlog::default_logger_raw();
        if (!logger->should_log(level)) return;
        try {
            logger->log(level, "{} - {}", name, fmt::format(format, std::forward<Args>(args)...));
        } catch (...) {
            // A line that cannot be formatted (or memory that runs out) never reaches the caller.
        }
    }

private:
    const char* name;
};
