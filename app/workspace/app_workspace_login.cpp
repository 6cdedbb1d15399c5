
#include <memory>
#include <string>

#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/localisation.h"
#include "app/workspace/screen_changes.h"
#include "app/workspace/workspace_log.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/password_hash.h"
#include "db/user_cred.h"

namespace {

void show_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

// The record of `username` (or of the card when `serial` is set), with its headers;
// null when the user data query failed. A failed header query leaves the list empty
// and sets `headers_ok` false.
std::unique_ptr<user_cont> load_user(db_driver* db, const char* username, unsigned char* serial,
                                     unsigned char serial_len, bool& headers_ok, int* looked_up = nullptr) {
    auto user = std::make_unique<user_cont>();
    const int found = db ? db->query_active_user_data(user.get(), username, serial, serial_len) : db_result::failure;
    if (looked_up) *looked_up = found;
    if (found != db_result::ok) {
        app_workspace_log.error("Failed to login user. db_driver log should provide more information.");
        return nullptr;
    }
    headers_ok = db->query_measurement_headers(user.get()) == db_result::ok;
    if (!headers_ok) {
        user->measurement_headers.clear();
        app_workspace_log.error("Failed to retrieve user measurement headers.");
    }
    return user;
}

// A name locked for too many wrong passwords (on any station): the error
// screen, and its password is not checked. The lock's table compares names as
// the users table does, so another spelling of a name (case, accents, trailing
// spaces) meets the same lock. A lock that cannot be read refuses too, with
// the failure's title and text: without the database nobody logs in anyway.
bool refused_for_guessing(app_workspace& ws, const char* username, const char* failure_title,
                          const char* failure_description) {
    double seconds_left = 0;
    if (!ws.db || ws.db->query_login_lock(username, seconds_left) != db_result::ok) {
        show_error(ws, failure_title, failure_description);
        return true;
    }
    if (seconds_left <= 0) return false;
    app_workspace_log.info("User login. {0} is locked for {1:.0f} s more; refused.", username, seconds_left);
    show_error(ws, "ERR_LOGIN_LOCKED", "ERR_LOGIN_LOCKED_DESC");
    return true;
}

// A name or card that found no active account: if it is a disabled one, says so in the log.
// The person sees what an unknown name or card shows.
void log_if_disabled(db_driver* db, const char* what, const char* username, unsigned char* serial = nullptr,
                     unsigned char serial_len = 0) {
    std::string disabled;
    if (db && db->query_disabled_username(disabled, username, serial, serial_len) == db_result::ok)
        app_workspace_log.info("{0}. The account {1} is disabled; refused.", what, disabled);
}

void count_wrong_password(app_workspace& ws, const char* username) {
    db_driver::login_failure counted;
    if (!ws.db || ws.db->record_login_failure(username, counted) != db_result::ok) {
        app_workspace_log.error("User login. The failed password for {0} could not be counted.", username);
        return;
    }
    if (counted.locked_now)
        app_workspace_log.warn("User login. Too many failed passwords for {0}; refusing it for {1:.0f} s.", username,
                               counted.lock_s);
}

}  // namespace

// An unknown name counts as a wrong password, so the guessing limit does not
// tell which names exist. A failed query counts as nothing.
int app_workspace::verify_user_cred() {
    if (refused_for_guessing(*this, login_username, "ERR_USER_CRED", "ERR_USER_CRED_GENERAL_DESC")) return 1;
    user_cred cred;
    const int found = db ? db->query_user_credentials(&cred, login_username) : db_result::failure;
    if (found == db_result::unexpected_row_count) {
        count_wrong_password(*this, login_username);
        show_error(*this, "ERR_USER_CRED", "ERR_USER_NOT_FOUND_DESC");
        return 1;
    }
    if (found != db_result::ok) {
        show_error(*this, "ERR_USER_CRED", "ERR_USER_CRED_GENERAL_DESC");
        return 1;
    }
    if (cred.status != 1) {
        app_workspace_log.info("User login. The account {0} is disabled; refused.", cred.username);
        count_wrong_password(*this, cred.username);
        show_error(*this, "ERR_USER_CRED", "ERR_USER_NOT_FOUND_DESC");
        return 1;
    }
    if (!verify_password(login_password, cred.password)) {
        count_wrong_password(*this, cred.username);
        show_error(*this, "ERR_USER_CRED", "ERR_USER_CRED_WRONG_DESC");
        return 1;
    }
    if (db->clear_login_failures(cred.username) != db_result::ok)
        app_workspace_log.warn("User login. The failed passwords of {0} could not be forgotten.", cred.username);
    stored_password_is_clear_text = !is_password_hash(cred.password);
    return 0;
}

