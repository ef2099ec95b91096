// Statistic records: Stat, StatMs, StatSec and StatMerge.
//
// A record keeps its samples natively (count, sum, extremes) so that add,
// which runs once per frame exchanged with a master, allocates nothing but
// the history entry; count, min, max and _sum are properties over that state.
// Samples that are not plain ints or floats go through the interpreter's
// operators and are kept as they are.
#include "utility/statistics/statistics.h"
#include "toolkit/native.h"
#include "utility/statistics/codec/stat_number.h"

#include <stdexcept>
#include <utility>

namespace velmora::pellisk::statistics {
namespace {

using statistics::Number;

// A number held by a record: a machine number, or another number object.
struct Value {
    Number num;
    py::object obj;  // set: the value is this object and num is unused

    static Value of(Number n) { return {n, py::object()}; }
    static Value of(py::handle o) {
        PyObject* p = o.ptr();
        if (PyFloat_CheckExact(p))
            return of(Number::of(PyFloat_AS_DOUBLE(p)));
        if (PyLong_CheckExact(p)) {
            int overflow = 0;
            long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
            if (!overflow)
                return of(Number::of(static_cast<std::int64_t>(v)));
        }
        return {Number{}, py::reinterpret_borrow<py::object>(o)};
    }
    bool native() const { return !obj; }
    py::object object() const {
        if (obj)
            return obj;
        return tk::steal(num.is_int() ? PyLong_FromLongLong(num.i) : PyFloat_FromDouble(num.d));
    }
};

Value zero() { return Value::of(Number::of(std::int64_t{0})); }
Value min_start() { return Value::of(Number::of(1000000.0)); }
Value max_start() { return Value::of(Number::of(-1000000.0)); }

struct Record {
    std::int64_t count = 0;
    Value sum = zero();
    Value min = min_start();
    Value max = max_start();
    py::object hist = py::none();  // bounded deque, or None
};

using Core = tk::Native<Record, "_core", "velmora.base.Pellisk.Stat._core">;

// collections.deque, and the C function behind deque.append when it takes one
// argument (so an append is a direct call), looked up once.
PyObject* g_deque = nullptr;
PyCFunction g_deque_append = nullptr;

void init_deque() {
    if (g_deque)
        return;
    py::object deque = py::module_::import("collections").attr("deque");
    py::object append = deque.attr("append");
    if (!tk::plain_path(tk::Shortcut::DequeAppend) &&
        Py_IS_TYPE(append.ptr(), &PyMethodDescr_Type)) {
        PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(append.ptr())->d_method;
        if (def->ml_flags == METH_O)
            g_deque_append = def->ml_meth;
    }
    g_deque = deque.release().ptr();
}

void append_history(const Record& r, py::handle value) {
    py::object hist = r.hist;  // kept while the value goes in
    if (hist.is_none())
        return;
    if (g_deque_append && Py_IS_TYPE(hist.ptr(), reinterpret_cast<PyTypeObject*>(g_deque)))
        tk::steal(g_deque_append(hist.ptr(), value.ptr()));
    else
        tk::steal(PyObject_CallMethodOneArg(hist.ptr(), "append"_n.ptr(), value.ptr()));
}

Value sum_of(const Value& a, const Value& b) {
    if (a.native() && b.native())
        if (auto r = statistics::add(a.num, b.num))
            return Value::of(*r);
    py::object x = a.object(), y = b.object();
    return Value::of(tk::steal(PyNumber_Add(x.ptr(), y.ptr())));
}

// a < b (Py_LT) or a > b (Py_GT), as the interpreter compares them.
bool beyond(const Value& a, const Value& b, int op) {
    if (a.native() && b.native())
        return op == Py_LT ? statistics::less(a.num, b.num) : statistics::less(b.num, a.num);
    py::object x = a.object(), y = b.object();
    return tk::compare(x, y, op);
}

// Folds n samples with sum s and extremes lo, hi into r. Everything that can
// fail runs first, so a failing sample leaves the record as it was. The first
// samples set both extremes, so the start values never hide a sample.
void fold(Record& r, std::int64_t n, const Value& s, const Value& lo, const Value& hi,
          py::handle sample) {
    Value sum = sum_of(r.sum, s);
    bool first = r.count == 0;
    bool lower = n != 0 && (first || beyond(lo, r.min, Py_LT));
    bool higher = n != 0 && (first || beyond(hi, r.max, Py_GT));
    if (sample)
        append_history(r, sample);
    // Replaced values are released after the record is whole again.
    Value old_sum = std::exchange(r.sum, std::move(sum));
    Value old_min = lower ? std::exchange(r.min, lo) : Value{};
    Value old_max = higher ? std::exchange(r.max, hi) : Value{};
    r.count += n;
}

void add_sample(py::handle self, py::handle value) {
    py::object keep;
    Record& r = Core::get(self, keep, "count");
    PyObject* v = value.ptr();
    // Plain floats and machine ints into a native record: no objects made.
    if (r.sum.native() && r.min.native() && r.max.native() &&
        (PyFloat_CheckExact(v) || PyLong_CheckExact(v))) {
        Value sample = Value::of(value);
        if (sample.native()) {
            if (auto sum = statistics::add(r.sum.num, sample.num)) {
                bool first = r.count == 0;
                bool lower = first || statistics::less(sample.num, r.min.num);
                bool higher = first || statistics::less(r.max.num, sample.num);
                append_history(r, value);
                r.sum.num = *sum;
                if (lower)
                    r.min.num = sample.num;
                if (higher)
                    r.max.num = sample.num;
                ++r.count;
                return;
            }
        }
    }
    Value sample = Value::of(value);
    fold(r, 1, sample, sample, sample, value);
}

// format % (value * scale)
py::object formatted(py::handle format, py::handle value, py::handle scale) {
    py::object scaled = tk::steal(PyNumber_Multiply(value.ptr(), scale.ptr()));
    return tk::steal(PyNumber_Remainder(format.ptr(), scaled.ptr()));
}

py::object record_report(py::handle self) {
    py::object keep;
    Record& r = Core::get(self, keep, "count");
    if (r.count == 0)
        return py::none();
    // A snapshot: formatting may run Python code.
    py::object count = tk::steal(PyLong_FromLongLong(r.count));
    py::object sum = r.sum.object(), min = r.min.object(), max = r.max.object();
    py::object hist = r.hist;
    py::object scale = get(self, "scale"_n);
    py::object format = get(self, "format"_n);
    py::dict d;
    d["count"_n] = count;
    d["min"_n] = formatted(format, min, scale);
    d["max"_n] = formatted(format, max, scale);
    if (tk::compare(min, max, Py_NE)) {
        py::object mean = tk::steal(PyNumber_TrueDivide(sum.ptr(), count.ptr()));
        d["mean"_n] = formatted(format, mean, scale);
        if (!hist.is_none() && tk::truthy(hist)) {
            py::list values;
            for (py::handle v : hist)
                values.append(formatted(format, v, scale));
            d["hist"_n] = values;
        }
    }
    return d;
}

void clear_record(py::handle self) {
    py::object keep;
    Record& r = Core::get(self, keep, "count");
    Value old_sum = std::exchange(r.sum, zero());
    Value old_min = std::exchange(r.min, min_start());
    Value old_max = std::exchange(r.max, max_start());
    r.count = 0;
    py::object hist = r.hist;
    if (!hist.is_none())
        tk::call_method(hist, "clear"_n);
}

std::int64_t to_count(py::handle value) {
    py::object index = tk::steal(PyNumber_Index(value.ptr()));
    long long n = PyLong_AsLongLong(index.ptr());
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return n;
}

// StatMerge._addStat: one member record into the merge.
void add_member(py::handle self, py::handle stat) {
    py::object keep;
    Record& r = Core::get(self, keep, "count");
    py::object scale, format;
    bool inited = tk::truthy(get(self, "_inited"_n));
    if (!inited) {
        scale = get(stat, "scale"_n);
        format = get(stat, "format"_n);
    }
    std::int64_t n = to_count(get(stat, "count"_n));
    Value s = Value::of(get(stat, "_sum"_n));
    Value lo = Value::of(get(stat, "min"_n));
    Value hi = Value::of(get(stat, "max"_n));
    fold(r, n, s, lo, hi, py::handle());
    if (!inited) {
        set(self, "scale"_n, scale);
        set(self, "format"_n, format);
        set(self, "_inited"_n, py::bool_(true));
    }
}

void init_record(py::handle self, py::handle scale, py::handle strformat, py::handle histSize) {
    auto r = std::make_unique<Record>();
    if (tk::truthy(histSize)) {
        py::dict kw;
        kw["maxlen"_n] = histSize;
        r->hist = py::reinterpret_borrow<py::object>(g_deque)(**kw);
    }
    set(self, "scale"_n, scale);
    set(self, "format"_n, strformat);
    Core::attach(self, std::move(r));
}

// Read-write property over one value of the native state.
template <Value Record::* Field, tk::Literal Name>
void value_property(tk::Class& c, const char* doc) {
    c.property(
        Name.text, doc,
        [](py::handle self) -> py::object {
            py::object keep;
            return (Core::get(self, keep, Name.text).*Field).object();
        },
        [](py::handle self, py::handle value) {
            py::object keep;
            Value old = std::exchange(Core::get(self, keep, Name.text).*Field, Value::of(value));
        });
}

// Stat.add as defined, for the gate below.
PyObject* g_stat_add = nullptr;

// tk::add_sample() from the other modules: record.add(value), its body run
// directly where add is Stat's own. 0, or -1 with a Python error set.
int stat_gate(PyObject* record, PyObject* value) {
    try {
        bool unbound = false;
        py::object found = tk::steal(tk::detail::find_method(record, "add"_n, unbound));
        if (unbound && found.ptr() == g_stat_add)
            add_sample(record, value);
        else if (unbound)
            tk::call(found, record, value);
        else
            tk::call(found, value);
        return 0;
    } catch (py::error_already_set& e) {
        e.restore();
        return -1;
    }
}

void define_stat(py::module_ m) {
    tk::Class c(m, "Stat", {}, "Moving statistics");
    c.def("__init__",
          {"self", tk::arg("scale") = 1, tk::arg("strformat") = "%s", tk::arg("histSize") = 10},
          [](py::handle self, py::handle scale, py::handle strformat, py::handle histSize) {
              init_record(self, scale, strformat, histSize);
          });
    c.def("add", {"self", "value"}, "Record one sample.",
          [](py::handle self, py::handle value) { add_sample(self, value); });
    c.property("mean", "The mean of the samples, in the record's unit.",
               [](py::handle self) -> py::object {
                   py::object keep;
                   Record& r = Core::get(self, keep, "mean");
                   py::object sum = r.sum.object();
                   py::object count = tk::steal(PyLong_FromLongLong(r.count));
                   return tk::steal(PyNumber_TrueDivide(sum.ptr(), count.ptr()));
               });
    c.def("getStat", {"self"},
          "The record as a dictionary: count, mean, minimum, maximum and history.",
          [](py::handle self) -> py::object { return record_report(self); });
    c.def("clear", {"self"}, "Forget all samples.", [](py::handle self) { clear_record(self); });
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        return json_text(tk::call_method(self, "getStat"_n));
    });
    c.property(
        "count", "The number of samples.",
        [](py::handle self) -> py::object {
            py::object keep;
            return tk::steal(PyLong_FromLongLong(Core::get(self, keep, "count").count));
        },
        [](py::handle self, py::handle value) {
            std::int64_t n = to_count(value);
            py::object keep;
            Core::get(self, keep, "count").count = n;
        });
    value_property<&Record::min, "min">(c, "The smallest sample.");
    value_property<&Record::max, "max">(c, "The largest sample.");
    value_property<&Record::sum, "_sum">(c, nullptr);
    c.property(
        "hist", "The last samples, newest last.",
        [](py::handle self) -> py::object {
            py::object keep;
            return Core::get(self, keep, "hist").hist;
        },
        [](py::handle self, py::handle value) {
            py::object keep;
            py::object old = std::exchange(Core::get(self, keep, "hist").hist,
                                           py::reinterpret_borrow<py::object>(value));
        });
    py::object cls = c.finish();
    PyObject* add =
        PyDict_GetItemWithError(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict, "add"_n.ptr());
    if (!add)
        throw std::logic_error("Stat.add is missing");
    g_stat_add = Py_NewRef(add);
    tk::detail::register_stat_gate(&stat_gate);
}

