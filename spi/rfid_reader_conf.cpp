#include <spdlog/spdlog.h>

#include "app/app_workspace.h"
#include "spi/rfid_reader.h"

// Kept apart from rfid_reader.cpp so that the reader links without the
// application; the station's own link supplies the workspace.
int rfid_reader::init_from_conf() {
    const main_config& c = *app_workspace::get_instance()->config;
    spdlog::info("rfid_reader.cpp - Initializing SPI RFID Reader (RC522) with config (enable debug to print config)");
    spdlog::debug("rfid_reader.cpp - dev: {0}", c.rfid_dev);
    spdlog::debug("rfid_reader.cpp - mode: {0}", c.rfid_spi_config->mode);
    spdlog::debug("rfid_reader.cpp - bits_p_w: {0}", c.rfid_spi_config->bits);
    spdlog::debug("rfid_reader.cpp - speed: {0}", c.rfid_spi_config->speed);
    spdlog::debug("rfid_reader.cpp - delay: {0}", c.rfid_spi_config->delay);
    return start_device(c.rfid_spi_config.get(), c.rfid_dev.c_str());
}
