#include "tests/support/session_fixture.h"

#include "app/records/user_workspace.h"
#include "gui/screens.h"
#include "tests/support/test_people.h"

gui_test_host* nurse_with_patient::host = nullptr;

void nurse_with_patient::SetUpTestSuite() { host = new gui_test_host(); }

void nurse_with_patient::TearDownTestSuite() {
    delete host;
    host = nullptr;
}

void nurse_with_patient::SetUp() {
    restore.emplace();
    db_test::SetUp();
    nurse_id = add_test_person(*db, test_nurse);
    patient_id = add_test_person(*db, test_patient);
    ws = app_workspace::get_instance().get();
    ws->db = std::move(db);
    mgr = make_screen_manager();
    ws->set_scr_mgr(mgr.get());
    rfid_reader::rfid_tag nurse = card_of(test_nurse), patient = card_of(test_patient);
    ASSERT_EQ(ws->log_in_user_rfid(&nurse, false), 0);
    ASSERT_EQ(ws->log_in_user_rfid(&patient, true), 0);
    err_desc.set_label("");
}

void nurse_with_patient::TearDown() {
    restore.reset();
    db_test::TearDown();
}

std::string nurse_with_patient::error_shown() const { return mgr->get_selected_screen() == 0 ? err_desc.text : ""; }

user_cont& nurse_with_patient::patient() const { return *ws->get_userspace()->get_measured_user(); }
