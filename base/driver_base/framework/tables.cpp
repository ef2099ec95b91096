// Class data tables: the master-side ISDU error codes and the vendor event texts.
#include "driver_base/korrin_base.h"

namespace velmora::korrin {
namespace {

struct IsduError {
    long code;
    const char* name;
    const char* descr;  // null: no "descr" entry
};

constexpr IsduError kStdErrors[] = {
    {0x1000, "Master - communication error",
     "The Master generates a negative service response with this ErrorType if a communication "
     "error occurred during a read or write service, for example the SDCI connection is "
     "interrupted"},
    {0x1100, "Master - ISDU error / timeout",
     "The Master generates a negative service response with this ErrorType, if a Read or Write "
     "service is pending longer than the specified I-Service timeout in the Master"},
    {0x5600, "Master - ISDU checksum error",
     "The Master generates a negative service response with this ErrorType, if its data link "
     "layer detects an ISDU checksum error"},
    {0x5700, "Master - ISDU illegal service primitive",
     "The Master generates a negative service response with this ErrorType, if its data link "
     "layer detects an ISDU illegal service primitive"},
};

constexpr IsduError kIq2Errors[] = {
    {0x7E00, "Index and/or subindex discrepancy in start and get ISDU services response", nullptr},
    {0x7F00, "On-request data write access in process", nullptr},
    {0x7F01, "On-request data read access in process", nullptr},
};

template <std::size_t N>
py::dict error_group(const IsduError (&rows)[N]) {
    py::dict group;
    for (const IsduError& row : rows) {
        py::dict entry;
        entry["name"] = row.name;
        if (row.descr)
            entry["descr"] = row.descr;
        group[py::int_(row.code)] = entry;
    }
    return group;
}

// An event entry: a text, a pair (short text, long text), or the triple
// (prefix, appearing text, disappearing text).
struct Event {
    long code;
    const char* first;
    const char* second = nullptr;
    const char* third = nullptr;
};

constexpr Event kTmgEvents[] = {
    {0x02, "a frame with a CRC error has been received"},
    {0x10, "Device has been disconnected: ", "line break", "device is in operate"},
    {0x1A, "a wrong sensor has been detected. Unspecific error. The normal case is code 64-72"},
    {0x1B, "Retries have been detected"},
    {0x1E, "a short circuit has been detected on the C/Q line"},
    {0x1F, "there is an error in the Sensor supply"},
    {0x20, "there is an error in the Actor supply"},
    {0x21, "there is an error in the Power Supply of the IO-Link master"},
    {0x22, "an event is send if a port has been resetted"},
    {0x23, "fallback has been done successful, device is back in SIO state"},
    {0x24, "device has reached the preoperate state"},
    {0x28, "data storage come to the end, but there is no action, because the CRC was correct"},
    {0x29, "the sensor doesnt match the content in the data storage"},
    {0x2A, "the sensor parameters doesnt fit in the memory of the data storage"},
    {0x2B, "error in uploading the data storage"},
    {0x2C, "error in downloading the data storage"},
    {0x2F, "error in data storage function because the device is locked"},
    {0x32, "the parameter download has come to the end"},
    {0x33, "the parameter upload has come to the end"},
    {0x40, "process data input length dont match"},
    {0x41, "process data output length dont match"},
    {0x42, "device revision doesnt match"},
    {0x43, "vendor id is wrong V1.1 sensor"},
    {0x44, "device id is wrong V1.1 sensor"},
    {0x45, "vendor id is wrong V1.0 sensor"},
    {0x46, "device id is wrong V1.0 sensor"},
    {0x47, "serial number is wrong"},
    {0x48, "cycle time not matching"},
};

constexpr Event kIfmEvents[] = {
    {0x1600, "Overvoltage US", "US error message"},
    {0x1601, "Overvoltage UA", "UA error message"},
    {0x1800, "No Device",
     "IO-Link - No device information: no IO-Link device connected - pull/plug deactivated"},
    {0x1801, "Wrong sensor",
     "IO-Link - wrong sensor: connected IO-Link device does not match the set validation value - "
     "unspecific - IO-Link device not recognised"},
    {0x1802, "Incorrect VendorID",
     "IO-Link - incorrect Vendor ID: connected IO-Link device does not match the set Vendor ID "
     "(VID)"},
    {0x1803, "Incorrect DeviceID",
     "IO-Link - incorrect device ID: connected IO-Link device does not match the set Device ID "
     "(DID)"},
    {0x1804, "Short circuit at C/Q - check wire connection",
     "Short circuit: Port operating mode 'IO-Link' and pin 4 + 3 or pin 1 + 3"},
    {0x1806, "Short circuit at L+ - check wire connection", "Short circuit: pins 1 + 3"},
    {0x1807, "Overcurrent at L+ - check power supply (e.g. L1+)", "Excessive current"},
    {0x180E, "P24 (Class B) missing or undervoltage", "Undervoltage UA"},
    {0x180F, "Short circuit at P24 (Class B) - check wire connection (e.g. L2+)",
     "Short circuit: Port operating mode 'DO' and pin 2 + 5 or Type B supply and pin 2 + 5"},
    {0x1811, "Short circuit at C/Q - check load",
     "Short circuit: Port operating mode 'DO' and Pin 4 + 3 or Pin 1 + 3"},
    {0x6000, "Invalid cycle time",
     "IO-Link - incorrect cycle time: connected IO-Link device does not match the set cycle time"},
    {0x6001, "Revision fault",
     "IO-Link - incorrect revision: connected IO-Link device does not match the set revision"},
};

// The dashes of these texts are en dashes (U+2013).
constexpr Event kStdEvents[] = {
    {0x1800, "No Device communication (COMLOST)"},
    {0x1802, "Incorrect VendorID \u2013 Inspection Level mismatch"},
    {0x1803, "Incorrect DeviceID \u2013 Inspection Level mismatch"},
    {0x180A, "Backup inconsistency \u2013 identity fault"},
    {0x180C, "Backup inconsistency \u2013 upload fault"},
    {0x180D, "Parameter inconsistency \u2013 download fault"},
    {0x6001, "Revision fault \u2013 incompatible protocol version"},
    {0xFF22, "No Device communication (COMLOST)"},
    {0xFF27, "Data Storage upload completed and new data object available"},
};

constexpr Event kZelvoEvents[] = {
    {0x05, "Device has been disconnected: line break"},
    {0x9A, "Device has been disconnected: device is in operate"},
    {0x99, "Device ready"},
};

template <std::size_t N>
py::dict event_table(const Event (&rows)[N]) {
    py::dict table;
    for (const Event& row : rows) {
        py::object entry;
        if (row.third)
            entry = py::make_tuple(row.first, row.second, row.third);
        else if (row.second)
            entry = py::make_tuple(row.first, row.second);
        else
            entry = py::str(row.first);
        table[py::int_(row.code)] = entry;
    }
    return table;
}

}  // namespace

py::dict isdu_errors() {
    py::dict errors;
    errors["STD"] = error_group(kStdErrors);
    errors["IQ2"] = error_group(kIq2Errors);
    return errors;
}

py::dict master_events() {
    py::dict events;
    events["TMG"] = event_table(kTmgEvents);
    events["IFM"] = event_table(kIfmEvents);
    events["STD"] = event_table(kStdEvents);
    events["zelvo"] = event_table(kZelvoEvents);
    return events;
}

void complete_event_tables(py::module_ m) {
    py::object events = m.attr("CommonMasterDriver").attr("_masterEvents");
    events[py::str("IFM")].attr("update")(events[py::str("TMG")]);
}

}  // namespace velmora::korrin
