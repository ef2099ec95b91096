// Runtime services: the logger and the error handler; the options and the
// registry are bound here, in module order, from their own files.
#include "utility/runtime/services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora::pellisk {
namespace {

// ------------------------------------------------------------------ helpers

// A plain int (or bool) that fits a C long; false for anything else.
bool small_int(PyObject* o, long& value) {
    if (!PyLong_CheckExact(o) && !PyBool_Check(o))
        return false;
    int overflow = 0;
    value = PyLong_AsLongAndOverflow(o, &overflow);
    return overflow == 0;
}

// a + b with the interpreter's + (so a text that is not a str fails as in Python).
py::object add(py::handle a, py::handle b) { return tk::steal(PyNumber_Add(a.ptr(), b.ptr())); }

// ------------------------------------------------------------------ Logger

// Access code of the developer debug lock: the hex text of the environment
// variable VELMORA_DEBUG_ACCESS_CODE, "5a0c" when it is not set.
PyObject* access_code() {
    static PyObject* code = [] {
        const char* hex = std::getenv("VELMORA_DEBUG_ACCESS_CODE");
        py::object bytes = py::module_::import("builtins").attr("bytes");
        return bytes.attr("fromhex")(hex && *hex ? hex : "5a0c").release().ptr();
    }();
    return code;
}

// Logger._dev == access code, with bytes equality; a text never equals it.
bool debug_open(PyObject* dev) {
    PyObject* code = access_code();
    if (dev == code)
        return true;
    if (PyBytes_Check(dev))
        return PyBytes_GET_SIZE(dev) == PyBytes_GET_SIZE(code) &&
               std::memcmp(PyBytes_AS_STRING(dev), PyBytes_AS_STRING(code),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(code))) == 0;
    if (dev == Py_None || PyUnicode_Check(dev))
        return false;
    // Other objects (bytearray, memoryview, ...) compare as the interpreter does.
    return !tk::compare(dev, code, Py_NE);
}

// True when a message of this level is printed by this logger.
bool passes(py::handle logger_class, py::handle self, py::handle level) {
    py::object threshold = get(self, "_logLevel"_n);
    long t = 0, l = 0;
    bool fast = small_int(level.ptr(), l);
    if (fast && small_int(threshold.ptr(), t)) {
        if (t < l)
            return false;
    } else if (tk::compare(threshold, level, Py_LT)) {
        return false;
    }
    bool debug_level = fast ? l >= 9 : tk::compare(level, tk::integer<9>(), Py_GE);
    if (!debug_level)
        return true;
    py::object dev = get(logger_class, "_dev"_n);
    return debug_open(dev.ptr());
}

// The time text of one line: "" without date, else the current local time.
py::object time_text(py::handle self) {
    if (!tk::truthy(get(self, "_printDate"_n)))
        return py::reinterpret_borrow<py::object>(""_n);
    // Looked up at call time, so a replaced Pellisk.datetime takes effect.
    py::object datetime = get(tk::pellisk<"datetime">(), "datetime"_n);
    py::object now = tk::call_method(datetime, "now"_n);
    py::object format = get(self, "_dateformat"_n);
    if (tk::truthy(get(self, "_printSecDecimals"_n))) {
        py::object scale = get(self, "_decimalsscale"_n);
        py::object fraction =
            tk::steal(PyNumber_TrueDivide(get(now, "microsecond"_n).ptr(), scale.ptr()));
        py::tuple fields =
            py::make_tuple(get(now, "hour"_n), get(now, "minute"_n), get(now, "second"_n),
                           tk::steal(PyNumber_Long(fraction.ptr())));
        return tk::steal(PyNumber_Remainder(format.ptr(), fields.ptr()));
    }
    return tk::call_method(now, "strftime"_n, format);
}

void print_line(py::handle line) {
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* print = builtins ? PyDict_GetItemWithError(builtins, "print"_n.ptr()) : nullptr;
    if (!print) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
        throw py::error_already_set();
    }
    py::object owned = py::reinterpret_borrow<py::object>(print);  // kept while it runs
    tk::steal(PyObject_CallOneArg(owned.ptr(), line.ptr()));
}

