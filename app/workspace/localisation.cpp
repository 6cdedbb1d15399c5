/*
 * Loads the default or the current language's dictionary from the configured language directory
 * and chooses which one lookups use. Both loads share one helper: when the file is not read it
 * logs a critical line and returns 1, otherwise it refills the workspace labels and returns 0.
 */
#include "app/workspace/localisation.h"

#include "app/config/main_config.h"
#include "app/logging/module_log.h"
#include "app/workspace/app_workspace.h"

namespace {

constexpr module_log localisation_log{"localisation.cpp"};

int load_dict(const std::string& lang, dictionary& into, const char* failure_message) {
    const auto& conf = *app_workspace::get_instance()->config;
    // The file name is the language appended to "dictionary_", so a language "de" reads lang_path
    // + "dictionary_de".
    if (!read_dictionary_file(conf.lang_path + "dictionary_" + lang, into)) {
        localisation_log.critical("{}", failure_message);
        return 1;
    }
    app_workspace::get_instance()->init_labels();
    return 0;
}

}  // namespace

int load_default_dict() {
    const auto& conf = *app_workspace::get_instance()->config;
    return load_dict(conf.default_lang, default_dict, "Failed to load default language dictionary");
}

int load_current_dict() {
    const auto& conf = *app_workspace::get_instance()->config;
    return load_dict(conf.current_lang, current_dict, "Failed to load current language dictionary");
}

const dictionary& dictionary_in_use() {
    const auto& conf = *app_workspace::get_instance()->config;
    // When both settings name the same language, current_dict is never consulted.
    return conf.current_lang == conf.default_lang ? default_dict : current_dict;
}
