// The one blocking wait (blocking.h): the user count of descriptor owners,
// shared by the modules of the interpreter, and the calls that wait.
#include "toolkit/blocking.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <algorithm>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::tk {

namespace detail {

// One owner in use, shut down or left to its last user to close.
struct FdEntry {
    PyObject* owner = nullptr;  // a strong reference while the entry lives
    bool socket = false;        // shut down by shutdown(); else its waiters are woken
    int users = 0;
    bool close_pending = false;  // its last user has it closed
    bool closing = false;        // its close() is under way: the entry goes when it returns
    unsigned long closer = 0;    // the thread running that close()
    std::atomic<bool> shut{false};  // also read by waiters without the GIL
};

}  // namespace detail

namespace {

using detail::FdEntry;
using detail::UseWake;

#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;  // Python ignores SIGPIPE; EPIPE comes back as an error
#endif

// The state shared by the modules of one interpreter, found through the
// interpreter's state dict. Changed with the GIL held; a waiter without the
// GIL reads only its own entry's `shut`, its own wake descriptor and the
// fields of the exit.
struct Shared {
    // The owners in use: few at a time (one per waiting call), so a list.
    std::vector<FdEntry*> entries;
    // The uses that wake_waiters() may wake: those on a descriptor that is
    // no socket, and those made on behalf of a named owner.
    std::vector<FdUse*> waiting;
    // A use was unwound without the GIL (the interpreter ended its thread):
    // the list above may name it, so nothing walks the list any more.
    std::atomic<bool> unwound{false};
    // Owners whose last user has gone, for the call wrapper to close (the
    // entry, kept shut until the close has returned) or only to let go (the
    // owner, held, where that reference is the last one).
    struct Due {
        PyObject* owner;
        FdEntry* entry;  // the entry to close, or null
    };
    std::vector<Due> due;
    bool closes_due = false;
    PyObject* socket_type = nullptr;            // _socket.socket, the base of socket.socket
    // The socket type's own fileno and gettimeout, and whether its object
    // layout was found as read_socket() expects (checked once on a socket of
    // its own): then a socket whose type keeps both is read without a call.
    PyObject* fileno = nullptr;
    PyObject* gettimeout = nullptr;
    bool layout_known = false;
    std::atomic<bool> asleep{false};            // threads leaving a wait stay asleep
    std::atomic<unsigned long> exit_thread{0};  // the thread ending the interpreter
    std::atomic<int> returning{0};              // threads taking the GIL back now
    bool exit_waking = false;                   // the exit hook's wake is under way
    std::atomic<bool> exiting{false};           // the exit hook has begun
    std::vector<unsigned long> woken;           // threads the exit hook woke
    unsigned long main_thread = 0;              // threading.main_thread() at load
    std::terminate_handler next_terminate = nullptr;  // the one before on_terminate
    // Wake descriptors made once and lent to the uses that block, so that a
    // wait on a serial port makes and closes none per call (the
    // spare_wakers shortcut); beyond them a use has its own, closed with it.
    std::vector<fdwait::Waker> spares;
    // What the teardowns under way name (Teardown), each by its thread.
    struct Mark {
        PyObject* obj;  // strong references
        PyObject* key;  // or null: the object itself
        unsigned long thread;
        const Teardown* by;
        void release() {
            Py_XDECREF(key);
            Py_DECREF(obj);
        }
    };
    std::vector<Mark> marks;
    // The masters that a teardown found silent (note_silent), each by the
    // thread whose teardowns found it, until its last teardown ends.
    struct Silent {
        PyObject* obj;    // strong references
        PyObject* key;    // or null
        PyObject* error;  // the failure that showed it, or null
        unsigned long thread;
        void release() {
            Py_XDECREF(error);
            Py_XDECREF(key);
            Py_DECREF(obj);
        }
    };
    std::vector<Silent> silent;
};

constexpr std::size_t kSpareWakers = 4;
constexpr std::size_t kListedEntries = 16;
constexpr std::size_t kDueOwners = 8;

constexpr const char* kSharedKey = "velmora.base.waits.v6";

// The head of a _socket.socket object (CPython's PySocketSockObject, the same
// from 3.7 on): its descriptor and its time-out in nanoseconds (negative: none).
struct SocketHead {
    PyObject_HEAD int fd;
    int family;
    int type;
    int proto;
    PyObject* (*errorhandler)();
    std::int64_t timeout_ns;
};

double timeout_of(const SocketHead* head) {
    // As the socket's gettimeout computes it.
    return head->timeout_ns < 0 ? -1.0 : static_cast<double>(head->timeout_ns) / 1e9;
}

// Whether a socket of its own shows, through its methods, what its head holds
// in three states: a time-out, none, and closed. Anything else (another
// interpreter build): sockets are asked through their methods.
bool layout_holds(py::handle type) {
    try {
        py::object sock = steal(PyObject_CallFunction(type.ptr(), "iii", AF_INET, SOCK_DGRAM, 0));
        auto* head = reinterpret_cast<const SocketHead*>(sock.ptr());
        auto same = [&] {
            long fd = PyLong_AsLong(call_method(sock, "fileno"_n).ptr());
            py::object t = call_method(sock, "gettimeout"_n);
            double timeout = t.is_none() ? -1.0 : PyFloat_AsDouble(t.ptr());
            if (PyErr_Occurred())
                throw py::error_already_set();
            return fd == head->fd && timeout == timeout_of(head) && head->family == AF_INET &&
                   head->type == SOCK_DGRAM;
        };
        call_method(sock, "settimeout"_n, py::float_(1.5));
        bool holds = same() && head->timeout_ns == 1500000000;
        call_method(sock, "settimeout"_n, py::none());
        holds = holds && same() && head->timeout_ns < 0;
        call_method(sock, "close"_n);
        return holds && head->fd == -1 && same();
    } catch (py::error_already_set&) {
        PyErr_Clear();
        return false;
    }
}

Shared* g_shared = nullptr;  // this module's pointer to the interpreter's state

// Whether this thread is one CPython 3.11 ends as it finalises: a thread of
// the interpreter other than the main one, without the GIL, once finalisation
// began (it is ended by a forced unwind the moment it wants the GIL back).
bool ended_by_finalisation(const Shared& s) noexcept {
    return _Py_IsFinalizing() && PyGILState_GetThisThreadState() && !holds_gil() &&
           PyThread_get_thread_ident() != s.main_thread;
}

// That forced unwind may end in std::terminate: clean-up on it that wants
// the GIL again (a caught py::error_already_set takes it when freed) ends the
// thread once more inside a destructor, and a catch-all it passes while an
// error is being handled cannot be stacked on that error by the C++ runtime.
// The thread was being ended: it stays asleep until the process ends, as a
// waiter does after the exit hook, instead of aborting the program at its
// very end. Every other terminate goes on to the handler installed before.
[[noreturn]] void on_terminate() {
    Shared* s = g_shared;
    if (s && ended_by_finalisation(*s))
        for (;;)
            ::pause();
    if (s && s->next_terminate)
        s->next_terminate();
    std::abort();
}

Shared& shared() {
    if (g_shared)
        return *g_shared;
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the descriptor users");
        throw py::error_already_set();
    }
    PyObject* found = PyDict_GetItemString(dict, kSharedKey);
    if (found) {
        g_shared = static_cast<Shared*>(PyCapsule_GetPointer(found, kSharedKey));
        if (!g_shared)
            throw py::error_already_set();
        detail::g_closes_due = &g_shared->closes_due;
        return *g_shared;
    }
    py::object type = sysattr("_socket", "socket");
    // Kept for the process: threads may still leave their waits while the
    // interpreter is taken down.
    auto* state = new Shared();
    state->spares.reserve(kSpareWakers);  // never more: a return cannot fail
    state->entries.reserve(kListedEntries);
    state->waiting.reserve(kListedEntries);
    state->due.reserve(kDueOwners);
    if (!plain_path(Shortcut::SpareWakers))
        for (std::size_t i = 0; i < kSpareWakers; ++i) {
            fdwait::Waker waker;
            if (waker.open())
                state->spares.push_back(std::move(waker));
        }
    state->fileno =
        Py_XNewRef(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(type.ptr()), "fileno"_n.ptr()));
    state->gettimeout = Py_XNewRef(
        _PyType_Lookup(reinterpret_cast<PyTypeObject*>(type.ptr()), "gettimeout"_n.ptr()));
    state->layout_known =
        !plain_path(Shortcut::Socket) && state->fileno && state->gettimeout && layout_holds(type);
    state->main_thread =
        PyLong_AsUnsignedLong(call(sysattr("threading", "main_thread")).attr("ident").ptr());
    if (PyErr_Occurred())
        throw py::error_already_set();
    py::object capsule = steal(PyCapsule_New(state, kSharedKey, nullptr));
    if (PyDict_SetItemString(dict, kSharedKey, capsule.ptr()) < 0)
        throw py::error_already_set();
    state->socket_type = type.release().ptr();
    g_shared = state;
    // Once per process: the modules that come later find the state.
    state->next_terminate = std::set_terminate(on_terminate);
    detail::g_closes_due = &state->closes_due;
    return *state;
}

