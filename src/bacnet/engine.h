// The BACnet engine inside the subsystem: its state, the application-layer
// dispatch, the confirmed-service handlers and the callbacks into the
// object server.
#pragma once

#include <atomic>
#include <cstdint>

#include "bacnet/codec.h"
#include "bacnet/packet.h"

// The vendor identifier the device announces, a fixed setting. No
// registered maker's number belongs to this device, so it announces 0.
constexpr uint16_t kVendorIdentifier = 0;

// The engine's device record, filled once at engine start.
struct frDeviceInfo {
    uint32_t instance = 0;
    uint16_t vendor = 0;
    uint8_t systemstatus = 0;
    uint8_t objecttypes[7] = {};  // bit string: object type n at bit 7 - n % 8 of octet n / 8
    uint8_t maxmaster = 0;
    uint8_t maxinfoframes = 0;
    uint8_t apduretries = 0;
    uint8_t apdutimeout = 0;        // seconds
    char password[21] = {};         // DeviceCommunicationControl password, empty: none
    uint16_t udpport = 0;           // host order
    int16_t utcoffset = 0;          // minutes west of UTC, standard time
    bool utcoffsetwritten = false;  // by a client; until then the configured zone's
    uint32_t ipaddress = 0;         // network order
    uint32_t broadcast = 0;         // network order, directed broadcast of the subnet
    uint32_t bbmd = 0;              // network order, 0: none
    uint32_t bbmdttl = 0;           // seconds
    frCharString* devicename = nullptr;
    frCharString* vendorname = nullptr;
    frCharString* modelname = nullptr;
    frCharString* firmwarerev = nullptr;
    frCharString* appversion = nullptr;
    frCharString* description = nullptr;
};

// The engine's date and time.
struct frTimeDate {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
    uint16_t year = 0;  // full year
    uint8_t month = 0;  // 1 to 12
    uint8_t day = 0;
    uint8_t weekday = 0;    // Monday 1 .. Sunday 7
    uint8_t dst = 0;        // daylight saving in effect
    int32_t utcoffset = 0;  // minutes west of UTC, standard time
};

// A remote device.
constexpr uint32_t kEmptyDeviceInstance = 0xFFFFFFFF;  // an empty device-table entry
struct frDevice {
    uint32_t instance = kEmptyDeviceInstance;
    uint16_t maxapdu = 0;
    uint16_t vendor = 0;
    uint16_t spare = 0;
    frAddress address;
};

// ---------------------------------------------------------------------------
// Engine state

// Device communication: 0 enabled, 1 communication disabled, 2 initiation
// disabled. Read without a lock by the time thread.
constexpr uint8_t kCommEnabled = 0;
constexpr uint8_t kCommDisabled = 1;
constexpr uint8_t kCommInitiationDisabled = 2;
extern std::atomic<uint8_t> commEnabled;
// Milliseconds left of a time-limited disable; 0 or less: no time limit.
extern int64_t commEnableTimer;
// Milliseconds to the next one-second tick.
extern int32_t secondtimer;

extern frDeviceInfo di;
extern uint32_t apduTimeout;  // milliseconds, up to 255000

extern frDevice* devlist;
extern uint32_t maxdevices;
extern uint32_t devQty;
// A device table of n empty entries (bound to no address); null when it
// cannot be had.
frDevice* frNewDeviceTable(uint32_t n);

// Completion of client requests, per MAC port (port 2 has its own).
extern uint8_t bac_status;
extern uint8_t bac_status_mstp;
extern plat_sem bac_semaphore;
extern plat_sem bac_semaphore_mstp;

// Starts the listener thread of the BACnet thread (platThreadStart; a test
// may put a failing one in its place).
extern int (*frStartListener)(plat_thread_t* id, void* (*fn)(void*), void* arg);

// Starts the engine on a MAC port.
void frStartup(uint8_t port);
// Advances the engine timers by the elapsed milliseconds.
void frWork(uint32_t elapsed);
void EverySecond();
// The BACnet thread's pass: one sleep, then at most one packet.
constexpr uint32_t kEnginePassMs = 5;
// Processes at most one packet of the arrival queue, after dropping the
// confirmed requests ahead of it that can no longer be answered in time
// (waited longer than apduTimeout, or more waiting than the passes of half
// of it).
void frMain();
// The confirmed requests frMain has dropped so; under bac_data_mtx.
extern uint32_t frExpiredRequests;

