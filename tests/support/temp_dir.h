#pragma once
#include <string>

// A fresh folder under the system's temporary folder, removed with its content.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // Writes `content` to path()/name and returns the file's path.
    std::string write(const std::string& name, const std::string& content) const;
    static std::string read(const std::string& file);

private:
    std::string path_;
};
