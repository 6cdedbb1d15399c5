#pragma once
#include <cstdint>

class SPI;

// Driver of an NXP MFRC522 reader IC on one SPI bus, speaking ISO/IEC 14443-3
// Type A and the MIFARE Classic command set. Not thread-safe: one thread (the
// card reader's) calls it. Register-level names follow the chip's data sheet.

// Status of the card operations.
constexpr int rc522_ok = 0;
constexpr int rc522_no_tag = 1;        // no tag answered (the chip's timer expired)
constexpr int rc522_error = 2;         // wait timeout, parity/buffer/protocol error, bad length, auth failed, dead chip
constexpr int rc522_crc_mismatch = 3;  // CRC_A of a card answer does not match
constexpr int rc522_collision = 4;     // collision detected

// Registers.
constexpr uint8_t CommandReg = 0x01;
constexpr uint8_t ComIEnReg = 0x02;
constexpr uint8_t ComIrqReg = 0x04;
constexpr uint8_t DivIrqReg = 0x05;
constexpr uint8_t ErrorReg = 0x06;
constexpr uint8_t Status2Reg = 0x08;
constexpr uint8_t FIFODataReg = 0x09;
constexpr uint8_t FIFOLevelReg = 0x0A;
constexpr uint8_t ControlReg = 0x0C;
constexpr uint8_t BitFramingReg = 0x0D;
constexpr uint8_t CollReg = 0x0E;
constexpr uint8_t ModeReg = 0x11;
constexpr uint8_t TxControlReg = 0x14;
constexpr uint8_t TxASKReg = 0x15;
constexpr uint8_t CRCResultRegH = 0x21;
constexpr uint8_t CRCResultRegL = 0x22;
constexpr uint8_t TModeReg = 0x2A;
constexpr uint8_t TPrescalerReg = 0x2B;
constexpr uint8_t TReloadRegH = 0x2C;
constexpr uint8_t TReloadRegL = 0x2D;
constexpr uint8_t VersionReg = 0x37;

// Chip commands.
constexpr uint8_t rc522_cmd_idle = 0x00;
constexpr uint8_t rc522_cmd_calc_crc = 0x03;
constexpr uint8_t rc522_cmd_transceive = 0x0C;
constexpr uint8_t rc522_cmd_authent = 0x0E;
constexpr uint8_t rc522_cmd_soft_reset = 0x0F;

// Card commands.
constexpr uint8_t picc_reqa = 0x26;
constexpr uint8_t picc_wupa = 0x52;
constexpr uint8_t picc_sel_cl1 = 0x93;
constexpr uint8_t picc_sel_cl2 = 0x95;
constexpr uint8_t picc_sel_cl3 = 0x97;
constexpr uint8_t picc_cascade_tag = 0x88;
constexpr uint8_t picc_read = 0x30;
constexpr uint8_t picc_write = 0xA0;
constexpr uint8_t picc_halt = 0x50;

// Receive buffers handed to PcdComMF522 hold at least this many bytes.
constexpr int rc522_receive_buffer_len = 18;

// Remembers the bus (a null bus is logged and the earlier one kept) and resets
// the chip. Result: PcdReset's, or rc522_error when there is no bus at all.
int InitRc522(SPI* bus);
// Makes the driver forget `bus` if it is the one in use; its owner calls this
// before destroying or replacing it. Until the next InitRc522 every access then
// reads zeros.
void rc522_release_bus(const SPI* bus);

uint8_t ReadRawRC(uint8_t reg);
// Result: ErrorReg read right after the write.
uint8_t WriteRawRC(uint8_t reg, uint8_t value);
uint8_t SetBitMask(uint8_t reg, uint8_t mask);
uint8_t ClearBitMask(uint8_t reg, uint8_t mask);

// Soft reset, timer (about 15 ms, started by each transmission), 100 % ASK,
// CRC preset 0x6363, antenna on. rc522_ok, or rc522_error when the chip never leaves
// power-down after the reset (dead or absent chip).
int PcdReset();
void PcdAntennaOn();
void PcdAntennaOff();

// One exchange through the FIFO. `command` is rc522_cmd_transceive or rc522_cmd_authent
// (anything else: rc522_error); `out` holds at least rc522_receive_buffer_len bytes; `out_bits`
// receives the number of bits received. With `timeout_is_no_tag` a silent
// card is rc522_no_tag, otherwise rc522_ok.
int PcdComMF522(uint8_t command, const uint8_t* in, uint8_t in_length, uint8_t* out, uint8_t* out_bits,
                bool timeout_is_no_tag);
// CRC_A of `data` computed by the chip: out[0] low byte, out[1] high byte.
void CalulateCRC(const uint8_t* data, uint8_t length, uint8_t* out);

// Request (REQA 0x26 / WUPA 0x52); `tag_type` receives the two ATQA bytes in
// the order received.
int PcdRequest(uint8_t req_code, uint8_t* tag_type);
// Anticollision at one cascade level (0x93, 0x95, 0x97); `serial` receives
// the four bytes of that level (cascade tag included).
int PcdAnticoll(uint8_t cascade_code, uint8_t* serial);
int PcdSelect(uint8_t cascade_code, const uint8_t* serial, uint8_t* sak);
int PcdAuthState(uint8_t auth_mode, uint8_t block, const uint8_t* key, const uint8_t* serial);
int PcdRead(uint8_t block, uint8_t* data);
int PcdWrite(uint8_t block, const uint8_t* data);
int PcdValue(uint8_t mode, uint8_t block, double value);
int PcdHalt();
void Pcd_stopcrypto1();
bool PcdCheckAuth();
