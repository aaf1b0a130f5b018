// ifconfig: lists, sets and clears the IPv4 settings of the network
// interfaces; after -s it brings IPv4 up on the interface to show the address
// it gets.

#include "commands/network1/network1.h"
#include "strings/network1_strings.h"
#include "support/shell_status.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

// Turns the one chosen option into reads or writes of per-interface IPv4 records. CommandIfConfig
// owns the interface list; IfConfigRun fills it, checks the option's value and hands over to
// IfConfigNicShow, IfConfigNicClear or IfConfigNicSet. The list must be built before a write,
// since building it also finds the routing protocol the write uses. Setting parses the
// blank-separated value into a fresh record and writes it; then IfConfigDefaultAddressWait polls
// until an address appears or a timer sets the shared flag.
constexpr ParamTableRow IfConfigParams[] = {
    {u"-c", ParamRowValue}, {u"-l", ParamRowValue}, {u"-s", ParamRowAllValues}, {NULL, ParamRowEnd}};

// Being above 1, it makes an empty -l or -c value fail the same test that refuses a value of
// several words.
constexpr UINT32 NoTokens = 0xFFFFFFFF;
constexpr UINT64 IfConfigWaitTime = 5 * 10000000ull;  // 5 s in 100 ns units
// Above TPL_APPLICATION (4), so the notification can interrupt a polling loop that runs at that
// level.
constexpr EFI_TPL IfConfigWaitTpl = 7;                // one below TPL_CALLBACK

// Set by the timer's notification and polled by IfConfigDefaultAddressWait, which resets it before
// each timer.
BOOLEAN IfConfigWaitDone = FALSE;

// Counts the blanks plus one, so "eth0 dhcp" gives 2, but a doubled or trailing blank adds an
// empty token. NULL and empty text give NoTokens.
UINT32 IfConfigTokenCount(const CHAR16 *Text) {
  if (Text == NULL || *Text == 0) return NoTokens;
  UINT32 count = 1;
  for (; *Text != 0; ++Text)
    if (*Text == u' ') ++count;
  return count;
}

// Token Index (from 0) of a blank-separated value, as a pool string.
CHAR16 *IfConfigToken(const CHAR16 *Text, UINT32 Index) {
  // Steps past Index blanks: for "eth0 dhcp" and Index 1 it stops on the d. An Index beyond the
  // last token stops at the terminator and yields an empty string, so a NULL result means that the
  // pool ran out.
  for (; Index > 0 && *Text != 0; ++Text)
    if (*Text == u' ') --Index;
  UINTN length = 0;
  while (Text[length] != 0 && Text[length] != u' ') ++length;
  CHAR16 *token = static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16)));
  if (token != NULL) WStrCopyN(token, Text, length);
  return token;
}

BOOLEAN SameWord(const CHAR16 *A, const CHAR16 *B) { return WStrPtrCollate(&A, &B) == 0; }

IfConfigNic *IfConfigNicByName(ListLink *List, const CHAR16 *Name) {
  for (ListLink *link = ListFirst(List); !ListIsHead(List, link); link = ListNext(List, link)) {
    IfConfigNic *nic = reinterpret_cast<IfConfigNic *>(link);
    if (SameWord(nic->Name, Name)) return nic;
  }
  return NULL;
}

VOID IfConfigAddressShow(const CHAR16 *Label, const VOID *Address) {
  // The address is held in network byte order, so its bytes print from left to right as the dotted
  // form.
  const UINT8 *a = static_cast<const UINT8 *>(Address);
  CommandMessage(Network1Group, STR_IFCONFIG_ADDRESS, Label, (UINT32)a[0], (UINT32)a[1], (UINT32)a[2], (UINT32)a[3]);
}

