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

// super(cls, self).__init__(args...)
template <class... A>
void init_base(tk::Ctx ctx, py::handle self, const A&... args) {
    tk::call_method(ctx.super(self), "__init__"_n, args...);
}

// Exception whose constructor takes one message and passes it on unchanged.
void message_class(py::module_ m, const char* name, const char* base, const char* doc) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", "message"},
          [](tk::Ctx ctx, py::handle self, py::handle message) { init_base(ctx, self, message); });
    c.finish();
}

// Exception without parameters and a fixed text.
template <tk::Literal Text>
void fixed_class(py::module_ m, const char* name, const char* base, const char* doc) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self"},
          [](tk::Ctx ctx, py::handle self) { init_base(ctx, self, tk::name<Text>()); });
    c.finish();
}

// Exception whose message is optional and falls back to a fixed text.
template <tk::Literal Text>
void optional_message_class(py::module_ m, const char* name, const char* base, const char* doc) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", tk::arg("message") = ""},
          [](tk::Ctx ctx, py::handle self, py::handle message) {
              init_base(ctx, self, tk::truthy(message) ? message : tk::name<Text>());
          });
    c.finish();
}

// Exception whose message gets a fixed suffix.
template <tk::Literal Suffix>
void suffix_class(py::module_ m, const char* name, const char* base, const char* doc) {
    tk::Class c(m, name, {cls(m, base)}, doc);
    c.def("__init__", {"self", "message"}, [](tk::Ctx ctx, py::handle self, py::handle message) {
        init_base(ctx, self, tk::steal(PyNumber_Add(message.ptr(), tk::name<Suffix>().ptr())));
    });
    c.finish();
}

void halvex_exception(py::module_ m) {
    tk::Class c(m, "HalvexException", {PyExc_Exception}, "Base class for Halvex exceptions");
    c.def("__init__", {"self", "message", tk::arg("code") = -1},
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              py::setattr(self, "message"_n, message);
              if (PyLong_Check(code.ptr()))
                  py::setattr(self, "code"_n, code);
              init_base(ctx, self, message);
          });
    c.finish();
}

void master_exception(py::module_ m) {
    tk::Class c(m, "MasterException", {cls(m, "DriverException")}, "Halvex master exception");
    c.def("__init__", {"self", "address", "bytesdata"},
          [](tk::Ctx ctx, py::handle self, py::handle address, py::handle bytesdata) {
              py::object hex = tk::call_method(bytesdata, "hex"_n, "."_n);
              init_base(ctx, self, tk::concat({"Master Error ("_n, text(address), "): "_n, hex}));
          });
    c.finish();
}

void not_supported_error(py::module_ m) {
    tk::Class c(m, "NotSupportedError", {cls(m, "DriverException")}, "Not supported exception");
    c.def("__init__", {"self", tk::arg("message") = py::none(), tk::arg("name") = py::none()},
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle name) {
              py::object msg;
              if (tk::truthy(message))
                  msg = py::reinterpret_borrow<py::object>(message);
              else if (tk::truthy(name))
                  msg = tk::concat({"\""_n, text(name), "\" is not supported by this master"_n});
              else
                  msg = py::reinterpret_borrow<py::object>("Not supported by this master"_n);
              init_base(ctx, self, msg);
          });
    c.finish();
}

void master_malfunction(py::module_ m) {
    tk::Class c(m, "MasterMalfunctionException", {cls(m, "DriverException")},
                "Master malfunction exception");
    c.def("__init__", {"self", "masterDrv"}, [](tk::Ctx ctx, py::handle self, py::handle drv) {
        py::object name = tk::call_method(drv, "driverName"_n);
        py::object info = py::getattr(drv, "_masterInfo"_n);
        // Identity not read yet: the product is unknown, not an error.
        py::object product =
            info.is_none() ? py::none() : tk::call_method(info, "get"_n, "Product Name"_n);
        py::object address = py::getattr(drv, "address"_n);
        init_base(ctx, self,
                  tk::concat({text(name), ": master malfunction detected: \""_n, text(product),
                              "\" ("_n, text(address), "). Please restart the master."_n}));
    });
    c.finish();
}

// Classes that pass a code on to HalvexException directly, past bases whose
// constructors take only a message.
void request_exceptions(py::module_ m) {
    {
        tk::Class c(m, "RequestException", {cls(m, "DriverException")}, "Request exception");
        c.def("__init__", {"self", "message", tk::arg("code") = 0},
              [](py::handle self, py::handle message, py::handle code) {
                  tk::call_method(attr<"HalvexException">(), "__init__"_n, self, message, code);
              });
        c.finish();
    }
    tk::Class c(m, "PermissionDeniedException", {cls(m, "RequestException")},
                "Permission denied exception");
    c.def("__init__", {"self", "message", "code"},
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              init_base(ctx, self, message, code);
          });
    c.finish();
}

void not_connected_exceptions(py::module_ m) {
    fixed_class<"not connected">(m, "NotConnectedException", "HalvexException",
                                 "Not connected exception");
    tk::Class c(m, "MasterNotConnectedException", {cls(m, "NotConnectedException")},
                "Master not connected exception");
    c.def("__init__", {"self"}, [](py::handle self) {
        tk::call_method(attr<"HalvexException">(), "__init__"_n, self, "Master not connected"_n);
    });
    c.finish();
}

