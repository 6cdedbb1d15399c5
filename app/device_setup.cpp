#include "app/device_setup.h"

#include <spdlog/spdlog.h>

#include "app/workspace/app_workspace.h"
#include "input/keypad/keyboard.h"
#include "spi/rfid_reader.h"

int start_keypad_from_conf(app_workspace& ws) {
    const main_config& c = *ws.config;
    spdlog::info("keyboard.cpp - Initializing SPI keyboard with config (enable debug to print config)");
    spdlog::debug("keyboard.cpp - SPI conf dev: {0}", c.kb_dev);
    spdlog::debug("keyboard.cpp - SPI conf mode: {0}", c.kb_spi_config->mode);
    spdlog::debug("keyboard.cpp - SPI conf bits_p_w: {0}", c.kb_spi_config->bits);
    spdlog::debug("keyboard.cpp - SPI conf speed: {0}", c.kb_spi_config->speed);
    spdlog::debug("keyboard.cpp - SPI conf delay: {0}", c.kb_spi_config->delay);
    // Screen 6 shows the last measured interval from these two fields.
    keyboard::delay_listener = [&ws](uint32_t ms, uint32_t us) {
        ws.kb_delay_ms = static_cast<int>(ms);
        ws.kb_delay_us = static_cast<int>(us);
    };
    return keyboard::start_device(c.kb_spi_config.get(), c.kb_dev.c_str());
}

int start_card_reader_from_conf(app_workspace& ws) {
    const main_config& c = *ws.config;
    spdlog::info("rfid_reader.cpp - Initializing SPI RFID Reader (RC522) with config (enable debug to print config)");
    spdlog::debug("rfid_reader.cpp - dev: {0}", c.rfid_dev);
    spdlog::debug("rfid_reader.cpp - mode: {0}", c.rfid_spi_config->mode);
    spdlog::debug("rfid_reader.cpp - bits_p_w: {0}", c.rfid_spi_config->bits);
    spdlog::debug("rfid_reader.cpp - speed: {0}", c.rfid_spi_config->speed);
    spdlog::debug("rfid_reader.cpp - delay: {0}", c.rfid_spi_config->delay);
    return rfid_reader::start_device(c.rfid_spi_config.get(), c.rfid_dev.c_str());
}
