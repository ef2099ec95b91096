#include "check.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"

#include <limits>

using namespace velmora::ifm;

TEST_CASE("ifm request: golden texts") {
    CHECK_EQ(
        request_text(-1, "/deviceinfo/serialnumber/getdata", "", std::nullopt),
        std::string(R"({"code":"request","cid":-1,"adr":"/deviceinfo/serialnumber/getdata"})"));
    CHECK_EQ(request_text(7317, "/a", braced(R"("index":16,"subindex":0)"), std::nullopt),
             std::string(
                 R"({"code":"request","cid":7317,"adr":"/a","data":{"index":16,"subindex":0}})"));
    CHECK_EQ(request_text(5, "gettree", "", Auth{"admin", "secret"}),
             std::string(R"({"code":"request","cid":5,"adr":"gettree",)"
                         R"("auth":{"user":"YWRtaW4=","passwd":"c2VjcmV0"}})"));
    // Two empty credentials still write the member.
    CHECK_EQ(
        request_text(0, "/x", "", Auth{"", ""}),
        std::string(R"({"code":"request","cid":0,"adr":"/x","auth":{"user":"","passwd":""}})"));
}

TEST_CASE("ifm request: quoted texts are JSON-escaped, ordinary ones unchanged") {
    std::string out;
    append_quoted(out, "/iolinkmaster/port[1]/mode");
    CHECK_EQ(out, std::string("\"/iolinkmaster/port[1]/mode\""));
    out.clear();
    append_quoted(out, std::string_view("a\"b\\c\n\x01\x7f\xc3\xa9", 10));
    CHECK_EQ(out, std::string("\"a\\\"b\\\\c\\n\\u0001\x7f\xc3\xa9\""));
}

TEST_CASE("ifm request: base64 padding") {
    CHECK_EQ(base64(""), std::string(""));
    CHECK_EQ(base64("f"), std::string("Zg=="));
    CHECK_EQ(base64("fo"), std::string("Zm8="));
    CHECK_EQ(base64("foo"), std::string("Zm9v"));
    CHECK_EQ(base64("foob"), std::string("Zm9vYg=="));
    CHECK_EQ(base64(std::string_view("\xff\xfe\x00", 3)), std::string("//4A"));
}

TEST_CASE("ifm request: the logged request has no auth member") {
    std::string text = request_text(1, "/x", braced(R"("a":1)"), Auth{"u", "p"});
    CHECK_EQ(without_auth(text),
             std::string(R"({"code":"request","cid":1,"adr":"/x","data":{"a":1}})"));
    std::string plain = request_text(1, "/x", "", std::nullopt);
    CHECK_EQ(without_auth(plain), plain);
}

TEST_CASE("ifm request: multi-read members and keys") {
    CHECK_EQ(multi_read_members({"/port[1]/mode/getdata", "/port[2]/mode"}, "/iolinkmaster"),
             std::string(
                 R"("datatosend":["/iolinkmaster/port[1]/mode", "/iolinkmaster/port[2]/mode"])"));
    CHECK_EQ(multi_read_members({}, ""), std::string(R"("datatosend":[])"));
    CHECK_EQ(multi_key("iolinkmaster/port[2]/mode", "/iolinkmaster"), std::string("/port[2]/mode"));
    CHECK_EQ(multi_key("/iolinkmaster/port[1]/mode", "/iolinkmaster"),
             std::string("/port[1]/mode"));
    CHECK_EQ(multi_key("/deviceinfo/vendor", "/deviceinfo/"), std::string("vendor"));
    CHECK_EQ(multi_key("/other", "/deviceinfo/"), std::string("/other"));
    CHECK_EQ(multi_key("", ""), std::string("/"));
    CHECK_EQ(strip_getdata("/getdata"), std::string_view(""));
}

TEST_CASE("ifm request: value writes") {
    CHECK_EQ(setdata_address("/a/b"), std::string("/a/b/setdata"));
    CHECK_EQ(setdata_address("/a/b/setdata"), std::string("/a/b/setdata"));
    CHECK_EQ(new_value_members("5", false, std::nullopt), std::string(R"("newvalue":5)"));
    CHECK_EQ(new_value_members("5", true, std::nullopt), std::string(R"("newvalue":"5")"));
    CHECK_EQ(new_value_members("abc", true, std::string_view("uptime")),
             std::string(R"("newvalue":"abc","duration":"uptime")"));
}

