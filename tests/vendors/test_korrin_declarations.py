"""Declarations of the _Korrin classes: bases, resolution order, docstrings, and every
member in definition order with its kind and signature."""

import asyncio
import inspect

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

# Defaults named in the tables below.
DS = KB.IoddMasterDriver.DataStorageCfg.DISABLED
IOL = KB.IoddMasterDriver.IolVersion.IOL_11
NOCHECK = KB.IoddMasterDriver.InspectionLevel.NO_CHECK

# Members in definition order: name(signature) [kinds], a nested class ("class") or a
# class attribute ("attr"). Kinds: static, classcoro, coroutine, hybrid, abstract.
# Enum classes list their methods only.
MEMBERS = {
    "TmgMasterDriver": """
        PortCommand class
        __init__(self, baseDrv, address, options, connect, numPorts)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False, cqModeOnly=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        getMode(self, port, noLock=False)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readProcessData(self, ports, stat, noLock=False)
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteSioOutput(self, ports, stat)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        readAllPDin(self, stat, pdPorts)
        writeMultiData(self, coll, globalColl, values, mode)
        getStreamingSpec(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        getStatusPdInvalid(self, port)
        dataStorageCommand(self, port, cmd, iodd=None)
        getDataStorage(self, port, iodd=None) abstract
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None) abstract
        setWriteProcessDataValid(self, port, pdValid)
        _isPortActive(self, port, noLock=False)
        _getDioPort(self, port)
        _checkPortRet(self, port, rport)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        _setPortConfig(self, port, stat, noLock, detail, mode, iolRevID=0, dsCfg=0, inspLevel=0, vid=0, did=0, inBytes=0, outBytes=0)
        _readPortModes(self)
        _getNumPorts(self, options=None)
        _readProcessData(self, ports, stat, code, pdSel=1, noLock=False)
        _writeProcessDataAll(self, portsPd, pdOut, portsDo, dOut, stat, code=11, pdSel=1)
        _writeProcessData(self, ports, pdOut, stat, code=11, pdSel=1)
        _processPdIn(self, ret, port, code)
        _readDataStorage(self, port, iodd=None)
        _readDataStorageChunk(self, stat, iodd=None)
        _writeDataStorage(self, port, data, iodd=None)
        _setDataStorageChunk(self, port, cnt, data, stat, iodd=None) abstract
        _setCommand(self, port, cmd, noLock=False)
        _processTMGmsg(self, ret, confCode, retPort=None) abstract
        _processTMG(self, data, stat, confCode=None, wait=0.001, raiseErr=True, errStr=None, iodd=None, retPort=None, noLock=False) abstract
        _sendTMGdata(self, data, wait=0) abstract
        _recvTMG(self, stat, readStream=False) abstract
        _processDioEvent(self, port, event)
        _parsePdPorts(self, ports, pdSel=1)
        isMasterEventCode(code) static
        getMasterEventName(code, mode=None) static
        getMasterEventDef() static
        multiDataCapabilities() static
        _processPDret(ports, retPD, pdSel) static
        _cqToRaw(pinCQ) static
        _dioToRaw(pinDio) static
        _modeToRaw(modeMap, pinMode) static
        _cqFromRaw(cqMode, detail, address, port) static
        _dioFromRaw(dioMode, detail, address, port) static
        _modeFromRaw(modeMap, pinMode, detail, address, port) static
        _processDataStorageData(numChunks, chunks, isV3=False) static
        _crc16Xmodem(data, crc=65535) static
        _genDataStorageData(vid, did, chksum, indexList, dsdata, ds0, isV3=False) static
        _genDataStorageChunk(port, cnt, data) static
    """,
    "TmgMasterDriver.PortCommand": """
    """,
    "TmgCommDriver": """
    """,
    "TmgIpCommDriver": """
        __init__(self)
    """,
    "TmgIpBaseDriver": """
        _dtool attr
        _discovery attr
        _modeCQmap attr
        _modeDIOmap attr
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        close(self)
        getMaster(self, target, options=None, connect=False)
        discover(self, address=None, options=None, match=None)
        _processDiscoverRet(self, data, addr)
        _processDiscoverData(self, data, addr, options=None)
        discoveryBlink(self, target)
        getMasterInfo(self, address, stat)
        readEvent(self, address, port=None, timeout=0)
        getStatusEventAvailable(self, address, port=None, numPorts=0)
        refreshOptions(self, options)
        _processStream(self, addr, data)
        _checkAndStopStreaming(self, stat)
        _streamProcessDataStopCmd(self, addr, port)
        _sendTMG(self, address, bytesdata, stat, wait=0)
        _sendTMGnoLock(self, address, bytesdata, stat, wait=0)
        _sendTMGdata(self, address, data, wait=0)
        _recvTMG(self, address, stat, readStream=False)
        _processTMG(self, address, data, stat, confCode=None, wait=0, raiseErr=True, errStr=None, iodd=None, retPort=None, noLock=False)
        _processTMGmsg(ret, confCode, retPort) static
        _checkUpdateEvents(self, address=None)
        driverName() static
        getMasterDriverType() static
        isMasterEventCode(code) static
        getMasterEventName(code, mode=None) static
        _getMasterInfo(data, address) static
    """,
    "TmgIpMasterDriver": """
        TmgIpMasterCommands class
        __init__(self, baseDrv, address, options=None, connect=False)
        connect(self, options=None, check=False, activatePorts=True)
        connected(self)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        getMasterInfo(self)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        readEvent(self, port=None, timeout=0)
        getStatusEventAvailable(self, port=None)
        disableEventChecking(self)
        enableEventChecking(self)
        getIoddMasterBridge(self)
        streamProcessDataStopCmd(self)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _setDataStorageChunk(self, port, cnt, data, stat, iodd=None)
        _hasData(self)
        _checkRefreshConnection(self)
        _sendConnectCmd(self)
        _processTMGmsg(self, ret, confCode, retPort=None)
        _processTMG(self, data, stat, confCode=None, wait=0.001, raiseErr=True, errStr=None, iodd=None, retPort=None, noLock=False)
        _sendTMGdata(self, data, wait=0)
        _recvTMG(self, stat, readStream=False)
        __repr__(self)
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "TmgIpMasterDriver.TmgIpMasterCommands": """
        _factoryResetCode attr
        __init__(self, master)
        factoryReset(self, password)
        setRTC(self)
    """,
    "BalluffMasterDriver": """
        BalluffMasterCommandsV1 class
        BalluffMasterCommandsV2 class
        __init__(self, baseDrv, address=None, options=None, connect=False)
        getDriverInfo(self)
        getMasterWebServerInfo(self)
        getMasterInfo(self)
        _getHtml(self, addr, encoding='UTF-8', errors='strict')
        _postHtmlRaw(self, addr, data, auth=None)
        _postHtml(self, addr, data, auth=None)
        _getJson(self, addr)
        _findLineData(lines, name, addLines, prefix, suffix, maxLines=3) static
        driverName() static
    """,
    "BalluffMasterDriver.BalluffMasterCommandsV1": """
        configNames(self, name=None, location=None, contact=None)
        login(self, password)
        logout(self)
        reboot(self, user, password)
        getLog(self)
        clearLog(self)
        getStatus(self, decode=True)
    """,
    "BalluffMasterDriver.BalluffMasterCommandsV2": """
        getRTC(self, format='%Y-%m-%d %H:%M:%S')
    """,
    "TmgIp": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "RestCommDriver": """
        FORMAT attr
        _httpCodes attr
        _tree attr
        _jsonCodes attr
        PortStatus class
        __init__(self)
        _checkUpdateEvents(self, address=None)
        _readJsonCodes() static
        _getMasterInfo(address, options, sendRcvFnc, stat, noLock=False) static
        _setTlgValueStr(address, sendRcvFnc, adr, stat, value, auth=None, iodd=None, noLock=False) static
        _setTlgValue(address, sendRcvFnc, adr, stat, value, auth=None, iodd=None, noLock=False, asStr=False) static
        _getTlgWithNoneCode(address, sendRcvFnc, adr, stat, noneCode, data=None, auth=None, iodd=None, noLock=False, timeout=0) static
        _getTlg(address, sendRcvFnc, adr, stat, data=None, auth=None, iodd=None, noLock=False, timeout=0, req=None) static
    """,
    "RestCommDriver.PortStatus": """
        active(self)
    """,
    "RestBaseDriver": """
        __init__(self)
    """,
    "RestIpCommDriver": """
        __init__(self)
    """,
    "RestIpBaseDriver": """
        _discoverTimeout attr
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address, stat, noLock=False)
        discoveryBlink(self, target)
        refreshOptions(self, options)
        readGatewayEvent(self, address, sendRcvFnc, port=None, stat=None, timeout=0, store=False, evtTmr=False, parsePorts=None)
        driverName() static
        getMasterDriverType() static
    """,
    "RestMasterDriver": """
        RestMasterCommands class
        BalluffRestMasterCommands class
        SickRestMasterCommands class
        _modeCQmap attr
        _modeDIOmap attr
        _dsmodeMap attr
        __init__(self, baseDrv, address, options, connect, numPorts)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False, cqModeOnly=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        writeMultiData(self, coll, globalColl, values, mode)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readEvent(self, port=None, stat=None, timeout=0, store=False)
        getStatusPdInvalid(self, port)
        readProcessData(self, ports, stat, noLock=False)
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteSioOutput(self, ports, stat)
        getStreamingSpec(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        streamProcessDataStopCmd(self)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        dataStorageCommand(self, port, cmd, iodd=None)
        disableEventChecking(self)
        enableEventChecking(self)
        isMasterEventCode(self, code)
        getMasterEventName(self, code, mode=None)
        _getModeVals(self, port, noLock=False, cqModeOnly=False)
        _readPortModes(self)
        _getStatusEventAvailableDirect(self, port=None)
        _getNumPorts(self, options=None)
        _isPortActive(self, port, noLock=False)
        _getMasterCycleTime(self, port, noLock=False)
        _getPortStatus(self, port, noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        _readDsChunkSize(self, port, base, stat)
        _readDataStorage(self, port, iodd=None)
        _writeDataStorage(self, port, data, iodd=None)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _readProcessData(self, ports, stat, mode=-1, wr=False, sio=False)
        _writeProcessData(self, ports, pdOut, dOut, valid, stat, sio=None)
        _setTlgValueStr(self, adr, stat, value, iodd=None, noLock=False)
        _setTlgValue(self, adr, stat, value, iodd=None, noLock=False)
        _getTlg(self, adr, stat, data=None, iodd=None, noLock=False, timeout=0, req=None)
        _getTlgWithNoneCode(self, adr, stat, noneCode, data=None, iodd=None, noLock=False, timeout=0)
        __repr__(self)
        multiDataCapabilities() static
        getMasterEventDef() static
        _processDataStorageData(data, chksum) static
        _genDataStorageData(vid, did, chksum, indexList, dsdata, ds0) static
        _getIolEventAdr(port) static
        _getGatewayEventAdr() static
        _getDsAdr(port) static
        _getBlockAdr(port) static
        _getParamAdr(index, subIdx=0) static
        _getDevAdr(alias, base=None) static
        _getDevsAdr(base=None) static
        _getPortAdr(port, masterNumber=1, base=None) static
        _getMasterAdr(masterNumber, base=None) static
        _getMastersAdr(base=None) static
        _getGatewayAdr() static
        _getBaseAdr(base=None) static
    """,
    "RestMasterDriver.RestMasterCommands": """
        _annots attr
        __init__(self, master)
        configNames(self, names=None, **kwargs)
        getTreeInfo(self)
        getTree(self, adr='', port=False, masterNumber=False, device=False)
        getTreeTags(self)
        helpTree(self, adr='', port=False, masterNumber=False, device=False, typeFilter=None, tag=None, doPrint=True)
        getValue(self, adr, port=None, masterNumber=None, device=False, base=None)
        setValue(self, adr, value, port=None, masterNumber=None, device=False, base=None)
        execService(self, adr, data=None, port=None, base=None)
        reboot(self)
        reset(self)
        _getTree(self)
        _chkDlTree(self)
        _rawGetTree(self, adr, port, masterNumber, device, typeFilter, tag, mode, descr)
        _getTypeInfo(yaml, name, tinfo, addExample, descr, vals, indent=2, allOf=None, treq=None) static
        _getExampInfo(ind, examples, multiEx=True) static
        _getPropInfo(yaml, pname, pdef, req, addExample, descr, vals, indent, isAllOf=None) static
        _getSimpleInfo(ind, name, aType, req, allOf, vals=False, adef=None) static
        _isAdrSpec(adr) static
        _getTreeInfo(yaml, tree, adr, raiseException=True) static
        _getType(yaml, res) static
        _getSchema(yaml, tdef) static
        _getTypeName(adef) static
        _isAnnot(adef) static
        _getParameters(yaml, adef) static
        _getDef(yaml, adef) static
        _getTreeRef(yaml, ref) static
        _getHelpAdr(adr, port, masterNumber, device) static
        _getAdr(port, masterNumber, device, adr=None, base=None) static
    """,
    "RestMasterDriver.BalluffRestMasterCommands": """
        login(self, password, username='admin')
    """,
    "RestMasterDriver.SickRestMasterCommands": """
        _portOwners attr
        findMe(self, start=True)
        getPortOwner(self, port=None)
        setPortOwner(self, owner, port=None)
        getDataValue(self, adr, port=None, masterNumber=None, device=False, base=None)
        _checkRet(self, ret)
        setDataValue(self, adr, value, port=None, masterNumber=None, device=False, base=None)
        _chkDlTree(self)
    """,
    "RestIpMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        connect(self, options=None, check=False, activatePorts=True)
        connected(self)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        getMasterInfo(self)
        getStatusEventAvailable(self, port=None)
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "RestIp": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "IfmCommDriver": """
        Duration class
        PortStatus class
        _checkUpdateEvents(self, address=None)
        _getTagInfo(address, tree, sendRcvFnc, stat, noLock=False) static
        _getMasterInfo(address, tree, options, sendRcvFnc, stat, noLock=False) static
        _getTlgValue(address, sendRcvFnc, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0) static
        _getTlgMulti(address, sendRcvFnc, adrs, stat, auth=None, cid=-1, base='', strip=None, iodd=None, noLock=False) static
        _getTlgData(address, sendRcvFnc, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0) static
        _setTlgValueStr(address, sendRcvFnc, adr, stat, value, auth=None, cid=-1, duration=None, iodd=None, noLock=False) static
        _setTlgValue(address, sendRcvFnc, adr, stat, value, auth=None, cid=-1, duration=None, iodd=None, noLock=False, asStr=False) static
        _getSubscriptionInfo(address, sendRcvFnc, adr, stat, callback, auth=None, cid=-1) static
        _subscribe(address, sendRcvFnc, adr, stat, callback, datatosend, auth=None, cid=-1, duration=None) static
        _unsubscribe(address, sendRcvFnc, adr, stat, callback, auth=None, cid=-1) static
        _getTlg(address, sendRcvFnc, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0) static
        _getTreeSub(tree, sub, retData=False, name=None, raiseException=True) static
        _getTreeValueList(tree, adr, name=None, raiseException=True) static
        _getTreeType(tree, adr, name=None, raiseException=True) static
        _getTreeValueInfo(tree, adr, name=None, raiseException=True) static
        _getServicesEnd(tree, sub=None, ident=None, pre='', name=None) static
        _hasService(tree, sub=None, ident=None, pre='') static
        _getServices(tree, sub='', ident=None, pre='', name=None, stripGetSetData=False, strip=None) static
    """,
    "IfmCommDriver.Duration": """
    """,
    "IfmCommDriver.PortStatus": """
        active(self)
    """,
    "IfmBaseDriver": """
        __init__(self)
        _getTree(self, address, sendRcv, stat, auth=None, cid=-1, noLock=False)
        _getSubscribedPorts(self, address)
    """,
    "IfmIpCommDriver": """
        __init__(self)
    """,
    "IfmIpBaseDriver": """
        _discoverTimeout attr
        _codes attr
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address, stat, noLock=False)
        discover(self, address=None, options=None, match=None)
        discoveryBlink(self, target)
        refreshOptions(self, options)
        _getSmobListenerAddrPorts(self, netAddr)
        _getSmobListenerDtMs(self, address)
        _startSmobListener(self, address, ports, dtMs, netAddr)
        _stopSmobListener(self, address, ports, netAddr)
        _getTimerListenerAddrAdrs(self, netAddr)
        _getTimerListenerDtMs(self, tmr, address)
        _getTimerActiveIndexes(self, address)
        _hasTimerSubscribedPort(self, address, port)
        _startTimerListener(self, address, tmr, adrs, dtMs, netAddr)
        _stopTimerListener(self, address, tmr, adrs, netAddr)
        _getEventListenerAddrPorts(self, netAddr)
        _hasEventSubscribedPort(self, address, port)
        _startEventListener(self, address, port, netAddr)
        _stopEventListener(self, address, port, netAddr)
        _hasSubscribedPort(address, port, portList) static
        _eventListener(self, netAddr, sock)
        _processTimer(self, evnum, pload, addr)
        _timerPush(self, addr, evnum, tmr, counter, pdIn, data, logger)
        _getTlgValue(self, address, adr, stat, data=None, auth=None, cid=-1, noLock=False)
        _getTlgMulti(self, address, adrs, stat, auth=None, cid=-1, base='', strip=None, noLock=False)
        _getTlgData(self, address, adr, stat, data=None, auth=None, cid=-1, noLock=False)
        _setTlgValueStr(self, address, adr, stat, value, auth=None, cid=-1, duration=None, noLock=False)
        _setTlgValue(self, address, adr, stat, value, auth=None, cid=-1, duration=None, noLock=False)
        _getTlg(self, address, adr, stat, data=None, auth=None, cid=-1, noLock=False)
        _sendRcv(self, address, data, stat=None, auth=None, noLock=False, timeout=0, wait=0)
        driverName() static
        getMasterDriverType() static
        _getCodeText(code) static
        _getError(code) static
        _getErrorDescription(code) static
    """,
    "IfmMasterDriver": """
        STR_IOT_SETUP attr
        STR_IOLINK_MASTER attr
        STR_IOLINK_EVENT attr
        STR_IOLINK_DEVICE attr
        STR_COUNTER attr
        IfmMasterCommands class
        __init__(self, baseDrv, address, options, connect, numPorts)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readEvent(self, port=None, stat=None, timeout=0)
        readProcessData(self, ports, stat, noLock=False)
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteSioOutput(self, ports, stat)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        dataStorageCommand(self, port, cmd, iodd=None)
        getStreamingSpec(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        streamProcessDataStopCmd(self)
        _readPortModes(self)
        _getEventPorts(self, port)
        _getStatusEventAvailableDirect(self, port=None)
        _getNumPorts(self, options=None)
        _getDsMode(self, port, base, stat, noLock=False, statusOk=None)
        _isPortActive(self, port, noLock=False)
        _getMasterCycleTime(self, port, noLock=False)
        _getPortStatus(self, port, noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        _readDsChunkSize(self, port, base, stat)
        _readDataStorage(self, port, iodd=None)
        _writeDataStorage(self, port, data, iodd=None)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _readProcessData(self, ports, stat, adr='pdin', noLock=False, pdSel=1)
        _writeProcessData(self, ports, pdOut, stat)
        _readDigitalInput(self, ports, stat, adr='pin2in')
        _writeDigitalOutput(self, ports, value, stat, adr='pin2out')
        _getTimerInterval(self, idx, stat, auth=None, cid=-1)
        _setTimerInterval(self, idx, intervalMs, stat, auth=None, cid=-1)
        _getTimerSubscriptionInfo(self, idx, callbackAddr, stat, auth=None, cid=-1)
        _subscribeTimer(self, idx, callbackAddr, adrs, stat, auth=None, cid=-1)
        _unsubscribeTimer(self, idx, callbackAddr, stat, auth=None, cid=-1, check=False)
        _setSmobAddr(self, callbackAddr, stat, auth=None, cid=-1)
        _setSmobInterval(self, intervalMs, stat, auth=None, cid=-1)
        _enableSmobPort(self, port, stat, auth=None, cid=-1)
        _disableSmobPort(self, port, stat, auth=None, cid=-1)
        _setSmobSendData(self, port, value, stat, auth=None, cid=-1)
        _getIolEventsSubscriptionInfo(self, port, callbackAddr, stat, auth=None, cid=-1)
        _subscribeIolEvents(self, port, callbackAddr, stat, auth=None, cid=-1)
        _unsubscribeIolEvents(self, port, callbackAddr, stat, auth=None, cid=-1)
        _getTree(self, auth=None, cid=-1)
        _getTlgValueNotAvail(self, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0)
        _getTlgValueNotExist(self, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False)
        _getTlgValueWithNoneCode(self, adr, stat, noneCode, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0)
        _getTlgTreeValue(self, name, adr, stat, auth=None, cid=-1, raw=False, check=True)
        _getTlgValue(self, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0)
        _getTlgMultiTreeValues(self, name, adrs, stat, auth=None, cid=-1, base='', strip=None, raw=False)
        _getTlgMulti(self, adrs, stat, auth=None, cid=-1, base='', strip=None, iodd=None, noLock=False)
        _getTlgData(self, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False)
        _setTlgValueNotExist(self, adr, stat, value, auth=None, cid=-1, duration=None, iodd=None, noLock=False)
        _setTlgValueWithNoneCode(self, adr, stat, value, noneCode, auth=None, cid=-1, duration=None, iodd=None, noLock=False)
        _setTlgValueStr(self, adr, stat, value, auth=None, cid=-1, duration=None, iodd=None, noLock=False)
        _setTlgTreeValue(self, name, adr, stat, value, auth=None, cid=-1)
        _setTlgValue(self, adr, stat, value, auth=None, cid=-1, duration=None, iodd=None, noLock=False)
        _getTlg(self, adr, stat, data=None, auth=None, cid=-1, iodd=None, noLock=False, timeout=0)
        __repr__(self)
        isMasterEventCode(code) static
        getMasterEventName(code, mode=None) static
        getMasterEventDef() static
        multiDataCapabilities() static
        _getIolEventAdr(port) static
        _getPortEventAdr(port) static
        _getTimerIntervalAdr(idx) static
        _getTimerCounterAdr(idx) static
        _getTimerAdr(idx) static
        _getSmobAdr() static
        _getIotSetupAdr() static
        _getPdInAdrs(ports) static
        _getDevAdr(port) static
        _getDsAdr(port) static
        _getPortAdr(port) static
        _parseAdrPort(key, prefixlen) static
    """,
    "IfmMasterDriver.IfmMasterCommands": """
        __init__(self, master)
        configNames(self, names=None, **kwargs)
        getStatus(self)
        getIotSetup(self)
        getIotSecurity(self)
        getFieldbusSetup(self)
        getAccessRights(self)
        setAccessRights(self, access='?')
        getPortPowerControl(self, ports=None)
        getTimerSubscriptionInfo(self, timer, adr='/', cid=-1)
        unsubscribeTimer(self, timer, adr='/', cid=-1)
        factoryReset(self)
        reboot(self)
        getTree(self, adr='', port=False)
        helpTree(self, adr='', port=False, typeFilter=None, doPrint=True)
        getTreeValue(self, adr, port=None)
        getTreeValueRaw(self, adr, port=None, check=True)
        setTreeValue(self, adr, value='?', port=None)
        execTreeService(self, adr, data=None, port=None, cid=-1, check=True)
        _rawGetTree(self, adr='', port=False, typeFilter=None, mode=0)
    """,
    "IfmIpMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        connect(self, options=None, check=False, activatePorts=True)
        connected(self)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        getMasterInfo(self)
        getStatusEventAvailable(self, port=None)
        getStatusPdInvalid(self, port)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        streamProcessDataStopCmd(self)
        disableEventChecking(self)
        enableEventChecking(self)
        _hasData(self)
        _checkMasterComm(self, stat)
        _processEvent(self, port, ret, address, parseRawEvent, processMasterEvents=None, store=True)
        _getSubscriptionCallback(self, callbackAddr)
        _initEventCallbackIp(self)
        _getEventCallbackAddr(self)
        _startEventCallback(self)
        _stopEventCallback(self, disconnect=False)
        _hasEventListener(self, port)
        _addEventListener(self, port)
        _removeEventListener(self, port)
        _startPdListener(self, ports, dtMs)
        _disableSmobAll(self, stat)
        _unsubscribeTimers(self)
        _unsubscribeSmobTimer(self)
        _stopPdListener(self, ports)
        _hasTimerListener(self, idx)
        _addTimerListener(self, idx, adrs, dtMs, netAddr)
        _removeTimerListener(self, idx, adrs, netAddr)
        _resubscribeTimer(self, idx, netAddr, add=None, remove=None)
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "IfmIp": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "TmgUsbSerialBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        discover(self, address=None, options=None, match=None, info=None, noLock=False)
        discoveryBlink(self, target)
        driverName() static
        getMasterDriverType() static
    """,
    "TmgUsbCommDriver": """
        __init__(self)
    """,
    "TmgUsbSerialMasterDriver": """
        TmgUsbMasterCommands class
        SensorStatus class
        __init__(self, baseDrv, address, options=None, connect=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        readEvent(self, port=None, timeout=0)
        getStatusEventAvailable(self, port=None)
        getMasterInfo(self, noLock=False)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        streamProcessDataStopCmd(self)
        getLostDeviceInfo(self, port)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _setDataStorageChunk(self, port, cnt, data, stat, iodd=None)
        _sendTMG(self, bytesdata, stat, wait=0.0001)
        _sendTMGnoLock(self, bytesdata, stat, wait=0)
        _sendTMGdata(self, data, wait=0.0001)
        _hasData(self)
        _recvTMG(self, stat, readStream=False)
        _processTMGmsg(self, ret, confCode, retPort=None)
        _processTMG(self, data, stat, confCode=None, wait=0.0001, raiseErr=True, errStr=None, iodd=None, retPort=None, noLock=False)
        _checkUpdateEvents(self, address=None)
        __repr__(self)
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "TmgUsbSerialMasterDriver.TmgUsbMasterCommands": """
        __init__(self, master)
        setTransparentMode(self, tPowerDown1=0, tRecover1=0, initiateWakeup=False, tWakeup=0, transmissionFlags=1, baudrate=38400, tMinWait=1000, tWaitReturn=0, tPowerDown2=0, startPattern='', returnPattern='')
    """,
    "TmgUsbSerialMasterDriver.SensorStatus": """
        __repr__(self)
    """,
    "TmgUsbSerial": """
        setWriteProcessDataValid(self, pdValid)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "IfmUsbSerialBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        discover(self, address=None, options=None, match=None, info=None, noLock=False)
        discoveryBlink(self, target)
        driverName() static
        getMasterDriverType() static
    """,
    "IfmUsbCommDriver": """
        __init__(self)
    """,
    "IfmUsbSerialMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        getMasterInfo(self, noLock=False)
        getStatusEventAvailable(self, port=None)
        getLostDeviceInfo(self, port)
        getStatusPdInvalid(self, port)
        _checkMasterComm(self, stat)
        _sendRcv(self, address, data, stat, auth=None, noLock=False, timeout=0, wait=0.0001)
        _sendRcvLock(self, address, data, stat, wait=0.0001)
        _sendRcvNoLock(self, address, data, stat, wait=0.0001)
        getDefaultEventCheckPeriod() static
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "IfmUsbSerial": """
        setWriteProcessDataValid(self, pdValid)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "TurckIpBaseDriver": """
        REFLECT_TABLE attr
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        close(self)
        discoveryBlink(self, target)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address, stat, noLock=False)
        discover(self, address=None, options=None, match=None)
        discoverHttp(self, address=None, options=None, match=None)
        discoverUdp(self, address=None, options=None, match=None, mac=None)
        refreshOptions(self, options)
        _processMasterEventsState(self, mode, code, instance, address, port)
        _checkUpdateEvents(self, address=None)
        _processDiscoverRet(self, data, addr)
        _checkAndStopStreaming(self, stat)
        _processDiscoverData(self, data, addr, options=None)
        _reqDiscover() static
        _decodeDiscover(data) static
        _pdWrite(port, data) static
        _pdRead(port) static
        _setName(name) static
        _isduRequest(port, index, subIdx=0) static
        _isduRead() static
        _isduWrite(port, index, subIdx, data) static
        _reqTcp(idx, gom=b'', port=0, data=b'') static
        _decodeIsduRead(data) static
        _decodeIp(data) static
        _decodeTcp(idx, data, hasGom=True, retString=False) static
        _decodeTcpString(idx, data, hasGom=True) static
        _decodeString(data) static
        _reqHttp(gom, data=b'', write=True) static
        _crc(data) static
        _reflectbitorder(width, value) static
        driverName() static
        getMasterDriverType() static
    """,
    "TurckIpMasterDriver": """
        _masterEventsOwn attr
        TurckMasterCommands class
        __init__(self, baseDrv, address, options=None, connect=False)
        connect(self, options=None, check=False, activatePorts=True)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        refreshOptions(self, options)
        getMasterInfo(self)
        readFirmwareVer(self, stat)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False)
        getPortConfigs(self, noLock=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readAllPDin(self, ports, stat, pdPorts=None, idx=b'7')
        readIdent(self, port, noLock=False)
        readPage1(self, port, iodd=None, noneIfException=False, noLock=False)
        readProcessData(self, ports, stat, noLock=False, idx=b'\x07')
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        getWriteSioOutput(self, ports, stat)
        writeAllPDout(self, portsPd, pdOut, portsDo, sout, dout, stat)
        getStatusPdInvalid(self, port)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        dataStorageCommand(self, port, cmd, iodd=None)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        writeMultiData(self, coll, globalColl, values, mode)
        getStreamingSpec(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        streamProcessDataStopCmd(self)
        getStatusEventAvailable(self, port=None)
        readEvent(self, port=None, stat=None, timeout=0, store=False)
        isMasterEventCode(self, code)
        getMasterEventName(self, code, mode=None)
        disableEventChecking(self)
        enableEventChecking(self)
        _activateReadPortModes(self, noLock)
        _activateSetPortConfigs(self, ports, portMode, dscfg, logger, noLock)
        _activateDeactivatePorts(self, ports, noLock)
        _isPortActive(self, port, noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        _setRead(self, gom, port, index, subIdx, iodd)
        _readBack(self, gom, port, index, subIdx, iodd, errNone=False)
        _readAllPdData(self, idx)
        _checkPdInLen(self, ports)
        _startEventCallback(self)
        _stopEventCallback(self, disconnect=False)
        _startConnRefresh(self)
        _stopConnRefresh(self)
        _readEventFromHistory(self, port, stat, store=False)
        _getStatusEventAvailableDirect(self, port=None)
        multiDataCapabilities() static
        _processMasterEventsState(mode, code, instance, address, port, wrongDevice, lostDevice) static
        _checkRefreshConnection(self)
        _readEventHist(self)
        _parseEventHist(now, t, r) static
        _parseRawEvent(data, port, address, eventCounters) static
        _readEventsActive(self)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _readPortData(self, stat=None, noLock=False)
        _readMasterTagName(self, stat)
        _getNumPorts(self, options=None)
        _readMasterMac(self, stat=None)
        _readNetCfg(self, stat=None)
        _readDiagWrongDev(self, port, stat=None)
        _readDiag(self, port, stat=None)
        _readStatisticsStatusPreop(self, port, stat=None)
        _readStatisticsStatusDataLink(self, port, stat=None)
        _readStatistics(self, port, stat=None)
        _readGomString(self, gom, stat=None)
        _readGomInt(self, gom, stat=None)
        _readGomRevision(self, gom, stat=None)
        _readGom(self, gom, stat=None, port=0, retString=False, noLock=False)
        _writeGom(self, gom, data, stat=None, port=0)
        _readIdx(self, idx, stat=None, retString=False)
        driverName() static
        getBaseDriverType() static
        getDriverType() static
        getMasterEventDef() static
        _decodePortConfig(pr, oe, data) static
        _encodePortConfig(data, pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did) static
        _rwIdent(port, index, subIdx, id) static
        __repr__(self)
    """,
    "TurckIpMasterDriver.TurckMasterCommands": """
        __init__(self, master)
        configNames(self, name=None)
        getStatistics(self, port=None)
        getDiagnostics(self, port=None)
        _statusValue(vals, val) static
    """,
    "TurckIp": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        hasIolink(self, diag=False)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "Iq2CommDriver": """
        PortStatus class
        _checkUpdateEvents(self, address=None)
    """,
    "Iq2CommDriver.PortStatus": """
        active(self)
    """,
    "Iq2BaseDriver": """
    """,
    "Iq2IpCommDriver": """
        __init__(self)
    """,
    "Iq2IpBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address, stat, noLock=False)
        discover(self, address=None, options=None, match=None)
        discoveryBlink(self, target)
        refreshOptions(self, options)
        _processDiscoverRet(self, data, addr)
        _processDiscoverData(self, data, addr, options=None)
        _checkAndStopStreaming(self, stat)
        driverName() static
        getMasterDriverType() static
    """,
    "Iq2MasterDriver": """
        isduErrorsDef attr
        _isduTimeout attr
        Iq2MasterCommands class
        __init__(self, baseDrv, address, options, connect, numPorts)
        getMasterInfo(self, noLock=False)
        getStatusEventAvailable(self, port=None)
        getStatusPdInvalid(self, port)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readEvent(self, port=None, stat=None, timeout=0)
        readProcessData(self, ports, stat, noLock=False)
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteSioOutput(self, ports, stat)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        dataStorageCommand(self, port, cmd, iodd=None)
        getStreamingSpec(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        parseStreamProcessDataCmd(self, data, finish)
        streamProcessDataStopCmd(self)
        _readPortModes(self)
        _getNumPorts(self, options=None)
        _getStatusOd(self, stat, noLock=False)
        _getStatusPdOutSet(self, stat, noLock=False)
        _getStatus(self, stat, noLock=False)
        _getStatusEx(self, stat, noLock=False)
        _getStatusPdIn(self, stat, noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _isPortActive(self, port, noLock=False)
        _readParam(self, par, stat, noLock=False)
        _writeParam(self, par, val, stat)
        _iolCmd(self, cmd, data=b'', stat=None, noLock=False)
        _serviceModeCmd(self, cmd, data=b'')
        _iq2comm(self, ch, cmd, val=b'', stat=None, noLock=False)
        _iq2sendRcv(self, data, stat, noLock=False)
        _iq2sendRcvLock(self, data, stat)
        _parseRawEvent(ret, port, address, eventCounters) static
        _calc6bitChecksum(data) static
        __repr__(self)
        isMasterEventCode(code) static
        getMasterEventName(code, mode=None) static
        getMasterEventDef() static
        multiDataCapabilities() static
    """,
    "Iq2MasterDriver.Iq2MasterCommands": """
        __init__(self, master)
        powerControl(self, switch)
        setIsduCacheMode(self, mode)
        interferenceActivateInvalidMSeq(self, freq, itype=0)
        factoryReset(self)
        reboot(self)
    """,
    "Iq2IpMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        disableEventChecking(self)
        enableEventChecking(self)
        _hasData(self)
        _iq2sendRcvNoLock(self, data, stat)
        _iq2processEvent(self, port, ret, address, parseRawEvent, store=True)
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "Iq2Ip": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "Iq2UsbSerialBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        discover(self, address=None, options=None, match=None, info=None, noLock=False)
        discoveryBlink(self, target)
        driverName() static
        getMasterDriverType() static
    """,
    "Iq2UsbCommDriver": """
        __init__(self)
    """,
    "Iq2UsbSerialMasterDriver": """
        _errors attr
        __init__(self, baseDrv, address, options=None, connect=False)
        getLostDeviceInfo(self, port)
        _iq2processEvent(self, port, ret, address, parseRawEvent, store=True)
        _iq2sendRcvNoLock(self, data, stat, wait=0.0001)
        getDefaultEventCheckPeriod() static
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "Iq2UsbSerial": """
        setWriteProcessDataValid(self, pdValid)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "ZelvoBaseDriver": """
        discoveryBlink(self, target)
    """,
    "ZelvoIpCommDriver": """
        __init__(self)
    """,
    "ZelvoIpBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address, stat, noLock=False)
        _getMasterInfo(self, address, stat, options=None, noLock=False)
        discover(self, address=None, options=None, match=None)
        refreshOptions(self, options)
        _processDiscoverRet(self, data, addr)
        _readCmdStr(self, address, cmd, stat, noLock=False)
        _writeCmd(self, address, cmd, stat, value=b'', noLock=False)
        _writeCmdEx(self, address, cmd, stat, value=b'', noLock=False, rwIsdu=None, retries=None)
        _sendRcv(self, address, udp, stat, stopRet, rwIsdu, retries)
        _sendRcvNoLock(self, address, udp, stat, stopRet, rwIsdu, retries)
        _send(self, address, udp)
        _rcv(self, address, stat, stopRet, rwIsdu=None, readStream=False, retries=None)
        _processMasterEventsState(self, mode, code, instance, address, port)
        _processDiscoverData(self, data, addr, options=None)
        _checkAndStopStreaming(self, stat)
        driverName() static
        getMasterDriverType() static
    """,
    "ZelvoMasterDriver": """
        isduErrorsDef attr
        __init__(self, baseDrv, address, options, connect, numPorts)
        getStatusEventAvailable(self, port=None)
        getStatusPdInvalid(self, port)
        isWrongDevice(self, iodd)
        getPortMode(self, port, noLock=False)
        getPortConfig(self, port, noLock=False)
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=DS, iolVer=IOL, inspLevel=NOCHECK, vid=0, did=0, lastPort=True, noLock=False, check=True)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None)
        _getWrongDeviceInfo(self, port)
        getLostDeviceInfo(self, port)
        prepareMultiData(self, func, globalColl, *args)
        readMultiData(self, coll, globalColl)
        readEvent(self, port=None, stat=None, timeout=0)
        getWriteProcessData(self, ports, stat)
        readDigitalInput(self, ports, stat)
        writeDigitalOutput(self, ports, value, stat)
        getWriteDigitalOutput(self, ports, stat)
        readSioInput(self, ports, stat)
        writeSioOutput(self, ports, value, stat)
        getWriteSioOutput(self, ports, stat)
        getDataStorage(self, port, iodd=None)
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
        dataStorageCommand(self, port, cmd, iodd=None)
        getStreamingSpec(self)
        parseStreamProcessDataCmd(self, data, finish)
        _processMasterEventsState(self, mode, code, instance, address, port)
        _parseZelvoRawEvent(ret, port, address, eventCounters) static
        _readPortModes(self)
        _getNumPorts(self, options=None)
        _activatePorts(self, ports=None, options=None, noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DS, outBytes=32, checkConn=False, noLock=False)
        __repr__(self)
        isMasterEventCode(code) static
        getMasterEventName(code, mode=None) static
        getMasterEventDef() static
        multiDataCapabilities() static
        _processMasterZelvoEventsState(mode, code, instance, address, port, wrongDevice, lostDevice) static
        _genCmd(cmd, data=b'') static
        _checkCmdRet(ret, idx) static
        _processCmdRet(ret, idx) static
        _processIsduRet(data, index, subIdx, iodd) static
    """,
    "ZelvoIpMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        connect(self, options=None, check=False, activatePorts=True)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
        write(self, port, index, subIdx, data, stat, iodd=None)
        readProcessData(self, ports, stat, noLock=False)
        writeProcessData(self, ports, pdOut, stat)
        transferProcessData(self, ports, pdOut, stat)
        setWriteProcessDataValid(self, port, pdValid)
        getMasterInfo(self)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None)
        streamProcessDataStopCmd(self)
        getIoddMasterBridge(self)
        disableEventChecking(self)
        enableEventChecking(self)
        _startConnRefresh(self)
        _stopConnRefresh(self)
        _hasData(self)
        _checkRefreshConnection(self)
        _sendConnectCmd(self, noLock=False, timeout=None)
        _readCmdStr(self, cmd, stat, noLock=False)
        _writeCmd(self, cmd, stat, value=b'', noLock=False)
        _writeCmdEx(self, cmd, stat, value=b'', noLock=False, rwIsdu=None, retries=None)
        getStreamPdInterval() static
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "ZelvoIp": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        setWriteProcessDataValid(self, pdValid)
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
    "ZelvoBleBaseDriver": """
        RW_UUID attr
        R_PD_IN_UUID attr
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False) hybrid
        getMasterInfo(self, address, stat, noLock=False) hybrid
        discover(self, address=None, options=None, match=None)
        refreshOptions(self, options)
        _getMasterInfo(self, address, options=None, noLock=False) coroutine
        _processDiscoverAdv(self, adv)
        _checkAndStopStreaming(self, stat)
        isAsync() static
        driverName() static
        getMasterDriverType() static
    """,
    "ZelvoBleMasterDriver": """
        _processMasterEventsState attr
        __init__(self, baseDrv, address, options=None, connect=False)
        create(cls, baseDrv, address, options=None, connect=False) classcoro
        connect(self, options=None, check=False, activatePorts=True) hybrid
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False) hybrid
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False) hybrid
        write(self, port, index, subIdx, data, stat, iodd=None) hybrid
        readPage1(self, port, iodd=None, noneIfException=False, noLock=False) hybrid
        readProcessData(self, ports, stat, noLock=False) hybrid
        writeProcessData(self, ports, pdOut, stat) hybrid
        transferProcessData(self, ports, pdOut, stat) hybrid
        setWriteProcessDataValid(self, port, pdValid) hybrid
        getMasterInfo(self) hybrid
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None) hybrid
        streamProcessDataStopCmd(self) hybrid
        disableEventChecking(self)
        enableEventChecking(self)
        _hasData(self)
        _pdHandler(self, characteristic, data)
        _rwHandler(self, characteristic, data)
        _readCmdStr(self, cmd, stat) coroutine
        _writeCmd(self, cmd, stat, value=b'') coroutine
        _writeCmdEx(self, cmd, stat, value=b'') coroutine
        _devDisconnectedCb(self, client)
        _initAfterConnect(self, client) coroutine
        _cleanupBeforeDisonnect(self, client) coroutine
        getMinEventCheckPeriod() static
        driverName() static
        getBaseDriverType() static
        getDriverType() static
    """,
    "ZelvoBle": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None) hybrid
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None) hybrid
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True) hybrid
        readProcessData(self) hybrid
        writeProcessData(self, pdOut) hybrid
        transferProcessData(self, pdOut) hybrid
        setWriteProcessDataValid(self, pdValid) hybrid
        readEvent(self) hybrid
        _updateTimeout(self, minTimeout)
        __repr__(self)
        getBaseDriverType() static
        getMasterDriverType() static
    """,
}