// A NULL Name shows every interface; a name that matches none shows nothing.
VOID IfConfigNicShow(ListLink *List, const CHAR16 *Name) {
  for (ListLink *link = ListFirst(List); !ListIsHead(List, link); link = ListNext(List, link)) {
    IfConfigNic *nic = reinterpret_cast<IfConfigNic *>(link);
    if (Name != NULL && !SameWord(nic->Name, Name)) continue;
    CommandMessage(Network1Group, STR_IFCONFIG_NAME, nic->Name);
    const UINT8 *mac = nic->Address.Bytes;
    CommandMessage(Network1Group, STR_IFCONFIG_MAC, (UINT32)mac[0], (UINT32)mac[1], (UINT32)mac[2], (UINT32)mac[3],
                   (UINT32)mac[4], (UINT32)mac[5]);
    // Straight to the console, as the media line always goes.
    ConsolePrintChecked(u"  Media State: %s\n", nic->MediaPresent ? u"Media present" : u"Media disconnected");
    const NicIp4Settings *s = nic->Settings;
    if (s == NULL) {
      CommandMessage(Network1Group, STR_IFCONFIG_NOT_CONFIGURED);
      continue;
    }
    CommandMessage(Network1Group, STR_IFCONFIG_SOURCE, s->Source == 0 ? u"DHCP" : s->Source == 1 ? u"STATIC" : u"Unknown");
    CommandMessage(Network1Group, STR_IFCONFIG_PERMANENT, s->Permanent ? u"TRUE" : u"FALSE");
    IfConfigAddressShow(u"IP address", &s->Ip4Info.StationAddress);
    IfConfigAddressShow(u"Mask", &s->Ip4Info.SubnetMask);
    const EFI_IP4_ROUTE_TABLE *routes = s->Ip4Info.RouteTable;
    const UINT8 none[4] = {};
    const VOID *gateway = none;
    // A route with zero subnet and zero mask is the default route, and its gateway is the one
    // shown. If several qualify the last one counts; with none the gateway prints as 0.0.0.0.
    for (UINT32 i = 0; i < s->Ip4Info.RouteTableSize; ++i)
      if (Ip4AllZero(reinterpret_cast<const UINT8 *>(&routes[i].SubnetAddress)) &&
          Ip4AllZero(reinterpret_cast<const UINT8 *>(&routes[i].SubnetMask)))
        gateway = &routes[i].GatewayAddress;
    IfConfigAddressShow(u"Gateway", gateway);
    CommandMessage(Network1Group, STR_IFCONFIG_ROUTES, s->Ip4Info.RouteTableSize);
    for (UINT32 i = 0; i < s->Ip4Info.RouteTableSize; ++i) {
      CommandMessage(Network1Group, STR_IFCONFIG_ENTRY, i);
      IfConfigAddressShow(u"Subnet", &routes[i].SubnetAddress);
      IfConfigAddressShow(u"Netmask", &routes[i].SubnetMask);
      IfConfigAddressShow(u"Gateway", &routes[i].GatewayAddress);
    }
  }
}

// Clears every interface's settings, or the named one's (any case); each
// interface cleared is named.
UINT32 IfConfigNicClear(ListLink *List, const CHAR16 *Name) {
  UINT32 result = SHELL_SUCCESS;
  BOOLEAN matched = FALSE;
  for (ListLink *link = ListFirst(List); !ListIsHead(List, link); link = ListNext(List, link)) {
    IfConfigNic *nic = reinterpret_cast<IfConfigNic *>(link);
    if (Name != NULL && !SameWord(nic->Name, Name)) continue;
    matched = TRUE;
    // NULL settings make IfConfigNicConfigWrite store a record of zeros, which is what clears the
    // interface.
    const UINT32 status = IfConfigNicConfigWrite(nic, NULL);
    if (status != SHELL_SUCCESS) {
      // EFIERR adds the error bit to the plain number, so 9 becomes EFI_OUT_OF_RESOURCES. The loop
      // goes on to the other interfaces, and the last failure is returned.
      CommandMessage(Network1Group, STR_IFCONFIG_SET_FAIL, EFIERR(status));
      result = status;
    } else {
      CommandMessage(Network1Group, STR_IFCONFIG_CLEARED, nic->Name);
    }
  }
  // A successfully built list holds at least one interface, so without a name something has
  // matched. Name is therefore not NULL here.
  if (!matched) {
    CommandMessage(Network1Group, STR_IFCONFIG_NO_INTERFACE, Name);
    return SHELL_NOT_FOUND;
  }
  return result;
}