TEST_CASE("ifm request: subscriptions") {
    CHECK_EQ(subscribe_members("cb1", {"/a", "/b"}, std::nullopt),
             std::string(R"("callback":"cb1","datatosend":["/a","/b"])"));
    CHECK_EQ(subscribe_members("cb", {}, std::string_view("once")),
             std::string(R"("callback":"cb","datatosend":[""],"duration":"once")"));
    CHECK_EQ(callback_members("http://1.2.3.4:80/x"),
             std::string(R"("callback":"http://1.2.3.4:80/x")"));
}

TEST_CASE("ifm request: result-code decision") {
    CHECK(decide(200, false) == Outcome::Reply);
    CHECK(decide(200, true) == Outcome::Reply);
    CHECK(decide(230, false) == Outcome::RebootText);
    // Processed with a remark (a restart pending, a blockwise request going on,
    // a value adjusted, new IP settings): the request took effect.
    for (std::int64_t code : {231, 232, 233})
        CHECK(decide(code, false) == Outcome::Processed);
    for (std::int64_t code : {229, 234, 400, 404, 503, 999, -1})
        CHECK(decide(code, true) == Outcome::RequestFailed);
    CHECK(decide(531, true) == Outcome::IoLinkError);
    CHECK(decide(531, false) == Outcome::RequestFailed);
    CHECK(decide(std::nullopt, true) == Outcome::RequestFailed);
}

TEST_CASE("ifm request: entries carried out") {
    for (std::int64_t code : {200, 230, 231, 232, 233})
        CHECK(carried_out(code));
    for (std::int64_t code : {229, 234, 201, 404, 531, 0, -1})
        CHECK(!carried_out(code));
    CHECK(!carried_out(std::nullopt));
}

TEST_CASE("ifm request: the cid of a request text") {
    const std::string text = request_text(7317, "/a", "", std::nullopt);
    auto field = request_cid_field(text);
    CHECK(field.has_value());
    CHECK_EQ(text.substr(field->begin, field->end - field->begin), std::string("7317"));
    const std::string negative = request_text(-1, "/a", "", std::nullopt);
    field = request_cid_field(negative);
    CHECK_EQ(negative.substr(field->begin, field->end - field->begin), std::string("-1"));
    for (std::string_view other :
         {"{}", R"({"code":"request","cid":x,"adr":"/a"})",
          R"({"code":"request","cid":,"adr":"/a"})", R"({"code":"request","cid":12)",
          R"({"cid":1,"code":"request"})"})
        CHECK(!request_cid_field(other));
}

TEST_CASE("ifm request: the cid of a reply") {
    auto value = [](std::string_view reply) {
        std::optional<ReplyCid> cid = reply_cid(reply);
        return cid ? cid->value : std::optional<std::int64_t>(-42);  // -42: no member found
    };
    CHECK(value(R"({"cid":5,"code":200})") == 5);
    CHECK(value(R"( { "code" : 200 , "data" : {"cid":1,"v":[1,"}"]}, "cid" : -3 })") == -3);
    CHECK(value(R"({"data":"\"cid\":2","cid":9})") == 9);
    // Cut short behind its cid, as a body read that ended early gives it.
    CHECK(value(R"({"cid":12,"code":2)") == 12);
    CHECK(value(R"({"cid":-9223372036854775808})") == std::numeric_limits<std::int64_t>::min());
    CHECK(value(R"({"cid":9223372036854775807})") == std::numeric_limits<std::int64_t>::max());
    // A cid whose value is no integer of 64 bits.
    for (std::string_view other :
         {R"({"cid":5.0})", R"({"cid":5e3})", R"({"cid":null})", R"({"cid":"5"})", R"({"cid":-})",
          R"({"cid":9223372036854775808})", R"({"cid":-9223372036854775809})"}) {
        CHECK(reply_cid(other).has_value());
        CHECK(!reply_cid(other)->value);
    }
    // No cid member found at the top level of an object.
    for (std::string_view none :
         {R"({"code":200})", R"({"data":{"cid":1},"code":200})", R"([{"cid":1}])", "", "{",
          R"({"a":[1}],"cid":1})", R"({"a":"x)", R"({"a" 1,"cid":1})", R"({cid:1})"})
        CHECK(!reply_cid(none));
}

TEST_CASE("ifm request: which request a reply may answer") {
    auto bytes = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size());
    };
    const std::string five = request_text(5, "/a", "", std::nullopt);
    CHECK(answers(bytes(five), bytes(R"({"cid":5,"code":200})")));
    CHECK(!answers(bytes(five), bytes(R"({"cid":6,"code":200})")));
    CHECK(!answers(bytes(five), bytes(R"({"cid":-1,"code":200})")));
    CHECK(!answers(bytes(five), bytes(R"({"cid":null,"code":200})")));
    CHECK(!answers(bytes(five), bytes(R"({"cid":99999999999999999999,"code":200})")));
    // Without a cid a reply may answer anything, and a request without one anything.
    CHECK(answers(bytes(five), bytes(R"({"code":200,"data":{"value":"00"}})")));
    CHECK(answers(bytes("{}"), bytes(R"({"cid":6,"code":200})")));
}

