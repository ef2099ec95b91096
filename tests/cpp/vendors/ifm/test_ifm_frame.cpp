#include "check.h"
#include "vendor_drivers/ifm/codec/ifm_frame.h"

using namespace velmora::ifm;

TEST_CASE("ifm frame: request header") {
    CHECK_EQ(frame_header(42), std::string("\x01\x01"
                                           "100000002A"));
    CHECK_EQ(frame_header(0), std::string("\x01\x01"
                                          "1000000000"));
    CHECK_EQ(frame_header(0xFFFFFFFFFULL), std::string("\x01\x01"
                                                       "1FFFFFFFFF"));
}

TEST_CASE("ifm frame: reply header, either case") {
    Header h = parse_header(
        "\x01\x01"
        "100000000F");
    CHECK(h.status == HeaderStatus::Ok);
    CHECK_EQ(h.length, std::uint64_t{15});
    h = parse_header(
        "\x01\x01"
        "10000000af");
    CHECK(h.status == HeaderStatus::Ok);
    CHECK_EQ(h.length, std::uint64_t{175});
    // Longer input: only the first 12 bytes count.
    CHECK_EQ(parse_header("\x01\x01"
                          "1000000001xyz")
                 .length,
             std::uint64_t{1});
}

TEST_CASE("ifm frame: invalid headers") {
    CHECK(parse_header(R"({"code":200,)").status == HeaderStatus::Invalid);
    CHECK(parse_header("\x01\x01"
                       "100")
              .status == HeaderStatus::Invalid);
    CHECK(parse_header("").status == HeaderStatus::Invalid);
    // 16 MiB is the largest body taken.
    CHECK(parse_header("\x01\x01"
                       "1001000000")
              .status == HeaderStatus::Ok);
    CHECK(parse_header("\x01\x01"
                       "1001000001")
              .status == HeaderStatus::Invalid);
    CHECK(parse_header("\x01\x01"
                       "0000000010")
              .status == HeaderStatus::Invalid);
    CHECK(parse_header("\x01\x01"
                       "10000000g0")
              .status == HeaderStatus::NotStrict);
    CHECK(parse_header("\x01\x01"
                       " 100000001")
              .status == HeaderStatus::NotStrict);
}

TEST_CASE("ifm frame: dotted hex") {
    CHECK_EQ(hex_dotted(R"({"code":200,)"), std::string("7b.22.63.6f.64.65.22.3a.32.30.30.2c"));
    CHECK_EQ(hex_dotted(""), std::string(""));
    CHECK_EQ(hex_dotted(std::string_view("\x00\xff", 2)), std::string("00.ff"));
}

TEST_CASE("ifm frame: a reply body taken whole") {
    const std::string reply =
        R"({"cid":7317,"code":200,"data":{"value":"69666D00","x":[1,{"y":"}"}]}})";
    CHECK(whole_object(reply));
    CHECK(whole_object(" \r\n" + reply + "\n"));
    CHECK(whole_object(R"({"a":"\"}"})"));
    // Every cut of the reply is not whole, nor the reply with something behind it.
    for (std::size_t n = 0; n < reply.size(); ++n)
        CHECK(!whole_object(std::string_view(reply).substr(0, n)));
    CHECK(!whole_object(reply + "x"));
    CHECK(!whole_object(reply + "{}"));
    CHECK(!whole_object(reply + std::string(1, '\0')));
    // Only an object, with its brackets in order.
    CHECK(!whole_object("[1]"));
    CHECK(!whole_object("200"));
    CHECK(!whole_object(""));
    CHECK(!whole_object(R"({"a":[1}])"));
    CHECK(!whole_object(R"({"a":"x\)"));
}

TEST_CASE("ifm frame: where a frame begins") {
    const std::string frame = frame_header(2) + "{}";
    CHECK_EQ(frame_start(frame), std::size_t{0});
    CHECK_EQ(frame_start(R"(:"x"}})" + frame), std::size_t{6});
    CHECK_EQ(frame_start(""), std::size_t{0});
    CHECK_EQ(frame_start("no frame"), std::size_t{8});
    // The bytes end within a header: it may still begin one.
    CHECK_EQ(frame_start("ab\x01"), std::size_t{2});
    CHECK_EQ(frame_start("ab\x01\x01"
                         "10"),
             std::size_t{2});
    // A marker that no header follows, or one announcing more than is taken.
    CHECK_EQ(frame_start("\x01x\x01\x01zz00000001" + frame), std::size_t{14});
    CHECK_EQ(frame_start("\x01\x01"
                         "1100000000"),
             std::size_t{12});
    CHECK_EQ(frame_start("\x01\x01\x01"
                         "100000000F"),
             std::size_t{1});
}
