// JSON REST request layer, base driver and command sets: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace RestCommDriver {
py::object init(py::handle self);
py::object _checkUpdateEvents(py::handle self, py::handle address);
py::object _readJsonCodes();
py::object _getMasterInfo(py::handle address, py::handle options, py::handle sendRcvFnc,
                          py::handle stat, py::handle noLock);
py::object _setTlgValueStr(py::handle address, py::handle sendRcvFnc, py::handle adr,
                           py::handle stat, py::handle value, py::handle auth, py::handle iodd,
                           py::handle noLock);
py::object _setTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle iodd, py::handle noLock,
                        py::handle asStr);
py::object _getTlgWithNoneCode(py::handle address, py::handle sendRcvFnc, py::handle adr,
                               py::handle stat, py::handle noneCode, py::handle data,
                               py::handle auth, py::handle iodd, py::handle noLock,
                               py::handle timeout);
py::object _getTlg(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle iodd, py::handle noLock,
                   py::handle timeout, py::handle req);
}  // namespace RestCommDriver

namespace RestCommDriver::PortStatus {
py::object active(py::handle self);
}  // namespace RestCommDriver::PortStatus

namespace RestBaseDriver {
py::object init(py::handle self);
}  // namespace RestBaseDriver

namespace RestIpCommDriver {
py::object init(py::handle self);
}  // namespace RestIpCommDriver

namespace RestIpBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect);
py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock);
py::object discoveryBlink(py::handle self, py::handle target);
py::object refreshOptions(py::handle self, py::handle options);
py::object readGatewayEvent(py::handle self, py::handle address, py::handle sendRcvFnc,
                            py::handle port, py::handle stat, py::handle timeout, py::handle store,
                            py::handle evtTmr, py::handle parsePorts);
py::object driverName();
py::object getMasterDriverType();
}  // namespace RestIpBaseDriver

namespace RestMasterDriver {
py::object _getIolEventAdr(py::handle port);
py::object _getGatewayEventAdr();
py::object _getDsAdr(py::handle port);
py::object _getBlockAdr(py::handle port);
py::object _getParamAdr(py::handle index, py::handle subIdx);
py::object _getDevAdr(py::handle alias, py::handle base);
py::object _getDevsAdr(py::handle base);
py::object _getPortAdr(py::handle port, py::handle masterNumber, py::handle base);
py::object _getMasterAdr(py::handle masterNumber, py::handle base);
py::object _getMastersAdr(py::handle base);
py::object _getGatewayAdr();
py::object _getBaseAdr(py::handle base);
}  // namespace RestMasterDriver

namespace RestMasterDriver::RestMasterCommands {
py::object init(py::handle self, py::handle master);
py::object configNames(py::handle self, py::handle names, py::handle kwargs);
py::object getTreeInfo(py::handle self);
py::object getTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                   py::handle device);
py::object getTreeTags(py::handle self);
py::object helpTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                    py::handle device, py::handle typeFilter, py::handle tag, py::handle doPrint);
py::object getValue(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                    py::handle device, py::handle base);
py::object setValue(py::handle self, py::handle adr, py::handle value, py::handle port,
                    py::handle masterNumber, py::handle device, py::handle base);
py::object execService(py::handle self, py::handle adr, py::handle data, py::handle port,
                       py::handle base);
py::object reboot(py::handle self);
py::object reset(py::handle self);
py::object _getTree(py::handle self);
py::object _chkDlTree(py::handle self);
py::object _rawGetTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                       py::handle device, py::handle typeFilter, py::handle tag, py::handle mode,
                       py::handle descr);
py::object _getTypeInfo(py::handle yaml, py::handle name, py::handle tinfo, py::handle addExample,
                        py::handle descr, py::handle vals, py::handle indent, py::handle allOf,
                        py::handle treq);
py::object _getExampInfo(py::handle ind, py::handle examples, py::handle multiEx);
py::object _getPropInfo(py::handle yaml, py::handle pname, py::handle pdef, py::handle req,
                        py::handle addExample, py::handle descr, py::handle vals, py::handle indent,
                        py::handle isAllOf);
py::object _getSimpleInfo(py::handle ind, py::handle name, py::handle aType, py::handle req,
                          py::handle allOf, py::handle vals, py::handle adef);
py::object _isAdrSpec(py::handle adr);
py::object _getTreeInfo(py::handle yaml, py::handle tree, py::handle adr,
                        py::handle raiseException);
py::object _getType(py::handle yaml, py::handle res);
py::object _getSchema(py::handle yaml, py::handle tdef);
py::object _getTypeName(py::handle adef);
py::object _isAnnot(py::handle adef);
py::object _getParameters(py::handle yaml, py::handle adef);
py::object _getDef(py::handle yaml, py::handle adef);
py::object _getTreeRef(py::handle yaml, py::handle ref);
py::object _getHelpAdr(py::handle adr, py::handle port, py::handle masterNumber, py::handle device);
py::object _getAdr(py::handle port, py::handle masterNumber, py::handle device, py::handle adr,
                   py::handle base);
}  // namespace RestMasterDriver::RestMasterCommands

namespace RestMasterDriver::BalluffRestMasterCommands {
py::object login(py::handle self, py::handle password, py::handle username);
}  // namespace RestMasterDriver::BalluffRestMasterCommands

namespace RestMasterDriver::SickRestMasterCommands {
py::object findMe(py::handle self, py::handle start);
py::object getPortOwner(py::handle self, py::handle port);
py::object setPortOwner(py::handle self, py::handle owner, py::handle port);
py::object getDataValue(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                        py::handle device, py::handle base);
py::object _checkRet(py::handle self, py::handle ret);
py::object setDataValue(py::handle self, py::handle adr, py::handle value, py::handle port,
                        py::handle masterNumber, py::handle device, py::handle base);
py::object _chkDlTree(py::handle self);
}  // namespace RestMasterDriver::SickRestMasterCommands

}  // namespace velmora::vendor
