#include <fmt/format.h>
#include <ini.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/config/config_loader.h"
#include "app/config/config_log.h"
#include "app/config/ini_text.h"
#include "app/config/main_config.h"
#include "db/db_hosts.h"
#include "db/db_tls.h"

namespace {

constexpr const char* k_init_int_default = "Initializing int with default value.";
constexpr int k_int_max = 2147483647;
constexpr const char* k_utf8_bom = "\xEF\xBB\xBF";

void ensure_trailing_slash(std::string& path) {
    if (path.empty() || path.back() != '/') path += '/';
}

// Where a key line came from, for messages a person fixes the file by.
std::string where(const config_loader::ini_key& k) {
    if (k.file.empty()) return "[" + k.section + "] " + k.key;
    return fmt::format("{0}, line {1}: [{2}] {3}", k.file, k.line, k.section, k.key);
}

// A number key; on the fallback the key is named, since the parse errors alone do not say which.
int read_int(const config_loader::ini_key& k, int* out, int fallback, int max) {
    const int rv = config_loader::parse_and_init_int(k.value.c_str(), out, fallback, max);
    if (rv != 0)
        config_loader_log.warn("{0} = \"{1}\" is not a whole number of at most {2}; {3} is used instead.", where(k),
                               k.value, max, fallback);
    return rv;
}

// An integer key stored through a narrower field.
template <typename Field>
void set_int(Field& field, const config_loader::ini_key& k, int fallback, int max) {
    int parsed = 0;
    read_int(k, &parsed, fallback, max);
    field = static_cast<Field>(parsed);
}

// A decimal key: what the standard conversion reads, named when that is not the whole text.
double read_double(const config_loader::ini_key& k) {
    char* end = nullptr;
    const double number = std::strtod(k.value.c_str(), &end);
    if (end == k.value.c_str() || *end != '\0')
        config_loader_log.warn("{0} = \"{1}\" is not a number; {2} is used.", where(k), k.value, number);
    return number;
}

struct key_rule {
    const char* section;
    const char* key;
    std::function<void(main_config&, const config_loader::ini_key&)> apply;
};

// The database account: a key left out keeps its default, but a key written
// with no value is a mistake that would log in as someone else.
bool is_required_when_given(const key_rule& rule) {
    const std::string_view section = rule.section, key = rule.key;
    return section == "database" && (key == "user" || key == "password");
}

const std::vector<key_rule>& key_rules() {
    static const std::vector<key_rule> rules = {
        {"general", "debug_screens",
         [](main_config& c, const config_loader::ini_key& k) { c.debug_screens = ini_text::to_bool(k.value, false); }},
        {"general", "optional_config_path",
         [](main_config& c, const config_loader::ini_key& k) {
             const std::string parsed = ini_text::unquote(k.value);
             if (!parsed.empty()) c.optional_config_path = parsed;
         }},
        {"general", "outbox_path",
         [](main_config& c, const config_loader::ini_key& k) { c.outbox_path = ini_text::unquote(k.value); }},
        {"general", "init_failure_quit",
         [](main_config& c, const config_loader::ini_key& k) {
             c.init_failure_quit = ini_text::to_bool(k.value, false);
         }},
        {"general", "fonts_path",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.fonts_path, k.value, "fonts/");
             ensure_trailing_slash(c.fonts_path);
         }},
        {"general", "log_debug",
         [](main_config& c, const config_loader::ini_key& k) { c.log_debug = ini_text::to_bool(k.value, false); }},
        {"general", "font",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.font, k.value, "09809_COURIER.ttf");
         }},
        {"general", "lang_path",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.lang_path, k.value, "languages/");
             ensure_trailing_slash(c.lang_path);
         }},
        {"general", "available_langs",
         [](main_config& c, const config_loader::ini_key& k) {
             for (auto& lang : ini_text::split_list(k.value)) c.available_langs.push_back(lang);
         }},
        {"general", "default_lang",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.default_lang, k.value, "en");
             c.current_lang = c.default_lang;
         }},
        {"general", "auto_logout_s",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.auto_logout_s, k, 300, k_int_max); }},
        {"general", "stable_grams",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.stable_grams, k, 100, k_int_max); }},
        {"general", "min_weight_grams",
         [](main_config& c, const config_loader::ini_key& k) {
             set_int(c.min_weight_grams, k, 2000, k_int_max);
             // Below 0 nothing would ever be refused: 0 is how the check is turned off.
             if (c.min_weight_grams < 0) {
                 config_loader_log.info("{}", k_init_int_default);
                 c.min_weight_grams = 2000;
             }
         }},
        {"general", "fhir_identifier_system",
         [](main_config& c, const config_loader::ini_key& k) {
             c.fhir_identifier_system = ini_text::unquote(k.value);
         }},

        {"spi.keyboard", "dev",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.kb_dev, k.value, "/dev/spidev0.1");
         }},
        {"spi.keyboard", "mode",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.kb_spi_config->mode, k, 0, 255); }},
        {"spi.keyboard", "bits",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.kb_spi_config->bits, k, 8, 255); }},
        {"spi.keyboard", "speed",
         [](main_config& c, const config_loader::ini_key& k) {
             set_int(c.kb_spi_config->speed, k, 500000, k_int_max);
         }},
        {"spi.keyboard", "delay",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.kb_spi_config->delay, k, 0, 65535); }},

        {"spi.rfid", "dev",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.rfid_dev, k.value, "/dev/spidev0.0");
         }},
        {"spi.rfid", "mode",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.rfid_spi_config->mode, k, 0, 255); }},
        {"spi.rfid", "bits",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.rfid_spi_config->bits, k, 8, 255); }},
        {"spi.rfid", "speed",
         [](main_config& c, const config_loader::ini_key& k) {
             set_int(c.rfid_spi_config->speed, k, 1000000, k_int_max);
         }},
        {"spi.rfid", "delay",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.rfid_spi_config->delay, k, 0, 65535); }},

        // One host or a list of them; a list the driver cannot read is named
        // here, where the person who wrote it looks.
        {"database", "host",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.db.host, k.value, "localhost");
             std::string error;
             if (!parse_db_hosts(c.db.host, 3306, &error))
                 config_loader_log.warn("{0} = \"{1}\" is not a host list: {2}; the station cannot connect.", where(k),
                                        k.value, error);
         }},
        {"database", "user",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.db.user, k.value, "pi");
         }},
        {"database", "password",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.db.password, k.value, "quartzite");
         }},
        {"database", "database",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.db.database, k.value, "vagora");
         }},
        {"database", "port",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.db.port, k, 3306, 65535); }},
        // Seconds a statement may go unanswered; 0 = no limit.
        {"database", "query_timeout",
         [](main_config& c, const config_loader::ini_key& k) {
             int seconds = 10;
             read_int(k, &seconds, 10, 3600);
             c.db.query_timeout = static_cast<unsigned int>(seconds < 0 ? 10 : seconds);
         }},
        // No server at start: wait for one (yes) or end with its exit code (no).
        {"database", "wait_at_start",
         [](main_config& c, const config_loader::ini_key& k) {
             c.db_wait_at_start = ini_text::to_bool(k.value, false);
         }},
        {"database", "ssl_ca",
         [](main_config& c, const config_loader::ini_key& k) { c.db.ssl_ca = ini_text::unquote(k.value); }},
        {"database", "ssl_cert",
         [](main_config& c, const config_loader::ini_key& k) { c.db.ssl_cert = ini_text::unquote(k.value); }},
        {"database", "ssl_key",
         [](main_config& c, const config_loader::ini_key& k) { c.db.ssl_key = ini_text::unquote(k.value); }},
        // An unknown mode is kept as such: the driver then refuses to connect
        // rather than guess how much protection was meant.
        {"database", "ssl_mode",
         [](main_config& c, const config_loader::ini_key& k) {
             c.db.ssl_mode = parse_ssl_mode(ini_text::unquote(k.value)).value_or(db_ssl_mode::invalid);
         }},

        {"hx711", "data_pin",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.data_pin, k, 25, k_int_max); }},
        {"hx711", "clock_pin",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.clock_pin, k, 18, k_int_max); }},
        {"hx711", "rate", [](main_config& c, const config_loader::ini_key& k) { set_int(c.rate, k, 80, k_int_max); }},
        {"hx711", "gpiochip",
         [](main_config& c, const config_loader::ini_key& k) {
             config_loader::parse_and_init_str(c.gpiochip, k.value, "/dev/gpiochip0");
         }},

        {"simulation", "control_socket",
         [](main_config& c, const config_loader::ini_key& k) { c.sim.control_socket = ini_text::unquote(k.value); }},
        {"simulation", "control_on_real_devices",
         [](main_config& c,
            const config_loader::ini_key& k) { c.sim.control_on_real_devices = ini_text::to_bool(k.value, false); }},
        {"simulation", "zero_counts",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.sim.zero_counts, k, 0, k_int_max); }},
        {"simulation", "counts_per_gram",
         [](main_config& c, const config_loader::ini_key& k) { c.sim.counts_per_gram = read_double(k); }},
        {"simulation", "noise_counts",
         [](main_config& c, const config_loader::ini_key& k) { c.sim.noise_counts = read_double(k); }},
        {"simulation", "seed",
         [](main_config& c, const config_loader::ini_key& k) { set_int(c.sim.seed, k, 1, k_int_max); }},
        {"simulation", "load_grams",
         [](main_config& c, const config_loader::ini_key& k) { c.sim.load_grams = read_double(k); }},
    };
    return rules;
}

