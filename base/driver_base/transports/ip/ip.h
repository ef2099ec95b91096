// IP transports: bodies of the TCP listener, Ethernet, HTTP and UDP base drivers,
// the IP event store and the IP and TCP master drivers.
#pragma once

#include "driver_base/korrin_base.h"

namespace velmora::korrin {

namespace TcpListenerBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering, py::handle timeout);
py::object _startListener(py::handle self, py::handle address, py::handle port, py::handle netAddr,
                          py::handle name, py::handle threadList, py::handle portAdr,
                          py::handle portList, py::handle subscribedPorts, py::handle listener,
                          py::handle dtMs, py::handle dtMsAdr, py::handle listenerDtMs,
                          py::handle shared);
py::object _stopListener(py::handle self, py::handle address, py::handle port, py::handle netAddr,
                         py::handle name, py::handle threadList, py::handle portAdr,
                         py::handle portList, py::handle subscribedPorts, py::handle dtMsAdr,
                         py::handle listenerDtMs, py::handle shared);
py::object _initCallbackIp(py::handle address);
}  // namespace TcpListenerBaseDriver

namespace EthBaseDriver {
py::object init(py::handle self);
py::object exist(py::handle searchPaths);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
}  // namespace EthBaseDriver

namespace HttpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering, py::handle timeout);
py::object close(py::handle self);
py::object isConnected(py::handle self, py::handle address);
py::object addConnected(py::handle self, py::handle address);
py::object removeConnected(py::handle self, py::handle address);
py::object discover(py::handle self, py::handle address, py::handle options, py::handle match,
                    py::handle macStart);
py::object initHttp(py::handle self, py::handle maxsize);
py::object getHttp(py::handle self, py::handle addr, py::handle headers, py::handle timeout);
py::object postHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                    py::handle timeout);
py::object deleteHttp(py::handle self, py::handle addr, py::handle body, py::handle headers,
                      py::handle timeout);
py::object _reqHttp(py::handle self, py::handle meth, py::handle addr, py::handle body,
                    py::handle headers, py::handle timeout);
py::object _abortExchanges(py::handle self, py::handle address, py::handle part);
py::object _dropPool(py::handle self, py::handle address);
py::object _sendRcv(py::handle self, py::handle address, py::handle adr, py::handle data,
                    py::handle stat, py::handle auth, py::handle noLock, py::handle timeout,
                    py::handle wait, py::handle req);
py::object _getBroadcastIP(py::handle ipAddr, py::handle netmask);
py::object _checkMacs(py::handle ipaddr, py::handle rng, py::handle blacklist,
                      py::handle maxNumParallel);
py::object _macThreadId(py::handle addr, py::handle macs, py::handle sema);
py::object _getMac(py::handle addr);
py::object _checkPing(py::handle self, py::handle ipaddrs, py::handle blacklist,
                      py::handle maxNumParallel);
py::object _pingThreadId(py::handle self, py::handle addr, py::handle infos, py::handle blacklist,
                         py::handle sema);
}  // namespace HttpBaseDriver

namespace UdpBaseDriver {
py::object init(py::handle self, py::handle udpPort, py::handle driverPaths, py::handle options,
                py::handle portNumbering, py::handle timeout);
py::object close(py::handle self);
py::object initUdp(py::handle self, py::handle bindPort);
py::object setUdpTimeout(py::handle self, py::handle secs);
py::object _udpDiscover(py::handle self, py::handle udp, py::handle address, py::handle options,
                        py::handle match);
py::object _clearBuffer(py::handle self, py::handle logInfo);
}  // namespace UdpBaseDriver

namespace IpCommDriver {
py::object init(py::handle self);
py::object hasConnectionError(py::handle self, py::handle address);
py::object getLostDeviceInfo(py::handle self, py::handle address, py::handle port);
py::object clearStatus(py::handle self, py::handle address, py::handle port);
py::object _getWrongDeviceInfo(py::handle self, py::handle address, py::handle port);
py::object _readEventBuffer(py::handle self, py::handle address, py::handle port);
py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store);
py::object _processIpMasterTmgEventsState(py::handle self, py::handle mode, py::handle code,
                                          py::handle instance, py::handle address, py::handle port);
py::object _processIpMasterStdEventsState(py::handle self, py::handle mode, py::handle code,
                                          py::handle instance, py::handle address, py::handle port);
py::object _getStatusEventAvailableFromBuffer(py::handle self, py::handle address, py::handle port,
                                              py::handle numPorts);
py::object _tryGetMasterInfo(py::handle self, py::handle addr);
}  // namespace IpCommDriver

namespace IpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object clearStreamBuffer(py::handle self);
py::object getStreamBuffer(py::handle self);
py::object hasConnectionError(py::handle self);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object clearStatus(py::handle self, py::handle port);
py::object _getWrongDeviceInfo(py::handle self, py::handle port);
}  // namespace IpMasterDriver

namespace TcpMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle port,
                py::handle options, py::handle connect, py::handle defTimeout,
                py::handle defRecvRetries);
py::object connect(py::handle self, py::handle options, py::handle check, py::handle activatePorts);
py::object tcpReconnect(py::handle self);
py::object connected(py::handle self);
py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check);
py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options);
py::object _tcpWriteRead(py::handle self, py::handle data, py::handle num, py::handle noLock);
py::object _tcpWriteReadLock(py::handle self, py::handle data, py::handle num);
py::object _tcpWriteReadNoLock(py::handle self, py::handle data, py::handle num);
py::object _tcpWriteNoLock(py::handle self, py::handle data);
py::object _tcpReadNoLock(py::handle self, py::handle num);
py::object _connect(py::handle self);
}  // namespace TcpMasterDriver

}  // namespace velmora::korrin
