// IoddEvent: an event of a master or device, with its origin.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

// Item `position` of the stored event sequence.
py::object item(py::handle self, py::handle position) {
    // Read at each call, so an event whose _event attribute is replaced later answers from the new
    // sequence. The position goes to the sequence unchecked, and a failed lookup surfaces as the
    // Python exception the sequence raised.
    py::object event = get(self, "_event"_n);
    return tk::steal(PyObject_GetItem(event.ptr(), position.ptr()));
}

// self.<n> == other.<n> for each name in turn, stopping at the first false
// result; `result` is what came before (a true value).
py::object compare_chain(py::handle self, py::handle other, std::initializer_list<py::handle> names,
                         py::object result = py::object()) {
    // Works like Python's "and" chain. If code matches and source differs, the false result for
    // source is returned, and type and mode are not read from either object.
    for (py::handle name : names) {
        py::object mine = get(self, name);
        // The comparison's own result object is kept, not a bool made from it, because the callers
        // hand it on as their return value.
        result = tk::steal(PyObject_RichCompare(mine.ptr(), get(other, name).ptr(), Py_EQ));
        if (!tk::truthy(result))
            break;
    }
    return result;
}

// What iteration is made of, created with the class: the item function,
// itertools.repeat and range(6).
PyObject* g_item_fn = nullptr;
PyObject* g_repeat = nullptr;
PyObject* g_positions = nullptr;

// Has to run before the first iteration, since items() uses the three pointers without testing
// them for null. Each reference is released into its global and held for the life of the process.
void make_iteration_parts() {
    // Wrapped as a Python callable because map can call Python objects only; the body is the same
    // item() the properties use.
    g_item_fn =
        tk::function(kModule, "IoddEvent.__iter__.<locals>.item", "item", {"event", "position"},
                     nullptr,
                     [](py::handle event, py::handle position) { return item(event, position); })
            .release()
            .ptr();
    g_repeat = py::object(py::module_::import("itertools").attr("repeat")).release().ptr();
    // A range is immutable and gives a fresh iterator to each map, so a single one can serve all
    // iterations.
    g_positions = tk::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyRange_Type),
                                                tk::integer<6>().ptr()))
                      .release()
                      .ptr();
}

// map(item, repeat(self, 6), range(6)): self._event[i] for i in 0..5, the
// sequence read anew for each item.
py::object items(py::handle self) {
    // Unlike the range, a repeat object is used up as it is read, so each iteration needs its own.
    // The closing nullptr ends the argument list.
    py::object selves = tk::steal(
        PyObject_CallFunctionObjArgs(g_repeat, self.ptr(), tk::integer<6>().ptr(), nullptr));
    // map is lazy: item(self, i) runs when the caller asks for the next value. The repeat object
    // holds a reference to the event, which keeps it alive while the iterator exists.
    return tk::steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyMap_Type),
                                                  g_item_fn, selves.ptr(), g_positions, nullptr));
}

py::object event_json(py::handle self) {
    // A dict keeps insertion order, so the order of these assignments is the order of the keys in
    // the printed text.
    py::dict event;
    event["address"_n] = get(self, "_address"_n);
    event["port"_n] = get(self, "_port"_n);
    event["name"_n] = get(self, "name"_n);
    event["description"_n] = get(self, "_description"_n);
    // These go through the public properties rather than the stored sequence, so the positions are
    // spelled out in one place, where the class is defined.
    for (py::handle name : {"code"_n, "type"_n, "mode"_n, "source"_n, "counter"_n, "time"_n})
        event[name] = get(self, name);
    return json_text(single("Event"_n, event));
}

// The position is a template argument, so the lambda captures nothing. item_property<1> for "code"
// makes event.code return self._event[1].
template <long long Position>
void item_property(tk::Class& c, const char* name, const char* doc) {
    c.property(name, doc, [](py::handle self) { return item(self, tk::integer<Position>()); });
}

