// Class tables of the vendor classes, built while the classes are declared.
#include "vendor_drivers/turck/codec/turck_crc.h"
#include "vendor_drivers/vendor.h"
#include "vendor_drivers/codec/vendor_tables.h"

namespace velmora::vendor {
namespace {

namespace vendor_tables = velmora::vendor_tables;

template <std::size_t N>
py::dict code_texts(const std::array<vendor_tables::CodeTexts, N>& rows) {
    py::dict d;
    for (const vendor_tables::CodeTexts& row : rows)
        d[py::int_(row.code)] = py::make_tuple(py::str(row.text), py::str(row.description));
    return d;
}

template <std::size_t N>
py::dict code_text(const std::array<vendor_tables::CodeText, N>& rows) {
    py::dict d;
    for (const vendor_tables::CodeText& row : rows)
        d[py::int_(row.code)] = py::str(row.text);
    return d;
}

// (raw pin mode, detail) as the TMG mode tables give it: a plain integer for
// detail 0, a pair otherwise, a triple marked "def" for the fallback entry.
struct TmgMode {
    const char* mode;  // nullptr: the key None
    int raw;
    int detail;
    bool fallback;
    bool pair;
};

py::dict tmg_modes(py::handle modes, std::initializer_list<TmgMode> rows) {
    py::dict d;
    for (const TmgMode& row : rows) {
        py::object key = row.mode ? py::object(modes.attr(row.mode)) : py::object(py::none());
        py::object value;
        if (row.fallback)
            value = py::make_tuple(row.raw, row.detail, "def");
        else if (row.pair)
            value = py::make_tuple(row.raw, row.detail);
        else
            value = py::int_(row.raw);
        d[key] = value;
    }
    return d;
}

}  // namespace

py::bytes tmg_dtool() { return py::bytes("ZE-Viri-Zedavu-Riro"); }

py::bytes tmg_discovery(py::handle dtool) {
    std::string frame("\x00\x10", 2);
    frame += std::string(py::bytes(py::reinterpret_borrow<py::object>(dtool)));
    frame += std::string("-Device-Discovery\x00", 18);
    return py::bytes(frame);
}

py::dict tmg_mode_cq_map(py::handle mode) {
    return tmg_modes(mode, {{nullptr, 15, 0, false, false},
                            {"INACTIVE", 0, 0, false, false},
                            {"PREOPERATE", 1, 0, false, false},
                            {"SIO_INPUT", 3, 0, true, false},
                            {"SIO_DIAGNOSTIC_INPUT", 3, 1, false, true},
                            {"SIO_INVERTED_INPUT", 3, 2, false, true},
                            {"SIO_OUTPUT", 4, 0, false, false},
                            {"PREOPERATE_FALLBACK", 10, 0, false, false},
                            {"OPERATE_FALLBACK", 11, 0, false, false},
                            {"OPERATE", 12, 0, false, false},
                            {"FALLBACK", 13, 0, false, false}});
}

py::dict tmg_mode_dio_map(py::handle dioMode) {
    return tmg_modes(dioMode, {{nullptr, 15, 0, false, false},
                               {"DISABLED", 0, 0, false, false},
                               {"INPUT", 3, 0, true, false},
                               {"DIAGNOSTIC_INPUT", 3, 1, false, true},
                               {"INVERTED_INPUT", 3, 2, false, true},
                               {"OUTPUT", 4, 0, false, false}});
}

py::dict rest_http_codes() { return code_texts(vendor_tables::kRestHttpCodes); }

py::dict rest_mode_cq_map(py::handle mode) {
    py::dict d;
    d[mode.attr("INACTIVE")] = py::str("DEACTIVATED");
    d[mode.attr("SIO_INPUT")] = py::str("DIGITAL_INPUT");
    d[mode.attr("SIO_OUTPUT")] = py::str("DIGITAL_OUTPUT");
    d[mode.attr("OPERATE")] = py::make_tuple("IOLINK_MANUAL", "IOLINK_AUTOSTART");
    return d;
}

py::dict rest_mode_dio_map(py::handle dioMode) {
    py::dict d;
    d[dioMode.attr("NOT_SUPPORTED")] = py::str("NOT_SUPPORTED");
    d[dioMode.attr("INPUT")] = py::str("DIGITAL_INPUT");
    d[dioMode.attr("OUTPUT")] = py::str("DIGITAL_OUTPUT");
    return d;
}

py::dict rest_ds_mode_map() { return code_text(vendor_tables::kRestDsModes); }

py::dict sick_port_owners() { return code_text(vendor_tables::kSickPortOwners); }

py::dict ifm_codes() { return code_texts(vendor_tables::kIfmResultCodes); }

py::tuple turck_reflect_table() {
    py::tuple t(turck::kReflectTable.size());
    for (std::size_t i = 0; i < turck::kReflectTable.size(); ++i)
        t[i] = py::int_(turck::kReflectTable[i]);
    return t;
}

py::tuple turck_master_events_own() {
    py::dict masked;
    for (const vendor_tables::MaskedText& row : vendor_tables::kTurckMaskedEvents)
        masked[py::make_tuple(row.value, row.mask)] = py::str(row.text);
    return py::make_tuple(code_text(vendor_tables::kTurckMasterEvents), masked);
}

py::dict iq2_errors() { return code_text(vendor_tables::kIq2Errors); }

py::dict merged_isdu_errors(py::handle commonMaster) {
    py::object tables = commonMaster.attr("_isduErrors");
    py::dict merged;
    for (const char* family : {"STD", "IQ2"}) {
        py::object table = tk::steal(PyObject_GetItem(tables.ptr(), py::str(family).ptr()));
        if (PyDict_Update(merged.ptr(), table.ptr()) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                throw py::error_already_set();
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "'%.200s' object is not a mapping",
                         Py_TYPE(table.ptr())->tp_name);
            throw py::error_already_set();
        }
    }
    return merged;
}

}  // namespace velmora::vendor
