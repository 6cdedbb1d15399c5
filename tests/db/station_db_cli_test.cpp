#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/db_test_fixture.h"
#include "tests/support/process.h"
#include "tests/support/sanitizer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class station_db_cli : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        exec("DROP TABLE IF EXISTS vg_users, vg_measurements");
        conf = dir.write("station.conf", "[database]\nhost = " + settings.host +
                                             "\nport = " + std::to_string(settings.port) + "\nuser = " + settings.user +
                                             "\npassword = " + settings.password + "\ndatabase = " + settings.database +
                                             "\n");
    }
    // Runs station-db with `args` (shell words), `input` on its standard input.
    int run(const std::string& args, const std::string& input = "") {
        child_process p("/bin/sh", {"-c", "printf '%s\\n' '" + input + "' | '" STATION_DB_BINARY "' " + args},
                        dir.path());
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    // Runs `sql` as the test server's administrator.
    void run_as_admin(const std::string& sql) {
        const char* source = std::getenv("STATION_SOURCE_DIR");
        const std::string command =
            std::string(source ? source : ".") + "/scripts/private_mariadb.sh sql '" + settings.state_dir + "'";
        FILE* admin = popen(command.c_str(), "w");
        ASSERT_NE(admin, nullptr);
        std::fputs(sql.c_str(), admin);
        ASSERT_EQ(pclose(admin), 0) << sql;
    }
    // A configuration file for another account on the test database.
    std::string conf_for(const std::string& user, const std::string& password) {
        return dir.write(user + ".conf", "[database]\nhost = " + settings.host +
                                             "\nport = " + std::to_string(settings.port) + "\nuser = " + user +
                                             "\npassword = " + password + "\ndatabase = " + settings.database + "\n");
    }
    void insert_measurement_row(const std::string& description) {
        exec(
            "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
            "measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, "
            "all_val_avg, description) VALUES (3, 1, 2, 1000, '2024-03-01 10:22:33', '2024-03-01 10:22:34', 2, "
            "X'000000000000F03F0000000000000440', -1, 2, 3, 4, '" +
            description + "')");
    }
    temp_dir dir;
    std::string conf;
    std::string output;
};

TEST_F(station_db_cli, first_administrator_is_created_and_listed) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;  // again: nothing changes
    ASSERT_EQ(
        run("-c " + conf +
                " add-user --role admin --username boss --name Ada --lastname Admin --dob 1980-04-12 --card 0a1b2c3d",
            "s3cret"),
        0)
        << output;
    EXPECT_EQ(scalar("SELECT role FROM vg_users WHERE username = 'boss'"), "2");
    EXPECT_EQ(scalar("SELECT password LIKE '$argon2id$%' FROM vg_users"), "1");

    ASSERT_EQ(run("-c " + conf + " list-users"), 0) << output;
    EXPECT_NE(output.find("1\tadmin\tboss\tAda\tAdmin\t0A1B2C3D\t0\n"), std::string::npos) << output;

    // Registration's checks: a taken name, a taken card, a date out of range.
    EXPECT_EQ(
        run("-c " + conf + " add-user --role patient --username boss --name A --lastname B --dob 1990-01-01", "x"), 1);
    EXPECT_EQ(run("-c " + conf +
                      " add-user --role patient --username p --name A --lastname B --dob 1990-01-01 --card 0A1B2C3D",
                  "x"),
              1);
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1899-12-31", "x"),
              1);
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1990-01-01", ""),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "1");
}

TEST_F(station_db_cli, export_writes_a_csv_with_samples) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    exec(
        "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
        "measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, all_val_avg, "
        "description) VALUES (3, 1, 2, 1000, '2024-03-01 10:22:33', '2024-03-01 10:22:34', 2, "
        "X'000000000000F03F0000000000000440', 1, 2, 3, 4, 'say \"hi\", ok')");
    ASSERT_EQ(run("-c " + conf + " export --samples -o out.csv"), 0) << output;
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "id,measurement_number,measurement_part,measuree_id,measurer_id,measuring_start,measuring_end,"
              "measuring_length_us,value_count,x_val_median,x_val_avg,all_val_median,all_val_avg,description,samples");
    EXPECT_NE(
        csv.find("\n1,3,1,1,2,2024-03-01 10:22:33,2024-03-01 10:22:34,1000,2,1,2,3,4,\"say \"\"hi\"\", ok\",1 2.5\n"),
        std::string::npos)
        << csv;
}

// init brings a database made before the card holder key and the measurements'
// insert key up to date; while a card has two holders it changes nothing and
// names them.
TEST_F(station_db_cli, init_migrates_an_older_database_and_names_shared_cards) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    exec("ALTER TABLE vg_users DROP INDEX uq_users_card, DROP COLUMN rfid_card");
    exec("ALTER TABLE vg_measurements DROP INDEX uq_measurements_insert_key, DROP COLUMN insert_key");
    auto add_user = [&](const std::string& name, const std::string& card) {
        exec("INSERT INTO vg_users(username, password, rfid_serial, name, lastname, date_of_birth) VALUES ('" + name +
             "', 'pw', " + card + ", 'N', 'L', '1990-01-01')");
    };
    add_user("ann", "X'0A1B2C3D'");
    add_user("bob", "X'0A1B2C3D'");
    add_user("cid", "''");
    add_user("dan", "''");
    add_user("eve", "NULL");

    EXPECT_EQ(run("-c " + conf + " init"), 1);
    EXPECT_NE(output.find("0A1B2C3D (ann, bob)"), std::string::npos) << output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users WHERE rfid_serial = X'0A1B2C3D'"), "2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                     "column_name IN ('rfid_card', 'insert_key')"),
              "0");

    exec("UPDATE vg_users SET rfid_serial = '' WHERE username = 'bob'");
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                     "index_name IN ('uq_users_card', 'uq_measurements_insert_key') AND non_unique = 0"),
              "2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "5");
    EXPECT_EQ(mysql_query(raw, "UPDATE vg_users SET rfid_serial = X'0A1B2C3D' WHERE username = 'cid'"), 1)
        << "a second holder of the card was accepted";
    EXPECT_EQ(mysql_errno(raw), 1062u);
}