# qualified name: (bases, docstring)
CLASSES = {
    "TmgMasterDriver": (("CommonMasterDriver",), 'TMG master communication driver.'),
    "TmgMasterDriver.PortCommand": (("IntEnum",), 'Commands which are used to switch the actual state of a port via the\n        function SM_SetCommand.\n        Note that not all state changes are allowed at any time'),
    "TmgCommDriver": ((), 'TMG communication driver.'),
    "TmgIpCommDriver": (("TmgCommDriver", "IpCommDriver"), None),
    "TmgIpBaseDriver": (("HttpBaseDriver", "UdpBaseDriver", "TmgIpCommDriver"), 'TMG IP base driver.'),
    "TmgIpMasterDriver": (("IpMasterDriver", "TmgMasterDriver"), 'TMG IP master.'),
    "TmgIpMasterDriver.TmgIpMasterCommands": (("IoddMasterDriver.IpMasterCommands",), 'VAV-OD master commands.'),
    "BalluffMasterDriver": (("TmgIpMasterDriver",), 'Balluff webserver master.'),
    "BalluffMasterDriver.BalluffMasterCommandsV1": (("TmgIpMasterDriver.TmgIpMasterCommands",), 'Balluff V1 master commands additionally to the VAV-OD master commands.'),
    "BalluffMasterDriver.BalluffMasterCommandsV2": (("BalluffMasterCommandsV1",), 'Balluff V2 master commands additionally to V1.'),
    "TmgIp": (("CommonDrv",), 'TMG IP driver.'),
    "RestCommDriver": ((), 'REST API communication driver.'),
    "RestCommDriver.PortStatus": (("DrvEnum",), 'Port status'),
    "RestBaseDriver": ((), 'Rest API base driver.'),
    "RestIpCommDriver": (("RestCommDriver", "IpCommDriver"), 'REST API IP comm driver.'),
    "RestIpBaseDriver": (("HttpBaseDriver", "RestBaseDriver", "RestIpCommDriver"), 'Rest API IP base driver.'),
    "RestMasterDriver": (("CommonMasterDriver",), 'REST API master communication driver.'),
    "RestMasterDriver.RestMasterCommands": (("IoddMasterDriver.IpMasterCommands",), 'REST API master commands'),
    "RestMasterDriver.BalluffRestMasterCommands": (("RestMasterCommands",), 'Balluff specific REST API master commands'),
    "RestMasterDriver.SickRestMasterCommands": (("RestMasterCommands",), 'Sick specific REST API master commands'),
    "RestIpMasterDriver": (("IpMasterDriver", "RestMasterDriver"), 'REST API IP master.'),
    "RestIp": (("CommonDrv",), 'REST API IP driver.'),
    "IfmCommDriver": ((), 'ifm communication driver.'),
    "IfmCommDriver.Duration": (("DrvStrEnum",), 'Value or notifiction duration.\nLIFETIME: Value remains valid even after restart of the device\nUPTIME: Value is saved until the next restart of the device\nONCE: Notifiction only: send only one notification, user must\n      unsubscribe immediately'),
    "IfmCommDriver.PortStatus": (("DrvEnum",), 'Port status'),
    "IfmBaseDriver": ((), 'ifm base driver.'),
    "IfmIpCommDriver": (("IfmCommDriver", "IpCommDriver"), 'ifm IP comm driver.'),
    "IfmIpBaseDriver": (("HttpBaseDriver", "TcpListenerBaseDriver", "IfmBaseDriver", "IfmIpCommDriver"), 'ifm IP base driver.'),
    "IfmMasterDriver": (("CommonMasterDriver",), 'ifm master communication driver.'),
    "IfmMasterDriver.IfmMasterCommands": (("IoddMasterDriver.IpMasterCommands",), 'ifm master commands.\n\n    .. versionadded:: 1.6.6'),
    "IfmIpMasterDriver": (("IpMasterDriver", "IfmMasterDriver"), 'ifm IP master.'),
    "IfmIp": (("CommonDrv",), 'ifm IP driver.'),
    "TmgUsbSerialBaseDriver": (("SerialBaseDriver",), 'TMG USB base driver.'),
    "TmgUsbCommDriver": (("UsbCommDriver", "TmgCommDriver"), 'TMG USB comm driver.'),
    "TmgUsbSerialMasterDriver": (("UsbSerialMasterDriver", "TmgUsbCommDriver", "TmgMasterDriver"), 'TMG USB master driver.'),
    "TmgUsbSerialMasterDriver.TmgUsbMasterCommands": (("Pellisk.MasterCommands",), 'TMG-USB master commands.'),
    "TmgUsbSerialMasterDriver.SensorStatus": (("IntEnum",), 'Sensor Status'),
    "TmgUsbSerial": (("UsbSerial",), 'TMG USB IO-Link driver.'),
    "IfmUsbSerialBaseDriver": (("SerialBaseDriver", "IfmBaseDriver"), 'ifm USB base driver.'),
    "IfmUsbCommDriver": (("UsbCommDriver", "IfmCommDriver"), 'ifm USB comm driver.'),
    "IfmUsbSerialMasterDriver": (("UsbSerialMasterDriver", "IfmMasterDriver", "IfmUsbCommDriver"), 'ifm USB master driver.'),
    "IfmUsbSerial": (("UsbSerial",), 'ifm USB IO-Link driver.'),
    "TurckIpBaseDriver": (("HttpBaseDriver", "UdpBaseDriver", "IpCommDriver"), 'Turck IP base driver.'),
    "TurckIpMasterDriver": (("TcpMasterDriver", "CommonMasterDriver"), 'Turck IP master.'),
    "TurckIpMasterDriver.TurckMasterCommands": (("IoddMasterDriver.IpMasterCommands",), 'Turck master commands.\n\n    .. versionadded:: 1.7.0'),
    "TurckIp": (("CommonDrv",), 'Turck IP driver.'),
    "Iq2CommDriver": ((), 'IQ2 communication driver.'),
    "Iq2CommDriver.PortStatus": (("DrvEnum",), 'Port status'),
    "Iq2BaseDriver": ((), 'IQ2 base driver.'),
    "Iq2IpCommDriver": (("Iq2CommDriver", "IpCommDriver"), 'IQ2 IP comm driver.'),
    "Iq2IpBaseDriver": (("UdpBaseDriver", "IoddBaseDriver", "Iq2BaseDriver", "Iq2IpCommDriver"), 'IQ2 IP base driver.'),
    "Iq2MasterDriver": (("CommonMasterDriver",), 'IQ2 master communication driver.'),
    "Iq2MasterDriver.Iq2MasterCommands": (("IoddMasterDriver.IpMasterCommands",), 'IQ2 master commands'),
    "Iq2IpMasterDriver": (("TcpMasterDriver", "Iq2MasterDriver"), 'IQ2 IP master.'),
    "Iq2Ip": (("CommonDrv",), 'IQ2 IP driver.'),
    "Iq2UsbSerialBaseDriver": (("SerialBaseDriver", "Iq2BaseDriver"), 'IQ2 USB base driver.'),
    "Iq2UsbCommDriver": (("UsbCommDriver", "Iq2CommDriver"), 'IQ2 USB comm driver.'),
    "Iq2UsbSerialMasterDriver": (("UsbSerialMasterDriver", "Iq2MasterDriver", "Iq2UsbCommDriver"), 'IQ2 USB master driver.'),
    "Iq2UsbSerial": (("UsbSerial",), 'IQ2 USB IO-Link driver.'),
    "ZelvoBaseDriver": ((), 'Zelvo base driver.'),
    "ZelvoIpCommDriver": (("IpCommDriver",), 'Zelvo IP comm driver.'),
    "ZelvoIpBaseDriver": (("ZelvoBaseDriver", "UdpBaseDriver", "IoddBaseDriver", "ZelvoIpCommDriver"), 'Zelvo IP base driver.'),
    "ZelvoMasterDriver": (("CommonMasterDriver",), 'Zelvo master communication driver.'),
    "ZelvoIpMasterDriver": (("IpMasterDriver", "ZelvoMasterDriver"), 'Zelvo IP master.'),
    "ZelvoIp": (("CommonDrv",), 'Zelvo IP driver.'),
    "ZelvoBleBaseDriver": (("ZelvoBaseDriver", "BleBaseDriver"), 'Zelvo Bluetooth LE base driver.'),
    "ZelvoBleMasterDriver": (("BleMasterDriver", "UsbCommDriver", "ZelvoMasterDriver"), 'Zelvo Bluetooth LE master.'),
    "ZelvoBle": (("CommonDrv",), 'Zelvo Bluetooth LE driver.'),
}

