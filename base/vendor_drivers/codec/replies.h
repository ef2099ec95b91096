// Replies matched to their requests across the exchanges of one master.
//
// A master answers its requests in order, but a reply may come after the
// caller gave its request up (a time-out), come twice, never come, come in
// pieces or behind a frame of something else. The book of one master keeps
// the request in flight and the requests given up that may still be
// answered (owed), and judges every reply that arrives. A family supplies
// only its framing (it cuts frames and hands replies here), whether a frame
// may answer a request (`Answers`), and, where its protocol has one, the
// request number that a reply echoes (ifm's "cid"). Time is the steady
// clock, in seconds; `receiveTime` is the longest one receive of the request
// waits. HTTP connections are the limiting case: nothing on them can be
// matched, so a connection that may still carry a reply is dropped instead
// (driver_base/transports/ip/ip_http.cpp).
//
// Timelines (R: a request, A: its reply, read from left to right):
//
//   late then own   R1 ... time-out: R1 owed.  R2 sent, A1 comes: it answers
//                   R2 as well as R1, so it is held.  A2 comes: A1 was late
//                   (dropped, R1 settled), A2 is taken.
//   own lost        R1 ... time-out: R1 owed.  R2 sent, A2 comes: held.  No
//                   second reply before R1's entry expires (or R2's receive
//                   time ends): A2 is taken, R1 forgotten, and R2 stays owed
//                   once (a doubt: the reply taken may have been A1), so a
//                   copy of A2 that follows answers nothing.  A held reply
//                   taken for a request owed only in doubt leaves nothing
//                   owed: the doubt is never carried further.
//   two owed        R1, R2 time out: both owed.  R3 sent: A1 held; A2 comes:
//                   A1 dropped, A2 held in its place (R2 may still be
//                   answered); A3 comes: A2 dropped, A3 taken.
//   stray then own  R1 sent, a frame that answers neither R1 nor anything
//                   owed comes first: stray, dropped (or, where the family
//                   takes it to fail the exchange, the exchange fails and R1
//                   is owed).  A1 comes: taken.
//   late while idle R1 ... time-out: R1 owed.  A1 comes while nothing is in
//                   flight and waits in the input.  Before R2 goes out
//                   everything read or waiting is older than R2: A1 is judged
//                   older, settles R1 and is dropped; A2 is taken at once.
//   sent twice      R1 sent, A1 taken, a copy of A1 follows and waits in the
//                   input.  Before R2 goes out it is older: answers nothing
//                   owed, dropped.  A2 is taken.
//   numbered        R1 (number 7) ... time-out: R1 owed.  R2 (number 8) sent:
//                   a reply numbered 7 is R1's, dropped, R1 settled; one
//                   numbered 8 is taken; a reply without a number is judged
//                   as the others are.
//   several         R1 has several replies (a transfer in chunks), given up
//                   after some: R1 owed the rest.  R2 sent; every further
//                   reply of R1 is late (dropped, R1 still owed, its entry
//                   now expiring a receive time after that reply); A2 taken.
//
// Owed entries expire one receive time after their request was given up: a
// reply later than that is not waited for, and is taken when it answers the
// request in flight. So a hold lasts at most until the entries its reply
// answers expire: no wait when nothing is owed, at most one receive time for
// the first exchange after a request given up.
//
// No Python here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::replies {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;
using Number = std::optional<std::uint64_t>;

// Whether `reply` may answer `request`: the family's knowledge of its frames
// (codes, ports, fields a reply echoes). Replies without a request number
// are told apart only by it.
using Answers = bool (*)(View request, View reply);
// Whether `request` may have several replies (a transfer in chunks): given
// up, it is owed all the rest of them, not one.
using Several = bool (*)(View request);

enum class Verdict {
    Take,   // the answer to the request in flight
    Hold,   // may also be the late reply of a request owed one: held, the receive waits on
    Late,   // the late reply of a request owed one: dropped, that entry settled
    Stray,  // answers neither the request in flight nor anything owed
};

