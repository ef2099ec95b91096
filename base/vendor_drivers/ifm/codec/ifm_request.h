// The ifm JSON request protocol as text: request texts, the data members the
// drivers write, multi-read keys, the result-code decision and the request as
// a log line shows it. Replies are decoded by the interpreter's json module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ifm {

// Appends `text` as the inside of a JSON string: '"', '\' and control
// characters escaped, everything else (non-ASCII included) as it is.
void append_quoted_inside(std::string& out, std::string_view text);
// '"' + the escaped text + '"'.
void append_quoted(std::string& out, std::string_view text);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64(std::string_view bytes);

// The credentials of a request, as raw bytes (a text already UTF-8 encoded).
struct Auth {
    std::string_view user;
    std::string_view passwd;
};

// {"code":"request","cid":<cid>,"adr":"<adr>"[,"data":<data>][,"auth":{...}]}
// `data` is the complete JSON value of the "data" member (braces included),
// empty for none.
std::string request_text(std::int64_t cid, std::string_view adr, std::string_view data,
                         const std::optional<Auth>& auth);

// A data text of members without braces as the "data" value: "{" + text + "}".
std::string braced(std::string_view members);

// The request as logged: without its "auth" member (the codec writes it
// last), else unchanged.
std::string without_auth(std::string_view request);

// ------------------------------------------------------------ request numbers

// Where the value of "cid" stands in a request text that begins as
// request_text writes it ({"code":"request","cid":<integer>,): the offsets
// of its first character and of the one after it; none for any other text.
struct CidField {
    std::size_t begin;
    std::size_t end;
};
std::optional<CidField> request_cid_field(std::string_view request);

// The "adr" of such a request text, as written between its quotes (escapes
// left as they are); none for any other text.
std::optional<std::string_view> request_adr(std::string_view request);

// Where a request's number of its own goes: its "cid" field
// (request_cid_field), but for a request of a data-change service ("adr"
// holding "/datachanged/"): the master names a subscription, and the
// notifications it pushes for it, by the client id its requests carry, so
// those keep theirs. None for those and for any other text.
std::optional<CidField> own_number_field(std::string_view request);

// The request text with `number` written over its field.
std::string with_number(std::string_view request, CidField field, std::uint64_t number);

// The client ids of the drivers' requests, by which the master names what
// they ask for: kClientId, the base drivers' `_cid`, which it echoes in the
// notifications of the subscriptions made with it, and kSmobClientId, the
// client id of timer 0's subscription for smob.
inline constexpr std::int64_t kClientId = 7317;
inline constexpr std::int64_t kSmobClientId = 5002;

// The request number after `last`: one up, the client ids passed over, so
// that no reply echoing a client id (a subscription's, a notification's)
// answers a numbered request. Numbers begin after 0.
std::uint64_t number_after(std::uint64_t last);

// The "cid" member of a reply object's top level: none when the text is no
// object that has one before it ends or turns out malformed; else its
// integer value, none when that is no integer of 64 bits. A reply cut short
// still gives the "cid" written ahead of the cut.
struct ReplyCid {
    std::optional<std::int64_t> value;
};
std::optional<ReplyCid> reply_cid(std::string_view reply);

// Whether a reply body may answer a request text (the family's `Answers` of
// the reply book): a reply that carries a "cid" answers only a request of
// that "cid" (or one without any); one without may answer any request, as
// nothing else in an ifm reply names its request.
bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// ------------------------------------------------------------ reads and writes

// `adr` less a trailing "/getdata".
std::string_view strip_getdata(std::string_view adr);

// "datatosend":["<base><adr>", "<base><adr>"] for the data points of a
// multiple read, each address less a trailing "/getdata", items separated by
// a comma and one blank.
std::string multi_read_members(const std::vector<std::string_view>& adrs, std::string_view base);

// The key of a multiple-read result: a leading "/" added when missing, then
// `strip` removed from the front when it starts the key.
std::string multi_key(std::string_view key, std::string_view strip);

// `adr` with "/setdata" appended unless it ends with it.
std::string setdata_address(std::string_view adr);

// "newvalue":<value>[,"duration":"<duration>"]; a quoted value is written as
// a JSON string, any other as the JSON text given.
std::string new_value_members(std::string_view value, bool quoted,
                              const std::optional<std::string_view>& duration);

// "callback":"<callback>"
std::string callback_members(std::string_view callback);
// "callback":"<callback>","datatosend":["a","b"][,"duration":"<duration>"];
// an empty list is written as one empty text.
std::string subscribe_members(std::string_view callback, const std::vector<std::string_view>& items,
                              const std::optional<std::string_view>& duration);

// ------------------------------------------------------------ result codes

enum class Outcome {
    Reply,          // 200: the reply record
    RebootText,     // 230: the code's text in place of the reply
    Processed,      // 231 to 233: processed with a remark; the reply record
    IoLinkError,    // 531 with an "error" text: an IO-Link error
    RequestFailed,  // anything else
};

// `code` is none when the reply's "code" is not an integer.
Outcome decide(std::optional<std::int64_t> code, bool has_error_text);

// Whether a result code says the request was carried out: 200, or 230 to
// 233 (carried out with a remark). The entries of a multiple read and of a
// pushed payload are taken on it.
bool carried_out(std::optional<std::int64_t> code);

}  // namespace velmora::ifm
