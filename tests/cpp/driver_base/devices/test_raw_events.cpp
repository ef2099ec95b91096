// Unit tests of the raw event decoders, the backup-mode mapping and log-text escaping.
#include "check.h"

#include "driver_base/devices/codec/backup_mode.h"
#include "driver_base/devices/codec/log_text.h"
#include "driver_base/devices/codec/raw_events.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace velmora;

TEST_CASE("events: qualifier mode and type bits") {
    using devices::Mode;
    using devices::Type;
    // The mode is in bits 6 and 7 and the type in bits 4 and 5; the set low bits in these inputs
    // show that they are ignored. 0x9F has 2 in its top bits, Disappeared, and 0x2F has 2 in the
    // type bits, Warning.
    CHECK(devices::mode_of(0xC5) == Mode::Appeared);
    CHECK(devices::mode_of(0x9F) == Mode::Disappeared);
    CHECK(devices::mode_of(0x7F) == Mode::SingleShot);
    CHECK(devices::mode_of(0x3F) == Mode::None);
    CHECK(devices::mode_of(-1) == Mode::Appeared);  // two's complement
    CHECK(devices::type_of(0xF0) == Type::Error);
    CHECK(devices::type_of(0x1F) == Type::Notification);
    CHECK(devices::type_of(0x2F) == Type::Warning);
    CHECK(devices::type_of(0xCF) == Type::None);
}

TEST_CASE("events: TMG record") {
    // Index 1 carries the mode, index 2 the type, index 4 the source, and indexes 5 and 6 the code
    // with its low byte first: 0x10, 0x18 is 0x1810. The eighth value takes no part in the checked
    // results.
    const std::vector<std::int64_t> rec{0x01, 0xC0, 0x30, 0x00, 0x01, 0x10, 0x18, 0x99};
    devices::TmgEvent ev = devices::parse_tmg(rec.data(), rec.size());
    CHECK(ev.status == devices::TmgEvent::Status::Ok);
    CHECK(ev.mode == devices::Mode::Appeared);
    CHECK(ev.type == devices::Type::Error);
    CHECK(ev.source_is_master);
    CHECK_EQ(ev.code, 0x1810);
    CHECK_EQ(devices::parse_tmg(rec.data(), 6).code, 0x10);  // code bytes present only
    CHECK_EQ(devices::parse_tmg(rec.data(), 5).code, 0);
    // Five values are the minimum, since the source is at index 4; a record that ends there is
    // accepted with code 0.
    CHECK(devices::parse_tmg(rec.data(), 4).status == devices::TmgEvent::Status::TooShort);
    std::vector<std::int64_t> dev = rec;
    dev[4] = 0;
    CHECK(!devices::parse_tmg(dev.data(), dev.size()).source_is_master);
    // A nonzero source is not enough to mean the master: 1 does, while 0 and -3 do not.
    dev[4] = -3;
    CHECK(!devices::parse_tmg(dev.data(), dev.size()).source_is_master);
    // Code values are combined into one number, so one that does not fit a byte is reported
    // instead of spilling into the other half.
    dev[6] = 256;
    CHECK(devices::parse_tmg(dev.data(), dev.size()).status ==
          devices::TmgEvent::Status::BadCodeByte);
    // The code byte is made valid again first, so the last check depends on the mode value alone.
    dev[6] = 0;
    dev[1] = 1000;  // mode and type bytes: only their bits count
    CHECK(devices::parse_tmg(dev.data(), dev.size()).status == devices::TmgEvent::Status::Ok);
}

TEST_CASE("events: REST time forms, first rule wins") {
    using devices::RestTime;
    CHECK(devices::rest_time_form(U"PT1H") == RestTime::Duration);
    CHECK(devices::rest_time_form(U"P1D") == RestTime::Duration);
    // This text also holds two colons, like the time of day below, so the date form has to be
    // tried first.
    CHECK(devices::rest_time_form(U"2023-01-02T03:04:05Z") == RestTime::DateTime);
    CHECK(devices::rest_time_form(U"12:30:15") == RestTime::TimeOfDay);
    CHECK(devices::rest_time_form(U"3:12:30:15.5") == RestTime::DaysTime);
    // Among the clock texts here, two colons make a time of day and three put a day count in
    // front; one or four leave plain text. The duration prefix is case-sensitive, so p1d is text
    // as well.
    CHECK(devices::rest_time_form(U"12:30") == RestTime::Text);
    CHECK(devices::rest_time_form(U"") == RestTime::Text);
    CHECK(devices::rest_time_form(U"1:2:3:4:5") == RestTime::Text);
    CHECK(devices::rest_time_form(U"p1d") == RestTime::Text);
}