// Text typed by people is written so that a spreadsheet takes it as text: a
// leading = + - @ tab or carriage return could otherwise start a formula.
TEST_F(station_db_cli, export_neutralises_cells_a_spreadsheet_would_run) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    struct cell_case {
        const char* stored;    // as an SQL literal
        const char* exported;  // the last cell of its line
    } cases[] = {
        {"=HYPERLINK(\\\"http://x\\\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\\tTAB", "'\tTAB"},
        {"\\rCR", "\"'\rCR\""},
        {"=1,2", "\"'=1,2\""},
        {"plain, with comma", "\"plain, with comma\""},
        {"line\\nbreak", "\"line\nbreak\""},
        {"a=b", "a=b"},
    };
    for (const cell_case& c : cases) insert_measurement_row(c.stored);
    ASSERT_EQ(run("-c " + conf + " export -o out.csv"), 0) << output;
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Numbers are ours and stay numbers: the -1 median is not text.
        EXPECT_NE(csv.find(",1000,2,-1,2,3,4," + std::string(c.exported) + "\n"), std::string::npos) << csv;
    }
}

// Without --samples the export never asks for a sample blob: an account that
// may read every column but m_values exports all rows.
TEST_F(station_db_cli, export_without_samples_reads_no_sample_blob) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    insert_measurement_row("after lunch");
    run_as_admin(
        "DROP USER IF EXISTS 'station_export'@'127.0.0.1';\n"
        "CREATE USER 'station_export'@'127.0.0.1' IDENTIFIED BY 'export-pw';\n"
        "GRANT SELECT (id, measurement_number, measurement_part, measuree_id, measurer_id, measuring_length, "
        "measuring_start, measuring_end, description, value_length, value_count, x_val_median, x_val_avg, "
        "all_val_median, all_val_avg, created_at, status) ON " +
        settings.database + ".vg_measurements TO 'station_export'@'127.0.0.1';\n");
    const std::string limited = conf_for("station_export", "export-pw");
    const int rv = run("-c " + limited + " export -o out.csv");
    const std::string with_samples_rv = std::to_string(run("-c " + limited + " export --samples -o all.csv"));
    run_as_admin("DROP USER 'station_export'@'127.0.0.1';\n");
    ASSERT_EQ(rv, 0) << output;
    EXPECT_EQ(with_samples_rv, "1");  // the account really cannot read the samples
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    EXPECT_NE(csv.find("\n1,3,1,1,2,2024-03-01 10:22:33,2024-03-01 10:22:34,1000,2,-1,2,3,4,after lunch\n"),
              std::string::npos)
        << csv;
}

// The password prompt turns echo off; Ctrl-C at the prompt must give the
// terminal its echo back and still end the tool by that signal.
TEST_F(station_db_cli, interrupted_password_prompt_gives_the_terminal_its_echo_back) {
    if (under_thread_sanitizer) GTEST_SKIP() << "ThreadSanitizer runs signal handlers after the interrupted read";
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    ASSERT_TRUE(mode.c_lflag & ECHO);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        execl(STATION_DB_BINARY, "station-db", "-c", conf.c_str(), "add-user", "--role", "patient", "--username", "p",
              "--name", "A", "--lastname", "B", "--dob", "1990-01-01", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The prompt is up once the tool has turned echo off.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool quiet = false;
    while (!quiet && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        quiet = !(mode.c_lflag & ECHO);
        if (!quiet) std::this_thread::sleep_for(10ms);
    }
    int status = 0;
    if (quiet)
        kill(pid, SIGINT);
    else
        kill(pid, SIGKILL);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline + 30s)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(quiet) << "echo was never turned off";
    ASSERT_EQ(ended, pid) << "station-db did not end after SIGINT";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ECHO);
    close(master);
    close(slave);
}

TEST_F(station_db_cli, usage_errors_exit_2_and_failures_exit_1) {
    const std::string usage_errors[] = {
        "",
        "init",
        "-c " + conf,
        "-c " + conf + " frobnicate",
        "-c " + conf + " add-user --role boss --username u --name n --lastname l --dob 1990-01-01",
        "-c " + conf + " add-user --username u --name n --lastname l --dob 1990-01-01",
        "-c " + conf + " add-user --role admin --username u --name n --lastname l --dob 1990-01-01 --card 0A1",
        "-c " + conf + " list-users --samples",
        "-c " + conf + " export -o",
    };
    for (const std::string& args : usage_errors) EXPECT_EQ(run(args), 2) << args << "\n" << output;
    EXPECT_EQ(run("-c /nonexistent.conf init"), 1);
    const std::string unreachable = dir.write("down.conf", "[database]\nhost = 127.0.0.1\nport = 1\n");
    EXPECT_EQ(run("-c " + unreachable + " list-users"), 1);
    EXPECT_NE(output.find("station-db: cannot connect to the database"), std::string::npos) << output;
}

}  // namespace
