#pragma once

// The logged-in user and the measured person. (Filled in with the user records.)
class user_workspace {
public:
    bool has_user() const { return false; }
};
