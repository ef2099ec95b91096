// Iq2MasterDriver: the IQI exchange (framing, checksum, reply checks), its
// channel helpers, master parameters and the lock selection.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

// The transport hook: the TCP master's body unless something replaces it.
py::object send_rcv_no_lock(py::handle self, py::handle data, py::handle stat) {
    return call_own<"_iq2sendRcvNoLock", &Iq2IpMasterDriver::_iq2sendRcvNoLock>(self, data, stat);
}

}  // namespace

namespace Iq2MasterDriver {

py::object _iq2comm(py::handle self, py::handle ch, py::handle cmd, py::handle val, py::handle stat,
                    py::handle noLock) {
    std::uint8_t channel = one_byte(ch);
    std::uint8_t command = one_byte(cmd);
    py::object telegram;
    {
        Bytes data(val);
        if (data.size() > iqi::kMaxData)
            fail(iqi::too_big_text(data.size()));
        telegram = tk::steal(PyBytes_FromStringAndSize(
            nullptr, static_cast<Py_ssize_t>(data.size() + iqi::kHeader)));
        iqi::build(channel, command, data.data(), data.size(),
                   reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(telegram.ptr())));
    }
    py::object reply = call_own<"_iq2sendRcv", &_iq2sendRcv>(self, telegram, stat, noLock);
    Bytes r(reply);
    iqi::Check check = iqi::check_reply(channel, command, r.data(), r.size());
    if (check.fault != iqi::Fault::None)
        fail(iqi::fault_text(check));
    return make_bytes(r.data() + iqi::kHeader, r.size() - iqi::kHeader);
}

py::object _iolCmd(py::handle self, py::handle cmd, py::handle data, py::handle stat,
                   py::handle noLock) {
    return call_own<"_iq2comm", &_iq2comm>(self, tk::integer<iqi::kChannelIoLink>(), cmd, data,
                                           stat, noLock);
}

py::object _serviceModeCmd(py::handle self, py::handle cmd, py::handle data) {
    Bytes rest(data);
    std::string payload(1, static_cast<char>(one_byte(cmd)));
    payload.append(reinterpret_cast<const char*>(rest.data()), rest.size());
    return tk::call_method(self, "_iq2comm"_n, tk::integer<iqi::kChannelService>(),
                           tk::integer<iqi::kServiceCommand>(), make_bytes(payload),
                           stat_of(self, tk::integer<-1>()), Py_False);
}

py::object _readParam(py::handle self, py::handle par, py::handle stat, py::handle noLock) {
    std::uint8_t number = one_byte(par);
    return iol_cmd(self, tk::integer<18>(), make_bytes(&number, 1), stat, noLock);
}

py::object _writeParam(py::handle self, py::handle par, py::handle val, py::handle stat) {
    Bytes value(val);
    std::string payload(1, static_cast<char>(one_byte(par)));
    payload.append(reinterpret_cast<const char*>(value.data()), value.size());
    return iol_cmd(self, tk::integer<17>(), make_bytes(payload), stat, Py_False);
}

py::object _iq2sendRcv(py::handle self, py::handle data, py::handle stat, py::handle noLock) {
    if (tk::truthy(noLock))
        return send_rcv_no_lock(self, data, stat);
    return call_own<"_iq2sendRcvLock", &_iq2sendRcvLock>(self, data, stat);
}

py::object _iq2sendRcvLock(py::handle self, py::handle data, py::handle stat) {
    tk::Hold hold(tk::get(self, "_threadLock"_n));
    return send_rcv_no_lock(self, data, stat);
}

py::object _calc6bitChecksum(py::handle data) {
    Bytes t(data);
    if (t.size() < 2)
        too_short();
    return py::int_(iqi::checksum(t.data(), t.size()));
}

}  // namespace Iq2MasterDriver

}  // namespace velmora::vendor