MEMBER_DOCS = {
    "TmgUsbSerialMasterDriver.TmgUsbMasterCommands.setTransparentMode": (
        "Not supported yet.\n\nSwitches the USB master into transparent mode and returns at the end of the start sequence. No other operation may be used afterwards: the master and its active devices are disconnected, and another program opens the virtual serial port as usual."),
    "RestCommDriver._getTlg": 'Request data and return result',
    "RestIpBaseDriver.driverName": 'Returns driver name',
    "RestMasterDriver._setTlgValueStr": 'Set new value',
    "RestMasterDriver._setTlgValue": 'Set new value',
    "RestMasterDriver._getTlg": 'Request data and return result',
    "RestMasterDriver._getTlgWithNoneCode": 'Return data or None if code is noneCode',
    "RestMasterDriver.__repr__": 'Returns the object data in JSON format',
    "RestMasterDriver.RestMasterCommands.configNames": 'Configure master description tags.',
    "RestMasterDriver.RestMasterCommands.getTreeInfo": 'Get REST API information and version (string)',
    "RestMasterDriver.RestMasterCommands.getTree": 'Get REST parameter/command tree',
    "RestMasterDriver.RestMasterCommands.getTreeTags": 'Get REST API tags',
    "RestMasterDriver.RestMasterCommands.helpTree": 'Help for REST parameters/commands tree access',
    "RestMasterDriver.RestMasterCommands.getValue": 'Get parameter value',
    "RestMasterDriver.RestMasterCommands.setValue": 'Set parameter value',
    "RestMasterDriver.RestMasterCommands.execService": 'Execute a service (request mode post or delete)',
    "RestMasterDriver.RestMasterCommands.reboot": 'Reboot the Gateway including all Masters',
    "RestMasterDriver.RestMasterCommands.reset": 'Reset the Gateway including all Masters',
    "RestMasterDriver.BalluffRestMasterCommands.login": 'Login to the master (needed before changes to the system)',
    "RestMasterDriver.SickRestMasterCommands.findMe": 'Find me: Effects blinking of LED for finding',
    "RestMasterDriver.SickRestMasterCommands.getPortOwner": 'Get port owner',
    "RestMasterDriver.SickRestMasterCommands.setPortOwner": 'Set port owner',
    "RestMasterDriver.SickRestMasterCommands.getDataValue": 'Get data parameter value',
    "RestMasterDriver.SickRestMasterCommands.setDataValue": 'Set data parameter value',
    "RestIp.__repr__": 'Returns the object data in JSON format',
    "IfmCommDriver._getTlg": 'Request data and return result',
    "IfmIpBaseDriver.driverName": 'Returns driver name',
    "IfmIpBaseDriver._getError": 'Get error text',
    "IfmIpBaseDriver._getErrorDescription": 'Get error description',
    "TurckIpBaseDriver._reflectbitorder": ' Reflects the bit order of the given value according to the given bit width.\n\n        Args:\n            width (int): bit width\n            value (int): value to reflect\n        ',
    "TurckIpBaseDriver.driverName": 'Returns driver name',
    "TurckIpMasterDriver.__repr__": 'Returns the object data in JSON format',
    "TurckIpMasterDriver.TurckMasterCommands.configNames": 'Configure master description.',
    "TurckIpMasterDriver.TurckMasterCommands.getStatistics": 'Get port statistics',
    "TurckIpMasterDriver.TurckMasterCommands.getDiagnostics": 'Get port diagnostics',
    "TurckIp.__repr__": 'Returns the object data in JSON format',
    "Iq2MasterDriver.__repr__": 'Returns the object data in JSON format',
    "Iq2MasterDriver.Iq2MasterCommands.powerControl": 'Power supply control',
    "Iq2MasterDriver.Iq2MasterCommands.setIsduCacheMode": 'Set ISDU cache mode',
    "Iq2MasterDriver.Iq2MasterCommands.interferenceActivateInvalidMSeq": 'Activate invalid M-SEQ',
    "Iq2Ip.__repr__": 'Returns the object data in JSON format',
    "ZelvoBleBaseDriver.isAsync": 'Return True, iff async driver',
    "ZelvoBleMasterDriver.create": 'The correct way to init + connect.',
    # The families' discovery, in the project's own words.
    "TmgUsbSerialBaseDriver.discover": (
        'Find TMG masters on the serial ports of USB vendor ID 0x2843 (the port named by '
        "address, else every one) and read each one's master info; match keeps a USB serial "
        'number ("serial") or product ID ("usbpid"); options: addrCheck (true: an IP address '
        'finds none). One address found: its IoddMasterBridge, else a list.'),
    "TmgIpBaseDriver.discover": (
        'Find VAV-OD and Balluff masters with the TMG discovery datagram to UDP port 1999: sent'
        " to address, else to the broadcast address of each host interface (the driver's "
        'options interfaces and netmask), in discoverRetries rounds; options: addrCheck (true: '
        'address must be an IPv4 address text). One address found: its IoddMasterBridge, else a'
        ' list.'),
    "IfmUsbSerialBaseDriver.discover": (
        'Find ifm masters on the serial ports of USB vendor ID 0x2630, product ID 0x1060 (the '
        "port named by address, else every one) and read each one's master info; match keeps a "
        'USB serial number ("serial"); options: addrCheck (true: an IP address finds none). One'
        ' address found: its IoddMasterBridge, else a list.'),
    "IfmIpBaseDriver.discover": (
        'Find ifm masters by HTTP: the master info of address, else of each address of the host'
        " interfaces' networks (up to 512 addresses each) that answers an ICMP echo and whose "
        'MAC address starts with 00:02:01; options: addrCheck (true: address must be an IPv4 '
        'address text). One address found: its IoddMasterBridge, else a list.'),
    "TurckIpBaseDriver.discover": (
        'Find Turck masters with the Turck discovery datagram to UDP port 58553: to the master '
        'at address by its MAC address (the option mac, else the one looked up for address; '
        'none found: an empty list), else broadcast on the host interfaces; options: mac, '
        'addrCheck (true: address must be an IPv4 address text). One address found: its '
        'IoddMasterBridge, else a list.'),
    "TurckIpBaseDriver.discoverHttp": (
        "Find Turck masters by a scan of the host interfaces' networks: each address that "
        'answers an ICMP echo and whose MAC address starts with 00:07:46 is asked for its '
        'master info (address alone when given).'),
    "TurckIpBaseDriver.discoverUdp": (
        "discover with the master's MAC address given as mac."),
    "Iq2IpBaseDriver.discover": (
        'Find IQ2 masters with the IQ2 discovery query to UDP port 30718: sent to address, else'
        " to the broadcast address of each host interface (the driver's options interfaces and "
        'netmask), in 3 rounds; options: addrCheck (true: address must be an IPv4 address '
        'text). One address found: its IoddMasterBridge, else a list.'),
    "Iq2UsbSerialBaseDriver.discover": (
        'Find IQ2 masters on the serial ports of every USB vendor but TMG (0x2843) and ifm '
        "(0x2630) (the port named by address, else every one), asking each for an IQ2 master's "
        'info; match keeps a USB serial number ("serial") or product ID ("usbpid"); options: '
        'addrCheck (true: an IP address finds none). One address found: its IoddMasterBridge, '
        'else a list.'),
    "ZelvoIpBaseDriver.discover": (
        'Find Zelvo masters with the Zelvo discovery datagram to UDP port 5010: sent to '
        "address, else to the broadcast address of each host interface (the driver's options "
        'interfaces and netmask), in discoverRetries rounds; options: addrCheck (true: address '
        'must be an IPv4 address text). One address found: its IoddMasterBridge, else a list.'),
    "ZelvoBleBaseDriver.discover": (
        "Find Zelvo masters over Bluetooth LE and read each one's master info: the master at "
        'address, else those a scan of discoverTimeout seconds finds advertising the Zelvo '
        'service (match: the start of their address). One address found: its IoddMasterBridge, '
        "else a list. Not from the shared loop's thread (await _bleDiscover there)."),
}

