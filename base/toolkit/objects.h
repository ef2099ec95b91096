// Object helpers shared by the four modules: attribute, item and call access
// by interned name and vectorcall, constants made once, texts, locks.
//
//   py::object port = tk::get(self, "port"_n);
//   tk::call_method(self, "read"_n, port, tk::integer<16>());
//   tk::Hold hold(tk::get(self, "_threadLock"_n));
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace velmora::tk {

namespace py = pybind11;

// Whether this thread holds the GIL: its own thread state is the one running.
// A thread that the interpreter ends while it finalises holds it no more, and
// after the end no thread does.
inline bool holds_gil() noexcept {
    PyThreadState* own = PyGILState_GetThisThreadState();
    return own && own == _PyThreadState_UncheckedGet();
}

// CPython 3.11 ends a daemon thread that wakes after finalisation began by
// unwinding its stack (pthread_exit: a forced unwind), without the GIL. A
// handler that keeps it aborts the process, and clean-up code in a handler
// would touch Python without the GIL; so every catch-all lets it pass first:
//   try { ... } catch (...) { tk::pass_forced_unwind(); ... }
// It is told by the GIL, which every other exception of the modules is thrown
// with. (Catching abi::__forced_unwind& by type binds a reference to no
// object, which the sanitizer build reports; tk::forced_unwind names that
// type for code that still does.)
[[gnu::always_inline]] inline void pass_forced_unwind() {
    if (!holds_gil())
        throw;
}
#if defined(__GLIBCXX__)
using forced_unwind = abi::__forced_unwind;
#else
struct forced_unwind {};  // no such unwind: never thrown
#endif

// ------------------------------------------------------------ shortcuts

// The shortcuts of the toolkit: each either reads a private layout of CPython
// 3.11 (lock, socket, state, method, class_value, module_attr, clock,
// deque_append) or only keeps state to save a system call per call
// (spare_wakers). Each has a plain path, the interpreter's own
// call; every layout shortcut takes it on any other interpreter version, and
// every shortcut takes it where the environment says so when the toolkit
// prepares (the first module to load reads it, for the four modules):
//   VELMORA_PLAIN_PATHS=1                  every shortcut off
//   VELMORA_PLAIN_PATHS=lock,spare_wakers  the shortcuts named off
// An unknown name fails the module's load (ValueError).
enum class Shortcut : unsigned {
    Lock,         // tk::Hold: the fields of _thread.lock and _thread.RLock
    Socket,       // tk::socket_view: the descriptor and time-out of a _socket.socket
    State,        // tk::get: the instance's array of values through its class's shared keys
    Method,       // calls by name: the function found once per class and type version
    ClassValue,   // tk::get on a class: a plain value kept while the type version stands
    ModuleAttr,   // tk::module_attr: a module's entry kept while its dictionary version stands
    Clock,        // tk::wall_time, tk::monotonic: the clock read here, not called
    DequeAppend,  // Stat.add: the C function behind deque.append called directly
    SpareWakers,  // the waits' wake descriptors made once and lent, not made per call
    Count
};

// Whether these modules are built against CPython 3.11, whose layouts the
// layout shortcuts read (running on another version turns them off as well).
inline constexpr bool kBuiltFor311 = PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000;

namespace detail {
// This module's copy of the shortcuts turned off, set as it loads.
inline unsigned g_plain_paths = 0;
}  // namespace detail

// Whether the shortcut is off: its plain path is taken.
inline bool plain_path(Shortcut s) {
    return (detail::g_plain_paths >> static_cast<unsigned>(s)) & 1u;
}

// Reads VELMORA_PLAIN_PATHS, or what an earlier module of the interpreter
// read from it; as a module loads, before anything else of the toolkit.
void prepare_shortcuts();

// The names of the shortcuts that are off, for tests and tools.
py::list plain_paths();

// ------------------------------------------------------------ constants

// A name or constant text interned once, made on first use and kept for the
// life of the process. Code writes it "_logLevel"_n (the literal below);
// tk::name<L>() is its form for a template argument.
template <std::size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&v)[N]) { std::copy_n(v, N, text); }  // NOLINT: literal wrapper
};
namespace detail {
// Made under the GIL, as every caller holds it; the reading stays inline.
template <Literal L>
inline PyObject* interned_name = nullptr;
template <Literal L>
[[gnu::noinline]] PyObject* intern_name_once() {
    PyObject* o = PyUnicode_InternFromString(L.text);
    if (!o)
        throw py::error_already_set();
    return interned_name<L> = o;
}
}  // namespace detail
template <Literal L>
[[gnu::always_inline]] inline py::handle name() {
    PyObject* o = detail::interned_name<L>;
    return o ? o : detail::intern_name_once<L>();
}

