// Texts of the HTTP JSON exchange: which replies are handed back, and the
// request and reply traces with secrets masked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ip {

// A reply is handed back when its status is 200 to 204, or when its body is
// a JSON error reply of the master: it begins with "{" and holds the member
// marker "code": (the quoted word directly followed by a colon).
bool accepted_reply(long long status, std::string_view body);

// True when a JSON member of this name holds a secret: the name contains, in
// any letter case, pass, pwd, token, secret, credential, auth, session or cookie.
bool secret_name(std::string_view name);

// The JSON text with the value of every member whose name holds a secret
// replaced by "***" (with its quotes), at any depth; the rest is unchanged.
// nullopt when there is nothing to mask. Text that is no JSON is scanned as
// far as it looks like JSON; it never fails.
std::optional<std::string> redact(std::string_view json);

}  // namespace velmora::ip
