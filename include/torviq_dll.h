/*
 * torviq_dll: drives data-acquisition modules on a serial (COM) line.
 *
 * An application creates a device for a COM port number, initialises it
 * (this opens the port), calls one export per module operation and finally
 * releases the device. Every module operation is one request frame and one
 * reply frame on the line and blocks the calling thread until the reply has
 * arrived or the reply time-out given to TORVIQ_InitDevice has run out.
 *
 * Timing. A reply is taken the moment its last byte arrives. With T the
 * reply time-out in ms and N = T / 10 (remainder dropped): RESULT_NO_REPLY
 * when no byte has arrived N * 10 ms after the request went out,
 * RESULT_FAILED when the reply is still incomplete at (N + 1) * 10 ms. T
 * below 10 gives RESULT_NO_REPLY at once and sends nothing. Before it
 * sends, every module operation drops whatever the receive queue holds, so
 * a late or over-long reply of an earlier call never becomes this call's
 * reply. A reply that
 * arrives after its call gave up, while the next call is already waiting,
 * cannot be told from that call's reply (modules need not echo address or
 * command): choose T above the slowest module's reply time.
 *
 * Module operations return a result code:
 *   RESULT_OK        a valid reply arrived; outputs have been written
 *   RESULT_FAILED    a reply began but was incomplete in time or failed a
 *                    check, or an argument was unusable; outputs untouched
 *   RESULT_NO_REPLY  nothing arrived within the reply time-out; outputs
 *                    untouched
 *
 * In the 32-bit DLL every export uses the __stdcall calling convention
 * (TORVIQ_API) and takes 32-bit arguments.
 *
 * Handles and threads. Give each export a handle that TORVIQ_CreateDevice
 * returned and TORVIQ_ReleaseDevice has not yet taken back, and let one
 * thread at a time use a handle. A caller that breaks this fails safely:
 * - The library keeps the set of live handles and checks every handle
 *   against it by its value alone, never reading through it. Any other
 *   handle (0, a number, a pointer to anything else, a released one) is
 *   refused: module operations return RESULT_FAILED and write nothing,
 *   TORVIQ_InitDevice returns 0, TORVIQ_ReleaseDevice does nothing and
 *   returns 1. What cannot be told apart: a released handle whose address a
 *   later TORVIQ_CreateDevice returns again is that new device's handle.
 * - Calls on one device from several threads run one at a time, each with
 *   its own exchange and reply; a call that finds the device busy waits
 *   until the call under way has ended. TORVIQ_ReleaseDevice during a call
 *   waits for that call to end, then closes the port; calls after it are
 *   refused as above. Calls on different devices never wait for each other.
 *
 * The 64-bit DLL (x86_64) has the same export names and ordinals. There the
 * platform has a single calling convention, which TORVIQ_API then names, and
 * the device handle and every pointer argument are 64-bit pointers; the int
 * arguments and results stay 32 bits wide.
 *
 * The Linux shared library libtorviq_dll.so exports the same functions under
 * the names declared here (the power-on ones too) with the C calling
 * convention; TORVIQ_API is empty there. COM port n is the device path in
 * the environment variable TORVIQ_COMn, else /dev/ttyS(n-1).
 */
#ifndef TORVIQ_DLL_H
#define TORVIQ_DLL_H

#if defined(_WIN32)
#define TORVIQ_API __stdcall
#else
#define TORVIQ_API /* one calling convention: the C one */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header and of the library it declares. */
#define TORVIQ_VERSION_MAJOR 1
#define TORVIQ_VERSION_MINOR 0
#define TORVIQ_VERSION_PATCH 0

#define RESULT_OK 1
#define RESULT_FAILED 0
#define RESULT_NO_REPLY (-4)

/* C89 has no inline; compilers that know it under another name use that,
 * so that an unused copy of the function below draws no warning. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define TORVIQ_INLINE inline
#elif defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
#define TORVIQ_INLINE __inline
#else
#define TORVIQ_INLINE
#endif

/* A result code in words, for messages. Part of the header, not of the
 * DLL: it needs no import. */
static TORVIQ_INLINE const char* TORVIQ_ResultText(int result) {
    switch (result) {
        case RESULT_OK:
            return "ok: a valid reply arrived";
        case RESULT_FAILED:
            return "failed: the reply was incomplete or failed its checks, or an argument was "
                   "unusable";
        case RESULT_NO_REPLY:
            return "no reply within the reply time-out";
        default:
            return "unknown result code";
    }
}

/* Opaque handle of a device: one COM port and its settings. 0 means none. */
typedef struct TorviqDevice* TORVIQ_HANDLE;

/* A module's identification and settings record: seven 32-bit integers. */
typedef struct DeviceInfo {
    int wordA; /* 0..65535, read from the module */
    int wordB; /* 0..65535, read from the module */
    int spare; /* never read or written by the library */
    int wordC; /* 0..65535, read from the module */
    int byteA; /* 0..255, read from and written to the module */
    int byteB; /* 0..255, read from and written to the module */
    int byteC; /* 0..255, read from and written to the module */
} DeviceInfo;

/* States of 16 digital lines, entry i for line i. The library writes only
 * 0 (clear) and 1 (set); when setting outputs each state byte is formed as
 * the sum of entry * 2^bit over its eight entries, modulo 256. */
typedef unsigned char LineStates[16];

/* Ordinal 1. Makes a device for COM port `portNumber`; opens nothing.
 * Returns the handle, or 0 when no memory could be had. */
TORVIQ_HANDLE TORVIQ_API TORVIQ_CreateDevice(int portNumber);

