// The driver enums: the bases DrvEnum and DrvStrEnum, the module-level enums,
// and the enums nested in IoddMasterDriver, Korrin and HttpBaseDriver.
#include "driver_base/korrin_base.h"

namespace velmora::korrin {
namespace {

struct Member {
    const char* name;
    long value;
};

void members(tk::Class& c, std::initializer_list<Member> list) {
    for (const Member& mbr : list)
        c.attr(mbr.name, py::int_(mbr.value));
}

// The integer value of an int-based member.
long value_of(py::handle member) {
    long v = PyLong_AsLong(member.ptr());
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

py::bool_ flag(bool b) { return py::bool_(b); }

// The member of `cls` named `name`.
py::object member(py::handle cls, const char* name) { return cls.attr(name); }

// cls._fromStr(name), the lookup shared by all DrvEnum classes.
py::object drv_lookup(py::handle cls, py::handle name) { return cls.attr("_fromStr"_n)(name); }

bool text_is(py::handle value, const char* text) {
    return PyUnicode_Check(value.ptr()) && PyUnicode_CompareWithASCIIString(value.ptr(), text) == 0;
}

// ------------------------------------------------------------------ bases

py::object from_str(py::handle cls, py::handle name) {
    try {
        py::object upper = name.attr("upper"_n)();
        return tk::steal(PyObject_GetItem(cls.ptr(), upper.ptr()));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
    py::str text = tk::steal(PyObject_Str(name.ptr()));
    py::str short_name = cls.attr("__name__"_n);
    tk::raise_builtin(PyExc_ValueError,
                      std::string(short_name) + " '" + std::string(text) + "' not defined");
}

py::object define_drv_enum(py::module_ m) {
    tk::Class c(m, "DrvEnum", {m.attr("IntEnum")}, "Base driver enum class");
    c.def("__str__", {"self"}, [](py::handle self) -> py::object { return self.attr("_name_"_n); });
    c.def_class(
        "fromStr", {"cls", "name"},
        "The member named by a text, compared without case; raises an error for an unknown name.",
        [](py::handle cls, py::handle name) { return drv_lookup(cls, name); });
    c.def_class("_fromStr", {"cls", "name"}, tk::Fn<&from_str>{});
    return c.finish();
}

py::object define_drv_str_enum(py::module_ m) {
    tk::Class c(m, "DrvStrEnum", {m.attr("Enum")}, "Base driver str enum class");
    c.def("__str__", {"self"}, [](py::handle self) -> py::object {
        return tk::steal(PyObject_Str(py::object(self.attr("_value_"_n)).ptr()));
    });
    return c.finish();
}

// Member tests of PlotBackendEnum: self is the member named by the body.
template <class Name>
bool is_backend(tk::Ctx ctx, py::handle self) {
    return self.ptr() == member(ctx.owner(), Name::value).ptr();
}
#define BACKEND(tag, literal)                         \
    struct tag {                                      \
        static constexpr const char* value = literal; \
    }
BACKEND(Auto, "AUTO");
BACKEND(Tk, "TK");
BACKEND(Qt6, "QT6");
BACKEND(Side6, "PySide6");
#undef BACKEND

void define_plot_backend_enum(py::module_ m, py::handle drv_str_enum) {
    tk::Class c(m, "PlotBackendEnum", {drv_str_enum});
    c.attr("AUTO", py::str("auto"));
    c.attr("TK", py::str("Tk"));
    c.attr("PySide6", py::str("PySide6"));
    c.attr("QT6", py::str("Qt6"));
    c.def("isAuto", {"self"}, "Whether the backend is chosen automatically.",
          [](tk::Ctx ctx, py::handle self) { return flag(is_backend<Auto>(ctx, self)); });
    c.def("isTk", {"self"}, "Whether the backend is Tk.",
          [](tk::Ctx ctx, py::handle self) { return flag(is_backend<Tk>(ctx, self)); });
    c.def("isQt6", {"self"}, "Whether the backend is PyQt6.",
          [](tk::Ctx ctx, py::handle self) { return flag(is_backend<Qt6>(ctx, self)); });
    c.def("isPySide6", {"self"}, "Whether the backend is PySide6.",
          [](tk::Ctx ctx, py::handle self) { return flag(is_backend<Side6>(ctx, self)); });
    c.def("isQt", {"self"}, "Whether the backend is a Qt one (PyQt6 or PySide6).",
          [](py::handle self) -> py::object {
              py::object side6 = self.attr("isPySide6")();
              if (tk::truthy(side6))
                  return side6;
              return self.attr("isQt6")();
          });
    c.finish();
}

}  // namespace

void define_driver_enums(py::module_ m) {
    {
        tk::Class c(m, "SubAccMode", {m.attr("Enum")},
                    "Sub index access mode.\n"
                    "\n"
                    "NONE: no sub index access\n"
                    "DIRECT: direct sub index access\n"
                    "INDIRECT_RECORD: indirect (emulated) record sub index access\n"
                    "INDIRECT_ARRAY: indirect (emulated) array sub index access");
        members(c, {{"NONE", 0}, {"DIRECT", 1}, {"INDIRECT_RECORD", 2}, {"INDIRECT_ARRAY", 3}});
        c.finish();
    }
    {
        constexpr long MASTER = 0x00, DEVICE = 0x01, RAW = 0x02, READ = 0x04, WRITE = 0x08,
                       PROCESS_DATA = 0x10, DIGITAL_IO = 0x20;
        tk::Class c(m, "MultiDataFunc", {}, "Multi data function");
        members(c, {{"MASTER", MASTER},
                    {"DEVICE", DEVICE},
                    {"RAW", RAW},
                    {"READ", READ},
                    {"WRITE", WRITE},
                    {"PROCESS_DATA", PROCESS_DATA},
                    {"READ_PROCESS_DATA", PROCESS_DATA + READ},
                    {"WRITE_PROCESS_DATA", PROCESS_DATA + WRITE},
                    {"DIGITAL_IO", DIGITAL_IO},
                    {"READ_DIGITAL_INPUT", DIGITAL_IO + READ},
                    {"WRITE_DIGITAL_OUTPUT", DIGITAL_IO + WRITE},
                    {"RW_MASK", 0xFC}});
        c.finish();
    }
    define_drv_enum(m);
    py::object drv_str_enum = define_drv_str_enum(m);
    define_plot_backend_enum(m, drv_str_enum);
}

py::dict define_master_enums(tk::Class& master) {
    py::object IntEnum = attr("IntEnum"), DrvEnum = attr("DrvEnum");
    py::dict made;
    {
        constexpr long READ = 0x01, WRITE = 0x02;
        tk::Class c(master, "MultiDataCapabilities", {IntEnum}, "Multi data capabilities");
        members(c, {{"READ", READ},
                    {"WRITE", WRITE},
                    {"PROCESSDATA_VALID", 0x04},
                    {"READ_PROCESSDATA", READ + 8},
                    {"WRITE_PROCESSDATA", WRITE + 8},
                    {"READ_DIGITAL_INPUT", READ + 16},
                    {"WRITE_DIGITAL_OUTPUT", WRITE + 16},
                    {"MULTI_PORT", 0x80}});
        made["MultiDataCapabilities"] = c.finish();
    }
    {
        tk::Class c(master, "MultiDataWriteMode", {IntEnum}, "Multi data write error mode");
        members(c, {{"MDW_ERR_RETURN", 0}, {"MDW_ERR_FAIL", 1}});
        made["MultiDataWriteMode"] = c.finish();
    }
    {
        tk::Class c(master, "BaudRate", {DrvEnum}, "IO-Link transmission rate (COM1, COM2, COM3).");
        members(c, {{"COM1", 0}, {"COM2", 1}, {"COM3", 2}});
        made["BaudRate"] = c.finish();
    }
    {
        tk::Class c(master, "Mode", {DrvEnum}, "IO-Link port mode.");
        members(c, {{"INACTIVE", 0},
                    {"SIO_INPUT", 1},
                    {"SIO_INVERTED_INPUT", 2},
                    {"SIO_DIAGNOSTIC_INPUT", 3},
                    {"SIO_OUTPUT", 4},
                    {"STARTUP", 5},
                    {"PREOPERATE", 6},
                    {"PREOPERATE_FALLBACK", 7},
                    {"OPERATE", 8},
                    {"OPERATE_FALLBACK", 9},
                    {"FALLBACK", 10},
                    {"SIO_PARAM_INPUT", 11},
                    {"UNKNOWN", 0x100}});
        c.def("activated", {"self"},
              "Whether the mode is an IO-Link mode (starting up, preoperate or operate).",
              [](py::handle self) {
                  long v = value_of(self);
                  return flag(v == 8 || v == 6);
              });
        c.def("inactive", {"self"}, "Whether the port is inactive.",
              [](py::handle self) { return flag(value_of(self) == 0); });
        c.def("isSioInput", {"self"}, "Whether the mode is one of the SIO input modes.",
              [](py::handle self) {
                  long v = value_of(self);
                  return flag((v >= 1 && v <= 3) || v == 11);
              });
        c.def("isSioOutput", {"self"}, "Whether the mode is SIO output.",
              [](py::handle self) { return flag(value_of(self) == 4); });
        c.def("isUnknown", {"self"}, "Whether the mode is unknown.",
              [](py::handle self) { return flag(value_of(self) > 11); });
        made["Mode"] = c.finish();
    }
    {
        tk::Class c(master, "DioMode", {DrvEnum}, "Digital input/output mode.");
        members(c, {{"DISABLED", 0},
                    {"INPUT", 1},
                    {"OUTPUT", 2},
                    {"DIAGNOSTIC_INPUT", 3},
                    {"INVERTED_INPUT", 4},
                    {"NOT_SUPPORTED", 0xFF}});
        c.def("isInput", {"self"}, "Whether the mode is one of the input modes.",
              [](py::handle self) {
                  long v = value_of(self);
                  return flag(v == 1 || v == 3 || v == 4);
              });
        c.def("isOutput", {"self"}, "Whether the mode is output.",
              [](py::handle self) { return flag(value_of(self) == 2); });
        c.def("isUnknown", {"self"}, "Whether the mode is not supported or unknown.",
              [](py::handle self) { return flag(value_of(self) > 4); });
        made["DioMode"] = c.finish();
    }
    {
        tk::Class c(master, "DataStorageCfg", {DrvEnum}, "Data Storage port config.");
        members(c, {{"DISABLED", 0x00},
                    {"ENABLED", 0x80},
                    {"UPLOAD", 0x81},
                    {"DOWNLOAD", 0x82},
                    {"UPLOAD_DOWNLOAD", 0x83}});
        c.def("hasUpload", {"self"}, "Whether upload is enabled.",
              [](py::handle self) { return flag((value_of(self) & 1) > 0); });
        c.def("hasUpOrDownload", {"self"}, "Whether upload or download is enabled.",
              [](py::handle self) { return flag((value_of(self) & 3) > 0); });
        made["DataStorageCfg"] = c.finish();
    }
    {
        tk::Class c(master, "DataStorageCmd", {DrvEnum}, "Data Storage command.");
        members(c, {{"UPLOAD", 1}, {"DOWNLOAD", 2}, {"CLEAR", 3}});
        made["DataStorageCmd"] = c.finish();
    }
    {
        tk::Class c(master, "IolVersion", {DrvEnum}, "IO-Link revision.");
        members(c, {{"IOL_10", 0x10}, {"IOL_11", 0x11}});
        c.def_class("fromStr", {"cls", "name"},
                    "The revision named by a text such as \"1.1\" or \"IOL_11\".",
                    [](py::handle cls, py::handle name) {
                        if (text_is(name, "1.0"))
                            return cls.attr("fromStr")("IOL_10");
                        if (text_is(name, "1.1"))
                            return cls.attr("fromStr")("IOL_11");
                        return drv_lookup(cls, name);
                    });
        made["IolVersion"] = c.finish();
    }
    {
        tk::Class c(master, "InspectionLevel", {DrvEnum}, "Inspection level (validation).");
        members(c,
                {{"NO_CHECK", 0}, {"COMPATIBLE", 1}, {"IDENTICAL", 2}, {"FAMILY_COMPATIBLE", 3}});
        made["InspectionLevel"] = c.finish();
    }
    return made;
}

void define_event_enums(tk::Class& korrin) {
    py::object DrvEnum = attr("DrvEnum");
    {
        tk::Class c(korrin, "EventInstance", {DrvEnum}, "Event instance");
        members(c, {{"UNKNOWN", 0}, {"PL", 1}, {"DL", 2}, {"AL", 3}, {"APPLICATION", 4}});
        c.finish();
    }
    {
        tk::Class c(korrin, "EventType", {DrvEnum}, "Event type (severity)");
        members(c, {{"DEBUG", -1},
                    {"INFO", 0},
                    {"NOTIFICATION", 1},
                    {"WARNING", 2},
                    {"ERROR", 3},
                    {"CRITICAL", 4},
                    {"ALERT", 5},
                    {"EMERGENCY", 6}});
        c.def_class(
            "fromStr", {"cls", "name"},
            "The member named by a text, compared without case (\"NOTICE\" for NOTIFICATION).",
            [](py::handle cls, py::handle name) {
                if (text_is(name, "NOTICE"))
                    return member(cls, "NOTIFICATION");
                return drv_lookup(cls, name);
            });
        c.finish();
    }
    {
        tk::Class c(korrin, "EventMode", {DrvEnum}, "Event mode.");
        members(c, {{"SINGLE_SHOT", 1}, {"DISAPPEARED", 2}, {"APPEARED", 3}});
        c.def_class("fromStr", {"cls", "name"},
                    "The member named by a text such as \"SINGLESHOT\" or \"APPEARS\".",
                    [](py::handle cls, py::handle name) {
                        if (text_is(name, "SINGLESHOT"))
                            return member(cls, "SINGLE_SHOT");
                        if (text_is(name, "APPEARS"))
                            return member(cls, "APPEARED");
                        if (text_is(name, "DISAPPEARS"))
                            return member(cls, "DISAPPEARED");
                        return drv_lookup(cls, name);
                    });
        c.finish();
    }
    {
        tk::Class c(korrin, "EventSource", {DrvEnum}, "Event source.");
        members(c, {{"DEVICE", 0}, {"PORT", 1}, {"MASTER", 2}, {"GATEWAY", 3}});
        c.def_static("fromSimple", {"value"}, "MASTER when value is true, else DEVICE.",
                     [](tk::Ctx ctx, py::handle value) {
                         return member(ctx.owner(), tk::truthy(value) ? "MASTER" : "DEVICE");
                     });
        c.def("isMaster", {"self"}, "Whether the source is the master.",
              [](py::handle self) { return flag(value_of(self) > 0); });
        c.def("hasPort", {"self"}, "Whether the source belongs to a port (device or port).",
              [](py::handle self) { return flag(value_of(self) <= 1); });
        c.finish();
    }
}

void define_req_mode(tk::Class& http) {
    tk::Class c(http, "ReqMode", {attr("IntEnum")}, "Request mode");
    members(c, {{"REQ_GET", 0}, {"REQ_POST", 1}, {"REQ_DELETE", 2}});
    c.finish();
}

}  // namespace velmora::korrin
