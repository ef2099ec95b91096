/*
 * Checks the text side of the REST codec with fixed inputs and no connection. One group reads
 * error lists from a document with parse_error_section and builds the messages shown for failed or
 * malformed replies. Others translate between the words of the interface and numbers, and cover
 * Base64, the window of the event log and the checks on port owners and descriptions. Unknown
 * words give an empty optional, a null pointer or the word itself, depending on the function, and
 * the cases pin down which.
 */
#include "check.h"
#include "vendor_drivers/rest/codec/rest_text.h"

#include <string>

using namespace velmora::rest;

namespace {
std::string s(const char* text) { return text; }

std::string decoded(const char* text) {
    // Building the string from a range keeps NUL bytes and bytes above 0x7F, which the comparisons
    // need.
    auto bytes = base64_decode(text);
    return std::string(bytes.begin(), bytes.end());
}

// Counts BadBase64 alone as a refusal; another exception passes through to the test.
bool bad_base64(const char* text) {
    try {
        base64_decode(text);
    } catch (const BadBase64&) {
        return true;
    }
    return false;
}
}  // namespace

TEST_CASE("rest errors: entries, remarks and continuations") {
    auto entries = parse_error_section(
        "intro\n* [999] skipped: before the section\n## Error messages\n"
        "* [101] HTTP Status 500: Internal: server error\n"
        "  continued\n"
        "  - Remark: R\n"
        "\n"
        "* [102] X: M2\n"
        "  C\n"
        "\n");
    CHECK_EQ(entries.size(), std::size_t(2));
    CHECK_EQ(entries[0].code, s("101"));
    // The message starts after the first ": " and keeps later colons: "HTTP Status 500" is
    // dropped, "Internal: server error" stays whole.
    CHECK_EQ(entries[0].message, s("Internal: server error"));
    CHECK_EQ(entries[0].remark, s("R"));  // the remark line replaces the continuation
    // Without a remark line the continuation becomes the remark and keeps one leading space.
    CHECK_EQ(entries[1].remark, s(" C"));
}

TEST_CASE("rest errors: entries and headings close entries; version ends outside one") {
    auto entries = parse_error_section(
        "## Error messages\n### A\n* [1] a: one\n* [2] b: two\n  - Remark: r2\n### B\n"
        "* [3] c: three\n  version: 9\n\nversion: 1\n* [4] d: four\n\n");
    // Entry 1 is closed by the next entry, 2 by the heading and 3 by the blank line. The version
    // line after that stands outside an entry and ends the section, so entry 4 is not read. The
    // indented one inside entry 3 is a plain continuation.
    CHECK_EQ(entries.size(), std::size_t(3));
    CHECK_EQ(entries[0].code, s("1"));
    CHECK_EQ(entries[1].remark, s("r2"));
    CHECK_EQ(entries[2].remark, s(" version: 9"));
}

TEST_CASE("rest errors: an entry open at the end is dropped; bad entries raise") {
    // An entry is stored when something closes it. With no blank line, heading or further entry
    // after it, this one is lost.
    CHECK(parse_error_section("## Error messages\n* [1] a: one").empty());
    CHECK(parse_error_section("no section\n* [1] a: one\n\n").empty());
    // "* [7] a: " ends in ":" once stripped
    for (const char* line :
         {"* [] a: b", "* [1x] a: b", "* [1] a:b", "* [1] no colon", "* [1", "* [7] a: "}) {
        bool raised = false;
        try {
            parse_error_section(std::string("## Error messages\n") + line + "\n\n");
        } catch (const BadEntry&) {
            raised = true;
        }
        CHECK(raised);
    }
    // The final colon protects the space before it from stripping, so the separator ": " survives
    // and ":" is the message.
    std::vector<ErrorEntry> colon = parse_error_section("## Error messages\n* [7] a: :\n\n");
    CHECK_EQ(colon[0].message, s(":"));
}

