#pragma once
#include <string>

#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/gui_fixture.h"

// The workspace on the test database with the station's screens: a nurse
// logged in by card and a patient named by card as the measured person.
class nurse_with_patient : public offscreen_screens<db_test> {
protected:
    void SetUp() override;

    // The error description on show, or "" when the error screen is not shown.
    std::string error_shown() const;
    user_cont& patient() const;

    app_workspace* ws = nullptr;
    unsigned long nurse_id = 0, patient_id = 0;
};
