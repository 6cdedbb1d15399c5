#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config_loader.h"
#include "app/config/config_log.h"
#include "app/config/main_config.h"

namespace {

constexpr const char* k_open_failed = "Failed to open optional config file. Cannot read config.";

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Leading digits are enough ("12abc" is 12), as the standard string-to-int conversion reads them.
void store_leading_int(const std::string& key, const std::string& value, int& field) {
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str()) {
        config_loader_log.error("Optional config: {0} - {1} IS NOT a number!", key, value);
    } else if (errno == ERANGE || number > INT_MAX || number < INT_MIN) {
        config_loader_log.error("Optional config: {0} - {1} value is OUT OF RANGE", key, value);
    } else {
        field = static_cast<int>(number);
    }
}

// Closes its descriptor on every way out; close() reports a late write error.
class fd_guard {
public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) ::close(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Removes a temporary file unless it was renamed into place.
class temp_file_guard {
public:
    explicit temp_file_guard(std::string file) : path(std::move(file)) {}
    ~temp_file_guard() {
        if (!kept) ::unlink(path.c_str());
    }
    temp_file_guard(const temp_file_guard&) = delete;
    temp_file_guard& operator=(const temp_file_guard&) = delete;
    void keep() { kept = true; }

private:
    std::string path;
    bool kept = false;
};

// The whole content of a regular file and its status; false when it cannot be read.
bool read_whole_file(const char* path, std::string& text, struct stat& status) {
    if (!path) return false;
    fd_guard fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) {
        errno = EISDIR;  // a folder or a device: there, but no file to read
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Calls `take` with every line of `text` without its "\n"; a last line without one counts.
template <typename Fn>
void for_each_line(const std::string& text, Fn take) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        take(text.substr(from, end - from));
        from = end + 1;
    }
}

// The lines of an optional file with new values for some of its keys: every
// line whose key (the text before its first "=", white space trimmed, a
// comment mark not treated specially) is one of them becomes key=value.
class setting_lines {
public:
    setting_lines(const std::string& text, std::vector<std::pair<std::string, std::string>> settings) {
        for_each_line(text, [&](const std::string& line) {
            const auto eq = line.find('=');
            const std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
            const auto setting = std::find_if(settings.begin(), settings.end(),
                                              [&](const auto& s) { return eq != std::string::npos && s.first == key; });
            if (setting != settings.end()) {
                last_lines[key] = lines.size();
                lines.push_back(key + "=" + setting->second);
            } else {
                lines.push_back(line);
            }
        });
    }

    // Index of the last line that holds `key`, if any does.
    std::optional<std::size_t> last_line_of(const std::string& key) const {
        const auto found = last_lines.find(key);
        if (found == last_lines.end()) return std::nullopt;
        return found->second;
    }
    void insert_after(std::size_t index, std::string line) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(line));
        for (auto& [key, at] : last_lines)
            if (at > index) ++at;
    }
    // Each line followed by "\n", a last one too.
    std::string text() const {
        std::string out;
        for (const std::string& line : lines) out.append(line).push_back('\n');
        return out;
    }

private:
    std::vector<std::string> lines;
    std::map<std::string, std::size_t> last_lines;
};

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself survive a power cut; the new content is in place either way.
void sync_directory_of(const std::string& file) {
    const auto slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    fd_guard fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        config_loader_log.warn("Optional config saved, but its folder could not be synced: {0}", std::strerror(errno));
}

// Logs why the file at `path` was not saved; always false.
bool refuse_save(const std::string& path, const char* step) {
    config_loader_log.error("Failed to save optional config file {0}: cannot {1} ({2}). The file is unchanged.", path,
                            step, std::strerror(errno));
    return false;
}

// Puts `content` at `target` in one step: a complete copy is written beside
// it and renamed over it, so a failure at any point (a full disk, a power cut)
// leaves the old file, if any, whole. Errors name the file as `shown_as`.
bool put_in_place(const std::string& target, const std::string& content, mode_t mode, const char* shown_as) {
    const auto fail = [shown_as](const char* step) { return refuse_save(shown_as, step); };
    std::string temp_path = target + ".XXXXXX";
    fd_guard fd(::mkstemp(temp_path.data()));
    if (fd.get() < 0) return fail("create a temporary file beside it");
    temp_file_guard temp(temp_path);
    if (::fchmod(fd.get(), mode) != 0) return fail("set the temporary file's permissions");
    if (!write_all(fd.get(), content)) return fail("write the temporary file");
    if (::fsync(fd.get()) != 0) return fail("sync the temporary file");
    if (fd.close() != 0) return fail("close the temporary file");
    if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail("rename the temporary file over it");
    temp.keep();
    sync_directory_of(target);
    return true;
}