TEST_CASE("rest errors: reply texts") {
    CHECK_EQ(request_failed("A", "T", "404"), s("Request failed for A: T (404)"));
    CHECK_EQ(permission_denied("A", "T", "150"), s("T for A (150)"));
    CHECK_EQ(invalid_json("10.0.0.1"), s("Request failed for 10.0.0.1: Invalid JSON data"));
}

TEST_CASE("rest errors: malformed replies name the master, the resource and the member") {
    // member_path joins the names with a dot, member_missing wraps the result in a sentence and
    // unexpected_reply puts address and resource before it. An empty resource also drops the "
    // to", and an empty parent the dot.
    CHECK_EQ(unexpected_reply("A", "/r", member_missing(member_path("iolink", "value"))),
             s("Request failed for A: Unexpected reply to /r: member \"iolink.value\" missing"));
    CHECK_EQ(unexpected_reply("A", "", member_not("header.status", "an integer")),
             s("Request failed for A: Unexpected reply: member \"header.status\" is not an "
               "integer"));
    CHECK_EQ(member_not("", "an object"), s("not an object"));
    CHECK_EQ(member_path("", "mode"), s("mode"));
    CHECK_EQ(member_path("[2].result", "content"), s("[2].result.content"));
}

TEST_CASE("rest config: mode, pin-2 and backup texts") {
    CHECK(mode_of_text("DEACTIVATED") == kModeInactive);
    CHECK(mode_of_text("DIGITAL_INPUT") == kModeSioInput);
    CHECK(mode_of_text("DIGITAL_OUTPUT") == kModeSioOutput);
    // Two texts lead to the same mode, so the mode alone does not tell which one was set.
    CHECK(mode_of_text("IOLINK_MANUAL") == kModeOperate);
    CHECK(mode_of_text("IOLINK_AUTOSTART") == kModeOperate);
    CHECK(!mode_of_text("iolink_manual"));
    CHECK(dio_of_text("NOT_SUPPORTED") == kDioNotSupported);
    CHECK_EQ(s(dio_text(kDioOutput)), s("DIGITAL_OUTPUT"));
    // Unknown numbers give a null pointer. It must be tested before a std::string is made from it,
    // which is why s() is used on known values only.
    CHECK(dio_text(0) == nullptr);
    // Levels run from 0 to 4; 5 is the first without a text.
    CHECK(backup_level("TYPE_COMPATIBLE_DEVICE_V1.1_RESTORE") == 4);
    CHECK(!backup_level("x"));
    CHECK_EQ(s(backup_text(0)), s("NO_DEVICE_CHECK"));
    CHECK(backup_text(5) == nullptr);
}

TEST_CASE("rest config: port status texts") {
    CHECK_EQ(port_status("DEVICE_ONLINE"), 2);
    CHECK_EQ(port_status("DEVICE_STARTING"), 1);
    CHECK_EQ(port_status("COMMUNICATION_LOST"), 3);
    CHECK_EQ(port_status("INCORRECT_DEVICE"), 3);
    CHECK_EQ(port_status("NOT_AVAILABLE"), 0);
    CHECK_EQ(port_status("DEACTIVATED"), 0);
    CHECK_EQ(config_status("DEVICE_ONLINE"), s("ok"));
    CHECK_EQ(config_status("NOT_AVAILABLE"), s("not connected"));
    CHECK_EQ(config_status("COMMUNICATION_LOST"), s("error"));
    // A status without a wording of its own is passed through unchanged, so the user still sees
    // something.
    CHECK_EQ(config_status("DEVICE_STARTING"), s("DEVICE_STARTING"));
}

