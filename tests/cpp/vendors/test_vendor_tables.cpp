#include "check.h"
#include "vendor_drivers/codec/vendor_tables.h"

#include <set>
#include <string>

using namespace velmora::vendor_tables;

namespace {

template <class Table>
bool ascending_unique(const Table& table) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!(table[i - 1].code < table[i].code))
            return false;
    return true;
}

}  // namespace

TEST_CASE("REST HTTP codes and data-storage modes") {
    CHECK(ascending_unique(kRestHttpCodes));
    CHECK_EQ(kRestHttpCodes.front().code, 200);
    CHECK_EQ(kRestHttpCodes.back().code, 500);
    CHECK_EQ(std::string(kRestHttpCodes[5].text), std::string("Not found"));
    for (std::size_t i = 0; i < kRestDsModes.size(); ++i)
        CHECK_EQ(kRestDsModes[i].code, int(i));
    CHECK_EQ(std::string(kRestDsModes[4].text), std::string("TYPE_COMPATIBLE_DEVICE_V1.1_RESTORE"));
    CHECK_EQ(std::string(kSickPortOwners[1].text), std::string("REST"));
}

TEST_CASE("ifm result codes: fourteen in order, 404 named twice alike") {
    CHECK(ascending_unique(kIfmResultCodes));
    const int codes[] = {200, 230, 231, 232, 233, 400, 401, 403, 404, 500, 503, 530, 531, 532};
    for (std::size_t i = 0; i < kIfmResultCodes.size(); ++i)
        CHECK_EQ(kIfmResultCodes[i].code, codes[i]);
    CHECK_EQ(std::string(kIfmResultCodes[8].text), std::string(kIfmResultCodes[8].description));
    CHECK_EQ(std::string(kIfmResultCodes[12].text), std::string("IO-Link error"));
}

TEST_CASE("Turck own event codes and masked codes") {
    CHECK_EQ(kTurckMasterEvents.front().code, 0xFFE1);
    CHECK_EQ(kTurckMasterEvents.back().code, 0xFF91);
    std::set<int> seen;
    for (const CodeText& row : kTurckMasterEvents)
        seen.insert(row.code);
    CHECK_EQ(seen.size(), kTurckMasterEvents.size());
    CHECK_EQ(kTurckMaskedEvents[0].value, 0xC000);
    CHECK_EQ(kTurckMaskedEvents[1].value, 0xD000);
    for (const MaskedText& row : kTurckMaskedEvents) {
        CHECK_EQ(row.mask, 0xF000);
        CHECK(std::string(row.text).find("%s") != std::string::npos);
    }
}

TEST_CASE("IQ2 error codes: ascending between 0x1201 and 0x1804, two share a text") {
    CHECK(ascending_unique(kIq2Errors));
    CHECK_EQ(kIq2Errors.front().code, 0x1201);
    CHECK_EQ(kIq2Errors.back().code, 0x1804);
    int wrong_length = 0;
    for (const CodeText& row : kIq2Errors)
        wrong_length += std::string(row.text) == "wrong data length";
    CHECK_EQ(wrong_length, 2);
}