VOID EFIAPI IfConfigTimerNotify(EFI_EVENT Event, VOID *Context) { IfConfigWaitDone = TRUE; }

// Makes a temporary IPv4 child on the interface, asks it for the default address and waits up to 5
// seconds if that address is not there yet. Once the child exists, every path runs to the end of
// the function, where the timer is closed and the child dropped.
EFI_STATUS IfConfigDefaultAddressWait(const IfConfigNic *Nic) {
  CommandMessage(Network1Group, STR_IFCONFIG_START);
  EFI_HANDLE child = NULL;
  EFI_STATUS status = ServiceChildMake(Nic->Handle, LibImageHandle, &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &child);
  if (EFI_ERROR(status)) return status;
  EFI_EVENT timer = NULL;
  EFI_IP4_PROTOCOL *ip = NULL;
  status = LibBootServices->OpenProtocol(child, &EFI_IP4_PROTOCOL_GUID, reinterpret_cast<VOID **>(&ip), Nic->Handle,
                                         LibImageHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(status)) {
    EFI_IP4_CONFIG_DATA config = {};
    config.DefaultProtocol = 1;
    config.UseDefaultAddress = TRUE;
    config.TimeToLive = 1;
    status = ip->Configure(ip, &config);
    // EFI_NO_MAPPING means that the default address is still being obtained, so this is the case
    // to wait in and not a failure.
    if (status == EFI_NO_MAPPING) {
      // Reset before the timer exists; a TRUE left by an earlier wait would end the loop at once.
      IfConfigWaitDone = FALSE;
      status = LibBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, IfConfigWaitTpl, IfConfigTimerNotify, NULL,
                                            &timer);
      if (!EFI_ERROR(status)) status = LibBootServices->SetTimer(timer, TimerRelative, IfConfigWaitTime);
      if (!EFI_ERROR(status)) {
        CommandMessage(Network1Group, STR_IFCONFIG_WAIT);
        while (!IfConfigWaitDone) {
          (void)ip->Poll(ip);  // polling only lets the address come
          EFI_IP4_MODE_DATA mode = {};
          if (!EFI_ERROR(ip->GetModeData(ip, &mode, NULL, NULL)) && mode.IsConfigured) break;
        }
      }
    }
    if (!EFI_ERROR(status) || status == EFI_NO_MAPPING) {
      EFI_IP4_MODE_DATA mode = {};
      status = ip->GetModeData(ip, &mode, NULL, NULL);
      if (!EFI_ERROR(status) && mode.IsConfigured) IfConfigAddressShow(u"Default", &mode.ConfigData.StationAddress);
    }
  }
  if (EFI_ERROR(status)) CommandMessage(Network1Group, STR_IFCONFIG_NO_DEFAULT);
  if (timer != NULL) {
    (void)LibBootServices->SetTimer(timer, TimerCancel, 0);  // closed right after
    (void)LibBootServices->CloseEvent(timer);                // our own event
  }
  (void)ServiceChildDrop(Nic->Handle, LibImageHandle, &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID,
                         child);  // the address wait's result is what is reported
  return status;
}