TEST_CASE("rest base64: round trip and the standard alphabet") {
    const std::uint8_t blob[] = {0x34, 0x12, 0x01, 0x02, 0x01, 0x02, 0x10,
                                 0x00, 0x00, 0x03, 0x61, 0x62, 0x63};
    // 13 bytes are four groups of three and one byte over: 16 characters, then two more and "==",
    // 20 in all.
    CHECK_EQ(base64_encode(blob, sizeof blob), s("NBIBAgECEAAAA2FiYw=="));
    CHECK_EQ(base64_encode(nullptr, 0), s(""));
    const std::uint8_t high[] = {0xfb, 0xff};
    // 0xFB 0xFF splits into the six-bit values 62, 63 and 60, which covers "+" and "/", the two
    // characters in which the URL alphabet differs.
    CHECK_EQ(base64_encode(high, 2), s("+/8="));
    CHECK_EQ(decoded("+/8="), s("\xfb\xff"));
    CHECK_EQ(decoded("TWFu"), s("Man"));
    CHECK_EQ(decoded("TWE="), s("Ma"));
    // Blanks and line breaks are skipped before the groups of four are counted.
    CHECK_EQ(decoded(" TW\r\nE= "), s("Ma"));
    CHECK_EQ(decoded(""), s(""));
}

TEST_CASE("rest base64: malformed text") {
    // Refused are missing or excess padding, padding at the start or in the middle, data after
    // padding, the URL alphabet and foreign characters.
    for (const char* text : {"TWE", "T===", "TW=E", "TW-_", "=TWE", "TWE=TWE=", "*"})
        CHECK(bad_base64(text));
}

TEST_CASE("rest events: the window of the gateway log") {
    // At least one event is requested even for a count of 0. With the flag set, 3 becomes 5.
    CHECK_EQ(events_to_request(false, 0), 1LL);
    CHECK_EQ(events_to_request(false, 3), 3LL);
    CHECK_EQ(events_to_request(true, 3), 5LL);
    // The second argument is the position of an entry already known: at 2, the entries 0 and 1 are
    // new. If it was not found, all of them count as new.
    CHECK_EQ(new_entries(5, 2), std::size_t(2));
    CHECK_EQ(new_entries(5, 0), std::size_t(0));
    CHECK_EQ(new_entries(5, std::nullopt), std::size_t(5));
    CHECK_EQ(new_entries(0, std::nullopt), std::size_t(0));
}

TEST_CASE("rest events: words of the published form") {
    CHECK_EQ(s(event_word("NOTICE")), s("NOTIFICATION"));
    CHECK_EQ(s(event_word("APPEARS")), s("APPEARED"));
    CHECK_EQ(s(event_word("DISAPPEARS")), s("DISAPPEARED"));
    CHECK_EQ(s(event_word("SINGLESHOT")), s("SINGLE_SHOT"));
    // The words already in published form are not accepted as input, and case matters.
    CHECK(event_word("APPEARED") == nullptr);
    CHECK(event_word("notice") == nullptr);
}

TEST_CASE("rest sick: owners, items and status texts") {
    CHECK(owner_value("fieldbus") == 0);
    CHECK(owner_value("REST") == 1);
    CHECK(owner_value("logic editor") == 2);
    CHECK(owner_value("LOGIC EDITOR") == 2);
    // Case is ignored but spacing is not: two blanks make it an unknown owner.
    CHECK(!owner_value("Logic  Editor"));
    CHECK(!owner_value(""));
    // Ports count from 0 in the code and from 1 in the item name.
    CHECK_EQ(owner_item(0), s("PortOwner1_Fieldbus"));
    CHECK_EQ(owner_item(3), s("PortOwner4_Fieldbus"));
    CHECK_EQ(status_text("busy", "5"), s("busy (status 5)"));
    // The limit itself is still allowed.
    CHECK(description_size_ok(kMaxDescription));
    CHECK(!description_size_ok(kMaxDescription + 1));
    // All three conditions must hold; each of the next checks breaks a different one.
    CHECK(description_shape_ok({true, true, true}));
    CHECK(!description_shape_ok({true, false, true}));
    CHECK(!description_shape_ok({true, true, false}));
    CHECK(!description_shape_ok({false, true, true}));
}
