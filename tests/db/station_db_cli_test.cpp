/*
 * Runs the station-db binary as a child process against the test database from db_test and checks
 * its exit code, its printed output and what the tables hold afterwards. station_db_cli drops the
 * tool's tables and writes a configuration file in SetUp, so each test begins with no schema and
 * runs init itself. run and run_logged send one line to the tool's standard input through /bin/sh,
 * and exec and scalar from the fixture set up and read rows directly. station_db_numbers and
 * station_db_renumber first build a table in an older shape, where weighings may share a
 * measurement number, to test init's refusal and renumber. station_db_outbox writes an outbox file
 * with measurement_outbox and then lists and retries it through the tool, with and without a
 * reachable database.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/outbox/measurement_outbox.h"
#include "db/password_hash.h"
#include "tests/support/case_name.h"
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
        // Dropping the tables removes every row and key a previous test left, so auto-increment
        // ids start again at 1 after init.
        exec("DROP TABLE IF EXISTS vg_users, vg_measurements, vg_login_failures");
        // Every command gets this file through -c; it points at the same server and database that
        // exec and scalar use.
        conf = dir.write("station.conf", "[database]\nhost = " + settings.host +
                                             "\nport = " + std::to_string(settings.port) + "\nuser = " + settings.user +
                                             "\npassword = " + settings.password + "\ndatabase = " + settings.database +
                                             "\n");
    }
    // Runs station-db with `args` (shell words), `input` on its standard input.
    int run(const std::string& args, const std::string& input = "") {
        // The input goes through printf '%s\n', so the tool reads it as one line: "4821" arrives
        // as "4821\n", and an empty input is a lone newline. Both input and args are spliced into
        // the shell command, and input sits inside single quotes, so neither may contain a single
        // quote.
        child_process p("/bin/sh", {"-c", "printf '%s\\n' '" + input + "' | '" STATION_DB_BINARY "' " + args},
                        dir.path());
        // The child runs in dir, so a relative -o path such as out.csv lands in the temporary
        // directory.
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    // run() with the tool's log (info) on standard error, which the output holds too.
    int run_logged(const std::string& args, const std::string& input = "") {
        // SPDLOG_LEVEL is set in the environment of the tool alone, not of sh or printf.
        child_process p("/bin/sh",
                        {"-c", "printf '%s\\n' '" + input + "' | SPDLOG_LEVEL=info '" STATION_DB_BINARY "' " + args},
                        dir.path());
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    // Runs `sql` as the test server's administrator.
    void run_as_admin(const std::string& sql) {
        // When STATION_SOURCE_DIR is unset, the script is looked up relative to the test process's
        // own working directory, not dir.
        const char* source = std::getenv("STATION_SOURCE_DIR");
        const std::string command =
            std::string(source ? source : ".") + "/scripts/private_mariadb.sh sql '" + settings.state_dir + "'";
        // The SQL is written to the script's standard input, and pclose returns the script's exit
        // status, which must be 0.
        FILE* admin = popen(command.c_str(), "w");
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after a failure here.
        ASSERT_NE(admin, nullptr);
        std::fputs(sql.c_str(), admin);
        ASSERT_EQ(pclose(admin), 0) << sql;
    }
    // A configuration file for another account on the test database.
    std::string conf_for(const std::string& user, const std::string& password) {
        // Same layout as conf but with another account; the file is named after the user, so each
        // account gets a file of its own.
        return dir.write(user + ".conf", "[database]\nhost = " + settings.host +
                                             "\nport = " + std::to_string(settings.port) + "\nuser = " + user +
                                             "\npassword = " + password + "\ndatabase = " + settings.database + "\n");
    }
    // A weighing of its own each time: numbers 3, 4, ...
    void insert_measurement_row(const std::string& description) {
        // Fixed values for every row: person 1, measurer 2, length 1000, two samples, medians and
        // averages -1, 2, 3 and 4. The description is spliced into an SQL string literal without
        // escaping, so callers pass it already written as SQL.
        exec(
            "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
            "measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, "
            "all_val_avg, description) VALUES (" +
            std::to_string(next_number++) +
            ", 1, 2, 1000, '2024-03-01 10:22:33', '2024-03-01 10:22:34', 2, "
            "X'000000000000F03F0000000000000440', -1, 2, 3, 4, '" +
            description + "')");
    }
    temp_dir dir;
    std::string conf;
    std::string output;
    // The next measurement_number insert_measurement_row uses; each call takes one, so two rows
    // never share a number.
    int next_number = 3;
};

TEST_F(station_db_cli, first_administrator_is_created_and_listed) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    // Running init on a database it already set up must succeed and leave it as it was.
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;  // again: nothing changes
    ASSERT_EQ(
        run("-c " + conf +
                " add-user --role admin --username boss --name Ada --lastname Admin --dob 1980-04-12 --card 0a1b2c3d",
            "4821"),
        0)
        << output;
    // The admin role is stored as 2.
    EXPECT_EQ(scalar("SELECT role FROM vg_users WHERE username = 'boss'"), "2");
    // The password from standard input is stored as an Argon2id hash, never as given.
    EXPECT_EQ(scalar("SELECT password LIKE '$argon2id$%' FROM vg_users"), "1");

    ASSERT_EQ(run("-c " + conf + " list-users"), 0) << output;
    // Columns are id, role, username, name, last name, card, count and status; the card typed as
    // 0a1b2c3d is listed in upper-case hex.
    EXPECT_NE(output.find("1\tadmin\tboss\tAda\tAdmin\t0A1B2C3D\t0\tactive\n"), std::string::npos) << output;

    // Registration's checks: a taken name, a taken card, a date out of range.
    EXPECT_EQ(
        run("-c " + conf + " add-user --role patient --username boss --name A --lastname B --dob 1990-01-01", "x"), 1);
    // The same card typed in upper case still counts as taken, so cards are not compared as the
    // text typed.
    EXPECT_EQ(run("-c " + conf +
                      " add-user --role patient --username p --name A --lastname B --dob 1990-01-01 --card 0A1B2C3D",
                  "x"),
              1);
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1899-12-31", "x"),
              1);
    // An empty password line is refused like the other cases.
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1990-01-01", ""),
              1);
    // Only boss is left: none of the refused registrations wrote a row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "1");
}

TEST_F(station_db_cli, export_writes_a_csv_with_samples) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    exec(
        "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
        "measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, all_val_avg, "
        "description) VALUES (3, 1, 2, 1000, '2024-03-01 10:22:33', '2024-03-01 10:22:34', 2, "
        "X'000000000000F03F0000000000000440', 1, 2, 3, 4, 'say \"hi\", ok')");
    // measurement_part is not inserted, so the exported 1 comes from the column's default.
    ASSERT_EQ(run("-c " + conf + " export --samples -o out.csv"), 0) << output;
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "id,measurement_number,measurement_part,measuree_id,measurer_id,measuring_start,measuring_end,"
              "measuring_length_us,value_count,x_val_median,x_val_avg,all_val_median,all_val_avg,description,samples");
    // The description holds quotes and a comma, so it is quoted with each inner quote doubled; the
    // samples cell lists the stored values separated by spaces.
    EXPECT_NE(
        csv.find("\n1,3,1,1,2,2024-03-01 10:22:33,2024-03-01 10:22:34,1000,2,1,2,3,4,\"say \"\"hi\"\", ok\",1 2.5\n"),
        std::string::npos)
        << csv;
}

// The export names people: its file is its owner's alone whatever the umask,
// and a file another user owns is left as it is.
TEST_F(station_db_cli, export_file_is_private_and_never_taken_from_another_owner) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    insert_measurement_row("private");
    enum class before { nothing, own_file, others_file };
    struct export_case {
        const char* name;
        before existing;
        int exit_code;
    };
    const export_case cases[] = {
        {"a new file", before::nothing, 0},
        {"a file of its own, open to all", before::own_file, 0},
        {"a file of another user", before::others_file, 1},
    };
    // With umask 0 a file created with mode 0666 would stay open to all, so a 0600 result can only
    // come from the tool itself.
    const mode_t umask_before = ::umask(0);  // the widest umask: the export must narrow it itself
    for (const export_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".csv", path = dir.path() + "/" + name;
        // Files left beforehand get mode 0666, so the test sees whether the tool narrows an
        // existing file or leaves it alone.
        if (c.existing != before::nothing) {
            dir.write(name, "left before\n");
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        }
        if (c.existing == before::others_file) {
            // Only the other-owner case is skipped for a non-root run; the umask is still restored
            // after the loop and the skip is reported at the end.
            if (::geteuid() != 0) continue;  // only root can give a file away; reported below
            // The file is given to uid and gid 65534, which are not the test's own, so the tool
            // sees a file that belongs to someone else.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(run("-c " + conf + " export -o '" + name + "'"), c.exit_code) << output;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string content = temp_dir::read(path);
        if (c.exit_code == 0) {
            // Masking with 07777 also takes in the setuid, setgid and sticky bits, so exactly 0600
            // is required, even for the file that already existed with 0666.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_NE(content.find(",private\n"), std::string::npos) << content;
        } else {
            // The refused case leaves both the content and the 0666 mode untouched, and the
            // message names the owner's uid.
            EXPECT_EQ(content, "left before\n");
            EXPECT_EQ(st.st_mode & 07777, 0666u);
            EXPECT_NE(output.find("belongs to another user (uid 65534)"), std::string::npos) << output;
        }
    }
    ::umask(umask_before);
    // The skip comes after the umask is restored; the two cases that did run keep their results.
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the case of another user's file was not run";
}

// init brings a database made before the card holder key and the measurements'
// insert key up to date; while a card has two holders it changes nothing and
// names them.
TEST_F(station_db_cli, init_migrates_an_older_database_and_names_shared_cards) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    // Removing the card key and column, and the insert key and column, gives the shape of a
    // database from before them.
    exec("ALTER TABLE vg_users DROP INDEX uq_users_card, DROP COLUMN rfid_card");
    exec("ALTER TABLE vg_measurements DROP INDEX uq_measurements_insert_key, DROP COLUMN insert_key");
    // card is an SQL literal as written, so it can be a hex string, an empty string or NULL.
    auto add_user = [&](const std::string& name, const std::string& card) {
        exec("INSERT INTO vg_users(username, password, rfid_serial, name, lastname, date_of_birth) VALUES ('" + name +
             "', 'pw', " + card + ", 'N', 'L', '1990-01-01')");
    };
    add_user("ann", "X'0A1B2C3D'");
    add_user("bob", "X'0A1B2C3D'");
    // Two empty cards and one NULL card sit beside the shared one; the later successful init shows
    // that empty cards are not reported or refused as a shared card.
    add_user("cid", "''");
    add_user("dan", "''");
    add_user("eve", "NULL");

    // While ann and bob share a card, init exits 1.
    EXPECT_EQ(run("-c " + conf + " init"), 1);
    // The message gives the card in hex followed by every holder's username.
    EXPECT_NE(output.find("0A1B2C3D (ann, bob)"), std::string::npos) << output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users WHERE rfid_serial = X'0A1B2C3D'"), "2");
    // Neither column was added back, so the refusal comes before any change to the schema.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                     "column_name IN ('rfid_card', 'insert_key')"),
              "0");

    // Clearing bob's card leaves ann as its only holder, and bob, cid and dan with empty cards.
    exec("UPDATE vg_users SET rfid_serial = '' WHERE username = 'bob'");
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    // A second init on the migrated database must change nothing and succeed.
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                     "index_name IN ('uq_users_card', 'uq_measurements_insert_key') AND non_unique = 0"),
              "2");
    // The migration kept all five users; none were removed to make the key fit.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "5");
    // With the key in place the server refuses a second holder of ann's card with error 1062, a
    // duplicate key.
    EXPECT_EQ(mysql_query(raw, "UPDATE vg_users SET rfid_serial = X'0A1B2C3D' WHERE username = 'cid'"), 1)
        << "a second holder of the card was accepted";
    EXPECT_EQ(mysql_errno(raw), 1062u);
}

// Text typed by people is written so that a spreadsheet takes it as text: a
// leading = + - @ tab or carriage return could otherwise start a formula.
TEST_F(station_db_cli, export_neutralises_cells_a_spreadsheet_would_run) {
    // Each stored text is written as SQL, so \\t in this source becomes \t in SQL, which the
    // server stores as a tab. A leading =, +, -, @, tab or carriage return gets a ' put in front
    // of it. A comma, quote, carriage return or line break then puts the cell in quotes. For
    // example, =1,2 becomes '=1,2 and then "'=1,2" because of the comma. A tab only gets the
    // prefix, and a = in the middle of a cell (a=b) is left as it is.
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
    // Each case gets its own row and number, 3 onwards, with the same fixed numbers before the
    // description.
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
    // The account may read every column the export uses except m_values, the sample blob.
    run_as_admin(
        "DROP USER IF EXISTS 'station_export'@'127.0.0.1';\n"
        "CREATE USER 'station_export'@'127.0.0.1' IDENTIFIED BY 'export-pw';\n"
        "GRANT SELECT (id, measurement_number, measurement_part, measuree_id, measurer_id, measuring_length, "
        "measuring_start, measuring_end, description, value_length, value_count, x_val_median, x_val_avg, "
        "all_val_median, all_val_avg, created_at, status) ON " +
        settings.database + ".vg_measurements TO 'station_export'@'127.0.0.1';\n");
    const std::string limited = conf_for("station_export", "export-pw");
    // Both exports run before the account is dropped, and the assertions come only after the drop,
    // so a failing check does not leave the account on the server.
    const int rv = run("-c " + limited + " export -o out.csv");
    const std::string with_samples_rv = std::to_string(run("-c " + limited + " export --samples -o all.csv"));
    run_as_admin("DROP USER 'station_export'@'127.0.0.1';\n");
    ASSERT_EQ(rv, 0) << output;
    EXPECT_EQ(with_samples_rv, "1");  // the account really cannot read the samples
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    // No samples column follows the description without --samples.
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
    // A pseudo-terminal gives the tool a real terminal on standard input, the only place where
    // turning echo off means anything; echo starts out on.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    ASSERT_TRUE(mode.c_lflag & ECHO);

    // The child takes the terminal's slave side as all three standard streams and closes the
    // original descriptors, so only the tool holds them.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        // The binary is started directly, not through a shell, so SIGINT reaches the tool itself
        // and the status shows the tool's own end.
        execl(STATION_DB_BINARY, "station-db", "-c", conf.c_str(), "add-user", "--role", "patient", "--username", "p",
              "--name", "A", "--lastname", "B", "--dob", "1990-01-01", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit ends the forked child without running the test
        // process's exit handlers.
        _exit(127);
    }
    // The prompt is up once the tool has turned echo off.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool quiet = false;
    // Terminal settings belong to the terminal, not to a descriptor, so polling the parent's slave
    // descriptor every 10 ms sees the tool turn echo off.
    while (!quiet && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        quiet = !(mode.c_lflag & ECHO);
        if (!quiet) std::this_thread::sleep_for(10ms);
    }
    int status = 0;
    // SIGINT is sent only once the prompt is up; otherwise SIGKILL ends the child, and the
    // assertions come after it is reaped, so a failure leaves no process running.
    if (quiet)
        kill(pid, SIGINT);
    else
        kill(pid, SIGKILL);
    pid_t ended = 0;
    // Polls without blocking for up to 30 seconds past the first deadline; if the child has not
    // ended by then, it is killed and waited for.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline + 30s)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(quiet) << "echo was never turned off";
    ASSERT_EQ(ended, pid) << "station-db did not end after SIGINT";
    // The tool must end by SIGINT itself, not by an exit code, after putting the terminal back.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    // Read through the slave, so this is the terminal's echo flag as the tool left it.
    EXPECT_TRUE(mode.c_lflag & ECHO);
    close(master);
    close(slave);
}

// Account changes in the order an administrator might make them: each its
// exit code, what the table holds afterwards and what the tool said (a
// change is logged with who made it and when).
TEST_F(station_db_cli, account_changes_are_made_refused_and_logged) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    // boss holds card 0A1B2C3D, which the set-card cases below try to give to pat.
    ASSERT_EQ(run("-c " + conf + " add-user --role admin --username boss --name A --lastname B --dob 1980-01-01 " +
                      "--card 0A1B2C3D",
                  "4821"),
              0)
        << output;
    ASSERT_EQ(
        run("-c " + conf + " add-user --role patient --username pat --name C --lastname D --dob 1990-01-01", "1357"), 0)
        << output;
    const std::string pat_password = "SELECT password FROM vg_users WHERE username = 'pat'";
    // Kept so the refused set-password cases can show that the stored hash did not change.
    const std::string first_hash = scalar(pat_password);
    // Matches " by <non-space word> at YYYY-MM-DD HH:MM:SS", the part of each log line that says
    // who made a change and when.
    const std::string changed_by = R"( by \S+ at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    struct account_case {
        const char* args;
        const char* input;
        int rv;
        const char* sql;    // a SELECT of one value after the command
        const char* value;  // what it gives
        std::string said;   // a regular expression the output matches somewhere
    };
    const std::string pat_status = "SELECT status FROM vg_users WHERE username = 'pat'";
    const std::string pat_card = "SELECT HEX(rfid_serial) FROM vg_users WHERE username = 'pat'";
    const std::string count = "SELECT COUNT(*) FROM vg_users";
    const std::string locked_names = "SELECT COUNT(*) FROM vg_login_failures";
    // The failure row is stored as 'Pat' while the commands name pat; the first unlock still
    // brings the count to 0, so the match does not depend on letter case.
    exec(
        "INSERT INTO vg_login_failures (username, locks, locked_until) VALUES ('Pat', 2, UTC_TIMESTAMP(3) + "
        "INTERVAL 2 MINUTE)");
    // The cases run in order, and each one builds on the state the ones before it left. A repeated
    // disable and a second unlock still exit 0. Status 0 means disabled and 1 means active. Cards
    // are compared in hex, and a missing card reads as an empty string. Passwords must be at least
    // 4 digits, so 12ab, 123 and an empty line are refused while 0000 is accepted. Every command
    // about ghost exits 1 and leaves the count at 2.
    const account_case cases[] = {
        {"unlock-user --username pat", "", 0, locked_names.c_str(), "0",
         "station-db - user pat unlocked \\(failed logins forgotten\\)" + changed_by},
        {"unlock-user --username pat", "", 0, locked_names.c_str(), "0", "station-db: pat has no failed logins"},
        {"disable-user --username pat", "", 0, pat_status.c_str(), "0", "station-db - user pat disabled" + changed_by},
        {"list-users", "", 0, pat_status.c_str(), "0", "\tpat\t.*\tdisabled\n"},
        {"disable-user --username pat", "", 0, pat_status.c_str(), "0", "user pat disabled"},
        {"enable-user --username pat", "", 0, pat_status.c_str(), "1", "station-db - user pat enabled" + changed_by},
        {"list-users", "", 0, pat_status.c_str(), "1", "\tpat\t.*\tactive\n"},
        {"disable-user --username ghost", "", 1, count.c_str(), "2", "station-db: no user named ghost"},
        {"enable-user --username ghost", "", 1, count.c_str(), "2", "station-db: no user named ghost"},
        {"set-card --username pat --card 0a1b2c3d", "", 1, pat_card.c_str(), "",
         "station-db: the card is registered to another user"},
        {"set-card --username pat --card 0102030405060708090a", "", 0, pat_card.c_str(), "0102030405060708090A",
         "station-db - user pat card set" + changed_by},
        {"set-card --username boss --card 0102030405060708090A", "", 1, pat_card.c_str(), "0102030405060708090A",
         "the card is registered to another user"},
        {"set-card --username ghost --card 01", "", 1, count.c_str(), "2", "no user named ghost"},
        {"clear-card --username pat", "", 0, pat_card.c_str(), "", "station-db - user pat card cleared" + changed_by},
        {"clear-card --username ghost", "", 1, count.c_str(), "2", "no user named ghost"},
        {"set-password --username pat", "12ab", 1, pat_password.c_str(), first_hash.c_str(), "at least 4 digits"},
        {"set-password --username pat", "123", 1, pat_password.c_str(), first_hash.c_str(), "at least 4 digits"},
        {"set-password --username pat", "", 1, pat_password.c_str(), first_hash.c_str(), "at least 4 digits"},
        {"set-password --username ghost", "2468", 1, count.c_str(), "2", "no user named ghost"},
        {"add-user --role patient --username p3 --name E --lastname F --dob 1990-01-01", "abcd", 1, count.c_str(), "2",
         "at least 4 digits"},
        {"add-user --role patient --username p3 --name E --lastname F --dob 1990-01-01", "0000", 0, count.c_str(), "3",
         ""},
    };
    for (const account_case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " <<< " + c.input);
        // run_logged is used so that the log lines naming who made a change and when are in the
        // output.
        EXPECT_EQ(run_logged("-c " + conf + " " + c.args, c.input), c.rv) << output;
        EXPECT_EQ(scalar(c.sql), c.value);
        // regex_search matches anywhere in the output, and an empty pattern matches any output.
        EXPECT_TRUE(std::regex_search(output, std::regex(c.said))) << output;
    }

    // Five digits pass the check of at least 4 digits.
    ASSERT_EQ(run_logged("-c " + conf + " set-password --username pat", "98765"), 0) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("station-db - user pat password set" + changed_by))) << output;
    // The new password verifies against the stored hash, and the old one no longer does.
    EXPECT_TRUE(verify_password("98765", scalar(pat_password).c_str()));
    EXPECT_FALSE(verify_password("1357", scalar(pat_password).c_str()));
    EXPECT_EQ(output.find("98765"), std::string::npos) << "the password itself is never logged";
}

TEST_F(station_db_cli, usage_errors_exit_2_and_failures_exit_1) {
    // Each is a usage error: no configuration or no command, an unknown command or role, a missing
    // role, username or value, a card with an odd number of hex digits, or an option that belongs
    // to another command.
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
        "-c " + conf + " init --dry-run",
        "-c " + conf + " renumber now",
        "-c " + conf + " outbox",
        "-c " + conf + " outbox empty",
        "-c " + conf + " outbox list --dry-run",
        "-c " + conf + " disable-user",
        "-c " + conf + " enable-user --username u --card 01",
        "-c " + conf + " set-card --username u",
        "-c " + conf + " set-card --username u --card 0A1",
        "-c " + conf + " clear-card --username u --role admin",
        "-c " + conf + " set-password --username",
        "-c " + conf + " unlock-user",
    };
    for (const std::string& args : usage_errors) EXPECT_EQ(run(args), 2) << args << "\n" << output;
    // A missing configuration file is a failure, exit 1, not a usage error.
    EXPECT_EQ(run("-c /nonexistent.conf init"), 1);
    // Nothing listens on port 1, so the connection fails and the tool exits 1 with its own
    // message.
    const std::string unreachable = dir.write("down.conf", "[database]\nhost = 127.0.0.1\nport = 1\n");
    EXPECT_EQ(run("-c " + unreachable + " list-users"), 1);
    EXPECT_NE(output.find("station-db: cannot connect to the database"), std::string::npos) << output;
    const std::string no_password = dir.write("empty.conf", "[database]\nhost = 127.0.0.1\nuser = u\npassword =\n");
    EXPECT_EQ(run("-c " + no_password + " list-users"), 1);
    EXPECT_NE(output.find("[database] password is empty"), std::string::npos) << output;
}

// A row of vg_measurements, as an older station could have left it.
struct stored_row {
    // Braces give the fields in this order, so {1, 1, 1, 1, 3, ...} is row 1 of patient1, number
    // 1, part 1, measured by the nurse.
    int id, measuree, number, part, measurer;
    const char *start, *end;  // times of 2024-03-01
};

// A database from before a measurement number belonged to one weighing: the
// key on (person, number, part) is gone, so two weighings may share a number.
// Users: 1 patient1, 2 patient2, 3 nurse, 4 admin.
class station_db_numbers : public station_db_cli {
protected:
    void SetUp() override {
        station_db_cli::SetUp();
        ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
        // Without the key on person, number and part, rows can share a number, which is the older
        // shape these tests need.
        exec("ALTER TABLE vg_measurements DROP KEY uq_measurements_number");
        // The tables were recreated empty, so these users get ids 1 to 4 in this order.
        for (const char* name : {"patient1", "patient2", "nurse", "admin"})
            exec(
                fmt::format("INSERT INTO vg_users(username, password, name, lastname, date_of_birth) VALUES ('{}', "
                            "'pw', 'N', 'L', '1990-01-01')",
                            name));
    }
    // Rows get an explicit id so the expected "id:number" strings stay fixed; both times fall on
    // 2024-03-01.
    void insert(const stored_row& r) {
        exec(
            fmt::format("INSERT INTO vg_measurements(id, measurement_number, measurement_part, measuree_id, "
                        "measurer_id, measuring_start, measuring_end, x_val_median, x_val_avg, all_val_median, "
                        "all_val_avg) VALUES ({}, {}, {}, {}, {}, '2024-03-01 {}', '2024-03-01 {}', 1, 2, 3, 4)",
                        r.id, r.number, r.part, r.measuree, r.measurer, r.start, r.end));
    }
    // "id:number" of every row, by id.
    std::string numbers() {
        // Gives, for example, "1:1 2:2 3:1" for three rows.
        return scalar(
            "SELECT GROUP_CONCAT(id, ':', measurement_number ORDER BY id SEPARATOR ' ') FROM vg_measurements");
    }
    std::string count_of(int user) {
        return scalar("SELECT measure_count FROM vg_users WHERE id = " + std::to_string(user));
    }
    std::string number_keys() {
        // "1" when the unique number key exists and "0" when it does not.
        return scalar(
            "SELECT COUNT(DISTINCT index_name) FROM information_schema.statistics WHERE table_schema = DATABASE() "
            "AND table_name = 'vg_measurements' AND index_name = 'uq_measurements_number' AND non_unique = 0");
    }
};

// init would fail half-way on the key; it names the rows and changes nothing,
// not even what an older table lacks besides.
TEST_F(station_db_numbers, init_names_shared_numbers_and_changes_nothing) {
    // Also removes the insert key, to show that init adds back none of it while it refuses.
    exec("ALTER TABLE vg_measurements DROP INDEX uq_measurements_insert_key, DROP COLUMN insert_key");
    insert({1, 1, 1, 1, 3, "10:00:00", "10:00:05"});
    insert({2, 1, 2, 1, 3, "10:10:00", "10:10:05"});
    insert({3, 1, 1, 1, 4, "11:00:00", "11:00:05"});
    insert({4, 2, 1, 2, 3, "12:00:00", "12:00:30"});
    insert({5, 2, 1, 2, 3, "12:00:30", "12:01:00"});

    // Rows 1 and 3 share patient1's number 1 part 1, and rows 4 and 5 share patient2's number 1
    // part 2; row 2, number 2, is shared by nothing and is not reported.
    EXPECT_EQ(run("-c " + conf + " init"), 1);
    EXPECT_NE(output.find("patient1 measurement 1 part 1: 2 rows (ids 1, 3)"), std::string::npos) << output;
    EXPECT_NE(output.find("patient2 measurement 1 part 2: 2 rows (ids 4, 5)"), std::string::npos) << output;
    EXPECT_EQ(output.find("measurement 2"), std::string::npos) << output;
    EXPECT_NE(output.find("station-db renumber"), std::string::npos) << output;
    EXPECT_NE(output.find("--dry-run"), std::string::npos) << output;
    // No row was renumbered.
    EXPECT_EQ(numbers(), "1:1 2:2 3:1 4:1 5:1");
    EXPECT_EQ(number_keys(), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                     "table_name = 'vg_measurements' AND column_name = 'insert_key'"),
              "0");
}

TEST_F(station_db_numbers, renumber_dry_run_says_what_a_run_does_and_changes_nothing) {
    // Rows 1 and 2 share patient1's number 1, and rows 3 and 4 share patient2's number 4 at the
    // same time but by different measurers. The later row moves to one above the greater of the
    // person's highest number and measure_count: max(1, 1) + 1 = 2 and max(4, 0) + 1 = 5.
    exec("UPDATE vg_users SET measure_count = 1 WHERE id = 1");
    insert({1, 1, 1, 1, 3, "10:00:00", "10:00:05"});
    insert({2, 1, 1, 1, 3, "11:00:00", "11:00:05"});
    insert({3, 2, 4, 1, 3, "12:00:00", "12:00:05"});
    insert({4, 2, 4, 1, 4, "12:00:00", "12:00:05"});

    ASSERT_EQ(run("-c " + conf + " renumber --dry-run"), 0) << output;
    const std::string dry = output;
    EXPECT_NE(dry.find("dry run: patient1: measurement 1 (rows 2) -> 2\n"), std::string::npos) << dry;
    EXPECT_NE(dry.find("dry run: patient2: measurement 4 (rows 4) -> 5\n"), std::string::npos) << dry;
    EXPECT_NE(dry.find("nothing was changed"), std::string::npos) << dry;
    EXPECT_EQ(numbers(), "1:1 2:1 3:4 4:4");
    EXPECT_EQ(count_of(1), "1");
    // The dry run left both measure counts as they were.
    EXPECT_EQ(count_of(2), "0");

    // The real run moves exactly what the dry run named.
    ASSERT_EQ(run("-c " + conf + " renumber"), 0) << output;
    EXPECT_NE(output.find("patient1: measurement 1 (rows 2) -> 2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("patient2: measurement 4 (rows 4) -> 5\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("dry run"), std::string::npos) << output;
    // The real run moved the same rows to the same numbers the dry run named.
    EXPECT_EQ(numbers(), "1:1 2:2 3:4 4:5");

    ASSERT_EQ(run("-c " + conf + " renumber"), 0) << output;
    // A second run finds no shared number and changes nothing.
    EXPECT_NE(output.find("nothing was changed"), std::string::npos) << output;
    EXPECT_EQ(numbers(), "1:1 2:2 3:4 4:5");
}

// How renumber splits the rows under one number into weighings. Users: 1
// patient1, 2 patient2, 3 nurse, 4 admin.
struct renumber_case {
    // Used by case_name to name each parameterised test.
    const char* name;
    int patient1_count, patient2_count;  // measure_count before
    std::vector<stored_row> rows;
    const char* numbers_after;       // "id:number" by id
    std::vector<const char*> moved;  // the lines renumber prints
    const char *patient1_count_after, *patient2_count_after;
};

// Gives each renumber_case the numbers fixture, with its four users and its table without the
// number key.
class station_db_renumber : public station_db_numbers, public testing::WithParamInterface<renumber_case> {};

TEST_P(station_db_renumber, gives_each_weighing_a_number_of_its_own) {
    const renumber_case& c = GetParam();
    // Sets the counts before any row is inserted, so the first new number can depend on
    // measure_count as well as on the highest stored number.
    exec(fmt::format("UPDATE vg_users SET measure_count = {} WHERE id = 1", c.patient1_count));
    exec(fmt::format("UPDATE vg_users SET measure_count = {} WHERE id = 2", c.patient2_count));
    for (const stored_row& r : c.rows) insert(r);

    ASSERT_EQ(run("-c " + conf + " renumber"), 0) << output;
    // Each expected line must appear whole and end with a newline.
    for (const char* line : c.moved) EXPECT_NE(output.find(std::string(line) + "\n"), std::string::npos) << output;
    EXPECT_EQ(numbers(), c.numbers_after);
    EXPECT_EQ(count_of(1), c.patient1_count_after);
    EXPECT_EQ(count_of(2), c.patient2_count_after);

    // Nothing is left that the key refuses, and the key holds from now on.
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    // init now adds the number key, since no number is shared any more.
    EXPECT_EQ(number_keys(), "1");
    // Copies row 1 with its person, number and part under a new id.
    const std::string again =
        "INSERT INTO vg_measurements(measurement_number, measurement_part, measuree_id, measurer_id, measuring_start, "
        "measuring_end, x_val_median, x_val_avg, all_val_median, all_val_avg) SELECT measurement_number, "
        "measurement_part, measuree_id, measurer_id, measuring_start, measuring_end, 1, 2, 3, 4 FROM vg_measurements "
        "WHERE id = 1";
    // The server must refuse it with 1062, a duplicate key.
    EXPECT_NE(mysql_query(raw, again.c_str()), 0) << "a second weighing under a taken number was stored";
    EXPECT_EQ(mysql_errno(raw), 1062u);
}

// Traced for continuous_weighing_after_a_single_one: row 1, which ended first, keeps number 3.
// Rows 2, 3 and 4 are parts 1 to 3, each starting when the one before ended, so they form one
// weighing. That weighing moves to max(3, 3) + 1 = 4, and patient1's measure_count becomes 4. In
// repeated_part_and_two_people, patient2's count of 9 is above her highest number of 2, so her
// moved weighings become 10 and then 11.
INSTANTIATE_TEST_SUITE_P(
    cases, station_db_renumber,
    testing::Values(renumber_case{"two_single_weighings",
                                  1,
                                  0,
                                  {{1, 1, 1, 1, 3, "10:00:00", "10:00:05"}, {2, 1, 1, 1, 3, "11:00:00", "11:00:05"}},
                                  "1:1 2:2",
                                  {"patient1: measurement 1 (rows 2) -> 2"},
                                  "2",
                                  "0"},
                    // Parts 1-3 of a nurse's continuous weighing with an administrator's
                    // single one stored between them, ending as part 2 began; the
                    // person's highest number is 5.
                    renumber_case{"single_of_another_measurer_between_the_parts",
                                  4,
                                  0,
                                  {{1, 1, 5, 1, 3, "09:00:00", "09:00:05"},
                                   {2, 1, 3, 1, 3, "10:00:00", "10:00:30"},
                                   {3, 1, 3, 1, 4, "10:00:20", "10:00:30"},
                                   {4, 1, 3, 2, 3, "10:00:30", "10:01:00"},
                                   {5, 1, 3, 3, 3, "10:01:00", "10:01:30"}},
                                  "1:5 2:3 3:6 4:3 5:3",
                                  {"patient1: measurement 3 (rows 3) -> 6"},
                                  "6",
                                  "0"},
                    // The same measurer: part 2 goes on from the part 1 that ended as it began.
                    renumber_case{"single_of_the_same_measurer_between_the_parts",
                                  4,
                                  0,
                                  {{1, 1, 5, 1, 3, "09:00:00", "09:00:05"},
                                   {2, 1, 3, 1, 3, "10:00:00", "10:00:30"},
                                   {3, 1, 3, 1, 3, "10:00:40", "10:00:45"},
                                   {4, 1, 3, 2, 3, "10:00:30", "10:01:00"},
                                   {5, 1, 3, 3, 3, "10:01:00", "10:01:30"}},
                                  "1:5 2:3 3:6 4:3 5:3",
                                  {"patient1: measurement 3 (rows 3) -> 6"},
                                  "6",
                                  "0"},
                    // The single weighing came first: it keeps the number, the parts move together.
                    renumber_case{"continuous_weighing_after_a_single_one",
                                  3,
                                  0,
                                  {{1, 1, 3, 1, 3, "09:00:00", "09:00:05"},
                                   {2, 1, 3, 1, 3, "10:00:00", "10:00:30"},
                                   {3, 1, 3, 2, 3, "10:00:30", "10:01:00"},
                                   {4, 1, 3, 3, 3, "10:01:00", "10:01:30"}},
                                  "1:3 2:4 3:4 4:4",
                                  {"patient1: measurement 3 (rows 2, 3, 4) -> 4"},
                                  "4",
                                  "0"},
                    // Two first parts that ended alike: the next part joins the later one.
                    renumber_case{"equal_gaps_go_to_the_later_weighing",
                                  2,
                                  0,
                                  {{1, 1, 2, 1, 3, "10:00:00", "10:00:30"},
                                   {2, 1, 2, 1, 3, "10:00:00", "10:00:30"},
                                   {3, 1, 2, 2, 3, "10:00:30", "10:01:00"}},
                                  "1:2 2:3 3:3",
                                  {"patient1: measurement 2 (rows 2, 3) -> 3"},
                                  "3",
                                  "0"},
                    // A part repeated is a weighing of its own. patient2's count is above
                    // the highest number and her moved weighings go in the order of
                    // their first rows, across her two shared numbers.
                    renumber_case{"repeated_part_and_two_people",
                                  0,
                                  9,
                                  {{1, 1, 1, 1, 3, "10:00:00", "10:00:30"},
                                   {2, 1, 1, 2, 3, "10:00:30", "10:01:00"},
                                   {3, 1, 1, 2, 3, "10:01:00", "10:01:30"},
                                   {4, 2, 1, 1, 3, "11:00:00", "11:00:05"},
                                   {5, 2, 2, 1, 3, "11:10:00", "11:10:05"},
                                   {6, 2, 2, 1, 4, "11:20:00", "11:20:05"},
                                   {7, 2, 1, 1, 4, "11:30:00", "11:30:05"}},
                                  "1:1 2:1 3:2 4:1 5:2 6:10 7:11",
                                  {"patient1: measurement 1 (rows 3) -> 2", "patient2: measurement 2 (rows 6) -> 10",
                                   "patient2: measurement 1 (rows 7) -> 11"},
                                  "2",
                                  "11"}),
    case_name<renumber_case>);

// The station's outbox file as station-db sees it, beside the database or
// without one; the station keeps it open meanwhile.
class station_db_outbox : public station_db_cli {
protected:
    void SetUp() override {
        station_db_cli::SetUp();
        // init followed by two inserts gives patient1 id 1 and patient2 id 2, the ids record()
        // puts in measurements.
        ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
        for (const char* name : {"patient1", "patient2"})
            exec(
                fmt::format("INSERT INTO vg_users(username, password, name, lastname, date_of_birth) VALUES ('{}', "
                            "'pw', 'N', 'L', '1990-01-01')",
                            name));
        // The [general] section naming the outbox goes in front of a copy of conf;
        // without_database points the same outbox at port 1, where no database answers.
        const std::string general = "[general]\noutbox_path = " + outbox_path + "\n";
        with_outbox = dir.write("outbox.conf", general + temp_dir::read(conf));
        without_database = dir.write("away.conf", general + "[database]\nhost = 127.0.0.1\nport = 1\n");
    }
    // Every record has measurer 3, a length of 1,000,000, the same two times, and two samples
    // equal to median, which also serves as every median and average.
    static measurement record(std::uint32_t measuree, std::uint32_t number, std::uint32_t part, double median) {
        measurement m;
        m.measurement_number = number;
        m.measurement_part = part;
        m.measuree_id = measuree;
        m.measurer_id = 3;
        m.measuring_length = 1'000'000;
        strptime("2024-03-01 10:22:33", "%Y-%m-%d %H:%M:%S", &m.measuring_start);
        strptime("2024-03-01 10:22:34", "%Y-%m-%d %H:%M:%S", &m.measuring_end);
        m.value_length = 8;
        m.values = {median, median};
        m.value_count = 2;
        m.all_val_median = m.all_val_avg = m.x_val_median = m.x_val_avg = median;
        return m;
    }
    // dir is a member of the base class, so it is built before this initialiser reads its path.
    const std::string outbox_path = dir.path() + "/outbox.sqlite";
    std::string with_outbox, without_database;
};

TEST_F(station_db_outbox, lists_waiting_and_held_entries_and_puts_the_held_back) {
    // The test keeps its own handle on the file open while the tool reads and changes it.
    measurement_outbox outbox(outbox_path);
    // Number 0 is listed as "-".
    measurement waiting = record(1, 0, 1, 70123.4);
    measurement refused = record(2, 7, 2, 65000);
    std::int64_t seq = 0;
    ASSERT_EQ(outbox.add(waiting), 0);
    ASSERT_EQ(outbox.add(refused, &seq), 0);
    // Refusing the entry hold_after times with the last argument true moves it from waiting to
    // held.
    for (int i = 0; i < measurement_outbox::hold_after; ++i) outbox.refused(seq, "Duplicate\tentry", true);
    ASSERT_EQ(outbox.held(), 1u);

    ASSERT_EQ(run("-c " + with_outbox + " outbox list"), 0) << output;
    // Tab-separated: state, person, number, part, start, median with one decimal, refusals and
    // reason, where "-" means no reason.
    EXPECT_NE(output.find("waiting\tpatient1\t-\t1\t2024-03-01 10:22:33\t70123.4\t0\t-\n"), std::string::npos)
        << output;
    // The tab inside the reason is written as a space, so it cannot add a column to the listing.
    EXPECT_NE(output.find("held\tpatient2\t7\t2\t2024-03-01 10:22:33\t65000.0\t3\tDuplicate entry\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("1 waiting, 1 held\n"), std::string::npos) << output;

    // Without the database the list still comes, naming people by id.
    ASSERT_EQ(run("-c " + without_database + " outbox list"), 0) << output;
    // Without the database, people are listed as # and their id.
    EXPECT_NE(output.find("waiting\t#1\t-\t1\t"), std::string::npos) << output;
    EXPECT_NE(output.find("held\t#2\t7\t2\t"), std::string::npos) << output;

    // retry only needs the outbox file, not the database.
    ASSERT_EQ(run("-c " + without_database + " outbox retry"), 0) << output;
    EXPECT_NE(output.find("1 held measurement(s) put back in the queue"), std::string::npos) << output;
    // The tool changed the file behind this open handle, so the counts must be read again before
    // they are compared.
    outbox.refresh_counts();
    EXPECT_EQ(outbox.held(), 0u);
    // The held entry is back in the queue, beside the one that was waiting.
    EXPECT_EQ(outbox.pending(), 2u);
    ASSERT_EQ(run("-c " + with_outbox + " outbox list"), 0) << output;
    EXPECT_NE(output.find("2 waiting, 0 held\n"), std::string::npos) << output;
}

// A station that never kept anything has no outbox file; looking makes none.
TEST_F(station_db_outbox, a_missing_outbox_is_empty_and_stays_missing) {
    ASSERT_EQ(run("-c " + without_database + " outbox list"), 0) << output;
    EXPECT_NE(output.find("0 waiting, 0 held\n"), std::string::npos) << output;
    ASSERT_EQ(run("-c " + without_database + " outbox retry"), 0) << output;
    EXPECT_NE(output.find("0 held measurement(s)"), std::string::npos) << output;
    // Neither list nor retry created the file.
    EXPECT_NE(access(outbox_path.c_str(), F_OK), 0);
}
}  // namespace
