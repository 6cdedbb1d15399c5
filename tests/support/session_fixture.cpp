/*
 * Before each test, stores a nurse and a patient in the test database, hands the database to the
 * workspace, builds the screens and logs both in by card.
 */
#include "tests/support/session_fixture.h"

#include "app/records/user_workspace.h"
#include "gui/screens.h"
#include "tests/support/test_people.h"

void nurse_with_patient::SetUp() {
    offscreen_screens::SetUp();
    nurse_id = add_test_person(*db, test_nurse);
    patient_id = add_test_person(*db, test_patient);
    ws = app_workspace::get_instance().get();
    // The fixture's db is empty after this move, so both people are added before it.
    ws->db = std::move(db);
    use_screens();
    rfid_reader::rfid_tag nurse = card_of(test_nurse), patient = card_of(test_patient);
    ASSERT_EQ(ws->log_in_user_rfid(&nurse, false), 0);
    ASSERT_EQ(ws->log_in_user_rfid(&patient, true), 0);
    // A blank label lets error_shown report only errors the test causes.
    err_desc.set_label("");
}

std::string nurse_with_patient::error_shown() const { return mgr->get_selected_screen() == 0 ? err_desc.text : ""; }

user_cont& nurse_with_patient::patient() const { return *ws->get_userspace()->get_measured_user(); }