// ---------------------------------------------------------------------------
// Application layer

// PDU types (the high nibble of APDU octet 0) and flags.
enum fr_pdu_type_t : uint8_t {
    kPduConfirmedRequest = 0,
    kPduUnconfirmedRequest = 1,
    kPduSimpleAck = 2,
    kPduComplexAck = 3,
    kPduSegmentAck = 4,
    kPduError = 5,
    kPduReject = 6,
    kPduAbort = 7,
};
constexpr uint8_t kPduSegmented = 0x08;
constexpr uint8_t kPduSentByServer = 0x01;

// Confirmed service choices.
enum fr_service_t : uint8_t {
    kServiceSubscribeCOV = 5,
    kServiceAtomicReadFile = 6,
    kServiceAtomicWriteFile = 7,
    kServiceReadProperty = 12,
    kServiceReadPropertyMultiple = 14,
    kServiceWriteProperty = 15,
    kServiceWritePropertyMultiple = 16,
    kServiceDeviceCommunicationControl = 17,
    kServiceReinitializeDevice = 20,
};

// Reject and Abort reasons.
enum fr_reason_t : uint8_t {
    kRejectReasonOther = 0,
    kRejectReasonBufferOverflow = 1,
    kRejectReasonInvalidTag = 4,
    kRejectReasonMissingParameter = 5,
    kRejectReasonOutOfRange = 6,
    kRejectReasonUnrecognizedService = 9,
    kAbortReasonInvalidApdu = 2,
    kAbortReasonSegmentation = 4,
};

// Segmentation_Supported, of the Device and its I-Am: no-segmentation.
constexpr uint32_t kNoSegmentation = 3;

// Error classes and codes.
constexpr uint16_t kErrorClassSecurity = 4;
constexpr uint16_t kErrorClassServices = 5;
constexpr uint16_t kErrorCodePasswordFailure = 26;
constexpr uint16_t kErrorCodeServiceRequestDenied = 29;

// A confirmed-service handler: the request packet, its service request and
// length, the invoke id and a cleared value record (write flag set for the
// writing property services). Returns the packet for the caller to free,
// or null when it has taken the packet over.
using frServiceHandler = frPacket* (*)(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid,
                                       frValue* value);

frPacket* HandleConfirmedReq(frPacket* p);
// Answers Reject with the reason and hands the packet back to be freed.
frPacket* frRejected(frPacket* p, uint8_t invokeid, uint8_t reason);
// An optional password: when the octet at pos is a context tag of that
// number, decodes it into out (at most 20 octets kept) and gives true;
// pos becomes null when it runs past end.
constexpr uint32_t kMaxPassword = 20;
bool frOptionalPassword(const uint8_t*& pos, const uint8_t* end, unsigned tagNumber, frCharString* out);
frPacket* HandleSubscribeCOV(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* value);
frPacket* HandleAtomicFileRead(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* value);
frPacket* HandleAtomicFileWrite(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* value);
frPacket* HandleReadWriteProperty(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* value);
frPacket* HandleReadWritePropertyMultiple(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid,
                                          frValue* value);
frPacket* HandleDeviceCommunicationControl(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid,
                                           frValue* value);
frPacket* HandleReinitializeDevice(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* value);
void HandleUnconfirmedReq(frPacket* p);
// Decodes a ComplexACK's value into the waiting request's record.
void HandleCACK(const uint8_t* apdu, uint16_t len, frValue* result);
// The ReadProperty ComplexACK for a request: the value in a reply of up to
// the arrival port's largest reply.
void SendCACK(frPacket* p, uint8_t invokeid, uint32_t objid, uint32_t property, int32_t index, frValue* v);

// A callee's result word: success (kResultOk alone: 0 is the Error of class
// device, code other), or an Abort (high octet 0x7F), or an Error with the
// class in the high octet and the code in the low one.
inline bool frSucceeded(uint16_t r) { return r == kResultOk; }
inline bool frIsAbort(uint16_t r) { return (r >> 8) == 0x7F; }

