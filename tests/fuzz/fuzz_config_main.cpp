// The main INI configuration reader on arbitrary file content.
#include <cstddef>
#include <cstdint>

#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static memory_file file("station.conf");
    main_config conf;
    const int result = config_loader::load_main_config_ini(file.fill(data, size), conf);
    FUZZ_CHECK(result == 0 || result == 1);
    // Paths the program appends file names to always end with "/" once set.
    FUZZ_CHECK(conf.fonts_path.empty() || conf.fonts_path.back() == '/');
    FUZZ_CHECK(conf.lang_path.empty() || conf.lang_path.back() == '/');
    FUZZ_CHECK(conf.current_lang == conf.default_lang);
    return 0;
}
