#pragma once
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/test_db.h"

namespace e2e {

// The test server in `settings.state_dir`, handled by the pid it was started
// with (never by name): killed, started again on the same port over the same
// data, or paused with SIGSTOP, a server that hangs with its connections open.
class server_control {
public:
    explicit server_control(test_db_settings settings_)
        : settings(std::move(settings_)),
          script(std::string(std::getenv("STATION_SOURCE_DIR")) + "/scripts/private_mariadb.sh") {}
    // A server left paused would hang whoever comes next, its own stop included.
    ~server_control() { resume(); }
    server_control(const server_control&) = delete;
    server_control& operator=(const server_control&) = delete;

    pid_t pid() const {
        std::ifstream in(pid_file());
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    // Gone or a zombie: either way it answers nobody.
    static bool alive(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        return stat >> pid_field >> name >> state && state != "Z";
    }
    bool running() const {
        const pid_t p = pid();
        return p > 0 && alive(p);
    }

    void kill() {
        resume();
        const pid_t p = pid();
        ASSERT_GT(p, 0);
        ASSERT_EQ(::kill(p, SIGKILL), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (alive(p) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(alive(p));
        std::remove(pid_file().c_str());
    }
    void start() {
        const std::string command =
            script + " start '" + settings.state_dir + "' " + std::to_string(settings.port) + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void pause() {
        const pid_t p = pid();
        ASSERT_GT(p, 0);
        ASSERT_EQ(::kill(p, SIGSTOP), 0);
        paused = p;
    }
    void resume() {
        if (paused > 0) ::kill(paused, SIGCONT);
        paused = 0;
    }

    // A fresh raw connection in `raw` (the old one closed): the one a killed server broke.
    void reconnect(MYSQL*& raw) const {
        if (raw) mysql_close(raw);
        raw = mysql_init(nullptr);
        mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        ASSERT_NE(mysql_real_connect(raw, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                     settings.database.c_str(), settings.port, nullptr, 0),
                  nullptr)
            << mysql_error(raw);
    }

private:
    std::string pid_file() const { return settings.state_dir + "/mariadb.pid"; }

    test_db_settings settings;
    std::string script;
    pid_t paused = 0;
};

}  // namespace e2e
