// The simulated station's control channel: arbitrary bytes as they arrive on
// the socket, cut into lines, split into words and run against the channel's
// command table (without devices, so no command waits), plus the argument
// parsers of the device commands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/control/command_line.h"
#include "sim/control/control_channel.h"
#include "sim/control/device_commands.h"
#include "sim/spi/card_type.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static control_channel* channel = [] {
        auto* c = new control_channel;
        add_device_commands(*c, nullptr, nullptr);
        return c;
    }();
    if (size == 0) return 0;
    // The first byte sets how many bytes each read from the socket brings.
    const std::size_t chunk = data[0] % 64 + 1;
    ++data;
    --size;

    std::string pending;
    std::string line;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(chunk, size - at);
        pending.append(reinterpret_cast<const char*>(data + at), n);
        at += n;
        for (;;) {
            const auto status = next_command_line(pending, line, control_channel::max_line_length);
            if (status == command_line_status::none) break;
            if (status == command_line_status::too_long) return 0;  // the client is dropped
            FUZZ_CHECK(line.size() <= control_channel::max_line_length);
            FUZZ_CHECK(line.find('\n') == std::string::npos);
            const std::string reply = channel->execute(line);
            FUZZ_CHECK(reply.rfind("ok", 0) == 0 || reply.rfind("error: ", 0) == 0);
            const auto words = split_command_words(line);
            for (const auto& word : words) {
                FUZZ_CHECK(!word.empty());
                if (const auto uid = parse_uid(word)) FUZZ_CHECK(uid->size() * 2 == word.size());
                (void)key_code_of(word);
                (void)find_card_type(word);
            }
        }
        FUZZ_CHECK(pending.size() <= control_channel::max_line_length);
    }
    return 0;
}
