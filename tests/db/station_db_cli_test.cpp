#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/db/db_test_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class station_db_cli : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        exec("DROP TABLE IF EXISTS vg_users, vg_measurements");
        conf = dir.write("station.conf", "[database]\nhost = " + settings.host + "\nport = " +
                                             std::to_string(settings.port) + "\nuser = " + settings.user +
                                             "\npassword = " + settings.password + "\ndatabase = " +
                                             settings.database + "\n");
    }
    // Runs station-db with `args` (shell words), `input` on its standard input.
    int run(const std::string& args, const std::string& input = "") {
        child_process p("/bin/sh", {"-c", "printf '%s\\n' '" + input + "' | '" STATION_DB_BINARY "' " + args},
                        dir.path());
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    temp_dir dir;
    std::string conf;
    std::string output;
};

TEST_F(station_db_cli, first_administrator_is_created_and_listed) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;  // again: nothing changes
    ASSERT_EQ(run("-c " + conf +
                      " add-user --role admin --username boss --name Ada --lastname Admin --dob 1980-04-12 --card 0a1b2c3d",
                  "s3cret"),
              0)
        << output;
    EXPECT_EQ(scalar("SELECT role FROM vg_users WHERE username = 'boss'"), "2");
    EXPECT_EQ(scalar("SELECT password LIKE '$argon2id$%' FROM vg_users"), "1");

    ASSERT_EQ(run("-c " + conf + " list-users"), 0) << output;
    EXPECT_NE(output.find("1\tadmin\tboss\tAda\tAdmin\t0A1B2C3D\t0\n"), std::string::npos) << output;

    // Registration's checks: a taken name, a taken card, a date out of range.
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username boss --name A --lastname B --dob 1990-01-01", "x"), 1);
    EXPECT_EQ(run("-c " + conf +
                      " add-user --role patient --username p --name A --lastname B --dob 1990-01-01 --card 0A1B2C3D",
                  "x"),
              1);
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1899-12-31", "x"), 1);
    EXPECT_EQ(run("-c " + conf + " add-user --role patient --username p --name A --lastname B --dob 1990-01-01", ""), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "1");
}

TEST_F(station_db_cli, export_writes_a_csv_with_samples) {
    ASSERT_EQ(run("-c " + conf + " init"), 0) << output;
    exec("INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
         "measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, all_val_avg, "
         "description) VALUES (3, 1, 2, 1000, '2024-03-01 10:22:33', '2024-03-01 10:22:34', 2, "
         "X'000000000000F03F0000000000000440', 1, 2, 3, 4, 'say \"hi\", ok')");
    ASSERT_EQ(run("-c " + conf + " export --samples -o out.csv"), 0) << output;
    const std::string csv = temp_dir::read(dir.path() + "/out.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "id,measurement_number,measurement_part,measuree_id,measurer_id,measuring_start,measuring_end,"
              "measuring_length_us,value_count,x_val_median,x_val_avg,all_val_median,all_val_avg,description,samples");
    EXPECT_NE(csv.find("\n1,3,1,1,2,2024-03-01 10:22:33,2024-03-01 10:22:34,1000,2,1,2,3,4,\"say \"\"hi\"\", ok\",1 2.5\n"),
              std::string::npos)
        << csv;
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