FdEntry* find(PyObject* owner) {
    for (FdEntry* e : shared().entries)
        if (e->owner == owner)
            return e;
    return nullptr;
}

FdEntry* find_or_add(PyObject* owner) {
    Shared& s = shared();
    for (FdEntry* e : s.entries)
        if (e->owner == owner)
            return e;
    auto* e = new FdEntry();
    try {
        s.entries.push_back(e);
    } catch (...) {
        delete e;
        throw;
    }
    e->owner = Py_NewRef(owner);
    e->socket = PyObject_TypeCheck(owner, reinterpret_cast<PyTypeObject*>(s.socket_type));
    return e;
}

// Takes an entry out of the count; its reference to the owner goes to the
// caller (a new reference, never null); the entry is freed. No Python code
// runs.
PyObject* forget(FdEntry* e) noexcept {
    Shared& s = shared();
    auto it = std::find(s.entries.begin(), s.entries.end(), e);
    if (it != s.entries.end()) {
        *it = s.entries.back();
        s.entries.pop_back();
    }
    PyObject* owner = e->owner;
    delete e;
    return owner;
}

// The GIL taken back after a wait. Once the exit hook has ended, a thread
// other than the one ending the interpreter stays asleep instead: CPython
// 3.11 would end it with a forced unwind through frames that hold Python
// objects once finalisation begins. `returning` lets the hook wait for the
// threads that were already on their way back (seq_cst: either such a thread
// sees `asleep`, or the hook sees it counted).
void take_gil_back(PyThreadState* state) {
    Shared* s = g_shared;  // set: the wait used it while holding the GIL
    s->returning.fetch_add(1);
    if (s->asleep.load() && PyThread_get_thread_ident() != s->exit_thread.load()) {
        s->returning.fetch_sub(1);
        for (;;)
            ::pause();
    }
    PyEval_RestoreThread(state);
    s->returning.fetch_sub(1);
}

