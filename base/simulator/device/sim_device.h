// The simulated IO-Link device: bodies of SimData, SimCommon, SimCore and
// Sim, by part:
//   sim_data.cpp, sim_common.cpp   the block-data reader, the common statics
//   sim_core_image.cpp             construction, image, identity, PD lengths
//   sim_core_read.cpp              ISDU read and the data-storage checksum
//   sim_core_write.cpp             ISDU write
//   sim_core_commands.cpp          system and data-storage commands, block
//                                  parameterisation, write callbacks
//   sim_core_blob.cpp              BLOB channel
//   sim_core_pd.cpp                process data, SIO and digital inputs
//   sim_core_ident.cpp             identification, events, printed form
//   sim_driver.cpp                 Sim: plug-in, unplug, connect, disconnect
//   sim_driver_ops.cpp             Sim: device operations and checks
#pragma once

#include "simulator/mavvet.h"

namespace velmora::mavvet {

namespace SimData {
void init(py::handle self, py::handle simdrv, py::handle blockdata);
py::object read(py::handle self, py::handle var, py::handle subIdx);
py::object readRaw(py::handle self, py::handle index, py::handle subIdx);
py::object help(py::handle self, py::handle name, py::handle subIdx, py::handle doPrint);
}  // namespace SimData

namespace SimCommon {
py::object getBaseDriverType();
py::object getMasterDriverType();
py::object convertPdInRaw(py::handle pdIn);
}  // namespace SimCommon

namespace SimCore {
// image
void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle content);
py::object isValid(py::handle self);
py::object pluggedin(py::handle self);
py::object connected(py::handle self);
py::object hasIolink(py::handle self, py::handle diag);
void checkValid(py::handle self);
void _reset(py::handle self);
void _setPdLen(py::handle self, py::handle pdDef);
void _resetPdValues(py::handle self);
// ISDU
py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data);
void _updateDSchecksum(py::handle self);
py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck);
// commands
void setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback);
void setWriteCallback(py::handle self, py::handle index, py::handle subIdx, py::handle callback);
void _execSysCmd(py::handle self, py::handle cmd);
void _execDsCmd(py::handle self, py::handle cmd);
void _blockParamWriteCheckInactive(py::handle self);
void _blockParamWriteCheckData(py::handle self);
void _uploadRequest(py::handle self);
// BLOB channel
void setBlobRead(py::handle self, py::handle bid, py::handle data);
py::object getBlobWritten(py::handle self, py::handle bid);
void setChunkDuration(py::handle self, py::handle duration);
py::object _isBlobCh(py::handle self, py::handle index, py::handle subIdx);
py::object _hasBlobCh(py::handle self);
py::object _getBlobRead(py::handle self, py::handle bid);
py::object _getBlobWritten(py::handle self, py::handle bid);
py::object _readBlobCh(py::handle self);
py::object _writeBlobCh(py::handle self, py::handle data);
void _checkBlobStarted(py::handle self);
// process data and inputs
py::object readProcessData(py::handle self);
py::object writeProcessData(py::handle self, py::handle pdOut);
py::object transferProcessData(py::handle self, py::handle pdOut);
py::object setWriteProcessDataValid(py::handle self, py::handle pdValid);
py::object readSioInput(py::handle self);
py::object readDigitalInput(py::handle self);
void setReadProcessData(py::handle self, py::handle pdIn, py::handle invalid);
void setReadDigitalInput(py::handle self, py::handle value);
void setReadSioInput(py::handle self, py::handle value);
py::object getWriteProcessData(py::handle self);
py::object getStatusEventAvailable(py::handle self);
py::object getStatusPdInvalid(py::handle self);
py::object _setReadInput(py::handle self, py::handle value, py::handle conv);
py::object _readDigitalInput(py::handle self, py::handle stat, py::handle sio);
// identification, events, printed form
py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data);
py::object isSimDevice(py::handle self);
py::object matchIdentifier(py::handle self, py::handle text, py::handle identIndexes);
void triggerEvent(py::handle self, py::handle event, py::handle evtype, py::handle mode,
                  py::handle source, py::handle delay);
py::object _getInfo(py::handle self, py::handle name);
py::object repr(py::handle self);
// guards of the device driver
void _checkActiveConnection(py::handle self, py::handle force);
void _checkPluggedIn(py::handle self);
}  // namespace SimCore

namespace Sim {
// plug-in and connection
void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle content);
py::object isValid(py::handle self);
py::object pluggedin(py::handle self);
py::object connected(py::handle self);
void plugin(py::handle self, py::handle address, py::handle port);
void unplug(py::handle self, py::handle force);
py::object connect(py::handle self, py::handle options, py::handle iodd);
void disconnect(py::handle self, py::handle options, py::handle iodd);
py::object _hasIolink(py::handle self, py::handle diag);
// device operations
py::object setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback);
py::object setWriteCallback(py::handle self, py::handle index, py::handle subIdx,
                            py::handle callback);
py::object setReadProcessData(py::handle self, py::handle pdIn, py::handle invalid);
py::object setReadDigitalInput(py::handle self, py::handle value);
py::object setReadSioInput(py::handle self, py::handle value);
py::object setBlobRead(py::handle self, py::handle bid, py::handle data);
void setChunkDuration(py::handle self, py::handle duration);
py::object getBlobWritten(py::handle self, py::handle bid);
py::object triggerEvent(py::handle self, py::handle event, py::handle evtype, py::handle mode,
                        py::handle source, py::handle delay);
py::object isSimDevice(py::handle self);
py::object matchIdentifier(py::handle self, py::handle text, py::handle identIndexes);
py::object checkValid(py::handle self);
py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data);
py::object getMasterInfo(py::handle self);
py::object hasIolink(py::handle self, py::handle diag);
py::object read(py::handle self, py::handle index, py::handle subIdx,
                py::handle simAccessRightsCheck, py::handle data);
py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck);
py::object readProcessData(py::handle self);
py::object writeProcessData(py::handle self, py::handle pdOut);
py::object transferProcessData(py::handle self, py::handle pdOut);
py::object getWriteProcessData(py::handle self);
void setWriteProcessDataValid(py::handle self, py::handle pdValid);
py::object getStatusEventAvailable(py::handle self);
py::object getStatusPdInvalid(py::handle self);
void _updateTimeout(py::handle self, py::handle minTimeout);
void _checkMasterComm(py::handle self, py::handle unpluggedDevOk);
void _checkComm(py::handle self, py::handle checkIol);
py::object repr(py::handle self);
}  // namespace Sim

}  // namespace velmora::mavvet
