// Texts of the HTTP JSON exchange: which replies are handed back, and the
// request and reply traces with secrets masked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ip {

// A reply is handed back as it came when its status is 200 to 204.
bool success_status(long long status);

// A body that may be the master's JSON error reply: it begins with "{" and
// holds the member marker "code": (the quoted word directly followed by a
// colon). Outside 200 to 204 only such a body is decoded, and handed back
// only when it is the API's error object (a true "code" and its message).
bool error_reply_form(std::string_view body);

// "Request failed for <address>: Unexpected reply to <resource>: <problem>",
// without " to <resource>" when the resource is empty: a reply the request
// layer cannot use.
std::string unexpected_reply(std::string_view address, std::string_view resource,
                             std::string_view problem);
// The problem of a reply outside 200 to 204 that is no error object of the
// API: "HTTP status <status>".
std::string status_problem(long long status);
// The path of a member of a reply, for the messages: "<parent>.<key>", the key
// alone at the top ("iolink.value", "[2].result").
std::string member_path(std::string_view parent, std::string_view key);

// True when a JSON member of this name holds a secret: the name contains, in
// any letter case, pass, pwd, token, secret, credential, auth, session or cookie.
bool secret_name(std::string_view name);

// The JSON text with the value of every member whose name holds a secret
// replaced by "***" (with its quotes), at any depth; the rest is unchanged.
// nullopt when there is nothing to mask. Text that is no JSON is scanned as
// far as it looks like JSON; it never fails.
std::optional<std::string> redact(std::string_view json);

}  // namespace velmora::ip