// "_threadLock"_n is tk::name<"_threadLock">(), for all code in namespace velmora.
namespace literals {
template <Literal L>
py::handle operator""_n() {
    return name<L>();
}
}  // namespace literals
using namespace literals;

// An integer made once and kept for the life of the process: tk::integer<12>().
namespace detail {
template <long long N>
inline PyObject* integer_value = nullptr;
template <long long N>
[[gnu::noinline]] PyObject* make_integer_once() {
    PyObject* o = PyLong_FromLongLong(N);
    if (!o)
        throw py::error_already_set();
    return integer_value<N> = o;
}
}  // namespace detail
template <long long N>
[[gnu::always_inline]] inline py::handle integer() {
    PyObject* o = detail::integer_value<N>;
    return o ? o : detail::make_integer_once<N>();
}

// ------------------------------------------------------------ references

// Owns a new reference from the C API; a null result raises the pending error.
inline py::object steal(PyObject* result) {
    if (!result)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

inline py::object borrow(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

// steal(result), or a null object, the error cleared, where the call failed
// with an exception of the class `expected` (a conversion that has none).
inline py::object steal_unless(PyObject* result, PyObject* expected) {
    if (result)
        return py::reinterpret_steal<py::object>(result);
    if (!PyErr_ExceptionMatches(expected))
        throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

// ------------------------------------------------------------ attributes

namespace detail {
// getattr(obj, name) as a new reference (null with the error set); instance
// state is read where the interpreter keeps it (state_read.cpp).
PyObject* read_state(PyObject* obj, PyObject* name);
// The function obj's class gives for `name` (a new reference), as a call by
// name would find it, when one was learnt for the class and the instance
// holds no attribute of the name; else null, with no error set.
PyObject* listed_method(PyObject* obj, PyObject* name);
// After a call by name found `method` on obj's class: learns it for later finds.
void learn_method(PyObject* obj, PyObject* name, PyObject* method);
}  // namespace detail

// getattr(obj, name) / setattr(obj, name, value), name interned ("..."_n).
inline py::object get(py::handle obj, py::handle name) {
    return steal(detail::read_state(obj.ptr(), name.ptr()));
}
inline void set(py::handle obj, py::handle name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// getattr(obj, name), or a null object when the lookup raises AttributeError
// (hasattr semantics); any other error of the lookup passes on.
py::object optional_attr(py::handle obj, py::handle name);
inline py::object optional_attr(py::handle obj, const char* name) {
    return optional_attr(obj, py::str(name));
}

// Attribute of a module of the system, looked up at call time.
py::object sysattr(py::handle module, py::handle name);
py::object sysattr(py::handle module, const char* name);
inline py::object sysattr(const char* module, const char* name) {
    return sysattr(py::str(module), name);
}

// module.<name> as getattr finds it: a plain module's dictionary entry.
py::object module_attr(py::handle module, py::handle name);

// Attribute of Pellisk, looked up at call time (the module is found once).
py::object pellisk_attr(py::handle name);
inline py::object pellisk(const char* name) { return pellisk_attr(py::str(name)); }
template <Literal L>
py::object pellisk() {
    return pellisk_attr(tk::name<L>());
}

// ------------------------------------------------------------ items

// container[key] / container[index], with the interpreter's errors.
inline py::object item(py::handle container, py::handle key) {
    return steal(PyObject_GetItem(container.ptr(), key.ptr()));
}
inline py::object item(py::handle sequence, Py_ssize_t index) {
    return steal(PySequence_GetItem(sequence.ptr(), index));
}

// container[key] = value
inline void set_item(py::handle container, py::handle key, py::handle value) {
    if (PyObject_SetItem(container.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// The UTF-8 text of a str, valid while the str lives; none for anything else
// (or a str that has none).
inline std::optional<std::string_view> utf8_text(py::handle obj) {
    if (!PyUnicode_Check(obj.ptr()))
        return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
    if (!data) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

// mapping.pop(key, None) as a null object when the key is absent: a dict's
// own step, any other mapping's pop.
py::object take_item(py::handle mapping, py::handle key);

// mapping.get(key) for a dict (the dict's own lookup), mapping[key] for any
// other mapping; a missing key gives a null object.
inline py::object optional_item(py::handle mapping, py::handle key) {
    if (PyDict_Check(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!v && PyErr_Occurred())
            throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(v);
    }
    return steal_unless(PyObject_GetItem(mapping.ptr(), key.ptr()), PyExc_KeyError);
}

// dict.__setitem__(d, key, value): the dict's own step, also for a subclass
// that overrides __setitem__ (a body of that override); anything but a dict
// gets Python's TypeError for a dict method applied to it.
void dict_set_item(py::handle d, py::handle key, py::handle value);

// value in container
inline bool contains(py::handle container, py::handle value) {
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// len(obj)
inline Py_ssize_t length(py::handle obj) {
    Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0)
        throw py::error_already_set();
    return n;
}

// `first, second = item`, with the interpreter's unpacking errors.
std::pair<py::object, py::object> unpack_pair(py::handle item);

// One level of a walk through a caller's containers, under the interpreter's
// recursion guard: a container nested deeper than the recursion limit, or one
// that holds itself, ends the walk with RecursionError ("maximum recursion
// depth exceeded" and `where`, which begins with a blank), as the same walk
// written in Python does.
//   void walk(py::handle v) { tk::Nesting level(" while clearing statistics"); ... walk(child); }
class Nesting {
public:
    explicit Nesting(const char* where) {
        if (Py_EnterRecursiveCall(where))
            throw py::error_already_set();
    }
    ~Nesting() {
        if (holds_gil())  // else a thread ended at exit, its state gone
            Py_LeaveRecursiveCall();
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// ------------------------------------------------------------ values

// bool(value)
inline bool truthy(py::handle value) {
    int r = PyObject_IsTrue(value.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// a <op> b for op Py_LT ... Py_GE, as a truth value
inline bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// isinstance(obj, cls); false for a null or None class (the class of an
// optional package that is missing).
inline bool is_instance(py::handle obj, py::handle cls) {
    if (!cls || cls.is_none())
        return false;
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// The value of an int (bool and int enums included) when it fits int64; none
// for anything else, an int beyond int64 included.
inline std::optional<std::int64_t> int_value(py::handle obj) {
    if (!PyLong_Check(obj.ptr()))
        return std::nullopt;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow)
        return std::nullopt;
    return v;
}

// operator.index(obj) as int64, with the interpreter's errors (TypeError,
// OverflowError).
inline std::int64_t as_int64(py::handle obj) {
    py::object number = steal(PyNumber_Index(obj.ptr()));
    long long v = PyLong_AsLongLong(number.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

// range(start, stop)
inline py::object range(long start, long stop) {
    py::handle type(reinterpret_cast<PyObject*>(&PyRange_Type));
    return type(start, stop);
}

// ------------------------------------------------------------ texts

// str(value)
inline py::str str_of(py::handle value) { return steal(PyObject_Str(value.ptr())); }

// The concatenation of texts, each part a str: one new object, the result.
py::str concat(std::initializer_list<py::handle> parts);

// ------------------------------------------------------------ calls

namespace detail {
// Arguments of call() and call_method(): handles, objects or the constants
// Py_None, Py_True and Py_False (an accessor would leave a temporary that dies
// before the call).
template <class A>
constexpr bool is_argument =
    std::is_base_of_v<py::handle, std::remove_cvref_t<A>> || std::is_same_v<A, PyObject*>;
inline PyObject* raw(py::handle h) { return h.ptr(); }
inline PyObject* raw(PyObject* p) { return p; }
}  // namespace detail

// fn(*args) by vectorcall.
template <class... A>
py::object call(py::handle fn, const A&... args) {
    static_assert((detail::is_argument<A> && ...), "arguments are handles or objects");
    PyObject* slots[] = {nullptr, detail::raw(args)...};
    return steal(PyObject_Vectorcall(fn.ptr(), slots + 1,
                                     sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Pellisk.is_list(obj), looked up at call time; lists and tuples are answered
// without the call.
inline bool is_list(py::handle obj) {
    if (PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr()))
        return true;
    return truthy(call(pellisk<"is_list">(), obj));
}

// obj.name(*args) by vectorcall, without a bound method or an argument tuple;
// looked up on the object at each call, so overrides take effect.
template <class... A>
py::object call_method(py::handle obj, py::handle name, const A&... args) {
    static_assert((detail::is_argument<A> && ...), "arguments are handles or objects");
    PyObject* stack[] = {obj.ptr(), detail::raw(args)...};
    return steal(PyObject_VectorcallMethod(name.ptr(), stack, 1 + sizeof...(A), nullptr));
}

namespace detail {
// The tuple of keyword names of call_kw() and call_method_kw(), made once.
template <Literal... Keys>
PyObject* kwnames() {
    static PyObject* names = [] {
        PyObject* t = PyTuple_Pack(sizeof...(Keys), name<Keys>().ptr()...);
        if (!t)
            throw py::error_already_set();
        return t;
    }();
    return names;
}
inline constexpr std::size_t kMaxKwCallArgs = 16;

// The argument slots of a keyword call: `fixed` when `count` slots fit there,
// else `more`, sized for them.
template <std::size_t N>
PyObject** call_slots(PyObject* (&fixed)[N], std::vector<PyObject*>& more, std::size_t count) {
    if (count <= N)
        return fixed;
    more.resize(count);
    return more.data();
}
}  // namespace detail

// fn(*args, key=value, ...) by vectorcall; the keyword names are template
// arguments, so their tuple is made once:
//   tk::call_kw<"baudrate", "exclusive">(Serial, {address}, {rate, Py_True})
template <Literal... Keys>
py::object call_kw(py::handle fn, std::initializer_list<py::handle> args,
                   const std::array<py::handle, sizeof...(Keys)>& values) {
    PyObject* fixed[1 + detail::kMaxKwCallArgs];
    std::vector<PyObject*> more;
    PyObject** stack = detail::call_slots(fixed, more, 1 + args.size() + sizeof...(Keys));
    std::size_t n = 1;
    for (py::handle a : args)
        stack[n++] = a.ptr();
    for (py::handle v : values)
        stack[n++] = v.ptr();
    return steal(PyObject_Vectorcall(fn.ptr(), stack + 1,
                                     args.size() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                     detail::kwnames<Keys...>()));
}

// obj.name(*args, key=value, ...) by vectorcall, looked up at each call:
//   tk::call_method_kw<"doLog">(obj, "read"_n, {index}, {Py_False})
template <Literal... Keys>
py::object call_method_kw(py::handle obj, py::handle name, std::initializer_list<py::handle> args,
                          const std::array<py::handle, sizeof...(Keys)>& values) {
    PyObject* fixed[1 + detail::kMaxKwCallArgs];
    std::vector<PyObject*> more;
    PyObject** stack = detail::call_slots(fixed, more, 1 + args.size() + sizeof...(Keys));
    std::size_t n = 0;
    stack[n++] = obj.ptr();
    for (py::handle a : args)
        stack[n++] = a.ptr();
    for (py::handle v : values)
        stack[n++] = v.ptr();
    return steal(
        PyObject_VectorcallMethod(name.ptr(), stack, 1 + args.size(), detail::kwnames<Keys...>()));
}

// ------------------------------------------------------------ errors

// Builds an exception through its Python constructor and raises it.
template <class... A>
[[noreturn]] void raise(py::handle cls, A&&... args) {
    py::object exc = cls(std::forward<A>(args)...);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

// Raises the exception class of Pellisk named E: raise_pellisk<"DriverException">(text).
template <Literal E, class... A>
[[noreturn]] void raise_pellisk(A&&... args) {
    raise(pellisk<E>(), std::forward<A>(args)...);
}

// Raises a Python built-in exception type with a message.
[[noreturn]] void raise_builtin(PyObject* type, const std::string& message);

// Raises the exception `exc` as Python raises it in the handler of `cause`
// (the exception of a caught error): its __context__ is cause, and with
// `from` (raise exc from cause) its __cause__ too.
[[noreturn]] void raise_from(py::handle exc, py::handle cause, bool from = true);

// The exception of a caught error with the frames that raised it attached
// (its __traceback__), as an except block holds it.
py::object exception_of(py::error_already_set& e);

// Makes a caught error the exception being handled for a scope, as inside
// an except block: sys.exc_info(), traceback.format_exc() and
// Pellisk.format_exception() describe it, with the frames that raised it.
// The exception handled before comes back when the scope ends.
//
//   catch (py::error_already_set& e) {
//       tk::Handling handling(e);
//       py::object text = tk::call_method(traceback, "format_exc"_n);
//   }
class Handling {
public:
    explicit Handling(py::error_already_set& e);
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

    // The exception being handled.
    const py::object& exception() const { return exception_; }

private:
    py::error_already_set& caught_;
    py::object exception_;
    PyObject* previous_;
};

// ------------------------------------------------------------ clean-up

// Objects a body owns across a call in which the interpreter may end the
// thread (a daemon thread that wakes while the program ends): on that unwind,
// without the GIL, they are left as they are instead of freed. Declared after
// them, so that it goes first:
//   py::object coro, waiter;
//   tk::KeepAtExit keep(coro, waiter);
template <class... O>
class KeepAtExit {
public:
    explicit KeepAtExit(O&... objects) : objects_(&objects...) {}
    ~KeepAtExit() {
        if (!holds_gil())
            std::apply([](auto*... o) { (o->release(), ...); }, objects_);
    }
    KeepAtExit(const KeepAtExit&) = delete;
    KeepAtExit& operator=(const KeepAtExit&) = delete;

private:
    std::tuple<O*...> objects_;
};

// Keeps the error in flight (if any) over the clean-up steps of its scope and
// puts it back at the end; for destructors and noexcept clean-up functions.
class KeepError {
public:
    KeepError() noexcept { PyErr_Fetch(&type_, &value_, &tb_); }
    ~KeepError() {
        if (holds_gil())
            PyErr_Restore(type_, value_, tb_);
    }
    KeepError(const KeepError&) = delete;
    KeepError& operator=(const KeepError&) = delete;

private:
    PyObject* type_;
    PyObject* value_;
    PyObject* tb_;
};

// Runs a clean-up step whose failure is of no interest: any error it raises is
// dropped, and the error in flight stays as it was. The forced unwind of a
// thread that the interpreter ends passes on.
//   tk::quietly([&] { tk::call_method(sock, "close"_n); });
template <class F>
void quietly(F&& step) {
    KeepError keep;
    try {
        step();
    } catch (...) {
        pass_forced_unwind();
    }
    PyErr_Clear();
}

// obj.close(), quietly.
void close_quietly(py::handle obj);

namespace detail {
// The failure that showed a master silent to this thread's teardown, when
// `exc` is the refusal of a request to it (tk::refuse_silent of blocking.h);
// else null. Borrowed.
PyObject* silence_behind(PyObject* exc);
}  // namespace detail

// Runs clean-up steps one after the other; every step runs, the first
// failure is kept and raised by rethrow(). A request a teardown left unsent
// to a master that answered none of its requests is no failure of its own:
// kept first, it gives the failure that showed the master silent.
//   tk::Steps steps;
//   steps.run([&] { tk::call_method(timer, "cancel"_n); });
//   steps.rethrow();
class Steps {
public:
    template <class F>
    void run(F&& step) {
        try {
            step();
        } catch (py::error_already_set& e) {
            keep(e);
        }
    }
    void keep(py::error_already_set& e) {
        if (first_)
            return;
        if (PyObject* behind = detail::silence_behind(e.value().ptr())) {
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(behind)), behind);
            first_.emplace();
            return;
        }
        first_.emplace(std::move(e));
    }
    bool failed() const { return first_.has_value(); }
    void rethrow() {
        if (first_)
            throw *first_;
    }

private:
    std::optional<py::error_already_set> first_;
};

// Sets obj.name to `value` for a scope and to `restore` on every way out,
// keeping the error in flight; a failing restore is reported as unraisable.
// done() restores early.
class ScopedAttr {
public:
    ScopedAttr(py::handle obj, py::handle name, py::handle value, py::handle restore);
    ~ScopedAttr() { done(); }
    void done() noexcept;
    ScopedAttr(const ScopedAttr&) = delete;
    ScopedAttr& operator=(const ScopedAttr&) = delete;

private:
    py::handle obj_, name_, restore_;
};

// ------------------------------------------------------------ locks

// lock.acquire(); a threading lock's own method is called without a lookup.
void acquire(py::handle lock);
// lock.release(), keeping the error in flight; a failing release is reported
// as unraisable (a destructor cannot raise).
void release(py::handle lock) noexcept;

// Holds a lock (anything with acquire and release) for a scope; released also
// while an error is on its way out. A threading lock waits without the GIL.
// Unwound without the GIL (the interpreter ending the thread), it leaves the
// lock as it is.
//   tk::Hold hold(lock);                          // acquires it
//   tk::Hold hold(lock, tk::Hold::acquired);      // one acquired already
class Hold {
public:
    explicit Hold(py::handle lock) : lock_(borrow(lock)) { acquire(lock_); }
    // A lock the caller acquired already (with a time-out, without waiting,
    // an asyncio lock awaited): released when the scope ends.
    static constexpr struct Acquired {
    } acquired{};
    Hold(py::handle lock, Acquired) : lock_(borrow(lock)) {}
    ~Hold() {
        if (holds_gil())
            release(lock_);
        else
            lock_.release();  // unwound without the GIL: left as it is
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    py::object lock_;
};

// A value kept under `key` in the thread state's dict for a scope, so that
// code of every module that runs on this thread sees it; the value before is
// restored after. Quiet on the way out: it keeps the error in flight, and a
// thread ended at exit leaves the dict alone.
class ThreadMark {
public:
    ThreadMark(py::handle key, py::handle value) : key_(key) {
        PyObject* dict = PyThreadState_GetDict();
        if (!dict)
            throw py::error_already_set();
        previous_ = PyDict_GetItemWithError(dict, key.ptr());
        if (!previous_ && PyErr_Occurred())
            throw py::error_already_set();
        Py_XINCREF(previous_);
        if (PyDict_SetItem(dict, key.ptr(), value.ptr()) < 0) {
            Py_CLEAR(previous_);
            throw py::error_already_set();
        }
    }
    ~ThreadMark() {
        if (!holds_gil())
            return;
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        if (PyObject* dict = PyThreadState_GetDict()) {
            if (previous_ ? PyDict_SetItem(dict, key_.ptr(), previous_) < 0
                          : PyDict_DelItem(dict, key_.ptr()) < 0)
                PyErr_Clear();
        }
        Py_XDECREF(previous_);
        PyErr_Restore(type, value, trace);
    }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

    // The value under `key` on this thread, borrowed; null when none.
    static PyObject* find(py::handle key) {
        PyObject* dict = PyThreadState_GetDict();
        if (!dict)
            return nullptr;
        PyObject* found = PyDict_GetItemWithError(dict, key.ptr());
        if (!found && PyErr_Occurred())
            throw py::error_already_set();
        return found;
    }

private:
    py::handle key_;  // an interned name, kept for the process
    PyObject* previous_ = nullptr;  // owned
};

// Marks a lock this thread holds while it runs code of others that may call
// the lock's owner (a master's callbacks): for the scope, an acquire of that
// lock on this thread (tk::acquire, tk::Hold) raises DriverException at once,
// naming the owner, instead of waiting for itself. The marks are kept in the
// thread state's dict, so every module sees them. done() ends the mark early.
class HeldForCallbacks {
public:
    HeldForCallbacks(py::handle lock, py::handle owner);
    ~HeldForCallbacks() { done(); }
    void done() noexcept;
    HeldForCallbacks(const HeldForCallbacks&) = delete;
    HeldForCallbacks& operator=(const HeldForCallbacks&) = delete;

private:
    py::object entry_;  // (lock, owner), in the thread's list
};

// The owner whose callbacks hold `lock` on this thread, or a null object.
py::object callback_owner(py::handle lock);
// DriverException "Not allowed in a callback of master <address>: the
// callback holds the master's lock."
[[noreturn]] void refuse_in_callback(py::handle owner);
// The same when this thread holds a marked lock of a master of the base
// driver `base` (its baseDrv): a close of base would wait for itself.
void refuse_in_callbacks_of(py::handle base);
// Whether this thread runs callbacks of `master` holding its lock.
bool in_callbacks_of_master(py::handle master);
// The refusal then: the first check of an operation that would meet that
// lock after it has changed something (a disconnect, a device's connect).
void refuse_in_callbacks_of_master(py::handle master);
// DriverException(text) for a call refused in a callback, noted on this
// thread (RefusalWatch); refuse_in_callback raises through it.
[[noreturn]] void raise_refusal(py::handle text);

// A count kept under `key` in the thread state's dict, so that every module
// sees it: its value (0 before the first), and one more.
unsigned long long thread_count(py::handle key) noexcept;
void count_on_thread(py::handle key) noexcept;

// Whether the count under `key` (an interned name, kept for the process) grew
// on this thread while the watch lives.
class CountWatch {
public:
    explicit CountWatch(py::handle key) : key_(key), start_(thread_count(key)) {}
    bool grew() const { return thread_count(key_) != start_; }

private:
    py::handle key_;
    unsigned long long start_;
};

// The key of the count of refusals (raise_refusal).
py::handle refusals_key();

// Whether a call of this thread was refused in a callback while the watch
// lives, in any of the modules: an operation that words its failures (a page
// read's "Device not found") hands the refusal on as it is.
class RefusalWatch : CountWatch {
public:
    RefusalWatch() : CountWatch(refusals_key()) {}
    bool refused() const { return grew(); }
};

// ------------------------------------------------------------ time, JSON

// time.sleep(secs), time.monotonic() and time.time(), looked up in the time
// module at each call (tests replace them); the module itself is found once.
void sleep(double secs);
void sleep(py::handle secs);
double monotonic();
double wall_time();
// time.<name>, as getattr finds it.
py::object time_attr(py::handle name);

// json.dumps(obj, indent=4, ensure_ascii=False): the text form of drivers and records.
py::str json_text(py::handle obj);

// ------------------------------------------------------------ the API object

// CommonDriverManager.iodd._logger when the higher layer has set its API
// object (CommonDriverManager.iodd is not None), else a null object.
py::object api_logger();
// The same, where the API object must be set: while it is None, the
// interpreter's AttributeError of None.
py::object api_logger_strict();

// Whether logger.<method>(...) may print or run code other than Logger's own:
// false only for a Pellisk Logger whose level method (debugSendRecv, debug,
// ...) and log are its own and whose level leaves that method's lines out,
// and for a null logger. An exchange asks once and skips the calls, with the
// texts they would format, that would print nothing.
bool logs(py::handle logger, py::handle method);

// record.add(value) of a statistics record, and stat.<name>.add(value): a
// Pellisk Stat's own add runs its body directly; an add that a subclass or the
// instance replaces is called by name.
void add_sample(py::handle record, py::handle value);
void add_stat(py::handle stat, py::handle name, py::handle value);

namespace detail {
// Registered by Pellisk when it defines Logger: 1 (may log), 0 (prints
// nothing) or -1 with a Python error set.
using LogGate = int (*)(PyObject* logger, PyObject* method);
void register_log_gate(LogGate gate);
// Registered by Pellisk when it defines Stat: record.add(value); 0, or -1
// with a Python error set.
using StatGate = int (*)(PyObject* record, PyObject* value);
void register_stat_gate(StatGate gate);
}  // namespace detail

}  // namespace velmora::tk

namespace velmora {
using namespace tk::literals;
}  // namespace velmora
