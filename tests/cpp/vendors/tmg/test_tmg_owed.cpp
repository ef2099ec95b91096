// Unit tests of the TMG replies owed: how one receive takes the replies that
// arrive while requests given up may still be answered.
#include "check.h"

#include "vendor_drivers/tmg/codec/tmg_frame.h"

#include <utility>
#include <vector>

namespace {

using namespace velmora::tmg;

const Bytes kRead40 = isdu_read(0, 0x40, 0), kRead41 = isdu_read(0, 0x41, 0);
const Bytes kWrite40 = isdu_write(0, 0x40, 0, Bytes{1});
const Bytes kValue = frame(code::kIsduReadConf, 0, Bytes{0x01, 0xAA});
const Bytes kOther = frame(code::kIsduReadConf, 0, Bytes{0x01, 0xBB});
const Bytes kWritten = frame(code::kIsduWriteConf, 0);
const Bytes kPort2 = frame(code::kIsduReadConf, 2, Bytes{0x01, 0xAA});

// Requests given up after a time-out, owed a reply, then requests given up
// after another failure.
class Given {
public:
    Given(std::vector<Bytes> owed, std::vector<Bytes> other = {})
        : frames_(std::move(owed)), owed_(frames_.size()) {
        frames_.insert(frames_.end(), other.begin(), other.end());
        for (std::size_t i = 0; i < frames_.size(); ++i)
            list_.push_back({frames_[i], i < owed_});
    }
    Given(const Given&) = delete;
    Given& operator=(const Given&) = delete;

    operator std::span<const GivenUp>() const { return list_; }

private:
    std::vector<Bytes> frames_;
    std::size_t owed_;
    std::vector<GivenUp> list_;
};

std::vector<GivenUp> entries(const std::vector<Bytes>& owed) {
    std::vector<GivenUp> out;
    for (const Bytes& b : owed)
        out.push_back({b, true});
    return out;
}

Verdict verdict(const Bytes& reply, const Bytes& request, std::span<const GivenUp> given,
                const Bytes& held = {}, bool hold = true) {
    return judge(reply, request, given, held, hold);
}

// One receive as the transports run it: the requests given up that it
// settles, the reply it holds, what it takes when the replies are in and its
// wait ends.
struct Receive {
    Receive(std::vector<Bytes> given_, Bytes request_)
        : given(std::move(given_)), request(std::move(request_)) {}

    std::vector<Bytes> given;  // owed a reply, oldest first
    Bytes request;
    Bytes held;
    std::vector<Verdict> seen;

    void settle(const Bytes& reply) {
        if (std::optional<std::size_t> i = oldest_answered(entries(given), reply))
            given.erase(given.begin() + static_cast<std::ptrdiff_t>(*i));
    }

    // The reply taken, or none while the wait goes on.
    std::optional<Bytes> arrive(const Bytes& reply) {
        const Verdict d = judge(reply, request, entries(given), held, true);
        seen.push_back(d);
        switch (d) {
            case Verdict::Take: return reply;
            case Verdict::Hold: held = reply; return std::nullopt;
            case Verdict::Stale: settle(reply); return std::nullopt;
            case Verdict::Replace:
                settle(held);
                held = reply;
                return std::nullopt;
            case Verdict::Settle:
                settle(held);
                held.clear();
                return reply;
        }
        return std::nullopt;
    }

    // The end of the wait: the held reply, the requests it answers forgotten.
    Bytes end() {
        std::erase_if(given, [&](const Bytes& g) { return answers(g, held); });
        Bytes taken;
        taken.swap(held);
        return taken;
    }
};

}  // namespace

TEST_CASE("tmg owed: requests of one reply") {
    CHECK(one_reply(kRead40));
    CHECK(one_reply(frame(code::kDsChunk, 1)));
    CHECK(!one_reply(frame(code::kDsRead, 1)));  // answered with the chunks of an upload
}