// The unconfirmed services received.
void HandleIAm(frPacket* p);
void HandleWhoIs(frPacket* p);
// The instance limits of a Who-Is or Who-Has at pos (context tags 0 and
// 1): true when both are well formed and the device's instance lies
// within them.
bool frInstanceInLimits(const uint8_t*& pos, const uint8_t* end);
void HandleWhoHas(frPacket* p);
void HandleTimeSynchronization(frPacket* p);
// Turns a local date and time into UTC with the record's offset (minutes
// west, standard time) and daylight-saving flag.
void MakeLocalTimeUTC(frTimeDate* td);
void HandleUnconfirmedCOVNotification(frPacket* p);

// A received UnconfirmedCOVNotification, as handed to fraUnsubscribedCOV.
constexpr int kCOVNotificationValues = 8;
struct frCOVValue {
    uint32_t property = 0;
    int32_t index = -1;     // -1: none
    uint8_t type = 0;       // value type of frValue
    uint32_t value = 0;     // value word (low half of a Double)
    uint32_t value2 = 0;    // high half of a Double
    uint8_t data[16] = {};  // octet and bit strings
};
struct frCOVNotification {
    uint32_t device = 0;  // initiating device identifier
    uint32_t object = 0;  // monitored object identifier
    uint16_t count = 0;   // values kept, at most kCOVNotificationValues
    frCOVValue values[kCOVNotificationValues];
};

// Answers with an I-Am: to mac when it is given and the I-Am is not
// self-initiated, otherwise as a broadcast.
void frTransmitIAm(bool selfInitiated, const uint8_t* mac, uint8_t port);
// A failure to send is not reported further.
void frTransmitIHave(uint16_t net, uint32_t objid, const frCharString& name, uint8_t port);

// The one-second work of the confirmed-request queue (timeouts).
void frcSecondTimer();

// ---------------------------------------------------------------------------
// Client requests

// Results of the client requests.
constexpr int kRequestSent = 0;
constexpr int kRequestNotSent = 2;
// Reasons in the record's value word of a request that was not sent, and
// the outcome of one that timed out.
constexpr uint32_t kReasonCommDisabled = 0x51D;
constexpr uint32_t kReasonNoPacket = 0x300;
constexpr uint32_t kOutcomeTimeout = 0x7D1E;

// The invoke id of the next confirmed request (255 is followed by 0); used
// on the BACnet thread only.
extern uint8_t nextInvokeID;

// A new packet with the network and Confirmed-Request headers to `to`,
// waiting for its reply into result: null (error kReasonNoPacket) when no
// packet can be had or confirmq is full. The caller appends the service
// parameters from p->apdu and hands it to frcSendConfirmed.
frPacket* ConfirmedRequestMAC(const frAddress* to, uint8_t service, uint16_t* error, frValue* result);
// The same with the Unconfirmed-Request header; the caller appends, sends
// with frcTransmit and frees it.
frPacket* UnconfirmedRequestMAC(const frAddress* to, uint8_t service);
// Sends a built request whose parameters end at end.
void frcTransmit(frPacket* p, const uint8_t* end);
// Marks the record pending, queues the request on confirmq and sends it;
// false (the packet freed, nothing sent) when the queue is full.
bool frcSendConfirmed(frPacket* p, const uint8_t* end);

// The status words of a completed request, in bac_status or
// bac_status_mstp by its MAC port.
constexpr uint8_t kClientAcknowledged = 0;
constexpr uint8_t kClientTimedOut = 1;
constexpr uint8_t kClientFailed = 3;
// Delivers the outcome written in the request's record (fraResponse), sets
// the status word of its port, posts that port's semaphore and frees the
// request.
void frcComplete(frPacket* request, uint8_t statusWord);
// The same after writing the failure code into the record.
void frcFail(frPacket* request, uint32_t code, uint8_t statusWord);

// Enters a remote device in the device table unless its instance is there.
void frcDefineDevice(const frDevice* d);
// A confirmed ReadProperty / WriteProperty of the device's object, queued
// on confirmq until its reply or timeout completes the record (which must
// stay valid until then). index -1: none. kRequestSent, or
// kRequestNotSent with the reason in v->value.
int frcReadProperty(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v);
int frcWriteProperty(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v);

