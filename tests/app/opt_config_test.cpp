/*
 * Tests config_loader's optional settings file. It covers loading key=value lines into
 * main_config, rewriting one key in place, and saving a calibration (offset, ref_unit,
 * ref_unit_thousandths) in a single rewrite. It also covers saves that fail: they must leave the
 * old file byte for byte and log one error line each. Every case works in its own temporary
 * folder, and log_capture records messages so they can be compared by exact text. The checked
 * return codes are 0 for success, 1 for a file that cannot be read or is a folder, 2 for a failed
 * save, and 3 for a calibration refused because a key line is missing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// ref_unit, offset and thousandths are the values expected after loading. A null expected_log
// means no message is looked for.
struct opt_case {
    const char* name;
    std::string content;
    int ref_unit;
    int offset;
    const char* expected_log;
    int thousandths = 0;
};

class opt_file : public testing::TestWithParam<opt_case> {};

TEST_P(opt_file, reads_settings) {
    const opt_case& c = GetParam();
    temp_dir dir;
    main_config conf;
    // ref_unit is preset so that a case whose line is ignored, unknown or out of range can expect
    // this value left untouched.
    conf.ref_unit = -254817;
    log_capture log;
    // write returns the file's path. Loading returns 0 even when some lines are skipped or
    // refused.
    ASSERT_EQ(config_loader::load_opt_config(dir.write("opt.conf", c.content).c_str(), conf), 0);
    EXPECT_EQ(conf.ref_unit, c.ref_unit);
    EXPECT_EQ(conf.offset, c.offset);
    EXPECT_EQ(conf.ref_unit_thousandths, c.thousandths);
    if (c.expected_log) {
        EXPECT_EQ(log.count(c.expected_log), 1) << c.expected_log;
    }
}

// Loading takes leading digits, so "12abc" gives 12, unlike parse_int below. Out-of-range and
// unknown-key lines leave the preset, keys are case sensitive, later lines override earlier ones,
// and lines of any length are read whole.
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
    // A file from before the fraction was kept reads as it always did.
    {"integer_only_file", "# scale\noffset=84530\nref_unit=40\n", 40, 84530, nullptr, 0},
    {"thousandths_beside_ref_unit", "ref_unit=21\nref_unit_thousandths = -63 # 20.937\n", 21, 0, nullptr, -63},
    {"thousandths_not_a_number", "ref_unit_thousandths=x\n", -254817, 0,
     "config_loader.cpp - Optional config: ref_unit_thousandths - x IS NOT a number!"},
};

// case_name names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(cases, opt_file, testing::ValuesIn(opt_cases), case_name<opt_case>);

TEST(opt_file_io, missing_file_fails) {
    log_capture log;
    main_config conf;
    // A missing file gives 1 from loading, from the existence check and from a rewrite alike.
    EXPECT_EQ(config_loader::load_opt_config("/nonexistent/opt.conf", conf), 1);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "config_loader.cpp - Failed to open optional config file. Cannot read config."));
    EXPECT_EQ(config_loader::exist_opt_config("/nonexistent/opt.conf"), 1);
    EXPECT_EQ(config_loader::replace_opt_in_opt_config("/nonexistent/opt.conf", "offset", "1"), 1);
}

TEST(opt_file_io, rewrite_keeps_other_lines_in_place) {
    temp_dir dir;
    const std::string long_note = "# " + std::string(300, 'n') + "\n";
    // The file ends without a newline and holds two active offset lines, one with spacing and a
    // comment, plus a commented one and a long line.
    const std::string path = dir.write(
        "opt.conf", "# calibration\n\noffset = 1 # old\n#offset=9\n" + long_note + "ref_unit=2\nnote\noffset=3");
    ASSERT_EQ(config_loader::exist_opt_config(path.c_str()), 0);
    ASSERT_EQ(config_loader::replace_opt_in_opt_config(path.c_str(), "offset", "-8543"), 0);
    // Both active offset lines become "offset=-8543", losing their spacing and comment.
    // "#offset=9", the blank line, the long line and "note" stay where they were, and a final
    // newline is added.
    EXPECT_EQ(temp_dir::read(path),
              "# calibration\n\noffset=-8543\n#offset=9\n" + long_note + "ref_unit=2\nnote\noffset=-8543\n");

    main_config conf;
    ASSERT_EQ(config_loader::load_opt_config(path.c_str(), conf), 0);
    // Loading afterwards reads the rewritten value, so the rewrite stays readable by the loader.
    EXPECT_EQ(conf.offset, -8543);
    EXPECT_EQ(conf.ref_unit, 2);
}

// ---- a calibration saved in one rewrite

struct calibration_save_case {
    const char* name;
    std::string before;
    int thousandths;
    std::string after;
};

class calibration_save : public testing::TestWithParam<calibration_save_case> {};

TEST_P(calibration_save, rewrites_all_keys_at_once_and_keeps_the_other_lines) {
    const calibration_save_case& c = GetParam();
    temp_dir dir;
    const std::string path = dir.write("opt.conf", c.before);
    // Every case saves offset -8000 and ref_unit 21, and only the fraction varies.
    ASSERT_EQ(config_loader::save_calibration(path.c_str(), -8000, 21, c.thousandths), 0);
    EXPECT_EQ(temp_dir::read(path), c.after);
    main_config conf;
    ASSERT_EQ(config_loader::load_opt_config(path.c_str(), conf), 0);
    EXPECT_EQ(conf.offset, -8000);
    EXPECT_EQ(conf.ref_unit, 21);
    EXPECT_EQ(conf.ref_unit_thousandths, c.thousandths);
}

// Both ref_unit lines are rewritten and a fraction line is added after the last of them. A
// fraction of 0 adds no line to a file that lacks one, but an existing fraction line is still
// rewritten to 0.
const calibration_save_case calibration_save_cases[] = {
    {"fraction_line_added_after_ref_unit", "# scale\noffset = 1 # old\n\nref_unit=2\nref_unit=3\nnote", -63,
     "# scale\noffset=-8000\n\nref_unit=21\nref_unit=21\nref_unit_thousandths=-63\nnote\n"},
    {"no_line_for_a_whole_unit", "offset=1\nref_unit=2\n", 0, "offset=-8000\nref_unit=21\n"},
    {"fraction_line_rewritten", "ref_unit_thousandths=400\n#c\nref_unit=2\noffset=1\n", 0,
     "ref_unit_thousandths=0\n#c\nref_unit=21\noffset=-8000\n"},
};

INSTANTIATE_TEST_SUITE_P(cases, calibration_save, testing::ValuesIn(calibration_save_cases),
                         case_name<calibration_save_case>);

// Declared here because tests before its definition use it.
std::vector<std::string> files_in(const std::string& dir);

// Half a calibration is not saved: a file without one of the two lines is left as it is.
TEST(opt_file_io, calibration_is_not_saved_in_a_file_lacking_a_key) {
    // A commented-out ref_unit, a missing offset and an empty file each give 3, leave the file as
    // it was and log exactly one error line with that phrase.
    for (const char* content : {"offset=1\n#ref_unit=2\n", "ref_unit=2\n", ""}) {
        temp_dir dir;
        const std::string path = dir.write("opt.conf", content);
        log_capture log;
        EXPECT_EQ(config_loader::save_calibration(path.c_str(), 5, 6, 7), 3) << content;
        EXPECT_EQ(temp_dir::read(path), content);
        int errors = 0;
        for (const auto& e : log.entries())
            errors += e.level == spdlog::level::err &&
                      e.text.find(" line: calibration not saved, file unchanged.") != std::string::npos;
        EXPECT_EQ(errors, 1) << content;
    }
}

// A station set up without its calibration file gets one, whole, from its
// first calibration; a path that is no file, or a folder that is not there, is refused.
TEST(opt_file_io, calibration_makes_a_missing_file_and_refuses_what_is_no_file) {
    temp_dir dir;
    const std::string path = dir.path() + "/opt.conf";
    // A missing file is created holding all three keys, and the folder afterwards holds only that
    // file.
    ASSERT_EQ(config_loader::save_calibration(path.c_str(), -8000, 20, 450), 0);
    main_config conf;
    ASSERT_EQ(config_loader::load_opt_config(path.c_str(), conf), 0);
    EXPECT_EQ(conf.offset, -8000);
    EXPECT_EQ(conf.ref_unit, 20);
    EXPECT_EQ(conf.ref_unit_thousandths, 450);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"opt.conf"});

    log_capture log;
    // A folder path gives 1 and a path in a missing folder gives 2; in neither case is anything
    // created.
    EXPECT_EQ(config_loader::save_calibration(dir.path().c_str(), 5, 6, 7), 1) << "a folder";
    EXPECT_EQ(config_loader::save_calibration("/nonexistent/opt.conf", 5, 6, 7), 2) << "no folder to write in";
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/opt.conf"));
}

// A folder is no file to rewrite: reported as unreadable, nothing written.
TEST(opt_file_io, folder_is_not_rewritten) {
    temp_dir dir;
    log_capture log;
    // Rewriting a folder is refused with 1 and the same message as a missing file.
    EXPECT_EQ(config_loader::replace_opt_in_opt_config(dir.path().c_str(), "offset", "2"), 1);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "config_loader.cpp - Failed to open optional config file. Cannot read config."));
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Sorting makes the comparison independent of the order in which the folder is listed.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(opt_file_io, rewrite_keeps_the_mode_and_a_link_and_leaves_nothing_beside) {
    temp_dir dir;
    const std::string path = dir.write("opt.conf", "offset=1\nref_unit=2\n");
    // A mode other than the default, so the check below shows that it was kept.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string link = dir.path() + "/link.conf";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);

    // The rewrite goes through the link. The target's content changes, and lstat, which does not
    // follow links, shows the link is still a link.
    ASSERT_EQ(config_loader::replace_opt_in_opt_config(link.c_str(), "ref_unit", "-7"), 0);
    EXPECT_EQ(temp_dir::read(path), "offset=1\nref_unit=-7\n");
    struct stat file {};
    ASSERT_EQ(lstat(path.c_str(), &file), 0);
    // 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    struct stat through {};
    ASSERT_EQ(lstat(link.c_str(), &through), 0);
    EXPECT_TRUE(S_ISLNK(through.st_mode));
    // Only the file and its link remain, so no temporary file is left beside them.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"link.conf", "opt.conf"}));
}

// ---- a save that fails leaves the old file byte for byte and says so

struct save_failure_case {
    const char* name;
    mode_t folder_mode;
    mode_t file_mode;
    rlim_t size_limit;      // 0: none
    bool permission_based;  // root writes regardless: skipped as root
    const char* step;       // what the error line says could not be done
};

class opt_file_save_failure : public testing::TestWithParam<save_failure_case> {};

TEST_P(opt_file_save_failure, keeps_the_old_file_and_reports_it) {
    const save_failure_case& c = GetParam();
    // Root ignores permission bits, so the permission cases would succeed and are skipped.
    if (c.permission_based && geteuid() == 0) GTEST_SKIP() << "root writes regardless of permissions";
    temp_dir dir;
    // Spacing, a comment and no final newline make any rewrite show up in the byte comparison.
    const std::string old = "# scale\n\noffset = 8000 # tared\nref_unit=1000\noffset=8000";
    const std::string path = dir.write("opt.conf", old);
    ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
    log_capture log;
    int result = 0, calibration_result = 0;
    {
        std::optional<file_size_limit> limit;
        if (c.size_limit) limit.emplace(c.size_limit);
        result = config_loader::replace_opt_in_opt_config(path.c_str(), "offset", "-123456");
        calibration_result = config_loader::save_calibration(path.c_str(), -123456, 20, 450);
    }
    // Restores the folder's mode so that files_in can list it and temp_dir can remove it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);

    EXPECT_EQ(result, 2);
    EXPECT_EQ(calibration_result, 2);
    EXPECT_EQ(temp_dir::read(path), old);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"opt.conf"});
    // Each error line must begin with the path, the failed step and an opening parenthesis; what
    // follows is not compared.
    const std::string expected =
        "config_loader.cpp - Failed to save optional config file " + path + ": cannot " + c.step + " (";
    int lines = 0;
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::err) {
            ++lines;
            EXPECT_EQ(e.text.rfind(expected, 0), 0u) << e.text;
        }
    // One error line for the rewrite and one for the calibration save.
    EXPECT_EQ(lines, 2);
}

// The first case fails through a small file-size limit, while the other two remove write
// permission from the folder or the file.
const save_failure_case save_failure_cases[] = {
    {"full_disk", 0700, 0600, 16, false, "write the temporary file"},
    {"read_only_folder", 0500, 0600, 0, true, "create a temporary file beside it"},
    {"read_only_file", 0700, 0400, 0, true, "write to it"},
};

INSTANTIATE_TEST_SUITE_P(cases, opt_file_save_failure, testing::ValuesIn(save_failure_cases),
                         case_name<save_failure_case>);

TEST(opt_file_io, parse_int_wants_the_whole_text) {
    int out = 77;
    // parse_int accepts only a fully numeric text within range, unlike the loader's leading
    // digits.
    EXPECT_EQ(config_loader::parse_int("-12", &out), 0);
    EXPECT_EQ(out, -12);
    // Trailing letters, empty text, no digits and overflow all fail. out keeps its 77, so failure
    // writes nothing.
    for (const char* bad : {"12abc", "", "abc", "99999999999"}) {
        out = 77;
        EXPECT_EQ(config_loader::parse_int(bad, &out), 1) << bad;
        EXPECT_EQ(out, 77) << bad;
    }
}

}  // namespace
