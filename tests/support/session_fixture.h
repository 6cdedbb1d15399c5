#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/gui_test_host.h"
#include "tests/support/workspace_guard.h"

// The workspace on the test database with the station's screens: a nurse
// logged in by card and a patient named by card as the measured person.
class nurse_with_patient : public db_test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The error description on show, or "" when the error screen is not shown.
    std::string error_shown() const;
    user_cont& patient() const;

    static gui_test_host* host;
    std::optional<workspace_guard> restore;
    app_workspace* ws = nullptr;
    std::unique_ptr<screen_manager> mgr;
    unsigned long nurse_id = 0, patient_id = 0;
};