bool known_section(const std::string& normalised) {
    for (const auto& rule : key_rules())
        if (normalised == rule.section) return true;
    return false;
}

// Feeds the file to the INI parser one line at a time, after a pass of our own:
// - leading white space and a UTF-8 byte order mark are dropped (an indented key is
//   a key, never a continuation of the previous value);
// - ";" and "#" outside quotes start a comment, on a line of its own or after a value
//   (the parser alone knows only ";", and only after white space, even inside quotes);
// - a key line reaches the parser as "name=" only: its value waits here for the key's
//   callback, which the parser makes before it asks for the next line. Values of any
//   length are so read whole, past the parser's fixed line buffer.
// A section or key name too long for that buffer would come back cut, so the file is
// refused instead, naming the line.
struct line_feeder {
    std::string path;
    std::vector<std::string> lines;
    std::size_t next = 0;
    main_config* conf = nullptr;
    std::string value;  // of the key line handed out last
    bool refused = false;

    static char* read(char* str, int num, void* stream) {
        auto* self = static_cast<line_feeder*>(stream);
        if (self->refused || self->next >= self->lines.size() || num < 2) return nullptr;
        const std::size_t line_number = self->next + 1;
        std::string line = self->lines[self->next++];
        if (line_number == 1 && line.rfind(k_utf8_bom, 0) == 0) line.erase(0, std::strlen(k_utf8_bom));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t\v\f");
        line = first == std::string::npos ? std::string() : line.substr(first);

        // Every node the file yields (a comment too) leaves the reference unit at its
        // built-in value; only the optional calibration file changes it afterwards.
        if (ini_text::classify_line(line) != ini_text::line_kind::blank) self->conf->ref_unit = -254817;

        line = ini_text::strip_comment(line);
        std::string fed;
        switch (ini_text::classify_line(line)) {
            case ini_text::line_kind::section: {
                fed = line;
                // A misspelt section would leave its keys at their defaults without a word.
                const std::string name = line.substr(1, line.find(']') - 1);
                if (!known_section(ini_text::normalise_section_path(name)))
                    config_loader_log.warn("{0}, line {1}: unknown section [{2}]; its keys are ignored.", self->path,
                                           line_number, name);
                break;
            }
            case ini_text::line_kind::key: {
                const auto delimiter = line.find_first_of("=:");
                fed = line.substr(0, delimiter + 1);
                const auto value_start = line.find_first_not_of(" \t\v\f", delimiter + 1);
                self->value = value_start == std::string::npos ? std::string() : line.substr(value_start);
                break;
            }
            case ini_text::line_kind::unknown:
                config_loader_log.error("Couldn't determine type of config line. Key: {0}, Value: {1}", line, "");
                break;
            default:
                break;
        }
        const std::size_t room = static_cast<std::size_t>(num) - 2;  // the line end and the terminator
        if (fed.size() > room) {
            config_loader_log.error(
                "{0}, line {1}: section header or key name too long to read ({2} characters, at "
                "most {3}). Refusing the file.",
                self->path, line_number, fed.size(), room);
            self->refused = true;
            return nullptr;
        }
        std::memcpy(str, fed.data(), fed.size());
        str[fed.size()] = '\n';
        str[fed.size() + 1] = '\0';
        return str;
    }
};

