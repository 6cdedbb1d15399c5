#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "spi/rfid_reader.h"

// Everything that belongs to one login: the logged-in user, the person being
// measured (the sub-user; none = the user measures themself) and the
// measurements on show. Created at login, destroyed at logout.
class user_workspace {
public:
    // Takes ownership of `user`; starts with a fresh last and picked measurement.
    explicit user_workspace(user_cont* user);
    ~user_workspace();
    user_workspace(const user_workspace&) = delete;
    user_workspace& operator=(const user_workspace&) = delete;

    bool has_user() const { return static_cast<bool>(user); }
    bool has_subuser() const { return static_cast<bool>(measured_user); }
    // Replaces (and destroys) the measured person; nullptr clears it. The last
    // and picked measurements (and the parts on show) were the previous
    // person's: they start fresh, so no figure shows under another's name.
    void set_subuser(user_cont* subuser);

    user_cont* get_user() const { return user.get(); }
    unsigned long get_user_id() const { return logged_user().id; }
    const std::string& get_username() const { return logged_user().username; }
    const std::string& get_name() const { return logged_user().name; }
    const std::string& get_lastname() const { return logged_user().lastname; }
    const std::string& get_description() const { return logged_user().description; }
    std::uint8_t get_role() const { return logged_user().role; }
    // Display text of the user's role ("GT_USER_ROLE_ERR" for an unknown role).
    const char* get_role_string() const;
    std::pair<const unsigned char*, std::uint8_t> get_rfid_serial() const {
        return {logged_user().rfid_serial, logged_user().rfid_ser_len};
    }
    // 0 when the tag's serial equals the user's (length and bytes), else 1.
    int compare_rfid_serials(const rfid_reader::rfid_tag* tag) const;

    // The measured person when there is one, else the user.
    user_cont* get_measured_user() const { return measured_user ? measured_user.get() : user.get(); }
    unsigned long get_measured_id() const { return get_measured_user()->id; }
    const std::string& get_measured_username() const { return get_measured_user()->username; }
    std::vector<std::unique_ptr<measurement_header>>& get_user_measur_headers() const {
        return get_measured_user()->measurement_headers;
    }

    measurement* get_last_hx_measuring() const { return last_measurement.get(); }
    measurement* get_picked_hx_measuring() const { return picked_measurement.get(); }
    // Replaces (and destroys) the picked measurement.
    void set_picked_hx_measuring(std::unique_ptr<measurement> m) { picked_measurement = std::move(m); }

    // A fresh last measurement filled from a finished run, as measurement::init_measuring.
    void init_measured(std::vector<double> values, tm* start, tm* end, unsigned long length);

    std::unique_ptr<user_cont> measured_user;
    std::unique_ptr<measurement> last_measurement;
    std::unique_ptr<measurement> picked_measurement;
    std::vector<measurement> continuous_parts;  // of the continuous measurement on show, without samples
    std::unique_ptr<measurement> working_measurement;
    std::unique_ptr<user_cont> user;

private:
    // The logged-in user; throws std::logic_error when the workspace was made without one.
    const user_cont& logged_user() const;
};
