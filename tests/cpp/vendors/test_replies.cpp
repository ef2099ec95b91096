// Unit tests of the reply book: the canonical timelines of replies matched to
// requests across exchanges, on a toy family whose replies echo the request's
// code and port (bytes 0 and 1) and then carry a value.
#include "check.h"

#include "vendor_drivers/codec/replies.h"

#include <cmath>

namespace {

using namespace velmora::replies;

bool same_code_and_port(View request, View reply) {
    return request.size() >= 2 && reply.size() >= 2 && request[0] == reply[0] &&
           request[1] == reply[1];
}

constexpr double kReceive = 1.0;  // one receive time

Bytes req(std::uint8_t code, std::uint8_t port = 0) { return {code, port}; }
// A reply to a request of `code`, carrying `value` (the index it reads, in the tests).
Bytes rep(std::uint8_t code, std::uint8_t value, std::uint8_t port = 0) {
    return {code, port, value};
}

const Bytes kRead = req(9);

struct Line {
    Book book{same_code_and_port};
    double now = 0;

    void send(const Bytes& request = kRead, Number number = {}) {
        book.sent(request, now, kReceive, number);
    }
    void time_out() {
        now += kReceive;
        book.give_up(now);
    }
    Verdict arrive(const Bytes& reply, Number number = {}) {
        return book.judge(reply, now, number).verdict;
    }
};

}  // namespace

TEST_CASE("replies: nothing owed takes the first reply that answers, no hold") {
    Line l;
    l.send();
    CHECK(l.arrive(rep(9, 16)) == Verdict::Take);
    CHECK(!l.book.holding());
    l.book.answered();
    CHECK(!l.book.owes(l.now));
    // Another code, or another port, answers nothing.
    l.send();
    CHECK(l.arrive(rep(8, 16)) == Verdict::Stray);
    CHECK(l.arrive(rep(9, 16, 1)) == Verdict::Stray);
    CHECK(l.arrive(rep(9, 17)) == Verdict::Take);
}

TEST_CASE("replies: late then own") {
    Line l;
    l.send();
    l.time_out();
    CHECK(l.book.owes(l.now));
    l.now += 0.1;
    l.send();
    CHECK(l.arrive(rep(9, 16)) == Verdict::Hold);
    CHECK(l.book.hold_until() ==
          l.now - 0.1 + kReceive);  // R1's entry: a receive time after its give-up
    Judgement j = l.book.judge(rep(9, 17), l.now);
    CHECK(j.verdict == Verdict::Take);
    CHECK(j.late && *j.late == rep(9, 16));
    l.book.answered();
    CHECK(!l.book.owes(l.now));
}

TEST_CASE("replies: own lost, then the doubt is carried once and no further") {
    Line l;
    l.send();
    l.time_out();
    l.send();
    CHECK(l.arrive(rep(9, 17)) == Verdict::Hold);
    l.now = l.book.hold_until();
    CHECK(l.book.take_held(l.now) == rep(9, 17));
    // R2 stays owed: a copy of its reply answers nothing.
    CHECK(l.book.owed(l.now) == 1);
    l.send();
    CHECK(l.arrive(rep(9, 17)) == Verdict::Hold);
    CHECK(l.arrive(rep(9, 18)) == Verdict::Take);
    l.book.answered();
    CHECK(!l.book.owes(l.now));

    // The copy never comes: R3's own reply is held for R2's doubt, taken, and
    // R3 owes nothing.
    Line m;
    m.send();
    m.time_out();
    m.send();
    m.arrive(rep(9, 17));
    m.now = m.book.hold_until();
    m.book.take_held(m.now);
    m.send();
    CHECK(m.arrive(rep(9, 18)) == Verdict::Hold);
    m.now = m.book.hold_until();
    CHECK(m.book.take_held(m.now) == rep(9, 18));
    CHECK(!m.book.owes(m.now));
    m.send();
    CHECK(m.arrive(rep(9, 19)) == Verdict::Take);
}

