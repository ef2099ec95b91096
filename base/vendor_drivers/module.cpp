// The _Korrin module: imports, getModuleVersions, the vendor classes family by
// family, then the driver list, the global statistics and Turck's event table.
#include "vendor_drivers/vendor.h"

// Runs once, when Python loads the module, and the order of the calls is part of the contract. A
// class definition looks its bases up in m by name, so a base has to be registered before the
// classes that derive from it, or the lookup fails and the import with it.
VELMORA_MODULE(_Korrin, m) {
    using namespace velmora::vendor;
    m.doc() =
        "Vendor master drivers of the velmora IO-Link driver layer: one family per vendor and "
        "transport, the device driver classes in driverlist and the global statistics "
        "IoddBaseDriver.globalStat.";
    // Comes before the class definitions because they read names from m that no define call here
    // registers, such as HttpBaseDriver, CommonMasterDriver and DrvEnum.
    imports(m);
    define_module_functions(m);

    // TMG and Balluff
    define_tmg_master_driver(m);
    define_tmg_comm_driver(m);
    define_tmg_ip_comm_driver(m);
    define_tmg_ip_base_driver(m);
    define_tmg_ip_master_driver(m);
    define_balluff_master_driver(m);
    define_tmg_ip(m);
    // JSON REST
    define_rest_comm_driver(m);
    define_rest_base_driver(m);
    define_rest_ip_comm_driver(m);
    define_rest_ip_base_driver(m);
    define_rest_master_driver(m);
    define_rest_ip_master_driver(m);
    define_rest_ip(m);
    // ifm
    define_ifm_comm_driver(m);
    define_ifm_base_driver(m);
    define_ifm_ip_comm_driver(m);
    define_ifm_ip_base_driver(m);
    define_ifm_master_driver(m);
    define_ifm_ip_master_driver(m);
    define_ifm_ip(m);
    // TMG and ifm USB-serial
    define_tmg_usb_serial_base_driver(m);
    define_tmg_usb_comm_driver(m);
    define_tmg_usb_serial_master_driver(m);
    define_tmg_usb_serial(m);
    define_ifm_usb_serial_base_driver(m);
    define_ifm_usb_comm_driver(m);
    define_ifm_usb_serial_master_driver(m);
    define_ifm_usb_serial(m);
    // Turck
    define_turck_ip_base_driver(m);
    define_turck_ip_master_driver(m);
    define_turck_ip(m);
    // IQ2
    define_iq2_comm_driver(m);
    define_iq2_base_driver(m);
    define_iq2_ip_comm_driver(m);
    define_iq2_ip_base_driver(m);
    define_iq2_master_driver(m);
    define_iq2_ip_master_driver(m);
    define_iq2_ip(m);
    define_iq2_usb_serial_base_driver(m);
    define_iq2_usb_comm_driver(m);
    define_iq2_usb_serial_master_driver(m);
    define_iq2_usb_serial(m);
    // Zelvo
    define_zelvo_base_driver(m);
    define_zelvo_ip_comm_driver(m);
    define_zelvo_ip_base_driver(m);
    define_zelvo_master_driver(m);
    define_zelvo_ip_master_driver(m);
    define_zelvo_ip(m);
    define_zelvo_ble_base_driver(m);
    define_zelvo_ble_master_driver(m);
    define_zelvo_ble(m);

    // Has to stay last: it fetches each device driver class by name for driverlist, and also needs
    // TurckIpMasterDriver with its _masterEventsOwn. A new family therefore needs its define calls
    // above this line and its name in the list there.
    finish_module(m);
}
