"""Declarations of the _KorrinBase classes: bases, docstrings, class data, and every
member in definition order with its kind and signature."""

import asyncio
import inspect

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

# name(signature) [kind...] per member, in definition order. Kinds: static,
# classmethod, abstract, property (+setter), coroutine, hybrid.
MEMBERS = {
    "DbgThreadingLock": """
        __init__(self)
        acquire(self, blocking=True, timeout=-1)
        release(self)
        locked(self)
        __enter__(self)
        __exit__(self, type, value, traceback)
        _writeLog(self, text)
        _initialize() static
        _getName(name) static
        close() static
    """,
    "IoddBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getDriverInfo(self)
        getDriverVersion(self)
        getMaster(self, target, options=None, connect=False) abstract
        connect(self, target, options=None)
        discover(self, address=None, options=None, match=None) abstract
        discoveryBlink(self, target) abstract
        refreshOptions(self, options)
        isValid(self)
        close(self)
        getOptions(self, optionslist, drvs=None)
        _getStat(self, address, port=None)
        _genMasterBridge(self, address, mac, vendorId, deviceId, name, vendor, productName, productCode, fwVersion, serialNumber, special=None, masterDrv=None)
        _registerMasterIp(self, address)
        registerLoop() static
        unregisterLoop() static
        _run_event_loop() static
        _hasMasterIp(address, ignoreDriver=None) static
        clearMasterIps() static
        __del__(self)
        __repr__(self)
        isAsync() static
        driverName() static abstract
        getMasterDriverType() static abstract
        getGui() static
        exist(searchPaths=None) static abstract
        optionsCopy(options, **kwargs) static
        getDriverOptions(optionslist, drvs) static
        getBaseMaster() static
        updateDriverOptions(options, drv, newoptions) static
        getModuleVersions() static
        isIpAddress(addr) static
        numStreamingActive() static
        numStreamPlottingActive() static
        sleep(secs) static
        _isTkType(btype) static
        _isPySide6Type(btype) static
        _isQt6Type(btype) static
        _isQtType(btype) static
        isPlotFrame(obj) static
        isPlotCanvas(obj) static
        setPlotBackend(backend, init=False) static
        getPlotBackend() static
        getThreadingLock() static
        _targetToAddress(target) static
        _vidToStr(vid, default='') static
        _getSetValue(values, value='?', getStr=False) static
    """,
    "IoddMasterBridge": """
        __init__(self, baseDrv, address, mac, vendorId, deviceId, name, vendor, productName, productCode, fwVersion, serialNumber, special=None, masterDrv=None)
        address property
        mac property
        vendorId property
        deviceId property
        name property
        vendor property
        productName property
        productCode property
        fwVersion property
        serial property
        special property
        __repr__(self)
    """,
    "IoddMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        readEvent(self, port=None, timeout=0) abstract
        logEvent(self, port, event, description=None, logger=None)
        getStatusEventAvailable(self, port=None) abstract
        getStatusPdInvalid(self, port) abstract
        disableEventChecking(self) abstract
        enableEventChecking(self) abstract
        getEventCallback(self, port=None)
        setEventCallback(self, port=None, callback=None, iodd=None)
        getEventCollectionSize(self, port=None)
        _getEventCollectionSize(self, port=None)
        setEventCollectionSize(self, port, size)
        popEventFifo(self, port=None)
        getEventCollection(self, port=None)
        clearEventCollection(self, port=None)
        registerWaitEvent(self, port, eventcode=None, drvmode=None, drvsource=None, iodd=None, command=None, args=None, kwargs=None)
        getWaitEvent(self, ports)
        popWaitEvent(self, ports)
        getWaitEventRet(self, ports)
        execWaitEventCommand(self, ports)
        getDriverInfo(self)
        getDriverVersion(self)
        hasIolink(self, port)
        connected(self)
        isStreamingActive(self, port=None)
        checkWrongDevice(self, port, vid, did)
        getLostDeviceInfo(self, port) abstract
        getCachedPortMode(self, port)
        getCachedDioMode(self, port)
        getCachedInspectionLevel(self, port)
        hasConnectionError(self) abstract
        isWrongDevice(self, iodd) abstract
        getPortMode(self, port, noLock=False) abstract
        getPortConfig(self, port) abstract
        setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, dsCfg=<DataStorageCfg.DISABLED: 0>, iolVer=<IolVersion.IOL_11: 17>, inspLevel=<InspectionLevel.NO_CHECK: 0>, vid=0, did=0, lastPort=True, noLock=False, check=True) abstract
        getPortModes(self, ports=None)
        setPortModes(self, ports, pinCQ=None, pinDIO=None, dsCfg=<DataStorageCfg.DISABLED: 0>, iolVer=<IolVersion.IOL_11: 17>, inspLevel=<InspectionLevel.NO_CHECK: 0>, vid=0, did=0, inBytes=32, outBytes=32)
        getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None) abstract
        getDevices(self, maxNum=0, ports=None, options=None) abstract
        connect(self, options=None, check=False, activatePorts=True) abstract
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False) abstract
        reconnect(self, options=None)
        readPage1(self, port, iodd=None, noneIfException=False, noLock=False)
        read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False) abstract
        prepareMultiData(self, func, globalColl, *args) abstract
        readMultiData(self, coll, globalColl) abstract
        writeMultiData(self, coll, globalColl, values, mode) abstract
        write(self, port, index, subIdx, data, stat, iodd=None) abstract
        readProcessData(self, ports, stat, noLock=False) abstract
        writeProcessData(self, ports, pdOut, stat) abstract
        transferProcessData(self, ports, pdOut, stat) abstract
        getWriteProcessData(self, ports, stat) abstract
        readDigitalInput(self, ports, stat) abstract
        writeDigitalOutput(self, ports, value, stat) abstract
        getWriteDigitalOutput(self, ports, stat) abstract
        readSioInput(self, ports, stat) abstract
        writeSioOutput(self, ports, value, stat) abstract
        getWriteSioOutput(self, ports, stat) abstract
        getStreamingSpec(self) abstract
        clearStreamBuffer(self) abstract
        getStreamBuffer(self) abstract
        streamProcessDataGetNumErrors(self)
        streamProcessDataStart(self, port, filename=None, sampleTimeMs=100, timedSampling=None, iodd=None, format='', append=False, plot=None, callback=None, matlabFieldNaming=False, readNamedValues=None, maxPlotRows=None, **plotFigKwArgs)
        _plotConv(self, pl, figKwArgs)
        getPlotCanvas(self)
        getStreamTable(self)
        streamProcessDataEstimatedTime(self, port=None, maxNumber=0, maxDurationSecs=0)
        streamProcessDataStop(self, port=None, maxNumber=0, maxDurationSecs=0)
        readStreamProcessData(self, finish=False)
        _minutesFormat(x, pos) static
        _timeFormat(x, pos) static
        _updatePlots(self, *args)
        streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None) abstract
        parseStreamProcessDataCmd(self, data, finish) abstract
        streamProcessDataStopCmd(self) abstract
        stopAllThreads(self)
        getCachedMasterInfo(self)
        getMasterInfo(self) abstract
        isValid(self)
        refreshOptions(self, options)
        dataStorageCommand(self, port, cmd, iodd=None) abstract
        getDataStorage(self, port, iodd=None) abstract
        setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None) abstract
        isMasterEventCode(self, code)
        getMasterEventDef(self) abstract
        getMasterEventName(self, code, mode=None) abstract
        getIoddMasterBridge(self) abstract
        eventCheckPeriod property+setter
        _pdStreamStopped(self)
        _stopPlotUpdateTimer(self)
        _streamProcessDataStopTime(self, port=None, maxNumber=0, maxDurationSecs=0)
        _reconnectCheck(self, info)
        _setEventCallback(self, port=None, callback=None, iodd=None)
        _setEventCollectionSize(self, port, size)
        _setEventCheckPeriod(self, value)
        updateEventSettings(self, port, period, collectionSize, callback, iodd)
        _hasData(self) abstract
        _checkRefreshConnection(self)
        _getWrongDeviceInfo(self, port) abstract
        _connectStat(self, dt)
        _setCachedInspLevel(self, port, inspLevel, vid, did)
        _getWaitEvent(self, port)
        _popWaitEvent(self, port)
        _addEventOrder(self, port)
        _removeEventOrder(self, port=None)
        _eventTimerCallback(self)
        _pdStreamTimerCallback(self)
        _parseEvent(self, drvev, dioEvent, iodd=None)
        _processWaitEvent(self, port, drvev, dioEvent)
        _checkLock(self)
        _stopEventTimer(self, disconnect=False)
        _isEventCollectionEnabled(self)
        _setupEventTimer(self)
        _startEventCallback(self)
        _stopEventCallback(self, disconnect=False)
        _checkStreamSetup(self, sampleTimeMs, scale, minDt, maxDt, minDtTimedMs, timedSampling=None)
        _stopPdStreamTimer(self)
        _preparePdStream(self, filename, iodd, format, append=False, plot=None)
        _disconnectDefault(self, ports, options=None, check=False, iodd=None, defMode=None)
        _disconnectMaster(self, options=None, force=False, removeDriverOrigin=False, checkOnly=False)
        _getPorts(self, onlyConnected=None)
        _isMultiPorts(self, ports)
        _parsePorts(self, ports, data=None)
        _getStat(self, port)
        driverName() static abstract
        getBaseDriverType() static abstract
        getDriverType() static abstract
        getDefaultEventCheckPeriod() static
        getMinEventCheckPeriod() static
        multiDataCapabilities() static
        isSpeedSlow() static
        getStreamPdInterval() static
        getMasterEventNameEx(events, code, mode=None) static
        _hasIolink(mode) static
        extractData(data, index, islist, length) static
        _isMultiPortVar(coll) static
        getIdentName(index, var=None) static
        checkValidationCfg(inspLevel, vid, did) static
        _decodeDS(dsbytes, endian) static
        _encodeDS(indexList, dsdata, endian) static
        getBoolValue(val) static
        _getMultiDataPort(func, args) static
        _processMasterStdEventsState(mode, code, instance, address, port, wrongDevice, lostDevice) static
        _processMasterTmgEventsState(mode, code, instance, address, port, wrongDevice, lostDevice) static
        clearVendorList() static
        _readVendorList() static
        isSinglePortRet(ret, ports) static
        _readVendorListEx(file=None, path=None) static
        deleteUserVendorList() static
        _updateVendorList(checkOnly=False) static
    """,
    "Korrin": """
        __init__(self, master, port, iodd, baseDrv=None)
        encodePdLength(pdLen, sio=False) static
        parsePdLength(pdLen, isPdIn=False) static
        parseCycleTime(cycleTime) static
        parseCycleTimeMs(cycleTime) static
        parseIolRev(val) static
        toStr(obj) static
        parseDirectParameterPage(page, subIdx=0) static
        connected(self) abstract
        isStreamingActive(self)
        hasIolink(self, diag=False) abstract
        disconnect(self, options=None, iodd=None) abstract
        connect(self, options=None, iodd=None) abstract
        isValid(self)
        getDeviceInfo(self, identIndexes=range(16, 25), data=None)
        getCachedDevIdent(self)
        getCachedPage1(self)
        getMasterInfo(self)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None) abstract
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True) abstract
        readProcessData(self) abstract
        writeProcessData(self, pdOut) abstract
        transferProcessData(self, pdOut) abstract
        getWriteProcessData(self) abstract
        setWriteProcessDataValid(self, pdValid) abstract
        readDigitalInput(self)
        writeDigitalOutput(self, value)
        getWriteDigitalOutput(self)
        readSioInput(self)
        writeSioOutput(self, value)
        getWriteSioOutput(self)
        streamProcessDataGetNumErrors(self)
        streamProcessDataStart(self, filename=None, sampleTimeMs=100, timedSampling=None, iodd=None, format='', append=False, plot=None, callback=None, matlabFieldNaming=False, readNamedValues=None, maxPlotRows=None, **plotFigKwArgs)
        getStreamTable(self)
        streamProcessDataEstimatedTime(self, maxNumber=0, maxDurationSecs=0)
        streamProcessDataStop(self, maxNumber=0, maxDurationSecs=0)
        readEvent(self)
        getStatusEventAvailable(self)
        getStatusPdInvalid(self)
        getEventCollectionSize(self)
        setEventCollectionSize(self, size)
        getEventCollection(self)
        clearEventCollection(self)
        getEventCallback(self)
        setEventCallback(self, callback=None, iodd=None)
        hasIsduSupport(self)
        _connectReadPage1(self, *args)
        _updateTimeout(self, minTimeout) abstract
        driverName(cls) classmethod
        getBaseDriverType() static abstract
        getMasterDriverType() static abstract
    """,
    "BaseMaster": """
        __init__(self)
        connect(self, options=None, check=False, activatePorts=True)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        getEventCallback(self, port=None)
        setEventCallback(self, port=None, callback=None, iodd=None)
        getEventCollectionSize(self, port=None)
        setEventCollectionSize(self, port, size)
        getEventCollection(self, port=None)
        clearEventCollection(self, port=None)
        registerWaitEvent(self, port, eventcode=None, drvmode=None, drvsource=None, iodd=None, command=None, args=None, kwargs=None)
        getWaitEvent(self, ports)
        popWaitEvent(self, ports)
        getWaitEventRet(self, ports)
        execWaitEventCommand(self, ports)
        eventCheckPeriod property+setter
        multiDataCapabilities() static
        driverName() static
        getIoddMasterBridge(self)
        __repr__(self)
    """,
    "CommonMasterDriver": """
        __init__(self, baseDrv, address, options, connect, numPorts)
        _didToNameCode(vid, did) static
        getDevices(self, maxNum=0, ports=None, options=None)
        getIoddMasterBridge(self)
        _activateReadPortModes(self, noLock)
        _activateSetPortConfigs(self, ports, portMode, dscfg, logger, noLock)
        _activateDeactivatePorts(self, ports, noLock)
        _activatePorts(self, ports=None, options=None, noLock=False) abstract
        _isPortActive(self, port, noLock=False) abstract
        _cfgToBackupMode(self, inspLevel, dsCfg, iolVer)
        _parseDsMode(self, dsmode, port, statusOk, iolVerIn=None, noLock=False)
        _updatePortCfg(self, port, pinCQ, pinDIO, lastPort, noLock, check=True)
        _activatePortsEx(self, ports=None, options=None, activatePortsDef='auto', noLock=False)
        _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=<DataStorageCfg.DISABLED: 0>, outBytes=32, checkConn=False, noLock=False) abstract
        _evModeFromRaw(ret) static
        _evTypeFromRaw(ret) static
    """,
    "CommonDrv": """
        hasIolink(self, diag=False)
        readProcessData(self)
        writeProcessData(self, pdOut)
        transferProcessData(self, pdOut)
        getWriteProcessData(self)
    """,
    "TcpListenerBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0, timeout=5.0)
        _startListener(self, address, port, netAddr, name, threadList, portAdr, portList, subscribedPorts, listener, dtMs=None, dtMsAdr=None, listenerDtMs=None, shared=False)
        _stopListener(self, address, port, netAddr, name, threadList, portAdr, portList, subscribedPorts, dtMsAdr=None, listenerDtMs=None, shared=None)
        _initCallbackIp(address) static
    """,
    "EthBaseDriver": """
        __init__(self)
        exist(searchPaths=None) static
        refreshOptions(self, options)
    """,
    "HttpBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0, timeout=5.0)
        close(self)
        isConnected(self, address)
        addConnected(self, address)
        removeConnected(self, address)
        discover(self, address=None, options=None, match=None, macStart=None)
        initHttp(self, maxsize=3)
        getHttp(self, addr, headers, timeout=0)
        postHttp(self, addr, body, headers, timeout=0)
        deleteHttp(self, addr, body, headers, timeout=0)
        _reqHttp(self, meth, addr, body, headers, timeout=0)
        _abortExchanges(self, address, part=None)
        _dropPool(self, address)
        _sendRcv(self, address, adr, data, stat=None, auth=None, noLock=False, timeout=0, wait=0, req=None)
        _getBroadcastIP(ipAddr, netmask) static
        _checkMacs(ipaddr, rng, blacklist=None, maxNumParallel=32) static
        _macThreadId(addr, macs, sema) static
        _getMac(addr) static
        _checkPing(self, ipaddrs, blacklist=None, maxNumParallel=32)
        _pingThreadId(self, addr, infos, blacklist, sema)
    """,
    "UdpBaseDriver": """
        __init__(self, udpPort, driverPaths=None, options=None, portNumbering=0, timeout=2.3)
        close(self)
        initUdp(self, bindPort)
        setUdpTimeout(self, secs=None)
        _udpDiscover(self, udp, address=None, options=None, match=None)
        _processDiscoverRet(self, data, addr) abstract
        _processDiscoverData(self, data, addr, options=None) abstract
        _clearBuffer(self, logInfo=True)
    """,
    "BleBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        close(self)
        refreshOptions(self, options)
        _bleDiscover(self, address=None, options=None, match=None) coroutine
        exist(searchPaths=None) static
        checkBluetooth() static coroutine
    """,
    "BleMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        hasConnectionError(self)
        reconnect(self, options=None, *, retries=0, delay=3.0) hybrid
        _devDisconnectedCb(self, client) abstract
        _initAfterConnect(self, client) coroutine abstract
        _cleanupBeforeDisonnect(self, client) coroutine abstract
    """,
    "CommDriver": """
        __init__(self)
        _processEventTmg(self, ret, address=None)
        _processEvent(self, port, ret, address, parseRawEvent, processMasterEvents=None, store=True) abstract
        _processMasterEventsState(self, mode, code, instance, address, port) abstract
        _checkUpdateEvents(self, address=None) abstract
        _processEventEx(port, ret, address, events, eventOrder, eventCounters, eventBufferSize, parseRawEvent, processMasterEventsState, store) static
        _parseTmgRawEvent(ret, port, address, eventCounters) static
        _parseRestEvent(ret, port, address, eventCounters) static
    """,
    "UsbCommDriver": """
        __init__(self)
        clearStreamBuffer(self)
        getStreamBuffer(self)
        _processEvent(self, port, ret, address, parseRawEvent, processMasterEvents=None, store=True)
        _processUsbMasterTmgEventsState(self, mode, code, instance, address, port)
        _processUsbMasterStdEventsState(self, mode, code, instance, address, port)
        _getStatusEventAvailableFromBuffer(self, port=None)
    """,
    "IpCommDriver": """
        __init__(self)
        hasConnectionError(self, address=None)
        getLostDeviceInfo(self, address, port)
        clearStatus(self, address, port)
        _getWrongDeviceInfo(self, address, port)
        _readEventBuffer(self, address, port=None)
        _processEvent(self, port, ret, address, parseRawEvent, processMasterEvents=None, store=True)
        _processIpMasterTmgEventsState(self, mode, code, instance, address, port)
        _processIpMasterStdEventsState(self, mode, code, instance, address, port)
        _getStatusEventAvailableFromBuffer(self, address, port=None, numPorts=0)
        _tryGetMasterInfo(self, addr)
    """,
    "IpMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False)
        clearStreamBuffer(self)
        getStreamBuffer(self)
        hasConnectionError(self)
        getLostDeviceInfo(self, port)
        clearStatus(self, port)
        _getWrongDeviceInfo(self, port)
    """,
    "TcpMasterDriver": """
        __init__(self, baseDrv, address, port, options=None, connect=False, defTimeout=2.0, defRecvRetries=30)
        connect(self, options=None, check=False, activatePorts=True)
        tcpReconnect(self)
        connected(self)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        refreshOptions(self, options)
        _tcpWriteRead(self, data, num=None, noLock=False)
        _tcpWriteReadLock(self, data, num=None)
        _tcpWriteReadNoLock(self, data, num=None)
        _tcpWriteNoLock(self, data)
        _tcpReadNoLock(self, num)
        _connect(self)
    """,
    "SerialBaseDriver": """
        __init__(self, driverPaths=None, options=None, portNumbering=0)
        getMaster(self, target, options=None, connect=False)
        getMasterInfo(self, address)
        _getMasterInfo(self, address, options=None, noLock=False)
        _getSerialMasters(self, usbvid, usbpid, address=None, options=None, match=None, info=None, noLock=False)
        exist(searchPaths=None) static
        _usbToNameCode(vid, pid) static
    """,
    "UsbSerialMasterDriver": """
        __init__(self, baseDrv, address, options=None, connect=False, defTimeout=2.3, defRecvRetries=3)
        connect(self, options=None, check=False, activatePorts=True)
        connected(self)
        disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False)
        reconnect(self, options=None)
        refreshOptions(self, options)
        getUsbMasterInfo(self, options=None, noLock=False)
        clearStatus(self, port)
        disableEventChecking(self)
        enableEventChecking(self)
        hasConnectionError(self)
        _reconfigurePorts(self, modes, dioModes)
        _getWrongDeviceInfo(self, port)
        _readEventBuffer(self, port=None)
    """,
    "UsbSerial": """
        __init__(self, master, port, iodd)
        connected(self)
        disconnect(self, options=None, iodd=None)
        connect(self, options=None, iodd=None)
        read(self, index, subIdx=0, simAccessRightsCheck=True, data=None)
        write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)
        _updateTimeout(self, minTimeout)
        __repr__(self)
    """,
}



def parse(table):
    rows = []
    for line in table.strip().splitlines():
        line = line.strip()
        if "(" in line:
            name, rest = line.split("(", 1)
            sig, _, kinds = rest.rpartition(")")
            rows.append((name, "(" + sig + ")", set(kinds.split())))
        else:
            name, kind = line.split()
            rows.append((name, None, {kind}))
    return rows


def is_member(value):
    if isinstance(value, (staticmethod, classmethod, property)):
        return True
    return callable(value) and not isinstance(value, type)


def check_member(cls, name, signature, kinds):
    """The mismatches of one member, as texts."""
    value = vars(getattr(K, cls))[name]
    if kinds & {"property", "property+setter"}:
        if not isinstance(value, property):
            return [f"{name}: not a property"]
        if (value.fset is not None) != ("property+setter" in kinds) or value.fdel is not None:
            return [f"{name}: accessors"]
        return []
    problems = []
    if isinstance(value, staticmethod) != ("static" in kinds):
        problems.append(f"{name}: static")
    if isinstance(value, classmethod) != ("classmethod" in kinds):
        problems.append(f"{name}: classmethod")
    fn = value.__func__ if isinstance(value, (staticmethod, classmethod)) else value
    if str(inspect.signature(fn)) != signature:
        problems.append(f"{name}: {inspect.signature(fn)} != {signature}")
    if (fn.__module__, fn.__qualname__) != ("velmora.base._KorrinBase", f"{cls}.{name}"):
        problems.append(f"{name}: {fn.__module__}, {fn.__qualname__}")
    if asyncio.iscoroutinefunction(fn) != ("coroutine" in kinds):
        problems.append(f"{name}: coroutine function")
    if "hybrid" in kinds and not asyncio.iscoroutinefunction(getattr(fn, "__wrapped__", None)):
        problems.append(f"{name}: hybrid without a wrapped coroutine function")
    return problems


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_members_in_definition_order(cls):
    klass = getattr(K, cls)
    expected = [name for name, _, _ in parse(MEMBERS[cls])]
    assert [n for n, v in vars(klass).items() if is_member(v)] == expected


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_member_kinds_and_signatures(cls):
    problems = [p for row in parse(MEMBERS[cls]) for p in check_member(cls, *row)]
    assert problems == []


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_abstract_members_raise_the_abstract_error(cls):
    klass = getattr(K, cls)
    for name, _, kinds in parse(MEMBERS[cls]):
        if "abstract" not in kinds:
            continue
        value = vars(klass)[name]
        fn = value.__func__ if isinstance(value, staticmethod) else value
        params = inspect.signature(fn).parameters.values()
        required = [None for p in params if p.default is p.empty and p.kind == p.POSITIONAL_OR_KEYWORD]
        with pytest.raises(P.NotImplementedAbstract, match="^Abstract not implemented$"):
            if "coroutine" in kinds:
                asyncio.run(fn(*required))  # raised where it is awaited
            else:
                fn(*required)
