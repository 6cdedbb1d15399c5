/*
 * Writes every main_config setting as spdlog debug lines, grouped by file section. Where a setting
 * is resolved from others, the resolved form is printed: the outbox path through outbox_path_of,
 * the host order through parse_db_hosts, and the TLS mode through effective_ssl_mode. The SPI
 * blocks of both devices share one local printer.
 */
#include "app/config/print_config.h"

#include <spdlog/spdlog.h>

#include "app/config/main_config.h"
#include "db/db_hosts.h"
#include "db/db_tls.h"

// The configuration dump at debug level. The database password is masked:
// a secret in a log is a leak.
void print_config(const main_config& c) {
    spdlog::debug("========== (debug) config file start ==========");
    spdlog::debug("general settings:");
    spdlog::debug("\tdebug_screens: {0}", c.debug_screens);
    spdlog::debug("\tfonts_path: {0}", c.fonts_path);
    spdlog::debug("\tfont: {0}", c.font);
    spdlog::debug("\tlang_path: {0}", c.lang_path);
    spdlog::debug("\tavailable_langs:");
    for (std::size_t i = 0; i < c.available_langs.size(); ++i)
        spdlog::debug("\t\topt {0}: {1}", i, c.available_langs[i]);
    spdlog::debug("\tdefault_lang: {0}", c.default_lang);
    spdlog::debug("\tcurrent_lang: {0}", c.current_lang);
    spdlog::debug("\tauto_logout_s: {0}", c.auto_logout_s);
    spdlog::debug("\tstable_grams: {0}", c.stable_grams);
    spdlog::debug("\tmin_weight_grams: {0}", c.min_weight_grams);
    // The resolved path is printed, so an empty outbox_path shows the outbox.sqlite default beside
    // the optional file.
    spdlog::debug("\toutbox_path: {0}", outbox_path_of(c));
    spdlog::debug("\tfhir_identifier_system: {0}", c.fhir_identifier_system);
    // One printer for both SPI devices keeps their blocks alike. Mode and bits are cast to
    // unsigned so they print as integers whatever their stored type.
    const auto print_spi = [](const char* title, const std::string& dev, const spi_config_t& spi) {
        spdlog::debug(title);
        spdlog::debug("\tdev: {0}", dev);
        spdlog::debug("\tmode: {0}", static_cast<unsigned>(spi.mode));
        spdlog::debug("\tbits: {0}", static_cast<unsigned>(spi.bits));
        spdlog::debug("\tspeed: {0}", spi.speed);
        spdlog::debug("\tdelay: {0}", spi.delay);
    };
    print_spi("spi keyboard settings:", c.kb_dev, *c.kb_spi_config);
    print_spi("spi rfid settings:", c.rfid_dev, *c.rfid_spi_config);
    spdlog::debug("database settings:");
    spdlog::debug("\thost: {0}", c.db.host);
    // A port of 0 is passed as 3306, MySQL's default. The order is printed only when the host text
    // parses and names more than one host; a single host is already shown on the line above.
    if (const auto hosts = parse_db_hosts(c.db.host, c.db.port == 0 ? 3306 : c.db.port); hosts && hosts->size() > 1)
        spdlog::debug("\t\ttried in this order: {0}", describe_db_hosts(*hosts));
    spdlog::debug("\tuser: {0}", c.db.user);
    // An empty password prints empty, so the log still shows whether one is set.
    spdlog::debug("\tpassword: {0}", c.db.password.empty() ? "" : "********");
    spdlog::debug("\tdatabase: {0}", c.db.database);
    spdlog::debug("\tport: {0}", c.db.port);
    spdlog::debug("\tsocket: {0}", c.db.socket);
    spdlog::debug("\tclientflags: {0}", c.db.clientflags);
    spdlog::debug("\tquery_timeout: {0} s", c.db.query_timeout);
    spdlog::debug("\tssl_ca: {0}", c.db.ssl_ca);
    spdlog::debug("\tssl_cert: {0}", c.db.ssl_cert);
    spdlog::debug("\tssl_key: {0}", c.db.ssl_key);
    // Printed as effective_ssl_mode derives it from all the database settings, not as a raw field.
    spdlog::debug("\tssl_mode: {0}", ssl_mode_name(effective_ssl_mode(c.db)));
    spdlog::debug("\twait_at_start: {0}", c.db_wait_at_start);
    spdlog::debug("hx711 settings:");
    spdlog::debug("\tdata pin: {0}", c.data_pin);
    spdlog::debug("\tclock pin: {0}", c.clock_pin);
    spdlog::debug("\trate: {0}", c.rate);
    spdlog::debug("\tref unit: {0}", c.ref_unit);
    spdlog::debug("\tref unit thousandths: {0}", c.ref_unit_thousandths);
    spdlog::debug("\toffset: {0}", c.offset);
    // Only the control channel's two fields are listed; the simulated cell's zero, scale, noise,
    // seed and load are not.
    spdlog::debug("simulation settings:");
    spdlog::debug("\tcontrol_socket: {0}", c.sim.control_socket);
    spdlog::debug("\tcontrol_on_real_devices: {0}", c.sim.control_on_real_devices);
    spdlog::debug("========== (debug) config file end   ==========");
}
