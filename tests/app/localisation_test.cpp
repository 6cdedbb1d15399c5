#include "app/workspace/localisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/dictionary/dictionary_keys.h"
#include "app/workspace/app_workspace.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/workspace_guard.h"

namespace fs = std::filesystem;

namespace {

std::string source_dir() {
    const char* dir = std::getenv("STATION_SOURCE_DIR");
    return dir ? dir : ".";
}

TEST(dictionary_file, lines_become_trimmed_entries) {
    const std::string long_key = "SCREEN_" + std::string(300, 'K');
    const std::string long_text = std::string(300, 't') + " # ; = end";
    temp_dir dir;
    const std::string path = dir.write("dictionary_xx",
                                       "  GT_YES =  Yes  \n"
                                       "FORMULA=a=b = c\r\n"
                                       "GT_NO=No\r\n"
                                       "GT_YES=Second\n"
                                       "\n"
                                       "a note without equals\n" +
                                           long_key + " = " + long_text + "\n");
    dictionary dict;
    ASSERT_TRUE(read_dictionary_file(path, dict));
    EXPECT_EQ(dict.at(long_key), long_text);  // lines are read whole, however long
    EXPECT_EQ(dict.at("GT_YES"), "Yes");      // first line of a key wins
    EXPECT_EQ(dict.at("FORMULA"), "a=b = c");
    EXPECT_EQ(dict.at("GT_NO"), "No");  // no carriage return left
    EXPECT_EQ(dict.at("a note without equals"), "a note without equals");
    EXPECT_EQ(dict.count(""), 1u);
}

TEST(dictionary_file, missing_file_is_reported) {
    dictionary dict;
    EXPECT_FALSE(read_dictionary_file("/nonexistent/dictionary_en", dict));
}

class dictionary_load : public testing::Test {
protected:
    void SetUp() override { app_workspace::get_instance()->config->lang_path = dir.path() + "/"; }
    workspace_guard restore;
    temp_dir dir;
};

TEST_F(dictionary_load, missing_language_fails_with_critical_message) {
    auto& conf = *app_workspace::get_instance()->config;
    conf.default_lang = conf.current_lang = "zz";
    log_capture log;
    EXPECT_EQ(load_default_dict(), 1);
    EXPECT_TRUE(log.contains(spdlog::level::critical, "localisation.cpp - Failed to load default language dictionary"));
}

TEST_F(dictionary_load, lookup_fills_labels_and_falls_back_to_the_key) {
    auto& ws = *app_workspace::get_instance();
    ws.config->default_lang = ws.config->current_lang = "t1";
    dir.write("dictionary_t1", "GT_ROLE_1=Patient\nGT_MONTH_12=December\n");
    ASSERT_EQ(load_default_dict(), 0);

    EXPECT_STREQ(get_localized_text("GT_ROLE_1"), "Patient");
    EXPECT_STREQ(ws.role_names[0], "Patient");
    EXPECT_STREQ(ws.month_names[11], "December");

    log_capture log;
    const char* key = "NO_SUCH_KEY";
    EXPECT_EQ(get_localized_text(key), key);  // the key pointer itself
    get_localized_text(key);
    EXPECT_EQ(log.count("localisation.cpp - Failed to find localisation NO_SUCH_KEY key for currently selected "
                        "language.Using key instead."),
              2);
}

// Every shipped dictionary defines every key the station looks up.
TEST(shipped_dictionaries, define_every_key) {
    int languages = 0;
    for (const auto& entry : fs::directory_iterator(source_dir() + "/languages")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dictionary_", 0) != 0) continue;
        ++languages;
        dictionary dict;
        ASSERT_TRUE(read_dictionary_file(entry.path().string(), dict));
        for (const char* key : dictionary_keys) {
            const auto found = dict.find(key);
            EXPECT_TRUE(found != dict.end() && !found->second.empty()) << name << " lacks " << key;
        }
    }
    EXPECT_GE(languages, 2);
}

// The key list covers every literal key the sources look up, or hand to a
// notice that looks it up when drawn.
TEST(shipped_dictionaries, key_list_covers_the_sources) {
    const std::set<std::string> known(dictionary_keys.begin(), dictionary_keys.end());
    const std::regex lookup(R"((?:get_localized_text|notice\.show)\(\s*"([^"]+)\"\s*\))");
    for (const char* folder : {"app", "gui", "input", "measuring", "db", "spi", "sim"}) {
        const fs::path root = fs::path(source_dir()) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator it(s.begin(), s.end(), lookup), end; it != end; ++it)
                EXPECT_TRUE(known.count((*it)[1].str())) << entry.path() << " looks up " << (*it)[1].str();
        }
    }
}

}  // namespace
