/*
 * Tests reading dictionary files, loading the default language, looking up text with fallback to
 * the key, and agreement between the sources, the key list and the shipped language files.
 * named_keys scans source text for keys (literals in key-taking calls, in key tables or shaped
 * like keys) and reports each one with its line, and keys_missing_from compares such keys against
 * a dictionary. The shipped_dictionaries tests read the real tree under STATION_SOURCE_DIR, which
 * defaults to the current directory, so they fail when a source names a key that the list or a
 * language lacks.
 */
#include "app/workspace/localisation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/dictionary/dictionary_keys.h"
#include "app/workspace/app_workspace.h"
#include "tests/app/named_keys.h"
#include "tests/support/case_name.h"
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
    // A 300-character key and text show that lines have no length limit; the text holds #, ; and =
    // to show they are neither comment marks nor separators once the first = has split the line.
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
    // Expected from the file: both sides are trimmed, the first = splits the line, CR is dropped,
    // a repeated key keeps its first text, a line without = maps to itself and the blank line
    // gives an entry under the empty key.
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
    // Language files are looked up in the temporary folder; the trailing slash is needed because
    // the path is joined directly to the file name.
    void SetUp() override { app_workspace::get_instance()->config->lang_path = dir.path() + "/"; }
    workspace_guard restore;
    temp_dir dir;
};

TEST_F(dictionary_load, missing_language_fails_with_critical_message) {
    auto& conf = *app_workspace::get_instance()->config;
    // No dictionary_zz exists, so loading fails with 1 and a critical log line.
    conf.default_lang = conf.current_lang = "zz";
    log_capture log;
    EXPECT_EQ(load_default_dict(), 1);
    EXPECT_TRUE(log.contains(spdlog::level::critical, "localisation.cpp - Failed to load default language dictionary"));
}

TEST_F(dictionary_load, lookup_fills_labels_and_falls_back_to_the_key) {
    auto& ws = *app_workspace::get_instance();
    ws.config->default_lang = ws.config->current_lang = "t1";
    // Loading also fills the workspace's label arrays: GT_ROLE_1 goes to role_names[0] and
    // GT_MONTH_12 to month_names[11].
    dir.write("dictionary_t1", "GT_ROLE_1=Patient\nGT_MONTH_12=December\n");
    ASSERT_EQ(load_default_dict(), 0);

    EXPECT_STREQ(get_localized_text("GT_ROLE_1"), "Patient");
    EXPECT_STREQ(ws.role_names[0], "Patient");
    EXPECT_STREQ(ws.month_names[11], "December");

    log_capture log;
    const char* key = "NO_SUCH_KEY";
    // The fallback returns the very pointer passed in, so EXPECT_EQ compares addresses; each
    // failed lookup logs again, which gives two lines for two calls.
    EXPECT_EQ(get_localized_text(key), key);  // the key pointer itself
    get_localized_text(key);
    EXPECT_EQ(log.count("localisation.cpp - Failed to find localisation NO_SUCH_KEY key for currently selected "
                        "language.Using key instead."),
              2);
}

// Every shipped dictionary defines every key the station looks up.
TEST(shipped_dictionaries, define_every_key) {
    int languages = 0;
    // rfind with position 0 is a prefix test, so only files named dictionary_* count as languages.
    for (const auto& entry : fs::directory_iterator(source_dir() + "/languages")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dictionary_", 0) != 0) continue;
        ++languages;
        dictionary dict;
        ASSERT_TRUE(read_dictionary_file(entry.path().string(), dict));
        for (const char* key : dictionary_keys) {
            const auto found = dict.find(key);
            // A key present with empty text fails as well as an absent one.
            EXPECT_TRUE(found != dict.end() && !found->second.empty()) << name << " lacks " << key;
        }
    }
    // At least two languages are required, so that a wrong or empty folder cannot pass with
    // nothing checked.
    EXPECT_GE(languages, 2);
}

struct collector_case {
    const char* name;
    const char* source;
    std::vector<std::string> keys;  // "KEY@line"
};

class key_collector : public testing::TestWithParam<collector_case> {};

TEST_P(key_collector, finds_the_keys_a_source_names) {
    std::vector<std::string> found;
    for (const source_key& k : named_keys(GetParam().source)) found.push_back(k.key + "@" + std::to_string(k.line));
    EXPECT_EQ(found, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    sample_sources, key_collector,
    testing::Values(
        collector_case{"lookup_of_any_text", R"(get_localized_text("Hello");)", {"Hello@1"}},
        collector_case{"error_helpers_over_lines_and_conditions",
                       "show_error(ws, \"ERR_A\",\n           ok ? \"ERR_B\" : \"ERR_C\");\n"
                       "ctx.show_error(\"Run\", \"Failed\");",
                       {"ERR_A@1", "ERR_B@2", "ERR_C@2", "Run@3", "Failed@3"}},
        collector_case{"screen_helpers_but_not_their_data",
                       R"(add_row(list, "Median", 150, m.median); add_label(list,
fmt::format("{} kg", w).c_str()); add_screen_button(list, "Start", start);)",
                       {"Median@1", "Start@2"}},
        collector_case{"a_notice_and_a_show_that_is_none",
                       R"(ws.card_notice.show("Unknown card"); ws->notice.show("Ignored"); window.show("Title");)",
                       {"Unknown card@1", "Ignored@1"}},
        collector_case{"key_tables",
                       "static const char* const role_keys[] = {\"Patient\",\n \"Nurse\"};\n"
                       "const char* names[] = {\"Anna\"};",
                       {"Patient@1", "Nurse@2"}},
        collector_case{"keys_by_shape_wherever_they_stand",
                       R"(return ready ? "GT_READY" : "SCREEN_2_WAIT";)",
                       {"GT_READY@1", "SCREEN_2_WAIT@1"}},
        collector_case{"comments_log_lines_and_environment_names_are_no_keys",
                       "// get_localized_text(\"OLD\")\n/* \"GT_GONE\"\n */ log.info(\"GT_YES shown\");\n"
                       "std::getenv(\"STATION_CONTROL_SOCKET\"); char c = '\"'; log.info(\"say \\\"GT_NO\\\"\");\n"
                       "get_localized_text(\"GT_NEXT\");",
                       {"GT_NEXT@5"}}),
    case_name<collector_case>);

