/*
 * Keeps the reply-matching state of a master between its exchanges and supplies the waits and
 * leftover bytes an exchange needs around a request. The state is attached to the master object
 * or, where one socket serves several masters, to the base driver in a map keyed by address text.
 * An exchange fetches its record, takes the turn on it, reads what is still waiting on the socket
 * and then bounds its receives by the held reply. The Python object that carries a record also
 * owns it, so callers hold that owner for as long as they use the reference.
 */
#include "vendor_drivers/replies.h"

#include "toolkit/native.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>

#include <sys/socket.h>

namespace velmora::vendor::replies {

namespace {

using OfMaster = tk::Native<Record, "_replies", "velmora.base._Korrin._replies">;

// The records of a shared socket's masters, by the text of their address.
struct Shared {
    // References into an unordered_map survive a rehash, so a Record handed out earlier stays
    // valid when another master's address is added.
    std::unordered_map<std::string, Record> masters;
};
using OfBase = tk::Native<Shared, "_repliesByMaster", "velmora.base._Korrin._repliesByMaster">;

// Clears only what belongs to the old line; the turn lock stays, so an exchange that holds it
// still excludes the others. Keeping a reference to the new line also stops its address from being
// reused while record() compares by pointer.
void start_anew(Record& r, py::handle line) {
    r.book.clear();
    r.broken = false;
    r.older = 0;
    r.line = tk::borrow(line);
}

// Returns a borrowed handle; the record's own reference keeps the lock alive.
py::handle turn_lock(Record& rec) {
    if (!rec.turn)
        rec.turn = tk::call(tk::sysattr("threading"_n, "RLock"_n));
    return rec.turn;
}

}  // namespace

Turn::Turn(Record& rec) : hold_(turn_lock(rec)) {}

// The answers and several arguments count only when the record is made; later calls get the record
// with its first values. The second find fills keep after an attach. A null line leaves the state
// alone, while a different object, compared by identity, resets it.
Record& record(py::handle master, Answers answers, py::object& keep, py::handle line,
               Several several) {
    Record* r = OfMaster::find(master, keep);
    if (!r) {
        r = &OfMaster::attach(master, std::make_unique<Record>(answers, several));
        OfMaster::find(master, keep);
    }
    if (line && r->line.ptr() != line.ptr())
        start_anew(*r, line);
    return *r;
}

Record& record_for(py::handle base, py::handle address, Answers answers, py::object& keep,
                   Several several) {
    Shared* shared = OfBase::find(base, keep);
    if (!shared) {
        shared = &OfBase::attach(base);
        OfBase::find(base, keep);
    }
    // Addresses are matched by their str() text, so two objects with equal text share one record.
    // The explicit size keeps any embedded NUL, and text that has no UTF-8 form, such as a lone
    // surrogate, raises.
    py::str key = tk::str_of(address);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
    if (!text)
        throw py::error_already_set();
    return shared->masters
        .try_emplace(std::string(text, static_cast<std::size_t>(size)), answers, several)
        .first->second;
}

// With 2.0 s left and a hold that ends in 0.03 s the wait is 0.03 s. If the hold ended 0.01 s ago,
// the minimum is -0.01 and the clamp makes it 0.
tk::Deadline next_wait(const Book& book, const tk::Deadline& deadline) {
    if (!book.holding())
        return deadline;
    return tk::Deadline(std::max(0.0, std::min(deadline.left(), book.hold_until() - now())));
}

Bytes waiting(py::handle sock) {
    // Checked before each read, so the result can pass it by almost one chunk: 65535 bytes plus a
    // last 4096 gives 69631.
    constexpr std::size_t kMost = 1 << 16;  // beyond: the send's drain drops it
    Bytes out;
    tk::FdUse use(sock);
    const int fd = tk::socket_view(sock).fd;
    std::uint8_t chunk[4096];
    while (out.size() < kMost) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            continue;
        }
        // A signal only interrupts the read, so it is tried again; an empty socket (EAGAIN),
        // another error or the peer's end of stream falls through to the break.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

}  // namespace velmora::vendor::replies