/* Ordinal 2. Opens the device's port for exclusive use at `baudRate`,
 * 8 data bits, no parity, one stop bit, and stores the settings. The line
 * is set up for binary frames whatever another program left on the port:
 * binary mode, no parity checking, no XON/XOFF in either direction, no CTS
 * or DSR output flow control, DSR sensitivity off, no error or null
 * character replacement, abort-on-error off. The DTR and RTS control modes
 * are left as the port has them (adapters for two-wire lines may use RTS
 * to switch the direction); set them before this call if needed. On a port
 * that is already open it keeps the line as first configured and only
 * replaces the stored settings. `replyTimeoutMs` bounds every later reply
 * wait in steps of 10 ms; `reservedSetting` has no effect.
 * Returns 1 when the port is open, 0 when it could not be opened (or the
 * handle is not live). A `baudRate` of 0 or below returns 0 without touching the
 * port or the stored settings, also on a device that is already open. */
int TORVIQ_API TORVIQ_InitDevice(TORVIQ_HANDLE device, int baudRate, int reservedSetting,
                                 int replyTimeoutMs);

/* Ordinal 3. Reads analog inputs firstChannel..lastChannel (at most 124) of
 * module `address` in one exchange; values[k] receives channel
 * firstChannel + k as 0..65535. `reserved` has no effect. A reversed range
 * or a null `values` returns RESULT_FAILED without any I/O. */
int TORVIQ_API TORVIQ_ReadDeviceAD(TORVIQ_HANDLE device, int address, int* values, int reserved,
                                   int firstChannel, int lastChannel);

/* Ordinal 4. Closes the device's port if open and destroys the device,
 * after the call under way on it, if any, has ended. Always returns 1, also
 * for a handle of 0 or any other handle that is not live, which it leaves
 * alone. */
int TORVIQ_API TORVIQ_ReleaseDevice(TORVIQ_HANDLE device);

/* Ordinal 5. Reads the module's record into *info (all fields but spare).
 * Returns a result code. */
int TORVIQ_API TORVIQ_GetDeviceInfo(TORVIQ_HANDLE device, int address, DeviceInfo* info);

/* Ordinal 6. Sends byteA, byteB and byteC of *info (low 8 bits each) to the
 * module; *info is only read. Returns a result code. */
int TORVIQ_API TORVIQ_SetDeviceInfo(TORVIQ_HANDLE device, int address, const DeviceInfo* info);

/* Ordinal 7. Sets analog output `channel` to the low 16 bits of `value`.
 * Returns a result code. */
int TORVIQ_API TORVIQ_WriteDeviceDA(TORVIQ_HANDLE device, int address, int value, int channel);

/* Ordinal 8. Reads back analog output `channel` into *value (0..65535).
 * Returns a result code. */
int TORVIQ_API TORVIQ_GetDeviceDAVal(TORVIQ_HANDLE device, int address, int* value, int channel);

/* Ordinal 9. Sets all 16 digital outputs from `states` (only read).
 * Returns a result code. */
int TORVIQ_API TORVIQ_SetDeviceDO(TORVIQ_HANDLE device, int address, const LineStates states);

/* Ordinal 10. Reads the 16 digital outputs into `states` (0 or 1 each).
 * Returns a result code. */
int TORVIQ_API TORVIQ_GetDeviceDO(TORVIQ_HANDLE device, int address, LineStates states);

/* Ordinal 11. Reads the 16 digital inputs into `states` (0 or 1 each).
 * Returns a result code. */
int TORVIQ_API TORVIQ_GetDeviceDI(TORVIQ_HANDLE device, int address, LineStates states);

/* Ordinal 12. Lists the COM port numbers that the system knows.
 *
 * Each port is listed once, as its number from 1 to 255 in one byte, in the
 * order in which the system first names it. There are thus at most 255
 * entries: a `ports` array of TORVIQ_MAX_COM_PORTS (255) bytes always
 * suffices.
 *   count and ports given: ports[0] .. ports[n - 1] receive the entries and
 *                          *count receives n; nothing beyond ports[n - 1]
 *                          is written.
 *   ports null:            *count receives n and nothing else is written,
 *                          so that a caller can learn the size it needs.
 *   count null:            nothing is written.
 * An entry of the system's list that names no port from 1 to 255 is
 * skipped: on Windows the list is the values of the registry key
 * HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, and only string
 * values (REG_SZ) whose data reads "COM" and a number count; values of
 * other types and values whose name or data exceed 199 characters are
 * skipped. On Linux the list is every number from 1 to 255 whose device
 * path (TORVIQ_COMn, else /dev/ttyS(n-1)) opens as a terminal, in
 * ascending order. When the list cannot be read at all, neither output is
 * written, so set *count to 0 first if a missing list should read as empty.
 * Always returns 1. */
#define TORVIQ_MAX_COM_PORTS 255
int TORVIQ_API TORVIQ_GetCOMList(int* count, unsigned char* ports);

/* Ordinals 13 to 16, exported only under their decorated names
 * (_TORVIQ_GetPowerOnValueDA@16 and so on). They have no effect: they read
 * and write none of their arguments and always return 1. */
int TORVIQ_API TORVIQ_GetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);
int TORVIQ_API TORVIQ_GetPowerOnValueDO(int unused1, int unused2, int unused3);
int TORVIQ_API TORVIQ_SetPowerOnValueDA(int unused1, int unused2, int unused3, int unused4);
int TORVIQ_API TORVIQ_SetPowerOnValueDO(int unused1, int unused2, int unused3);

#ifdef __cplusplus
}
#endif

#endif /* TORVIQ_DLL_H */
