// Driver locks: the lock factory and DbgThreadingLock, a plain lock that logs
// every acquire, release, enter and exit to the shared lock debug log.
#include "driver_base/framework/base_driver.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace velmora::korrin {
namespace {

py::object lock_class() { return attr("DbgThreadingLock"); }

// Serialises the line counter, the opening of the log and the writing of a
// line between threads, so numbers are unique and lines arrive whole and in order.
py::handle log_lock() { return private_lock<"lock log">(); }

// HH:MM:SS.mmm of the current local time; milliseconds cut off, not rounded.
std::string time_of_day() {
    double now = mod("time", "time")().cast<double>();
    double whole = std::floor(now);
    auto ms = static_cast<int>((now - whole) * 1000.0);
    if (ms > 999)
        ms = 999;
    std::time_t secs = static_cast<std::time_t>(whole);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  ms);
    return buf;
}

// The wrapped lock's text without "_thread.lock object ", right-aligned in 28.
py::str lock_state(py::handle self) {
    py::str state = tk::steal(PyObject_Repr(get(self, "_lock"_n).ptr()));
    state = tk::steal(PyUnicode_Replace(state.ptr(), py::str("_thread.lock object ").ptr(),
                                        py::str("").ptr(), -1));
    Py_ssize_t n = PyUnicode_GetLength(state.ptr());
    if (n < 28)
        state = py::str(std::string(static_cast<std::size_t>(28 - n), ' ')) + state;
    return state;
}

py::str label_text(py::handle label) {
    return label.is_none() ? py::str("None") : py::reinterpret_borrow<py::str>(label);
}

// self._writeLog(prefix + label + suffix)
void write_line(py::handle self, const char* prefix, py::handle label, const char* suffix = "") {
    self.attr("_writeLog")(py::str(prefix) + label_text(label) + py::str(suffix));
}

}  // namespace

namespace DbgThreadingLock {

py::object init(py::handle self) {
    self.attr("_lock") = mod("threading", "Lock")();
    self.attr("ownerThread") = mod("threading", "current_thread")();
    return py::none();
}

py::object acquire(py::handle self, py::handle blocking, py::handle timeout) {
    py::object label = _getName(py::str("acquire"));
    py::object lock = get(self, "_lock"_n);
    py::object got = lock.attr("acquire")(blocking, timeout);
    if (tk::truthy(got)) {
        try {
            write_line(self, "acquired ", label);
        } catch (...) {
            tk::pass_forced_unwind();
            lock.attr("release")();  // not reported as taken, so not left held
            throw;
        }
    }
    return got;
}

py::object release(py::handle self) {
    py::object label = _getName(py::str("release"));
    py::object lock = get(self, "_lock"_n);
    try {
        write_line(self, "  released ", label);
    } catch (...) {
        tk::pass_forced_unwind();
        lock.attr("release")();  // the caller asked to release it: it is released
        throw;
    }
    return lock.attr("release")();
}

py::object locked(py::handle self) { return get(self, "_lock"_n).attr("locked")(); }

py::object enter(py::handle self) {
    py::object label = _getName(py::str("__enter__"));
    write_line(self, "entering ", label, " ...");
    py::object lock = get(self, "_lock"_n);
    py::object entered = lock.attr("__enter__")();
    try {
        write_line(self, "  entered ", label);
    } catch (...) {
        tk::pass_forced_unwind();
        lock.attr("release")();
        throw;
    }
    return entered;
}

py::object exit(py::handle self, py::handle type, py::handle value, py::handle traceback) {
    py::object label = _getName(py::str("__exit__"));
    py::object lock = get(self, "_lock"_n);
    try {
        write_line(self, "    exiting ", label);
    } catch (...) {
        tk::pass_forced_unwind();
        lock.attr("__exit__")(type, value, traceback);
        throw;
    }
    return lock.attr("__exit__")(type, value, traceback);
}

py::object _writeLog(py::handle self, py::handle text) {
    py::str state = lock_state(self);
    std::string time = time_of_day();
    py::object owner = get(self, "ownerThread"_n).attr("name");
    py::object cls = lock_class();
    tk::Hold guard(log_lock());
    py::object count = tk::steal(PyNumber_Add(get(cls, "_cnt"_n).ptr(), py::int_(1).ptr()));
    cls.attr("_cnt") = count;
    _initialize();
    char number[32];
    std::snprintf(number, sizeof number, "%4lld", count.cast<long long>());
    py::str line = tk::steal(PyUnicode_FromFormat("%s %s <%S> %U %S\n", number, time.c_str(),
                                                  owner.ptr(), state.ptr(), text.ptr()));
    py::object file = get(cls, "_logFile"_n);
    file.attr("write")(line);
    file.attr("flush")();
    return py::none();
}

py::object _initialize() {
    py::object cls = lock_class();
    if (!get(cls, "_logFile"_n).is_none())
        return py::none();
    // Created exclusively: a name taken meanwhile by anyone moves on to the next.
    py::object open = mod("io", "open");
    for (long long n = 1;; ++n) {
        std::string name = "lock_dbg_" + std::to_string(n) + ".txt";
        try {
            cls.attr("_logFile") = open(name, "x");
            return py::none();
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_FileExistsError))
                throw;
        }
    }
}

py::object _getName(py::handle name) {
    // The innermost Python frame runs the lock operation when it is written in
    // Python; otherwise (C++ operations have no frame) it is the caller itself.
    PyFrameObject* innermost = PyEval_GetFrame();
    py::object start = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(innermost));
    for (py::object f = start; f && !f.is_none();) {
        py::object code = tk::steal(reinterpret_cast<PyObject*>(
            PyFrame_GetCode(reinterpret_cast<PyFrameObject*>(f.ptr()))));
        if (tk::compare(code.attr("co_name"), name, Py_EQ)) {
            start = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(
                PyFrame_GetBack(reinterpret_cast<PyFrameObject*>(f.ptr()))));
            break;
        }
        f = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(
            PyFrame_GetBack(reinterpret_cast<PyFrameObject*>(f.ptr()))));
    }
    // The caller and up to three of its callers, outermost first.
    std::vector<py::object> names;
    for (py::object f = start; f && !f.is_none() && names.size() < 4;) {
        py::object code = tk::steal(reinterpret_cast<PyObject*>(
            PyFrame_GetCode(reinterpret_cast<PyFrameObject*>(f.ptr()))));
        names.push_back(code.attr("co_name"));
        f = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(
            PyFrame_GetBack(reinterpret_cast<PyFrameObject*>(f.ptr()))));
    }
    if (names.empty())
        return py::none();
    py::list ordered;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        ordered.append(*it);
    return py::str(".").attr("join")(ordered);
}

py::object close() {
    py::object cls = lock_class();
    tk::Hold guard(log_lock());
    py::object file = get(cls, "_logFile"_n);
    if (!file.is_none()) {
        cls.attr("_logFile") = py::none();
        file.attr("close")();
    }
    return py::none();
}

}  // namespace DbgThreadingLock

namespace IoddBaseDriver {

py::object getThreadingLock() {
    if (tk::truthy(get(base_driver_class(), "dbgLocks"_n)))
        return lock_class()();
    return mod("threading", "Lock")();
}

}  // namespace IoddBaseDriver
}  // namespace velmora::korrin
