// Object helpers that are not inline (objects.h).
#include "objects.h"
#include "api.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace velmora::tk {

// ------------------------------------------------------------ shortcuts

namespace {

// The position of a name is the value of its Shortcut and also its bit in the mask, so the order
// has to follow the enumerators. Each entry needs a text, because the parser compares against all
// of them.
constexpr std::array<const char*, static_cast<std::size_t>(Shortcut::Count)> kShortcutNames = {
    "lock",        "socket", "state",        "method",      "class_value",
    "module_attr", "clock",  "deque_append", "spare_wakers"};

// One bit for each shortcut, counted from zero: a Count of 3 would give binary 111.
constexpr unsigned kAll = (1u << static_cast<unsigned>(Shortcut::Count)) - 1;
// The shortcuts that read a private layout of the interpreter.
constexpr unsigned kLayouts = kAll & ~(1u << static_cast<unsigned>(Shortcut::SpareWakers));

constexpr const char* kPlainPathsKey = "velmora.base.plain_paths.v1";

// The layouts read are those of 3.11, as built and as running.
bool layouts_known() { return kBuiltFor311 && (Py_Version >> 16) == 0x030B; }

// The shortcuts VELMORA_PLAIN_PATHS turns off.
unsigned read_plain_paths() {
    const char* value = std::getenv("VELMORA_PLAIN_PATHS");
    // An unset variable, an empty one and "0" turn nothing off, and "1" turns everything off.
    // These match the whole text only; inside a list, "0" or "1" is an unknown name.
    std::string_view text = value ? value : "";
    if (text.empty() || text == "0")
        return 0;
    if (text == "1")
        return kAll;
    unsigned off = 0;
    while (!text.empty()) {
        // For "lock, clock" the first round takes "lock" (index 0) and leaves " clock", which
        // loses its space and matches index 6, so the mask is 1 | 64 = 65. Without a comma, substr
        // takes the rest and text becomes empty, which ends the loop.
        std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        // Blank entries, as after a doubled or trailing comma, are skipped.
        if (name.empty())
            continue;
        std::size_t i = 0;
        while (i < kShortcutNames.size() && name != kShortcutNames[i])
            ++i;
        // A misspelt name raises and lists the valid ones; ignoring it would leave a shortcut on
        // that the user meant to turn off.
        if (i == kShortcutNames.size()) {
            std::string known;
            for (const char* n : kShortcutNames)
                known += (known.empty() ? "" : ", ") + std::string(n);
            raise_builtin(PyExc_ValueError, "VELMORA_PLAIN_PATHS: unknown shortcut '" +
                                                std::string(name) + "' (known: 1, " + known + ")");
        }
        off |= 1u << i;
    }
    return off;
}

}  // namespace

// The first caller in an interpreter decides and stores the mask in the interpreter's state dict;
// later ones take the stored value. Modules with their own g_plain_paths thus agree, and a later
// change of the environment variable has no effect on them.
void prepare_shortcuts() {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the shortcuts");
        throw py::error_already_set();
    }
    PyObject* found = PyDict_GetItemString(dict, kPlainPathsKey);
    if (found) {
        detail::g_plain_paths = static_cast<unsigned>(PyLong_AsUnsignedLong(found));
        return;
    }
    unsigned off = read_plain_paths();
    // The running version counts too, not just the headers built against: 3.11.4 is 0x030B04F0,
    // and shifted right by 16 bits it gives 0x030B. On any other version the layout-reading
    // shortcuts are off, whatever the variable says.
    if (!layouts_known())
        off |= kLayouts;
    py::object value = steal(PyLong_FromUnsignedLong(off));
    if (PyDict_SetItemString(dict, kPlainPathsKey, value.ptr()) < 0)
        throw py::error_already_set();
    detail::g_plain_paths = off;
}

py::list plain_paths() {
    py::list names;
    for (std::size_t i = 0; i < kShortcutNames.size(); ++i)
        if (plain_path(static_cast<Shortcut>(i)))
            names.append(py::str(kShortcutNames[i]));
    return names;
}

py::str concat(std::initializer_list<py::handle> parts) {
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(parts.size()));
    if (!t)
        throw py::error_already_set();
    // Owns the tuple before it is filled, so it is released on every way out. Each part gets a new
    // reference because PyTuple_SET_ITEM takes one over. The parts must be str objects, or the
    // join raises a TypeError.
    py::object tuple = py::reinterpret_steal<py::object>(t);
    Py_ssize_t i = 0;
    for (py::handle p : parts)
        PyTuple_SET_ITEM(t, i++, Py_NewRef(p.ptr()));
    return steal(PyUnicode_Join(""_n.ptr(), t));
}

