// Constant tables of the vendor families: result and error codes with their
// texts, master event codes and port-owner names, in declaration order.
#pragma once

#include <array>

namespace velmora::vendor_tables {

struct CodeText {
    int code;
    const char* text;
};

struct CodeTexts {
    int code;
    const char* text;
    const char* description;
};

// A masked event code: code & mask == value names it, "%s" takes the rest.
struct MaskedText {
    int value;
    int mask;
    const char* text;
};

extern const std::array<CodeTexts, 7> kRestHttpCodes;      // RestCommDriver._httpCodes
extern const std::array<CodeText, 5> kRestDsModes;         // RestMasterDriver._dsmodeMap
extern const std::array<CodeText, 3> kSickPortOwners;      // SickRestMasterCommands._portOwners
extern const std::array<CodeTexts, 14> kIfmResultCodes;    // IfmIpBaseDriver._codes
extern const std::array<CodeText, 12> kTurckMasterEvents;  // _masterEventsOwn[0]
extern const std::array<MaskedText, 2> kTurckMaskedEvents; // _masterEventsOwn[1]
extern const std::array<CodeText, 34> kIq2Errors;          // Iq2UsbSerialMasterDriver._errors

}  // namespace velmora::vendor_tables