TEST_CASE("replies: a held reply taken settles all it answers, the doubt aside") {
    Line l;
    l.send();
    l.now += kReceive;
    l.book.give_up(l.now, 4);  // sent four times, no reply
    l.send(req(8));            // another kind stays owed
    l.book.give_up(l.now);
    l.send();
    CHECK(l.arrive(rep(9, 17)) == Verdict::Hold);
    l.now += 0.1;
    const Bytes taken = l.book.take_held(l.now);
    CHECK(l.book.owed(l.now) == 5);  // three sendings, the other kind, the doubt
    l.book.settle_all(taken, l.now);
    CHECK(l.book.owed(l.now) == 2);
    l.send();
    CHECK(l.arrive(rep(8, 0)) == Verdict::Late);
    CHECK(l.arrive(rep(9, 17)) == Verdict::Hold);  // the copy the doubt waits for
    CHECK(l.arrive(rep(9, 18)) == Verdict::Take);
}

TEST_CASE("replies: two owed") {
    Line l;
    // Two requests given up on failures soon after they went out.
    l.send();
    l.now += 0.2;
    l.book.give_up(l.now);
    l.send();
    l.now += 0.2;
    l.book.give_up(l.now);
    l.send();
    CHECK(l.book.owed(l.now) == 2);
    CHECK(l.arrive(rep(9, 1)) == Verdict::Hold);
    Judgement j = l.book.judge(rep(9, 2), l.now);
    CHECK(j.verdict == Verdict::Hold);  // R2 may still be answered
    CHECK(j.late && *j.late == rep(9, 1));
    j = l.book.judge(rep(9, 3), l.now);
    CHECK(j.verdict == Verdict::Take);
    CHECK(j.late && *j.late == rep(9, 2));
    l.book.answered();
    CHECK(!l.book.owes(l.now));
}

TEST_CASE("replies: stray then own; a late reply of another kind settles its entry") {
    Line l;
    l.send(req(8));  // a write
    l.time_out();
    l.send();
    CHECK(l.arrive(rep(7, 0)) == Verdict::Stray);
    CHECK(l.arrive(rep(8, 0)) == Verdict::Late);  // the write's late confirmation
    CHECK(!l.book.owes(l.now));
    CHECK(l.arrive(rep(9, 16)) == Verdict::Take);  // nothing owed of its kind: no hold
}

TEST_CASE("replies: late while idle and sent twice are older than the next request") {
    Line l;
    l.send();
    l.time_out();
    CHECK(l.book.owed_by(rep(9, 16), l.now));  // asked, nothing settled
    CHECK(!l.book.owed_by(rep(8, 16), l.now));
    CHECK(l.book.older(rep(9, 16), l.now) == Verdict::Late);
    CHECK(!l.book.owes(l.now));
    CHECK(!l.book.owed_by(rep(9, 16), l.now));
    l.send(req(9, 1));
    CHECK(l.book.request().size() == 2 && l.book.request()[1] == 1);
    l.book.forget_request();
    CHECK(l.book.request().empty());
    l.send();
    CHECK(l.arrive(rep(9, 17)) == Verdict::Take);
    l.book.answered();
    // A copy of the reply just taken: older than the next request, owed nothing.
    CHECK(l.book.older(rep(9, 17), l.now) == Verdict::Stray);
    l.send();
    CHECK(l.arrive(rep(9, 18)) == Verdict::Take);
}

