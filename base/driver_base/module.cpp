// The _KorrinBase module: imports, hybrid_method, the classes in order, the
// completion of the "IFM" event table and the exit hook.
#include "korrin_base.h"

VELMORA_MODULE(_KorrinBase, m) {
    using namespace velmora::korrin;
    m.doc() =
        "Driver framework of the velmora IO-Link driver layer: the base, master and device driver "
        "classes every family builds on (IoddBaseDriver, IoddMasterDriver, Korrin), event polling, "
        "process-data streaming and the IP, USB-serial and Bluetooth LE transports.";
    imports(m);
    define_hybrid_method(m);

    define_driver_enums(m);  // SubAccMode, MultiDataFunc, DrvEnum, DrvStrEnum, PlotBackendEnum
    define_dbg_threading_lock(m);
    define_iodd_base_driver(m);
    define_iodd_master_bridge(m);
    define_iodd_master_driver(m);
    define_korrin(m);
    define_base_master(m);
    define_common_master_driver(m);
    define_common_drv(m);
    define_tcp_listener_base_driver(m);
    define_listener_socket(m);  // bound nowhere: the socket type listeners are handed
    define_eth_base_driver(m);
    define_http_base_driver(m);
    define_exchange_pool(m);  // bound nowhere: the connection pools of the HTTP masters
    define_udp_base_driver(m);
    define_ble_base_driver(m);
    define_ble_master_driver(m);
    define_comm_driver(m);
    define_usb_comm_driver(m);
    define_ip_comm_driver(m);
    define_ip_master_driver(m);
    define_tcp_master_driver(m);
    define_serial_base_driver(m);
    define_usb_serial_master_driver(m);
    define_usb_serial(m);

    complete_event_tables(m);
    define_exit_hook(m);
}