int on_key(void* user, const char* section, const char* name, const char*) {
    auto* feeder = static_cast<line_feeder*>(user);
    // The parser reports a key before it asks for the next line: the line handed out last is the key's.
    if (config_loader::parse_and_init(
            {section ? section : "", name ? name : "", feeder->value, feeder->path, feeder->next}, *feeder->conf) != 0)
        feeder->refused = true;
    return 1;
}

}  // namespace

int config_loader::load_main_config_ini(const char* path, main_config& conf) {
    std::ifstream file(path ? path : "");
    if (!file) {
        config_loader_log.critical("Failed to read main configuration file (app_config.conf)");
        return 1;
    }
    line_feeder feeder;
    feeder.path = path;
    feeder.conf = &conf;
    for (std::string line; std::getline(file, line);) feeder.lines.push_back(line);
    if (file.bad()) {
        config_loader_log.critical("Failed to read main configuration file (app_config.conf)");
        return 1;
    }
    // Syntax errors are reported line by line by the feeder; the parser's own error
    // count is not a reason to fail the load.
    ini_parse_stream(&line_feeder::read, &feeder, &on_key, &feeder);
    if (feeder.refused) {
        config_loader_log.critical("Failed to read main configuration file (app_config.conf)");
        return 1;
    }
    return 0;
}

