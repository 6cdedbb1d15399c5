/*
 * Tests the workspace's login paths against a test database with offscreen screens. It covers name
 * and password, card, naming a measured person, logout, clear-text passwords, the failed-login
 * lock and disabled accounts. The login fixture seeds three people and hands the fixture's driver
 * to the workspace from get_instance. Helpers type into the workspace's buffers, press login, and
 * read the error only while screen 0 is selected. The driver's lose_answer_after_execute callback
 * either records query names or drops a query's answer to fake a database failure. Lock tests read
 * and edit vg_login_failures directly through exec and scalar.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/login_limit.h"
#include "db/password_hash.h"
#include "gui/screens.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/case_name.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_people.h"

namespace {

// One seeded account: its login name, password, role number and card serial bytes, all four passed
// to add_test_person.
struct person {
    const char* username;
    const char* password;
    // The measured_person cases show the meaning: naming by name accepts role 0 and refuses nurse
    // (1) with ERR_SUBUSER_ROLE_TOO_HIGH, while a card accepts any role.
    uint8_t role;
    std::vector<uint8_t> card;
};

// Each account has a distinct four-byte card, so tapping one card finds exactly one account.
const person admin{"admin", "Admin-Pass1", 2, {0x0A, 0x1B, 0x2C, 0x3D}};
const person nurse{"nurse", "Nurse-Pass1", 1, {0x1A, 0x2B, 0x3C, 0x4D}};
const person patient{"patient1", "Patient-Pass1", 0, {0x2A, 0x3B, 0x4C, 0x5D}};

// Builds a reader tag whose serial holds the given bytes and whose serial_len is their count, e.g.
// four bytes give serial_len 4. memcpy copies uid.size() bytes, so the caller must pass no more
// bytes than serial holds.
rfid_reader::rfid_tag card_of(const std::vector<uint8_t>& uid) {
    rfid_reader::rfid_tag tag;
    std::memcpy(tag.serial, uid.data(), uid.size());
    // The cast narrows the count to uint8_t.
    tag.serial_len = static_cast<uint8_t>(uid.size());
    return tag;
}

// The workspace on the test database with its screens, nobody logged in.
class login : public offscreen_screens<db_test> {
protected:
    // Order matters: the users are seeded through the fixture's db before it is moved into the
    // workspace. Afterwards db no longer owns the driver, so later seeding goes through ws->db.
    // logoff_user drops any session the instance from get_instance still holds.
    void SetUp() override {
        offscreen_screens::SetUp();
        for (const person* p : {&admin, &nurse, &patient}) add_user(*p);
        ws = app_workspace::get_instance().get();
        ws->db = std::move(db);
        use_screens();
        ws->logoff_user();
        // The label is emptied so error_shown reports only what this test causes.
        err_desc.set_label("");
    }

    void add_user(const person& p) { add_test_person(*db, {p.username, p.password, p.role, p.card}); }
    // strncpy writes at most size - 1 bytes, so the last byte stays untouched and a longer text is
    // cut. It pads a shorter text with zeros, so typing "nurse" over "patient1" leaves nothing of
    // the old name.
    void type_login(const char* username, const char* password) {
        std::strncpy(ws->login_username, username, sizeof ws->login_username - 1);
        std::strncpy(ws->login_password, password, sizeof ws->login_password - 1);
    }
    // A failed ASSERT_TRUE here returns only from this helper, not from the calling test.
    void log_in(const person& p) {
        type_login(p.username, p.password);
        ws->log_in_user_cred();
        ASSERT_TRUE(ws->has_user());
    }
    // "-" marks that nobody is logged in and differs from every seeded name, so a mismatch prints
    // readably.
    std::string logged_username() const { return ws->has_user() ? ws->get_userspace()->get_username() : "-"; }
    // After a plain login this is the user's own name, as the cases expecting "nurse" or "admin"
    // show.
    std::string measured_username() const {
        return ws->has_user() ? ws->get_userspace()->get_measured_username() : "-";
    }
    // The label counts only while screen 0, the error screen, is selected; on any other screen no
    // error is reported.
    std::string error_shown() const { return mgr->get_selected_screen() == 0 ? err_desc.text : ""; }
    // Types the name and password and presses the login button; the error shown, if any.
    std::string try_login(const char* username, const char* password) {
        // Emptying the label and selecting screen 1 first keeps a stale message or a stale screen
        // 0 from passing as this try's error. A successful try therefore returns "".
        err_desc.set_label("");
        mgr->set_selected_screen(1);
        type_login(username, password);
        ws->log_in_user_cred();
        return error_shown();
    }
    // Each call is one wrong password for the name, so max_failures calls lock it.
    void fail_logins(int times, const char* username) {
        for (int i = 0; i < times; ++i) try_login(username, "Wrong-Pass1");
    }
    // Records the name of every query the workspace's driver runs from now on.
    void record_queries() {
        // The callback gets each query's name and returns false, which keeps the answer, so
        // queries still run normally. It replaces any earlier callback.
        ws->db->lose_answer_after_execute = [this](const char* fnc) {
            queries.emplace_back(fnc);
            return false;
        };
    }
    bool ran(const std::string& query) const {
        return std::find(queries.begin(), queries.end(), query) != queries.end();
    }
    // The lock of every name has run out, as if its time had passed.
    void let_locks_run_out() { exec("UPDATE vg_login_failures SET locked_until = UTC_TIMESTAMP(3)"); }
    // Seconds the lock of `username` lasts from now, as the table says; -1 for none.
    double lock_seconds(const std::string& username) {
        // The microsecond difference divided by 1e6 gives fractional seconds, e.g. "59.8" just
        // after a 60 s lock starts. A lock whose time has passed yields no row.
        const std::string left = scalar(
            "SELECT TIMESTAMPDIFF(MICROSECOND, UTC_TIMESTAMP(3), locked_until) / 1e6 FROM vg_login_failures "
            "WHERE username = '" +
            username + "' AND locked_until > UTC_TIMESTAMP(3)");
        // For an empty result, scalar's text is "<no row>", which is mapped to -1, meaning no
        // running lock.
        return left == "<no row>" ? -1 : std::stod(left);
    }

    // Filled by record_queries' callback and never cleared within a test, so ran sees every query
    // since recording began.
    std::vector<std::string> queries;
    // Points into the workspace from get_instance; the fixture does not own it.
    app_workspace* ws = nullptr;
};

struct credential_case {
    // case_name uses this field to build each instantiated test's name.
    const char* name;
    const char* username;
    const char* password;
    const char* error;  // empty: the login succeeds
};

class login_by_credentials : public login, public testing::WithParamInterface<credential_case> {};

// On success both typed buffers are emptied; on failure both keep the text exactly as typed.
TEST_P(login_by_credentials, logs_in_or_shows_the_error_and_keeps_the_typed_text) {
    const credential_case& c = GetParam();
    type_login(c.username, c.password);
    ws->log_in_user_cred();
    // An empty error string marks the case as a successful login.
    if (c.error[0] == '\0') {
        EXPECT_EQ(logged_username(), c.username);
        EXPECT_EQ(error_shown(), "");
        EXPECT_STREQ(ws->login_username, "");
        EXPECT_STREQ(ws->login_password, "");
    } else {
        EXPECT_FALSE(ws->has_user());
        EXPECT_EQ(error_shown(), c.error);
        EXPECT_STREQ(ws->login_username, c.username);
        EXPECT_STREQ(ws->login_password, c.password);
    }
}

// The password comparison is case-sensitive and a prefix does not match. An empty name or an empty
// password gives ERR_USER_CREDS_NOT_ENTERED, and an unknown name gives its own error.
INSTANTIATE_TEST_SUITE_P(
    cases, login_by_credentials,
    testing::Values(credential_case{"right_password", "nurse", "Nurse-Pass1", ""},
                    credential_case{"password_in_other_case", "nurse", "nurse-pass1", "ERR_USER_CRED_WRONG_DESC"},
                    credential_case{"password_prefix", "nurse", "Nurse-Pass", "ERR_USER_CRED_WRONG_DESC"},
                    credential_case{"unknown_user", "nobody", "Nurse-Pass1", "ERR_USER_NOT_FOUND_DESC"},
                    credential_case{"empty_name", "", "Nurse-Pass1", "ERR_USER_CREDS_NOT_ENTERED"},
                    credential_case{"empty_password", "nurse", "", "ERR_USER_CREDS_NOT_ENTERED"}),
    case_name<credential_case>);

struct subuser_case {
    const char* name;
    const person* logged;
    const char* named;  // by name, or null to present `card`
    // Used only when named is null.
    const person* card;
    const char* measured;  // measured person afterwards
    const char* error;     // empty: no error screen
};

class measured_person : public login, public testing::WithParamInterface<subuser_case> {};

// Whatever happens, the logged-in user never changes; only the measured person may.
TEST_P(measured_person, is_named_or_refused) {
    const subuser_case& c = GetParam();
    log_in(*c.logged);
    if (c.named) {
        std::strncpy(ws->subuser_username, c.named, sizeof ws->subuser_username - 1);
        ws->login_subuser();
    } else {
        rfid_reader::rfid_tag tag = card_of(c.card->card);
        // With true, the card names the measured person; the call returns 0 when accepted and 1
        // when refused.
        EXPECT_EQ(ws->log_in_user_rfid(&tag, true), c.error[0] == '\0' ? 0 : 1);
    }
    EXPECT_EQ(logged_username(), c.logged->username);
    EXPECT_EQ(measured_username(), c.measured);
    EXPECT_EQ(error_shown(), c.error);
}

// By name, only a patient is accepted; by card, any role is, including an administrator. Naming
// oneself is refused both ways. A refused naming leaves the user's own name as the measured
// person.
INSTANTIATE_TEST_SUITE_P(
    cases, measured_person,
    testing::Values(subuser_case{"patient_by_name", &nurse, "patient1", nullptr, "patient1", ""},
                    subuser_case{"employee_by_name_refused", &admin, "nurse", nullptr, "admin",
                                 "ERR_SUBUSER_ROLE_TOO_HIGH"},
                    subuser_case{"unknown_name", &nurse, "nobody", nullptr, "nurse", "ERR_SUBUSER_NOT_FOUND"},
                    subuser_case{"empty_name", &nurse, "", nullptr, "nurse", "ERR_SUBUSER_INPUT_EMPTY"},
                    subuser_case{"oneself_by_name", &patient, "patient1", nullptr, "patient1", "ERR_SUBUSER_SAME_USER"},
                    subuser_case{"patient_by_card", &nurse, nullptr, &patient, "patient1", ""},
                    subuser_case{"employee_by_card", &admin, nullptr, &nurse, "nurse", ""},
                    subuser_case{"administrator_by_card", &nurse, nullptr, &admin, "admin", ""},
                    subuser_case{"oneself_by_card", &nurse, nullptr, &nurse, "nurse", "ERR_SUBUSER_SAME_USER"}),
    case_name<subuser_case>);

// An unknown card changes nothing but says so; a card the database could not
// look up is an error, never taken for an unknown one.
TEST_F(login, card_logs_in_a_user_and_an_unknown_card_changes_nothing_but_says_so) {
    // An unknown card returns 1, logs nobody in and shows GT_CARD_NOT_KNOWN as a card notice
    // rather than on the error screen.
    rfid_reader::rfid_tag unknown = card_of({0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(ws->log_in_user_rfid(&unknown, false), 1);
    EXPECT_FALSE(ws->has_user());
    EXPECT_EQ(ws->card_notice.current(), "GT_CARD_NOT_KNOWN");
    EXPECT_EQ(error_shown(), "");
    // The notice is cleared so the next check sees only what the failed lookup shows.
    ws->card_notice.clear();

    rfid_reader::rfid_tag known = card_of(admin.card);
    // Returning true drops every query's answer, so the lookup of a known card fails as a database
    // error. That must show ERR_USER_CRED_GENERAL_DESC, not the unknown-card notice.
    ws->db->lose_answer_after_execute = [](const char*) { return true; };
    EXPECT_EQ(ws->log_in_user_rfid(&known, false), 1);
    // With the callback removed, the same card then logs admin in.
    ws->db->lose_answer_after_execute = nullptr;
    EXPECT_FALSE(ws->has_user());
    EXPECT_EQ(ws->card_notice.current(), "");
    EXPECT_EQ(error_shown(), "ERR_USER_CRED_GENERAL_DESC");

    EXPECT_EQ(ws->log_in_user_rfid(&known, false), 0);
    EXPECT_EQ(logged_username(), "admin");
    // An unknown card for the measured person fails and keeps admin measured, and the notice
    // appears again.
    EXPECT_EQ(ws->log_in_user_rfid(&unknown, true), 1);
    EXPECT_EQ(measured_username(), "admin");
    EXPECT_EQ(ws->card_notice.current(), "GT_CARD_NOT_KNOWN");
}

TEST_F(login, card_as_measured_person_needs_a_logged_in_user) {
    rfid_reader::rfid_tag tag = card_of(patient.card);
    // With nobody logged in, a card for the measured person returns 1 and does not log its owner
    // in as the user.
    EXPECT_EQ(ws->log_in_user_rfid(&tag, true), 1);
    EXPECT_FALSE(ws->has_user());
}

TEST_F(login, logout_of_the_measured_person_keeps_the_user) {
    log_in(nurse);
    std::strncpy(ws->subuser_username, "patient1", sizeof ws->subuser_username - 1);
    ws->login_subuser();
    ASSERT_EQ(measured_username(), "patient1");
    // After logout_subuser the measured person falls back to the user, and both the last and the
    // picked measurement read as null.
    ws->logout_subuser();
    EXPECT_EQ(logged_username(), "nurse");
    EXPECT_EQ(measured_username(), "nurse");
    EXPECT_EQ(ws->get_userspace()->get_last_hx_measuring(), nullptr);
    EXPECT_EQ(ws->get_userspace()->get_picked_hx_measuring(), nullptr);
}

// Figures on show belong to the measured person: whatever names, changes or
// logs out that person takes the previous person's last and picked
// measurements with it; a naming that is refused changes nothing.
TEST_F(login, naming_changing_or_logging_out_the_measured_person_clears_the_figures_on_show) {
    // patient2 is seeded through ws->db because SetUp moved the fixture's driver into the
    // workspace.
    const person patient2{"patient2", "Patient-Pass2", 0, {0x3A, 0x4B, 0x5C, 0x6D}};
    add_test_person(*ws->db, {patient2.username, patient2.password, patient2.role, patient2.card});
    const auto by_name = [this](const char* username) {
        std::strncpy(ws->subuser_username, username, sizeof ws->subuser_username - 1);
        ws->login_subuser();
    };
    const auto by_card = [this](const person& p) {
        rfid_reader::rfid_tag tag = card_of(p.card);
        ws->log_in_user_rfid(&tag, true);
    };
    // before sets up an earlier measured person; change is the step whose effect on the figures is
    // checked.
    struct change_case {
        const char* name;
        std::function<void()> before, change;
        const char* measured;
        bool cleared;
    };
    // cleared is false only for refusals: a refused naming must leave the planted figures in
    // place.
    const change_case cases[] = {
        {"a patient named by name", [] {}, [&] { by_name("patient1"); }, "patient1", true},
        {"a patient named by card", [] {}, [&] { by_card(patient); }, "patient1", true},
        {"another patient named", [&] { by_card(patient); }, [&] { by_name("patient2"); }, "patient2", true},
        {"the patient logged out", [&] { by_name("patient1"); }, [this] { ws->logout_subuser(); }, "nurse", true},
        {"oneself refused", [] {}, [&] { by_card(nurse); }, "nurse", false},
        {"an unknown name refused", [&] { by_name("patient1"); }, [&] { by_name("nobody"); }, "patient1", false},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_in(nurse);
        c.before();
        // session is read again after change, so change must keep this same user_workspace object.
        user_workspace& session = *ws->get_userspace();
        // Plants figures away from their cleared state: two values, picked id 7 and two continuous
        // parts.
        session.last_measurement->values = {55000, 55001};
        session.picked_measurement->id = 7;
        session.continuous_parts.resize(2);
        c.change();
        EXPECT_EQ(measured_username(), c.measured);
        const measurement* last = session.get_last_hx_measuring();
        const measurement* picked = session.get_picked_hx_measuring();
        // A cleared figure may be either a null pointer or an object reset to empty values or id
        // 0.
        EXPECT_EQ(!last || last->values.empty(), c.cleared);
        EXPECT_EQ(!picked || picked->id == 0, c.cleared);
        EXPECT_EQ(session.continuous_parts.empty(), c.cleared);
    }
}

TEST_F(login, logout_clears_the_user_the_buffers_and_the_history) {
    log_in(nurse);
    std::strncpy(ws->subuser_username, "patient1", sizeof ws->subuser_username - 1);
    ws->login_subuser();
    // Selecting screens 2 and 3 builds a screen history, so the logout can be checked for emptying
    // it.
    mgr->set_selected_screen(2);
    mgr->set_selected_screen(3);
    // Text left in the login buffer must also be wiped by the logout.
    std::strncpy(ws->login_username, "typed", sizeof ws->login_username - 1);
    ws->logoff_user();
    EXPECT_FALSE(ws->has_user());
    EXPECT_FALSE(ws->user_logged);
    EXPECT_EQ(ws->userspace, nullptr);
    EXPECT_TRUE(mgr->get_previous_screens().empty());
    EXPECT_STREQ(ws->login_username, "");
    EXPECT_STREQ(ws->subuser_username, "");
}

TEST_F(login, legacy_clear_text_password_is_accepted_once_and_replaced_by_its_hash) {
    // Stores the password as plain text in place of a hash.
    exec("UPDATE vg_users SET password = 'Legacy-Pass1' WHERE username = 'patient1'");
    type_login("patient1", "Legacy-Pass1");
    // The matching plain text is accepted, and the stored value becomes a hash that
    // verify_password accepts for the same text. The second login then succeeds against that hash.
    ws->log_in_user_cred();
    ASSERT_EQ(logged_username(), "patient1");
    const std::string stored = scalar("SELECT password FROM vg_users WHERE username = 'patient1'");
    EXPECT_TRUE(is_password_hash(stored.c_str())) << stored;
    EXPECT_TRUE(verify_password("Legacy-Pass1", stored.c_str()));
    ws->logoff_user();
    type_login("patient1", "Legacy-Pass1");
    ws->log_in_user_cred();
    EXPECT_EQ(logged_username(), "patient1");
}

TEST_F(login, legacy_clear_text_password_in_other_case_is_refused_and_kept) {
    // A plain-text password that differs only in case is refused, and the stored text is left
    // unchanged rather than hashed.
    exec("UPDATE vg_users SET password = 'Legacy-Pass1' WHERE username = 'patient1'");
    type_login("patient1", "legacy-pass1");
    ws->log_in_user_cred();
    EXPECT_FALSE(ws->has_user());
    EXPECT_EQ(error_shown(), "ERR_USER_CRED_WRONG_DESC");
    EXPECT_EQ(scalar("SELECT password FROM vg_users WHERE username = 'patient1'"), "Legacy-Pass1");
}

constexpr const char* locked = "ERR_LOGIN_LOCKED_DESC";
// Expected exactly as logged; the 60 s matches the length of the first lock measured in the
// lock-doubling test.
const std::string lockout_warning =
    "app_workspace.cpp - User login. Too many failed passwords for nurse; refusing it for 60 s.";

TEST_F(login, sixth_password_in_a_row_is_refused_even_when_right_without_checking_it) {
    log_capture logs;
    // The first max_failures wrong tries each show the wrong-password error; the lock only affects
    // the try after them.
    for (int i = 0; i < login_limit::max_failures; ++i)
        EXPECT_EQ(try_login("nurse", "Wrong-Pass1"), "ERR_USER_CRED_WRONG_DESC") << i;
    record_queries();
    // Recording starts after the failures, so the checks below see only the locked tries.
    EXPECT_EQ(try_login("nurse", nurse.password), locked);
    EXPECT_EQ(try_login("Nurse ", nurse.password), locked);        // the user table's own spelling of the name
    EXPECT_EQ(try_login("N\xC3\xBCrse", nurse.password), locked);  // so is this one
    // The lock is checked before the credentials are queried, so a right password is refused
    // without being compared.
    EXPECT_FALSE(ran("query_user_credentials"));
    EXPECT_FALSE(ran("record_login_failure")) << "a locked name's tries do not count";
    EXPECT_FALSE(ws->has_user());
    // A count of 1 across all the wrong and locked tries shows the warning is logged once per
    // lock, not once per refused try.
    EXPECT_EQ(logs.count(lockout_warning), 1);
    EXPECT_TRUE(logs.contains(spdlog::level::warn, lockout_warning));
    // No log line may contain the wrong or the right password.
    for (const log_capture::entry& e : logs.entries()) {
        EXPECT_EQ(e.text.find("Wrong-Pass1"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find(nurse.password), std::string::npos) << e.text;
    }
    rfid_reader::rfid_tag card = card_of(nurse.card);
    // A card login still works for a name locked against password tries.
    EXPECT_EQ(ws->log_in_user_rfid(&card, false), 0);  // a card is no guess
}

// Each lock lasts twice the one before; when one has run out the name starts
// a fresh count; failures spread over more than the window never lock it.
TEST_F(login, locks_double_a_run_out_lock_starts_afresh_and_old_failures_lapse) {
    // The first lock lasts about 60 s; the 5 s tolerance absorbs test run time.
    fail_logins(login_limit::max_failures, "nurse");
    EXPECT_NEAR(lock_seconds("nurse"), 60, 5);
    let_locks_run_out();
    // After a lock runs out, max_failures - 1 new failures do not lock, so the count has
    // restarted.
    fail_logins(login_limit::max_failures - 1, "nurse");
    EXPECT_EQ(lock_seconds("nurse"), -1) << "a fresh count after the lock";
    fail_logins(1, "nurse");
    // The next lock lasts about 120 s, twice the first.
    EXPECT_NEAR(lock_seconds("nurse"), 120, 5);
    EXPECT_EQ(try_login("nurse", nurse.password), locked);

    let_locks_run_out();
    fail_logins(login_limit::max_failures - 1, "nurse");
    // Moves the first counted failure 16 minutes back, outside the window, so the next failure
    // starts a new count.
    exec("UPDATE vg_login_failures SET first_failure = UTC_TIMESTAMP(3) - INTERVAL 16 MINUTE");
    fail_logins(1, "nurse");
    EXPECT_EQ(lock_seconds("nurse"), -1) << "the failures before the window have lapsed";
    // Only the newest failure remains counted.
    EXPECT_EQ(scalar("SELECT failures FROM vg_login_failures WHERE username = 'nurse'"), "1");
    EXPECT_EQ(try_login("nurse", nurse.password), "");
    // A successful login deletes the name's row entirely.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_login_failures"), "0") << "a good login forgets the name";
}

// The table is every station's: failures another station counted lock the name here.
TEST_F(login, failures_counted_by_another_station_lock_the_name_here) {
    // A second connection acts as another station sharing the same table.
    const std::unique_ptr<db_driver> other_station = connect_driver();
    db_driver::login_failure counted;
    // Each call returns 0 and fills counted; the max_failures-th call reports locked_now.
    for (int i = 0; i < login_limit::max_failures; ++i)
        ASSERT_EQ(other_station->record_login_failure("nurse", counted), 0);
    EXPECT_TRUE(counted.locked_now);
    EXPECT_EQ(try_login("nurse", nurse.password), locked);
    bool had_any = false;
    // Clearing by "NURSE" removes nurse's row, so names are matched regardless of case; had_any
    // reports that a row existed.
    ASSERT_EQ(other_station->clear_login_failures("NURSE", &had_any), 0);
    EXPECT_TRUE(had_any);
    EXPECT_EQ(try_login("nurse", nurse.password), "");
}

// Without the lock's table nobody logs in by name: the login fails as any database failure does.
TEST_F(login, a_lock_that_cannot_be_read_refuses_the_login) {
    // Without the table, the lock cannot be read, and a right password is refused with the general
    // database error.
    exec("DROP TABLE vg_login_failures");
    EXPECT_EQ(try_login("nurse", nurse.password), "ERR_USER_CRED_GENERAL_DESC");
    EXPECT_FALSE(ws->has_user());
}

TEST_F(login, right_password_starts_the_count_again) {
    // A success between two runs of max_failures - 1 failures resets the count, so neither run
    // locks.
    fail_logins(login_limit::max_failures - 1, "nurse");
    EXPECT_EQ(try_login("nurse", nurse.password), "");
    ws->logoff_user();
    fail_logins(login_limit::max_failures - 1, "nurse");
    EXPECT_EQ(try_login("nurse", nurse.password), "");
    EXPECT_EQ(logged_username(), "nurse");
}

// An unknown name is refused as a known one is, so the limit tells nothing about which names exist.
TEST_F(login, unknown_name_is_locked_alike) {
    // An unknown name shows not-found on each try yet is counted, and the next try shows the lock,
    // as for a real name.
    for (int i = 0; i < login_limit::max_failures; ++i)
        EXPECT_EQ(try_login("nobody", "Wrong-Pass1"), "ERR_USER_NOT_FOUND_DESC") << i;
    EXPECT_EQ(try_login("nobody", "Wrong-Pass1"), locked);
    EXPECT_EQ(try_login("nurse", nurse.password), "");  // other names are not affected
}

TEST_F(login, locked_name_is_refused_as_measured_person_but_not_by_card) {
    // patient1's name is locked before nurse logs in.
    fail_logins(login_limit::max_failures, "patient1");
    log_in(nurse);
    record_queries();
    std::strncpy(ws->subuser_username, "patient1", sizeof ws->subuser_username - 1);
    // Naming the locked patient by name shows the lock before can_login_subuser runs and leaves
    // the nurse measured; naming by card still succeeds.
    ws->login_subuser();
    EXPECT_EQ(error_shown(), locked);
    EXPECT_FALSE(ran("can_login_subuser"));
    EXPECT_EQ(measured_username(), "nurse");
    rfid_reader::rfid_tag card = card_of(patient.card);
    EXPECT_EQ(ws->log_in_user_rfid(&card, true), 0);
    EXPECT_EQ(measured_username(), "patient1");
}

// A disabled account is refused wherever a person logs in or is named, with
// what an unknown name or card shows, and the log says why; enabled again, it works.
TEST_F(login, a_disabled_account_is_refused_like_an_unknown_one_until_enabled_again) {
    // Status 0 disables the account and 1 enables it. A failed ASSERT inside this lambda returns
    // only from the lambda.
    const auto set_status = [this](const person& p, std::uint8_t status) {
        unsigned long id = 0;
        ASSERT_EQ(ws->db->query_user_id(id, p.username), 0);
        ASSERT_EQ(ws->db->update_user_status(id, status), 0);
    };
    const auto name_measured = [this](const char* username) {
        std::strncpy(ws->subuser_username, username, sizeof ws->subuser_username - 1);
        ws->login_subuser();
    };
    const auto tap = [this](const person& p, bool as_subuser) {
        rfid_reader::rfid_tag tag = card_of(p.card);
        ws->log_in_user_rfid(&tag, as_subuser);
    };
    // The four visible results of one attempt, compared as a whole.
    struct shown {
        std::string logged, measured, error, notice;
        bool operator==(const shown& o) const {
            return logged == o.logged && measured == o.measured && error == o.error && notice == o.notice;
        }
    };
    const auto outcome = [this] {
        return shown{logged_username(), measured_username(), error_shown(), ws->card_notice.current()};
    };
    // log_prefix is the context each path writes before its refusal message. when_enabled is what
    // the attempt shows once the account is enabled again.
    struct path_case {
        const char* name;
        const person* disabled;
        const char* log_prefix;
        std::function<void()> before, attempt_disabled, attempt_unknown;
        shown when_enabled;
    };
    // ghost is never added to the database, so both its name and its card are unknown.
    const person ghost{"ghost", "Ghost-Pass1", 0, {0xDE, 0xAD, 0xBE, 0xEF}};
    const path_case cases[] = {
        {"by_name",
         &nurse,
         "User login",
         [] {},
         [&] { try_login("nurse", nurse.password); },
         [&] { try_login("ghost", ghost.password); },
         {"nurse", "nurse", "", ""}},
        {"by_card",
         &nurse,
         "Login by card",
         [] {},
         [&] { tap(nurse, false); },
         [&] { tap(ghost, false); },
         {"nurse", "nurse", "", ""}},
        {"measured_by_name",
         &patient,
         "Measured person",
         [&] { log_in(admin); },
         [&] { name_measured("patient1"); },
         [&] { name_measured("ghost"); },
         {"admin", "patient1", "", ""}},
        {"measured_by_card",
         &patient,
         "Measured person by card",
         [&] { log_in(admin); },
         [&] { tap(patient, true); },
         [&] { tap(ghost, true); },
         {"admin", "patient1", "", ""}},
    };
    // For each path, the unknown person's outcome is recorded first. The disabled account must
    // then show exactly that outcome and log the reason. Re-enabled, it must show when_enabled.
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying vg_login_failures keeps failures from earlier steps from adding up to a lock.
        // Logging off and resetting screen, label and notice give each attempt the same start.
        const auto fresh_start = [&] {
            ws->logoff_user();
            mgr->set_selected_screen(1);
            err_desc.set_label("");
            ws->card_notice.clear();
            exec("DELETE FROM vg_login_failures");
            c.before();
        };
        fresh_start();
        c.attempt_unknown();
        const shown unknown = outcome();

        set_status(*c.disabled, 0);
        fresh_start();
        // The capture starts after fresh_start, so only the attempt's own log lines are searched.
        log_capture logs;
        c.attempt_disabled();
        EXPECT_EQ(outcome(), unknown) << "shown: " << outcome().logged << "/" << outcome().measured << "/"
                                      << outcome().error << "/" << outcome().notice;
        EXPECT_TRUE(logs.contains(spdlog::level::info, std::string("app_workspace.cpp - ") + c.log_prefix +
                                                           ". The account " + c.disabled->username +
                                                           " is disabled; refused."));

        set_status(*c.disabled, 1);
        fresh_start();
        c.attempt_disabled();
        EXPECT_EQ(outcome(), c.when_enabled) << "shown: " << outcome().logged << "/" << outcome().measured << "/"
                                             << outcome().error << "/" << outcome().notice;
    }
}

// A logout takes everything the session typed or measured on screens 2 to 6 with it.
TEST_F(login, logout_leaves_no_form_result_or_notice_behind) {
    // set moves some fields off their reset values; cleared checks that all of them are back at
    // those values.
    struct field_case {
        const char* name;
        std::function<void()> set;
        std::function<bool()> cleared;
    };
    const field_case cases[] = {
        {"screen 2 form",
         [&] {
             // The cleared check expects the reset values 50, 1 and 0 for these fields.
             ws->samples_in = 7;
             ws->timeout_in = 9;
             ws->measuring_mode = 1;
         },
         [&] { return ws->samples_in == 50 && ws->timeout_in == 1 && ws->measuring_mode == 0; }},
        {"screen 3 filter and pick",
         [&] {
             ws->filter_selection = 1;
             ws->filter_value = 4;
             ws->picked_measurement = 3;
         },
         [&] { return ws->filter_selection == 0 && ws->filter_value == 0 && ws->picked_measurement == 0; }},
        {"new-user form with its password",
         [&] {
             std::strcpy(ws->new_user_username, "jan");
             std::strcpy(ws->new_user_password, "1357");
             std::strcpy(ws->new_user_name, "Jan");
             std::strcpy(ws->new_user_lastname, "Mak");
             std::strcpy(ws->new_user_description, "note");
             ws->role_index = 2;
         },
         [&] {
             for (const char* buffer : {ws->new_user_username, ws->new_user_password, ws->new_user_name,
                                        ws->new_user_lastname, ws->new_user_description})
                 if (buffer[0] != '\0') return false;
             // The second byte is checked as well, so emptying only the first character of the
             // typed password does not count as cleared.
             return ws->new_user_password[1] == '\0' && ws->role_index == 0;
         }},
        {"captured card",
         [&] {
             ws->rfid_captured = 1;
             // Both the capture flag and the captured tag must be reset by logout.
             ws->captured_card = std::make_unique<rfid_reader::rfid_tag>(card_of({1, 2, 3, 4}));
         },
         [&] { return ws->rfid_captured == 0 && !ws->captured_card; }},
        {"unapplied tare and calibration",
         [&] {
             // Tare and calibration values that were never applied must all return to zero or
             // empty.
             ws->ref_mass_in = 1000;
             ws->tare_value = 84530;
             ws->tare_done = true;
             ws->calibration_done = true;
             ws->new_offset = 84530;
             ws->new_ref_unit = reference_unit{40000};
             ws->calib_ref_unit = reference_unit{40000};
             ws->ref_mass_label = "1000 g";
         },
         [&] {
             return ws->ref_mass_in == 0 && ws->tare_value == 0 && !ws->tare_done && !ws->calibration_done &&
                    ws->new_offset == 0 && ws->new_ref_unit.thousandths == 0 && ws->calib_ref_unit.thousandths == 0 &&
                    ws->ref_mass_label.empty();
         }},
        {"timing-test results",
         [&] {
             (*ws->test_samples_results)[0].text = "Smps: 160 - 12 ms";
             (*ws->test_time_results)[9].value = 5;
         },
         [&] { return (*ws->test_samples_results)[0].text.empty() && (*ws->test_time_results)[9].value == 0; }},
        {"notices and the open panel",
         [&] {
             // Both notice fields and the card notice must return to their none or empty state.
             ws->s5_notice = app_workspace_ns::s5_notice_calibration_applied;
             ws->s6_view = app_workspace_ns::s6_view_user_addition;
             ws->card_notice.show("GT_CARD_NOT_KNOWN");
         },
         [&] {
             return ws->s5_notice == app_workspace_ns::s5_notice_none &&
                    ws->s6_view == app_workspace_ns::s6_view_none && ws->card_notice.current().empty();
         }},
        {"user and measured person",
         [&] {
             // Names a measured person within admin's session; cleared needs both the user gone
             // and the name buffer empty.
             std::strncpy(ws->subuser_username, "patient1", sizeof ws->subuser_username - 1);
             ws->login_subuser();
         },
         [&] { return !ws->has_user() && ws->subuser_username[0] == '\0'; }},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_in(admin);
        c.set();
        // This guards each case: if set changed nothing, the check after logoff would pass without
        // testing anything.
        ASSERT_FALSE(c.cleared()) << "the case sets nothing";
        ws->logoff_user();
        EXPECT_TRUE(c.cleared());
    }
}

}  // namespace