# Resolution orders the bases must give (object left out).
MRO = {
    "TmgIpBaseDriver": "TmgIpBaseDriver HttpBaseDriver UdpBaseDriver EthBaseDriver IoddBaseDriver "
                       "TmgIpCommDriver TmgCommDriver IpCommDriver CommDriver",
    "TmgIpMasterDriver": "TmgIpMasterDriver IpMasterDriver TmgMasterDriver CommonMasterDriver "
                         "IoddMasterDriver",
    "BalluffMasterDriver": "BalluffMasterDriver TmgIpMasterDriver IpMasterDriver TmgMasterDriver "
                           "CommonMasterDriver IoddMasterDriver",
    "TmgIpMasterDriver.TmgIpMasterCommands": "TmgIpMasterCommands IpMasterCommands MasterCommands",
    "TmgIp": "TmgIp CommonDrv Korrin",
    "RestIpCommDriver": "RestIpCommDriver RestCommDriver IpCommDriver CommDriver",
    "RestIpBaseDriver": "RestIpBaseDriver HttpBaseDriver EthBaseDriver IoddBaseDriver RestBaseDriver "
                        "RestIpCommDriver RestCommDriver IpCommDriver CommDriver",
    "RestIpMasterDriver": "RestIpMasterDriver IpMasterDriver RestMasterDriver CommonMasterDriver "
                          "IoddMasterDriver",
    "RestIp": "RestIp CommonDrv Korrin",
    "IfmIpCommDriver": "IfmIpCommDriver IfmCommDriver IpCommDriver CommDriver",
    "IfmIpBaseDriver": "IfmIpBaseDriver HttpBaseDriver EthBaseDriver TcpListenerBaseDriver "
                       "IoddBaseDriver IfmBaseDriver IfmIpCommDriver IfmCommDriver IpCommDriver "
                       "CommDriver",
    "IfmIpMasterDriver": "IfmIpMasterDriver IpMasterDriver IfmMasterDriver CommonMasterDriver "
                         "IoddMasterDriver",
    "TmgUsbSerialBaseDriver": "TmgUsbSerialBaseDriver SerialBaseDriver IoddBaseDriver",
    "TmgUsbCommDriver": "TmgUsbCommDriver UsbCommDriver CommDriver TmgCommDriver",
    "TmgUsbSerialMasterDriver": "TmgUsbSerialMasterDriver UsbSerialMasterDriver TmgUsbCommDriver "
                                "UsbCommDriver CommDriver TmgCommDriver TmgMasterDriver "
                                "CommonMasterDriver IoddMasterDriver",
    "TmgUsbSerial": "TmgUsbSerial UsbSerial CommonDrv Korrin",
    "IfmUsbSerialBaseDriver": "IfmUsbSerialBaseDriver SerialBaseDriver IoddBaseDriver IfmBaseDriver",
    "IfmUsbCommDriver": "IfmUsbCommDriver UsbCommDriver CommDriver IfmCommDriver",
    "IfmUsbSerialMasterDriver": "IfmUsbSerialMasterDriver UsbSerialMasterDriver IfmMasterDriver "
                                "CommonMasterDriver IoddMasterDriver IfmUsbCommDriver UsbCommDriver "
                                "CommDriver IfmCommDriver",
    "IfmUsbSerial": "IfmUsbSerial UsbSerial CommonDrv Korrin",
    "TurckIpBaseDriver": "TurckIpBaseDriver HttpBaseDriver UdpBaseDriver EthBaseDriver "
                         "IoddBaseDriver IpCommDriver CommDriver",
    "TurckIpMasterDriver": "TurckIpMasterDriver TcpMasterDriver IpMasterDriver CommonMasterDriver "
                           "IoddMasterDriver",
    "TurckIpMasterDriver.TurckMasterCommands": "TurckMasterCommands IpMasterCommands MasterCommands",
    "TurckIp": "TurckIp CommonDrv Korrin",
    "Iq2IpBaseDriver": "Iq2IpBaseDriver UdpBaseDriver EthBaseDriver IoddBaseDriver Iq2BaseDriver "
                       "Iq2IpCommDriver Iq2CommDriver IpCommDriver CommDriver",
    "Iq2IpMasterDriver": "Iq2IpMasterDriver TcpMasterDriver IpMasterDriver Iq2MasterDriver "
                         "CommonMasterDriver IoddMasterDriver",
    "Iq2UsbSerialMasterDriver": "Iq2UsbSerialMasterDriver UsbSerialMasterDriver Iq2MasterDriver "
                                "CommonMasterDriver IoddMasterDriver Iq2UsbCommDriver UsbCommDriver "
                                "CommDriver Iq2CommDriver",
    "ZelvoIpBaseDriver": "ZelvoIpBaseDriver ZelvoBaseDriver UdpBaseDriver EthBaseDriver "
                         "IoddBaseDriver ZelvoIpCommDriver IpCommDriver CommDriver",
    "ZelvoIpMasterDriver": "ZelvoIpMasterDriver IpMasterDriver ZelvoMasterDriver "
                           "CommonMasterDriver IoddMasterDriver",
    "ZelvoBleBaseDriver": "ZelvoBleBaseDriver ZelvoBaseDriver BleBaseDriver IoddBaseDriver",
    "ZelvoBleMasterDriver": "ZelvoBleMasterDriver BleMasterDriver UsbCommDriver CommDriver "
                            "ZelvoMasterDriver CommonMasterDriver IoddMasterDriver",
}