// A pause of `secs` without the GIL (real time: the count of users is what
// is waited for, not a time the tests fake).
void nap(double secs) {
    shared();
    PyThreadState* state = PyEval_SaveThread();
    ::usleep(static_cast<useconds_t>(secs * 1e6));
    take_gil_back(state);
}

// Every entry with users, for shut-downs that may call into Python.
std::vector<py::object> owners_in_use() {
    std::vector<py::object> busy;
    for (FdEntry* e : shared().entries)
        if (e->users > 0)
            busy.push_back(borrow(e->owner));
    return busy;
}

bool any_in_use() {
    for (FdEntry* e : shared().entries)
        if (e->users > 0)
            return true;
    return false;
}

// Whether the key a use was made with is `key`: the same object, or an equal
// str (compared without running Python code).
bool same_key(PyObject* mine, PyObject* key) {
    if (mine == key)
        return true;
    return mine && PyUnicode_Check(mine) && PyUnicode_Check(key) &&
           PyUnicode_Compare(mine, key) == 0;
}

// Whether a mark names `obj` (a mark without a key: with any key or none; one
// with a key: with that key).
bool names(const Shared::Mark& m, PyObject* obj, PyObject* key) {
    return m.obj == obj && (!m.key || (key && same_key(m.key, key)));
}

// Whether a teardown of another thread (mine false) or of this one names obj.
bool marked(PyObject* obj, PyObject* key, bool mine) {
    const unsigned long me = PyThread_get_thread_ident();
    for (const Shared::Mark& m : shared().marks)
        if ((m.thread == me) == mine && names(m, obj, key))
            return true;
    return false;
}

// Takes the entries that `pick` chooses out of `list`, letting go of what they
// hold.
template <class List, class Pick>
void drop_entries(List& list, Pick&& pick) {
    for (std::size_t i = list.size(); i-- > 0;)
        if (pick(list[i])) {
            auto entry = list[i];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            entry.release();
        }
}

// Whether a teardown of the thread `me` is under way.
bool tears_down_here(unsigned long me) {
    for (const Shared::Mark& m : shared().marks)
        if (m.thread == me)
            return true;
    return false;
}

// Whether a use is on a line that a mark names: its owner, or the owner it
// waits on behalf of.
bool on_line(const Shared::Mark& m, FdUse& u) {
    const UseWake& w = u.wake();
    return (!m.key && u.entry()->owner == m.obj) || (w.named && names(m, w.named, w.key));
}

// Wakes the listed uses that `matches` picks (GIL held).
template <class Match>
void wake_uses(Match&& matches) {
    Shared& s = shared();
    if (s.unwound.load())
        return;
    for (FdUse* u : s.waiting) {
        UseWake& w = u->wake();
        if (!w.woken && matches(*u)) {
            w.woken = true;
            if (w.waker.is_open())
                w.waker.signal();
        }
    }
}

[[noreturn]] void fail(FdEntry* e, int err);

// The wake descriptor of a use whose waits only it can wake (-1 for one
// that the descriptor's shut-down wakes): given when it first blocks, one
// of the spares while one is free, else one of its own. One of its own is
// opened only while `fd` is open, so it never takes the number of a
// descriptor closed behind the owner's back.
int need_waker(FdUse& use, int fd) {
    UseWake& w = use.wake();
    if (!w.listed)
        return -1;
    if (w.waker.is_open())
        return w.waker.fd();
    auto& spares = shared().spares;
    if (!spares.empty()) {
        w.waker = std::move(spares.back());
        spares.pop_back();
        w.spare = true;
    } else if (::fcntl(fd, F_GETFD) < 0) {
        fail(use.entry(), errno);
    } else if (!w.waker.open()) {
        raise_errno(errno);
    }
    return w.waker.fd();
}

struct Outcome {
    enum Kind { Done, TimedOut, Aborted, Interrupted, Failed } kind;
    ssize_t count = 0;
    int err = 0;
};

