// The exception tree. Each class has a docstring and a constructor that builds
// the final text and hands it to its base.
#include "pellisk.h"

namespace velmora::pellisk {
namespace {

// A base class: a class of this module, or a built-in exception type.
py::object cls(py::module_ m, const char* name) {
    if (py::hasattr(m, name))
        return m.attr(name);
    return py::module_::import("builtins").attr(name);
}

// Exception whose constructor takes one message and passes it on unchanged.
void message_class(py::module_ m, const char* name, const char* base, const char* doc) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", "message"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message) {
              ctx.super(self).attr("__init__")(message);
          });
    c.finish();
}

// Exception without parameters and a fixed text.
template <class Text>
void fixed_class(py::module_ m, const char* name, const char* base, const char* doc, Text) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self"}, nullptr,
          [](tk::Ctx ctx, py::handle self) { ctx.super(self).attr("__init__")(Text::value); });
    c.finish();
}

#define FIXED_TEXT(tag, literal) \
    struct tag {                 \
        static constexpr const char* value = literal; \
    }

FIXED_TEXT(AbstractText, "Abstract not implemented");
FIXED_TEXT(NotConnectedText, "not connected");
FIXED_TEXT(CommFailedText, "Communication failed");
FIXED_TEXT(NotSupportedBySimText, "Function not supported by simulation device");
FIXED_TEXT(NotSimulatorText, "not simulator");
FIXED_TEXT(NoIoLinkText, "IO-Link");
FIXED_TEXT(BpNotAllowedText, "Block parameter command not allowed");
FIXED_TEXT(BpActiveText, "Block parameter already active");
FIXED_TEXT(BpWritingText, "Block parameter writing not active");
FIXED_TEXT(BpReadingText, "Block parameter reading not active");

#undef FIXED_TEXT

// Exception whose message is optional and falls back to a fixed text.
template <class Text>
void optional_message_class(py::module_ m, const char* name, const char* base, const char* doc,
                            Text) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", tk::arg("message") = ""}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message) {
              if (tk::truthy(message))
                  ctx.super(self).attr("__init__")(message);
              else
                  ctx.super(self).attr("__init__")(Text::value);
          });
    c.finish();
}

struct NotYetText {
    static constexpr const char* value = "Not implemented yet";
};
struct NotPluggedText {
    static constexpr const char* value = "Simulation device or master not plugged in";
};

// Exception whose message gets a fixed suffix.
template <class Suffix>
void suffix_class(py::module_ m, const char* name, const char* base, const char* doc, Suffix) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", "message"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message) {
              py::object full = py::reinterpret_steal<py::object>(
                  PyNumber_Add(message.ptr(), py::str(Suffix::value).ptr()));
              if (!full)
                  throw py::error_already_set();
              ctx.super(self).attr("__init__")(full);
          });
    c.finish();
}

struct InvalidCallSuffix {
    static constexpr const char* value = " Please send us traceback for analyse.";
};
struct NotActiveSuffix {
    static constexpr const char* value = " not active";
};

void halvex_exception(py::module_ m) {
    tk::Class c(m, "HalvexException", {PyExc_Exception}, "Base class for Halvex exceptions");
    c.def("__init__", {"self", "message", tk::arg("code") = -1}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              self.attr("message") = message;
              if (PyLong_Check(code.ptr()))
                  self.attr("code") = code;
              ctx.super(self).attr("__init__")(message);
          });
    c.finish();
}

void master_exception(py::module_ m) {
    tk::Class c(m, "MasterException", {cls(m, "DriverException")}, "Halvex master exception");
    c.def("__init__", {"self", "address", "bytesdata"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle address, py::handle bytesdata) {
              py::object hex = bytesdata.attr("hex")(".");
              ctx.super(self).attr("__init__")(
                  join({py::str("Master Error ("), text(address), py::str("): "), hex}));
          });
    c.finish();
}