py::object exception_of(py::error_already_set& e) {
    py::object value = e.value();
    // A plain raise leaves the frames in the error state only; an except
    // block attaches them to the exception.
    if (e.trace() && PyException_SetTraceback(value.ptr(), e.trace().ptr()) < 0)
        throw py::error_already_set();
    return value;
}

// Makes the caught exception the one that sys.exc_info() shows, as inside a Python except block,
// so that code run meanwhile sees it and new exceptions get it as their context. The previous one
// is fetched before it is replaced, and the destructor puts it back.
Handling::Handling(py::error_already_set& e)
    : caught_(e), exception_(exception_of(e)), previous_(PyErr_GetHandledException()) {
    PyErr_SetHandledException(exception_.ptr());
}

Handling::~Handling() {
    if (!holds_gil()) {
        // Unwound without the GIL: the caught error is kept, since freeing it
        // would take the GIL (which ends this thread once more, fatally).
        new py::error_already_set(caught_);
        exception_.release();
        return;
    }
    PyErr_SetHandledException(previous_);
    Py_XDECREF(previous_);
}

namespace {

// The interpreter's own lock types (threading.Lock, threading.RLock) with
// their acquire and release as the types define them: the types cannot be
// changed and their objects have no attributes of their own, so these are
// what a lookup would find.
struct LockType {
    // The three references are kept for the life of the process. An entry whose type could not be
    // confirmed keeps a null type, which no object's type equals, so its locks go through ordinary
    // method calls.
    PyTypeObject* type = nullptr;
    PyObject* acquire = nullptr;
    PyObject* release = nullptr;
    bool direct = false;  // its objects are laid out as below (confirmed on one)
};
// Indexes into g_lock_types; the names and makers arrays in lock_types() have to keep the same
// order.
enum { kRLock, kLock };
std::array<LockType, 2> g_lock_types;

// The objects of _thread.RLock and _thread.lock as 3.11 lays them out. An
// uncontended acquire is the non-blocking try the type's acquire makes first,
// without parsing its arguments; anything else is left to the type's own
// methods (a wait, an error).
struct RLockObject {
    // Field order and types must match the interpreter's own struct exactly, as lock_direct reads
    // and writes these fields in place. laid_out_as_known tries them on a fresh lock first.
    PyObject_HEAD PyThread_type_lock lock;
    unsigned long owner;
    unsigned long count;
    PyObject* weakrefs;
};
struct LockObject {
    PyObject_HEAD PyThread_type_lock lock;
    PyObject* weakrefs;
    char locked;
};

// For probing: a failure becomes an empty object with the error cleared, so that a caller can take
// it as "not available" and go on.
py::object steal_or_null(PyObject* obj) {
    if (!obj)
        PyErr_Clear();
    return py::reinterpret_steal<py::object>(obj);
}

// Whether a new lock of `t` (made by `make`) changes as the layout above
// says through its type's acquire and release, and its lock is free when they
// say so.
bool laid_out_as_known(const LockType& t, int kind, py::handle make) {
    if (PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000 || !make)
        return false;
    py::object lock = steal_or_null(PyObject_CallNoArgs(make.ptr()));
    // The size is compared before any field is read, so that a smaller object is never read past
    // its end.
    if (!lock || Py_TYPE(lock.ptr()) != t.type ||
        Py_TYPE(lock.ptr())->tp_basicsize <
            static_cast<Py_ssize_t>(kind == kRLock ? sizeof(RLockObject) : sizeof(LockObject)))
        return false;
    auto call = [&](PyObject* fn) {
        PyObject* args[] = {lock.ptr()};
        return steal_or_null(PyObject_Vectorcall(fn, args, 1, nullptr)).ptr() != nullptr;
    };
    auto* r = reinterpret_cast<RLockObject*>(lock.ptr());
    auto* l = reinterpret_cast<LockObject*>(lock.ptr());
    unsigned long me = PyThread_get_thread_ident();
    // States what the fields must show after n acquires by this thread. An RLock has count n and
    // this thread as owner, or owner 0 when free; a plain lock only has its locked flag.
    auto held = [&](unsigned long n) {
        return kind == kRLock ? r->count == n && r->owner == (n ? me : 0)
                              : l->locked == (n ? 1 : 0);
    };
    // Checks free, then acquires through the type's own method and checks held. A null inner lock
    // or any disagreement ends the trial, and locks of this type then keep to the ordinary calls.
    PyThread_type_lock inner = r->lock;  // the same place in both
    if (!inner || !held(0) || !call(t.acquire) || !held(1))
        return false;
    // The lock should be taken now, so a zero-wait try on the inner lock has to fail. If it
    // succeeds, this field does not control the lock; the try is undone and the layout rejected.
    bool busy = PyThread_acquire_lock_timed(inner, 0, 0) != PY_LOCK_ACQUIRED;
    if (!busy)
        PyThread_release_lock(inner);
    // An RLock is taken a second time to see the count go to 2 and is released once, so that the
    // last line finds both kinds held once and checks that they become free.
    if (!busy || (kind == kRLock && (!call(t.acquire) || !held(2) || !call(t.release))))
        return false;
    return call(t.release) && held(0);
}

const std::array<LockType, 2>& lock_types() {
    // The search runs once, on the first lock operation, and its outcome stays. If _thread cannot
    // be imported, both entries stay empty and locks are used through method calls.
    static bool found = [] {
        py::object thread = steal_or_null(PyImport_ImportModule("_thread"));
        if (!thread)
            return false;
        const char* names[] = {"RLock", "LockType"};
        const char* makers[] = {"RLock", "allocate_lock"};  // a lock type has no constructor
        for (std::size_t i = 0; i < g_lock_types.size(); ++i) {
            py::object found = steal_or_null(PyObject_GetAttrString(thread.ptr(), names[i]));
            if (!found || !PyType_Check(found.ptr()))
                continue;
            auto* type = reinterpret_cast<PyTypeObject*>(found.ptr());
            PyObject* acquire = _PyType_Lookup(type, "acquire"_n.ptr());
            PyObject* release = _PyType_Lookup(type, "release"_n.ptr());
            // The stored acquire and release stand in for a lookup on each lock, which holds only
            // while neither type nor instance can change them: hence the test for an immutable
            // type without an instance dict.
            if (!(type->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) || type->tp_dictoffset || !acquire ||
                !release)
                continue;
            LockType t{reinterpret_cast<PyTypeObject*>(Py_NewRef(type)), Py_NewRef(acquire),
                       Py_NewRef(release)};
            py::object make = steal_or_null(PyObject_GetAttrString(thread.ptr(), makers[i]));
            // With the Lock shortcut turned off the entry is still filled in, so lock_call keeps
            // its quicker lookup, but the fields of a lock are not touched.
            t.direct =
                !plain_path(Shortcut::Lock) && laid_out_as_known(t, static_cast<int>(i), make);
            g_lock_types[i] = t;
        }
        return true;
    }();
    (void)found;
    return g_lock_types;
}

// lock.acquire() or lock.release(); a new reference, null with the error set.
PyObject* lock_call(PyObject* lock, bool acquire) {
    for (const LockType& t : lock_types())
        if (Py_TYPE(lock) == t.type) {
            PyObject* args[] = {lock};
            return PyObject_Vectorcall(acquire ? t.acquire : t.release, args, 1, nullptr);
        }
    return PyObject_CallMethodNoArgs(lock, acquire ? "acquire"_n.ptr() : "release"_n.ptr());
}

// An uncontended acquire, or a release by the holder, made here; false for
// anything the type's own method is to do.
bool lock_direct(PyObject* lock, bool acquire) {
    // Needs the GIL, which keeps other threads from seeing the fields of a lock between two of the
    // steps below. False means that nothing was changed, so the caller can still go the ordinary
    // way.
    const std::array<LockType, 2>& types = lock_types();
    if (Py_TYPE(lock) == types[kLock].type && types[kLock].direct) {
        auto* l = reinterpret_cast<LockObject*>(lock);
        if (acquire) {
            if (PyThread_acquire_lock_timed(l->lock, 0, 0) != PY_LOCK_ACQUIRED)
                return false;
            l->locked = 1;
            return true;
        }
        // A plain lock has no owner, so any thread may release it. Releasing a free one is left to
        // the type's method, which raises the error.
        if (!l->locked)
            return false;
        l->locked = 0;
        PyThread_release_lock(l->lock);
        return true;
    }
    if (Py_TYPE(lock) == types[kRLock].type && types[kRLock].direct) {
        auto* r = reinterpret_cast<RLockObject*>(lock);
        unsigned long me = PyThread_get_thread_ident();
        // The owner alone is not enough; the lock is this thread's only when the count is above
        // zero as well.
        bool mine = r->count > 0 && r->owner == me;
        if (!acquire) {
            if (!mine)
                return false;
            // Only the outermost release frees the inner lock: going from 2 to 1 just lowers the
            // count, and going from 1 to 0 also clears the owner.
            if (--r->count == 0) {
                r->owner = 0;
                PyThread_release_lock(r->lock);
            }
            return true;
        }
        if (mine) {
            if (r->count + 1 == 0)
                return false;  // the type's acquire raises the overflow
            ++r->count;
            return true;
        }
        // Zero wait time: a lock held by another thread gives false at once. The owner and count
        // are written only after the inner lock has been obtained.
        if (PyThread_acquire_lock_timed(r->lock, 0, 0) != PY_LOCK_ACQUIRED)
            return false;
        r->owner = me;
        r->count = 1;
        return true;
    }
    return false;
}

}  // namespace

