#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>

class log_capture::sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<entry> copy() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captured;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        captured.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        captured.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<entry> captured;
};

log_capture::log_capture() : sink_(std::make_shared<sink>()) {
    auto logger = spdlog::default_logger();
    previous_level_ = logger->level();
    logger->sinks().push_back(sink_);
    logger->set_level(spdlog::level::debug);
}

log_capture::~log_capture() {
    auto logger = spdlog::default_logger();
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger->set_level(previous_level_);
}

std::vector<log_capture::entry> log_capture::entries() const { return sink_->copy(); }

bool log_capture::contains(spdlog::level::level_enum level, const std::string& text) const {
    const auto all = entries();
    return std::any_of(all.begin(), all.end(), [&](const entry& e) { return e.level == level && e.text == text; });
}

int log_capture::count(const std::string& text) const {
    const auto all = entries();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const entry& e) { return e.text == text; }));
}

void log_capture::clear() { sink_->reset(); }