// The loop of one call without the GIL: the operation, and the waits for
// readiness while it would block.
Outcome run(FdEntry* e, int fd, short events, int wake, const Deadline& deadline, detail::FdOp op,
            void* ctx, bool op_first) {
    bool try_op = op_first;
    for (;;) {
        if (e->shut.load())
            return {Outcome::Aborted};
        if (try_op) {
            ssize_t n = op(ctx);
            if (n >= 0)
                return {Outcome::Done, n};
            int err = errno;
            if (err == EINTR)
                return {Outcome::Interrupted};
            if (err != EAGAIN && err != EWOULDBLOCK)
                return {Outcome::Failed, 0, err};
            if (deadline.immediate())
                return {Outcome::TimedOut};
        }
        fdwait::PollResult p = fdwait::poll_once(fd, events, -1, wake, deadline);
        switch (p.what) {
            case fdwait::Polled::Ready:
            case fdwait::Polled::Extra: try_op = true; break;  // no extra here
            case fdwait::Polled::Woken: return {Outcome::Aborted};
            case fdwait::Polled::TimedOut: return {Outcome::TimedOut};
            case fdwait::Polled::Interrupted: return {Outcome::Interrupted};
            case fdwait::Polled::Failed: return {Outcome::Failed, 0, p.err};
        }
    }
}

void check_signals() {
    if (PyErr_CheckSignals() < 0)
        throw py::error_already_set();
}

// A failure of the call: a descriptor closed under it is a connection abort.
[[noreturn]] void fail(FdEntry* e, int err) {
    if (err == EBADF || e->shut.load())
        raise_aborted();
    raise_errno(err);
}

}  // namespace

PyThreadState* gil_release() {
    shared();  // what gil_back() reads, made while the GIL is held
    return PyEval_SaveThread();
}

void gil_back(PyThreadState* state) { take_gil_back(state); }

// ------------------------------------------------------------ user count

void prepare_waits() { shared(); }

FdUse::FdUse(py::handle owner, py::handle named, py::handle key)
    : entry_(find_or_add(owner.ptr())) {
    if (entry_->shut.load())
        raise_aborted();  // a shut entry stays until closed: nothing to undo
    wake_.named = named.ptr();
    wake_.key = named ? key.ptr() : nullptr;
    if (named || !entry_->socket) {
        shared().waiting.push_back(this);  // before the count: a failure leaves none
        wake_.listed = true;
    }
    ++entry_->users;
    // A call started on a line that another thread tears down ends at once.
    if (!shared().marks.empty() &&
        (marked(owner.ptr(), nullptr, false) || (named && marked(named.ptr(), key.ptr(), false))))
        wake_.woken = true;
}

FdUse::~FdUse() {
    // Without the GIL this thread is being unwound by the interpreter's end:
    // the count and the list of waits are left as they are.
    if (!holds_gil()) {
        if (g_shared)
            g_shared->unwound.store(true);
        return;
    }
    Shared& s = shared();
    if (wake_.listed) {
        auto& waiting = s.waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
        // A spare goes back (reset when it was signalled); one that cannot be
        // reset, and one of its own, is closed with the use.
        if (wake_.spare && (!wake_.woken || wake_.waker.reset()))
            s.spares.push_back(std::move(wake_.waker));
    }
    FdEntry* e = entry_;
    if (--e->users > 0)
        return;
    // The close, and the end of an owner nobody else holds, are Python code,
    // which may give the GIL away: not here.
    if (e->close_pending) {
        try {
            s.due.push_back({e->owner, e});
            s.closes_due = true;
        } catch (...) {
            e->close_pending = false;  // no room: stays shut, for the next close to close
        }
        return;
    }
    if (e->shut.load())
        return;  // a shut owner stays known until it is closed
    PyObject* owner = forget(e);
    if (Py_REFCNT(owner) > 1) {
        Py_DECREF(owner);
        return;
    }
    try {
        s.due.push_back({owner, nullptr});
        s.closes_due = true;
    } catch (...) {
        // No room to keep it: left as it is, with its reference.
    }
}

py::handle FdUse::owner() const { return entry_->owner; }

namespace {

// owner.close() of an owner shut and known as closing: a call made while the
// close gives the GIL away (pyserial's os.close, with `fd` still holding the
// number) is refused, not let wait on a number given back. The entry goes
// when the close has returned, so the owner may be opened again.
void close_entry(FdEntry* e, bool quiet) {
    e->shut.store(true);
    e->closing = true;
    e->closer = PyThread_get_thread_ident();
    py::object owner = borrow(e->owner);
    KeepAtExit kept(owner);  // a close the interpreter's end unwinds frees nothing
    if (quiet) {
        close_quietly(owner);
    } else {
        try {
            call_method(owner, "close"_n);
        } catch (...) {
            if (holds_gil())
                Py_DECREF(forget(e));
            throw;
        }
    }
    Py_DECREF(forget(e));
}

// Whether another thread's close() of the owner has not returned yet: its
// descriptor may still be open (pyserial's os.close gives the GIL away first).
bool closing_elsewhere(py::handle owner) {
    FdEntry* e = find(owner.ptr());
    return e && e->closing && e->closer != PyThread_get_thread_ident();
}

}  // namespace

