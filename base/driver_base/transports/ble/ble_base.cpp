// BleBaseDriver: Bluetooth LE time-outs, the registration on the shared
// loop, discovery by scan and the check whether Bluetooth LE can be used.
#include "driver_base/framework/base_driver.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/ble/ble.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

namespace {

constexpr double kCheckScan = 0.1;  // seconds: the availability check's scan

py::object none() { return py::none(); }

bool empty(py::handle obj) { return obj.is_none() || !tk::truthy(obj); }

py::object scanner() { return attr("BleakScanner"); }

// BleakScanner.discover(**kw), an awaitable.
py::object scan(py::handle timeout, bool with_adv) {
    py::object s = scanner();
    if (s.is_none())
        tk::raise(tk::pellisk("DriverException"), "Bleak not installed");
    py::dict kw;
    kw["timeout"] = timeout;
    if (with_adv)
        kw["return_adv"] = true;
    return tk::steal(
        PyObject_Call(get(s, tk::name<"discover">()).ptr(), py::tuple().ptr(), kw.ptr()));
}

// The shared logger, which discovery needs before it contacts any master.
py::object discovery_logger() {
    py::object logger = api_logger();
    if (!logger)
        tk::raise(tk::pellisk("DriverException"),
                  "No API object registered (CommonDriverManager.iodd): discovery cannot log");
    return logger;
}

bool is_instance(py::handle obj, py::handle cls) {
    if (cls.is_none())
        return false;
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// The text a failed check scan reports.
py::object check_failure_text(py::handle error) {
    if (is_instance(error, attr("BleakBluetoothNotAvailableError")))
        return py::str("Bluetooth is turned off or no adapter was found.");
    if (is_instance(error, attr("BleakError")))
        return tk::str_of(error);
    return tk::concat({tk::name<"Bluetooth: an unexpected error occurred: ">(),
                           tk::str_of(error)});
}

#ifdef _WIN32
// The first check of the process prepares the calling thread's COM apartment
// for bleak's WinRT backend; failures leave the thread as it was.
void prepare_apartment() {
    py::object cls = attr("BleBaseDriver");
    if (tk::truthy(get(cls, tk::name<"_checkSta">())))
        return;
    set(cls, tk::name<"_checkSta">(), Py_True);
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

namespace BleBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    set(self, tk::name<"_ble">(), Py_None);
    set(self, tk::name<"_bleTimeout">(), py::float_(2.0));
    tk::call_method(master::base_class(), tk::name<"__init__">(), self, driverPaths, options, portNumbering);
    IoddBaseDriver::registerLoop();
    set(self, tk::name<"_loopRegistered">(), Py_True);
    return py::none();
}

py::object close(tk::Ctx ctx, py::handle self) {
    // One registration per driver, released once however often close runs.
    py::object registered = tk::optional_attr(self, tk::name<"_loopRegistered">());
    if (registered && tk::truthy(registered)) {
        set(self, tk::name<"_loopRegistered">(), Py_False);
        IoddBaseDriver::unregisterLoop();
    }
    tk::call_method(ctx.super(self), tk::name<"close">());
    return py::none();
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    if (empty(options))
        return py::none();
    tk::call_method(ctx.super(self), tk::name<"refreshOptions">(), options);
    auto store = [&options](py::handle key, py::handle target, py::handle name) {
        if (PySequence_Contains(options.ptr(), key.ptr()) == 1)
            set(target, name, tk::steal(PyObject_GetItem(options.ptr(), key.ptr())));
        else if (PyErr_Occurred())
            throw py::error_already_set();
    };
    store(tk::name<"timeout">(), self, tk::name<"_bleTimeout">());
    store(tk::name<"discoverTimeout">(), attr("BleBaseDriver"), tk::name<"_discoverTimeout">());
    store(tk::name<"connectTimeout">(), attr("BleMasterDriver"), tk::name<"_minConnectTimeout">());
    return py::none();
}

tk::Coro _bleDiscover(py::handle self, py::handle address, py::handle, py::handle match) {
    py::list masters;
    bool by_address = !empty(address);
    py::object devices;
    if (by_address) {
        py::dict one;
        one[address] = py::make_tuple(none(), none());
        devices = one;
    } else {
        devices = co_await scan(get(self, tk::name<"_discoverTimeout">()), true);
        if (empty(devices))
            co_return masters;
    }
    py::object logger = discovery_logger();
    bool by_prefix = !empty(match);
    py::list items = tk::steal(PySequence_List(tk::call_method(devices, tk::name<"items">()).ptr()));
    for (py::handle entry : items) {
        std::vector<py::object> kv = dev::unpack(entry, 2);
        py::object devAddress = kv[0];
        std::vector<py::object> pair = dev::unpack(kv[1], 2);
        py::object adv = pair[1];
        if (by_prefix && !tk::truthy(tk::call_method(devAddress, tk::name<"startswith">(), match)))
            continue;
        if (by_address && !tk::compare(devAddress, address, Py_EQ))
            continue;
        if (!adv.is_none() && !tk::truthy(tk::call_method(self, tk::name<"_processDiscoverAdv">(), adv)))
            continue;

        py::object result;
        try {
            result = co_await tk::call_method(self, tk::name<"_getMasterInfo">(), devAddress, none());
        } catch (py::error_already_set& e) {
            if (!e.matches(tk::pellisk("CouldNotOpenMasterException")))
                throw;
        }
        if (!result)
            continue;
        std::vector<py::object> got = dev::unpack(result, 2);
        py::object info = got[0];
        auto field = [&info](py::handle key) { return tk::call_method(info, tk::name<"get">(), key); };
        py::object mac = field(tk::name<"MAC Address">());
        py::object serial = field(tk::name<"Serial Number">());
        py::object vendor = field(tk::name<"Vendor Name">());
        py::object productName = field(tk::name<"Product Name">());
        py::object productCode = field(tk::name<"Product Code">());
        py::object vendorId = field(tk::name<"Vendor ID">());
        py::object deviceId = field(tk::name<"Device ID">());
        py::object appTag = field(tk::name<"Application Tag">());
        py::object firmware = field(tk::name<"Firmware Version">());

        py::object rssi = none(), txPower = none(), special = none();
        if (!adv.is_none()) {
            rssi = get(adv, tk::name<"rssi">());
            txPower = get(adv, tk::name<"tx_power">());
            py::dict s;
            s[tk::name<"rssi">()] = rssi;
            s[tk::name<"txPower">()] = txPower;
            special = s;
        }
        py::object bridge =
            tk::call_method(self, tk::name<"_genMasterBridge">(), devAddress, mac, vendorId, deviceId, appTag,
                 vendor, productName, productCode, firmware, serial, special, got[1]);
        py::object suffix = empty(productCode)
                                ? py::object(py::str(""))
                                : py::object(tk::concat({tk::name<" (">(),
                                                             tk::str_of(productCode),
                                                             tk::name<")">()}));
        tk::call_method(logger, tk::name<"debug">(),
             tk::name<"%s discover: %s, %s %s%s, fw %s, rssi %s, txPower %s">(),
             tk::call_method(self, tk::name<"driverName">()), devAddress, vendor, productName, suffix,
             firmware, rssi, txPower);
        masters.append(bridge);
    }
    if (by_address && PyList_GET_SIZE(masters.ptr()) == 1)
        co_return masters[0];
    co_return masters;
}

py::object exist(py::handle) {
    auto answer = [](py::handle pair) {
        std::vector<py::object> two = dev::unpack(pair, 2);
        return py::make_tuple(two[0], false, none(), two[1]);
    };
    if (scanner().is_none())
        return py::make_tuple(false, false, none(), "Bleak not installed");
    py::object check = attr("BleBaseDriver").attr(tk::name<"checkBluetooth">());

    if (mod("asyncio", "_get_running_loop")().is_none()) {
        // Plain synchronous caller: a temporary loop of its own.
        py::object loop = mod("asyncio", "new_event_loop")();
        py::object pair;
        try {
            pair = tk::call_method(loop, tk::name<"run_until_complete">(), check());
        } catch (...) {
            usbser::close_quietly(loop);
            throw;
        }
        tk::call_method(loop, tk::name<"close">());
        return answer(pair);
    }

    // From asynchronous code: the check runs on the shared loop, held for it.
    py::object cls = master::base_class();
    if (mod("threading", "current_thread")().ptr() == get(cls, tk::name<"_thread">()).ptr())
        tk::raise(tk::pellisk("DriverException"),
                  "BleBaseDriver.exist() cannot wait on the shared loop from its own thread: "
                  "await BleBaseDriver.checkBluetooth() there");
    IoddBaseDriver::registerLoop();
    py::object pair;
    try {
        py::object coro = check();
        py::object future;
        try {
            future = mod("asyncio", "run_coroutine_threadsafe")(coro,
                                                                 get(cls, tk::name<"_loop">()));
        } catch (...) {
            usbser::close_quietly(coro);
            throw;
        }
        pair = tk::call_method(future, tk::name<"result">());
    } catch (...) {
        try {
            IoddBaseDriver::unregisterLoop();
        } catch (py::error_already_set&) {
            // the check's error is the one reported
        }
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