// StatMs and StatSec: a Stat with a fixed scale and format.
template <tk::Literal Format, int Scale>
void define_fixed(py::module_ m, const char* name, const char* doc) {
    tk::Class c(m, name, {m.attr("Stat")}, doc);
    c.def("__init__", {"self", tk::arg("histSize") = 10},
          [](tk::Ctx ctx, py::handle self, py::handle histSize) {
              static PyObject* scale = py::int_(Scale).release().ptr();
              ctx.super(self).attr("__init__")(py::handle(scale), tk::name<Format>(), histSize);
          });
    c.finish();
}

void define_merge(py::module_ m) {
    tk::Class c(m, "StatMerge", {m.attr("Stat")}, "Merged statistics");
    c.def("__init__", {"self", "stats"}, [](tk::Ctx ctx, py::handle self, py::handle stats) {
        ctx.super(self).attr("__init__")(1, py::str(""), 0);
        set(self, "_inited"_n, py::bool_(false));
        py::object add = get(self, "_addStat"_n);
        for (py::handle element : stats) {
            if (PyDict_Check(element.ptr())) {
                for (py::handle member : tk::call_method(element, "values"_n))
                    add(member);
            } else {
                add(element);
            }
        }
    });
    c.def("_addStat", {"self", "stat"},
          [](py::handle self, py::handle stat) { add_member(self, stat); });
    c.finish();
}

}  // namespace

void define_records(py::module_ m) {
    init_deque();
    define_stat(m);
    define_fixed<"%.3f ms", 1000>(m, "StatMs", "Moving statistics for milliseconds");
    define_fixed<"%.3f s", 1>(m, "StatSec", "Moving statistics for seconds");
    define_merge(m);
}

}  // namespace velmora::pellisk::statistics