void detail::close_due_owners() {
    Shared& s = shared();
    KeepError keep;
    while (!s.due.empty()) {
        Shared::Due d = s.due.back();
        s.due.pop_back();
        s.closes_due = !s.due.empty();
        if (d.entry) {
            close_entry(d.entry, true);
            continue;
        }
        py::object owner = py::reinterpret_steal<py::object>(d.owner);
        KeepAtExit kept(owner);  // an end the interpreter's exit unwinds frees nothing
    }
    s.closes_due = false;
}

int fd_users(py::handle owner) {
    FdEntry* e = find(owner.ptr());
    return e ? e->users : 0;
}

void wake_waiters(py::handle owner, py::handle key) {
    PyObject* o = owner.ptr();
    if (key)
        wake_uses(
            [&](FdUse& u) { return u.wake().named == o && same_key(u.wake().key, key.ptr()); });
    else
        wake_uses([&](FdUse& u) { return u.wake().named == o || u.entry()->owner == o; });
}

void shut_down(py::handle owner) {
    FdEntry* e = find_or_add(owner.ptr());
    if (e->shut.exchange(true))
        return;
    if (!e->socket) {
        wake_uses([&](FdUse& u) { return u.entry() == e; });
        return;
    }
    try {
        call_method(owner, "shutdown"_n, integer<SHUT_RDWR>());
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_OSError))
            throw;  // not connected (any more): nothing to shut down
    }
}

void close_when_unused(py::handle owner) {
    py::object keep = borrow(owner);
    FdEntry* e = find(owner.ptr());
    if (e && e->users > 0) {
        shut_down(owner);
        e = find(owner.ptr());  // the calls may have ended meanwhile
        if (e && e->users > 0) {
            e->close_pending = true;
            return;
        }
    }
    if (e && e->closing)
        return;  // closed by another call now
    if (e && e->close_pending) {
        detail::close_due_owners();  // its last user left it to the call wrapper
        return;
    }
    close_entry(e ? e : find_or_add(owner.ptr()), false);
}

bool close_now(py::handle owner, double limit) {
    py::object keep = borrow(owner);
    Deadline deadline(limit);
    if (fd_users(owner) > 0) {
        shut_down(owner);
        while (fd_users(owner) > 0 && !deadline.passed())
            nap(0.001);
    }
    bool unused = fd_users(owner) == 0;
    close_when_unused(owner);
    while (closing_elsewhere(owner) && !deadline.passed())
        nap(0.001);
    return unused && !closing_elsewhere(owner);
}

bool exiting() { return shared().exiting.load(); }

void wake_all_waiters(double limit) {
    shared().exiting.store(true);
    shared().exit_waking = true;
    for (const py::object& owner : owners_in_use())
        quietly([&] { shut_down(owner); });
    Deadline deadline(limit);
    while (any_in_use() && !deadline.passed())
        nap(0.002);
    detail::close_due_owners();
}

void join_woken_waiters(double limit) {
    Shared& s = shared();
    s.exit_waking = false;
    std::vector<unsigned long> woken;
    woken.swap(s.woken);
    const unsigned long self = PyThread_get_thread_ident();
    py::object active = py::module_::import("threading").attr("_active");
    Deadline deadline(limit);
    for (unsigned long ident : woken) {
        if (ident == self || deadline.passed())
            continue;
        py::object thread = call_method(active, "get"_n, py::int_(ident));
        if (!thread.is_none())
            quietly([&] { call_method(thread, "join"_n, py::float_(deadline.left())); });
    }
    detail::close_due_owners();
}

void keep_waiters_asleep(double limit) {
    Shared& s = shared();
    s.exit_thread.store(PyThread_get_thread_ident());
    s.asleep.store(true);
    Deadline deadline(limit);
    while (s.returning.load() > 0 && !deadline.passed())
        nap(0.001);
}

// ------------------------------------------------------------ teardowns

void Teardown::add(py::handle obj, py::handle key) {
    Shared& s = shared();
    s.marks.push_back({obj.ptr(), key ? key.ptr() : nullptr, PyThread_get_thread_ident(), this});
    Py_INCREF(obj.ptr());
    Py_XINCREF(key ? key.ptr() : nullptr);
}

Teardown::~Teardown() {
    if (!holds_gil() || !g_shared)
        return;  // unwound at the interpreter's end: left as it is
    KeepError keep;  // a teardown left by an error keeps it in flight
    drop_entries(g_shared->marks, [&](const Shared::Mark& m) { return m.by == this; });
    // The last teardown of this thread ends: the masters it found silent are
    // let go.
    const unsigned long me = PyThread_get_thread_ident();
    if (!g_shared->silent.empty() && !tears_down_here(me))
        drop_entries(g_shared->silent, [&](const Shared::Silent& m) { return m.thread == me; });
}