// Expects 2, 3, 5 or 6 tokens, which is what IfConfigRun lets through. The record is completed and
// checked before anything is written, so a bad argument leaves the interface as it was.
UINT32 IfConfigNicSet(ListLink *List, UINT32 TokenCount, const CHAR16 *Value) {
  PoolPtr<CHAR16> name(IfConfigToken(Value, 0));
  PoolPtr<CHAR16> mode(IfConfigToken(Value, 1));
  if (!name || !mode) return SHELL_OUT_OF_RESOURCES;
  IfConfigNic *nic = IfConfigNicByName(List, name.Get());
  if (nic == NULL) {
    CommandMessage(Network1Group, STR_IFCONFIG_NO_INTERFACE, name.Get());
    return SHELL_NOT_FOUND;
  }
  // One block holds the record and two routes right behind it; IfConfigNicConfigWrite copies it as
  // one piece and depends on that layout. It must start cleared, because the fields not set below
  // are meant to be zero.
  PoolPtr<NicIp4Settings> settings(static_cast<NicIp4Settings *>(PoolAllocCleared(NicIp4SettingsSize(2))));
  if (!settings) return SHELL_OUT_OF_RESOURCES;
  settings->Ip4Info.RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(settings.Get() + 1);
  // The last token, when there is one after the mode's own: must say "permanent".
  auto permanent = [&](UINT32 PlainCount) -> BOOLEAN {
    if (TokenCount == PlainCount) return TRUE;
    PoolPtr<CHAR16> last(IfConfigToken(Value, TokenCount - 1));
    if (!last) return FALSE;
    if (!SameWord(last.Get(), u"permanent")) {
      CommandMessage(Network1Group, STR_NET_ARG_EXPECTED, last.Get(), u"PERMANENT", u"Nothing");
      return FALSE;
    }
    settings->Permanent = TRUE;
    return TRUE;
  };
  if (SameWord(mode.Get(), u"dhcp")) {
    if (TokenCount != 2 && TokenCount != 3) {
      CommandMessage(Network1Group, STR_NET_ARG_VALUE, mode.Get());
      return SHELL_INVALID_PARAMETER;
    }
    if (!permanent(2)) return SHELL_INVALID_PARAMETER;
    // Only an exact repeat is refused; a change between temporary and permanent DHCP is still
    // written.
    if (nic->Settings != NULL && nic->Settings->Source == 0 && nic->Settings->Permanent == settings->Permanent) {
      CommandMessage(Network1Group, STR_IFCONFIG_DHCP_ALREADY, nic->Name);
      return SHELL_ALREADY_STARTED;
    }
    settings->Source = 0;
  } else if (SameWord(mode.Get(), u"static")) {
    if (TokenCount != 5 && TokenCount != 6) {
      CommandMessage(Network1Group, STR_NET_ARG_VALUE, mode.Get());
      return SHELL_INVALID_PARAMETER;
    }
    // The rows are address, mask and gateway, from tokens 2, 3 and 4, kept in network byte order.
    UINT8 addresses[3][4];
    for (UINT32 i = 0; i < 3; ++i) {
      PoolPtr<CHAR16> token(IfConfigToken(Value, 2 + i));
      if (!token) return SHELL_OUT_OF_RESOURCES;
      if (EFI_ERROR(Ip4FromText(token.Get(), addresses[i]))) {
        CommandMessage(Network1Group, STR_IFCONFIG_BAD_IP, token.Get());
        return SHELL_INVALID_PARAMETER;
      }
    }
    if (!permanent(5)) return SHELL_INVALID_PARAMETER;
    const UINT32 ip = Ip4HostOrder(addresses[0]), mask = Ip4HostOrder(addresses[1]), gateway = Ip4HostOrder(addresses[2]);
    if (ip == 0 || mask == 0 || !Ip4UnicastCheck(ip, mask)) {
      CommandMessage(Network1Group, STR_IFCONFIG_BAD_PAIR);
      return SHELL_INVALID_PARAMETER;
    }
    if (((ip ^ gateway) & mask) != 0 || !Ip4UnicastCheck(gateway, mask)) {
      CommandMessage(Network1Group, STR_IFCONFIG_BAD_GATEWAY);
      return SHELL_INVALID_PARAMETER;
    }
    settings->Source = 1;
    MemCopyBytes(&settings->Ip4Info.StationAddress, addresses[0], 4);
    MemCopyBytes(&settings->Ip4Info.SubnetMask, addresses[1], 4);
    settings->Ip4Info.RouteTableSize = 2;
    EFI_IP4_ROUTE_TABLE *routes = settings->Ip4Info.RouteTable;
    for (UINTN b = 0; b < 4; ++b)
      reinterpret_cast<UINT8 *>(&routes[0].SubnetAddress)[b] = (UINT8)(addresses[0][b] & addresses[1][b]);
    MemCopyBytes(&routes[0].SubnetMask, addresses[1], 4);
    MemCopyBytes(&routes[1].GatewayAddress, addresses[2], 4);
  } else {
    CommandMessage(Network1Group, STR_NET_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  MemCopyBytes(&settings->NicAddress, &nic->Address, sizeof(NicHwAddress));
  UINT32 result = IfConfigNicConfigWrite(nic, settings.Get());
  if (result != SHELL_SUCCESS) {
    CommandMessage(Network1Group, STR_IFCONFIG_SET_FAIL, EFIERR(result));
    return result;
  }
  // The settings are already written, so a failed wait changes the result but does not undo them.
  if (EFI_ERROR(IfConfigDefaultAddressWait(nic))) {
    CommandMessage(Network1Group, STR_IFCONFIG_CHILD_FAIL, EFI_ACCESS_DENIED);
    result = SHELL_ACCESS_DENIED;
  }
  return result;
}

UINT32 IfConfigRun(const CommandParams &Params, ListLink *List) {
  const UINTN modes = (Params.Has(u"-c") ? 1 : 0) + (Params.Has(u"-l") ? 1 : 0) + (Params.Has(u"-s") ? 1 : 0);
  if (modes > 1) {
    CommandMessage(Network1Group, STR_NET_CONFLICT);
    return SHELL_INVALID_PARAMETER;
  }
  if (modes == 0) {
    CommandMessage(Network1Group, STR_NET_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  // A failed build can leave interfaces on the list; CommandIfConfig frees them.
  const EFI_STATUS built = IfConfigNicListBuild(List);
  if (built == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;  // not a missing protocol
  if (EFI_ERROR(built)) {
    CommandMessage(Network1Group, STR_NET_PROTOCOL_MISSING, u"gEfiIp4ConfigProtocolGuid", &EFI_IP4_CONFIG_PROTOCOL_GUID);
    return SHELL_NOT_FOUND;
  }
  if (Params.Has(u"-l")) {
    const CHAR16 *name = Params.Value(u"-l");
    if (name != NULL && IfConfigTokenCount(name) > 1) {
      CommandMessage(Network1Group, STR_NET_ARG_VALUE, u"-l");
      return SHELL_INVALID_PARAMETER;
    }
    IfConfigNicShow(List, name);
    return SHELL_SUCCESS;
  }
  if (Params.Has(u"-s")) {
    const CHAR16 *value = Params.Value(u"-s");
    const UINT32 tokens = IfConfigTokenCount(value);
    // Leaves 2 or 3 tokens for dhcp and 5 or 6 for static, without or with the closing
    // "permanent"; 4 fits neither.
    if (tokens == NoTokens || tokens == 1 || tokens == 4 || tokens > 6) {
      CommandMessage(Network1Group, STR_NET_ARG_VALUE, u"-s");
      return SHELL_INVALID_PARAMETER;
    }
    return IfConfigNicSet(List, tokens, value);
  }
  const CHAR16 *name = Params.Value(u"-c");
  if (name != NULL && IfConfigTokenCount(name) > 1) {
    CommandMessage(Network1Group, STR_NET_ARG_VALUE, u"-c");
    return SHELL_INVALID_PARAMETER;
  }
  return IfConfigNicClear(List, name);
}

}  // namespace

UINT32 CommandIfConfig(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ListLink list;
  // IfConfigRun can return before it builds the list, so the head must already be valid and empty
  // for IfConfigNicListFree.
  ListInit(&list);
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Network1Group, IfConfigParams, FALSE, &params, &result)) return result;
  result = IfConfigRun(params, &list);
  IfConfigNicListFree(&list);
  return result;
}