TEST_CASE("ifm request: the adr of a request text") {
    CHECK(request_adr(request_text(7, "/a/getdata", "", std::nullopt)) == "/a/getdata");
    CHECK(request_adr(request_text(-1, R"(/a"b\c)", R"({"x":1})", std::nullopt)) == R"(/a\"b\\c)");
    CHECK(request_adr(request_text(7, "", "", std::nullopt)) == "");
    for (std::string_view other :
         {"{}", R"({"code":"request","cid":7,"adr":"/a)", R"({"code":"request","cid":7,"x":"/a"})",
          R"({"code":"request","cid":7,"adr":/a})", R"({"code":"request","cid":7,"adr":"/a\")"})
        CHECK(!request_adr(other));
}

TEST_CASE("ifm request: where a request's own number goes") {
    const std::string read = request_text(7317, "/iolinkmaster/port[1]/mode/getdata", "", {});
    auto field = own_number_field(read);
    CHECK(field.has_value());
    CHECK_EQ(
        with_number(read, *field, 42),
        std::string(R"({"code":"request","cid":42,"adr":"/iolinkmaster/port[1]/mode/getdata"})"));
    const std::string negative = request_text(-1, "gettree", "", {});
    CHECK_EQ(with_number(negative, *own_number_field(negative), 18446744073709551615ULL),
             std::string(R"({"code":"request","cid":18446744073709551615,"adr":"gettree"})"));
    // The data-change services keep the client id: the master names subscriptions by it.
    for (const char* service : {"subscribe", "unsubscribe", "getsubscriptioninfo"})
        CHECK(!own_number_field(
            request_text(7317, std::string("/timer[1]/counter/datachanged/") + service,
                         R"({"callback":"u"})", {})));
    // A data text that names the service is no data-change request.
    CHECK(own_number_field(
        request_text(7317, "/getdatamulti", R"({"datatosend":["/a/datachanged/x"]})", {})));
    CHECK(!own_number_field("{}"));
    CHECK(!own_number_field(R"({"code":"request","cid":x,"adr":"/a"})"));
}

TEST_CASE("ifm request: request numbers pass over the client ids") {
    constexpr std::uint64_t smob = kSmobClientId, own = kClientId;
    CHECK(number_after(0) == 1);
    CHECK(number_after(41) == 42);
    CHECK(number_after(smob - 1) == smob + 1);
    CHECK(number_after(own - 1) == own + 1);
    CHECK(number_after(std::numeric_limits<std::uint64_t>::max()) == 1);
    // A run through both client ids, as a master polled for some minutes numbers it.
    std::uint64_t last = smob - 3;
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t next = number_after(last);
        CHECK(next > last && next != smob && next != own);
        last = next;
    }
    CHECK(last > own);
}