void Teardown::wake(double grace) {
    Shared& s = shared();
    auto mine = [&](auto&& test) {
        for (const Shared::Mark& m : s.marks)
            if (m.by == this && test(m))
                return true;
        return false;
    };
    auto busy = [&] {
        for (FdEntry* e : s.entries)
            if (e->users > 0 &&
                mine([&](const Shared::Mark& m) { return !m.key && m.obj == e->owner; }))
                return true;
        for (FdUse* u : s.waiting)
            if (mine([&](const Shared::Mark& m) { return on_line(m, *u); }))
                return true;
        return false;
    };
    Deadline deadline(grace);
    while (busy() && !deadline.passed())
        nap(0.002);
    std::vector<py::object> sockets;
    for (FdEntry* e : s.entries)
        if (e->socket && e->users > 0 &&
            mine([&](const Shared::Mark& m) { return !m.key && m.obj == e->owner; }))
            sockets.push_back(borrow(e->owner));
    wake_uses([&](FdUse& u) { return mine([&](const Shared::Mark& m) { return on_line(m, u); }); });
    for (const py::object& sock : sockets)
        shut_down(sock);
}

bool torn_down(py::handle obj, py::handle key) {
    return !shared().marks.empty() && marked(obj.ptr(), key ? key.ptr() : nullptr, false);
}

namespace {

const Shared::Silent* silent_entry(py::handle obj, py::handle key) {
    const Shared& s = shared();
    if (s.silent.empty())
        return nullptr;
    const unsigned long me = PyThread_get_thread_ident();
    PyObject* k = key ? key.ptr() : nullptr;
    for (const Shared::Silent& m : s.silent)
        if (m.thread == me && m.obj == obj.ptr() && (m.key == k || (k && same_key(m.key, k))))
            return &m;
    return nullptr;
}

}  // namespace

void note_silent(py::handle obj, py::handle key, py::handle error) {
    Shared& s = shared();
    const unsigned long me = PyThread_get_thread_ident();
    if (s.marks.empty() || !tears_down_here(me) || silent_entry(obj, key))
        return;
    PyObject* err = error && !error.is_none() ? error.ptr() : nullptr;
    s.silent.push_back({obj.ptr(), key ? key.ptr() : nullptr, err, me});
    Py_INCREF(obj.ptr());
    Py_XINCREF(key ? key.ptr() : nullptr);
    Py_XINCREF(err);
}

bool found_silent(py::handle obj, py::handle key) { return silent_entry(obj, key) != nullptr; }

void refuse_silent(py::handle obj, py::handle key, py::handle what) {
    const Shared::Silent* m = silent_entry(obj, key);
    py::object error = m && m->error ? borrow(m->error) : py::object();
    if (py::object log = api_logger())
        quietly([&] {
            call_method(log, "debug"_n,
                        "%s: not sent, the master answered none of this teardown's last requests"_n,
                        what);
        });
    // Ended by the library, as a request a teardown ends (no retry takes it for
    // a time-out of its own), from the failure that showed the master silent:
    // the teardown's steps pass that one on (tk::Steps).
    try {
        raise_aborted();
    } catch (py::error_already_set& e) {
        if (error)
            PyException_SetCause(e.value().ptr(), error.inc_ref().ptr());
        throw;
    }
}

namespace detail {

PyObject* silence_behind(PyObject* exc) {
    if (!g_shared || g_shared->silent.empty() || !exc ||
        !PyErr_GivenExceptionMatches(exc, PyExc_ConnectionAbortedError))
        return nullptr;
    PyObject* cause = PyException_GetCause(exc);
    if (!cause)
        return nullptr;
    Py_DECREF(cause);  // the table holds it
    const unsigned long me = PyThread_get_thread_ident();
    for (const Shared::Silent& m : g_shared->silent)
        if (m.thread == me && m.error == cause)
            return m.error;
    return nullptr;
}

}  // namespace detail

bool tearing_down(py::handle obj) {
    const unsigned long me = PyThread_get_thread_ident();
    for (const Shared::Mark& m : shared().marks)
        if (m.thread == me && !m.key && m.obj == obj.ptr())
            return true;
    return false;
}

// ------------------------------------------------------------ the wait

Ready wait_fd(FdUse& use, int fd, short events, const Deadline& deadline, int extra) {
    FdEntry* e = use.entry();
    const int wake = need_waker(use, fd);
    for (;;) {
        if (e->shut.load())
            raise_aborted();
        if (use.wake().woken)
            return Ready::Woken;
        // A signal noted while C++ code ran on the way here interrupts no
        // poll: its handler runs now (after an interrupted poll too).
        check_signals();
        PyThreadState* state = PyEval_SaveThread();
        fdwait::PollResult p = fdwait::poll_once(fd, events, extra, wake, deadline);
        take_gil_back(state);
        if (p.what == fdwait::Polled::Interrupted)
            continue;
        if (e->shut.load())
            raise_aborted();
        if (p.what == fdwait::Polled::Woken) {
            if (use.wake().woken)
                return Ready::Woken;
            raise_aborted();
        }
        switch (p.what) {
            case fdwait::Polled::Ready: return Ready::Fd;
            case fdwait::Polled::Extra: return Ready::Extra;
            case fdwait::Polled::TimedOut: return Ready::TimedOut;
            default: fail(e, p.err);
        }
    }
}