void not_supported_error(py::module_ m) {
    tk::Class c(m, "NotSupportedError", {cls(m, "DriverException")}, "Not supported exception");
    c.def("__init__", {"self", tk::arg("message") = py::none(), tk::arg("name") = py::none()},
          nullptr, [](tk::Ctx ctx, py::handle self, py::handle message, py::handle name) {
              py::object msg;
              if (tk::truthy(message))
                  msg = py::reinterpret_borrow<py::object>(message);
              else if (tk::truthy(name))
                  msg = join({py::str("\""), text(name),
                              py::str("\" is not supported by this master")});
              else
                  msg = py::str("Not supported by this master");
              ctx.super(self).attr("__init__")(msg);
          });
    c.finish();
}

void master_malfunction(py::module_ m) {
    tk::Class c(m, "MasterMalfunctionException", {cls(m, "DriverException")},
                "Master malfunction exception");
    c.def("__init__", {"self", "masterDrv"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle drv) {
              py::object name = drv.attr("driverName")();
              py::object info = drv.attr("_masterInfo");
              // Identity not read yet: the product is unknown, not an error.
              py::object product =
                  info.is_none() ? py::none() : info.attr("get")("Product Name");
              py::object address = drv.attr("address");
              ctx.super(self).attr("__init__")(
                  join({text(name), py::str(": master malfunction detected: \""), text(product),
                        py::str("\" ("), text(address), py::str("). Please restart the master.")}));
          });
    c.finish();
}

// Classes that pass a code on to HalvexException directly, past bases whose
// constructors take only a message.
void request_exceptions(py::module_ m) {
    {
        tk::Class c(m, "RequestException", {cls(m, "DriverException")}, "Request exception");
        c.def("__init__", {"self", "message", tk::arg("code") = 0}, nullptr,
              [](py::handle self, py::handle message, py::handle code) {
                  attr("HalvexException").attr("__init__")(self, message, code);
              });
        c.finish();
    }
    tk::Class c(m, "PermissionDeniedException", {cls(m, "RequestException")},
                "Permission denied exception");
    c.def("__init__", {"self", "message", "code"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              ctx.super(self).attr("__init__")(message, code);
          });
    c.finish();
}

void not_connected_exceptions(py::module_ m) {
    fixed_class(m, "NotConnectedException", "HalvexException", "Not connected exception",
                NotConnectedText{});
    tk::Class c(m, "MasterNotConnectedException", {cls(m, "NotConnectedException")},
                "Master not connected exception");
    c.def("__init__", {"self"}, nullptr, [](py::handle self) {
        attr("HalvexException").attr("__init__")(self, "Master not connected");
    });
    c.finish();
}

// An IO-Link error: either a code (int or two bytes high, low) whose text is
// looked up, or a text whose code the device description resolves.
void iolink_exception(py::module_ m) {
    tk::Class c(m, "IOLinkException", {cls(m, "HalvexException")}, "IO-Link exception");
    c.def("__init__", {"self", "message", "code"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              PyObject* msg = message.ptr();
              if (PyLong_Check(msg) || PyList_Check(msg) || PyTuple_Check(msg)) {
                  py::object number;
                  if (PyLong_Check(msg))
                      number = py::reinterpret_borrow<py::object>(message);
                  else
                      number = tk::steal(PyNumber_Add(
                          tk::steal(PyNumber_Multiply(tk::steal(PySequence_GetItem(msg, 0)).ptr(),
                                                      py::int_(256).ptr()))
                              .ptr(),
                          tk::steal(PySequence_GetItem(msg, 1)).ptr()));
                  py::object errtext;
                  if (tk::truthy(code))
                      errtext = code.attr("_getErrorText")(number);
                  else
                      errtext = attr("ErrorHandler").attr("getErrorMsg")(number);
                  ctx.super(self).attr("__init__")(errtext, number);
                  return;
              }
              py::object number;
              if (PyLong_Check(code.ptr())) {
                  number = py::reinterpret_borrow<py::object>(code);
              } else {
                  PyObject* lookup = PyObject_GetAttrString(code.ptr(), "_getError");
                  if (!lookup) {
                      // No device description to ask: no code.
                      if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                          throw py::error_already_set();
                      PyErr_Clear();
                      number = py::int_(-1);
                  } else {
                      py::object getter = py::reinterpret_steal<py::object>(lookup);
                      try {
                          number = getter(message);
                      } catch (py::error_already_set& e) {
                          if (!e.matches(attr("HalvexException")))
                              throw;
                          number = py::int_(-1);
                      }
                  }
              }
              ctx.super(self).attr("__init__")(message, number);
          });
    c.finish();
}

