#include "sim/control/device_commands.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "input/keypad/keypad_keys.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "sim/spi/card_type.h"
#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"

namespace {

using clock = std::chrono::steady_clock;

constexpr auto key_tap = std::chrono::milliseconds(100);
constexpr auto card_tap = std::chrono::milliseconds(500);
// The keypad is read every 20 ms and the card reader looks for a card every
// 100 ms; a device not read within this time is not being read at all.
constexpr auto device_read_limit = std::chrono::seconds(2);
constexpr auto wait_step = std::chrono::milliseconds(1);
constexpr uint8_t cascade_tag = 0x88;

// Waits until `done()`; false when `device_read_limit` passed first.
template <typename Done>
bool wait_for_device(Done done) {
    const auto deadline = clock::now() + device_read_limit;
    while (!done()) {
        if (clock::now() >= deadline) return false;
        std::this_thread::sleep_for(wait_step);
    }
    return true;
}

// Waits until the pad has been read once more after the last change of its keys.
bool keypad_read_again(sim_keypad& keypad) {
    const uint64_t before = keypad.polls();
    return wait_for_device([&] { return keypad.polls() > before; });
}

// A press as a finger makes it: held until the pad's poll has seen it and for at
// least `key_tap`, then let go until the poll has seen that too. Answering only
// then keeps presses sent in a row apart, in order, each a press of its own.
std::string tap_key(sim_keypad& keypad, uint16_t code) {
    const auto pressed_at = clock::now();
    keypad.press(code);
    if (!keypad_read_again(keypad)) {
        keypad.release(code);
        return "error: the keypad is not being read";
    }
    std::this_thread::sleep_until(pressed_at + key_tap);
    keypad.release(code);
    if (!keypad_read_again(keypad)) return "error: the keypad is not being read";
    return "ok";
}

// A card held to the reader until it has been read and for at least `card_tap`,
// then taken away until the reader has found its field empty twice: only then
// does it count the card as gone, and the same card can be tapped again.
std::string tap_card(sim_rc522& rc522, std::shared_ptr<sim_card> card) {
    const auto uid = card->uid();
    const auto put_at = clock::now();
    rc522.put_card(std::move(card));
    if (!wait_for_device([&] { return rc522.times_selected(uid) > 0; })) {
        rc522.remove_card(uid);
        return "error: the card reader is not reading";
    }
    std::this_thread::sleep_until(put_at + card_tap);
    rc522.remove_card(uid);
    const uint64_t before = rc522.requests_seen();
    if (!wait_for_device([&] { return rc522.requests_seen() > before + 1; }))
        return "error: the card reader is not reading";
    return "ok";
}

control_channel::handler card_command(std::shared_ptr<sim_rc522> rc522, bool tap) {
    return [rc522, tap](const std::vector<std::string>& args) -> std::string {
        if (!rc522) return "error: no simulated card reader";
        if (args.empty() || args.size() > 2) return "error: usage: UID [TYPE]";
        const auto uid = parse_uid(args[0]);
        if (!uid) return "error: UID must be 8, 14 or 20 hex digits";
        // A first byte equal to the cascade tag would be read as a longer UID.
        if ((*uid)[0] == cascade_tag) return "error: UID must not begin with 88";
        const auto type = args.size() == 2 ? find_card_type(args[1]) : default_card_type();
        if (!type) return "error: unknown card type " + args[1];
        auto card = std::make_shared<sim_card>(*uid, *type);
        if (tap) return tap_card(*rc522, std::move(card));
        rc522->put_card(std::move(card));
        return "ok";
    };
}

}  // namespace

std::optional<uint16_t> key_code_of(const std::string& name) {
    std::string upper = name;
    if (upper.size() == 1 && upper[0] >= 'a' && upper[0] <= 'd') upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    return keypad::code_of(upper);
}

std::optional<std::vector<uint8_t>> parse_uid(const std::string& hex) {
    if (hex.size() != 8 && hex.size() != 14 && hex.size() != 20) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2 || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

void add_device_commands(control_channel& channel, std::shared_ptr<sim_keypad> keypad,
                         std::shared_ptr<sim_rc522> rc522) {
    const auto key_command = [keypad](bool hold) {
        return [keypad, hold](const std::vector<std::string>& args) -> std::string {
            if (!keypad) return "error: no simulated keypad";
            if (args.size() != 1) return "error: usage: KEY (0-9, *, #, A-D)";
            const auto code = key_code_of(args[0]);
            if (!code) return "error: unknown key " + args[0];
            if (!hold) return tap_key(*keypad, *code);
            keypad->press(*code);
            return "ok";
        };
    };
    channel.add_command("key", key_command(false));
    channel.add_command("press", key_command(true));
    channel.add_command("release", [keypad](const std::vector<std::string>& args) -> std::string {
        if (!keypad) return "error: no simulated keypad";
        if (!args.empty()) return "error: release takes no arguments";
        keypad->release_all();
        return "ok";
    });
    channel.add_command("card", card_command(rc522, false));
    channel.add_command("tap", card_command(rc522, true));
    channel.add_command("nocard", [rc522](const std::vector<std::string>& args) -> std::string {
        if (!rc522) return "error: no simulated card reader";
        if (!args.empty()) return "error: nocard takes no arguments";
        rc522->remove_all_cards();
        return "ok";
    });
    channel.add_command("load", [](const std::vector<std::string>& args) -> std::string {
        if (args.size() != 1) return "error: usage: load GRAMS";
        char* end = nullptr;
        const double grams = std::strtod(args[0].c_str(), &end);
        if (end == args[0].c_str() || *end != '\0' || !std::isfinite(grams)) return "error: not a number: " + args[0];
        const auto scale = active_sim_hx711();
        if (!scale) return "error: no simulated scale";
        scale->set_load_grams(grams);
        return "ok";
    });
}