# The class whose own definition an inherited name resolves to.
OWNERS = [
    ("TmgIpBaseDriver", "exist", "EthBaseDriver"),
    ("TmgIpMasterDriver", "hasConnectionError getLostDeviceInfo _getWrongDeviceInfo "
                          "clearStreamBuffer getStreamBuffer clearStatus", "IpMasterDriver"),
    ("BalluffMasterDriver", "connect getDataStorage _processTMG", "TmgIpMasterDriver"),
    ("BalluffMasterDriver", "TmgIpMasterCommands", "TmgIpMasterDriver"),
    ("TmgIp", "driverName", "Korrin"),
    ("TmgIp", "readProcessData hasIolink", "CommonDrv"),
    ("RestIpBaseDriver", "_checkUpdateEvents", "RestCommDriver"),
    ("RestIpMasterDriver", "getStreamBuffer hasConnectionError", "IpMasterDriver"),
    ("IfmIpCommDriver", "_checkUpdateEvents", "IfmCommDriver"),
    ("IfmIpBaseDriver", "_checkUpdateEvents", "IfmCommDriver"),
    ("IfmIpBaseDriver", "_getTlg _getTlgValue _sendRcv", "IfmIpBaseDriver"),
    ("IfmIpBaseDriver", "_getTree _getSubscribedPorts", "IfmBaseDriver"),
    ("IfmIpBaseDriver", "exist", "EthBaseDriver"),
    ("IfmIpMasterDriver", "getStreamBuffer hasConnectionError getLostDeviceInfo clearStatus",
     "IpMasterDriver"),
    ("IfmIpMasterDriver", "writeMultiData", "IoddMasterDriver"),
    ("TmgUsbSerialMasterDriver", "getStreamBuffer clearStreamBuffer", "UsbCommDriver"),
    ("TmgUsbSerialMasterDriver", "connect reconnect hasConnectionError enableEventChecking",
     "UsbSerialMasterDriver"),
    ("TmgUsbSerialMasterDriver", "readProcessData", "TmgMasterDriver"),
    ("IfmUsbSerialMasterDriver", "getStreamBuffer clearStreamBuffer", "IoddMasterDriver"),
    ("IfmUsbSerialMasterDriver", "IfmMasterCommands", "IfmMasterDriver"),
    ("TurckIpBaseDriver", "_reqHttp close", "TurckIpBaseDriver"),
    ("TurckIpMasterDriver", "connected tcpReconnect", "TcpMasterDriver"),
    ("Iq2IpMasterDriver", "connect connected tcpReconnect", "TcpMasterDriver"),
    ("Iq2IpMasterDriver", "getLostDeviceInfo getStreamBuffer", "IpMasterDriver"),
    ("Iq2UsbSerialMasterDriver", "connect reconnect enableEventChecking", "UsbSerialMasterDriver"),
    ("Iq2UsbSerialMasterDriver", "isduErrorsDef Iq2MasterCommands", "Iq2MasterDriver"),
    ("Iq2UsbSerialMasterDriver", "PortStatus", "Iq2CommDriver"),
    ("ZelvoIpBaseDriver", "discoveryBlink", "ZelvoBaseDriver"),
    ("ZelvoIpBaseDriver", "close", "UdpBaseDriver"),
    ("ZelvoIpBaseDriver", "exist", "EthBaseDriver"),
    ("ZelvoIpBaseDriver", "_processEvent", "IpCommDriver"),
    ("ZelvoIpMasterDriver", "getLostDeviceInfo _getWrongDeviceInfo clearStatus", "IpMasterDriver"),
    ("ZelvoIp", "hasIolink readProcessData getWriteProcessData", "CommonDrv"),
    ("ZelvoBleBaseDriver", "discoveryBlink", "ZelvoBaseDriver"),
    ("ZelvoBleBaseDriver", "close exist", "BleBaseDriver"),
    ("ZelvoBleMasterDriver", "reconnect hasConnectionError", "BleMasterDriver"),
    ("ZelvoBleMasterDriver", "clearStreamBuffer getStreamBuffer _processEvent", "UsbCommDriver"),
    ("ZelvoBleMasterDriver", "getLostDeviceInfo _getWrongDeviceInfo getPortMode",
     "ZelvoMasterDriver"),
    ("ZelvoBleMasterDriver", "getIoddMasterBridge", "CommonMasterDriver"),
    ("ZelvoBle", "hasIolink getWriteProcessData", "CommonDrv"),
]

