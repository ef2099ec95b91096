#include "replies.h"

#include <algorithm>
#include <limits>

namespace velmora::replies {

void Book::expire(double now) {
    std::erase_if(owed_, [now](const Entry& e) { return e.expiry <= now; });
}

std::optional<std::size_t> Book::answered_by(View reply, Number number) const {
    for (std::size_t i = 0; i < owed_.size(); ++i) {
        const Entry& e = owed_[i];
        if (number && e.number ? *number == *e.number : answers_(e.request, reply))
            return i;
    }
    return std::nullopt;
}

void Book::owe(const InFlight& request, double expiry, std::size_t count, bool doubt) {
    if (!doubt && several_ && several_(request.request))
        owed_.push_back(
            {request.request, request.number, expiry, false, true, request.receiveTime});
    else
        for (std::size_t i = 0; i < count; ++i)
            owed_.push_back({request.request, request.number, expiry, doubt});
    if (owed_.size() > kLimit)
        owed_.erase(owed_.begin(),
                    owed_.begin() + static_cast<std::ptrdiff_t>(owed_.size() - kLimit));
}

void Book::settle(std::optional<std::size_t> entry, double now) {
    if (!entry)
        return;
    Entry& e = owed_[*entry];
    if (e.rest)
        e.expiry = std::max(e.expiry, now + e.receiveTime);
    else
        owed_.erase(owed_.begin() + static_cast<std::ptrdiff_t>(*entry));
}

void Book::sent(View request, double now, double receiveTime, Number number) {
    if (request_)
        give_up(now);
    held_.reset();
    request_ = InFlight{Bytes(request.begin(), request.end()), number, receiveTime};
}

Verdict Book::older(View reply, double now, Number number) {
    expire(now);
    const std::optional<std::size_t> entry = answered_by(reply, number);
    settle(entry, now);
    return entry ? Verdict::Late : Verdict::Stray;
}

bool Book::owed_by(View reply, double now, Number number) {
    expire(now);
    return answered_by(reply, number).has_value();
}

Judgement Book::judge(View reply, double now, Number number, bool mayHold) {
    expire(now);
    Judgement out{Verdict::Take, std::nullopt};
    bool current = false;
    if (number && request_ && request_->number) {
        // Numbers decide: the request in flight's, an owed one's, or none.
        current = *number == *request_->number;
        mayHold = false;
    } else {
        current = request_ && answers_(request_->request, reply);
    }
    if (!current) {
        const std::optional<std::size_t> entry = answered_by(reply, number);
        settle(entry, now);
        out.verdict = entry ? Verdict::Late : Verdict::Stray;
        return out;
    }
    if (held_) {
        // A second reply that answers the request in flight: the held one was
        // a late one.
        settle(answered_by(*held_, std::nullopt), now);
        out.late = std::move(*held_);
        held_.reset();
    }
    if (mayHold) {
        if (const std::optional<std::size_t> entry = answered_by(reply, number)) {
            held_ = Bytes(reply.begin(), reply.end());
            heldInDoubt_ = true;
            for (const Entry& e : owed_)
                if (answers_(e.request, reply) && !e.doubt)
                    heldInDoubt_ = false;
            out.verdict = Verdict::Hold;
            return out;
        }
    }
    return out;
}

double Book::hold_until() const {
    double until = -std::numeric_limits<double>::infinity();
    if (!held_)
        return until;
    for (const Entry& e : owed_)
        if (answers_(e.request, *held_))
            until = std::max(until, e.expiry);
    return until;
}

Bytes Book::take_held(double now) {
    Bytes reply = held_ ? std::move(*held_) : Bytes();
    held_.reset();
    expire(now);
    settle(answered_by(reply, std::nullopt), now);
    if (request_) {
        if (!heldInDoubt_)
            owe(*request_, now + request_->receiveTime, 1, true);
        request_.reset();
    }
    return reply;
}

void Book::settle_all(View reply, double now, Number number) {
    expire(now);
    std::erase_if(owed_, [&](const Entry& e) {
        return !e.doubt && (number && e.number ? *number == *e.number : answers_(e.request, reply));
    });
}

void Book::answered() {
    request_.reset();
    held_.reset();
}

void Book::give_up(double now, std::size_t count) {
    if (!request_)
        return;
    owe(*request_, now + request_->receiveTime, count, false);
    request_.reset();
    held_.reset();
}

void Book::forget_request() {
    request_.reset();
    held_.reset();
}

void Book::clear() {
    owed_.clear();
    request_.reset();
    held_.reset();
}

bool Book::owes(double now) {
    expire(now);
    return !owed_.empty();
}

std::size_t Book::owed(double now) {
    expire(now);
    return owed_.size();
}

}  // namespace velmora::replies