// An IO-Link error: either a code (int or two bytes high, low) whose text is
// looked up, or a text whose code the device description resolves.
void iolink_exception(py::module_ m) {
    tk::Class c(m, "IOLinkException", {cls(m, "HalvexException")}, "IO-Link exception");
    c.def("__init__", {"self", "message", "code"},
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              PyObject* msg = message.ptr();
              if (PyLong_Check(msg) || PyList_Check(msg) || PyTuple_Check(msg)) {
                  py::object number;
                  if (PyLong_Check(msg))
                      number = py::reinterpret_borrow<py::object>(message);
                  else
                      number = tk::steal(PyNumber_Add(
                          tk::steal(PyNumber_Multiply(tk::steal(PySequence_GetItem(msg, 0)).ptr(),
                                                      tk::integer<256>().ptr()))
                              .ptr(),
                          tk::steal(PySequence_GetItem(msg, 1)).ptr()));
                  py::object errtext;
                  if (tk::truthy(code))
                      errtext = tk::call_method(code, "_getErrorText"_n, number);
                  else
                      errtext = tk::call_method(attr<"ErrorHandler">(), "getErrorMsg"_n, number);
                  init_base(ctx, self, errtext, number);
                  return;
              }
              py::object number;
              if (PyLong_Check(code.ptr())) {
                  number = py::reinterpret_borrow<py::object>(code);
              } else {
                  py::object getter = tk::optional_attr(code, "_getError"_n);
                  if (!getter) {
                      // No device description to ask: no code.
                      number = py::reinterpret_borrow<py::object>(tk::integer<-1>());
                  } else {
                      try {
                          number = tk::steal(PyObject_CallOneArg(getter.ptr(), message.ptr()));
                      } catch (py::error_already_set& e) {
                          if (!e.matches(attr<"HalvexException">()))
                              throw;
                          number = py::reinterpret_borrow<py::object>(tk::integer<-1>());
                      }
                  }
              }
              init_base(ctx, self, message, number);
          });
    c.finish();
}

void invalid_iodd(py::module_ m) {
    tk::Class c(m, "InvalidIoddException", {cls(m, "HalvexException")}, "Invalid IODD exception");
    c.def("__init__", {"self", "fn"}, [](tk::Ctx ctx, py::handle self, py::handle fn) {
        init_base(ctx, self, tk::concat({"Not a valid IODD: \""_n, text(fn), "\""_n}));
    });
    c.finish();
}

}  // namespace

void define_exceptions(py::module_ m) {
    fixed_class<"Abstract not implemented">(m, "NotImplementedAbstract", "NotImplementedError",
                                            "Not implemented abstract exception");
    optional_message_class<"Not implemented yet">(m, "NotImplementedYet", "NotImplementedError",
                                                  "Not implemented yet exception");
    halvex_exception(m);
    message_class(m, "NonConformIoddException", "HalvexException", "Non conform IODD exception");
    message_class(m, "IoddCollectionException", "HalvexException", "IoddCollection exception");
    message_class(m, "DriverException", "HalvexException", "Halvex driver exception");
    message_class(m, "InvalidDataException", "DriverException", "Invalid data received exception");
    message_class(m, "CouldNotOpenMasterException", "DriverException",
                  "Could not open master driver exception");
    suffix_class<" Please send us traceback for analyse.">(
        m, "InvalidCallException", "DriverException", "Invalid driver call exception");
    master_exception(m);
    not_connected_exceptions(m);
    not_supported_error(m);
    fixed_class<"Communication failed">(m, "CommunicationFailedError", "DriverException",
                                        "Communication failed exception");
    master_malfunction(m);
    message_class(m, "CommException", "DriverException", "Communication exception");
    request_exceptions(m);
    iolink_exception(m);
    invalid_iodd(m);
    fixed_class<"Function not supported by simulation device">(
        m, "NotSupportedBySimDeviceException", "HalvexException",
        "Function not supported by simulation device exception");
    optional_message_class<"Simulation device or master not plugged in">(
        m, "SimNotPluggedinException", "HalvexException",
        "Simulation device or master not plugged in exception");
    fixed_class<"not simulator">(m, "NotSimulatorException", "HalvexException",
                                 "Not simulator exception");
    suffix_class<" not active">(m, "NotAvailableException", "HalvexException",
                                "Operation not available exception, check port config");
    fixed_class<"IO-Link">(m, "NoIoLinkException", "NotAvailableException",
                           "IO-Link not active exception");
    message_class(m, "IndexUnavailableException", "HalvexException",
                  "Index unavailable exception.");
    message_class(m, "TTimeException", "HalvexException", "TTime exception.");
    message_class(m, "RecordFieldException", "HalvexException", "Record field exception.");
    message_class(m, "BlockParameterException", "HalvexException", "Block parameter exception");
    fixed_class<"Block parameter command not allowed">(
        m, "BlockParameterNotAllowedException", "BlockParameterException",
        "Block parameter command not allowed exception");
    fixed_class<"Block parameter already active">(m, "BlockParameterAlreadyActiveException",
                                                  "BlockParameterException",
                                                  "Block parameter already active exception");
    fixed_class<"Block parameter writing not active">(
        m, "BlockParameterWritingNotActiveException", "BlockParameterException",
        "Block parameter writing not active exception");
    fixed_class<"Block parameter reading not active">(
        m, "BlockParameterReadingNotActiveException", "BlockParameterException",
        "Block parameter reading not active exception");
}

}  // namespace velmora::pellisk