void log(py::handle logger_class, py::handle self, py::handle level, py::handle head,
         py::handle msg, py::handle args) {
    if (!passes(logger_class, self, level))
        return;
    py::object time = time_text(self);
    // Always formatted, also without arguments: a lone % fails, %% prints %.
    py::object text = tk::steal(PyNumber_Remainder(msg.ptr(), args.ptr()));
    py::object prefix = get(self, "_prefix"_n);
    // "[" + time + prefix + "] " + head + text, each part a text
    print_line(tk::concat({"["_n, time, prefix, "] "_n, head, text}));
}

// The level methods: name, level, head, name of the message parameter.
struct Level {
    const char* method;
    int level;
    const char* head;
    const char* param;
    const char* doc;
};
constexpr Level kLevels[] = {
    {"deprecated", 0, "DEPRECATED: ", "msg", "Log a deprecation notice (level 0)."},
    {"error", 1, "ERROR: ", "msg", "Log an error (level 1); msg is a %-format of args."},
    {"warning", 2, "WARNING: ", "msg", "Log a warning (level 2); msg is a %-format of args."},
    {"info", 3, "INFO: ", "msg", "Log information (level 3); msg is a %-format of args."},
    {"rw", 4, "R/W: ", "msg", "Log a read or write (level 4)."},
    {"rwr", 5, "R/W Result: ", "msg", "Log a raw read or write (level 5)."},
    {"rwv", 5, "R/W Value: ", "msg", "Log a read or write value (level 5)."},
    {"rwd", 6, "R/W Data: ", "msg", "Log read or write details (level 6)."},
    {"debug", 9, "DEBUG: ", "msg", "Log a debug line (level 9)."},
    {"debugExecute", 9, "DEBUG: calling ", "methodCall", "Log a call being executed (level 9)."},
    {"debugPeriodic", 10, "DEBUG: ", "msg", "Log a debug line of a periodic task (level 10)."},
    {"debugSendRecv", 11, "DEBUG: ", "msg", "Log sent and received data (level 11)."},
};
constexpr std::size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// Level and head objects of each level method, made once.
PyObject* g_level[kLevelCount];
PyObject* g_head[kLevelCount];