void acquire(py::handle lock) {
    // The marks are looked at only when the direct try fails, so an uncontended acquire skips that
    // lookup. If this thread has marked the lock as held around a callback, the call is refused
    // instead of going on to an acquire that could wait for the thread itself.
    if (lock_direct(lock.ptr(), true))
        return;
    if (py::object owner = callback_owner(lock))
        refuse_in_callback(owner);
    steal(lock_call(lock.ptr(), true));
}

namespace {

py::handle callback_marks_key() { return "velmora.callbackLocks"_n; }

// The thread's list of (lock, owner) marks; null when none was made.
PyObject* callback_marks() {
    // The marks live in the thread state's dict, so each thread sees its own only. The list
    // returned is borrowed; null covers both a missing thread state and a thread without marks.
    PyObject* dict = PyThreadState_GetDict();
    if (!dict)
        return nullptr;
    PyObject* marks = PyDict_GetItemWithError(dict, callback_marks_key().ptr());
    if (!marks && PyErr_Occurred())
        throw py::error_already_set();
    return marks && PyList_Check(marks) ? marks : nullptr;
}

}  // namespace

HeldForCallbacks::HeldForCallbacks(py::handle lock, py::handle owner) {
    PyObject* dict = PyThreadState_GetDict();
    if (!dict)
        raise_builtin(PyExc_RuntimeError, "no thread state");
    PyObject* marks = callback_marks();
    py::object fresh;
    if (!marks) {
        fresh = steal(PyList_New(0));
        if (PyDict_SetItem(dict, callback_marks_key().ptr(), fresh.ptr()) < 0)
            throw py::error_already_set();
        marks = fresh.ptr();
    }
    py::object entry = steal(PyTuple_Pack(2, lock.ptr(), owner.ptr()));
    if (PyList_Append(marks, entry.ptr()) < 0)
        throw py::error_already_set();
    // Set last, once the entry is in the list: done() takes an empty entry_ to mean that there is
    // nothing to remove.
    entry_ = std::move(entry);
}

