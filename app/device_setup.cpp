#include <spdlog/spdlog.h>

#include "app/app_workspace.h"
#include "input/keyboard.h"

// Kept apart from keyboard.cpp so that the pad links without the application.
int keyboard::init_from_conf() {
    auto& ws = *app_workspace::get_instance();
    const main_config& c = *ws.config;
    spdlog::info("keyboard.cpp - Initializing SPI keyboard with config (enable debug to print config)");
    spdlog::debug("keyboard.cpp - SPI conf dev: {0}", c.kb_dev);
    spdlog::debug("keyboard.cpp - SPI conf mode: {0}", c.kb_spi_config->mode);
    spdlog::debug("keyboard.cpp - SPI conf bits_p_w: {0}", c.kb_spi_config->bits);
    spdlog::debug("keyboard.cpp - SPI conf speed: {0}", c.kb_spi_config->speed);
    spdlog::debug("keyboard.cpp - SPI conf delay: {0}", c.kb_spi_config->delay);
    // Screen 6 shows the last measured interval from these two fields.
    delay_listener = [&ws](uint32_t ms, uint32_t us) {
        ws.kb_delay_ms = static_cast<int>(ms);
        ws.kb_delay_us = static_cast<int>(us);
    };
    return start_device(c.kb_spi_config.get(), c.kb_dev.c_str());
}