# Public command names a command set offers (MasterCommands collects them).
COMMANDS = {
    "TmgIpMasterDriver.TmgIpMasterCommands": "discoveryBlink factoryReset setRTC",
    "BalluffMasterDriver.BalluffMasterCommandsV1":
        "clearLog configNames discoveryBlink factoryReset getLog getStatus login logout reboot "
        "setRTC",
    "BalluffMasterDriver.BalluffMasterCommandsV2":
        "clearLog configNames discoveryBlink factoryReset getLog getRTC getStatus login logout "
        "reboot setRTC",
    "RestMasterDriver.BalluffRestMasterCommands":
        "configNames discoveryBlink execService getTree getTreeInfo getTreeTags getValue helpTree "
        "login reboot reset setValue",
    "RestMasterDriver.SickRestMasterCommands":
        "configNames discoveryBlink execService findMe getDataValue getPortOwner getTree "
        "getTreeInfo getTreeTags getValue helpTree reboot reset setDataValue setPortOwner setValue",
    "IfmMasterDriver.IfmMasterCommands":
        "configNames discoveryBlink execTreeService factoryReset getAccessRights "
        "getFieldbusSetup getIotSecurity getIotSetup getPortPowerControl getStatus "
        "getTimerSubscriptionInfo getTree getTreeValue getTreeValueRaw helpTree reboot "
        "setAccessRights setTreeValue unsubscribeTimer",
    "TurckIpMasterDriver.TurckMasterCommands":
        "configNames discoveryBlink getDiagnostics getStatistics",
    "Iq2MasterDriver.Iq2MasterCommands":
        "discoveryBlink factoryReset interferenceActivateInvalidMSeq powerControl reboot "
        "setIsduCacheMode",
    "TmgUsbSerialMasterDriver.TmgUsbMasterCommands": "setTransparentMode",
}