void invalid_iodd(py::module_ m) {
    tk::Class c(m, "InvalidIoddException", {cls(m, "HalvexException")}, "Invalid IODD exception");
    c.def("__init__", {"self", "fn"}, nullptr, [](tk::Ctx ctx, py::handle self, py::handle fn) {
        ctx.super(self).attr("__init__")(
            join({py::str("Not a valid IODD: \""), text(fn), py::str("\"")}));
    });
    c.finish();
}

}  // namespace

void define_exceptions(py::module_ m) {
    fixed_class(m, "NotImplementedAbstract", "NotImplementedError", "Not implemented abstract exception",
                AbstractText{});
    optional_message_class(m, "NotImplementedYet", "NotImplementedError",
                           "Not implemented yet exception", NotYetText{});
    halvex_exception(m);
    message_class(m, "NonConformIoddException", "HalvexException", "Non conform IODD exception");
    message_class(m, "IoddCollectionException", "HalvexException", "IoddCollection exception");
    message_class(m, "DriverException", "HalvexException", "Halvex driver exception");
    message_class(m, "InvalidDataException", "DriverException", "Invalid data received exception");
    message_class(m, "CouldNotOpenMasterException", "DriverException",
                  "Could not open master driver exception");
    suffix_class(m, "InvalidCallException", "DriverException", "Invalid driver call exception",
                 InvalidCallSuffix{});
    master_exception(m);
    not_connected_exceptions(m);
    not_supported_error(m);
    fixed_class(m, "CommunicationFailedError", "DriverException", "Communication failed exception",
                CommFailedText{});
    master_malfunction(m);
    message_class(m, "CommException", "DriverException", "Communication exception");
    request_exceptions(m);
    iolink_exception(m);
    invalid_iodd(m);
    fixed_class(m, "NotSupportedBySimDeviceException", "HalvexException",
                "Function not supported by simulation device exception", NotSupportedBySimText{});
    optional_message_class(m, "SimNotPluggedinException", "HalvexException",
                           "Simulation device or master not plugged in exception", NotPluggedText{});
    fixed_class(m, "NotSimulatorException", "HalvexException", "Not simulator exception",
                NotSimulatorText{});
    suffix_class(m, "NotAvailableException", "HalvexException",
                 "Operation not available exception, check port config", NotActiveSuffix{});
    fixed_class(m, "NoIoLinkException", "NotAvailableException", "IO-Link not active exception",
                NoIoLinkText{});
    message_class(m, "IndexUnavailableException", "HalvexException", "Index unavailable exception.");
    message_class(m, "TTimeException", "HalvexException", "TTime exception.");
    message_class(m, "RecordFieldException", "HalvexException", "Record field exception.");
    message_class(m, "BlockParameterException", "HalvexException", "Block parameter exception");
    fixed_class(m, "BlockParameterNotAllowedException", "BlockParameterException",
                "Block parameter command not allowed exception", BpNotAllowedText{});
    fixed_class(m, "BlockParameterAlreadyActiveException", "BlockParameterException",
                "Block parameter already active exception", BpActiveText{});
    fixed_class(m, "BlockParameterWritingNotActiveException", "BlockParameterException",
                "Block parameter writing not active exception", BpWritingText{});
    fixed_class(m, "BlockParameterReadingNotActiveException", "BlockParameterException",
                "Block parameter reading not active exception", BpReadingText{});
}

}  // namespace velmora::pellisk
