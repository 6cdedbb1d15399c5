#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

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

namespace {

// The default logger writes through this sink, which takes its own lock for every
// message and for every change of its sink list: a capture may then start or end
// while device threads log. (A logger's own sink vector has no such lock.)
std::shared_ptr<spdlog::sinks::dist_sink_mt> capture_hub() {
    static const auto hub = [] {
        auto previous = spdlog::default_logger();
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>(previous->sinks());
        auto logger = std::make_shared<spdlog::logger>(previous->name(), dist);
        logger->set_level(previous->level());
        spdlog::set_default_logger(logger);
        return dist;
    }();
    return hub;
}

// Swapping the default logger is itself unsynchronised, so it happens before main,
// while no other thread can be logging.
const bool hub_installed = (capture_hub(), true);

}  // namespace

log_capture::log_capture() : sink_(std::make_shared<sink>()) {
    auto logger = spdlog::default_logger();
    previous_level_ = logger->level();
    capture_hub()->add_sink(sink_);
    logger->set_level(spdlog::level::debug);
}

log_capture::~log_capture() {
    capture_hub()->remove_sink(sink_);
    spdlog::default_logger()->set_level(previous_level_);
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