TEST_CASE("replies: numbered requests") {
    Line l;
    const std::uint64_t first = l.book.next_number(), second = l.book.next_number();
    CHECK(second == first + 1);
    l.send(kRead, first);
    l.time_out();
    l.send(kRead, second);
    CHECK(l.arrive(rep(9, 16), first) == Verdict::Late);
    CHECK(!l.book.owes(l.now));
    CHECK(l.arrive(rep(9, 16), 99) == Verdict::Stray);
    CHECK(l.arrive(rep(9, 17), second) == Verdict::Take);  // numbers decide: no hold
    // A reply without a number is judged by what it answers.
    Line m;
    m.send(kRead, m.book.next_number());
    m.time_out();
    m.send(kRead, m.book.next_number());
    CHECK(m.arrive(rep(9, 16)) == Verdict::Hold);
    // A protocol whose numbers pass values over steps them itself.
    Line n;
    const auto past_two = [](std::uint64_t last) -> std::uint64_t {
        return last + 1 == 2 ? 3 : last + 1;
    };
    CHECK(n.book.next_number(past_two) == 1);
    CHECK(n.book.next_number(past_two) == 3);
    CHECK(n.book.next_number() == 4);
}

TEST_CASE("replies: entries expire one receive time after the give-up") {
    Line l;
    l.send();
    l.time_out();
    l.now += kReceive;
    CHECK(!l.book.owes(l.now));
    l.send();
    CHECK(l.arrive(rep(9, 16)) == Verdict::Take);  // too late to be waited for
    // A hold ends when its entries expire.
    Line m;
    m.send();
    m.time_out();
    m.now += 0.5;
    m.send();
    CHECK(m.arrive(rep(9, 16)) == Verdict::Hold);
    CHECK(m.book.hold_until() == m.now + 0.5);
}

TEST_CASE("replies: a request of several replies given up is owed all the rest") {
    // Code 7 is a transfer in chunks, answered with replies of code 7.
    Line l;
    l.book = Book(same_code_and_port, [](View request) { return request[0] == 7; });
    l.send(req(7));
    CHECK(l.arrive(rep(7, 0)) == Verdict::Take);
    CHECK(l.arrive(rep(7, 1)) == Verdict::Take);
    l.book.give_up(l.now);  // refused after two chunks
    CHECK(l.book.owed(l.now) == 1);
    l.send();
    // Every further chunk is late, each keeping the entry a receive time more.
    for (int chunk = 2; chunk < 40; ++chunk) {
        l.now += 0.9 * kReceive;
        CHECK(l.arrive(rep(7, static_cast<std::uint8_t>(chunk))) == Verdict::Late);
        CHECK(l.book.older(rep(7, 0), l.now) == Verdict::Late);
    }
    CHECK(l.arrive(rep(9, 16)) == Verdict::Take);
    l.book.answered();
    l.now += kReceive;
    CHECK(!l.book.owes(l.now));
    // A request of one reply is owed one, as before.
    l.send(req(7, 1));
    l.book.answered();
    l.send();
    l.book.give_up(l.now, 2);
    CHECK(l.book.owed(l.now) == 2);
}

TEST_CASE("replies: what ends an exchange") {
    Line l;
    l.send();
    l.send();  // the first ended without a word: given up
    CHECK(l.book.owed(l.now) == 1);
    l.book.forget_request();
    CHECK(!l.book.in_flight());
    l.send();
    l.book.give_up(l.now, 3);  // sent three times
    CHECK(l.book.owed(l.now) == 4);
    l.book.clear();
    CHECK(!l.book.owes(l.now));
    for (int i = 0; i < 40; ++i) {
        l.send();
        l.book.give_up(l.now);
    }
    CHECK(l.book.owed(l.now) == Book::kLimit);
    // A reply that is no frame of the family (empty) answers nothing.
    l.book.clear();
    l.send();
    CHECK(l.arrive({}) == Verdict::Stray);
    CHECK(l.book.older({}, l.now) == Verdict::Stray);
    // Holding only where the receive may.
    l.send();
    l.book.give_up(l.now);
    l.send();
    CHECK(l.book.judge(rep(9, 1), l.now, {}, false).verdict == Verdict::Take);
    CHECK(std::isinf(Book(same_code_and_port).hold_until()));
}
