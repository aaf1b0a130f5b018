/*
 * Declares the binary interface through which a setup browser and drivers exchange settings as
 * text. A caller hands a request string to the routing table, which passes it to the access table
 * of the driver that the string's headers name, and the answer comes back through Results. The
 * routing table also converts between such strings and a raw settings block, while the access
 * table adds a callback for single form questions. Firmware and callers are built separately, so
 * member order, sizes and calling convention must stay as the UEFI specification sets them.
 */
#pragma once
// HII configuration routing and configuration access (configuration strings are
// "GUID=...&NAME=...&PATH=..." headers followed by OFFSET/WIDTH/VALUE triples).

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/hii.h"

inline constexpr EFI_GUID EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID = {
    0x587e72d7, 0xcc50, 0x4f79, {0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f}};
inline constexpr EFI_GUID EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID = {
    0x330d4706, 0xf2a0, 0x4e4f, {0xa3, 0x69, 0xb6, 0x6f, 0xa8, 0xd5, 0x43, 0x85}};
inline constexpr EFI_GUID EFI_FORM_BROWSER2_PROTOCOL_GUID = {
    0xb9d4c360, 0xbcfb, 0x4f9b, {0x92, 0x98, 0x53, 0xc1, 0x36, 0x98, 0x22, 0x58}};

// --- Config routing ------------------------------------------------------------------------

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

// Progress points into the caller's input string; Results/Config are pool strings.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   const CHAR16 *Request,
                                                   const CHAR16 **Progress,
                                                   EFI_STRING *Results);
// There is no Progress argument here because there is no input string to point into.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 const CHAR16 *Configuration,
                                                 const CHAR16 **Progress);
// Block is read, not written: the OFFSET and WIDTH pairs in ConfigRequest pick the bytes that
// become VALUE text. A request for OFFSET=4 and WIDTH=2 covers bytes 4 and 5, so BlockSize must be
// at least 6.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigRequest,
                                                    const UINT8 *Block, UINTN BlockSize,
                                                    EFI_STRING *Config,
                                                    const CHAR16 **Progress);
// BlockSize works in both directions. It enters as the capacity of Block and, on success, leaves
// as the index of the last byte written, so a result of 5 means that six bytes are covered. When
// Block is too small it carries the size needed instead.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigResp, UINT8 *Block,
                                                    UINTN *BlockSize,
                                                    const CHAR16 **Progress);
// AltCfgId is a pointer so that NULL, which asks for the current settings, stays distinct from a
// default whose id is 0.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                const CHAR16 *ConfigResp, const EFI_GUID *Guid,
                                                const CHAR16 *Name,
                                                const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const UINT16 *AltCfgId,
                                                EFI_STRING *AltCfgResp);

// Callers reach a member by its offset, so reordering or inserting one redirects calls. Six
// pointers give 6 * 8 = 48 bytes, or 6 * 4 = 24 with 32-bit pointers.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == EFI_WIDTH(48, 24));

// --- Config access ------------------------------------------------------------------------------

typedef UINTN EFI_BROWSER_ACTION;
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
typedef UINT16 EFI_QUESTION_ID;

// Passed to Callback as Action. CHANGING arrives before a new value is accepted, so an error
// return can refuse it; CHANGED arrives afterwards.
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGING = 0;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGED = 1;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_RETRIEVE = 2;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_OPEN = 3;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_CLOSE = 4;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_SUBMITTED = 5;

// Written by Callback through ActionRequest to tell the browser what to do next.
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_NONE = 0;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RESET = 1;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_SUBMIT = 2;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_EXIT = 3;

#pragma pack(push, 1)
struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
// This is the widest union member: 2 + 2 + 16 + 2 = 22 bytes, which sets the size of
// EFI_IFR_TYPE_VALUE.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  UINT16 FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
// Nothing inside records which member is live; the Type argument of Callback does. Without the
// one-byte packing, the alignment of u64 would round the size from 22 up to 24 and the assertion
// below would fail.
union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
};
#pragma pack(pop)
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, const CHAR16 **Progress,
    EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        const CHAR16 *Configuration,
                                                        const CHAR16 **Progress);
// Value is not const, so a callback can hand a value back as well as read one, for example on
// EFI_BROWSER_ACTION_RETRIEVE.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
    EFI_BROWSER_ACTION_REQUEST *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
