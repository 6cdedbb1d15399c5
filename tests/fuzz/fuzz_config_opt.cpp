// The optional calibration file: reading arbitrary content, and rewriting one
// setting in it, after which a second read must see the new value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Whether the rewrite replaces a line of `text`: one whose key before its first "=" is `key`.
bool has_key_line(const std::string& text, const std::string& key) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        const auto eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key) return true;
        from = end + 1;
    }
    return false;
}

std::string scratch_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    // The rewrite replaces the file through a copy beside it: a real folder, in memory when possible.
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = base + "/fuzz_config_opt.XXXXXX";
    if (!::mkdtemp(dir.data())) std::abort();
    scratch_dir = dir;
    std::atexit([] {
        std::remove((scratch_dir + "/calibration.conf").c_str());
        ::rmdir(scratch_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static memory_file file("calibration.conf");
    {
        main_config conf;
        conf.ref_unit = -254817;
        FUZZ_CHECK(config_loader::load_opt_config(file.fill(data, size), conf) == 0);
    }

    const std::string path = scratch_dir + "/calibration.conf";
    const std::string text(reinterpret_cast<const char*>(data), size);
    FILE* out = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), out) == text.size());
    std::fclose(out);

    main_config before;
    FUZZ_CHECK(config_loader::load_opt_config(path.c_str(), before) == 0);
    FUZZ_CHECK(config_loader::replace_opt_in_opt_config(path.c_str(), "offset", "-8543") == 0);
    main_config after;
    FUZZ_CHECK(config_loader::load_opt_config(path.c_str(), after) == 0);
    FUZZ_CHECK(after.offset == (has_key_line(text, "offset") ? -8543 : before.offset));
    FUZZ_CHECK(after.ref_unit == before.ref_unit);
    return 0;
}