void app_workspace::log_in_user_cred() {
    if (login_username[0] == '\0' || login_password[0] == '\0') {
        show_error(*this, "ERR_USER_LOGIN", "ERR_USER_CREDS_NOT_ENTERED");
        return;
    }
    if (verify_user_cred() != 0) {
        app_workspace_log.error("User login. Failed to verify credentials");
        return;
    }
    bool headers_ok = true;
    auto user = load_user(db.get(), login_username, nullptr, 0, headers_ok);
    if (!user) return;
    if (stored_password_is_clear_text) upgrade_clear_text_password(user->id);

    userspace = std::make_unique<user_workspace>(user.release());
    user_logged = true;
    clear_s1_buffers();
    screen_requests().refresh_all();
}

// A legacy row stored the password in clear: it was accepted once, now it is replaced by its hash.
void app_workspace::upgrade_clear_text_password(unsigned long user_id) {
    stored_password_is_clear_text = false;
    if (db->update_user_password(user_id, login_password) == db_result::ok)
        app_workspace_log.info("Stored password of user {0} replaced by its hash.", user_id);
    else
        app_workspace_log.warn("Failed to replace the clear-text password of user {0} by its hash.", user_id);
}

void app_workspace::login_subuser() {
    if (!has_user()) return;  // screen 1 offers the form only to a logged-in user
    if (subuser_username[0] == '\0') {
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_INPUT_EMPTY");
        return;
    }
    if (refused_for_guessing(*this, subuser_username, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_FAILED_TO_FETCH")) return;
    const int allowed = db ? db->can_login_subuser(subuser_username) : db_result::failure;
    if (allowed == db_result::unexpected_row_count) {
        log_if_disabled(db.get(), "Measured person", subuser_username);
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_NOT_FOUND");
        return;
    }
    if (allowed == db_result::role_too_high) {
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_ROLE_TOO_HIGH");
        return;
    }
    if (allowed != db_result::ok) {
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_FAILED_TO_FETCH");
        return;
    }
    bool headers_ok = true;
    auto subuser = load_user(db.get(), subuser_username, nullptr, 0, headers_ok);
    if (!subuser || !headers_ok) return;
    if (subuser->id == userspace->get_user_id()) {
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_SAME_USER");
        return;
    }
    userspace->set_subuser(subuser.release());
    screen_requests().refresh_all();
}

int app_workspace::log_in_user_rfid(rfid_reader::rfid_tag* card, bool as_subuser) {
    app_workspace_log.info("Loging in user through RFID. Querrying DB...");
    bool headers_ok = true;
    int looked_up = db_result::failure;
    auto user = load_user(db.get(), nullptr, card->serial, card->serial_len, headers_ok, &looked_up);
    if (looked_up == db_result::unexpected_row_count) {
        log_if_disabled(db.get(), as_subuser ? "Measured person by card" : "Login by card", nullptr, card->serial,
                        card->serial_len);
        card_notice.show("GT_CARD_NOT_KNOWN");
        return 1;
    }
    if (!user) {
        show_error(*this, "ERR_USER_CRED", "ERR_USER_CRED_GENERAL_DESC");
        return 1;
    }
    if (!as_subuser) {
        userspace = std::make_unique<user_workspace>(user.release());
        user_logged = true;
        screen_requests().refresh_all();
        app_workspace_log.info("Finished logging in user through RFID.");
        return 0;
    }
    if (!userspace || !userspace->has_user()) {
        app_workspace_log.error(
            "Cannot login \"subuser\", because user workspace isn't initialized. User isn't "
            "logged in? flag: user_logged: {0}",
            user_logged);
        return 1;
    }
    if (user->id == userspace->get_user_id()) {
        show_error(*this, "ERR_SUBUSER_LOGIN", "ERR_SUBUSER_SAME_USER");
        return 1;
    }
    userspace->set_subuser(user.release());
    screen_requests().refresh_all();
    app_workspace_log.info("Finished logging in subuser through RFID.");
    return 0;
}

void app_workspace::logout_subuser() {
    clear_s1_buffers();
    if (userspace) {
        userspace->set_subuser(nullptr);
        userspace->last_measurement.reset();
        userspace->picked_measurement.reset();
    }
    screen_requests().refresh_all();
}

void app_workspace::logoff_user() {
    logout_subuser();
    clear_session_screens();
    userspace.reset();
    user_logged = false;
    screen_requests().refresh_all();
    screen_requests().clear_history();
}