struct Judgement {
    Verdict verdict;
    // The reply held until now, shown to be a late one by this reply (dropped).
    std::optional<Bytes> late;
};

class Book {
public:
    static constexpr std::size_t kLimit = 16;  // owed entries kept, oldest dropped beyond

    explicit Book(Answers answers, Several several = nullptr)
        : answers_(answers), several_(several) {}

    // A request goes out: `request` its bytes (what `Answers` reads), `number`
    // its request number where it carries one. What was read or waiting
    // before is older (older()). A request still in flight from an exchange
    // that ended without saying how is given up first.
    void sent(View request, double now, double receiveTime, Number number = {});

    // A reply read, or waiting in the input, before the request in flight
    // went out: it answers no request sent since. Late when it settles an
    // owed entry, else Stray; dropped either way.
    Verdict older(View reply, double now, Number number = {});

    // A reply that came after the request in flight went out. `mayHold`:
    // the receive waits for the request's one reply and may hold this one.
    Judgement judge(View reply, double now, Number number = {}, bool mayHold = true);

    // The reply held, while the receive waits for a second one.
    bool holding() const { return held_.has_value(); }
    View held() const { return held_ ? View(*held_) : View(); }
    // When the wait for a second reply may end: the expiry of the entries the
    // held reply answers (the receive's own deadline may come first).
    double hold_until() const;
    // The end of that wait, no second reply having come: the held reply is
    // the answer. The entry it was taken for is settled; the request in
    // flight stays owed once, in doubt (see "own lost").
    Bytes take_held(double now);
    // Settles every entry `reply` answers but those owed in doubt: after a
    // held reply was taken, the replies of the requests it may also have
    // answered did not come before it, and a master answers in order (the
    // sendings of a request sent again, given up together, go at once).
    void settle_all(View reply, double now, Number number = {});

    // The request in flight got its reply.
    void answered();
    // The request in flight was given up without its reply (time-out, or a
    // failure after it went out): owed `count` replies (sent that often), or,
    // a request of several replies, all the rest of them.
    void give_up(double now, std::size_t count = 1);
    // The request in flight ends and owes nothing (it expects no reply).
    void forget_request();
    // Nothing that was on the line can come any more (a new connection).
    void clear();

    bool in_flight() const { return request_.has_value(); }
    // The request in flight (empty when none): what the family's judgement of
    // a reply may also need (whether the request has more than one reply).
    View request() const { return request_ ? View(request_->request) : View(); }
    // Whether a reply older than the request in flight would settle an owed
    // entry (older() would call it Late), nothing settled: a byte stream keeps
    // the start of such a reply for its rest.
    bool owed_by(View reply, double now, Number number = {});
    // Whether an entry not expired at `now` is owed.
    bool owes(double now);
    std::size_t owed(double now);
    // The next request number of a protocol that numbers its requests: 1 up,
    // or what `after` gives after the last one (numbers that pass values over).
    std::uint64_t next_number(std::uint64_t (*after)(std::uint64_t) = nullptr) {
        number_ = after ? after(number_) : number_ + 1;
        return number_;
    }

private:
    struct Entry {
        Bytes request;
        Number number;
        double expiry;
        bool doubt = false;  // owed because a held reply was taken for its reply
        bool rest = false;   // owed every further reply of a request of several
        double receiveTime = 0;
    };
    struct InFlight {
        Bytes request;
        Number number;
        double receiveTime;
    };

    void expire(double now);
    // The oldest entry `reply` answers.
    std::optional<std::size_t> answered_by(View reply, Number number) const;
    void owe(const InFlight& request, double expiry, std::size_t count, bool doubt);
    // The entry answered by a reply: settled, or, owed the rest of several
    // replies, waiting a receive time more for the next.
    void settle(std::optional<std::size_t> entry, double now);

    Answers answers_;
    Several several_;
    std::vector<Entry> owed_;  // oldest first
    std::optional<InFlight> request_;
    std::optional<Bytes> held_;
    bool heldInDoubt_ = false;  // the entries the held reply answered were owed in doubt
    std::uint64_t number_ = 0;
};

}  // namespace velmora::replies