struct missing_case {
    const char* name;
    dictionary dict;
    std::vector<std::string> missing;
};

// A key named in code fails the check in a dictionary that lacks it or leaves it empty.
TEST(key_check, names_the_keys_a_dictionary_lacks) {
    const auto named = named_keys(R"(get_localized_text("GT_YES"); show_error(ws, "ERR_NEW", "ERR_NEW_DESC");)");
    const missing_case cases[] = {
        {"complete", {{"GT_YES", "Yes"}, {"ERR_NEW", "New"}, {"ERR_NEW_DESC", "What is new"}}, {}},
        {"one_missing", {{"GT_YES", "Yes"}, {"ERR_NEW", "New"}}, {"ERR_NEW_DESC"}},
        {"one_empty", {{"GT_YES", ""}, {"ERR_NEW", "New"}, {"ERR_NEW_DESC", "What is new"}}, {"GT_YES"}},
        {"empty_dictionary", {}, {"GT_YES", "ERR_NEW", "ERR_NEW_DESC"}},
    };
    // Missing or empty keys are expected in the order the code names them.
    for (const missing_case& c : cases) EXPECT_EQ(keys_missing_from(c.dict, named), c.missing) << c.name;
}

struct source_file {
    std::string path;  // from the source folder
    std::string text;
};

// The station's sources, but the key list itself.
std::vector<source_file> station_sources() {
    std::vector<source_file> files;
    // Folders that do not exist are skipped, and paths are kept relative to the source root so
    // that messages stay short.
    for (const char* folder : {"app", "gui", "input", "measuring", "db", "spi", "sim"}) {
        const fs::path root = fs::path(source_dir()) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string path = fs::relative(entry.path(), source_dir()).string();
            // The key list is skipped because its literals are the keys themselves, and scanning
            // it would count every listed key as named.
            if (path == "app/dictionary/dictionary_keys.h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            files.push_back({path, text.str()});
        }
    }
    return files;
}

// Every key the sources name (looked up, handed to the error screen or a
// screen helper, kept in a key table) is in the key list, and every shipped
// dictionary defines it.
TEST(shipped_dictionaries, key_list_covers_the_sources) {
    const std::vector<source_file> sources = station_sources();
    // More than 50 files shows that STATION_SOURCE_DIR points at the real tree and not at an empty
    // folder.
    ASSERT_GT(sources.size(), 50u) << "sources not found under " << source_dir();
    const std::set<std::string> listed(dictionary_keys.begin(), dictionary_keys.end());
    std::vector<std::pair<std::string, dictionary>> languages;
    for (const auto& entry : fs::directory_iterator(source_dir() + "/languages")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dictionary_", 0) != 0) continue;
        languages.emplace_back(name, dictionary{});
        ASSERT_TRUE(read_dictionary_file(entry.path().string(), languages.back().second));
    }
    ASSERT_GE(languages.size(), 2u);

    std::set<std::string> named;
    for (const source_file& file : sources) {
        const std::vector<source_key> keys = named_keys(file.text);
        for (const source_key& k : keys) {
            named.insert(k.key);
            EXPECT_TRUE(listed.count(k.key)) << file.path << ":" << k.line << " names " << k.key
                                             << ", which app/dictionary/dictionary_keys.h does not list";
        }
        // Each file is checked on its own against every language, so that a failure names the file
        // that uses the key.
        for (const auto& [language, dict] : languages)
            for (const std::string& key : keys_missing_from(dict, keys))
                EXPECT_TRUE(false) << "languages/" << language << " lacks " << key << ", named in " << file.path;
    }
    // More than 150 distinct keys shows that the collector still finds keys at all.
    EXPECT_GT(named.size(), 150u);
}

// The calls the collector reads keys from are still the sources' own: a helper
// renamed or gone leaves its new name unread.
TEST(shipped_dictionaries, key_taking_calls_still_exist_in_the_sources) {
    std::string all;
    for (const source_file& file : station_sources()) all += file.text;
    for (const std::string& call : key_taking_calls) {
        // An entry such as ctx.show_error is cut after its first dot; without a dot, find returns
        // npos, npos + 1 wraps to 0 and the whole entry is kept.
        const std::string name = call.substr(call.find('.') + 1);
        EXPECT_NE(all.find(name + "("), std::string::npos) << call;
    }
}

}  // namespace
