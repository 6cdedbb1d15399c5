#pragma once

class app_workspace;

// The keypad and the card reader brought up from the workspace's configuration
// (kb_dev/kb_spi_config, rfid_dev/rfid_spi_config): 0 ready, 1 failed. The
// device keeps using the configuration's SPI settings, which outlive it.
int start_keypad_from_conf(app_workspace& ws);
int start_card_reader_from_conf(app_workspace& ws);