ENUMS = {
    "TmgMasterDriver.PortCommand", "RestCommDriver.PortStatus", "IfmCommDriver.Duration",
    "IfmCommDriver.PortStatus", "TmgUsbSerialMasterDriver.SensorStatus", "Iq2CommDriver.PortStatus",
}
CLASS_DICT_EXTRAS = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"}


def klass(qualname):
    obj = K
    for part in qualname.split("."):
        obj = getattr(obj, part)
    return obj


def parse(table):
    rows = []
    for line in table.strip().splitlines():
        line = line.strip()
        if "(" in line:
            name, rest = line.split("(", 1)
            params, _, kinds = rest.rpartition(")")
            rows.append((name, params, set(kinds.split())))
        else:
            name, kind = line.split()
            rows.append((name, None, {kind}))
    return rows


def function_of(value):
    """The function behind a class member: unwraps static, class and hybrid methods."""
    if isinstance(value, (staticmethod, classmethod)):
        value = value.__func__
    return getattr(value, "__wrapped__", value)


def expected_signature(params):
    ns = {"DS": DS, "IOL": IOL, "NOCHECK": NOCHECK}
    return str(inspect.signature(eval(f"lambda {params}: None", ns)))


def member_problems(cls, name, params, kinds):
    value = vars(klass(cls))[name]
    problems = []
    if isinstance(value, staticmethod) != ("static" in kinds):
        problems.append(f"{name}: static")
    if isinstance(value, classmethod) != ("classcoro" in kinds):
        problems.append(f"{name}: classmethod")
    fn = function_of(value)
    if str(inspect.signature(fn)) != expected_signature(params):
        problems.append(f"{name}: {inspect.signature(fn)} != {expected_signature(params)}")
    if (fn.__module__, fn.__qualname__) != ("velmora.base._Korrin", f"{cls}.{name}"):
        problems.append(f"{name}: {fn.__module__}, {fn.__qualname__}")
    coroutine = bool(kinds & {"coroutine", "classcoro", "hybrid"})
    if asyncio.iscoroutinefunction(fn) != coroutine:
        problems.append(f"{name}: coroutine function")
    hybrid = not isinstance(value, (staticmethod, classmethod)) and hasattr(value, "__wrapped__")
    if hybrid != ("hybrid" in kinds):
        problems.append(f"{name}: hybrid")
    if fn.__doc__ != MEMBER_DOCS.get(f"{cls}.{name}"):
        problems.append(f"{name}: docstring {fn.__doc__!r}")
    return problems


