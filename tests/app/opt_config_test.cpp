#include <gtest/gtest.h>

#include "app/workspace/config_loader.h"
#include "app/workspace/main_config.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

struct opt_case {
    const char* name;
    std::string content;
    int ref_unit;
    int offset;
    const char* expected_log;
};

class opt_file : public testing::TestWithParam<opt_case> {};

TEST_P(opt_file, reads_settings) {
    const opt_case& c = GetParam();
    temp_dir dir;
    main_config conf;
    conf.ref_unit = -254817;
    log_capture log;
    ASSERT_EQ(config_loader::load_opt_config(dir.write("opt.conf", c.content).c_str(), conf), 0);
    EXPECT_EQ(conf.ref_unit, c.ref_unit);
    EXPECT_EQ(conf.offset, c.offset);
    if (c.expected_log) {
        EXPECT_EQ(log.count(c.expected_log), 1) << c.expected_log;
    }
}

const opt_case opt_cases[] = {
    {"spaces_and_tabs", " \toffset \t=\t 8543 \t\n", -254817, 8543, nullptr},
    {"trailing_comment", "ref_unit=-254817 # measured 2024\n", -254817, 0, nullptr},
    {"leading_digits_suffice", "offset=12abc\n", -254817, 12, nullptr},
    {"not_a_number", "offset=abc\n", -254817, 0, "config_loader.cpp - Optional config: offset - abc IS NOT a number!"},
    {"out_of_range", "ref_unit=99999999999\n", -254817, 0,
     "config_loader.cpp - Optional config: ref_unit - 99999999999 value is OUT OF RANGE"},
    {"keys_are_case_sensitive", "REF_UNIT=5\n", -254817, 0,
     "config_loader.cpp - Optional config: Unknown key: REF_UNIT"},
    {"later_line_wins", "offset=1\noffset=2\nref_unit=7\n", 7, 2, nullptr},
    {"lines_without_key_skipped", "# header\n\njust text\nref_unit=3\n", 3, 0,
     "config_loader.cpp - Config line doesn't have a key! Skipping line. (Line: just text)"},
    {"commented_out_setting", "#offset=5\n", -254817, 0, nullptr},
    // Lines are read whole, however long.
    {"long_padding_before_value", "offset =" + std::string(300, ' ') + "42\nref_unit=3\n", 3, 42, nullptr},
    {"long_comment_after_value", "ref_unit=-254 # " + std::string(300, 'c') + "\noffset=7\n", -254, 7, nullptr},
};

INSTANTIATE_TEST_SUITE_P(cases, opt_file, testing::ValuesIn(opt_cases), case_name<opt_case>);

TEST(opt_file_io, missing_file_fails) {
    log_capture log;
    main_config conf;
    EXPECT_EQ(config_loader::load_opt_config("/nonexistent/opt.conf", conf), 1);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "config_loader.cpp - Failed to open optional config file. Cannot read config."));
    EXPECT_EQ(config_loader::exist_opt_config("/nonexistent/opt.conf"), 1);
    EXPECT_EQ(config_loader::replace_opt_in_opt_config("/nonexistent/opt.conf", "offset", "1"), 1);
}

TEST(opt_file_io, rewrite_keeps_other_lines_in_place) {
    temp_dir dir;
    const std::string long_note = "# " + std::string(300, 'n') + "\n";
    const std::string path = dir.write(
        "opt.conf", "# calibration\n\noffset = 1 # old\n#offset=9\n" + long_note + "ref_unit=2\nnote\noffset=3");
    ASSERT_EQ(config_loader::exist_opt_config(path.c_str()), 0);
    ASSERT_EQ(config_loader::replace_opt_in_opt_config(path.c_str(), "offset", "-8543"), 0);
    EXPECT_EQ(temp_dir::read(path),
              "# calibration\n\noffset=-8543\n#offset=9\n" + long_note + "ref_unit=2\nnote\noffset=-8543\n");

    main_config conf;
    ASSERT_EQ(config_loader::load_opt_config(path.c_str(), conf), 0);
    EXPECT_EQ(conf.offset, -8543);
    EXPECT_EQ(conf.ref_unit, 2);
}

// A directory opens for reading but for writing by no one, root included (a read-only
// file would not stop root): the save fails before anything is truncated, and says so.
TEST(opt_file_io, unwritable_file_is_reported_not_saved) {
    temp_dir dir;
    log_capture log;
    EXPECT_EQ(config_loader::replace_opt_in_opt_config(dir.path().c_str(), "offset", "2"), 1);
    EXPECT_TRUE(
        log.contains(spdlog::level::err,
                     "config_loader.cpp - Failed to open optional config file for writing. Cannot save config."));
}

TEST(opt_file_io, parse_int_wants_the_whole_text) {
    int out = 77;
    EXPECT_EQ(config_loader::parse_int("-12", &out), 0);
    EXPECT_EQ(out, -12);
    for (const char* bad : {"12abc", "", "abc", "99999999999"}) {
        out = 77;
        EXPECT_EQ(config_loader::parse_int(bad, &out), 1) << bad;
        EXPECT_EQ(out, 77) << bad;
    }
}

}  // namespace