void HeldForCallbacks::done() noexcept {
    if (!entry_)
        return;
    if (!holds_gil()) {  // a thread ended at exit: leave the dict alone
        entry_.release();
        return;
    }
    KeepError keep;
    try {
        // Removes exactly the tuple that this object added, found by identity from the newest end.
        // Two marks for the same lock and owner are separate tuples, so a nested one takes away
        // its own and leaves the outer one.
        if (PyObject* marks = callback_marks())
            for (Py_ssize_t i = PyList_GET_SIZE(marks) - 1; i >= 0; --i)
                if (PyList_GET_ITEM(marks, i) == entry_.ptr()) {
                    PySequence_DelItem(marks, i);
                    break;
                }
    } catch (py::error_already_set&) {
    }
    PyErr_Clear();
    // Emptied so that a second call of done() returns at the top.
    entry_ = py::object();
}

py::object callback_owner(py::handle lock) {
    PyObject* marks = callback_marks();
    if (!marks)
        return py::object();
    // The newest mark wins: with (L, A), (M, B), (L, C) in the list, asking for L gives C. An
    // empty object means that this thread has no mark for the lock.
    for (Py_ssize_t i = PyList_GET_SIZE(marks) - 1; i >= 0; --i) {
        PyObject* entry = PyList_GET_ITEM(marks, i);
        if (PyTuple_GET_ITEM(entry, 0) == lock.ptr())
            return borrow(PyTuple_GET_ITEM(entry, 1));
    }
    return py::object();
}

