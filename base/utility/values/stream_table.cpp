// ProcessDataStreamTable: the samples of a process-data stream as a
// PrettyTable, with the columns, time stamps and values as plain lists.
#include "utility/pellisk.h"

namespace velmora::pellisk {
namespace {

// The two column-name patterns, compiled when the class is made (a static
// filled on first use could deadlock: compiling runs Python code).
PyObject* g_type_pattern = nullptr;  // .*\((.*)\)
PyObject* g_name_pattern = nullptr;  // (.*) \(.*\)

// Cuts the time column off the field names.
PyObject* g_after_first = nullptr;  // slice(1, None)

// Takes re from the module object, which must already hold it when the class is defined. The
// reference is released to the caller, who keeps it in a global for the life of the process.
PyObject* compile(py::module_ m, const char* text) {
    return tk::call_method(m.attr("re"), "compile"_n, py::str(text)).release().ptr();
}

// [pattern.match(f).group(1) for f in fields]; a name that does not fit
// fails with the AttributeError of None.group.
py::list parts(py::handle fields, py::handle pattern) {
    py::list out;
    for (py::handle field : fields) {
        // match anchors at the start of the name and the groups are greedy, so the last bracket
        // pair counts. "Temp (int16)" gives type "int16" and name "Temp"; "A (b) (c)" gives "c"
        // and "A (b)".
        py::object match = tk::call_method(pattern, "match"_n, field);
        out.append(tk::call_method(match, "group"_n, tk::integer<1>()));
    }
    return out;
}

py::object rows(py::handle self) { return get(self, "rows"_n); }

py::object cell(py::handle row, py::handle position) {
    return tk::steal(PyObject_GetItem(row.ptr(), position.ptr()));
}

// [f(row) for row in self.rows]
template <class F>
py::list per_row(py::handle self, F f) {
    // Reads the rows attribute once per call and builds a new list, so a caller may change the
    // result without touching the table.
    py::list out;
    for (py::handle row : rows(self))
        out.append(f(row));
    return out;
}

// dict(zip(names, row[1:]))
py::dict record(py::handle names, py::handle row) {
    py::dict d;
    Py_ssize_t cells = PyObject_Length(row.ptr());
    if (cells < 0)
        throw py::error_already_set();
    // Cell 0 is the time stamp, so the values start at 1. Names ["a", "b"] with row [t, 5, 7] give
    // {"a": 5, "b": 7}.
    Py_ssize_t i = 1;
    for (py::handle name : names) {
        // Stops at the shorter side, as zip does: surplus names get no entry, and surplus cells
        // are ignored.
        if (i >= cells)
            break;
        py::object value = tk::steal(PySequence_GetItem(row.ptr(), i++));
        // The dict takes its own references. If a name occurs twice, the later cell replaces the
        // earlier one.
        if (PyDict_SetItem(d.ptr(), name.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
    }
    return d;
}

constexpr const char* kTableDoc =
    "Process data stream table returned by :meth:`velmora.Halvex.Halvex.streamProcessDataStop`\n"
    "or :meth:`velmora.Halvex.Halvex.readProcessDataStreamFile`.\n"
    "\n"
    "For more functionality see documentation of prettytable_\n"
    "\n"
    ".. _prettytable: https://github.com/jazzband/prettytable";

}  // namespace

void define_stream_table(py::module_ m) {
    // The patterns and the slice are made before the class, because __init__ uses them without a
    // null test.
    g_type_pattern = compile(m, R"(.*\((.*)\))");
    g_name_pattern = compile(m, R"((.*) \(.*\))");
    g_after_first =
        tk::steal(PySlice_New(tk::integer<1>().ptr(), nullptr, nullptr)).release().ptr();
    tk::Class c(m, "ProcessDataStreamTable", {m.attr("prettytable").attr("PrettyTable")},
                kTableDoc);
    c.def("__init__", {"self", "fieldNames"},
          [](tk::Ctx ctx, py::handle self, py::handle fieldNames) {
              // The base class gets the full list, time column included. The two lists below leave
              // that column out, so entry i of _names belongs to cell i + 1 of a row.
              tk::call_method(ctx.super(self), "__init__"_n, fieldNames);
              // Needs a sequence that can be sliced, such as a list or tuple; an iterator would
              // fail here.
              py::object fields = tk::steal(PyObject_GetItem(fieldNames.ptr(), g_after_first));
              py::setattr(self, "_types"_n, parts(fields, g_type_pattern));
              py::setattr(self, "_names"_n, parts(fields, g_name_pattern));
          });
    c.property("types", "List of stream process data field types",
               [](py::handle self) { return get(self, "_types"_n); });
    c.property("names", "List of stream process data field names",
               [](py::handle self) { return get(self, "_names"_n); });
    c.property("isRaw", "Stream contains raw data", [](py::handle self) -> py::object {
        // A stream with several value columns is never raw, whatever its types are, so the types
        // matter only for a single column.
        if (tk::truthy(get(self, "isDict"_n)))
            return py::bool_(false);
        // With no value column at all the list is empty and this raises IndexError.
        py::object first = cell(get(self, "_types"_n), tk::integer<0>());
        // Compares type names, not values: the single column is raw if the text in its brackets is
        // "bytes".
        return tk::steal(PyObject_RichCompare(first.ptr(), "bytes"_n.ptr(), Py_EQ));
    });
    c.property("isDict", "Stream cointains record data (dict)", [](py::handle self) {
        Py_ssize_t n = PyObject_Length(get(self, "_names"_n).ptr());
        if (n < 0)
            throw py::error_already_set();
        // Counts value columns without the time: a table with time and one value has n = 1 and is
        // not a dict stream, while two values make it one.
        return py::bool_(n > 1);
    });
    // The names as the base class holds them, with the time column and the types in brackets,
    // unlike names.
    c.property("headerNames", "List of header names",
               [](py::handle self) { return get(self, "field_names"_n); });
    c.property("datetimes",
               "List of process data time stamps (datetime, time or str)\n\n"
               "Corresponds to first table column (time).",
               [](py::handle self) {
                   return per_row(self, [](py::handle row) { return cell(row, tk::integer<0>()); });
               });
    c.property("times",
               "List of process data time stamps (time or str)\n\n"
               "Corresponds to first table column (time).",
               [](py::handle self) {
                   // Looked up once, before the loop, and shared by all rows.
                   py::object datetime = get(attr<"datetime">(), "datetime"_n);
                   return per_row(self, [&](py::handle row) {
                       py::object stamp = cell(row, tk::integer<0>());
                       // Gives 1, 0 or -1, where -1 means that the check itself raised.
                       int is_datetime = PyObject_IsInstance(stamp.ptr(), datetime.ptr());
                       if (is_datetime < 0)
                           throw py::error_already_set();
                       // A datetime is reduced to its time of day. Plain time objects and texts
                       // are not datetime instances and stay as they are.
                       return is_datetime ? tk::call_method(stamp, "time"_n) : stamp;
                   });
               });
    c.property("timesStr",
               "List of process data time stamps (str)\n\n"
               "Corresponds to first table column (time).",
               [](py::handle self) {
                   return per_row(self, [](py::handle row) {
                       // Converts the stored stamp itself, so a datetime keeps its date in the
                       // text, which times would drop.
                       return tk::steal(PyObject_Str(cell(row, tk::integer<0>()).ptr()));
                   });
               });
    c.property("count",
               "Number of entries (int)\n"
               "\n"
               ".. deprecated:: 1.6.12\n"
               "    Please use generic function :func:`len`.",
               [](py::handle self) { return get(self, "rowcount"_n); });
    c.property("values",
               "List of process data values\n\n"
               "Multiple column values are converted to dictionaries (dict).",
               [](py::handle self) {
                   // The shape is chosen once for the whole table: with one value column row [t,
                   // 5] gives 5, and with several columns each row becomes a dict keyed by column
                   // name.
                   if (tk::truthy(get(self, "isDict"_n))) {
                       py::object names = get(self, "_names"_n);
                       return per_row(
                           self, [&](py::handle row) -> py::object { return record(names, row); });
                   }
                   return per_row(self, [](py::handle row) { return cell(row, tk::integer<1>()); });
               });
    // The same row count as the count property, made available to len().
    c.def("__len__", {"self"}, [](py::handle self) { return get(self, "rowcount"_n); });
    c.finish();
}

}  // namespace velmora::pellisk
