// Constant tables of the vendor families.
#include "vendor_drivers/codec/vendor_tables.h"

namespace velmora::vendor_tables {

const std::array<CodeTexts, 7> kRestHttpCodes = {{
    {200, "OK", "The request is completed successfully"},
    {201, "Created", "A new resource has been created successfully"},
    {204, "No Content", "Response code for POST requests without content and for DELETE requests"},
    {400, "Bad request", "Processing of request is rejected"},
    {403, "Forbidden", "The user is not permitted to perform the requested operation"},
    {404, "Not found", "The requested resource did not exist"},
    {500, "Server Error", "Request cannot be processed successfully due to issues on server side"},
}};

const std::array<CodeText, 5> kRestDsModes = {{
    {0, "NO_DEVICE_CHECK"},
    {1, "TYPE_COMPATIBLE_DEVICE_V1.0"},
    {2, "TYPE_COMPATIBLE_DEVICE_V1.1"},
    {3, "TYPE_COMPATIBLE_DEVICE_V1.1_BACKUP_AND_RESTORE"},
    {4, "TYPE_COMPATIBLE_DEVICE_V1.1_RESTORE"},
}};

const std::array<CodeText, 3> kSickPortOwners = {{
    {0, "Fieldbus"},
    {1, "REST"},
    {2, "Logic Editor"},
}};

const std::array<CodeTexts, 14> kIfmResultCodes = {{
    {200, "OK", "Request successfully processed"},
    {230, "OK but needs reboot",
     "Request successfully processed; IO-Link master must be restarted"},
    {231, "OK but block request not finished",
     "Request successfully processed; blockwise request, but not yet finished"},
    {232, "Data has been accepted, but internally modified",
     "New values have been accepted, but were adjusted by the IO-Link master (Master cycle time)"},
    {233,
     "IP settings (of IoT-Port) have been updated. Application needs to reload device. Wait at "
     "least 1 second before reloading device.",
     "IP settings have been successfully changed, IO-Link master will be reloaded; wait for at "
     "least 1 second"},
    {400, "Bad request", "Invalid request"},
    {401, "Unauthorized", "Non authorised request"},
    {403, "Forbidden", "Forbidden request"},
    {404, "Service not found", "Service not found"},
    {500, "Internal Server Error", "Internal fault"},
    {503, "Service Unavailable",
     "The service is not available (e. g. IO-Link port in wrong operating mode; no IO-Link device "
     "at IO-Link port)"},
    {530, "The requested data is invalid", "Invalid process data"},
    {531, "IO-Link error", "Error in IO-Link Master / device"},
    {532, "PLC connected Error",
     "Error while setting data, because IO-Link master is still connected to fieldbus PLC"},
}};

const std::array<CodeText, 12> kTurckMasterEvents = {{
    {0xFFE1, "Address increment error"},
    {0xFFE2, "Access outside PD length"},
    {0xFFE3, "Incomplete PD length"},
    {0xFFE4, "Read at input length 0"},
    {0xFFE5, "Write at output length 0"},
    {0xFF21, "Device (re-)connected, perhaps port configuration changed"},
    {0xFF22, "Device communication lost - connect device"},
    {0xFF23, "Data storage identification mismatch - Device exchange"},
    {0xFF24, "Data storage buffer overflow - Device exchange"},
    {0xFF25, "Data storage parameter access denied - Unlock Data storage lock"},
    {0xFF31, "Incorrect event signalling"},
    {0xFF91, "Data storage upload request"},
}};

const std::array<MaskedText, 2> kTurckMaskedEvents = {{
    {0xC000, 0xF000, "ISDU write error with index %s"},
    {0xD000, 0xF000, "ISDU read error with index %s"},
}};

const std::array<CodeText, 34> kIq2Errors = {{
    {0x1201, "RS232 interbyte timeout"},
    {0x1202, "SSP interbyte timeout"},
    {0x1203, "checksum error"},
    {0x1204, "unknown command"},
    {0x1205, "illegal command data"},
    {0x1301, "bootloader error (no details)"},
    {0x1401, "fast download answer interbyte timeout (1 msec)"},
    {0x1402, "fast download answer in process"},
    {0x1501, "iq parameter does not exist"},
    {0x1502, "iq parameter access denied"},
    {0x1503, "iq parameter value out of range"},
    {0x1601, "master appl state conflict"},
    {0x1602, "wrong data length"},
    {0x1603, "no such master iq command"},
    {0x1701, "device appl state conflict"},
    {0x1702, "wrong data length"},
    {0x1703, "no such device iq command"},
    {0x1704, "ISDU internal error"},
    {0x1705, "ISDU does not exist"},
    {0x1706, "ISDU is locked"},
    {0x1707, "ISDU access denied"},
    {0x1708, "ISDU subindex is not available"},
    {0x1709, "ISDU value out of range"},
    {0x170A, "ISDU length underrun"},
    {0x170B, "ISDU length overrun"},
    {0x170C, "ISDU value underrun"},
    {0x170D, "ISDU value overrun"},
    {0x170E, "ISDU is unavaliable"},
    {0x170F, "ISDU is temporary unavaliable"},
    {0x1710, "ISDU inconsistent set"},
    {0x1801, "service mode common test error"},
    {0x1802, "no such service mode command"},
    {0x1803, "wrong RAM/ROM address"},
    {0x1804, "ZMD access error"},
}};

}  // namespace velmora::vendor_tables