std::optional<std::size_t> detail::fd_call(FdUse& use, int fd, short events,
                                           const Deadline& deadline, FdOp op, void* ctx) {
    FdEntry* e = use.entry();
    if (use.wake().woken)
        raise_aborted();
    // A read waits first (a reply is rarely there yet), a write on a socket
    // tries first (its buffer is rarely full).
    const bool write_first = e->socket && (events & POLLOUT);
    bool op_first = write_first;
    if (use.wake().listed && !use.wake().waker.is_open()) {
        // A read that may wait waits at once: its data is rarely there yet,
        // and a look first would be one more call. Anything else looks
        // first: when ready, no wake descriptor is needed and the GIL stays.
        if (deadline.immediate() || (events & POLLIN) == 0) {
            if (e->shut.load())
                raise_aborted();
            fdwait::PollResult p = fdwait::poll_once(fd, events, -1, -1, Deadline(0));
            if (p.what == fdwait::Polled::Failed)
                fail(e, p.err);
            if (p.what == fdwait::Polled::Ready) {
                ssize_t n = op(ctx);
                if (n >= 0)
                    return static_cast<std::size_t>(n);
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    fail(e, errno);
            }
            if (deadline.immediate())
                return std::nullopt;
        }
    }
    const int wake = need_waker(use, fd);
    for (;;) {
        check_signals();  // as in wait_fd
        PyThreadState* state = PyEval_SaveThread();
        Outcome out = run(e, fd, events, wake, deadline, op, ctx, op_first);
        take_gil_back(state);
        switch (out.kind) {
            case Outcome::Done: return static_cast<std::size_t>(out.count);
            case Outcome::TimedOut: return std::nullopt;
            case Outcome::Aborted: raise_aborted();
            case Outcome::Failed: fail(e, out.err);
            case Outcome::Interrupted: op_first = write_first; continue;
        }
    }
}

// ------------------------------------------------------------ errors

void raise_errno(int err) {
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);  // the OSError subclass of the errno
    throw py::error_already_set();
}

void raise_timed_out() {
    PyErr_SetString(PyExc_TimeoutError, "timed out");
    throw py::error_already_set();
}

// This thread's count of calls ended by the library: one count for the four
// modules, each with its own copy of this code.
py::handle aborted_key() { return "velmora.abortedCalls"_n; }

void raise_aborted() {
    count_on_thread(aborted_key());
    Shared& s = shared();
    if (s.exit_waking) {
        const unsigned long ident = PyThread_get_thread_ident();
        if (std::find(s.woken.begin(), s.woken.end(), ident) == s.woken.end())
            s.woken.push_back(ident);
    }
    raise_errno(ECONNABORTED);
}

// ------------------------------------------------------------ sockets

py::object socket_of(py::handle owner, py::handle name) {
    py::object sock = get(owner, name);
    if (sock.is_none())
        raise_aborted();
    return sock;
}

