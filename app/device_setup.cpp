/*
 * Brings up the keypad and the card reader from the workspace's configuration. Each function logs
 * its device's SPI settings at debug level, then passes the configuration's own spi_config_t and
 * device path to the driver's start function and returns that result. The keypad start also
 * installs the delay listener before the device starts.
 */
#include "app/device_setup.h"

#include "app/logging/module_log.h"
#include "app/workspace/app_workspace.h"
#include "input/keypad/keyboard.h"
#include "spi/rfid_reader.h"

namespace {
constexpr module_log keyboard_log{"keyboard.cpp"};
constexpr module_log rfid_reader_log{"rfid_reader.cpp"};
}  // namespace

int start_keypad_from_conf(app_workspace& ws) {
    const main_config& c = *ws.config;
    keyboard_log.info("Initializing SPI keyboard with config (enable debug to print config)");
    keyboard_log.debug("SPI conf dev: {0}", c.kb_dev);
    keyboard_log.debug("SPI conf mode: {0}", c.kb_spi_config->mode);
    keyboard_log.debug("SPI conf bits_p_w: {0}", c.kb_spi_config->bits);
    keyboard_log.debug("SPI conf speed: {0}", c.kb_spi_config->speed);
    keyboard_log.debug("SPI conf delay: {0}", c.kb_spi_config->delay);
    // Screen 6 shows the last measured interval from these two fields.
    keyboard::delay_listener = [&ws](uint32_t ms, uint32_t us) {
        ws.kb_delay_ms = static_cast<int>(ms);
        ws.kb_delay_us = static_cast<int>(us);
    };
    // The pointer comes from the configuration's unique_ptr and the path from its string. The path
    // pointer stays valid only while kb_dev is not reassigned.
    return keyboard::start_device(c.kb_spi_config.get(), c.kb_dev.c_str());
}

int start_card_reader_from_conf(app_workspace& ws) {
    const main_config& c = *ws.config;
    rfid_reader_log.info("Initializing SPI RFID Reader (RC522) with config (enable debug to print config)");
    rfid_reader_log.debug("dev: {0}", c.rfid_dev);
    rfid_reader_log.debug("mode: {0}", c.rfid_spi_config->mode);
    rfid_reader_log.debug("bits_p_w: {0}", c.rfid_spi_config->bits);
    rfid_reader_log.debug("speed: {0}", c.rfid_spi_config->speed);
    rfid_reader_log.debug("delay: {0}", c.rfid_spi_config->delay);
    // Same ownership as the keypad: the reader receives the configuration's spi_config_t and
    // rfid_dev's buffer.
    return rfid_reader::start_device(c.rfid_spi_config.get(), c.rfid_dev.c_str());
}
