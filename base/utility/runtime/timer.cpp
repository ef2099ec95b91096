// RepeatTimer: a threading.Timer that calls its function every period until
// cancelled, the period measured from the start of one call to the next.
#include "utility/runtime/services.h"

namespace velmora::pellisk {
namespace {

// Seconds to wait after an overrun instead of catching up.
constexpr double kOverrunPause = 0.0001;

py::object seconds(double value) { return tk::steal(PyFloat_FromDouble(value)); }

double as_double(py::handle value) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

double now() { return as_double(runtime::time_call("monotonic"_n)); }

// "<function>() argument after * must be ..., not <type>", as Python words it.
[[noreturn]] void not_unpackable(py::handle function, const char* stars, const char* kind,
                                 py::handle value) {
    PyErr_Format(PyExc_TypeError, "%s%s argument after %s must be %s, not %.200s",
                 PyEval_GetFuncName(function.ptr()), PyEval_GetFuncDesc(function.ptr()), stars,
                 kind, Py_TYPE(value.ptr())->tp_name);
    throw py::error_already_set();
}

// function(*args, **kwargs) as Python makes the call: args any iterable,
// kwargs any mapping with text keys (threading.Timer keeps a list and a dict).
void call_function(py::handle function, py::handle args, py::handle kwargs) {
    py::object positional = tk::borrow(args);
    if (!PyTuple_CheckExact(args.ptr())) {
        PyObject* tuple = PySequence_Tuple(args.ptr());
        if (!tuple) {
            if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(args.ptr())->tp_iter &&
                !PySequence_Check(args.ptr())) {
                PyErr_Clear();
                not_unpackable(function, "*", "an iterable", args);
            }
            throw py::error_already_set();
        }
        positional = tk::steal(tuple);
    }
    py::object keywords = tk::borrow(kwargs);
    if (!PyDict_CheckExact(kwargs.ptr())) {
        keywords = tk::steal(PyDict_New());
        if (PyDict_Merge(keywords.ptr(), kwargs.ptr(), 1) < 0) {
            if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
                PyErr_Clear();
                not_unpackable(function, "**", "a mapping", kwargs);
            }
            throw py::error_already_set();
        }
    }
    if (!PyArg_ValidateKeywordArguments(keywords.ptr()))
        throw py::error_already_set();
    tk::steal(PyObject_Call(function.ptr(), positional.ptr(), keywords.ptr()));
}

void run(py::handle self) {
    py::object wait = get(self, "interval"_n);
    // When the call should start: a wake-up later than that (the thread is
    // scheduled late) shortens the next wait, so the period holds on average.
    double due = now() + as_double(wait);
    for (;;) {
        // finished is set by cancel(); the wait releases the GIL.
        py::object finished = get(self, "finished"_n);
        if (tk::truthy(tk::call_method(finished, "wait"_n, wait)))
            return;
        // cancel() sets this before finished: a wait that ran out meanwhile
        // makes no further call.
        if (tk::truthy(get(self, "cancelled"_n)))
            return;
        py::object function = get(self, "function"_n);
        py::object args = get(self, "args"_n);
        py::object kwargs = get(self, "kwargs"_n);
        double t1 = now();
        call_function(function, args, kwargs);
        double t2 = now();
        double dt = t2 - t1;
        double late = t1 > due ? t1 - due : 0.0;

        py::object interval = get(self, "interval"_n);
        double next = as_double(interval) - dt;
        if (next >= 0) {
            next = next > late ? next - late : 0.0;
            wait = seconds(next);
            due = t2 + next;
            continue;
        }
        wait = seconds(kOverrunPause);
        due = t2 + kOverrunPause;
        py::object logger = get(self, "_logger"_n);
        if (tk::truthy(logger))
            tk::call_method(
                logger, "debugPeriodic"_n,
                "WARNING: %s callback took longer than timer period: per %ss, dt %.4fs"_n,
                get(self, "name"_n), interval, seconds(dt));
    }
}

}  // namespace

void define_repeat_timer(py::module_ m) {
    tk::Class c(m, "RepeatTimer", {m.attr("threading").attr("Timer")}, "Repeat timer class.");
    c.def("__init__",
          {"self", "name", "interval", "function", tk::arg("logger") = py::none(),
           tk::varargs("args"), tk::kwargs("kwargs")},
          [](tk::Ctx ctx, py::handle self, py::handle name, py::handle interval,
             py::handle function, py::handle logger, py::handle args, py::handle kwargs) {
              set(self, "_logger"_n, logger);
              tk::call_method(ctx.super(self), "__init__"_n, interval, function, args, kwargs);
              if (tk::truthy(name))
                  set(self, "name"_n, name);
              set(self, "cancelled"_n, Py_False);
              // A timer never keeps the program from ending.
              set(self, "daemon"_n, Py_True);
          });
    c.def("run", {"self"},
          "Call the function every interval seconds (less the time the call took) until cancelled.",
          [](py::handle self) { run(self); });
    c.def("cancel", {"self"}, "Stop the timer; a running call ends first.",
          [](tk::Ctx ctx, py::handle self) {
              set(self, "cancelled"_n, Py_True);
              tk::call_method(ctx.super(self), "cancel"_n);
          });
    c.finish();
}

}  // namespace velmora::pellisk