// The peer-to-peer client's start and its step in every loop pass (now in
// epoch seconds), both outside bac_data_mtx.
void initBacnetClientPolling();
void bacnetClientPolling(uint32_t now);

// ---------------------------------------------------------------------------
// Device texts

// The firmware revision (revision_string, by default in revision_buffer)
// and the application software version, set by the BACnet thread.
extern char revision_buffer[64];
extern const char* revision_string;
extern const char* bacnet_revision;
// Reads them from a build description file (its second line, after "=").
void frSetRevisions(const char* path);

// The device's own strings, reported by the Device object.
extern frCharString ourdevicename;
extern frCharString ourvendorname;
extern frCharString ourmodelname;
extern frCharString ourfirmwarerev;
extern frCharString ourappver;
extern frCharString ourdescription;

// BACnet's UTC offset: minutes west of UTC of standard time, so minus the
// configured (east-positive) offset; daylight saving has its own flag.
int16_t frUtcOffset();

// ---------------------------------------------------------------------------
// The Device object, served by the engine itself

// Reads (write 0) or writes (write 1) one property of the Device; the
// cursor walks the ALL, REQUIRED and OPTIONAL lists (null: none). The
// request packet gives the port of arrival.
uint16_t ReadWriteOneProperty(frPacket* p, uint32_t objid, uint32_t property, int32_t index, int write, frValue* v,
                              int32_t* cursor);
// Frees a heap buffer the record owns, once its value has been encoded.
void frReleaseValue(frValue* v);

// ---------------------------------------------------------------------------
// Callbacks into the object server

// The point objects: one property by object identifier, or by object
// index (the ...Of forms). The cursor walks the selectors' lists.
uint16_t fraReadProperty(uint32_t objid, uint32_t property, int32_t index, frValue* v, int32_t* cursor);
uint16_t fraWriteProperty(uint32_t objid, uint32_t property, int32_t index, frValue* v);
uint16_t fraReadPropertyOf(int objIndex, uint32_t property, int32_t index, frValue* v, int32_t* cursor);
uint16_t fraWritePropertyOf(int objIndex, uint32_t property, int32_t index, frValue* v);
// The active COV subscriptions: their number, and count of them copied
// into list (kResultOk, or a failure result).
uint32_t fraGetNumberOfCOVSubscriptions();
uint16_t fraGetCOVSubscriptions(frCOVSubscription* list, uint32_t count);

void fraGetDeviceInfo(frDeviceInfo* info);
int fraGetTimeDate(frTimeDate* td);
int fraSetTimeDate(const frTimeDate* td);
uint32_t fraGetNumberOfObjects();
uint32_t fraGetObjectAt(uint32_t k);
void fraWhoHas(uint16_t net, bool byName, uint32_t objid, const frCharString* name, uint8_t port);
// The object a Who-Has asks for: its identifier and the name the I-Have
// carries (a point's name found by identifier is copied into storage of
// 121 characters); false when there is none.
bool frWhoHasLookup(bool byName, uint32_t objid, const frCharString* name, uint32_t* foundId, frCharString* foundName,
                    char* storage);
uint32_t fraGetDatabaseRevision();
uint32_t fraIncrementDatabaseRevision();
int fraCanDoCOV();
int fraCanDoRWPM();
int fraCanDoAlarms();
int fraCanDoFiles();
// 0 accepted, -1 password refused.
int fraReinitDevice(uint32_t state, const frCharString* password);
int fraAtomicReadFile(uint32_t instance, int32_t start, uint32_t* count, uint8_t* buffer, uint8_t* endOfFile);
int fraAtomicWriteFile(uint32_t instance, int32_t* start, uint32_t count, const uint8_t* data);
void fraResponse(frValue* v);
void fraSaveDeviceVars();
void fraUnsubscribedCOV(const frCOVNotification* notice);
void fraSecondTimer();
void fraLog(const char* text);

// The device password rule of DeviceCommunicationControl and
// ReinitializeDevice, for a given password (null or empty: none given).
enum fr_password_t { kPasswordAccepted, kPasswordMissing, kPasswordWrong };
fr_password_t frCheckPassword(const frCharString* given);