SocketView socket_view(py::handle sock) {
    Shared& shared_state = shared();
    PyTypeObject* type = Py_TYPE(sock.ptr());
    if (shared_state.layout_known &&
        PyObject_TypeCheck(sock.ptr(), reinterpret_cast<PyTypeObject*>(shared_state.socket_type)) &&
        _PyType_Lookup(type, "fileno"_n.ptr()) == shared_state.fileno &&
        _PyType_Lookup(type, "gettimeout"_n.ptr()) == shared_state.gettimeout) {
        // The socket type's own methods would read just these two fields.
        auto* head = reinterpret_cast<const SocketHead*>(sock.ptr());
        if (head->fd < 0)
            raise_errno(EBADF);
        return {head->fd, timeout_of(head)};
    }
    py::object fileno = call_method(sock, "fileno"_n);
    long fd = PyLong_AsLong(fileno.ptr());
    if (fd == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (fd < 0)
        raise_errno(EBADF);
    py::object timeout = call_method(sock, "gettimeout"_n);
    double secs = -1.0;
    if (!timeout.is_none()) {
        secs = PyFloat_AsDouble(timeout.ptr());
        if (secs == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
    }
    return {static_cast<int>(fd), secs};
}

namespace {

// The socket's own error when its time-out passed: TimeoutError, or for a
// non-blocking socket (time-out 0) BlockingIOError.
[[noreturn]] void socket_timed_out(const SocketView& s) {
    if (s.timeout == 0)
        raise_errno(EAGAIN);
    raise_timed_out();
}

}  // namespace

void socket_send_all(FdUse& use, const SocketView& s, py::handle data) {
    Py_buffer buffer;
    if (PyObject_GetBuffer(data.ptr(), &buffer, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
    struct Release {
        Py_buffer* b;
        ~Release() { PyBuffer_Release(b); }
    } release{&buffer};
    const char* bytes = static_cast<const char*>(buffer.buf);
    std::size_t size = static_cast<std::size_t>(buffer.len);
    std::size_t sent = 0;
    Deadline deadline(s.timeout);
    int fd = s.fd;
    while (sent < size) {
        auto n = fd_call(use, fd, POLLOUT, deadline, [&] {
            return ::send(fd, bytes + sent, size - sent, MSG_DONTWAIT | kNoSignal);
        });
        if (!n)
            socket_timed_out(s);
        sent += *n;
    }
}

py::object socket_recv(FdUse& use, const SocketView& s, py::handle num) {
    Py_ssize_t size = PyNumber_AsSsize_t(num.ptr(), PyExc_OverflowError);
    if (size == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (size < 0) {
        PyErr_SetString(PyExc_ValueError, "negative buffersize in recv");
        throw py::error_already_set();
    }
    py::object out = steal(PyBytes_FromStringAndSize(nullptr, size));
    if (size == 0)
        return out;
    char* buffer = PyBytes_AS_STRING(out.ptr());
    int fd = s.fd;
    auto n = fd_call(use, fd, POLLIN, Deadline(s.timeout), [&] {
        return ::recv(fd, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
    });
    if (!n)
        socket_timed_out(s);
    if (static_cast<Py_ssize_t>(*n) != size) {
        PyObject* raw = out.release().ptr();
        if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(*n)) < 0)
            throw py::error_already_set();
        out = py::reinterpret_steal<py::object>(raw);
    }
    return out;
}

// ------------------------------------------------------------ serial ports

namespace {

// The descriptor of an open pyserial port (its `fd`); a closed port ends the
// call as a port closed under it would.
int serial_fd(py::handle fd) {
    if (fd.is_none())
        raise_aborted();
    long v = PyLong_AsLong(fd.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (v < 0)
        raise_aborted();
    return static_cast<int>(v);
}

[[noreturn]] void serial_error(py::handle message) {
    raise(sysattr("serial"_n, "SerialException"_n), message);
}

// What a port's read() gave, as bytes (none: nothing).
py::bytes read_result(py::object data) {
    PyObject* raw = data.is_none()                   ? PyBytes_FromStringAndSize(nullptr, 0)
                    : PyBytes_CheckExact(data.ptr()) ? data.release().ptr()
                                                     : PyBytes_FromObject(data.ptr());
    if (!raw)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(raw);
}

// A port object without a descriptor of its own (pyserial's loop://,
// socket:// and rfc2217:// ports) through its read(), which gives at most n
// bytes, fewer when its read time-out passed first: that time-out bounds the
// read, not the deadline. An exact read asks for all `size` bytes; any other
// for what is waiting, at least one byte, so it ends as soon as there is one.
// The read counts as a user of the port, and one the port was shut down
// under (a disconnect wakes it with cancel_read) ends as a woken wait does.
py::bytes port_read(FdUse& use, py::handle ser, std::size_t size, bool exact) {
    if (use.wake().woken)
        raise_aborted();
    if (py::object open = optional_attr(ser, "is_open"_n); open && !truthy(open))
        raise_aborted();
    if (size == 0)
        return read_result(py::none());
    std::size_t n = size;
    if (!exact) {
        const std::int64_t waiting = as_int64(get(ser, "in_waiting"_n));
        n = std::min(size, waiting > 1 ? static_cast<std::size_t>(waiting) : std::size_t{1});
    }
    py::bytes data = read_result(call_method(ser, "read"_n, py::int_(n)));
    if (use.entry()->shut.load())
        raise_aborted();
    return data;
}

py::bytes serial_read(py::handle ser, std::size_t size, const Deadline& deadline, bool exact) {
    FdUse use(ser);
    py::object descriptor = optional_attr(ser, "fd"_n);
    if (!descriptor)
        return port_read(use, ser, size, exact);
    int fd = serial_fd(descriptor);
    py::object out = steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    char* buffer = PyBytes_AS_STRING(out.ptr());
    std::size_t got = 0;
    while (got < size) {
        std::optional<std::size_t> n;
        try {
            n = fd_call(use, fd, POLLIN, deadline,
                        [&] { return ::read(fd, buffer + got, size - got); });
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_OSError) || e.matches(PyExc_ConnectionAbortedError))
                throw;
            // As pyserial's read says it.
            serial_error(concat({"read failed: "_n, str_of(e.value())}));
        }
        if (!n)
            break;
        if (*n == 0)
            serial_error(
                "device reports readiness to read but returned no data (device "
                "disconnected or multiple access on port?)"_n);
        got += *n;
        if (!exact)
            break;
    }
    if (got != size) {
        PyObject* raw = out.release().ptr();
        if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(got)) < 0)
            throw py::error_already_set();
        out = py::reinterpret_steal<py::object>(raw);
    }
    return py::reinterpret_steal<py::bytes>(out.release());
}

}  // namespace

py::bytes serial_read_some(py::handle ser, std::size_t size, const Deadline& deadline) {
    return serial_read(ser, size, deadline, false);
}

py::bytes serial_read_exact(py::handle ser, std::size_t size, const Deadline& deadline) {
    return serial_read(ser, size, deadline, true);
}

}  // namespace velmora::tk