// self.log(level, head, msg, *args), through the instance so that an
// overridden or replaced log is the one called.
void call_log(std::size_t index, py::handle self, py::handle msg, py::handle args) {
    constexpr std::size_t kStack = 12;
    Py_ssize_t extra = PyTuple_GET_SIZE(args.ptr());
    std::size_t total = 1 + 4 + static_cast<std::size_t>(extra);  // slot 0 free for the offset
    PyObject* stack[kStack];
    std::unique_ptr<PyObject*[]> heap;
    PyObject** slots = stack;
    if (total > kStack) {
        heap.reset(new PyObject*[total]);
        slots = heap.get();
    }
    slots[1] = self.ptr();
    slots[2] = g_level[index];
    slots[3] = g_head[index];
    slots[4] = msg.ptr();
    for (Py_ssize_t i = 0; i < extra; ++i)
        slots[5 + i] = PyTuple_GET_ITEM(args.ptr(), i);
    tk::steal(PyObject_VectorcallMethod("log"_n.ptr(), slots + 1,
                                        (total - 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Logger.log: a line of a level with a head text.
void log_member(tk::Ctx ctx, py::handle self, py::handle level, py::handle head, py::handle msg,
                py::handle args) {
    log(ctx.owner(), self, level, head, msg, args);
}

// Whether self.log, found as a call by name finds it, is Logger.log itself.
bool own_log(py::handle self) {
    bool unbound = false;
    py::object found = tk::steal(tk::detail::find_method(self, "log"_n, unbound));
    return tk::is_own<&log_member>(found, unbound);
}

// A level method: self.log(level, head, msg, *args); Logger.log's body runs
// directly while nothing overrides it (the level method's class defines log).
template <std::size_t I>
void def_level(tk::Class& c) {
    c.def(kLevels[I].method, {"self", kLevels[I].param, tk::varargs("args")}, kLevels[I].doc,
          [](tk::Ctx ctx, py::handle self, py::handle msg, py::handle args) {
              if (own_log(self))
                  log(ctx.owner(), self, g_level[I], g_head[I], msg, args);
              else
                  call_log(I, self, msg, args);
          });
}

template <std::size_t... I>
void def_levels(tk::Class& c, std::index_sequence<I...>) {
    for (std::size_t i = 0; i < kLevelCount; ++i) {
        if (!g_level[i]) {
            g_level[i] = py::int_(kLevels[i].level).release().ptr();
            g_head[i] = py::str(kLevels[i].head).release().ptr();
            PyUnicode_InternInPlace(&g_head[i]);
        }
    }
    (def_level<I>(c), ...);
}

// A negative count would build a format that fails on every printed line, so
// it is refused here; more than 6 gives digits beyond the clock's resolution.
void set_seconds_decimals(py::handle self, py::handle decimals) {
    if (!PyLong_Check(decimals.ptr()))
        tk::raise_builtin(PyExc_TypeError, "decimals must be integer");
    py::object count = tk::steal(PyNumber_Index(decimals.ptr()));  // True counts as 1
    if (tk::compare(count, tk::integer<0>(), Py_LT))
        tk::raise_builtin(PyExc_ValueError, "decimals must not be negative");
    set(self, "_printSecDecimals"_n, decimals);
    if (tk::truthy(decimals)) {
        py::object format = tk::concat({"%.2d:%.2d:%.2d.%."_n, tk::str_of(count), "d"_n});
        set(self, "_dateformat"_n, format);
        py::object exponent = tk::steal(PyNumber_Subtract(tk::integer<6>().ptr(), count.ptr()));
        py::object scale =
            tk::steal(PyNumber_Power(tk::integer<10>().ptr(), exponent.ptr(), Py_None));
        set(self, "_decimalsscale"_n, scale);
    } else {
        set(self, "_dateformat"_n, "%H:%M:%S"_n);
    }
}

// The logger class and its level methods as defined, for the gate below.
PyObject* g_logger_class = nullptr;
PyObject* g_level_fn[kLevelCount];
PyObject* g_level_name[kLevelCount];

// tk::logs(): 0 when logger.<method>(...) would print nothing and run only
// Logger's own code, 1 otherwise, -1 with a Python error.
int log_gate(PyObject* logger, PyObject* method) {
    try {
        std::size_t i = 0;
        while (i < kLevelCount && g_level_name[i] != method)
            ++i;
        if (i == kLevelCount)
            return 1;
        bool unbound = false;
        py::object found = tk::steal(tk::detail::find_method(logger, method, unbound));
        if (!unbound || found.ptr() != g_level_fn[i] || !own_log(logger))
            return 1;
        return passes(g_logger_class, logger, g_level[i]) ? 1 : 0;
    } catch (py::error_already_set& e) {
        e.restore();
        return -1;
    }
}

void register_gate(py::handle cls) {
    g_logger_class = cls.inc_ref().ptr();
    for (std::size_t i = 0; i < kLevelCount; ++i) {
        PyObject* name = PyUnicode_InternFromString(kLevels[i].method);
        if (!name)
            throw py::error_already_set();
        g_level_name[i] = name;
        PyObject* fn =
            PyDict_GetItemWithError(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict, name);
        if (!fn) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_RuntimeError, "Logger.%U is missing", name);
            throw py::error_already_set();
        }
        g_level_fn[i] = Py_NewRef(fn);
    }
    tk::detail::register_log_gate(&log_gate);
}

py::object define_logger(py::module_ m) {
    tk::Class c(m, "Logger", {}, "Halvex Logger class.");
    c.attr("_dev", py::none());
    c.def("__init__", {"self", "logLevel", tk::arg("prefix") = ""},
          [](py::handle self, py::handle logLevel, py::handle prefix) {
              set(self, "_logLevel"_n, logLevel);
              set(self, "_printDate"_n, Py_True);
              set(self, "_prefix"_n, prefix);
              tk::call_method(self, "setSecondsDecimals"_n, tk::integer<1>());
          });
    c.def("setPrefix", {"self", "label"}, "Set the label written in front of every line.",
          [](py::handle self, py::handle label) { set(self, "_prefix"_n, add(" "_n, label)); });
    c.def("setSecondsDecimals", {"self", "decimals"},
          "Set the number of decimals of the seconds in the time stamp.",
          [](py::handle self, py::handle decimals) { set_seconds_decimals(self, decimals); });
    def_levels(c, std::make_index_sequence<kLevelCount>{});
    c.def("log", {"self", "level", "head", "msg", tk::varargs("args")},
          "Log a line at a level with a head text.", tk::Fn<&log_member>{});
    c.property(
        "logLevel", "The log level: lines of this level and below are written.",
        [](py::handle self) -> py::object { return get(self, "_logLevel"_n); },
        [](py::handle self, py::handle value) {
            if (!PyLong_Check(value.ptr()))
                tk::raise_builtin(PyExc_TypeError, "logLevel must be integer");
            set(self, "_logLevel"_n, value);
        });
    c.def_static("enableDbg", {"pwd"},
                 "Open (or close) the debug levels for every logger with the access code.",
                 [](tk::Ctx ctx, py::handle pwd) { set(ctx.owner(), "_dev"_n, pwd); });
    py::object cls = c.finish();
    register_gate(cls);
    return cls;
}

// ------------------------------------------------------------ ErrorHandler

// raise error: an exception instance as it is, an exception class
// instantiated, anything else the interpreter's TypeError.
[[noreturn]] void reraise(py::handle error) {
    PyObject* e = error.ptr();
    if (PyExceptionInstance_Check(e)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e)), e);
    } else if (PyExceptionClass_Check(e)) {
        py::object instance = tk::steal(PyObject_CallNoArgs(e));
        if (!PyExceptionInstance_Check(instance.ptr()))
            PyErr_Format(PyExc_TypeError,
                         "calling %R should have returned an instance of BaseException, not %s", e,
                         Py_TYPE(instance.ptr())->tp_name);
        else
            PyErr_SetObject(e, instance.ptr());
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    throw py::error_already_set();
}

