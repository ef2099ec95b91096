// Classes whose full form belongs to the value types and runtime services;
// here each exists with its base and docstring.
#include "pellisk.h"

namespace velmora::pellisk {
namespace {

void plain(py::module_ m, const char* name, std::initializer_list<py::handle> bases,
           const char* doc = nullptr) {
    tk::Class(m, name, bases, doc).finish();
}

}  // namespace

void define_value_types(py::module_ m) {
    plain(m, "DeviceStatus", {}, "Device connection status returned by :attr:`velmora.Halvex.Halvex.status`");
    plain(m, "IoddDev", {},
          "IODD device returned by :meth:`velmora.Halvex.Halvex.getDevices`,\n"
          ":meth:`velmora.Halvex.Halvex.getConnectedDevice` and\n"
          ":meth:`velmora.IoddMaster.getDevices`.\n"
          "\n"
          "Use :meth:`velmora.Halvex.Halvex.connect` to connect to that device .");
    plain(m, "IoddEvent", {},
          "Event received from master or device returned by\n"
          ":meth:`velmora.Halvex.Halvex.readEvent`, :meth:`velmora.Halvex.Halvex.getEventCollection`,\n"
          ":meth:`velmora.Halvex.Halvex.waitEvent` or :attr:`velmora.Halvex.Halvex.eventCallback`\n"
          "\n"
          ".. hint::\n"
          "    Can be accessed by index or converted to tuple, e.g.\n"
          "    event[index] or tuple(event).\n"
          "\n"
          ".. versionadded:: 1.5.0");
    plain(m, "_IoddVarAccess", {}, "Variable access helper class.");
    plain(m, "_IoddSysAccess", {py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type))},
          "System command access helper class.");
    plain(m, "AccessLocks", {}, "Device access locks returned by :attr:`velmora.Halvex.Halvex.accessLocks`");
    plain(m, "DeviceContent", {},
          "Device content.\n"
          "\n"
          "Returned by :meth:`DataStorage.readDevice`,\n"
          ":meth:`DataStorage.readMaster` or :meth:`DataStorage.readFile`.");
    plain(m, "MasterCommands", {},
          "Base master commands.\n"
          "\n"
          "Use :meth:`getNames` get all available command names and :meth:`has` to\n"
          "check if a command is available.");
}

void define_stream_table(py::module_ m) {
    plain(m, "ProcessDataStreamTable", {m.attr("prettytable").attr("PrettyTable")},
          "Process data stream table returned by :meth:`velmora.Halvex.Halvex.streamProcessDataStop`\n"
          "or :meth:`velmora.Halvex.Halvex.readProcessDataStreamFile`.\n"
          "\n"
          "For more functionality see documentation of prettytable_\n"
          "\n"
          ".. _prettytable: https://github.com/jazzband/prettytable");
}

}  // namespace velmora::pellisk