// Puts `content` in place of the file at `path`. The copy takes the old file's
// permission bits; a file its owner may not write is not replaced.
bool replace_file(const char* path, const std::string& content, mode_t mode) {
    // A link stays a link: its target is the file replaced.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
    if (!real) return refuse_save(path, "resolve its path");
    const std::string target = real.get();
    if (::access(target.c_str(), W_OK) != 0) return refuse_save(path, "write to it");
    return put_in_place(target, content, mode, path);
}

// A new file at `path` (its folder must exist), written the same way.
bool create_file(const char* path, const std::string& content) {
    constexpr mode_t readable_by_all = 0644;
    return put_in_place(path, content, readable_by_all, path);
}

std::string calibration_text(int offset, int ref_unit, int ref_unit_thousandths) {
    std::string text = "# Written by the station's calibration.\noffset=" + std::to_string(offset) +
                       "\nref_unit=" + std::to_string(ref_unit) + "\n";
    if (ref_unit_thousandths != 0) text += "ref_unit_thousandths=" + std::to_string(ref_unit_thousandths) + "\n";
    return text;
}

}  // namespace

int config_loader::load_opt_config(const char* path, main_config& conf) {
    std::ifstream file(path ? path : "");
    if (!file) {
        config_loader_log.error("{}", k_open_failed);
        return 1;
    }
    for (std::string line; std::getline(file, line);) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const auto eq = line.find('=');
        if (line.empty() || eq == std::string::npos) {
            config_loader_log.debug("Config line doesn't have a key! Skipping line. (Line: {0})", line);
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (int* field = key == "ref_unit"               ? &conf.ref_unit
                         : key == "ref_unit_thousandths" ? &conf.ref_unit_thousandths
                         : key == "offset"               ? &conf.offset
                                                         : nullptr) {
            config_loader_log.debug("Optional config found {0}", key);
            store_leading_int(key, value, *field);
        } else {
            config_loader_log.error("Optional config: Unknown key: {0}", key);
        }
        config_loader_log.debug("Optional config: {0} - {1}", key, value);
    }
    return 0;
}

int config_loader::replace_opt_in_opt_config(const char* path, std::string key, std::string value) {
    std::string text;
    struct stat original {};
    if (!read_whole_file(path, text, original)) {
        config_loader_log.error("{}", k_open_failed);
        return 1;
    }
    setting_lines lines(text, {{std::move(key), std::move(value)}});
    return replace_file(path, lines.text(), original.st_mode & 07777) ? 0 : 2;
}

int config_loader::save_calibration(const char* path, int offset, int ref_unit, int ref_unit_thousandths) {
    std::string text;
    struct stat original {};
    if (!read_whole_file(path, text, original)) {
        // A station set up without the file is calibrated from the keypad: the
        // file is made, whole, where the configuration names it.
        if (errno == ENOENT && path != nullptr && *path != '\0') {
            config_loader_log.info("Optional config file {0} does not exist: writing a new one.", path);
            return create_file(path, calibration_text(offset, ref_unit, ref_unit_thousandths)) ? 0 : 2;
        }
        config_loader_log.error("{}", k_open_failed);
        return 1;
    }
    setting_lines lines(text, {{"offset", std::to_string(offset)},
                               {"ref_unit", std::to_string(ref_unit)},
                               {"ref_unit_thousandths", std::to_string(ref_unit_thousandths)}});
    // Half a calibration is worse than the old one whole: nothing is written
    // unless both keys have their line.
    for (const char* key : {"offset", "ref_unit"})
        if (!lines.last_line_of(key)) {
            config_loader_log.error("Optional config file {0} has no {1} line: calibration not saved, file unchanged.",
                                    path, key);
            return 3;
        }
    // Files written before the fraction was kept lack its line; a whole
    // reference unit needs none.
    if (!lines.last_line_of("ref_unit_thousandths") && ref_unit_thousandths != 0)
        lines.insert_after(*lines.last_line_of("ref_unit"),
                           "ref_unit_thousandths=" + std::to_string(ref_unit_thousandths));
    return replace_file(path, lines.text(), original.st_mode & 07777) ? 0 : 2;
}

int config_loader::exist_opt_config(const char* path) {
    std::ifstream file(path ? path : "");
    return file ? 0 : 1;
}

int config_loader::parse_int(const char* text, int* out) {
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN) {
        config_loader_log.error("Int parsing error. Over/Under-flow?");
        return 1;
    }
    if (end == text) {
        config_loader_log.error("Int parsing error. No digits in given string!");
        return 1;
    }
    if (*end != '\0') {
        config_loader_log.error("Int parsing error. String contains chars other than digits!");
        return 1;
    }
    *out = static_cast<int>(number);
    return 0;
}
