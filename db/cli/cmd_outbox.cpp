#include <fmt/format.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "app/config/main_config.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/outbox/measurement_outbox.h"

namespace {

// Run by root (sudo), the outbox would leave files behind that the station,
// running as its own user, cannot open: a -wal and -shm, or a fresh outbox
// after a damaged one was moved aside. So the file's owner opens it.
bool act_as_owner_of(const std::string& path, std::string& reason) {
    struct stat file {};
    if (geteuid() != 0 || stat(path.c_str(), &file) != 0 || file.st_uid == 0) return true;
    if (setgroups(0, nullptr) != 0 || setgid(file.st_gid) != 0 || setuid(file.st_uid) != 0) {
        reason = fmt::format("cannot act as the owner (uid {}) of the outbox {}: {}", file.st_uid, path,
                             std::strerror(errno));
        return false;
    }
    return true;
}

// One field of a tab-separated line: tabs and line breaks become spaces.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text.empty() ? "-" : text;
}

std::string time_text(const tm& time) {
    char text[32] = {};
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time) ? text : "-";
}

int list_outbox(main_config& conf, measurement_outbox& outbox) {
    const std::vector<pending_measurement> entries = outbox.list();
    // The names are a courtesy: without the database the ids stand in.
    std::unique_ptr<db_driver> db;
    std::map<std::uint32_t, std::string> names;
    if (!entries.empty()) {
        db = std::make_unique<db_driver>(&conf.db);
        if (!db->is_open())
            std::fprintf(stderr, "station-db: cannot connect to the database, people are shown by id: %s\n",
                         db->connect_error().c_str());
    }
    auto person = [&](std::uint32_t id) {
        auto found = names.find(id);
        if (found == names.end()) {
            std::string name;
            if (!db || !db->is_open() || db->query_username(name, id) != db_result::ok || name.empty())
                name = fmt::format("#{}", id);
            found = names.emplace(id, field(name)).first;
        }
        return found->second;
    };
    std::size_t waiting = 0, held = 0;
    for (const pending_measurement& e : entries) {
        ++(e.held ? held : waiting);
        const measurement& m = e.record;
        fmt::print("{}\t{}\t{}\t{}\t{}\t{:.1f}\t{}\t{}\n", e.held ? "held" : "waiting", person(m.measuree_id),
                   m.measurement_number ? std::to_string(m.measurement_number) : "-", m.measurement_part,
                   time_text(m.measuring_start), m.all_val_median, e.attempts, field(e.last_error));
    }
    fmt::print("{} waiting, {} held\n", waiting, held);
    std::fflush(stdout);
    return 0;
}

int retry_outbox(measurement_outbox& outbox, std::string& reason) {
    outbox.refresh_counts();
    const std::size_t held = outbox.held();
    const std::size_t released = outbox.release_held();
    if (released == 0 && held > 0) {
        reason = "releasing the held measurements failed (SPDLOG_LEVEL=info shows why)";
        return 1;
    }
    fmt::print("{} held measurement(s) put back in the queue\n", released);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int run_outbox(main_config& conf, const cli_options& o, std::string& reason) {
    const std::string path = outbox_path_of(conf);
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 && errno == ENOENT) {
        // Nothing was ever kept; making an outbox here would only leave a file behind.
        fmt::print("no outbox at {}\n", path);
        fmt::print(o.outbox_action == "list" ? "0 waiting, 0 held\n" : "0 held measurement(s) put back in the queue\n");
        std::fflush(stdout);
        return 0;
    }
    if (!act_as_owner_of(path, reason)) return 1;
    std::unique_ptr<measurement_outbox> outbox;
    try {
        outbox = std::make_unique<measurement_outbox>(path);
    } catch (const std::exception& e) {
        reason = fmt::format("cannot open the outbox {}: {}", path, e.what());
        return 1;
    }
    return o.outbox_action == "list" ? list_outbox(conf, *outbox) : retry_outbox(*outbox, reason);
}