constexpr const char* kEventDoc =
    "Event received from master or device returned by\n"
    ":meth:`velmora.Halvex.Halvex.readEvent`, :meth:`velmora.Halvex.Halvex.getEventCollection`,\n"
    ":meth:`velmora.Halvex.Halvex.waitEvent` or :attr:`velmora.Halvex.Halvex.eventCallback`\n"
    "\n"
    ".. hint::\n"
    "    Can be accessed by index or converted to tuple, e.g.\n"
    "    event[index] or tuple(event).\n"
    "\n"
    ".. versionadded:: 1.5.0";

}  // namespace

void define_event(py::module_ m) {
    make_iteration_parts();
    tk::Class c(m, "IoddEvent", {}, kEventDoc);
    // Stores the four values as given. The event sequence is not inspected here, so one that is
    // too short shows up when a property reads a missing position.
    c.def("__init__", {"self", "address", "port", "event", "description"},
          [](py::handle self, py::handle address, py::handle port, py::handle event,
             py::handle description) {
              py::setattr(self, "_address"_n, address);
              py::setattr(self, "_port"_n, port);
              py::setattr(self, "_event"_n, event);
              py::setattr(self, "_description"_n, description);
          });
    c.property("address", "Event address", [](py::handle self) { return get(self, "_address"_n); });
    c.property("port", "Event port", [](py::handle self) { return get(self, "_port"_n); });
    // This and the item properties below fix the layout of the stored sequence: name at 0, code at
    // 1 and so on to time at 6. Address, port and description come from the constructor instead.
    item_property<0>(c, "name", "Event name");
    c.property("description", "Event description",
               [](py::handle self) { return get(self, "_description"_n); });
    item_property<1>(c, "code", "Event code");
    item_property<2>(c, "type", "Event type");
    item_property<3>(c, "mode", "Event mode");
    item_property<4>(c, "source", "Event source");
    item_property<5>(c, "counter", "Event counting number");
    item_property<6>(c, "time", "Event time");
    c.def("equalKind", {"self", "event"}, "Event is of equal kind?",
          [](py::handle self, py::handle event) {
              // The weakest of the three comparisons, and the first step of the other two:
              // address, port, counter and time play no part in it.
              return compare_chain(self, event, {"code"_n, "source"_n, "type"_n, "mode"_n});
          });
    c.def("equalExact", {"self", "event"}, "Event is exactly equal?",
          [](py::handle self, py::handle event) {
              // Called as a method, so an __eq__ overridden in a subclass takes effect here. A
              // false result is passed on before name and description are looked at.
              py::object equal = tk::call_method(self, "__eq__"_n, event);
              if (!tk::truthy(equal))
                  return equal;
              return compare_chain(self, event, {"name"_n, "description"_n}, equal);
          });
    c.def("__eq__", {"self", "event"}, "Event is equal?", [](py::handle self, py::handle event) {
        py::object kind = tk::call_method(self, "equalKind"_n, event);
        if (!tk::truthy(kind))
            return kind;
        // Passing kind on gives the chain its starting value. Two events of the same kind that
        // differ in counter are unequal, while a difference in time alone leaves them equal.
        return compare_chain(self, event, {"address"_n, "port"_n, "counter"_n}, kind);
    });
    // A static method has no self to take the type from, so the class comes from the call context.
    c.def_static("_getType", {}, [](tk::Ctx ctx) { return ctx.owner(); });
    c.def("__getitem__", {"self", "index"}, "Returns event content by index.",
          [](py::handle self, py::handle index) {
              // Tested before the sequence is touched: index 7 raises this IndexError, while index
              // 6 goes on to item() and gives the event time.
              if (tk::compare(index, tk::integer<6>(), Py_GT))
                  tk::raise_builtin(PyExc_IndexError, "Index out of range, only 0..6 allowed");
              return item(self, index);
          });
    c.def("__iter__", {"self"}, [](py::handle self) { return items(self); });
    c.def("__repr__", {"self"}, "Returns the object data in JSON format",
          [](py::handle self) { return event_json(self); });
    c.finish();
}

}  // namespace velmora::pellisk
