/*
 * Checks how HTTP replies are judged and how their text is made fit for output. The status and the
 * form of the body decide whether a reply is taken; otherwise a text names address, resource and
 * problem. Redaction scans JSON text, finds members with secret names and replaces their values,
 * leaving the other characters as they were. It has to cope with broken and very deeply nested
 * input as well.
 */
#include "check.h"
#include "driver_base/transports/ip/codec/http_text.h"

#include <string>

using namespace velmora::ip;

namespace {
// redact returns an empty result when it masked nothing, and the input is then used as it is.
// Tests that expect no change call redact itself, since this helper would hide the difference.
std::string masked(std::string_view json) {
    auto r = redact(json);
    return r ? *r : std::string(json);
}
}  // namespace

TEST_CASE("reply rule: 200 to 204 as they came; elsewhere only a body of the error form") {
    for (long long status : {200LL, 201LL, 203LL, 204LL})
        CHECK(success_status(status));
    for (long long status : {0LL, 199LL, 205LL, 404LL, 500LL})
        CHECK(!success_status(status));
    CHECK(error_reply_form("{\"code\":5, \"message\":\"x\"}"));
    CHECK(error_reply_form("{\"error\": {\"code\":5}}"));  // decoded and judged, not taken
    // Valid JSON is not enough. A blank before the colon or the brace, or an array around the
    // object, already makes the form fail.
    CHECK(!error_reply_form("{\"code\" :5}"));
    CHECK(!error_reply_form(" {\"code\":5}"));
    CHECK(!error_reply_form("[{\"code\":5}]"));
    CHECK(!error_reply_form("not json"));
    CHECK(!error_reply_form(""));
}

TEST_CASE("a reply that is no error object: address, resource and status named") {
    CHECK_EQ(unexpected_reply("10.0.0.1", "/iolink/v1/x?format=byteArray", status_problem(503)),
             std::string("Request failed for 10.0.0.1: Unexpected reply to "
                         "/iolink/v1/x?format=byteArray: HTTP status 503"));
}

TEST_CASE("secret member names, any letter case") {
    // A telling part anywhere in the name is enough, as in oldPasswd or access_token. The
    // fragments pw and tok below are too short to count.
    for (const char* name : {"password", "PassWord", "pwd", "access_token", "Secret", "credentials",
                             "Authorization", "sessionId", "Set-Cookie", "oldPasswd"})
        CHECK(secret_name(name));
    for (const char* name : {"user", "code", "data", "port", "pw", "tok", ""})
        CHECK(!secret_name(name));
}

TEST_CASE("redaction: values of secret members at any depth, the rest unchanged") {
    CHECK(!redact("{\"user\": \"admin\", \"port\": 1}"));
    CHECK(!redact(""));
    // The escaped quote belongs to the value. A scan that stopped there would leave the rest of
    // the password in the output.
    CHECK_EQ(masked("{\"user\":\"admin\",\"password\":\"s3cr\\\"et\"}"),
             std::string("{\"user\":\"admin\",\"password\":\"***\"}"));
    // Blanks around colon and comma survive, and the number becomes a quoted string, so the result
    // is still valid JSON.
    CHECK_EQ(masked("{\"Token\" : 12345 , \"n\": true}"),
             std::string("{\"Token\" : \"***\" , \"n\": true}"));
    CHECK_EQ(masked("{\"a\": [{\"pwd\": null}, {\"b\": {\"sessionKey\": [1, 2]}}]}"),
             std::string("{\"a\": [{\"pwd\": \"***\"}, {\"b\": {\"sessionKey\": \"***\"}}]}"));
    // A secret object goes whole, secrets inside it included.
    CHECK_EQ(masked("{\"auth\": {\"token\": \"t\", \"user\": \"u\"}, \"x\": 1}"),
             std::string("{\"auth\": \"***\", \"x\": 1}"));
    // Escaped names are read as the names they spell.
    CHECK_EQ(masked("{\"pa\\u0073s\": \"x\"}"), std::string("{\"pa\\u0073s\": \"***\"}"));
    // A secret-looking word as a value is no member name.
    CHECK(!redact("{\"kind\": \"password\"}"));
    CHECK(!redact("[\"token\", \"secret\"]"));
}

TEST_CASE("redaction of broken JSON neither fails nor runs away") {
    // A string without an end is taken to run to the end of the text and is masked whole. The
    // closing brace is not made up.
    CHECK_EQ(masked("{\"password\": \"unterminated"), std::string("{\"password\": \"***\""));
    // Without a value there is nothing to mask, and in the next case the name has no colon and so
    // is no member.
    CHECK_EQ(masked("{\"password\":"), std::string("{\"password\":"));
    CHECK_EQ(masked("{\"password\" 1}"), std::string("{\"password\" 1}"));
    CHECK_EQ(masked("}}]]{\"token\":1"), std::string("}}]]{\"token\":\"***\""));
    // A scan that recursed once per bracket could exhaust the stack at this depth. The token
    // inside must still be found.
    std::string deep(100000, '[');
    deep += "{\"token\":1}";
    CHECK_EQ(masked(deep), std::string(100000, '[') + "{\"token\":\"***\"}");
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "{\"a\":";
    CHECK(!redact(nested));
    // The text is three backslashes and two quotes: escapes outside a string must not lead the
    // scan past the end.
    CHECK(!redact("\\\\\\\"\""));
}
