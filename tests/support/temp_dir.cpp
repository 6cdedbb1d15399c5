/*
 * Makes a unique folder under the system's temporary folder with mkdtemp, writes and reads files
 * in it, and removes the whole tree when the object goes.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

temp_dir::temp_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "station-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable, zero-terminated copy of the
    // template.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Removal errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    // `name` may contain subfolders; they are made first.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string temp_dir::read(const std::string& file) {
    // A missing file gives an empty string.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
