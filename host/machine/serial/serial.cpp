// [[serial]]: 16550-like ports with EFI_SERIAL_IO_PROTOCOL.
//
// SetAttributes takes 0 (or the default enum) for "the port's default" in
// every field and refuses what a 16550 cannot do: a baud rate above 115200 or
// below what a 16-bit divisor reaches (others are rounded to the nearest
// divisor), a receive FIFO deeper than the port's, a timeout outside 1 us to
// 100 s, data bits outside 5-8, 1.5 stop bits with more than 5 data bits and
// 2 stop bits with 5, parity or stop-bit values outside their enums. A refused
// call changes nothing.

#include "host/machine/serial/serial.h"

#include <deque>
#include <memory>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/platform.h"

namespace host {
namespace {

// Keeps simulated serial ports in two stages, descriptions read from the machine file and live
// ports built from them. Load fills gDescribed once the whole section has passed its checks, and
// Install turns each description into a heap record in gPorts, publishes its protocol and device
// path, and registers a stop hook that drops the records. The protocol functions find their record
// by the interface's address and then work on its queues, control bits and Mode. Resolve is the
// shared gate for settings: loading, installing and SetAttributes go through it, so Install must
// follow a successful Load. The functions at the end reach the same queues by port index.
struct PortDesc {
  UINT32 Uid = 0, Root = 0;
  UINT8 Device = 0x1F, Function = 0;
  UINT64 BaudRate = 115200;
  UINT32 FifoDepth = 16, Timeout = 1000000, DataBits = 8;
  EFI_PARITY_TYPE Parity = NoParity;
  EFI_STOP_BITS_TYPE StopBits = OneStopBit;
  std::string Input;
};

// Outlives the ports: Install reads it without changing it, and the piece's last entry empties it.
std::vector<PortDesc> gDescribed;

// Protocol.Mode and the installed interfaces point into this record, so it must stay at one
// address from Install until the stop hook runs.
struct Port {
  EFI_SERIAL_IO_PROTOCOL Protocol{};  // first: the interface is the record
  SERIAL_IO_MODE Mode{};
  // The defaults that a zero in SetAttributes falls back to. They stay as loaded; the current
  // values live in Mode.
  PortDesc Desc;
  UINT32 Control = 0;  // the settable bits
  // Bytes waiting for SerialRead, oldest at the front. The machine file, SerialFeed and
  // looped-back writes fill it.
  std::deque<UINT8> Input;
  std::string Output;
  device_path::PathBytes Path;
  EFI_HANDLE Handle = nullptr;
};

// Holds pointers, not records, so that growing the vector leaves the addresses already given out
// unchanged.
std::vector<std::unique_ptr<Port>> gPorts;

// The rate is kClock divided by a whole divisor, so 115200 is the highest and divisor 12 gives
// 9600.
constexpr UINT64 kClock = 115200;  // the baud rate of divisor 1
constexpr UINT32 kMinTimeout = 1, kMaxTimeout = 100000000;
// The lines a caller may drive. Status bits such as clear to send are left out, so
// SerialSetControl refuses them.
constexpr UINT32 kSettableControl = EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND |
                                    EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                    EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;

// Compares addresses without reading through the argument, so a null or unknown pointer gives
// nullptr, which the callers turn into EFI_INVALID_PARAMETER.
Port *PortOf(EFI_SERIAL_IO_PROTOCOL *protocol) {
  for (auto &port : gPorts)
    if (&port->Protocol == protocol) return port.get();
  return nullptr;
}

// A complete, resolved set with no "default" values left. Parity and StopBits are plain integers
// so that they can be range-checked before use.
struct Settings {
  UINT64 BaudRate;
  UINT32 FifoDepth, Timeout, DataBits, Parity, StopBits;
};

// The settings a request asks for (0: the default), or false when the
// port cannot take them.
bool Resolve(const PortDesc &port, UINT64 baud, UINT32 fifo, UINT32 timeout, UINT32 parity, UINT32 dataBits,
             UINT32 stopBits, Settings *out) {
  // Defaults are filled in first, so the checks below also cover the port's own values. LoadPort
  // relies on this to check a description by passing zeros.
  if (baud == 0) baud = port.BaudRate;
  if (fifo == 0) fifo = port.FifoDepth;
  if (timeout == 0) timeout = port.Timeout;
  if (parity == DefaultParity) parity = port.Parity;
  if (dataBits == 0) dataBits = port.DataBits;
  if (stopBits == DefaultStopBits) stopBits = port.StopBits;
  if (baud > kClock || fifo > port.FifoDepth || timeout < kMinTimeout || timeout > kMaxTimeout) return false;
  // Rounds to the nearest divisor. A request for 50000 gives (115200 + 25000) / 50000 = 2, and the
  // rate handed back is 57600.
  const UINT64 divisor = (kClock + baud / 2) / baud;
  // The divisor has 16 bits. 2 baud needs 57600 and fits, while 1 baud needs 115200 and is
  // refused.
  if (divisor == 0 || divisor > 0xFFFF) return false;
  // Both enums start at their default value, which was replaced above, so an upper bound is enough
  // for these unsigned values.
  if (parity > SpaceParity || stopBits > TwoStopBits || dataBits < 5 || dataBits > 8) return false;
  // The long stop bit depends on the character size: 1.5 goes with 5 data bits, 2 with 6 to 8.
  if ((dataBits == 5 && stopBits == TwoStopBits) || (dataBits > 5 && stopBits == OneFiveStopBits)) return false;
  *out = {kClock / divisor, fifo, timeout, dataBits, parity, stopBits};
  return true;
}

// Does no checking; pass it what Resolve accepted. ControlMask is not touched, so Install sets it
// separately.
void Apply(Port &port, const Settings &s) {
  port.Mode.BaudRate = s.BaudRate;
  port.Mode.ReceiveFifoDepth = s.FifoDepth;
  port.Mode.Timeout = s.Timeout;
  port.Mode.DataBits = s.DataBits;
  port.Mode.Parity = s.Parity;
  port.Mode.StopBits = s.StopBits;
}

// --- The protocol's members, in the table's order ---------------------------------------

EFI_STATUS EFIAPI SerialReset(EFI_SERIAL_IO_PROTOCOL *This) {
  Port *port = PortOf(This);
  if (!port) return EFI_INVALID_PARAMETER;
  // Drops the control lines and both loopback bits. Attributes and queued bytes stay as they are.
  port->Control = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialSetAttributes(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                      UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                                      EFI_STOP_BITS_TYPE StopBits) {
  Port *port = PortOf(This);
  if (!port) return EFI_INVALID_PARAMETER;
  // Resolve writes here and not into Mode, so a refused request leaves the port's current
  // attributes whole.
  Settings settings{};
  if (!Resolve(port->Desc, BaudRate, ReceiveFifoDepth, Timeout, static_cast<UINT32>(Parity), DataBits,
               static_cast<UINT32>(StopBits), &settings))
    return EFI_INVALID_PARAMETER;
  Apply(*port, settings);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialSetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control) {
  Port *port = PortOf(This);
  if (!port) return EFI_INVALID_PARAMETER;
  // One bit outside the mask refuses the whole call, and the old control bits stay in force.
  if (Control & ~kSettableControl) return EFI_UNSUPPORTED;
  // Replaces the full set: a bit missing from Control is switched off, not kept.
  port->Control = Control;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialGetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control) {
  Port *port = PortOf(This);
  if (!port || !Control) return EFI_INVALID_PARAMETER;
  // The other end answers: clear to send, data set ready and carrier follow
  // the terminal-ready and request-to-send lines.
  UINT32 bits = port->Control | EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  // With only request to send set, the result holds that bit, clear to send and output empty, plus
  // input empty when nothing is queued.
  if (port->Control & EFI_SERIAL_REQUEST_TO_SEND) bits |= EFI_SERIAL_CLEAR_TO_SEND;
  if (port->Control & EFI_SERIAL_DATA_TERMINAL_READY) bits |= EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT;
  if (port->Input.empty()) bits |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  *Control = bits;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialWrite(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  Port *port = PortOf(This);
  // A null Buffer is accepted for a length of zero, as no byte is then read.
  if (!port || !BufferSize || (*BufferSize != 0 && !Buffer)) return EFI_INVALID_PARAMETER;
  const UINT8 *bytes = static_cast<const UINT8 *>(Buffer);
  // Either kind of loopback sends the bytes to the port's own input queue, and they do not appear
  // in SerialOutput.
  const bool loopback = port->Control & (EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE | EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE);
  for (UINTN i = 0; i < *BufferSize; ++i) {
    if (loopback)
      port->Input.push_back(bytes[i]);
    else
      port->Output.push_back(static_cast<char>(bytes[i]));
  }
  // The queues take every byte at once, so *BufferSize already states the count written and is
  // left alone.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialRead(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  Port *port = PortOf(This);
  if (!port || !BufferSize || (*BufferSize != 0 && !Buffer)) return EFI_INVALID_PARAMETER;
  UINT8 *bytes = static_cast<UINT8 *>(Buffer);
  UINTN got = 0;
  // Stops at the caller's length or at the end of the queue, whichever comes first; unread bytes
  // wait for the next call.
  while (got < *BufferSize && !port->Input.empty()) {
    bytes[got++] = port->Input.front();
    port->Input.pop_front();
  }
  // Must be taken before *BufferSize is overwritten with the count. Asking for 8 with 3 queued
  // returns 3 and EFI_TIMEOUT, and the clock moves by one timeout, not five. A zero-length read
  // succeeds at once.
  const bool all = got == *BufferSize;
  // What never arrives costs the port's timeout for the character missing.
  if (!all) ClockAdvance(UINT64(port->Mode.Timeout) * 10);
  *BufferSize = got;
  return all ? EFI_SUCCESS : EFI_TIMEOUT;
}

// --- The machine file -------------------------------------------------------------------

struct Name {
  const char *Text;
  UINT32 Value;
};
// The defaults of the two enums are not offered as names: a file that wants the default leaves the
// key out.
constexpr Name kParities[] = {{"none", NoParity}, {"even", EvenParity}, {"odd", OddParity},
                              {"mark", MarkParity}, {"space", SpaceParity}};
constexpr Name kStopBits[] = {{"1", OneStopBit}, {"1.5", OneFiveStopBits}, {"2", TwoStopBits}};

template <size_t N>
bool Named(MachineReader &reader, const toml::table &t, std::string_view key, const Name (&names)[N], UINT32 *out) {
  std::string text;
  if (!reader.String(t, key, &text)) return false;
  // An absent key is no error: *out keeps the value the caller put there, which is the default.
  if (!t.get(key)) return true;
  std::string known;
  for (const Name &name : names) {
    if (text == name.Text) {
      *out = name.Value;
      return true;
    }
    // Collects the names passed over, so when the loop ends without a match the message can list
    // the full set.
    known += std::string(known.empty() ? "" : ", ") + "\"" + name.Text + "\"";
  }
  reader.Fail(*t.get(key), "'" + std::string(key) + "' is one of " + known);
  return false;
}

bool LoadPort(MachineReader &reader, const toml::table &t, PortDesc *port) {
  // Named writes UINT32, so the enums go through these locals. Starting from the port's values
  // keeps the defaults when a key is absent.
  UINT32 parity = port->Parity, stopBits = port->StopBits;
  if (!reader.OnlyKeys(t, {"uid", "root", "device", "function", "baud_rate", "receive_fifo_depth", "timeout",
                           "data_bits", "parity", "stop_bits", "input"}) ||
      !reader.UintAs(t, "uid", &port->Uid) || !reader.UintAs(t, "root", &port->Root) ||
      !reader.UintAs(t, "device", &port->Device) || !reader.UintAs(t, "function", &port->Function) ||
      !reader.Uint(t, "baud_rate", &port->BaudRate) || !reader.UintAs(t, "receive_fifo_depth", &port->FifoDepth) ||
      !reader.UintAs(t, "timeout", &port->Timeout) || !reader.UintAs(t, "data_bits", &port->DataBits) ||
      !Named(reader, t, "parity", kParities, &parity) || !Named(reader, t, "stop_bits", kStopBits, &stopBits) ||
      !reader.String(t, "input", &port->Input))
    return false;
  port->Parity = static_cast<EFI_PARITY_TYPE>(parity);
  port->StopBits = static_cast<EFI_STOP_BITS_TYPE>(stopBits);
  Settings settings{};
  // A zero FIFO depth needs its own test, since Resolve would read it as "default". The rate must
  // also come back unchanged: 9600 passes, but 10000 resolves to 9600 and is refused rather than
  // rounded.
  if (port->Device > 31 || port->Function > 7 || port->FifoDepth == 0 ||
      !Resolve(*port, port->BaudRate, 0, 0, 0, 0, 0, &settings) || settings.BaudRate != port->BaudRate) {
    reader.Fail(t, "the port's settings are not ones a 16550 UART takes (baud rates 115200 divided by a whole "
                   "number, 5 to 8 data bits, a timeout of 1 to 100000000 us)");
    return false;
  }
  return true;
}

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::array *ports = section.as_array();
  if (!ports || !ports->is_array_of_tables()) {
    reader.Fail(section, "'serial' must be an array of tables ([[serial]])");
    return false;
  }
  // Collected aside, so a faulty port leaves gDescribed as it was.
  std::vector<PortDesc> described;
  for (const toml::node &node : *ports) {
    PortDesc port;
    // The UID defaults to the position in the file. It is set before LoadPort so that a 'uid' key
    // can override it.
    port.Uid = static_cast<UINT32>(described.size());
    if (!LoadPort(reader, *node.as_table(), &port)) return false;
    described.push_back(std::move(port));
  }
  gDescribed = std::move(described);
  return true;
}

device_path::PathBytes PortPath(const Port &port) {
  // Records go in from the root outwards: PCI root bridge, PCI function, UART, line settings, end.
  // The order is the path's meaning.
  device_path::PathBytes path;
  ACPI_HID_DEVICE_PATH root{};
  root.HID = EISA_PNP_ID(0x0A03);
  root.UID = port.Desc.Root;
  device_path::AppendRecord(path, ACPI_DEVICE_PATH, ACPI_DP, root);
  PCI_DEVICE_PATH pci{};
  pci.Device = port.Desc.Device;
  pci.Function = port.Desc.Function;
  device_path::AppendRecord(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
  ACPI_HID_DEVICE_PATH uart{};
  uart.HID = EISA_PNP_ID(0x0501);
  uart.UID = port.Desc.Uid;
  device_path::AppendRecord(path, ACPI_DEVICE_PATH, ACPI_DP, uart);
  UART_DEVICE_PATH node{};
  // Taken from Mode, so Apply must have run before the path is built.
  node.BaudRate = port.Mode.BaudRate;
  node.DataBits = static_cast<UINT8>(port.Mode.DataBits);
  node.Parity = static_cast<UINT8>(port.Mode.Parity);
  node.StopBits = static_cast<UINT8>(port.Mode.StopBits);
  device_path::AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_UART_DP, node);
  device_path::AppendEnd(path);
  return path;
}

void Install() {
  for (const PortDesc &desc : gDescribed) {
    auto port = std::make_unique<Port>();
    port->Desc = desc;
    Settings settings{};
    // Zeros ask for the port's own defaults, which LoadPort has accepted already. A failure here
    // means that check was bypassed, hence the fatal end.
    if (!Resolve(desc, 0, 0, 0, 0, 0, 0, &settings)) Fatal("serial port settings were not checked");
    Apply(*port, settings);
    port->Mode.ControlMask = kSettableControl | EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY |
                             EFI_SERIAL_CARRIER_DETECT | EFI_SERIAL_INPUT_BUFFER_EMPTY |
                             EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
    port->Input.assign(desc.Input.begin(), desc.Input.end());
    EFI_SERIAL_IO_PROTOCOL &p = port->Protocol;
    p.Revision = EFI_SERIAL_IO_PROTOCOL_REVISION;
    p.Reset = SerialReset;
    p.SetAttributes = SerialSetAttributes;
    p.SetControl = SerialSetControl;
    p.GetControl = SerialGetControl;
    p.Write = SerialWrite;
    p.Read = SerialRead;
    p.Mode = &port->Mode;
    // The path must be complete and stored in the record before the next call, which publishes a
    // pointer to its bytes.
    port->Path = PortPath(*port);
    port->Handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, port->Path.data()},
                                              {&EFI_SERIAL_IO_PROTOCOL_GUID, &port->Protocol}});
    gPorts.push_back(std::move(port));
  }
  // Clearing at stop frees the records whose addresses were published. The descriptions are not
  // touched by this hook.
  if (!gPorts.empty()) AddStopHook([] { gPorts.clear(); });
}

}  // namespace

extern const MachinePiece kSerialPiece = {"serial", Load, Install, [] { gDescribed.clear(); }};

// Once the stop hook has emptied gPorts, every index counts as past the last one.
EFI_HANDLE SerialPortHandle(size_t port) { return port < gPorts.size() ? gPorts[port]->Handle : nullptr; }

// Hands out a copy and does not drain the record, so repeated calls return the earlier output
// again with whatever was added.
std::string SerialOutput(size_t port) { return port < gPorts.size() ? gPorts[port]->Output : std::string(); }

// Bytes for an index past the last port are dropped without notice.
void SerialFeed(size_t port, const std::string &bytes) {
  if (port < gPorts.size()) gPorts[port]->Input.insert(gPorts[port]->Input.end(), bytes.begin(), bytes.end());
}

}  // namespace host