void refuse_in_callbacks_of(py::handle base) {
    PyObject* marks = callback_marks();
    // The size is read again in each round and the owner gets its own reference, because the
    // attribute lookup can run Python code that changes the list.
    for (Py_ssize_t i = 0; marks && i < PyList_GET_SIZE(marks); ++i) {
        py::object owner = borrow(PyTuple_GET_ITEM(PyList_GET_ITEM(marks, i), 1));
        py::object of = optional_attr(owner, "baseDrv"_n);
        if (of && of.ptr() == base.ptr())
            refuse_in_callback(owner);
    }
}

bool in_callbacks_of_master(py::handle master) {
    PyObject* marks = callback_marks();
    for (Py_ssize_t i = 0; marks && i < PyList_GET_SIZE(marks); ++i)
        if (PyTuple_GET_ITEM(PyList_GET_ITEM(marks, i), 1) == master.ptr())
            return true;
    return false;
}

void refuse_in_callbacks_of_master(py::handle master) {
    if (in_callbacks_of_master(master))
        refuse_in_callback(master);
}

void refuse_in_callback(py::handle owner) {
    // The message names the owner's address, or the owner itself when it has no such attribute.
    py::object address = optional_attr(owner, "address"_n);
    raise_refusal(
        concat({"Not allowed in a callback of master "_n, str_of(address ? address : owner),
                ": the callback holds the master's lock."_n}));
}

unsigned long long thread_count(py::handle key) noexcept {
    PyObject* dict = PyThreadState_GetDict();
    // A missing thread state, a missing key and an unreadable number all count as 0. Errors are
    // cleared because the function has no way to report them.
    PyObject* n = dict ? PyDict_GetItemWithError(dict, key.ptr()) : nullptr;
    if (!n) {
        PyErr_Clear();
        return 0;
    }
    unsigned long long value = PyLong_AsUnsignedLongLong(n);
    // The largest value doubles as the error mark of the conversion, so it counts as a failure
    // only when an error is also pending.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return value;
}

void count_on_thread(py::handle key) noexcept {
    PyObject* dict = PyThreadState_GetDict();
    if (!dict)
        return;
    // Stores a new number for this thread, 1 the first time. When that fails, the old count stays
    // and the error is dropped.
    PyObject* next = PyLong_FromUnsignedLongLong(thread_count(key) + 1);
    if (!next || PyDict_SetItem(dict, key.ptr(), next) < 0)
        PyErr_Clear();
    Py_XDECREF(next);
}

// This thread's count of refusals, one count for the four modules.
py::handle refusals_key() { return "velmora.callbackRefusals"_n; }

void raise_refusal(py::handle text) {
    // Counted before the exception is raised, so comparing the thread's count before and after a
    // call shows a refusal even if code in between caught the exception.
    count_on_thread(refusals_key());
    raise_pellisk<"DriverException">(text);
}

void release(py::handle lock) noexcept {
    if (lock_direct(lock.ptr(), false))
        return;
    // Being noexcept, release cannot pass on an error from the lock's own method; it is reported
    // as unraisable instead.
    KeepError keep;
    if (PyObject* r = lock_call(lock.ptr(), false))
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(lock.ptr());
}

py::object take_item(py::handle mapping, py::handle key) {
    // Returns the removed value, or an empty object when the key is absent; a stored None comes
    // back as None. Subclasses of dict take this branch too, so a pop of their own is not called.
    if (PyDict_Check(mapping.ptr())) {
        PyObject* found = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!found) {
            if (PyErr_Occurred())
                throw py::error_already_set();
            return py::object();
        }
        // The lookup only lends the value, and deleting the item may drop its last other
        // reference, so it is held first.
        py::object value = borrow(found);
        if (PyDict_DelItem(mapping.ptr(), key.ptr()) < 0)
            throw py::error_already_set();
        return value;
    }
    // A private object made once serves as the default for pop. No caller can have stored it in
    // the mapping, so getting it back means that the key was absent.
    static PyObject* absent = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    py::object value = call_method(mapping, "pop"_n, key, py::handle(absent));
    return value.ptr() == absent ? py::object() : value;
}

