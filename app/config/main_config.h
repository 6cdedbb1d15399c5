#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/db_driver_conf.h"
#include "spi/spi_config.h"

// Every setting of the main configuration file. Created zeroed by the workspace
// and filled only by config_loader; read-only once start-up is over.
struct main_config {
    std::string optional_config_path;
    std::string outbox_path;  // empty: outbox.sqlite beside the optional file (see outbox_path_of)
    std::string fonts_path;   // ends with "/" once set
    std::string font;
    std::string lang_path;  // ends with "/" once set
    std::string default_lang;
    std::string current_lang;  // copied from default_lang whenever that key is read
    std::vector<std::string> available_langs;
    bool debug_screens = false;
    bool log_debug = false;
    bool init_failure_quit = false;
    int auto_logout_s = 300;  // inactivity logout after this many seconds; 0 = off
    int stable_grams = 100;   // screen 2 marks a weight stable below this spread over 1 s; 0 = no mark
    // A measuring run whose median is below this many grams weighed nothing and
    // stores nothing; 0 = no check. Tare and calibration are not checked.
    int min_weight_grams = 2000;
    // Identifier system under which exported patients carry their user name.
    std::string fhir_identifier_system = "urn:weighing-station:username";

    std::string kb_dev;
    std::unique_ptr<spi_config_t> kb_spi_config = std::make_unique<spi_config_t>();
    std::string rfid_dev;
    std::unique_ptr<spi_config_t> rfid_spi_config = std::make_unique<spi_config_t>();

    int data_pin = 0;
    int clock_pin = 0;
    int rate = 0;
    int ref_unit = 0;              // raw counts per gram, whole
    int ref_unit_thousandths = 0;  // added to ref_unit in thousandths of a count (see reference_unit)
    int offset = 0;
    std::string gpiochip = "/dev/gpiochip0";  // "sim" selects the simulated chip

    db_driver_conf db;
    // With no database server answering at start, the station shows that it
    // waits and tries again every few seconds instead of ending.
    bool db_wait_at_start = false;

    // [simulation]: the simulated devices and their control channel (desk and test runs).
    struct simulation {
        std::string control_socket;  // UNIX socket path of the control channel; empty = none
        // The channel presses keys and taps cards: opened on real devices only for a test rig.
        bool control_on_real_devices = false;
        int zero_counts = 0;           // raw reading of the empty simulated load cell
        double counts_per_gram = 0.0;  // raw counts per gram of load
        double noise_counts = 0.0;     // standard deviation of the reading's noise
        unsigned int seed = 1;         // seed of the noise source
        double load_grams = 0.0;       // load on the cell at start
    } sim;
};

// The outbox file of the station that `conf` configures: [general]
// outbox_path, else outbox.sqlite in the optional file's folder (the working
// folder when there is none). station-db finds the station's outbox by it.
inline std::string outbox_path_of(const main_config& conf) {
    if (!conf.outbox_path.empty()) return conf.outbox_path;
    return (std::filesystem::path(conf.optional_config_path).parent_path() / "outbox.sqlite").string();
}