TEST_CASE("tmg owed: the oldest request given up that a reply answers") {
    const Given given({kWrite40, kRead40}, {kRead41});
    CHECK(oldest_answered(given, kValue) == std::optional<std::size_t>(1));
    CHECK(oldest_answered(given, kWritten) == std::optional<std::size_t>(0));
    CHECK(!oldest_answered(given, kPort2));
    CHECK(!oldest_answered({}, kValue));
    const Given other({kWrite40}, {kRead41, kRead40});
    CHECK(oldest_answered(other, kValue) == std::optional<std::size_t>(1));
    CHECK(!oldest_answered(other, kValue, true));  // none of them owed a reply
}

TEST_CASE("tmg owed: a reply with nothing held") {
    CHECK(verdict(kValue, kRead41, {}) == Verdict::Take);  // nothing given up
    CHECK(verdict(kValue, kRead41, Given({kRead40})) == Verdict::Hold);
    CHECK(verdict(kValue, kRead41, Given({kWrite40})) == Verdict::Take);     // another code
    CHECK(verdict(kPort2, kRead41, Given({kRead40})) == Verdict::Take);      // answers none
    CHECK(verdict(kWritten, kRead41, Given({kWrite40})) == Verdict::Stale);  // not in flight
    CHECK(verdict(kValue, {}, Given({kRead40})) == Verdict::Stale);          // none in flight
    CHECK(verdict(kPort2, {}, Given({kRead40})) == Verdict::Take);
    // Given up after another failure: its reply came, though not as an answer.
    CHECK(verdict(kValue, kRead41, Given({}, {kRead40})) == Verdict::Take);
    CHECK(verdict(kWritten, kRead41, Given({}, {kWrite40})) == Verdict::Stale);
    // A receive that holds nothing (a stream read) takes it as before.
    CHECK(verdict(kValue, kRead41, Given({kRead40}), {}, false) == Verdict::Take);
    CHECK(verdict(kWritten, kRead41, Given({kWrite40}), {}, false) == Verdict::Stale);
    // The chunks of an upload are all its answer.
    const Bytes ds = frame(code::kDsRead, 0), chunk = frame(code::kDsRead, 0, Bytes{0, 1, 2});
    CHECK(verdict(chunk, ds, Given({ds})) == Verdict::Take);
}

TEST_CASE("tmg owed: a reply after the held one") {
    CHECK(verdict(kOther, kRead41, Given({kRead40}), kValue) == Verdict::Settle);
    CHECK(verdict(kOther, kRead41, Given({kRead40, kRead40}), kValue) == Verdict::Replace);
    CHECK(verdict(kOther, kRead41, Given({kRead40, kWrite40}), kValue) == Verdict::Settle);
    CHECK(verdict(kOther, kRead41, Given({kRead40}, {kRead40}), kValue) == Verdict::Settle);
    // A stale reply leaves the held one held.
    CHECK(verdict(kWritten, kRead41, Given({kRead40, kWrite40}), kValue) == Verdict::Stale);
    // One that answers nothing known ends the wait: the held one was late.
    CHECK(verdict(kPort2, kRead41, Given({kRead40}), kValue) == Verdict::Settle);
    // A refusal of the request in flight answers the read given up too.
    const Bytes refused = frame(code::kMasterError, 0, Bytes{0x05});
    CHECK(verdict(refused, kRead41, Given({kRead40, kRead40}), kValue) == Verdict::Replace);
}

TEST_CASE("tmg owed: late replies before the answer") {
    Receive r({kWrite40, kRead40, kRead40}, kRead41);
    CHECK(!r.arrive(kValue));
    CHECK(!r.arrive(kWritten));  // the write's late reply, before or after the reads'
    CHECK(!r.arrive(kValue));
    CHECK(r.arrive(kOther) == std::optional<Bytes>(kOther));
    CHECK((r.seen ==
           std::vector<Verdict>{Verdict::Hold, Verdict::Stale, Verdict::Replace, Verdict::Settle}));
    CHECK(r.given.empty() && r.held.empty());
}

TEST_CASE("tmg owed: late replies that never come") {
    Receive r({kRead40, kRead40, kRead41}, kRead41);
    CHECK(!r.arrive(kOther));
    CHECK(r.end() == kOther);  // the answer after all
    CHECK(r.given.empty());    // no request of its kind owed any more
    // The next exchange of the kind takes its reply at once.
    Receive next(r.given, kRead40);
    CHECK(next.arrive(kValue) == std::optional<Bytes>(kValue));
}
