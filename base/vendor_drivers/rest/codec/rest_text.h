// Texts and tables of the REST family: the error section of the API
// description, the error texts of replies, the port-configuration texts,
// base64, the window of the gateway event log, and the SICK items.
#pragma once

#include "driver_base/transports/ip/codec/http_text.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::rest {

// ------------------------------------------------------------ error section

struct ErrorEntry {
    std::string code;  // decimal digits, as written
    std::string message;
    std::string remark;
};

// An entry line "* [" that is not "* [<digits>]...: <message>".
struct BadEntry : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The entries of the section "## Error messages" of the description text, in
// order. Lines are stripped; an entry line "* [code]...: message" opens an
// entry, "- Remark: " sets its remark, other lines continue it; an empty line,
// a heading ("#...") or the next entry line closes it; outside an entry a line
// starting "version:" ends the walk. An entry still open at the end is dropped.
// A bad entry line raises BadEntry with the entries before it in `entries`.
void parse_error_section(std::string_view description, std::vector<ErrorEntry>& entries);
std::vector<ErrorEntry> parse_error_section(std::string_view description);

// ------------------------------------------------------------ error replies

// "Request failed for <address>: <text> (<code>)"
std::string request_failed(std::string_view address, std::string_view text, std::string_view code);
// "<text> for <address> (<code>)"
std::string permission_denied(std::string_view address, std::string_view text,
                              std::string_view code);
// "Request failed for <address>: Invalid JSON data"
std::string invalid_json(std::string_view address);
// A reply that lacks a member the driver reads, or has it in another form:
// "Request failed for <address>: Unexpected reply to <resource>: <problem>",
// "...: Unexpected reply: <problem>" when the resource is not known. The
// HTTP exchange words a refused status the same way.
using ip::unexpected_reply;
// The problems: `member "<path>" missing`; `member "<path>" is not <kind>`, or
// `not <kind>` for the reply itself (an empty path).
std::string member_missing(std::string_view path);
std::string member_not(std::string_view path, std::string_view kind);
using ip::member_path;
inline constexpr long long kPermissionDenied = 150;
inline constexpr long long kNotApplicable = 702;  // a port configuration the master refuses

// ------------------------------------------------------- port configuration

// Port modes (IoddMasterDriver.Mode) and pin-2 modes (DioMode) by value.
inline constexpr int kModeInactive = 0, kModeSioInput = 1, kModeSioOutput = 4, kModeOperate = 8;
inline constexpr int kDioInput = 1, kDioOutput = 2, kDioNotSupported = 255;

struct ModeText {
    int mode;
    const char* text;
};
// "mode" texts by port mode, in table order; OPERATE has two, manual first.
extern const ModeText kModeTexts[5];
// "iqConfiguration" texts by pin-2 mode, in table order.
extern const ModeText kDioTexts[3];
inline constexpr const char* kManual = "IOLINK_MANUAL";
inline constexpr const char* kAutostart = "IOLINK_AUTOSTART";

// The port mode of a "mode" text; none for a text of no table entry.
std::optional<int> mode_of_text(std::string_view text);
// The pin-2 mode of an "iqConfiguration" text.
std::optional<int> dio_of_text(std::string_view text);
// The "iqConfiguration" text of a pin-2 mode; none when the table has none.
const char* dio_text(long long dio);
// The level 0..4 of a "validationAndBackup" text.
std::optional<int> backup_level(std::string_view text);
// The "validationAndBackup" text of a level 0..4.
const char* backup_text(long long level);

// PortStatus of a port status "statusInfo" text (NOT_CONNECTED 0,
// PREOPERATE 1, OPERATE 2, COMM_ERROR 3).
int port_status(std::string_view statusInfo);
// The "status" of a port configuration record for a "statusInfo" text: "ok",
// "not connected", "error", or the text itself.
std::string config_status(std::string_view statusInfo);

// ------------------------------------------------------------ base64

struct BadBase64 : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// Standard base64 with padding.
std::string base64_encode(const std::uint8_t* data, std::size_t size);
// Strict decoding of standard base64 with padding; surrounding white space is
// ignored. Raises BadBase64.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// ------------------------------------------------------- gateway event log

// How many entries a poll asks for: 5 once an entry was seen, else the option
// "eventReadLatest" when not 0, else 1.
long long events_to_request(bool seen, long long readLatest);
// The number of new entries of a reply of n entries (newest first) in which
// the last seen entry stands at `seen` (none: not in the reply): the entries
// before it, or all of them.
std::size_t new_entries(std::size_t n, std::optional<std::size_t> seen);

// The system's word for a severity or event mode of the published API form
// (NOTICE, APPEARS, DISAPPEARS, SINGLESHOT); null for any other word.
const char* event_word(std::string_view word);

// ------------------------------------------------------------ SICK items

// The owner value of an owner text, compared in lower case in table order.
std::optional<int> owner_value(std::string_view owner);
// "PortOwner" + (port + 1) + "_Fieldbus"
std::string owner_item(long long port);
// "<message> (status <status>)"
std::string status_text(std::string_view message, std::string_view status);

// A master's own API description: at most 8 MiB, a mapping whose "info" and
// "paths" are mappings.
inline constexpr std::size_t kMaxDescription = 8u << 20;
struct DescriptionShape {
    bool mapping = false;
    bool info_mapping = false;
    bool paths_mapping = false;
};
bool description_size_ok(std::size_t bytes);
bool description_shape_ok(const DescriptionShape& shape);

}  // namespace velmora::rest
