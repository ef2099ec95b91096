#include "check.h"
#include "vendor_drivers/ifm/codec/ifm_push.h"

#include <vector>

using namespace velmora::ifm;
using Verdict = PushMessage::Verdict;

namespace {

const std::string kBody =
    R"({"code":"event","cid":7317,"adr":"/halvex","data":{"eventno":"5","srcurl":)"
    R"("/iolinkmaster/port[2]/iolinkdevice/iolinkevent","payload":{"/iolinkmaster/port[2]/)"
    R"(iolinkdevice/iolinkevent":{"code":200,"data":"01C03000001850"}}}})";

std::string hex(std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), d[n % 16]);
        n /= 16;
    } while (n);
    return out;
}

// A notification as a master posts it, its body in chunks of `piece` bytes.
std::string message(const std::string& body = kBody, std::size_t piece = 0,
                    const std::string& head =
                        "POST /halvex HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                        "Content-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n") {
    std::string out = head;
    if (piece == 0)
        piece = body.size();
    for (std::size_t at = 0; at < body.size(); at += piece) {
        std::string part = body.substr(at, piece);
        out += hex(part.size()) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::vector<PushMessage> run(const std::vector<std::string>& reads, bool finish = false) {
    PushAssembler a;
    std::vector<PushMessage> out;
    for (const std::string& r : reads) {
        a.feed(r);
        while (a.ready())
            out.push_back(a.take());
    }
    if (finish) {
        a.finish();
        while (a.ready())
            out.push_back(a.take());
    }
    return out;
}

}  // namespace

TEST_CASE("ifm push: one message in one read") {
    auto got = run({message()});
    CHECK(got.size() == 1 && got[0].verdict == Verdict::Body && got[0].body == kBody &&
          got[0].text == message());
}

TEST_CASE("ifm push: every split of every sample gives the same body") {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        std::string m = message(kBody, piece);
        for (std::size_t cut = 0; cut <= m.size(); ++cut) {
            auto got = run({m.substr(0, cut), m.substr(cut)});
            CHECK_EQ(got.size(), std::size_t{1});
            if (got.size() == 1)
                CHECK_EQ(got[0].body, kBody);
        }
        std::vector<std::string> bytes;
        for (char c : m)
            bytes.emplace_back(1, c);
        auto got = run(bytes);
        CHECK_EQ(got.size(), std::size_t{1});
    }
}

TEST_CASE("ifm push: lines before the request line are dropped, kept in the text") {
    std::string m = "garbage\r\n\r\n" + message();
    auto got = run({m});
    CHECK(got.size() == 1 && got[0].body == kBody && got[0].text == m);
}

TEST_CASE("ifm push: pipelined messages, all splits") {
    std::string two = message() + message(R"({"a":1})", 3);
    for (std::size_t cut = 0; cut <= two.size(); ++cut) {
        auto got = run({two.substr(0, cut), two.substr(cut)});
        CHECK_EQ(got.size(), std::size_t{2});
        if (got.size() == 2) {
            CHECK_EQ(got[0].body, kBody);
            CHECK_EQ(got[1].body, std::string(R"({"a":1})"));
        }
    }
}

TEST_CASE("ifm push: the exact header lines are required") {
    for (const char* head : {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                             "POST / HTTP/1.1\r\ncontent-type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n",
                             "GET / HTTP/1.1\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"}) {
        auto got = run({message(kBody, 0, head)});
        CHECK_EQ(got.size(), std::size_t{1});
        CHECK(!got.empty() && got[0].verdict == Verdict::NoRequest && got[0].body.empty());
    }
}

TEST_CASE("ifm push: bad chunks") {
    std::string head =
        "POST / HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    auto longer = run({head + "3\r\nabcdef\r\n0\r\n\r\n{}}}}\r\n0\r\n\r\n"});
    CHECK_EQ(longer.size(), std::size_t{1});
    CHECK(!longer.empty() && longer[0].verdict == Verdict::BadChunk && longer[0].length == 6 &&
          longer[0].expected == 3);
    auto size = run({head + "zz\r\nab\r\n}}}}\r\n0\r\n\r\n"});
    CHECK_EQ(size.size(), std::size_t{1});
    CHECK(!size.empty() && size[0].verdict == Verdict::BadSize && size[0].sizeLine == "zz");
}

TEST_CASE("ifm push: an unfinished message completes on finish") {
    std::string m = message();
    auto got = run({m.substr(0, m.size() - 5)}, true);
    CHECK(got.size() == 1 && got[0].body == kBody);
    auto garbage = run({"hello"}, true);
    CHECK(garbage.size() == 1 && garbage[0].verdict == Verdict::NoRequest);
    CHECK(run({}, true).empty());
}

TEST_CASE("ifm push: stop line and size cap") {
    PushAssembler stop;
    stop.feed(";\r\n");
    CHECK(stop.stopLine());
    PushAssembler big;
    std::string head =
        "POST / HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    big.feed(head + "10001\r\n");
    CHECK(big.overflow());
    PushAssembler many;
    for (int i = 0; i < 3000 && !many.overflow(); ++i)
        many.feed(i == 0 ? head : std::string("20\r\n") + std::string(32, 'x') + "\r\n");
    CHECK(many.overflow());
    PushAssembler line;
    line.feed(std::string(kPushCap + 10, 'x'));
    CHECK(line.overflow());
}

TEST_CASE("ifm push: read sizes follow what the message lacks") {
    PushAssembler a;
    CHECK_EQ(a.want(), std::size_t{160});
    a.feed(
        "POST / HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    CHECK_EQ(a.want(), std::size_t{32});
    a.feed("100\r\nab");
    CHECK_EQ(a.want(), std::size_t{254 + 16});
    CHECK(a.pending());
}