// The text of an error that has no message: from its arguments.
py::object args_text(py::handle self, py::handle args) {
    Py_ssize_t n = PyObject_Length(args.ptr());
    if (n < 0)
        throw py::error_already_set();
    if (n == 2) {
        py::object first = tk::steal(PyObject_GetItem(args.ptr(), tk::integer<0>().ptr()));
        py::object second = tk::steal(PyObject_GetItem(args.ptr(), tk::integer<1>().ptr()));
        set(self, "_lastError"_n, second);
        if (PyTuple_Check(second.ptr()) && PyTuple_GET_SIZE(second.ptr()) == 4) {
            PyObject* s = second.ptr();
            py::tuple fields = py::make_tuple(
                first, py::handle(PyTuple_GET_ITEM(s, 0)), py::handle(PyTuple_GET_ITEM(s, 1)),
                py::handle(PyTuple_GET_ITEM(s, 2)), py::handle(PyTuple_GET_ITEM(s, 3)));
            return tk::steal(
                PyNumber_Remainder("%s: File \"%s\", line %s, col %s: %s"_n.ptr(), fields.ptr()));
        }
        return tk::concat({tk::str_of(second), " ("_n, tk::str_of(first), ")"_n});
    }
    // Each argument's text followed by a blank, trailing white space stripped.
    py::list parts;
    for (py::handle a : args) {
        parts.append(tk::str_of(a));
        parts.append(" "_n);
    }
    py::object text = tk::steal(PyUnicode_Join(""_n.ptr(), parts.ptr()));
    text = tk::call_method(text, "rstrip"_n);
    set(self, "_lastError"_n, text);
    return text;
}

py::object handle_error(py::handle self, py::handle error, py::handle mode, py::handle errInfo) {
    set(self, "_lastErrorCode"_n, tk::integer<-1>());
    py::object effective =
        mode.is_none() ? get(self, "_mode"_n) : py::reinterpret_borrow<py::object>(mode);
    py::object text;
    if (py::object message = tk::optional_attr(error, "message"_n)) {
        set(self, "_lastError"_n, message);
        py::object code = tk::optional_attr(error, "code"_n);
        if (code && tk::compare(code, tk::integer<-1>(), Py_NE)) {
            set(self, "_lastErrorCode"_n, code);
            text = tk::concat({tk::str_of(message), " (error code "_n, tk::str_of(code), ")"_n});
        } else {
            text = message;
        }
        if (tk::truthy(errInfo))
            text = add(text, tk::concat({" ["_n, tk::str_of(errInfo), "]"_n}));
    } else if (py::object args = tk::optional_attr(error, "args"_n)) {
        text = args_text(self, args);
    } else {
        text = py::reinterpret_borrow<py::object>("DANGEROUS"_n);
        set(self, "_lastError"_n, text);
    }
    // The text goes in as an argument, not as the format: a "%" in an error
    // message must not turn into a formatting error that loses the error.
    tk::call_method(get(self, "_logger"_n), "error"_n, "%s"_n, text);
    py::object stack = get(self, "_errorStack"_n);
    tk::call_method(stack, "append"_n, text);
    Py_ssize_t size = PyObject_Length(stack.ptr());
    if (size < 0)
        throw py::error_already_set();
    py::object length = tk::steal(PyLong_FromSsize_t(size));
    if (tk::compare(length, get(self, "maxStackLength"_n), Py_GT))
        tk::call_method(stack, "pop"_n, tk::integer<0>());
    if (tk::compare(effective, tk::integer<1>(), Py_EQ))
        reraise(error);
    return py::none();
}

