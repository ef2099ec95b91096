#include "check.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"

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
