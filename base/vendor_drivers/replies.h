// The reply book of each master (codec/replies.h) and what its exchanges keep
// beside it, in one record per master: the state of reply matching that the
// families share, below their own folders. A family's exchange finds the
// record of its master, tells the book what goes out, judges what comes in
// and says how the exchange ended; its framing and its `Answers` stay its own.
#pragma once

#include "vendor_drivers/codec/replies.h"
#include "toolkit/blocking.h"
#include "vendor_drivers/vendor.h"

#include <cstddef>

namespace velmora::vendor::replies {

using namespace velmora::replies;

// One master's exchanges between requests.
struct Record {
    explicit Record(Answers answers, Several several = nullptr) : book(answers, several) {}

    Book book;
    // The transport object (serial port, socket) the record speaks of; a new
    // one (a reconnection) starts with a clean record.
    py::object line;
    // The byte stream is out of step: an exchange ended where no frame ends.
    bool broken = false;
    // Of the bytes carried over to the next receive, how many came before the
    // request in flight went out.
    std::size_t older = 0;
    // The lock of Turn, made at its first use.
    py::object turn;
};

// One exchange at a time on a master's line, whatever lock its caller holds
// (a stream's run holds `_commThreadLock`, an operation `_threadLock`, an
// internal step none of its own): the exchange takes it itself, as the last
// lock, and holds it for its request and reply only, taking nothing under it,
// so it adds nothing to the order of the locks. Reentrant, so an exchange
// inside an exchange on the same thread goes on. Waited for without the GIL.
class Turn {
public:
    explicit Turn(Record& rec);

private:
    tk::Hold hold_;
};

// The record of `master`, made at its first use; `keep` holds it for the
// call. With `line` given, a record of another line starts anew. `several`:
// the family's requests of several replies (see Book).
Record& record(py::handle master, Answers answers, py::object& keep, py::handle line = py::handle(),
               Several several = nullptr);

// The record of the master at `address` of a family whose base driver's one
// socket serves all its masters (VAV-OD, Zelvo-UDP), kept on the base driver.
Record& record_for(py::handle base, py::handle address, Answers answers, py::object& keep,
                   Several several = nullptr);

// The clock of the book: the steady clock.
inline double now() { return tk::steady_seconds(); }

// How long a receive may wait for the next reply: the exchange's deadline,
// or while a reply is held no longer than the hold.
tk::Deadline next_wait(const Book& book, const tk::Deadline& deadline);

// What waits on a socket now, read without waiting (the GIL kept): what the
// peer sent before the request about to go out, older than it. An end of the
// stream or an error ends the read and is left for the send to meet.
Bytes waiting(py::handle sock);

}  // namespace velmora::vendor::replies