void define_error_handler(py::module_ m, py::handle logger_class) {
    tk::Class c(m, "ErrorHandler", {}, "Halvex error handler.");
    // The shared default logger, made once with the class.
    py::object default_logger = tk::call(logger_class, tk::integer<0>(), ""_n);
    c.def("__init__", {"self", tk::arg("mode") = "raise", tk::arg("logger") = default_logger},
          [](py::handle self, py::handle mode, py::handle logger) {
              set(self, "_mode"_n, tk::integer<1>());
              set(self, "maxStackLength"_n, tk::integer<100>());
              set(self, "_logger"_n, logger);
              set(self, "_errorStack"_n, py::list());
              set(self, "mode"_n, mode);
              set(self, "_lastErrorCode"_n, tk::integer<0>());
              set(self, "_lastError"_n, ""_n);
              tk::call_method(self, "clearLastError"_n);
          });
    c.property(
        "mode", "The error mode: ErrorMode \"raise\" (1) or \"lastError\" (2).",
        [](py::handle self) -> py::object {
            py::object mode = get(self, "_mode"_n);
            if (tk::compare(mode, tk::integer<1>(), Py_EQ))
                return py::reinterpret_borrow<py::object>("raise"_n);
            if (tk::compare(mode, tk::integer<2>(), Py_EQ))
                return py::reinterpret_borrow<py::object>("lastError"_n);
            return py::none();
        },
        [](py::handle self, py::handle value) {
            if (PyUnicode_Check(value.ptr())) {
                if (PyUnicode_CompareWithASCIIString(value.ptr(), "raise") == 0)
                    return set(self, "_mode"_n, tk::integer<1>());
                if (PyUnicode_CompareWithASCIIString(value.ptr(), "lastError") == 0)
                    return set(self, "_mode"_n, tk::integer<2>());
            }
            py::object error = tk::steal(PyObject_CallOneArg(
                PyExc_Exception, tk::concat({"invalid mode: "_n, tk::str_of(value)}).ptr()));
            tk::call_method(self, "handleError"_n, error);
        });
    c.property(
        "logLevel", "The level at which handled errors are logged.",
        [](py::handle self) -> py::object { return get(get(self, "_logger"_n), "logLevel"_n); },
        [](py::handle self, py::handle value) {
            py::object error;
            try {
                set(get(self, "_logger"_n), "logLevel"_n, value);
                return;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_TypeError))
                    throw;
                error = e.value();
            }
            tk::call_method(self, "handleError"_n, error);
        });
    c.def("handleError",
          {"self", "error", tk::arg("mode") = py::none(), tk::arg("errInfo") = py::none()},
          "Handle an error: raise it, or keep it as the last error, as the mode says.",
          [](py::handle self, py::handle error, py::handle mode, py::handle errInfo) -> py::object {
              return handle_error(self, error, mode, errInfo);
          });
    c.def("clearLastError", {"self"}, "Forget the errors kept.", [](py::handle self) {
        set(self, "_lastErrorCode"_n, tk::integer<0>());
        set(self, "_lastError"_n, ""_n);
    });
    c.def("getErrorList", {"self"}, "The errors kept, oldest first.",
          [](py::handle self) -> py::object { return get(self, "_errorStack"_n); });
    c.def("getLastError", {"self"}, "The last error kept, or None.",
          [](py::handle self) -> py::object { return get(self, "_lastError"_n); });
    c.def("getLastErrorCode", {"self"}, "The code of the last error kept (0 when none).",
          [](py::handle self) -> py::object { return get(self, "_lastErrorCode"_n); });
    c.def_static("getErrorMsg", {"errCode"}, "The text of an error code.",
                 [](py::handle code) -> py::object {
                     py::object hex = tk::steal(PyObject_Format(code.ptr(), "04X"_n.ptr()));
                     return tk::concat({"IO-Link error code 0x"_n, hex});
                 });
    c.finish();
}

}  // namespace

void define_runtime_services(py::module_ m) {
    define_driver_options(m);
    define_driver_registry(m);
    py::object logger = define_logger(m);
    define_error_handler(m, logger);
}

}  // namespace velmora::pellisk