TEST_CASE("backup mode: settings to code") {
    using namespace devices;
    struct Row {
        std::int64_t insp, ds, iol, code;
    };
    // Without an inspection check the revision does not matter, so even 0x99 gives 0. With
    // kCompatible the revision separates 1 from 2, and the storage setting then separates 2, 3 and
    // 4.
    const Row rows[] = {
        {kNoCheck, kDsDisabled, kIol10, 0},
        {kNoCheck, kDsDisabled, kIol11, 0},
        {kCompatible, kDsDisabled, kIol10, 1},
        {kCompatible, kDsDisabled, kIol11, 2},
        {kCompatible, kDsUploadDownload, kIol11, 3},
        {kCompatible, kDsDownload, kIol11, 4},
        {kNoCheck, kDsDisabled, 0x99, 0},
    };
    for (const Row& r : rows) {
        std::int64_t code = to_code(r.insp, r.ds, r.iol).value_or(-1);
        CHECK_EQ(code, r.code);
    }
    // Combinations without a code: data storage with kIol10 or without an inspection check, the
    // inspection levels 2 and 3, and storage values outside the known settings. They give an empty
    // result instead of the nearest code.
    const Row none[] = {
        {kCompatible, kDsUploadDownload, kIol10, -1},
        {kNoCheck, kDsDownload, kIol11, -1},
        {2, kDsDisabled, kIol11, -1},
        {3, kDsDisabled, kIol11, -1},
        {kCompatible, 0x81, kIol11, -1},
        {kCompatible, 0x80, kIol11, -1},
    };
    for (const Row& r : none)
        CHECK(!to_code(r.insp, r.ds, r.iol));
    // A missing inspection level gives no code, but a missing revision is accepted with kNoCheck,
    // where it is not needed.
    CHECK(!to_code(std::nullopt, kDsDisabled, kIol11));
    std::int64_t code = to_code(kNoCheck, kDsDisabled, std::nullopt).value_or(-1);
    CHECK_EQ(code, 0);
}

TEST_CASE("backup mode: code to settings") {
    using namespace devices;
    struct Row {
        std::int64_t code, insp, iol, ds;
        bool device;
    };
    // Each code gives settings: 9 and -1 fall back to those of code 2. Only code 0 leaves the
    // revision to the device, although iolVer is still filled with kIol11.
    const Row rows[] = {
        {0, kNoCheck, kIol11, kDsDisabled, true},
        {1, kCompatible, kIol10, kDsDisabled, false},
        {2, kCompatible, kIol11, kDsDisabled, false},
        {3, kCompatible, kIol11, kDsUploadDownload, false},
        {4, kCompatible, kIol11, kDsDownload, false},
        {9, kCompatible, kIol11, kDsDisabled, false},
        {-1, kCompatible, kIol11, kDsDisabled, false},
    };
    for (const Row& r : rows) {
        Settings s = from_code(r.code);
        CHECK_EQ(s.inspLevel, r.insp);
        CHECK_EQ(s.iolVer, r.iol);
        CHECK_EQ(s.dsCfg, r.ds);
        CHECK_EQ(s.revision_from_device, r.device);
    }
    // A missing code also gives kCompatible, so absence is not treated like code 0.
    CHECK_EQ(from_code(std::nullopt).inspLevel, kCompatible);
}

TEST_CASE("log text: one line, printable text unchanged") {
    // The results are compared with CHECK because a char32_t string has no << for the failure text
    // of CHECK_EQ.
    auto esc = [](std::u32string_view s) { return devices::escape(s); };
    CHECK(esc(U"plain text \u00e4\u2013 with\ttab") == U"plain text \u00e4\u2013 with\ttab");
    CHECK(esc(U"a\nb\r\nc") == U"a\\nb\\r\\nc");
    CHECK(esc(U"\x1b[2J\x7f") == U"\\x1b[2J\\x7f");
    CHECK(esc(U"x\u0085y\u2028z\u2029") == U"x\\x85y\\u2028z\\u2029");
    // Backslashes are not doubled, so the escaping cannot be undone: a real newline and the two
    // characters \n give the same text.
    CHECK(esc(U"back\\slash") == U"back\\slash");
    CHECK(!devices::needs_escape(U'\t'));
    CHECK(devices::needs_escape(U'\v'));
}
