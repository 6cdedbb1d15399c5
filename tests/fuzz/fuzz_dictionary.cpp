// The language dictionary reader and the lookup on arbitrary file content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/dictionary/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool trimmed(const std::string& s) {
    const std::string ws = " \t\r\n\v\f";  // not strchr: a NUL is text, not white space
    return s.empty() || (ws.find(s.front()) == std::string::npos && ws.find(s.back()) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static memory_file file("dictionary_xx");
    default_dict.clear();
    FUZZ_CHECK(read_dictionary_file(file.fill(data, size), default_dict));
    for (const auto& [key, text] : default_dict) {
        FUZZ_CHECK(trimmed(key) && trimmed(text));
        FUZZ_CHECK(key.find('\n') == std::string::npos && key.find('=') == std::string::npos);
        const char* shown = get_localized_text(key.c_str());
        FUZZ_CHECK(shown != nullptr);
        // A key without a NUL inside finds its own entry.
        if (key.find('\0') == std::string::npos) FUZZ_CHECK(shown == text.c_str());
    }
    const char* missing = "FUZZ_KEY_THAT_NO_FILE_HAS";
    if (default_dict.count(missing) == 0) FUZZ_CHECK(get_localized_text(missing) == missing);
    return 0;
}
