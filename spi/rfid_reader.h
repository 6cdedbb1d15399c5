#pragma once

// The card reader thread and its events. (Filled in with the card reader.)
class rfid_reader {
public:
    struct rfid_tag {};
};