def base_named(cls, name):
    """A base as the table names it: a class nested earlier in the same body, else a name
    of _Korrin (its own classes and those it takes from the lower modules)."""
    outer = cls.rpartition(".")[0]
    if outer and name in vars(klass(outer)):
        return vars(klass(outer))[name]
    return klass(name)


@pytest.mark.parametrize("cls", list(CLASSES))
def test_class_bases_module_names_and_docstring(cls):
    k = klass(cls)
    bases, doc = CLASSES[cls]
    assert k.__bases__ == (tuple(base_named(cls, b) for b in bases) or (object,))
    assert (k.__module__, k.__qualname__, k.__name__) == (
        "velmora.base._Korrin", cls, cls.rpartition(".")[2])
    assert k.__doc__ == doc


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_members_in_definition_order(cls):
    names = [row[0] for row in parse(MEMBERS[cls])]
    own = [n for n in vars(klass(cls)) if n not in CLASS_DICT_EXTRAS]
    if cls in ENUMS:  # only the methods declared here, not the enum machinery
        fns = {n: function_of(vars(klass(cls))[n]) for n in own}
        own = [n for n in own if callable(fns[n])
               and getattr(fns[n], "__module__", None) == "velmora.base._Korrin"]
    assert own == names


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_member_kinds_signatures_and_docstrings(cls):
    rows = [row for row in parse(MEMBERS[cls]) if row[1] is not None]
    assert [p for row in rows for p in member_problems(cls, *row)] == []


def test_nested_classes_are_attributes_of_their_class_only():
    nested = [q for q in CLASSES if "." in q]
    assert len(nested) == 16 and len(CLASSES) == 68
    for q in nested:
        outer, name = q.split(".")
        assert vars(klass(outer))[name] is klass(q)
        assert not hasattr(K, name)
    # reached through subclasses as well
    assert K.BalluffMasterDriver.TmgIpMasterCommands is K.TmgIpMasterDriver.TmgIpMasterCommands
    assert K.Iq2UsbSerialMasterDriver.PortStatus is K.Iq2CommDriver.PortStatus


@pytest.mark.parametrize("cls", list(MRO))
def test_resolution_order(cls):
    names = [c.__name__ for c in klass(cls).__mro__ if c is not object]
    assert names == MRO[cls].split()


@pytest.mark.parametrize("cls, names, owner", OWNERS)
def test_inherited_members_resolve_to_their_owner(cls, names, owner):
    for name in names.split():
        found = next(c for c in klass(cls).__mro__ if name in vars(c))
        assert found.__name__ == owner, name


def test_zelvo_ble_master_takes_the_zelvo_master_event_state():
    own = vars(K.ZelvoBleMasterDriver)["_processMasterEventsState"]
    assert own is vars(K.ZelvoMasterDriver)["_processMasterEventsState"]
    assert own.__qualname__ == "ZelvoMasterDriver._processMasterEventsState"
    # the order alone would give the abstract hook of CommDriver
    mro = K.ZelvoBleMasterDriver.__mro__
    assert mro.index(KB.CommDriver) < mro.index(K.ZelvoMasterDriver)
    assert "_processMasterEventsState" in vars(KB.CommDriver)


@pytest.mark.parametrize("cls", list(COMMANDS))
def test_command_sets_offer_their_public_operations(cls):
    commands = object.__new__(klass(cls))
    P.MasterCommands.__init__(commands, None)
    assert sorted(commands.getNames()) == sorted(COMMANDS[cls].split())


def test_defaults_are_made_once_per_class():
    sig = inspect.signature
    tmg = sig(K.TmgMasterDriver.setPortConfig).parameters
    assert tmg["dsCfg"].default is DS and tmg["iolVer"].default is IOL
    assert tmg["inspLevel"].default is NOCHECK
    ifm = K.IfmMasterDriver
    assert sig(ifm.getDeviceInfo).parameters["identIndexes"].default == range(16, 25)
    assert list(sig(ifm.getDeviceInfo).parameters["identIndexes"].default) == list(range(16, 25))
    first = K.TmgMasterDriver.getDeviceInfo.__defaults__[1]
    assert first is K.TmgMasterDriver.getDeviceInfo.__defaults__[1]
    turck = sig(K.TurckIpMasterDriver.readAllPDin).parameters["idx"].default
    assert turck == b"\x37" and sig(K.TurckIpMasterDriver.readProcessData).parameters[
        "idx"].default == b"\x07"


def all_members():
    for cls, table in MEMBERS.items():
        for name, params, kinds in parse(table):
            if params is not None:
                yield cls, name, params, kinds


def call_with_placeholders(cls, name, params, kinds):
    """Calls the member with None for every required argument; returns the exception."""
    value = vars(klass(cls))[name]
    fn = function_of(value)
    required = [p for p in inspect.signature(fn).parameters.values()
                if p.default is p.empty and p.kind == p.POSITIONAL_OR_KEYWORD]
    args = [None] * len(required)
    if "classcoro" in kinds:
        args[0] = klass(cls)
    try:
        result = fn(*args)
        if inspect.iscoroutine(result):
            asyncio.run(result)
    except Exception as exc:  # noqa: BLE001 - any failure is inspected by the caller
        return exc
    return None


IFM_NO_HW_STREAMING = {("IfmMasterDriver", "parseStreamProcessDataCmd"),
                       ("IfmMasterDriver", "streamProcessDataStopCmd")}


def test_every_member_has_its_body():
    """Every vendor family is built: only abstract members and the operations a family
    never offers are left without a body."""
    left = []
    for cls, name, params, kinds in all_members():
        exc = call_with_placeholders(cls, name, params, kinds)
        if "abstract" in kinds:
            assert type(exc) is P.NotImplementedAbstract, (cls, name)
            assert str(exc) == "Abstract not implemented"
            continue
        if not isinstance(exc, P.NotImplementedYet):
            continue
        if (cls, name) == ("ZelvoMasterDriver", "readEvent"):
            assert str(exc) == "Not implemented yet"  # the family never reads events this way
            continue
        if (cls, name) in IFM_NO_HW_STREAMING:
            assert str(exc) == "Not implemented yet"  # ifm USB masters stream by timed sampling
            continue
        left.append((cls, name, str(exc)))
    assert left == []