// Writes into the dict's own storage, past any __setitem__ that a subclass defines, like
// dict.__setitem__(d, key, value) in Python; the error for other objects has the wording of that
// call.
void dict_set_item(py::handle d, py::handle key, py::handle value) {
    if (!PyDict_Check(d.ptr())) {
        PyErr_Format(PyExc_TypeError,
                     "descriptor '__setitem__' for 'dict' objects doesn't apply to a '%.100s' "
                     "object",
                     Py_TYPE(d.ptr())->tp_name);
        throw py::error_already_set();
    }
    if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

void close_quietly(py::handle obj) {
    KeepError keep;
    if (PyObject* r = PyObject_CallMethodNoArgs(obj.ptr(), "close"_n.ptr()))
        Py_DECREF(r);
    else
        PyErr_Clear();
}

// The caller supplies the value to put back; the current one is not read. If setting the attribute
// throws, the constructor did not finish, the destructor does not run and nothing is restored.
ScopedAttr::ScopedAttr(py::handle obj, py::handle name, py::handle value, py::handle restore)
    : obj_(obj), name_(name), restore_(restore) {
    set(obj, name, value);
}

void ScopedAttr::done() noexcept {
    // Does nothing after an earlier done(), which empties obj_, or without the GIL, where the
    // attribute keeps its temporary value. A failed restore is only reported, since the function
    // is noexcept.
    if (!obj_ || !holds_gil())
        return;
    KeepError keep;
    if (PyObject_SetAttr(obj_.ptr(), name_.ptr(), restore_.ptr()) < 0)
        PyErr_WriteUnraisable(obj_.ptr());
    obj_ = py::handle();
}

namespace {

// The time module, imported once per module and kept for the process: a
// thread may read a clock while the interpreter is taken down.
PyObject* time_module() {
    static PyObject* module = nullptr;
    if (!module)
        module = py::module_::import("time").release().ptr();
    return module;
}

// What the time module's own clock function gives: the reading in
// nanoseconds as a float of seconds, rounded as the interpreter rounds it.
double clock_seconds(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) {
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
    }
    // Seconds and nanoseconds are joined as an integer first, so there is one rounding, at the
    // division: 1 s and 500,000,000 ns make 1,500,000,000 ns and then 1.5. Whole seconds are
    // divided as integers and come out exact.
    const std::int64_t ns = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    if (ns % 1'000'000'000 == 0)
        return static_cast<double>(ns / 1'000'000'000);
    return static_cast<double>(ns) / 1e9;
}

// Whether fn is the time module's own function `which` (not a replacement),
// told by the function object's method table.
bool time_own(PyObject* fn, const char* which) {
    // A clock replaced by a Python function, as tests do, fails these checks and is really called.
    // The method table's name also tells apart the built-in functions of the module, for example
    // when one is assigned under another's name.
    return !plain_path(Shortcut::Clock) && PyCFunction_Check(fn) &&
           PyCFunction_GET_SELF(fn) == time_module() &&
           std::strcmp(reinterpret_cast<PyCFunctionObject*>(fn)->m_ml->ml_name, which) == 0;
}

// time.<name>() as found at this call: the module's own clock is read here,
// without the call and its float object.
double clock_of(py::handle name, const char* which, clockid_t clock) {
    py::object fn = time_attr(name);
    if (time_own(fn.ptr(), which))
        return clock_seconds(clock);
    py::object now = steal(PyObject_CallNoArgs(fn.ptr()));
    double value = PyFloat_AsDouble(now.ptr());
    // -1.0 is a possible reading as well as the error mark, so the pending error decides.
    if (value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return value;
}

}  // namespace

py::object time_attr(py::handle name) { return module_attr(time_module(), name); }

void sleep(double secs) { sleep(steal(PyFloat_FromDouble(secs))); }

void sleep(py::handle secs) {
    py::object fn = time_attr("sleep"_n);
    steal(PyObject_CallOneArg(fn.ptr(), secs.ptr()));
}

double monotonic() { return clock_of("monotonic"_n, "monotonic", CLOCK_MONOTONIC); }

double wall_time() { return clock_of("time"_n, "time", CLOCK_REALTIME); }

py::str json_text(py::handle obj) {
    // The keyword dict is built once and shared by later calls. If building it throws, the static
    // stays uninitialised and the next call tries again.
    static PyObject* kwargs = [] {
        PyObject* kw = PyDict_New();
        if (!kw || PyDict_SetItemString(kw, "indent", py::int_(4).ptr()) < 0 ||
            PyDict_SetItemString(kw, "ensure_ascii", Py_False) < 0)
            throw py::error_already_set();
        return kw;
    }();
    py::object dumps = sysattr("json"_n, "dumps"_n);
    py::object args = steal(PyTuple_Pack(1, obj.ptr()));
    return steal(PyObject_Call(dumps.ptr(), args.ptr(), kwargs));
}

// Three ways to reach the API logger differ when iodd is None: this one returns an empty object,
// which logs() takes as "do not log"; api_logger_required raises a DriverException with a hint;
// api_logger_strict goes straight on to the attribute lookup.
py::object api_logger() {
    py::object api = get(pellisk<"CommonDriverManager">(), "iodd"_n);
    if (api.is_none())
        return py::object();
    return get(api, "_logger"_n);
}

py::object api_object() {
    py::object api = get(pellisk<"CommonDriverManager">(), "iodd"_n);
    if (api.is_none())
        raise_pellisk<"DriverException">(
            "No API object registered: set Pellisk.CommonDriverManager.iodd (see README)"_n);
    return api;
}

py::object api_logger_required() { return get(api_object(), "_logger"_n); }

namespace {

constexpr const char* kLogGateKey = "velmora.base.logger.gate.v1";
constexpr const char* kStatGateKey = "velmora.base.stat.gate.v1";

// A function Pellisk registered in the interpreter's state dict under `key`;
// none before Pellisk has defined its class.
void* find_gate(const char* key) {
    // A capsule opens only under the name it was made with, so a foreign object stored under the
    // key gives null as well. Errors are cleared, and callers treat null as "no gate yet".
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* found = dict ? PyDict_GetItemString(dict, key) : nullptr;
    void* gate = found ? PyCapsule_GetPointer(found, key) : nullptr;
    PyErr_Clear();
    return gate;
}

void register_gate(const char* key, void* gate) {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!dict) {
        PyErr_Format(PyExc_RuntimeError, "no interpreter state dict for %s", key);
        throw py::error_already_set();
    }
    // The capsule has no destructor, as it only carries a function's address. Its name is the key
    // pointer itself, which must stay valid as long as the capsule; both keys are string literals.
    py::object capsule = steal(PyCapsule_New(gate, key, nullptr));
    if (PyDict_SetItemString(dict, key, capsule.ptr()) < 0)
        throw py::error_already_set();
}

// The gates, found once Pellisk has registered them.
detail::LogGate log_gate() {
    // Only a gate that was found is kept. While it is null each call searches again, so a
    // registration made later is still picked up.
    static detail::LogGate gate = nullptr;
    if (!gate)
        gate = reinterpret_cast<detail::LogGate>(find_gate(kLogGateKey));
    return gate;
}

detail::StatGate stat_gate() {
    static detail::StatGate gate = nullptr;
    if (!gate)
        gate = reinterpret_cast<detail::StatGate>(find_gate(kStatGateKey));
    return gate;
}

}  // namespace

void detail::register_log_gate(LogGate gate) {
    register_gate(kLogGateKey, reinterpret_cast<void*>(gate));
}

void detail::register_stat_gate(StatGate gate) {
    register_gate(kStatGateKey, reinterpret_cast<void*>(gate));
}

void add_sample(py::handle record, py::handle value) {
    // With a gate the sample goes in by a plain C call, where a negative result means that a
    // Python error is set; without one the record's add method is called.
    if (auto gate = stat_gate()) {
        if (gate(record.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
        return;
    }
    call_method(record, "add"_n, value);
}

void add_stat(py::handle stat, py::handle name, py::handle value) {
    add_sample(get(stat, name), value);
}

bool logs(py::handle logger, py::handle method) {
    // An empty logger gives false. Without a gate the answer is true, so the caller goes ahead
    // with the logging call and the logger itself decides.
    if (!logger)
        return false;
    auto gate = log_gate();
    if (!gate)
        return true;
    // The gate has three outcomes: negative for an error that is set, zero for "would not log",
    // and anything else for "would log".
    int r = gate(logger.ptr(), method.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

py::object api_logger_strict() {
    return get(get(pellisk<"CommonDriverManager">(), "iodd"_n), "_logger"_n);
}

}  // namespace velmora::tk
