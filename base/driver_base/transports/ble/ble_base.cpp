// BleBaseDriver: Bluetooth LE time-outs, the registration on the shared
// loop, discovery by scan and the check whether Bluetooth LE can be used.
#include "driver_base/framework/base_driver.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/ble/ble.h"
#include "toolkit/api.h"

namespace velmora::korrin {

namespace {

constexpr double kCheckScan = 0.1;  // seconds: the availability check's scan

py::object none() { return py::none(); }

py::object scanner() { return attr("BleakScanner"); }

// BleakScanner.discover(**kw), an awaitable; its callers have checked for bleak.
py::object scan(py::handle timeout, bool with_adv) {
    py::object s = scanner();
    py::dict kw;
    kw["timeout"] = timeout;
    if (with_adv)
        kw["return_adv"] = true;
    return tk::steal(PyObject_Call(get(s, "discover"_n).ptr(), py::tuple().ptr(), kw.ptr()));
}

// The shared logger, which discovery needs before it contacts any master.
py::object discovery_logger() { return tk::api_logger_required(); }

// The text a failed check scan reports.
py::object check_failure_text(py::handle error) {
    if (tk::is_instance(error, attr("BleakBluetoothNotAvailableError")))
        return py::str("Bluetooth is turned off or no adapter was found.");
    if (tk::is_instance(error, attr("BleakError")))
        return tk::str_of(error);
    return tk::concat({"Bluetooth: an unexpected error occurred: "_n, tk::str_of(error)});
}

#ifdef _WIN32
// The first check of the process prepares the calling thread's COM apartment
// for bleak's WinRT backend; failures leave the thread as it was.
void prepare_apartment() {
    py::object cls = attr("BleBaseDriver");
    if (tk::truthy(get(cls, "_checkSta"_n)))
        return;
    set(cls, "_checkSta"_n, Py_True);
    py::object allow_sta;
    try {
        allow_sta = from_import("bleak.backends.winrt.util", "allow_sta");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        return;
    }
    try {
        py::object ole32 = mod("ctypes", "windll").attr("ole32");
        constexpr int kApartmentThreaded = 2, kMultithreaded = 0;
        long hr = py::cast<long>(ole32.attr("CoInitializeEx")(py::none(), kApartmentThreaded));
        if (hr == 1) {  // S_FALSE: already single-threaded
            if (py::object logger = api_logger())
                logger.attr("debug")("Bleak: enabling sta");
            allow_sta();
        } else if (hr == 0) {  // S_OK: just made single-threaded, undone
            ole32.attr("CoUninitialize")();
            ole32.attr("CoInitializeEx")(py::none(), kMultithreaded);
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
}
#endif

}  // namespace

void ble::require_bleak() {
    if (scanner().is_none())
        tk::raise_pellisk<"DriverException">("Bleak not installed"_n);
}

namespace BleBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    set(self, "_ble"_n, Py_None);
    set(self, "_bleTimeout"_n, py::float_(2.0));
    tk::call_method(master::base_class(), "__init__"_n, self, driverPaths, options, portNumbering);
    IoddBaseDriver::registerLoop();
    set(self, "_loopRegistered"_n, Py_True);
    return py::none();
}

py::object close(py::handle self) {
    // The masters still connected are closed on the shared loop, so the loop is
    // let go after them. One registration per driver, released once however
    // often close runs.
    close_base(self, [&] {
        py::object registered = tk::optional_attr(self, "_loopRegistered"_n);
        if (registered && tk::truthy(registered)) {
            set(self, "_loopRegistered"_n, Py_False);
            IoddBaseDriver::unregisterLoop();
        }
    });
    return py::none();
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    if (ble::empty(options))
        return py::none();
    tk::call_method(ctx.super(self), "refreshOptions"_n, options);
    auto store = [&options](py::handle key, py::handle target, py::handle name) {
        if (PySequence_Contains(options.ptr(), key.ptr()) == 1)
            set(target, name, tk::steal(PyObject_GetItem(options.ptr(), key.ptr())));
        else if (PyErr_Occurred())
            throw py::error_already_set();
    };
    store("timeout"_n, self, "_bleTimeout"_n);
    store("discoverTimeout"_n, attr("BleBaseDriver"), "_discoverTimeout"_n);
    store("connectTimeout"_n, attr("BleMasterDriver"), "_minConnectTimeout"_n);
    return py::none();
}

tk::Coro _bleDiscover(py::handle self, py::handle address, py::handle, py::handle match) {
    ble::require_bleak();  // also with an address, where no scan would tell
    py::list masters;
    bool by_address = !ble::empty(address);
    py::object devices;
    if (by_address) {
        py::dict one;
        one[address] = py::make_tuple(none(), none());
        devices = one;
    } else {
        try {
            devices = co_await scan(get(self, "_discoverTimeout"_n), true);
        } catch (py::error_already_set& e) {
            ble::refuse_missing_stack(e);
            throw;
        }
        if (ble::empty(devices))
            co_return masters;
    }
    py::object logger = discovery_logger();
    bool by_prefix = !ble::empty(match);
    py::list items = tk::steal(PySequence_List(tk::call_method(devices, "items"_n).ptr()));
    for (py::handle entry : items) {
        std::vector<py::object> kv = devices::unpack(entry, 2);
        py::object devAddress = kv[0];
        std::vector<py::object> pair = devices::unpack(kv[1], 2);
        py::object adv = pair[1];
        if (by_prefix && !tk::truthy(tk::call_method(devAddress, "startswith"_n, match)))
            continue;
        if (by_address && !tk::compare(devAddress, address, Py_EQ))
            continue;
        if (!adv.is_none() && !tk::truthy(tk::call_method(self, "_processDiscoverAdv"_n, adv)))
            continue;

        py::object result;
        try {
            result = co_await tk::call_method(self, "_getMasterInfo"_n, devAddress, none());
        } catch (py::error_already_set& e) {
            if (!e.matches(tk::pellisk("CouldNotOpenMasterException")))
                throw;
        }
        if (!result)
            continue;
        std::vector<py::object> got = devices::unpack(result, 2);
        py::object info = got[0];
        auto field = [&info](py::handle key) { return tk::call_method(info, "get"_n, key); };
        py::object mac = field("MAC Address"_n);
        py::object serial = field("Serial Number"_n);
        py::object vendor = field("Vendor Name"_n);
        py::object productName = field("Product Name"_n);
        py::object productCode = field("Product Code"_n);
        py::object vendorId = field("Vendor ID"_n);
        py::object deviceId = field("Device ID"_n);
        py::object appTag = field("Application Tag"_n);
        py::object firmware = field("Firmware Version"_n);

        py::object rssi = none(), txPower = none(), special = none();
        if (!adv.is_none()) {
            rssi = get(adv, "rssi"_n);
            txPower = get(adv, "tx_power"_n);
            py::dict s;
            s["rssi"_n] = rssi;
            s["txPower"_n] = txPower;
            special = s;
        }
        py::object bridge =
            tk::call_method(self, "_genMasterBridge"_n, devAddress, mac, vendorId, deviceId, appTag,
                            vendor, productName, productCode, firmware, serial, special, got[1]);
        py::object suffix = ble::empty(productCode)
                                ? py::object(py::str(""))
                                : py::object(tk::concat({" ("_n, tk::str_of(productCode), ")"_n}));
        tk::call_method(logger, "debug"_n, "%s discover: %s, %s %s%s, fw %s, rssi %s, txPower %s"_n,
                        tk::call_method(self, "driverName"_n), devAddress, vendor, productName,
                        suffix, firmware, rssi, txPower);
        masters.append(bridge);
    }
    if (by_address && PyList_GET_SIZE(masters.ptr()) == 1)
        co_return masters[0];
    co_return masters;
}

py::object exist(py::handle) {
    auto answer = [](py::handle pair) {
        std::vector<py::object> two = devices::unpack(pair, 2);
        return py::make_tuple(two[0], false, none(), two[1]);
    };
    if (scanner().is_none())
        return py::make_tuple(false, false, none(), "Bleak not installed");
    py::object check = attr("BleBaseDriver").attr("checkBluetooth"_n);

    if (mod("asyncio", "_get_running_loop")().is_none()) {
        // Plain synchronous caller: a temporary loop of its own.
        py::object loop = mod("asyncio", "new_event_loop")();
        py::object pair;
        try {
            pair = tk::call_method(loop, "run_until_complete"_n, check());
        } catch (tk::forced_unwind&) {
            throw;
        } catch (...) {
            tk::close_quietly(loop);
            throw;
        }
        tk::call_method(loop, "close"_n);
        return answer(pair);
    }

    // From asynchronous code: the check runs on the shared loop, held for it.
    py::object cls = master::base_class();
    if (mod("threading", "current_thread")().ptr() == get(cls, "_thread"_n).ptr())
        tk::raise_pellisk<"DriverException">(
            "BleBaseDriver.exist() cannot wait on the shared loop from its own thread: "
            "await BleBaseDriver.checkBluetooth() there");
    IoddBaseDriver::registerLoop();
    py::object pair;
    try {
        py::object coro = check();
        py::object future;
        try {
            future = mod("asyncio", "run_coroutine_threadsafe")(coro, get(cls, "_loop"_n));
        } catch (tk::forced_unwind&) {
            throw;
        } catch (...) {
            tk::close_quietly(coro);
            throw;
        }
        pair = tk::call_method(future, "result"_n);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        // the check's error is the one reported
        tk::quietly([&] { IoddBaseDriver::unregisterLoop(); });
        throw;
    }
    IoddBaseDriver::unregisterLoop();
    return answer(pair);
}

tk::Coro checkBluetooth() {
#ifdef _WIN32
    prepare_apartment();
#endif
    if (scanner().is_none())
        co_return py::make_tuple(false, "Bleak not installed");
    py::object failure;
    try {
        co_await scan(py::float_(kCheckScan), false);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        failure = check_failure_text(e.value());
    }
    if (failure)
        co_return py::make_tuple(false, failure);
    co_return py::make_tuple(true, none());
}

}  // namespace BleBaseDriver

}  // namespace velmora::korrin