int config_loader::parse_and_init(const ini_key& line, main_config& conf) {
    if (line.section.empty()) {
        config_loader_log.warn("{0}: key outside any section; ignored.", where(line));
        return 0;
    }
    const std::string section = ini_text::normalise_section_path(line.section);
    for (const auto& rule : key_rules()) {
        if (section == rule.section && ini_text::key_equals(line.key, rule.key)) {
            if (is_required_when_given(rule) && ini_text::unquote(line.value).empty()) {
                config_loader_log.critical("{0} is empty; the station has no database account without it.",
                                           where(line));
                return 1;
            }
            rule.apply(conf, line);
            return 0;
        }
    }
    // The keys of an unknown section were reported with its header.
    if (known_section(section)) config_loader_log.warn("{0}: unknown key; ignored.", where(line));
    return 0;
}

int config_loader::parse_and_init_str(std::string& out, const std::string& value, const char* fallback) {
    const std::string parsed = ini_text::unquote(value);
    if (parsed.empty()) {
        config_loader_log.info("Initializing string with default value.");
        out = fallback;
    } else {
        out = parsed;
    }
    return 0;
}

int config_loader::parse_and_init_int(const char* value, int* out, int fallback, int max) {
    int number = 0;
    if (parse_int(value, &number) != 0) {
        config_loader_log.info("{}", k_init_int_default);
        *out = fallback;
        return 1;
    }
    if (number > max) {
        config_loader_log.info("Initializing int with default value due to overflow.");
        *out = fallback;
        return 1;
    }
    *out = number;
    return 0;
}
